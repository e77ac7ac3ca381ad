// Session actions on models in time: channel keys and keyed shapes.
#include <cmath>

#include "host/src/host.h"
#include "host/src/model_time.h"
#include "zrhost/session.h"

namespace zrhost {
namespace {

Element& animatedModel(const SAA_Elem& elem) {
    Scene& s = Host::instance().scene();
    Element* e = elem.w[4] == SAA_ELEM_CHECK ? s.find(elem.w[SAA_ELEM_ID_WORD]) : nullptr;
    if (!e || !e->model)
        throw SessionError("no model with id " + std::to_string(elem.w[SAA_ELEM_ID_WORD]));
    return *e;
}

// Gives the key time in seconds, with 30 frames per second when the scene's rate is not positive:
// frame 60 is then 2 seconds.
double frameSeconds(int frame) {
    const float fps = Host::instance().scene().play.fps;
    return static_cast<double>(frame) / (fps > 0.0f ? fps : 30.0f);
}

}  // namespace

int Session::channelIndex(const std::string& channel) {
    // The position in this table is the channel number passed to channelCurve, so "ry" is 4.
    // Reordering the names would send keys to other channels.
    static const char* const names[kModelChannels] = {"tx", "ty", "tz", "rx", "ry",
                                                      "rz", "sx", "sy", "sz"};
    for (int c = 0; c < kModelChannels; ++c) {
        if (channel == names[c])
            return c;
    }
    throw SessionError("unknown channel '" + channel + "' (tx ty tz rx ry rz sx sy sz)");
}

void Session::setKey(const SAA_Elem& model, const std::string& channel, int frame, float value,
                     int interpolation, float slopeIn, float slopeOut) {
    const int c = channelIndex(channel);
    // Channel, interpolation and model are all checked before channelCurve is asked to make a
    // curve, so a failed call leaves no empty one behind.
    if (interpolation < kInterpConstant || interpolation > kInterpCubic)
        throw SessionError("interpolation is 0 constant, 1 linear or 2 cubic");
    Element& e = animatedModel(model);
    Curve* curve = channelCurve(Host::instance().scene(), e.id, c, true);
    curve->setKey(frameSeconds(frame), value, interpolation, slopeIn, slopeOut);
}

void Session::setExtrapolation(const SAA_Elem& model, const std::string& channel, int pre,
                               int post) {
    const int c = channelIndex(channel);
    Element& e = animatedModel(model);
    // Asks for an existing curve only. A channel without keys is therefore an error, where setKey
    // would make the curve.
    Curve* curve = channelCurve(Host::instance().scene(), e.id, c, false);
    if (!curve)
        throw SessionError("channel '" + channel + "' of '" + e.name + "' has no keys");
    curve->preExtrapolation = pre;
    curve->postExtrapolation = post;
}

void Session::addShape(const SAA_Elem& model, int frame, const std::vector<SAA_DVector>& vertices) {
    Element& e = animatedModel(model);
    // The qualifier is required: inside the member function, plain addShape would find the Session
    // member first. A false result is reported as a wrong vertex count, since a shape needs as
    // many vertices as the model has.
    if (!zrhost::addShape(*e.model, frameSeconds(frame), vertices))
        throw SessionError("a shape of '" + e.name + "' needs " +
                           std::to_string(e.model->vertices.size()) + " vertices");
}

void Session::evaluateModel(const SAA_Elem& model, float seconds) {
    Element& e = animatedModel(model);
    // The time is already in seconds here, so no frame conversion takes place.
    zrhost::evaluateModel(Host::instance().scene(), e.id, seconds);
}

}  // namespace zrhost
