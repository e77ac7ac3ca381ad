// The precompute of a run: everything that depends only on the curves and on the emission
// icon, evaluated once per frame of the range into the operator's run tables.
#pragma once

#include <vector>

#include "explosion/zr_explosion_operator.h"

// Host relation of the fire light to the icon part.
constexpr int kExplosionRelFireLight = 2111;

// Cuts weights under 1% of the largest, then quantises to thousandths, at least 0.001.
// The sum of the quantised weights.
float quantiseExplosionWeights(float* w, int n);

// One frame of the cylinder: its 34 world vertices in, the 17 unit directions, lengths and
// segment starts and the face frame out. 0 when usable, else the status-bar text of the fault.
const char* cylinderIconFrame(std::vector<CVector3> v, std::vector<CVector3>& direction,
                              std::vector<float>& length, std::vector<CVector3>& segmentStart,
                              EmissionFaceFrame& face);

// Fills every run table. 1 when ready, 0 when the icon cannot emit (or there is no frame
// rate or no frame range).
short evaluateExplosionCurves(CExplosionOperator& op, short allocate);

// Destroys the fire lights related to the two icon parts.
void removeFireLight(CExplosionOperator& op);
