/*
 * Checks that a reset called through the base class reaches the particle's override, which zeroes
 * position, velocity and colour but leaves id and size alone.
 */
#include "framework/zr_particle.h"

#include <gtest/gtest.h>

TEST(ParticleTest, ResetClearsMotionAndColourButKeepsTheId) {
    CParticle p;
    const float pos[3] = {1, 2, 3};
    const float vel[3] = {4, 5, 6};
    p.setState(pos, vel, ColorRGBA{10, 20, 30, 40});
    p.setId(7);
    p.size = 2.5f;

    CParticle copy = p;
    EXPECT_EQ(copy.colour.a, 40);
    EXPECT_EQ(copy.size, 2.5f);
    EXPECT_EQ(copy.id(), 7);

    CParticleBase& base = p;
    base.reset();  // dispatches to the particle's own reset
    EXPECT_EQ(p.position.x, 0.0f);
    EXPECT_EQ(p.velocity.z, 0.0f);
    EXPECT_EQ(p.colour.r, 0);
    EXPECT_EQ(p.colour.a, 0);
    EXPECT_EQ(p.id(), 7);
    EXPECT_EQ(p.size, 2.5f);

    CParticleBase plain;
    plain.setState(CVector3(1, 1, 1), vel);
    // setId hands back the particle itself, so the chained reset acts on plain and not on a copy.
    plain.setId(3).reset();
    EXPECT_EQ(plain.id(), 3);
    EXPECT_EQ(plain.velocity.y, 0.0f);
}
