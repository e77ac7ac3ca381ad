#include "fluid/fluid_emission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fluid/fluid_solver_state.h"
#include "fluid/tests/fluid_scene_fixture.h"
#include "framework/zr_random.h"

namespace {

using fluidtest::SourceRecord;

class EmissionTest : public fluidtest::FluidSceneTest {
protected:
    CFluidParticleType* type = nullptr;
    int typeCtx = 0;

    void SetUp() override {
        FluidSceneTest::SetUp();
        type = addType(&typeCtx);
    }
    // A source of that shape and mode at an emitter of that scaling, prepared for frames
    // 1 to 10 with a constant SPEED, and its type's table.
    CFluidSource* source(uint8_t shape, uint8_t mode, float sx = 1, float sy = 1, float sz = 1,
                         float speed = 1.0f, int* ctxOut = nullptr) {
        SourceRecord rec;
        rec.emitter = emitterModel("Emitter", sx, sy, sz);
        rec.shape = shape;
        rec.mode = mode;
        int ctx = 0;
        CFluidSource* s = addSource(rec, type, &ctx);
        zrhost::setOperatorKey(session, ctx, "SPEED", 1, speed);
        EXPECT_TRUE(type->buildFluidTypeTable(1, 10));
        EXPECT_TRUE(s->prepareFluidSource(1, 10));
        if (ctxOut) {
            *ctxOut = ctx;
        }
        return s;
    }
    void setStep(float dt) {
        fluidSolverState().publishedTimeStep = dt;
        fluidSolverState().timeStep = dt;
    }
    int count(const CFluidParticleSet& set) const {
        int n = 0;
        for (const auto& p : set.slots) {
            n += p ? 1 : 0;
        }
        return n;
    }
};

// The lattice counts of each shape, with the layer of a square above its plane and the one
// of a circle in it.
TEST_F(EmissionTest, LatticeCountsOfTheShapes) {
    struct Case {
        uint8_t shape;
        float sx, spacing, ratio;
        int pilots, slaves;
    };
    const Case cases[] = {
        {SOURCE_SQUARE, 1.0f, 0.1f, 0.0f, 21 * 21, 0},
        {SOURCE_SQUARE, 2.0f, 0.1f, 0.0f, 41 * 21, 0},
        {SOURCE_CIRCLE, 1.0f, 0.5f, 0.0f, 13, 0},
        {SOURCE_CUBE, 1.0f, 0.5f, 1.0f, 125, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        setStep(0.125f);
        CFluidSource* s =
            source(c.shape, c.shape == SOURCE_CUBE ? SOURCE_FILL : SOURCE_CONTINUOUS, c.sx);
        s->emitFluidSource(op.pilots, op.slaves, 1, c.ratio, c.spacing, 25.0f);
        EXPECT_EQ(count(op.pilots), c.pilots);
        EXPECT_EQ(count(op.slaves), c.slaves);
        for (const auto& p : op.pilots.slots) {
            const CVector3& x = p->position;
            if (c.shape == SOURCE_SQUARE) {
                EXPECT_FLOAT_EQ(x.y, 0.125f - 0.0001f);
                EXPECT_LE(std::fabs(x.x), c.sx + 1e-5f);
            } else if (c.shape == SOURCE_CIRCLE) {
                EXPECT_EQ(x.y, 0.0f);
                EXPECT_LE(x.x * x.x + x.z * x.z, 1.0f + 1e-6f);
            }
            EXPECT_EQ(p->state, FLUID_STATE_FLUID);
            EXPECT_EQ(p->type, type);
        }
        for (const auto& p : op.slaves.slots) {
            for (float v : {p->position.x, p->position.y, p->position.z}) {
                EXPECT_LE(std::fabs(v), 1.0f);
            }
        }
        op.pilots.reset(0);
        op.slaves.reset(0);
    }
}

// An emitter scaling the host refuses is no scaling of 1: a cube of half a unit would fill a
// whole unit cube, and a square would emit a layer twice as wide. Said, and nothing emitted.
TEST_F(EmissionTest, AScalingTheHostRefusesEmitsNothingAndIsSaid) {
    for (uint8_t shape : {SOURCE_CUBE, SOURCE_SQUARE}) {
        SCOPED_TRACE(static_cast<int>(shape));
        setStep(0.125f);
        CFluidSource* s =
            source(shape, shape == SOURCE_CUBE ? SOURCE_FILL : SOURCE_CONTINUOUS, 0.5f, 0.5f, 0.5f);
        session.clearStatusLog();
        session.failCall("SAA_modelGetScaling", 1);
        s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.5f, 25.0f);
        session.clearFaults();
        EXPECT_EQ(count(op.pilots), 0);
        EXPECT_EQ(count(op.slaves), 0);
        EXPECT_EQ(session.countStatus("Cannot read the scaling of the emitter of", 2), 1);
        op.pilots.reset(0);
        op.slaves.reset(0);
    }
}

// Slaves follow the volume swept: 1 unit/s for 0.125 s through a 2 x 2 square at l0 0.5
// gives exactly 4, nothing carried; a layer is emitted once the carry passes 0.
TEST_F(EmissionTest, SquareSlavesAndLayerCarry) {
    setStep(0.125f);
    CFluidSource* s = source(SOURCE_SQUARE, SOURCE_CONTINUOUS);
    s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.5f, 25.0f);
    EXPECT_EQ(count(op.slaves), 4);
    EXPECT_EQ(s->slaveCarry, 0.0f);
    EXPECT_EQ(count(op.pilots), 25);
    EXPECT_FLOAT_EQ(s->layerCarry, -0.0001f + 0.125f - 0.5f);
    // The next three calls advance the fluid short of a spacing: no layer.
    for (int i = 0; i < 3; ++i) {
        s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.5f, 25.0f);
        EXPECT_EQ(count(op.pilots), 25);
    }
    s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.5f, 25.0f);
    EXPECT_EQ(count(op.pilots), 50);
    EXPECT_EQ(count(op.slaves), 20);
}

// A source faster than the type allows advances its layers and moves its particles at the
// type's largest speed.
TEST_F(EmissionTest, SpeedAboveTheTypesLimitIsCut) {
    setStep(0.01f);
    CFluidSource* s = source(SOURCE_SQUARE, SOURCE_CONTINUOUS, 1, 1, 1, 30.0f);
    s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.1f, 25.0f);
    EXPECT_FLOAT_EQ(s->layerCarry, -0.0001f + 20.0f * 0.01f - 0.1f);
    ASSERT_GT(count(op.pilots), 0);
    ASSERT_GT(count(op.slaves), 0);
    for (const CFluidParticleSet* set : {&op.pilots, &op.slaves}) {
        for (const auto& p : set->slots) {
            EXPECT_NEAR(p->velocity.length(), 20.0f, 1e-3f);
            EXPECT_GT(p->velocity.y, 19.9f);  // along the emitter's axis, no spread
        }
    }
}

TEST_F(EmissionTest, ShapesThatEmitNothing) {
    setStep(0.125f);
    struct Case {
        uint8_t shape, mode;
    };
    for (const Case& c :
         {Case{SOURCE_SQUARE, SOURCE_FILL}, Case{SOURCE_CIRCLE, SOURCE_FILL},
          Case{SOURCE_NO_GEOMETRY, SOURCE_CONTINUOUS}, Case{SOURCE_PARENT, SOURCE_CONTINUOUS}}) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        CFluidSource* s = source(c.shape, c.mode);
        s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.1f, 25.0f);
        EXPECT_EQ(op.pilots.slotCount(), 0);
        EXPECT_EQ(op.slaves.slotCount(), 0);
        EXPECT_EQ(s->layerCarry, -0.0001f);
        EXPECT_EQ(s->seed, 1);
        // A parent-object source whose model has no parent loses its emitter.
        EXPECT_EQ(zrNamesElement(s->emitter), c.shape != SOURCE_PARENT);
    }
    // No emitted type: nothing drawn.
    CFluidSource* s = source(SOURCE_CUBE, SOURCE_FILL);
    setEmittedType(*s, nullptr);
    s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.5f, 25.0f);
    EXPECT_EQ(op.pilots.slotCount(), 0);
    EXPECT_EQ(s->seed, 1);
}

// An emitter moving 1 unit along x over a step of 0.25 s hands (4, 0, 0) times the inherited
// fraction to its particles.
TEST_F(EmissionTest, MovingEmitterPassesItsVelocityOn) {
    session.setFrameRate(4.0f);
    setStep(0.25f);
    int ctx = 0;
    CFluidSource* s = source(SOURCE_CUBE, SOURCE_FILL, 0.5f, 0.5f, 0.5f, 0.0f, &ctx);
    session.setKey(s->emitter, "tx", 0, 0.0f);
    session.setKey(s->emitter, "tx", 1, 1.0f);
    zrhost::setOperatorKey(session, ctx, "INHERIT_VELOCITY", 1, 50.0f);
    ASSERT_TRUE(s->prepareFluidSource(1, 10));
    s->emitFluidSource(op.pilots, op.slaves, 1, 0.0f, 0.5f, 4.0f);
    ASSERT_EQ(count(op.pilots), 27);
    for (const auto& p : op.pilots.slots) {
        EXPECT_NEAR(p->velocity.x, 2.0f, 1e-5f);
        EXPECT_NEAR(p->velocity.y, 0.0f, 1e-5f);
        EXPECT_NEAR(p->velocity.z, 0.0f, 1e-5f);
    }
}

// Lifetimes in frames are held within what the record's 16 bits store.
TEST(EmittedLifetime, IsHeldWithinSixteenBits) {
    struct Case {
        float seconds, fps;
        uint16_t frames;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{3.0f, 25.0f, 75},        {0.039f, 25.0f, 0},      {-2.0f, 25.0f, 0},
                          {3000.0f, 25.0f, 65535},  {2700.0f, 25.0f, 65535}, {inf, 25.0f, 65535},
                          {std::nanf(""), 25.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(emittedLifetime(c.seconds, c.fps), c.frames);
    }
}

TEST_F(EmissionTest, LongLifetimesDoNotWrap) {
    setStep(0.125f);
    zrhost::setOperatorKey(session, typeCtx, "LIFETIME", 1, 3000.0f);
    CFluidSource* s = source(SOURCE_CUBE, SOURCE_FILL);
    s->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.5f, 25.0f);
    ASSERT_EQ(count(op.pilots), 125);
    for (const auto& p : op.pilots.slots) {
        EXPECT_EQ(p->lifetime, 65535);
    }
}

// Two sources prepared alike draw the same sequence, so a rerun emits the same particles.
TEST_F(EmissionTest, SourcesPreparedAlikeEmitAlike) {
    setStep(0.125f);
    CFluidSource* a = source(SOURCE_CUBE, SOURCE_FILL);
    CFluidSource* b = source(SOURCE_CUBE, SOURCE_FILL);
    a->variations = CVector3(0.3f, 0.0f, 0.5f);
    b->variations = a->variations;
    a->emitFluidSource(op.pilots, op.slaves, 1, 1.0f, 0.5f, 25.0f);
    CFluidParticleSet pilots2, slaves2;
    b->emitFluidSource(pilots2, slaves2, 1, 1.0f, 0.5f, 25.0f);
    ASSERT_EQ(pilots2.slotCount(), op.pilots.slotCount());
    ASSERT_EQ(slaves2.slotCount(), op.slaves.slotCount());
    EXPECT_EQ(a->seed, b->seed);
    for (int i = 0; i < op.slaves.slotCount(); ++i) {
        const CFluidParticle& p = *op.slaves.at(i);
        const CFluidParticle& q = *slaves2.at(i);
        EXPECT_EQ(p.seed, q.seed);
        EXPECT_EQ(p.position.x, q.position.x);
        EXPECT_EQ(p.velocity.z, q.velocity.z);
    }
    // The variations spread the directions and speeds.
    EXPECT_NE(op.pilots.at(0)->velocity.x, op.pilots.at(1)->velocity.x);
}

TEST(ConeDirection, StaysWithinTheSpreadAndEndsForAnyAxis) {
    int32_t seed = 1;
    const CVector3 axis(0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 200; ++i) {
        float spread = 0.5f;
        CVector3 d;
        fluidConeDirection(axis, spread, seed, d);
        EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
        EXPECT_LE(spread, 0.5f);
        EXPECT_NEAR(d.y, std::cos(spread), 1e-5f);
    }
    // An axis with no perpendicular: the draw ends with a unit vector all the same.
    for (const CVector3& bad : {CVector3(0, 0, 0), CVector3(std::nanf(""), 0, 0)}) {
        CVector3 p;
        fluidPerpendicular(bad, seed, p);
        EXPECT_NEAR(p.length(), 1.0f, 1e-5f);
    }
}

}  // namespace
