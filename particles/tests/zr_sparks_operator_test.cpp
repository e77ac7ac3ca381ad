// The particle-system operator as the host drives it: its life cycle, dialog, frame driver,
// messages and stored settings, checked through the frame files, user data and status lines
// a user would see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "particles/tests/sparks_session_util.h"
#include "particles/zr_sparks_data.h"

namespace {

using sparktest::SparksDialog;

class SparksOperatorTest : public sparktest::SparksSessionTest {};

TEST_F(SparksOperatorTest, ComputesForwardWritingEachFrameAndGoingBackOnlyShows) {
    const int sparks = applySparks();
    EXPECT_EQ(session.countStatus("Name: ZR_Sparks, Module: Actor, Version: 1.01", 1), 1);
    addType(sparks);
    addSource(sparks, 0);
    session.clearStatusLog();
    session.play(1, 20);
    for (int f = 1; f <= 20; ++f) {
        ASSERT_TRUE(frameExists(f)) << f;
        // 300 per second at 30 frames per second: ten particles a frame.
        EXPECT_EQ(countAll(f), 10 * f) << f;
    }
    EXPECT_FALSE(frameExists(21));
    EXPECT_EQ(session.countStatus("Working on frame  10", 1), 1);
    EXPECT_EQ(session.countStatus("Working on frame  20", 1), 1);
    const std::vector<uint8_t> frame12 = frameBytes(12);

    // Back to frame 12: nothing is computed again.
    session.clearStatusLog();
    session.play(12);
    EXPECT_EQ(session.countStatus("Working on frame"), 0);
    EXPECT_EQ(frameBytes(12), frame12);

    // Forward again: only the frames after the last computed one.
    session.play(31);
    EXPECT_EQ(session.countStatus("Working on frame  20"), 0);
    EXPECT_EQ(session.countStatus("Working on frame  30", 1), 1);
    EXPECT_TRUE(frameExists(30));
    EXPECT_FALSE(frameExists(31));  // past the end frame nothing is computed
    EXPECT_EQ(countAll(30), 300);
}

}  // namespace
