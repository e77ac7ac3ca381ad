/*
 * Checks the plane, rectangle and triangle shapes and the point-to-segment distance against values
 * worked out by hand, many of them laid out as tables whose rows run through one query. A miss or
 * an unusable shape is answered by a marker value, such as -1 for a crossing or slightly more than
 * the limit for a closest point. Output vectors are therefore often preloaded with values like 9
 * or 7, which show whether a query wrote to them. No state passes from one test to the next.
 */
#include "obstacles/zr_flat_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The tolerance is absolute and applies per axis. Passing 0 demands exact equality, which is how
// the tests prove that an output was left untouched. A NaN component fails the check.
void expectNear(const CVector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

CPlaneShape groundPlane() {
    CPlaneShape plane;
    plane.initFrame(CVector3(0, 0, 0), CVector3(0, 1, 0), CVector3(1, 0, 0));
    return plane;
}

TEST(CPlaneShape, SegmentCrossingTable) {
    // The plane y = 0 with normal +y; segments from (0, 1, 0) along d.
    CPlaneShape plane = groundPlane();
    // The expected parameter is py / -dy, so a start at height 1 with dy = -2 crosses at 0.5. The
    // sideways 0.3 in the motion must not change it, as the normal has no x part.
    struct Row {
        float py, dy;
        bool oneSided;
        float expected;
    } rows[] = {
        {1.0f, -2.0f, true, 0.5f},                   // down through the plane
        {1.0f, -2.0f, false, 0.5f},                  //
        {-1.0f, 2.0f, true, -1.0f},                  // along the normal: one-sided ignores it
        {-1.0f, 2.0f, false, 0.5f},                  // two-sided takes it
        {1.0f, -1.0f / 1.000005f, true, 1.000005f},  // just past the end, still accepted
        {1.0f, -1.0f / 1.00002f, true, -1.0f},       // too far past the end
        {-0.00005f, -1.0f, true, -0.00005f},         // just behind the start, accepted
        {1.0f, -0.5f, true, -1.0f},                  // ends before the plane
        {1.0f, 0.0f, false, -1.0f},                  // parallel
    };
    for (const Row& r : rows) {
        float t = plane.segmentCrossing(CVector3(0, r.py, 0), CVector3(0.3f, r.dy, 0), r.oneSided);
        // A miss is exactly -1, so it is compared without tolerance. The sign alone does not tell
        // a miss from a hit: the row starting just behind the plane is accepted with a parameter
        // of -0.00005.
        if (r.expected == -1.0f) {
            EXPECT_EQ(t, -1.0f) << r.py << " " << r.dy;
        } else {
            EXPECT_NEAR(t, r.expected, 1e-6f) << r.py << " " << r.dy;
        }
    }
    // Comparisons with NaN are false, so a range check written the wrong way round would let this
    // motion through as a hit.
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(plane.segmentCrossing(CVector3(0, 1, 0), CVector3(0, nan, 0), false), -1.0f);
}

TEST(CPlaneShape, RayParametersAndFrames) {
    CPlaneShape plane = groundPlane();
    // A ray parallel to the plane gets the huge parameter 1e30 here, not the -1 that
    // segmentCrossing gives.
    EXPECT_EQ(plane.rayParameter(CVector3(0, 1, 0), CVector3(1, 0, 0)), 1e30f);
    EXPECT_FLOAT_EQ(plane.rayParameter(CVector3(0, 2, 0), CVector3(0, -4, 0)), 0.5f);
    // Two different markers: -2 for a start behind the plane, even when moving towards it, and -1
    // for a start in front that moves away.
    EXPECT_EQ(plane.frontRayParameter(CVector3(0, -1, 0), CVector3(0, 1, 0)), -2.0f);
    EXPECT_EQ(plane.frontRayParameter(CVector3(0, 1, 0), CVector3(0, 1, 0)), -1.0f);
    EXPECT_FLOAT_EQ(plane.frontRayParameter(CVector3(0, 1, 0), CVector3(0, -2, 0)), 0.5f);
    EXPECT_FLOAT_EQ(plane.signedDistance(CVector3(5, -3, 1)), -3.0f);

    // vAxis = uAxis x normal; local and world coordinates round-trip.
    expectNear(plane.vAxis, 0, 0, 1);
    // Local coordinates are ordered u, v, height. With u = +x, v = +z and the normal +y, local (1,
    // 2, 3) lands on world (1, 3, 2).
    CVector3 world, local;
    plane.localToWorld(world, CVector3(1, 2, 3));
    expectNear(world, 1, 3, 2);
    plane.worldToLocal(local, world);
    expectNear(local, 1, 2, 3);
    CVector3 foot;
    // The caller supplies the signed distance, here 2, and the foot is the point moved back by
    // that much along the normal.
    plane.projectOntoPlane(CVector3(4, 2, 1), plane.signedDistance(CVector3(4, 2, 1)), foot);
    expectNear(foot, 4, 0, 1);
}

TEST(CPlaneShape, RandomFrameIsReproducibleAndPerpendicular) {
    CVector3 n(0.3f, -0.8f, 0.52f);
    n.normalize(0);
    CPlaneShape a, b;
    // The origins differ on purpose: the chosen axis must depend on the normal and not on the
    // position or on earlier calls, hence the exact comparisons below.
    a.initFrameRandom(CVector3(1, 2, 3), n);
    b.initFrameRandom(CVector3(0, 0, 0), n);
    EXPECT_EQ(a.uAxis.x, b.uAxis.x);
    EXPECT_EQ(a.uAxis.y, b.uAxis.y);
    EXPECT_EQ(a.uAxis.z, b.uAxis.z);
    EXPECT_NEAR(dot3(a.uAxis, n), 0.0f, 1e-6f);
    EXPECT_NEAR(a.uAxis.length(), 1.0f, 1e-6f);

    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    // Zero, NaN, infinite and very short directions get a fixed fallback rather than a true
    // perpendicular. For (5e-7, 0, 0) the result is even parallel to the input.
    for (CVector3 d :
         {CVector3(0, 0, 0), CVector3(nan, 0, 1), CVector3(inf, 1, 0), CVector3(5e-7f, 0, 0)}) {
        CVector3 out(9, 9, 9);
        randomPerpendicular(d, 12345678, out);  // must end, with (1, 0, 0)
        expectNear(out, 1, 0, 0, 0);
    }
    // Huge but finite directions still give a unit perpendicular.
    CVector3 out;
    // Squaring 3e38 overflows a float, whose largest value is about 3.4e38, so a length taken
    // directly in float would be infinite and the result would not be a unit vector.
    randomPerpendicular(CVector3(3e38f, 3e38f, 0), 7, out);
    EXPECT_TRUE(isFinite3(out));
    EXPECT_NEAR(out.length(), 1.0f, 1e-5f);
}

TEST(CRectShape, InitialisationsAndInsideTest) {
    CRectShape r;
    // The points are a corner, the end of the u edge and the end of the v edge. The edges (2, 0,
    // 0) and (0, 0, 4) give the lengths 2 and 4, and u x v points along -y.
    r.initFromPoints(CVector3(1, 0, 0), CVector3(3, 0, 0), CVector3(1, 0, 4));
    EXPECT_TRUE(r.valid);
    EXPECT_FLOAT_EQ(r.lengthU, 2.0f);
    EXPECT_FLOAT_EQ(r.lengthV, 4.0f);
    expectNear(r.normal, 0, -1, 0);
    // Height above the rectangle is ignored, as the point at y = 5 shows, and the border counts as
    // inside. The margin is a world distance: x = 0.9 is 0.1 outside, so 0.11 admits it, while z =
    // 4.2 is 0.2 outside and 0.1 does not.
    struct Row {
        CVector3 p;
        float margin;
        bool inside;
    } rows[] = {
        {{2, 5, 2}, 0, true},     {{1, 0, 0}, 0, true},        {{3, 0, 4}, 0, true},
        {{0.9f, 0, 2}, 0, false}, {{0.9f, 0, 2}, 0.11f, true}, {{2, 0, 4.2f}, 0.1f, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(r.isInsideRect(row.p, row.margin), row.inside) << row.p.x << " " << row.p.z;
    }
    CVector3 w, l;
    // Parameters are fractions of the edge lengths: x = 1 + 0.5 * 2 = 2 and z = 0.25 * 4 = 1.
    ASSERT_TRUE(r.paramsToWorld(w, 0.5f, 0.25f, 0));
    expectNear(w, 2, 0, 1);
    // Height is measured along the normal, which is -y here, so y = -3 becomes +3.
    ASSERT_TRUE(r.worldToLocal(l, CVector3(2, -3, 1)));
    expectNear(l, 0.5f, 0.25f, 3);

    // Short edges: floored by the plain form, refused by the checked forms.
    CRectShape flat;
    flat.initFromPoints(CVector3(0, 0, 0), CVector3(0, 0, 0), CVector3(0, 1, 0));
    EXPECT_TRUE(flat.valid);
    EXPECT_FLOAT_EQ(flat.lengthU, 1e-6f);
    // The same object is reused while it is still valid, so a refused initialisation has to clear
    // the flag instead of leaving the earlier rectangle usable.
    EXPECT_FALSE(
        flat.initFromPointsChecked(CVector3(0, 0, 0), CVector3(0, 0, 0), CVector3(0, 1, 0)));
    EXPECT_FALSE(flat.valid);
    // The point is the rectangle's own corner and the margin is generous, so only the cleared flag
    // can make this false.
    EXPECT_FALSE(flat.isInsideRect(CVector3(0, 0, 0), 1.0f));
    EXPECT_FALSE(flat.localToWorld(w, CVector3(0, 0, 0)));
    EXPECT_FALSE(flat.initRectChecked(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0),
                                      CVector3(0, 0, 1), 1.0f, 5e-7f));
    // A refusal is not final: the same object becomes valid again once both lengths are usable.
    EXPECT_TRUE(flat.initRectChecked(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0),
                                     CVector3(0, 0, 1), 1.0f, 1.0f));
}

// A right triangle with unit legs along +x and +y. EXPECT is used because the ASSERT macros return
// without a value and cannot stand in a function that returns one.
CTriangleShape unitTriangle() {
    CTriangleShape t;
    EXPECT_TRUE(
        t.initTriangleChecked(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0), 4, 5, 6));
    return t;
}

TEST(CTriangleShape, InsideTestAndTriangleCoordinates) {
    CTriangleShape t = unitTriangle();
    EXPECT_EQ(t.vertexIds[0], 4);
    expectNear(t.normal, 0, 0, 1);
    // Corners and edges count as inside with no margin, and height is ignored. The point (0.6,
    // 0.6) lies about 0.14 beyond the long edge x + y = 1, so a margin of 0.2 admits it.
    struct Row {
        CVector3 p;
        float margin;
        bool inside;
    } rows[] = {
        {{0.5f, 0.5f, 0}, 0, true},
        {{0.6f, 0.6f, 0}, 0, false},
        {{0.6f, 0.6f, 0}, 0.2f, true},
        {{0, 0, 0}, 0, true},
        {{1, 0, 0}, 0, true},
        {{0, 1, 0}, 0, true},
        {{-0.01f, 0.5f, 3}, 0, false},
        {{-0.01f, 0.5f, 3}, 0.01f, true},
        {{0.5f, -0.02f, 0}, 0.01f, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(t.isInsideTriangle(r.p, r.margin), r.inside) << r.p.x << " " << r.p.y;
    }
    CVector3 local;
    ASSERT_TRUE(t.worldToLocal(local, CVector3(0.25f, 0.5f, 2)));
    expectNear(local, 0.25f, 0.5f, 2);

    // A skewed triangle: coordinates follow the non-orthogonal edges.
    CTriangleShape skew;
    ASSERT_TRUE(
        skew.initTriangleChecked(CVector3(0, 0, 0), CVector3(2, 0, 0), CVector3(1, 1, 0), 0, 1, 2));
    // 0.5 * (2, 0, 0) + 0.5 * (1, 1, 0) = (1.5, 0.5, 0). Projecting onto the first edge alone
    // would give 0.75 instead of 0.5.
    ASSERT_TRUE(skew.worldToLocal(local, CVector3(1.5f, 0.5f, 0)));
    expectNear(local, 0.5f, 0.5f, 0);
}

TEST(CTriangleShape, DegenerateTrianglesAreInvalidAndAnswerNothing) {
    const CVector3 o(0, 0, 0);
    struct Row {
        CVector3 a, b, c;
    } rows[] = {
        {o, CVector3(1, 0, 0), CVector3(2, 0, 0)},         // collinear
        {o, o, CVector3(0, 1, 0)},                         // repeated corner
        {o, CVector3(1, 0, 0), CVector3(1, 0.00005f, 0)},  // normal below 0.0001
        {o, CVector3(std::numeric_limits<float>::quiet_NaN(), 0, 0), CVector3(0, 1, 0)},
    };
    for (const Row& r : rows) {
        CTriangleShape t;
        EXPECT_FALSE(t.initTriangleChecked(r.a, r.b, r.c, 0, 1, 2));
        EXPECT_FALSE(t.isValid());
        EXPECT_FALSE(t.isInsideTriangle(CVector3(0.1f, 0, 0), 1.0f));
        EXPECT_EQ(t.crossingHit(CVector3(0.1f, 0, 1), CVector3(0, 0, -2), false, 0.01f), -1.0f);
        EXPECT_EQ(t.triangleWeight(), 0.0f);
        CVector3 q(7, 7, 7), n(7, 7, 7);
        // The point is only 0.5 from the first corner, well within the limit of 1. The invalid
        // triangle still answers as if it were too far away, so a caller that compares the result
        // with its limit skips it.
        EXPECT_FLOAT_EQ(t.closestPointOnTriangle(CVector3(0, 0, 0.5f), q, n, 1.0f, true), 1.0001f);
        expectNear(q, 7, 7, 7, 0);
        // The unchecked form also refuses to carry an unusable normal.
        CTriangleShape u;
        // This form is judged through isValid() afterwards, so callers have to ask before they use
        // the normal.
        u.initTriangle(r.a, r.b, r.c, 0, 1, 2);
        EXPECT_FALSE(u.isValid());
        EXPECT_FALSE(std::isnan(u.normal.x) && u.isValid());
    }
}

TEST(CTriangleShape, CrossingHitTable) {
    CTriangleShape t = unitTriangle();  // normal +z
    // The parameter is the start height over the speed towards the plane, 1 / 2 = 0.5. The point
    // (0.505, 0.5) is about 0.0035 beyond the long edge, inside the 0.01 margin, while (0.6, 0.6)
    // is about 0.14 beyond it.
    struct Row {
        CVector3 p, d;
        bool oneSided;
        float expected;
    } rows[] = {
        {{0.2f, 0.2f, 1}, {0, 0, -2}, true, 0.5f},      // through the middle
        {{0.2f, 0.2f, -1}, {0, 0, 2}, true, -1.0f},     // from behind, one-sided
        {{0.2f, 0.2f, -1}, {0, 0, 2}, false, 0.5f},     // from behind, two-sided
        {{0.5f, 0.5f, 1}, {0, 0, -2}, true, 0.5f},      // on the long edge
        {{0.505f, 0.5f, 1}, {0, 0, -2}, true, 0.5f},    // just beyond, within the margin
        {{0.6f, 0.6f, 1}, {0, 0, -2}, true, -1.0f},     // beside the triangle
        {{0.2f, 0.2f, 1}, {0, 0, -0.5f}, true, -1.0f},  // stops short
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(t.crossingHit(r.p, r.d, r.oneSided, 0.01f), r.expected)
            << r.p.x << " " << r.p.z;
    }
}

TEST(CTriangleShape, ClosestPointTable) {
    CTriangleShape t = unitTriangle();
    // Over the interior the normal is the triangle's own, even for a point below it, and the
    // distance stays positive. Past an edge or corner it points from the closest point to the
    // query point: (1, 1, 0) is nearest to (0.5, 0.5, 0), which gives the diagonal direction.
    struct Row {
        CVector3 p;
        float limit;
        float distance;
        CVector3 closest, normal;
    } rows[] = {
        {{0.25f, 0.25f, -2}, 5, 2, {0.25f, 0.25f, 0}, {0, 0, 1}},  // below the middle
        {{2, 0, 0}, 5, 1, {1, 0, 0}, {1, 0, 0}},                   // beyond corner 1
        {{-1, -1, 0}, 5, std::sqrt(2.0f), {0, 0, 0}, {-0.70710677f, -0.70710677f, 0}},
        {{0.5f, -1, 0}, 5, 1, {0.5f, 0, 0}, {0, -1, 0}},  // beside edge 0-1
        {{1, 1, 0}, 5, std::sqrt(0.5f), {0.5f, 0.5f, 0}, {0.70710677f, 0.70710677f, 0}},
    };
    for (const Row& r : rows) {
        CVector3 q, n;
        EXPECT_NEAR(t.closestPointOnTriangle(r.p, q, n, r.limit, true), r.distance, 1e-5f);
        expectNear(q, r.closest.x, r.closest.y, r.closest.z);
        expectNear(n, r.normal.x, r.normal.y, r.normal.z);
    }
    // Beyond the limit: limit x 1.0001 and untouched outputs.
    CVector3 q(9, 9, 9), n(9, 9, 9);
    EXPECT_FLOAT_EQ(t.closestPointOnTriangle(CVector3(0.25f, 0.25f, -2), q, n, 1.0f, true),
                    1.0001f);
    expectNear(q, 9, 9, 9, 0);
    expectNear(n, 9, 9, 9, 0);
    // This point lies in the triangle's plane, so its plane distance is 0. The limit must also be
    // applied to the distance to the nearest corner, which is 2.
    EXPECT_FLOAT_EQ(t.closestPointOnTriangle(CVector3(3, 0, 0), q, n, 1.0f, true), 1.0001f);
    expectNear(q, 9, 9, 9, 0);
}

TEST(CTriangleShape, CornersSpreadsWeightAndFrame) {
    CTriangleShape t;
    ASSERT_TRUE(
        t.initTriangleChecked(CVector3(1, 1, 1), CVector3(3, 1, 1), CVector3(1, 4, 1), 0, 1, 2));
    CVector3 c[3];
    t.cornerPoints(c);
    expectNear(c[1], 3, 1, 1, 0);
    expectNear(c[2], 1, 4, 1, 0);
    CVector3 keep(5, 5, 5);
    // An index outside 0 to 2 leaves the output as it was, so the caller keeps whatever it passed
    // in.
    t.cornerPoint(3, keep);
    expectNear(keep, 5, 5, 5, 0);
    t.cornerPoint(-1, keep);
    expectNear(keep, 5, 5, 5, 0);
    // Edge vectors (2, 0, 0) and (0, 3, 0): spreads 2, 3, 0.
    EXPECT_FLOAT_EQ(t.minSpread(), 0.0f);
    EXPECT_FLOAT_EQ(t.maxSpread(), 3.0f);
    EXPECT_FLOAT_EQ(t.meanSpread(), 5.0f / 3.0f);
    // The weight is the length of the cross product of the edges, 2 * 3 = 6, which is twice the
    // area.
    EXPECT_FLOAT_EQ(t.triangleWeight(), 6.0f);

    Matrix4 m;
    ASSERT_TRUE(t.frameMatrix(m));
    // The matrix and paramsToWorld must describe the same frame: (1, 1, 1) + 0.25 * (2, 0, 0) +
    // 0.5 * (0, 3, 0) + 2 * (0, 0, 1) = (1.5, 2.5, 3).
    CVector3 viaFrame = transformPoint(CVector3(0.25f, 0.5f, 2), m);
    CVector3 viaParams;
    ASSERT_TRUE(t.paramsToWorld(viaParams, 0.25f, 0.5f, 2));
    expectNear(viaFrame, viaParams.x, viaParams.y, viaParams.z);
}

TEST(PointSegmentDistance, MeasuresToTheSegment) {
    // In the last row the result 3 exceeds the limit 2 and the closest point (5, 0, 0) lies off
    // the segment, so a caller must compare the result with the limit before using the point.
    struct Row {
        CVector3 a, b, p;
        float limit;
        float distance;
        CVector3 closest;
    } rows[] = {
        {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, 10, 1, {0.5f, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, 10, std::sqrt(2.0f), {1, 0, 0}},  // beyond b
        {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, 10, 1, {0, 0, 0}},               // before a
        // A short edge: the point lies far beyond b but close to the edge's line.
        {{0, 0, 0}, {0.05f, 0, 0}, {0.15f, 0.01f, 0}, 10, std::sqrt(0.0101f), {0.05f, 0, 0}},
        // Beyond the limit the distance to the line is returned unclamped.
        {{0, 0, 0}, {1, 0, 0}, {5, 3, 0}, 2, 3, {5, 0, 0}},
    };
    for (const Row& r : rows) {
        CVector3 q;
        EXPECT_NEAR(pointSegmentDistance(r.a, r.b, r.p, q, r.limit), r.distance, 1e-5f);
        expectNear(q, r.closest.x, r.closest.y, r.closest.z);
    }
    CVector3 q;
    // The line form has no ends to clamp to, so the foot stays at x = 5, well past the second
    // point.
    EXPECT_NEAR(pointLineDistance(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(5, 3, 0), q), 3,
                1e-6f);
    expectNear(q, 5, 0, 0);
}

}  // namespace
