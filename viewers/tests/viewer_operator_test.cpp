// The viewer operator as an artist drives it: the dialog, playing frames, saving and loading
// the scene, rendering, and the messages of frames that cannot be shown.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "viewers/tests/viewer_fixtures.h"
#include "viewers/viewer_data.h"
#include "zrhost/session.h"
#include "zrhost/session_geometry.h"

namespace {

using zrhost::Session;

// Runs the ZR_Viewer operator in a host session and checks the meshes it shows, its dialog items,
// its messages and the settings record it saves. showSequence() applies and confirms a viewer, and
// expectPoints() works out from the fixture frames what the meshes must hold. storedSettings()
// saves, closes and loads the scene to get at the record, so a test goes on in the loaded scene
// afterwards. A confirmed viewer is opened with edit() before its items are changed.
constexpr const char* kShowFailed = "Cannot show frame! Check if file exists!";
// Settings are stored in the byte order of the machine, so expected records are built with this
// flag, and a foreign record with its opposite.
const bool kBigHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Item numbers of the dialog. The operator's warnings quote the same numbers, so "dialog item 33"
// is kFlip and "dialog item 15" is kStart.
enum {
    kPathLabel = 12,
    kPath = 13,
    kStart = 15,
    kEnd = 17,
    kStep = 19,
    kDisplayStep = 21,
    kCache = 22,
    kAlpha = 24,
    kTriangles = 25,
    kSize = 26,
    kBpfLabel = 28,
    kBpfPath = 29,
    kColours = 30,
    kSizes = 31,
    kBpf = 32,
    kFlip = 33,
    kOffset = 35,
    kRangeFromFile = 36,
    kRenderVisible = 39
};

// Two lower-case digits per byte, high half first, as the user data line of a scene file needs
// them: 47 becomes "2f".
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class ViewerOperatorTest : public ::testing::Test {
protected:
    // The scene range goes past the stored frames of the tests, which leaves room to play beyond
    // the end of a sequence.
    ViewerOperatorTest() {
        s.loadLibrary("ZR_Viewer", ZR_VIEWER_LIBRARY);
        s.loadDefinitions(ZR_VIEWER_DEFINITIONS);
        s.setRange(1, 10);
        s.setFrame(1);
    }
    // Runs before the members are destroyed. dir is declared last and so goes first, which means
    // the scene is closed while the folder object still exists.
    ~ViewerOperatorTest() override { s.close(); }

    std::string base() const { return dir.file("Sparks"); }

    // A viewer on the fixture sequence 1..last, confirmed with OK.
    int showSequence(int last, const std::vector<std::pair<int, std::string>>& more = {}) {
        // The frames need not exist: one test asks for 5 with 3 stored. The extra items are set
        // after the path and range, so they can override them, and before OK, so they are
        // confirmed together.
        const int ctx = s.apply("ZR_Viewer");
        s.set(ctx, kPath, base());
        s.set(ctx, kStart, "1");
        s.set(ctx, kEnd, std::to_string(last));
        for (const auto& item : more) {
            s.set(ctx, item.first, item.second);
        }
        s.ok(ctx);
        return ctx;
    }
    SAA_Elem root() const { return s.find("ZRPViewerMain"); }
    std::vector<SAA_Elem> meshes() const { return s.children(root()); }

    // The points the child meshes show: the placeholder on the first particle, then every
    // particle of the stored frame that passes the step and alpha test.
    void expectPoints(int stored, int step = 1, int alpha = 0) {
        const std::vector<FixtureGroup> groups = fixtureFrame(stored);
        const std::vector<SAA_Elem> kids = meshes();
        // A fatal check here leaves this helper, not the calling test.
        ASSERT_EQ(kids.size(), groups.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            std::vector<FixtureParticle> shown;
            // The step goes over stored positions and the alpha test then thins what is left. With
            // step 2 and alpha 200, particles 0 and 2 of group 0 stay, both with alpha 250, while
            // 1 and 3 are stepped over.
            for (size_t k = 0; k < groups[g].particles.size(); k += size_t(step)) {
                if (groups[g].particles[k].a >= alpha) {
                    shown.push_back(groups[g].particles[k]);
                }
            }
            const auto v = zrhost::meshVertices(s, kids[g]);
            ASSERT_EQ(v.size(), shown.size() + 1) << "group " << g << " frame " << stored;
            for (size_t i = 0; i < shown.size(); ++i) {
                // Exact comparison is possible because the fixture positions are multiples of a
                // quarter, which a float holds without rounding.
                EXPECT_EQ(v[i + 1].x, shown[i].x) << i;
                EXPECT_EQ(v[i + 1].y, shown[i].y) << i;
                EXPECT_EQ(v[i + 1].z, shown[i].z) << i;
            }
            // Needs at least one particle left in the group, so a caller's step and threshold must
            // not remove them all.
            EXPECT_EQ(v[0].x, shown[0].x);
        }
    }

    // The settings the operator stored with the last save, as the loaded scene holds them.
    ViewerSettings storedSettings(int ctx) {
        // The record is written by the save, so reading the settings takes a full save and load.
        // Elements fetched before this call belong to the closed scene.
        s.save(dir.file("settings.scene"));
        s.close();
        s.load(dir.file("settings.scene"));
        // Starts as true, so the check below shows that the host really reported a record in its
        // own byte order.
        bool foreign = true;
        const std::vector<uint8_t> bytes = s.userData(s.icon(ctx), kViewerDataKey, &foreign);
        EXPECT_FALSE(foreign);
        ViewerSettings out;
        EXPECT_TRUE(decodeViewerData(bytes.data(), bytes.size(),
                                     kBigHost ? ZRByteOrder::Big : ZRByteOrder::Little, out));
        return out;
    }

    // Replaces the ViewerData line of a saved scene by a record of the given bytes.
    void replaceRecord(const std::string& file, const std::vector<uint8_t>* bytes, bool foreign) {
        std::ifstream in(file);
        std::stringstream out;
        std::string line;
        int replaced = 0;
        while (std::getline(in, line)) {
            if (line.find("userdata \"ViewerData\"") != std::string::npos) {
                ++replaced;
                // A null pointer drops the line, which gives a scene whose viewer has no record at
                // all.
                if (!bytes) {
                    continue;
                }
                // The line holds the foreign flag, the number of bytes and the bytes in hex. The
                // flag tells the reader that the record has the other byte order.
                line = "  userdata \"ViewerData\" " + std::to_string(foreign ? 1 : 0) + " " +
                       std::to_string(bytes->size()) + " " + hex(*bytes);
            }
            out << line << '\n';
        }
        // The same file is rewritten below, so it is closed for reading first.
        in.close();
        // The scene must hold exactly one viewer record. Otherwise the helper returns here and the
        // file stays as it was.
        ASSERT_EQ(replaced, 1);
        std::ofstream(file) << out.str();
    }

    Session s;
    TempDir dir;
};

TEST_F(ViewerOperatorTest, SetupAnnouncesItselfAndShowsTheSequenceItems) {
    const int ctx = s.apply("ZR_Viewer");
    EXPECT_EQ(s.countStatus("Name: ZR_Viewer, Module: Motion, Version: 1.00", 1), 1);
    EXPECT_TRUE(s.itemVisible(ctx, kPath));
    EXPECT_TRUE(s.itemVisible(ctx, kPathLabel));
    EXPECT_FALSE(s.itemVisible(ctx, kBpfPath));
    EXPECT_FALSE(s.itemVisible(ctx, kBpfLabel));
    EXPECT_FALSE(s.itemEnabled(ctx, kRangeFromFile));
    for (int item : {kFlip, kColours, kSizes, kSize, kRenderVisible}) {
        EXPECT_FALSE(s.itemEnabled(ctx, item)) << item;
    }
    for (int item : {kStart, kEnd, kStep}) {
        EXPECT_TRUE(s.itemEnabled(ctx, item)) << item;
    }
    // The last error filter set must be the plugin one, whatever was set in between.
    EXPECT_EQ(s.errorFilters().back(), SAA_ERROR_FILTER_PLUGIN);
    s.cancel(ctx);
}

// A folder given with or without a closing slash must lead to the same path, without a doubled
// slash. The variable is set before apply() because the default is filled in during setup, and it
// is removed at the end so that later tests in the process do not see it.
TEST_F(ViewerOperatorTest, ParticlePathGivesTheDefaultSequence) {
    for (const std::string& dirName : {dir.path(), dir.path() + "/"}) {
        setenv("ZR_PARTICLE_PATH", dirName.c_str(), 1);
        const int ctx = s.apply("ZR_Viewer");
        EXPECT_EQ(s.itemValue(ctx, kPath), dir.path() + "/Sparks");
        s.cancel(ctx);
    }
    unsetenv("ZR_PARTICLE_PATH");
}

TEST_F(ViewerOperatorTest, PlaysTheStoredSequenceFrameByFrame) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3);
    ASSERT_TRUE(s.exists(root()));
    ASSERT_EQ(s.results(ctx).size(), 1u);
    // The root is the operator's one result, and elements are compared by id.
    EXPECT_EQ(Session::id(s.results(ctx)[0]), Session::id(root()));

    s.play(2);
    ASSERT_EQ(meshes().size(), 2u);
    for (const SAA_Elem& m : meshes()) {
        EXPECT_EQ(s.name(m), "ZRPViewerModel");
    }
    expectPoints(2);
    s.play(3);
    expectPoints(3);
    // Past the end of the range the last stored frame stays on.
    s.play(7);
    expectPoints(3);
    EXPECT_EQ(s.countStatus(kShowFailed), 0);

    // The triangle switch shows the current frame at once, three corners per particle.
    s.edit(ctx);
    s.set(ctx, kTriangles, "1");
    EXPECT_TRUE(s.itemEnabled(ctx, kSize));
    const std::vector<SAA_Elem> kids = meshes();
    // The scene is at frame 7, which shows stored frame 3: group 0 has 4 particles, hence 12
    // corners, and group 1 has 6 - 3 = 3, hence 3 polygons. Triangles have no placeholder. All of
    // this is checked before OK, since the switch acts at once.
    EXPECT_EQ(s.vertexCount(kids[0]), 3 * 4);
    EXPECT_EQ(s.polygonCount(kids[1]), 3);
    s.ok(ctx);
}

TEST_F(ViewerOperatorTest, DisplayStepAndAlphaThresholdThinTheParticles) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    showSequence(3, {{kDisplayStep, "2"}, {kAlpha, "200"}});
    s.play(1);
    // At frame 1 this leaves particles 0 and 2 of group 0 and 0, 2 and 4 of group 1. They have
    // alpha 250 and pass the threshold of 200.
    expectPoints(1, 2, 200);
}

TEST_F(ViewerOperatorTest, AnOffsetAloneReconfiguresWithoutOpeningTheSequenceAgain) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3);
    s.play(1);
    // The ids of these meshes tell a mere change of settings from a reopened sequence, which would
    // show the same points on new meshes.
    const std::vector<SAA_Elem> before = meshes();
    s.edit(ctx);
    s.set(ctx, kOffset, "2");
    s.ok(ctx);
    // Scene frame 1 plus the offset of 2 shows stored frame 3.
    expectPoints(3);
    ASSERT_EQ(meshes().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(Session::id(meshes()[i]), Session::id(before[i]));
    }
    // A sequence setting opens it again: the meshes are made anew.
    s.edit(ctx);
    s.set(ctx, kDisplayStep, "2");
    s.ok(ctx);
    expectPoints(3, 2);
    EXPECT_FALSE(s.exists(before[0]));
}

// Values out of range are corrected, not refused: the end 2 is raised to the start 5, both steps
// go from 0 to 1 and the alpha threshold 300 drops to 255. The corrected values are read from the
// stored record, not from the dialog.
TEST_F(ViewerOperatorTest, DialogValuesAreBoundedWhenApplied) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = s.apply("ZR_Viewer");
    s.set(ctx, kPath, base());
    s.set(ctx, kStart, "5");
    s.set(ctx, kEnd, "2");
    s.set(ctx, kStep, "0");
    s.set(ctx, kDisplayStep, "0");
    s.set(ctx, kAlpha, "300");
    s.ok(ctx);
    ViewerSettings stored = storedSettings(ctx);
    EXPECT_EQ(stored.startFrame, 5);
    EXPECT_EQ(stored.endFrame, 5);
    EXPECT_EQ(stored.frameStep, 1);
    EXPECT_EQ(stored.displayStep, 1);
    EXPECT_EQ(stored.alphaThreshold, 255);
    EXPECT_EQ(stored.sequencePath, base());
}

TEST_F(ViewerOperatorTest, APathLongerThanTheRecordHoldsIsRefused) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3);
    s.edit(ctx);
    // The record takes at most 259 characters of path. The refusal comes when the item is set, and
    // the earlier path stays in use for display and for saving.
    s.set(ctx, kPath, dir.path() + "/" + std::string(300, 'x'));
    EXPECT_EQ(s.countStatus("Path too long!", SAA_STATUS_ERROR), 1);
    s.ok(ctx);
    s.play(2);
    expectPoints(2);
    EXPECT_EQ(storedSettings(ctx).sequencePath, base());
}

TEST_F(ViewerOperatorTest, AMissingFrameIsReportedOncePerSceneFrame) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    // The range asks for 5 frames while 3 are stored, so scene frames 4 and 5 cannot be shown.
    const int ctx = showSequence(5);
    s.play(3);
    EXPECT_EQ(s.countStatus(kShowFailed), 0);
    s.play(4);
    EXPECT_EQ(s.countStatus(kShowFailed, SAA_STATUS_ERROR), 1);
    // The display keeps the last frame it could show.
    expectPoints(3);
    // Evaluating the same scene frame again must not repeat the message; a new frame that fails
    // adds one more.
    s.eval(ctx);
    EXPECT_EQ(s.countStatus(kShowFailed), 1);
    s.play(5);
    EXPECT_EQ(s.countStatus(kShowFailed), 2);

    // A base without files is reported by the item that named it.
    s.edit(ctx);
    s.set(ctx, kPath, dir.file("Nothing"));
    // The log is not cleared in this test, so the counts add up: one for frame 4, one for frame 5
    // and one for the new path.
    EXPECT_EQ(s.countStatus(kShowFailed), 3);
    s.ok(ctx);
}

TEST_F(ViewerOperatorTest, BpfSourceTakesItsRangeFromTheFile) {
    // The file starts at frame 2, so scene frame 1 lies before its range and frame 9 behind it.
    writeFile(dir.file("shot.bpf"), fixtureBpf(2, 4, 1));
    const int ctx = s.apply("ZR_Viewer");
    s.set(ctx, kBpf, "1");
    EXPECT_TRUE(s.itemVisible(ctx, kBpfPath));
    EXPECT_TRUE(s.itemVisible(ctx, kBpfLabel));
    EXPECT_FALSE(s.itemVisible(ctx, kPath));
    EXPECT_FALSE(s.itemVisible(ctx, kPathLabel));
    EXPECT_TRUE(s.itemEnabled(ctx, kRangeFromFile));
    s.set(ctx, kBpfPath, dir.file("shot.bpf"));
    s.set(ctx, kRangeFromFile, "1");
    // Start, end and step come from the file now, so they can no longer be edited.
    for (int item : {kStart, kEnd, kStep}) {
        EXPECT_FALSE(s.itemEnabled(ctx, item)) << item;
    }
    s.ok(ctx);
    // The file's own range is shown whole: nothing fails any more.
    s.clearStatusLog();
    s.play(3);
    expectPoints(3);
    // Frames outside the file's range show its nearest end.
    s.play(1);
    expectPoints(2);
    s.play(9);
    expectPoints(4);
    EXPECT_EQ(s.countStatus(kShowFailed), 0);
}

// A check that enables, shows or hides other items: when the host refuses one change, the
// item the artist then cannot reach (or still reaches) is named.
TEST_F(ViewerOperatorTest, ARefusedEnableOrShowOfADependentItemIsSaid) {
    struct Case {
        int item;
        const char* function;
        const char* line;
    };
    // The first matching host call after the item is set is the one refused. The expected number
    // is therefore the first dependent item the operator changes, and reordering those changes in
    // the operator changes these lines.
    const std::vector<Case> cases = {
        {kTriangles, "SAA_dialogitemSetEnabledState", "Can't enable dialog item 33"},
        {kBpf, "SAA_dialogitemSetEnabledState", "Can't enable dialog item 36"},
        {kBpf, "SAA_dialogitemSetVisibility", "Can't show dialog item 29"},
        {kRangeFromFile, "SAA_dialogitemSetEnabledState", "Can't disable dialog item 15"},
    };
    writeFile(dir.file("shot.bpf"), fixtureBpf(2, 4, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const int ctx = s.apply("ZR_Viewer");
        // The range item is disabled for frame files, so the BPF source has to be chosen first,
        // before the fault is set.
        if (c.item == kRangeFromFile) {
            s.set(ctx, kBpf, "1");
        }
        s.clearStatusLog();
        s.failCall(c.function, 1);
        s.set(ctx, c.item, "1");
        s.clearFaults();
        EXPECT_EQ(s.countStatus(c.line, SAA_STATUS_WARNING), 1);
        s.cancel(ctx);
        s.close();
    }
}

// Each source has its own path item, but the record holds a single path, which must come from the
// item visible at OK.
TEST_F(ViewerOperatorTest, SwitchingTheSourceReadsThePathOfTheVisibleItem) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    writeFile(dir.file("shot.bpf"), fixtureBpf(1, 3, 1));
    const int ctx = showSequence(3);
    s.edit(ctx);
    s.set(ctx, kBpf, "1");
    s.set(ctx, kBpfPath, dir.file("shot.bpf"));
    s.ok(ctx);
    EXPECT_EQ(storedSettings(ctx).sequencePath, dir.file("shot.bpf"));
    s.edit(ctx);
    // The sequence path is not typed in again: its item has to keep its own text while the BPF
    // source is in use and through the reload.
    s.set(ctx, kBpf, "0");
    EXPECT_TRUE(s.itemVisible(ctx, kPath));
    s.ok(ctx);
    const ViewerSettings stored = storedSettings(ctx);
    EXPECT_EQ(stored.sequencePath, base());
    EXPECT_EQ(stored.sourceKind, kViewerFrameFiles);
}

TEST_F(ViewerOperatorTest, SaveWritesTheRecordAndLoadRestoresTheDisplay) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3, {{kOffset, "1"}, {kTriangles, "1"}, {kRenderVisible, "1"}});
    s.play(1);
    const SAA_Elem icon = s.icon(ctx);
    // Kept as a number, to recognise the root again after the scene has been closed and loaded.
    const int rootId = Session::id(root());
    s.save(dir.file("shot.scene"));
    // The record lives in the saved file only.
    EXPECT_FALSE(s.hasUserData(icon, kViewerDataKey));
    s.close();
    s.load(dir.file("shot.scene"));

    // The expected record, in the order of the layout. The third row is start 1, end 3, step 1,
    // offset 1 and display step 1; the fourth is alpha 0, then triangles on, cache off, and
    // colours, sizes and flip on. Source kind 1 is the frame files.
    TestBytes t(kBigHost);
    t.u8(2).i32(static_cast<int32_t>(base().size() + 1)).text(base()).u8(0);
    t.i32(1).i32(3).i32(1).i32(1).i32(1);
    t.u8(0).u8(1).u8(0).u8(1).u8(1).u8(1);
    t.i32(1).u8(0).f32(1.0f).u8(1);
    EXPECT_EQ(s.userData(icon, kViewerDataKey), t.b);

    // The old root is adopted with its meshes gone; the first update builds them again.
    EXPECT_EQ(Session::id(root()), rootId);
    EXPECT_EQ(Session::id(s.results(ctx)[0]), rootId);
    EXPECT_TRUE(meshes().empty());
    // Scene frame 2 plus the offset of 1 shows stored frame 3, with 4 and 3 particles drawn as
    // triangles.
    s.play(2);
    ASSERT_EQ(meshes().size(), 2u);
    EXPECT_EQ(s.vertexCount(meshes()[0]), 3 * 4);  // triangles of stored frame 3
    EXPECT_EQ(s.vertexCount(meshes()[1]), 3 * 3);
    // renderVisible came back: rendering keeps the display.
    s.renderBegin();
    EXPECT_TRUE(s.visible(root()));
    s.renderEnd();
}

TEST_F(ViewerOperatorTest, ARecordOfVersionOneFromTheOtherByteOrderLoads) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3);
    s.save(dir.file("old.scene"));
    s.close();
    // Built in the opposite byte order, and marked foreign when it is put into the scene, so the
    // operator has to swap the numbers while reading.
    TestBytes t(!kBigHost);
    t.u8(1).i32(static_cast<int32_t>(base().size() + 1)).text(base()).u8(0);
    t.i32(1).i32(3).i32(1).i32(2).i32(1);
    t.u8(0).u8(0).u8(0).u8(1).u8(1).u8(1);
    t.i32(1).u8(0).f32(1.0f);
    replaceRecord(dir.file("old.scene"), &t.b, true);
    s.load(dir.file("old.scene"));
    ASSERT_TRUE(s.instanceExists(ctx));
    s.play(1);
    expectPoints(3);  // offset 2
    // Without renderVisible in the record the display hides while rendering.
    s.renderBegin();
    EXPECT_FALSE(s.visible(root()));
    s.renderEnd();
    // Saving again also has to turn the record into the machine's own byte order, which
    // storedSettings() checks.
    EXPECT_EQ(storedSettings(ctx).frameOffset, 2);
}

TEST_F(ViewerOperatorTest, ALoadedViewerWithoutAWholeRecordIsRefused) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    showSequence(3);
    s.save(dir.file("broken.scene"));
    s.close();
    // Version 2 and a path length of 9, followed by a single path byte. Read in the other byte
    // order the length is far larger still, so the record is refused on either kind of machine.
    const std::vector<uint8_t> shortRecord = {2, 9, 0, 0, 0, 'a'};
    const std::vector<const std::vector<uint8_t>*> variants = {&shortRecord, nullptr};
    for (const std::vector<uint8_t>* bytes : variants) {
        std::string file = dir.file("broken.scene");
        std::ifstream in(file);
        std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A fresh copy for each variant, because replaceRecord() rewrites its file in place. The
        // unnamed stream is destroyed at the end of the statement, so the text is on disk before
        // the copy is opened again.
        std::ofstream(dir.file("variant.scene")) << copy;
        replaceRecord(dir.file("variant.scene"), bytes, false);
        s.clearStatusLog();
        s.load(dir.file("variant.scene"));
        EXPECT_EQ(s.countStatus("Can't allocate memory and read user data", SAA_STATUS_ERROR), 1);
        // The viewer must not stay in the scene with default settings in place of those it could
        // not read.
        EXPECT_EQ(s.instanceCount("ZR_Viewer"), 0);
        s.close();
    }
}

TEST_F(ViewerOperatorTest, RenderingHidesTheDisplayUnlessAskedToKeepIt) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3);
    s.play(1);
    s.renderBegin();
    EXPECT_FALSE(s.visible(root()));
    // Hiding the root has to hide the meshes below it as well.
    EXPECT_FALSE(s.visible(meshes()[0]));
    s.play(2);  // rendered frames are not built while hidden
    s.renderEnd();
    EXPECT_TRUE(s.visible(root()));
    EXPECT_TRUE(s.visible(meshes()[1]));
    // After the render the display catches up with the scene's frame.
    s.eval(ctx);
    expectPoints(2);

    s.edit(ctx);
    s.set(ctx, kTriangles, "1");
    s.set(ctx, kRenderVisible, "1");
    s.ok(ctx);
    s.renderBegin();
    EXPECT_TRUE(s.visible(root()));
    s.renderEnd();
}

TEST_F(ViewerOperatorTest, DeletingTheViewerRemovesItsMeshesButNotItsRoot) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3);
    s.play(1);
    // Collected before the removal, since meshes() could no longer list them afterwards.
    const std::vector<SAA_Elem> kids = meshes();
    ASSERT_EQ(kids.size(), 2u);
    s.remove(ctx);
    EXPECT_TRUE(s.exists(root()));
    for (const SAA_Elem& k : kids) {
        EXPECT_FALSE(s.exists(k));
    }
}

TEST_F(ViewerOperatorTest, ATemplateModelStandsForEveryParticle) {
    ASSERT_TRUE(writeFixtureSequence(base(), 1, 3));
    const int ctx = showSequence(3, {{kTriangles, "1"}, {kSize, "2"}});
    s.play(1);
    const SAA_Elem spark = s.createCube("Spark", 0.5f);
    s.setParent(root(), spark);
    s.eval(ctx, 2);  // a new frame: 5 + 5 copies for 4 + 4 particles and their placeholders
    std::vector<SAA_Elem> nulls;
    // Copies are gathered under one child of the root, which is told from the viewer's own meshes
    // by its name.
    for (const SAA_Elem& k : meshes()) {
        if (s.name(k) != "ZRPViewerModel") {
            nulls.push_back(k);
        }
    }
    ASSERT_EQ(nulls.size(), 1u);
    const std::vector<SAA_Elem> copies = s.children(nulls[0]);
    ASSERT_EQ(copies.size(), 10u);
    // Particle 1 of group 0 at frame 2, at x 2.25, y 0.5 and z -1. Its copy has index 2, because
    // copy 0 is the group's placeholder and copy 1 is particle 0.
    const FixtureParticle p = fixtureParticle(2, 0, 1);
    const auto at = s.translation(copies[2], true);
    EXPECT_FLOAT_EQ(at[0], p.x);
    EXPECT_FLOAT_EQ(at[1], p.y);
    EXPECT_FLOAT_EQ(at[2], p.z);
    // The display size 2 multiplies the particle's own size, also 2, giving a scale of 4. The
    // placeholder copy is scaled to zero so that it does not show.
    EXPECT_NEAR(s.scaling(copies[2], true)[0], 2.0f * p.size, 1e-5);
    EXPECT_NEAR(s.scaling(copies[0], true)[0], 0.0f, 1e-6);
}

}  // namespace
