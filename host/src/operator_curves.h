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
constexpr int kMaterialCurveCount = 4;

// The live instance whose icon is iconId, or null.
OperatorInstance* instanceOfIcon(Scene& scene, int iconId);
// The curve of the instance's parameter, made when missing; null when the instance has no
// such parameter or the parameter has no curve. A keyless curve follows the parameter's
// value.
Element* operatorValueCurve(Scene& scene, OperatorInstance& inst, const std::string& name);
// The material's curve of channel 0 .. 3, made when create is set; null otherwise.
Element* materialCurve(Scene& scene, Element& material, int channel, bool create);

}  // namespace zrhost
