// The explosion's table of limits at its ends and one value past them.
#include "explosion/zr_explosion_limits.h"

#include <gtest/gtest.h>

#include "framework/tests/limit_ends.h"

namespace {

using limitends::Field;
using limitends::partnerFrame;
using limitends::Row;

// Starts from settings that break no limit and lets edit change some of them, so a reported breach
// comes from the edit. The result is empty when everything holds.
template <class Edit>
std::string breachWith(Edit edit) {
    CExplosionOperator op;
    op.startFrame = 1;
    op.endFrame = 20;
    op.substepCount = 1;
    op.restartLimit = 3;
    edit(op);
    return explosionLimitBreach(op);
}

TEST(ExplosionLimits, EveryRowHoldsAtBothEndsAndRefusesTheNextValueOutside) {
    const double lo = kExplosionStartFrameLimit.low, hi = kExplosionStartFrameLimit.high;
    const std::vector<Row> rows = {
        {&kExplosionStartFrameLimit, Field::Int32,
         [&](double v) {
             return breachWith([&](CExplosionOperator& op) {
                 op.startFrame = int32_t(v);
                 // The other frame moves along with the tested one. Left at its default, it could
                 // make the frame count too large and the wrong limit would answer.
                 op.endFrame = partnerFrame(v, lo, hi);
             });
         }},
        {&kExplosionEndFrameLimit, Field::Int32,
         [&](double v) {
             return breachWith([&](CExplosionOperator& op) {
                 op.endFrame = int32_t(v);
                 op.startFrame = partnerFrame(v, lo, hi);
             });
         }},
        {&kExplosionFrameCountLimit, Field::Int32,
         [](double v) {
             return breachWith([&](CExplosionOperator& op) {
                 op.startFrame = -50000;
                 // Both ends count as frames, hence the - 1: v = 20 ends at -49981. The low start
                 // leaves room for large counts.
                 op.endFrame = int32_t(-50000 + v - 1);
             });
         }},
        {&kExplosionSubstepLimit, Field::Int32,
         [](double v) {
             return breachWith([&](CExplosionOperator& op) { op.substepCount = int32_t(v); });
         }},
        {&kExplosionRestartLimit, Field::Int32,
         [](double v) {
             return breachWith([&](CExplosionOperator& op) { op.restartLimit = int32_t(v); });
         }},
    };
    // Shows that the base settings pass, without which the rows would prove nothing.
    EXPECT_EQ(breachWith([](CExplosionOperator&) {}), "");
    limitends::checkRows("ZR_Erupta", rows);
}

}  // namespace
