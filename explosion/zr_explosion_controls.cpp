/*
 * Ties the operator to the scene models related to its icon: a wind control, a gravity control and
 * any number of fans. The two controls share eight-slot arrays in the operator, wind in slots 0 to
 * 3 and gravity in 4 to 7, each holding Y scaling and then rotation X, Y and Z. Finding the
 * controls and flagging their curves has to come first, because reading and applying values trust
 * both the found marks and the flags. Fans live in the simulation's list, so they must be gathered
 * before their curves are rescaled or shifted.
 */
#include "explosion/zr_explosion_controls.h"

#include <cstring>

#include "explosion/zr_explosion_curves.h"
#include "explosion/zr_explosion_fans.h"
#include "framework/zr_context.h"

namespace {

// The elements related to the icon by kind; false when the host refused the list (none
// related is an empty list).
bool relatedToIcon(CExplosionOperator& op, int kind, std::vector<SAA_Elem>& out) {
    // The count query also fills in the handle that the second query needs, so the two calls
    // belong together and in this order.
    SAA_RelHandle handle{};
    int count = 0;
    out.clear();
    if (SAA_relationGetNbElementsExtended(&op.scene, &op.iconElement, kind, 0, 0, &handle,
                                          &count) != SAA_SUCCESS) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    out.assign(count, zrNoElement());
    if (SAA_relationGetElementsExtended(&op.scene, &op.iconElement, kind, 0, 0, handle, count,
                                        out.data()) != SAA_SUCCESS) {
        // Cleared again so that a refusal halfway never hands placeholder elements to the caller.
        out.clear();
        return false;
    }
    return true;
}

// found tells whether a control is there; false when the host refused the list or a name
// before one was found.
bool findControl(CExplosionOperator& op, int kind, const char* prefix, SAA_Elem& control,
                 int32_t& found) {
    // Cleared before the lookup, so a refused list also reads as no control. The control element
    // itself keeps its former value in that case, so test found before using it.
    found = 0;
    std::vector<SAA_Elem> related;
    if (!relatedToIcon(op, kind, related)) {
        return false;
    }
    // Only the prefix is compared: a model named "ZR_Wind2" matches "ZR_Wind" too, and the first
    // match in the host's order wins.
    const size_t len = std::strlen(prefix);
    for (const SAA_Elem& e : related) {
        char name[256] = {};
        if (SAA_elementGetName(&op.scene, &e, sizeof name, name) != SAA_SUCCESS) {
            return false;
        }
        if (std::strncmp(name, prefix, len) == 0) {
            control = e;
            found = 1;
            return true;
        }
    }
    return true;
}

// Channel base 0 for the wind, 4 for the gravity.
void markCurves(CExplosionOperator& op, const SAA_Elem& control, int base) {
    SAA_Elem scaling[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    SAA_Elem rotation[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    SAA_modelGetScalingFcurves(&op.scene, &control, scaling);
    SAA_modelGetRotationFcurves(&op.scene, &control, rotation);
    // This order fixes the slot layout: with base 4, the rotation Y curve sets flag 6. Reading and
    // applying values rely on the same order.
    const SAA_Elem* curve[4] = {&scaling[1], &rotation[0], &rotation[1], &rotation[2]};
    for (int c = 0; c < 4; ++c) {
        SAA_Boolean valid = 0;
        if (SAA_elementIsValid(&op.scene, curve[c], &valid) == SAA_SUCCESS && valid) {
            op.controlCurveFlag[base + c] = 1;
            ++op.controlCurveCount;
        }
    }
}

// Slots whose channel has a curve are skipped, so they keep whatever controlValue held before. The
// returned status is that of the rotation query.
int readValues(CExplosionOperator& op, const SAA_Elem& control, int base) {
    float x = 0, y = 0, z = 0;
    SAA_modelGetScaling(&op.scene, &control, SAA_LOCAL, &x, &y, &z);
    if (!op.controlCurveFlag[base]) {
        op.controlValue[base] = y;
    }
    float r[3] = {0, 0, 0};
    const int status = SAA_modelGetRotation(&op.scene, &control, SAA_LOCAL, &r[0], &r[1], &r[2]);
    for (int c = 0; c < 3; ++c) {
        if (!op.controlCurveFlag[base + 1 + c]) {
            op.controlValue[base + 1 + c] = r[c];
        }
    }
    return status;
}

// The host sets three components at once, so the current ones are fetched first and only those
// without a curve are replaced. With a curve on rotation X alone, r[0] stays as the host gave it,
// while r[1] and r[2] come from the kept values.
int applyValues(CExplosionOperator& op, const SAA_Elem& control, int base) {
    int status = SAA_SUCCESS;
    if (!op.controlCurveFlag[base]) {
        float x = 0, y = 0, z = 0;
        SAA_modelGetScaling(&op.scene, &control, SAA_LOCAL, &x, &y, &z);
        status = SAA_modelSetScaling(&op.scene, &control, 1, 0, 0, x, op.controlValue[base], z);
    }
    float r[3] = {0, 0, 0};
    SAA_modelGetRotation(&op.scene, &control, SAA_LOCAL, &r[0], &r[1], &r[2]);
    for (int c = 0; c < 3; ++c) {
        if (!op.controlCurveFlag[base + 1 + c]) {
            r[c] = op.controlValue[base + 1 + c];
        }
    }
    status = SAA_modelSetRotation(&op.scene, &control, 1, 0, 0, r[0], r[1], r[2]);
    return status;
}

}  // namespace

bool findWindControl(CExplosionOperator& op) {
    return findControl(op, kExplosionRelWind, kExplosionWindName, op.windControl, op.windFound);
}

bool findGravityControl(CExplosionOperator& op) {
    return findControl(op, kExplosionRelGravity, kExplosionGravityName, op.gravityControl,
                       op.gravityFound);
}

int readForceControlCurves(CExplosionOperator& op) {
    findWindControl(op);
    findGravityControl(op);
    // Flags and count start from nothing on each call, so calling again after a curve was added or
    // removed does not count it twice.
    op.controlCurveFlag.fill(0);
    op.controlCurveCount = 0;
    if (op.windFound) {
        markCurves(op, op.windControl, 0);
    }
    if (op.gravityFound) {
        markCurves(op, op.gravityControl, 4);
    }
    return 0;
}

// Needs the found marks and flags of readForceControlCurves. With stale flags, a kept value could
// be taken from, and later written to, a channel that is animated.
int readForceControlValues(CExplosionOperator& op) {
    int status = SAA_SUCCESS;
    if (op.windFound) {
        status = readValues(op, op.windControl, 0);
    }
    if (op.gravityFound) {
        status = readValues(op, op.gravityControl, 4);
    }
    return status;
}

int applyForceControlValues(CExplosionOperator& op) {
    int status = SAA_SUCCESS;
    if (op.windFound) {
        status = applyValues(op, op.windControl, 0);
    }
    if (op.gravityFound) {
        status = applyValues(op, op.gravityControl, 4);
    }
    return status;
}

int gatherExplosionFans(CExplosionOperator& op, ExplosionSimulation& sim) {
    explosionStatus("Getting fans", 1, op.verbose);
    // The list owns its fans, so clearing it destroys the previous ones, and gathering again does
    // not double them.
    sim.fans.clear();
    std::vector<SAA_Elem> related;
    // A list the host refused is no scene without fans: the recompute gives up on it.
    explosionQuery(op, relatedToIcon(op, kExplosionRelFan, related) ? SAA_SUCCESS : SAA_FAILURE);
    for (const SAA_Elem& e : related) {
        sim.fans.push_back(std::make_unique<ExplosionFan>(&op.scene, e));
    }
    return 0;
}

namespace {

// Slopes are scaled even when moving the key times failed; the first error is the one returned.
int retimeFanCurve(const SAA_Scene* sc, const SAA_Elem& c, const CurveRescale& r, float slope) {
    int st = scaleKeyTimesAbout(sc, c, r.T, r.t0);
    const int s2 = scaleKeySlopes(sc, c, slope);
    return st ? st : s2;
}

}  // namespace

int rescaleFanCurves(CExplosionOperator& op, ExplosionSimulation& sim) {
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    int st = 0;
    for (const auto& fan : sim.fans) {
        const SAA_Elem& model = fan->model;
        SAA_Elem scaling[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_Elem rotation[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_Elem translation[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_modelGetScalingFcurves(sc, &model, scaling);
        SAA_modelGetRotationFcurves(sc, &model, rotation);
        SAA_modelGetTranslationFcurves(sc, &model, translation);
        // Y is the strength (a speed), X the length and Z the radius (lengths).
        const float factor[3] = {r.L, r.L / r.T, r.L};
        // A factor of 1 means leave alone. Channels with a curve keep 1 here, so their scaling is
        // not applied a second time through the model's static scaling.
        float statics[3] = {1, 1, 1};
        for (int a = 0; a < 3; ++a) {
            // A positive state scales the keys, zero scales the static value, and a negative one
            // leaves the channel untouched. A slope is value over time, so it takes the value
            // factor divided by T. With L = 2 and T = 4, strength values go by 0.5 and their
            // slopes by 0.125, while length values go by 2 and slopes by 0.5.
            const int state = explosionCurveState(op, scaling[a]);
            if (state > 0) {
                scaleKeyValues(sc, scaling[a], factor[a]);
                st = retimeFanCurve(sc, scaling[a], r, factor[a] / r.T);
            } else if (state == 0) {
                statics[a] = factor[a];
            }
        }
        if (statics[0] != 1 || statics[1] != 1 || statics[2] != 1) {
            st = SAA_modelAddScaling(sc, &model, statics[0], statics[1], statics[2]);
        }
        // Rotation and translation keep their key values; only their timing stretches. With T = 2
        // the keys lie twice as far apart, so the slopes are halved to keep the same shape.
        for (const SAA_Elem* group : {rotation, translation}) {
            for (int a = 0; a < 3; ++a) {
                if (explosionCurveState(op, group[a]) > 0) {
                    st = retimeFanCurve(sc, group[a], r, 1 / r.T);
                }
            }
        }
    }
    return st;
}

int shiftFanCurves(CExplosionOperator& op, ExplosionSimulation& sim) {
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    int st = 0;
    for (const auto& fan : sim.fans) {
        // One array holds three groups of three: scaling at 0, rotation at 3 and translation at 6.
        // A shift in time alone leaves values and slopes as they are, so the groups need no
        // separate treatment.
        SAA_Elem curves[9];
        for (SAA_Elem& c : curves) {
            c = zrNoElement();
        }
        SAA_modelGetScalingFcurves(sc, &fan->model, curves);
        SAA_modelGetRotationFcurves(sc, &fan->model, curves + 3);
        SAA_modelGetTranslationFcurves(sc, &fan->model, curves + 6);
        for (const SAA_Elem& c : curves) {
            if (explosionCurveState(op, c) > 0) {
                st = shiftKeyTimes(sc, c, r.dt);
            }
        }
    }
    return st;
}
