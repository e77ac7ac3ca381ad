#include "fluid/liquara_operator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_wall_box.h"

namespace {

// What the frame driver and the dialog rely on before any setting is read.
TEST(LiquaraOperator, StartsWithNothingComputed) {
    resetFluidSolverState();
    {
        CLiquaraOperator op;
        EXPECT_EQ(op.lastComputedFrame, kNoFrame);
        EXPECT_EQ(op.lastShownFrame, kNoFrame);
        EXPECT_EQ(op.startFrame, 1);
        EXPECT_EQ(op.endFrame, 100);
        EXPECT_STREQ(op.outputPath, "./Liquara");
        EXPECT_FLOAT_EQ(op.freeSurfaceRatio, 0.98f);
        EXPECT_FLOAT_EQ(op.speedThreshold, 2.0f);
        EXPECT_FALSE(op.isBusy());
        op.setBusy(true);
        EXPECT_TRUE(op.isBusy());
        EXPECT_EQ(op.pilots.slotCount(), 0);
        EXPECT_EQ(op.slaves.slotCount(), 0);
        EXPECT_EQ(op.storedScaling.x, -1.0f);
        EXPECT_STREQ(op.config.listKey, "ZR_LQ");
        EXPECT_TRUE(op.particleTypes.empty());
        EXPECT_TRUE(op.obstacles.empty());

        // The operator's types are the fluid's own.
        op.particleTypes.push_back(std::make_unique<CFluidParticleType>());
        op.fluidType(0)->tableStart = 7;
        EXPECT_EQ(op.fluidType(0)->tableStart, 7);
        op.pilots.addFluidParticle(op.fluidType(0), 1, 10, CVector3(0, 0, 0), CVector3(0, 0, 0),
                                   FLUID_STATE_FLUID, true, 1);
        fluidSolverState().wallBoxes.push_back(std::make_unique<CWallBox>(0));
    }
    // The wall boxes go with the operator's particle sets.
    ASSERT_EQ(fluidSolverState().wallBoxes.size(), 1u);
    EXPECT_EQ(fluidSolverState().wallBoxes[0], nullptr);
    resetFluidSolverState();
}

}  // namespace
