#include "obstacles/zr_mesh_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "obstacles/tests/mesh_test_util.h"
#include "obstacles/tests/shape_test_util.h"
#include "zrhost/session.h"

namespace {

std::vector<std::vector<int>> polygonsOf(const HostMesh& m) {
    std::vector<std::vector<int>> polygons;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        polygons.push_back({m.indices[t], m.indices[t + 1], m.indices[t + 2]});
    }
    return polygons;
}

class MeshObstacleTest : public ::testing::Test {
protected:
    void SetUp() override { resetObstacleSubsteps(); }
    void TearDown() override { resetObstacleSubsteps(); }

    SAA_Elem model(const HostMesh& m, const std::string& name = "mesh") {
        return session.createMesh(name, m.vertices, polygonsOf(m));
    }
    std::unique_ptr<CMeshObstacle> obstacle(const SAA_Elem& e, bool deformable,
                                            bool edgeGrids = false, float sampleTime = 0.04f) {
        auto o = std::make_unique<CMeshObstacle>(&scene, &e, 0.0f, 0.5f, 0.0f, deformable, true,
                                                 0.0f, sampleTime, edgeGrids, false);
        EXPECT_EQ(o->prepare(1), 0);
        return o;
    }
    // Moves every vertex of the model by d (in its own space).
    void shiftVertices(const SAA_Elem& e, const CVector3& d) {
        int n = 0;
        SAA_modelGetNbVertices(&scene, &e, &n);
        std::vector<SAA_DVector> v(n);
        SAA_modelGetVertices(&scene, &e, SAA_VERTEX_LOCAL, 0, n, v.data());
        for (SAA_DVector& p : v) {
            p.x += d.x;
            p.y += d.y;
            p.z += d.z;
        }
        SAA_modelSetVertices(&scene, &e, 0, n, v.data());
    }

    zrhost::Session session;
    SAA_Scene scene = session.scene();
};

struct Pose {
    const char* name;
    CVector3 scale, degrees, move;
};

const Pose kPoses[] = {
    {"plain", {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
    {"mirrored in x", {-1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
    {"mirrored in x and z, turned", {-1.5f, 1, -0.5f}, {20, 35, 0}, {1, 2, 3}},
    {"mirrored in every axis", {-1, -1, -1}, {0, 0, 0}, {0.5f, 0, 0}},
};

void place(zrhost::Session& session, const SAA_Elem& e, const Pose& p) {
    session.setScaling(e, p.scale.x, p.scale.y, p.scale.z);
    session.setRotation(e, p.degrees.x, p.degrees.y, p.degrees.z);
    session.setTranslation(e, p.move.x, p.move.y, p.move.z);
}

// World position of a point given in the model's own space.
CVector3 toWorld(const SAA_Scene& scene, const SAA_Elem& e, const CVector3& p) {
    Matrix4 m;
    SAA_modelGetDeformationMatrix(&scene, &e, m);
    return transformPoint(p, m);
}

// A cube, mirrored or not, stops particles that come from outside and lets particles inside
// leave; near its surface the proximity contact faces the particle.
TEST_F(MeshObstacleTest, MirroredCubeStopsParticlesFromOutside) {
    SAA_Elem e = model(meshtest::cube());
    for (const Pose& pose : kPoses) {
        place(session, e, pose);
        auto o = obstacle(e, false);
        ASSERT_EQ(o->evaluateFrame(0.0f), 0);
        ASSERT_TRUE(o->isStatic) << pose.name;
        const float dt = o->sampleDuration;
        // Model-space start points outside each face and their motions through the centre.
        const CVector3 centre = toWorld(scene, e, CVector3(0.5f, 0.5f, 0.5f));
        const CVector3 outside[6] = {{-0.3f, 0.4f, 0.6f}, {1.3f, 0.6f, 0.4f},  {0.4f, -0.3f, 0.5f},
                                     {0.6f, 1.3f, 0.5f},  {0.5f, 0.4f, -0.3f}, {0.5f, 0.6f, 1.3f}};
        for (const CVector3& local : outside) {
            const CVector3 start = toWorld(scene, e, local);
            const CVector3 velocity = (centre - start) / dt;
            ObstacleContacts contacts;
            ASSERT_TRUE(o->detect(kDetectStandard, start, velocity, 0.0f, 0, contacts))
                << pose.name;
            const ObstacleContact& c = contacts.back();
            EXPECT_EQ(c.kind, CONTACT_CROSSING);
            EXPECT_LT(dot3(c.facingNormal, velocity), 0.0f) << pose.name;
            EXPECT_LT(dot3(c.normal, velocity), 0.0f) << pose.name << ": the normal faces out";
            EXPECT_EQ(c.moving, 0);

            CVector3 v = velocity;
            ASSERT_TRUE(o->collide(0, start, v, 1.0f, 1.0f)) << pose.name;
            EXPECT_GT(dot3(v, start - centre), 0.0f) << pose.name << ": bounced back";

            // From the centre outward the one-sided mesh lets the particle go.
            const CVector3 out = (start - centre) / dt;
            EXPECT_FALSE(
                o->detect(kDetectStandard & ~DETECT_THICKNESS, centre, out, 0.0f, 0, contacts))
                << pose.name;

            // At rest just outside the face: a proximity contact facing the particle.
            const CVector3 faceLocal(local.x < 0 ? -0.02f : (local.x > 1 ? 1.02f : local.x),
                                     local.y < 0 ? -0.02f : (local.y > 1 ? 1.02f : local.y),
                                     local.z < 0 ? -0.02f : (local.z > 1 ? 1.02f : local.z));
            const CVector3 near = toWorld(scene, e, faceLocal);
            ASSERT_TRUE(o->detect(kDetectStandard, near, CVector3(0, 0, 0), 0.2f, 0, contacts))
                << pose.name;
            EXPECT_EQ(contacts.back().kind, CONTACT_PROXIMITY) << pose.name;
            EXPECT_GT(dot3(contacts.back().facingNormal, near - centre), 0.0f) << pose.name;
        }
    }
}

// Particles thrown at a closed mesh from every side never end a step inside it, whether it
// rests, deforms between evaluations or is turned and mirrored.
TEST_F(MeshObstacleTest, ClosedMeshNeverLetsAStoppedPointEndInside) {
    struct Motion {
        const char* name;
        HostMesh mesh;
        Pose pose;
        bool deformable;
        CVector3 vertexStep;  // per evaluation, in the model's own space
    };
    const Motion motions[] = {
        {"resting cube", meshtest::cube(), kPoses[0], false, {0, 0, 0}},
        {"mirrored turned cube", meshtest::cube(), kPoses[2], false, {0, 0, 0}},
        {"resting torus", meshtest::torus(1.0f, 0.4f, 24, 12), kPoses[0], false, {0, 0, 0}},
        {"mirrored torus", meshtest::torus(1.0f, 0.4f, 24, 12), kPoses[3], false, {0, 0, 0}},
        {"deforming cube", meshtest::cube(), kPoses[0], true, {0.02f, 0.01f, 0}},
        {"deforming mirrored torus",
         meshtest::torus(1.0f, 0.4f, 24, 12),
         kPoses[1],
         true,
         {0, 0.015f, 0}},
    };
    int hits = 0;
    for (const Motion& m : motions) {
        SAA_Elem e = model(m.mesh, m.name);
        place(session, e, m.pose);
        auto o = obstacle(e, m.deformable);
        const float dt = o->sampleDuration;
        CVector3 lo, hi;
        meshtest::bounds(m.mesh, lo, hi);
        const CVector3 mid = (lo + hi) * 0.5f;
        // A ring of particles around the model, aimed at its middle with a spread.
        shapetest::Lcg rnd{99};
        std::vector<CVector3> pos, vel;
        for (int k = 0; k < 120; ++k) {
            CVector3 dir(rnd.range(-1, 1), rnd.range(-1, 1), rnd.range(-1, 1));
            dir.normalize(1e-6f);
            CVector3 local = mid + dir * ((hi - lo).length() * 0.8f);
            CVector3 p = toWorld(scene, e, local);
            CVector3 target = toWorld(scene, e, mid + CVector3(rnd.range(-0.3f, 0.3f), 0, 0));
            pos.push_back(p);
            vel.push_back((target - p) * (rnd.range(0.05f, 0.4f) / dt));
        }
        for (int step = 0; step < 40; ++step) {
            if (m.deformable && step > 0) {
                shiftVertices(e, m.vertexStep);
            }
            ASSERT_EQ(o->evaluateFrame(step * dt), 0) << m.name;
            CMeshShape& world = *o->sampleShapes[1];
            for (size_t k = 0; k < pos.size(); ++k) {
                int iterations = 0;
                while (o->collide(0, pos[k], vel[k], 1.0f, 1.0f)) {
                    ++hits;
                    if (++iterations == 8) {
                        vel[k] = o->surfaceVelocity;  // stopped on the surface
                        break;
                    }
                }
                pos[k] = pos[k] + dt * vel[k];
                ASSERT_FALSE(world.isInsideMesh(pos[k], 0.0f))
                    << m.name << " particle " << k << " step " << step;
            }
        }
    }
    EXPECT_GT(hits, 100);
}

// A rigid model whose matrix did not change keeps its shapes; a new pose rebuilds them.
TEST_F(MeshObstacleTest, RigidMeshAtRestIsNotRebuilt) {
    SAA_Elem e = model(meshtest::torus(1.0f, 0.4f, 16, 8));
    auto o = obstacle(e, false);
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);
    EXPECT_EQ(o->rebuiltShapes, 1);
    const CVector3 before = o->sampleShapes[1]->triangleAt(5).origin;
    ASSERT_EQ(o->evaluateFrame(0.04f), 0);
    EXPECT_EQ(o->rebuiltShapes, 0);
    session.setTranslation(e, 0, 2, 0);
    ASSERT_EQ(o->evaluateFrame(0.08f), 0);
    EXPECT_EQ(o->rebuiltShapes, 1);
    EXPECT_FLOAT_EQ(o->sampleShapes[1]->triangleAt(5).origin.y, before.y + 2);
    ObstacleContacts contacts;
    EXPECT_TRUE(o->detect(kDetectStandard, CVector3(1.0f, 3.0f, 0), CVector3(0, -50, 0), 0.0f, 0,
                          contacts));
    EXPECT_NEAR(contacts.back().point.y, 2.4f, 1e-3f);
}

// The box and sphere of every sample bound its triangles; the box is the current shape.
TEST_F(MeshObstacleTest, SamplesCarryTheirBounds) {
    const HostMesh mesh = meshtest::torus(1.0f, 0.3f, 20, 10, 0.05f, 5);
    for (bool deformable : {false, true}) {
        SAA_Elem e = model(mesh, deformable ? "deformable" : "rigid");
        place(session, e, kPoses[2]);
        auto o = obstacle(e, deformable);
        ASSERT_EQ(o->currentShape(), nullptr);
        ASSERT_EQ(o->evaluateFrame(0.0f), 0);
        const CBoxShape* box = o->currentShape();
        ASSERT_NE(box, nullptr);
        const CMeshShape& s = *o->sampleShapes[1];
        ASSERT_TRUE(s.hasBounds());
        for (int t = 0; t < s.numTriangles(); ++t) {
            CVector3 c[3];
            s.triangleAt(t).cornerPoints(c);
            for (const CVector3& p : c) {
                ASSERT_TRUE(box->isInside(p, 1e-4f)) << deformable;
                ASSERT_LE((p - s.boundsCentre).length(), s.boundsRadius * 1.0001f);
            }
        }
    }
}

// A change of the sub-step count refits every per-sample array, and the obstacle keeps
// answering over the new intervals.
TEST_F(MeshObstacleTest, SubstepChangeRefitsTheSamples) {
    SAA_Elem e = model(meshtest::cube());
    for (bool deformable : {false, true}) {
        auto o = obstacle(e, deformable, true);
        ASSERT_EQ(o->evaluateFrame(0.0f), 0);
        for (int n : {4, 2}) {
            obstacleSubsteps = n;
            o->setSampleDuration(0.04f);
            ASSERT_EQ(o->prepare(1), 0);
            EXPECT_EQ(o->sampleShapes.size(), static_cast<size_t>(n + 1));
            EXPECT_EQ(o->edgeGrids.size(), static_cast<size_t>(n + 1));
            EXPECT_EQ(o->sampleTriangleGrids.size(), deformable ? static_cast<size_t>(n + 1) : 0u);
            for (int step = 0; step < 3; ++step) {
                if (deformable) {
                    shiftVertices(e, CVector3(0, 0.01f, 0));
                }
                ASSERT_EQ(o->evaluateFrame(step * 0.04f), 0);
                for (int i = 0; i < n; ++i) {
                    CVector3 v(0, -0.5f / o->sampleDuration, 0);
                    o->collide(i, CVector3(0.5f, 1.2f, 0.5f), v, 1, 1);
                }
            }
        }
        resetObstacleSubsteps();
    }
}

// A sheet whose vertices rise under a particle at rest carries it: a crossing with the
// deforming flag and the sheet's own speed, though the model's matrix never changes.
TEST_F(MeshObstacleTest, DeformingSheetHitsAParticleAtRest) {
    SAA_Elem e = model(meshtest::floor(2.0f, 4));
    auto o = obstacle(e, true);
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);
    EXPECT_FALSE(o->verticesChanged);
    const CVector3 p(0.7f, 0.05f, 1.1f);
    ObstacleContacts contacts;
    EXPECT_FALSE(o->detect(kDetectStandard, p, CVector3(0, 0, 0), 0.0f, 0, contacts));

    shiftVertices(e, CVector3(0, 0.1f, 0));
    ASSERT_EQ(o->evaluateFrame(0.04f), 0);
    ASSERT_TRUE(o->verticesChanged);
    ASSERT_TRUE(o->detect(kDetectStandard, p, CVector3(0, 0, 0), 0.0f, 0, contacts));
    const ObstacleContact& c = contacts.back();
    EXPECT_EQ(c.kind, CONTACT_CROSSING);
    EXPECT_EQ(c.moving, 2);
    EXPECT_NEAR(c.point.y, 0.1f, 1e-5f);
    EXPECT_NEAR(c.surfaceVelocity.y, 0.1f / o->sampleDuration, 1e-2f);
    EXPECT_NEAR(c.surfaceVelocity.x, 0.0f, 1e-3f);

    // Below the movement threshold the sheet moves rigidly again.
    shiftVertices(e, CVector3(0, 0.00005f, 0));
    ASSERT_EQ(o->evaluateFrame(0.08f), 0);
    EXPECT_FALSE(o->verticesChanged);
    EXPECT_FALSE(o->detect(kDetectStandard, CVector3(0.7f, 0.15f, 1.1f), CVector3(0, 0, 0), 0.0f, 0,
                           contacts));
    EXPECT_LT(contacts.back().moving, 2);
}

// The deforming path reports the nearest of several crossings, whatever the grid's order.
TEST_F(MeshObstacleTest, DeformingPathTakesTheNearestCrossing) {
    // Two parallel sheets, the far one listed first.
    HostMesh low = meshtest::floor(2.0f, 2), high = meshtest::floor(2.0f, 2);
    HostMesh both = high;
    for (SAA_DVector& v : both.vertices) {
        v.y = 1.0;
    }
    const int32_t offset = static_cast<int32_t>(both.vertices.size());
    both.vertices.insert(both.vertices.end(), low.vertices.begin(), low.vertices.end());
    for (int32_t i : low.indices) {
        both.indices.push_back(i + offset);
    }
    SAA_Elem e = model(both);
    auto o = obstacle(e, true);
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);
    shiftVertices(e, CVector3(0, 0.01f, 0));
    ASSERT_EQ(o->evaluateFrame(0.04f), 0);
    ASSERT_TRUE(o->verticesChanged);
    ObstacleContacts contacts;
    const CVector3 start(0.6f, 1.5f, 0.7f);
    const CVector3 velocity(0, -2.0f / o->sampleDuration, 0);
    ASSERT_TRUE(o->detect(kDetectStandard, start, velocity, 0.0f, 0, contacts));
    EXPECT_NEAR(contacts.back().point.y, 1.01f, 1e-4f);
    EXPECT_LT(contacts.back().surfaceIndex, static_cast<int>(high.indices.size() / 3));
}

// The swept test on the edges: a segment that sweeps across the ridge of a resting roof
// reports that edge as crossed, with the mean normal of its two triangles; an edge merely
// near a segment that moves away from the surface is not reported.
TEST_F(MeshObstacleTest, SweptTestOnTheEdgesOfARoof) {
    // A roof: two triangles sharing the ridge from (0, 1, 0) to (0, 1, 2).
    HostMesh roof;
    roof.vertices = {{-1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 2, 1},
                     {-1, 0, 2, 1}, {1, 0, 0, 1}, {1, 0, 2, 1}};
    roof.indices = {0, 2, 1, 0, 3, 2, 1, 2, 5, 1, 5, 4};
    roof.vertexCount = 6;
    roof.triangleCount = 4;
    SAA_Elem e = model(roof);
    auto o = obstacle(e, false, true);
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);

    // A segment across the ridge direction, above the ridge at sample 0, below at sample 1.
    const double a0[3] = {-0.5, 1.05, 1.0}, a1[3] = {0.5, 1.05, 1.0};
    CVector3 b0(-0.5f, 0.95f, 1.0f), b1(0.5f, 0.95f, 1.0f);
    float friction = -1;
    CVector3 normal, velocity(9, 9, 9);
    ASSERT_TRUE(o->sweptTest(a0, a1, b0, b1, friction, normal, velocity, 0.2f));
    EXPECT_EQ(friction, o->friction);
    EXPECT_NEAR(normal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    EXPECT_EQ(velocity.length(), 0.0f);
    EXPECT_NEAR(std::fabs(b1.z), 1.0f, 1e-5f);  // the ridge's direction

    // Near the ridge at sample 0 and leaving upward: not held.
    const double c0[3] = {-0.5, 1.1, 1.0}, c1[3] = {0.5, 1.1, 1.0};
    CVector3 d0(-0.5f, 1.3f, 1.0f), d1(0.5f, 1.3f, 1.0f);
    EXPECT_FALSE(o->sweptTest(c0, c1, d0, d1, friction, normal, velocity, 0.2f));
    // Coming down onto it instead: held, with the ridge's normal.
    CVector3 f0(-0.5f, 1.08f, 1.0f), f1(0.5f, 1.08f, 1.0f);
    EXPECT_TRUE(o->sweptTest(c0, c1, f0, f1, friction, normal, velocity, 0.2f));
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    // Far from the roof at sample 1: false at once.
    CVector3 g0(5, 5, 5), g1(6, 5, 5);
    EXPECT_FALSE(o->sweptTest(c0, c1, g0, g1, friction, normal, velocity, 0.2f));

    // Without edge grids nothing is found.
    auto plain = obstacle(e, false, false);
    ASSERT_EQ(plain->evaluateFrame(0.0f), 0);
    CVector3 h1 = b1 = CVector3(0.5f, 0.95f, 1.0f);
    EXPECT_FALSE(plain->sweptTest(a0, a1, b0, h1, friction, normal, velocity, 0.2f));
}

// A mesh changing its triangle count mid-run makes the obstacle answer nothing until the
// next prepare.
TEST_F(MeshObstacleTest, ChangedTriangleCountInvalidatesTheMesh) {
    SAA_Elem e = model(meshtest::cube());
    auto o = obstacle(e, true);
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);
    o->triangleCount = 2;  // as if the model had two triangles when it was prepared
    shiftVertices(e, CVector3(0, 0.1f, 0));
    EXPECT_EQ(o->evaluateFrame(0.04f), 4);
    EXPECT_FALSE(o->meshValid);
    ObstacleContacts contacts;
    CVector3 v(0, -10, 0);
    EXPECT_FALSE(o->collide(0, CVector3(0.5f, 2, 0.5f), v, 1, 1));
    EXPECT_FALSE(o->detect(kDetectStandard, CVector3(0.5f, 1.2f, 0.5f), v, 0.5f, 0, contacts));
    ASSERT_EQ(o->prepare(1), 0);
    EXPECT_TRUE(o->meshValid);
}

}  // namespace
