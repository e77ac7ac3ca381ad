// The particle system computes with its settings at the top of their limits: 1,000 collision
// sub-steps and iterations, and a run of exactly 100,000 frames, whose type and source keep
// a row for every frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "particles/tests/sparks_session_util.h"

namespace {

using sparktest::SparksDialog;

class SparksLimitEnds : public sparktest::SparksSessionTest {};

TEST_F(SparksLimitEnds, SettingsAtTheTopOfTheirLimitsCompute) {
    struct Case {
        const char* what;
        int frames, substeps, iterations;
    };
    const Case cases[] = {
        {"1000 collision sub-steps", 30, 1000, 5},
        {"1000 collision iterations", 30, 1, 1000},
        {"100,000 frames", 100000, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.close();
        for (int f = 1; f <= 3; ++f) {
            std::filesystem::remove(framePath(f));
        }
        SparksDialog d;
        d.frames = c.frames;
        d.substeps = c.substeps;
        d.iterations = c.iterations;
        session.clearStatusLog();
        const int sparks = applySparks(d);
        addType(sparks);
        addSource(sparks, 0);  // the first type has id 0
        session.play(1, 3);
        EXPECT_EQ(session.countStatus("is outside"), 0);
        ASSERT_TRUE(frameExists(3));
        EXPECT_GT(frameBytes(3).size(), 100u);
    }
}

}  // namespace
