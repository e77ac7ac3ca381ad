#include "explosion/zr_explosion_params.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) {
    CExplosionOperator op;
    initExplosionDefaults(op);
    EXPECT_EQ(explosionUpdateGate, 1);
}
