#include "obstacles/zr_box_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "obstacles/tests/obstacle_test_util.h"

namespace {

using obstest::v3;

class BoxObstacleTest : public obstest::ObstacleScene {
protected:
    std::unique_ptr<CBoxObstacle> box(const SAA_Elem& e, bool deformable = false,
                                      bool firstShape = false) {
        auto o = std::make_unique<CBoxObstacle>(&scene, &e, 0.0f, 1.0f, 0.0f, deformable, true,
                                                0.0f, kStep, firstShape);
        o->prepare(1);
        return o;
    }
};

TEST_F(BoxObstacleTest, FlatPlateGrowsToTheMarginOnItsThinAxis) {
    const SAA_Elem e = session.createPlane("plate", 2.0f, 2.0f);
    auto o = box(e);
    o->evaluateFrame(0.0f);
    const CBoxShape* b = o->currentShape();
    ASSERT_NE(b, nullptr);
    float sorted[3] = {b->extents[0], b->extents[1], b->extents[2]};
    std::sort(sorted, sorted + 3);
    EXPECT_NEAR(sorted[0], 0.2f, 1e-5f);
    EXPECT_NEAR(sorted[1], 2.0f, 1e-5f);
    EXPECT_NEAR(sorted[2], 2.0f, 1e-5f);
    // A particle that stops short of the box leaves its velocity as it was.
    CVector3 v(0, -1, 0);
    EXPECT_FALSE(o->collide(0, v3(0, 1, 0), v, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(v.y, -1.0f);
}

TEST_F(BoxObstacleTest, DeformableBoxAtRestHasEqualSamplesAndKeepsItsMirror) {
    struct Row {
        const char* name;
        bool flat;
        CVector3 scaling;
        CVector3 rotation;
    } rows[] = {
        {"cube", false, v3(1, 1, 1), v3(0, 0, 0)},
        {"flat plate", true, v3(1, 1, 1), v3(0, 0, 0)},
        {"mirrored and turned", false, v3(-2, 1, 0.5f), v3(10, 20, 30)},
    };
    for (const Row& r : rows) {
        const SAA_Elem e =
            r.flat ? session.createPlane(r.name, 2.0f, 2.0f) : session.createCube(r.name, 2.0f);
        session.setScaling(e, r.scaling.x, r.scaling.y, r.scaling.z);
        session.setRotation(e, r.rotation.x, r.rotation.y, r.rotation.z);
        auto o = box(e, true);
        o->evaluateFrame(0.0f);
        EXPECT_FALSE(o->isMoving) << r.name;
        EXPECT_EQ(std::memcmp(o->sampleMatrices[0].m, o->sampleMatrices[1].m, sizeof(Matrix4)), 0)
            << r.name;
        for (int k = 0; k < 16; ++k)
            EXPECT_TRUE(std::isfinite(o->sampleMatrices[1].m[k / 4][k % 4])) << r.name;
        // The host's own matrix of the model: the rebuilt one equals it.
        const zrhost::Matrix g = session.matrix(e, true);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(o->sampleMatrices[1].m[k / 4][k % 4], g[k], 1e-5f) << r.name << " " << k;
        // A resting point is carried onto itself and gets no velocity.
        ObstacleContacts contacts;
        const CVector3 p(0.3f, 3.0f, 0.2f);
        o->detect(kDetectStandard, p, v3(0, 0, 0), 0.0f, 0, contacts);
        EXPECT_FALSE(o->carriedStart != p) << r.name;
        CVector3 v(0, 0, 0);
        EXPECT_FALSE(o->collide(0, p, v, 1.0f, 1.0f)) << r.name;
    }
}

TEST_F(BoxObstacleTest, DeformableBoxScalesWithItsGrowingShape) {
    const SAA_Elem e = session.createCube("grow", 2.0f);
    const int n = session.vertexCount(e);
    std::vector<SAA_DVector> v(n);
    ASSERT_EQ(SAA_modelGetVertices(&scene, &e, 2, 0, n, v.data()), SAA_SUCCESS);
    auto wide = v;
    for (auto& p : wide)
        p.x *= 2.0;
    session.addShape(e, 0, v);
    session.addShape(e, 1, wide);  // twice as wide one frame later
    auto o = box(e, true);
    o->evaluateFrame(0.0f);
    EXPECT_TRUE(o->isMoving);
    EXPECT_NEAR(o->sampleMatrices[1].m[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(o->sampleMatrices[1].m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(o->sampleBox(1).extents[0], 4.0f, 1e-5f);
}

TEST_F(BoxObstacleTest, SweptTestNeedsTheFirstBoxAndFindsAnEdgeSweptAcrossTheMotion) {
    const SAA_Elem e = session.createCube("cube", 2.0f);
    // A segment along z over the top face, at height 1.5.
    const double a0[3] = {0.5, 1.5, -3}, a1[3] = {0.5, 1.5, 3};
    float friction = -1.0f;
    CVector3 normal, velocity;
    {
        auto o = box(e);
        o->evaluateFrame(0.0f);
        CVector3 b1(0.5f, 1.5f, 3);
        EXPECT_FALSE(
            o->sweptTest(a0, a1, v3(0.5f, 1.5f, -3), b1, friction, normal, velocity, 0.1f));
    }
    // The cube rises by 1 within the interval: its two top edges along x pass from below the
    // segment to above it.
    session.setKey(e, "ty", 0, 0.0f);
    session.setKey(e, "ty", 1, 1.0f);
    auto o = box(e, false, true);
    o->evaluateFrame(0.0f);
    ASSERT_TRUE(o->isMoving);
    CVector3 b1(0.5f, 1.5f, 3);
    ASSERT_TRUE(o->sweptTest(a0, a1, v3(0.5f, 1.5f, -3), b1, friction, normal, velocity, 0.1f));
    EXPECT_FLOAT_EQ(friction, 0.0f);
    EXPECT_NEAR(velocity.y, 25.0f, 1e-3f);
    // A top edge along x: its direction replaces the end point, the normal halves its faces.
    EXPECT_NEAR(std::fabs(b1.x), 1.0f, 1e-5f);
    EXPECT_NEAR(normal.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(std::fabs(normal.z), std::sqrt(0.5f), 1e-5f);
    // Without motion across it and beyond the radius, nothing.
    CVector3 far(0.5f, 5.0f, 3);
    EXPECT_FALSE(o->sweptTest(a0, a1, v3(0.5f, 5.0f, -3), far, friction, normal, velocity, 0.1f));
}

}  // namespace
