// Where the explosion's frame loop spends its time: calls and seconds per phase, with the
// streams and particles each phase went over, so that a benchmark can say where it goes.
#pragma once

#include <cstdint>

#include "framework/zr_phase_timer.h"

enum ExplosionStepPhase : int {
    EXPLOSION_PHASE_OBSTACLES = 0,  // obstacles and fans brought to the frame
    EXPLOSION_PHASE_STREAMS,        // emission, colours, new and dead particles
    EXPLOSION_PHASE_MOTION,         // streams and particles moved, with collisions
    EXPLOSION_PHASE_WRITE,          // frame records filled and the file written
    kExplosionPhaseCount
};

struct ExplosionPhaseTiming {
    int64_t calls = 0;
    double seconds = 0.0;
    int64_t items = 0;  // streams and particles the phase went over
};

struct ExplosionStepProfile {
    ExplosionPhaseTiming phase[kExplosionPhaseCount];
    int64_t frames = 0;
};

// The one profile of this library, and its reset (tests, benchmarks).
ExplosionStepProfile& explosionStepProfile();
void resetExplosionStepProfile();
const char* explosionPhaseName(int phase);

// Adds the time of its scope (or until stop) to a phase.
class ExplosionPhaseTimer : public CPhaseTimer {
public:
    explicit ExplosionPhaseTimer(ExplosionStepPhase phase);
};
