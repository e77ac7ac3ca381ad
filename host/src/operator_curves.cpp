// Operator-parameter curves and material colour curves.
#include "host/src/operator_curves.h"

#include "host/src/saa_call.h"
#include "host/src/shading.h"

namespace zrhost {
namespace {

float parameterValue(const CustomValue& v) {
    switch (v.value.type) {
        case ValueType::Float:
            return v.value.f;
        case ValueType::Int:
            return static_cast<float>(v.value.i);
        case ValueType::State:
            return static_cast<float>(v.value.state);
        default:
            return 0.0f;
    }
}

Element* curveElement(Scene& scene, int owner, int channel, const std::string* name) {
    for (auto& [id, e] : scene.elements) {
        (void)id;
        if (e->chapter == SAA_CHAPTER_CURVE && e->curve && e->owner == owner &&
            e->curve->channel == channel && (!name || e->name == *name))
            return e.get();
    }
    return nullptr;
}

Element& makeCurve(Scene& scene, int owner, int channel, float staticValue) {
    Element& e = scene.create(SAA_CHAPTER_CURVE);
    e.subKind = channel;
    e.owner = owner;
    e.curve = std::make_unique<Curve>();
    e.curve->ownerId = owner;
    e.curve->channel = channel;
    e.curve->staticValue = staticValue;
    return e;
}

}  // namespace

OperatorInstance* instanceOfIcon(Scene& scene, int iconId) {
    if (iconId == SAA_ELEM_NONE_ID)
        return nullptr;
    for (auto& inst : scene.instances) {
        if (inst && !inst->ghost && inst->icon == iconId)
            return inst.get();
    }
    return nullptr;
}

Element* operatorValueCurve(Scene& scene, OperatorInstance& inst, const std::string& name) {
    const CustomValue* v = inst.values.find(name);
    if (!v || !v->hasCurve)
        return nullptr;
    Element* e = curveElement(scene, inst.icon, kCurveChannelOperatorValue, &name);
    if (!e) {
        e = &makeCurve(scene, inst.icon, kCurveChannelOperatorValue, parameterValue(*v));
        e->name = name;
    }
    e->curve->staticValue = parameterValue(*v);
    return e;
}

Element* materialCurve(Scene& scene, Element& material, int channel, bool create) {
    if (!material.shading || channel < 0 || channel >= kMaterialCurveCount)
        return nullptr;
    const int code = kCurveChannelMaterial + channel;
    Element* e = curveElement(scene, material.id, code, nullptr);
    const float value =
        channel < 3 ? material.shading->diffuse[channel] : material.shading->transparency;
    if (!e && create)
        e = &makeCurve(scene, material.id, code, value);
    if (e)
        e->curve->staticValue = value;
    return e;
}

}  // namespace zrhost

using zrhost::Element;
using zrhost::Host;

extern "C" {

SAA_Status SAA_cusOperatorFcurveGet(const SAA_Scene* scene, const SAA_Elem* icon, const char* name,
                                    SAA_Elem* curve) {
    return zrhost::guardedCall("SAA_cusOperatorFcurveGet", [&](Host& host) -> SAA_Status {
        Element* e = zrhost::resolve(host, scene, icon);
        if (!e || !name || !curve)
            return SAA_FAILURE;
        zrhost::OperatorInstance* inst = zrhost::instanceOfIcon(host.scene(), e->id);
        Element* c = inst ? zrhost::operatorValueCurve(host.scene(), *inst, name) : nullptr;
        if (!c)
            return SAA_FAILURE;
        *curve = c->record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_materialGetDiffuseFcurves(const SAA_Scene* scene, const SAA_Elem* material,
                                         SAA_Elem out[3]) {
    return zrhost::guardedCall("SAA_materialGetDiffuseFcurves", [&](Host& host) -> SAA_Status {
        Element* e = zrhost::resolve(host, scene, material);
        if (!e || e->chapter != SAA_CHAPTER_MATERIAL || !e->shading || !out)
            return SAA_FAILURE;
        for (int k = 0; k < 3; ++k) {
            const Element* c = zrhost::materialCurve(host.scene(), *e, k, false);
            out[k] = c ? c->record() : zrhost::noneRecord();
        }
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_materialGetTransparencyFcurve(const SAA_Scene* scene, const SAA_Elem* material,
                                             SAA_Elem* out) {
    return zrhost::guardedCall("SAA_materialGetTransparencyFcurve", [&](Host& host) -> SAA_Status {
        Element* e = zrhost::resolve(host, scene, material);
        if (!e || e->chapter != SAA_CHAPTER_MATERIAL || !e->shading || !out)
            return SAA_FAILURE;
        const Element* c = zrhost::materialCurve(host.scene(), *e, 3, false);
        *out = c ? c->record() : zrhost::noneRecord();
        return SAA_SUCCESS;
    });
}

}  // extern "C"
