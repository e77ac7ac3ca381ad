/*
 * Checks that welding merges nearby vertices of a host mesh in place, drops triangles that
 * collapse or name no vertex, and keeps counts and arrays in step. Small meshes are checked
 * against known counts, and random clusters against a slow pairwise weld written here as the
 * reference. The ring builder is run on unwelded cubes to show that it welds them itself and tells
 * a closed mesh from an open one.
 */
#include "obstacles/zr_host_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "obstacles/tests/shape_test_util.h"

namespace {

// Derives both counts from the arrays so that they agree, and gives one control vertex entry per
// index. The index list should hold whole triples, as the division drops a remainder.
HostMesh makeMesh(const std::vector<SAA_DVector>& vertices, const std::vector<int>& indices) {
    HostMesh mesh;
    mesh.vertices = vertices;
    mesh.indices = indices;
    mesh.vertexCount = static_cast<int32_t>(vertices.size());
    mesh.triangleCount = static_cast<int32_t>(indices.size() / 3);
    mesh.polygonSizes.assign(mesh.triangleCount, 3);
    mesh.ctrlVertices.resize(indices.size());
    return mesh;
}

// A unit cube as the host gives it with one vertex per face corner: 6 faces x 4 corners.
HostMesh perCornerCube() {
    // The bits of a corner number are its coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so
    // corner 5 is (1, 0, 1).
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<SAA_DVector> v;
    std::vector<int> idx;
    for (const auto& f : faces) {
        int base = static_cast<int>(v.size());
        for (int c : f) {
            v.push_back(SAA_DVector{double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1), 0});
        }
        // Splits the quad along the diagonal from its first to its third corner, keeping the
        // winding in both halves.
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return makeMesh(v, idx);
}

TEST(WeldHostMesh, PerCornerCubeWeldsToEightVerticesAndIsClosed) {
    HostMesh mesh = perCornerCube();
    ASSERT_EQ(mesh.vertexCount, 24);
    ASSERT_EQ(weldHostMesh(&mesh, 0.0001f), 0);
    // Three faces meet at each cube corner, so the 24 vertices fall into 8 groups of three.
    EXPECT_EQ(mesh.vertexCount, 8);
    EXPECT_EQ(mesh.vertices.size(), 8u);
    EXPECT_EQ(mesh.triangleCount, 12);
    EXPECT_EQ(mesh.indices.size(), 36u);
    EXPECT_EQ(mesh.polygonSizes.size(), 12u);
    EXPECT_EQ(mesh.ctrlVertices.size(), 36u);  // left as the host gave them
    for (int i : mesh.indices) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 8);
    }

    auto owned = std::make_unique<HostMesh>(perCornerCube());
    // Starts at a value that is neither answer, so the check below proves that the flag was
    // written.
    int16_t closed = -1;
    ASSERT_EQ(buildVertexRings(nullptr, nullptr, owned, closed), 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(owned->vertexCount, 8);

    // One triangle fewer: open.
    auto open = std::make_unique<HostMesh>(perCornerCube());
    // Removing the last triple leaves its three edges with one triangle each. The index array, the
    // count and the polygon sizes have to shrink together.
    open->indices.resize(33);
    open->triangleCount = 11;
    open->polygonSizes.resize(11);
    ASSERT_EQ(buildVertexRings(nullptr, nullptr, open, closed), 0);
    EXPECT_EQ(closed, 0);
}

TEST(WeldHostMesh, ToleranceIsStrictAndCollapsedTrianglesGo) {
    struct Row {
        double offset;
        int vertices;
        int triangles;
    } rows[] = {
        {0.0001, 3, 1},   // exactly the tolerance apart: kept apart
        {0.00009, 2, 0},  // within: merged, the triangle collapses
        {0.0, 2, 0},
    };
    for (const Row& r : rows) {
        HostMesh mesh = makeMesh({{0, 0, 0, 0}, {r.offset, 0, 0, 0}, {0, 1, 0, 0}}, {0, 1, 2});
        ASSERT_EQ(weldHostMesh(&mesh, 0.0001f), 0);
        EXPECT_EQ(mesh.vertexCount, r.vertices) << r.offset;
        EXPECT_EQ(mesh.triangleCount, r.triangles) << r.offset;
    }
}

TEST(WeldHostMesh, TriplesNamingNoVertexAreDropped) {
    HostMesh mesh =
        makeMesh({{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, {0, 1, 2, 0, 5, 1, -1, 1, 2});
    ASSERT_EQ(weldHostMesh(&mesh, 0.0001f), 0);
    EXPECT_EQ(mesh.triangleCount, 1);
    EXPECT_EQ(mesh.indices, (std::vector<int32_t>{0, 1, 2}));
}

// The map of the plain pairwise weld: each vertex goes to the last earlier representative
// within the tolerance on every axis.
std::vector<int> referenceMap(const std::vector<SAA_DVector>& v, double tol) {
    std::vector<int> map(v.size(), -1);
    for (size_t i = 0; i < v.size(); ++i) {
        // A merged vertex does not become a representative, so merges do not chain. With x at 0,
        // 0.00008 and 0.00016, the second joins the first and the third stays on its own.
        if (map[i] != -1) {
            continue;
        }
        map[i] = static_cast<int>(i);
        for (size_t j = i + 1; j < v.size(); ++j) {
            if (std::fabs(v[j].x - v[i].x) < tol && std::fabs(v[j].y - v[i].y) < tol &&
                std::fabs(v[j].z - v[i].z) < tol) {
                // Overwrites an earlier match on purpose, which makes the last representative win.
                // With x at 0, 0.00015 and 0.00008, the third vertex first maps to 0 and then to
                // 1.
                map[j] = static_cast<int>(i);
            }
        }
    }
    return map;
}

TEST(WeldHostMesh, GivesThePairwiseWeldOnClusteredPoints) {
    shapetest::Lcg rng{77};
    // Widened from the float so that the reference uses the value passed to the weld; 0.0001f is
    // slightly below 0.0001.
    const double tol = static_cast<double>(0.0001f);
    for (int round = 0; round < 20; ++round) {
        // Clusters of points a fraction of the tolerance apart, so that chains and vertices
        // near several representatives occur.
        std::vector<SAA_DVector> v;
        for (int k = 0; k < 300; ++k) {
            // Centres 0.00013 apart with a jitter of up to 0.00006 put points of neighbouring
            // clusters between 0.00001 and 0.00025 apart in x, on both sides of the tolerance.
            double cx = std::floor(rng.range(0, 6)) * 0.00013;
            double cy = std::floor(rng.range(0, 3)) * 0.00011;
            v.push_back(SAA_DVector{cx + rng.range(-6e-5f, 6e-5f), cy + rng.range(-6e-5f, 6e-5f),
                                    rng.range(-5e-5f, 5e-5f), 0});
        }
        std::vector<int> idx;
        for (int t = 0; t + 2 < 300; t += 3) {
            idx.insert(idx.end(), {t, t + 1, t + 2});
        }
        std::vector<int> map = referenceMap(v, tol);
        // Expected welded result from the reference map.
        std::vector<int> newIndex(v.size());
        std::vector<SAA_DVector> expectedVertices;
        for (size_t k = 0; k < v.size(); ++k) {
            if (map[k] == static_cast<int>(k)) {
                newIndex[k] = static_cast<int>(expectedVertices.size());
                expectedVertices.push_back(v[k]);
            } else {
                // A representative comes before the vertices mapped to it, so its new index is
                // already set.
                newIndex[k] = newIndex[map[k]];
            }
        }
        std::vector<int32_t> expectedIndices;
        for (size_t t = 0; t < idx.size(); t += 3) {
            int a = map[idx[t]], b = map[idx[t + 1]], c = map[idx[t + 2]];
            // Two corners with the same representative leave no area, so the triangle is dropped;
            // the rest keep their order.
            if (a != b && b != c && a != c) {
                expectedIndices.insert(
                    expectedIndices.end(),
                    {newIndex[idx[t]], newIndex[idx[t + 1]], newIndex[idx[t + 2]]});
            }
        }
        HostMesh mesh = makeMesh(v, idx);
        ASSERT_EQ(weldHostMesh(&mesh, 0.0001f), 0);
        ASSERT_EQ(mesh.vertices.size(), expectedVertices.size()) << round;
        for (size_t k = 0; k < expectedVertices.size(); ++k) {
            // Compared exactly, because a welded vertex keeps its representative's position and is
            // not averaged.
            EXPECT_EQ(mesh.vertices[k].x, expectedVertices[k].x);
            EXPECT_EQ(mesh.vertices[k].y, expectedVertices[k].y);
        }
        EXPECT_EQ(mesh.indices, expectedIndices) << round;
    }
}

TEST(WeldHostMesh, NonFiniteVerticesStayApart) {
    const double nan = std::nan("");
    // A difference with NaN is NaN and fails the tolerance test, so equal-looking NaN vertices
    // stay separate, while 1e300 - 1e300 is 0 and merges. That leaves 4 of 5 vertices, and the
    // second triangle collapses.
    HostMesh mesh =
        makeMesh({{nan, 0, 0, 0}, {nan, 0, 0, 0}, {0, 0, 0, 0}, {1e300, 0, 0, 0}, {1e300, 0, 0, 0}},
                 {0, 1, 2, 2, 3, 4});
    ASSERT_EQ(weldHostMesh(&mesh, 0.0001f), 0);
    EXPECT_EQ(mesh.vertexCount, 4);  // the two far vertices merge, the NaNs do not
    EXPECT_EQ(mesh.triangleCount, 1);
}

}  // namespace
