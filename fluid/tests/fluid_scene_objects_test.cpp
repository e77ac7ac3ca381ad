/*
 * Checks how a fluid operator is filled from the scene: related controls become forces, related
 * models become obstacles, and member icons become sources. Tests relate objects to op.icon and
 * then call collectSceneObjects, which replaces what an earlier call gathered and discards the
 * computed run. Settings it reads, such as the sub-step count and the published time step, must be
 * in place before the call.
 */
#include "fluid/fluid_scene_objects.h"

#include <gtest/gtest.h>

#include "fluid/fluid_solver_state.h"
#include "fluid/tests/fluid_scene_fixture.h"

namespace {

class SceneObjectsTest : public fluidtest::FluidSceneTest {
protected:
    // Relates a new null to the fluid. The tag is stored as four bytes in native order; the
    // default -1 writes no record, which makes a force control a wind.
    SAA_Elem control(const char* name, int relation, int tag = -1) {
        const SAA_Elem c = session.createNull(name);
        if (tag != -1) {
            std::vector<uint8_t> b(4);
            zrPutI32(b.data(), tag, kZRNativeOrder);
            session.setUserData(c, ZR_FORCE_TYPE_DATA, b);
        }
        session.relate(c, relation, op.icon);
        return c;
    }
};

// Each related control gives the force its relation and tag ask for, in the host's order.
TEST_F(SceneObjectsTest, ForcesFollowRelationsAndTags) {
    // The gravity relations settle the kind alone. A force control goes by its tag: 1 is magnetic,
    // while 0 and 5 both give electric.
    control("G1", SAA_REL_GRAVITY);
    control("G2", SAA_REL_GRAVITY_CONTROL);
    control("Electric0", SAA_REL_FORCE_CONTROL, 0);
    control("Magnetic", SAA_REL_FORCE_CONTROL, 1);
    control("Electric5", SAA_REL_FORCE_CONTROL, 5);
    EXPECT_TRUE(collectSceneObjects(op));
    const ForceKind expected[] = {FORCE_GRAVITY, FORCE_GRAVITY, FORCE_ELECTRIC, FORCE_MAGNETIC,
                                  FORCE_ELECTRIC};
    ASSERT_EQ(op.forces.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(op.forces[i]->kind(), expected[i]);
    }
    EXPECT_EQ(op.windPresent, 0);
    control("Wind", SAA_REL_FORCE_CONTROL);
    collectSceneObjects(op);
    // Six and not eleven: the second call rebuilt the list instead of adding to it.
    ASSERT_EQ(op.forces.size(), 6u);
    EXPECT_EQ(op.forces[5]->kind(), FORCE_WIND);
    EXPECT_EQ(op.windPresent, 1);
}

// Obstacles sample the last sub-step split into the collision sub-steps; a model whose
// record names no obstacle kind gives none.
TEST_F(SceneObjectsTest, ObstaclesOfTheRelatedModels) {
    addSlab("Box", 0, 0, 0, 1, 1, 1);
    const SAA_Elem odd = session.createCube("Odd", 1.0f);
    // The bytes are a leading 1, friction and bounce as 1.0f (0x3f800000), the kind 7, which
    // matches no obstacle, and a final 0.
    std::vector<uint8_t> rec = {1, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 7, 0};
    if (kZRNativeOrder == ZRByteOrder::Big) {
        rec = {1, 0x3f, 0x80, 0, 0, 0x3f, 0x80, 0, 0, 7, 0};
    }
    session.setUserData(odd, kObstacleDataKey, rec);
    session.relate(odd, SAA_REL_OBSTACLE, op.icon);
    session.relate(session.createCube("Untagged", 1.0f), SAA_REL_OBSTACLE, op.icon);
    fluidSolverState().publishedTimeStep = 0.04f;
    op.collisionSubsteps = 4;
    collectSceneObjects(op);
    // Three models are related but Odd is dropped, so Untagged takes index 1.
    ASSERT_EQ(op.obstacles.size(), 2u);
    EXPECT_EQ(op.obstacles[0]->typeId(), static_cast<int>(ObstacleType::Box));
    EXPECT_FLOAT_EQ(op.obstacles[0]->friction, 0.2f);
    // The step of 0.04 split into 4 sub-steps gives 0.01 each.
    EXPECT_FLOAT_EQ(op.obstacles[0]->sampleDuration, 0.01f);
    // Without a record: a box with friction and bounce 1.
    EXPECT_EQ(op.obstacles[1]->typeId(), static_cast<int>(ObstacleType::Box));
    EXPECT_FLOAT_EQ(op.obstacles[1]->friction, 1.0f);
    EXPECT_FLOAT_EQ(op.obstacles[1]->bounce, 1.0f);
}

// A reset forgets what was computed and empties both sets.
TEST_F(SceneObjectsTest, ResetForgetsTheRun) {
    op.pilots.addWallParticle(1, CVector3(0, 0, 0), FLUID_STATE_WALL);
    op.slaves.addWallParticle(1, CVector3(0, 0, 0), FLUID_STATE_WALL);
    op.lastComputedFrame = 30;
    op.lastShownFrame = 30;
    op.collisionIterations = 9;
    // Differs from the fixture's 25, so the checks below show that the rate is read again from the
    // session.
    session.setFrameRate(30.0f);
    collectSceneObjects(op);
    EXPECT_EQ(op.pilots.slotCount(), 0);
    EXPECT_EQ(op.slaves.slotCount(), 0);
    EXPECT_EQ(op.lastComputedFrame, kNoFrame);
    EXPECT_EQ(op.lastShownFrame, kNoFrame);
    EXPECT_FLOAT_EQ(op.frameRate, 30.0f);
    EXPECT_FLOAT_EQ(op.frameDuration, 1.0f / 30.0f);
    // The operator's collisionIterations reaches the solver through this global limit.
    EXPECT_EQ(fluidSolverState().collisionLimit, 9);
}

// The members the fluid rebuilds from the scene are its own sources, loaded from their
// records and linked to their types.
TEST_F(SceneObjectsTest, MembershipMakesFluidSources) {
    // Added before the rebuild, so that the source has a type to link to.
    CFluidParticleType* t = addType();
    const int ctx = session.apply("FluidSourceCurves");
    const SAA_Elem icon = session.icon(ctx);
    fluidtest::SourceRecord rec;
    rec.emitter = session.createNull("Emitter");
    rec.shape = SOURCE_CIRCLE;
    session.setUserData(icon, ZR_LQ_SOURCE_DATA, fluidtest::sourceRecordBytes(rec));
    rebuildSources(op, {icon}, fluidMemberActions());
    ASSERT_EQ(op.sources.size(), 1u);
    // The operator holds sources by a base type; the cast proves that the fluid's own class was
    // made.
    auto* s = dynamic_cast<CFluidSource*>(op.sources[0].get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->shape, SOURCE_CIRCLE);
    EXPECT_EQ(s->fluidEmittedType(), t);
    op.lastComputedFrame = 12;
    fluidMemberActions().resetSimulation(op);
    EXPECT_EQ(op.lastComputedFrame, kNoFrame);
}

}  // namespace
