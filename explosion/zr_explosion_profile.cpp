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
    theProfile() = ExplosionStepProfile();
}

const char* explosionPhaseName(int phase) {
    static const char* const names[kExplosionPhaseCount] = {"obstacles", "streams", "motion",
                                                            "write"};
    return phase >= 0 && phase < kExplosionPhaseCount ? names[phase] : "";
}

void ExplosionPhaseTimer::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    ExplosionPhaseTiming& p = theProfile().phase[phase_];
    p.calls += 1;
    p.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    p.items += items_;
}
