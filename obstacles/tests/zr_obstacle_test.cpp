/*
 * Checks obstacles from their stored settings to their effect on a particle. readObstacleData
 * decodes the record on a model, collectObstacles turns the related models into obstacle objects,
 * evaluateFrame samples their motion over a frame, and detect and collide test a particle's step
 * against one interval between two samples. detect describes a hit in a contact list, while
 * collide changes the velocity it is given. An evaluation has to come before the tests can find
 * anything, and the shared obstacleSubsteps sets how many intervals a frame is cut into.
 */
#include "obstacles/zr_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/zr_simulation.h"
#include "obstacles/tests/obstacle_test_util.h"
#include "obstacles/zr_box_obstacle.h"
#include "obstacles/zr_plane_obstacle.h"
#include "obstacles/zr_sphere_obstacle.h"

namespace {

using obstest::record;
using obstest::v3;

class ObstacleTest : public obstest::ObstacleScene {};

// ---- The settings record ----

TEST_F(ObstacleTest, RecordInBothVersionsByteOrdersAndShort) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint8_t> v2 = record(2, 0.5f, 0.6f, 2, 0, 0, 3.5f);
    // Friction, bounce and the reserved value still fit into 14 bytes and are kept. The type that
    // was cut off reads as 1, the box.
    std::vector<uint8_t> shortV2(v2.begin(), v2.begin() + 14);  // type and deformable missing
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool foreign;
        ObstacleData want;
    } rows[] = {
        {"v1", record(1, 0.25f, 0.75f, 0, 1), false, {0.25f, 0.75f, 0.0f, 0, 1, 1}},
        {"v2", v2, false, {0.5f, 0.6f, 3.5f, 2, 0, 0}},
        {"v2 other order",
         record(2, 0.5f, 0.6f, 2, 0, 0, 3.5f, true),
         true,
         {0.5f, 0.6f, 3.5f, 2, 0, 0}},
        {"v1 other order",
         record(1, 0.25f, 0.75f, 3, 1, 1, 0.0f, true),
         true,
         {0.25f, 0.75f, 0.0f, 3, 1, 1}},
        {"version 0 reads as 1", record(0, 0.1f, 0.2f, 0, 0), false, {0.1f, 0.2f, 0.0f, 0, 0, 1}},
        {"version 7 reads as 2",
         record(7, 0.1f, 0.2f, 2, 1, 0, 1.0f),
         false,
         {0.1f, 0.2f, 1.0f, 2, 1, 0}},
        {"v2 without type", shortV2, false, {0.5f, 0.6f, 3.5f, 1, 0, 0}},
        {"cut in friction", {1, 0, 0}, false, ObstacleData()},
        {"empty", {}, false, ObstacleData()},
        {"friction not a number", record(1, nan, 0.3f, 0, 0), false, {1.0f, 0.3f, 0.0f, 0, 0, 1}},
    };
    const SAA_Elem e = session.createCube("m", 2.0f);
    for (const Row& r : rows) {
        // The last argument marks the bytes as written in the other byte order, which the reader
        // has to undo.
        session.setUserData(e, kObstacleDataKey, r.bytes, r.foreign);
        ObstacleData d;
        d.type = 99;  // the reader starts from the defaults
        // True means that a record exists, even an empty one or one cut inside its first number.
        // Fields that cannot be read keep their defaults, and a friction of NaN becomes 1 while
        // the bounce beside it is kept.
        EXPECT_TRUE(readObstacleData(&scene, &e, d)) << r.name;
        EXPECT_EQ(d.friction, r.want.friction) << r.name;
        EXPECT_EQ(d.bounce, r.want.bounce) << r.name;
        EXPECT_EQ(d.reserved, r.want.reserved) << r.name;
        EXPECT_EQ(d.type, r.want.type) << r.name;
        EXPECT_EQ(d.deformable, r.want.deformable) << r.name;
        EXPECT_EQ(d.oneSided, r.want.oneSided) << r.name;
    }
    session.removeUserData(e, kObstacleDataKey);
    ObstacleData d;
    // A leftover value in the caller's struct must be reset to the default even when there is no
    // record and the result is false.
    d.friction = 5.0f;
    EXPECT_FALSE(readObstacleData(&scene, &e, d));
    EXPECT_EQ(d.friction, 1.0f);
    EXPECT_EQ(d.type, static_cast<uint8_t>(ObstacleType::Box));
}

// ---- The factory ----

TEST_F(ObstacleTest, FactoryMakesTheKindTheRecordAsksForAndFollowsTheCallersOneSidedRule) {
    const SAA_Elem sim = session.createNull("simulation");
    const SAA_Elem bare = session.createCube("bare", 2.0f);
    const SAA_Elem plane = session.createPlane("plane", 4.0f, 4.0f);
    const SAA_Elem ball = session.createCube("ball", 2.0f);
    const SAA_Elem odd = session.createCube("odd", 2.0f);
    session.setUserData(plane, kObstacleDataKey, record(2, 0.3f, 0.4f, 0, 1, 0));
    session.setUserData(ball, kObstacleDataKey, record(1, 0.3f, 0.4f, 2, 0));
    session.setUserData(odd, kObstacleDataKey, record(1, 0.3f, 0.4f, 255, 0));
    // The list follows the order of these relations, which the indices 0 to 2 below rely on.
    for (const SAA_Elem& m : {bare, plane, ball, odd})
        session.relate(m, SAA_REL_OBSTACLE, sim);

    std::vector<std::unique_ptr<CObstacle>> list;
    EXPECT_EQ(collectObstacles(&scene, &sim, OneSidedRule::FromRecord, 0.5f, kStep, list), 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->typeId(), 1);  // no record: a rigid box with the defaults
    EXPECT_EQ(list[0]->friction, 1.0f);
    EXPECT_EQ(list[0]->bounce, 1.0f);
    EXPECT_FALSE(list[0]->deformable);
    EXPECT_EQ(list[1]->typeId(), 0);
    EXPECT_FALSE(list[1]->oneSided);  // the record's value
    EXPECT_TRUE(list[1]->deformable);
    // The 0.5 handed to collectObstacles arrives as a factor of 1 + 0.5.
    EXPECT_FLOAT_EQ(list[1]->motionFactor, 1.5f);
    EXPECT_EQ(list[2]->typeId(), 2);
    // There is no current shape yet, because no frame has been evaluated.
    EXPECT_EQ(list[2]->currentShape(), nullptr);

    // A simulation operator holds them until it deletes them.
    CSimulationOperator op(kSparksConfig);
    EXPECT_EQ(collectObstacles(&scene, &sim, OneSidedRule::Always, 0.0f, kStep, op.obstacles), 3);
    // The same plane, whose record says 0, is one-sided now: the caller's rule overrides the
    // record.
    EXPECT_TRUE(op.obstacles[1]->oneSided);
    op.deleteObstacles();
    EXPECT_TRUE(op.obstacles.empty());
}

// ---- One table across the kinds ----

struct Variant {
    const char* name;
    CVector3 scaling, rotation;
    bool moving;
};

// Both ends are given in the model's space and carried to world space by the obstacle's own
// matrices. One expected result per kind therefore holds for every variant, moving or mirrored.
struct Segment {
    const char* name;
    CVector3 from, to;  // in the model's own space
    bool stopped[3];    // plane, box, sphere
};

// Whether a world point lies inside the obstacle at the end of interval 0.
bool endsInside(const CObstacle& o, const CVector3& p) {
    switch (o.typeId()) {
        case 0:
            return static_cast<const CPlaneObstacle&>(o).samplePlane(1).signedDistance(p) < -1e-4f;
        case 1:
            return static_cast<const CBoxObstacle&>(o).sampleBox(1).isInside(p, -1e-4f);
        default: {
            const CSphereShape& s = static_cast<const CSphereObstacle&>(o).sampleSphere(1);
            return (p - s.centre).length() < s.radius - 1e-4f;
        }
    }
}

// Crosses 6 variants with 3 kinds and 6 segments, 108 cases, and asks detect and collide for the
// same verdict in each. The plane also stops the point falling at x = 5, so it reaches beyond the
// box and the sphere. Points leaving from inside or below are let through by all three.
TEST_F(ObstacleTest, SegmentsStoppedAndNotAcrossKindsAndTransforms) {
    const Variant variants[] = {
        {"plain", v3(1, 1, 1), v3(0, 0, 0), false},
        {"rotated", v3(1, 1, 1), v3(30, 20, 45), false},
        {"scaled", v3(1.5f, 1.5f, 1.5f), v3(0, 0, 0), false},
        {"mirrored", v3(-1, 1, 1), v3(0, 0, 0), false},
        {"moving", v3(1, 1, 1), v3(0, 0, 0), true},
        {"mirrored, turned and moving", v3(-1.2f, 1.2f, 1.2f), v3(10, 0, -25), true},
    };
    const Segment segments[] = {
        {"falls in from above", v3(0.2f, 3, 0.1f), v3(0.2f, -0.5f, 0.1f), {true, true, true}},
        {"stops short", v3(0.2f, 3, 0.1f), v3(0.2f, 2, 0.1f), {false, false, false}},
        // The sphere needs the end point inside: a point through it in one step passes.
        {"passes through", v3(0.2f, 3, 0.1f), v3(0.2f, -3, 0.1f), {true, true, false}},
        {"falls beside", v3(5, 3, 0), v3(5, -1, 0), {true, false, false}},
        {"leaves from inside or below",
         v3(0.2f, -0.5f, 0.1f),
         v3(0.2f, 3, 0.1f),
         {false, false, false}},
        {"grazes above", v3(-3, 1.5f, 0), v3(3, 1.5f, 0), {false, false, false}},
    };
    const ObstacleType kinds[] = {ObstacleType::Plane, ObstacleType::Box, ObstacleType::Sphere};
    for (const Variant& var : variants) {
        for (int k = 0; k < 3; ++k) {
            session.close();
            // The scene comes from the session just closed, so it has to be fetched again, and the
            // frame rate set again, before a model is made.
            scene = session.scene();
            session.setFrameRate(kFps);
            const SAA_Elem e = obstacleModel(kinds[k], 0.0f, 0.5f);
            session.setScaling(e, var.scaling.x, var.scaling.y, var.scaling.z);
            session.setRotation(e, var.rotation.x, var.rotation.y, var.rotation.z);
            if (var.moving) {
                session.setKey(e, "tx", 0, 0.0f);
                session.setKey(e, "tx", 25, 2.0f);
                session.setKey(e, "ty", 0, 0.0f);
                session.setKey(e, "ty", 25, 1.0f);
            }
            std::unique_ptr<CObstacle> o = make(e);
            ASSERT_TRUE(o);
            // 0.4 seconds lies between the keys at frames 0 and 25, so a keyed model really is in
            // motion here.
            o->evaluateFrame(0.4f);
            EXPECT_EQ(o->isMoving, var.moving) << var.name;
            for (const Segment& s : segments) {
                const std::string what =
                    std::string(var.name) + ", kind " + std::to_string(k) + ": " + s.name;
                // The start at the first sample, the end at the second: relative to the
                // obstacle the motion is the segment itself.
                const CVector3 from = transformPoint(s.from, o->sampleMatrices[0].m);
                const CVector3 to = transformPoint(s.to, o->sampleMatrices[1].m);
                // Chosen so that from + kStep * v is exactly the end point: one step covers the
                // whole segment.
                const CVector3 v = (to - from) / kStep;

                ObstacleContacts contacts;
                const bool found =
                    o->detect(DETECT_CROSSING | DETECT_ORIENT_NORMAL | DETECT_POINT_VELOCITY, from,
                              v, 0.0f, 0, contacts);
                EXPECT_EQ(found, s.stopped[k]) << what;
                // The list holds one entry after a miss too, so its size does not tell whether
                // something was hit; the return value does.
                ASSERT_EQ(contacts.size(), 1u) << what;

                CVector3 after = v;
                const bool hit = o->collide(0, from, after, 1.0f, 1.0f);
                EXPECT_EQ(hit, s.stopped[k]) << what;
                if (hit) {
                    // Moving on with the corrected velocity for the whole step must not end inside
                    // the obstacle, wherever the obstacle is by then.
                    EXPECT_FALSE(endsInside(*o, from + kStep * after)) << what;
                    EXPECT_TRUE(isFinite3(after)) << what;
                } else {
                    // A miss leaves the velocity exactly as it was, with no rounding from a change
                    // of space and back.
                    EXPECT_FALSE(after != v) << what;
                }
            }
        }
    }
}

// ---- A particle dropped on a plane ----

TEST_F(ObstacleTest, DroppedParticleNeverPassesThroughAPlane) {
    for (int substeps : {1, 4}) {
        for (float tilt : {0.0f, 30.0f}) {
            session.close();
            scene = session.scene();
            session.setFrameRate(kFps);
            // Set before the obstacle is made, so that its samples match the sub-steps this loop
            // runs through.
            obstacleSubsteps = substeps;
            const SAA_Elem e = obstacleModel(ObstacleType::Plane, 0.2f, 0.5f);
            session.setRotation(e, tilt, 0.0f, 0.0f);
            std::unique_ptr<CObstacle> o = make(e);
            ASSERT_TRUE(o);
            const auto& plane = static_cast<CPlaneObstacle&>(*o);
            const CVector3 g(0, -9.81f, 0);
            CVector3 p(0.3f, 1.0f, 0.2f), v(0.5f, 0, 0);
            const float h = kStep / static_cast<float>(substeps);
            float lowest = 1e9f;
            for (int frame = 0; frame < 150; ++frame) {
                o->evaluateFrame(static_cast<float>(frame) * kStep);
                for (int m = 0; m < substeps; ++m) {
                    v += h * g;
                    // Gravity is added first, then collide corrects the velocity, and only then
                    // does the particle move; moving first could carry it through the plane. A
                    // corrected velocity may still hit, so the test repeats until it finds
                    // nothing, four times at most.
                    for (int restart = 0; restart < 4 && o->collide(m, p, v, 1.0f, 1.0f);
                         ++restart) {
                    }
                    p += h * v;
                    // The plane does not move, so sample 1 stands for it in each sub-step. A
                    // negative distance would mean the particle is behind it.
                    lowest = std::min(lowest, plane.samplePlane(1).signedDistance(p));
                }
            }
            EXPECT_GE(lowest, -1e-5f) << substeps << " sub-steps, tilt " << tilt;
            // A bounce of 0.5 halves the normal speed at each hit, so after six seconds the
            // particle stays close to the surface, even while it slides down the tilted one.
            EXPECT_LT(plane.samplePlane(1).signedDistance(p), 0.05f)
                << "the bounces die down (" << substeps << " sub-steps, tilt " << tilt << ")";
        }
    }
}

// ---- Friction and bounce ----

TEST_F(ObstacleTest, FrictionAndBounceGiveTheHandComputedVelocities) {
    const SAA_Elem e = obstacleModel(ObstacleType::Box, 1.0f, 1.0f);
    std::unique_ptr<CObstacle> o = make(e);
    o->evaluateFrame(0.0f);
    struct Row {
        float friction, bounce, frictionScale, bounceScale;
        CVector3 want;
    } rows[] = {
        {0.0f, 1.0f, 1.0f, 1.0f, v3(1, 2, 0.5f)},      // mirrored at the top face
        {1.0f, 0.0f, 1.0f, 1.0f, v3(0, 0, 0)},         // stopped
        {0.5f, 0.5f, 1.0f, 1.0f, v3(0.5f, 1, 0.25f)},  // half of each
        {1.0f, 1.0f, 0.5f, 2.0f, v3(0.5f, 4, 0.25f)},  // the scales multiply
    };
    for (const Row& r : rows) {
        // Set on the obstacle itself, so the one evaluation above serves all rows.
        o->friction = r.friction;
        o->bounce = r.bounce;
        CVector3 v(1, -2, 0.5f);
        ASSERT_TRUE(o->collide(0, v3(0.2f, 1.05f, 0.1f), v, r.frictionScale, r.bounceScale));
        EXPECT_NEAR(v.x, r.want.x, 1e-5f);
        EXPECT_NEAR(v.y, r.want.y, 1e-5f);
        EXPECT_NEAR(v.z, r.want.z, 1e-5f);
    }
    // Relative to a moving surface; a velocity equal to the surface's is kept.
    o->responseNormal = v3(0, 1, 0);
    o->surfaceVelocity = v3(0, 3, 0);
    CVector3 v(1, -1, 0);
    o->reflectVelocityMoving(v, 0.5f, 0.5f);  // relative (1, -4, 0) -> (0.5, 2, 0)
    EXPECT_NEAR(v.x, 0.5f, 1e-6f);
    // The relative 2 plus the surface's own 3 gives 5.
    EXPECT_NEAR(v.y, 5.0f, 1e-6f);
    CVector3 same(0, 3, 0);
    o->reflectVelocityMoving(same, 0.3f, 0.7f);
    // Relative to the surface this velocity is zero, so friction and bounce have nothing to scale.
    EXPECT_FALSE(same != v3(0, 3, 0));
}

TEST_F(ObstacleTest, MovingBoxAndMeshHandARestingParticleTheirVelocity) {
    // The same rising cube as a box and as a rigid mesh: friction 1 and no bounce leave the
    // particle with the surface's own velocity.
    for (ObstacleType kind : {ObstacleType::Box, ObstacleType::Mesh}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const SAA_Elem e = obstacleModel(kind, 1.0f, 0.0f);
        session.setKey(e, "ty", 0, 0.0f);
        session.setKey(e, "ty", 25, 2.5f);  // 2.5 units per second up
        std::unique_ptr<CObstacle> o = make(e);
        o->evaluateFrame(0.0f);
        ASSERT_TRUE(o->isMoving);
        // The gap is 0.05 and the face rises 2.5 * 0.04 = 0.1 in a step, so it meets the particle
        // halfway: the hit fraction of 0.5 below.
        const CVector3 p(0.2f, 1.05f, 0.1f);  // the top face rises past it within the step

        ObstacleContacts contacts;
        // The particle's velocity is zero. The crossing comes from the surface's motion alone,
        // which a test on the particle's path by itself would miss.
        ASSERT_TRUE(o->detect(kDetectStandard, p, v3(0, 0, 0), 0.0f, 0, contacts));
        const ObstacleContact& c = contacts.back();
        EXPECT_EQ(c.kind, CONTACT_CROSSING);
        EXPECT_EQ(c.moving, 1);
        EXPECT_NEAR(c.surfaceVelocity.y, 2.5f, 1e-3f);
        EXPECT_NEAR(c.facingNormal.y, 1.0f, 1e-6f);
        EXPECT_NEAR(c.hitFraction, 0.5f, 1e-3f);

        CVector3 v(0, 0, 0);
        ASSERT_TRUE(o->collide(0, p, v, 1.0f, 1.0f));
        EXPECT_NEAR(v.x, 0.0f, 1e-4f);
        // Relative to the face the particle moves at -2.5. Friction 1 and bounce 0 remove all of
        // that, and adding the surface velocity back leaves 2.5 upwards.
        EXPECT_NEAR(v.y, 2.5f, 1e-3f);
        EXPECT_NEAR(v.z, 0.0f, 1e-4f);
        session.destroy(e);
    }
}

// ---- Life cycle and sampling ----

TEST_F(ObstacleTest, StaticObstacleTestsIntervalZeroAndSubstepsRefitAtPrepare) {
    obstacleSubsteps = 4;
    const SAA_Elem e = obstacleModel(ObstacleType::Box, 0.0f, 1.0f);
    std::unique_ptr<CObstacle> o = make(e);
    EXPECT_EQ(o->sampleMatrices.size(), 5u);
    EXPECT_FLOAT_EQ(o->sampleDuration, kStep / 4.0f);
    o->evaluateFrame(0.0f);
    EXPECT_TRUE(o->isStatic);
    EXPECT_FALSE(o->isMoving);
    ObstacleContacts contacts;
    ASSERT_TRUE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, 2, 0), v3(0, 0.5f, 0), 0.0f, 3,
                          contacts));
    // Interval 3 was asked for, but a static obstacle is the same in all of them, so interval 0 is
    // tested and reported.
    EXPECT_EQ(contacts.back().sample, 0);
    EXPECT_EQ(contacts.back().moving, 0);

    // Moving, sample 3 is its own interval; a sample index out of range finds nothing.
    session.setKey(e, "tx", 0, 0.0f);
    session.setKey(e, "tx", 25, 1.0f);
    // The keys were added after the obstacle was made; evaluating again is enough for it to notice
    // that it moves.
    o->evaluateFrame(0.0f);
    ASSERT_FALSE(o->isStatic);
    ASSERT_TRUE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, 2, 0), v3(0, 0.5f, 0), 0.0f, 3,
                          contacts));
    EXPECT_EQ(contacts.back().sample, 3);
    // Four intervals are numbered 0 to 3, so 4 is the first index out of range. The miss still
    // leaves one entry in the list.
    EXPECT_FALSE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, 2, 0), v3(0, 0.5f, 0), 0.0f, 4,
                           contacts));
    EXPECT_EQ(contacts.size(), 1u);

    obstacleSubsteps = 2;
    // prepare takes over the changed number of sub-steps: 2 intervals and 3 samples. The
    // evaluation after it fills the new samples before they are tested, and index 1 is then the
    // last valid one.
    o->prepare(1);
    EXPECT_EQ(o->sampleMatrices.size(), 3u);
    EXPECT_EQ(o->storedSubsteps, 2);
    o->evaluateFrame(0.0f);
    EXPECT_TRUE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, 2, 0), v3(0, 0.5f, 0), 0.0f, 1,
                          contacts));
    obstacleSubsteps = 0;  // bounded: one interval
    EXPECT_EQ(obstacleSubstepCount(), 1);
}

TEST_F(ObstacleTest, NothingIsDetectedBeforeTheFirstEvaluationOrWithoutDuration) {
    const SAA_Elem e = obstacleModel(ObstacleType::Box, 0.0f, 1.0f);
    // The second argument makes the sample duration 0, for the check on division further down.
    std::unique_ptr<CObstacle> o = make(e, 0.0f);
    ObstacleContacts contacts;
    // This path ends well inside the box and would be a hit after an evaluation. Before one, the
    // result is false with a single entry of kind CONTACT_NONE.
    EXPECT_FALSE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, 2, 0), v3(0, 0.5f, 0), 0.1f, 0,
                           contacts));
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].kind, CONTACT_NONE);
    EXPECT_EQ(o->currentShape(), nullptr);

    // A moving obstacle with a zero sample duration: contacts, no division by zero.
    session.setKey(e, "ty", 0, 0.0f);
    session.setKey(e, "ty", 25, 1.0f);
    o->evaluateFrame(0.0f);
    ASSERT_TRUE(o->detect(kDetectStandard | DETECT_END_POINT, v3(0, 2, 0), v3(0, 0.5f, 0), 0.0f, 0,
                          contacts));
    // A surface velocity is a distance divided by the duration; with a duration of 0 it must still
    // come out finite.
    EXPECT_TRUE(isFinite3(contacts[0].surfaceVelocity));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A start or a velocity that is not a number counts as no hit, in detect and in collide alike.
    EXPECT_FALSE(o->detect(kDetectStandard | DETECT_END_POINT, v3(nan, 2, 0), v3(0, 0.5f, 0), 0.5f,
                           0, contacts));
    CVector3 v(0, nan, 0);
    EXPECT_FALSE(o->collide(0, v3(0, 2, 0), v, 1.0f, 1.0f));
}

// A hidden model has to be shown while its shape is read and hidden again afterwards, which makes
// exactly two visibility calls. A visible model must still be visible after its evaluation.
TEST_F(ObstacleTest, HiddenModelIsShownForTheEvaluationOnly) {
    for (ObstacleType kind : {ObstacleType::Plane, ObstacleType::Box, ObstacleType::Sphere}) {
        const SAA_Elem e = obstacleModel(kind, 0.0f, 1.0f, 0, "m" + std::to_string(int(kind)));
        std::unique_ptr<CObstacle> o = make(e);
        session.setVisible(e, false);
        // Remembers how long the log already is, so that calls from earlier rounds are not
        // counted.
        const size_t before = session.callLog().size();
        session.setCallLog(true);
        o->evaluateFrame(0.0f);
        session.setCallLog(false);
        EXPECT_FALSE(session.visible(e));
        const std::vector<std::string> calls = session.callLog();
        int shows = 0;
        for (size_t i = before; i < calls.size(); ++i)
            shows += calls[i].rfind("SAA_modelSetNodeVisibility", 0) == 0;
        EXPECT_EQ(shows, 2);
        session.setVisible(e, true);
        o->evaluateFrame(0.0f);
        EXPECT_TRUE(session.visible(e));
    }
}

TEST_F(ObstacleTest, DetectFlagsSelectTheTestsAndTheFallBack) {
    const SAA_Elem e = obstacleModel(ObstacleType::Box, 0.0f, 1.0f);
    std::unique_ptr<CObstacle> o = make(e);
    o->thickness = 0.05f;
    o->evaluateFrame(0.0f);
    ObstacleContacts contacts;
    const CVector3 end(0.2f, 1.05f, 0.1f);  // 0.05 above the top face, not crossing it
    // With no flag set no test runs, and the list is left with its single empty entry.
    EXPECT_FALSE(o->detect(0, v3(0.2f, 2, 0.1f), end, 0.1f, 0, contacts));
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].kind, CONTACT_NONE);
    // Radius 0.05 grown by the thickness to 0.1: the proximity test decides.
    ASSERT_TRUE(o->detect(DETECT_THICKNESS | DETECT_ORIENT_NORMAL | DETECT_END_POINT,
                          v3(0.2f, 2, 0.1f), end, 0.05f, 0, contacts));
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].kind, CONTACT_PROXIMITY);
    // The point is at 1.05 and the top face at 1, so the distance is 0.05, within the reach of
    // 0.1. With the radius alone it would lie right at the limit.
    EXPECT_NEAR(contacts[0].distance, 0.05f, 1e-4f);
    EXPECT_EQ(contacts[0].surfaceIndex, 5);  // the +Y face
    EXPECT_NEAR(contacts[0].facingNormal.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(contacts[0].thickness, 0.05f);
    // Without the thickness the fall-back is off.
    o->thickness = 0.0f;
    // The path ends 0.001 above the face, so nothing is crossed, and with radius and thickness
    // both 0 the proximity test has no reach either.
    EXPECT_FALSE(o->detect(DETECT_THICKNESS | DETECT_CROSSING | DETECT_END_POINT, v3(0.2f, 2, 0.1f),
                           v3(0.2f, 1.001f, 0.1f), 0.0f, 0, contacts));
}

}  // namespace
