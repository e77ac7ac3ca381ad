// The wind and gravity controls related to the emission icon, their animation curves and
// static values, and the fans related to it.
#pragma once

#include "explosion/zr_explosion_operator.h"
#include "explosion/zr_explosion_streams.h"

constexpr int kExplosionRelGravity = 802;
constexpr int kExplosionRelWind = 804;
constexpr int kExplosionRelFan = 805;
constexpr const char* kExplosionWindName = "ZR_Wind";
constexpr const char* kExplosionGravityName = "ZR_Gravity";

// The first element related by 804 whose name begins with "ZR_Wind" (windFound tells whether
// there is one); false when the host refused the list or a name on the way.
bool findWindControl(CExplosionOperator& op);
// The first element related by 802 whose name begins with "ZR_Gravity", likewise.
bool findGravityControl(CExplosionOperator& op);
// Finds both controls and marks which of their Y-scaling and rotation curves exist.
int readForceControlCurves(CExplosionOperator& op);
// Keeps the controls' current values for the channels without a curve.
int readForceControlValues(CExplosionOperator& op);
// Puts the kept values back on the channels without a curve, wind first.
int applyForceControlValues(CExplosionOperator& op);
// One fan per element related to the icon by 805; the fans are updated by the frame loop.
int gatherExplosionFans(CExplosionOperator& op, ExplosionSimulation& sim);
// The fans' curves follow a new time or length scale: strength (Y scaling) by L/T, length
// and radius (X, Z scaling) by L, every key time about the start, the slopes with them; a
// channel without a curve has its static scaling multiplied instead.
int rescaleFanCurves(CExplosionOperator& op, ExplosionSimulation& sim);
// Every curve of the fans moved by the start frame's shift.
int shiftFanCurves(CExplosionOperator& op, ExplosionSimulation& sim);
