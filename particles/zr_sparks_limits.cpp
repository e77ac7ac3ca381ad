/*
 * Lines up the run's settings and the frame count derived from them for one check.
 */
#include "particles/zr_sparks_limits.h"

#include <algorithm>

std::string sparksLimitBreach(int32_t startFrame, int32_t endFrame, int32_t substeps,
                              int32_t collisionIterations) {
    // Widened before the subtraction so extreme int32_t values cannot overflow; start 10, end 5
    // gives -4, held at 1.
    const int64_t frames = std::max<int64_t>(int64_t(endFrame) - startFrame + 1, 1);
    const ZRLimitValue values[] = {
        {&kSparksStartFrameLimit, double(startFrame)},
        {&kSparksEndFrameLimit, double(endFrame)},
        {&kSparksFrameCountLimit, double(frames)},
        {&kSparksSubstepLimit, double(substeps)},
        {&kSparksIterationLimit, double(collisionIterations)},
    };
    return zrLimitBreach("ZR_Sparks", values, sizeof values / sizeof values[0]);
}
