/*
 * Turns the operator's settings into one list for the shared limit check and keeps the resulting
 * text on the operator, empty meaning accepted.
 */
#include "fluid/fluid_limits.h"

#include <algorithm>

#include "fluid/liquara_operator.h"

std::string liquaraLimitBreach(const CLiquaraOperator& op) {
    // Widened before subtracting, so extreme frame numbers cannot overflow; frames 10 to 3 give
    // -6, raised to 1.
    const int64_t frames = std::max<int64_t>(int64_t(op.endFrame) - op.startFrame + 1, 1);
    const ZRLimitValue values[] = {
        {&kLiquaraStartFrameLimit, double(op.startFrame)},
        {&kLiquaraEndFrameLimit, double(op.endFrame)},
        {&kLiquaraFrameCountLimit, double(frames)},
        {&kLiquaraSubstepLimit, double(op.collisionSubsteps)},
        {&kLiquaraIterationLimit, double(op.collisionIterations)},
        {&kLiquaraCourantLimit, double(op.courantNumber)},
        {&kLiquaraSpacingLimit, double(op.particleSpacing)},
    };
    return zrLimitBreach("ZR_Liquara", values, sizeof values / sizeof values[0]);
}

bool checkLiquaraLimits(CLiquaraOperator& op) {
    // Overwritten on each check, so an earlier breach does not outlive corrected settings.
    op.limitsBreach = liquaraLimitBreach(op);
    if (!op.limitsBreach.empty()) {
        op.showStatus(op.limitsBreach.c_str(), SAA_STATUS_ERROR);
    }
    return op.limitsBreach.empty();
}
