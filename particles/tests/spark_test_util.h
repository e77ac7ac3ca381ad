// Fixtures of the particle-system tests: a particle type with chosen current values and
// variations, and a reset of the process-wide values around each test.
#pragma once

#include <gtest/gtest.h>

#include "particles/zr_spark_state.h"
#include "particles/zr_spark_type.h"

namespace sparktest {

class SparkStateTest : public ::testing::Test {
protected:
    void SetUp() override { resetSparkState(); }
    void TearDown() override { resetSparkState(); }
};

// A row with every field named, for the tables of the tests.
inline SparkTypeFrameRow row(float mass, float lifetime, float airFriction = 0.0f) {
    SparkTypeFrameRow r;
    r.r = 1.0f;
    r.g = 0.5f;
    r.b = 0.0f;
    r.alpha = 1.0f;
    r.mass = mass;
    r.lifetime = lifetime;
    r.airFriction = airFriction;
    r.collisionFriction = 1.0f;
    r.elasticity = 1.0f;
    r.size = 0.1f;
    r.speedMax = 1000.0f;
    return r;
}

}  // namespace sparktest
