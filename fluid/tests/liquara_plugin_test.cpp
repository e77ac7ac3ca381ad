// The fluid operator loaded as a plug-in: stored settings outside its limits, and what one
// failed host call does to its dialog, its setup and its cleanup.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fluid/fluid_parameters.h"
#include "fluid/tests/fluid_scene_fixture.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"

namespace {

// Replaces the fluid's stored settings in a saved scene file.
void replaceSettings(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string key = "userdata \"ZR_LQ_DATA\" ";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    static const char* hex = "0123456789abcdef";
    std::string line = key + "0 " + std::to_string(bytes.size()) + " ";
    for (uint8_t b : bytes) {
        line += hex[b >> 4];
        line += hex[b & 15];
    }
    text.replace(at, end - at, line);
    std::ofstream(file) << text;
}

class LiquaraPluginTest : public testing::Test {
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
    void TearDown() override { ::unsetenv("ZR_PARTICLE_PATH"); }
    bool frameExists(int f) const {
        return std::filesystem::exists(dir.file("Liquara." + std::to_string(f) + ".zrp"));
    }
    int fluid() const { return session.instances().at(0); }
};

TEST_F(LiquaraPluginTest, AStoredRecordOutsideTheLimitsComputesNothingUntilTheDialogMendsIt) {
    struct Case {
        int32_t end, substeps;
        float courant, spacing;
        const char* line;
    };
    const std::vector<Case> cases = {
        {2147483647, 1, 0.2f, 1.0f, "ZR_Liquara: end frame 2147483647 is outside"},
        {10, 1 << 30, 0.2f, 1.0f, "ZR_Liquara: collision sub-steps 1073741824 is outside"},
        {10, 1, 0.0f, 1.0f, "ZR_Liquara: Courant number 0 is outside 0.001 to 1"},
        {10, 1, 0.2f, 0.0f, "ZR_Liquara: particle spacing 0 is outside"},
    };
    const int ctx = session.apply("ZR_Liquara");
    session.set(ctx, 14, "5");
    session.ok(ctx);
    const std::string file = dir.file("scene.scn");
    session.save(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(dir.file("Liquara.1.zrp"));
        CLiquaraOperator stored;
        const std::string base = dir.file("Liquara");
        std::snprintf(stored.outputPath, sizeof stored.outputPath, "%s", base.c_str());
        stored.startFrame = 1;
        stored.endFrame = c.end;
        stored.collisionSubsteps = c.substeps;
        stored.courantNumber = c.courant;
        stored.particleSpacing = c.spacing;
        const std::vector<uint8_t> crafted = encodeLiquaraData(stored, kZRNativeOrder);
        replaceSettings(file, crafted);
        session.load(file);
        EXPECT_EQ(session.countStatus(c.line, 3), 1);
        session.play(1, 3);
        EXPECT_FALSE(frameExists(1));
        // The artist's settings survive the next save unchanged.
        session.save(dir.file("again.scn"));
        EXPECT_EQ(session.userData(session.icon(fluid()), ZR_LQ_DATA), crafted);
    }

    // Values inside the limits from the dialog start the run again.
    session.edit(fluid());
    session.set(fluid(), 14, "5");
    session.set(fluid(), 22, "1");
    session.set(fluid(), 42, "1");
    session.set(fluid(), 43, "5");
    session.ok(fluid());
    session.play(1, 3);
    EXPECT_TRUE(frameExists(3));
}

// A read the host refuses is not a 0 the artist typed: the start frame keeps its value and
// the status bar says which item could not be read.
TEST_F(LiquaraPluginTest, AFailedDialogReadKeepsThePreviousValueAndSaysSo) {
    const int ctx = session.apply("ZR_Liquara");
    session.set(ctx, 14, "5");
    session.failCall("SAA_dialogitemGetIntValue", 1);  // item 13, the start frame
    session.ok(ctx);
    EXPECT_EQ(session.countStatus("Can't read dialog item 13: its previous value is kept", 2), 1);
    session.clearFaults();
    session.play(1, 3);
    EXPECT_FALSE(frameExists(0));
    EXPECT_TRUE(frameExists(3));
}

// Setup writes the output folder into its item; when the host refuses, the item would keep
// the definition's relative path and the frames would land beside the host: setup fails.
TEST_F(LiquaraPluginTest, ARefusedOutputPathFailsTheSetup) {
    session.failCall("SAA_dialogitemSetStringValue", 1);
    session.apply("ZR_Liquara");
    EXPECT_EQ(session.lastStatus(), 95);
    EXPECT_TRUE(session.instances().empty());
}

// The instance is the plug-in's own: a cleanup whose host cannot give it back still finds
// and frees it (the sanitizer build would report the leak), and marks the fluid as gone.
TEST_F(LiquaraPluginTest, CleanupFreesTheInstanceWhenTheHostCannotGiveItBack) {
    const int ctx = session.apply("ZR_Liquara");
    session.ok(ctx);
    const SAA_Elem icon = session.icon(ctx);
    session.failEveryCall("SAA_customContextGetInstanceData");
    session.remove(ctx, true);
    session.clearFaults();
    EXPECT_EQ(getIntUserData(session.scene(), icon, ZR_LQ_CLEANED, 0), 1);
}

// A second fluid is refused and deleted; when the host cannot drop its instance data, the
// cleanup that follows the refusal must find a live instance, not a freed one.
TEST_F(LiquaraPluginTest, ASecondFluidWhoseInstanceTheHostKeepsIsFreedByItsCleanup) {
    const int first = session.apply("ZR_Liquara");
    session.ok(first);
    // Setup of the second: its binding, then the unbinding after the refusal, which fails.
    session.failCall("SAA_customContextSetInstanceData", 2);
    session.apply("ZR_Liquara");
    EXPECT_EQ(session.lastStatus(), 124);
    EXPECT_EQ(session.instances().size(), 1u);
}

// A curve query the host refuses is no curve-less Courant number: the fluid says so, computes
// nothing while the answer is open, and asks again before the next frame, whose steps then
// take the curve's value.
TEST_F(LiquaraPluginTest, ACourantCurveQueryTheHostRefusesIsAskedAgainBeforeTheNextFrame) {
    const int ctx = session.apply("ZR_Liquara");
    session.ok(ctx);
    session.play(1, 2);
    session.failCall("SAA_cusOperatorFcurveGet", 1);
    zrhost::setOperatorKey(session, ctx, "SIMULATION_INV_COURANT", 1, 10.0f);
    session.clearFaults();
    const char* line =
        "Cannot read the curve SIMULATION_INV_COURANT: no frame is computed until it can be read";
    EXPECT_EQ(session.countStatus(line, SAA_STATUS_WARNING), 1);
    session.failEveryCall("SAA_cusOperatorFcurveGet");
    session.play(3);
    session.clearFaults();
    EXPECT_EQ(session.countStatus(line, SAA_STATUS_WARNING), 2);
    EXPECT_FALSE(frameExists(3));
    session.setCallCounting(true);
    session.play(4);
    EXPECT_TRUE(frameExists(4));
    long curveReads = 0;
    for (const zrhost::HostCallCount& c : session.callCounts()) {
        if (c.function == "SAA_cusvalGetFloatValue" && c.origin == "updateLiquara") {
            curveReads += c.count;
        }
    }
    EXPECT_EQ(curveReads, 4);
}

}  // namespace
