// The particle system's limits: what its dialog or a stored ZR_KS_DATA may give before the
// settings size the per-frame tables of its types and sources or drive its frame and
// collision loops.
#pragma once

#include <cstdint>
#include <string>

#include "framework/zr_limits.h"

// Frame numbers beyond a million lie past any animation the host can play.
constexpr ZRLimit kSparksStartFrameLimit = {"start frame", -1000000, 1000000};
constexpr ZRLimit kSparksEndFrameLimit = {"end frame", -1000000, 1000000};
// Every particle type and source keeps a row per frame of the run.
constexpr ZRLimit kSparksFrameCountLimit = {"frame count", 1, 100000};
// Every particle moves through the obstacles once per sub-step.
constexpr ZRLimit kSparksSubstepLimit = {"collision sub-steps", 1, 1000};
// Each restart of a particle's collision response costs a pass over the obstacles; a
// count at or below 0 makes none, which is harmless.
constexpr ZRLimit kSparksIterationLimit = {"collision iterations", INT32_MIN, 1000};
// New particles one source may emit in one frame; a larger count (an absurd rate curve)
// emits none that frame rather than exhausting memory.
constexpr int32_t kSparksMaxNewParticles = 16777216;
constexpr ZRLimit kSparksNewParticlesLimit = {"new particles per source and frame", 0,
                                              kSparksMaxNewParticles};

constexpr const char* kSparksTooManyParticlesFormat =
    "%s: more than %d new particles in frame %d, none emitted";

// The level-3 line for the first setting outside its limit, or an empty text. The frame
// count is end - start + 1 in 64 bits, 1 when the end lies before the start.
std::string sparksLimitBreach(int32_t startFrame, int32_t endFrame, int32_t substeps,
                              int32_t collisionIterations);
