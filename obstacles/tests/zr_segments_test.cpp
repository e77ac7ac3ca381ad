#include "obstacles/zr_segments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectNear(const CVector3& v, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

CVector3 unit(CVector3 v) {
    v.normalize(0);
    return v;
}

TEST(ClosestPointsOfSegments, SkewSegmentsTable) {
    struct Row {
        CVector3 p, pEnd, q, qEnd;
        bool found;
        CVector3 first, second;
    } rows[] = {
        // Crossing above one another: the closest points are the crossing's feet.
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, true, {0, 0, 0}, {0, 0, 1}},
        {{0, 0, 0}, {4, 0, 0}, {1, -1, -2}, {1, 3, -2}, true, {1, 0, 0}, {1, 0, -2}},
        // The lines' closest points lie beyond the end of segment 2.
        {{-1, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 3, 1}, false, {}, {}},
        // ... beyond the start of segment 1.
        {{1, 0, 0}, {3, 0, 0}, {0, -1, 1}, {0, 1, 1}, false, {}, {}},
    };
    for (const Row& r : rows) {
        CVector3 d1 = unit(r.pEnd - r.p), d2 = unit(r.qEnd - r.q);
        CVector3 diff(7, 7, 7), pair[2] = {{7, 7, 7}, {7, 7, 7}};
        bool found = closestPointsOfSegments(d1, d2, r.p, r.q, r.pEnd, r.qEnd, diff, pair);
        ASSERT_EQ(found, r.found) << r.q.x << " " << r.q.y;
        if (!found) {
            expectNear(diff, 7, 7, 7, 0);
            expectNear(pair[0], 7, 7, 7, 0);
            continue;
        }
        expectNear(pair[0], r.first.x, r.first.y, r.first.z);
        expectNear(pair[1], r.second.x, r.second.y, r.second.z);
        CVector3 expectedDiff = r.first - r.second;
        expectNear(diff, expectedDiff.x, expectedDiff.y, expectedDiff.z);

        // The double-precision form agrees.
        double p[3] = {r.p.x, r.p.y, r.p.z}, pEnd[3] = {r.pEnd.x, r.pEnd.y, r.pEnd.z};
        CVector3 diff2, pair2[2];
        ASSERT_TRUE(closestPointsOfSegments(d1, d2, p, r.q, pEnd, r.qEnd, diff2, pair2));
        expectNear(pair2[1], pair[1].x, pair[1].y, pair[1].z);
    }
}

TEST(ClosestPointsOfSegments, ParallelSegments) {
    const CVector3 d(1, 0, 0);
    CVector3 diff, pair[2];
    // Overlapping: the start of segment 2 projects onto segment 1 and is the second point.
    ASSERT_TRUE(closestPointsOfSegments(d, d, CVector3(0, 0, 0), CVector3(1, 2, 0),
                                        CVector3(4, 0, 0), CVector3(6, 2, 0), diff, pair));
    expectNear(pair[0], 1, 0, 0);
    expectNear(pair[1], 1, 2, 0);
    expectNear(diff, 0, -2, 0);
    // The start lies beyond segment 1 but the end projects onto it.
    ASSERT_TRUE(closestPointsOfSegments(d, d, CVector3(0, 0, 0), CVector3(6, 1, 0),
                                        CVector3(4, 0, 0), CVector3(3, 1, 0), diff, pair));
    expectNear(pair[1], 3, 1, 0);
    // Neither end projects onto segment 1.
    EXPECT_FALSE(closestPointsOfSegments(d, d, CVector3(0, 0, 0), CVector3(5, 1, 0),
                                         CVector3(4, 0, 0), CVector3(9, 1, 0), diff, pair));
    // Anti-parallel counts as parallel too.
    ASSERT_TRUE(closestPointsOfSegments(d, CVector3(-1, 0, 0), CVector3(0, 0, 0), CVector3(3, 0, 1),
                                        CVector3(4, 0, 0), CVector3(1, 0, 1), diff, pair));
    expectNear(pair[0], 3, 0, 0);
    // NaN input answers false rather than a NaN pair.
    const float nan = std::nanf("");
    EXPECT_FALSE(closestPointsOfSegments(d, CVector3(0, 1, 0), CVector3(nan, 0, 0),
                                         CVector3(0, 0, 1), CVector3(4, 0, 0), CVector3(0, 1, 1),
                                         diff, pair));
}

}  // namespace
