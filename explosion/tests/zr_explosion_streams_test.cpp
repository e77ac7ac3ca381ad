#include "explosion/zr_explosion_streams.h"

#include <gtest/gtest.h>

#include <cmath>

#include "explosion/tests/zr_explosion_sim_fixture.h"
#include "explosion/zr_explosion_fans.h"
#include "framework/zr_random.h"

namespace {

float dotOf(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST(ExplosionColour, HlsRoundTripGreyAndHueWrap) {
    const float table[][3] = {{1, 0, 0},         {0, 1, 0},          {0, 0, 1},
                              {1, 0.5f, 0.25f},  {0.2f, 0.4f, 0.9f}, {0.9f, 0.9f, 0.1f},
                              {0.5f, 0.5f, 0.5f}};
    for (const auto& c : table) {
        float h, l, s, r, g, b;
        explosionRgbToHls(c[0], c[1], c[2], h, l, s);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
        explosionHlsToRgb(h, l, s, r, g, b);
        EXPECT_NEAR(r, c[0], 1e-5f);
        EXPECT_NEAR(g, c[1], 1e-5f);
        EXPECT_NEAR(b, c[2], 1e-5f);
    }
    float h, l, s;
    explosionRgbToHls(0.5f, 0.5f, 0.5f, h, l, s);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(h, 0.0f);
    explosionRgbToHls(1, 0, 0.5f, h, l, s);  // magenta side: negative raw hue wraps
    EXPECT_NEAR(h, 330.0f / 360.0f, 1e-6f);
    EXPECT_FLOAT_EQ(explosionHueChannel(0, 1, 390), explosionHueChannel(0, 1, 30));
    EXPECT_FLOAT_EQ(explosionHueChannel(0, 1, -60), 0.0f);
    EXPECT_FLOAT_EQ(explosionHueChannel(0.2f, 0.8f, 30), 0.5f);
}

TEST(ExplosionPointValues, WeightsAndWeightedValue) {
    auto op = makeSimOperator(2);
    std::vector<double> w;
    streamPointWeights(*op, w, CVector3(0, 1, 0), 0);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NEAR(w[0] + w[1], 1.0, 1e-12);
    EXPECT_GT(w[0], 0.999);  // on the point itself

    // Sphere: equal values keep the sign of the first; otherwise the power mean.
    EXPECT_FLOAT_EQ(weightedPointValue(*op, {-3, 3}, {0.5, 0.5}), -3.0f);
    EXPECT_FLOAT_EQ(weightedPointValue(*op, {0, 0}, {0.5, 0.5}), -0.0f);
    EXPECT_NEAR(weightedPointValue(*op, {1, 0.5f}, {0.5, 0.5}), 0.6965825f, 1e-6f);

    // Cylinder: inverse square distances to the segment starts, a plain weighted sum.
    op->ICON_TYPE = ICON_CYLINDER;
    op->run.points[0].segmentStart.assign(2, CVector3(1, 0, 0));
    op->run.points[1].segmentStart.assign(2, CVector3(-2, 0, 0));
    streamPointWeights(*op, w, CVector3(0, 0, 0), 1);
    EXPECT_NEAR(w[0], 0.8, 1e-12);
    EXPECT_NEAR(w[1], 0.2, 1e-12);
    EXPECT_FLOAT_EQ(weightedPointValue(*op, {1, 6}, w), 2.0f);
}

TEST(ExplosionGeometry, PerpendicularConeAndTaggedPoint) {
    int32_t st = 12345;
    const CVector3 axes[] = {CVector3(0, 0, 1), CVector3(0.6f, 0.8f, 0), CVector3(0, 0, 0)};
    for (const CVector3& a : axes) {
        for (int m = 0; m < 20; ++m) {
            const CVector3 p = explosionPerpendicular(a, st);
            EXPECT_NEAR(p.length(), 1.0f, 1e-5f);
            EXPECT_NEAR(dotOf(p, a), 0.0f, 1e-5f);
        }
    }
    const float angle = 0.3f;
    for (int m = 0; m < 50; ++m) {
        const CVector3 d = explosionConeDirection(CVector3(0, 1, 0), angle, st);
        EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
        EXPECT_GE(d.y, std::cos(angle) - 1e-5f);
    }

    auto op = makeSimOperator(1, {CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(0, 1, 0)});
    EXPECT_EQ(nearestTaggedPoint(*op, CVector3(0, 1, 0), 0), 0);  // none tagged
    op->icon.tags = {1, 1, 1};
    EXPECT_EQ(nearestTaggedPoint(*op, CVector3(0, 1, 0), 0), 1);  // first of equals
    op->icon.tags = {1, 0, 1};
    EXPECT_EQ(nearestTaggedPoint(*op, CVector3(0, 1, 0), 0), 2);
}

TEST(ExplosionStreamCreation, LifeRules) {
    auto op = makeSimOperator(10);
    ExplosionStreamList list;
    ExplosionKindParameters& P = op->kind[KIND_SMOKE];
    // End-frame mode: table value 3 is frame 3; at index 2 (frame 3) one frame remains,
    // at index 3 the end has passed and no stream is made.
    P.CTRL_STR_LIFE = 0;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 2, CVector3(0, 1, 0)));
    EXPECT_EQ(list.head->life, 1);
    EXPECT_EQ(list.head->id, 0);
    EXPECT_FALSE(createExplosionStream(*op, list, KIND_SMOKE, 3, CVector3(0, 1, 0)));
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(op->nextId, 1);

    // Linked kinds: a = 4, c = 6, transition 0.5 -> life 8 against reference 4.
    P.CTRL_STR_LIFE = 1;
    P.PHASE_LINK_INI = KIND_SMOKE;
    P.PHASE_LINK_END = KIND_FLAME;
    P.LIFE_TRANSITION_START = 0.5f;
    op->run.kind[KIND_SMOKE].streamLife.assign(10, 4.0f);
    op->run.kind[KIND_FLAME].streamLife.assign(10, 6.0f);
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
    EXPECT_EQ(list.head->life, 8);
    EXPECT_EQ(list.head->referenceLife, 4);
    // A link to a kind that is off counts as no link.
    op->PHASE_ACTIVE[KIND_FLAME] = 0;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
    EXPECT_EQ(list.head->life, 4);

    // A large negative jitter still leaves one frame.
    P.PHASE_LINK_INI = -1;
    P.S_LIFE_J = -100;
    op->run.kind[KIND_SMOKE].streamLife.assign(10, 2.0f);
    for (int m = 0; m < 10; ++m) {
        ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
        EXPECT_GE(list.head->life, 1);
    }
    // The list is newest first and doubly linked.
    EXPECT_EQ(list.head->prev, nullptr);
    EXPECT_EQ(list.head->next->prev, list.head);
    EXPECT_EQ(list.size(), 13);
}

TEST(ExplosionStreamColour, ParticleCountCarry) {
    auto op = makeSimOperator(10);
    ExplosionStreamList list;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
    ExplosionStream& s = *list.head;
    // 2.25 per frame: 2, 2, 2, 3 with carries 0.25, 0.5, 0.75, 0.
    op->run.kind[KIND_SMOKE].particleRate.assign(10, 2.25f);
    const int expect[] = {2, 2, 2, 3};
    const float carry[] = {0.25f, 0.5f, 0.75f, 0.0f};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(updateStreamColour(*op, s, KIND_SMOKE, 0), expect[m]);
        EXPECT_FLOAT_EQ(s.particleCarry, carry[m]);
    }
    // 0.3 per frame: the half chance decides; after an emission the carry is -1, so the
    // next frame emits nothing and clears the carry.
    op->run.kind[KIND_SMOKE].particleRate.assign(10, 0.3f);
    s.particleCarry = 0;
    int emitted = 0;
    for (int m = 0; m < 40; ++m) {
        int32_t replay = op->randomState[KIND_SMOKE][PARTICLE_COUNT];
        const float before = s.particleCarry;
        const int n = updateStreamColour(*op, s, KIND_SMOKE, 0);
        ran0(replay);  // the jitter draw
        const float x = std::max(0.3f + before, 0.0f);
        if (x > 0 && x < 1) {
            const bool hit = ran0(replay) > 0.5f;
            EXPECT_EQ(n, hit ? 1 : 0);
            EXPECT_FLOAT_EQ(s.particleCarry, hit ? before - 1.0f : x);
        } else if (x >= 1) {
            EXPECT_EQ(n, 1);
            EXPECT_FLOAT_EQ(s.particleCarry, x - 1.0f);
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_FLOAT_EQ(s.particleCarry, 0.0f);
        }
        emitted += n;
    }
    EXPECT_GT(emitted, 0);
    // Streams that are their own record emit nothing.
    op->kind[KIND_SMOKE].EMISS_TYPE = EMIT_STREAM_ITSELF;
    EXPECT_EQ(updateStreamColour(*op, s, KIND_SMOKE, 0), 0);
    // Colour bytes from the table, clamped and truncated.
    EXPECT_EQ(s.ownColour[0], 255);
    EXPECT_EQ(s.ownColour[1], 127);
    EXPECT_EQ(s.ownColour[2], 63);
    EXPECT_EQ(s.ownColour[3], 255);
}

TEST(ExplosionStreamColour, OverLifeIndexAndFade) {
    auto op = makeSimOperator(4);
    ExplosionKindTables& t = op->run.kind[KIND_FLAME];
    t.colour.assign(kExplosionLifeSamples, {0, 0, 0});
    t.alpha.assign(kExplosionLifeSamples, 1.0f);
    t.colour[500] = {1, 1, 1};
    t.colour[999] = {0.5f, 0.5f, 0.5f};
    op->kind[KIND_FLAME].CTRL_RGBA = 1;
    ExplosionStreamList list;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_FLAME, 0, CVector3(0, 1, 0)));
    ExplosionStream& s = *list.head;
    s.life = s.referenceLife = 4;
    s.age = 2;  // 1000 x 2 / 4 = 500
    updateStreamColour(*op, s, KIND_FLAME, 0);
    EXPECT_EQ(s.ownColour[0], 255);
    s.age = 9;  // past the life: the last sample
    updateStreamColour(*op, s, KIND_FLAME, 0);
    EXPECT_EQ(s.ownColour[0], 127);
    // Fading past the stream's age percentage.
    op->kind[KIND_FLAME].FADING_STR_AGE = 50;
    s.age = 3;  // 75 %
    updateStreamColour(*op, s, KIND_FLAME, 0);
    EXPECT_LT(s.ownColour[3], 255);
    EXPECT_GT(s.ownColour[3], 0);
}

TEST(ExplosionStreamMotion, HelixPlaneByFraction) {
    auto op = makeSimOperator(4);
    ExplosionStreamList list;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
    ExplosionStream& s = *list.head;
    const float dt = 0.04f, pi = 3.14159265f;
    for (float h : {0.0f, 1.0f}) {
        s.direction.set(0, 1, 0);
        s.firstAxis.set(1, 0, 0);
        s.secondAxis.set(0, 0, 1);
        s.age = 1;
        s.phase = 0;
        s.spinStart = s.spinEnd = (pi / 3) / dt;
        s.coneRadius = 2;
        s.helixFraction = h;
        s.helixOffset.set(0, 0, 0);
        s.driftVelocity.set(0, 0, 0);
        const CVector3 v = moveExplosionStream(*op, CVector3(0, 0, 0), CVector3(0, 0, 0),
                                               KIND_SMOKE, 3.0f, s, dt, 0, {});
        // cos = 0.5, sin = 0.866: X = 2 (1 - h) 0.5, Y = 2 h 0.5, Z = 1.732.
        EXPECT_NEAR(v.y, ((1 - h) + 3.0f * dt) / dt, 1e-3f);
        EXPECT_NEAR(v.x, h / dt, 1e-3f);
        EXPECT_NEAR(v.z, 1.7320508f / dt, 1e-2f);
        EXPECT_NEAR(s.helixOffset.x, 1 - h, 1e-5f);
    }
    // At age 0 the offset is 0 and only the forward speed moves the stream.
    s.age = 0;
    s.helixOffset.set(0, 0, 0);
    const CVector3 v0 = moveExplosionStream(*op, CVector3(0, 0, 0), CVector3(0, 0, 0), KIND_SMOKE,
                                            3.0f, s, dt, 0, {});
    EXPECT_NEAR(v0.y, 3.0f, 1e-4f);
    EXPECT_NEAR(v0.x, 0.0f, 1e-4f);
}

TEST(ExplosionStreamMotion, GravityBuoyancyAndWindAccumulator) {
    auto op = makeSimOperator(4);
    ExplosionStreamList list;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
    ExplosionStream& s = *list.head;
    s.coneRadius = 0;
    const float dt = 0.04f;
    // drift += (1 - 0.25) x (0, -10, 0) x dt x 0.5 per frame.
    op->run.kind[KIND_SMOKE].buoyancy.assign(4, 0.25f);
    CVector3 v = moveExplosionStream(*op, CVector3(0, -10, 0), CVector3(0, 0, 0), KIND_SMOKE, 0, s,
                                     dt, 0, {});
    EXPECT_FLOAT_EQ(s.driftVelocity.y, -0.15f);
    EXPECT_FLOAT_EQ(v.y, -0.15f);

    // Wind coefficient 1 toward (10, 0, 0): velocity 5 each frame while the accumulated wind
    // grows 5, 10, 15 and is held to the gap (10) before use.
    s.driftVelocity.set(0, 0, 0);
    op->run.kind[KIND_SMOKE].buoyancy.assign(4, 1.0f);  // cancels gravity coefficient 1
    op->kind[KIND_SMOKE].WIND_COEFF = 1;
    const float wind[] = {5, 10, 15, 15};
    for (int m = 0; m < 4; ++m) {
        v = moveExplosionStream(*op, CVector3(0, -10, 0), CVector3(10, 0, 0), KIND_SMOKE, 0, s, dt,
                                0, {});
        EXPECT_FLOAT_EQ(v.x, 5.0f);
        EXPECT_FLOAT_EQ(s.windVelocity.x, wind[m]);
    }
    // Coefficient 0: wind has no effect at all.
    op->kind[KIND_SMOKE].WIND_COEFF = 0;
    v = moveExplosionStream(*op, CVector3(0, 0, 0), CVector3(10, 0, 0), KIND_SMOKE, 0, s, dt, 0,
                            {});
    EXPECT_FLOAT_EQ(v.x, 0.0f);
}

TEST(ExplosionParticle, CreationLifeAndOrbit) {
    auto op = makeSimOperator(10);
    ExplosionStreamList list;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
    ExplosionStream& s = *list.head;
    s.position.set(4, 5, 6);
    ExplosionKindParameters& P = op->kind[KIND_SMOKE];
    P.LOCAL_PART_ORIG = 1;
    ASSERT_EQ(createExplosionParticle(*op, s, KIND_SMOKE, 0), 0);
    ASSERT_EQ(s.particleCount, 1);
    ExplosionParticle& p = *s.particles;
    EXPECT_EQ(p.age, 1);
    EXPECT_EQ(p.life, 2);
    EXPECT_EQ(p.id, 1);  // after the stream's id
    EXPECT_FLOAT_EQ(p.position.x, 4.0f);
    EXPECT_NEAR(p.direction.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(dotOf(p.direction, p.perpendicular), 0.0f, 1e-5f);
    // End-frame mode with the end passed: no particle, no id used.
    P.CTRL_PAR_LIFE = 0;
    EXPECT_EQ(createExplosionParticle(*op, s, KIND_SMOKE, 5), 0);
    EXPECT_EQ(s.particleCount, 1);
    EXPECT_EQ(op->nextId, 2);

    // Orbit at radius 1 with a quarter turn per frame plus the drift along the direction.
    const float dt = 0.04f;
    p.direction.set(0, 1, 0);
    p.perpendicular.set(1, 0, 0);
    p.radiusStart = p.radiusEnd = 1;
    p.phase = 0;
    p.spinStart = p.spinEnd = 1.5707964f / dt;
    P.CR_PAR_R = 0.5f;
    const CVector3 u = moveExplosionParticle(*op, KIND_SMOKE, p, 2.0f, dt);
    // X: 1 -> cos(pi/2) = 0 from orbit 0: (0 + 2 dt 0.5) / dt = 1; Y: 1 / dt.
    EXPECT_NEAR(u.y, 1.0f, 1e-4f);
    EXPECT_NEAR(u.x, 25.0f, 1e-3f);
    // Freeing keeps the count and links right.
    ASSERT_EQ(createExplosionParticle(*op, s, KIND_SMOKE, 0), 0);
    ASSERT_EQ(s.particleCount, 2);
    P.CTRL_PAR_LIFE = 1;
    ASSERT_EQ(createExplosionParticle(*op, s, KIND_SMOKE, 0), 0);
    ExplosionParticle* mid = s.particles->next;
    freeExplosionParticle(s, mid);
    EXPECT_EQ(s.particleCount, 2);
    EXPECT_EQ(s.particles->next->prev, s.particles);
    streamCentre(s);
}

}  // namespace
