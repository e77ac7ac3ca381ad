// The electric and magnetic force plug-ins, which create tagged force controls, and the
// force-simulation command, which makes every selected simulation start anew.
#include <cstdio>
#include <string>

#include "framework/zr_context.h"
#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_user_data.h"
#include "properties/common_plugin.h"

namespace {

// The host's kind of force control that the simulations turn into fields of their own.
constexpr int kForceControlKind = 2;

// Values of ZR_FORCE_TYPE_DATA.
constexpr int32_t kElectricForce = 0;
constexpr int32_t kMagneticForce = 1;

class CForceTypeOperator : public CZRContext {};
class CForceSimulationOperator : public CZRContext {};

SAA_Status createForceControl(SAA_CustomContext ctx, const char* operatorName,
                              const char* controlName, int32_t forceType) {
    announceOperator(operatorName, "Actor", "1.00");
    CForceTypeOperator* op = zrBindNewInstance<CForceTypeOperator>(ctx, false);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    SAA_Elem control = zrNoElement();
    if (SAA_dynamicControlCreate(&op->scene, kForceControlKind, &control) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    // The artist finds the control by its name; one the host would not give it is said.
    if (SAA_elementSetName(&op->scene, &control, controlName) != SAA_SUCCESS) {
        const std::string line = std::string("Cannot name the control ") + controlName;
        op->showStatus(line.c_str(), SAA_STATUS_WARNING);
    }
    // Untagged, the control would act as the host's own force: take it away again.
    if (setIntUserData(op->scene, control, ZR_FORCE_TYPE_DATA, forceType) != SAA_SUCCESS) {
        SAA_elementDestroy(&op->scene, &control);
        return SAA_FAILURE;
    }
    return SAA_SUCCESS;
}

SAA_Status refreshSelection(SAA_CustomContext ctx) {
    announceOperator("ZR_ForceSimulation", "Actor", "1.01");
    CForceSimulationOperator* op = zrBindNewInstance<CForceSimulationOperator>(ctx, false);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    CZRElementList selected(op->scene);
    if (!selected.fromSelection(0)) {
        return SAA_FAILURE;
    }
    if (selected.empty()) {
        op->showStatus("No plugin selected.\n", SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    int frame = 0;
    SAA_Time seconds = 0.0f;
    if (SAA_sceneGetPlayCtrlCurrentFrame(&op->scene, &frame) != SAA_SUCCESS ||
        SAA_frame2Seconds(&op->scene, frame, &seconds) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    MailboxMessage refresh;
    refresh.code = MSG_REFRESH;

    int found = 0;
    for (const SAA_Elem& e : selected.elements()) {
        if (!hasMessageMailbox(op->scene, e)) {
            continue;
        }
        ++found;
        if (!postZrMessage(op->scene, e, refresh)) {
            op->showStatus("Cannot refresh plugin!\n", SAA_STATUS_ERROR);
        }
        // Messages already posted stay: each receiver starts anew on its own.
        if (SAA_updatelistEvalElement(&op->scene, &e, seconds) != SAA_SUCCESS) {
            op->showStatus("Cannot refresh plugin!\n", SAA_STATUS_ERROR);
            return SAA_REFUSED;
        }
    }
    if (found == 0) {
        op->showStatus("No plugin selected.\n", SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    // The host answers a mailbox query it refuses as it answers an element without one: the
    // count lets the artist see a simulation that was not refreshed, as a warning whenever an
    // element was left out.
    const int count = static_cast<int>(selected.elements().size());
    char line[96];
    std::snprintf(line, sizeof line, "Refreshed %d of the %d selected elements", found, count);
    op->showStatus(line, found < count ? SAA_STATUS_WARNING : SAA_STATUS_INFO);
    return SAA_SUCCESS;
}

SAA_Status createElectric(SAA_CustomContext ctx) {
    return createForceControl(ctx, "ZR_Electric", "Electric", kElectricForce);
}

SAA_Status createMagnetic(SAA_CustomContext ctx) {
    return createForceControl(ctx, "ZR_Magnetic", "Magnetic", kMagneticForce);
}

// Every instance here is a bare context; cleanup frees it also when the host cannot give it
// back.
SAA_Status releaseInstance(SAA_CustomContext ctx) {
    return zrCleanupEntry<CZRContext>(ctx);
}

}  // namespace

ZR_EXPORT SAA_Status initElectric(SAA_CustomContext ctx) {
    return zrGuarded<createElectric>(ctx);
}

ZR_EXPORT SAA_Status cleanupElectric(SAA_CustomContext ctx) {
    return zrGuarded<releaseInstance>(ctx);
}

ZR_EXPORT SAA_Status initMagnetic(SAA_CustomContext ctx) {
    return zrGuarded<createMagnetic>(ctx);
}

ZR_EXPORT SAA_Status cleanupMagnetic(SAA_CustomContext ctx) {
    return zrGuarded<releaseInstance>(ctx);
}

ZR_EXPORT SAA_Status initForceSimulation(SAA_CustomContext ctx) {
    return zrGuarded<refreshSelection>(ctx);
}

ZR_EXPORT SAA_Status cleanupForceSimulation(SAA_CustomContext ctx) {
    return zrGuarded<releaseInstance>(ctx);
}
