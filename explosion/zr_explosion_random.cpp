/*
 * Gives each kind and stream its own ran0 state, derived from the operator's one seed and the
 * stream's running number.
 */
#include "explosion/zr_explosion_random.h"

#include "framework/zr_random.h"

int32_t explosionStreamSeed(int32_t seed, int k, int s) {
    // Kind 1, stream 2 gives 1 * 7 + 2 + 1 = 10; unsigned, so the product with the step wraps.
    const uint32_t index = static_cast<uint32_t>(k * kExplosionRandomStreams + s + 1);
    int32_t state = ran0Seed(seed, static_cast<int32_t>(index * kExplosionStreamStep));
    // A state that ran0 leaves unchanged would give one value for ever.
    int32_t probe = state;
    ran0(probe);
    if (probe == state) {
        state = ran0Seed(state, 1);
    }
    return state;
}

void seedExplosionRandom(CExplosionOperator& op) {
    for (int k = 0; k < kExplosionKinds; ++k) {
        for (int s = 0; s < kExplosionRandomStreams; ++s) {
            op.randomState[k][s] = explosionStreamSeed(op.SEED, k, s);
        }
    }
}

