// Models in time: channel curves and keyed shapes evaluated at a time into the model's
// current channel values and vertices.
#pragma once

#include <vector>

#include "host/src/host.h"

namespace zrhost {

// The curve of a curve element, or null.
Curve* curveOf(Scene& scene, int curveId);
// The channel's curve, made (holding the channel's current value as its static value) when
// the channel has none. Null for an unknown model or channel.
Curve* channelCurve(Scene& scene, int modelId, int channel, bool create);
// Evaluates the model's and its ancestors' curves and the model's shapes at t (seconds);
// models without curves or shapes keep their values exactly.
void evaluateModel(Scene& scene, int modelId, double t);
// Every model of the scene, as the host does before it evaluates the operators.
void evaluateModels(Scene& scene, double t);
// Adds or replaces (within 1e-8 s) the shape at time t; false when the vertex count differs
// from the model's.
bool addShape(Model& model, double t, const std::vector<SAA_DVector>& vertices);

}  // namespace zrhost
