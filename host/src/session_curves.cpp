// Session actions on operator-parameter and material curves.
#include "zrhost/session_curves.h"

#include "host/src/host.h"
#include "host/src/operator_curves.h"
#include "host/src/shading.h"

namespace zrhost {
namespace {

double frameSeconds(int frame) {
    const float fps = Host::instance().scene().play.fps;
    return static_cast<double>(frame) / (fps > 0.0f ? fps : 30.0f);
}

void checkInterpolation(int interpolation) {
    if (interpolation < kInterpConstant || interpolation > kInterpCubic)
        throw SessionError("interpolation is 0 constant, 1 linear or 2 cubic");
}

Element& materialElement(const SAA_Elem& elem) {
    Scene& s = Host::instance().scene();
    Element* e = elem.w[4] == SAA_ELEM_CHECK ? s.find(elem.w[SAA_ELEM_ID_WORD]) : nullptr;
    if (!e || e->chapter != SAA_CHAPTER_MATERIAL || !e->shading)
        throw SessionError("no material with id " + std::to_string(elem.w[SAA_ELEM_ID_WORD]));
    return *e;
}

}  // namespace

void setOperatorKey(Session& session, int ctx, const std::string& parameter, int frame, float value,
                    int interpolation) {
    (void)session;
    checkInterpolation(interpolation);
    Scene& s = Host::instance().scene();
    OperatorInstance* inst = nullptr;
    for (auto& i : s.instances) {
        if (i && !i->ghost && i->handle() == ctx)
            inst = i.get();
    }
    if (!inst)
        throw SessionError("no operator instance " + std::to_string(ctx));
    Element* c = operatorValueCurve(s, *inst, parameter);
    if (!c)
        throw SessionError("operator " + inst->def().name + " has no curve parameter '" +
                           parameter + "'");
    c->curve->setKey(frameSeconds(frame), value, interpolation, 0.0f, 0.0f);
}

void setMaterialKey(Session& session, const SAA_Elem& material, const std::string& channel,
                    int frame, float value, int interpolation) {
    (void)session;
    checkInterpolation(interpolation);
    static const char* const names[kMaterialCurveCount] = {"r", "g", "b", "transparency"};
    int k = 0;
    while (k < kMaterialCurveCount && channel != names[k])
        ++k;
    if (k == kMaterialCurveCount)
        throw SessionError("unknown material channel '" + channel + "' (r g b transparency)");
    Element& m = materialElement(material);
    Element* c = materialCurve(Host::instance().scene(), m, k, true);
    c->curve->setKey(frameSeconds(frame), value, interpolation, 0.0f, 0.0f);
}

void setMaterialColour(Session& session, const SAA_Elem& material, float r, float g, float b,
                       float transparency) {
    (void)session;
    Element& m = materialElement(material);
    m.shading->diffuse[0] = r;
    m.shading->diffuse[1] = g;
    m.shading->diffuse[2] = b;
    m.shading->transparency = transparency;
}

}  // namespace zrhost
