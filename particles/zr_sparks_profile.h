// Where the particle system's frame step spends its time: calls and seconds per phase, and
// the particles each phase handled, so that a benchmark can say where the time goes.
#pragma once

#include <cstdint>

#include "framework/zr_phase_timer.h"

enum SparksStepPhase : int {
    SPARKS_PHASE_AGEING = 0,   // the dead leave the list
    SPARKS_PHASE_COUNTING,     // emission counts of the sources and children
    SPARKS_PHASE_EMISSION,     // blanks made and filled by the emitters
    SPARKS_PHASE_INTEGRATION,  // type values, variations, forces and speed limits
    SPARKS_PHASE_COLLISIONS,   // the collision sub-steps
    SPARKS_PHASE_DISPLAY,      // the live display of a computed frame
    SPARKS_PHASE_WRITE,        // frame files
    kSparksPhaseCount
};

struct SparksPhaseTiming {
    int64_t calls = 0;
    double seconds = 0.0;
    int64_t particles = 0;  // particles the phase went over (emitted ones for the emission)
};

struct SparksStepProfile {
    SparksPhaseTiming phase[kSparksPhaseCount];
    int64_t frames = 0;
};

// The one profile of this library, and its reset (tests, benchmarks).
SparksStepProfile& sparksStepProfile();
void resetSparksStepProfile();
const char* sparksPhaseName(int phase);

// Adds the time of its scope to a phase, with the particles it reports.
class SparksPhaseTimer : public CPhaseTimer {
public:
    explicit SparksPhaseTimer(SparksStepPhase phase);
};
