// The source operator as an artist drives it: its emitter icons, the dialog's rules between
// shape, mode and direction, the record and emitted type it keeps, and what it tells the
// particle system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "particles/tests/members_test_util.h"
#include "particles/zr_spark_records.h"
#include "zrhost/session_geometry.h"

namespace {

using membertest::intData;
using membertest::MemberSessionTest;

class SourceOperatorTest : public MemberSessionTest {
protected:
    SparkSourceRecord record(int ctx, bool* foreignOut = nullptr) const {
        bool foreign = true;
        const std::vector<uint8_t> bytes = s.userData(s.icon(ctx), ZR_KS_SOURCE_DATA, &foreign);
        if (foreignOut) {
            *foreignOut = foreign;
        }
        SparkSourceRecord r;
        EXPECT_TRUE(decodeSparkSourceRecord(bytes.data(), bytes.size(), zrBlockOrder(foreign), r));
        return r;
    }
    SAA_Elem result0(int ctx) const {
        const std::vector<SAA_Elem> r = s.results(ctx);
        EXPECT_FALSE(r.empty());
        return r.empty() ? SAA_Elem{} : r[0];
    }
    static MemberLists twoTypes() {
        MemberLists lists;
        lists.types.push_back({4, "smoke"});
        lists.types.push_back({6, "ember"});
        return lists;
    }
    static bool same(const SAA_Elem& a, const SAA_Elem& b) {
        return zrhost::Session::id(a) == zrhost::Session::id(b);
    }
};

TEST_F(SourceOperatorTest, EachShapeGetsItsIconAsTheMovedResult) {
    struct Case {
        int shape;
        int vertices;
        int polygons;
    };
    // Null, null, spline square, spline circle, cube of size 2, patch sphere.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 4, 0}, {3, 4, 0}, {4, 8, 6}, {5, 58, 64}};
    applyMailboxSparks(2, 0, twoTypes());
    for (const Case& c : cases) {
        const int ctx = applySource(c.shape);
        const SAA_Elem icon = result0(ctx);
        EXPECT_FALSE(same(icon, s.icon(ctx))) << c.shape;
        EXPECT_EQ(s.vertexCount(icon), c.vertices) << c.shape;
        EXPECT_EQ(s.polygonCount(icon), c.polygons) << c.shape;
        const SparkSourceRecord r = record(ctx);
        EXPECT_EQ(r.shape, c.shape);
        EXPECT_TRUE(same(r.emitter, icon)) << c.shape;
    }
    EXPECT_EQ(s.countStatus("Name: ZR_SparksSource, Module: Actor, Version: 1.00"), 6);
    // The square's and circle's icons end upright after their two turns.
    const int circle = applySource(3);
    const zrhost::Triple turn = s.rotation(result0(circle), false);
    EXPECT_EQ(turn[0], 0.0f);

    // An object source without a parent has no emitter: its own model is the result.
    const int object = applySource(6);
    EXPECT_TRUE(same(result0(object), s.icon(object)));
    EXPECT_EQ(zrhost::Session::id(record(object).emitter), SAA_ELEM_NONE_ID);
}

TEST_F(SourceOperatorTest, TheShapeLimitsTheModesAndAVolumeItsDirection) {
    const int ctx = s.apply("ZR_SparksSource");
    EXPECT_FALSE(s.itemEnabled(ctx, 38));
    struct Case {
        int fromMode;
        int shape;
        const char* mode;
    };
    // From a cube with each mode to another shape: the selection that remains.
    const Case cases[] = {{3, 0, "0"}, {2, 1, "1"}, {3, 1, "1"}, {1, 1, "1"}, {3, 2, "2"},
                          {3, 3, "2"}, {1, 3, "1"}, {1, 5, "1"}, {3, 5, "3"}, {2, 6, "2"}};
    for (const Case& c : cases) {
        s.set(ctx, 16, "4");
        s.set(ctx, 17, std::to_string(c.fromMode));
        s.set(ctx, 16, std::to_string(c.shape));
        EXPECT_EQ(s.itemValue(ctx, 17), c.mode) << c.fromMode << " to shape " << c.shape;
    }
    // Spheres and objects have no edges; a kept edge mode stays selected but cannot be chosen.
    s.set(ctx, 16, "5");
    EXPECT_THROW(s.set(ctx, 17, "1"), zrhost::SessionError);
    s.set(ctx, 16, "0");
    EXPECT_THROW(s.set(ctx, 17, "2"), zrhost::SessionError);
    s.set(ctx, 16, "6");
    EXPECT_TRUE(s.itemEnabled(ctx, 38));
    s.set(ctx, 16, "4");
    EXPECT_FALSE(s.itemEnabled(ctx, 38));

    s.set(ctx, 17, "2");
    s.set(ctx, 20, "1");
    s.set(ctx, 17, "3");
    EXPECT_EQ(s.itemValue(ctx, 20), "0");
    EXPECT_THROW(s.set(ctx, 20, "1"), zrhost::SessionError);
    s.set(ctx, 17, "2");
    s.set(ctx, 20, "1");
    EXPECT_EQ(s.itemValue(ctx, 20), "1");
}

// A mode entry the host will not enable or disable leaves the artist a choice the shape does
// not have, or none it has: said (the host shows no callback's status).
TEST_F(SourceOperatorTest, AModeEntryTheHostWillNotChangeIsSaid) {
    const int ctx = s.apply("ZR_SparksSource");
    s.set(ctx, 16, "4");
    s.clearStatusLog();
    s.failCall("SAA_pulldownSetEnabledState", 2);
    s.set(ctx, 16, "0");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Can't disable entry 1 of dialog item 17", 2), 1);
}

TEST_F(SourceOperatorTest, ANewSourceAnnouncesItselfWithItsType) {
    const int sparks = applyMailboxSparks(2, 0, twoTypes());
    const int ctx = s.apply("ZR_SparksSource");
    EXPECT_EQ(s.itemValue(ctx, 15), "smoke|ember []");
    s.pick(ctx, 15, {1});
    s.ok(ctx);
    const SAA_Elem icon = s.icon(ctx);
    EXPECT_EQ(intData(s, icon, ZR_KS_ID), 2);
    EXPECT_EQ(intData(s, icon, ZR_KS_SOURCE_EMIT), 6);
    EXPECT_EQ(s.userData(icon, ZR_KS_SOURCE_DATA).size(), kSparkSourceRecordSize);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
    s.eval(ctx);
    expectMessage(sparks, MSG_SOURCE_ADDED, 2, 6);
    clearMailbox(sparks);
    s.eval(ctx);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
}

TEST_F(SourceOperatorTest, ANewTypeChoiceIsPostedApartFromOtherChanges) {
    const int sparks = applyMailboxSparks(2, 0, twoTypes());
    const int ctx = applySource(4, 2, 1);
    s.eval(ctx);
    clearMailbox(sparks);

    // The source is not in the lists: it keeps emitting what it emitted.
    s.edit(ctx);
    EXPECT_EQ(s.itemValue(ctx, 15), "smoke|ember [1]");
    s.pick(ctx, 15, {0});
    s.ok(ctx);
    expectMessage(sparks, MSG_SOURCE_EMITS, 2, 4);
    EXPECT_EQ(intData(s, s.icon(ctx), ZR_KS_SOURCE_EMIT), 4);

    clearMailbox(sparks);
    s.edit(ctx);
    s.set(ctx, 24, "15");  // spread variation, degrees
    s.ok(ctx);
    expectMessage(sparks, MSG_SOURCE_CHANGED, 2, 0);
    EXPECT_EQ(record(ctx).spread, 15.0f);

    clearMailbox(sparks);
    s.edit(ctx);
    s.ok(ctx);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
}

TEST_F(SourceOperatorTest, ANewShapeReplacesTheIconButNeverTheParentModel) {
    const int sparks = applyMailboxSparks(0, 0, twoTypes());
    const int ctx = applySource(4);
    s.eval(ctx);
    const SAA_Elem cube = result0(ctx);

    s.edit(ctx);
    s.set(ctx, 16, "5");
    s.ok(ctx);
    const SAA_Elem sphere = result0(ctx);
    EXPECT_FALSE(s.exists(cube));
    EXPECT_EQ(s.vertexCount(sphere), 58);
    EXPECT_TRUE(same(record(ctx).emitter, sphere));
    expectMessage(sparks, MSG_SOURCE_CHANGED, 0, 0);

    const SAA_Elem rock = s.createCube("rock", 3.0f);
    const int object = s.apply("ZR_SparksSource");
    s.set(object, 16, "6");
    s.setParent(s.icon(object), rock);
    s.ok(object);
    EXPECT_TRUE(same(record(object).emitter, rock));
    EXPECT_TRUE(same(result0(object), s.icon(object)));
    s.eval(object);
    s.edit(object);
    s.set(object, 16, "4");
    s.ok(object);
    EXPECT_TRUE(s.exists(rock));
    EXPECT_EQ(s.vertexCount(result0(object)), 8);
    EXPECT_FALSE(same(result0(object), rock));
}

TEST_F(SourceOperatorTest, TheOperatorFollowsItsEmitterAndAnObjectSourceItsParent) {
    const int sparks = applyMailboxSparks(0, 0, twoTypes());
    const int ctx = applySource(5);
    s.eval(ctx);
    s.setTranslation(result0(ctx), 0.0f, 5.0f, 0.0f);
    s.eval(ctx);
    const zrhost::Triple at = s.translation(s.icon(ctx), true);
    EXPECT_EQ(at[1], 5.0f);

    const SAA_Elem rock = s.createCube("rock", 3.0f);
    const int object = s.apply("ZR_SparksSource");
    s.set(object, 16, "6");
    s.setParent(s.icon(object), rock);
    s.ok(object);
    s.eval(object);
    clearMailbox(sparks);
    s.eval(object);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);

    s.cutParent(s.icon(object));
    s.eval(object);
    expectMessage(sparks, MSG_SOURCE_CHANGED, 0, 0);
    EXPECT_TRUE(same(result0(object), s.icon(object)));
    EXPECT_EQ(zrhost::Session::id(record(object).emitter), SAA_ELEM_NONE_ID);
}

TEST_F(SourceOperatorTest, TheEmitterIsHiddenWhileTheHostRenders) {
    applyMailboxSparks(0, 0, twoTypes());
    const int ctx = applySource(4);
    const SAA_Elem icon = result0(ctx);
    s.renderBegin();
    EXPECT_FALSE(s.visible(icon));
    s.renderEnd();
    EXPECT_TRUE(s.visible(icon));

    // An object source emits from the artist's own model: it renders as it is.
    const SAA_Elem rock = s.createCube("rock", 3.0f);
    const int object = s.apply("ZR_SparksSource");
    s.set(object, 16, "6");
    s.setParent(s.icon(object), rock);
    s.ok(object);
    s.eval(object);
    s.renderBegin();
    EXPECT_TRUE(s.visible(rock));
    EXPECT_FALSE(s.visible(icon));
    s.renderEnd();
    EXPECT_TRUE(s.visible(rock));
}

TEST_F(SourceOperatorTest, RemovalIsPostedOnlyForAnAnnouncedSource) {
    const int sparks = applyMailboxSparks(3, 0, twoTypes());
    const int quiet = applySource(0);
    s.remove(quiet);
    EXPECT_EQ(mailbox(sparks).code, MSG_NONE);
    const int ctx = applySource(0);
    s.eval(ctx);
    clearMailbox(sparks);
    s.remove(ctx);
    expectMessage(sparks, MSG_SOURCE_REMOVED, 3, 0);
}

TEST_F(SourceOperatorTest, ALoadedRecordOfTheOtherByteOrderIsKeptAndRewritten) {
    applyMailboxSparks(0, 0, twoTypes());
    const int ctx = applySource(4, 3);
    SparkSourceRecord r = record(ctx);
    r.shape = 4;
    r.mode = 3;
    r.subMode = 0;
    r.spread = 30.0f;
    r.rate = 2.5f;
    r.inheritVelocity = 0.25f;
    r.speed = 1.5f;
    const ZRByteOrder other =
        kZRNativeOrder == ZRByteOrder::Little ? ZRByteOrder::Big : ZRByteOrder::Little;
    s.setUserData(s.icon(ctx), ZR_KS_SOURCE_DATA, encodeSparkSourceRecord(r, other), true);
    s.save(folder + "source.scene");
    s.close();
    s.load(folder + "source.scene");
    const int loaded = s.instances().back();
    bool foreign = true;
    const SparkSourceRecord back = record(loaded, &foreign);
    EXPECT_FALSE(foreign);
    EXPECT_EQ(back.mode, 3);
    EXPECT_EQ(back.spread, 30.0f);
    EXPECT_EQ(back.rate, 2.5f);
    EXPECT_EQ(back.inheritVelocity, 0.25f);
    EXPECT_EQ(back.speed, 1.5f);
    EXPECT_TRUE(same(back.emitter, result0(loaded)));
}

// A read the host refuses at the OK of an edit keeps what the source had: its type, shape,
// check and rates, and says which item it could not read.
TEST_F(SourceOperatorTest, ADialogReadTheHostRefusesKeepsTheSetting) {
    const struct {
        const char* function;
        int item;
    } cases[] = {{"SAA_textlistGetNbSelected", 15},
                 {"SAA_textlistGetSelected", 15},
                 {"SAA_pulldownGetSelected", 16},
                 {"SAA_dialogitemGetStateValue", 38},
                 {"SAA_dialogitemGetFloatValue", 37}};
    applyMailboxSparks(2, 0, twoTypes());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const int ctx = s.apply("ZR_SparksSource");
        s.set(ctx, 16, "6");
        s.set(ctx, 38, "1");
        s.set(ctx, 37, "2.5");
        s.pick(ctx, 15, {1});
        s.ok(ctx);
        s.eval(ctx);
        s.clearStatusLog();
        s.edit(ctx);
        s.failCall(c.function, 1);
        s.ok(ctx);
        s.clearFaults();
        EXPECT_EQ(s.countStatus("Can't read dialog item " + std::to_string(c.item) +
                                    ": its previous value is kept",
                                2),
                  1);
        EXPECT_EQ(intData(s, s.icon(ctx), ZR_KS_SOURCE_EMIT), 6);
        const SparkSourceRecord r = record(ctx);
        EXPECT_EQ(r.shape, 6);
        EXPECT_EQ(r.deforming, 1);
        EXPECT_EQ(r.rate, 2.5f);
    }
}

// A shape the host would not give while the artist picks it leaves the mode entries as the
// last shape read allows.
TEST_F(SourceOperatorTest, AnUnreadShapeLeavesTheModesAsTheyWere) {
    const int ctx = s.apply("ZR_SparksSource");
    s.set(ctx, 16, "4");
    s.set(ctx, 17, "3");
    s.failCall("SAA_pulldownGetSelected", 1);
    s.set(ctx, 16, "0");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Can't read dialog item 16: its previous value is kept", 2), 1);
    EXPECT_EQ(s.itemValue(ctx, 17), "3");
    s.set(ctx, 16, "0");
    EXPECT_EQ(s.itemValue(ctx, 17), "0");
    s.cancel(ctx);
}

// The shape's rules hold at the OK also when the shape's callback could not set the mode or
// direction the dialog shows: a point emits no volume, and a volume has no normal.
TEST_F(SourceOperatorTest, TheShapeRulesHoldWhenTheDialogKeptAnotherMode) {
    applyMailboxSparks(2, 0, twoTypes());
    const int ctx = s.apply("ZR_SparksSource");
    s.set(ctx, 16, "4");
    s.set(ctx, 17, "2");
    s.failEveryCall("SAA_pulldownSetSelected");
    s.set(ctx, 16, "0");
    s.clearFaults();
    s.pick(ctx, 15, {0});
    s.ok(ctx);
    EXPECT_EQ(record(ctx).mode, 0);

    const int volume = s.apply("ZR_SparksSource");
    s.set(volume, 16, "4");
    s.set(volume, 20, "1");
    s.failEveryCall("SAA_pulldownSetSelected");
    s.set(volume, 17, "3");
    s.clearFaults();
    s.pick(volume, 15, {0});
    s.ok(volume);
    EXPECT_EQ(record(volume).mode, 3);
    EXPECT_EQ(record(volume).subMode, 0);
}

// The host shows no callback's status: an emitted type the particle system could not take
// now is said, and it takes it at its next evaluation.
TEST_F(SourceOperatorTest, ATypeChoiceThatCannotBeEvaluatedIsSaid) {
    const int sparks = applyMailboxSparks(2, 0, twoTypes());
    const int ctx = applySource(0);
    s.eval(ctx);
    s.edit(ctx);
    s.pick(ctx, 15, {1});
    s.clearStatusLog();
    s.failCall("SAA_updatelistEvalElement", 1);
    s.ok(ctx);
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot evaluate the particle system: it takes the change at its "
                            "next evaluation",
                            2),
              1);
    expectMessage(sparks, MSG_SOURCE_EMITS, 2, 6);
}

TEST_F(SourceOperatorTest, ADialogTheHostCannotSetUpRefusesTheSource) {
    const struct {
        const char* function;
        const char* message;
    } cases[] = {{"SAA_dialogitemAddCallback", "Cannot set up the source's dialog"},
                 {"SAA_textlistCreateItem", "Cannot list the particle types"}};
    applyMailboxSparks(2, 0, twoTypes());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        s.failCall(c.function, 1);
        const int ctx = s.apply("ZR_SparksSource");
        s.clearFaults();
        EXPECT_EQ(s.countStatus(c.message, 3), 1);
        EXPECT_FALSE(s.instanceExists(ctx));
    }
}

// A new shape whose emitter the host will not make or take as the result leaves the source
// with its emitter and shape; the dialog's other changes are stored.
TEST_F(SourceOperatorTest, AnEmitterTheHostWillNotMakeKeepsTheShape) {
    applyMailboxSparks(2, 0, twoTypes());
    for (const char* function : {"SAA_modelSetRotation", "SAA_customContextReplaceResult"}) {
        SCOPED_TRACE(function);
        const int ctx = applySource(4, 2, 0);
        s.eval(ctx);
        const SAA_Elem cube = result0(ctx);
        const int models = s.modelCount();
        s.clearStatusLog();
        s.edit(ctx);
        s.set(ctx, 16, "2");
        s.set(ctx, 37, "3");
        s.failCall(function, 1);
        s.ok(ctx);
        s.clearFaults();
        EXPECT_EQ(s.countStatus("Cannot make the source's new emitter: it keeps its shape", 2), 1);
        const SparkSourceRecord r = record(ctx);
        EXPECT_EQ(r.shape, 4);
        EXPECT_EQ(r.mode, 2);
        EXPECT_EQ(r.rate, 3.0f);
        EXPECT_TRUE(same(r.emitter, cube));
        EXPECT_TRUE(same(result0(ctx), cube));
        EXPECT_EQ(s.modelCount(), models);
    }
}

// The shape put back in the dialog after a refused emitter: a pulldown the host will not
// set back is said, since the dialog would show a shape the source does not have.
TEST_F(SourceOperatorTest, AShapeTheDialogWillNotShowAgainIsSaid) {
    applyMailboxSparks(2, 0, twoTypes());
    const int ctx = applySource(4, 2, 0);
    s.eval(ctx);
    s.edit(ctx);
    s.set(ctx, 16, "2");
    s.clearStatusLog();
    s.failCall("SAA_modelSetRotation", 1);
    s.failCall("SAA_pulldownSetSelected", 1);
    s.ok(ctx);
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot make the source's new emitter: it keeps its shape", 2), 1);
    EXPECT_EQ(s.countStatus("Can't select entry 4 of dialog item 16", 2), 1);
    EXPECT_EQ(record(ctx).shape, 4);
}

TEST_F(SourceOperatorTest, ALoadedRecordTheHostWouldNotGiveIsNotOverwritten) {
    const int ctx = applySource(4, 3, -1);
    SparkSourceRecord r = record(ctx);
    r.rate = 2.5f;
    const std::vector<uint8_t> stored = encodeSparkSourceRecord(r, kZRNativeOrder);
    s.setUserData(s.icon(ctx), ZR_KS_SOURCE_DATA, stored);
    s.save(folder + "source.scene");
    s.close();
    // The first read is the source's id, the second its record.
    s.failCall("SAA_elementGetUserData", 2);
    s.load(folder + "source.scene");
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot read the source's settings: they stay stored as they are", 2),
              1);
    EXPECT_EQ(s.userData(s.icon(s.instances().back()), ZR_KS_SOURCE_DATA), stored);
}

// With the library's own particle system: the source is listed with the type it emits and
// keeps its id across save and load.
TEST_F(SourceOperatorTest, TheParticleSystemListsSourcesWithTheirTypes) {
    const int sparks = applySparks();
    const int type = applyType();
    s.eval(type);
    const int first = applySource(5, 2, 0);
    s.eval(first);
    MemberLists lists = memberLists(sparks);
    ASSERT_EQ(lists.sources.size(), 1u);
    EXPECT_EQ(lists.sources[0].id, 0);
    EXPECT_EQ(lists.sources[0].emittedTypeId, 0);

    s.save(folder + "sources.scene");
    s.close();
    s.load(folder + "sources.scene");
    const std::vector<int> loaded = s.instances();
    ASSERT_EQ(loaded.size(), 3u);
    const int second = applySource(0, 0, 0);
    s.eval(second);
    EXPECT_EQ(intData(s, s.icon(second), ZR_KS_ID), 1);
    lists = memberLists(loaded[0]);
    ASSERT_EQ(lists.sources.size(), 2u);

    s.remove(loaded[2]);
    lists = memberLists(loaded[0]);
    ASSERT_EQ(lists.sources.size(), 1u);
    EXPECT_EQ(lists.sources[0].id, 1);
}

}  // namespace
