// One host call failing while the particle system computes: a member record, a mailbox or a
// curve the host refuses is said, and the run computes again from what it reads at its next
// update, writing the frames a run without the failure writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "particles/tests/members_test_util.h"
#include "particles/zr_spark_records.h"

namespace {

using membertest::MemberSessionTest;

class SparksHostFaultTest : public MemberSessionTest {
protected:
    struct Outcome {
        std::map<std::string, std::vector<char>> frames;
        std::vector<uint8_t> lists;
        std::vector<zrhost::HostCallCount> calls;
        long base = 0;
    };

    // A particle system over frames 1 to 5 with gravity and a floor, a type, a sphere source
    // emitting it, frames 1 to 5 played, and one more update at frame 5. failAt counts from the
    // particle system's apply; 0 fails nothing.
    Outcome run(long failAt) {
        s.close();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        s.setFrameRate(30.0f);
        s.setRange(1, 100);
        s.setFrame(1);
        s.clearStatusLog();
        Outcome out;
        s.setCallCounting(true);
        out.base = s.callSerial();
        if (failAt > 0) {
            s.failNthCall(failAt);
        }
        const int sparks = applySparks(5);
        // Gravity and a floor the sparks fall onto.
        const SAA_Elem gravity = s.createNull("gravity");
        s.setScaling(gravity, 1.0f, -981.0f, 1.0f);
        s.relate(gravity, SAA_REL_GRAVITY, s.icon(sparks));
        const SAA_Elem floor = s.createPlane("floor", 20.0f, 20.0f);
        s.setTranslation(floor, 0.0f, -0.5f, 0.0f);
        s.relate(floor, SAA_REL_OBSTACLE, s.icon(sparks));
        // The particle system is evaluated again after each announcement: a member it could
        // not read is listed for the source's dialog by then.
        const int type = applyType();
        s.eval(type);
        s.eval(sparks);
        const int source = applySource(5, 2, 0);
        s.eval(source);
        s.eval(sparks);
        s.play(1, 5);
        s.eval(sparks);
        s.clearFaults();
        out.calls = s.callCounts();
        out.lists = s.userData(s.icon(sparks), "ZR_KS");
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(f.path(), std::ios::binary);
            out.frames[f.path().filename().string()] =
                std::vector<char>(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
};

TEST_F(SparksHostFaultTest, AFailedReadWhileComputingIsSaidAndTheFramesComputedAgain) {
    const Outcome clean = run(0);
    ASSERT_EQ(clean.frames.size(), 5u);
    ASSERT_GT(clean.frames.at("Sparks.5.zrp").size(), 46u);
    const char* const member =
        "Cannot read a particle type or source: it is read again at the next update";
    const char* const curves =
        "Cannot read the curves of a particle type or source: they are read again at the next "
        "update";
    const char* const mailbox =
        "Cannot read the particle system's messages: its members are read again at the next "
        "update";
    const char* const control = "Cannot read a force control or obstacle at frame ";
    // The first call of each in the particle system's updates: the mailbox, then the
    // members' names and records, then their curves.
    const struct {
        const char* function;
        const char* message;
    } cases[] = {
        {"SAA_elementGetUserDataSize", mailbox}, {"SAA_elementGetUserData", mailbox},
        {"SAA_elementGetNameLength", member},    {"SAA_elementGetName", member},
        {"SAA_cusOperatorFcurveGet", curves},    {"SAA_fcurveEval", curves},
        {"SAA_elementIsValid", curves},          {"SAA_modelGetDeformationMatrix", control},
        {"SAA_matrixInvert", control},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        long first = 0;
        for (const zrhost::HostCallCount& n : clean.calls) {
            if (n.function == c.function && n.origin == "updateSparks") {
                first = n.first - clean.base;
            }
        }
        ASSERT_GT(first, 0);
        const Outcome failed = run(first);
        EXPECT_EQ(s.failedCall().origin, "updateSparks");
        EXPECT_EQ(s.countStatus(c.message, 2), 1);
        EXPECT_EQ(failed.lists, clean.lists);
        EXPECT_EQ(failed.frames, clean.frames);
    }
}

// A read the host keeps refusing does not stop the run: the second update computes from what
// it read, as said. A mailbox the host lost is made again; lost after a frame was computed, it
// keeps that frame until a refresh starts the run anew.
TEST_F(SparksHostFaultTest, AReadThatKeepsFailingStillComputesTheRun) {
    const int sparks = applySparks(5);
    const int type = applyType();
    s.eval(type);
    const int source = applySource(5, 2, 0);
    s.eval(source);
    s.eval(sparks);
    s.removeUserData(s.icon(type), ZR_KS_PARTICLE_DATA);
    s.removeUserData(s.icon(sparks), ZR_MESSAGE);
    s.clearStatusLog();
    s.play(1, 5);
    EXPECT_EQ(s.countStatus("Cannot read the particle system's messages: its members are read "
                            "again, the frames computed are kept",
                            2),
              1);
    EXPECT_TRUE(s.hasUserData(s.icon(sparks), ZR_MESSAGE));
    EXPECT_FALSE(std::filesystem::exists(folder + "Sparks.2.zrp"));
    std::vector<uint8_t> refresh(12, 0);
    zrPutI32(refresh.data(), MSG_REFRESH, kZRNativeOrder);
    s.setUserData(s.icon(sparks), ZR_MESSAGE, refresh);
    s.play(1, 5);
    EXPECT_GE(s.countStatus(
                  "Cannot read a particle type or source: it is read again at the next update", 2),
              1);
    for (int f = 2; f <= 5; ++f) {
        EXPECT_TRUE(std::filesystem::exists(folder + "Sparks." + std::to_string(f) + ".zrp")) << f;
    }
}

// At a scene's close the source posts its removal; a post the host refuses leaves the particle
// system without its mailbox. It reads its members again but keeps the frames it computed:
// starting anew with its members going away would rewrite every one of them.
TEST_F(SparksHostFaultTest, AMessageLostAtCloseKeepsTheFramesComputed) {
    const Outcome clean = run(0);
    ASSERT_EQ(clean.frames.size(), 5u);
    // The source was made last, so its cleanup runs first: its post is the first store.
    s.clearStatusLog();
    s.failCall("SAA_elementSetUserData", 1);
    s.close();
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot store the user data ZR_MESSAGE", 2), 1);
    EXPECT_EQ(s.countStatus("Cannot read the particle system's messages: its members are read "
                            "again, the frames computed are kept, and no frame is computed until "
                            "the particle system is refreshed",
                            2),
              1);
    std::map<std::string, std::vector<char>> frames;
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(f.path(), std::ios::binary);
        frames[f.path().filename().string()] =
            std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(frames, clean.frames);
}

// A message lost while frames are computed: nothing computed is rewritten, no frame past them
// is computed from the members read again, and a refresh computes the run anew.
TEST_F(SparksHostFaultTest, AMessageLostAfterFramesWaitsForARefresh) {
    const Outcome clean = run(0);
    const int sparks = s.instances().front();
    const SAA_Elem icon = s.icon(sparks);
    s.setFrame(3);
    s.eval(sparks);
    std::filesystem::remove(folder + "Sparks.4.zrp");
    s.removeUserData(icon, ZR_MESSAGE);
    s.clearStatusLog();
    s.eval(sparks);
    s.play(1, 5);
    EXPECT_EQ(s.countStatus("the frames computed are kept", 2), 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "Sparks.4.zrp"));
    std::vector<uint8_t> refresh(12, 0);
    zrPutI32(refresh.data(), MSG_REFRESH, kZRNativeOrder);
    s.setUserData(icon, ZR_MESSAGE, refresh);
    s.eval(sparks);
    s.play(1, 5);
    std::ifstream in(folder + "Sparks.4.zrp", std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}),
              clean.frames.at("Sparks.4.zrp"));
}

}  // namespace
