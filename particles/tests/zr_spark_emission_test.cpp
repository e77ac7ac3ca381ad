/*
 * Checks how spark emission picks directions and fills in a new particle. The direction helpers
 * take their randomness from a caller-held integer state that they advance, so the tests either
 * replay the same stream through ran0 by hand or count the draws. Both the number and the order of
 * draws are thus pinned: a change in either shifts whatever is drawn later from that state. The
 * remaining tests look at geometry over many draws and at which fields initialisation leaves
 * alone.
 */
#include "particles/zr_spark_emission.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/zr_random.h"
#include "particles/zr_spark_type.h"

namespace {

float dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// How many draws a call took from a stream started at 1.
template <class F>
int drawsTaken(F call) {
    int32_t state = 1;
    call(state);
    // A second stream steps from the same start until its state equals the one the call left
    // behind; the steps needed are the draws taken. The cap of 100 ends the search with -1 if the
    // states do not meet.
    int32_t probe = 1;
    for (int n = 0; n < 100; ++n) {
        if (probe == state) {
            return n;
        }
        ran0(probe);
    }
    return -1;
}

}  // namespace

TEST(SparkEmission, PerpendicularIsUnitAndOrthogonalForEveryAxis) {
    const CVector3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.6f, 0.0f, 0.8f}};
    for (const CVector3& a : axes) {
        int32_t state = 7;
        for (int i = 0; i < 200; ++i) {
            const CVector3 p = sparkPerpendicular(a, state);
            EXPECT_NEAR(p.length(), 1.0f, 1e-6f);
            EXPECT_NEAR(dot(p, a), 0.0f, 1e-6f);
        }
    }
}

TEST(SparkEmission, PerpendicularTakesThreeDrawsInTheOrderXYZ) {
    int32_t state = 1;
    const CVector3 a(0, 0, 1);
    const CVector3 p = sparkPerpendicular(a, state);
    int32_t ref = 1;
    // Separate statements fix the order of the draws; within one expression C++ could evaluate the
    // ran0 calls in either order.
    const float rx = 2.0f * ran0(ref) - 1.0f;
    const float ry = 2.0f * ran0(ref) - 1.0f;
    ran0(ref);                     // z does not enter a x r for a = +z
    CVector3 want(-ry, rx, 0.0f);  // (0,0,1) x (rx, ry, rz)
    want.normalize(1e-7f);
    EXPECT_EQ(state, ref);
    EXPECT_FLOAT_EQ(p.x, want.x);
    EXPECT_FLOAT_EQ(p.y, want.y);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(drawsTaken([&](int32_t& s) { sparkPerpendicular(a, s); }), 3);
    EXPECT_EQ(drawsTaken([&](int32_t& s) { sparkConeDirection(a, 0.5f, s); }), 4);
}

TEST(SparkEmission, ZeroAxisStillEndsWithAUnitVector) {
    int32_t state = 1;
    const CVector3 p = sparkPerpendicular(CVector3(0, 0, 0), state);
    EXPECT_NEAR(p.length(), 1.0f, 1e-6f);
    const CVector3 d = sparkConeDirection(CVector3(0, 0, 0), 0.3f, state);
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
}

TEST(SparkEmission, ConeDirectionsStayInsideTheConeAndCrowdTheRim) {
    const CVector3 axis(0, 1, 0);
    struct Row {
        float angle;
    } rows[] = {{0.0f}, {0.3f}, {1.5707964f}, {3.0f}};
    for (const Row& r : rows) {
        int32_t state = 1;
        int outerHalf = 0;
        const int n = 4000;
        for (int i = 0; i < n; ++i) {
            const CVector3 d = sparkConeDirection(axis, r.angle, state);
            EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
            // Rounding can push the dot product of two unit vectors just past 1, where acos
            // returns NaN, hence the clamp.
            const float off = std::acos(std::fmin(1.0f, std::fmax(-1.0f, dot(d, axis))));
            EXPECT_LE(off, r.angle + 1e-3f) << r.angle;
            if (r.angle == 0.0f) {
                EXPECT_EQ(d.x, 0.0f);
                EXPECT_EQ(d.y, 1.0f);
                EXPECT_EQ(d.z, 0.0f);
            }
            outerHalf += off > r.angle / 2 ? 1 : 0;
        }
        // The tolerance 0.03 is over four standard deviations, as sqrt(0.75 x 0.25 / 4000) is
        // about 0.007.
        if (r.angle > 0.0f) {
            // angle x sqrt(u) > angle / 2 for u > 1/4: three quarters of the draws.
            EXPECT_NEAR(outerHalf / double(n), 0.75, 0.03) << r.angle;
        }
    }
}

TEST(SparkEmission, HalfSpaceConeNeverPointsBelowTheAxisPlane) {
    int32_t state = 3;
    const CVector3 axis(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_GE(sparkConeDirection(axis, 1.5707964f, state).z, -1e-6f);
    }
}

TEST(SparkEmission, NewParticleGetsIdTypeSeedAndLifetimeOnly) {
    CSparkParticle p;
    // These four fields get values before the call so that an initialiser that cleared them would
    // be noticed.
    p.position.set(1, 2, 3);
    p.velocity.set(4, 5, 6);
    p.age = 0.5f;
    p.colour = ColorRGBA{9, 8, 7, 6};
    CSparkParticleType t;
    CSparkParticleType* type = &t;
    initNewParticle(p, 42, type, 123456789, 2.5f);
    EXPECT_EQ(p.id(), 42);
    EXPECT_EQ(p.type, type);
    EXPECT_EQ(p.seed, 123456789);
    EXPECT_EQ(p.lifetime, 2.5f);
    EXPECT_EQ(p.position.y, 2.0f);
    EXPECT_EQ(p.velocity.z, 6.0f);
    EXPECT_EQ(p.age, 0.5f);
    EXPECT_EQ(p.colour.g, 8);
}
