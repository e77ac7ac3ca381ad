#include "framework/zr_phase_timer.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

TEST(PhaseTimer, AddsOneCallAndItsItemsOnceWhetherStoppedOrEnded) {
    double seconds = 0.0;
    int64_t calls = 3;
    int64_t items = 10;
    {
        CPhaseTimer timer(seconds, calls, &items);
        timer.count(4);
        timer.count(5);
        timer.stop();
        timer.count(100);  // after the stop: not added
    }
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(items, 19);
    EXPECT_GE(seconds, 0.0);
    {
        CPhaseTimer uncounted(seconds, calls);
        uncounted.count(7);
    }
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(items, 19);
}

// The phases are timed on the thread's CPU clock, so that waiting (a loaded machine, a
// sleeping thread) does not lengthen them.
TEST(PhaseTimer, DoesNotCountTimeTheThreadSleeps) {
    double seconds = 0.0;
    int64_t calls = 0;
    {
        CPhaseTimer timer(seconds, calls);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(calls, 1);
    EXPECT_LT(seconds, 0.1);
}
