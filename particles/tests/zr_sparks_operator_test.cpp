// The particle-system operator as the host drives it: its life cycle, dialog, frame driver,
// messages and stored settings, checked through the frame files, user data and status lines
// a user would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "particles/tests/sparks_session_util.h"
#include "particles/zr_sparks_data.h"
#include "zrhost/session_geometry.h"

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

// A particle system with one type (id 0) and one point source (id 0) emitting it.
class SparksSceneTest : public SparksOperatorTest {
protected:
    int sparks = 0, type = 0, source = 0;
    void build(const SparksDialog& d = SparksDialog()) {
        sparks = applySparks(d);
        type = addType(sparks);
        source = addSource(sparks, 0);
    }
    int sparksContext() const {
        for (int ctx : session.instances()) {
            if (session.name(session.icon(ctx)) == "ZR_Sparks") {
                return ctx;
            }
        }
        return 0;
    }
    std::vector<std::vector<uint8_t>> frames(int from, int to) const {
        std::vector<std::vector<uint8_t>> out;
        for (int f = from; f <= to; ++f) {
            out.push_back(frameBytes(f));
        }
        return out;
    }
};

TEST_F(SparksSceneTest, ARerunAndAReloadedSceneWriteTheSameBytes) {
    build();
    // Spread and a colour jitter make every particle draw from its streams.
    zrhost::setOperatorKey(session, source, "SPREAD", 1, 40.0f);
    send(sparks, MSG_SOURCE_CHANGED, 0);
    session.play(1, 25);
    const auto first = frames(1, 25);
    ASSERT_EQ(first.size(), 25u);
    ASSERT_GT(first[24].size(), 1000u);

    send(sparks, MSG_REFRESH);
    EXPECT_EQ(frames(1, 25), first);

    const std::string file = folder + "scene.zrs";
    session.save(file);
    for (int f = 1; f <= 25; ++f) {
        std::filesystem::remove(framePath(f));
    }
    session.load(file);
    const int loaded = sparksContext();
    ASSERT_NE(loaded, 0);
    session.eval(loaded, 25);
    EXPECT_EQ(frames(1, 25), first);
}

TEST_F(SparksSceneTest, MessagesResetOnlyWhenTheyChangeWhatIsComputed) {
    build();
    session.play(10);
    struct Case {
        int code, first, second;
        bool resets;
    };
    const Case cases[] = {
        {MSG_REFRESH, 0, 0, true},
        {MSG_TYPE_CHANGED, 0, 0, true},
        {MSG_SOURCE_CHANGED, 0, 0, true},
        {MSG_TYPE_CHANGED, 7, 0, false},     // no such type
        {MSG_SOURCE_CHANGED, -1, 0, false},  // a member without id names none
        {MSG_KESSET_ATTACHED, 0, 0, false},
        {MSG_KESSET_DETACHED, 0, 0, false},
        {12345, 0, 0, false},
        {MSG_NONE, 0, 0, false},
        {MSG_SOURCE_EMITS, 0, 0, true},
        {MSG_TYPE_ADDED, 0, 0, true},
        {MSG_SOURCE_ADDED, 0, 0, true},
        {MSG_SOURCE_REMOVED, 5, 0, false},
        {MSG_TYPE_REMOVED, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        session.clearStatusLog();
        send(sparks, c.code, c.first, c.second);
        EXPECT_EQ(session.countStatus("Working on frame  10"), c.resets ? 1 : 0);
        EXPECT_EQ(countAll(10), 100);
        // The mailbox is emptied by every read.
        EXPECT_EQ(intData(element(sparks), ZR_MESSAGE), 0);
    }
}

TEST_F(SparksSceneTest, TheFrameSaverAttachesAndAsksForARerun) {
    build(SparksDialog{1, 12});
    session.play(5);
    send(sparks, MSG_KESSET_ATTACHED);
    EXPECT_EQ(intData(element(sparks), ZR_KS_KESSET_ATTACHED), 1);
    send(sparks, MSG_KESSET_DETACHED);
    EXPECT_EQ(intData(element(sparks), ZR_KS_KESSET_ATTACHED), 0);
    for (int f = 1; f <= 5; ++f) {
        std::filesystem::remove(framePath(f));
    }
    session.clearStatusLog();
    send(sparks, MSG_RERUN_FRAMES);
    // The whole range, computed and written, whatever the current frame.
    EXPECT_EQ(session.countStatus("Working on frame  10"), 1);
    for (int f = 1; f <= 12; ++f) {
        EXPECT_EQ(countAll(f), 10 * f) << f;
    }

    // While attached, each frame written as it is computed goes out through the display.
    send(sparks, MSG_KESSET_ATTACHED);
    for (int f = 1; f <= 12; ++f) {
        std::filesystem::remove(framePath(f));
    }
    session.clearStatusLog();
    session.play(4);
    send(sparks, MSG_REFRESH);
    EXPECT_EQ(session.countStatus("Cannot save zrp file"), 0);
    for (int f = 1; f <= 4; ++f) {
        EXPECT_EQ(countAll(f), 10 * f) << f;
    }
    EXPECT_FALSE(frameExists(5));
}

TEST_F(SparksSceneTest, CountedParticlesThatNoEmitterFillsNeverShow) {
    build();
    // A sphere has no edges to emit from: the counted particles never get filled.
    SparkSourceRecord rec;
    rec.emitter = element(source);
    rec.shape = SHAPE_SPHERE;
    rec.mode = MODE_EDGES;
    session.setUserData(element(source), ZR_KS_SOURCE_DATA,
                        encodeSparkSourceRecord(rec, kZRNativeOrder));
    send(sparks, MSG_SOURCE_CHANGED, 0);
    session.play(1, 5);
    EXPECT_EQ(countAll(5), 0);
    // The display shows none of them either: only the placeholder vertex of the type.
    const std::vector<SAA_Elem> meshes = session.children(session.results(sparks).at(1));
    ASSERT_FALSE(meshes.empty());
    EXPECT_LE(session.vertexCount(meshes.front()), 2);
}

TEST_F(SparksSceneTest, RemovingASourceKeepsItsParticlesAndRemovingATypeDropsThem) {
    build();
    const int second = addType(sparks);  // id 1, emits nothing
    const int source2 = addSource(sparks, 1);
    session.play(4);
    EXPECT_EQ(readFrame(4)[0].size(), 40u);
    EXPECT_EQ(readFrame(4)[1].size(), 40u);
    EXPECT_EQ(intData(session.icon(second), ZR_KS_ID), 1);
    EXPECT_EQ(intData(session.icon(source2), ZR_KS_ID), 1);

    // The source goes: what it emitted stays and ages on, nothing new comes.
    session.remove(source);
    send(sparks, MSG_SOURCE_REMOVED, 0);
    session.play(6);
    EXPECT_EQ(readFrame(6)[0].size(), 40u);
    EXPECT_EQ(readFrame(6)[1].size(), 60u);

    // The type goes: its particles with it, at once and without a new start; the source
    // that emitted it emits nothing.
    session.clearStatusLog();
    session.remove(second);
    send(sparks, MSG_TYPE_REMOVED, 1);
    session.play(7);
    EXPECT_EQ(session.countStatus("Working on frame"), 0);
    const auto frame7 = readFrame(7);
    EXPECT_EQ(frame7.size(), 1u);
    EXPECT_EQ(frame7.at(0).size(), 40u);
}

TEST_F(SparksSceneTest, ParticlesFallUnderGravityOntoAPlaneAndNeverThroughIt) {
    SparksDialog d;
    d.frames = 40;
    build(d);
    zrhost::setOperatorKey(session, source, "SPEED", 1, 0.0f);
    session.setTranslation(element(source), 0.0f, 1.0f, 0.0f);
    send(sparks, MSG_SOURCE_CHANGED, 0);
    // A control whose deformation scales Y by -981 pulls with 9.81 downwards.
    const SAA_Elem gravity = session.createNull("gravity");
    session.setScaling(gravity, 1.0f, -981.0f, 1.0f);
    const SAA_Elem floor = session.createPlane("floor", 10.0f, 10.0f);
    // Plane, friction 0, bounce 0.5, not deforming.
    std::vector<uint8_t> obstacle(11);
    obstacle[0] = 1;
    zrPutF32(obstacle.data() + 1, 0.0f, kZRNativeOrder);
    zrPutF32(obstacle.data() + 5, 0.5f, kZRNativeOrder);
    obstacle[9] = 0;
    obstacle[10] = 0;
    session.setUserData(floor, "ZR_OBSTACLE_DATA", obstacle);

    // Without the relations nothing falls.
    session.play(10);
    const auto resting = readFrame(10);
    for (const ZRPRecord2& r : resting.at(0)) {
        ASSERT_FLOAT_EQ(r.y, 1.0f);
    }
    session.relate(gravity, SAA_REL_GRAVITY, element(sparks));
    session.relate(floor, SAA_REL_OBSTACLE, element(sparks));
    send(sparks, MSG_REFRESH);
    session.play(40);
    float lowest = 1.0f;
    bool bounced = false;
    for (int f = 2; f <= 40; ++f) {
        const auto frame = readFrame(f);
        for (const ZRPRecord2& r : frame.at(0)) {
            EXPECT_GE(r.y, -1e-4f) << "frame " << f << " particle " << r.id;
            lowest = std::min(lowest, r.y);
            bounced = bounced || r.vy > 0.0f;
        }
    }
    EXPECT_LT(lowest, 0.05f);  // they reach the floor after about 0.45 s
    EXPECT_TRUE(bounced);
    // Before the floor the velocity gains 9.81 / 30 a frame.
    const auto early = readFrame(5).at(0);
    const auto later = readFrame(6).at(0);
    ASSERT_FALSE(early.empty());
    const int oldest = early.back().id;
    for (const ZRPRecord2& r : later) {
        if (r.id == oldest) {
            EXPECT_NEAR(r.vy - early.back().vy, -9.81f / 30.0f, 1e-4f);
        }
    }
}

// Replaces the stored settings of the particle system in a saved scene file.
void replaceSettings(const std::string& file, const std::vector<uint8_t>& bytes, bool foreign) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string key = "userdata \"ZR_KS_DATA\" ";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    static const char* hex = "0123456789abcdef";
    std::string line = key + (foreign ? "1 " : "0 ") + std::to_string(bytes.size()) + " ";
    for (uint8_t b : bytes) {
        line += hex[b >> 4];
        line += hex[b & 15];
    }
    text.replace(at, end - at, line);
    std::ofstream(file) << text;
}

TEST_F(SparksSceneTest, TheDialogsRulesAreSavedAndAnOldRecordLoadsWithDefaults) {
    SparksDialog d;
    d.frames = 12;
    d.emissionPercent = 150.0f;
    d.alpha = 300;
    d.particleStep = 0;
    d.substeps = 0;
    d.triangles = true;
    d.scale = 3.0f;
    d.keepInRender = true;
    build(d);
    const std::string file = folder + "scene.zrs";
    session.save(file);
    // A scene without obstacles saves without a failure.
    for (const std::string& entry : session.refusedEntries()) {
        EXPECT_NE(entry.rfind("saveSparks", 0), 0u) << entry;
    }
    bool foreign = true;
    const std::vector<uint8_t> saved = session.userData(element(sparks), ZR_KS_DATA, &foreign);
    SparksDataRecord r;
    ASSERT_EQ(decodeSparksData(saved.data(), saved.size(), zrBlockOrder(foreign), 260, r),
              SparksDataRead::Complete);
    EXPECT_EQ(r.version, 7);
    EXPECT_EQ(saved.size(), 42 + r.outputPath.size() + 1);
    EXPECT_EQ(r.outputPath, folder + "Sparks");
    EXPECT_EQ(r.endFrame, 12);
    EXPECT_EQ(r.emissionPercentage, 1.0f);
    EXPECT_EQ(r.alphaThreshold, 255);
    EXPECT_EQ(r.particleStep, 1);
    EXPECT_EQ(r.substeps, 1);
    EXPECT_EQ(r.triangleDisplay, 1);
    EXPECT_EQ(r.displayScale, 3.0f);
    EXPECT_EQ(r.keepDisplayInRender, 1);

    // A version-1 record in the other byte order: half the emission, another base.
    SparksDataRecord old;
    old.version = 1;
    old.outputPath = folder + "Old";
    old.startFrame = 1;
    old.endFrame = 6;
    old.substeps = 2;
    old.writeWhileComputing = 1;
    old.particleStep = 1;
    const ZRByteOrder other = zrBlockOrder(true);
    replaceSettings(file, encodeSparksData(old, other), true);
    session.load(file);
    const int loaded = sparksContext();
    ASSERT_NE(loaded, 0);
    session.eval(loaded, 8);
    const std::string base = folder + "Old";
    for (int f = 1; f <= 6; ++f) {
        EXPECT_TRUE(std::filesystem::exists(base + "." + std::to_string(f) + ".zrp")) << f;
    }
    EXPECT_FALSE(std::filesystem::exists(base + ".7.zrp"));
    session.save(file);
    const std::vector<uint8_t> again = session.userData(element(loaded), ZR_KS_DATA, &foreign);
    SparksDataRecord back;
    ASSERT_EQ(decodeSparksData(again.data(), again.size(), zrBlockOrder(foreign), 260, back),
              SparksDataRead::Complete);
    EXPECT_EQ(back.version, 7);
    EXPECT_EQ(back.outputPath, base);
    EXPECT_EQ(back.endFrame, 6);
    EXPECT_EQ(back.substeps, 2);
    EXPECT_EQ(back.collisionValue, 0.0f);
    EXPECT_EQ(back.emissionPercentage, 1.0f);
    EXPECT_EQ(back.triangleDisplay, 0);
    EXPECT_EQ(back.displayScale, 1.0f);
    EXPECT_EQ(back.keepDisplayInRender, 0);
}

// A crafted record would size the frame tables past any memory or keep the frame loop busy
// for days: the operator stays with its record, computes nothing and says which field is
// out, until the dialog gives values inside.
TEST_F(SparksSceneTest, AStoredRecordOutsideTheLimitsComputesNothingUntilTheDialogMendsIt) {
    struct Case {
        int32_t start, end, substeps, iterations;
        const char* line;
    };
    const std::vector<Case> cases = {
        {1, 2147483647, 1, 5, "ZR_Sparks: end frame 2147483647 is outside -1000000 to 1000000"},
        {-2147483647 - 1, 10, 1, 5, "ZR_Sparks: start frame -2147483648 is outside"},
        {-900000, 900000, 1, 5, "ZR_Sparks: frame count 1800001 is outside 1 to 100000"},
        {1, 10, 1 << 30, 5, "ZR_Sparks: collision sub-steps 1073741824 is outside 1 to 1000"},
        {1, 10, 1, 1 << 30, "ZR_Sparks: collision iterations 1073741824 is outside"},
    };
    build();
    const std::string file = folder + "scene.zrs";
    session.save(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(framePath(1));
        SparksDataRecord r;
        r.outputPath = folder + "Sparks";
        r.startFrame = c.start;
        r.endFrame = c.end;
        r.substeps = c.substeps;
        r.collisionIterations = c.iterations;
        r.writeWhileComputing = 1;
        const std::vector<uint8_t> crafted = encodeSparksData(r, kZRNativeOrder);
        replaceSettings(file, crafted, false);
        session.load(file);
        // Without the refusal the run would try the setting: stop here rather than compute.
        ASSERT_EQ(session.countStatus(c.line, 3), 1);
        const int loaded = sparksContext();
        ASSERT_NE(loaded, 0);
        session.eval(loaded, 3);
        EXPECT_FALSE(frameExists(1));
        // The artist's settings survive the next save unchanged.
        const std::string again = folder + "again.zrs";
        session.save(again);
        EXPECT_EQ(session.userData(element(loaded), ZR_KS_DATA), crafted);
    }

    // Values inside the limits from the dialog start the run again.
    const int loaded = sparksContext();
    session.edit(loaded);
    fill(loaded, SparksDialog());
    session.ok(loaded);
    session.eval(loaded, 3);
    EXPECT_TRUE(frameExists(3));
}

// A read the host refuses is not a 0 the artist typed: the start frame and the write switch
// keep their values, and the status bar says which item could not be read.
TEST_F(SparksSceneTest, AFailedDialogReadKeepsThePreviousValueAndSaysSo) {
    build();
    session.edit(sparks);
    fill(sparks, SparksDialog());
    session.failCall("SAA_dialogitemGetIntValue", 1);    // item 14, the start frame
    session.failCall("SAA_dialogitemGetStateValue", 1);  // item 22, write while computing
    session.ok(sparks);
    EXPECT_EQ(session.countStatus("Can't read dialog item 14: its previous value is kept", 2), 1);
    session.clearFaults();
    session.play(1, 3);
    EXPECT_FALSE(frameExists(0));
    EXPECT_TRUE(frameExists(3));
}

// The instances are the plug-in's own: cleanups whose host cannot give them back still find
// and free them (the sanitizer build would report the leaks), and the particle system marks
// itself gone.
TEST_F(SparksSceneTest, CleanupFreesTheInstancesWhenTheHostCannotGiveThemBack) {
    build();
    const SAA_Elem icon = element(sparks);
    session.failEveryCall("SAA_customContextGetInstanceData");
    session.remove(source, true);
    session.remove(type, true);
    session.remove(sparks, true);
    session.clearFaults();
    EXPECT_EQ(intData(icon, ZR_KS_CLEANED), 1);
}

TEST_F(SparksSceneTest, ForceControlsActByTheirKind) {
    build();
    zrhost::setOperatorKey(session, source, "SPEED", 1, 0.0f);
    zrhost::setOperatorKey(session, type, "AIR_FRICTION", 1, 0.5f);
    send(sparks, MSG_SOURCE_CHANGED, 0);
    send(sparks, MSG_TYPE_CHANGED, 0);
    // A force control twice as tall as wide: wind of 2 along x, times the air friction.
    const SAA_Elem control = session.createNull("control");
    session.setScaling(control, 1.0f, 2.0f, 1.0f);
    session.relate(control, SAA_REL_FORCE_CONTROL, element(sparks));
    struct Case {
        const char* kind;  // ZR_FORCE_TYPE_DATA, or none
        int32_t value;
        bool pushesAlongX;
    };
    const Case cases[] = {{"electric", 0, false}, {"magnetic", 1, false}, {"wind", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        if (std::string(c.kind) == "wind") {
            session.removeUserData(control, ZR_FORCE_TYPE_DATA);  // no record: wind
        } else {
            session.setUserData(control, ZR_FORCE_TYPE_DATA, intBytes(c.value));
        }
        session.setFrame(1);
        send(sparks, MSG_REFRESH);
        session.play(5);
        // Uncharged sparks feel no electric or magnetic push.
        const auto frame = readFrame(5);
        ASSERT_FALSE(frame.at(0).empty());
        const ZRPRecord2& oldest = frame.at(0).back();
        if (c.pushesAlongX) {
            EXPECT_GT(oldest.vx, 0.1f);
        } else {
            EXPECT_EQ(oldest.vx, 0.0f);
        }
        EXPECT_EQ(oldest.vy, 0.0f);
    }
}

TEST_F(SparksSceneTest, OnlyConfirmingAChangedSimulationSettingStartsAnew) {
    build();
    session.play(10);
    struct Case {
        int item;
        const char* value;
        bool resets;
    };
    const Case cases[] = {
        {0, "", false},    // confirmed unchanged
        {40, "1", false},  // display kept while rendering: not compared
        {22, "0", false},  // writing switched off
        {25, "3", true},   // sub-steps
        {17, "2", true},   // particle step: the display is built anew
        {33, "50", true},  // emission percentage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        session.edit(sparks);
        if (c.item == 40) {
            session.set(sparks, 35, "1");
            session.ok(sparks);
            session.eval(sparks);
            session.edit(sparks);
        }
        if (c.item != 0) {
            session.set(sparks, c.item, c.value);
        }
        session.ok(sparks);
        session.clearStatusLog();
        session.eval(sparks);
        EXPECT_EQ(session.countStatus("Working on frame  10"), c.resets ? 1 : 0);
    }
    EXPECT_EQ(countAll(10), 100);  // written before the writing was switched off

    // Scaling the particle system's own model starts it anew too.
    session.setScaling(element(sparks), 2.0f, 2.0f, 2.0f);
    session.clearStatusLog();
    session.eval(sparks);
    EXPECT_EQ(session.countStatus("Working on frame  10"), 1);
}

TEST_F(SparksSceneTest, AFrameThatCannotBeWrittenIsReportedAndComputingGoesOn) {
    build();
    std::filesystem::remove_all(folder);  // frame 1 was written when the source joined
    session.play(10);
    EXPECT_EQ(session.countStatus("Cannot save zrp file\n", 3), 9);
    EXPECT_EQ(
        session.countStatus("Cannot write " + framePath(7) + ": No such file or directory", 3), 1);
    EXPECT_EQ(session.countStatus("Working on frame  10", 1), 1);
}

TEST_F(SparksSceneTest, AFullDiskLeavesNoFrameOfThatNumberFromAnEarlierRun) {
    build();
    session.play(10);
    const std::vector<std::vector<uint8_t>> first = frames(1, 10);
    // Frame f holds 10 f records of 40 bytes: from frame 5 on they no longer fit.
    const int rc = sparktest::runWithFileSizeLimit(2000, [&] {
        session.clearStatusLog();
        send(sparks, MSG_REFRESH);
        session.play(1, 10);
        const bool reported =
            session.countStatus("Cannot save zrp file\n", 3) == 6 &&
            session.countStatus("Cannot write " + framePath(5) + ": File too large", 3) == 1;
        return reported ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    for (int f = 1; f <= 10; ++f) {
        EXPECT_EQ(frameExists(f), f < 5) << f;
        if (f < 5) {
            EXPECT_EQ(frameBytes(f), first[static_cast<size_t>(f - 1)]) << f;
        }
    }
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(e.path().filename().string().rfind("Sparks.", 0), 0u) << e.path();
    }
}

TEST_F(SparksSceneTest, AnAbsurdRateEmitsNothingForThatFrameAndTheRunGoesOn) {
    build();
    zrhost::setOperatorKey(session, source, "RATE", 1, 1e12f);
    session.clearStatusLog();
    send(sparks, MSG_SOURCE_CHANGED, 0);
    session.play(1, 10);
    EXPECT_EQ(session.countStatus("more than 16777216 new particles in frame ", 3), 10);
    EXPECT_EQ(session.countStatus("more than 16777216 new particles in frame 4, none emitted", 3),
              1);
    EXPECT_EQ(session.countStatus("Working on frame  10", 1), 1);
    EXPECT_EQ(countAll(10), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// The address sanitizer ends the process on exhausted memory instead of throwing, so this
// runs in the plain build only.
TEST_F(SparksSceneTest, AnUpdateThatRunsOutOfMemoryDoesNotStopTheLaterOnes) {
    build();
    const int rc = sparktest::runWithMemoryLimit(256 << 20, [&] {
        // Ten million a frame: the first frame's blanks cannot all be made.
        zrhost::setOperatorKey(session, source, "RATE", 1, 3e8f);
        send(sparks, MSG_SOURCE_CHANGED, 0);
        session.play(1, 2);
        sparktest::liftMemoryLimit();
        zrhost::setOperatorKey(session, source, "RATE", 1, 300.0f);
        send(sparks, MSG_SOURCE_CHANGED, 0);
        session.play(1, 10);
        return session.countStatus("Working on frame  10", 1) == 1 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(countAll(10), 100);
}
#endif

TEST_F(SparksSceneTest, TheFrameSaverSavesEachParticleWhereTheDisplayDrewIt) {
    // Blocks of 10 and 5 new particles a frame: every second particle of the whole list is
    // not every second particle of each type.
    SparksDialog d;
    d.particleStep = 2;
    build(d);
    addType(sparks);
    addSource(sparks, 1, 150.0f, 3.0f);
    send(sparks, MSG_REFRESH);
    session.play(1, 8);
    const std::vector<std::vector<uint8_t>> plain = frames(1, 8);
    ASSERT_EQ(readFrame(8)[1].size(), 40u);

    send(sparks, MSG_KESSET_ATTACHED);
    send(sparks, MSG_REFRESH);
    session.play(1, 8);
    for (int f = 1; f <= 8; ++f) {
        EXPECT_EQ(frameBytes(f), plain[static_cast<size_t>(f - 1)]) << f;
    }
}

TEST_F(SparksSceneTest, TheTimeStepFollowsTheFrameRateOrThirtyWhenTheHostGivesNone) {
    session.setFrameRate(24.0f);
    build();
    zrhost::setOperatorKey(session, source, "RATE", 1, 240.0f);
    send(sparks, MSG_SOURCE_CHANGED, 0);
    session.play(3);
    EXPECT_EQ(countAll(3), 30);  // 240 a second at 24 frames a second
    session.failEveryCall("SAA_sceneGetPlayCtrlFrameRate");
    session.setFrame(1);
    send(sparks, MSG_REFRESH);
    session.play(3);
    session.clearFaults();
    EXPECT_EQ(countAll(3), 24);  // 240 a second at 30
}

TEST_F(SparksOperatorTest, ASecondParticleSystemIsRefused) {
    applySparks();
    session.clearStatusLog();
    const int second = session.apply("ZR_Sparks");
    EXPECT_EQ(session.countStatus("Cannot run more than one ZR_Sparks\n", 3), 1);
    // The host takes a refused operator away again.
    EXPECT_FALSE(session.instanceExists(second));
    EXPECT_EQ(session.instanceCount("ZR_Sparks"), 1);
}

// The triangle options follow the triangle display; one the host leaves enabled or disabled
// shows the artist another dialog than the particle system's, and is said.
TEST_F(SparksOperatorTest, AnItemTheHostWillNotEnableOrDisableIsSaid) {
    for (int nth : {1, 2, 3}) {
        SCOPED_TRACE(nth);
        session.clearStatusLog();
        session.failCall("SAA_dialogitemSetEnabledState", nth);
        const int ctx = session.apply("ZR_Sparks");
        session.clearFaults();
        const int item = nth == 1 ? 36 : nth == 2 ? 39 : 40;
        EXPECT_EQ(session.countStatus("Can't disable dialog item " + std::to_string(item), 2), 1);
        session.cancel(ctx);
    }
}

// The time step follows from the frame rate: one the host refuses is said, with the rate the
// run takes instead.
TEST_F(SparksSceneTest, AFrameRateTheHostRefusesIsSaid) {
    build();
    session.clearStatusLog();
    session.failCall("SAA_sceneGetPlayCtrlFrameRate", 1);
    send(sparks, MSG_REFRESH);
    session.clearFaults();
    EXPECT_EQ(session.countStatus("Cannot read the frame rate: the particle system computes with "
                                  "30 frames a second",
                                  2),
              1);
}

TEST_F(SparksSceneTest, TheDisplayIsHiddenWhileRenderingUnlessTrianglesAreKept) {
    build();
    session.play(3);
    const SAA_Elem root = session.results(sparks).at(1);
    EXPECT_TRUE(session.visible(root));
    session.renderBegin();
    EXPECT_FALSE(session.visible(root));
    session.renderEnd();
    EXPECT_TRUE(session.visible(root));

    session.edit(sparks);
    session.set(sparks, 35, "1");
    session.set(sparks, 40, "1");
    session.ok(sparks);
    session.renderBegin();
    EXPECT_TRUE(session.visible(root));
    // Status lines are silent while the host renders.
    session.clearStatusLog();
    send(sparks, MSG_REFRESH);
    EXPECT_EQ(session.countStatus("Working on frame"), 0);
    session.renderEnd();
}

TEST_F(SparksSceneTest, WithoutWritingWhileComputingTheButtonWritesTheWholeRange) {
    SparksDialog d;
    d.frames = 0;  // two frames
    d.writeWhileComputing = false;
    build(d);
    session.play(2);
    EXPECT_FALSE(frameExists(1));
    EXPECT_FALSE(frameExists(2));
    session.edit(sparks);
    session.press(sparks, 21);
    session.cancel(sparks);
    EXPECT_EQ(countAll(1), 10);
    EXPECT_EQ(countAll(2), 20);
    EXPECT_FALSE(frameExists(3));

    // Switching the writing on starts anew, so every frame is written as it is computed.
    for (int f = 1; f <= 2; ++f) {
        std::filesystem::remove(framePath(f));
    }
    session.edit(sparks);
    session.set(sparks, 22, "1");
    session.ok(sparks);
    session.play(1);
    EXPECT_TRUE(frameExists(1));
    EXPECT_FALSE(frameExists(2));
    session.play(2);
    EXPECT_TRUE(frameExists(2));
}

}  // namespace

// A scene that walks every ordering rule of the particle list: three types whose blocks of
// new particles come in front of each other, sources that leave counted blanks unfilled (a
// sphere has no edges) in front of older particles and between two types' blocks, children
// at death and from living parents, and lifetimes that vary so that particles die out of
// order. Its frame files and its live display (every third particle, triangles with colours)
// are pinned by hashes taken from a build that kept the particles in a linked list, so a
// change of storage that moved a single particle or byte shows here.
class SparksOrderTest : public SparksSceneTest {
protected:
    static uint64_t mix(uint64_t h, const void* data, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h = (h ^ b[i]) * 1099511628211ull;
        }
        return h;
    }
    int addVariedType(const std::vector<StoredEmissionLink>& links, float lifetime,
                      float lifetimeVariation) {
        const int ctx = session.apply("ZR_SparksParticle");
        SparkParticleRecord rec;
        for (uint8_t& b : rec.timeBases) {
            b = 2;
        }
        // In stored order: hue, lightness, saturation, alpha, air friction, collision
        // friction, elasticity, electric, magnetic, lifetime, mass, size.
        const float variations[] = {
            0.1f, 0.2f, 0.1f, 0.3f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, lifetimeVariation, 0.5f, 0.05f};
        std::copy(std::begin(variations), std::end(variations), rec.variations);
        rec.links = links;
        session.setUserData(element(ctx), ZR_KS_PARTICLE_DATA,
                            encodeSparkParticleRecord(rec, kZRNativeOrder));
        zrhost::setOperatorKey(session, ctx, "LIFETIME", 1, lifetime);
        zrhost::setOperatorKey(session, ctx, "AIR_FRICTION", 1, -0.3f);
        send(sparks, MSG_TYPE_ADDED);
        return ctx;
    }
    void setShape(int ctx, int shape, int mode) {
        SparkSourceRecord rec;
        rec.emitter = element(ctx);
        rec.shape = static_cast<uint8_t>(shape);
        rec.mode = static_cast<uint8_t>(mode);
        rec.spread = 20.0f;
        rec.speed = 0.5f;
        session.setUserData(element(ctx), ZR_KS_SOURCE_DATA,
                            encodeSparkSourceRecord(rec, kZRNativeOrder));
    }
    static constexpr uint64_t kOrderSceneFrames = 0x9eb3137cba41292dull;
    static constexpr uint64_t kOrderSceneDisplay = 0x7270754c0e4bb863ull;
    static constexpr uint64_t kOrderSceneThreeSubsteps = 0xf9677b515357c4f7ull;

    void buildOrderScene(bool triangles, int substeps = 1) {
        SparksDialog d;
        d.frames = 36;
        d.particleStep = 3;
        d.triangles = triangles;
        d.substeps = substeps;
        sparks = applySparks(d);
        StoredEmissionLink atDeath;
        atDeath.mode = 0;
        atDeath.targetId = 1;
        atDeath.count = 2;
        atDeath.speed = 1.0f;
        atDeath.speedPercent = 50.0f;
        atDeath.coneAngle = 30.0f;
        StoredEmissionLink living = atDeath;
        living.mode = 1;
        living.count = 1;
        living.rotationX = 20.0f;
        addVariedType({atDeath, living}, 0.4f, 0.3f);  // id 0
        addVariedType({}, 0.3f, 0.1f);                 // id 1, the children
        addVariedType({}, 0.5f, 0.4f);                 // id 2
        const int s0 = addSource(sparks, 0, 300.0f, 2.0f);
        zrhost::setOperatorKey(session, s0, "SPREAD", 1, 40.0f);
        const int s1 = addSource(sparks, 2, 150.0f);  // sphere edges: blanks only
        setShape(s1, SHAPE_SPHERE, MODE_EDGES);
        const int s2 = addSource(sparks, 2, 90.0f, 1.0f);
        setShape(s2, SHAPE_CIRCLE, MODE_SURFACE);
        const int s3 = addSource(sparks, 0, 60.0f);  // blanks in front of the older particles
        setShape(s3, SHAPE_SPHERE, MODE_EDGES);
        session.setTranslation(element(s2), 1.0f, 0.5f, 0.0f);
        for (int ctx : {s0, s1, s2, s3}) {
            send(sparks, MSG_SOURCE_CHANGED, intData(element(ctx), ZR_KS_ID));
        }
    }
    uint64_t framesHash(int last) const {
        uint64_t h = 1469598103934665603ull;
        for (int f = 1; f <= last; ++f) {
            const std::vector<uint8_t> bytes = frameBytes(f);
            h = mix(h, bytes.data(), bytes.size());
        }
        return h;
    }
    uint64_t displayHash(uint64_t h) const {
        for (const SAA_Elem& mesh : session.children(session.results(sparks).at(1))) {
            for (const SAA_DVector& v : zrhost::meshVertices(session, mesh)) {
                const double xyz[3] = {v.x, v.y, v.z};
                h = mix(h, xyz, sizeof xyz);
            }
            for (const SAA_Color& c : zrhost::cornerColours(session, mesh)) {
                const float rgba[4] = {c.r, c.g, c.b, c.a};
                h = mix(h, rgba, sizeof rgba);
            }
        }
        return h;
    }
};

TEST_F(SparksOrderTest, FramesAndDisplayKeepTheOrderOfTheParticleList) {
    buildOrderScene(true);
    uint64_t display = 1469598103934665603ull;
    for (int f = 1; f <= 36; ++f) {
        session.play(f);
        display = displayHash(display);
    }
    ASSERT_GT(readFrame(36).at(1).size(), 100u);  // children are there
    ASSERT_GT(readFrame(36).at(2).size(), 20u);
    EXPECT_EQ(framesHash(36), kOrderSceneFrames) << std::hex << framesHash(36);
    EXPECT_EQ(display, kOrderSceneDisplay) << std::hex << display;
}

TEST_F(SparksOrderTest, TheFrameSaverWritesTheSameFramesFromTheDisplaysEveryThirdParticle) {
    buildOrderScene(false);
    send(sparks, MSG_KESSET_ATTACHED);
    send(sparks, MSG_REFRESH);
    session.play(1, 36);
    EXPECT_EQ(framesHash(36), kOrderSceneFrames) << std::hex << framesHash(36);
}

// Without obstacles the sub-steps only move the particles; three of them per frame.
TEST_F(SparksOrderTest, SubstepsWithoutObstaclesMoveTheParticlesAsBefore) {
    buildOrderScene(false, 3);
    session.play(1, 36);
    EXPECT_EQ(framesHash(36), kOrderSceneThreeSubsteps) << std::hex << framesHash(36);
}
