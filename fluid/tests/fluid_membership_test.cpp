/*
 * Checks how an operator's sources and particle types are rebuilt from scene elements, linked to
 * each other by id, stored in user data and changed by mailbox messages. Elements carry their ids,
 * and sources also the id of the type they emit; the rebuild calls turn these into members, and
 * the member lists are written to the operator's icon. The fixture gives each test a new session
 * and operator and clears the shared solver state before and after it. Simulation resets go to a
 * counter, so a test can tell which messages ask for one.
 */
#include "fluid/fluid_membership.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fluid/fluid_solver_state.h"
#include "framework/zr_member_lists.h"
#include "zrhost/session.h"

namespace {

// Shared by the whole file, so a test zeroes it again before each step whose resets it counts.
int gResets = 0;
void countReset(CLiquaraOperator&) {
    ++gResets;
}

class Membership : public ::testing::Test {
protected:
    Membership() {
        resetFluidSolverState();
        gResets = 0;
        op.scene = s.scene();
        op.icon = s.createNull("fluid");
        actions.resetSimulation = countReset;
    }
    // The body runs before the members are destroyed, so the solver state is cleared while the
    // operator and its particle types still exist.
    ~Membership() override { resetFluidSolverState(); }

    // An id or emitted type of -1 writes no user data at all, which gives an element that was
    // never assigned one; 0 is a real id and is written.
    SAA_Elem member(const std::string& name, int id = -1, int emits = -1) {
        SAA_Elem e = s.createNull(name);
        if (id != -1) {
            setIntUserData(op.scene, e, ZR_LQ_ID, id);
        }
        if (emits != -1) {
            setIntUserData(op.scene, e, ZR_LQ_SOURCE_EMIT, emits);
        }
        return e;
    }
    int sourceLink(size_t i) const { return emittedTypeId(*op.sources[i]); }

    zrhost::Session s;
    CLiquaraOperator op;
    FluidMemberActions actions;
};

TEST_F(Membership, SourcesLinkTheirTypeOrTheFirstOrNone) {
    const SAA_Elem water = member("water", 4);
    const SAA_Elem oil = member("oil", 9);
    // The tap asks for oil by its id 9, while the hose asks for 77, which neither type has.
    const std::vector<SAA_Elem> sources = {member("tap", 0, 9), member("hose", 1, 77)};

    // Without types every source emits none.
    rebuildSources(op, sources, actions);
    ASSERT_EQ(op.sources.size(), 2u);
    EXPECT_EQ(sourceLink(0), -1);
    EXPECT_EQ(sourceLink(1), -1);
    EXPECT_EQ(op.sources[0]->name, std::string("tap"));

    // Types read later relink the remembered ids; an unknown id takes the first type.
    rebuildParticleTypes(op, {water, oil});
    EXPECT_EQ(sourceLink(0), 4);  // remembered as none: the first type
    // Building the sources again reads the stored ids from the elements, so the tap gets back the
    // 9 that the build without types had replaced by none.
    rebuildSources(op, sources, actions);
    EXPECT_EQ(sourceLink(0), 9);
    EXPECT_EQ(sourceLink(1), 4);
    rebuildParticleTypes(op, {oil, water});
    EXPECT_EQ(sourceLink(0), 9);
    // The hose now remembers 4 and no longer 77; otherwise it would move to oil, which has become
    // the first type.
    EXPECT_EQ(sourceLink(1), 4);  // relinked by id, not by position
    rebuildParticleTypes(op, {water});
    EXPECT_EQ(sourceLink(0), 4);  // its type went: the first one
}

TEST_F(Membership, IdsAreGivenOnceAndKeptAcrossSaveAndLoad) {
    // Only "a" brings an id, so the assignment has to keep 3 and give "b" and "c" the free ids 0
    // and 1.
    const std::vector<SAA_Elem> types = {member("a", 3), member("b"), member("c")};
    const std::vector<SAA_Elem> sources = {member("s1"), member("s2")};
    rebuildParticleTypes(op, types);
    rebuildSources(op, sources, actions);
    ASSERT_TRUE(op.assignMemberIds());
    ASSERT_EQ(op.writeMemberLists(), 0);
    const std::vector<int> typeIds = {op.particleTypes[0]->id, op.particleTypes[1]->id,
                                      op.particleTypes[2]->id};
    EXPECT_EQ(typeIds, (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(op.sources[0]->id, 0);
    EXPECT_EQ(op.sources[1]->id, 1);
    int32_t nextSource = 0, nextType = 0;
    ASSERT_TRUE(decodeNextIds(s.userData(op.icon, "ZR_LQ_NEXT_ID"), false, nextSource, nextType));
    // Sources and types count separately: the sources took 0 and 1, so their next id is 2.
    EXPECT_EQ(nextSource, 2);
    EXPECT_EQ(nextType, 2);  // still free below the smallest stored id

    const std::string path = ::testing::TempDir() + "fluid_membership_test.scene";
    s.save(path);
    s.load(path);
    // The scene and its elements are looked up again after the load, by name, instead of reusing
    // the handles from before it.
    op.scene = s.scene();
    std::vector<SAA_Elem> loadedTypes, loadedSources;
    for (const char* n : {"a", "b", "c"}) {
        loadedTypes.push_back(s.find(n));
    }
    for (const char* n : {"s1", "s2"}) {
        loadedSources.push_back(s.find(n));
    }
    // This time the sources come before the types, so their links are only made once the types are
    // rebuilt.
    rebuildSources(op, loadedSources, actions);
    rebuildParticleTypes(op, loadedTypes);
    // A second assignment after the load hands out nothing new.
    ASSERT_TRUE(op.assignMemberIds());
    EXPECT_EQ(op.particleTypes[1]->id, 0);
    EXPECT_EQ(op.particleTypes[2]->id, 1);
    EXPECT_EQ(op.sources[1]->id, 1);
    MemberLists lists;
    // The lists are written again before decoding, so that the links made after the load are the
    // ones read back.
    ASSERT_EQ(op.writeMemberLists(), 0);
    ASSERT_TRUE(decodeMemberLists(s.userData(op.icon, "ZR_LQ"), false, lists));
    ASSERT_EQ(lists.types.size(), 3u);
    EXPECT_EQ(lists.types[0].name, "a");
    EXPECT_EQ(lists.sources[1].emittedTypeId, 3);  // no stored link: the first type
}

TEST_F(Membership, MessagesActAsTheTableSays) {
    rebuildParticleTypes(op, {member("water", 0), member("oil", 1)});
    rebuildSources(op, {member("tap", 0, 0), member("hose", 1, 1)}, actions);
    // Type 1 gets slot 0 in both sets and type 0 gets slot 1 of the pilots, so the removal further
    // down must empty the first slots and spare the other.
    op.pilots.addFluidParticle(op.fluidType(1), 1, 10, CVector3(0, 0, 0), CVector3(0, 0, 0),
                               FLUID_STATE_FLUID, true, 1);
    op.slaves.addFluidParticle(op.fluidType(1), 2, 10, CVector3(0, 0, 0), CVector3(0, 0, 0),
                               FLUID_STATE_FLUID, true, 1);
    op.pilots.addFluidParticle(op.fluidType(0), 3, 10, CVector3(0, 0, 0), CVector3(0, 0, 0),
                               FLUID_STATE_FLUID, true, 1);
    // The current frame differs from the start frame, so a rewind is visible as a change from 30
    // to 5.
    s.setFrame(30);
    op.startFrame = 5;

    struct Case {
        MailboxMessage message;
        int resets;
    };
    // Each row pairs a message with the resets it must cause. The id 42 belongs to no member, so
    // those two rows expect none.
    const Case resetting[] = {
        {{MSG_NONE, 0, 0}, 0},
        {{MSG_REFRESH, 0, 0}, 1},
        {{MSG_SOURCE_EMITS, 0, 1}, 1},
        {{MSG_KESSET_ATTACHED, 0, 0}, 0},
        {{MSG_RERUN_FRAMES, 0, 0}, 0},
        {{MSG_TYPE_CHANGED, 42, 0}, 0},
        {{MSG_SOURCE_CHANGED, 42, 0}, 0},
        {{12345, 0, 0}, 0},
    };
    for (const Case& c : resetting) {
        gResets = 0;
        // Messages that cause no reset, even the code 12345, must still return true.
        EXPECT_TRUE(dispatchLiquaraMessage(op, c.message, actions));
        EXPECT_EQ(gResets, c.resets) << c.message.code;
    }
    // The emit message in the table moved source 0 from type 0 to type 1.
    EXPECT_EQ(sourceLink(0), 1);
    // A changed message for a member not in the list leaves the play control alone.
    EXPECT_EQ(s.frame(), 30);

    gResets = 0;
    // The same code that did nothing for id 42 now names an existing type, so it resets once and
    // sets the frame back to the start frame.
    dispatchLiquaraMessage(op, {MSG_TYPE_CHANGED, 0, 0}, actions);
    EXPECT_EQ(gResets, 1);
    EXPECT_EQ(s.frame(), 5);

    // Removing a type: no reset, its sources emit none, its particles leave both sets.
    gResets = 0;
    dispatchLiquaraMessage(op, {MSG_TYPE_REMOVED, 1, 0}, actions);
    EXPECT_EQ(gResets, 0);
    ASSERT_EQ(op.particleTypes.size(), 1u);
    // Both sources emitted type 1 by now. They end with no link, although type 0 is still there;
    // only a rebuild falls back to the first type.
    EXPECT_EQ(sourceLink(0), -1);
    EXPECT_EQ(sourceLink(1), -1);
    EXPECT_EQ(op.pilots.at(0), nullptr);
    EXPECT_EQ(op.slaves.at(0), nullptr);
    // Slots are emptied in place and not closed up, so the particle of type 0 is still found at
    // index 1.
    EXPECT_NE(op.pilots.at(1), nullptr);
    MemberLists lists;
    // No list is written explicitly here: handling the removal must already have updated the
    // icon's user data.
    ASSERT_TRUE(decodeMemberLists(s.userData(op.icon, "ZR_LQ"), false, lists));
    EXPECT_EQ(lists.types.size(), 1u);

    dispatchLiquaraMessage(op, {MSG_SOURCE_REMOVED, 0, 0}, actions);
    EXPECT_EQ(gResets, 0);
    ASSERT_EQ(op.sources.size(), 1u);
    // The remaining source moves to index 0 but keeps its id 1.
    EXPECT_EQ(op.sources[0]->id, 1);
    // Both ids are already gone, so a second removal must report false.
    EXPECT_FALSE(removeSource(op, 0));
    EXPECT_FALSE(removeFluidParticleType(op, 1));
}

TEST_F(Membership, FluidElementIsNoneWithoutOperator) {
    // Starting from a real element proves that the search clears the result when it succeeds
    // without finding an operator.
    SAA_Elem found = op.icon;
    EXPECT_EQ(findLiquaraElement(op.scene, found), SAA_SUCCESS);
    EXPECT_FALSE(zrNamesElement(found));
    s.failCall("SAA_cusOperatorGetNbInstances", 1);
    // A failing query must return an error, unlike the plain absence of an operator above, which
    // counts as success.
    EXPECT_NE(findLiquaraElement(op.scene, found), SAA_SUCCESS);
    // A failing query empties the list rather than leaving stale members.
    rebuildSources(op, {member("tap", 0)}, actions);
    s.failCall("SAA_cusOperatorGetNbInstances", 1);
    EXPECT_NE(readSources(op, actions), SAA_SUCCESS);
    EXPECT_TRUE(op.sources.empty());
}

}  // namespace
