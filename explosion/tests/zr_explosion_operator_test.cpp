/*
 * Checks the starting state of an operator, the static name tables, the clearing of the run
 * tables, and the status message switch. The update gate, the instance counter and the obstacle
 * limits are process-wide, so the gate test resets them before it looks and again at its end. A
 * gate left at another value would reach whatever runs next in the same process.
 */
#include "explosion/zr_explosion_operator.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "explosion/zr_explosion_params.h"
#include "zrhost/session.h"

namespace {

TEST(ExplosionOperator, ANewRecordNamesNoElement) {
    auto op = std::make_unique<CExplosionOperator>();
    // From the arrays a later entry is taken ([3], [20], [11]), so that set-up reaching only the
    // first element would show.
    for (const SAA_Elem* e :
         {&op->emissionPart, &op->iconElement, &op->userDataCarrier, &op->shadingSphere,
          &op->materialShader, &op->volumeShader, &op->gravityControl, &op->windControl,
          &op->fireLight, &op->iconParts[3], &op->parameterCurve[20], &op->colourCurve[11]}) {
        EXPECT_EQ(e->w[SAA_ELEM_ID_WORD], SAA_ELEM_NONE_ID);
    }
    EXPECT_EQ(op->kindCount, 3);
    EXPECT_EQ(op->run.frameCount, 0);
    EXPECT_TRUE(op->run.points.empty());
}

TEST(ExplosionOperator, NameTables) {
    // A set drops duplicates, so a size of 35 proves that no two shader names are equal.
    std::set<std::string> names(kExplosionShaderFloatName,
                                kExplosionShaderFloatName + kExplosionShaderFloats);
    EXPECT_EQ(names.size(), 35u);
    EXPECT_STREQ(kExplosionShaderFloatName[0], "sparks_emitcol.r");
    EXPECT_STREQ(kExplosionShaderFloatName[20], "turb_scale");
    EXPECT_STREQ(kExplosionShaderFloatName[34], "flame_radjit");
    EXPECT_STREQ(kExplosionControlName[4], "Gravity_ScaleY");
    // Every curve name fits its 20-byte buffer.
    for (int k = 0; k < kExplosionKinds; ++k) {
        for (const char* s : kExplosionCurveSuffix) {
            // Strictly less, because the terminating zero needs a byte: at most 19 characters fit
            // in 20.
            EXPECT_LT(std::strlen(kExplosionKindPrefix[k]) + std::strlen(s),
                      kExplosionCurveNameSize);
        }
    }
}

TEST(ExplosionOperator, RunTablesClearWhateverTheirSize) {
    ExplosionRunTables run;
    run.frameCount = 5;
    run.points.resize(3);
    run.points[1].direction.resize(5);
    // 1000 entries against a frameCount of 5: clear() may not take the table sizes from the frame
    // count.
    run.kind[2].size.resize(1000);
    run.fireLight.resize(5);
    run.clear();
    EXPECT_EQ(run.frameCount, 0);
    EXPECT_TRUE(run.points.empty());
    EXPECT_TRUE(run.kind[2].size.empty());
    EXPECT_TRUE(run.fireLight.empty());
}

TEST(ExplosionProcessState, GateReopensOnEveryWayOut) {
    resetExplosionProcessState();
    EXPECT_EQ(explosionUpdateGate, 0);
    EXPECT_EQ(explosionInstanceCounter, 0);
    EXPECT_EQ(obstacleRestartLimit, 5);
    obstacleSubsteps = 7;
    explosionUpdateGate = 1;
    auto step = [](bool giveUp) {
        // The guard holds the gate at 0 for its scope and puts back 1 when the scope ends, by
        // return or by exception. A result of -1 would mean that it never closed.
        ExplosionGateClosed closed;
        if (explosionUpdateGate != 0) {
            return -1;
        }
        if (giveUp) {
            return 0;
        }
        throw 1;
    };
    EXPECT_EQ(step(true), 0);
    EXPECT_EQ(explosionUpdateGate, 1);
    EXPECT_THROW(step(false), int);
    EXPECT_EQ(explosionUpdateGate, 1);
    explosionInstanceCounter = 3;
    obstacleRestartLimit = 0;
    resetExplosionProcessState();
    EXPECT_EQ(explosionInstanceCounter, 0);
    EXPECT_EQ(obstacleRestartLimit, 5);
    EXPECT_EQ(obstacleSubsteps, 1);
}

TEST(ExplosionStatus, ShownOnlyWhileVerbose) {
    zrhost::Session session;
    EXPECT_EQ(explosionStatus("Freeing memory", SAA_STATUS_INFO, 0), 0);
    EXPECT_EQ(session.countStatus("Freeing memory"), 0);
    explosionStatus("Freeing memory", SAA_STATUS_INFO, 1);
    EXPECT_EQ(session.countStatus("Freeing memory", SAA_STATUS_INFO), 1);
}

}  // namespace
