#include "explosion/zr_explosion_fans.h"

#include <gtest/gtest.h>

namespace {

TEST(ExplosionFanForce, CylinderTable) {
    SAA_Scene scene{};
    SAA_Elem model{};
    ExplosionFan fan(&scene, model);
    // Length 4 along world X, from (1, 0, 0), strength 8, radius 1.
    const SAA_Matrix m = {{4, 0, 0, 0}, {0, 8, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
    fan.setFromMatrix(m, CVector3(4, 8, 1));
    EXPECT_FLOAT_EQ(fan.axis.x, 1.0f);
    struct Case {
        CVector3 p;
        float fx;
    } cases[] = {
        {CVector3(1, 0, 0), 8},     // on the axis at the origin: full strength
        {CVector3(3, 0, 0), 4},     // half way
        {CVector3(3, 1, 0), 4},     // on the rim
        {CVector3(5, 0, 0), 0},     // at the far end: no push left
        {CVector3(0.5f, 0, 0), 0},  // behind
        {CVector3(3, 0, 1.5f), 0},  // beside
        {CVector3(5.5f, 0, 0), 0},  // past the end
    };
    for (const Case& c : cases) {
        const CVector3 f = explosionFanForce(fan, c.p);
        EXPECT_FLOAT_EQ(f.x, c.fx) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_FLOAT_EQ(f.y, 0.0f);
    }
    // Negative strength pulls.
    fan.strength = -8;
    EXPECT_FLOAT_EQ(explosionFanForce(fan, CVector3(3, 0, 0)).x, -4.0f);
    // A fan flattened to no length pushes nothing (no 0 / 0).
    fan.setFromMatrix(m, CVector3(0, 8, 1));
    EXPECT_FLOAT_EQ(explosionFanForce(fan, CVector3(1, 0, 0)).x, 0.0f);
}

TEST(ExplosionFanForce, AxisFromScaledRotatedMatrix) {
    SAA_Scene scene{};
    SAA_Elem model{};
    ExplosionFan fan(&scene, model);
    // Local X turned onto world Y and scaled by 2; origin (0, 0, 5).
    const SAA_Matrix m = {{0, 2, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}};
    fan.setFromMatrix(m, CVector3(2, 3, 0.5f));
    EXPECT_FLOAT_EQ(fan.axis.x, 0.0f);
    EXPECT_FLOAT_EQ(fan.axis.y, 1.0f);
    EXPECT_FLOAT_EQ(fan.origin.z, 5.0f);
    const CVector3 f = explosionFanForce(fan, CVector3(0, 1, 5));
    EXPECT_FLOAT_EQ(f.y, 1.5f);
    EXPECT_FLOAT_EQ(f.x, 0.0f);
}

}  // namespace
