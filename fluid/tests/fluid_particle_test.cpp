/*
 * Exercises single particles, the particle set that stores them and the neighbour lists the set
 * carries. Particles sit in numbered slots, and removing one leaves a null slot, so indices such
 * as those in the neighbour lists keep their meaning. Ids come from a counter in the shared solver
 * state, not from the set. Neighbour lists are written slot by slot as open, append, close, and
 * read back through the set.
 */
#include "fluid/fluid_particle.h"

#include <gtest/gtest.h>

#include <climits>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_wall_box.h"
#include "fluid_test_support.h"

namespace {

using fluidtest::addFluid;
using fluidtest::makeType;
using fluidtest::waterRow;

class ParticleSetTest : public ::testing::Test {
protected:
    // The id counter lives in this state, so leftovers from one test would shift the ids that the
    // next one expects.
    void SetUp() override { fluidtest::setUpSolver(1.0f, 0.04f); }
    void TearDown() override { resetFluidSolverState(); }
};

TEST_F(ParticleSetTest, EmittedParticleStartsAtRestWithItsArguments) {
    auto type = makeType(waterRow());
    CFluidParticle p(CVector3(1, 2, 3), CVector3(4, 5, 6), FLUID_STATE_FLUID, type.get(), 17, 250,
                     9, false, 3);
    EXPECT_EQ(p.position.y, 2.0f);
    EXPECT_EQ(p.velocity.z, 6.0f);
    EXPECT_EQ(p.previousVelocity.x, 4.0f);
    EXPECT_EQ(p.acceleration.length(), 0.0f);
    EXPECT_EQ(p.pressure, 0.0f);
    EXPECT_EQ(p.density, 0.0f);
    EXPECT_EQ(p.state, FLUID_STATE_FLUID);
    EXPECT_EQ(p.type, type.get());
    EXPECT_EQ(p.seed, 17);
    EXPECT_EQ(p.lifetime, 250);
    EXPECT_EQ(p.particleId, 9);
    EXPECT_EQ(p.age, 0);
    EXPECT_EQ(p.wetLimit, 3);
    EXPECT_EQ(p.wetCounter, 0);  // not wet: counts up from 0
    EXPECT_EQ(p.wallPointDistance, -1.0f);
    EXPECT_EQ(p.wallParticleDistance, -1.0f);

    CFluidParticle wet(CVector3(0, 0, 0), CVector3(0, 0, 0), FLUID_STATE_FLUID, type.get(), 1, 1, 1,
                       true, 3);
    EXPECT_EQ(wet.wetCounter, 3);
}

TEST_F(ParticleSetTest, WallParticleHasNoTypeAndNeverAges) {
    CFluidParticleSet set;
    set.addWallParticle(123, CVector3(1, 0, 0), FLUID_STATE_WALL);
    const CFluidParticle& w = *set.at(0);
    EXPECT_EQ(w.lifetime, 65535);
    // Wall particles carry no type, so code that walks the slots must check for null before it
    // reads one. Their wetness of 1 out of 1 makes them fully wet.
    EXPECT_EQ(w.type, nullptr);
    EXPECT_EQ(w.velocity.length(), 0.0f);
    EXPECT_EQ(w.previousVelocity.length(), 0.0f);
    EXPECT_EQ(w.wetCounter, 1);
    EXPECT_EQ(w.wetLimit, 1);
    EXPECT_EQ(w.seed, 123);
    EXPECT_EQ(w.state, FLUID_STATE_WALL);
}

TEST_F(ParticleSetTest, IdsCountOnAcrossResetsAndPassRestoredIds) {
    auto type = makeType(waterRow());
    CFluidParticleSet set;
    addFluid(set, type.get(), CVector3(0, 0, 0));
    set.addWallParticle(1, CVector3(0, 0, 0), FLUID_STATE_WALL);
    EXPECT_EQ(set.at(0)->particleId, 0);
    EXPECT_EQ(set.at(1)->particleId, 1);

    // The reset empties the slots but not the counter: ids 0 and 1 are used up, so the next
    // particle gets 2.
    set.reset(0);
    EXPECT_EQ(set.slotCount(), 0);
    EXPECT_EQ(set.wallCount, 0);
    addFluid(set, type.get(), CVector3(0, 0, 0));
    EXPECT_EQ(set.at(0)->particleId, 2);

    set.addRestoredParticle(type.get(), 5, 100, 12, CVector3(1, 1, 1), CVector3(0, 1, 0),
                            FLUID_STATE_FLUID, 41);
    EXPECT_EQ(set.at(1)->particleId, 41);
    EXPECT_EQ(set.at(1)->age, 12);
    EXPECT_EQ(set.at(1)->wetCounter, 1);
    // The restored id 41 moved the counter to 42, which keeps a new particle from sharing an id
    // with a restored one.
    addFluid(set, type.get(), CVector3(0, 0, 0));
    EXPECT_EQ(set.at(2)->particleId, 42);
    // A lower restored id leaves the counter where it is.
    set.addRestoredParticle(type.get(), 5, 100, 0, CVector3(0, 0, 0), CVector3(0, 0, 0),
                            FLUID_STATE_FLUID, 3);
    EXPECT_EQ(fluidSolverState().particleIdCounter, 43);

    set.addAgedParticle(type.get(), 8, 100, 6, CVector3(0, 0, 0), CVector3(0, 0, 0),
                        FLUID_STATE_FLUID, false, 2);
    EXPECT_EQ(set.at(4)->particleId, 43);
    EXPECT_EQ(set.at(4)->age, 6);
    EXPECT_EQ(set.at(4)->wetCounter, 0);
}

// The counter wraps as a 32-bit count, and the largest id of a file cannot wrap it.
TEST_F(ParticleSetTest, IdCounterWrapsWithoutOverflow) {
    auto type = makeType(waterRow());
    CFluidParticleSet set;
    fluidSolverState().particleIdCounter = INT32_MAX;
    addFluid(set, type.get(), CVector3(0, 0, 0));
    EXPECT_EQ(set.at(0)->particleId, INT32_MAX);
    // Adding 1 to INT32_MAX as a signed int would be undefined behaviour, so the step must not be
    // a plain signed increment; the wrapped result is INT32_MIN.
    EXPECT_EQ(fluidSolverState().particleIdCounter, INT32_MIN);

    fluidSolverState().particleIdCounter = 5;
    set.addRestoredParticle(type.get(), 0, 1, 0, CVector3(0, 0, 0), CVector3(0, 0, 0),
                            FLUID_STATE_FLUID, INT32_MAX);
    EXPECT_EQ(set.at(1)->particleId, INT32_MAX);
    // One past INT32_MAX does not fit, so this restored id leaves the counter at 5.
    EXPECT_EQ(fluidSolverState().particleIdCounter, 5);
}

TEST_F(ParticleSetTest, RemovalsLeaveHolesAndSpareTheWalls) {
    auto a = makeType(waterRow());
    auto b = makeType(waterRow());
    a->setNamedElementId(4);
    b->setNamedElementId(5);
    CFluidParticleSet set;
    set.addWallParticle(1, CVector3(0, 0, 0), FLUID_STATE_WALL);
    // The wall sits in slot 0 and wallCount is set to match, so the fluid starts at slot 1: type a
    // holds slots 1, 3 and 5, type b slots 2, 4 and 6.
    set.wallCount = 1;
    for (int i = 0; i < 6; ++i) {
        addFluid(set, i % 2 ? b.get() : a.get(), CVector3(float(i), 0, 0));
    }
    set.at(0)->killFlag = 1;  // walls are never removed
    set.at(2)->killFlag = 1;
    set.removeKilled();
    ASSERT_EQ(set.slotCount(), 7);
    EXPECT_NE(set.at(0), nullptr);
    EXPECT_EQ(set.at(2), nullptr);
    EXPECT_EQ(set.at(3)->position.x, 2.0f);  // every other slot keeps its index

    set.removeByTypeId(4);
    EXPECT_EQ(set.at(1), nullptr);
    EXPECT_EQ(set.at(5), nullptr);
    EXPECT_NE(set.at(4), nullptr);
    set.removeByType(b.get());
    for (int i = 1; i < 7; ++i) {
        EXPECT_EQ(set.at(i), nullptr) << i;
    }
    EXPECT_NE(set.at(0), nullptr);
    EXPECT_EQ(set.slotCount(), 7);  // never compacted

    addFluid(set, a.get(), CVector3(0, 0, 0));
    EXPECT_EQ(set.slotCount(), 8);
    // Holes are counted too: only the wall and the new particle are left, yet the result is 8. The
    // new particle went to slot 7, not into a hole.
    EXPECT_EQ(particleCount(set), 8);
}

TEST_F(ParticleSetTest, WetnessSpreadsFromFullyWetNeighbours) {
    auto type = makeType(waterRow());
    CFluidParticleSet set;
    auto add = [&](bool wet, uint8_t limit) {
        set.addFluidParticle(type.get(), 0, 100, CVector3(0, 0, 0), CVector3(0, 0, 0),
                             FLUID_STATE_FLUID, wet, limit);
        // The pointers are kept while more particles are added, so the test needs a particle to
        // stay at its address as the set grows.
        return set.at(set.slotCount() - 1);
    };
    CFluidParticle* wetSurface = add(true, 1);
    wetSurface->state = FLUID_STATE_SURFACE;
    CFluidParticle* wet = add(true, 2);
    CFluidParticle* dryA = add(false, 3);  // next to a surface particle only
    CFluidParticle* dryB = add(false, 3);  // next to a fully wet one
    CFluidParticle* damp = add(false, 3);
    damp->wetCounter = 1;
    // Slot 2 sees just the surface particle, slot 3 sees that and the fully wet one. Slot 4 gets
    // no list and reads as having no neighbours.
    fluidtest::setLists(set, {{}, {}, {{0, 1.0f}}, {{0, 1.0f}, {1, 1.0f}}});

    set.updateWetness();
    // A wet neighbour in the surface state does not pass wetness on, so dryA stays at 0. A counter
    // already above 0 rises by 1 per update even without neighbours: damp goes 1, 2, 3 and stops
    // there.
    EXPECT_EQ(dryA->wetCounter, 0);
    EXPECT_EQ(dryB->wetCounter, 1);
    EXPECT_EQ(damp->wetCounter, 2);
    EXPECT_EQ(wet->wetCounter, 2);
    set.updateWetness();
    set.updateWetness();
    EXPECT_EQ(dryB->wetCounter, 3);  // stops at its limit
    EXPECT_EQ(damp->wetCounter, 3);
}

// The compressed lists of a pass: slots skipped get empty lists, slots beyond the pass read
// as empty, searching a slot again starts the pass over from it, and a reset of the set
// leaves no list behind.
TEST_F(ParticleSetTest, CompressedListsOfAPass) {
    CFluidParticleSet set;
    FluidNeighbourLists& l = set.lists;
    l.clear();
    l.open(1);
    l.append(0, 0.5f);
    l.close();
    l.open(3);
    l.append(1, 1.5f);
    l.append(2, 2.5f);
    l.close();
    EXPECT_EQ(set.neighbourCount(0), 0);
    EXPECT_EQ(set.neighbourCount(1), 1);
    EXPECT_EQ(set.neighbourCount(2), 0);
    ASSERT_EQ(set.neighbourCount(3), 2);
    EXPECT_EQ(set.neighbourAt(3, 1), 2);
    EXPECT_EQ(set.weightAt(3, 0), 1.5f);
    EXPECT_EQ(set.neighbourCount(4), 0);
    EXPECT_EQ(set.neighbourCount(-1), 0);
    set.neighbours(3).weights[0] = 7.0f;  // the stages rewrite weights in place
    EXPECT_EQ(set.weightAt(3, 0), 7.0f);

    // Going back to slot 1 discards the lists from there on, so the three old entries are gone and
    // just the two new ones count.
    l.open(1);
    l.append(5, 5.5f);
    l.append(6, 6.5f);
    l.close();
    EXPECT_EQ(set.neighbourCount(0), 0);
    ASSERT_EQ(set.neighbourCount(1), 2);
    EXPECT_EQ(set.neighbourAt(1, 1), 6);
    EXPECT_EQ(set.neighbourCount(3), 0);
    EXPECT_EQ(l.entryCount(), 2u);

    set.reset(0);
    EXPECT_EQ(set.neighbourCount(1), 0);
    EXPECT_EQ(l.entryCount(), 0u);
}

// A pass that drops what it listed before each search holds one list: the slots listed
// earlier read as empty, also after a restart from a lower slot, and the last list is intact.
TEST_F(ParticleSetTest, DroppedListsReadAsEmptyAndTheLastOneStays) {
    CFluidParticleSet set;
    FluidNeighbourLists& l = set.lists;
    l.clear();
    for (int slot : {0, 2, 3}) {
        // Dropping before opening keeps the stored entries down to one list. Slot 3 appends 30 to
        // 33, and the entry count ends at 4 instead of 1 + 3 + 4 = 8.
        l.dropListed();
        l.open(slot);
        for (int k = 0; k <= slot; ++k) {
            l.append(10 * slot + k, static_cast<float>(k));
        }
        l.close();
    }
    EXPECT_EQ(set.neighbourCount(0), 0);
    EXPECT_EQ(set.neighbourCount(2), 0);
    ASSERT_EQ(set.neighbourCount(3), 4);
    EXPECT_EQ(set.neighbourAt(3, 3), 33);
    EXPECT_EQ(l.entryCount(), 4u);
    // A restart below the dropped slots, then a later slot again.
    l.dropListed();
    l.open(1);
    l.append(7, 0.5f);
    l.close();
    ASSERT_EQ(set.neighbourCount(1), 1);
    EXPECT_EQ(set.neighbourAt(1, 0), 7);
    EXPECT_EQ(set.neighbourCount(3), 0);
    l.dropListed();
    l.open(4);
    l.append(8, 1.5f);
    l.close();
    EXPECT_EQ(set.neighbourCount(1), 0);
    EXPECT_EQ(set.neighbourCount(3), 0);
    ASSERT_EQ(set.neighbourCount(4), 1);
    EXPECT_EQ(set.weightAt(4, 0), 1.5f);
}

TEST_F(ParticleSetTest, DestroyingASetDeletesTheWallBoxesAndTheirPointGrid) {
    FluidSolverState& s = fluidSolverState();
    s.wallBoxes.push_back(std::make_unique<CWallBox>(0));
    s.wallBoxes.push_back(std::make_unique<CWallBox>(1));
    buildWallPointGrid(kFluidGridCap);
    {
        // Destructors run in reverse order, slaves first. The boxes live in the shared solver
        // state, so the second destructor finds entries that are already null and has to cope with
        // them.
        CFluidParticleSet pilots;
        CFluidParticleSet slaves;
    }
    // Both sets' destructors ran over the same boxes.
    ASSERT_EQ(s.wallBoxes.size(), 2u);
    EXPECT_EQ(s.wallBoxes[0], nullptr);
    EXPECT_EQ(s.wallBoxes[1], nullptr);
    EXPECT_FALSE(s.wallPointGrid);
    // Empty entries are skipped by the searches' bounds.
    CVector3 lo, hi;
    wallBoxBounds(lo, hi);
    // With no box to include, the bounds stay inverted, low above high, which marks them as empty.
    EXPECT_GT(lo.x, hi.x);
}

TEST_F(ParticleSetTest, AccessorsOfVelocitiesAndPositions) {
    auto type = makeType(waterRow());
    CFluidParticle p(CVector3(1, 0, 0), CVector3(3, 4, 0), FLUID_STATE_FLUID, type.get(), 0, 1, 0,
                     true, 1);
    p.previousVelocity.set(0, 0, 2);
    EXPECT_FLOAT_EQ(p.particleSpeed(), 5.0f);
    EXPECT_FLOAT_EQ(p.previousSpeed(), 2.0f);
    p.swapVelocities();
    // After the swap velocity is (0, 0, 2) and previousVelocity is (3, 4, 0); true selects the
    // first and false the second.
    EXPECT_EQ(p.velocityOf(true).z, 2.0f);
    EXPECT_EQ(p.velocityOf(false).x, 3.0f);
    p.savedPosition.set(7, 7, 7);
    p.restorePosition();
    EXPECT_EQ(p.position.x, 7.0f);
    p.particleAccel().set(1, 2, 3);
    EXPECT_EQ(p.acceleration.y, 2.0f);
}

}  // namespace
