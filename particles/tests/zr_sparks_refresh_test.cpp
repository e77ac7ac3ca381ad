// The refresh operator and the lookup of the live particle system that every member uses.
#include <gtest/gtest.h>

#include <algorithm>

#include "particles/tests/members_test_util.h"

namespace {

using membertest::MemberSessionTest;

constexpr const char* kNotFound = "No ZR_Sparks found in scene!!!\n";
constexpr const char* kLookupFailed = "Error finding ZR_Sparks in scene!!!\n";
constexpr const char* kNotRefreshed = "Cannot refresh ZR_Sparks!!!\n";

class SparksRefreshTest : public MemberSessionTest {};

// The operator's info line is expected even though the apply is refused, so reporting its name and
// version must not depend on finding a particle system.
TEST_F(SparksRefreshTest, WithoutParticleSystemRefreshIsRefused) {
    const int ctx = s.apply("ZR_SparksRefresh");
    EXPECT_FALSE(s.instanceExists(ctx));
    EXPECT_EQ(s.countStatus(kNotFound, SAA_STATUS_ERROR), 1);
    EXPECT_EQ(
        s.countStatus("Name: ZR_SparksRefresh, Module: Actor, Version: 1.00", SAA_STATUS_INFO), 1);
}

TEST_F(SparksRefreshTest, PostsRefreshToTheParticleSystem) {
    const int sparks = applyMailboxSparks(0, 0);
    const int ctx = s.apply("ZR_SparksRefresh");
    EXPECT_TRUE(s.instanceExists(ctx));
    expectMessage(sparks, MSG_REFRESH, 0, 0);
    EXPECT_EQ(s.countStatus("ZR_Sparks", SAA_STATUS_ERROR), 0);
    s.remove(ctx);
    EXPECT_FALSE(s.instanceExists(ctx));
}

TEST_F(SparksRefreshTest, TheParticleSystemRunsAgainAtOnce) {
    const int sparks = applySparks(5);
    s.play(3);
    // Drops what the three played frames logged, so the search below sees only what the apply
    // itself caused.
    s.clearEvents();
    s.apply("ZR_SparksRefresh");
    const std::vector<std::string> events = s.events();
    // rfind with position 0 matches only at the start of the string, so this is a prefix test that
    // ignores the rest of the entry.
    const auto init = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("initSparksRefresh", 0) == 0;
    });
    ASSERT_NE(init, events.end());
    // The trailing space ends the number: without it, context 1 would also match the updates of
    // context 12.
    const std::string update = "updateSparks " + std::to_string(sparks) + " ";
    // The search starts at the refresh's own entry, so an update logged before it does not count.
    EXPECT_TRUE(std::any_of(init, events.end(),
                            [&](const std::string& e) { return e.rfind(update, 0) == 0; }));
    // The particle system read its mailbox and emptied it.
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
    EXPECT_EQ(s.countStatus(kNotFound), 0);
}

TEST_F(SparksRefreshTest, ACleanedParticleSystemCountsAsGone) {
    const int sparks = applySparks(5);
    s.remove(sparks, true);  // its element stays listed, marked cleaned
    // Shows the instance is still listed, so the refusal below comes from the cleaned mark and not
    // from an empty list.
    ASSERT_EQ(s.instanceCount("ZR_Sparks"), 1);
    const int ctx = s.apply("ZR_SparksRefresh");
    EXPECT_FALSE(s.instanceExists(ctx));
    EXPECT_EQ(s.countStatus(kNotFound, SAA_STATUS_ERROR), 1);
}

TEST_F(SparksRefreshTest, OnlyTheFirstParticleSystemIsLookedAt) {
    const int first = applyMailboxSparks(0, 0);
    const int second = s.apply("ZR_Sparks");
    // Empties the second mailbox so that the MSG_NONE checks below can only fail through a refresh
    // posted to the wrong system.
    clearMailbox(second);

    s.apply("ZR_SparksRefresh");
    expectMessage(first, MSG_REFRESH, 0, 0);
    EXPECT_EQ(mailbox(second).code, MSG_NONE);

    clearMailbox(first);
    // Marks the first system cleaned by hand while the second stays live. The lookup must refuse
    // and not move on to the second.
    s.setUserData(s.icon(first), ZR_KS_CLEANED, membertest::intBytes(1));
    const int ctx = s.apply("ZR_SparksRefresh");
    EXPECT_FALSE(s.instanceExists(ctx));
    EXPECT_EQ(mailbox(second).code, MSG_NONE);
    EXPECT_EQ(s.countStatus(kNotFound, SAA_STATUS_ERROR), 1);
}

TEST_F(SparksRefreshTest, HostFailuresRefuseWithTheirMessage) {
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {{"SAA_cusOperatorGetNbInstances", kLookupFailed},
                          {"SAA_cusOperatorGetInstances", kLookupFailed},
                          {"SAA_updatelistEvalElement", kNotRefreshed}};
    applyMailboxSparks(0, 0);
    for (const Case& c : cases) {
        // Two cases expect the same text, so without this the second of them would count 2
        // messages.
        s.clearStatusLog();
        s.failCall(c.call, 1);
        const int ctx = s.apply("ZR_SparksRefresh");
        s.clearFaults();
        EXPECT_FALSE(s.instanceExists(ctx)) << c.call;
        EXPECT_EQ(s.countStatus(c.message, SAA_STATUS_ERROR), 1) << c.call;
    }
}

// The sanitizer build reports the operator as leaked when its cleanup loses it.
TEST_F(SparksRefreshTest, CleanupFreesTheOperatorWhenTheHostCannotGiveItBack) {
    applyMailboxSparks(0, 0);
    const int ctx = s.apply("ZR_SparksRefresh");
    ASSERT_TRUE(s.instanceExists(ctx));
    // Set after the apply succeeded, so only the cleanup meets the failure. The check below shows
    // that the instance is gone, not that its memory was freed.
    s.failEveryCall("SAA_customContextGetInstanceData");
    s.remove(ctx);
    s.clearFaults();
    EXPECT_FALSE(s.instanceExists(ctx));
}

}  // namespace
