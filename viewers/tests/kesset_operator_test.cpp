// The frame saver as an artist drives it: edit displayed particles and save them back as frame
// files, collect tagged particles, and attach to a running particle system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/tests/file_faults.h"
#include "framework/tests/test_bytes.h"
#include "framework/zr_frame_file.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"
#include "viewers/tests/viewer_fixtures.h"
#include "zrhost/session.h"

namespace {

using zrhost::Session;

// Runs the ZR_Kesset operator inside a host session, setting and pressing its dialog items by the
// numbers below. Results are checked in the frame files read back from disk, in the display meshes
// and in the status log. The fixture stores frames 1 to 5 before a test body starts, saver() sets
// up and confirms an operator on them, and readObject() reads back what a save wrote. A confirmed
// operator is opened again with edit() before its items are set or pressed.
enum {
    kAttach = 11,
    kPath = 13,
    kStart = 15,
    kEnd = 17,
    kStep = 19,
    kTriangles = 25,
    kOutput = 29,
    kSave = 39,
    kCollect = 40,
    kCollected = 42,
    kClear = 43
};

struct StoredParticle {
    int id;
    float x, y, z;
};

// The particles of one object of a written frame file, by object id.
std::vector<StoredParticle> readObject(const std::string& base, int frame, int objectId,
                                       bool* found = nullptr) {
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    std::vector<StoredParticle> out;
    // found separates a file or object that is not there from an object that is there with no
    // particles; the returned list is empty in both cases.
    if (found) {
        *found = false;
    }
    if (!zrpFrameRead(&f, base.c_str(), frame)) {
        return out;
    }
    // The search goes on after a match, so particles of several objects with the same id would be
    // joined in one list, in file order.
    for (ZRPObject* o = f.firstObject; o != nullptr; o = o->next) {
        if (o->id != objectId) {
            continue;
        }
        if (found) {
            *found = true;
        }
        for (int i = 0; i < o->count; ++i) {
            const ZRPRecord2& r = o->records2[i];
            out.push_back({r.id, r.x, r.y, r.z});
        }
    }
    zrpFrameFree(&f);
    return out;
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

class KessetOperatorTest : public ::testing::Test {
protected:
    // The scene range 1 to 10 is wider than the stored frames 1 to 5. The check on writing the
    // frames is an EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    KessetOperatorTest() {
        s.loadLibrary("ZR_Kesset", ZR_KESSET_LIBRARY);
        s.loadDefinitions(ZR_KESSET_DEFINITIONS);
        s.setRange(1, 10);
        s.setFrame(1);
        EXPECT_TRUE(writeFixtureSequence(dir.file("Sparks"), 1, 5));
    }
    // Members are destroyed in reverse order, dir before s, so the scene is closed here while the
    // folder object still exists.
    ~KessetOperatorTest() override { s.close(); }

    // A base name, not a file: frame 3 is written as this text plus ".3.zrp".
    std::string out() const { return dir.file("Edited"); }

    // A saver on the fixture frames start..end by step, writing under out(), confirmed.
    int saver(int start, int end, int step) {
        // The items are set while the dialog opened by apply() is still up; ok() then confirms
        // them. An end below the start is passed on as given, since one test depends on the
        // operator raising it.
        const int ctx = s.apply("ZR_Kesset");
        s.set(ctx, kPath, dir.file("Sparks"));
        s.set(ctx, kOutput, out());
        s.set(ctx, kStart, std::to_string(start));
        s.set(ctx, kEnd, std::to_string(end));
        s.set(ctx, kStep, std::to_string(step));
        s.ok(ctx);
        // Tests index meshes() straight after this call, so the display has to be evaluated here
        // first.
        s.play(1);
        return ctx;
    }
    // The children are looked up again at each call, so the list follows meshes that were rebuilt.
    // Index 0 is group 0 and index 1 is group 1 of the fixture frames.
    std::vector<SAA_Elem> meshes() const { return s.children(s.find("ZRPViewerMain")); }

    SAA_Elem sparksElement() {
        SAA_Elem e;
        EXPECT_EQ(findSparksElement(0, s.scene(), e), 0);
        return e;
    }

    Session s;
    TempDir dir;
};

// Start 1, end 5 and step 2 must give files for frames 1, 3 and 5 and none for 2 and 4. The move
// sits on the mesh's transform, not on its vertices, and still has to reach the saved positions:
// particle 1 of frame 1 goes from x 1.25 to 11.25.
TEST_F(KessetOperatorTest, SavesTheMovedDisplayOverTheRangeAndRestoresTheFrame) {
    const int ctx = saver(1, 5, 2);
    EXPECT_EQ(s.countStatus("Name: ZR_Kesset, Module: Actor, Version: 1.00", 1), 1);
    // Fatal, because the next line takes element 0 of the list.
    ASSERT_EQ(meshes().size(), 2u);
    s.setTranslation(meshes()[0], 10, 0, 0);
    // Frame 2 is not among the saved frames and the save ends on 5, so finding 2 afterwards shows
    // that the save put the frame back.
    s.setFrame(2);
    s.edit(ctx);
    // Drops the events of the setup, so that the "Saving frame 5..." searched for below can come
    // from this save alone.
    s.clearEvents();
    s.press(ctx, kSave);
    EXPECT_EQ(s.frame(), 2);
    for (int f : {1, 3, 5}) {
        const std::vector<StoredParticle> moved = readObject(out(), f, 0);
        const std::vector<FixtureGroup> stored = fixtureFrame(f);
        ASSERT_EQ(moved.size(), stored[0].particles.size()) << f;
        for (size_t k = 0; k < moved.size(); ++k) {
            EXPECT_EQ(moved[k].id, stored[0].particles[k].id);
            EXPECT_FLOAT_EQ(moved[k].x, stored[0].particles[k].x + 10) << f << " " << k;
            EXPECT_FLOAT_EQ(moved[k].y, stored[0].particles[k].y);
        }
        // Group 1 was not moved, so its positions must come out as stored: a move belongs to one
        // mesh and not to the whole display.
        const std::vector<StoredParticle> still = readObject(out(), f, 1);
        ASSERT_EQ(still.size(), stored[1].particles.size()) << f;
        for (size_t k = 0; k < still.size(); ++k) {
            EXPECT_FLOAT_EQ(still[k].x, stored[1].particles[k].x);
        }
    }
    // Starts as true so that the check passes when readObject() has really set it to false.
    bool found = true;
    readObject(out(), 2, 0, &found);
    EXPECT_FALSE(found);
    readObject(out(), 4, 0, &found);
    EXPECT_FALSE(found);
    std::string events;
    for (const std::string& e : s.events()) {
        events += e + "\n";
    }
    EXPECT_NE(events.find("Saving frame 5..."), std::string::npos) << events;
    EXPECT_EQ(s.countStatus("Cannot save Frame"), 0);
}

// Start 3 with end 1 acts as the range 3 to 3, so among frames 1 to 5 a file exists for frame 3
// and for no other.
TEST_F(KessetOperatorTest, AnEndBeforeTheStartIsRaisedToTheStart) {
    const int ctx = saver(3, 1, 1);
    s.edit(ctx);
    s.press(ctx, kSave);
    for (int f = 1; f <= 5; ++f) {
        bool found = false;
        readObject(out(), f, 0, &found);
        EXPECT_EQ(found, f == 3) << f;
    }
}

TEST_F(KessetOperatorTest, ASaveCutShortKeepsTheFramesSavedBefore) {
    const int ctx = saver(1, 2, 1);
    s.edit(ctx);
    s.press(ctx, kSave);
    const std::vector<uint8_t> before = readFile(out() + ".1.zrp");
    ASSERT_FALSE(before.empty());
    // The move makes the second save differ from the first. Without it, equal bytes afterwards
    // could also mean that the file had been written again with the same content.
    s.setTranslation(meshes()[0], 10, 0, 0);
    // 64 bytes are too few for a frame, so the write fails part way. The body returns 0 when both
    // messages were logged once for frame 1, and that value is what rc is compared with.
    const int rc = runWithFileSizeLimit(64, [&] {
        s.clearStatusLog();
        s.press(ctx, kSave);
        const bool said =
            s.countStatus("Cannot save Frame: " + out() + ".1.zrp", SAA_STATUS_ERROR) == 1 &&
            s.countStatus("Cannot write " + out() + ".1.zrp: File too large", SAA_STATUS_ERROR) ==
                1;
        return said ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(out() + ".1.zrp"), before);
    // A failed save must not leave a file with a leading dot in the folder.
    for (const std::string& name : folderNames(dir.path())) {
        EXPECT_EQ(name[0] == '.', false) << name;
    }
}

// Four particles drawn as triangles make 4 * 3 = 12 vertices, with no placeholder among them. The
// save has to bring the three corners back to one position, giving 4 records, and leave the
// display at 12.
TEST_F(KessetOperatorTest, TrianglesAreSavedAsOnePositionPerParticle) {
    const int ctx = saver(1, 1, 1);
    s.edit(ctx);
    s.set(ctx, kTriangles, "1");
    s.ok(ctx);
    s.play(1);
    ASSERT_EQ(s.vertexCount(meshes()[0]), 12);
    s.edit(ctx);
    s.press(ctx, kSave);
    EXPECT_EQ(readObject(out(), 1, 0).size(), 4u);
    EXPECT_EQ(s.vertexCount(meshes()[0]), 12);
}

TEST_F(KessetOperatorTest, CollectedParticlesAreShownAndSavedAlone) {
    const int ctx = saver(1, 3, 1);
    s.edit(ctx);
    // Vertex 0 is the placeholder: vertices 2 and 4 are the particles with ids 1 and 3.
    s.tagVertices(meshes()[0], {2, 4});
    s.press(ctx, kCollect);
    EXPECT_EQ(s.itemValue(ctx, kCollected), "2");
    EXPECT_TRUE(s.itemEnabled(ctx, kClear));
    EXPECT_EQ(s.itemValue(ctx, kStart), "1");
    // Two collected particles plus the placeholder vertex.
    EXPECT_EQ(s.vertexCount(meshes()[0]), 3);
    s.press(ctx, kSave);
    for (int f : {1, 2, 3}) {
        const std::vector<StoredParticle> saved = readObject(out(), f, 0);
        ASSERT_EQ(saved.size(), 2u) << f;
        EXPECT_EQ(saved[0].id, 1);
        EXPECT_EQ(saved[1].id, 3);
        // The collected ids are kept across frames while positions follow the stored frame:
        // particle 3 is at x 1.75 in frame 1 and at 2.75 in frame 2.
        EXPECT_FLOAT_EQ(saved[1].x, fixtureFrame(f)[0].particles[3].x);
    }
    s.press(ctx, kClear);
    EXPECT_EQ(s.itemValue(ctx, kCollected), "0");
    EXPECT_FALSE(s.itemEnabled(ctx, kClear));
    // All 4 particles of group 0 are back, plus the placeholder.
    EXPECT_EQ(s.vertexCount(meshes()[0]), 5);
}

// The output item is never set, so the message names a file made of the frame suffix alone. The
// dialog is still open from apply(), which is why no edit() comes before the press.
TEST_F(KessetOperatorTest, RefusesAnEmptyOutputName) {
    const int ctx = s.apply("ZR_Kesset");
    s.set(ctx, kPath, dir.file("Sparks"));
    s.set(ctx, kEnd, "2");
    s.press(ctx, kSave);
    EXPECT_EQ(s.countStatus("Cannot save Frame: .1.zrp", 3), 1);
    s.ok(ctx);
}

// The attachment is a flag in the user data of the particle system's element, shared by all savers
// in the scene. It is written as soon as the check is set, before OK, and cleared by removing the
// attached saver or by unchecking the item.
TEST_F(KessetOperatorTest, AttachesToTheParticleSystemOnceAndDetachesAtCleanup) {
    s.loadLibrary("ZR_Sparks", ZR_SPARKS_LIBRARY);
    s.loadDefinitions(ZR_SPARKS_DEFINITIONS);
    // Without a particle system the check stays off.
    const int lonely = s.apply("ZR_Kesset");
    EXPECT_FALSE(s.itemEnabled(lonely, kAttach));
    s.ok(lonely);
    s.remove(lonely);

    const int sparks = s.apply("ZR_Sparks");
    s.ok(sparks);
    const SAA_Elem element = sparksElement();
    const int first = s.apply("ZR_Kesset");
    EXPECT_TRUE(s.itemEnabled(first, kAttach));
    s.set(first, kAttach, "1");
    EXPECT_EQ(getIntUserData(s.scene(), element, ZR_KS_KESSET_ATTACHED, 0), 1);
    EXPECT_FALSE(s.itemVisible(first, kPath));
    EXPECT_FALSE(s.itemVisible(first, kSave));
    s.ok(first);
    // Attached, the saver shows nothing of its own.
    s.play(2);
    EXPECT_TRUE(meshes().empty());

    // A second saver is refused while the first is attached.
    const int second = s.apply("ZR_Kesset");
    s.set(second, kAttach, "1");
    // The refusal shows as the check falling back to 0, with the path item still visible for work
    // on stored frames.
    EXPECT_EQ(s.itemValue(second, kAttach), "0");
    EXPECT_TRUE(s.itemVisible(second, kPath));
    s.ok(second);

    s.remove(first);
    EXPECT_EQ(getIntUserData(s.scene(), element, ZR_KS_KESSET_ATTACHED, 0), 0);
    // With the flag cleared by the removal, the saver refused before can now attach.
    s.edit(second);
    s.set(second, kAttach, "1");
    EXPECT_EQ(s.itemValue(second, kAttach), "1");
    s.set(second, kAttach, "0");
    EXPECT_EQ(getIntUserData(s.scene(), element, ZR_KS_KESSET_ATTACHED, 0), 0);
    s.ok(second);
}

// One host call refused while the saver saves, collects or takes a new output name: the
// artist is told, and no file holds another frame's meshes or particles the artist did not
// keep.
TEST_F(KessetOperatorTest, AFailedHostCallWhileSavingOrEditingIsReported) {
    // function and nth choose the host call that is refused, counted from the moment the fault is
    // set. level also steers the checks: a save that logs an error must leave no file for frame 1,
    // while one that logs a warning must still write it.
    struct Case {
        const char* function;
        long nth;
        int press;  // the item pressed or set with the call failing
        std::string line;
        int level;
    };
    const std::vector<Case> cases = {
        // The first frame's mesh, or the scene, cannot be moved to frame 1: nothing is
        // written for it, where the display still held frame 2.
        {"SAA_meshEdit", 1, kSave, "Cannot save Frame: " + out() + ".1.zrp", SAA_STATUS_ERROR},
        {"SAA_sceneSetPlayCtrlCurrentFrame", 1, kSave, "Cannot save Frame: " + out() + ".1.zrp",
         SAA_STATUS_ERROR},
        // The frame to come back to.
        {"SAA_sceneGetPlayCtrlCurrentFrame", 1, kSave, "Cannot read the current frame",
         SAA_STATUS_WARNING},
        {"SAA_modelGetVerticesTagged", 1, kCollect,
         "Cannot read the tagged particles: nothing is collected", SAA_STATUS_WARNING},
        {"SAA_modelGetNbVertices", 1, kCollect,
         "Cannot read the tagged particles: nothing is collected", SAA_STATUS_WARNING},
        // A new output name is taken though the frame to show cannot be read.
        {"SAA_sceneGetPlayCtrlCurrentFrame", 1, kOutput, "Cannot read the current frame",
         SAA_STATUS_WARNING},
        // The old meshes stay, with the artist's moves, when the host keeps them.
        {"SAA_elementDestroy", 1, kOutput,
         "Cannot remove the display models: they are shown and saved with their edits",
         SAA_STATUS_WARNING},
        {"SAA_modelGetChildren", 1, kOutput,
         "Cannot remove the display models: they are shown and saved with their edits",
         SAA_STATUS_WARNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.press));
        const int ctx = saver(1, 2, 1);
        // The display has to hold a frame other than the first one saved, or a file wrongly filled
        // from the display would look right.
        s.setFrame(2);
        s.edit(ctx);
        // Gives the collect cases a tagged particle, so an empty selection cannot be the cause of
        // their message.
        s.tagVertices(meshes()[0], {2});
        s.clearStatusLog();
        // Set right before the action, so that calls made by the setup are not counted.
        s.failCall(c.function, c.nth);
        // The output name is a text item and takes effect when set; the other two items are
        // buttons.
        if (c.press == kOutput) {
            s.set(ctx, kOutput, out() + "B");
        } else {
            s.press(ctx, c.press);
        }
        // Lifted before the checks, because the later save, OK and close need working host calls.
        s.clearFaults();
        EXPECT_EQ(s.countStatus(c.line, c.level), 1);
        if (c.press == kSave && c.level == SAA_STATUS_ERROR) {
            EXPECT_FALSE(fileExists(out() + ".1.zrp"));
        }
        if (c.press == kSave && c.level == SAA_STATUS_WARNING) {
            // Saved as asked; the play control stays at the last frame saved.
            EXPECT_EQ(readObject(out(), 1, 0).size(), fixtureFrame(1)[0].particles.size());
            EXPECT_EQ(s.frame(), 2);
        }
        // The new name must be in use despite the warning, so the next save writes under it.
        if (c.press == kOutput) {
            s.press(ctx, kSave);
            EXPECT_TRUE(fileExists(out() + "B.2.zrp"));
        }
        s.ok(ctx);
        s.close();
        // The cases share their output names. A file left by one case would break the check in a
        // later one that frame 1 was not written.
        for (int f = 1; f <= 2; ++f) {
            std::remove((out() + "." + std::to_string(f) + ".zrp").c_str());
            std::remove((out() + "B." + std::to_string(f) + ".zrp").c_str());
        }
    }
}

TEST_F(KessetOperatorTest, SettingsComeBackWithTheScene) {
    const int ctx = saver(2, 4, 2);
    s.save(dir.file("k.scene"));
    s.close();
    s.load(dir.file("k.scene"));
    bool foreign = true;
    const std::vector<uint8_t> bytes = s.userData(s.icon(ctx), "KessetData", &foreign);
    // The record has 41 bytes besides the two paths, and each path takes its length plus one byte.
    EXPECT_EQ(bytes.size(), 41 + dir.file("Sparks").size() + 1 + out().size() + 1);
    s.play(3);
    ASSERT_EQ(meshes().size(), 2u);
    // Four vertices are the 6 - 3 = 3 particles of stored frame 3 plus the placeholder. Frame 2
    // would give 5 and frame 4 would give 3, so the step of 2 does not keep playback from showing
    // frame 3.
    EXPECT_EQ(s.vertexCount(meshes()[1]), 4);
}

}  // namespace
