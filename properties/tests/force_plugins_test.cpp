// The force plug-ins and the refresh command through the host: the controls they leave in
// the scene, and the messages that reach the selected simulations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"
#include "framework/zr_user_data.h"
#include "zrhost/session.h"

namespace {

using zrhost::Session;

const bool kBigHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

std::vector<uint8_t> intBytes(int32_t v) {
    return TestBytes(kBigHost).i32(v).b;
}

std::vector<uint8_t> messageBytes(int32_t code, int32_t a, int32_t b) {
    return TestBytes(kBigHost).i32(code).i32(a).i32(b).b;
}

class ForcePluginsTest : public ::testing::Test {
protected:
    ForcePluginsTest() {
        s.loadLibrary("ZR_Common", ZR_COMMON_LIBRARY);
        s.loadDefinitions(ZR_COMMON_DEFINITIONS);
    }
    ~ForcePluginsTest() override { s.close(); }

    int modelType(const SAA_Elem& e) const {
        const SAA_Scene scene = s.scene();
        int type = -1;
        SAA_modelGetType(&scene, &e, &type);
        return type;
    }

    Session s;
};

TEST_F(ForcePluginsTest, ElectricAndMagneticMakeTaggedForceControls) {
    struct Case {
        const char* op;
        const char* control;
        int32_t tag;
    };
    for (const Case& c : {Case{"ZR_Electric", "Electric", 0}, Case{"ZR_Magnetic", "Magnetic", 1}}) {
        SCOPED_TRACE(c.op);
        const int ctx = s.apply(c.op);
        EXPECT_EQ(s.countStatus(std::string("Name: ") + c.op + ", Module: Actor, Version: 1.00", 1),
                  1);
        // The command is done once applied; the control stays in the scene.
        EXPECT_FALSE(s.instanceExists(ctx));
        const SAA_Elem control = s.find(c.control);
        ASSERT_TRUE(s.exists(control));
        EXPECT_EQ(modelType(control), SAA_MODEL_DYNAMIC_CONTROL);
        EXPECT_EQ(control.w[1], 2);
        bool foreign = true;
        EXPECT_EQ(s.userData(control, ZR_FORCE_TYPE_DATA, &foreign), intBytes(c.tag));
        EXPECT_FALSE(foreign);
        EXPECT_EQ(getIntUserData(s.scene(), control, ZR_FORCE_TYPE_DATA, -1), c.tag);
    }
    EXPECT_EQ(s.modelCount(), 2);

    // A loaded scene keeps its controls and makes no new ones.
    const std::string file = std::string(ZR_COMMON_TMP) + "/controls.scene";
    s.save(file);
    s.close();
    s.load(file);
    EXPECT_EQ(s.modelCount(), 2);
    EXPECT_EQ(getIntUserData(s.scene(), s.find("Magnetic"), ZR_FORCE_TYPE_DATA, -1), 1);
}

TEST_F(ForcePluginsTest, AControlThatCannotBeMadeOrTaggedIsNotLeftBehind) {
    for (const char* function : {"SAA_dynamicControlCreate", "SAA_elementSetUserData"}) {
        SCOPED_TRACE(function);
        s.failCall(function, 1);
        const int ctx = s.apply("ZR_Magnetic");
        s.clearFaults();
        EXPECT_FALSE(s.instanceExists(ctx));
        // An untagged control would act as the host's own force.
        EXPECT_EQ(s.modelCount(), 0);
    }
}

TEST_F(ForcePluginsTest, AControlTheHostWouldNotNameIsKeptAndSaidSo) {
    s.failCall("SAA_elementSetName", 1);
    s.apply("ZR_Electric");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot name the control Electric", 2), 1);
    EXPECT_EQ(s.modelCount(), 1);
}

class RefreshTest : public ForcePluginsTest {
protected:
    RefreshTest() {
        s.loadLibrary("ZR_Receiver", ZR_RECEIVER_LIBRARY);
        s.loadDefinitions(ZR_RECEIVER_DEFINITIONS);
        first = s.apply("ZR_Receiver");
        second = s.apply("ZR_Receiver");
        plain = s.createCube("Plain", 1.0f);
        // A model with a mailbox that no operator reads, and one whose block is empty.
        mailbox = s.createNull("Mailbox");
        s.setUserData(mailbox, ZR_MESSAGE, intBytes(0));
        emptyBlock = s.createNull("EmptyBlock");
        s.setUserData(emptyBlock, ZR_MESSAGE, {});
        s.clearEvents();
    }

    int received(int ctx) const {
        return getIntUserData(s.scene(), s.icon(ctx), "RECEIVED_COUNT", 0);
    }

    int first = 0, second = 0;
    SAA_Elem plain, mailbox, emptyBlock;
};

TEST_F(RefreshTest, EverySelectedElementWithAMailboxIsRefreshedAndEvaluated) {
    s.select({s.icon(second), plain, emptyBlock, mailbox, s.icon(first)});
    s.apply("ZR_ForceSimulation");
    EXPECT_EQ(s.countStatus("Name: ZR_ForceSimulation, Module: Actor, Version: 1.01", 1), 1);
    EXPECT_EQ(s.countStatus("No plugin selected."), 0);
    EXPECT_EQ(s.countStatus("Cannot refresh plugin!"), 0);
    EXPECT_EQ(s.countStatus("Refreshed 3 of the 5 selected elements", 2), 1);

    // Each simulation was evaluated, in selection order, and took MSG_REFRESH out of its
    // mailbox during that evaluation.
    std::vector<std::string> updates;
    for (const std::string& e : s.events()) {
        if (e.rfind("updateReceiver", 0) == 0) {
            updates.push_back(e);
        }
    }
    EXPECT_EQ(updates,
              (std::vector<std::string>{"updateReceiver " + std::to_string(second) + " 2",
                                        "updateReceiver " + std::to_string(first) + " 2"}));
    for (int ctx : {first, second}) {
        EXPECT_EQ(received(ctx), 1);
        EXPECT_EQ(getIntUserData(s.scene(), s.icon(ctx), "RECEIVED", 0), 1);
        EXPECT_EQ(s.userData(s.icon(ctx), ZR_MESSAGE), intBytes(0));
    }
    // A mailbox nobody empties keeps the message; the others are left alone.
    EXPECT_EQ(s.userData(mailbox, ZR_MESSAGE), messageBytes(1, 0, 0));
    EXPECT_TRUE(s.userData(emptyBlock, ZR_MESSAGE).empty());
    EXPECT_FALSE(s.hasUserData(plain, ZR_MESSAGE));
}

TEST_F(RefreshTest, NoSimulationSelectedIsRefused) {
    for (const std::vector<SAA_Elem>& selection :
         {std::vector<SAA_Elem>{}, std::vector<SAA_Elem>{plain, emptyBlock}}) {
        s.clearStatusLog();
        s.select(selection);
        const int ctx = s.apply("ZR_ForceSimulation");
        EXPECT_FALSE(s.instanceExists(ctx));
        EXPECT_EQ(s.countStatus("No plugin selected.\n", 3), 1);
        EXPECT_TRUE(s.userData(emptyBlock, ZR_MESSAGE).empty());
    }
    EXPECT_EQ(received(first) + received(second), 0);
}

TEST_F(RefreshTest, AFailedPostIsReportedAndTheOthersStillGetTheirs) {
    // That simulation is still evaluated, with nothing to take out.
    s.select({s.icon(first), s.icon(second)});
    s.failCall("SAA_elementSetUserData", 1);
    s.apply("ZR_ForceSimulation");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot refresh plugin!\n", 3), 1);
    EXPECT_EQ(received(first), 0);
    EXPECT_EQ(received(second), 1);
}

TEST_F(RefreshTest, AFailedEvaluationStopsTheCommandAndWhatWasPostedStays) {
    s.select({s.icon(first), s.icon(second), mailbox});
    s.failCall("SAA_updatelistEvalElement", 2);
    s.apply("ZR_ForceSimulation");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot refresh plugin!\n", 3), 1);
    EXPECT_EQ(received(first), 1);
    EXPECT_EQ(received(second), 0);
    EXPECT_EQ(s.userData(s.icon(second), ZR_MESSAGE), messageBytes(1, 0, 0));
    EXPECT_EQ(s.userData(mailbox, ZR_MESSAGE), intBytes(0));
}

// The host answers a mailbox query it refuses as it answers an element without a mailbox:
// the count says that one simulation was not refreshed, as a warning (the status bar shows a
// line of level 1 as information only).
TEST_F(RefreshTest, AMailboxQueryTheHostRefusesShowsInTheCount) {
    s.select({s.icon(second), s.icon(first)});
    s.failCall("SAA_elementGetUserDataSize", 1);
    s.apply("ZR_ForceSimulation");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Refreshed 1 of the 2 selected elements", 2), 1);
    EXPECT_EQ(received(second), 0);
    EXPECT_EQ(received(first), 1);
}

}  // namespace
