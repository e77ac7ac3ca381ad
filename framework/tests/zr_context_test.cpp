/*
 * Exercises the plug-in context's status messages, the model type mask, the element list and
 * element matching against a simulated host session. Each test builds a scene in the session, runs
 * the framework code on it and compares the result with the session's element ids, status records
 * or call log. Refusals are armed on the session by host function name just before the call that
 * should meet them, so the order of arming and calling matters.
 */
#include "framework/zr_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zrhost/session.h"
#include "zrhost/session_elements.h"

namespace {

using zrhost::Session;

// Keeps list order, so comparisons made with it check the sequence as well as the membership.
std::vector<int> ids(const CZRElementList& list) {
    std::vector<int> out;
    for (const SAA_Elem& e : list.elements()) {
        out.push_back(e.w[SAA_ELEM_ID_WORD]);
    }
    return out;
}

// Matches the function name plus a space at the start of a log line, so a longer function name
// that merely begins the same way is not counted.
int callsOf(const Session& s, const std::string& function) {
    int n = 0;
    for (const std::string& line : s.callLog()) {
        n += line.rfind(function + " ", 0) == 0 ? 1 : 0;
    }
    return n;
}

TEST(CZRContext, StartsQuietOffWithoutIconOrDialogMode) {
    CZRContext ctx;
    EXPECT_EQ(ctx.quiet, 0);
    EXPECT_FALSE(zrNamesElement(ctx.icon));
    EXPECT_EQ(ctx.dialogMode, 0);
}

TEST(CZRContext, QuietSwitchDropsMessagesWithoutTouchingTheHost) {
    Session s;
    CZRContext ctx;
    EXPECT_EQ(ctx.showStatus("before render", SAA_STATUS_INFO), SAA_SUCCESS);

    s.setCallLog(true);
    ctx.setQuiet(true);  // render begin
    EXPECT_EQ(ctx.showStatus("while rendering", SAA_STATUS_ERROR), 0);
    EXPECT_EQ(callsOf(s, "SAA_statusBarSet"), 0);
    ctx.setQuiet(false);  // render end
    EXPECT_EQ(ctx.showStatus("after render", SAA_STATUS_WARNING), SAA_SUCCESS);

    // The dropped message must not turn up later either: switching quiet off does not replay what
    // was shown while it was on.
    EXPECT_EQ(s.countStatus("before render", SAA_STATUS_INFO), 1);
    EXPECT_EQ(s.countStatus("while rendering"), 0);
    EXPECT_EQ(s.countStatus("after render", SAA_STATUS_WARNING), 1);
}

TEST(CZRContext, ShowStatusPassesTheHostsRefusalOn) {
    Session s;
    CZRContext ctx;
    // The number says which coming call of that function is refused; 1 is the very next one.
    s.failCall("SAA_statusBarSet", 1);
    EXPECT_NE(ctx.showStatus("refused", SAA_STATUS_INFO), SAA_SUCCESS);
}

TEST(ModelTypeMask, BitsSelectTheTableEntries) {
    // Bits are positions in a table of types, not type numbers. Types 0 to 2 sit at their own
    // bits, but type 3 has none, so bit 3 selects type 4 and bit 9 selects type 10. Bit 10 lies
    // past the table and selects nothing.
    const struct {
        int mask;
        std::vector<int> types;
    } cases[] = {
        {0, {}},
        {1 << 0, {0}},
        {1 << 3, {4}},
        {SAA_MODEL_MESH_MASK, {1, 2, 4, 10}},
        {0x3FF, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}},
        {1 << 10, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> selected;
        // Runs one past the highest type in the table, so a mask that wrongly accepts type 11 is
        // noticed too.
        for (int type = 0; type <= 11; ++type) {
            if (zrMaskSelectsModelType(c.mask, type)) {
                selected.push_back(type);
            }
        }
        EXPECT_EQ(selected, c.types) << "mask " << c.mask;
    }
}

// A material (not a model), models of host types 3 and 4, and three meshes named "target":
// the first two differ from the third in prefix and revision.
class ElementListTest : public ::testing::Test {
protected:
    // Creation order is part of the fixture: the scene model test expects the models back in
    // exactly this sequence. Add new elements with that expectation in mind.
    ElementListTest() {
        material = zrhost::createElementOfChapter(s, "shiny", SAA_CHAPTER_MATERIAL);
        spline = zrhost::createModelOfType(s, "target", SAA_MODEL_SPLINE);
        nurbs = zrhost::createModelOfType(s, "surface", SAA_MODEL_NURBS);
        first = s.createCube("target", 1.0f);
        s.setPrefix(first, "p1");
        s.setRevision(first, 2);
        second = s.createCube("target", 1.0f);
        s.setPrefix(second, "p2");
        s.setRevision(second, 5);
        exact = s.createCube("target", 1.0f);
        s.setPrefix(exact, "want");
        s.setRevision(exact, 7);
        other = s.createNull("other");
    }
    static int id(const SAA_Elem& e) { return Session::id(e); }

    Session s;
    SAA_Elem material, spline, nurbs, first, second, exact, other;
};

TEST_F(ElementListTest, FromSelectionFiltersByTypeMask) {
    s.select({material, spline, nurbs, first, other});
    // Mask 0 means no filter and keeps even the material. With any bit set in these cases the
    // material goes, and so does the spline, whose host type 3 has no bit. The mesh mask also
    // covers type 4, which is why the NURBS model stays beside the cube.
    const struct {
        int mask;
        std::vector<int> kept;
    } cases[] = {
        {0, {id(material), id(spline), id(nurbs), id(first), id(other)}},
        {1 << 3, {id(nurbs)}},
        {SAA_MODEL_MESH_MASK, {id(nurbs), id(first)}},
        {1 << 0, {id(other)}},
        {1 << 9, {}},
    };
    // One list serves all the cases, so each fromSelection must replace the previous contents
    // rather than add to them.
    CZRElementList list(s.scene());
    for (const auto& c : cases) {
        EXPECT_TRUE(list.fromSelection(c.mask)) << "mask " << c.mask;
        EXPECT_EQ(ids(list), c.kept) << "mask " << c.mask;
    }
}

TEST_F(ElementListTest, FromSelectionFailures) {
    CZRElementList list(s.scene());
    // Nothing selected is a success with an empty list, unlike the refused calls below, which
    // return false.
    s.select({});
    EXPECT_TRUE(list.fromSelection(SAA_MODEL_MESH_MASK));
    EXPECT_TRUE(list.empty());

    // The NURBS model is placed second so that the second chapter read in the filter is its own.
    s.select({material, nurbs, spline, first});
    // A refusal while counting or fetching leaves no elements at all; only a refusal during
    // filtering leaves a partly filtered list.
    s.failCall("SAA_selectlistGetNbElements", 1);
    EXPECT_FALSE(list.fromSelection(0));
    EXPECT_TRUE(list.empty());

    s.failCall("SAA_selectlistGetElements", 1);
    EXPECT_FALSE(list.fromSelection(0));
    EXPECT_TRUE(list.empty());

    // The material is dropped, then the chapter read of the NURBS model fails: what was
    // filtered so far stays.
    s.failCall("SAA_elementGetChapter", 2);
    EXPECT_FALSE(list.fromSelection(1 << 3));
    EXPECT_EQ(ids(list), (std::vector<int>{id(nurbs), id(spline), id(first)}));

    // Here the chapter reads succeed, the material is dropped, and the first type read, on the
    // NURBS model, fails. That model and the two after it stay unfiltered, so callers must check
    // the return value before relying on the types.
    s.failCall("SAA_modelGetType", 1);
    EXPECT_FALSE(list.fromSelection(1 << 3));
    EXPECT_EQ(ids(list), (std::vector<int>{id(nurbs), id(spline), id(first)}));
}

TEST_F(ElementListTest, FromSceneModelsAndRelations) {
    CZRElementList list(s.scene());
    EXPECT_TRUE(list.fromSceneModels());
    // The material is absent because it is not a model; the rest follow in creation order.
    EXPECT_EQ(ids(list), (std::vector<int>{id(spline), id(nurbs), id(first), id(second), id(exact),
                                           id(other)}));
    s.failCall("SAA_sceneGetModels", 1);
    EXPECT_FALSE(list.fromSceneModels());
    EXPECT_TRUE(list.empty());

    // Every kind counts; the list holds the first elements of the relations ending at the
    // element.
    s.relate(first, SAA_REL_GRAVITY, other);
    s.relate(material, SAA_REL_MATERIAL, other);
    // Runs the other way: "other" is its first element, so "second" must not appear in the list
    // for "other".
    s.relate(other, SAA_REL_OBSTACLE, second);
    EXPECT_TRUE(list.fromRelations(other));
    EXPECT_EQ(ids(list), (std::vector<int>{id(first), id(material)}));
    // An element at which no relation ends gives success and an empty list.
    EXPECT_TRUE(list.fromRelations(nurbs));
    EXPECT_TRUE(list.empty());

    EXPECT_TRUE(list.fromRelations(other));
    s.failCall("SAA_relationGetElementsExtended", 1);
    EXPECT_FALSE(list.fromRelations(other));
    EXPECT_TRUE(list.empty());
    s.failCall("SAA_relationGetNbElementsExtended", 1);
    EXPECT_FALSE(list.fromRelations(other));
}

TEST_F(ElementListTest, FindTakesTheFirstEqualNameWhateverPrefixAndRevision) {
    CZRElementList list(s.scene());
    EXPECT_EQ(list.find("want", "target", 7, SAA_MODEL_MESH_MASK), -1);  // empty list

    // Indices in the list are material 0, spline 1, other 2, first 3, second 4 and exact 5; the
    // expected values below refer to these.
    s.select({material, spline, other, first, second, exact});
    ASSERT_TRUE(list.fromSelection(0));
    // In find a mask of 0 selects no type and so finds nothing, whereas fromSelection takes 0 as
    // no filter. The name must match in full: "targe" does not find "target".
    const struct {
        const char* prefix;
        const char* name;
        int revision;
        int mask;
        int index;
    } cases[] = {
        // The exact match comes last; the first mesh of that name wins.
        {"want", "target", 7, SAA_MODEL_MESH_MASK, 3},
        {"", "target", 0, SAA_MODEL_MESH_MASK, 3},
        // Every bit: the spline before it is still skipped, host type 3 has no bit.
        {"", "target", 0, 0x3FF, 3},
        {"", "target", 0, 1 << 0, -1},
        {"", "other", 0, 1 << 0, 2},
        {"", "other", 0, SAA_MODEL_MESH_MASK, -1},
        {"", "shiny", 0, 0x3FF, -1},  // not a model
        {"want", "target", 7, 0, -1},
        {"want", "targe", 7, SAA_MODEL_MESH_MASK, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(list.find(c.prefix, c.name, c.revision, c.mask), c.index)
            << c.prefix << "/" << c.name << " mask " << c.mask;
    }

    // Removing "first" moves "second" from index 4 to 3, so the same search returns the same
    // number for a different element. Indices held across an erase are stale.
    list.erase(3);
    EXPECT_EQ(list.find("want", "target", 7, SAA_MODEL_MESH_MASK), 3);
    EXPECT_EQ(list[3].w[SAA_ELEM_ID_WORD], id(second));

    // "other" sits at index 2 and was found above, but a refused chapter or type read makes find
    // answer -1. That result therefore does not prove the element is absent.
    s.failCall("SAA_elementGetChapter", 1);
    EXPECT_EQ(list.find("", "other", 0, 1 << 0), -1);
    s.failCall("SAA_modelGetType", 1);
    EXPECT_EQ(list.find("", "other", 0, 1 << 0), -1);
}

TEST_F(ElementListTest, EraseAndClear) {
    s.select({first, second, exact});
    CZRElementList list(s.scene());
    ASSERT_TRUE(list.fromSelection(0));
    // An index past the end is ignored and the three elements stay.
    list.erase(7);
    EXPECT_EQ(list.size(), 3u);
    list.erase(1);
    EXPECT_EQ(ids(list), (std::vector<int>{id(first), id(exact)}));
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST_F(ElementListTest, MatchElementModes) {
    const SAA_Scene scene = s.scene();
    // The mode is a set of bits: 1 compares the prefix, 2 the name and 4 the revision. Revision 6
    // against 7 fails in mode 7 but passes in mode 3, which leaves the revision out. Mode 0
    // compares nothing and matches.
    const struct {
        const char* prefix;
        const char* name;
        int revision;
        int mode;
        bool match;
    } cases[] = {
        {"want", "target", 7, 7, true}, {"want", "target", 6, 7, false},
        {"want", "target", 6, 3, true}, {"wand", "target", 0, 3, false},  // same length, other text
        {"wan", "target", 0, 1, false}, {"x", "tarGet", 0, 2, false},     // case counts
        {"x", "target", 0, 2, true},    {"", "", 0, 2, false},            // lengths differ
        {"", "", 7, 4, true},                                             // revision only
        {"", "", 0, 0, true},
    };
    for (const auto& c : cases) {
        // Sizes passed to matchElement include the terminating zero: 5 for "want" and 7 for
        // "target".
        const int prefixSize = static_cast<int>(std::string(c.prefix).size()) + 1;
        const int nameSize = static_cast<int>(std::string(c.name).size()) + 1;
        EXPECT_EQ(
            matchElement(scene, exact, prefixSize, c.prefix, nameSize, c.name, c.revision, c.mode),
            c.match)
            << c.prefix << "/" << c.name << " rev " << c.revision << " mode " << c.mode;
    }

    // An empty name compares lengths only.
    const SAA_Elem unnamed = s.createNull("");
    EXPECT_TRUE(matchElement(scene, unnamed, 1, "", 1, "", 0, 2));

    // Lengths are compared before any text is read.
    s.setCallLog(true);
    EXPECT_FALSE(matchElement(scene, exact, 1, "", 3, "ab", 0, 2));
    EXPECT_EQ(callsOf(s, "SAA_elementGetName"), 0);

    // The arguments would match in each of these three calls, so false can only come from the
    // refused read.
    s.failCall("SAA_elementGetName", 1);
    EXPECT_FALSE(matchElement(scene, exact, 1, "", 7, "target", 0, 2));
    s.failCall("SAA_elementGetPrefix", 1);
    EXPECT_FALSE(matchElement(scene, exact, 5, "want", 7, "target", 0, 3));
    s.failCall("SAA_elementGetRevision", 1);
    EXPECT_FALSE(matchElement(scene, exact, 1, "", 1, "", 7, 4));
}

}  // namespace
