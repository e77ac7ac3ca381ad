// Session actions on the curves plug-ins read by name: an operator parameter's curve and a
// material's colour curves, and a material's static colour.
#pragma once

#include <string>

#include "zrhost/session.h"

namespace zrhost {

// A key of the parameter's curve at a frame (interpolation 0 constant, 1 linear, 2 cubic).
// The first key of a numeric parameter without a curve makes it. The operator's change
// callbacks of that curve are called afterwards, as after any user edit.
ZRHOST_API void setOperatorKey(Session& session, int ctx, const std::string& parameter, int frame,
                               float value, int interpolation = 1);
// A key of a material channel "r", "g", "b" or "transparency"; the curve is made when missing.
ZRHOST_API void setMaterialKey(Session& session, const SAA_Elem& material,
                               const std::string& channel, int frame, float value,
                               int interpolation = 1);
// A key of a shader's numeric custom value; the target is the shader, or a model whose one
// material has a material shader. The first key makes the curve.
ZRHOST_API void setShaderValueKey(Session& session, const SAA_Elem& target,
                                  const std::string& value, int frame, float v,
                                  int interpolation = 1);
// What the shader's custom value reads at the current frame, as text (floats as the scene
// file writes them, colours "r g b a").
ZRHOST_API std::string shaderValue(const Session& session, const SAA_Elem& target,
                                   const std::string& value);
// The static diffuse colour and transparency that keyless or missing curves give.
ZRHOST_API void setMaterialColour(Session& session, const SAA_Elem& material, float r, float g,
                                  float b, float transparency);

}  // namespace zrhost
