/*
 * Checks the one shared solver state that the accessor returns: its defaults, what the constants
 * call derives from spacing, and what a reset clears. Each test starts from a reset, sets
 * constants or fields, then reads the same object back. The derived values rest on the reference
 * number density, which stays 0 until the constants are set.
 */
#include "fluid/fluid_solver_state.h"

#include <gtest/gtest.h>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_wall_box.h"
#include "framework/zr_simulation.h"

namespace {

// The state outlives a test, so it is reset on both sides: earlier leftovers can't get in and this
// test's values can't leak out.
class SolverStateTest : public ::testing::Test {
protected:
    void SetUp() override { resetFluidSolverState(); }
    void TearDown() override { resetFluidSolverState(); }
};

TEST_F(SolverStateTest, StartsWithTheLibraryDefaults) {
    const FluidSolverState& s = fluidSolverState();
    EXPECT_FLOAT_EQ(s.kernelRadius, 2.1f);
    EXPECT_FLOAT_EQ(s.spacing, 1.0f);
    EXPECT_FLOAT_EQ(s.surfaceRatio, 0.98f);
    EXPECT_FLOAT_EQ(s.outputSpeedThreshold, 2.0f);
    EXPECT_DOUBLE_EQ(s.cgTolerance, 1e-8);
    EXPECT_FLOAT_EQ(s.courant, 0.2f);
    EXPECT_EQ(s.cgMaxIterations, 1000);
    EXPECT_EQ(s.collisionLimit, 5);
    EXPECT_EQ(s.referenceNumberDensity, 0.0f);
    EXPECT_FALSE(s.particleGrid);
    EXPECT_FALSE(s.wallPointGrid);
    EXPECT_TRUE(s.wallBoxes.empty());
}

// n0 counts the lattice points at squared distances 1 to 4 (6, 12, 8, 6 of them); it is
// the same at every spacing.
TEST_F(SolverStateTest, ReferenceDensityDoesNotDependOnTheSpacing) {
    // Each factor is re^2 / r^2 - 1 with re = 2.1 spacings: 4.41 / 2 - 1 = 1.205. Squared distance
    // 5 lies beyond 4.41 and adds nothing.
    const double expected = 6 * 3.41 + 12 * 1.205 + 8 * 0.47 + 6 * 0.1025;
    for (float l0 : {1.0f, 0.05f, 0.1f, 0.37f, 12.5f}) {
        SCOPED_TRACE(l0);
        setSimulationConstants(l0, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
        EXPECT_NEAR(fluidSolverState().referenceNumberDensity, expected, 2e-4);
        EXPECT_NEAR(fluidSolverState().referenceNumberDensity, 39.295, 1e-3);
    }
}

TEST_F(SolverStateTest, ConstantsAndTheirDerivedValues) {
    // The values checked directly below all differ from the defaults, so one that was not stored
    // shows up.
    setSimulationConstants(0.05f, 777, 1e-6, 0.25f, 3.0f, 0.9f, 1.5f);
    const FluidSolverState& s = fluidSolverState();
    EXPECT_EQ(s.cgMaxIterations, 777);
    EXPECT_DOUBLE_EQ(s.cgTolerance, 1e-6);
    EXPECT_FLOAT_EQ(s.courant, 0.25f);
    EXPECT_FLOAT_EQ(s.spacing, 0.05f);
    EXPECT_FLOAT_EQ(s.surfaceRatio, 0.9f);
    EXPECT_FLOAT_EQ(s.outputSpeedThreshold, 1.5f);
    const float re = 2.1f * 0.05f;
    EXPECT_FLOAT_EQ(s.kernelRadius, re);
    // lambda of this kernel is re^2 / 5; the rest follow from it and n0.
    EXPECT_FLOAT_EQ(s.lambda, re * re / 5.0f);
    EXPECT_FLOAT_EQ(s.poissonScale, s.lambda * s.referenceNumberDensity / 6.0f);
    EXPECT_FLOAT_EQ(s.lambdaSixth, s.lambda / 6.0f);
    // n0 divided by the kernel's integral over its ball, 8 * pi * re^3 / 3.
    const double rho = 3.0 * s.referenceNumberDensity / (8.0 * 3.14159265358979 * re * re * re);
    // Compared as a ratio because rho is about 4052 here, where neighbouring floats already differ
    // by more than 1e-6.
    EXPECT_NEAR(s.densityScale / rho, 1.0, 1e-6);
}

TEST_F(SolverStateTest, ResetDropsGridsBoxesAndCounters) {
    // This reference is read again after the reset, so the reset has to restore the object in
    // place.
    FluidSolverState& s = fluidSolverState();
    setSimulationConstants(0.1f, 10, 1e-3, 0.5f, 1.0f, 0.5f, 1.0f);
    s.particleIdCounter = 41;
    s.publishedTimeStep = 0.04f;
    s.wallBoxes.push_back(std::make_unique<CWallBox>(3));
    buildWallPointGrid(kFluidGridCap);
    // Without a grid here, the check after the reset would pass without proving anything.
    ASSERT_TRUE(s.wallPointGrid);
    EXPECT_FLOAT_EQ(fluidCurrentTimeStep(), 0.04f);

    resetFluidSolverState();
    EXPECT_EQ(s.particleIdCounter, 0);
    EXPECT_FLOAT_EQ(s.spacing, 1.0f);
    EXPECT_EQ(s.referenceNumberDensity, 0.0f);
    EXPECT_TRUE(s.wallBoxes.empty());
    EXPECT_FALSE(s.wallPointGrid);
    EXPECT_EQ(fluidCurrentTimeStep(), 0.0f);
}

// New constants must not restart the numbering: 99 survives them.
TEST_F(SolverStateTest, IdCounterResetsOnlyOnRequest) {
    fluidSolverState().particleIdCounter = 99;
    setSimulationConstants(1.0f, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
    EXPECT_EQ(fluidSolverState().particleIdCounter, 99);
    resetParticleIdCounter();
    EXPECT_EQ(fluidSolverState().particleIdCounter, 0);
}

}  // namespace
