#include "explosion/zr_explosion_controls.h"

#include <cstring>

#include "explosion/zr_explosion_fans.h"
#include "framework/zr_context.h"

namespace {

std::vector<SAA_Elem> relatedToIcon(CExplosionOperator& op, int kind) {
    SAA_RelHandle handle{};
    int count = 0;
    std::vector<SAA_Elem> out;
    if (SAA_relationGetNbElementsExtended(&op.scene, &op.iconElement, kind, 0, 0, &handle,
                                          &count) != SAA_SUCCESS ||
        count <= 0) {
        return out;
    }
    out.assign(count, zrNoElement());
    if (SAA_relationGetElementsExtended(&op.scene, &op.iconElement, kind, 0, 0, handle, count,
                                        out.data()) != SAA_SUCCESS) {
        out.clear();
    }
    return out;
}

bool findControl(CExplosionOperator& op, int kind, const char* prefix, SAA_Elem& control) {
    const size_t len = std::strlen(prefix);
    for (const SAA_Elem& e : relatedToIcon(op, kind)) {
        char name[256] = {};
        if (SAA_elementGetName(&op.scene, &e, sizeof name, name) == SAA_SUCCESS &&
            std::strncmp(name, prefix, len) == 0) {
            control = e;
            return true;
        }
    }
    return false;
}

// Channel base 0 for the wind, 4 for the gravity.
void markCurves(CExplosionOperator& op, const SAA_Elem& control, int base) {
    SAA_Elem scaling[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    SAA_Elem rotation[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    SAA_modelGetScalingFcurves(&op.scene, &control, scaling);
    SAA_modelGetRotationFcurves(&op.scene, &control, rotation);
    const SAA_Elem* curve[4] = {&scaling[1], &rotation[0], &rotation[1], &rotation[2]};
    for (int c = 0; c < 4; ++c) {
        SAA_Boolean valid = 0;
        if (SAA_elementIsValid(&op.scene, curve[c], &valid) == SAA_SUCCESS && valid) {
            op.controlCurveFlag[base + c] = 1;
            ++op.controlCurveCount;
        }
    }
}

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

void findWindControl(CExplosionOperator& op) {
    op.windFound = findControl(op, kExplosionRelWind, kExplosionWindName, op.windControl) ? 1 : 0;
}

void findGravityControl(CExplosionOperator& op) {
    op.gravityFound =
        findControl(op, kExplosionRelGravity, kExplosionGravityName, op.gravityControl) ? 1 : 0;
}

int readForceControlCurves(CExplosionOperator& op) {
    findWindControl(op);
    findGravityControl(op);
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
    sim.fans.clear();
    for (const SAA_Elem& e : relatedToIcon(op, kExplosionRelFan)) {
        sim.fans.push_back(std::make_unique<ExplosionFan>(&op.scene, e));
    }
    return 0;
}
