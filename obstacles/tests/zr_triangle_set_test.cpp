#include "obstacles/zr_triangle_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "obstacles/tests/shape_test_util.h"
#include "obstacles/zr_box_shape.h"
#include "obstacles/zr_host_mesh.h"
#include "obstacles/zr_triangle_grid.h"

namespace {

using shapetest::Lcg;

HostMesh makeMesh(const std::vector<CVector3>& points, const std::vector<int>& indices) {
    HostMesh mesh;
    for (const CVector3& p : points) {
        mesh.vertices.push_back(SAA_DVector{p.x, p.y, p.z, 0});
    }
    mesh.indices = indices;
    mesh.vertexCount = static_cast<int32_t>(points.size());
    mesh.triangleCount = static_cast<int32_t>(indices.size() / 3);
    mesh.polygonSizes.assign(mesh.triangleCount, 3);
    return mesh;
}

// A closed, outward-facing cube of 12 triangles over 8 shared corners, scaled and moved.
HostMesh cubeMesh(float lo = 0, float hi = 1) {
    std::vector<CVector3> p;
    for (int k = 0; k < 8; ++k) {
        p.emplace_back(k & 1 ? hi : lo, k & 2 ? hi : lo, k & 4 ? hi : lo);
    }
    std::vector<int> idx = {
        0, 2, 3, 0, 3, 1,  // z = lo
        4, 5, 7, 4, 7, 6,  // z = hi
        0, 1, 5, 0, 5, 4,  // y = lo
        2, 6, 7, 2, 7, 3,  // y = hi
        0, 4, 6, 0, 6, 2,  // x = lo
        1, 3, 7, 1, 7, 5,  // x = hi
    };
    return makeMesh(p, idx);
}

// An octahedron with its corners on the axes: a ray from the centre along +x leaves through
// the corner shared by four triangles.
HostMesh octahedronMesh() {
    std::vector<CVector3> p = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<int> idx = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    return makeMesh(p, idx);
}

// An L-shaped closed prism (non-convex), extruded along z from 0 to 1.
HostMesh lShapeMesh() {
    const float outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    std::vector<CVector3> p;
    for (int z = 0; z < 2; ++z) {
        for (const auto& o : outline) {
            p.emplace_back(o[0], o[1], static_cast<float>(z));
        }
    }
    std::vector<int> idx = {
        // bottom (facing -z) and top (facing +z), as two convex pieces each
        0, 3, 1, 1, 3, 2, 0, 5, 4,  0, 4,  3,  //
        6, 7, 9, 7, 8, 9, 6, 9, 10, 6, 10, 11,
    };
    for (int k = 0; k < 6; ++k) {
        int a = k, b = (k + 1) % 6;
        idx.insert(idx.end(), {a, b, b + 6, a, b + 6, a + 6});
    }
    return makeMesh(p, idx);
}

// A closed bumpy sphere (non-convex) of latitude-longitude triangles.
HostMesh bumpySphere(int rings, int segments, Lcg& rng) {
    std::vector<CVector3> p;
    p.emplace_back(0, 0, 1);
    for (int r = 1; r < rings; ++r) {
        float theta = 3.14159265f * r / rings;
        for (int s = 0; s < segments; ++s) {
            float phi = 6.2831853f * s / segments;
            float radius = 1.0f + rng.range(-0.25f, 0.25f);
            p.emplace_back(radius * std::sin(theta) * std::cos(phi),
                           radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta));
        }
    }
    p.emplace_back(0, 0, -1);
    const int south = static_cast<int>(p.size()) - 1;
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    std::vector<int> idx;
    for (int s = 0; s < segments; ++s) {
        idx.insert(idx.end(), {0, at(1, s), at(1, s + 1)});
        idx.insert(idx.end(), {south, at(rings - 1, s + 1), at(rings - 1, s)});
    }
    for (int r = 1; r < rings - 1; ++r) {
        for (int s = 0; s < segments; ++s) {
            idx.insert(idx.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            idx.insert(idx.end(), {at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    }
    return makeMesh(p, idx);
}

CTriangleSet setOf(const HostMesh& mesh) {
    CTriangleSet set;
    EXPECT_TRUE(set.buildFromGeometry(mesh));
    return set;
}

TEST(CTriangleSet, InsideACubeAlongSharedEdgesAndCorners) {
    CTriangleSet cube = setOf(cubeMesh());
    EXPECT_TRUE(cube.isInsideMesh(CVector3(0.5f, 0.5f, 0.5f), 0));
    // A lattice of points whose rays run exactly through face diagonals, cube edges and
    // corners: inside exactly when strictly within the cube.
    const float steps[] = {-0.5f, 0.25f, 0.5f, 0.75f, 1.5f};
    for (float x : steps) {
        for (float y : steps) {
            for (float z : steps) {
                bool expected = x > 0 && x < 1 && y > 0 && y < 1 && z > 0 && z < 1;
                EXPECT_EQ(cube.isInsideMesh(CVector3(x, y, z), 0), expected)
                    << x << " " << y << " " << z;
            }
        }
    }
    // Rays along the cube's own edge lines (y and z on the surface) are never half-counted.
    for (float x : {-1.0f, 0.5f}) {
        EXPECT_FALSE(cube.isInsideMesh(CVector3(x, 0.0f, 0.0f), 0));
        EXPECT_FALSE(cube.isInsideMesh(CVector3(x, 1.0f, 1.0f), 0));
    }
}

TEST(CTriangleSet, InsideAnOctahedronThroughItsCorners) {
    CTriangleSet octa = setOf(octahedronMesh());
    EXPECT_TRUE(octa.isInsideMesh(CVector3(0, 0, 0), 0));
    EXPECT_TRUE(octa.isInsideMesh(CVector3(-0.5f, 0, 0), 0));
    EXPECT_FALSE(octa.isInsideMesh(CVector3(-2, 0, 0), 0));
    EXPECT_FALSE(octa.isInsideMesh(CVector3(2, 0, 0), 0));
    EXPECT_TRUE(octa.isInsideMesh(CVector3(0, 0.25f, 0.25f), 0));  // through an edge
}

TEST(CTriangleSet, InsideAgreesWithABoxUnderTransforms) {
    Lcg rng{99};
    const CVector3 scales[] = {{1, 1, 1}, {2, 0.5f, 3}, {-1, 1, 1}};
    for (const CVector3& s : scales) {
        Matrix4 m;
        shapetest::makeTransform(m, s, CVector3(20, 35, -50), CVector3(0.5f, -1, 2));
        HostMesh mesh = cubeMesh(-1, 1);
        for (SAA_DVector& v : mesh.vertices) {
            CVector3 w = transformPoint(CVector3(float(v.x), float(v.y), float(v.z)), m);
            v = SAA_DVector{w.x, w.y, w.z, 0};
        }
        CTriangleSet set = setOf(mesh);
        CBoxShape box;
        box.initFromCornersChecked(CVector3(-1, -1, -1), CVector3(1, 1, 1), m);
        for (int k = 0; k < 400; ++k) {
            CVector3 p(rng.range(-5, 5), rng.range(-5, 5), rng.range(-5, 5));
            if (box.isInside(p, 0.001f) != box.isInside(p, -0.001f)) {
                continue;  // too near the surface
            }
            EXPECT_EQ(set.isInsideMesh(p, 0), box.isInside(p, 0))
                << p.x << " " << p.y << " " << p.z;
        }
    }
}

TEST(CTriangleSet, NearestRayHitTakesTheNearerOfTwoParallelTriangles) {
    HostMesh mesh = makeMesh({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                             {0, 1, 2, 3, 4, 5});
    CTriangleSet set = setOf(mesh);
    int32_t index = -7;
    EXPECT_FLOAT_EQ(set.nearestRayHit(CVector3(0.2f, 0.2f, 5), CVector3(0, 0, -1), index), 3.0f);
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(set.nearestRayHit(CVector3(0.2f, 0.2f, 1.5f), CVector3(0, 0, -1), index), 0.5f);
    EXPECT_EQ(index, 1);
    index = -7;
    EXPECT_EQ(set.nearestRayHit(CVector3(0.8f, 0.8f, 5), CVector3(0, 0, -1), index), -1.0f);
    EXPECT_EQ(index, -7);
}

TEST(CTriangleSet, SegmentHitTakesTheNearestCrossing) {
    // Two parallel triangles listed far one first: the nearer one wins in either order.
    for (bool farFirst : {true, false}) {
        std::vector<CVector3> p = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2},
                                   {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
        std::vector<int> idx =
            farFirst ? std::vector<int>{0, 2, 1, 3, 5, 4} : std::vector<int>{3, 5, 4, 0, 2, 1};
        CTriangleSet set = setOf(makeMesh(p, idx));
        int32_t index = -1;
        float t = set.segmentHit(CVector3(0.2f, 0.2f, 0), CVector3(0, 0, 4), false, index, nullptr,
                                 nullptr, nullptr);
        EXPECT_FLOAT_EQ(t, 0.25f);
        EXPECT_EQ(index, farFirst ? 1 : 0);
    }
    // Equal crossings go to the lower index.
    CTriangleSet twins = setOf(makeMesh({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {0, 2, 1, 0, 2, 1}));
    int32_t index = -1;
    EXPECT_FLOAT_EQ(twins.segmentHit(CVector3(0.2f, 0.2f, 0), CVector3(0, 0, 2), true, index,
                                     nullptr, nullptr, nullptr),
                    0.5f);
    EXPECT_EQ(index, 0);
}

TEST(CTriangleSet, ConvexSegmentHitReturnsTheEntry) {
    CTriangleSet cube = setOf(cubeMesh());
    ASSERT_TRUE(cube.isConvex());
    int32_t index = -1;
    float t = cube.segmentHit(CVector3(0.3f, 0.4f, -1), CVector3(0, 0, 2), true, index, nullptr,
                              nullptr, nullptr);
    EXPECT_FLOAT_EQ(t, 0.5f);
    ASSERT_GE(index, 0);
    EXPECT_LT(cube.triangleAt(index).normal.z, -0.99f);
    // Starting inside: the only one-sided candidate lies past no entry.
    EXPECT_EQ(cube.segmentHit(CVector3(0.3f, 0.4f, 0.5f), CVector3(0, 0, 2), true, index, nullptr,
                              nullptr, nullptr),
              -1.0f);
}

TEST(CTriangleSet, ConvexityOfClosedMeshes) {
    CTriangleSet cube = setOf(cubeMesh());
    EXPECT_TRUE(cube.isConvex());
    EXPECT_TRUE(cube.convex());
    CTriangleSet octa = setOf(octahedronMesh());
    EXPECT_TRUE(octa.isConvex());
    CTriangleSet l = setOf(lShapeMesh());
    EXPECT_FALSE(l.isConvex());
    EXPECT_FALSE(l.convex());
    // The L in reverse order, and a cube whose top is dimpled at a point that is only ever
    // the last corner of its triangles.
    HostMesh reversed = lShapeMesh();
    std::reverse(reversed.indices.begin(), reversed.indices.end());
    EXPECT_FALSE(setOf(reversed).isConvex());
    HostMesh dimpled = cubeMesh();
    dimpled.vertices.push_back(SAA_DVector{0.5, 0.5, 0.7, 0});
    dimpled.vertexCount = 9;
    dimpled.indices.erase(dimpled.indices.begin() + 6, dimpled.indices.begin() + 12);
    dimpled.indices.insert(dimpled.indices.end(), {4, 5, 8, 5, 7, 8, 7, 6, 8, 6, 4, 8});
    dimpled.triangleCount = static_cast<int32_t>(dimpled.indices.size() / 3);
    EXPECT_FALSE(setOf(dimpled).isConvex());
}

TEST(CTriangleSet, TriplesNamingNoVertexGiveInvalidTriangles) {
    HostMesh mesh = cubeMesh();
    mesh.indices[4] = 8;                           // past the last vertex
    mesh.indices[9] = -1;                          // negative
    mesh.indices.resize(mesh.indices.size() - 2);  // a short last triple
    CTriangleSet set;
    ASSERT_TRUE(set.buildFromGeometry(mesh));
    ASSERT_EQ(set.numTriangles(), 12);
    EXPECT_FALSE(set.triangleAt(1).isValid());
    EXPECT_FALSE(set.triangleAt(3).isValid());
    EXPECT_FALSE(set.triangleAt(11).isValid());
    EXPECT_TRUE(set.triangleAt(0).isValid());
    std::vector<float> w(12, -1.0f);
    ASSERT_TRUE(set.triangleWeights(w.data()));
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], 0.0f);

    HostMesh empty;
    CTriangleSet none;
    EXPECT_FALSE(none.buildFromGeometry(empty));
    EXPECT_FALSE(none.triangleWeights(w.data()));
}

// The grid's candidates give the same crossing as all triangles, away from the triangles'
// tolerance bands.
TEST(CTriangleSet, GridSegmentHitsAgreeWithBruteForce) {
    Lcg rng{2024};
    HostMesh mesh = bumpySphere(24, 32, rng);
    CTriangleSet set = setOf(mesh);
    ASSERT_FALSE(set.isConvex());
    float cell = 0;
    int valid = 0;
    for (int i = 0; i < set.numTriangles(); ++i) {
        if (set.triangleAt(i).isValid()) {
            cell += set.triangleAt(i).meanSpread();
            ++valid;
        }
    }
    cell /= static_cast<float>(valid);
    CTriangleGrid grid;
    grid.build(CVector3(-1.3f, -1.3f, -1.3f), CVector3(1.3f, 1.3f, 1.3f), cell, 100000);
    for (int i = 0; i < set.numTriangles(); ++i) {
        CVector3 c[3];
        set.triangleAt(i).cornerPoints(c);
        CVector3 lo(std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                    std::min({c[0].z, c[1].z, c[2].z}));
        CVector3 hi(std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                    std::max({c[0].z, c[1].z, c[2].z}));
        grid.insertBox(lo, hi, i);
    }
    int compared = 0, hits = 0;
    for (int k = 0; k < 3000; ++k) {
        CVector3 p(rng.range(-1.4f, 1.4f), rng.range(-1.4f, 1.4f), rng.range(-1.4f, 1.4f));
        CVector3 d(rng.range(-0.8f, 0.8f), rng.range(-0.8f, 0.8f), rng.range(-0.8f, 0.8f));
        bool oneSided = (k & 1) != 0;
        int32_t bruteIndex = -1, gridIndex = -1;
        float brute = set.segmentHit(p, d, oneSided, bruteIndex, nullptr, nullptr, nullptr);
        CVector3 end = p + d;
        float viaGrid = set.segmentHit(p, d, oneSided, gridIndex, &grid, &end, &p);
        if (brute >= 0) {
            const CTriangleShape& tri = set.triangleAt(bruteIndex);
            if (!tri.isInsideTriangle(p + brute * d, -0.02f) || brute < 0.001f || brute > 0.999f) {
                continue;  // within a tolerance band
            }
            ++hits;
        }
        ++compared;
        EXPECT_EQ(viaGrid, brute) << k;
        EXPECT_EQ(gridIndex, bruteIndex) << k;
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(hits, 300);
}

// The grid path answers, bit for bit, the nearest crossing that the triangles' own test finds
// among the grid's candidates, ties to the lower index: on segments that end near the surface
// and cross it near edges and corners (inside the tolerance bands too), one- and two-sided,
// with a degenerate and an invalid triangle among the candidates and an oversized one listed
// by every query.
TEST(CTriangleSet, GridSegmentHitsMatchTheTriangleTestBitForBit) {
    Lcg rng{77};
    HostMesh mesh = bumpySphere(20, 28, rng);
    const int base = static_cast<int>(mesh.vertices.size());
    mesh.vertices.push_back(SAA_DVector{0.9, 0.1, 0.0, 0});
    mesh.vertices.push_back(SAA_DVector{-3.0, -3.0, 0.05, 0});
    mesh.vertices.push_back(SAA_DVector{3.0, -3.0, 0.05, 0});
    mesh.vertices.push_back(SAA_DVector{0.0, 3.0, 0.05, 0});
    // A triangle with a repeated corner, one naming no vertex, and a huge one.
    mesh.indices.insert(mesh.indices.end(),
                        {base, base, 1, base, base + 9, 2, base + 1, base + 2, base + 3});
    mesh.triangleCount = static_cast<int32_t>(mesh.indices.size() / 3);
    CTriangleSet set = setOf(mesh);
    ASSERT_FALSE(set.isConvex());
    const int n = set.numTriangles();
    CTriangleGrid grid;
    grid.build(CVector3(-1.3f, -1.3f, -1.3f), CVector3(1.3f, 1.3f, 1.3f), 0.12f, 1000000);
    for (int i = 0; i < n; ++i) {
        const CTriangleShape& t = set.triangleAt(i);
        if (!t.hasCorners()) {
            continue;
        }
        CVector3 c[3];
        t.cornerPoints(c);
        CVector3 lo(std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                    std::min({c[0].z, c[1].z, c[2].z}));
        CVector3 hi(std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                    std::max({c[0].z, c[1].z, c[2].z}));
        grid.insertBox(lo, hi, i);
    }
    std::vector<int> listed;
    int hits = 0, nearEdges = 0;
    for (int k = 0; k < 20000; ++k) {
        // Aimed at a corner or an edge point of a random triangle, from just off the surface.
        const CTriangleShape& aim = set.triangleAt(static_cast<int>(rng.range(0.0f, n - 0.01f)));
        if (!aim.isValid()) {
            continue;
        }
        CVector3 c[3];
        aim.cornerPoints(c);
        const float w = rng.range(-0.02f, 1.02f);
        const CVector3 target = c[k % 3] + w * (c[(k + 1) % 3] - c[k % 3]);
        const CVector3 d(rng.range(-0.1f, 0.1f), rng.range(-0.1f, 0.1f), rng.range(-0.1f, 0.1f));
        const CVector3 p = target - rng.range(0.0f, 1.2f) * d;
        const bool oneSided = (k & 1) != 0;
        const CVector3 end = p + d;
        int32_t gridIndex = -1;
        const float viaGrid = set.segmentHit(p, d, oneSided, gridIndex, &grid, &p, &end);
        CVector3 lo(std::fmin(p.x, end.x), std::fmin(p.y, end.y), std::fmin(p.z, end.z));
        CVector3 hi(std::fmax(p.x, end.x), std::fmax(p.y, end.y), std::fmax(p.z, end.z));
        listed.clear();
        grid.queryBox(lo, hi, listed, n);
        float best = -1.0f;
        int32_t bestIndex = -1;
        for (int i : listed) {
            const float h = set.triangleAt(i).crossingHit(p, d, oneSided, 0.01f);
            if (h >= 0.0f && (bestIndex < 0 || h < best || (h == best && i < bestIndex))) {
                best = h;
                bestIndex = i;
            }
        }
        uint32_t a, b;
        std::memcpy(&a, &viaGrid, 4);
        std::memcpy(&b, &best, 4);
        ASSERT_EQ(a, b) << k;
        if (bestIndex >= 0) {
            ASSERT_EQ(gridIndex, bestIndex) << k;
            ++hits;
            nearEdges += !set.triangleAt(bestIndex).isInsideTriangle(p + best * d, -0.001f);
        }
    }
    EXPECT_GT(hits, 5000);
    EXPECT_GT(nearEdges, 1000);
}

}  // namespace
