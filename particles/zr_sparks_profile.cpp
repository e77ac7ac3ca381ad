/*
 * Keeps one process-wide table of phase timings, built on first use, and hands each timer the
 * slots of its own phase.
 */
#include "particles/zr_sparks_profile.h"

namespace {

SparksStepProfile& theProfile() {
    static SparksStepProfile profile;
    return profile;
}

}  // namespace

SparksStepProfile& sparksStepProfile() {
    return theProfile();
}

void resetSparksStepProfile() {
    // Assigns over the existing object, so references handed out earlier stay valid and read
    // zeros.
    theProfile() = SparksStepProfile();
}

const char* sparksPhaseName(int phase) {
    static const char* const names[kSparksPhaseCount] = {
        "ageing", "counting", "emission", "integration", "collisions", "display", "write"};
    return phase >= 0 && phase < kSparksPhaseCount ? names[phase] : "";
}

SparksPhaseTimer::SparksPhaseTimer(SparksStepPhase phase)
    : CPhaseTimer(theProfile().phase[phase].seconds, theProfile().phase[phase].calls,
                  &theProfile().phase[phase].particles) {}
