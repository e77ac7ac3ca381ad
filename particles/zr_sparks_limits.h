// Bounds the particle system puts on what it is given, in one place: values that stored
// settings or animated curves can carry but no real scene needs.
#pragma once

#include <cstdint>

struct SparksLimits {
    // New particles one source may emit in one frame; a larger count (an absurd rate curve)
    // emits none that frame rather than exhausting memory.
    int32_t maxNewParticlesPerSource;
};

constexpr SparksLimits kSparksLimits = {
    16777216,
};

constexpr const char* kSparksTooManyParticlesFormat =
    "%s: more than %d new particles in frame %d, none emitted";
