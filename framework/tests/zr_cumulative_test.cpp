/*
 * Compares the guided lookup in a cumulative table with the plain search over the same table.
 * Weights are summed into tables of several shapes, a guide is built on each, and both must return
 * the same index for every input.
 */
#include "framework/zr_cumulative.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/zr_random.h"

namespace {

// The result has one entry more than the weights and starts at 0: weights {0, 2} give {0, 0, 2},
// where a zero weight repeats an entry.
std::vector<float> cumulativeOf(const std::vector<float>& w) {
    std::vector<float> c(w.size() + 1, 0.0f);
    for (size_t i = 0; i < w.size(); ++i) {
        c[i + 1] = c[i] + w[i];
    }
    return c;
}

// The guide answers every input as the plain search does: random draws, every entry and its
// neighbours, and inputs outside the table, on even, empty-part and lopsided tables.
TEST(CumulativeGuide, AnswersExactlyAsThePlainSearch) {
    int32_t state = 17;
    std::vector<std::vector<float>> weights;
    std::vector<float> even(7200), lopsided(500, 1e-4f), gaps(300);
    for (size_t i = 0; i < even.size(); ++i) {
        even[i] = 0.5f + ran0(state);
    }
    // One step holds nearly the whole sum, so the other 499 entries crowd into tiny ranges at both
    // ends.
    lopsided[250] = 1e4f;
    for (size_t i = 0; i < gaps.size(); ++i) {
        gaps[i] = i % 3 == 0 ? 0.0f : ran0(state);
    }
    weights = {even, lopsided, gaps, {1.0f}, {0.0f, 2.0f}, {0.0f, 0.0f, 0.0f}};
    const float inf = std::numeric_limits<float>::infinity();
    for (const std::vector<float>& w : weights) {
        const std::vector<float> c = cumulativeOf(w);
        const int n = static_cast<int>(c.size());
        CCumulativeGuide guide;
        guide.build(c.data(), n);
        std::vector<float> xs = {std::nanf(""), inf, -inf, -1.0f, 0.0f};
        for (float v : c) {
            xs.push_back(v);
            xs.push_back(std::nextafter(v, inf));
            xs.push_back(std::nextafter(v, -inf));
        }
        for (int k = 0; k < 100000; ++k) {
            // Stretches the draws to run from about 5% of the total below zero to 5% above the
            // total.
            xs.push_back(ran0(state) * c.back() * 1.1f - 0.05f * c.back());
        }
        for (float x : xs) {
            ASSERT_EQ(guide.find(x), findCumulativeIndex(x, c.data(), n))
                << x << " in a table of " << n;
        }
    }
}

}  // namespace
