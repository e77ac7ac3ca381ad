// SAA_ functions whose host side is not built yet: each logs "not implemented: <name>"
// to the status log and fails, so a plug-in that reaches one sees an ordinary host failure.
#include "host/src/saa_call.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// The lambda captures nothing, so no argument is read or checked, and *curve keeps whatever the
// caller had in it. The status is the one notImplemented returns.
SAA_Status SAA_cusvalFcurveGet(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                               SAA_Elem* curve) {
    return ::zrhost::guardedCall("SAA_cusvalFcurveGet", [](::zrhost::Host&) {
        // The name is given twice because guardedCall and notImplemented each take their own; both
        // must match the exported function.
        return ::zrhost::notImplemented("SAA_cusvalFcurveGet");
    });
}

// No curve is made and the value list stays as it was, so a caller must not use *curve after this
// call.
SAA_Status SAA_cusvalFcurveCreate(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                  SAA_Elem* curve) {
    return ::zrhost::guardedCall("SAA_cusvalFcurveCreate", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_cusvalFcurveCreate");
    });
}


SAA_Status SAA_modelGetShapeFcurve(const SAA_Scene* scene, const SAA_Elem* model, SAA_Elem* curve) {
    return ::zrhost::guardedCall("SAA_modelGetShapeFcurve", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelGetShapeFcurve");
    });
}

SAA_Status SAA_meshCreateSphere(const SAA_Scene* scene, float radius, int divU, int divV,
                                SAA_Elem* out) {
    return ::zrhost::guardedCall("SAA_meshCreateSphere", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_meshCreateSphere");
    });
}



// *out is not written and the scene gets no element; a caller that needs a light must act on the
// status.
SAA_Status SAA_lightCreate(const SAA_Scene* scene, int type, SAA_Elem* out) {
    return ::zrhost::guardedCall("SAA_lightCreate", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_lightCreate");
    });
}

SAA_Status SAA_lightSetColor(const SAA_Scene* scene, const SAA_Elem* light, float r, float g,
                             float b) {
    return ::zrhost::guardedCall("SAA_lightSetColor", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_lightSetColor");
    });
}

// Neither cb nor data is kept, so this call leads to no later callback and the caller may release
// data at once.
SAA_Status SAA_fcurveAddCallback(SAA_CustomContext ctx, const char* curveName,
                                 SAA_FcurveCallback cb, void* data) {
    return ::zrhost::guardedCall("SAA_fcurveAddCallback", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveAddCallback");
    });
}

}  // extern "C"
