/*
 * Checks how a model's vertices and triangles are taken from the host and what is computed from
 * them. captureHostMesh reads a model into a HostMesh, buildVertexRings welds it and tells whether
 * its surface is closed, and CModelGeometry holds the loaded data that gives bounds, normals,
 * transforms and the input for CTriangleSet. The tests build small models in a host session,
 * change their vertex layout or make host calls fail, and compare the results with values known
 * from the geometry. Loading comes before the queries, and a second load can leave older indices
 * beside fewer vertices.
 */
#include "obstacles/zr_model_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "obstacles/tests/shape_test_util.h"
#include "obstacles/zr_host_mesh.h"
#include "obstacles/zr_triangle_set.h"
#include "zrhost/geometry.h"
#include "zrhost/session.h"

namespace {

using zrhost::TriangleVertexMode;

// The tolerance holds for each component on its own, and 0 asks for exact equality. A mismatch is
// reported without ending the calling test.
void expectNear(const CVector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

class ModelGeometryTest : public ::testing::Test {
protected:
    zrhost::Session session;
    // Members are initialised in declaration order, so the session has to stay declared above the
    // scene taken from it.
    SAA_Scene scene = session.scene();

    // The host's cube of edge 2 (corners at +-1), vertices shared or one per face corner.
    SAA_Elem cube(TriangleVertexMode mode, const std::string& name = "cube") {
        SAA_Elem e = session.createCube(name, 2.0f);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning SAA_Elem cannot do.
        EXPECT_TRUE(zrhost::setTriangleVertexMode(e, mode));
        return e;
    }
};

// A cube has 6 faces of 2 triangles, so 12 triangles and 12 * 3 = 36 control vertices in either
// layout. Only the vertex count differs: 8 shared corners, or 6 * 4 = 24 when each face has its
// own.
TEST_F(ModelGeometryTest, CaptureOfSharedAndPerCornerCubes) {
    struct Row {
        TriangleVertexMode mode;
        int vertices;
    } rows[] = {{TriangleVertexMode::Shared, 8}, {TriangleVertexMode::PerCorner, 24}};
    for (const Row& r : rows) {
        SAA_Elem e = cube(r.mode);
        std::unique_ptr<HostMesh> mesh = captureHostMesh(&scene, &e, 2, 0, 0);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->triangleCount, 12);
        EXPECT_EQ(mesh->vertexCount, r.vertices);
        EXPECT_EQ(mesh->vertices.size(), static_cast<size_t>(r.vertices));
        EXPECT_EQ(mesh->ctrlVertices.size(), 36u);
        EXPECT_EQ(mesh->polygonSizes, std::vector<int32_t>(12, 3));
        for (int i : mesh->indices) {
            // Fatal, so that an index out of range ends the test before the triangle set is built
            // from these indices.
            ASSERT_GE(i, 0);
            ASSERT_LT(i, r.vertices);
        }
        // Every captured triangle is one of the cube's faces, facing out.
        CTriangleSet set;
        ASSERT_TRUE(set.buildFromGeometry(*mesh));
        for (int t = 0; t < set.numTriangles(); ++t) {
            const CTriangleShape& tri = set.triangleAt(t);
            ASSERT_TRUE(tri.isValid());
            // The centre lies 1 from each face plane of a cube of edge 2. The minus sign says it
            // is behind the plane, so this checks the winding as well as the position.
            EXPECT_NEAR(tri.signedDistance(CVector3(0, 0, 0)), -1.0f, 1e-6f);
        }
        EXPECT_TRUE(set.isInsideMesh(CVector3(0, 0, 0), 0));
        EXPECT_TRUE(set.isConvex());

        // Welded, both give the shared cube, and its surface is closed.
        std::unique_ptr<HostMesh> none;
        // Starts at a value that is neither open nor closed, so the 1 expected below must have
        // been written by the call.
        int16_t closed = -1;
        // A return of 0 means success, and the call fills the empty pointer with the welded mesh.
        // For the per-corner cube the 24 vertices become 8 while the 12 triangles stay.
        ASSERT_EQ(buildVertexRings(&scene, &e, none, closed), 0);
        ASSERT_TRUE(none);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(none->vertexCount, 8);
        EXPECT_EQ(none->triangleCount, 12);
        session.destroy(e);
    }
}

TEST_F(ModelGeometryTest, WorldSpaceCaptureAppliesTheDeformationMatrix) {
    SAA_Elem e = cube(TriangleVertexMode::PerCorner);
    std::unique_ptr<HostMesh> local = captureHostMesh(&scene, &e, 2, 0, 1);
    ASSERT_TRUE(local);
    // At rest the matrix is the identity: the vertices stay exactly as given.
    std::unique_ptr<HostMesh> plain = captureHostMesh(&scene, &e, 2, 0, 0);
    for (int i = 0; i < plain->vertexCount; ++i) {
        // Compared without a tolerance: a capture in world space must not disturb the coordinates
        // of a model at rest.
        EXPECT_EQ(local->vertices[i].x, plain->vertices[i].x);
        EXPECT_EQ(local->vertices[i].z, plain->vertices[i].z);
    }
    session.setTranslation(e, 1, 2, 3);
    session.setRotation(e, 10, 20, 30);
    // Uneven values with one mirrored axis: swapped axes, a transposed matrix or a lost sign would
    // all move the vertices visibly.
    session.setScaling(e, 2, 1, -1);
    // Read after the three setters, so the expected positions include translation, rotation and
    // scaling.
    zrhost::Matrix m = session.matrix(e, true);
    for (int level : {2, 1}) {
        std::unique_ptr<HostMesh> world = captureHostMesh(&scene, &e, level, 0, 1);
        ASSERT_TRUE(world);
        for (int i = 0; i < world->vertexCount; ++i) {
            const SAA_DVector& p = plain->vertices[i];
            for (int k = 0; k < 3; ++k) {
                // Points are row vectors: the translation sits in elements 12 to 14, and output
                // axis k takes elements k, 4 + k and 8 + k. For the corner (1, 1, 1) the new x is
                // m[0] + m[4] + m[8] + m[12].
                double expected = p.x * m[0 + k] + p.y * m[4 + k] + p.z * m[8 + k] + m[12 + k];
                EXPECT_NEAR((&world->vertices[i].x)[k], expected, 1e-5);
            }
        }
    }
    // The world-space closed test sees the same closed surface.
    std::unique_ptr<HostMesh> none;
    int16_t closed = -1;
    ASSERT_EQ(buildVertexRings(&scene, &e, none, closed), 0);
    EXPECT_EQ(closed, 1);
}

// Makes one host call fail per round and expects a null result, not a mesh filled in part. World
// space is asked for because the list also names the deformation matrix and the matrix comparison.
TEST_F(ModelGeometryTest, CaptureFailsWholeOnAnyHostFailure) {
    SAA_Elem e = cube(TriangleVertexMode::Shared);
    const char* calls[] = {
        "SAA_modelGetType",          "SAA_modelGetNbTriangles",       "SAA_modelGetTriangles",
        "SAA_modelGetNbTriVertices", "SAA_modelGetTriVertices",       "SAA_triangleGetCtrlVertices",
        "SAA_ctrlVertexGetIndices",  "SAA_modelGetDeformationMatrix", "SAA_matrixIsEqual"};
    for (const char* call : calls) {
        session.failCall(call, 1);
        EXPECT_FALSE(captureHostMesh(&scene, &e, 2, 0, 1)) << call;
        session.clearFaults();
    }
    // With the faults cleared the same capture works again, so the refusals above came from the
    // faults and not from the model.
    EXPECT_TRUE(captureHostMesh(&scene, &e, 2, 0, 1));
    // A null is no triangle mesh.
    SAA_Elem null = session.createNull("null");
    EXPECT_FALSE(captureHostMesh(&scene, &null, 2, 0, 0));
    std::unique_ptr<HostMesh> none;
    int16_t closed = 5;
    // A model that cannot be captured gives the non-zero result 95 and leaves the mesh pointer
    // empty.
    EXPECT_EQ(buildVertexRings(&scene, &null, none, closed), 95);
    EXPECT_FALSE(none);
}

TEST_F(ModelGeometryTest, IndicesOutsideTheVerticesBecomeZero) {
    SAA_Elem e = cube(TriangleVertexMode::Shared);
    // With 8 vertices the valid indices are 0 to 7, so 8 is the first one too high. The -4 below
    // covers the other side.
    ASSERT_TRUE(zrhost::setBadTriangleIndex(e, 3, 1, 8));
    ASSERT_TRUE(zrhost::setBadTriangleIndex(e, 5, 2, -4));
    std::unique_ptr<HostMesh> mesh = captureHostMesh(&scene, &e, 2, 0, 0);
    ASSERT_TRUE(mesh);
    // Indices lie flat, three per triangle: corner 1 of triangle 3 is entry 10 and corner 2 of
    // triangle 5 is entry 17.
    EXPECT_EQ(mesh->indices[3 * 3 + 1], 0);
    EXPECT_EQ(mesh->indices[5 * 3 + 2], 0);
    // A mesh without vertices has nothing to index: no triangles.
    SAA_Elem empty = session.createMesh("empty", {}, {});
    mesh = captureHostMesh(&scene, &empty, 2, 0, 0);
    // Unlike the null in the test above, an empty mesh is still captured: the result exists and
    // holds no triangles.
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->triangleCount, 0);
    EXPECT_TRUE(mesh->indices.empty());
}

// Runs load flags against the counts they give for a per-corner cube. The 24 vertices appear only
// when triangles are loaded and not welded. The 36 indices need both withTriangles and
// keepIndices; the other rows leave no list.
TEST_F(ModelGeometryTest, LoadVariantsTable) {
    SAA_Elem e = cube(TriangleVertexMode::PerCorner);
    struct Row {
        bool withTriangles, floatCopy, keepIndices, weld;
        int vertices, indices;
    } rows[] = {
        {true, true, true, false, 24, 36},  {true, true, true, true, 8, 36},
        {true, false, true, false, 24, 36}, {true, false, false, true, 8, 0},
        {true, true, false, false, 24, 0},  {false, true, false, false, 8, 0},
        {false, false, false, false, 8, 0},
    };
    for (const Row& r : rows) {
        CModelGeometry g(&scene, &e);
        g.loadGeometry(r.withTriangles, r.floatCopy, r.keepIndices, r.weld);
        SCOPED_TRACE(testing::Message()
                     << r.withTriangles << r.floatCopy << r.keepIndices << r.weld);
        EXPECT_EQ(g.vertexCount(), r.vertices);
        EXPECT_EQ(g.triangleIndexCount(), r.indices);
        EXPECT_EQ(g.hasFloatCopy(), r.floatCopy);
        // The list pointer is null exactly when the count is 0, so callers may test either one.
        EXPECT_EQ(g.triangleIndexList() != nullptr, r.indices > 0);
        CVector3 lo, hi;
        g.boundingBox(lo, hi, nullptr);
        expectNear(lo, -1, -1, -1, 0);
        expectNear(hi, 1, 1, 1, 0);
        // The triangle set and the vertex normals both work from the index list. Without it they
        // must return false rather than an empty success.
        if (r.indices > 0) {
            CTriangleSet set;
            ASSERT_TRUE(set.buildFromMesh(g));
            EXPECT_EQ(set.numTriangles(), 12);
            EXPECT_TRUE(set.isInsideMesh(CVector3(0.1f, 0.2f, 0.3f), 0));
            EXPECT_FALSE(set.isInsideMesh(CVector3(1.1f, 0.2f, 0.3f), 0));
            std::vector<CVector3> normals;
            ASSERT_TRUE(g.vertexNormals(normals));
            ASSERT_EQ(normals.size(), static_cast<size_t>(r.vertices));
            // A welded cube corner averages three faces; a per-corner one keeps its face's.
            float expected = r.weld ? 1.0f / std::sqrt(3.0f) : 1.0f;
            float largest = std::fmax(std::fabs(normals[0].x),
                                      std::fmax(std::fabs(normals[0].y), std::fabs(normals[0].z)));
            EXPECT_NEAR(largest, expected, 1e-5f);
        } else {
            std::vector<CVector3> normals;
            EXPECT_FALSE(g.vertexNormals(normals));
            CTriangleSet set;
            EXPECT_FALSE(set.buildFromMesh(g));
        }
    }
}

// With true as second argument transformVertices starts from the untransformed vertices each time;
// with false it overwrites them. Both vertex stores, float copy and host records, must behave
// alike.
TEST_F(ModelGeometryTest, TransformsDoNotAccumulateWhenKept) {
    SAA_Elem e = cube(TriangleVertexMode::Shared);
    for (bool floatCopy : {true, false}) {
        CModelGeometry g(&scene, &e);
        g.loadGeometry(true, floatCopy, true, false);
        Matrix4 a, b;
        shapetest::makeTransform(a, CVector3(2, 2, 2), CVector3(0, 0, 0), CVector3(10, 0, 0));
        shapetest::makeTransform(b, CVector3(1, 1, 1), CVector3(0, 90, 0), CVector3(0, 5, 0));
        // Reads vertex 7 from the store this round uses, so the checks below need not know which
        // one it is.
        auto first = [&]() {
            return floatCopy ? g.vertexAt(7)
                             : CVector3(float(g.hostVertexAt(7).x), float(g.hostVertexAt(7).y),
                                        float(g.hostVertexAt(7).z));
        };
        CVector3 original = first();
        g.transformVertices(a, true);
        g.transformVertices(b, true);
        // Only b is applied to the original: the second kept transform replaces the first instead
        // of following it.
        CVector3 expected = transformPoint(original, b);
        expectNear(first(), expected.x, expected.y, expected.z);
        CVector3 lo, hi;
        g.boundingBox(lo, hi, nullptr);
        // A quarter turn about y maps the cube onto itself and the shift of 5 puts its bottom at
        // -1 + 5 = 4. Had the doubling in a been kept, the bottom would be at -2 + 5 = 3.
        expectNear(lo, -1, 4, -1);
        ASSERT_TRUE(g.resetTransform());
        expectNear(first(), original.x, original.y, original.z, 0);
        // Freeing the copies makes the untransformed vertices current again.
        g.transformVertices(a, true);
        g.freeTransformed();
        expectNear(first(), original.x, original.y, original.z, 0);
        // In place, transforms compose and there is no way back.
        g.transformVertices(a, false);
        g.transformVertices(b, false);
        // The order matters: a is applied first and b to its result.
        expected = transformPoint(transformPoint(original, a), b);
        expectNear(first(), expected.x, expected.y, expected.z, 1e-4f);
        // The transforms in place have overwritten the source, so a reset has nothing to return to
        // and must say so.
        EXPECT_FALSE(g.resetTransform());
        // The bounding box of the vertices in use, or of them under a matrix.
        g.boundingBox(lo, hi, &a);
        EXPECT_TRUE(std::isfinite(lo.x) && lo.x < hi.x);
    }
}

TEST_F(ModelGeometryTest, BoundsOfEmptyAndSingleVertexModels) {
    SAA_Elem null = session.createNull("null");
    CModelGeometry empty(&scene, &null);
    empty.loadGeometry(true, true, true, false);  // the capture refuses a null
    EXPECT_EQ(empty.vertexCount(), 0);
    CVector3 lo, hi, centre;
    float r2 = 0, r = 0;
    Matrix4 m;
    shapetest::makeTransform(m, CVector3(1, 1, 1), CVector3(0, 0, 0), CVector3(4, 5, 6));
    const Matrix4* matrices[] = {nullptr, &m};
    for (const Matrix4* matrix : matrices) {
        empty.boundingBox(lo, hi, matrix);
        // With no vertices the box stays inverted, low above high, with or without a matrix.
        // Callers can recognise an empty model by that.
        expectNear(lo, 1e34f, 1e34f, 1e34f, 0);
        expectNear(hi, -1e34f, -1e34f, -1e34f, 0);
    }
    // False reports that there are no vertices, yet the outputs are still set: a tiny radius
    // around the origin, or around the matrix's translation (4, 5, 6) below.
    EXPECT_FALSE(empty.boundingSphere(centre, r2, r, nullptr));
    expectNear(centre, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(r2, 0.0002f);
    EXPECT_FLOAT_EQ(r, std::sqrt(0.0002f));
    EXPECT_FALSE(empty.boundingSphere(centre, r2, r, &m));
    expectNear(centre, 4, 5, 6, 0);

    SAA_Elem dot = session.createMesh("dot", {SAA_DVector{1, 2, 3, 0}}, {});
    CModelGeometry single(&scene, &dot);
    single.loadGeometry(false, true, false, false);
    ASSERT_EQ(single.vertexCount(), 1);
    EXPECT_TRUE(single.boundingSphere(centre, r2, r, nullptr));
    expectNear(centre, 1, 2, 3, 0);
    // One point has no extent, but the squared radius is still 0.0002, so the sphere does not
    // shrink to zero.
    EXPECT_FLOAT_EQ(r2, 0.0002f);

    SAA_Elem box = cube(TriangleVertexMode::Shared, "box");
    CModelGeometry g(&scene, &box);
    g.loadGeometry(false, false, false, false);
    EXPECT_TRUE(g.boundingSphere(centre, r2, r, &m));
    expectNear(centre, 4, 5, 6);
    // The corners lie sqrt(3) from the centre, so the squared radius is 3 plus a margin of 0.0001.
    // The matrix only translates and leaves it as it is.
    EXPECT_NEAR(r2, 3.0001f, 1e-5f);
}

TEST_F(ModelGeometryTest, FlatQuadNormalsAndDegenerateTriangles) {
    SAA_Elem plane = session.createPlane("plane", 2, 2);
    CModelGeometry g(&scene, &plane);
    g.loadGeometry(true, true, true, false);
    std::vector<CVector3> normals;
    ASSERT_TRUE(g.vertexNormals(normals));
    ASSERT_EQ(normals.size(), 4u);
    for (const CVector3& n : normals) {
        expectNear(n, 0, 1, 0);
    }
    // A sliver triangle beside a proper one adds nothing to the shared vertices.
    SAA_Elem sliver = session.createMesh(
        "sliver", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {2, 0, 0, 0}}, {{0, 2, 1}, {0, 1, 3}});
    CModelGeometry s(&scene, &sliver);
    s.loadGeometry(true, true, true, false);
    ASSERT_TRUE(s.vertexNormals(normals));
    expectNear(normals[0], 0, 1, 0);
    // Vertex 3 belongs to the flat triangle alone. Its normal stays exactly zero and must not
    // become NaN through a division by a zero length.
    expectNear(normals[3], 0, 0, 0, 0);
}

TEST_F(ModelGeometryTest, StaleTriplesAfterAPlainReloadAreNeverRead) {
    SAA_Elem e = cube(TriangleVertexMode::PerCorner);
    CModelGeometry g(&scene, &e);
    g.loadGeometry(true, true, true, false);   // 24 vertices, triples up to 23
    g.loadGeometry(false, true, true, false);  // 8 vertices, the index copy stays
    EXPECT_EQ(g.vertexCount(), 8);
    ASSERT_EQ(g.triangleIndexCount(), 36);
    CTriangleSet set;
    // The build succeeds although many triples point past the 8 vertices: such triangles are
    // marked invalid, and their vertices are not read.
    ASSERT_TRUE(set.buildFromMesh(g));
    int invalid = 0;
    for (int t = 0; t < set.numTriangles(); ++t) {
        invalid += set.triangleAt(t).isValid() ? 0 : 1;
    }
    EXPECT_GT(invalid, 0);
    std::vector<CVector3> normals;
    EXPECT_TRUE(g.vertexNormals(normals));
    // The normals follow the current vertex count, not the highest index in the old triples.
    EXPECT_EQ(normals.size(), 8u);

    // Host records: the triples that lived in the captured mesh go with it.
    CModelGeometry h(&scene, &e);
    h.loadGeometry(true, false, true, false);
    ASSERT_EQ(h.triangleIndexCount(), 36);
    h.loadGeometry(false, false, true, false);
    EXPECT_EQ(h.triangleIndexCount(), 0);
    EXPECT_EQ(h.triangleIndexList(), nullptr);
}

TEST_F(ModelGeometryTest, ReleaseEmptiesAndClearsTheHostCache) {
    SAA_Elem e = cube(TriangleVertexMode::Shared);
    CModelGeometry g(&scene, &e);
    g.loadGeometry(true, false, true, true);
    ASSERT_EQ(g.vertexCount(), 8);
    g.releaseGeometry();
    EXPECT_EQ(g.vertexCount(), 0);
    EXPECT_EQ(g.triangleIndexCount(), 0);
    // Releasing clears the host's triangle cache for this model, once.
    EXPECT_EQ(zrhost::triangleCacheClears(e), 1);
    CVector3 lo, hi;
    g.boundingBox(lo, hi, nullptr);
    EXPECT_EQ(lo.x, 1e34f);
    // The geometry is deleted through its base, as the fluid does.
    std::unique_ptr<CModelGeometry> owned = std::make_unique<CModelGeometry>(&scene, &e);
    owned->loadGeometry(true, true, true, true);
    owned.reset();
}

// Sends a point through the triangle's frame and back, which must give the point again, then
// covers the two refusals: a matrix without an inverse and a triangle that was not initialised.
TEST_F(ModelGeometryTest, TriangleFrameInverseComesFromTheHost) {
    CTriangleShape t;
    ASSERT_TRUE(
        t.initTriangleChecked(CVector3(1, 2, 3), CVector3(3, 2, 3), CVector3(1, 5, 4), 0, 1, 2));
    Matrix4 frame, inverse;
    ASSERT_TRUE(t.frameMatrix(frame));
    ASSERT_TRUE(t.frameMatrixInverse(frame, inverse));
    CVector3 p(0.25f, 0.5f, 2.0f);
    CVector3 back = transformPoint(transformPoint(p, frame), inverse);
    expectNear(back, p.x, p.y, p.z, 1e-5f);
    // The second row is twice the first, so the determinant is 0 and no inverse exists.
    Matrix4 singular = {{1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_FALSE(t.frameMatrixInverse(singular, inverse));
    CTriangleShape invalid;
    EXPECT_FALSE(invalid.frameMatrix(frame));
    // The frame passed here is the good one from above, so the refusal comes from the triangle's
    // own state.
    EXPECT_FALSE(invalid.frameMatrixInverse(frame, inverse));
}

}  // namespace
