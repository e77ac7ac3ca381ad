#include "obstacles/zr_triangle_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "framework/zr_uniform_grid.h"

namespace {

struct Box {
    CVector3 lo, hi;
};

// Small boxes at random places in (-2, 2)^3, from a fixed stream.
std::vector<Box> boxes(int n, float size, uint32_t seed) {
    std::vector<Box> out;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < n; ++i) {
        CVector3 p(4 * next() - 2, 4 * next() - 2, 4 * next() - 2);
        CVector3 q = p + CVector3(size * next(), size * next(), size * next());
        out.push_back({p, q});
    }
    return out;
}

// Without oversized items the sparse grid lists what a dense grid of the same cells lists,
// in the same order, also when items arrive after a query.
TEST(TriangleGrid, ListsWhatTheDenseGridListsInItsOrder) {
    const CVector3 lo(-2.5f, -2.5f, -2.5f), hi(2.5f, 2.5f, 2.5f);
    const float cell = 0.2f;
    CUniformGrid<int> dense;
    dense.build(lo, hi, cell, 1 << 30);
    CTriangleGrid sparse;
    sparse.build(lo, hi, cell, 1 << 30);
    ASSERT_EQ(sparse.cellCount(), dense.cellCount());
    ASSERT_EQ(sparse.origin().x, dense.origin().x);
    const std::vector<Box> items = boxes(3000, 0.3f, 7);
    for (int i = 0; i < 3000; ++i) {
        dense.insertBox(items[i].lo, items[i].hi, i);
        sparse.insertBox(items[i].lo, items[i].hi, i);
        if (i == 1500) {
            std::vector<int> a, b;
            dense.queryBox(lo, hi, a, 3000);
            sparse.queryBox(lo, hi, b, 3000);
            ASSERT_EQ(a, b);
        }
    }
    EXPECT_LT(sparse.storedCells(), sparse.cellCount());
    for (int markCount : {3000, 0}) {
        for (const Box& q : boxes(500, 0.6f, 99)) {
            std::vector<int> a, b;
            dense.queryBox(q.lo, q.hi, a, markCount);
            sparse.queryBox(q.lo, q.hi, b, markCount);
            ASSERT_EQ(a, b);
        }
    }
}

// The cells of a box and their items as the grid lays them out, and the list a query must
// give: cells in x, then y, then z order, each item once, at its first cell.
struct CellModel {
    CVector3 origin;
    float cell;
    int64_t n[3];
    std::map<int64_t, std::vector<int>> cells;
    bool range(const Box& b, int64_t lo[3], int64_t hi[3]) const {
        const float l[3] = {b.lo.x, b.lo.y, b.lo.z}, h[3] = {b.hi.x, b.hi.y, b.hi.z};
        const float o[3] = {origin.x, origin.y, origin.z};
        for (int k = 0; k < 3; ++k) {
            const double i = std::trunc(static_cast<double>((l[k] - o[k]) / cell));
            const double j = std::trunc(static_cast<double>((h[k] - o[k]) / cell));
            if (j < 0 || i >= static_cast<double>(n[k])) {
                return false;
            }
            lo[k] = i < 0 ? 0 : static_cast<int64_t>(i);
            hi[k] = j > static_cast<double>(n[k] - 1) ? n[k] - 1 : static_cast<int64_t>(j);
        }
        return true;
    }
    void insert(const Box& b, int item) {
        int64_t lo[3], hi[3];
        if (!range(b, lo, hi)) {
            return;
        }
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t z = lo[2]; z <= hi[2]; ++z)
                    cells[(z * n[1] + y) * n[0] + x].push_back(item);
    }
    std::vector<int> query(const Box& b) const {
        std::vector<int> out;
        int64_t lo[3], hi[3];
        if (!range(b, lo, hi)) {
            return out;
        }
        std::set<int> seen;
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                    auto it = cells.find((z * n[1] + y) * n[0] + x);
                    if (it == cells.end())
                        continue;
                    for (int item : it->second)
                        if (seen.insert(item).second)
                            out.push_back(item);
                }
        return out;
    }
};

// A grid laid out over far more cells than the direct index takes looks its cells up by
// hash; both lookups list what the cells hold, and visitBox visits the same items, repeats
// aside, also for items inserted after a query and items inserted twice.
TEST(TriangleGrid, HashAndDirectLookupsListTheCellsItems) {
    for (float extent : {2.5f, 170.0f}) {
        const CVector3 lo(-extent, -extent, -extent), hi(extent, extent, extent);
        CTriangleGrid grid;
        grid.build(lo, hi, 0.2f, int64_t(1) << 40);
        if (extent > 10) {
            ASSERT_GT(grid.cellCount(), 64 * CTriangleGrid::kBrickIndexCeiling);
        }
        CellModel model{grid.origin(), grid.cellSize(), {0, 0, 0}, {}};
        model.n[0] = model.n[1] = model.n[2] =
            static_cast<int64_t>(std::cbrt(static_cast<double>(grid.cellCount())) + 0.5);
        ASSERT_EQ(model.n[0] * model.n[1] * model.n[2], grid.cellCount());
        const std::vector<Box> items = boxes(3000, 0.3f, 7);
        const std::vector<Box> queries = boxes(400, 0.6f, 99);
        for (int i = 0; i < 3000; ++i) {
            grid.insertBox(items[i].lo, items[i].hi, i);
            model.insert(items[i], i);
            if (i % 7 == 0) {
                // Inserted again with a box beside the first: its cells in a brick need not
                // be one box.
                const Box again{items[i].lo + CVector3(0.45f, 0.2f, 0.0f),
                                items[i].hi + CVector3(0.45f, 0.2f, 0.0f)};
                grid.insertBox(again.lo, again.hi, i);
                model.insert(again, i);
            }
            if (i != 1500 && i != 2999) {
                continue;
            }
            for (const Box& q : queries) {
                std::vector<int> listed, visited;
                grid.queryBox(q.lo, q.hi, listed, 3000);
                ASSERT_EQ(listed, model.query(q));
                grid.visitBox(q.lo, q.hi, [&](int item) { visited.push_back(item); });
                std::sort(listed.begin(), listed.end());
                std::sort(visited.begin(), visited.end());
                visited.erase(std::unique(visited.begin(), visited.end()), visited.end());
                ASSERT_EQ(visited, listed);
            }
        }
    }
}

TEST(TriangleGrid, AHugeItemIsListedByEveryQueryAndEmptyGridsFindNothing) {
    CTriangleGrid g;
    g.build(CVector3(0, 0, 0), CVector3(100, 100, 100), 0.5f, 1 << 30);
    g.insertBox(CVector3(0, 0, 0), CVector3(100, 100, 100), 7);  // 200^3 cells
    g.insertBox(CVector3(1, 1, 1), CVector3(1.2f, 1.2f, 1.2f), 3);
    EXPECT_EQ(g.storedCells(), 1);
    std::vector<int> out;
    g.queryBox(CVector3(1.1f, 1.1f, 1.1f), CVector3(1.1f, 1.1f, 1.1f), out, 10);
    EXPECT_EQ(out, (std::vector<int>{7, 3}));
    g.querySphere(CVector3(50, 50, 50), 1.0f, out, 10, 1, 1, 1);
    EXPECT_EQ(out, (std::vector<int>{7}));
    out = {42};
    g.queryBox(CVector3(-5, -5, -5), CVector3(-4, -4, -4), out, 10);  // misses the grid
    EXPECT_EQ(out, (std::vector<int>{42}));
    // Cell positions far beyond 2^23 are clamped to the grid as near ones are.
    g.queryBox(CVector3(-1e30f, 1.1f, 1.1f), CVector3(1e30f, 1.1f, 1.1f), out, 10);
    EXPECT_EQ(out, (std::vector<int>{7, 3}));
    out = {42};
    g.queryBox(CVector3(1e30f, 1, 1), CVector3(2e30f, 1, 1), out, 10);
    EXPECT_EQ(out, (std::vector<int>{42}));
    g.queryBox(CVector3(std::nanf(""), 1, 1), CVector3(1, 1, 1), out, 10);
    EXPECT_EQ(out, (std::vector<int>{42}));

    const float nan = std::nanf("");
    for (float size : {0.0f, -1.0f, nan}) {
        CTriangleGrid e;
        e.build(CVector3(0, 0, 0), CVector3(1, 1, 1), size, 100);
        EXPECT_EQ(e.cellCount(), 0);
        EXPECT_EQ(e.insertBox(CVector3(0, 0, 0), CVector3(1, 1, 1), 1), 0);
        std::vector<int> none;
        EXPECT_EQ(e.queryBox(CVector3(0, 0, 0), CVector3(1, 1, 1), none, 2), 0);
        EXPECT_TRUE(none.empty());
    }
}

}  // namespace
