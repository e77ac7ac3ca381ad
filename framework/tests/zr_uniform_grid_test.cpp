/*
 * Checks a grid of equal cubic cells laid over a box, where each cell holds a list of items. The
 * tests build or rebuild a grid, insert points and boxes, and compare the returned indices, counts
 * and lists with values worked out by hand or by brute force. Positions become cell indices by
 * subtracting the origin, dividing by the cell size and truncating, and most expected numbers
 * follow from that. Queries work cell by cell, so they list candidates near the asked region, not
 * an exact geometric answer.
 */
#include "framework/zr_uniform_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "framework/zr_random.h"

namespace {

// An extent of 0 gives trunc(0 / 0.5) + 1 = 1 cell per axis. That cell is 0.5 wide and centred on
// the point, so it runs from 1 - 0.25 = 0.75 in x and up to 3 + 0.25 = 3.25 in z.
TEST(CUniformGrid, ZeroExtentBoxGivesOneCellCentredOnThePoint) {
    CUniformGrid<int> g(CVector3(1, 2, 3), CVector3(1, 2, 3), 0.5f, 1);
    EXPECT_EQ(g.nx(), 1);
    EXPECT_EQ(g.ny(), 1);
    EXPECT_EQ(g.nz(), 1);
    EXPECT_EQ(g.cellSize(), 0.5f);
    EXPECT_FLOAT_EQ(g.origin().x, 0.75f);
    EXPECT_FLOAT_EQ(g.origin().y, 1.75f);
    EXPECT_FLOAT_EQ(g.maxCorner().z, 3.25f);
    EXPECT_EQ(g.insert(CVector3(1, 2, 3), 7), 0);
}

TEST(CUniformGrid, BuildFollowsCountsAndRecentring) {
    // 10 x 4 x 2 box, cell 1: counts trunc(e / c) + 1 = 11, 5, 3.
    CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(10, 4, 2), 1.0f, 1000);
    EXPECT_EQ(g.nx(), 11);
    EXPECT_EQ(g.ny(), 5);
    EXPECT_EQ(g.nz(), 3);
    EXPECT_EQ(g.cellCount(), 165);
    // Eleven cells cover 11 units over a box of 10, and the spare unit is split evenly: half a
    // cell below 0 and half above 10. In y, five cells from -0.5 end at 4.5.
    EXPECT_FLOAT_EQ(g.origin().x, -0.5f);
    EXPECT_FLOAT_EQ(g.maxCorner().y, 4.5f);
}

TEST(CUniformGrid, CapGivesCubeRootCellSize) {
    // 100^3 box, cell 1 would need 101^3 cells; cap 1000 gives cell 10, 11^3 cells.
    CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(100, 100, 100), 1.0f, 1000);
    EXPECT_FLOAT_EQ(g.cellSize(), static_cast<float>(std::pow(1000.0, 0.333333333)));
    EXPECT_EQ(g.nx(), 11);
    // The extra cell per axis takes the count past the cap: 1000 chose the cell size of 10, and
    // 100 / 10 + 1 = 11 cells per axis give 1331.
    EXPECT_EQ(g.cellCount(), 1331);
}

TEST(CUniformGrid, CapFloorsCellSizeAtOneTenThousandth) {
    // Volume / cap is 1e-15: the cube root is below the floor.
    CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(0.001f, 0.001f, 0.001f), 1e-6f, 1000000);
    // The requested 1e-6 would need about 1000 cells per axis, so the cap takes over. The cube
    // root of 1e-15 is 1e-5, which the floor raises to 1e-4; 0.001 / 0.0001 + 1 gives the 11
    // cells.
    EXPECT_EQ(g.cellSize(), 0.0001f);
    EXPECT_EQ(g.nx(), 11);
}

// The cube root of volume / cap is not enough for these shapes. A flat box has volume 0, and the
// thin rod gives 0.001 / 1000 = 1e-6, so a cell of 0.01 and some 100000 cells along x against a
// cap of 1000.
TEST(CUniformGrid, FlatAndDegenerateBoxesStayWithinTheCap) {
    const struct {
        CVector3 lo, hi;
        float cell;
        int cap;
    } cases[] = {
        {CVector3(-1000, 0, -1000), CVector3(1000, 0, 1000), 0.001f, 100000},  // flat floor
        {CVector3(0, 0, 0), CVector3(1000, 0, 0), 1e-5f, 1000},                // a line
        {CVector3(0, 0, 0), CVector3(1000, 0.001f, 0.001f), 1e-4f, 1000},      // a thin rod
        {CVector3(-1e30f, -1e30f, 0), CVector3(1e30f, 1e30f, 0), 1.0f, 50},    // huge and flat
    };
    for (const auto& c : cases) {
        CUniformGrid<int> g(c.lo, c.hi, c.cell, c.cap);
        EXPECT_GE(g.cellCount(), 1);
        EXPECT_LE(g.cellCount(), c.cap);
        // The product is widened before multiplying, so counts whose product overflows an int
        // cannot match cellCount() by wrapping.
        EXPECT_EQ(static_cast<long long>(g.nx()) * g.ny() * g.nz(), g.cellCount());
        // The whole given box still lies inside the grid.
        EXPECT_GE(g.insert(c.lo, 1), 0);
        EXPECT_GE(g.insert(c.hi, 2), 0);
    }
}

TEST(CUniformGrid, InvalidBoxesBuildAnEmptyGrid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        CVector3 lo, hi;
        float cell;
        int cap;
    } cases[] = {
        {CVector3(nan, 0, 0), CVector3(1, 1, 1), 0.1f, 100},
        {CVector3(0, 0, 0), CVector3(1, inf, 1), 0.1f, 100},
        {CVector3(0, 0, 0), CVector3(1, 1, -1), 0.1f, 100},  // inverted
        {CVector3(0, 0, 0), CVector3(1, 1, 1), 0.0f, 100},
        {CVector3(0, 0, 0), CVector3(1, 1, 1), -1.0f, 100},
        {CVector3(0, 0, 0), CVector3(1, 1, 1), nan, 100},
        {CVector3(0, 0, 0), CVector3(1, 1, 1), 0.1f, 0},
    };
    for (const auto& c : cases) {
        CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(1, 1, 1), 0.5f, 100);
        // The grid holds an item before the bad rebuild, which shows that build() drops the
        // earlier cells and does not just return early.
        ASSERT_GE(g.insert(CVector3(0.5f, 0.5f, 0.5f), 3), 0);
        g.build(c.lo, c.hi, c.cell, c.cap);
        EXPECT_EQ(g.cellCount(), 0);
        EXPECT_EQ(g.insert(CVector3(0.5f, 0.5f, 0.5f), 1), -1);
        EXPECT_EQ(g.insertBox(CVector3(-10, -10, -10), CVector3(10, 10, 10), 1), 0);
        // The 99 shows that a query on an empty grid leaves the caller's list as it was and does
        // not clear it.
        std::vector<int> out = {99};
        EXPECT_EQ(g.queryBox(CVector3(-10, -10, -10), CVector3(10, 10, 10), out, 0), 0);
        EXPECT_EQ(out, std::vector<int>{99});
        EXPECT_EQ(g.cell(0), nullptr);
    }
}

TEST(CUniformGrid, InsertBoundsFollowTruncation) {
    // Box 0..1, cell 0.25: 5 cells per axis, origin -0.125.
    CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(1, 1, 1), 0.25f, 1000);
    ASSERT_EQ(g.nx(), 5);
    EXPECT_GE(g.insert(CVector3(1, 1, 1), 1), 0);                       // max corner inside
    // (-0.375 + 0.125) / 0.25 is exactly -1, the first value below the origin that truncation does
    // not turn into 0.
    EXPECT_EQ(g.insert(CVector3(-0.125f - 0.25f, 0.5f, 0.5f), 2), -1);  // one cell below
    EXPECT_EQ(g.insert(CVector3(-0.125f - 0.3f, 0.5f, 0.5f), 2), -1);
    int idx = g.insert(CVector3(-0.125f - 0.1f, 0.5f, 0.5f), 3);  // less than one below
    // -0.1 / 0.25 = -0.4 truncates to x index 0. For y and z, (0.5 + 0.125) / 0.25 = 2.5 gives 2,
    // and the index x + (y + z * ny) * nx is 60.
    EXPECT_EQ(idx, 0 + (2 + 2 * 5) * 5);
    EXPECT_EQ(g.insert(CVector3(0.5f, 0.5f, 1.125f + 0.01f), 4), -1);  // above the top
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(g.insert(CVector3(nan, 0.5f, 0.5f), 5), -1);
    // Converting NaN, or a float far beyond the int range, to int is undefined in C++, so such
    // positions have to be turned away while still floats.
    EXPECT_EQ(g.insert(CVector3(1e30f, 0.5f, 0.5f), 5), -1);
    ASSERT_NE(g.cell(idx), nullptr);
    EXPECT_EQ(*g.cell(idx), std::vector<int>{3});
}

TEST(CUniformGrid, ShrinkingRebuildKeepsNoOldItems) {
    CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(10, 10, 10), 1.0f, 10000);
    for (int i = 0; i < 11; ++i) {
        // Item i lands in cell (i, i, i), which is index i * (1 + 11 + 121) = 133 * i. Of the 27
        // cells left after the shrink, just cell 0 had an item; the others sat at 133 and above,
        // which is why the grid is grown again below.
        ASSERT_GE(g.insert(CVector3(float(i), float(i), float(i)), i), 0);
    }
    g.build(CVector3(0, 0, 0), CVector3(2, 2, 2), 1.0f, 10000);
    ASSERT_EQ(g.cellCount(), 27);
    for (int i = 0; i < g.cellCount(); ++i) {
        const auto* c = g.cell(i);
        EXPECT_TRUE(c == nullptr || c->empty()) << i;
    }
    EXPECT_EQ(g.cell(27), nullptr);
    // Growing again brings back only null or empty slots.
    g.build(CVector3(0, 0, 0), CVector3(10, 10, 10), 1.0f, 10000);
    for (int i = 0; i < g.cellCount(); ++i) {
        const auto* c = g.cell(i);
        EXPECT_TRUE(c == nullptr || c->empty()) << i;
    }
}

TEST(CUniformGrid, QueryBoxListsSpanningItemOncePerCellOrOnce) {
    CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(4, 4, 4), 1.0f, 1000);
    // A triangle's bounding box over 2 x 2 x 1 cells.
    EXPECT_EQ(g.insertBox(CVector3(0.8f, 0.8f, 0.6f), CVector3(1.8f, 1.8f, 0.7f), 5), 4);
    EXPECT_EQ(g.insertBox(CVector3(3.6f, 3.6f, 3.6f), CVector3(3.7f, 3.7f, 3.7f), 2), 1);
    std::vector<int> out;
    EXPECT_EQ(g.queryBox(CVector3(0, 0, 0), CVector3(4, 4, 4), out, 0), 5);
    EXPECT_EQ(std::count(out.begin(), out.end(), 5), 4);
    // The last argument is the number of marks: 0 lists an item once for every cell it is in,
    // while a positive count lists it once and uses the item itself as the mark's index. The
    // largest item is 5, so 6 marks are needed.
    EXPECT_EQ(g.queryBox(CVector3(0, 0, 0), CVector3(4, 4, 4), out, 6), 2);
    EXPECT_EQ(out, (std::vector<int>{5, 2}));
    // Marks are set again for the next query.
    EXPECT_EQ(g.queryBox(CVector3(0, 0, 0), CVector3(2, 2, 2), out, 6), 1);
    EXPECT_EQ(out, std::vector<int>{5});
    // A box that misses the grid leaves the list as it was.
    EXPECT_EQ(g.queryBox(CVector3(10, 10, 10), CVector3(11, 11, 11), out, 6), 0);
    EXPECT_EQ(out, std::vector<int>{5});
    // Origin -0.5, five cells: a box starting exactly one past the last cell misses.
    ASSERT_EQ(g.nx(), 5);
    // (4.5 + 0.5) / 1 = 5, while the last cell is 4. The y and z ranges overlap the grid, so x
    // alone decides the miss.
    EXPECT_EQ(g.queryBox(CVector3(4.5f, 0, 0), CVector3(6, 4, 4), out, 6), 0);
    EXPECT_EQ(out, std::vector<int>{5});
}

TEST(CUniformGrid, QuerySphereWithNegativeScaleIsEmptyUnlessOneCell) {
    CUniformGrid<int> g(CVector3(0, 0, 0), CVector3(4, 4, 4), 1.0f, 1000);
    for (int i = 0; i < 4; ++i) {
        g.insert(CVector3(i + 0.0f, 2, 2), i);
    }
    std::vector<int> out;
    // The sphere is searched as its bounding box: x from 0.5 to 2.5 covers cells 1 to 3. Item 3
    // lies 1.5 from the centre and is still listed, so a caller that needs the true distance must
    // test it.
    EXPECT_EQ(g.querySphere(CVector3(1.5f, 2, 2), 1.0f, out, 4, 1, 1, 1), 3);
    // The scale of -1 swaps the x corners, so the range runs from cell 3 down to cell 1 and holds
    // nothing.
    EXPECT_EQ(g.querySphere(CVector3(1.5f, 2, 2), 1.0f, out, 4, -1, 1, 1), 0);
    // Both corners in one cell: that cell alone.
    EXPECT_EQ(g.querySphere(CVector3(2.0f, 2, 2), 0.1f, out, 4, -1, 1, 1), 1);
    EXPECT_EQ(out, std::vector<int>{2});
}

TEST(CUniformGrid, QueriesAgreeWithBruteForceOnRandomPoints) {
    // The fixed start value gives the same points and queries on each run, so a reported index can
    // be traced again.
    int32_t state = 7;
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * ran0(state); };
    CVector3 lo(-3, 0, 1), hi(5, 2, 9);
    CUniformGrid<int> g(lo, hi, 0.7f, 500);
    // Truncation toward zero maps anything within one cell below the origin to cell 0, so a
    // listed point lies within two cells of the query box.
    const float cell = 2 * g.cellSize();
    std::vector<CVector3> pts;
    for (int i = 0; i < 2000; ++i) {
        CVector3 p(rnd(-3, 5), rnd(0, 2), rnd(1, 9));
        pts.push_back(p);
        ASSERT_GE(g.insert(p, i), 0);
    }
    for (int q = 0; q < 200; ++q) {
        // Queries start up to 2 units outside the grid in x and 1 in y and z, so boxes that
        // overlap it partly or miss it are tried too.
        CVector3 a(rnd(-5, 7), rnd(-1, 3), rnd(0, 10));
        CVector3 b(a.x + rnd(0, 3), a.y + rnd(0, 1), a.z + rnd(0, 3));
        std::vector<int> out;
        int n = g.queryBox(a, b, out, static_cast<int>(pts.size()));
        ASSERT_EQ(n, static_cast<int>(out.size()));
        std::set<int> found(out.begin(), out.end());
        ASSERT_EQ(found.size(), out.size()) << "duplicates with marks";
        for (size_t i = 0; i < pts.size(); ++i) {
            const CVector3& p = pts[i];
            bool inside =
                p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y && p.z >= a.z && p.z <= b.z;
            bool near = p.x >= a.x - cell && p.x <= b.x + cell && p.y >= a.y - cell &&
                        p.y <= b.y + cell && p.z >= a.z - cell && p.z <= b.z + cell;
            if (inside) {
                ASSERT_TRUE(found.count(int(i))) << "missed point " << i << " query " << q;
            }
            // Extra points are allowed as long as they are near; a missed point is not. The grid
            // may list too much but must not lose an item.
            if (found.count(int(i))) {
                ASSERT_TRUE(near) << "far point " << i << " query " << q;
            }
        }
        std::vector<int> all;
        g.queryBox(a, b, all, 0);
        ASSERT_EQ(all.size(), out.size());  // a point lives in one cell
    }
}

TEST(CUniformGrid, VectorItemsQueryWithoutMarks) {
    CUniformGrid<CVector3> g(CVector3(0, 0, 0), CVector3(1, 1, 1), 0.5f, 100);
    g.insert(CVector3(0.1f, 0.1f, 0.1f), CVector3(0.1f, 0.1f, 0.1f));
    std::vector<CVector3> out;
    EXPECT_EQ(g.querySphere(CVector3(0, 0, 0), 0.2f, out, 0, 1, 1, 1), 1);
    // A vector cannot index a mark, so the query has to compile for such items too, and asking for
    // 3 marks leaves the result at one item.
    EXPECT_EQ(g.queryBox(CVector3(0, 0, 0), CVector3(1, 1, 1), out, 3), 1);
}

}  // namespace
