#include "obstacles/zr_mesh_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "obstacles/tests/mesh_test_util.h"
#include "obstacles/tests/obstacle_test_util.h"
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

HostMesh roofMesh() {
    // Two triangles meeting at the ridge from (0, 1, 0) to (0, 1, 2).
    HostMesh roof;
    roof.vertices = {{-1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 2, 1},
                     {-1, 0, 2, 1}, {1, 0, 0, 1}, {1, 0, 2, 1}};
    roof.indices = {0, 2, 1, 0, 3, 2, 1, 2, 5, 1, 5, 4};
    roof.vertexCount = 6;
    roof.triangleCount = 4;
    return roof;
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

// Particles thrown at a closed mesh from every side never end a sub-step inside it, whether
// it rests, moves and turns as a rigid body, or deforms (keyed shapes or vertices edited
// between evaluations), mirrored or not, with one or several sub-steps.
TEST_F(MeshObstacleTest, ClosedMeshNeverLetsAStoppedPointEndInside) {
    using Animate = std::function<void(zrhost::Session&, const SAA_Elem&, const HostMesh&)>;
    struct Motion {
        const char* name;
        HostMesh mesh;
        Pose pose;
        bool deformable;
        int substeps;
        Animate animate;
        CVector3 vertexStep;  // per evaluation, in the model's own space
        bool moves = true;
    };
    const Animate still = [](zrhost::Session&, const SAA_Elem&, const HostMesh&) {};
    // Linear keys at frames 0 and 30 (one second), extrapolated linearly.
    const auto keys = [](std::vector<std::pair<std::string, float>> channels) {
        return [channels](zrhost::Session& s, const SAA_Elem& e, const HostMesh&) {
            for (const auto& c : channels) {
                const int index = zrhost::Session::channelIndex(c.first);
                const float base = index >= 6 ? 1.0f : 0.0f;
                s.setKey(e, c.first, 0, base);
                s.setKey(e, c.first, 30, base + c.second);
                s.setExtrapolation(e, c.first, 1, 1);
            }
        };
    };
    // Keyed shapes: the mesh at frame 0, grown by 30 % and raised at frame 45.
    const Animate grow = [](zrhost::Session& s, const SAA_Elem& e, const HostMesh& m) {
        std::vector<SAA_DVector> v = m.vertices;
        s.addShape(e, 0, v);
        for (SAA_DVector& p : v) {
            p = {p.x * 1.3, p.y * 1.3 + 0.2, p.z * 1.3, 1.0};
        }
        s.addShape(e, 45, v);
    };
    const HostMesh torus = meshtest::torus(1.0f, 0.4f, 24, 12);
    const Motion motions[] = {
        {"resting cube", meshtest::cube(), kPoses[0], false, 1, still, {0, 0, 0}, false},
        {"mirrored turned cube", meshtest::cube(), kPoses[2], false, 1, still, {0, 0, 0}, false},
        {"resting torus", torus, kPoses[0], false, 1, still, {0, 0, 0}, false},
        {"mirrored torus", torus, kPoses[3], false, 1, still, {0, 0, 0}, false},
        {"moving cube",
         meshtest::cube(),
         kPoses[0],
         false,
         1,
         keys({{"tx", 0.6f}, {"ty", -0.3f}}),
         {0, 0, 0}},
        {"turning mirrored torus, 3 sub-steps",
         torus,
         kPoses[1],
         false,
         3,
         keys({{"ry", 90.0f}, {"tz", 0.5f}}),
         {0, 0, 0}},
        {"growing cube",
         meshtest::cube(),
         kPoses[0],
         false,
         2,
         keys({{"sx", 0.5f}, {"sy", 0.3f}}),
         {0, 0, 0}},
        {"cube edited between evaluations",
         meshtest::cube(),
         kPoses[0],
         true,
         1,
         still,
         {0.02f, 0.01f, 0}},
        {"mirrored torus edited between evaluations",
         torus,
         kPoses[1],
         true,
         1,
         still,
         {0, 0.015f, 0}},
        {"torus of keyed shapes", torus, kPoses[0], true, 1, grow, {0, 0, 0}},
        {"mirrored torus of keyed shapes, 3 sub-steps", torus, kPoses[2], true, 3, grow, {0, 0, 0}},
    };
    int hits = 0;
    for (const Motion& m : motions) {
        obstacleSubsteps = m.substeps;
        SAA_Elem e = model(m.mesh, m.name);
        place(session, e, m.pose);
        m.animate(session, e, m.mesh);
        session.evaluateModel(e, 0.0f);
        auto o = obstacle(e, m.deformable, false, 0.04f * m.substeps);
        const float dt = o->sampleDuration;
        CVector3 lo, hi;
        meshtest::bounds(m.mesh, lo, hi);
        const CVector3 mid = (lo + hi) * 0.5f;
        // A shell of particles around the model, aimed near its middle.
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
        bool moved = false;
        for (int step = 0; step < 40; ++step) {
            if (step > 0 && m.vertexStep.length() > 0) {
                shiftVertices(e, m.vertexStep);
            }
            ASSERT_EQ(o->evaluateFrame(static_cast<float>(step * m.substeps) * dt), 0) << m.name;
            moved = moved || (m.deformable ? o->verticesChanged : o->isMoving);
            for (int i = 0; i < m.substeps; ++i) {
                const CMeshShape& world = *o->sampleShapes[o->isStatic ? 1 : i + 1];
                for (size_t k = 0; k < pos.size(); ++k) {
                    int iterations = 0;
                    while (o->collide(i, pos[k], vel[k], 1.0f, 1.0f)) {
                        ++hits;
                        if (++iterations == 8) {
                            vel[k] = o->surfaceVelocity;  // held on the surface
                            break;
                        }
                    }
                    pos[k] = pos[k] + dt * vel[k];
                    ASSERT_FALSE(world.isInsideMesh(pos[k], 0.0f))
                        << m.name << ": particle " << k << " step " << step << "." << i;
                }
            }
        }
        EXPECT_EQ(moved, m.moves) << m.name;
        resetObstacleSubsteps();
    }
    EXPECT_GT(hits, 300);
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
                ASSERT_LE((p - s.centre).length(), s.radius * 1.0001f);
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

    // Turned rigid without a prepare, the obstacle has no rigid grid to test against yet.
    o->setParameters(0.0f, 0.5f, 0.0f, false, true, 0.0f);
    EXPECT_EQ(o->evaluateFrame(0.08f), 4);
    EXPECT_FALSE(o->collide(0, CVector3(0.5f, 2, 0.5f), v, 1, 1));
    ASSERT_EQ(o->prepare(1), 0);
    ASSERT_EQ(o->evaluateFrame(0.08f), 0);
    v = CVector3(0, -40, 0);
    EXPECT_TRUE(o->collide(0, CVector3(0.5f, 1.5f, 0.5f), v, 1, 1));
}

}  // namespace

namespace {

// The ridge of a rising roof passes up through a segment at rest: that edge is crossed,
// and the surface velocity is the roof's own.
TEST_F(MeshObstacleTest, SweptTestOnTheEdgesOfAMovingRoof) {
    SAA_Elem e = model(roofMesh());
    session.setKey(e, "ty", 0, 0.0f);
    session.setKey(e, "ty", 30, 3.0f);  // 0.1 per frame
    auto o = obstacle(e, false, true, 1.0f / 30.0f);
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);
    ASSERT_TRUE(o->isMoving);
    const double a0[3] = {-0.5, 1.05, 1.0}, a1[3] = {0.5, 1.05, 1.0};
    CVector3 b0(-0.5f, 1.05f, 1.0f), b1(0.5f, 1.05f, 1.0f);
    float friction = -1;
    CVector3 normal, velocity;
    ASSERT_TRUE(o->sweptTest(a0, a1, b0, b1, friction, normal, velocity, 0.2f));
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(velocity.y, 3.0f, 1e-3f);
    EXPECT_NEAR(velocity.x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(b1.z), 1.0f, 1e-5f);

    // Above the rising ridge by more than its rise: near at sample 0, not crossed, and the
    // segment at rest is not moving away from the roof coming at it.
    const double c0[3] = {-0.5, 1.15, 1.0}, c1[3] = {0.5, 1.15, 1.0};
    CVector3 d0(-0.5f, 1.15f, 1.0f), d1(0.5f, 1.15f, 1.0f);
    EXPECT_TRUE(o->sweptTest(c0, c1, d0, d1, friction, normal, velocity, 0.2f));
    EXPECT_NEAR(velocity.y, 3.0f, 1e-3f);
}

// After an evaluation that moved the model over several sub-steps, the next one starts from
// the last sample it built, not from the first interval's end.
TEST_F(MeshObstacleTest, NextEvaluationStartsFromTheLastSampleBuilt) {
    obstacleSubsteps = 3;
    SAA_Elem e = model(meshtest::cube());
    session.setKey(e, "tx", 0, 0.0f);
    session.setKey(e, "tx", 30, 3.0f);
    session.setExtrapolation(e, "tx", 1, 1);
    const float frame = 1.0f / 30.0f;
    auto o = obstacle(e, true, false, 3 * frame);
    ASSERT_EQ(o->evaluateFrame(0.0f), 0);
    ASSERT_TRUE(o->isMoving);
    EXPECT_FALSE(o->verticesChanged);
    shiftVertices(e, CVector3(0, 0.2f, 0));
    ASSERT_EQ(o->evaluateFrame(3 * frame), 0);
    ASSERT_TRUE(o->verticesChanged);
    // Sample 0 is the cube before the edit at the time of frame 3: corner 0 at x = 0.3.
    CVector3 c[3];
    o->sampleShapes[0]->triangleAt(0).cornerPoints(c);
    EXPECT_NEAR(c[0].x, 0.3f, 1e-5f);
    EXPECT_NEAR(c[0].y, 0.0f, 1e-6f);
    o->sampleShapes[3]->triangleAt(0).cornerPoints(c);
    EXPECT_NEAR(c[0].x, 0.6f, 1e-5f);
    EXPECT_NEAR(c[0].y, 0.2f, 1e-6f);
}

// A model whose record asks for a mesh becomes a mesh obstacle through the factory, rigid or
// deformable as recorded, without edge grids.
TEST_F(MeshObstacleTest, FactoryMakesMeshObstacles) {
    for (int deformable : {0, 1}) {
        SAA_Elem e = model(meshtest::cube(), deformable ? "soft" : "hard");
        session.setUserData(e, kObstacleDataKey, obstest::record(1, 0.2f, 0.3f, 3, deformable));
        std::unique_ptr<CObstacle> o = makeObstacle(&scene, &e, OneSidedRule::Always, 0.0f, 0.04f);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->typeId(), 3);
        auto* mesh = dynamic_cast<CMeshObstacle*>(o.get());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->deformable, deformable == 1);
        EXPECT_FALSE(mesh->edgeGridsOn);
        ASSERT_EQ(o->prepare(1), 0);
        ASSERT_EQ(o->evaluateFrame(0.0f), 0);
        CVector3 v(0, -20, 0);
        EXPECT_TRUE(o->collide(0, CVector3(0.5f, 1.5f, 0.5f), v, 1, 1));
        EXPECT_NEAR(v.y, 20 * 0.3f, 1e-4f);
    }
}

}  // namespace
