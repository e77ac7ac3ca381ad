#include "fluid/fluid_solver_state.h"

#include <gtest/gtest.h>

TEST(FluidSolverState, Placeholder) {
    resetFluidSolverState();
    EXPECT_EQ(fluidSolverState().particleIdCounter, 0);
}
