/*
 * Checks that scene files are read strictly and written back without loss. One hand-written text
 * serves as the reference: it is loaded and compared field by field, saved and compared as text,
 * cut short, and corrupted one line at a time. A load either replaces the scene or throws a
 * SessionError that carries the path and line and leaves the previous scene as it was, which the
 * tests confirm through dump or modelCount. The expected line numbers count from 1 in the
 * reference text, so adding or removing a line there shifts the numbers in the corruption table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "host/tests/test_util.h"
#include "saa.h"
#include "zrhost/session.h"

namespace {

// A scene written out by hand from the file layout: a null with a child triangle, user data
// on both, a relation and a selection.
const char* const kHandWritten = R"(zrscene 1
byteorder little
nextid 9
play 12 24 1 48
autoupdate 0
copyflags 1578676
element 3 8 0 -1
  name "root null"
  prefix "pre"
  revision 2
  wire 4 1
  model 0 -1 1
  transform 1 2 3 0 0 90 1 1 1
  children 1 7
  vertices 0
  polygons 0
  tags 0
  colours 0
  userdata "ZR_KS_NEXT_ID" 0 4 05000000
end
element 7 8 0 -1
  name "tri"
  prefix ""
  revision 0
  wire 0 0
  model 1 3 0
  transform 0 0 0 0 0 0 2 2 2
  children 0
  vertices 3
  v 0 0 0 0
  v 1 0 0 0
  v 0 1 0 0
  polygons 1
  p 3 0 1 2
  tags 3 0 1 0
  colours 0
  userdata "EMPTY" 0 0 -
  userdata "SRC" 1 3 0a0b0c
end
relation 7 3 807
selection 1 7
endscene
)";

class SceneFiles : public ::testing::Test {
protected:
    zrhost::Session session;
};

// The expected values are read off the text above. The play line gives frame 12, rate 24 and end
// frame 48, and the last number of a model line is the visibility, 0 for the triangle.
TEST_F(SceneFiles, HandWrittenFileLoadsEveryField) {
    const std::string path = zrtest::tempPath("hand.scene");
    zrtest::writeFile(path, kHandWritten);
    session.load(path);
    EXPECT_EQ(session.frame(), 12);
    EXPECT_EQ(session.frameRate(), 24.0f);
    EXPECT_EQ(session.endFrame(), 48);
    EXPECT_FALSE(session.autoUpdate());
    EXPECT_EQ(session.nextId(), 9);
    const SAA_Elem root = session.element(3);
    const SAA_Elem tri = session.element(7);
    EXPECT_EQ(session.name(root), "root null");
    EXPECT_EQ(zrhost::Session::id(session.parent(tri)), 3);
    EXPECT_FALSE(session.visible(tri));
    EXPECT_EQ(session.vertexCount(tri), 3);
    // The record holds a foreign flag of 0, a length of 4 and two hex digits for each byte, so
    // 05000000 gives 5, 0, 0, 0.
    EXPECT_EQ(session.userData(root, "ZR_KS_NEXT_ID"), (std::vector<uint8_t>{5, 0, 0, 0}));
    bool foreign = false;
    EXPECT_EQ(session.userData(tri, "SRC", &foreign), (std::vector<uint8_t>{10, 11, 12}));
    EXPECT_TRUE(foreign);
    EXPECT_TRUE(session.userData(tri, "EMPTY").empty());
    ASSERT_EQ(session.related(root, SAA_REL_OBSTACLE, 0).size(), 1u);
    ASSERT_EQ(session.selection().size(), 1u);
    // The triangle's own translation is zero, so its global position is the root's: 1, 2.
    const auto g = session.translation(tri, true);
    EXPECT_FLOAT_EQ(g[0], 1);
    EXPECT_FLOAT_EQ(g[1], 2);

    SAA_Scene scene = session.scene();
    SAA_Boolean tags[3];
    ASSERT_EQ(SAA_modelGetVerticesTagged(&scene, &tri, 3, tags), SAA_SUCCESS);
    EXPECT_EQ(tags[1], 1);
    // The stored nextid has to carry on after the load: the first new element gets 9, although the
    // highest id in the file is 7.
    SAA_Elem fresh;
    ASSERT_EQ(SAA_nullCreate(&scene, &fresh), SAA_SUCCESS);
    EXPECT_EQ(zrhost::Session::id(fresh), 9);
}

// The text has to match byte for byte, so a change to the writer's spacing, record order or number
// format needs the same change in the reference text.
TEST_F(SceneFiles, SavingALoadedFileWritesTheSameText) {
    const std::string path = zrtest::tempPath("hand-resave.scene");
    const std::string again = zrtest::tempPath("hand-again.scene");
    zrtest::writeFile(path, kHandWritten);
    session.load(path);
    session.save(again);
    EXPECT_EQ(zrtest::readFile(again), kHandWritten);
}

TEST_F(SceneFiles, RoundTripKeepsFloatsExactly) {
    // Values such as 1/3 have no short decimal form, so a writer with too few digits would lose
    // bits. The comparisons below are exact on purpose.
    const SAA_Elem m = session.createMesh("m", {{0.1, 1.0 / 3.0, -2e-7, 0}}, {{0}});
    session.setRotation(m, 33.3f, 1.0f / 3.0f, -1e-30f);
    session.setFrameRate(29.97f);
    const auto before = session.matrix(m, true);
    const std::string path = zrtest::tempPath("exact.scene");
    session.save(path);
    session.load(path);
    // Looked up again by name, so that what is compared is the mesh read from the file.
    const SAA_Elem again = session.find("m");
    EXPECT_EQ(session.matrix(again, true), before);
    EXPECT_EQ(session.frameRate(), 29.97f);
    SAA_Scene scene = session.scene();
    SAA_DVector v;
    ASSERT_EQ(SAA_modelGetVertices(&scene, &again, 2, 0, 1, &v), SAA_SUCCESS);
    EXPECT_EQ(v.y, 1.0 / 3.0);
}

// Every cut of the file and every corruption must be refused with the line, leaving the
// scene that was there untouched.
TEST_F(SceneFiles, TruncatedFilesAreRefusedWhole) {
    const std::string full = kHandWritten;
    const std::string path = zrtest::tempPath("cut.scene");
    session.createNull("keep");
    // The dump stands in for the whole scene state; one element is enough to show a load that
    // cleared the scene before failing.
    const std::string before = session.dump();
    // Up to the last complete record: only the final newline may be missing from a whole file.
    const size_t whole = full.rfind("endscene") + std::string("endscene").size();
    // Starts at 0, the empty file, and steps by 3 characters, which puts cuts inside words and
    // numbers as well as between records.
    for (size_t cut = 0; cut < whole; cut += 3) {
        zrtest::writeFile(path, full.substr(0, cut));
        try {
            session.load(path);
            ADD_FAILURE() << "a file cut at " << cut << " loaded";
        } catch (const zrhost::SessionError& e) {
            EXPECT_NE(std::string(e.what()).find(path + ":"), std::string::npos) << e.what();
        }
        // An assertion that ends the test, because after one damaged scene all later comparisons
        // would fail too.
        ASSERT_EQ(session.dump(), before) << "cut at " << cut;
    }
}

TEST_F(SceneFiles, CorruptFilesNameTheLine) {
    // The ids in these cases follow from nextid 9: element 9 is out of range because ids must lie
    // below it, while 4 is in range but names no element, so the relation fails as missing.
    struct Case {
        const char* from;
        const char* to;
        int line;
        const char* why;
    } cases[] = {
        {"nextid 9", "nextid nine", 3, "bad integer"},
        {"play 12 24 1 48", "play 12 0 1 48", 4, "frame rate"},
        {"element 7 8 0 -1", "element 9 8 0 -1", 21, "id out of range"},
        {"element 7 8 0 -1", "element 3 8 0 -1", 21, "used twice"},
        {"  p 3 0 1 2", "  p 3 0 1 3", 34, "out of range"},
        {"05000000", "0500000", 19, "do not match"},
        {"0a0b0c", "0a0b0g", 38, "do not match"},
        {"  model 1 3 0", "  model 1 5 0", 7, "bad child 7"},
        {"  children 1 7", "  children 0", 21, "missing from its parent"},
        {"  tags 3 0 1 0", "  tags 2 0 1", 35, "tag count"},
        {"relation 7 3 807", "relation 7 4 807", 40, "missing element"},
        {"selection 1 7", "selection 2 7", 41, "needs 3 values"},
        {"  wire 4 1", "  wired 4 1", 11, "unknown element record"},
        {"endscene", "", 43, "no endscene"},
        {"zrscene 1", "zrscene 2", 1, "version"},
    };
    const std::string path = zrtest::tempPath("bad.scene");
    for (const Case& c : cases) {
        std::string text = kHandWritten;
        // Only the first match is replaced, so a pattern that occurs twice changes the earlier
        // line; "  children 1 7" belongs to the root.
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
        zrtest::writeFile(path, text);
        try {
            session.load(path);
            ADD_FAILURE() << c.to << " loaded";
        } catch (const zrhost::SessionError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(path + ":" + std::to_string(c.line) + ":"), std::string::npos)
                << msg;
            EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
        }
        // The session starts empty and is shared by all cases, so a single model left by a refused
        // load shows up here.
        EXPECT_EQ(session.modelCount(), 0) << "half loaded: " << c.to;
    }
}

// Stored counters at the largest int: the scene loads, creating what would need the next
// number fails with an error (the counter stays, a plug-in's call fails), and the scene
// still saves and loads.
TEST_F(SceneFiles, CountersWithoutRoomRefuseCreationAndKeepTheFileLoadable) {
    // The text stops right after "nextid " so that each case can supply its own counter value.
    const std::string top = "zrscene 1\nbyteorder little\nnextid ";
    const std::string null = R"(element 1 8 0 -1
  name "a"
  prefix ""
  revision 0
  wire 0 0
  model 0 -1 1
  transform 0 0 0 0 0 0 1 1 1
  children 0
  vertices 0
  polygons 0
  tags 0
  colours 0
end
)";
    const std::string curve = R"(element 2 6 0 1
  name ""
  prefix ""
  revision 0
  wire 0 0
end
)";
    const std::string play = "play 1 30 1 100\nautoupdate 1\ncopyflags 0\n";
    // The operator case needs the plug-in and its definitions; they are loaded once, ahead of the
    // scenes, and stay usable across the loads.
    session.loadLibrary("ZR_HostTest", TEST_PLUGIN_A);
    session.loadDefinitions(TEST_DEFINITIONS);
    // Only one counter is full in each case. The last two set nextid to 3, above the ids they use,
    // so the refusal there can't come from the element ids.
    struct Case {
        const char* name;
        std::string file;
        std::function<void()> create;
        const char* message;
    } cases[] = {
        {"nextid", top + "2147483647\n" + play + null + "selection 0\nendscene\n",
         [&] { session.createNull("b"); }, "the scene has given every element id"},
        {"context", top + "3\n" + play + null + "selection 0\noperators 2147483647 0\nendscene\n",
         [&] { session.apply("ZR_TestOp"); }, "the scene has given every operator context"},
        {"key serial",
         top + "3\n" + play + null + curve +
             "selection 0\nanimation 2\n  channels 1 2 -1 -1 -1 -1 -1 -1 -1 -1\n"
             "  curve 2 1 0 1 0 0 1 -1 0 2147483647 1\n"
             "    k 7 0.033333333333333333 2 1 0 0 0 0\nendscene\n",
         [&] { session.setKey(session.find("a"), "tx", 5, 1.0f); },
         "the curve has given every key serial"},
    };
    const std::string path = zrtest::tempPath("counters.scene");
    const std::string saved = zrtest::tempPath("counters_saved.scene");
    for (const Case& c : cases) {
        zrtest::writeFile(path, c.file);
        ASSERT_NO_THROW(session.load(path)) << c.name;
        const std::string before = session.dump();
        try {
            c.create();
            ADD_FAILURE() << c.name << ": created";
        } catch (const zrhost::SessionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The refused creation must leave no trace, neither a half-made object nor a moved
        // counter.
        EXPECT_EQ(session.dump(), before) << c.name;
        session.save(saved);
        EXPECT_NO_THROW(session.load(saved)) << c.name;
    }
    // A plug-in's creation call fails in the same way.
    zrtest::writeFile(path, cases[0].file);
    session.load(path);
    const SAA_Scene scene = session.scene();
    SAA_Elem made;
    EXPECT_EQ(SAA_nullCreate(&scene, &made), SAA_FAILURE);
    EXPECT_EQ(session.nextId(), 2147483647);
}

}  // namespace
