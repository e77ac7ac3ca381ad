/*
 * Checks the plane obstacle against small scenes whose answers can be worked out by hand. Each
 * test creates a model in the session, wraps it through the fixture's helper, and calls
 * evaluateFrame before reading samples or asking detect or collide. Scene edits made after that
 * show up only at the next evaluateFrame, which two tests use to compare the same obstacle before
 * and after a change.
 */
#include "obstacles/zr_plane_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "obstacles/tests/obstacle_test_util.h"

namespace {

using obstest::v3;

class PlaneObstacleTest : public obstest::ObstacleScene {
protected:
    // Returns an obstacle that is prepared but not yet evaluated, so each test can still change
    // the model or the thickness before its first evaluateFrame.
    std::unique_ptr<CPlaneObstacle> plane(const SAA_Elem& e, bool deformable = false) {
        auto o = std::make_unique<CPlaneObstacle>(&scene, &e, 0.0f, 1.0f, 0.0f, deformable, true,
                                                  0.0f, kStep, false);
        o->prepare(1);
        return o;
    }
};

TEST_F(PlaneObstacleTest, TopOfTheBoxWithTheTurnedYAxisAsNormal) {
    const SAA_Elem e = session.createCube("flat", 2.0f);
    session.setTranslation(e, 0.0f, 0.5f, 0.0f);
    auto o = plane(e);
    o->evaluateFrame(0.0f);
    EXPECT_TRUE(o->isStatic);
    // The cube of size 2 is centred at y 0.5, so its top is at 0.5 + 1 = 1.5. The point lies well
    // outside the top face, yet the distance is 0: the plane is unbounded.
    EXPECT_NEAR(o->samplePlane(1).signedDistance(v3(3, 1.5f, -2)), 0.0f, 1e-6f);
    EXPECT_NEAR(o->samplePlane(1).normal.y, 1.0f, 1e-6f);

    session.setRotation(e, 30.0f, 0.0f, 0.0f);
    o->evaluateFrame(0.0f);
    const CVector3 n = o->samplePlane(1).normal;
    // The host turns +Y about X by 30 degrees: (0, cos 30, sin 30).
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);
    EXPECT_NEAR(n.y, std::cos(3.14159265f / 6.0f), 1e-6f);
    // Only the size of z is checked, so either turning direction passes.
    EXPECT_NEAR(std::fabs(n.z), 0.5f, 1e-6f);
}

TEST_F(PlaneObstacleTest, FromBelowOnlyTheProximityTestAnswersFacingDown) {
    const SAA_Elem e = session.createPlane("floor", 4.0f, 4.0f);
    auto o = plane(e);
    o->thickness = 0.1f;
    o->evaluateFrame(0.0f);
    ObstacleContacts contacts;
    // Falling from above crosses.
    ASSERT_TRUE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, 1, 0), v3(0, -0.5f, 0), 0.0f, 0,
                          contacts));
    EXPECT_EQ(contacts[0].kind, CONTACT_CROSSING);
    // The path drops 1.5 units and meets y 0 after 1, hence 1 / 1.5 = 2/3.
    EXPECT_NEAR(contacts[0].hitFraction, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(contacts[0].facingNormal.y, 1.0f, 1e-6f);
    // Rising from below does not cross; the end within the thickness is a proximity contact.
    ASSERT_TRUE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, -1, 0), v3(0, -0.05f, 0), 0.0f,
                          0, contacts));
    EXPECT_EQ(contacts[0].kind, CONTACT_PROXIMITY);
    // The distance keeps its sign, negative below the plane, while facingNormal flips towards the
    // point.
    EXPECT_NEAR(contacts[0].distance, -0.05f, 1e-6f);
    EXPECT_NEAR(contacts[0].facingNormal.y, -1.0f, 1e-6f);
    EXPECT_NEAR(contacts[0].point.y, 0.0f, 1e-6f);
    // Beyond the thickness nothing.
    EXPECT_FALSE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, -1, 0), v3(0, -0.2f, 0), 0.0f,
                           0, contacts));
}

TEST_F(PlaneObstacleTest, RisingPlaneGivesItsSpeedAndMovingResponse) {
    const SAA_Elem e = session.createPlane("lift", 4.0f, 4.0f);
    session.setKey(e, "ty", 0, 0.0f);
    session.setKey(e, "ty", 25, 1.0f);  // 1 unit per second
    auto o = plane(e);
    o->evaluateFrame(0.0f);
    ASSERT_TRUE(o->isMoving);
    ObstacleContacts contacts;
    // The end point stays at y 0 while the plane rises past it during the step, so the path
    // crosses although it never goes below the plane's starting height.
    ASSERT_TRUE(o->detect(kDetectStandard, v3(0, 0.02f, 0), v3(0, 0, 0), 0.0f, 0, contacts));
    EXPECT_NEAR(contacts[0].surfaceVelocity.y, 1.0f, 1e-4f);
    CVector3 v(0, -1, 0);  // friction 0, bounce 1: mirrored relative to the plane
    ASSERT_TRUE(o->collide(0, v3(0, 0.02f, 0), v, 1.0f, 1.0f));
    // Relative to the plane the velocity is -1 - 1 = -2; mirrored it is +2, and adding the plane's
    // own 1 gives 3.
    EXPECT_NEAR(v.y, 3.0f, 1e-3f);
}

TEST_F(PlaneObstacleTest, DeformablePlaneFollowsItsRisingCornerAndRestsWhenStill) {
    const SAA_Elem e = session.createPlane("sheet", 2.0f, 2.0f);
    std::vector<SAA_DVector> v(4);
    ASSERT_EQ(SAA_modelGetVertices(&scene, &e, 2, 0, 4, v.data()), SAA_SUCCESS);
    auto raised = v;
    for (auto& p : raised)
        p.y += 1.0;
    auto o = plane(e, true);
    o->evaluateFrame(0.0f);
    EXPECT_FALSE(o->isMoving);  // no shapes yet: all samples equal
    // A deformable plane is not static even when nothing moves.
    EXPECT_FALSE(o->isStatic);

    session.addShape(e, 0, v);
    session.addShape(e, 25, raised);  // the top rises 1 unit per second
    o->evaluateFrame(0.0f);
    EXPECT_TRUE(o->isMoving);
    // At 1 unit per second, the plane has risen by kStep when sample 1 is taken.
    EXPECT_NEAR(o->samplePlane(1).signedDistance(v3(0, kStep, 0)), 0.0f, 1e-6f);
    // The rebuilt sample matrix carries the corner: translation up by the rise.
    EXPECT_NEAR(o->sampleMatrices[1].m[3][1] - o->sampleMatrices[0].m[3][1], kStep, 1e-6f);
}

}  // namespace
