/*
 * Checks the functions that read a particle's properties: a value comes from a row of its type's
 * table, is varied by a random draw that depends on the particle's seed, and is then clamped.
 * Later tests cover what is built on those values: densities, output state, colour, size and
 * forces. Tests fill a FluidTypeFrameRow, turn it into a type with makeType and hang a loose
 * particle on it; the type must outlive the particle, which gets only a raw pointer. The getters
 * also read the global solver state, so the fixture sets that up before a test and resets it
 * afterwards.
 */
#include "fluid/fluid_properties.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fluid_test_support.h"
#include "framework/zr_force_field.h"
#include "framework/zr_random.h"

namespace {

using fluidtest::makeType;
using fluidtest::waterRow;

class PropertiesTest : public ::testing::Test {
protected:
    // The 0.04 matters to FloorsAndClamps: its ceiling for air friction is 1 / 0.04 = 25.
    void SetUp() override { fluidtest::setUpSolver(0.05f, 0.04f); }
    void TearDown() override { resetFluidSolverState(); }

    // The particle is a copy at rest that belongs to no set, so a test may change its age, state
    // or velocity freely. The seed picks its random draws.
    CFluidParticle particle(CFluidParticleType* t, int32_t seed, int8_t state = FLUID_STATE_FLUID) {
        return CFluidParticle(CVector3(0, 0, 0), CVector3(0, 0, 0), state, t, seed, 100, 0, true,
                              1);
    }
};

// ran0 advances the state it is given, so the seed goes into a local and every call returns the
// first draw for that seed and offset.
float uOf(int32_t seed, int32_t offset) {
    int32_t s = ran0Seed(seed, offset);
    return ran0(s);
}

using Getter = float (*)(const CFluidParticle&);
// Pairs a getter with the column and seed offset it must use, so that a mix-up of either fails
// under the getter's name.
struct GetterCase {
    const char* name;
    Getter get;
    int column;
    int32_t offset;
    float base;  // chosen inside every clamp
};

// Each getter reads its own column and varies it by one draw from seed + its own offset.
TEST_F(PropertiesTest, EachGetterVariesItsColumnFromItsOwnStream) {
    // Compressibility shares the viscosity's offset, so for one seed both take the same u and vary
    // together: u = 0.75 puts each half its variation above its base.
    const GetterCase cases[] = {
        {"mass", particleMass, COL_MASS, kSeedMass, 2.0f},
        {"viscosity", particleViscosity, COL_VISCOSITY, kSeedViscosity, 3.0f},
        {"compressibility", particleCompressibility, COL_COMPRESSIBILITY, kSeedViscosity, 0.5f},
        {"tension", particleTension, COL_TENSION, kSeedTension, 4.0f},
        {"coriolis", particleCoriolis, COL_CORIOLIS, kSeedCoriolis, -1.5f},
        {"air friction", particleAirFriction, COL_AIR_FRICTION, kSeedAirFriction, 5.0f},
        {"collision friction", particleCollisionFriction, COL_COLLISION_FRICTION,
         kSeedCollisionFriction, 0.7f},
        {"electric", particleElectric, COL_ELECTRIC, kSeedElectric, -2.0f},
        {"magnetic", particleMagnetic, COL_MAGNETIC, kSeedMagnetic, 6.0f},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        FluidTypeFrameRow row;
        for (float& v : row.v) {
            v = 1000.0f;  // a wrong column shows
        }
        row[c.column] = c.base;
        auto type = makeType(row);
        // No variation: exactly the table's value.
        for (int32_t seed : {0, 12345, -7, INT32_MAX}) {
            // Exact comparison, for zero, negative and largest seeds alike: without variation the
            // draw must leave no rounding trace in the value.
            EXPECT_EQ(c.get(particle(type.get(), seed)), c.base) << seed;
        }
        // With variation v: base + (2u - 1) v, inside [base - v, base + v].
        const float v = c.column == COL_COMPRESSIBILITY ? 0.25f : 0.5f;
        // With 0.25 the compressibility stays within 0.25 to 0.75, clear of its clamps at 0 and 1,
        // so the plain formula applies.
        type->variation[c.column] = v;
        for (int32_t seed : {0, 12345, -7, INT32_MAX, 1000000000}) {
            const float u = uOf(seed, c.offset);
            const float got = c.get(particle(type.get(), seed));
            // For mass 2 and u = 0.25 this is 2 - 0.5 * 0.5 = 1.75. Equality is exact, so
            // regrouping the arithmetic in a getter may fail here by the last bit.
            EXPECT_EQ(got, c.base + (2.0f * u - 1.0f) * v) << seed;
            EXPECT_GE(got, c.base - v);
            EXPECT_LE(got, c.base + v);
        }
    }
}

// The draw depends on neither frame nor age, so a particle keeps its deviation for life. With the
// same row in every frame, a change could only come from the draw.
TEST_F(PropertiesTest, VariationIsTheSameInEveryFrame) {
    FluidTypeFrameRow row = waterRow();
    auto type = makeType(row, 1, 50);
    type->variation[COL_MASS] = 0.3f;
    CFluidParticle p = particle(type.get(), 777);
    const float m = particleMass(p);
    for (int f : {1, 2, 30, 50}) {
        fluidSolverState().currentFrame = f;
        // Age moves along with the frame, so the birth frame stays f - (f - 1) = 1.
        p.age = static_cast<uint16_t>(f - 1);
        EXPECT_EQ(particleMass(p), m);
    }
}

TEST_F(PropertiesTest, FloorsAndClamps) {
    FluidTypeFrameRow row;
    auto type = makeType(row);
    CFluidParticle p = particle(type.get(), 1);
    // The positive floor keeps the density derived from the mass away from zero, which matters
    // because inverseDensity and viscosityCoefficient divide by it.
    EXPECT_EQ(particleMass(p), 1e-8f);  // MASS 0, no variation
    EXPECT_EQ(particleMaxSpeed(p), 1e-8f);

    struct Case {
        int column;
        float value;
        int8_t state;
        Getter get;
        float expected;
    };
    // A surface particle's viscosity is divided by 0.2, so 0.3 reads as 1.5. Coriolis is signed
    // and passes -9 through, where the other negative inputs end at their floor.
    const Case cases[] = {
        {COL_VISCOSITY, 0.3f, FLUID_STATE_SURFACE, particleViscosity, 0.3f / 0.2f},
        {COL_VISCOSITY, 0.3f, FLUID_STATE_FLUID, particleViscosity, 0.3f},
        {COL_VISCOSITY, -0.3f, FLUID_STATE_FLUID, particleViscosity, 0.0f},
        {COL_COMPRESSIBILITY, 1.3f, FLUID_STATE_FLUID, particleCompressibility, 1.0f},
        {COL_COMPRESSIBILITY, -0.2f, FLUID_STATE_FLUID, particleCompressibility, 0.0f},
        {COL_TENSION, -1.0f, FLUID_STATE_FLUID, particleTension, 0.0f},
        {COL_AIR_FRICTION, 40.0f, FLUID_STATE_FLUID, particleAirFriction, 25.0f},  // 1 / 0.04
        {COL_AIR_FRICTION, -1.0f, FLUID_STATE_FLUID, particleAirFriction, 0.0f},
        {COL_SPEED_MAX, 20.0f, FLUID_STATE_FLUID, particleMaxSpeed, 20.0f},
        {COL_MASS, -4.0f, FLUID_STATE_FLUID, particleMass, 1e-8f},
        {COL_CORIOLIS, -9.0f, FLUID_STATE_FLUID, particleCoriolis, -9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        FluidTypeFrameRow r;
        r[c.column] = c.value;
        auto t = makeType(r);
        // The tolerance is needed because 0.04f is rounded, so its reciprocal need not be exactly
        // 25.
        EXPECT_FLOAT_EQ(c.get(particle(t.get(), 3, c.state)), c.expected);
    }
    // SPEED_MAX has no variation.
    FluidTypeFrameRow r;
    r[COL_SPEED_MAX] = 20.0f;
    auto t = makeType(r);
    // If this variation were used, the limit would spread over 15 to 25 instead of staying at
    // exactly 20.
    t->variation[COL_SPEED_MAX] = 5.0f;
    EXPECT_EQ(particleMaxSpeed(particle(t.get(), 3)), 20.0f);
}

// A wall particle has no type, so its mass comes from the solver state's largestMass and no table
// may be touched.
TEST_F(PropertiesTest, WallsTakeTheLargestMass) {
    fluidSolverState().largestMass = 3.5f;
    CFluidParticleSet set;
    set.addWallParticle(9, CVector3(0, 0, 0), FLUID_STATE_WALL);
    CFluidParticle& w = *set.at(0);
    EXPECT_EQ(particleMass(w), 3.5f);
    // A wall in any other state has no type to read either.
    w.state = FLUID_STATE_SURFACE_WALL;
    EXPECT_EQ(particleMass(w), 3.5f);
    EXPECT_EQ(particleViscosity(w), 0.0f);
    // A fluid particle in the wall state still reads like a wall.
    auto type = makeType(waterRow());
    // This particle does have a readable type, so here the state alone must lead to the wall's
    // mass; above, the missing type did.
    CFluidParticle p = particle(type.get(), 1, FLUID_STATE_WALL);
    EXPECT_EQ(particleMass(p), 3.5f);
}

// The row of a property follows its time base: birth frame, age + 1 or current frame.
TEST_F(PropertiesTest, TimeBasesPickTheirRows) {
    FluidTypeFrameRow row;
    auto type = makeType(row, 1, 60);
    // Row f holds the value f, so the value a getter returns names the frame it read.
    for (int f = 1; f <= 60; ++f) {
        type->rows[f - 1][COL_MASS] = float(f);
        type->rows[f - 1][COL_TENSION] = float(f);
    }
    CFluidParticle p = particle(type.get(), 5);
    struct Case {
        uint8_t mode;
        int frame;
        uint16_t age;
        float expectedFrame;
    };
    // At frame 10 and age 3, mode 0 reads 10 - 3 = 7, mode 1 reads 3 + 1 = 4 and mode 2 reads 10.
    // The unknown mode 7 acts like the current frame. Age 200 asks for frame 201 and gets 60;
    // frame 5 at age 30 asks for -25 and gets 1.
    const Case cases[] = {{0, 10, 3, 7},
                          {1, 10, 3, 4},
                          {2, 10, 3, 10},
                          {0, 50, 10, 40},
                          {1, 50, 10, 11},
                          {2, 50, 10, 50},
                          {7, 50, 10, 50},
                          // Outside the table: the nearest row.
                          {1, 5, 200, 60},
                          {0, 5, 30, 1},
                          {2, 90, 0, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.frame << " " << c.age);
        type->timeBase[TB_MASS] = c.mode;
        // Each property has a time base of its own, so both entries must change for both reads to
        // follow the mode.
        type->timeBase[TB_TENSION] = c.mode;
        fluidSolverState().currentFrame = c.frame;
        p.age = c.age;
        EXPECT_EQ(particleMass(p), c.expectedFrame);
        EXPECT_EQ(particleTension(p), c.expectedFrame);
    }
    // A restart at frame 100 of a table that starts there: time base 1 of age 0 reads
    // frame 1, before the table, and gets its first row.
    type->tableStart = 100;
    type->timeBase[TB_MASS] = 1;
    p.age = 0;
    EXPECT_EQ(particleMass(p), 1.0f);
}

TEST_F(PropertiesTest, DensityAndDerivedQuantities) {
    FluidTypeFrameRow row = waterRow();
    row[COL_MASS] = 2.0f;
    row[COL_VISCOSITY] = 0.01f;
    auto type = makeType(row);
    CFluidParticle p = particle(type.get(), 4);
    const FluidSolverState& s = fluidSolverState();
    const float rho = 2.0f * s.densityScale;
    EXPECT_EQ(particleDensity(p), rho);
    EXPECT_EQ(particleReducedDensity(p), rho * s.lambdaSixth);
    // The minus sign is part of the result, so a caller that multiplies by it must not negate
    // again.
    EXPECT_EQ(inverseDensity(p), -1.0f / rho);
    // This and the ratio below agree only if poissonScale equals lambda * n0 / 6.
    EXPECT_EQ(viscosityCoefficient(p), 0.01f / (rho * s.poissonScale));
    // The MPS Laplacian factor: VISCOSITY / rho x 2d / (lambda n0) with d = 3.
    EXPECT_NEAR(
        viscosityCoefficient(p) / (0.01 / rho * 6.0 / (s.lambda * s.referenceNumberDensity)), 1.0,
        1e-5);
}

// Wall states pass through unchanged. For the others the incoming state does not count: a density
// above 0.98 n0 gives fluid, zero density gives isolated, and in between the speed decides, with 2
// already counting as surface.
TEST_F(PropertiesTest, OutputStateFromDensityAndSpeed) {
    auto type = makeType(waterRow());
    const float n0 = fluidSolverState().referenceNumberDensity;
    struct Case {
        int8_t state;
        float density;
        float speed;
        int8_t expected;
    };
    const Case cases[] = {
        {FLUID_STATE_WALL, 0, 0, FLUID_STATE_WALL},
        {FLUID_STATE_DISABLED_WALL, 50, 9, FLUID_STATE_DISABLED_WALL},
        {FLUID_STATE_ISOLATED_WALL, 0, 0, FLUID_STATE_ISOLATED_WALL},
        {FLUID_STATE_SURFACE_WALL, 0, 0, FLUID_STATE_SURFACE_WALL},
        {FLUID_STATE_SURFACE, 0.99f * n0, 50, FLUID_STATE_FLUID},  // dense: standard at any speed
        {FLUID_STATE_FLUID, 0, 50, FLUID_STATE_ISOLATED},
        {FLUID_STATE_ISOLATED, 0.5f * n0, 1.0f, FLUID_STATE_FLUID},  // slow and thin
        {FLUID_STATE_FLUID, 0.5f * n0, 2.0f, FLUID_STATE_SURFACE},   // at the threshold
        {FLUID_STATE_FLUID, 0.98f * n0, 3.0f, FLUID_STATE_SURFACE},  // not above the ratio
    };
    for (const Case& c : cases) {
        CFluidParticle p = particle(type.get(), 1, c.state);
        p.density = c.density;
        // Moving along one axis makes the velocity's length equal to the speed in the table.
        p.velocity.set(c.speed, 0, 0);
        EXPECT_EQ(outputState(p), c.expected) << int(c.state) << " " << c.density;
    }
}

TEST_F(PropertiesTest, ColourBytesAndSize) {
    struct Case {
        float v;
        uint8_t b;
    };
    // The fraction is cut, not rounded: 0.5 * 255 = 127.5 gives 127. NaN needs its own answer
    // because converting it to an integer is undefined in C++.
    for (const Case& c : {Case{1.2f, 255}, Case{1.0f, 255}, Case{0.5f, 127}, Case{0.0f, 0},
                          Case{-0.1f, 0}, Case{NAN, 0}}) {
        EXPECT_EQ(colourByte(c.v), c.b) << c.v;
    }

    FluidTypeFrameRow row;
    row[COL_RED] = 1.2f;
    row[COL_GREEN] = 0.5f;
    row[COL_BLUE] = -0.1f;
    row[COL_OPACITY] = 1.0f;
    row[COL_SIZE] = 0.05f;
    auto type = makeType(row);
    CFluidParticle p = particle(type.get(), 99);
    outputColour(p);
    EXPECT_EQ(p.colour.r, 255);
    EXPECT_EQ(p.colour.g, 127);
    EXPECT_EQ(p.colour.b, 0);
    EXPECT_EQ(p.colour.a, 255);
    EXPECT_EQ(p.particleSize(), 0.05f);

    // Five draws of one stream: RGBA, then the size.
    type->variation[COL_GREEN] = 0.2f;
    type->variation[COL_SIZE] = 0.1f;
    // Green must match u[1] and size u[4] although red, blue and opacity have no variation: every
    // channel takes its draw regardless, so giving one a variation does not shift the others.
    int32_t s = ran0Seed(99, kSeedColour);
    float u[5];
    for (float& x : u) {
        x = ran0(s);
    }
    outputColour(p);
    EXPECT_EQ(p.colour.g, colourByte(0.5f + (2.0f * u[1] - 1.0f) * 0.2f));
    // The floor is reachable here: u = 0.2 gives 0.05 - 0.06 = -0.01, which becomes 0.
    EXPECT_EQ(p.particleSize(), std::max(0.0f, 0.05f + (2.0f * u[4] - 1.0f) * 0.1f));
}

// What the force fields see of a fluid particle is the property values above.
TEST_F(PropertiesTest, ForceFieldsReadTheParticlesValues) {
    FluidTypeFrameRow row = waterRow();
    row[COL_MASS] = 2.0f;
    row[COL_ELECTRIC] = 3.0f;
    row[COL_MAGNETIC] = 5.0f;
    row[COL_AIR_FRICTION] = 0.5f;
    auto type = makeType(row);
    type->variation[COL_ELECTRIC] = 1.0f;
    CFluidParticle p = particle(type.get(), 31);
    // The base reference is the view a force field has of the particle.
    ForceTarget& target = p;
    EXPECT_EQ(target.particleMass(), particleMass(p));
    EXPECT_EQ(target.particleElectric(), particleElectric(p));
    EXPECT_EQ(target.particleMagnetic(), 5.0f);
    EXPECT_EQ(target.particleAirFriction(), 0.5f);

    SAA_Scene scene{};
    SAA_Elem control{};
    CWindForce wind(&scene, control);
    wind.direction.set(4, 0, 0);
    p.velocity.set(2, 0, 0);
    p.acceleration.setZero();
    wind.apply(p);
    // Wind acts on the speed difference times air friction, (4 - 2) * 0.5 = 1, and the mass of 2
    // does not divide it.
    EXPECT_FLOAT_EQ(p.acceleration.x, (4.0f - 2.0f) * 0.5f);
    CGravityForce gravity(&scene, control);
    gravity.direction.set(0, -9.81f, 0);
    gravity.apply(p);
    EXPECT_FLOAT_EQ(p.particleAccel().y, -9.81f);
}

// Within a sub-step the values drawn once are kept: they are the values drawn outside a
// sub-step, the state-dependent part (the surface's viscosity factor) still follows the
// state, and the next sub-step draws afresh (here after the type's row changed).
TEST_F(PropertiesTest, ValuesKeptWithinASubStepAreTheFreshValues) {
    FluidTypeFrameRow row = waterRow();
    row[COL_MASS] = 2.0f;
    row[COL_VISCOSITY] = 0.3f;
    row[COL_TENSION] = 0.4f;
    auto t = makeType(row);
    t->variation[COL_MASS] = 0.5f;
    t->variation[COL_VISCOSITY] = 0.1f;
    t->variation[COL_TENSION] = 0.2f;
    CFluidParticle p = particle(t.get(), 77);
    const float mass = particleMass(p), viscosity = particleViscosity(p),
                tension = particleTension(p);
    FluidSolverState& s = fluidSolverState();
    // A new non-zero stamp starts a sub-step: the first read of a property stores its value and
    // later reads return it.
    s.propertyStamp = 5;
    EXPECT_EQ(particleMass(p), mass);
    EXPECT_EQ(particleViscosity(p), viscosity);
    EXPECT_EQ(particleTension(p), tension);
    p.state = FLUID_STATE_SURFACE;
    // The stored viscosity must be the one before the surface factor, or a change of state would
    // read a stale result.
    EXPECT_EQ(particleViscosity(p), viscosity / 0.2f);
    p.state = FLUID_STATE_FLUID;
    EXPECT_EQ(particleViscosity(p), viscosity);
    EXPECT_EQ(particleMass(p), mass);

    t->rows[0][COL_MASS] = 3.0f;
    t->rows[0][COL_VISCOSITY] = 0.6f;
    t->rows[0][COL_TENSION] = 0.8f;
    s.propertyStamp = 6;
    // The seed still gives the same deviation, so the mass moves by just the change of the row, 3
    // - 2 = 1.
    EXPECT_FLOAT_EQ(particleMass(p), mass + 1.0f);
    EXPECT_FLOAT_EQ(particleViscosity(p), viscosity + 0.3f);
    EXPECT_FLOAT_EQ(particleTension(p), tension + 0.4f);
    // Stamp 0 means no sub-step is running, so the value is worked out directly.
    s.propertyStamp = 0;
    EXPECT_FLOAT_EQ(particleTension(p), tension + 0.4f);
}

}  // namespace
