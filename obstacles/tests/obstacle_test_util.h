// Scene fixtures of the obstacle tests: models with their ZR_OBSTACLE_DATA record, written
// out byte by byte from the record's layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "obstacles/zr_obstacle.h"
#include "zrhost/session.h"

namespace obstest {

// The record's bytes: version 1 (11 bytes) or 2 (16 bytes), big- or little-endian floats.
inline std::vector<uint8_t> record(int version, float friction, float bounce, int type,
                                   int deformable, int oneSided = 1, float reserved = 0.0f,
                                   bool bigEndian = false) {
    std::vector<uint8_t> b;
    auto f32 = [&](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int k = 0; k < 4; ++k) {
            const int shift = bigEndian ? 24 - 8 * k : 8 * k;
            b.push_back(static_cast<uint8_t>(u >> shift));
        }
    };
    b.push_back(static_cast<uint8_t>(version));
    f32(friction);
    f32(bounce);
    if (version >= 2) {
        f32(reserved);
        b.push_back(static_cast<uint8_t>(oneSided));
    }
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(deformable));
    return b;
}

class ObstacleScene : public ::testing::Test {
protected:
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    static constexpr float kFps = 25.0f;
    static constexpr float kStep = 1.0f / kFps;

    void SetUp() override {
        resetObstacleSubsteps();
        session.setFrameRate(kFps);
    }
    void TearDown() override { resetObstacleSubsteps(); }

    // A 4 x 4 flat plane (kind 0) or a cube of edge 2 (other kinds), with the record.
    SAA_Elem obstacleModel(ObstacleType kind, float friction, float bounce, int deformable = 0,
                           const std::string& name = "obstacle") {
        SAA_Elem e = kind == ObstacleType::Plane ? session.createPlane(name, 4.0f, 4.0f)
                                                 : session.createCube(name, 2.0f);
        session.setUserData(e, kObstacleDataKey,
                            record(1, friction, bounce, static_cast<int>(kind), deformable));
        return e;
    }
    std::unique_ptr<CObstacle> make(const SAA_Elem& e, float sampleTime = kStep,
                                    OneSidedRule rule = OneSidedRule::Always) {
        std::unique_ptr<CObstacle> o = makeObstacle(&scene, &e, rule, 0.0f, sampleTime);
        EXPECT_TRUE(o);
        if (o) {
            o->prepare(1);
        }
        return o;
    }
};

inline CVector3 v3(float x, float y, float z) {
    return CVector3(x, y, z);
}

}  // namespace obstest
