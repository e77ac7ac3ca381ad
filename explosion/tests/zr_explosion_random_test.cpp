#include "explosion/zr_explosion_random.h"

#include <cmath>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "framework/zr_random.h"

namespace {

TEST(CumulativeIndex, FindsTheBracketingEntry) {
    // Weights 0.25, 0, 0.5, 0.25.
    const float C[] = {0.0f, 0.25f, 0.25f, 0.75f, 1.0f};
    struct Case {
        float y;
        int j;
    };
    const Case cases[] = {
        {0.1f, 0},
        {0.25f, 0},
        {0.26f, 2},
        {0.75f, 2},
        {0.76f, 3},
        {1.0f, 3},
        // Outside the table's range the answer stays a point index: at or below C[0] the
        // search ends on its upper side.
        {0.0f, 1},
        {-1.0f, 1},
        {2.0f, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findCumulativeIndex(c.y, C, 5), c.j) << c.y;
    }
    // Every draw of a real stream lands on a point whose weight is not zero.
    int32_t state = 11;
    for (int i = 0; i < 1000; ++i) {
        const int j = findCumulativeIndex(ran0(state) * C[4], C, 5);
        ASSERT_GE(j, 0);
        ASSERT_LE(j, 3);
        if (j == 1) {
            // Only y = 0.25 exactly, which belongs to point 0, could name it.
            ADD_FAILURE() << "zero-weight point drawn";
        }
    }
}

TEST(CumulativeIndex, SmallTablesEnd) {
    const float two[] = {0.0f, 1.0f};
    EXPECT_EQ(findCumulativeIndex(0.5f, two, 2), 0);
    // A draw of exactly 0 must not name the entry past the only point.
    EXPECT_EQ(findCumulativeIndex(0.0f, two, 2), 0);
    const float one[] = {0.0f};
    EXPECT_EQ(findCumulativeIndex(0.5f, one, 1), 0);
    EXPECT_EQ(findCumulativeIndex(0.5f, one, 0), 0);
    EXPECT_EQ(findCumulativeIndex(0.5f, nullptr, 5), 0);
}

TEST(ExplosionSeeding, SameSeedSameStatesOtherSeedOthers) {
    auto a = std::make_unique<CExplosionOperator>();
    auto b = std::make_unique<CExplosionOperator>();
    a->SEED = b->SEED = 7;
    seedExplosionRandom(*a);
    seedExplosionRandom(*b);
    EXPECT_EQ(a->randomState, b->randomState);
    std::set<int32_t> distinct;
    for (const auto& kind : a->randomState) {
        distinct.insert(kind.begin(), kind.end());
    }
    EXPECT_EQ(distinct.size(), 21u);
    b->SEED = 8;
    seedExplosionRandom(*b);
    for (int k = 0; k < kExplosionKinds; ++k) {
        for (int s = 0; s < kExplosionRandomStreams; ++s) {
            EXPECT_NE(a->randomState[k][s], b->randomState[k][s]);
        }
    }
}

TEST(ExplosionSeeding, StreamsDoNotStartAlike) {
    // Neighbouring plain seeds would give first values within 1e-5 of each other.
    for (int32_t seed : {0, 1, 7, -5, 2147483647}) {
        float first[kExplosionKinds * kExplosionRandomStreams];
        for (int k = 0; k < kExplosionKinds; ++k) {
            for (int s = 0; s < kExplosionRandomStreams; ++s) {
                int32_t state = explosionStreamSeed(seed, k, s);
                first[k * kExplosionRandomStreams + s] = ran0(state);
            }
        }
        for (int i = 0; i < 21; ++i) {
            for (int j = i + 1; j < 21; ++j) {
                EXPECT_GT(std::fabs(first[i] - first[j]), 1e-4f) << seed << " " << i << " " << j;
            }
        }
    }
}

TEST(ExplosionSeeding, NoStateIsStuck) {
    // 123459876 is the state ran0 maps onto itself; the seed whose first stream would start
    // there is moved off it.
    const int32_t stuck = 123459876;
    int32_t probe = stuck;
    ran0(probe);
    ASSERT_EQ(probe, stuck);
    const int32_t seed = ran0Seed(stuck, -static_cast<int32_t>(kExplosionStreamStep));
    int32_t state = explosionStreamSeed(seed, 0, 0);
    const int32_t before = state;
    ran0(state);
    EXPECT_NE(state, before);
}

}  // namespace
