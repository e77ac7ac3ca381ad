// Session actions on operator-parameter and material curves.
#include "zrhost/session_curves.h"

#include "host/src/host.h"
#include "host/src/operator_curves.h"
#include "host/src/operators.h"
#include "host/src/shading.h"
#include "host/src/text.h"

namespace zrhost {
namespace {

// Converts a frame number to the seconds that curve keys use. A rate that is not positive falls
// back to 30, so with no usable rate frame 15 becomes 0.5 seconds and the division never meets a
// zero.
double frameSeconds(int frame) {
    const float fps = Host::instance().scene().play.fps;
    return static_cast<double>(frame) / (fps > 0.0f ? fps : 30.0f);
}

void checkInterpolation(int interpolation) {
    if (interpolation < kInterpConstant || interpolation > kInterpCubic)
        throw SessionError("interpolation is 0 constant, 1 linear or 2 cubic");
}

// Resolves a record to a material that surely has shading data, so callers may dereference shading
// without a test. The id word is looked up only when the check word matches; a bad record, an
// unknown id, another chapter and missing shading all end in the same error.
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
    // Checked before anything is looked up or made, so a bad interpolation cannot leave a new
    // curve without a key.
    checkInterpolation(interpolation);
    Scene& s = Host::instance().scene();
    OperatorInstance* inst = nullptr;
    // Ghost instances are passed over, so the handle of a ghost fails in the same way as an
    // unknown handle. The instance found serves as proof that ctx is live and supplies the
    // operator name for the error below.
    for (auto& i : s.instances) {
        if (i && !i->ghost && i->handle() == ctx)
            inst = i.get();
    }
    if (!inst)
        throw SessionError("no operator instance " + std::to_string(ctx));
    // The first key of a parameter that is not animated yet makes its curve.
    Element* c = customValueCurve(s, ctx, parameter, true);
    if (!c)
        throw SessionError("operator " + inst->def().name + " has no numeric parameter '" +
                           parameter + "'");
    // The two zeros are the incoming and outgoing slopes, which Session::setKey leaves to its
    // caller but this call fixes.
    c->curve->setKey(frameSeconds(frame), value, interpolation, 0.0f, 0.0f);
    // Announced after the key is stored, so whatever reacts to the edit already finds the new key
    // in the curve.
    Operators::instance().curveEdited(ctx, parameter);
}

// The shader a session call names: a shader, or a model with one material whose material
// shader it means.
Element& materialShaderOf(const SAA_Elem& target) {
    Scene& s = Host::instance().scene();
    Element* e = target.w[4] == SAA_ELEM_CHECK ? s.find(target.w[SAA_ELEM_ID_WORD]) : nullptr;
    if (e && e->model) {
        // For a model, the shader must be owned by its single material and be of the material
        // kind. With no material or several, the size test in the loop fails for each element,
        // shader stays null and the error below is thrown.
        const std::vector<int> materials = s.related(e->id, SAA_REL_MATERIAL, 0);
        Element* shader = nullptr;
        for (const auto& [id, other] : s.elements) {
            (void)id;
            if (materials.size() == 1 && other->chapter == SAA_CHAPTER_SHADER &&
                other->owner == materials[0] && other->subKind == SAA_SHADER_MATERIAL)
                shader = other.get();
        }
        e = shader;
    }
    if (!e || e->chapter != SAA_CHAPTER_SHADER || !e->shading)
        throw SessionError("no shader with id " + std::to_string(target.w[SAA_ELEM_ID_WORD]) +
                           " (a shader, or a model with one material and its material shader)");
    return *e;
}

void setShaderValueKey(Session& session, const SAA_Elem& target, const std::string& value,
                       int frame, float v, int interpolation) {
    (void)session;
    checkInterpolation(interpolation);
    Element& e = materialShaderOf(target);
    // Shader values share the curve lookup of operator parameters. Adding the base to the element
    // id gives a list handle of their own: shader 5 becomes 0x40000005, clear of the context
    // handles.
    Element* c =
        customValueCurve(Host::instance().scene(), kShaderValueListBase + e.id, value, true);
    if (!c)
        throw SessionError("the shader has no numeric value '" + value + "'");
    c->curve->setKey(frameSeconds(frame), v, interpolation, 0.0f, 0.0f);
}

std::string shaderValue(const Session& session, const SAA_Elem& target, const std::string& value) {
    (void)session;
    Element& e = materialShaderOf(target);
    const CustomValue* v = e.shading->values.find(value);
    if (!v)
        throw SessionError("the shader has no value '" + value + "'");
    Scene& s = Host::instance().scene();
    const int list = kShaderValueListBase + e.id;
    // Only float and colour values are evaluated at the current frame, with the stored value
    // passed along to the lookup. Strings, ints and states are returned as stored, whatever the
    // frame.
    const double t = frameSeconds(s.play.current);
    switch (v->value.type) {
        case ValueType::String:
            return v->value.text;
        case ValueType::Float:
            return formatFloat(animatedValue(s, list, value, v->value.f, t));
        case ValueType::Int:
            return std::to_string(v->value.i);
        case ValueType::State:
            return std::to_string(v->value.state);
        case ValueType::Color: {
            const SAA_Color c = animatedColour(s, list, value, v->value.colour, t);
            return formatFloat(c.r) + " " + formatFloat(c.g) + " " + formatFloat(c.b) + " " +
                   formatFloat(c.a);
        }
    }
    return "";
}

void setMaterialKey(Session& session, const SAA_Elem& material, const std::string& channel,
                    int frame, float value, int interpolation) {
    (void)session;
    checkInterpolation(interpolation);
    static const char* const names[kMaterialCurveCount] = {"r", "g", "b", "transparency"};
    int k = 0;
    // The position of a name is also the curve index given to materialCurve, so the order of names
    // must match the curve order there: "b" stops at 2, "transparency" at 3. An unknown name runs
    // to kMaterialCurveCount, which is the error case.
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
    // Writes only the stored shading values: no key is made or changed, and the numbers are taken
    // as given without clamping.
    Element& m = materialElement(material);
    m.shading->diffuse[0] = r;
    m.shading->diffuse[1] = g;
    m.shading->diffuse[2] = b;
    m.shading->transparency = transparency;
}

}  // namespace zrhost
