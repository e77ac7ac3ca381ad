// SAA_ functions whose host side is not built yet: each logs "not implemented: <name>"
// to the status log and fails, so a plug-in that reaches one sees an ordinary host failure.
#include "host/src/saa_call.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

SAA_Status SAA_cusvalFcurveGet(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                               SAA_Elem* curve) {
    return ::zrhost::guardedCall("SAA_cusvalFcurveGet", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_cusvalFcurveGet");
    });
}

SAA_Status SAA_cusvalFcurveCreate(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                  SAA_Elem* curve) {
    return ::zrhost::guardedCall("SAA_cusvalFcurveCreate", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_cusvalFcurveCreate");
    });
}

SAA_Status SAA_cusOperatorFcurveGet(const SAA_Scene* scene, const SAA_Elem* icon, const char* name,
                                    SAA_Elem* curve) {
    return ::zrhost::guardedCall("SAA_cusOperatorFcurveGet", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_cusOperatorFcurveGet");
    });
}

SAA_Status SAA_cusOperatorGetNbFcurves(const SAA_Scene* scene, const SAA_Elem* icon, int* count) {
    return ::zrhost::guardedCall("SAA_cusOperatorGetNbFcurves", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_cusOperatorGetNbFcurves");
    });
}

SAA_Status SAA_cusOperatorGetFcurveNameLengths(const SAA_Scene* scene, const SAA_Elem* icon,
                                               int count, int* lengths) {
    return ::zrhost::guardedCall("SAA_cusOperatorGetFcurveNameLengths", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_cusOperatorGetFcurveNameLengths");
    });
}

SAA_Status SAA_cusOperatorGetFcurveNames(const SAA_Scene* scene, const SAA_Elem* icon, int count,
                                         char** names) {
    return ::zrhost::guardedCall("SAA_cusOperatorGetFcurveNames", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_cusOperatorGetFcurveNames");
    });
}

SAA_Status SAA_modelGetTranslationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                          SAA_Elem out[3]) {
    return ::zrhost::guardedCall("SAA_modelGetTranslationFcurves", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelGetTranslationFcurves");
    });
}

SAA_Status SAA_modelGetRotationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                       SAA_Elem out[3]) {
    return ::zrhost::guardedCall("SAA_modelGetRotationFcurves", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelGetRotationFcurves");
    });
}

SAA_Status SAA_modelGetScalingFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                      SAA_Elem out[3]) {
    return ::zrhost::guardedCall("SAA_modelGetScalingFcurves", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelGetScalingFcurves");
    });
}

SAA_Status SAA_modelCreateRotationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                          SAA_Elem out[3]) {
    return ::zrhost::guardedCall("SAA_modelCreateRotationFcurves", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelCreateRotationFcurves");
    });
}

SAA_Status SAA_modelCreateScalingFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                         SAA_Elem out[3]) {
    return ::zrhost::guardedCall("SAA_modelCreateScalingFcurves", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelCreateScalingFcurves");
    });
}

SAA_Status SAA_modelGetNbShapes(const SAA_Scene* scene, const SAA_Elem* model, int* count) {
    return ::zrhost::guardedCall("SAA_modelGetNbShapes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelGetNbShapes");
    });
}

SAA_Status SAA_modelGetShapeFcurve(const SAA_Scene* scene, const SAA_Elem* model, SAA_Elem* curve) {
    return ::zrhost::guardedCall("SAA_modelGetShapeFcurve", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelGetShapeFcurve");
    });
}

SAA_Status SAA_modelAddShape(const SAA_Scene* scene, const SAA_Elem* model, SAA_Time t, int count,
                             const SAA_DVector* vertices) {
    return ::zrhost::guardedCall("SAA_modelAddShape", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelAddShape");
    });
}

SAA_Status SAA_modelRemoveShape(const SAA_Scene* scene, const SAA_Elem* model, int index) {
    return ::zrhost::guardedCall("SAA_modelRemoveShape", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_modelRemoveShape");
    });
}

SAA_Status SAA_meshCreateSphere(const SAA_Scene* scene, float radius, int divU, int divV,
                                SAA_Elem* out) {
    return ::zrhost::guardedCall("SAA_meshCreateSphere", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_meshCreateSphere");
    });
}

SAA_Status SAA_patchCreateSphere(const SAA_Scene* scene, int a, int b, float radius, int c, int d,
                                 SAA_Elem* out) {
    return ::zrhost::guardedCall("SAA_patchCreateSphere", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_patchCreateSphere");
    });
}

SAA_Status SAA_splineCreateSquare(const SAA_Scene* scene, float size, SAA_Elem* out) {
    return ::zrhost::guardedCall("SAA_splineCreateSquare", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_splineCreateSquare");
    });
}

SAA_Status SAA_splineCreateCircle(const SAA_Scene* scene, int a, float radius, int c,
                                  SAA_Elem* out) {
    return ::zrhost::guardedCall("SAA_splineCreateCircle", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_splineCreateCircle");
    });
}

SAA_Status SAA_materialGetDiffuseFcurves(const SAA_Scene* scene, const SAA_Elem* material,
                                         SAA_Elem out[3]) {
    return ::zrhost::guardedCall("SAA_materialGetDiffuseFcurves", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_materialGetDiffuseFcurves");
    });
}

SAA_Status SAA_materialGetTransparencyFcurve(const SAA_Scene* scene, const SAA_Elem* material,
                                             SAA_Elem* out) {
    return ::zrhost::guardedCall("SAA_materialGetTransparencyFcurve", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_materialGetTransparencyFcurve");
    });
}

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

SAA_Status SAA_fcurveEval(const SAA_Scene* scene, const SAA_Elem* curve, SAA_Time t, float* value) {
    return ::zrhost::guardedCall("SAA_fcurveEval", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveEval");
    });
}

SAA_Status SAA_fcurveAddCallback(SAA_CustomContext ctx, const char* curveName,
                                 SAA_FcurveCallback cb, void* data) {
    return ::zrhost::guardedCall("SAA_fcurveAddCallback", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveAddCallback");
    });
}

SAA_Status SAA_fcurveGetInterpolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                      int* interpolation) {
    return ::zrhost::guardedCall("SAA_fcurveGetInterpolation", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveGetInterpolation");
    });
}

SAA_Status SAA_fcurveSetInterpolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                      int interpolation) {
    return ::zrhost::guardedCall("SAA_fcurveSetInterpolation", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveSetInterpolation");
    });
}

SAA_Status SAA_fcurveGetExtrapolation(const SAA_Scene* scene, const SAA_Elem* curve, int* pre,
                                      int* post) {
    return ::zrhost::guardedCall("SAA_fcurveGetExtrapolation", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveGetExtrapolation");
    });
}

SAA_Status SAA_fcurveSetExtrapolation(const SAA_Scene* scene, const SAA_Elem* curve, int pre,
                                      int post) {
    return ::zrhost::guardedCall("SAA_fcurveSetExtrapolation", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveSetExtrapolation");
    });
}

SAA_Status SAA_fcurveGetActive(const SAA_Scene* scene, const SAA_Elem* curve, SAA_Boolean* active) {
    return ::zrhost::guardedCall("SAA_fcurveGetActive", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveGetActive");
    });
}

SAA_Status SAA_fcurveSetActive(const SAA_Scene* scene, const SAA_Elem* curve, SAA_Boolean active) {
    return ::zrhost::guardedCall("SAA_fcurveSetActive", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveSetActive");
    });
}

SAA_Status SAA_fcurveGetActivationFcurve(const SAA_Scene* scene, const SAA_Elem* curve,
                                         SAA_Elem* activation) {
    return ::zrhost::guardedCall("SAA_fcurveGetActivationFcurve", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveGetActivationFcurve");
    });
}

SAA_Status SAA_fcurveGetNbKeys(const SAA_Scene* scene, const SAA_Elem* curve, int* count) {
    return ::zrhost::guardedCall("SAA_fcurveGetNbKeys", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveGetNbKeys");
    });
}

SAA_Status SAA_fcurveGetKeys(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                             SAA_FcurveKey* keys) {
    return ::zrhost::guardedCall("SAA_fcurveGetKeys", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveGetKeys");
    });
}

SAA_Status SAA_fcurveKeysGetTimes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                  const SAA_FcurveKey* keys, SAA_Time* out) {
    return ::zrhost::guardedCall("SAA_fcurveKeysGetTimes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysGetTimes");
    });
}

SAA_Status SAA_fcurveKeysGetValues(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, float* out) {
    return ::zrhost::guardedCall("SAA_fcurveKeysGetValues", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysGetValues");
    });
}

SAA_Status SAA_fcurveKeysGetInterpolations(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, int* out) {
    return ::zrhost::guardedCall("SAA_fcurveKeysGetInterpolations", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysGetInterpolations");
    });
}

SAA_Status SAA_fcurveKeysGetSlopes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, float* first, float* second) {
    return ::zrhost::guardedCall("SAA_fcurveKeysGetSlopes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysGetSlopes");
    });
}

SAA_Status SAA_fcurveKeysGetSlopeTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                       const SAA_FcurveKey* keys, int* out) {
    return ::zrhost::guardedCall("SAA_fcurveKeysGetSlopeTypes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysGetSlopeTypes");
    });
}

SAA_Status SAA_fcurveKeysGetKeyTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                     const SAA_FcurveKey* keys, int* out) {
    return ::zrhost::guardedCall("SAA_fcurveKeysGetKeyTypes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysGetKeyTypes");
    });
}

SAA_Status SAA_fcurveKeysSetTimes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                  const SAA_FcurveKey* keys, const SAA_Time* times) {
    return ::zrhost::guardedCall("SAA_fcurveKeysSetTimes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysSetTimes");
    });
}

SAA_Status SAA_fcurveKeysSetValues(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, const float* values) {
    return ::zrhost::guardedCall("SAA_fcurveKeysSetValues", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysSetValues");
    });
}

SAA_Status SAA_fcurveKeysSetInterpolations(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, const int* interpolations) {
    return ::zrhost::guardedCall("SAA_fcurveKeysSetInterpolations", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysSetInterpolations");
    });
}

SAA_Status SAA_fcurveKeysSetSlopes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, const float* first,
                                   const float* second) {
    return ::zrhost::guardedCall("SAA_fcurveKeysSetSlopes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysSetSlopes");
    });
}

SAA_Status SAA_fcurveKeysSetSlopeTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                       const SAA_FcurveKey* keys, const int* slopeTypes) {
    return ::zrhost::guardedCall("SAA_fcurveKeysSetSlopeTypes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysSetSlopeTypes");
    });
}

SAA_Status SAA_fcurveKeysSetKeyTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                     const SAA_FcurveKey* keys, const int* keyTypes) {
    return ::zrhost::guardedCall("SAA_fcurveKeysSetKeyTypes", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveKeysSetKeyTypes");
    });
}

SAA_Status SAA_fcurveCreateKey(const SAA_Scene* scene, const SAA_Elem* curve, SAA_FcurveKey* key) {
    return ::zrhost::guardedCall("SAA_fcurveCreateKey", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveCreateKey");
    });
}

SAA_Status SAA_fcurveDestroyKey(const SAA_Scene* scene, const SAA_Elem* curve,
                                const SAA_FcurveKey* key) {
    return ::zrhost::guardedCall("SAA_fcurveDestroyKey", [](::zrhost::Host&) {
        return ::zrhost::notImplemented("SAA_fcurveDestroyKey");
    });
}

}  // extern "C"
