#include "obstacles/zr_sphere_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "obstacles/tests/obstacle_test_util.h"

namespace {

using obstest::v3;

TEST(SphereShapeTest, AnglesRoundTripOnBothSidesAndAtThePoles) {
    CSphereShape s;
    s.resetAxes();
    s.centre = v3(1, 2, 3);
    s.radius = 2.0f;
    s.radiusSquared = 4.0f;
    const CVector3 points[] = {v3(2.5f, 2.3f, 3.4f), v3(-0.7f, 1.2f, 2.1f), v3(1, 4, 3),
                               v3(0.9f, 2.0f, 4.9f)};
    for (const CVector3& p : points) {
        CVector3 a, back;
        ASSERT_TRUE(s.worldToAngles(a, p));
        ASSERT_TRUE(s.anglesToWorld(back, a));
        EXPECT_NEAR(back.x, p.x, 1e-5f);
        EXPECT_NEAR(back.y, p.y, 1e-5f);
        EXPECT_NEAR(back.z, p.z, 1e-5f);
    }
    CVector3 a;
    s.worldToAngles(a, v3(1, 4, 3));  // on a1: latitude pi/2, longitude 0
    EXPECT_NEAR(a.x, 1.5707964f, 1e-5f);
    EXPECT_EQ(a.y, 0.0f);
    s.worldToAngles(a, s.centre);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.z, 0.0f);
    CSphereShape empty;  // no radius: a fraction of 0, not a division by zero
    empty.worldToAngles(a, v3(1, 0, 0));
    EXPECT_EQ(a.z, 0.0f);
}

TEST(SphereShapeTest, EntryAndCrossingParameters) {
    CSphereShape s;
    s.resetAxes();
    s.centre = v3(0, 0, 0);
    s.radius = 1.0f;
    s.radiusSquared = 1.0f;
    CVector3 n;
    // From outside: the entry, outward normal.
    EXPECT_NEAR(s.crossingParameter(v3(0, 3, 0), v3(0, -4, 0), n), 0.5f, 1e-6f);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    // From inside: the exit.
    EXPECT_NEAR(s.crossingParameter(v3(0, 0, 0), v3(0, 2, 0), n), 0.5f, 1e-6f);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    // Ends before the surface, misses.
    EXPECT_EQ(s.crossingParameter(v3(0, 3, 0), v3(0, -1, 0), n), -1.0f);
    EXPECT_EQ(s.crossingParameter(v3(3, 3, 0), v3(0, -4, 0), n), -1.0f);
    // Wholly inside: a negative entry parameter.
    EXPECT_LT(s.entryParameter(v3(0, 0.2f, 0), v3(0, -0.1f, 0), n), 0.0f);
    CVector3 q;
    EXPECT_NEAR(s.surfaceDistance(v3(0, 0.25f, 0), q, n), -0.75f, 1e-6f);
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
}

class SphereObstacleTest : public obstest::ObstacleScene {
protected:
    std::unique_ptr<CSphereObstacle> sphere(const SAA_Elem& e, bool deformable, bool oneSided) {
        auto o = std::make_unique<CSphereObstacle>(&scene, &e, 0.0f, 1.0f, 0.0f, deformable,
                                                   oneSided, 0.0f, kStep, false);
        o->prepare(1);
        return o;
    }
};

TEST_F(SphereObstacleTest, BoundingSphereOfTheVerticesTurnedWithTheModel) {
    const SAA_Elem e = session.createCube("ball", 2.0f);
    session.setTranslation(e, 1, 2, 3);
    session.setRotation(e, 0, 90, 0);
    auto o = sphere(e, false, true);
    o->evaluateFrame(0.0f);
    const CSphereShape& s = o->sampleSphere(1);
    EXPECT_NEAR(s.centre.x, 1.0f, 1e-5f);
    EXPECT_NEAR(s.centre.z, 3.0f, 1e-5f);
    EXPECT_NEAR(s.radiusSquared, 3.0001f, 1e-4f);
    // The frame turns with the rotation only: a0 about y by 90 degrees.
    EXPECT_NEAR(s.axes[0].length(), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(s.axes[0].z), 1.0f, 1e-5f);

    // A model whose vertices coincide.
    const SAA_Elem dot =
        session.createMesh("dot", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 1, 2}});
    auto d = sphere(dot, false, true);
    d->evaluateFrame(0.0f);
    EXPECT_NEAR(d->sampleSphere(1).radiusSquared, 0.0002f, 1e-7f);
    // A model without vertices gives no sphere to hit.
    const SAA_Elem null = session.createNull("none");
    auto z = sphere(null, false, true);
    z->evaluateFrame(0.0f);
    ObstacleContacts contacts;
    EXPECT_FALSE(
        z->detect(kDetectStandard | DETECT_END_POINT, v3(0, 1, 0), v3(0, 0, 0), 1.0f, 0, contacts));
}

TEST_F(SphereObstacleTest, OneAndTwoSidedDetection) {
    const SAA_Elem e = session.createCube("ball", 2.0f);  // radius about sqrt(3)
    auto one = sphere(e, false, true);
    auto two = sphere(e, false, false);
    one->evaluateFrame(0.0f);
    two->evaluateFrame(0.0f);
    const int f = DETECT_CROSSING | DETECT_ORIENT_NORMAL | DETECT_END_POINT;
    ObstacleContacts c;
    // Outside in: the entry, outward normal, for both.
    ASSERT_TRUE(one->detect(f, v3(0, 3, 0), v3(0, 0, 0), 0.0f, 0, c));
    EXPECT_NEAR(c[0].normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(c[0].facingNormal.y, 1.0f, 1e-5f);
    // Inside out: one-sided nothing, two-sided the exit with the normal turned back.
    EXPECT_FALSE(one->detect(f, v3(0, 0, 0), v3(0, 3, 0), 0.0f, 0, c));
    ASSERT_TRUE(two->detect(f, v3(0, 0, 0), v3(0, 3, 0), 0.0f, 0, c));
    EXPECT_NEAR(c[0].hitFraction, std::sqrt(3.0001f) / 3.0f, 1e-5f);
    EXPECT_NEAR(c[0].facingNormal.y, -1.0f, 1e-5f);
    // Wholly inside: no crossing, the proximity fall-back when allowed.
    EXPECT_FALSE(one->detect(f, v3(0, 1.5f, 0), v3(0, 1.6f, 0), 0.0f, 0, c));
    ASSERT_TRUE(one->detect(f | DETECT_THICKNESS, v3(0, 1.5f, 0), v3(0, 1.6f, 0), 0.2f, 0, c));
    EXPECT_EQ(c[0].kind, CONTACT_PROXIMITY);
    EXPECT_NEAR(c[0].distance, std::sqrt(3.0001f) - 1.6f, 1e-5f);
    EXPECT_NEAR(c[0].facingNormal.y, -1.0f, 1e-5f);  // from the surface to the end point
    // A rigid resting sphere gives no surface velocity.
    ASSERT_TRUE(one->detect(kDetectStandard, v3(0, 2, 0), v3(0, -10, 0), 0.0f, 0, c));
    EXPECT_EQ(c[0].moving, 0);
    EXPECT_FALSE(c[0].surfaceVelocity != v3(0, 0, 0));
}

TEST_F(SphereObstacleTest, DeformableSphereCarriesItsLastSampleUnlessTold) {
    obstacleSubsteps = 3;
    const SAA_Elem e = session.createCube("blob", 2.0f);
    const int n = session.vertexCount(e);
    std::vector<SAA_DVector> v(n);
    ASSERT_EQ(SAA_modelGetVertices(&scene, &e, 2, 0, n, v.data()), SAA_SUCCESS);
    auto big = v;
    for (auto& p : big)
        p.x *= 3.0, p.y *= 3.0, p.z *= 3.0;
    auto o = sphere(e, true, true);
    o->evaluateFrame(0.0f);
    EXPECT_FALSE(o->isMoving);  // at rest every sample is equal
    EXPECT_EQ(std::memcmp(o->sampleMatrices[0].m, o->sampleMatrices[3].m, sizeof(Matrix4)), 0);

    session.addShape(e, 0, v);
    session.addShape(e, 1, big);  // three times the size one frame later
    o->markRestart();
    o->evaluateFrame(0.0f);
    EXPECT_TRUE(o->isMoving);
    const float last = o->sampleSphere(3).radius;
    EXPECT_NEAR(last, 3.0f * std::sqrt(3.0f), 1e-3f);
    EXPECT_NEAR(o->sampleMatrices[3].m[0][0], 3.0f, 1e-3f);
    // The next evaluation starts from the last sphere.
    o->evaluateFrame(kStep);
    EXPECT_FLOAT_EQ(o->sampleSphere(0).radius, last);
    // Told not to carry, sphere 0 keeps what it held; after a restart it is recomputed.
    o->markNoCarry();
    o->evaluateFrame(2.0f * kStep);
    EXPECT_FLOAT_EQ(o->sampleSphere(0).radius, last);
    o->markRestart();
    o->evaluateFrame(0.0f);
    EXPECT_NEAR(o->sampleSphere(0).radius, std::sqrt(3.0001f), 1e-5f);
}

TEST_F(SphereObstacleTest, CollideNeedsTheEndInsideAndSweptTestMeasuresTheCentre) {
    const SAA_Elem e = session.createCube("ball", 2.0f);
    auto o = sphere(e, false, true);
    o->evaluateFrame(0.0f);
    CVector3 v(0, -100, 0);  // from 2 to -2 in one step: through, not stopped
    EXPECT_FALSE(o->collide(0, v3(0, 2, 0), v, 1.0f, 1.0f));
    CVector3 w(0, -10, 0);  // from 2 to 1.6: inside, mirrored
    ASSERT_TRUE(o->collide(0, v3(0, 2, 0), w, 1.0f, 1.0f));
    EXPECT_NEAR(w.y, 10.0f, 1e-4f);

    float friction = -1;
    CVector3 normal, velocity, b1(3, 0.5f, 0);
    const double unused[3] = {0, 0, 0};
    ASSERT_TRUE(
        o->sweptTest(unused, unused, v3(-3, 0.5f, 0), b1, friction, normal, velocity, 0.6f));
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    CVector3 higher(3, 0.7f, 0);
    EXPECT_FALSE(
        o->sweptTest(unused, unused, v3(-3, 0.7f, 0), higher, friction, normal, velocity, 0.6f));
}

}  // namespace
