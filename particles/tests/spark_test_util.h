// Fixtures of the particle-system tests: a particle type with chosen current values and
// variations, and a reset of the process-wide values around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/zr_bytes.h"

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

namespace sparktest {

// Bytes written out field by field in a chosen byte order, for hand-built records.
struct Bytes {
    explicit Bytes(bool bigEndian) : big(bigEndian) {}
    bool big;
    std::vector<uint8_t> data;

    ZRByteOrder order() const { return big ? ZRByteOrder::Big : ZRByteOrder::Little; }
    void u8(int v) { data.push_back(static_cast<uint8_t>(v)); }
    void u32(uint32_t u) {
        for (int k = 0; k < 4; ++k) {
            const int shift = big ? 24 - 8 * k : 8 * k;
            data.push_back(static_cast<uint8_t>(u >> shift));
        }
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
};

}  // namespace sparktest
