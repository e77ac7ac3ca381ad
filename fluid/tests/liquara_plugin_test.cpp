// The fluid operator and its source and particle-type operators loaded as a plug-in: stored
// settings outside its limits, and what one failed host call does to their dialogs, records,
// emitters, setups and cleanups.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fluid/fluid_parameters.h"
#include "fluid/fluid_source.h"
#include "fluid/fluid_type.h"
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

// A fluid with one announced particle type.
void applyFluidWithType(zrhost::Session& session) {
    session.ok(session.apply("ZR_Liquara"));
    const int type = session.apply("ZR_LiquaraParticle");
    session.ok(type);
    session.eval(type);
}

int applySource(zrhost::Session& session, const char* shape) {
    enum { kShape = 14 };
    const int source = session.apply("ZR_LiquaraSource");
    session.set(source, kShape, shape);
    session.ok(source);
    session.eval(source);
    return source;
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
        // Without the refusal the run would try the setting: stop here rather than compute.
        ASSERT_EQ(session.countStatus(c.line, 3), 1);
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

// One host call refused in the source's dialog: the setup that cannot register its callbacks
// is refused, and a list, pulldown or evaluation the host refuses is said where the artist
// made the choice, the choice read as before.
TEST_F(LiquaraPluginTest, AFailedHostCallInTheSourceDialogIsSaid) {
    enum { kTypes = 13, kShape = 14 };
    struct Case {
        const char* function;
        const char* when;  // "apply", "shape", "ok" or "edit"
        const char* line;  // empty: the entry point refuses
    };
    const std::vector<Case> cases = {
        {"SAA_dialogitemAddCallback", "apply", ""},
        {"SAA_textlistCreateItem", "apply", "Cannot fill the list of particle types"},
        {"SAA_pulldownGetSelected", "shape",
         "Can't read dialog item 14: its previous value is kept"},
        {"SAA_pulldownSetSelected", "shape", "Can't select entry 1 of dialog item 15"},
        {"SAA_textlistGetNbSelected", "ok",
         "Can't read dialog item 13: its previous value is kept"},
        {"SAA_textlistGetSelected", "ok", "Can't read dialog item 13: its previous value is kept"},
        {"SAA_dialogitemAddCallback", "edit", ""},
        {"SAA_updatelistEvalElement", "edit",
         "Cannot evaluate the fluid: it takes the change at its next evaluation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " at " + c.when);
        const int fluidCtx = session.apply("ZR_Liquara");
        session.ok(fluidCtx);
        for (int k = 0; k < 2; ++k) {
            const int type = session.apply("ZR_LiquaraParticle");
            session.ok(type);
            session.eval(type);
        }
        const std::string when = c.when;
        if (when == "apply") {
            session.clearStatusLog();
            session.failCall(c.function, 1);
        }
        const int source = session.apply("ZR_LiquaraSource");
        const int setupStatus = session.lastStatus();
        if (when == "apply") {
            session.clearFaults();
            if (std::string(c.line).empty()) {
                EXPECT_NE(setupStatus, 0);
            } else {
                EXPECT_EQ(session.countStatus(c.line, SAA_STATUS_WARNING), 1);
            }
            session.close();
            continue;
        }
        if (when == "shape") {
            session.clearStatusLog();
            session.failCall(c.function, 1);
        }
        {
            session.set(source, kShape, "2");
            session.pick(source, kTypes, {0});
            if (when == "ok") {
                session.clearStatusLog();
                session.failCall(c.function, 1);
            }
            session.ok(source);
            session.eval(source);
        }
        if (when == "edit") {
            session.clearStatusLog();
            session.failCall(c.function, 1);
            session.edit(source);
            if (session.lastStatus() == 0) {
                session.pick(source, kTypes, {1});
                session.ok(source);
            }
        }
        const int status = session.lastStatus();
        session.clearFaults();
        if (std::string(c.line).empty()) {
            EXPECT_NE(status, 0);
        } else {
            EXPECT_EQ(session.countStatus(c.line, SAA_STATUS_WARNING), 1);
        }
        if (when == "shape") {
            // The cube is filled once, whatever the mode pulldown was left showing.
            const std::vector<uint8_t> record =
                session.userData(session.icon(source), ZR_LQ_SOURCE_DATA);
            CFluidSource stored;
            ASSERT_TRUE(decodeFluidSourceRecord(record.data(), record.size(), false, stored));
            EXPECT_EQ(stored.shape, SOURCE_CUBE);
            EXPECT_EQ(stored.mode, SOURCE_FILL);
        }
        session.close();
    }
}

// A new shape whose emitter the host will not make or take as the result leaves the source
// with its emitter and shape, says so (the host shows no callback's status) and stores the
// dialog's other changes; an emitter made for the new shape goes again.
TEST_F(LiquaraPluginTest, AnEmitterTheHostWillNotMakeKeepsTheShape) {
    enum { kShape = 14, kSpeed = 27 };
    struct Case {
        const char* function;
        const char* shape;
    };
    const Case cases[] = {{"SAA_splineCreateCircle", "1"},
                          {"SAA_modelSetRotation", "1"},
                          {"SAA_meshCreateCube", "2"},
                          {"SAA_customContextReplaceResult", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        session.ok(session.apply("ZR_Liquara"));
        const int type = session.apply("ZR_LiquaraParticle");
        session.ok(type);
        session.eval(type);
        const int source = session.apply("ZR_LiquaraSource");
        session.ok(source);
        session.eval(source);
        const SAA_Elem square = session.results(source).at(0);
        const int models = session.modelCount();
        session.clearStatusLog();
        session.edit(source);
        session.set(source, kShape, c.shape);
        session.set(source, kSpeed, "0.5");
        session.failCall(c.function, 1);
        session.ok(source);
        session.clearFaults();
        EXPECT_EQ(
            session.countStatus("Cannot make the source's new emitter: it keeps its shape", 2), 1);
        const std::vector<uint8_t> record =
            session.userData(session.icon(source), ZR_LQ_SOURCE_DATA);
        CFluidSource stored;
        ASSERT_TRUE(decodeFluidSourceRecord(record.data(), record.size(), false, stored));
        EXPECT_EQ(stored.shape, SOURCE_SQUARE);
        EXPECT_EQ(stored.mode, SOURCE_CONTINUOUS);
        EXPECT_EQ(stored.variations.z, 0.5f);
        EXPECT_EQ(stored.emitter.w[SAA_ELEM_ID_WORD], square.w[SAA_ELEM_ID_WORD]);
        EXPECT_EQ(session.results(source).at(0).w[SAA_ELEM_ID_WORD], square.w[SAA_ELEM_ID_WORD]);
        EXPECT_EQ(session.modelCount(), models);
        session.close();
    }
}

// The fluid lists its members by name; a name the host refuses while the members are read
// again keeps the stored one, and a new member's is said to be missing.
TEST_F(LiquaraPluginTest, AMemberNameTheHostRefusesKeepsTheStoredOne) {
    for (const char* function : {"SAA_elementGetNameLength", "SAA_elementGetName"}) {
        SCOPED_TRACE(function);
        const int fluidCtx = session.apply("ZR_Liquara");
        session.ok(fluidCtx);
        const int type = session.apply("ZR_LiquaraParticle");
        session.ok(type);
        session.eval(type);
        const std::vector<uint8_t> lists = session.userData(session.icon(fluidCtx), "ZR_LQ");
        ASSERT_GT(lists.size(), 8u);
        session.save(dir.file("members.scn"));
        session.load(dir.file("members.scn"));
        session.clearStatusLog();
        // The loaded fluid reads its members again at its first evaluation.
        session.failCall(function, 1);
        session.eval(fluid());
        session.clearFaults();
        EXPECT_EQ(session.countStatus(
                      "Cannot read a member's name: the fluid's lists keep the one stored", 2),
                  1);
        EXPECT_EQ(session.userData(session.icon(fluid()), "ZR_LQ"), lists);

        // A member the lists do not hold yet, read with the one they hold.
        const int oil = session.apply("ZR_LiquaraParticle");
        session.ok(oil);
        session.clearStatusLog();
        session.failEveryCall(function);
        session.eval(oil);
        session.clearFaults();
        EXPECT_EQ(session.countStatus("Cannot read a member's name: the fluid lists it unnamed", 2),
                  1);
        EXPECT_EQ(session.countStatus(
                      "Cannot read a member's name: the fluid's lists keep the one stored", 2),
                  1);
        session.close();
    }
}

// A curve, material or dialog value the host refuses while a run is prepared or a restart
// asked for: the artist is told which.
TEST_F(LiquaraPluginTest, ACurveOrRestartValueTheHostRefusesIsSaid) {
    enum { kFrames = 14, kRestartFile = 21, kRestart = 50 };
    struct Case {
        const char* function;
        long nth;
        const char* when;  // "play" or "restart"
        const char* line;
    };
    const std::vector<Case> cases = {
        {"SAA_cusOperatorFcurveGet", 1, "play", "Cannot read the curves of particle type"},
        // The type's fourteen curves come first.
        {"SAA_cusOperatorFcurveGet", 15, "play", "Cannot read the curves of source"},
        {"SAA_dialogitemGetIntValue", 1, "restart",
         "Can't read dialog item 14: its previous value is kept"},
        {"SAA_dialogitemGetStringLength", 1, "restart",
         "Can't read dialog item 21: its previous value is kept"},
        {"SAA_dialogitemGetStringValue", 1, "restart",
         "Can't read dialog item 21: its previous value is kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " at " + c.when);
        const std::string when = c.when;
        const int ctx = session.apply("ZR_Liquara");
        session.set(ctx, 14, "3");
        session.ok(ctx);
        const int type = session.apply("ZR_LiquaraParticle");
        session.ok(type);
        session.eval(type);
        session.clearStatusLog();
        if (when == "play") {
            // The source's first evaluation starts the fluid's run.
            const int source = session.apply("ZR_LiquaraSource");
            session.ok(source);
            session.failCall(c.function, c.nth);
            session.eval(source);
        } else {
            session.play(1, 3);
            session.edit(ctx);
            session.set(ctx, kFrames, "5");
            session.set(ctx, kRestartFile, dir.file("Liquara.2.zrp"));
            session.failCall(c.function, c.nth);
            session.set(ctx, kRestart, "1");
            session.clearFaults();
            session.ok(ctx);
            // No restart was made: the frames after it are computed as before.
            session.play(1, 3);
        }
        session.clearFaults();
        EXPECT_EQ(session.countStatus(c.line, SAA_STATUS_WARNING), 1);
        session.close();
    }
}

// Where the emitter or an obstacle stands at a frame: a placement the host refuses would put
// the particles or the walls at the origin without a word.
TEST_F(LiquaraPluginTest, APlacementTheHostRefusesIsSaid) {
    struct Case {
        const char* function;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"SAA_modelGetMatrix", "Cannot read the placement of the emitter of"},
        {"SAA_modelGetRotation", "Cannot read the placement of the emitter of"},
        {"SAA_modelGetDeformationMatrix", "Cannot read the placement of an obstacle at frame"},
        {"SAA_matrixInvert", "Cannot read the placement of an obstacle at frame"},
        {"SAA_modelGetBoundingBox", "Cannot read the placement of an obstacle at frame"},
        // A flattened obstacle has no inverse of its own: nothing is refused.
        {"", "Cannot read the placement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const int ctx = session.apply("ZR_Liquara");
        session.ok(ctx);
        const SAA_Elem floor = session.createCube("Floor", 4.0f);
        if (std::string(c.function).empty()) {
            session.setScaling(floor, 1.0f, 0.0f, 1.0f);
        }
        session.relate(floor, SAA_REL_OBSTACLE, session.icon(ctx));
        const int type = session.apply("ZR_LiquaraParticle");
        session.ok(type);
        session.eval(type);
        const int source = session.apply("ZR_LiquaraSource");
        session.ok(source);
        session.eval(source);
        session.clearStatusLog();
        if (!std::string(c.function).empty()) {
            session.failCall(c.function, 1);
        }
        session.play(1, 3);
        session.clearFaults();
        EXPECT_EQ(session.countStatus(c.line, SAA_STATUS_WARNING),
                  std::string(c.function).empty() ? 0 : 1);
        session.close();
    }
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

// What every frame of a run reads: a frame rate or a Courant curve value the host refuses is
// no value of the scene, and the fluid says which it computed with instead.
TEST_F(LiquaraPluginTest, ARateOrCourantValueTheHostRefusesIsSaid) {
    struct Case {
        const char* function;
        const char* line;
    };
    const Case cases[] = {
        {"SAA_sceneGetPlayCtrlFrameRate",
         "Cannot read the frame rate: the fluid computes with 25 frames a second"},
        {"SAA_customContextGetCustomValueList",
         "Cannot read the curve SIMULATION_INV_COURANT at frame 2: the frame keeps the Courant "
         "number of the frame before"},
        {"SAA_cusvalGetFloatValue",
         "Cannot read the curve SIMULATION_INV_COURANT at frame 2: the frame keeps the Courant "
         "number of the frame before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const int ctx = session.apply("ZR_Liquara");
        session.ok(ctx);
        zrhost::setOperatorKey(session, ctx, "SIMULATION_INV_COURANT", 1, 10.0f);
        session.play(1, 1);
        session.clearStatusLog();
        session.failEveryCall(c.function);
        if (std::string(c.function) == "SAA_sceneGetPlayCtrlFrameRate") {
            // Read when the run starts anew.
            session.edit(ctx);
            session.set(ctx, 14, "5");
            session.ok(ctx);
        }
        session.play(2, 3);
        session.clearFaults();
        EXPECT_GE(session.countStatus(c.line, SAA_STATUS_WARNING), 1);
        session.close();
    }
}

// A mailbox read the host refuses: the message would wait where the next member's replaces
// it, so the fluid reads its members again and lists the type the message announced.
TEST_F(LiquaraPluginTest, AMailboxReadTheHostRefusesReadsTheMembersAgain) {
    for (const char* function : {"SAA_elementGetUserDataSize", "SAA_elementGetUserData"}) {
        SCOPED_TRACE(function);
        const int ctx = session.apply("ZR_Liquara");
        session.ok(ctx);
        const int type = session.apply("ZR_LiquaraParticle");
        session.ok(type);
        const SAA_Elem icon = session.icon(ctx);
        ASSERT_EQ(session.userData(icon, "ZR_LQ").size(), 8u);
        std::vector<uint8_t> message(12, 0);
        zrPutI32(message.data(), MSG_TYPE_ADDED, kZRNativeOrder);
        session.setUserData(icon, ZR_MESSAGE, message);
        session.clearStatusLog();
        session.failCall(function, 1);
        session.eval(ctx);
        session.clearFaults();
        EXPECT_EQ(session.countStatus(
                      "Cannot read the user data ZR_MESSAGE: the fluid reads its members again", 2),
                  1);
        EXPECT_EQ(session.userData(icon, "ZR_LQ").size(), 35u);
        session.close();
    }
}

// At a scene's close the source and the type post their removal; a post the host refuses
// leaves the fluid without its mailbox. It reads its members again but keeps the frames it
// computed: starting anew with its members going away would rewrite every one of them. A
// frame past them waits for a refresh.
TEST_F(LiquaraPluginTest, AMessageLostAtCloseKeepsTheFramesComputed) {
    const auto bytes = [this](int f) {
        std::ifstream in(dir.file("Liquara." + std::to_string(f) + ".zrp"), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* member : {"ZR_LiquaraSource", "ZR_LiquaraParticle"}) {
        SCOPED_TRACE(member);
        const int ctx = session.apply("ZR_Liquara");
        session.ok(ctx);
        // The member made last is cleaned first: its post is the close's first store.
        const bool sourceLast = std::string(member) == "ZR_LiquaraSource";
        const int type = session.apply("ZR_LiquaraParticle");
        session.ok(type);
        session.eval(type);
        const int source = session.apply("ZR_LiquaraSource");
        session.ok(source);
        session.eval(source);
        if (!sourceLast) {
            session.remove(type);
            session.ok(session.apply("ZR_LiquaraParticle"));
        }
        session.play(1, 3);
        std::vector<std::vector<char>> computed;
        for (int f = 1; f <= 3; ++f) {
            computed.push_back(bytes(f));
            ASSERT_GT(computed.back().size(), 6u) << f;
        }
        session.clearStatusLog();
        session.failCall("SAA_elementSetUserData", 1);
        session.close();
        session.clearFaults();
        EXPECT_EQ(session.countStatus("Cannot store the user data ZR_MESSAGE", 2), 1);
        EXPECT_EQ(session.countStatus("Cannot read the user data ZR_MESSAGE: the fluid reads its "
                                      "members again, keeps the frames computed, and computes "
                                      "no frame until it is refreshed",
                                      2),
                  1);
        for (int f = 1; f <= 3; ++f) {
            EXPECT_EQ(bytes(f), computed[static_cast<size_t>(f - 1)]) << f;
        }
    }
}

// A dialog whose callbacks or type list the host refuses would not take the artist's choice,
// or would take another type than the one shown: the source is refused, and says why.
TEST_F(LiquaraPluginTest, ASourceDialogTheHostCannotSetUpRefusesTheSource) {
    const struct {
        const char* function;
        const char* message;
        int level;
    } cases[] = {{"SAA_dialogitemAddCallback", "Cannot set up the source's dialog", 3},
                 {"SAA_textlistCreateItem", "Cannot fill the list of particle types", 2}};
    applyFluidWithType(session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        session.clearStatusLog();
        session.failCall(c.function, 1);
        const int source = session.apply("ZR_LiquaraSource");
        session.clearFaults();
        EXPECT_EQ(session.countStatus(c.message, c.level), 1);
        EXPECT_FALSE(session.instanceExists(source));
    }
}

// A loaded record the source cannot read stays as it is for the fluid to judge; the defaults
// do not replace it.
TEST_F(LiquaraPluginTest, ALoadedSourceRecordThatCannotBeReadIsNotOverwritten) {
    applyFluidWithType(session);
    const int source = applySource(session, "2");
    const std::vector<uint8_t> unreadable = {9, 1, 2, 3, 4};
    session.setUserData(session.icon(source), ZR_LQ_SOURCE_DATA, unreadable);
    session.save(dir.file("source.scene"));
    session.close();
    session.clearStatusLog();
    session.load(dir.file("source.scene"));
    EXPECT_EQ(
        session.countStatus("Cannot read the source's settings: they stay stored as they are", 2),
        1);
    EXPECT_EQ(session.userData(session.icon(session.instances().back()), ZR_LQ_SOURCE_DATA),
              unreadable);
}

// A parent-model source emits from the artist's own model, which renders as it is; only an
// emitter the source made is hidden.
TEST_F(LiquaraPluginTest, OnlyAnEmitterTheSourceMadeIsHiddenWhileTheHostRenders) {
    applyFluidWithType(session);
    const int cube = applySource(session, "2");
    const SAA_Elem made = session.results(cube).at(0);
    const SAA_Elem rock = session.createCube("rock", 3.0f);
    const int parented = session.apply("ZR_LiquaraSource");
    session.set(parented, 14, "4");
    session.setParent(session.icon(parented), rock);
    session.ok(parented);
    session.eval(parented);
    session.renderBegin();
    EXPECT_FALSE(session.visible(made));
    EXPECT_TRUE(session.visible(rock));
    session.renderEnd();
    EXPECT_TRUE(session.visible(made));
    EXPECT_TRUE(session.visible(rock));
}

// The particle type's dialog: callbacks the host will not add end the setup or edit, and a
// read refused at the OK keeps what the type had, said as the other dialogs say it.
TEST_F(LiquaraPluginTest, AParticleDialogTheHostCannotSetUpRefusesTheTypeOrItsEdit) {
    applyFluidWithType(session);
    session.clearStatusLog();
    session.failCall("SAA_dialogitemAddCallback", 1);
    const int refused = session.apply("ZR_LiquaraParticle");
    session.clearFaults();
    EXPECT_EQ(session.countStatus("Cannot set up the particle type's dialog", 3), 1);
    EXPECT_FALSE(session.instanceExists(refused));

    const int type = session.apply("ZR_LiquaraParticle");
    session.ok(type);
    session.eval(type);
    session.clearStatusLog();
    session.failCall("SAA_dialogitemAddCallback", 1);
    session.edit(type);
    EXPECT_NE(session.lastStatus(), 0);
    session.clearFaults();
    EXPECT_EQ(session.countStatus("Cannot set up the particle type's dialog", 3), 1);
}

TEST_F(LiquaraPluginTest, AParticleDialogReadTheHostRefusesKeepsTheSetting) {
    enum { kParticleBaseColour = 40, kParticleVaryRed = 56 };
    const struct {
        const char* function;
        int item;
    } cases[] = {{"SAA_dialogitemGetFloatValue", kParticleVaryRed},
                 {"SAA_pulldownGetSelected", kParticleBaseColour}};
    applyFluidWithType(session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const int type = session.apply("ZR_LiquaraParticle");
        session.set(type, kParticleVaryRed, "0.25");
        session.set(type, kParticleBaseColour, "2");
        session.ok(type);
        session.eval(type);
        session.clearStatusLog();
        session.edit(type);
        session.failCall(c.function, 1);
        session.ok(type);
        session.clearFaults();
        EXPECT_EQ(session.countStatus("Can't read dialog item " + std::to_string(c.item) +
                                          ": its previous value is kept",
                                      2),
                  1);
        const std::vector<uint8_t> record =
            session.userData(session.icon(type), ZR_LQ_PARTICLE_DATA);
        CFluidParticleType stored;
        ASSERT_TRUE(decodeFluidTypeRecord(record.data(), record.size(), false, stored));
        EXPECT_EQ(stored.variation[0], 0.25f);
        EXPECT_EQ(stored.timeBase[0], 2);
    }
}

// The host keeps the plug-in loaded between an artist's runs: a run started again from the
// dialog, after a run with another setting, writes the frames of the first run byte for byte
// but for the particle ids, which keep counting.
TEST_F(LiquaraPluginTest, ARunStartedAgainWritesTheFramesOfTheFirstRun) {
    enum { kFrameCount = 14, kInverseCourant = 43 };
    const int frames = 4;
    const int ctx = session.apply("ZR_Liquara");
    session.set(ctx, kFrameCount, std::to_string(frames));
    session.ok(ctx);
    const SAA_Elem gravity = session.createNull("Gravity");
    session.setScaling(gravity, 1.0f, -981.0f, 1.0f);
    session.relate(gravity, SAA_REL_GRAVITY, session.icon(ctx));
    const SAA_Elem floor = session.createCube("Floor", 4.0f);
    session.setTranslation(floor, 0.0f, -2.6f, 0.0f);
    session.relate(floor, SAA_REL_OBSTACLE, session.icon(ctx));
    const int type = session.apply("ZR_LiquaraParticle");
    session.ok(type);
    session.eval(type);
    // A block of 4 x 4 x 4 particles above the floor.
    const SAA_Elem block = session.results(applySource(session, "2")).at(0);
    session.setScaling(block, 0.15f, 0.15f, 0.15f);
    auto run = [&](const char* inverseCourant) {
        session.edit(ctx);
        session.set(ctx, kInverseCourant, inverseCourant);
        session.ok(ctx);
        session.play(1, frames);
        std::vector<std::vector<uint8_t>> files;
        for (int f = 1; f <= frames; ++f) {
            files.push_back(
                fluidtest::readBytes(dir.file("Liquara." + std::to_string(f) + ".zrp")));
        }
        return files;
    };
    testing::internal::CaptureStderr();
    const auto first = run("10");
    run("7");
    const auto again = run("10");
    testing::internal::GetCapturedStderr();
    for (int f = 1; f <= frames; ++f) {
        SCOPED_TRACE(f);
        ASSERT_GT(first[f - 1].size(), 2000u);  // the frame holds the block's particles
        const fluidtest::FrameWithoutIds a = fluidtest::splitIds(first[f - 1]);
        const fluidtest::FrameWithoutIds b = fluidtest::splitIds(again[f - 1]);
        ASSERT_FALSE(a.rest.empty());
        EXPECT_TRUE(b.rest == a.rest);
        EXPECT_NE(b.ids, a.ids);
    }
}

}  // namespace
