// The particle-type operator as an artist drives it: its dialog, the record it keeps, and
// what it tells the particle system when it is created, changed and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "particles/tests/members_test_util.h"
#include "particles/zr_spark_records.h"
#include "zrhost/session_geometry.h"

namespace {

using membertest::intData;
using membertest::MemberSessionTest;

// Fixture shared by the tests below. It reads back the record the operator leaves on its icon, so
// checks are made on what was stored and not only on what the dialog shows.
class ParticleOperatorTest : public MemberSessionTest {
protected:
    // Decodes with the byte order the host reports for the block, so a record written in either
    // order can be read. A failed decode is noted with EXPECT because gtest's ASSERT macros need a
    // function that returns void; the test then goes on with whatever the record holds.
    SparkParticleRecord record(int ctx) const {
        bool foreign = true;
        const std::vector<uint8_t> bytes = s.userData(s.icon(ctx), ZR_KS_PARTICLE_DATA, &foreign);
        SparkParticleRecord r;
        EXPECT_TRUE(
            decodeSparkParticleRecord(bytes.data(), bytes.size(), zrBlockOrder(foreign), r));
        return r;
    }
    size_t recordSize(int ctx) const { return s.userData(s.icon(ctx), ZR_KS_PARTICLE_DATA).size(); }
    // Counts the logged calls whose text contains the store function's name, whichever element
    // they were made on. Call logging therefore has to be on for just the steps being measured.
    int userDataStores() const {
        const std::vector<std::string> log = s.callLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.find("SAA_elementSetUserData") != std::string::npos;
        }));
    }
    // Each pair is a type's id and its name, in the order the dialog's target list will show them.
    static MemberLists typeLists(const std::vector<std::pair<int, std::string>>& types) {
        MemberLists lists;
        for (const auto& t : types) {
            lists.types.push_back({t.first, t.second});
        }
        return lists;
    }
};

TEST_F(ParticleOperatorTest, ANewTypeShowsTheNextIdAndCanEmitItsOwnKind) {
    applyMailboxSparks(3, 7, typeLists({{2, "fire"}}));
    const int ctx = s.apply("ZR_SparksParticle");
    EXPECT_EQ(s.countStatus("Name: ZR_SparksParticle, Module: Actor, Version: 1.01"), 1);
    EXPECT_EQ(s.itemValue(ctx, 70), "7");
    EXPECT_FALSE(s.itemEnabled(ctx, 70));
    // Id 7 is not among the listed types yet, so the dialog puts the entry THIS ahead of them, and
    // [0] marks it as the selected one. Once the lists hold the type's own id, its name appears
    // and THIS does not.
    EXPECT_EQ(s.itemValue(ctx, 73), "THIS|fire [0]");
}

TEST_F(ParticleOperatorTest, InitStoresIdColourMaterialAndRecordButPostsNothing) {
    const int sparks = applyMailboxSparks(3, 7);
    const int ctx = s.apply("ZR_SparksParticle");
    s.set(ctx, 56, "0.25");  // hue variation
    s.set(ctx, 33, "2");     // AIR_FRICTION read at the current frame
    s.ok(ctx);
    const SAA_Elem icon = s.icon(ctx);
    EXPECT_EQ(intData(s, icon, ZR_KS_ID), 7);
    // The colour is the id modulo 11, plus 1: 7 gives 8.
    EXPECT_EQ(zrhost::wireColour(s, icon), 8);
    EXPECT_EQ(s.related(icon, SAA_REL_MATERIAL, 0).size(), 1u);
    // Without links the record is still four bytes longer than its head; each stored link adds
    // kStoredEmissionLinkSize to that.
    ASSERT_EQ(recordSize(ctx), kSparkParticleRecordHeadSize + 4);
    const SparkParticleRecord r = record(ctx);
    EXPECT_EQ(r.version, 2);
    // Item numbers don't follow the order of the record: time base items 40, 33 and 39 land in
    // slots 0, 2 and 10, and variation items 56, 52 and 51 in slots 0, 9 and 10.
    EXPECT_EQ(r.timeBases[2], 2);
    EXPECT_EQ(r.variations[0], 0.25f);
    EXPECT_TRUE(r.links.empty());
    // Confirming a new type is silent; the message waits for the first update.
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
}

TEST_F(ParticleOperatorTest, WireColourCyclesThroughElevenColours) {
    // Pairs of id and expected colour around the wrap: 10 is the last id before it and gives 11,
    // 11 starts again at 1, and 25 leaves a remainder of 3, hence 4.
    const int cases[][2] = {{0, 1}, {10, 11}, {11, 1}, {25, 4}};
    for (const auto& c : cases) {
        applyMailboxSparks(0, c[0]);
        const int ctx = applyType();
        EXPECT_EQ(zrhost::wireColour(s, s.icon(ctx)), c[1]) << "id " << c[0];
        // Closing here keeps the particle system and type of one case out of the next.
        s.close();
    }
}

TEST_F(ParticleOperatorTest, TheFirstUpdateAnnouncesTheTypeOnce) {
    const int sparks = applyMailboxSparks(3, 7);
    const int ctx = applyType();
    s.eval(ctx);
    expectMessage(sparks, MSG_TYPE_ADDED, 7, 0);
    // The message would otherwise stay in the mailbox, and the check after the second update could
    // not tell an old announcement from a new one.
    clearMailbox(sparks);
    s.eval(ctx);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
}

TEST_F(ParticleOperatorTest, AChangeConfirmedStoresTheRecordAndPostsWithoutEvaluating) {
    const int sparks = applyMailboxSparks(3, 7);
    const int ctx = applyType();
    // The type must be announced first, so that the message checked after the OK can only come
    // from the change.
    s.eval(ctx);
    clearMailbox(sparks);

    s.edit(ctx);
    s.set(ctx, 52, "2");    // LIFETIME variation, stored before MASS
    s.set(ctx, 51, "0.5");  // MASS variation
    s.set(ctx, 39, "1");    // SPEED_MAX at the particle's age
    // Drops the events of opening and filling in the dialog, leaving those of the OK for the loop
    // below.
    s.clearEvents();
    s.ok(ctx);
    expectMessage(sparks, MSG_TYPE_CHANGED, 7, 0);
    const SparkParticleRecord r = record(ctx);
    EXPECT_EQ(r.variations[9], 2.0f);
    EXPECT_EQ(r.variations[10], 0.5f);
    EXPECT_EQ(r.timeBases[10], 1);
    for (const std::string& e : s.events()) {
        // rfind with position 0 returns 0 only if the text starts with "update", so this fails on
        // an update event and ignores the word further along.
        EXPECT_NE(e.rfind("update", 0), 0u) << e;
    }

    // Confirming again without a change neither stores nor posts.
    clearMailbox(sparks);
    s.edit(ctx);
    s.setCallLog(true);
    s.ok(ctx);
    s.setCallLog(false);
    EXPECT_EQ(userDataStores(), 0);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
}

// A read the host refuses keeps what the type had and says so: a variation or time base at
// the OK, a link's value while the link is edited.
TEST_F(ParticleOperatorTest, ADialogReadTheHostRefusesKeepsTheSetting) {
    applyMailboxSparks(0, 7, typeLists({{7, "smoke"}, {9, "ember"}}));
    // Each case pairs a host read function with the item whose read is to fail. Items 56 and 40
    // are read at the OK, 78 and 73 while the link is being edited.
    const struct {
        const char* function;
        int item;
    } cases[] = {{"SAA_dialogitemGetFloatValue", 56},
                 {"SAA_pulldownGetSelected", 40},
                 {"SAA_dialogitemGetIntValue", 78},
                 {"SAA_textlistGetNbSelected", 73}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const int ctx = s.apply("ZR_SparksParticle");
        // Entry 1 is ember, id 9. These four settings are the known state that each case must find
        // unchanged at the end.
        s.pick(ctx, 73, {1});
        s.set(ctx, 78, "3");
        s.set(ctx, 56, "0.25");
        s.set(ctx, 40, "2");
        s.ok(ctx);
        s.clearStatusLog();
        s.edit(ctx);
        // The fault is set after the dialog has opened, so it hits a read of the edit and not the
        // setup.
        s.failCall(c.function, 1);
        if (c.item == 78) {
            // Changing another field of the link makes the operator read the link's items, item 78
            // among them, and that read is the one refused.
            s.set(ctx, 75, "1.5");  // the link's other reads go on
        } else if (c.item == 73) {
            // The refused read is that of the new selection, so the link to ember must come
            // through intact.
            s.pick(ctx, 73, {0});
        }
        s.ok(ctx);
        s.clearFaults();
        EXPECT_EQ(s.countStatus("Can't read dialog item " + std::to_string(c.item) +
                                    ": its previous value is kept",
                                2),
                  1);
        // The same checks serve all four cases: whichever read failed, the link, the variation and
        // the time base keep their first values.
        const SparkParticleRecord r = record(ctx);
        ASSERT_EQ(r.links.size(), 1u);
        EXPECT_EQ(r.links[0].targetId, 9);
        EXPECT_EQ(r.links[0].count, 3);
        EXPECT_EQ(r.variations[0], 0.25f);
        EXPECT_EQ(r.timeBases[0], 2);
    }
}

TEST_F(ParticleOperatorTest, ADialogTheHostCannotSetUpRefusesTheType) {
    const struct {
        const char* function;
        const char* message;
    } cases[] = {{"SAA_dialogitemAddCallback", "Cannot set up the particle type's dialog"},
                 {"SAA_textlistCreateItem", "Cannot list the particle types"},
                 // The first target unselected: the link shown would not be the one edited.
                 {"SAA_textlistSetSelected", "Cannot list the particle types"}};
    applyMailboxSparks(0, 7, typeLists({{7, "smoke"}, {9, "ember"}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        s.clearStatusLog();
        // Set before the apply, because the dialog is set up and its list filled while the
        // operator is being created.
        s.failCall(c.function, 1);
        const int ctx = s.apply("ZR_SparksParticle");
        s.clearFaults();
        EXPECT_EQ(s.countStatus(c.message, 3), 1);
        // A refusal has to leave no instance behind, besides reporting the reason.
        EXPECT_FALSE(s.instanceExists(ctx));
    }
}

TEST_F(ParticleOperatorTest, OnlyLinksWithChildrenAreStoredAndTheyComeBackWithTheScene) {
    applyMailboxSparks(0, 7, typeLists({{7, "smoke"}, {9, "ember"}}));
    const int ctx = s.apply("ZR_SparksParticle");
    EXPECT_EQ(s.itemValue(ctx, 73), "smoke|ember [0]");
    s.pick(ctx, 73, {1});
    s.set(ctx, 87, "1");
    // The child count is what gets a link stored. The link to smoke keeps a count of 0, so the
    // record below holds one link and not two.
    s.set(ctx, 78, "3");
    s.set(ctx, 75, "1.5");
    s.set(ctx, 76, "20");
    s.set(ctx, 77, "45.5");
    s.set(ctx, 79, "10");
    s.set(ctx, 80, "-5");
    s.ok(ctx);

    ASSERT_EQ(recordSize(ctx), kSparkParticleRecordHeadSize + 4 + kStoredEmissionLinkSize);
    const std::vector<uint8_t> written = s.userData(s.icon(ctx), ZR_KS_PARTICLE_DATA);
    const SparkParticleRecord r = record(ctx);
    ASSERT_EQ(r.links.size(), 1u);
    const StoredEmissionLink& l = r.links[0];
    EXPECT_EQ(l.mode, 1);
    EXPECT_EQ(l.targetId, 9);
    EXPECT_EQ(l.speed, 1.5f);
    EXPECT_EQ(l.speedPercent, 20.0f);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.coneAngle, 45.5f);
    EXPECT_EQ(l.rotationX, 10.0f);
    EXPECT_EQ(l.rotationY, -5.0f);

    s.save(folder + "links.scene");
    s.close();
    s.load(folder + "links.scene");
    // The type was created after the particle system, so it is the last instance of the loaded
    // scene.
    const int loaded = s.instances().back();
    s.edit(loaded);
    s.pick(loaded, 73, {1});
    EXPECT_EQ(s.itemValue(loaded, 78), "3");
    EXPECT_EQ(s.itemValue(loaded, 77), "45.5");
    EXPECT_EQ(s.itemValue(loaded, 87), "1");
    // The link to smoke was never stored, so it comes back with zeros and must not show ember's
    // values.
    s.pick(loaded, 73, {0});
    EXPECT_EQ(s.itemValue(loaded, 78), "0");
    EXPECT_EQ(s.itemValue(loaded, 75), "0");

    // Rewritten after another change, the link keeps every byte, its cone angle included.
    s.set(loaded, 56, "0.1");
    s.ok(loaded);
    const std::vector<uint8_t> rewritten = s.userData(s.icon(loaded), ZR_KS_PARTICLE_DATA);
    ASSERT_EQ(rewritten.size(), written.size());
    // Links lie at the end of the record, so only the last kStoredEmissionLinkSize bytes are
    // compared. The head differs rightly, as the hue variation is now 0.1.
    EXPECT_TRUE(std::equal(written.end() - kStoredEmissionLinkSize, written.end(),
                           rewritten.end() - kStoredEmissionLinkSize));
}

TEST_F(ParticleOperatorTest, ARecordOfTheOtherByteOrderReadsTheSame) {
    applyMailboxSparks(0, 4, typeLists({{4, "spark"}}));
    const int ctx = applyType();
    SparkParticleRecord r;
    StoredEmissionLink l;
    l.targetId = 4;
    l.count = 2;
    l.coneAngle = 12.5f;
    l.speed = 3.0f;
    r.links.push_back(l);
    const ZRByteOrder other =
        kZRNativeOrder == ZRByteOrder::Little ? ZRByteOrder::Big : ZRByteOrder::Little;
    // The final true marks the block as foreign, the same flag that record() reads back; the bytes
    // are encoded in the opposite order to match it.
    s.setUserData(s.icon(ctx), ZR_KS_PARTICLE_DATA, encodeSparkParticleRecord(r, other), true);
    s.save(folder + "foreign.scene");
    s.close();
    s.load(folder + "foreign.scene");
    const int loaded = s.instances().back();
    s.edit(loaded);
    // No pick is needed: the link's target, id 4, is the only entry in the list and is already
    // selected when the dialog opens.
    EXPECT_EQ(s.itemValue(loaded, 78), "2");
    EXPECT_EQ(s.itemValue(loaded, 77), "12.5");
    EXPECT_EQ(s.itemValue(loaded, 75), "3");
}

TEST_F(ParticleOperatorTest, RemovalIsPostedOnlyForAnAnnouncedType) {
    const int sparks = applyMailboxSparks(0, 5);
    const int quiet = applyType();
    // This type was never evaluated, so the particle system has not heard of it and there is
    // nothing to take back.
    s.remove(quiet);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);

    const int ctx = applyType();
    s.eval(ctx);
    clearMailbox(sparks);
    s.remove(ctx);
    expectMessage(sparks, MSG_TYPE_REMOVED, 5, 0);
}

TEST_F(ParticleOperatorTest, WithoutParticleSystemNothingIsPosted) {
    const int ctx = s.apply("ZR_SparksParticle");
    // With no particle system to ask, the id is -1 and the target list has neither entries nor a
    // selection. The record is stored all the same.
    EXPECT_EQ(s.itemValue(ctx, 70), "-1");
    EXPECT_EQ(s.itemValue(ctx, 73), " []");
    s.ok(ctx);
    EXPECT_EQ(recordSize(ctx), kSparkParticleRecordHeadSize + 4);
    s.eval(ctx);
    s.remove(ctx);
    // A scene without a particle system is a normal case, unlike one whose particle system lacks
    // its member lists, which the next test expects as an error.
    EXPECT_EQ(s.countStatus("Can't allocate memory and read user data"), 0);
}

TEST_F(ParticleOperatorTest, MissingMemberListsAreReported) {
    const int sparks = applyMailboxSparks(0, 2);
    s.removeUserData(s.icon(sparks), "ZR_KS");
    const int ctx = s.apply("ZR_SparksParticle");
    EXPECT_EQ(s.countStatus("Can't allocate memory and read user data", SAA_STATUS_ERROR), 1);
    // The id still arrives, so it does not depend on the removed block; only the target list is
    // left empty.
    EXPECT_EQ(s.itemValue(ctx, 70), "2");
    EXPECT_EQ(s.itemValue(ctx, 73), " []");
}

// With the library's own particle system: ids given in order, kept with the scene, and the
// member lists following additions and removals.
TEST_F(ParticleOperatorTest, TheParticleSystemListsTypesByTheIdsItGave) {
    const int sparks = applySparks();
    const int first = applyType();
    // The update announces the first type. It has to come before the second is applied, whose
    // dialog should already list the first by name.
    s.eval(first);
    const int second = s.apply("ZR_SparksParticle");
    EXPECT_EQ(s.itemValue(second, 70), "1");
    EXPECT_EQ(s.itemValue(second, 73), "THIS|ZR_SparksParticle [0]");
    s.ok(second);
    s.eval(second);
    MemberLists lists = memberLists(sparks);
    ASSERT_EQ(lists.types.size(), 2u);
    EXPECT_EQ(lists.types[0].id, 0);
    EXPECT_EQ(lists.types[1].id, 1);
    EXPECT_EQ(intData(s, s.icon(second), ZR_KS_ID), 1);

    s.save(folder + "types.scene");
    s.close();
    s.load(folder + "types.scene");
    const std::vector<int> loaded = s.instances();
    // The particle system and the two types, in the order they were created; loaded[0] and
    // loaded[1] below rely on it.
    ASSERT_EQ(loaded.size(), 3u);
    const int third = s.apply("ZR_SparksParticle");
    // The next id continues after loading: 0 and 1 are taken, so the new type gets 2.
    EXPECT_EQ(s.itemValue(third, 70), "2");
    s.ok(third);
    s.eval(third);
    EXPECT_EQ(intData(s, s.icon(third), ZR_KS_ID), 2);

    s.remove(loaded[1]);
    lists = memberLists(loaded[0]);
    ASSERT_EQ(lists.types.size(), 2u);
    // Removing the type with id 0 does not renumber the rest, so ids 1 and 2 remain, now at
    // positions 0 and 1.
    EXPECT_EQ(lists.types[0].id, 1);
    EXPECT_EQ(lists.types[1].id, 2);
}

// A type made before the particle system learns its id from it; its removal must name it.
TEST_F(ParticleOperatorTest, ATypeOlderThanTheParticleSystemIsStillRemovedByItsId) {
    const int type = applyType();
    EXPECT_EQ(intData(s, s.icon(type), ZR_KS_ID), -1);
    const int sparks = applySparks();
    // This update is where the type swaps its -1 for the id the particle system gives it, and
    // where it gets listed.
    s.eval(type);
    EXPECT_EQ(intData(s, s.icon(type), ZR_KS_ID), 0);
    ASSERT_EQ(memberLists(sparks).types.size(), 1u);
    s.remove(type);
    // The list empties only if the removal names id 0; one sent with the original -1 would match
    // no entry.
    EXPECT_TRUE(memberLists(sparks).types.empty());
}

}  // namespace
