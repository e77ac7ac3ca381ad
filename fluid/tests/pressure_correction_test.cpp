#include "fluid/pressure_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_properties.h"
#include "fluid/liquara_operator.h"
#include "fluid/pressure_equation.h"
#include "fluid/wall_boxes.h"
#include "fluid_test_support.h"
#include "obstacles/zr_box_shape.h"
#include "pressure_fixtures.h"
#include "zrhost/session.h"

namespace {

using presstest::addParticle;
using presstest::link;

constexpr float kDt = 0.04f;

// An obstacle that answers every detection with the contact it was given, and counts them.
class ScriptedObstacle : public CObstacle {
public:
    ScriptedObstacle(const SAA_Scene* scene, const SAA_Elem* element, const ObstacleContact& c)
        : CObstacle(scene, element, 1.0f, 1.0f, 0.0f, false, true, 0.0f, kDt, false), contact(c) {}
    int evaluateFrame(float) override {
        ++evaluations;
        return 0;
    }
    bool collide(int, const CVector3&, CVector3&, float, float) override { return false; }
    bool detect(int flags, const CVector3&, const CVector3&, float radius, int,
                ObstacleContacts& contacts) override {
        ++detections;
        lastFlags = flags;
        lastRadius = radius;
        contacts.assign(1, contact);
        return contact.kind != CONTACT_NONE;
    }
    bool proximity(float, ObstacleContacts&) override { return false; }
    bool surfaceToWorld(CVector3&, const CVector3&, int, int) override { return false; }
    bool worldToSurface(CVector3&, const CVector3&, int, int) override { return false; }
    int typeId() const override { return 1; }
    const CBoxShape* currentShape() const override { return nullptr; }

    ObstacleContact contact;
    int detections = 0;
    int evaluations = 0;
    int lastFlags = 0;
    float lastRadius = 0.0f;
};

ObstacleContact contactOf(int kind, const CVector3& n, float friction,
                          const CVector3& surfaceVelocity = CVector3(0, 0, 0), int moving = 0,
                          const CVector3& point = CVector3(0, 0, 0)) {
    ObstacleContact c;
    c.kind = kind;
    c.facingNormal = n;
    c.normal = n;
    c.friction = friction;
    c.surfaceVelocity = surfaceVelocity;
    c.moving = moving;
    c.point = point;
    return c;
}

class CorrectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fluidtest::setUpSolver(1.0f, kDt);
        row = fluidtest::waterRow();
        row[COL_COLLISION_FRICTION] = 0.5f;
        row[COL_SPEED_MAX] = 100.0f;
        type = fluidtest::makeType(row);
    }
    void TearDown() override { resetFluidSolverState(); }

    CFluidParticle& fluid(const CVector3& x, const CVector3& tentative, float pressure) {
        CFluidParticle& p = addParticle(pilots, type.get(), x, FLUID_STATE_FLUID, 39.0f);
        p.previousVelocity = tentative;
        p.velocity = CVector3(0, 0, 0);
        p.savedPosition = x;
        p.pressure = pressure;
        return p;
    }
    // A pair on the x axis: slot 0 at the origin at pressure 0, slot 1 at (1, 0, 0) at
    // pressure p listing slot 0 with weight w. Slot 0's uncapped correction is then
    // -w p (3 dt / n0) / rho along x: away from the higher pressure.
    float pairCorrection(float w, float p) const {
        const FluidSolverState& s = fluidSolverState();
        const float rho = 1.0f * s.densityScale;
        return w * p * (3.0f * kDt / s.referenceNumberDensity) / rho;
    }
    void makePair(const CVector3& tentative, float w, float p) {
        fluid(CVector3(0, 0, 0), tentative, 0.0f);
        fluid(CVector3(1, 0, 0), CVector3(0, 0, 0), p);
        link(pilots, 1, 0, w);
    }

    FluidTypeFrameRow row;
    std::unique_ptr<CFluidParticleType> type;
    CFluidParticleSet pilots;
    FluidObstacleList none;
};

TEST_F(CorrectionTest, CorrectionIsCappedAtTheTentativeSpeedRatio) {
    struct Case {
        const char* what;
        CVector3 tentative;
        float pressure;
        float expectedDx;
    };
    const float small = pairCorrection(2.0f, 1.0f);
    ASSERT_LT(small, 1.2f);
    const Case cases[] = {
        {"uncapped", CVector3(0, 1, 0), 1.0f, -small},
        {"cut to exactly 1.2 x the tentative speed", CVector3(0, 1, 0), 1e6f, -1.2f},
        {"at rest: no correction", CVector3(0, 0, 0), 1e6f, 0.0f},
    };
    for (const Case& c : cases) {
        pilots.slots.clear();
        makePair(c.tentative, 2.0f, c.pressure);
        correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
        const CFluidParticle& p = *pilots.slots[0];
        EXPECT_NEAR(p.velocity.x, c.expectedDx, 1e-5f) << c.what;
        EXPECT_EQ(p.velocity.y, c.tentative.y) << c.what;
        // Mode 0 moves from the saved position with the corrected velocity and keeps the
        // tentative velocity for the next viscosity.
        EXPECT_FLOAT_EQ(p.position.x, kDt * p.velocity.x) << c.what;
        EXPECT_EQ(p.previousVelocity.y, c.tentative.y) << c.what;
    }
}

TEST_F(CorrectionTest, ClosePilotsThatApproachCollideAndKeepTheirMomentum) {
    struct Case {
        const char* what;
        float gap;
        float speed;  // of slot 1 toward slot 0; slot 0 moves at 1 toward slot 1
        float after0, after1;
    };
    // Restitution 0.2: the approach speed 1 + speed becomes 0.2 (1 + speed), momentum kept.
    const Case cases[] = {
        {"approaching within the distance", 0.5f, 1.0f, -0.2f, 0.2f},
        {"one at rest", 0.5f, 0.0f, 0.4f, 0.6f},
        {"receding: untouched", 0.5f, -2.0f, 1.0f, 2.0f},
        {"beyond the distance: untouched", 0.9f, 1.0f, 1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        pilots.slots.clear();
        fluid(CVector3(0, 0, 0), CVector3(0, 0, 0), 0.0f).velocity = CVector3(1, 0, 0);
        fluid(CVector3(c.gap, 0, 0), CVector3(0, 0, 0), 0.0f).velocity = CVector3(-c.speed, 0, 0);
        link(pilots, 1, 0, 1.0f);
        collidePilotPairs(pilots, 0.8f, 0.2f);
        EXPECT_NEAR(pilots.slots[0]->velocity.x, c.after0, 1e-6f) << c.what;
        EXPECT_NEAR(pilots.slots[1]->velocity.x, c.after1, 1e-6f) << c.what;
    }
}

TEST_F(CorrectionTest, PilotMeetingAWallParticleKeepsAFifthOfItsApproach) {
    struct Case {
        const char* what;
        int wallState;
        float gap;
        CVector3 velocity;  // of the pilot; the wall particle lies along +x
        CVector3 after;
    };
    const Case cases[] = {
        {"approaching within the distance", FLUID_STATE_WALL, 0.5f, {1, 0, 0}, {-0.2f, 0, 0}},
        {"along the wall: untouched", FLUID_STATE_WALL, 0.5f, {0, 1, 0}, {0, 1, 0}},
        {"oblique: only the approach", FLUID_STATE_SURFACE_WALL, 0.5f, {1, 1, 0}, {-0.2f, 1, 0}},
        {"a lining no pilot is near", FLUID_STATE_ISOLATED_WALL, 0.5f, {2, 0, 0}, {-0.4f, 0, 0}},
        {"receding: untouched", FLUID_STATE_WALL, 0.5f, {-1, 0, 0}, {-1, 0, 0}},
        {"beyond the distance: untouched", FLUID_STATE_WALL, 0.9f, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        pilots.slots.clear();
        CFluidParticle& w =
            addParticle(pilots, nullptr, CVector3(c.gap, 0, 0), FLUID_STATE_WALL, 39.0f);
        w.state = static_cast<int8_t>(c.wallState);
        pilots.wallCount = 1;
        fluid(CVector3(0, 0, 0), CVector3(0, 0, 0), 0.0f).velocity = c.velocity;
        link(pilots, 1, 0, 1.0f);
        collidePilotPairs(pilots, 0.8f, 0.2f);
        const CVector3 v = pilots.slots[1]->velocity;
        EXPECT_NEAR(v.x, c.after.x, 1e-6f) << c.what;
        EXPECT_NEAR(v.y, c.after.y, 1e-6f) << c.what;
        EXPECT_EQ(pilots.slots[0]->position.x, c.gap) << c.what;
        EXPECT_EQ(pilots.slots[0]->velocity.x, 0.0f) << c.what;
    }
    pilots.wallCount = 0;
}

TEST_F(CorrectionTest, CompressibilityOneSwitchesTheCorrectionOff) {
    row[COL_COMPRESSIBILITY] = 1.0f;
    type = fluidtest::makeType(row);
    makePair(CVector3(0, 1, 0), 2.0f, 1.0f);
    correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
    EXPECT_EQ(pilots.slots[0]->velocity.x, 0.0f);
}

TEST_F(CorrectionTest, DryParticlesGiveNoGradientButReceiveTheirPartnersTerms) {
    makePair(CVector3(0, 1, 0), 2.0f, 1.0f);
    pilots.slots[0]->wetCounter = 0;
    correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
    EXPECT_NEAR(pilots.slots[0]->velocity.x, -pairCorrection(2.0f, 1.0f), 1e-6f);

    pilots.slots.clear();
    makePair(CVector3(0, 1, 0), 2.0f, 1.0f);
    pilots.slots[1]->wetCounter = 0;
    correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
    EXPECT_EQ(pilots.slots[0]->velocity.x, 0.0f);
}

TEST_F(CorrectionTest, GradientIsTakenAgainstTheLocalMinimumWithWallsCounted) {
    // Slot 0 a wall at pressure -5 below a fluid particle at 0: the wall lowers the fluid's
    // minimum, so the fluid's own pressure no longer cancels and it is pushed off the wall.
    CFluidParticle& w = addParticle(pilots, nullptr, CVector3(0, -1, 0), FLUID_STATE_WALL, 39.0f);
    w.pressure = -5.0f;
    pilots.wallCount = 1;
    fluid(CVector3(0, 0, 0), CVector3(0, 1, 0), 0.0f);
    fluid(CVector3(1, 0, 0), CVector3(0, 1, 0), 0.0f);
    link(pilots, 1, 0, 1.0f);
    link(pilots, 2, 1, 1.0f);
    correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
    // Slot 1: minimum -5 (the wall); neighbours at 0 give +5 along (1, 0, 0) from slot 2
    // and the wall -5 - (-5) = 0: the gradient points to slot 2, the correction away.
    EXPECT_LT(pilots.slots[1]->velocity.x, 0.0f);
    // The wall itself is never corrected or moved.
    EXPECT_EQ(pilots.slots[0]->position.y, -1.0f);
    EXPECT_EQ(pilots.slots[0]->velocity.length(), 0.0f);
}

// The top layer of a lattice at hydrostatic rest, with p = 0 half a spacing above it (where
// its pressure row puts it): counting the air beyond it (mirrored pressure, -p) in the
// gradient's minimum, the correction holds it up by exactly its weight, g dt. Against its
// neighbours' minimum alone it took about half of that and sank into the layer below.
TEST_F(CorrectionTest, FreeSurfaceLayerAtHydrostaticRestIsHeldUpByItsWeight) {
    const FluidSolverState& s = fluidSolverState();
    const float g = 10.0f, rho = 1.0f * s.densityScale;
    const int n = 7, layers = 4;
    for (int i = 0; i < n; ++i) {
        for (int y = 0; y < layers; ++y) {
            for (int k = 0; k < n; ++k) {
                CFluidParticle& p =
                    fluid(CVector3(float(i), float(y), float(k)), CVector3(0, -g * kDt, 0),
                          rho * g * (float(layers) - 0.5f - float(y)));
                p.state = y == layers - 1 ? FLUID_STATE_SURFACE : FLUID_STATE_FLUID;
                p.row = pilots.slotCount() - 1;
            }
        }
    }
    const float re2 = s.kernelRadius * s.kernelRadius;
    for (int a = 0; a < pilots.slotCount(); ++a) {
        for (int b = 0; b < a; ++b) {
            const CVector3 d = pilots.at(a)->position - pilots.at(b)->position;
            const float r2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (r2 < re2) {
                link(pilots, a, b, mpsWeight(r2, re2));
            }
        }
    }
    correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
    const CFluidParticle& top = *pilots.at((n / 2 * layers + layers - 1) * n + n / 2);
    ASSERT_EQ(top.state, FLUID_STATE_SURFACE);
    EXPECT_NEAR(top.velocity.y, 0.0f, 0.02f * g * kDt);
    EXPECT_NEAR(top.velocity.x, 0.0f, 1e-4f * g * kDt);
    EXPECT_NEAR(top.velocity.z, 0.0f, 1e-4f * g * kDt);
}

// A free-surface pilot between a lining particle at the free surface (pressure 0 in the
// problem) and a fluid pilot at its own pressure: the lining stands for the wall and mirrors
// the pilot's pressure, so the two pushes balance. Taken as 0 the lining pushed by half as
// much as the fluid, and the pilot was driven into it.
TEST_F(CorrectionTest, LiningAtTheFreeSurfaceHoldsAFreeSurfacePilotOff) {
    CFluidParticle& w =
        addParticle(pilots, nullptr, CVector3(-1, 0, 0), FLUID_STATE_SURFACE_WALL, 20.0f);
    w.pressure = 0.0f;
    pilots.wallCount = 1;
    CFluidParticle& p = fluid(CVector3(0, 0, 0), CVector3(0, 1, 0), 3.0f);
    p.state = FLUID_STATE_SURFACE;
    p.row = 0;
    fluid(CVector3(1, 0, 0), CVector3(0, 1, 0), 3.0f).row = 1;
    link(pilots, 1, 0, 1.0f);
    link(pilots, 2, 1, 1.0f);
    correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
    EXPECT_NEAR(pilots.slots[1]->velocity.x, 0.0f, 1e-6f);
}

TEST_F(CorrectionTest, WallPointsActAsNeighboursCarryingTheWallPressure) {
    CFluidParticle& w = addParticle(pilots, nullptr, CVector3(0, -1, 0), FLUID_STATE_WALL, 39.0f);
    w.pressure = 50.0f;
    pilots.wallCount = 1;
    CFluidParticle& p = fluid(CVector3(0, 0, 0), CVector3(1, 0, 0), 10.0f);
    link(pilots, 1, 0, 1.0f);
    p.wallPoints.push_back(CVector3(0, -2, 0));
    std::vector<float> minP(2, 0.0f);
    std::vector<CVector3> grads(2, CVector3(0, 0, 0));
    minimumPressure(pilots, 1, minP);
    EXPECT_EQ(minP[1], 10.0f);
    pressureGradient(pilots, 1, minP, grads);
    // Wall particle: (0, -1, 0) x 1 x (50 - 10); wall point at r2 = 4: (0, -2, 0) x
    // w(4) x (50 - 10) / 4.
    const float re2 = 2.1f * 2.1f;
    const float expected = -40.0f - 2.0f * mpsWeight(4.0f, re2) * 40.0f / 4.0f;
    EXPECT_NEAR(grads[1].y, expected, 1e-4f);
    EXPECT_EQ(grads[1].x, 0.0f);
}

TEST_F(CorrectionTest, CoincidentPairAddsNoGradientInsteadOfNotANumber) {
    // At one point, and so near the origin that the quotient overflows a float.
    for (float gap : {0.0f, 1e-12f}) {
        pilots.slots.clear();
        fluid(CVector3(0, 0, 0), CVector3(1, 0, 0), 3.0f);
        fluid(CVector3(gap, 0, 0), CVector3(1, 0, 0), 8.0f);
        link(pilots, 1, 0, mpsWeight(gap * gap, 2.1f * 2.1f));
        correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
        for (const auto& p : pilots.slots) {
            EXPECT_TRUE(std::isfinite(p->velocity.y) && std::isfinite(p->position.y)) << gap;
            EXPECT_EQ(p->velocity.x, 1.0f) << gap;
        }
    }
}

TEST_F(CorrectionTest, IsolatedPilotTakesItsTentativeVelocity) {
    CFluidParticle& p = fluid(CVector3(3, 0, 0), CVector3(0, -2, 0), 0.0f);
    p.state = FLUID_STATE_ISOLATED;
    p.velocity = CVector3(0, -1, 0);
    p.savedPosition = CVector3(3, 1, 0);
    correctVelocities(pilots, 0.0f, none, WALL_BOX_PARTICLES, 1);
    EXPECT_EQ(p.velocity.y, -2.0f);
    EXPECT_EQ(p.previousVelocity.y, -1.0f);
    EXPECT_EQ(p.position.y, 0.0f);  // mode 0: the tentative position stays

    p.velocity = CVector3(0, -1, 0);
    p.previousVelocity = CVector3(0, -2, 0);
    correctVelocities(pilots, 0.0f, none, 2, 4);
    // Other modes: back to the saved position, then four sub-steps with the velocity.
    EXPECT_FLOAT_EQ(p.position.y, 1.0f - 2.0f * kDt);
}

TEST_F(CorrectionTest, CollisionModesCorrectThenAdvanceFromTheSavedPosition) {
    makePair(CVector3(0, 1, 0), 2.0f, 1.0f);
    pilots.slots[0]->velocity = CVector3(0, 7, 0);
    // Tentative positions, shifted together so that the gradient is the same; forgotten.
    for (auto& q : pilots.slots) {
        q->position += CVector3(0, 0, 5);
    }
    // Gravity lets the correction add the little speed it adds here (without it, collision
    // mode would only turn the velocity).
    fluidSolverState().gravitySum = CVector3(0, -9.81f, 0);
    correctVelocities(pilots, 0.0f, none, WALL_BOX_COLLISIONS, 3);
    const CFluidParticle& p = *pilots.slots[0];
    EXPECT_NEAR(p.velocity.x, -pairCorrection(2.0f, 1.0f), 1e-6f);
    EXPECT_EQ(p.previousVelocity.y, 7.0f);  // the velocity before the correction
    EXPECT_NEAR(p.position.x, kDt * p.velocity.x, 1e-6f);
    EXPECT_NEAR(p.position.y, kDt * 1.0f, 1e-6f);
}

class CollisionTest : public CorrectionTest {
protected:
    void SetUp() override {
        CorrectionTest::SetUp();
        scene = session.scene();
        model = session.createCube("box", 2.0f);
    }
    ScriptedObstacle& scripted(const ObstacleContact& c) {
        obstacles.push_back(std::make_unique<ScriptedObstacle>(&scene, &model, c));
        return static_cast<ScriptedObstacle&>(*obstacles.back());
    }
    CFluidParticle& moving(const CVector3& x, const CVector3& v, uint16_t age = 1) {
        CFluidParticle& p = fluid(x, v, 0.0f);
        p.velocity = v;
        p.age = age;
        return p;
    }

    zrhost::Session session;
    SAA_Scene scene;
    SAA_Elem model;
    FluidObstacleList obstacles;
};

TEST_F(CollisionTest, CrossingDropsTheNormalAndScalesTheRestByBothFrictions) {
    ScriptedObstacle& o = scripted(contactOf(CONTACT_CROSSING, CVector3(0, 1, 0), 0.8f));
    o.contact.kind = CONTACT_CROSSING;
    CFluidParticle& p = moving(CVector3(0, 0, 0), CVector3(2, -3, 1));
    fluidSolverState().collisionLimit = 1;
    EXPECT_EQ(collideWithObstacles(p, obstacles, p.position, kDt), 1);
    EXPECT_FLOAT_EQ(p.velocity.x, 2.0f * (1.0f - 0.5f * 0.8f));
    EXPECT_EQ(p.velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(p.velocity.z, 1.0f * (1.0f - 0.5f * 0.8f));
    EXPECT_EQ(o.lastFlags, 15);
    EXPECT_EQ(o.lastRadius, 0.5f);
}

TEST_F(CollisionTest, MovingObstacleRespondsRelativeToItsVelocity) {
    scripted(contactOf(CONTACT_CROSSING, CVector3(0, 1, 0), 0.0f, CVector3(1, 2, 0), 1));
    CFluidParticle& p = moving(CVector3(0, 0, 0), CVector3(3, -1, 0));
    fluidSolverState().collisionLimit = 1;
    collideWithObstacles(p, obstacles, p.position, kDt);
    // Relative (2, -3, 0): the normal part goes, the obstacle's velocity comes back.
    EXPECT_FLOAT_EQ(p.velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(p.velocity.y, 2.0f);
}

TEST_F(CollisionTest, ProximityRespondsOnlyWhenNotMovingAway) {
    // Surface point 0.2 below the particle; the target lies one radius (0.5) above it.
    const ObstacleContact near = contactOf(CONTACT_PROXIMITY, CVector3(0, 1, 0), 0.0f,
                                           CVector3(0, 0, 0), 0, CVector3(0, -0.2f, 0));
    scripted(near);
    fluidSolverState().collisionLimit = 1;
    CFluidParticle& away = moving(CVector3(0, 0, 0), CVector3(1, 0.5f, 0));
    EXPECT_EQ(collideWithObstacles(away, obstacles, away.position, kDt), 0);
    EXPECT_EQ(away.velocity.y, 0.5f);

    CFluidParticle& in = moving(CVector3(0, 0, 0), CVector3(1, -0.5f, 0));
    EXPECT_EQ(collideWithObstacles(in, obstacles, in.position, kDt), 1);
    // End point before the response (0.04, -0.02, 0); push = ((target - end) / h) / 10.
    EXPECT_FLOAT_EQ(in.velocity.x, 1.0f + ((0.0f - 0.04f) / kDt) / 10.0f);
    EXPECT_FLOAT_EQ(in.velocity.y, ((0.3f - (-0.02f)) / kDt) / 10.0f);
}

TEST_F(CollisionTest, PassRestartsUntilTheLimitThenTestsEachObstacleOnce) {
    ScriptedObstacle& a = scripted(contactOf(CONTACT_CROSSING, CVector3(0, 1, 0), 0.0f));
    ScriptedObstacle& b = scripted(contactOf(CONTACT_CROSSING, CVector3(1, 0, 0), 0.0f));
    CFluidParticle& p = moving(CVector3(0, 0, 0), CVector3(-1, -1, 0));
    ASSERT_EQ(fluidSolverState().collisionLimit, 5);
    EXPECT_EQ(collideWithObstacles(p, obstacles, p.position, kDt), 6);
    EXPECT_EQ(a.detections, 5);  // four restarts
    EXPECT_EQ(b.detections, 1);
}

TEST_F(CollisionTest, FirstFrameParticlesPassThroughObstacles) {
    ScriptedObstacle& o = scripted(contactOf(CONTACT_CROSSING, CVector3(0, 1, 0), 0.0f));
    CFluidParticle& p = moving(CVector3(0, 0, 0), CVector3(0, -3, 0), 0);
    EXPECT_EQ(collideWithObstacles(p, obstacles, p.position, kDt), 0);
    EXPECT_EQ(o.detections, 0);
    EXPECT_EQ(p.velocity.y, -3.0f);
}

TEST_F(CollisionTest, SubStepsEvaluateEveryObstacleOncePerSubStep) {
    ScriptedObstacle& o = scripted(contactOf(CONTACT_NONE, CVector3(0, 1, 0), 0.0f));
    moving(CVector3(0, 0, 0), CVector3(1, 0, 0));
    moving(CVector3(9, 0, 0), CVector3(1, 0, 0));
    correctVelocities(pilots, 0.0f, obstacles, WALL_BOX_COLLISIONS, 4);
    EXPECT_EQ(o.evaluations, 4);
    EXPECT_FLOAT_EQ(o.sampleDuration, kDt / 4.0f);
    EXPECT_EQ(o.detections, 8);
}

TEST_F(CollisionTest, NothingPassesThroughABoxInTheCollisionPass) {
    // A cube of edge 2 at the origin; particles one frame old aimed at it from every side
    // at speeds up to 60 spacings per second (2.4 per step).
    obstacles.push_back(makeObstacle(&scene, &model, OneSidedRule::Always, 0.0f, kDt));
    ASSERT_TRUE(obstacles.back());
    obstacles.back()->prepare(1);
    const CVector3 dirs[] = {{0, -1, 0},       {0, 1, 0},           {1, 0, 0},
                             {-1, 0, 0},       {0, 0, 1},           {0, 0, -1},
                             {0.6f, -0.8f, 0}, {0.3f, -0.9f, 0.3f}, {-0.7f, -0.7f, 0.1f}};
    const float speeds[] = {5.0f, 25.0f, 60.0f};
    for (const CVector3& d : dirs) {
        for (float s : speeds) {
            // Start 1.3 outside the face the motion enters, well within one step's travel.
            const CVector3 start = d * -2.3f;
            moving(start, d * s);
        }
    }
    for (int substeps : {1, 3}) {
        for (auto& p : pilots.slots) {
            p->savedPosition = p->position;
            p->pressure = 0.0f;
        }
        correctVelocities(pilots, 0.0f, obstacles, WALL_BOX_COLLISIONS, substeps);
        for (const auto& p : pilots.slots) {
            const CVector3& x = p->position;
            const bool inside =
                std::fabs(x.x) < 1.0f && std::fabs(x.y) < 1.0f && std::fabs(x.z) < 1.0f;
            EXPECT_FALSE(inside) << x.x << " " << x.y << " " << x.z;
            // Still on the side it came from.
            const CVector3 d = p->savedPosition;
            EXPECT_GT(d.x * x.x + d.y * x.y + d.z * x.z, 0.0f);
        }
    }
    // The same particles in their first frame go through to the mirror of their place.
    type->rows[0][COL_SPEED_MAX] = 1000.0f;
    for (auto& p : pilots.slots) {
        p->age = 0;
        p->velocity = p->position * (-2.0f / kDt);
        p->previousVelocity = p->velocity;
        p->savedPosition = p->position;
    }
    correctVelocities(pilots, 0.0f, obstacles, WALL_BOX_COLLISIONS, 1);
    int crossed = 0;
    for (const auto& p : pilots.slots) {
        const CVector3 x = p->position, s = p->savedPosition;
        crossed += (s.x * x.x + s.y * x.y + s.z * x.z) < 0.0f ? 1 : 0;
    }
    EXPECT_EQ(crossed, pilots.slotCount());
}

}  // namespace

namespace {

class SlaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        fluidtest::setUpSolver(1.0f, kDt);
        FluidTypeFrameRow r = fluidtest::waterRow();
        own = fluidtest::makeType(r);
        other = fluidtest::makeType(r);
        r[COL_MASS] = 3.0f;
        heavy = fluidtest::makeType(r);
        fluidSolverState().gravitySum = CVector3(0, -10, 0);
        fluidSolverState().largestMass = 1.0f;
    }
    void TearDown() override { resetFluidSolverState(); }

    CFluidParticle& pilot(CFluidParticleType* t, const CVector3& x, const CVector3& v,
                          float density) {
        CFluidParticle& p = addParticle(pilots, t, x, FLUID_STATE_FLUID, density);
        p.velocity = v;
        p.previousVelocity = CVector3(0, 0, 0);
        return p;
    }
    CFluidParticle& slave(CFluidParticleType* t, const CVector3& x, const CVector3& v) {
        slaves.addFluidParticle(t, 3, 1000, x, v, FLUID_STATE_FLUID, true, 1);
        CFluidParticle& q = *slaves.slots.back();
        q.age = 1;
        return q;
    }
    void move(int mode) {
        buildParticleGrid(pilots, kFluidGridCap);
        moveSlaves(slaves, pilots, forces, obstacles, mode, 1, 0.0f);
    }
    float w(const CVector3& a, const CVector3& b) const {
        const float re = fluidSolverState().kernelRadius;
        return mpsWeight(squaredDistance(a, b), re * re);
    }

    std::unique_ptr<CFluidParticleType> own, other, heavy;
    CFluidParticleSet pilots, slaves;
    FluidForceList forces;
    FluidObstacleList obstacles;
};

TEST_F(SlaveTest, PilotsOfItsOwnTypeWeighTenTimesAndStopTheDrift) {
    const float n0 = fluidSolverState().referenceNumberDensity;
    const CVector3 a(1, 0.5f, 0), b(0, 0.5f, 0), x(0.8f, 0.3f, 0);
    pilot(own.get(), a, CVector3(1, 0, 0), n0);
    pilot(other.get(), b, CVector3(0, 1, 0), 0.5f * n0);
    const float wa = w(x, a), wb = w(x, b);
    struct Case {
        CFluidParticleType* type;
        float vx, vy;
    };
    // The velocities count alike within the kernel (the densities and the drift's mass keep
    // its weight): a slave near one pilot takes the fluid's motion, not that pilot's.
    ASSERT_GT(wa, 2.0f * wb);
    const float drift = kDt * (3.0f - 1.0f) * 0.1f * -10.0f;
    const Case cases[] = {
        {own.get(), 10.0f / 11.0f, 1.0f / 11.0f},
        {heavy.get(), 0.5f, 0.5f + drift},
    };
    for (const Case& c : cases) {
        slaves.slots.clear();
        CFluidParticle& q = slave(c.type, x, CVector3(5, 5, 5));
        move(WALL_BOX_PARTICLES);
        EXPECT_FLOAT_EQ(q.velocity.x, c.vx);
        EXPECT_FLOAT_EQ(q.velocity.y, c.vy);
        EXPECT_FLOAT_EQ(q.position.x, x.x + kDt * c.vx);
        EXPECT_FLOAT_EQ(q.density, (wa * n0 + wb * 0.5f * n0) / (wa + wb));
    }
}

TEST_F(SlaveTest, SlaveAmongWeightlessPilotsStopsInModeZeroAndHalvesElsewhere) {
    // Pilots exactly one kernel radius away: listed, but with weight 0.
    const float re = fluidSolverState().kernelRadius;
    pilot(own.get(), CVector3(re, 0, 0), CVector3(1, 0, 0), 39.0f);
    pilot(own.get(), CVector3(0, re, 0), CVector3(1, 0, 0), 39.0f);
    struct Case {
        int mode;
        float vx;
    };
    for (const Case& c : {Case{WALL_BOX_PARTICLES, 0.0f}, Case{WALL_BOX_COLLISIONS, 2.0f}}) {
        slaves.slots.clear();
        CFluidParticle& q = slave(own.get(), CVector3(0, 0, 0), CVector3(4, 0, 0));
        move(c.mode);
        EXPECT_EQ(slaves.neighbourCount(0), 2);
        EXPECT_EQ(q.velocity.x, c.vx) << c.mode;
        EXPECT_EQ(q.velocity.y, 0.0f) << c.mode;
    }
}

TEST_F(SlaveTest, SlaveWithoutPilotsMovesBallistically) {
    pilot(own.get(), CVector3(50, 0, 0), CVector3(1, 0, 0), 39.0f);
    for (int mode : {WALL_BOX_PARTICLES, WALL_BOX_COLLISIONS}) {
        slaves.slots.clear();
        CFluidParticle& q = slave(own.get(), CVector3(0, 0, 0), CVector3(0, 2, 0));
        move(mode);
        EXPECT_EQ(q.state, FLUID_STATE_ISOLATED);
        EXPECT_EQ(q.velocity.y, 2.0f);
        EXPECT_FLOAT_EQ(q.position.y, 2.0f * kDt);
    }
}

TEST_F(SlaveTest, KilledSlavesAreRemovedOnlyInModeZero) {
    addParticle(pilots, nullptr, CVector3(1, 0, 0), FLUID_STATE_WALL, 39.0f);
    addParticle(pilots, nullptr, CVector3(1, 1, 0), FLUID_STATE_WALL, 39.0f);
    pilots.wallCount = 2;
    // A point inside the wall next to the slave: it is nearer that point than any wall
    // particle, so it went through.
    FluidSolverState& s = fluidSolverState();
    s.wallPointGrid = std::make_unique<CUniformGrid<CVector3>>(
        CVector3(-3, -3, -3), CVector3(3, 3, 3), s.kernelRadius, kFluidGridCap);
    s.wallPointGrid->insert(CVector3(0.1f, 0, 0), CVector3(0.1f, 0, 0));
    for (int mode : {WALL_BOX_PARTICLES, WALL_BOX_COLLISIONS}) {
        slaves.slots.clear();
        slave(own.get(), CVector3(0, 0, 0), CVector3(0, 0, 0));
        move(mode);
        ASSERT_EQ(slaves.slotCount(), 1);
        EXPECT_EQ(slaves.slots[0] == nullptr, mode == WALL_BOX_PARTICLES) << mode;
    }
}

// Wall boxes: a slave between the lining and the pilots that approach it follows them no
// further than the collision distance, where it keeps a fifth of its approach, as a pilot does.
TEST_F(SlaveTest, SlaveAtTheLiningBouncesOffItInModeZero) {
    addParticle(pilots, nullptr, CVector3(0.5f, 0, 0), FLUID_STATE_WALL, 39.0f);
    pilots.wallCount = 1;
    pilot(own.get(), CVector3(-1, 0, 0), CVector3(1, 0, 0), 39.0f);
    pilot(own.get(), CVector3(-1, 1, 0), CVector3(1, 0, 0), 39.0f);
    struct Case {
        CVector3 at;
        float vx;
    };
    const Case cases[] = {{CVector3(0, 0, 0), -0.2f}, {CVector3(-0.5f, 0, 0), 1.0f}};
    for (const Case& c : cases) {
        slaves.slots.clear();
        CFluidParticle& q = slave(own.get(), c.at, CVector3(0, 0, 0));
        move(WALL_BOX_PARTICLES);
        EXPECT_FLOAT_EQ(q.velocity.x, c.vx) << c.at.x;
        EXPECT_FLOAT_EQ(q.position.x, c.at.x + kDt * c.vx) << c.at.x;
    }
}

// The kill test takes a wall particle no pilot is near (isolated) as part of the lining: a
// slave beside it is not through the wall because a dummy point is nearer than the others.
TEST_F(SlaveTest, SlaveBesideALiningNoPilotIsNearIsKept) {
    addParticle(pilots, nullptr, CVector3(0.2f, 0, 0), FLUID_STATE_ISOLATED_WALL, 39.0f);
    addParticle(pilots, nullptr, CVector3(1, 1, 0), FLUID_STATE_WALL, 39.0f);
    pilots.wallCount = 2;
    FluidSolverState& s = fluidSolverState();
    s.wallPointGrid = std::make_unique<CUniformGrid<CVector3>>(
        CVector3(-3, -3, -3), CVector3(3, 3, 3), s.kernelRadius, kFluidGridCap);
    s.wallPointGrid->insert(CVector3(0.3f, 0, 0), CVector3(0.3f, 0, 0));
    slave(own.get(), CVector3(0, 0, 0), CVector3(0, 0, 0));
    move(WALL_BOX_PARTICLES);
    ASSERT_EQ(slaves.slotCount(), 1);
    ASSERT_NE(slaves.slots[0], nullptr);
    EXPECT_FLOAT_EQ(slaves.slots[0]->wallParticleDistance, 0.04f);
}

}  // namespace

namespace {

// Whole sub-steps in wall-particle mode: a block of fluid moving down onto a lined floor.
TEST(PressureStepTest, BlockLandingOnALinedFloorStaysAboveItAndFinite) {
    constexpr float dt = 0.02f;
    fluidtest::setUpSolver(1.0f, dt);
    FluidSolverState& s = fluidSolverState();
    s.largestMass = 1.0f;
    auto type = fluidtest::makeType(fluidtest::waterRow());
    {
        CFluidParticleSet pilots;
        makeWallBoxes(1);
        // Floor cells at y = -3, -2, -1: its top layer lies one spacing under the fluid.
        setWallBox(0, CVector3(-2, -3, -2), CVector3(12, 0, 0), CVector3(0, 2, 0),
                   CVector3(0, 0, 12));
        addWallBoxParticles(pilots);
        resolveWallBoxOverlaps(pilots);
        buildWallPointGrid(kFluidGridCap);
        const int walls = pilots.wallCount;
        for (int x = 2; x < 8; ++x) {
            for (int y = 0; y < 4; ++y) {
                for (int z = 2; z < 8; ++z) {
                    fluidtest::addFluid(pilots, type.get(), CVector3(float(x), float(y), float(z)),
                                        CVector3(0, -2, 0));
                }
            }
        }
        FluidForceList forces;
        FluidObstacleList obstacles;
        for (int step = 0; step < 40; ++step) {
            buildParticleGrid(pilots, kFluidGridCap);
            resetParticleStates(pilots);
            explicitStep(pilots, forces);
            ASSERT_EQ(solvePressure(pilots), 0);
            correctVelocities(pilots, step * dt, obstacles, WALL_BOX_PARTICLES, 1);
        }
        int fluid = 0;
        float lowest = 1e9f;
        for (int i = walls; i < pilots.slotCount(); ++i) {
            const CFluidParticle* p = pilots.at(i);
            if (!p) {
                continue;
            }
            ++fluid;
            ASSERT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y) &&
                        std::isfinite(p->position.z));
            lowest = std::min(lowest, p->position.y);
        }
        EXPECT_GE(lowest, -1.5f);
        EXPECT_GE(fluid, 144 - 2);
    }
    resetFluidSolverState();
}

}  // namespace
