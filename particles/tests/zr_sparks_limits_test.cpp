// The particle system's table of limits at its ends and one value past them.
#include "particles/zr_sparks_limits.h"

#include <gtest/gtest.h>

#include "framework/tests/limit_ends.h"

namespace {

using limitends::Field;
using limitends::partnerFrame;
using limitends::Row;

TEST(SparksLimits, EveryRowHoldsAtBothEndsAndRefusesTheNextValueOutside) {
    const double lo = kSparksStartFrameLimit.low, hi = kSparksStartFrameLimit.high;
    const std::vector<Row> rows = {
        {&kSparksStartFrameLimit, Field::Int32,
         [&](double v) { return sparksLimitBreach(int32_t(v), partnerFrame(v, lo, hi), 1, 5); }},
        {&kSparksEndFrameLimit, Field::Int32,
         [&](double v) { return sparksLimitBreach(partnerFrame(v, lo, hi), int32_t(v), 1, 5); }},
        // An end before the start counts one frame: no range gives fewer.
        {&kSparksFrameCountLimit, Field::Int32,
         [](double v) { return sparksLimitBreach(-50000, int32_t(-50000 + v - 1), 1, 5); }, false},
        {&kSparksSubstepLimit, Field::Int32,
         [](double v) { return sparksLimitBreach(1, 100, int32_t(v), 5); }},
        {&kSparksIterationLimit, Field::Int32,
         [](double v) { return sparksLimitBreach(1, 100, 1, int32_t(v)); }},
    };
    EXPECT_EQ(sparksLimitBreach(1, 100, 1, 5), "");
    limitends::checkRows("ZR_Sparks", rows);
}

}  // namespace
