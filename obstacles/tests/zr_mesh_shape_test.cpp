/*
 * Checks triangle mesh shapes by comparing answers found through a grid with expected tables or
 * with a plain scan of the triangles. Each mesh test goes through the same order: a host mesh
 * becomes a shape with buildFromGeometry, buildMeshGrid lays out cells from a bounding box and a
 * cell size, a fill call enters triangles or edges, and only then are queries made. Passing a null
 * grid to nearestTriangleHit or segmentHit gives the brute-force reference. Edge tests also depend
 * on one numbering, in which edge e belongs to triangle e / 3 and starts at its corner e % 3.
 */
#include "obstacles/zr_mesh_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "obstacles/tests/mesh_test_util.h"
#include "obstacles/tests/shape_test_util.h"

namespace {

using EdgeList = std::vector<std::pair<int32_t, int32_t>>;

// Both counts are derived from the vectors, so they cannot disagree with the data. Three indices
// make a triangle: the tetrahedron's 12 indices give a triangleCount of 4.
HostMesh meshOf(const std::vector<SAA_DVector>& vertices, const std::vector<int32_t>& indices) {
    HostMesh m;
    m.vertices = vertices;
    m.indices = indices;
    m.vertexCount = static_cast<int32_t>(vertices.size());
    m.triangleCount = static_cast<int32_t>(indices.size() / 3);
    return m;
}

// Pushes three edges per triangle in corner order, so an edge's position in the list is its id:
// corner k of triangle t starts edge 3t + k. For {0, 1, 2, 2, 1, 3}, edge 3 is (2, 1) and edge 5
// is (3, 2).
EdgeList edgesOf(const std::vector<int32_t>& indices) {
    EdgeList e;
    // Written as t + 2 < size because the size is unsigned: size - 2 would wrap round for an empty
    // list, while this form simply never enters the loop.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        e.emplace_back(indices[t], indices[t + 1]);
        e.emplace_back(indices[t + 1], indices[t + 2]);
        e.emplace_back(indices[t + 2], indices[t]);
    }
    return e;
}

TEST(PairTwinEdges, Table) {
    struct Case {
        const char* name;
        std::vector<int32_t> triangles;
        int32_t vertexCount;
        // One entry per edge and one more at the end. An edge holds the id of its later partner,
        // -1 if it has none, or -2 if an earlier edge already stands for it. The final entry is
        // the id of the last edge not marked -2, or -1 with no edges. In the tetrahedron edges 8
        // to 11 are all -2, so it is 7; it is an index, not the count of unique edges, which is 6.
        std::vector<int32_t> twins;
    };
    const Case cases[] = {
        {"two triangles sharing (1, 2)", {0, 1, 2, 2, 1, 3}, 4, {-1, 3, -1, -2, -1, -1, 5}},
        {"same direction pairs too", {0, 1, 2, 1, 2, 3}, 4, {-1, 3, -1, -2, -1, -1, 5}},
        {"tetrahedron",
         {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0},
         4,
         {5, 8, 11, 10, 6, -2, -2, 9, -2, -2, -2, -2, 7}},
        {"no triangles", {}, 0, {-1}},
        // A third edge on (1, 2) pairs with the first again; the second keeps -2.
        {"three on one edge",
         {0, 1, 2, 2, 1, 3, 1, 2, 4},
         5,
         {-1, 6, -1, -2, -1, -1, -2, -1, -1, 8}},
        // Vertex 9 does not exist: its edges pair with nothing and nothing pairs with them.
        {"vertex out of range", {0, 1, 9, 9, 1, 0}, 3, {4, -1, -1, -1, -2, -1, 5}},
        {"negative vertex", {0, -1, 2, 2, -1, 0}, 3, {-1, -1, 5, -1, -1, -2, 4}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> twins;
        pairTwinEdges(edgesOf(c.triangles), c.vertexCount, twins);
        EXPECT_EQ(twins, c.twins) << c.name;
    }
}

// A tetrahedron's edge grid holds each of its six edges once, with its partner.
TEST(MeshShape, EdgeGridHoldsEachSharedEdgeOnce) {
    HostMesh m = meshOf({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}},
                        {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0});
    CMeshShape shape;
    ASSERT_TRUE(shape.buildFromGeometry(m));
    EdgeGrid grid;
    // The cell size comes from the shape, so the grid can only be laid out after buildFromGeometry
    // has succeeded.
    buildMeshGrid(grid, CVector3(0, 0, 0), CVector3(1, 1, 1), shape.averageTriangleSize());
    fillEdgeGrid(grid, shape, 4);
    std::vector<MeshEdge> edges;
    // The box reaches one unit past the mesh on every side, so all edges are candidates and a
    // count other than six means one was lost or listed twice.
    shape.crossingEdges(edges, grid, CVector3(-1, -1, -1), CVector3(2, 2, 2));
    ASSERT_EQ(edges.size(), 6u);
    std::set<std::pair<int, int>> seen;
    for (const MeshEdge& e : edges) {
        // Every edge of a closed tetrahedron is shared, so -1 and -2 are both wrong here. Zero is
        // wrong as well: a partner always comes later in the list than the edge that names it, so
        // edge 0 can never be one.
        ASSERT_GE(e.twin, 1) << e.edgeId;
        const CTriangleShape& a = shape.triangleAt(e.edgeId / 3);
        const CTriangleShape& b = shape.triangleAt(e.twin / 3);
        // The second + 1 is taken modulo 3 because the last edge of a triangle runs back to its
        // first corner. Edge 8 is triangle 2, corner 2, and so joins corners 2 and 0: vertices 2
        // and 1.
        int va = a.vertexIds[e.edgeId % 3], vb = a.vertexIds[(e.edgeId % 3 + 1) % 3];
        int wa = b.vertexIds[e.twin % 3], wb = b.vertexIds[(e.twin % 3 + 1) % 3];
        // Partners may run in opposite or equal directions, since pairing ignores the direction,
        // so both orders are accepted.
        EXPECT_TRUE((va == wa && vb == wb) || (va == wb && vb == wa)) << e.edgeId;
        CVector3 c[3];
        a.cornerPoints(c);
        // Exact equality is meant: the listed ends have to be the triangle's own corners, in the
        // edge's direction, not recomputed points.
        EXPECT_EQ(shapetest::distance(e.start, c[e.edgeId % 3]), 0.0f);
        EXPECT_EQ(shapetest::distance(e.end, c[(e.edgeId % 3 + 1) % 3]), 0.0f);
        // Ordering the two vertex ids makes (1, 2) and (2, 1) the same key, so a pair listed from
        // both sides would leave the set smaller than six.
        seen.insert({std::min(va, vb), std::max(va, vb)});
    }
    EXPECT_EQ(seen.size(), 6u);

    // A box around the edge from vertex 1 to 2 only finds edges whose cells meet it.
    shape.crossingEdges(edges, grid, CVector3(0.5f, 0.5f, 0), CVector3(0.5f, 0.5f, 0));
    EXPECT_FALSE(edges.empty());
    EXPECT_LT(edges.size(), 6u);
}

// A degenerate triangle on the vertices of a shared edge takes no part: the two real
// triangles still pair, and its edges are never listed.
TEST(MeshShape, InvalidTrianglesAreLeftOutOfTheEdges) {
    HostMesh m = meshOf({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}},
                        {1, 2, 1, 0, 1, 2, 2, 1, 3});
    CMeshShape shape;
    ASSERT_TRUE(shape.buildFromGeometry(m));
    // One bad triangle does not make the build fail. It stays in the shape as an invalid entry,
    // which keeps the indices and edge ids of the triangles after it unchanged.
    ASSERT_FALSE(shape.triangleAt(0).isValid());
    EdgeList edges;
    shape.buildEdgeList(edges);
    std::vector<int32_t> twins;
    pairTwinEdges(edges, 4, twins);
    // Triangle 0 also names vertices 1 and 2, in edges 0 and 1. Had these taken part, an earlier
    // edge would have claimed the pair and edge 4 would be -2.
    EXPECT_EQ(twins[4], 6);  // (1, 2) of triangle 1 pairs with (2, 1) of triangle 2
    EXPECT_EQ(twins[6], -2);

    EdgeGrid grid;
    buildMeshGrid(grid, CVector3(0, 0, 0), CVector3(1, 1, 0), shape.averageTriangleSize());
    fillEdgeGrid(grid, shape, 4);
    std::vector<MeshEdge> found;
    shape.crossingEdges(found, grid, CVector3(-1, -1, -1), CVector3(2, 2, 1));
    std::set<int> ids;
    for (const MeshEdge& e : found) {
        ids.insert(e.edgeId);
    }
    // Nine ids exist, 0 to 8. Ids 0 to 2 belong to the invalid triangle and 6 is represented by
    // its partner 4, which leaves five.
    EXPECT_EQ(ids, (std::set<int>{3, 4, 5, 7, 8}));

    // Items naming edges the shape does not have (a stale grid) are never listed.
    EdgeGrid stale;
    buildMeshGrid(stale, CVector3(0, 0, 0), CVector3(1, 1, 0), 1.0f);
    stale.insertBox(CVector3(0, 0, 0), CVector3(1, 1, 0), EdgeGridItem{40, -1});
    stale.insertBox(CVector3(0, 0, 0), CVector3(1, 1, 0), EdgeGridItem{-3, -1});
    // The vector still holds the five edges from the previous call, so the empty result below also
    // requires crossingEdges to replace its output rather than add to it.
    shape.crossingEdges(found, stale, CVector3(0, 0, 0), CVector3(1, 1, 0));
    EXPECT_TRUE(found.empty());
}

TEST(MeshShape, NearestTriangleGivesItsOwnIndexInEveryMode) {
    HostMesh local = meshtest::cube();
    Matrix4 mat, inv;
    shapetest::makeTransform(mat, CVector3(2, 1, 1), CVector3(0, 0, 0), CVector3(5, 0, 0));
    shapetest::makeTransform(inv, CVector3(0.5f, 1, 1), CVector3(0, 0, 0), CVector3(0, 0, 0));
    // The forward transform maps x to 2x + 5, so the way back is 0.5x - 2.5. The query point's x
    // of 6.5 becomes 0.75 in model space.
    inv[3][0] = -2.5f;
    CMeshShape model, world;
    ASSERT_TRUE(model.buildFromGeometry(local));
    // Both shapes are built from the same index list, so triangle i of the model is triangle i of
    // the world shape. That is what lets a model-space grid supply candidates for world-space
    // triangles.
    ASSERT_TRUE(world.buildFromGeometry(meshtest::transformed(local, mat)));
    TriangleGrid modelGrid, worldGrid;
    buildMeshGrid(modelGrid, CVector3(0, 0, 0), CVector3(1, 1, 1), model.averageTriangleSize());
    fillTriangleGrid(modelGrid, model, nullptr);
    buildMeshGrid(worldGrid, CVector3(5, 0, 0), CVector3(7, 1, 1), world.averageTriangleSize());
    fillTriangleGrid(worldGrid, world, nullptr);

    // Just above the +y face at x = 6.5, z = 0.25: triangle 7 of the cube.
    const CVector3 p(6.5f, 1.1f, 0.25f);
    int32_t expected = -1;
    CVector3 q, n;
    float d = world.nearestTriangleHit(p, q, n, expected, 0.5f, true, nullptr, nullptr, 1, 1, 1);
    ASSERT_NEAR(d, 0.1f, 1e-5f);
    ASSERT_EQ(expected, 7);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    int32_t viaWorld = -1, viaModel = -1;
    // Compared without a tolerance on purpose: a grid may only narrow down which triangles are
    // tested, and must not alter the distance computed for the one that wins.
    EXPECT_EQ(world.nearestTriangleHit(p, q, n, viaWorld, 0.5f, true, &worldGrid, nullptr, 1, 1, 1),
              d);
    // The three trailing factors are the inverse scale per axis, which sizes the search in model
    // space: a world reach of 0.5 along x is 0.25 there, as the mesh was stretched by 2.
    EXPECT_EQ(world.nearestTriangleHit(p, q, n, viaModel, 0.5f, true, &modelGrid, &inv, 0.5f, 1, 1),
              d);
    EXPECT_EQ(viaWorld, expected);
    EXPECT_EQ(viaModel, expected);

    // Nothing within reach: radius x 1.0001 and the outputs untouched.
    int32_t untouched = 77;
    CVector3 keep(9, 9, 9);
    // The face is 0.1 away and the reach only 0.05, so this is a miss. A caller can tell it from a
    // hit because the returned value lies just above the radius.
    EXPECT_EQ(
        world.nearestTriangleHit(p, keep, n, untouched, 0.05f, false, &worldGrid, nullptr, 1, 1, 1),
        0.05f * 1.0001f);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(keep.x, 9.0f);
}

// The model-space grid with the inverse matrix and scale, and the world-space grid, give
// the brute-force answers for points and particle-step segments around random meshes, also
// rotated, non-uniformly scaled and mirrored. Results in the tolerance band of the triangle
// edges are left out (a grid lists a triangle by its box, not by its margin).
TEST(MeshShape, GridAnswersEqualBruteForce) {
    struct Pose {
        const char* name;
        CVector3 scale, degrees, move;
    };
    const Pose poses[] = {
        {"identity", {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {"rotated and scaled", {1.5f, 0.5f, 2}, {30, 45, -20}, {3, -1, 2}},
        {"mirrored", {-1, 1, 1.25f}, {10, 0, 70}, {-2, 0, 1}},
        {"mirrored twice", {-0.75f, -1, 1}, {0, 90, 0}, {0, 4, 0}},
    };
    const HostMesh meshes[] = {meshtest::torus(2.0f, 0.7f, 40, 24, 0.15f, 7),
                               meshtest::torus(1.0f, 0.4f, 12, 8, 0.1f, 3)};
    // A fixed seed repeats the same queries on every run, so the pose name and query number in a
    // failure message are enough to reproduce it.
    shapetest::Lcg rnd{12345};
    int compared = 0, hits = 0;
    for (const HostMesh& local : meshes) {
        CMeshShape model;
        ASSERT_TRUE(model.buildFromGeometry(local));
        CVector3 lo, hi;
        meshtest::bounds(local, lo, hi);
        const float cell = model.averageTriangleSize();
        TriangleGrid modelGrid;
        buildMeshGrid(modelGrid, lo, hi, cell);
        fillTriangleGrid(modelGrid, model, nullptr);
        for (const Pose& pose : poses) {
            Matrix4 mat, inv;
            shapetest::makeTransform(mat, pose.scale, pose.degrees, pose.move);
            ASSERT_EQ(SAA_matrixInvert(mat, inv), SAA_SUCCESS);
            CMeshShape world;
            ASSERT_TRUE(world.buildFromGeometry(meshtest::transformed(local, mat)));
            CVector3 wlo, whi;
            meshtest::bounds(meshtest::transformed(local, mat), wlo, whi);
            TriangleGrid worldGrid;
            buildMeshGrid(worldGrid, wlo, whi, world.averageTriangleSize());
            fillTriangleGrid(worldGrid, world, nullptr);
            // Absolute values, because a mirrored axis has a negative scale while a search extent
            // must be positive. A scale of -0.75 gives about 1.33, and 0.5 gives 2.
            const float is[3] = {1.0f / std::fabs(pose.scale.x), 1.0f / std::fabs(pose.scale.y),
                                 1.0f / std::fabs(pose.scale.z)};
            for (int q = 0; q < 300; ++q) {
                // Points may lie up to 0.5 outside the world bounds, with radii from 0.05 to 0.6,
                // so that misses are compared along with hits.
                CVector3 p(rnd.range(wlo.x - 0.5f, whi.x + 0.5f),
                           rnd.range(wlo.y - 0.5f, whi.y + 0.5f),
                           rnd.range(wlo.z - 0.5f, whi.z + 0.5f));
                const float radius = rnd.range(0.05f, 0.6f);
                CVector3 bq, bn, gq, gn, mq, mn;
                int32_t bi = -1, gi = -1, mi = -1;
                float bd = world.nearestTriangleHit(p, bq, bn, bi, radius, true, nullptr, nullptr,
                                                    1, 1, 1);
                float gd = world.nearestTriangleHit(p, gq, gn, gi, radius, true, &worldGrid,
                                                    nullptr, 1, 1, 1);
                float md = world.nearestTriangleHit(p, mq, mn, mi, radius, true, &modelGrid, &inv,
                                                    is[0], is[1], is[2]);
                // Only hits are skipped here. A brute-force miss leaves bi at -1 and goes on to be
                // compared, so a grid that finds something extra is caught.
                if (bi >= 0 && std::fabs(bd - radius) < 0.01f * radius) {
                    continue;  // at the reach's edge
                }
                ++compared;
                ASSERT_EQ(gd, bd) << pose.name << " query " << q;
                ASSERT_EQ(md, bd) << pose.name << " query " << q;
                ASSERT_EQ(gi, bi) << pose.name;
                ASSERT_EQ(mi, bi) << pose.name;

                // A particle step shorter than a cell.
                CVector3 step(rnd.range(-1, 1), rnd.range(-1, 1), rnd.range(-1, 1));
                step = step * (rnd.range(0.05f, 0.9f) * cell);
                CVector3 end = p + step;
                for (bool oneSided : {true, false}) {
                    int32_t bj = -1, gj = -1, mj = -1;
                    // The result is the fraction of the step at which the hit lies, so p + bt *
                    // step is the hit point; a negative value means no hit.
                    float bt = world.segmentHit(p, step, oneSided, bj, nullptr, nullptr, nullptr);
                    if (bt >= 0 && !world.triangleAt(bj).isInsideTriangle(p + bt * step, -0.02f)) {
                        continue;
                    }
                    float gt = world.segmentHit(p, step, oneSided, gj, &worldGrid, &p, &end);
                    // Only the ends used to look up cells are moved into model space. The point
                    // and step given to segmentHit stay in world space, where the triangles being
                    // tested are.
                    CVector3 a = transformPoint(p, inv), b = transformPoint(end, inv);
                    float mt = world.segmentHit(p, step, oneSided, mj, &modelGrid, &a, &b);
                    ASSERT_EQ(gt, bt) << pose.name;
                    ASSERT_EQ(mt, bt) << pose.name;
                    if (bt >= 0) {
                        ++hits;
                        ASSERT_EQ(gj, bj);
                        ASSERT_EQ(mj, bj);
                    }
                }
            }
        }
    }
    // Two meshes, four poses and 300 points make 2400 queries. This bound fails the test if the
    // skip above ever discards too many of them to prove anything.
    EXPECT_GT(compared, 1500);
    EXPECT_GT(hits, 20);  // the table must exercise crossings, not only misses
}

// Triangles changed after a grid query (turned round, as a mirroring matrix turns them, or
// made invalid) are what the next grid query tests: its one-sided answers follow the change
// and keep equal to a scan of every triangle.
TEST(MeshShape, GridQueriesSeeTrianglesChangedAfterAQuery) {
    const HostMesh mesh = meshtest::torus(2.0f, 0.7f, 40, 24, 0.15f, 7);
    CMeshShape shape;
    ASSERT_TRUE(shape.buildFromGeometry(mesh));
    CVector3 lo, hi;
    meshtest::bounds(mesh, lo, hi);
    const float cell = shape.averageTriangleSize();
    TriangleGrid grid;
    buildMeshGrid(grid, lo, hi, cell);
    fillTriangleGrid(grid, shape, nullptr);
    struct Query {
        CVector3 p, step;
    };
    std::vector<Query> queries;
    shapetest::Lcg rnd{99};
    for (int q = 0; q < 3000; ++q) {
        CVector3 p(rnd.range(lo.x, hi.x), rnd.range(lo.y, hi.y), rnd.range(lo.z, hi.z));
        CVector3 step(rnd.range(-1, 1), rnd.range(-1, 1), rnd.range(-1, 1));
        queries.push_back({p, step * (0.9f * cell)});
    }
    // A failed ASSERT leaves only this lambda, with out partly filled, and the test body carries
    // on. The lambda must return void for ASSERT to compile, hence the output parameter.
    auto answers = [&](std::vector<std::pair<float, int32_t>>& out) {
        out.clear();
        for (const Query& q : queries) {
            const CVector3 end = q.p + q.step;
            int32_t gj = -1, bj = -1;
            const float gt = shape.segmentHit(q.p, q.step, true, gj, &grid, &q.p, &end);
            const float bt = shape.segmentHit(q.p, q.step, true, bj, nullptr, nullptr, nullptr);
            if (bt >= 0 && !shape.triangleAt(bj).isInsideTriangle(q.p + bt * q.step, -0.02f)) {
                continue;  // at an edge the grid need not list the triangle
            }
            ASSERT_EQ(gt, bt);
            // On a miss the grid query must leave the index at -1, whatever the scan wrote to its
            // own.
            ASSERT_EQ(gj, bt >= 0 ? bj : -1);
            out.emplace_back(gt, gj);
        }
    };
    std::vector<std::pair<float, int32_t>> before, turned, invalid;
    answers(before);
    for (int32_t i = 0; i < shape.numTriangles(); ++i) {
        CTriangleShape& tri = shape.changeTriangle(i);
        // Normal and offset change sign together: the plane stays where it is and only its front
        // side swaps. Negating just one would move the plane. The grid needs no refill, as the
        // corners have not moved.
        tri.normal = -1.0f * tri.normal;
        tri.planeOffset = -tri.planeOffset;
    }
    answers(turned);
    // Invalidates the even indices only, so any hit that remains must name an odd triangle, which
    // the loop at the end checks.
    for (int32_t i = 0; i < shape.numTriangles(); i += 2) {
        shape.changeTriangle(i).initInvalid(0, 0, 0);
    }
    answers(invalid);
    EXPECT_NE(before, turned);
    EXPECT_NE(turned, invalid);
    int hits = 0;
    for (const auto& a : invalid) {
        hits += a.second >= 0;
        EXPECT_TRUE(a.second < 0 || a.second % 2 == 1);
    }
    EXPECT_GT(hits, 20);
}

// A flat floor builds a grid within the cap and its queries still find the floor; an empty
// mesh builds a valid grid that finds nothing.
TEST(MeshShape, FlatAndEmptyMeshesBuildBoundedGrids) {
    HostMesh floorMesh = meshtest::floor(100.0f, 300);
    CMeshShape floorShape;
    ASSERT_TRUE(floorShape.buildFromGeometry(floorMesh));
    CVector3 lo, hi;
    meshtest::bounds(floorMesh, lo, hi);
    // Confirms the case under test: the box has no height at all, so the grid must cope with a
    // zero extent on one axis.
    ASSERT_EQ(lo.y, hi.y);
    TriangleGrid grid;
    buildMeshGrid(grid, lo, hi, floorShape.averageTriangleSize());
    ASSERT_GT(grid.cellCount(), 0);
    EXPECT_LE(grid.cellCount(), TriangleGrid::kCapSlack * kMeshGridMaxCells);
    fillTriangleGrid(grid, floorShape, nullptr);
    // Falls from y = 0.2 by 0.4 and so meets the floor at y = 0 halfway through the step, giving t
    // = 0.5.
    const CVector3 start(40.1f, 0.2f, 60.05f), step(0.01f, -0.4f, 0.02f), end = start + step;
    int32_t j = -1, k = -1;
    float t = floorShape.segmentHit(start, step, true, j, &grid, &start, &end);
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    EXPECT_EQ(floorShape.segmentHit(start, step, true, k, nullptr, nullptr, nullptr), t);
    EXPECT_EQ(j, k);

    EdgeGrid edges;
    buildMeshGrid(edges, lo, hi, floorShape.averageTriangleSize());
    EXPECT_LE(edges.cellCount(), EdgeGrid::kCapSlack * kMeshGridMaxCells);

    CMeshShape empty;
    // An empty shape has no triangles to average and reports 0, which is then passed on as the
    // cell size. buildMeshGrid must therefore accept zero and still produce at least one cell.
    EXPECT_EQ(empty.averageTriangleSize(), 0.0f);
    // The second box is a single point, so zero extent on all three axes meets a zero cell size.
    for (const auto& box : {std::make_pair(CVector3(0, 0, 0), CVector3(2, 1, 3)),
                            std::make_pair(CVector3(1, 1, 1), CVector3(1, 1, 1))}) {
        TriangleGrid g;
        buildMeshGrid(g, box.first, box.second, empty.averageTriangleSize());
        EXPECT_GT(g.cellCount(), 0);
        EXPECT_LE(g.cellCount(), 8);
        fillTriangleGrid(g, empty, nullptr);
        CVector3 q, n;
        int32_t i = -1;
        EXPECT_EQ(empty.nearestTriangleHit(box.first, q, n, i, 1.0f, true, &g, nullptr, 1, 1, 1),
                  1.0001f);
        EdgeGrid e;
        buildMeshGrid(e, box.first, box.second, 0.0f);
        fillEdgeGrid(e, empty, 0);
        std::vector<MeshEdge> found;
        empty.crossingEdges(found, e, box.first, box.second);
        EXPECT_TRUE(found.empty());
    }
}

// Both samples' corners go into the grid, so a triangle is found anywhere between them.
TEST(MeshShape, SweptTriangleGridCoversBothSamples) {
    HostMesh before = meshOf({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}}, {0, 1, 2});
    HostMesh after = meshOf({{0, 3, 0, 1}, {1, 3, 0, 1}, {0, 3, 1, 1}}, {0, 1, 2});
    CMeshShape s0, s1;
    ASSERT_TRUE(s0.buildFromGeometry(before));
    ASSERT_TRUE(s1.buildFromGeometry(after));
    TriangleGrid swept, plain;
    // Same box and cell size for both grids, so the fill is the only difference between them.
    for (TriangleGrid* g : {&swept, &plain}) {
        buildMeshGrid(*g, CVector3(0, 0, 0), CVector3(1, 3, 1), 0.5f);
    }
    fillTriangleGrid(swept, s1, &s0);
    fillTriangleGrid(plain, s1, nullptr);
    std::vector<int> found;
    // The query is a single point halfway between the samples at y = 0 and y = 3. With cells of
    // about 0.5, a triangle entered only at y = 3 lies several cells away, so the plain grid finds
    // nothing here.
    swept.queryBox(CVector3(0.2f, 1.5f, 0.2f), CVector3(0.2f, 1.5f, 0.2f), found, 1);
    EXPECT_EQ(found, std::vector<int>{0});
    found.clear();
    plain.queryBox(CVector3(0.2f, 1.5f, 0.2f), CVector3(0.2f, 1.5f, 0.2f), found, 1);
    EXPECT_TRUE(found.empty());
}

}  // namespace
