#include "explosion/zr_explosion_random.h"

#include "framework/zr_random.h"

int32_t explosionStreamSeed(int32_t seed, int k, int s) {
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

int findCumulativeIndex(float y, const float* C, int m) {
    // With fewer than two entries the search below would never end.
    if (m < 2 || C == nullptr) {
        return 0;
    }
    int lo = 0;
    int hi = m - 1;
    while (hi - lo != 1) {
        const int mid = lo + (hi - lo) / 2;
        if (C[mid] < y) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const int j = C[lo] < y ? lo : hi;
    // A value at or below C[0] in a two-entry table would name the entry past the last point.
    return j > m - 2 ? m - 2 : j;
}
