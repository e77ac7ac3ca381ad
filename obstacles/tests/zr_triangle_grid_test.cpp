#include "obstacles/zr_triangle_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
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
