// Operator-parameter curves and material colour curves.
#include "host/src/operator_curves.h"

#include "host/src/saa_call.h"
#include "host/src/shading.h"

namespace zrhost {
namespace {

// Float, Int and State convert to a number, and any other type reads as 0. A result of 0 therefore
// does not tell a numeric zero from a value without a number; numericValue() reports that
// difference.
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

// Walks the scene's elements and returns the first curve that fits. Operator and shader values
// share one channel per owner, so their callers must pass the name; material and shape curves are
// told apart by owner and channel alone and pass null.
Element* curveElement(Scene& scene, int owner, int channel, const std::string* name) {
    for (auto& [id, e] : scene.elements) {
        (void)id;
        if (e->chapter == SAA_CHAPTER_CURVE && e->curve && e->owner == owner &&
            e->curve->channel == channel && (!name || e->name == *name))
            return e.get();
    }
    return nullptr;
}

// Adds a new element on every call without looking for an existing one, so callers try
// curveElement() first. Owner and channel are what later lookups match on; the callers that need a
// name set it afterwards.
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
    // An instance without an icon holds this same id, so a search for it would return an unrelated
    // instance.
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
    // Set on a found curve as well as a new one, because the parameter may have changed since the
    // last fetch.
    e->curve->staticValue = parameterValue(*v);
    return e;
}

Element* materialCurve(Scene& scene, Element& material, int channel, bool create) {
    // The range check must come before diffuse is indexed. It also keeps the code within 100 to
    // 103: channel 1 gives 101 and reads green, channel 3 gives 103 and reads the transparency.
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

// Tries the whole name first and a colour component second. When the name exists but is not
// numeric, out is still overwritten with 0, so callers must go by the return value.
static bool numericValue(const CustomValues& values, const std::string& name, float& out) {
    if (const CustomValue* v = values.find(name)) {
        const ValueType type = v->value.type;
        out = parameterValue(*v);
        return type == ValueType::Float || type == ValueType::Int || type == ValueType::State;
    }
    // "<colour>.r" .. "<colour>.a" names one component of a colour value.
    const size_t dot = name.rfind('.');
    // The dot must be the last character but one. In "tint.g" the dot is at 4 and the size is 6,
    // so 4 + 2 matches; the value looked up is "tint" and k becomes 1, the green part.
    if (dot == std::string::npos || dot + 2 != name.size())
        return false;
    const CustomValue* c = values.find(name.substr(0, dot));
    const std::string components = "rgba";
    const size_t k = components.find(name[dot + 1]);
    if (!c || c->value.type != ValueType::Color || k == std::string::npos)
        return false;
    const SAA_Color& colour = c->value.colour;
    const float parts[4] = {colour.r, colour.g, colour.b, colour.a};
    out = parts[k];
    return true;
}

// The plain lookup accepts a value of whatever type, a whole colour included; numericValue() is
// needed for the component names.
bool hasValue(const CustomValues& values, const std::string& name) {
    float unused = 0.0f;
    return values.find(name) != nullptr || numericValue(values, name, unused);
}

// The number in list is either an instance's handle or kShaderValueListBase plus a shader's
// element id. Instances are tried first, and a matching handle settles the answer without looking
// at shaders.
Element* customValueCurve(Scene& scene, int list, const std::string& name, bool create) {
    for (auto& inst : scene.instances) {
        if (!inst || inst->ghost || inst->handle() != list)
            continue;
        CustomValue* v = inst->values.find(name);
        float unused = 0.0f;
        if (!v || inst->icon == SAA_ELEM_NONE_ID)
            return nullptr;
        // Setting the flag is enough, since operatorValueCurve() makes the element whenever the
        // flag is on. From then on the curve is returned even when create is false.
        if (!v->hasCurve && create && numericValue(inst->values, name, unused))
            v->hasCurve = true;
        return operatorValueCurve(scene, *inst, name);
    }
    // Tested before the subtraction below, so that the element id looked up is at least 1.
    if (list <= kShaderValueListBase)
        return nullptr;
    Element* shader = scene.find(list - kShaderValueListBase);
    if (!shader || shader->chapter != SAA_CHAPTER_SHADER || !shader->shading)
        return nullptr;
    float value = 0.0f;
    if (!numericValue(shader->shading->values, name, value))
        return nullptr;
    Element* e = curveElement(scene, shader->id, kCurveChannelShaderValue, &name);
    if (!e && create) {
        e = &makeCurve(scene, shader->id, kCurveChannelShaderValue, value);
        e->name = name;
    }
    if (e)
        e->curve->staticValue = value;
    return e;
}

float animatedValue(Scene& scene, int list, const std::string& name, float value, double t) {
    const Element* e = customValueCurve(scene, list, name, false);
    // A curve without keys, or one switched off, leaves the caller's value as it was passed in.
    if (!e || e->curve->keys.empty() || !e->curve->active)
        return value;
    return static_cast<float>(e->curve->evaluate(t));
}

SAA_Color animatedColour(Scene& scene, int list, const std::string& name, SAA_Color value,
                         double t) {
    // Each component is looked up by itself, so a colour with keys on red alone keeps its other
    // three parts.
    value.r = animatedValue(scene, list, name + ".r", value.r, t);
    value.g = animatedValue(scene, list, name + ".g", value.g, t);
    value.b = animatedValue(scene, list, name + ".b", value.b, t);
    value.a = animatedValue(scene, list, name + ".a", value.a, t);
    return value;
}

// Rebuilds the keys on every call, so keys edited by hand on this curve do not last. The model
// element must carry model data, which is read without a check.
Element& shapeCurve(Scene& scene, Element& model) {
    Element* e = curveElement(scene, model.id, kCurveChannelShape, nullptr);
    if (!e)
        e = &makeCurve(scene, model.id, kCurveChannelShape, 0.0f);
    Curve& c = *e->curve;
    c.keys.clear();
    const std::vector<ModelShape>& shapes = model.model->shapes;
    // Shapes at times 0, 12 and 24 give keys of value 0, 1 and 2, so a value halfway between two
    // whole numbers stands for a blend of two neighbouring shapes.
    for (size_t i = 0; i < shapes.size(); ++i)
        c.setKey(shapes[i].time, static_cast<float>(i), kInterpLinear, 0.0f, 0.0f);
    return *e;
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
        // Fetching may create the curve element, so this query can add to the scene. It fails for
        // an element that is no instance's icon.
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
        // Passing create as false keeps the query from adding curves. A component without one gets
        // the none record and the call still succeeds, so callers must check each record.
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
        // Channel 3 is the transparency, after the three diffuse components.
        const Element* c = zrhost::materialCurve(host.scene(), *e, 3, false);
        *out = c ? c->record() : zrhost::noneRecord();
        return SAA_SUCCESS;
    });
}

}  // extern "C"
