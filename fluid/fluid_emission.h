// The geometry of fluid emission: random directions in a cone around an axis, the lattice
// an emitter lays its pilots on, and the bound on an emitted lifetime.
#pragma once

#include <cstdint>

#include "framework/zr_vector.h"

// A random unit vector perpendicular to the axis. An axis that is zero or not a number has
// none; after a bounded number of draws the last draw, normalised, is taken instead.
void fluidPerpendicular(const CVector3& axis, int32_t& seed, CVector3& out);
// A random unit direction within `spread` radians of the unit axis; spread receives the
// angle drawn.
void fluidConeDirection(const CVector3& axis, float& spread, int32_t& seed, CVector3& out);

// Lattice points along an emitter axis of local extent [-1, 1] under scaling s:
// trunc(2.001 / (spacing / s) + 1); 0 when that is not a usable count.
int64_t emitterLatticeCount(float spacing, float scaling);
// The emitter's scaling as the lattice uses it: |s| when above 0.0001, else 0.0001.
float emitterScaling(float s);
// Lifetime in frames of a particle living `seconds` at the frame rate, truncated and held
// within what a 16-bit lifetime stores (a negative or overlong value must not wrap).
uint16_t emittedLifetime(float seconds, float frameRate);

// Particles one emission call may add to each set; a larger request adds none.
constexpr int64_t kMaxEmittedPerCall = 16777216;
