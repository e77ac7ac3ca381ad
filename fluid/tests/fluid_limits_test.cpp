// The fluid's table of limits at its ends, one value past them and NaN.
#include "fluid/fluid_limits.h"

#include <gtest/gtest.h>

#include "fluid/liquara_operator.h"
#include "framework/tests/limit_ends.h"

namespace {

using limitends::Field;
using limitends::partnerFrame;
using limitends::Row;

// The breach of a default operator with one setting changed.
template <class Edit>
std::string breachWith(Edit edit) {
    // Each call starts from a fresh operator, so no edit from an earlier value can leak into the
    // next breach.
    CLiquaraOperator op;
    edit(op);
    return liquaraLimitBreach(op);
}

TEST(LiquaraLimits, EveryRowHoldsAtBothEndsAndRefusesTheNextValueOutsideAndNaN) {
    // The start and end rows share these bounds. The lambdas capture them by reference, which
    // holds because the rows are checked before this test returns.
    const double lo = kLiquaraStartFrameLimit.low, hi = kLiquaraStartFrameLimit.high;
    const std::vector<Row> rows = {
        {&kLiquaraStartFrameLimit, Field::Int32,
         [&](double v) {
             return breachWith([&](CLiquaraOperator& op) {
                 op.startFrame = int32_t(v);
                 // The frame count has a limit of its own, so the end frame is moved along with
                 // the start instead of staying at its default.
                 op.endFrame = partnerFrame(v, lo, hi);
             });
         }},
        {&kLiquaraEndFrameLimit, Field::Int32,
         [&](double v) {
             return breachWith([&](CLiquaraOperator& op) {
                 op.endFrame = int32_t(v);
                 op.startFrame = partnerFrame(v, lo, hi);
             });
         }},
        // An end before the start counts one frame: no range gives fewer.
        {&kLiquaraFrameCountLimit, Field::Int32,
         [](double v) {
             return breachWith([&](CLiquaraOperator& op) {
                 op.startFrame = -50000;
                 // The count includes both ends, so v = 100 gives the end frame -49901, and v = 1
                 // gives an end equal to the start.
                 op.endFrame = int32_t(-50000 + v - 1);
             });
         },
         false},
        {&kLiquaraSubstepLimit, Field::Int32,
         [](double v) {
             return breachWith([&](CLiquaraOperator& op) { op.collisionSubsteps = int32_t(v); });
         }},
        {&kLiquaraIterationLimit, Field::Int32,
         [](double v) {
             return breachWith([&](CLiquaraOperator& op) { op.collisionIterations = int32_t(v); });
         }},
        {&kLiquaraCourantLimit, Field::Float,
         [](double v) {
             // The double is narrowed here, so a step smaller than a float can hold would round
             // back onto the limit; the row is therefore marked as a float field.
             return breachWith([&](CLiquaraOperator& op) { op.courantNumber = float(v); });
         }},
        {&kLiquaraSpacingLimit, Field::Float,
         [](double v) {
             return breachWith([&](CLiquaraOperator& op) { op.particleSpacing = float(v); });
         }},
    };
    // The rows change one setting, or the two frames, and leave the rest at their defaults, so the
    // defaults must pass by themselves.
    EXPECT_EQ(breachWith([](CLiquaraOperator&) {}), "");
    limitends::checkRows("ZR_Liquara", rows);
}

}  // namespace
