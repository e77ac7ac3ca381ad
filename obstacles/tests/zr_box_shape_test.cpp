/*
 * Exercises CBoxShape from construction to its geometric queries. Boxes are built from edges or
 * from two corners under a matrix, then asked about containment, closest points and hits of
 * segments and rays. Tables on an axis-aligned unit cube hold results that can be worked out by
 * hand, while degenerate, rotated and mirrored boxes are checked by properties or against an
 * independent calculation. Face and corner numbers are part of what is expected, so renumbering
 * them in the shape breaks these tables.
 */
#include "obstacles/zr_box_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "obstacles/tests/shape_test_util.h"

namespace {

using shapetest::makeTransform;

// A tolerance of 0 demands exact equality, which the checks for zeroed or untouched vectors use.
void expectNear(const CVector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// With the origin at zero and unit edges along x, y and z, box coordinates equal world
// coordinates, so expected values can be read straight off the points.
CBoxShape unitCube() {
    CBoxShape box;
    box.initFromEdges(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, 1));
    return box;
}

// 1.5 and 0.5 are exact in floating point, so the row at 1 + 0.5 truly tests the inclusive limit,
// and 1.5001 falls just past it.
TEST(CBoxShape, ContainmentIsInclusiveWithMargin) {
    CBoxShape box = unitCube();
    struct Row {
        CVector3 p;
        float margin;
        bool inside;
    } rows[] = {
        {{0.5f, 0.5f, 0.5f}, 0, true},
        {{0, 0.5f, 0.5f}, 0, true},
        {{1, 1, 1}, 0, true},
        {{1.5f, 0.5f, 0.5f}, 0.5f, true},
        {{1.5001f, 0.5f, 0.5f}, 0.5f, false},
        {{0.5f, -0.0001f, 0.5f}, 0, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(box.isInside(r.p, r.margin), r.inside) << r.p.x << " " << r.p.y;
        EXPECT_EQ(box.isInsideWithMargin(r.p, r.margin), r.inside);
    }
    // A box that was never initialised has to answer each query with its failure value. The 99
    // shows that closestPoint leaves the face index unwritten in that case.
    CBoxShape fresh;
    EXPECT_FALSE(fresh.isInside(CVector3(0, 0, 0), 1.0f));
    EXPECT_EQ(fresh.slabCode(CVector3(0, 0, 0)), -1);
    CVector3 c[8], q, n;
    int face = 99;
    EXPECT_FALSE(fresh.corners(c));
    EXPECT_EQ(fresh.closestPoint(CVector3(0, 0, 0), q, n, face, true), 1e34f);
    EXPECT_EQ(face, 99);
    EXPECT_EQ(fresh.faceSegmentHit(CVector3(0, 0, -1), CVector3(0, 0, 2), true, face), -1.0f);
}

TEST(CBoxShape, FlatAndZeroEdges) {
    Matrix4 id;
    setIdentity(id);
    CBoxShape box;
    box.initFromCorners(CVector3(0, 0, 0), CVector3(1, 1, 0), id);
    EXPECT_TRUE(box.valid);
    EXPECT_FLOAT_EQ(box.extents[2], 1e-6f);
    EXPECT_TRUE(box.isInside(CVector3(0.5f, 0.5f, 0), 0));
    // The same box was valid a moment ago, so the check after this proves that the refusing call
    // clears the flag.
    EXPECT_FALSE(box.initFromCornersChecked(CVector3(0, 0, 0), CVector3(1, 1, 0), id));
    EXPECT_FALSE(box.valid);

    // A zero edge keeps the box valid with a 1e-6 extent, but its axis stays exactly zero. The
    // checked variant refuses the same input.
    box.initFromEdges(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 0, 0), CVector3(0, 0, 1));
    EXPECT_TRUE(box.valid);
    EXPECT_FLOAT_EQ(box.extents[1], 1e-6f);
    expectNear(box.axes[1], 0, 0, 0, 0);
    EXPECT_FALSE(box.initFromEdgesChecked(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 0, 0),
                                          CVector3(0, 0, 1)));
    EXPECT_FALSE(box.valid);
}

TEST(CBoxShape, SingularMatricesGiveAThinValidBox) {
    // Scaled to zero on one, two and all three axes, rotated: the box stays finite and valid.
    const CVector3 scales[] = {{2, 0, 1}, {0, 0, 3}, {0, 0, 0}, {1, 1, 0}};
    // Unlike the zero edge given to initFromEdges, a collapsed direction here must still get a
    // unit axis, even for {0, 0, 0}, where no edge supplies a direction.
    for (const CVector3& s : scales) {
        Matrix4 m;
        makeTransform(m, s, CVector3(30, 40, 50), CVector3(1, 2, 3));
        CBoxShape box;
        box.initFromCorners(CVector3(-1, -1, -1), CVector3(1, 1, 1), m);
        ASSERT_TRUE(box.valid);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(isFinite3(box.axes[i])) << s.x << s.y << s.z;
            EXPECT_NEAR(box.axes[i].length(), 1.0f, 1e-5f);
            EXPECT_TRUE(std::isfinite(box.extents[i]));
        }
        // For three unit vectors the absolute triple product is 1 only if they are mutually
        // perpendicular. Taking the absolute value accepts either handedness.
        EXPECT_NEAR(std::fabs(dot3(box.axes[0], box.axes[1].cross(box.axes[2]))), 1.0f, 1e-4f);
        // The model's origin maps into the box.
        EXPECT_TRUE(box.isInside(CVector3(1, 2, 3), 0.01f));
        CVector3 q, n;
        int face = -1;
        float d = box.closestPoint(CVector3(10, 10, 10), q, n, face, true);
        EXPECT_TRUE(std::isfinite(d) && isFinite3(q) && isFinite3(n));
    }
}

// Outside the cube the normal is (p - q) / distance: (-1, -1, -1) is nearest to (0, 0, 0), giving
// sqrt(3) and three components of -1/sqrt(3). Inside, the distance is negative and measured to the
// nearest face, so x = 0.9 gives -0.1 with normal +x. The face reported for an edge is not simply
// the lowest one touching it: edge 0-1 borders face 0 but yields 2.
TEST(CBoxShape, ClosestPointCasesOfTheUnitCube) {
    CBoxShape box = unitCube();
    const float r3 = 1.0f / std::sqrt(3.0f), r2 = 1.0f / std::sqrt(2.0f);
    struct Row {
        CVector3 p;
        float distance;
        CVector3 q, n;
        int face;
    } rows[] = {
        {{-1, -1, -1}, std::sqrt(3.0f), {0, 0, 0}, {-r3, -r3, -r3}, 0},     // corner 0
        {{2, 2, 2}, std::sqrt(3.0f), {1, 1, 1}, {r3, r3, r3}, 3},           // corner 6
        {{0.5f, -1, -1}, std::sqrt(2.0f), {0.5f, 0, 0}, {0, -r2, -r2}, 2},  // edge 0-1
        {{2, 0.5f, 2}, std::sqrt(2.0f), {1, 0.5f, 1}, {r2, 0, r2}, 3},      // edge 5-6
        {{-1, -1, 0.5f}, std::sqrt(2.0f), {0, 0, 0.5f}, {-r2, -r2, 0}, 1},  // edge 0-4
        {{0.5f, 0.5f, 0.5f}, -0.5f, {0.5f, 0.5f, 0}, {0, 0, -1}, 0},        // centre: face 0 wins
        {{0.5f, 0.5f, 1.005f}, 0.005f, {0.5f, 0.5f, 1}, {0, 0, 1}, 3},      // just beyond face 3
        {{0.5f, 0.5f, -2}, 2, {0.5f, 0.5f, 0}, {0, 0, -1}, 0},              // beyond face 0
        {{0.5f, 3, 0.5f}, 2, {0.5f, 1, 0.5f}, {0, 1, 0}, 5},                // beyond face 5
        {{-4, 0.5f, 0.5f}, 4, {0, 0.5f, 0.5f}, {-1, 0, 0}, 1},              // beyond face 1
        {{0.9f, 0.5f, 0.5f}, -0.1f, {1, 0.5f, 0.5f}, {1, 0, 0}, 4},         // inside near face 4
    };
    for (const Row& r : rows) {
        CVector3 q, n;
        int face = -1;
        EXPECT_NEAR(box.closestPoint(r.p, q, n, face, true), r.distance, 1e-5f)
            << r.p.x << " " << r.p.y << " " << r.p.z;
        expectNear(q, r.q.x, r.q.y, r.q.z);
        expectNear(n, r.n.x, r.n.y, r.n.z);
        EXPECT_EQ(face, r.face) << r.p.x << " " << r.p.y << " " << r.p.z;
    }
    // Without the normal flag the normal is left alone.
    CVector3 q, n(7, 7, 7);
    int face;
    box.closestPoint(CVector3(-1, -1, -1), q, n, face, false);
    expectNear(n, 7, 7, 7, 0);
    // The slab tolerance is strict.
    EXPECT_EQ(box.slabCode(CVector3(-0.01f, 0.5f, 0.5f)) & 1, 0);
    // Bit 0 belongs to the x slab: it is clear at -0.01 and set at -0.0099, where 7 means that all
    // three slabs hold the point.
    EXPECT_EQ(box.slabCode(CVector3(-0.0099f, 0.5f, 0.5f)), 7);
}

// Boxes under rotated, non-uniformly scaled and mirrored matrices: distances of points well
// outside agree with the clamp of the box coordinates; face normals point outwards.
TEST(CBoxShape, TransformedBoxesAgreeWithClampedCoordinates) {
    struct Case {
        CVector3 scale, degrees, translation;
    } cases[] = {
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}},         {{2, 0.5f, 3}, {30, -20, 75}, {1, -2, 0.5f}},
        {{-1, 1, 1}, {10, 20, 30}, {0, 0, 5}},      // mirrored
        {{-2, -1, 0.5f}, {-45, 60, 0}, {3, 3, 3}},  // mirrored twice
        {{1, 1, -4}, {90, 0, 90}, {0, 0, 0}},
    };
    // The fixed seed gives the same points on every run, so a failure can be repeated.
    shapetest::Lcg rng{12345};
    for (const Case& c : cases) {
        Matrix4 m;
        // Scaling comes before rotation, so the edges stay perpendicular and the image is still a
        // box. The clamp below relies on that.
        makeTransform(m, c.scale, c.degrees, c.translation);
        CBoxShape box;
        box.initFromCorners(CVector3(-1, 0, -0.5f), CVector3(1, 2, 0.5f), m);
        ASSERT_TRUE(box.valid);
        CVector3 centre(0, 0, 0);
        CVector3 corner[8];
        ASSERT_TRUE(box.corners(corner));
        for (const CVector3& k : corner) {
            centre += k * 0.125f;
        }
        for (int f = 0; f < 6; ++f) {
            const CRectShape& face = box.face(f);
            CVector3 faceCentre = face.origin + (0.5f * face.lengthU) * face.uAxis +
                                  (0.5f * face.lengthV) * face.vAxis;
            // Mirroring reverses the handedness of the edges, which would turn a plain cross
            // product inwards. Comparing with the direction from the centre catches this.
            EXPECT_GT(dot3(face.normal, faceCentre - centre), 0.0f) << "face " << f;
            EXPECT_NEAR(face.signedDistance(faceCentre), 0.0f, 1e-4f);
        }
        // Ties the edge table to the corner and face numbering: each edge's first corner must lie
        // on its first face, and its second corner on its second.
        for (const BoxEdge& e : boxEdgeTable) {
            EXPECT_NEAR(box.face(e.face0).signedDistance(corner[e.corner0]), 0.0f, 1e-4f);
            EXPECT_NEAR(box.face(e.face1).signedDistance(corner[e.corner1]), 0.0f, 1e-4f);
        }
        for (int k = 0; k < 300; ++k) {
            CVector3 p(rng.range(-8, 8), rng.range(-8, 8), rng.range(-8, 8));
            CVector3 r = p - box.origin;
            float d[3], clamped[3];
            bool outside = false;
            for (int i = 0; i < 3; ++i) {
                d[i] = dot3(r, box.axes[i]);
                // With perpendicular unit axes, clamping each coordinate to its extent gives the
                // nearest point of the box. For extents 2, 2, 1 the coordinates (3, 1, -0.5) clamp
                // to (2, 1, 0), a distance of sqrt(1.25).
                clamped[i] = std::min(std::max(d[i], 0.0f), box.extents[i]);
                outside = outside || d[i] < -0.05f || d[i] > box.extents[i] + 0.05f;
            }
            // Points inside, or within 0.05 of every slab, are checked for containment only,
            // because the clamp returns an inside point itself and cannot give the negative
            // distance.
            if (!outside) {
                EXPECT_TRUE(box.isInside(p, 0.05f));
                continue;
            }
            EXPECT_FALSE(box.isInside(p, 0.0f));
            CVector3 expected = box.origin + clamped[0] * box.axes[0] + clamped[1] * box.axes[1] +
                                clamped[2] * box.axes[2];
            CVector3 q, n;
            int face = -1;
            float dist = box.closestPoint(p, q, n, face, true);
            // Held tighter than the point below: a sideways error of 0.01 changes a distance of 1
            // by only about 0.00005.
            EXPECT_NEAR(dist, shapetest::distance(p, expected), 2e-4f);
            // Within the 0.01 slab tolerance of an edge the point is projected on a face.
            EXPECT_NEAR(shapetest::distance(q, expected), 0.0f, 0.0101f);
            // The normal points from the box towards the point.
            EXPECT_GT(dot3(n, p - q), 0.0f);
        }
    }
}

// The result is the fraction of v travelled from s, or -1 for no hit. In the third row -1 + 1.5t =
// 0 gives t = 2/3.
TEST(CBoxShape, FaceSegmentHitTable) {
    CBoxShape box = unitCube();
    struct Row {
        CVector3 s, v;
        bool oneSided;
        float t;
        int face;
    } rows[] = {
        {{0.5f, 0.5f, -1}, {0, 0, 2}, true, 0.5f, 0},  // enters through face 0
        {{0.5f, 0.5f, 2}, {0, 0, -2}, true, 0.5f, 3},  // through face 3
        {{-1, 0.5f, 0.5f}, {1.5f, 0, 0}, true, 2.0f / 3.0f, 1},
        {{0.5f, 3, 0.5f}, {0, -4, 0}, true, 0.5f, 5},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 2}, true, -1, -1},   // starts inside
        {{2, 2, -1}, {0, 0, 3}, true, -1, -1},           // passes beside
        {{0.5f, 0.5f, -1}, {0, 0, 0.5f}, true, -1, -1},  // stops short
        {{-1, -1, -1}, {2, 2, 2}, true, 0.5f, 0},        // through corner 0: the first of equals
    };
    for (const Row& r : rows) {
        int face = -1;
        float t = box.faceSegmentHit(r.s, r.v, r.oneSided, face);
        EXPECT_NEAR(t, r.t, 1e-6f) << r.s.x << " " << r.s.y << " " << r.s.z;
        // On a miss only the returned -1 is checked, not the face index.
        if (r.face >= 0) {
            EXPECT_EQ(face, r.face);
        }
    }
    // A plane whose parameter lies in (1, 1.00001] and exceeds every earlier candidate ends
    // the test with no hit.
    int face = -1;
    // The plane z = 0 is reached at t = 1 / (1 / 1.000005) = 1.000005, just past the end of the
    // segment.
    EXPECT_EQ(
        box.faceSegmentHit(CVector3(0.5f, 0.5f, -1), CVector3(0, 0, 1.0f / 1.000005f), true, face),
        -1.0f);
    // The farthest plane along a ray, confirmed on its face: only along the diagonal from the
    // centre do all exits coincide; a ray parallel to a face plane never hits.
    EXPECT_NEAR(box.farthestFaceHit(CVector3(0.5f, 0.5f, 0.5f), CVector3(1, 1, 1), face), 0.5f,
                1e-6f);
    // Faces 3, 4 and 5 are all reached at 0.5, and the lowest number is reported.
    EXPECT_EQ(face, 3);
    // The exits lie at t = 0.5, 2.5 and 5. At the farthest, x is already 5.5, well off that face,
    // so the result is the no-hit value 1e30.
    EXPECT_EQ(box.farthestFaceHit(CVector3(0.5f, 0.5f, 0.5f), CVector3(1, 0.2f, 0.1f), face),
              1e30f);
    EXPECT_EQ(box.farthestFaceHit(CVector3(0.5f, 0.5f, 0.5f), CVector3(1, 0, 0), face), 1e30f);
}

}  // namespace
