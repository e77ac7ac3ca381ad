// The explosion's random streams and the weighted choice of an emission point.
#pragma once

#include <cstdint>

#include "framework/zr_cumulative.h"
#include "explosion/zr_explosion_operator.h"

// The random streams of each kind.
enum ExplosionRandomStream : int {
    STREAM_COUNT = 0,  // stream count and weighted choice
    PARTICLE_JITTER = 1,
    PARTICLE_DIRECTION = 2,
    STREAM_JITTER = 3,  // stream jitter, axes and cone
    PARTICLE_COUNT = 4,
    STREAM_UNUSED = 5,
    EMISSION_SAMPLE = 6,
};

// Seeds of neighbouring streams lie this far apart: neighbouring ran0 seeds give nearly equal
// first values, a large odd step does not.
constexpr uint32_t kExplosionStreamStep = 0x9E3779B1u;

// The ran0 state of stream s of kind k for a seed: the same seed always gives the same 21
// states, on every platform, and the streams of one seed do not start alike.
int32_t explosionStreamSeed(int32_t seed, int k, int s);
// Every state of the operator from its SEED.
void seedExplosionRandom(CExplosionOperator& op);

