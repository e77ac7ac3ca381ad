// The obstacle-properties editor as an artist drives it: a selection, the dialog's items,
// and the records it leaves on the obstacle models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"
#include "properties/obstacle_record.h"
#include "zrhost/session.h"
#include "zrhost/session_elements.h"

namespace {

using zrhost::Session;

enum {
    kDeformable = 12,
    kFriction = 13,
    kBounce = 15,
    kType = 17,
    kPrevious = 20,
    kNext = 21,
    kName = 22,
    kApply = 23,
    kList = 24
};

const bool kBigHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

std::vector<uint8_t> v1Bytes(bool big, float friction, float bounce, unsigned type,
                             unsigned deformable) {
    TestBytes t(big);
    t.u8(1).f32(friction).f32(bounce).u8(type).u8(deformable);
    return t.b;
}

std::vector<uint8_t> v2Bytes(bool big, float friction, float bounce, float reserved,
                             unsigned oneSided, unsigned type, unsigned deformable) {
    TestBytes t(big);
    t.u8(2).f32(friction).f32(bounce).f32(reserved).u8(oneSided).u8(type).u8(deformable);
    return t.b;
}

class ObstaclePropertiesTest : public ::testing::Test {
protected:
    ObstaclePropertiesTest() {
        s.loadLibrary("ZR_Common", ZR_COMMON_LIBRARY);
        s.loadDefinitions(ZR_COMMON_DEFINITIONS);
        fluid = s.createCube("Fluid", 1.0f);
        m1 = s.createCube("M1", 1.0f);
        m2 = s.createCube("M2", 1.0f);
        m3 = s.createCube("M3", 1.0f);
        plain = s.createCube("Plain", 1.0f);
        for (const SAA_Elem& m : {m1, m2, m3}) {
            s.relate(m, SAA_REL_OBSTACLE, fluid);
        }
        // M2 carries a version-1 record, M3 a version-2 record written in the other order.
        s.setUserData(m2, ZR_OBSTACLE_DATA, v1Bytes(kBigHost, 0.25f, 0.75f, 2, 0));
        s.setUserData(m3, ZR_OBSTACLE_DATA, v2Bytes(!kBigHost, 0.5f, 0.125f, 6.5f, 0, 3, 1), true);
    }
    ~ObstaclePropertiesTest() override { s.close(); }

    float number(int ctx, int item) const { return std::stof(s.itemValue(ctx, item)); }

    // What the dialog shows: friction, bounce, type entry, deformable check, name.
    void expectShown(int ctx, float friction, float bounce, int type, int deformable,
                     const std::string& name) const {
        EXPECT_EQ(number(ctx, kFriction), friction);
        EXPECT_EQ(number(ctx, kBounce), bounce);
        EXPECT_EQ(s.itemValue(ctx, kType), std::to_string(type));
        EXPECT_EQ(s.itemValue(ctx, kDeformable), std::to_string(deformable));
        EXPECT_EQ(s.itemValue(ctx, kName), name);
    }

    std::vector<int> selectedIds() const {
        std::vector<int> ids;
        for (const SAA_Elem& e : s.selection()) {
            ids.push_back(Session::id(e));
        }
        return ids;
    }

    Session s;
    SAA_Elem fluid, m1, m2, m3, plain;
};

TEST_F(ObstaclePropertiesTest, SimulationElementListsItsObstaclesAndRecordsAreWrittenAndEdited) {
    s.select({fluid});
    const int ctx = s.apply("ZR_ObstacleProperties");
    ASSERT_TRUE(s.dialogOpen(ctx));
    EXPECT_EQ(s.countStatus("Name: ZR_ObstacleProperties, Module: Model, Version: 1.00", 1), 1);
    EXPECT_EQ(s.itemValue(ctx, kList), "M1|M2|M3 [0]");
    EXPECT_FALSE(s.itemEnabled(ctx, kName));
    // The simulation left the selection; the shown obstacle joined it.
    EXPECT_EQ(selectedIds(), std::vector<int>{Session::id(m1)});
    expectShown(ctx, 1.0f, 1.0f, 1, 0, "M1");

    // Stepping shows each record and writes nothing; an obstacle without a record shows the
    // defaults again, not the values of the one shown before it.
    s.press(ctx, kNext);
    expectShown(ctx, 0.25f, 0.75f, 2, 0, "M2");
    EXPECT_EQ(selectedIds(), std::vector<int>{Session::id(m2)});
    s.press(ctx, kPrevious);
    expectShown(ctx, 1.0f, 1.0f, 1, 0, "M1");
    EXPECT_EQ(s.itemValue(ctx, kList), "M1|M2|M3 [0]");
    EXPECT_FALSE(s.hasUserData(m1, ZR_OBSTACLE_DATA));

    // Applying writes exactly the 11-byte version 1 in this machine's order.
    s.set(ctx, kFriction, "0.5");
    s.set(ctx, kBounce, "0.2");
    s.set(ctx, kType, "3");
    s.set(ctx, kDeformable, "1");
    s.press(ctx, kApply);
    bool foreign = true;
    EXPECT_EQ(s.userData(m1, ZR_OBSTACLE_DATA, &foreign), v1Bytes(kBigHost, 0.5f, 0.2f, 3, 1));
    EXPECT_FALSE(foreign);

    // The other byte order, version 2: read by its own layout, and written back as version 2
    // with its reserved value and one-sided flag.
    s.press(ctx, kPrevious);
    expectShown(ctx, 0.5f, 0.125f, 3, 1, "M3");
    EXPECT_EQ(s.itemValue(ctx, kList), "M1|M2|M3 [2]");
    s.set(ctx, kFriction, "0.0625");
    s.set(ctx, kDeformable, "0");
    s.press(ctx, kApply);
    EXPECT_EQ(s.userData(m3, ZR_OBSTACLE_DATA, &foreign),
              v2Bytes(kBigHost, 0.0625f, 0.125f, 6.5f, 0, 3, 0));
    EXPECT_FALSE(foreign);

    // Read back what was written, then edit again through the list and OK.
    s.press(ctx, kNext);
    expectShown(ctx, 0.5f, 0.2f, 3, 1, "M1");
    s.pick(ctx, kList, {2});
    expectShown(ctx, 0.0625f, 0.125f, 3, 0, "M3");
    s.pick(ctx, kList, {1});
    expectShown(ctx, 0.25f, 0.75f, 2, 0, "M2");
    s.set(ctx, kBounce, "0.5");
    s.ok(ctx);
    EXPECT_EQ(s.userData(m2, ZR_OBSTACLE_DATA), v1Bytes(kBigHost, 0.25f, 0.5f, 2, 0));
    EXPECT_EQ(s.userData(m3, ZR_OBSTACLE_DATA), v2Bytes(kBigHost, 0.0625f, 0.125f, 6.5f, 0, 3, 0));

    // The editor goes with its dialog and gives the simulation its selection back; the last
    // shown obstacle stays selected.
    EXPECT_FALSE(s.instanceExists(ctx));
    EXPECT_EQ(selectedIds(), (std::vector<int>{Session::id(m2), Session::id(fluid)}));

    // A second session of the editor reads the records the first one left.
    s.select({fluid});
    const int again = s.apply("ZR_ObstacleProperties");
    expectShown(again, 0.5f, 0.2f, 3, 1, "M1");
    s.press(again, kPrevious);
    expectShown(again, 0.0625f, 0.125f, 3, 0, "M3");
    s.cancel(again);
    EXPECT_FALSE(s.instanceExists(again));
}

TEST_F(ObstaclePropertiesTest, SelectedObstaclesAreListedInSelectionOrder) {
    const SAA_Elem control = zrhost::createModelOfType(s, "Control", SAA_MODEL_DYNAMIC_CONTROL);
    s.select({m3, plain, control, m1});
    const int ctx = s.apply("ZR_ObstacleProperties");
    ASSERT_TRUE(s.dialogOpen(ctx));
    // The plain model is nobody's obstacle; the control is no mesh and stays selected.
    EXPECT_EQ(s.itemValue(ctx, kList), "M3|M1 [0]");
    EXPECT_EQ(selectedIds(), (std::vector<int>{Session::id(control), Session::id(m3)}));
    s.press(ctx, kNext);
    EXPECT_EQ(s.itemValue(ctx, kName), "M1");
    s.press(ctx, kNext);
    EXPECT_EQ(s.itemValue(ctx, kName), "M3");
    s.cancel(ctx);
    EXPECT_EQ(selectedIds(), (std::vector<int>{Session::id(control), Session::id(m3),
                                               Session::id(plain), Session::id(m1)}));
}

TEST_F(ObstaclePropertiesTest, WithOneObstacleSteppingChangesNothing) {
    s.select({m2});
    const int ctx = s.apply("ZR_ObstacleProperties");
    EXPECT_EQ(s.itemValue(ctx, kList), "M2 [0]");
    s.setCallLog(true);
    for (int item : {kNext, kPrevious}) {
        s.press(ctx, item);
        expectShown(ctx, 0.25f, 0.75f, 2, 0, "M2");
    }
    // An emptied list selection comes back to the shown entry.
    s.pick(ctx, kList, {});
    EXPECT_EQ(s.itemValue(ctx, kList), "M2 [0]");
    for (const std::string& call : s.callLog()) {
        EXPECT_EQ(call.find("SAA_selectlistSetElements"), std::string::npos) << call;
    }
    s.cancel(ctx);
}

TEST_F(ObstaclePropertiesTest, NothingSuitableSelectedIsRefused) {
    const SAA_Elem empty = s.createNull("Empty");
    struct Case {
        std::vector<SAA_Elem> selection;
        const char* message;
    };
    const Case cases[] = {
        {{}, "No valid object selected!"},
        {{empty}, "No valid object selected!"},
        {{plain}, "No valid obstacle to display!"},
        {{plain, fluid}, "No valid obstacle to display!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        s.clearStatusLog();
        s.select(c.selection);
        const int ctx = s.apply("ZR_ObstacleProperties");
        EXPECT_EQ(s.countStatus(c.message, 1), 1);
        EXPECT_FALSE(s.instanceExists(ctx));
        EXPECT_EQ(s.selection().size(), c.selection.size());
    }
}

TEST_F(ObstaclePropertiesTest, HostFailuresInSetupAreFailures) {
    for (const char* function :
         {"SAA_relationGetNbElementsExtended", "SAA_relationGetElementsExtended",
          "SAA_selectlistGetElements", "SAA_elementGetNameLength", "SAA_dialogitemAddCallback"}) {
        SCOPED_TRACE(function);
        s.clearStatusLog();
        s.select({fluid});
        s.failCall(function, 1);
        const int ctx = s.apply("ZR_ObstacleProperties");
        s.clearFaults();
        EXPECT_FALSE(s.instanceExists(ctx));
        EXPECT_EQ(s.countStatus("No valid"), 0);
    }
}

TEST_F(ObstaclePropertiesTest, ASelectionThatCannotBeRestoredStillEndsTheEditor) {
    s.select({fluid});
    const int ctx = s.apply("ZR_ObstacleProperties");
    s.failCall("SAA_selectlistSetElements", 1);
    // The sanitizer build reports the instance if cleanup gives up before deleting it.
    s.cancel(ctx);
    s.clearFaults();
    EXPECT_FALSE(s.instanceExists(ctx));
    EXPECT_EQ(selectedIds(), std::vector<int>{Session::id(m1)});
}

TEST_F(ObstaclePropertiesTest, AStoreTheHostRefusesIsReported) {
    s.select({m2});
    const int ctx = s.apply("ZR_ObstacleProperties");
    s.set(ctx, kFriction, "0.125");
    s.failCall("SAA_elementSetUserData", 1);
    s.press(ctx, kApply);
    EXPECT_EQ(s.countStatus("Cannot set obstacle properties!", 1), 1);
    // OK still closes the dialog when its apply fails.
    s.failCall("SAA_elementSetUserData", 1);
    s.ok(ctx);
    EXPECT_EQ(s.countStatus("Cannot set obstacle properties!", 1), 2);
    EXPECT_FALSE(s.instanceExists(ctx));
}

TEST_F(ObstaclePropertiesTest, AnUnreadableTypeKeepsTheTypeAndSaysSo) {
    s.select({m2});
    const int ctx = s.apply("ZR_ObstacleProperties");
    s.set(ctx, kFriction, "0.5");
    s.failCall("SAA_pulldownGetSelected", 1);
    s.press(ctx, kApply);
    EXPECT_EQ(s.userData(m2, ZR_OBSTACLE_DATA), v1Bytes(kBigHost, 0.5f, 0.75f, 2, 0));
    EXPECT_EQ(s.countStatus("Can't read dialog item 17: its previous value is kept", 2), 1);
    s.cancel(ctx);
}

// One host call failing while Next shows M3 (the other byte order's version 2) after M2; the
// artist then clears the deformable check and applies. A failure of what only names or
// selects the obstacle still edits M3's own record; one that leaves the dialog without M3's
// record keeps the record as it was, never writing M2's values or the defaults onto it.
TEST_F(ObstaclePropertiesTest, AFailedShowNeverWritesAnotherRecord) {
    const std::vector<uint8_t> stored = v2Bytes(!kBigHost, 0.5f, 0.125f, 6.5f, 0, 3, 1);
    const std::vector<uint8_t> edited = v2Bytes(kBigHost, 0.5f, 0.125f, 6.5f, 0, 3, 0);
    const char* const which = "Cannot show which obstacle is edited";
    const char* const notShown = "Cannot show the obstacle's properties: an apply keeps its record";
    const struct {
        const char* function;
        int nth;
        const char* message;
        bool written;
    } cases[] = {
        {"SAA_selectlistSetElements", 1, which, true},  // M2 leaving the selection
        {"SAA_selectlistSetElements", 2, which, true},  // M3 joining it
        {"SAA_elementGetNameLength", 1, which, true},
        {"SAA_elementGetName", 1, which, true},
        {"SAA_dialogitemSetStringValue", 1, which, true},
        {"SAA_elementGetUserDataSize", 1, notShown, false},
        {"SAA_elementGetUserDataSize", 2, notShown, false},
        {"SAA_elementGetUserData", 1, notShown, false},
        {"SAA_dialogitemSetFloatValue", 1, notShown, false},
        {"SAA_dialogitemSetFloatValue", 2, notShown, false},
        {"SAA_pulldownSetSelected", 1, notShown, false},
        {"SAA_dialogitemSetStateValue", 1, notShown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.nth));
        s.setUserData(m3, ZR_OBSTACLE_DATA, stored, true);
        s.clearStatusLog();
        s.select({fluid});
        const int ctx = s.apply("ZR_ObstacleProperties");
        s.press(ctx, kNext);
        s.failCall(c.function, c.nth);
        s.press(ctx, kNext);
        s.clearFaults();
        s.set(ctx, kDeformable, "0");
        s.press(ctx, kApply);
        EXPECT_EQ(s.countStatus(c.message, 2), 1);
        bool foreign = false;
        EXPECT_EQ(s.userData(m3, ZR_OBSTACLE_DATA, &foreign), c.written ? edited : stored);
        EXPECT_EQ(foreign, !c.written);
        EXPECT_EQ(s.countStatus("Cannot set obstacle properties!", 1), c.written ? 0 : 1);
        // Shown again in full, the record is edited.
        s.press(ctx, kPrevious);
        s.press(ctx, kNext);
        s.set(ctx, kDeformable, "0");
        s.press(ctx, kApply);
        EXPECT_EQ(s.userData(m3, ZR_OBSTACLE_DATA), edited);
        s.cancel(ctx);
    }
}

TEST_F(ObstaclePropertiesTest, AListSelectionTheHostRefusesKeepsTheShownObstacle) {
    for (const char* function : {"SAA_textlistGetNbSelected", "SAA_textlistGetSelected"}) {
        SCOPED_TRACE(function);
        s.clearStatusLog();
        s.select({fluid});
        const int ctx = s.apply("ZR_ObstacleProperties");
        s.failCall(function, 1);
        s.pick(ctx, kList, {2});
        s.clearFaults();
        EXPECT_EQ(s.countStatus("Can't read dialog item 24: its previous value is kept", 2), 1);
        EXPECT_EQ(s.itemValue(ctx, kName), "M1");
        EXPECT_EQ(s.itemValue(ctx, kList), "M1|M2|M3 [0]");
        s.cancel(ctx);
    }
}

TEST_F(ObstaclePropertiesTest, AnObstacleTheListCannotTakeRefusesTheEditor) {
    s.select({fluid});
    s.failCall("SAA_textlistCreateItem", 2);
    const int ctx = s.apply("ZR_ObstacleProperties");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot list the obstacles", 3), 1);
    EXPECT_FALSE(s.instanceExists(ctx));
}

TEST_F(ObstaclePropertiesTest, ACutRecordShowsTheDefaultsOfWhatItLacks) {
    // Version, friction and half of bounce.
    std::vector<uint8_t> cut = v1Bytes(kBigHost, 0.375f, 0.75f, 2, 1);
    cut.resize(7);
    s.setUserData(m1, ZR_OBSTACLE_DATA, cut);
    s.setUserData(m2, ZR_OBSTACLE_DATA, {});
    s.select({m1, m2});
    const int ctx = s.apply("ZR_ObstacleProperties");
    expectShown(ctx, 0.375f, 1.0f, 1, 0, "M1");
    s.press(ctx, kNext);
    expectShown(ctx, 1.0f, 1.0f, 1, 0, "M2");
    s.press(ctx, kApply);
    EXPECT_EQ(s.userData(m2, ZR_OBSTACLE_DATA), v1Bytes(kBigHost, 1.0f, 1.0f, 1, 0));
    s.cancel(ctx);
}

}  // namespace
