// The fluid operator computes with its settings at the ends of their limits: an inverse
// Courant number of exactly 1, many collision sub-steps and iterations, 100,000 frames.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fluid/tests/fluid_scene_fixture.h"
#include "zrhost/session.h"

namespace {

// Gives each test its own host session and scratch folder, with the plug-in loaded and its frames
// directed into that folder, so a frame file found there shows that a frame was computed.
class LiquaraLimitEnds : public testing::Test {
protected:
    zrhost::Session session;
    fluidtest::ScratchDir dir;

    void SetUp() override {
        session.loadLibrary("ZR_Liquara", ZR_LIQUARA_LIBRARY);
        session.loadDefinitions(ZR_LIQUARA_DEFINITIONS);
        ::setenv("ZR_PARTICLE_PATH", (dir.file("")).c_str(), 1);
        session.setFrameRate(25.0f);
        session.setRange(1, 20);
        session.setFrame(1);
    }
    // The environment belongs to the whole process, so a folder left set would reach later tests.
    void TearDown() override { ::unsetenv("ZR_PARTICLE_PATH"); }
    bool frameExists(int f) const {
        return std::filesystem::exists(dir.file("Liquara." + std::to_string(f) + ".zrp"));
    }
};

TEST_F(LiquaraLimitEnds, SettingsAtTheEndsOfTheirLimitsCompute) {
    struct Case {
        const char* what;
        int item;
        const char* value;
    };
    const Case cases[] = {
        {"inverse Courant number 1", 43, "1"},     {"100 collision sub-steps", 22, "100"},
        {"1000 collision sub-steps", 22, "1000"},  {"100 collision iterations", 23, "100"},
        {"1000 collision iterations", 23, "1000"}, {"100,000 frames", 14, "100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes the same file names: a Liquara.2.zrp left by the case before would
        // satisfy the check below.
        for (int f = 1; f <= 2; ++f) {
            std::filesystem::remove(dir.file("Liquara." + std::to_string(f) + ".zrp"));
        }
        const int ctx = session.apply("ZR_Liquara");
        // Five frames by default; the last case sets item 14 again, to 100000.
        session.set(ctx, 14, "5");
        session.set(ctx, c.item, c.value);
        session.clearStatusLog();
        session.ok(ctx);
        // Two frames are enough, even where the setting allows 100,000.
        session.play(1, 2);
        EXPECT_EQ(session.countStatus("is outside"), 0);
        EXPECT_TRUE(frameExists(2));
        // A second fluid in the scene is refused, so this one goes before the next case.
        session.remove(ctx);
    }
}

}  // namespace
