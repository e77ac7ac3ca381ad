#include "fluid/fluid_neighbours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "fluid/fluid_wall_box.h"
#include "fluid_test_support.h"
#include "framework/zr_random.h"

namespace {

using fluidtest::addFluid;
using fluidtest::makeType;
using fluidtest::waterRow;

TEST(MpsWeight, KernelEdgeCases) {
    const float re2 = 2.1f * 2.1f;
    struct Case {
        float r2;
        float w;
    };
    const Case cases[] = {{1.0f, re2 - 1.0f},
                          {2.0f, re2 / 2.0f - 1.0f},
                          {4.0f, re2 / 4.0f - 1.0f},
                          {re2, 0.0f},
                          {re2 * 1.0001f, 0.0f},
                          {100.0f, 0.0f},
                          {0.0f, 1e30f},
                          {-1.0f, 1e30f}};
    for (const Case& c : cases) {
        EXPECT_EQ(mpsWeight(c.r2, re2), c.w) << c.r2;
    }
    // Squared, not linear: (re / r)^2 - 1.
    EXPECT_NEAR(mpsWeight(1.0f, re2), 3.41f, 1e-5);
    EXPECT_NEAR(mpsWeight(4.0f, re2), 0.1025f, 1e-5);
}

class NeighboursTest : public ::testing::Test {
protected:
    void SetUp() override {
        fluidtest::setUpSolver(1.0f, 0.04f);
        type = makeType(waterRow());
    }
    void TearDown() override { resetFluidSolverState(); }

    float re() const { return fluidSolverState().kernelRadius; }
    const CUniformGrid<int>* grid() const { return fluidSolverState().particleGrid.get(); }
    void searchAll(CFluidParticleSet& set) {
        buildParticleGrid(set, kFluidGridCap);
        set.lists.clear();
        for (int i = 0; i < set.slotCount(); ++i) {
            findNeighbours(set, i, set, re(), grid(), i);
        }
    }

    std::unique_ptr<CFluidParticleType> type;
};

// Every pair stands once, in the list of the particle in the higher slot.
TEST_F(NeighboursTest, HalfListsOnALine) {
    CFluidParticleSet set;
    set.addWallParticle(0, CVector3(0, 0, 0), FLUID_STATE_WALL);
    set.wallCount = 1;
    for (float x : {1.0f, 2.0f, 3.5f, 2.1f}) {
        addFluid(set, type.get(), CVector3(x, 0, 0));
    }
    searchAll(set);
    auto list = [&](int i) { return fluidtest::listSlots(set, i); };
    EXPECT_TRUE(list(0).empty());  // slot 0 never has neighbours
    EXPECT_EQ(list(1), std::vector<int32_t>({0}));
    EXPECT_EQ(list(2), std::vector<int32_t>({0, 1}));  // 2.0 from the wall: within re
    EXPECT_EQ(list(3), std::vector<int32_t>({2}));
    // Slot 4 sits exactly re from slot 0: listed with weight 0.
    std::vector<int32_t> l4 = list(4);
    std::sort(l4.begin(), l4.end());
    EXPECT_EQ(l4, std::vector<int32_t>({0, 1, 2, 3}));
    for (int k = 0; k < set.neighbourCount(4); ++k) {
        if (set.neighbourAt(4, k) == 0) {
            EXPECT_EQ(set.weightAt(4, k), 0.0f);
        }
    }
    EXPECT_EQ(set.weightAt(1, 0), mpsWeight(1.0f, re() * re()));
    EXPECT_EQ(set.at(4)->fluidNeighbourCount, 3);
    EXPECT_EQ(set.at(4)->wallParticleDistance, 2.1f * 2.1f);
    EXPECT_EQ(set.at(3)->wallParticleDistance, -1.0f);
}

TEST_F(NeighboursTest, CoincidentParticlesAndDisabledWalls) {
    CFluidParticleSet set;
    set.addWallParticle(0, CVector3(0, 0, 0), FLUID_STATE_DISABLED_WALL);
    set.addWallParticle(0, CVector3(0.5f, 0, 0), FLUID_STATE_WALL);
    set.wallCount = 2;
    addFluid(set, type.get(), CVector3(1, 0, 0));
    addFluid(set, type.get(), CVector3(1, 0, 0));
    // A disabled wall never searches (its list is empty, its counts stay) and is found by
    // nobody.
    fluidtest::setLists(set, {{{77, 1.0f}}});
    set.at(0)->fluidNeighbourCount = 9;
    set.at(0)->wallParticleDistance = 3.0f;
    searchAll(set);
    EXPECT_EQ(set.neighbourCount(0), 0);
    EXPECT_EQ(set.at(0)->fluidNeighbourCount, 9);
    EXPECT_EQ(set.at(0)->wallParticleDistance, 3.0f);
    EXPECT_EQ(fluidtest::listSlots(set, 2), std::vector<int32_t>({1}));
    ASSERT_EQ(set.neighbourCount(3), 2);
    EXPECT_EQ(set.neighbourAt(3, 1), 2);
    EXPECT_EQ(set.weightAt(3, 1), 1e30f);  // the later one lists the earlier
    EXPECT_EQ(set.at(3)->wallParticleDistance, 0.25f);
}

TEST_F(NeighboursTest, SlavesSearchEveryPilot) {
    CFluidParticleSet pilots, slaves;
    // No pilots: an empty grid and an empty list.
    buildParticleGrid(pilots, kFluidGridCap);
    addFluid(slaves, type.get(), CVector3(0, 0, 0));
    CFluidParticle& s = *slaves.at(0);
    fluidtest::setLists(slaves, {{{3, 1.0f}}});
    s.fluidNeighbourCount = 9;
    EXPECT_EQ(findNeighbours(slaves, 0, pilots, re(), grid(), pilots.slotCount()), 0);
    EXPECT_EQ(slaves.neighbourCount(0), 0);
    EXPECT_EQ(s.fluidNeighbourCount, 0);

    for (float x : {-1.0f, 0.5f, 1.5f, 3.0f}) {
        addFluid(pilots, type.get(), CVector3(x, 0, 0));
    }
    pilots.at(1)->state = FLUID_STATE_SURFACE;
    pilots.at(2)->state = FLUID_STATE_ISOLATED;
    buildParticleGrid(pilots, kFluidGridCap);
    EXPECT_EQ(findNeighbours(slaves, 0, pilots, re(), grid(), pilots.slotCount()), 3);
    std::vector<int32_t> l = fluidtest::listSlots(slaves, 0);
    std::sort(l.begin(), l.end());
    EXPECT_EQ(l, std::vector<int32_t>({0, 1, 2}));
    EXPECT_EQ(s.fluidNeighbourCount, 2);  // fluid and free surface only
}

// A point outside the grid box searches the clamped edge cells; one that is not a number
// searches nothing.
TEST_F(NeighboursTest, SearchRangeClampsOntoTheGrid) {
    CFluidParticleSet set;
    for (float x : {0.0f, 10.0f}) {
        addFluid(set, type.get(), CVector3(x, x, x));
    }
    buildParticleGrid(set, kFluidGridCap);
    const CUniformGrid<int>& g = *grid();
    ASSERT_GT(g.nx(), 2);
    FluidCellRange r;
    ASSERT_TRUE(searchCellRange(g, CVector3(-50, 5, 500), re(), r));
    EXPECT_EQ(r.lo[0], 0);
    EXPECT_EQ(r.hi[0], 0);
    EXPECT_EQ(r.lo[2], g.nz() - 1);
    EXPECT_EQ(r.hi[2], g.nz() - 1);
    EXPECT_LE(r.lo[1], r.hi[1]);
    EXPECT_FALSE(searchCellRange(g, CVector3(NAN, 0, 0), re(), r));

    CFluidParticleSet others;
    addFluid(others, type.get(), CVector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(findNeighbours(others, 0, set, re(), grid(), set.slotCount()), 1);
    others.at(0)->position.set(NAN, 0, 0);
    EXPECT_EQ(findNeighbours(others, 0, set, re(), grid(), set.slotCount()), 0);
}

TEST_F(NeighboursTest, RecomputedWeightsKeepTheList) {
    CFluidParticleSet set;
    for (float x : {0.0f, 1.0f, 1.5f}) {
        addFluid(set, type.get(), CVector3(x, 0, 0));
    }
    searchAll(set);
    ASSERT_EQ(set.neighbourCount(2), 2);
    set.at(0)->position.x = -5.0f;  // moved out
    set.at(1)->position.x = 2.0f;   // moved closer
    recomputeWeights(set, 2, set, re());
    ASSERT_EQ(set.neighbourCount(2), 2);
    for (int k = 0; k < 2; ++k) {
        const float expected = set.neighbourAt(2, k) == 0 ? 0.0f : mpsWeight(0.25f, re() * re());
        EXPECT_EQ(set.weightAt(2, k), expected);
    }
    // A neighbour that came within re is not added.
    addFluid(set, type.get(), CVector3(1.6f, 0, 0));
    recomputeWeights(set, 2, set, re());
    EXPECT_EQ(set.neighbourCount(2), 2);
}

TEST_F(NeighboursTest, WallPointsAndTheirGrid) {
    FluidSolverState& s = fluidSolverState();
    CVector3 lo, hi;
    wallBoxBounds(lo, hi);
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.z, 0.01f);

    // No grid: the list stays and the distance says none.
    CFluidParticle p(CVector3(0, 0, 0), CVector3(0, 0, 0), FLUID_STATE_FLUID, type.get(), 0, 1, 0,
                     true, 1);
    p.wallPoints = {CVector3(9, 9, 9)};
    p.wallPointDistance = 4.0f;
    findWallPoints(p, re(), nullptr);
    EXPECT_EQ(p.wallPoints.size(), 1u);
    EXPECT_EQ(p.wallPointDistance, -1.0f);

    // A 4 x 4 x 4 lattice along the axes from (10, 0, 0); two of its cells are shell cells.
    auto box = std::make_unique<CWallBox>(0);
    box->initFromEdges(CVector3(10, 0, 0), CVector3(3, 0, 0), CVector3(0, 3, 0), CVector3(0, 0, 3),
                       1.0f);
    ASSERT_EQ(box->cellCount(), 64);
    box->cells.assign(64, WALL_CELL_INTERIOR);
    box->cellCode(0, 1, 1) = WALL_CELL_SHELL;
    box->cellCode(2, 2, 1) = WALL_CELL_SHELL;
    box->cellCode(3, 3, 3) = WALL_CELL_DROPPED;
    s.wallBoxes.push_back(std::move(box));
    s.wallBoxes.push_back(nullptr);                        // an entry a destroyed set left
    s.wallBoxes.push_back(std::make_unique<CWallBox>(1));  // a box never built
    wallBoxBounds(lo, hi);
    EXPECT_EQ(lo.x, 0.0f);  // the unbuilt box counts as a point at the origin
    EXPECT_EQ(hi.x, 13.0f);
    EXPECT_EQ(hi.y, 3.0f);
    buildWallPointGrid(kFluidGridCap);
    ASSERT_TRUE(s.wallPointGrid);

    p.position.set(9.5f, 1.0f, 1.0f);
    findWallPoints(p, re(), s.wallPointGrid.get());
    ASSERT_EQ(p.wallPoints.size(), 1u);
    EXPECT_EQ(p.wallPoints[0].x, 10.0f);
    EXPECT_EQ(p.wallPointDistance, 0.25f);
    p.position.set(11.0f, 1.5f, 1.0f);
    findWallPoints(p, re(), s.wallPointGrid.get());
    EXPECT_EQ(p.wallPoints.size(), 2u);
    EXPECT_EQ(p.wallPointDistance, 1.0f + 0.25f);
    p.position.set(20.0f, 1.0f, 1.0f);
    findWallPoints(p, re(), s.wallPointGrid.get());
    EXPECT_TRUE(p.wallPoints.empty());
    EXPECT_EQ(p.wallPointDistance, -1.0f);
}

// The grid search finds exactly the pairs a comparison of every pair finds, also when the
// cap enlarges the cells: random points, and a lattice at half the radius whose pairs lie at
// the radius across cell borders, near the origin and far from it (where rounding is coarse).
TEST_F(NeighboursTest, GridSearchMatchesAllPairs) {
    struct Case {
        int cap;
        float offset;
        bool lattice;
    };
    const Case cases[] = {{kFluidGridCap, 0.0f, false},
                          {8, 0.0f, false},
                          {kFluidGridCap, 0.0f, true},
                          {kFluidGridCap, 1000.0f, true},
                          {kFluidGridCap, -3000.0f, false}};
    for (const Case& c : cases) {
        const int cap = c.cap;
        SCOPED_TRACE(cap);
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.lattice);
        CFluidParticleSet set;
        int32_t seed = 4242;
        for (int i = 0; i < 400; ++i) {
            const float h = re() / 2.0f;
            CVector3 x = c.lattice
                             ? CVector3(h * (i % 8), h * ((i / 8) % 10), h * (i / 80))
                             : CVector3(ran0(seed) * 8.0f, ran0(seed) * 6.0f, ran0(seed) * 4.0f);
            x = x + CVector3(c.offset, c.offset, c.offset);
            if (i < 60) {
                set.addWallParticle(i, x, i % 7 ? FLUID_STATE_WALL : FLUID_STATE_DISABLED_WALL);
            } else {
                addFluid(set, type.get(), x);
                if (i % 5 == 0) {
                    set.at(i)->state = FLUID_STATE_SURFACE;
                }
            }
        }
        set.wallCount = 60;
        buildParticleGrid(set, cap);
        const float re2 = re() * re();
        int pairs = 0;
        for (int i = 0; i < set.slotCount(); ++i) {
            CFluidParticle& p = *set.at(i);
            findNeighbours(set, i, set, re(), grid(), i, 0.0f);
            if (p.state == FLUID_STATE_DISABLED_WALL) {
                continue;
            }
            std::vector<std::pair<int32_t, float>> expected, got;
            int fluid = 0;
            float nearestWall = -1.0f;
            for (int j = 0; j < i; ++j) {
                const CFluidParticle& q = *set.at(j);
                const float d2 = squaredDistance(q.position, p.position);
                if (q.state == FLUID_STATE_DISABLED_WALL || d2 > re2) {
                    continue;
                }
                expected.emplace_back(j, mpsWeight(d2, re2));
                fluid += q.state == FLUID_STATE_FLUID || q.state == FLUID_STATE_SURFACE;
                if (q.state == FLUID_STATE_WALL && (nearestWall < 0 || d2 < nearestWall)) {
                    nearestWall = d2;
                }
            }
            for (int k = 0; k < set.neighbourCount(i); ++k) {
                got.emplace_back(set.neighbourAt(i, k), set.weightAt(i, k));
            }
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, expected) << "slot " << i;
            EXPECT_EQ(p.fluidNeighbourCount, fluid);
            EXPECT_EQ(p.wallParticleDistance, nearestWall);
            pairs += static_cast<int>(expected.size());
        }
        EXPECT_GT(pairs, 1000);
    }
}

// Pilots that moved after the grid was built (the slaves' pass) are found where the grid
// holds them, as without skipping cells, when the search is told how far they moved.
TEST_F(NeighboursTest, SearchOverMovedParticlesSkipsNoCellTheyMovedInto) {
    CFluidParticleSet set;
    int32_t seed = 99;
    for (int i = 0; i < 400; ++i) {
        addFluid(set, type.get(),
                 CVector3(ran0(seed) * 8.0f, ran0(seed) * 6.0f, ran0(seed) * 4.0f));
    }
    buildParticleGrid(set, kFluidGridCap);
    for (const auto& slot : set.slots) {
        slot->savedPosition = slot->position;
        slot->position =
            slot->position +
            CVector3(ran0(seed) - 0.5f, ran0(seed) - 0.5f, ran0(seed) - 0.5f) * (0.6f * re());
    }
    const float drift = savedPositionDrift(set);
    EXPECT_GT(drift, 0.2f * re());
    EXPECT_LE(drift, 0.3f * re());
    CFluidParticleSet probes;
    addFluid(probes, type.get(), CVector3(0, 0, 0));
    const auto listed = [&probes] {
        const FluidNeighbourList l = probes.neighbours(0);
        return std::vector<int32_t>(l.slots, l.slots + l.count);
    };
    int pairs = 0;
    for (int i = 0; i < 60; ++i) {
        probes.at(0)->position = CVector3(ran0(seed) * 8.0f, ran0(seed) * 6.0f, ran0(seed) * 4.0f);
        findNeighbours(probes, 0, set, re(), grid(), set.slotCount(), drift);
        const std::vector<int32_t> skipping = listed();
        findNeighbours(probes, 0, set, re(), grid(), set.slotCount());
        EXPECT_EQ(skipping, listed()) << i;
        pairs += static_cast<int>(skipping.size());
    }
    EXPECT_GT(pairs, 200);
    set.at(7)->position.y = NAN;
    EXPECT_EQ(savedPositionDrift(set), kFluidDriftUnknown);
}

// A pair just within the radius whose partner lies at the corner of a diagonal cell, where
// the cell's box is almost as far as the partner itself: the search skips cells beyond the
// radius, and must not skip this one, near the origin or far from it.
TEST_F(NeighboursTest, PairsJustWithinTheRadiusAcrossACellCornerAreFound) {
    for (float offset : {0.0f, 1000.0f}) {
        SCOPED_TRACE(offset);
        CFluidParticleSet set;
        const float c = re();
        const CVector3 o(offset, offset, offset);
        addFluid(set, type.get(), o);  // the grid's origin
        addFluid(set, type.get(), o + CVector3(3 * c, 3 * c, 3 * c));
        // Partner just inside the corner of cell (1, 1, 1), searcher toward cell (0, 0, 0)
        // along the diagonal at just under the radius.
        const float eps = 1e-4f * c;
        const float d = c * (1.0f - (offset > 0.0f ? 3e-4f : 1e-4f));
        const float a = d / std::sqrt(3.0f) - eps;
        addFluid(set, type.get(), o + CVector3(c + eps, c + eps, c + eps));
        addFluid(set, type.get(), o + CVector3(c - a, c - a, c - a));
        buildParticleGrid(set, kFluidGridCap);
        ASSERT_EQ(grid()->cellSize(), c);
        ASSERT_LE(squaredDistance(set.at(3)->position, set.at(2)->position), c * c);
        findNeighbours(set, 3, set, re(), grid(), 4, 0.0f);
        const FluidNeighbourList l = set.neighbours(3);
        EXPECT_TRUE(std::find(l.slots, l.slots + l.count, 2) != l.slots + l.count);
    }
}

TEST_F(NeighboursTest, GridIsRebuiltInPlaceAndEmptiedByAnEmptySet) {
    CFluidParticleSet set;
    addFluid(set, type.get(), CVector3(0, 0, 0));
    addFluid(set, type.get(), CVector3(5, 5, 5));
    buildParticleGrid(set, kFluidGridCap);
    const CUniformGrid<int>* first = grid();
    ASSERT_GT(first->cellCount(), 0);
    set.reset(0);
    buildParticleGrid(set, kFluidGridCap);
    EXPECT_EQ(grid(), first);
    EXPECT_EQ(grid()->cellCount(), 0);
    CVector3 lo, hi;
    particleBounds(set, lo, hi);
    EXPECT_GT(lo.x, hi.x);
}

}  // namespace

namespace {

// The lattice of a box: trunc(extent / spacing) + 1 cells per axis, cell (i, j, k) at
// origin + h (i A + j B + k C); a flat side has one cell and no direction.
TEST(WallBoxLattice, CountsAndCellCentres) {
    CWallBox box(0);
    EXPECT_EQ(box.initFromEdges(CVector3(1, 2, 3), CVector3(0, 2, 0), CVector3(2, 0, 0),
                                CVector3(0, 0, 2.5f), 1.0f),
              3);
    int a, b, c;
    box.cellCounts(a, b, c);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 3);
    EXPECT_FLOAT_EQ(box.extentC, 2.5f);
    const CVector3 p = box.cellPoint(1, 2, 2, 1.0f);
    EXPECT_FLOAT_EQ(p.x, 1.0f + 2.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f + 1.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f + 2.0f);
    EXPECT_EQ(box.elementIndex(1, 2, 2), (3 * 1 + 2) * 3 + 2);

    EXPECT_EQ(box.initFromEdges(CVector3(0, 0, 0), CVector3(5, 0, 0), CVector3(0, 0.3f, 0),
                                CVector3(0, 0, 0), 1.0f),
              1);
    box.cellCounts(a, b, c);
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(box.axisC.length(), 0.0f);
    const CVector3 q = box.cellPoint(2, 0, 0, 1.0f);
    EXPECT_EQ(q.x, 2.0f);
    EXPECT_EQ(q.z, 0.0f);  // no NaN from the flat side
    EXPECT_EQ(wallCellCount(1e30f, 1e-6f), 2147483647);
    EXPECT_EQ(wallCellCount(NAN, 1.0f), 1);
}

}  // namespace
