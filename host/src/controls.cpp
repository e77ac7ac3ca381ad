// Force controls: models of the dynamic-control type that simulations find through their
// force relations. The control's kind travels in the sub-kind word of its record.
#include "host/src/saa_call.h"

using zrhost::Host;

namespace {

// The host knows gravity controls and wind controls; electric and magnetic forces are wind
// controls that the plug-ins tag with user data of their own.
constexpr int kGravityControl = 0;
constexpr int kWindControl = 2;

}  // namespace

extern "C" {

SAA_Status SAA_dynamicControlCreate(const SAA_Scene* scene, int kind, SAA_Elem* out) {
    return zrhost::guardedCall(
        "SAA_dynamicControlCreate", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            if (!zrhost::sceneRecordOk(scene) || !out ||
                (kind != kGravityControl && kind != kWindControl))
                return SAA_FAILURE;
            zrhost::Element& e = host.scene().createModel(SAA_MODEL_DYNAMIC_CONTROL);
            e.subKind = kind;
            *out = e.record();
            return SAA_SUCCESS;
        });
}

}  // extern "C"
