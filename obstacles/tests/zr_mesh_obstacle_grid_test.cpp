// Mesh obstacles whose triangles move, differ widely in size or are many: the queries of the
// non-convex path must read the triangles as they are now and every one the grid holds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "obstacles/tests/mesh_test_util.h"
#include "obstacles/zr_mesh_obstacle.h"
#include "obstacles/zr_mesh_shape.h"
#include "obstacles/zr_triangle_grid.h"
#include "obstacles/zr_triangle_set.h"
#include "zrhost/session.h"

namespace {

class MeshObstacleGridTest : public ::testing::Test {
protected:
    void SetUp() override { resetObstacleSubsteps(); }
    void TearDown() override { resetObstacleSubsteps(); }

    SAA_Elem model(const HostMesh& m, const std::string& name = "mesh") {
        std::vector<std::vector<int>> polygons;
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            polygons.push_back({m.indices[t], m.indices[t + 1], m.indices[t + 2]});
        }
        return session.createMesh(name, m.vertices, polygons);
    }
    std::unique_ptr<CMeshObstacle> obstacle(const SAA_Elem& e, bool deformable) {
        auto o = std::make_unique<CMeshObstacle>(&scene, &e, 0.0f, 0.5f, 0.0f, deformable, true,
                                                 0.0f, 0.04f, false, false);
        EXPECT_EQ(o->prepare(1), 0);
        return o;
    }
    // Whether a particle above (x, z) falling through the height y within one sample is
    // stopped there.
    bool stoppedAt(CMeshObstacle& o, float x, float y, float z) {
        ObstacleContacts contacts;
        const CVector3 start(x, y + 0.5f, z);
        const CVector3 velocity(0, -1.0f / o.sampleDuration, 0);
        if (!o.detect(kDetectStandard, start, velocity, 0.0f, 0, contacts)) {
            return false;
        }
        return contacts.back().kind == CONTACT_CROSSING &&
               std::fabs(contacts.back().point.y - y) < 1e-3f;
    }

    zrhost::Session session;
    SAA_Scene scene = session.scene();
};

// An open sheet (never convex) moved rigidly or by its vertices, with its triangle count
// unchanged, stops particles where it is now and no longer where it was.
TEST_F(MeshObstacleGridTest, AMovedOpenMeshCollidesWhereItIsNow) {
    struct Case {
        const char* name;
        bool deformable;
    };
    for (const Case c : {Case{"rigid, moved", false}, Case{"deformable, vertices moved", true}}) {
        SCOPED_TRACE(c.name);
        SAA_Elem e = model(meshtest::floor(2.0f, 4), c.deformable ? "deforming" : "rigid");
        auto o = obstacle(e, c.deformable);
        ASSERT_EQ(o->evaluateFrame(0.0f), 0);
        ASSERT_TRUE(stoppedAt(*o, 0.7f, 0.0f, 1.1f));

        if (c.deformable) {
            int n = 0;
            SAA_modelGetNbVertices(&scene, &e, &n);
            std::vector<SAA_DVector> v(n);
            SAA_modelGetVertices(&scene, &e, SAA_VERTEX_LOCAL, 0, n, v.data());
            for (SAA_DVector& p : v) {
                p.y += 1.0;
            }
            SAA_modelSetVertices(&scene, &e, 0, n, v.data());
        } else {
            session.setTranslation(e, 0, 1, 0);
        }
        // The move, then a sample at rest at the new place.
        ASSERT_EQ(o->evaluateFrame(0.04f), 0);
        ASSERT_EQ(o->evaluateFrame(0.08f), 0);
        ASSERT_TRUE(o->meshValid);
        EXPECT_TRUE(stoppedAt(*o, 0.7f, 1.0f, 1.1f));
        EXPECT_FALSE(stoppedAt(*o, 0.7f, 0.0f, 1.1f));
    }
}

// Two huge ground triangles beside a finely divided object: the ground spans more cells than
// a triangle may take and is kept aside by the grid; a particle dropped onto it far from the
// small triangles still stops.
TEST_F(MeshObstacleGridTest, AGroundFaceTooLargeForTheGridStopsParticles) {
    HostMesh m = meshtest::floor(1.0f, 20);  // 800 triangles of 0.05, raised to y = 1
    for (SAA_DVector& v : m.vertices) {
        v.y = 1.0;
    }
    const int32_t base = static_cast<int32_t>(m.vertices.size());
    m.vertices.push_back({-500, 0, -500, 1});
    m.vertices.push_back({500, 0, -500, 1});
    m.vertices.push_back({500, 0, 500, 1});
    m.vertices.push_back({-500, 0, 500, 1});
    m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    for (const bool deformable : {false, true}) {
        SCOPED_TRACE(deformable ? "deformable" : "rigid");
        SAA_Elem e = model(m, deformable ? "deforming" : "rigid");
        auto o = obstacle(e, deformable);
        ASSERT_EQ(o->evaluateFrame(0.0f), 0);
        EXPECT_TRUE(stoppedAt(*o, 0.5f, 1.0f, 0.5f));  // on the small triangles
        EXPECT_TRUE(stoppedAt(*o, 300.0f, 0.0f, -250.0f));
        EXPECT_TRUE(stoppedAt(*o, -420.0f, 0.0f, 410.0f));
    }
}

// The triangle grid's cap follows the triangle count: 1,000 tiny triangles spread through a
// box lay out more cells than the fixed cap of a small mesh allows.
TEST_F(MeshObstacleGridTest, TheCellCapGrowsWithTheTriangleCount) {
    HostMesh m;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            for (int k = 0; k < 10; ++k) {
                const double x = i, y = j, z = k;
                const int32_t at = static_cast<int32_t>(m.vertices.size());
                m.vertices.push_back({x, y, z, 1});
                m.vertices.push_back({x + 0.01, y, z, 1});
                m.vertices.push_back({x, y, z + 0.01, 1});
                m.indices.insert(m.indices.end(), {at, at + 2, at + 1});
            }
        }
    }
    SAA_Elem e = model(m);
    auto o = obstacle(e, false);
    ASSERT_TRUE(o->triangleGrid);
    EXPECT_EQ(meshTriangleGridCap(1000), 1000 * kMeshGridCellsPerTriangle);
    EXPECT_GT(o->triangleGrid->cellCount(), TriangleGrid::kCapSlack * kMeshGridMaxCells);
    EXPECT_LE(o->triangleGrid->cellCount(), TriangleGrid::kCapSlack * meshTriangleGridCap(1000));
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);
    EXPECT_TRUE(stoppedAt(*o, 7.004f, 3.0f, 2.003f));
}

// The set rebuilt from a moved sheet of the same triangle count: a grid query reads the
// triangles as they are now, not the crossing data made for the first build.
TEST(TriangleSetRebuild, ACrossingAfterARebuildSeesTheNewTriangles) {
    HostMesh sheet = meshtest::floor(2.0f, 4);
    CTriangleSet set;
    ASSERT_TRUE(set.buildFromGeometry(sheet));
    set.setConvex(false);  // an open sheet, as the mesh obstacle takes it
    auto gridOf = [](const CTriangleSet& s, CTriangleGrid& grid) {
        grid.build(CVector3(-1, -1, -1), CVector3(3, 3, 3), 0.5f, 100000);
        for (int i = 0; i < s.numTriangles(); ++i) {
            CVector3 c[3];
            s.triangleAt(i).cornerPoints(c);
            CVector3 lo = c[0], hi = c[0];
            for (const CVector3& p : c) {
                lo.set(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
                hi.set(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
            }
            grid.insertBox(lo, hi, i);
        }
    };
    // Down through y = 0 and y = 1 at (0.7, 1.1).
    const CVector3 start(0.7f, 1.5f, 1.1f), motion(0, -2, 0), end = start + motion;
    CTriangleGrid grid;
    gridOf(set, grid);
    int32_t index = -1;
    EXPECT_NEAR(set.segmentHit(start, motion, false, index, &grid, &start, &end), 0.75f, 1e-5f);

    for (SAA_DVector& v : sheet.vertices) {
        v.y = 1.0;
    }
    ASSERT_TRUE(set.buildFromGeometry(sheet));
    gridOf(set, grid);
    EXPECT_NEAR(set.segmentHit(start, motion, false, index, &grid, &start, &end), 0.25f, 1e-5f);
}

}  // namespace
