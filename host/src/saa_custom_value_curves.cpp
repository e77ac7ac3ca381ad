// Curves of custom values (an operator's or a shader's), a model's shape curve, and change
// callbacks on an operator's curves.
#include "host/src/operator_curves.h"
#include "host/src/operators.h"
#include "host/src/saa_call.h"
#include "host/src/shading.h"

using zrhost::Element;
using zrhost::Host;

namespace {

bool valueExists(Host& host, SAA_CusvalList list, const std::string& name) {
    if (zrhost::OperatorInstance* inst = zrhost::Operators::instance().find(list))
        return !inst->ghost && zrhost::hasValue(inst->values, name);
    const Element* shader = list > zrhost::kShaderValueListBase
                                ? host.scene().find(list - zrhost::kShaderValueListBase)
                                : nullptr;
    return shader && shader->chapter == SAA_CHAPTER_SHADER && shader->shading &&
           zrhost::hasValue(shader->shading->values, name);
}

}  // namespace

extern "C" {

SAA_Status SAA_cusvalFcurveGet(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                               SAA_Elem* curve) {
    return zrhost::guardedCall("SAA_cusvalFcurveGet", [&](Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !name || !curve || !valueExists(host, list, name))
            return SAA_FAILURE;
        // A value that is not animated has no curve: the record names no element.
        const Element* c = zrhost::customValueCurve(host.scene(), list, name, false);
        *curve = c ? c->record() : zrhost::noneRecord();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_cusvalFcurveCreate(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                  SAA_Elem* curve) {
    return zrhost::guardedCall("SAA_cusvalFcurveCreate", [&](Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !name || !curve || !valueExists(host, list, name))
            return SAA_FAILURE;
        // Only numbers can be animated.
        const Element* c = zrhost::customValueCurve(host.scene(), list, name, true);
        if (!c)
            return SAA_FAILURE;
        *curve = c->record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_modelGetShapeFcurve(const SAA_Scene* scene, const SAA_Elem* model, SAA_Elem* curve) {
    return zrhost::guardedCall("SAA_modelGetShapeFcurve", [&](Host& host) -> SAA_Status {
        Element* e = zrhost::resolve(host, scene, model);
        if (!e || !e->model || !curve)
            return SAA_FAILURE;
        // Without keyed shapes there is no shape animation, so no curve.
        *curve = e->model->shapes.empty() ? zrhost::noneRecord()
                                          : zrhost::shapeCurve(host.scene(), *e).record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_fcurveAddCallback(SAA_CustomContext ctx, const char* curveName,
                                 SAA_FcurveCallback cb, void* data) {
    return zrhost::guardedCall("SAA_fcurveAddCallback", [&](Host&) -> SAA_Status {
        zrhost::OperatorInstance* inst = zrhost::Operators::instance().find(ctx);
        // The curve itself may not exist yet: the watch is on the parameter's name.
        if (!inst || inst->ghost || !curveName || !cb || !inst->values.find(curveName))
            return SAA_FAILURE;
        inst->curveWatches.push_back({curveName, cb, data});
        return SAA_SUCCESS;
    });
}

}  // extern "C"
