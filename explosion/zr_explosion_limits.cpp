/*
 * Pairs five run settings with their limits and leaves the comparison and the returned text to the
 * shared check.
 */
#include "explosion/zr_explosion_limits.h"

#include <cstdint>

std::string explosionLimitBreach(const CExplosionOperator& op) {
    // Widened before subtracting: 2000000000 - (-2000000000) + 1 is 4000000001, too big for 32
    // bits.
    const int64_t frames = int64_t(op.endFrame) - op.startFrame + 1;
    const ZRLimitValue values[] = {
        {&kExplosionStartFrameLimit, double(op.startFrame)},
        {&kExplosionEndFrameLimit, double(op.endFrame)},
        {&kExplosionFrameCountLimit, double(frames)},
        {&kExplosionSubstepLimit, double(op.substepCount)},
        {&kExplosionRestartLimit, double(op.restartLimit)},
    };
    return zrLimitBreach("ZR_Erupta", values, sizeof values / sizeof values[0]);
}
