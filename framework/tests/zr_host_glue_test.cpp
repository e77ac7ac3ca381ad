/*
 * Runs probe entries in a test host session and checks what the host sees when one of its calls is
 * refused or an entry throws. The fixture loads the probe library and its definitions; a test then
 * applies an operator, arranges the failure and reads the last status, the refused entries and the
 * counted messages.
 */
#include "framework/zr_host_glue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "zrhost/session.h"

namespace {

using zrhost::Session;

TEST(ZrGuard, AnyExceptionIsTheHostsFailureAndAStatusPassesThrough) {
    EXPECT_EQ(zrGuard([] { return SAA_REFUSED; }), SAA_REFUSED);
    EXPECT_EQ(zrGuard([]() -> int { throw std::bad_alloc(); }), SAA_FAILURE);
    EXPECT_EQ(zrGuard([]() -> int { throw std::runtime_error("x"); }), SAA_FAILURE);
    EXPECT_EQ(zrGuard([]() -> int { throw 7; }), SAA_FAILURE);
}

class HostGlueTest : public ::testing::Test {
protected:
    HostGlueTest() {
        s.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        s.loadDefinitions(ZR_PROBE_DEFINITIONS);
    }
    ~HostGlueTest() override { s.close(); }

    // Matches the start of a line, so text after the entry name does not matter.
    bool refused(const std::string& entry) const {
        for (const std::string& line : s.refusedEntries()) {
            if (line.rfind(entry, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    Session s;
};

TEST_F(HostGlueTest, ARefusedFetchIsTheEntrysAnswer) {
    const int ctx = s.apply("Probe");
    s.ok(ctx);
    s.failCall("SAA_customContextGetInstanceData", 1);
    s.eval(ctx);
    EXPECT_NE(s.lastStatus(), SAA_SUCCESS);
    EXPECT_EQ(s.countStatus("Probe update"), 0);
    // The refusal affected one evaluation only: this one succeeds with no further setup.
    s.eval(ctx);
    EXPECT_EQ(s.lastStatus(), SAA_SUCCESS);
    EXPECT_EQ(s.countStatus("Probe update"), 1);
}

TEST_F(HostGlueTest, SaveKeepsItsRecordOnlyWhileTheSceneIsWritten) {
    const int ctx = s.apply("Probe");
    s.ok(ctx);
    const std::string path = ::testing::TempDir() + "zr_host_glue_save.scn";
    s.save(path);
    EXPECT_FALSE(s.hasUserData(s.icon(ctx), "ZR_PROBE_SAVE"));
    EXPECT_FALSE(refused("saveProbe"));
    s.load(path);
    ASSERT_EQ(s.instances().size(), 1u);
    // The record is gone from the live scene after saving but present after loading, so it was
    // there while the file was written.
    EXPECT_TRUE(s.hasUserData(s.icon(s.instances()[0]), "ZR_PROBE_SAVE"));
    std::remove(path.c_str());

    // A record the host refuses makes the save fail.
    s.failCall("SAA_elementSetUserData", 1);
    s.save(path);
    EXPECT_TRUE(refused("saveProbe"));
    std::remove(path.c_str());
}

TEST_F(HostGlueTest, ThrowingEntriesAnswerFailureAndCleanupStillFrees) {
    const int ctx = s.apply("ThrowingProbe");
    s.eval(ctx);
    EXPECT_EQ(s.lastStatus(), SAA_FAILURE);
    s.remove(ctx);
    EXPECT_FALSE(s.instanceExists(ctx));
    EXPECT_TRUE(refused("cleanupThrowingProbe"));
    EXPECT_EQ(s.countStatus("Probe freed"), 1);
}

TEST_F(HostGlueTest, CleanupFreesThroughTheRegistryWhenTheHostRefuses) {
    const int ctx = s.apply("Probe");
    s.ok(ctx);
    // With the instance data refused, cleanup must find the data another way and still free it
    // exactly once.
    s.failCall("SAA_customContextGetInstanceData", 1);
    s.remove(ctx);
    EXPECT_FALSE(s.instanceExists(ctx));
    EXPECT_FALSE(refused("cleanupProbe"));
    EXPECT_EQ(s.countStatus("Probe freed"), 1);
}

}  // namespace
