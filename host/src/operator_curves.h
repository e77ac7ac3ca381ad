// Curves of operator parameters and of material colours. An operator parameter declared
// with a curve owns one, a sub-element of the instance's icon named after the parameter; a
// material's diffuse and transparency curves exist once something animates them.
#pragma once

#include <string>

#include "host/src/host.h"

namespace zrhost {

// Channel codes of these curves (model channels are 0 .. 8).
constexpr int kCurveChannelMaterial = 100;  // + 0 .. 2 diffuse R, G, B, + 3 transparency
constexpr int kCurveChannelOperatorValue = 200;
constexpr int kCurveChannelShaderValue = 300;
constexpr int kCurveChannelShape = 400;
constexpr int kMaterialCurveCount = 4;

// The live instance whose icon is iconId, or null.
OperatorInstance* instanceOfIcon(Scene& scene, int iconId);
// The curve of the instance's parameter, made when missing; null when the instance has no
// such parameter or the parameter has no curve. A keyless curve follows the parameter's
// value.
Element* operatorValueCurve(Scene& scene, OperatorInstance& inst, const std::string& name);
// The material's curve of channel 0 .. 3, made when create is set; null otherwise.
Element* materialCurve(Scene& scene, Element& material, int channel, bool create);

// The curve of a custom value of a value list (an operator's context handle or a shader's
// list), or null. With create, a numeric value without a curve gets one, following the
// value until it has keys. An operator parameter declared with a curve always has one.
Element* customValueCurve(Scene& scene, int list, const std::string& name, bool create);
// What a numeric custom value reads at time t: its curve when that has keys, else value.
// A colour reads the curves of its components "<name>.r" to "<name>.a".
float animatedValue(Scene& scene, int list, const std::string& name, float value, double t);
SAA_Color animatedColour(Scene& scene, int list, const std::string& name, SAA_Color value,
                         double t);
// Whether the list holds a value of that name, or the colour whose component it names.
bool hasValue(const CustomValues& values, const std::string& name);

// The model's shape curve: one linear key per keyed shape, at the shape's time, valued by
// the shape's index. Kept in step with the shapes whenever it is fetched.
Element& shapeCurve(Scene& scene, Element& model);

}  // namespace zrhost
