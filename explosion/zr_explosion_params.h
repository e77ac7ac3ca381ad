// The explosion's parameter defaults, the clamps the dialogs and the parameter file apply,
// the fade of ageing streams and particles, and the rescaling by the time and length scales.
#pragma once

#include <cstdint>

#include "explosion/zr_explosion_operator.h"

constexpr float kExplosionDegreesToRadians = 0.017453292f;
constexpr float kExplosionRadiansToDegrees = 57.29578f;
// Smallest time scale, length scale, display size and ASI_FRAME.
constexpr float kExplosionMinScale = 0.0001f;

// Index of a parameter curve name: SPARKS_SPEED, SMOKE_SPEED, FLAME_SPEED, SPARKS_S_RATE, ...
inline int explosionParameterCurveIndex(int kind, int curve) {
    return curve * kExplosionKinds + kind;
}
// Index of a colour curve name: SPARKS_RED .. SPARKS_ALPHA, SMOKE_RED, ...
inline int explosionColourCurveIndex(int kind, int colour) {
    return kind * 4 + colour;
}

// The curve names, the defaults of setup and scene load, cleared run data and curve flags;
// opens the update gate.
void initExplosionDefaults(CExplosionOperator& op);
// The per-kind defaults and the single values that go with them (setup only); returns 0.
int setExplosionKindDefaults(CExplosionOperator& op);

// The clamps after a kind sub-dialog's OK and a parameter-file read. A value that is not a
// number counts as below its bound.
void clampKindParameters(CExplosionOperator& op, int k);
// The clamps after the main dialog's OK and a parameter-file read, including the frame base's
// suffix and the emitted kinds that point at a switched-off kind.
void clampExplosionSettings(CExplosionOperator& op);

// Alpha factor at age percentage p past the fading value F; 1 at p = F, falling toward 0.1
// at p = 100. A fading value of 100 or more (no room to fade) gives 1.
float fadeFactor(float p, int32_t F);

// Brings the per-kind parameters from the old scales to the current ones; old scales below
// the smallest scale count as it. Returns 0.
int rescaleExplosionParameters(CExplosionOperator& op);
