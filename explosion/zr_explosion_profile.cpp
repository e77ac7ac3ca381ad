/*
 * Keeps one profile in a function-local static that the accessor, the reset and the timers'
 * constructor all reach through the same function, so a timer is bound to the very totals a caller
 * reads.
 */
#include "explosion/zr_explosion_profile.h"

namespace {

ExplosionStepProfile& theProfile() {
    static ExplosionStepProfile profile;
    return profile;
}

}  // namespace

ExplosionStepProfile& explosionStepProfile() {
    return theProfile();
}

void resetExplosionStepProfile() {
    // Overwritten in place, so references handed out earlier stay valid.
    theProfile() = ExplosionStepProfile();
}

const char* explosionPhaseName(int phase) {
    static const char* const names[kExplosionPhaseCount] = {"obstacles", "streams", "motion",
                                                            "write"};
    return phase >= 0 && phase < kExplosionPhaseCount ? names[phase] : "";
}

ExplosionPhaseTimer::ExplosionPhaseTimer(ExplosionStepPhase phase)
    : CPhaseTimer(theProfile().phase[phase].seconds, theProfile().phase[phase].calls,
                  &theProfile().phase[phase].items) {}
