/*
 * Checks the random generator ran0 and its seed helper against an independent 64-bit version,
 * known values and the two ends of its range. The state is passed by reference and stored masked,
 * so both the returned float and the new state are compared.
 */
#include "framework/zr_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The generator written out in 64-bit arithmetic straight from its definition
// (x' = 16807 x mod (2^31 - 1) on the masked state), without Schrage's factorisation.
float referenceRan0(int32_t& state) {
    int64_t s = static_cast<int64_t>(state ^ 123459876);
    int64_t next = (16807 * s) % 2147483647;
    // A negative masked state gives a negative remainder in C++; adding the modulus brings it back
    // into range.
    if (next < 0) {
        next += 2147483647;
    }
    float result = static_cast<float>(next) * std::ldexp(1.0f, -31);
    state = static_cast<int32_t>(next) ^ 123459876;
    return result;
}

TEST(Ran0, StateZeroGivesKnownValue) {
    int32_t s = 0;
    EXPECT_FLOAT_EQ(ran0(s), 0.2425783f);
    int64_t next = (16807LL * 123459876) % 2147483647;
    EXPECT_EQ(s, static_cast<int32_t>(next) ^ 123459876);
}

// The state equals the mask, so the masked value is 0; 16807 * 0 stays 0, and masking again
// restores the same state.
TEST(Ran0, MaskValueIsAFixedPointGivingZero) {
    int32_t s = 123459876;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ran0(s), 0.0f);
        EXPECT_EQ(s, 123459876);
    }
}

TEST(Ran0, CanReturnExactlyOne) {
    // 16807^-1 mod (2^31 - 1) is 1407677000: start from the state whose successor is 2^31 - 2.
    int64_t target = 2147483646;
    // The product is about 3.0e18 and still fits in int64_t.
    int64_t prev = (target * 1407677000) % 2147483647;
    int32_t s = static_cast<int32_t>(prev) ^ 123459876;
    // 2^31 - 2 needs more digits than a float holds and rounds to 2^31, so the scaled result is 1.
    EXPECT_EQ(ran0(s), 1.0f);
    EXPECT_EQ(s, static_cast<int32_t>(target) ^ 123459876);
}

TEST(Ran0, MatchesDefinitionOverLongStreamsAndExtremeStates) {
    const int32_t starts[] = {0,
                              1,
                              -1,
                              42,
                              std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max(),
                              163782827,
                              -982696962};
    for (int32_t start : starts) {
        int32_t a = start, b = start;
        for (int i = 0; i < 2000; ++i) {
            float ra = ran0(a);
            float rb = referenceRan0(b);
            ASSERT_EQ(ra, rb) << "start " << start << " step " << i;
            ASSERT_EQ(a, b);
            ASSERT_GE(ra, 0.0f);
            ASSERT_LE(ra, 1.0f);
        }
    }
}

TEST(Ran0Seed, AddsWithWrapAround) {
    EXPECT_EQ(ran0Seed(1, 2), 3);
    // The sum 2310262616 exceeds the int32_t range; less 2^32 it is -1984704680.
    EXPECT_EQ(ran0Seed(1000000000, 1310262616), static_cast<int32_t>(-1984704680));
    EXPECT_EQ(ran0Seed(std::numeric_limits<int32_t>::max(), 1),
              std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ran0Seed(-5, 5), 0);
}

}  // namespace
