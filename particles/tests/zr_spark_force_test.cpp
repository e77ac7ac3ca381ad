#include "particles/zr_spark_force.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/zr_context.h"
#include "particles/tests/spark_test_util.h"

namespace {

class SparkForceTest : public sparktest::SparkStateTest {
protected:
    CSparkParticleType type;
    CSparkParticle p;
    SAA_Elem none = zrNoElement();

    void SetUp() override {
        SparkStateTest::SetUp();
        p.type = &type;
        p.seed = 1;
        SparkTypeFrameRow& v = type.currentValues();
        v.mass = 2.0f;
        v.airFriction = 0.5f;
        v.electric = 3.0f;
        v.magnetic = 2.0f;
    }
    template <class F>
    std::unique_ptr<F> field(float strength, float radius, CVector3 centre, CVector3 direction) {
        auto f = std::make_unique<F>(nullptr, none);
        f->strength = strength;
        f->radius = radius;
        f->centre = centre;
        f->direction = direction;
        return f;
    }
    CVector3 applied(CSparkForce& f) {
        sparkForceSum.clear();
        f.apply(p);
        return sparkForceSum;
    }
};

#define EXPECT_VEC(v, ex, ey, ez, what)     \
    do {                                    \
        EXPECT_FLOAT_EQ((v).x, ex) << what; \
        EXPECT_FLOAT_EQ((v).y, ey) << what; \
        EXPECT_FLOAT_EQ((v).z, ez) << what; \
    } while (0)

TEST_F(SparkForceTest, GravityAndWindScaleTheirDirectionByMassAndAirFriction) {
    auto g = field<CSparkGravity>(0, 1, {0, 0, 0}, {0, -9.81f, 0});
    auto w = field<CSparkWind>(0, 1, {0, 0, 0}, {1, 0, 2});
    EXPECT_VEC(applied(*g), 0.0f, -19.62f, 0.0f, "gravity");
    EXPECT_VEC(applied(*w), 0.5f, 0.0f, 1.0f, "wind");
    // Mass comes floored: a massless type still falls a little.
    type.currentValues().mass = 0.0f;
    EXPECT_VEC(applied(*g), 0.0f, -9.81e-8f, 0.0f, "floored mass");
}

TEST_F(SparkForceTest, ElectricFieldActsEverywhereBelowTheRadiusThresholdElseInsideTheRadius) {
    p.position.set(1.0f, 0.0f, 0.0f);
    struct Row {
        const char* name;
        float radius;
        CVector3 position;
        CVector3 want;
    } rows[] = {
        {"everywhere", 0.00005f, {50, 0, 0}, {0.0f, 3.0f, 0.0f}},  // direction x q
        // q s / (r^3 + 1) (1 - r / R) = 3 x 4 / 2 x 0.5 = 3 along d = (1, 0, 0)
        {"inside", 2.0f, {1, 0, 0}, {3.0f, 0.0f, 0.0f}},
        {"at the radius", 2.0f, {2, 0, 0}, {0.0f, 0.0f, 0.0f}},
        {"beyond", 2.0f, {2.5f, 0, 0}, {0.0f, 0.0f, 0.0f}},
        // Just above the threshold the field is a tiny region the particle lies outside.
        {"tiny region", 0.0002f, {1, 0, 0}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Row& r : rows) {
        auto e = field<CSparkElectric>(4.0f, r.radius, {0, 0, 0}, {0, 1, 0});
        p.position = r.position;
        const CVector3 s = applied(*e);
        EXPECT_VEC(s, r.want.x, r.want.y, r.want.z, r.name);
    }
}

TEST_F(SparkForceTest, MagneticFieldTurnsTheVelocity) {
    p.velocity.set(0.0f, 0.0f, 1.0f);
    p.position.set(1.0f, 0.0f, 0.0f);
    // Everywhere: (v x d) m s / (r^3 + 1) = (0, 1, 0) x 2 x 3 / 2.
    auto around = field<CSparkMagnetic>(3.0f, 0.0f, {0, 0, 0}, {0, 1, 0});
    EXPECT_VEC(applied(*around), 0.0f, 3.0f, 0.0f, "around the centre");
    // Region: f = (0, 1, 0) x (1 - 1/2); (v x f) m = (-0.5, 0, 0) x 2, no strength.
    auto region = field<CSparkMagnetic>(3.0f, 2.0f, {0, 0, 0}, {0, 1, 0});
    EXPECT_VEC(applied(*region), -1.0f, 0.0f, 0.0f, "inside the region");
    p.position.set(3.0f, 0.0f, 0.0f);
    EXPECT_VEC(applied(*region), 0.0f, 0.0f, 0.0f, "beyond the region");
    // A negative magnetic value is floored, so it never turns the other way.
    p.position.set(1.0f, 0.0f, 0.0f);
    type.currentValues().magnetic = -2.0f;
    EXPECT_VEC(applied(*region), -1e-8f * 0.5f, 0.0f, 0.0f, "floored");
}

TEST_F(SparkForceTest, ApplyForcesAddsEveryFieldInOrderIntoTheSum) {
    SparkForceList forces;
    forces.push_back(field<CSparkGravity>(0, 1, {0, 0, 0}, {0, -1, 0}));
    forces.push_back(field<CSparkWind>(0, 1, {0, 0, 0}, {4, 0, 0}));
    forces.push_back(field<CSparkElectric>(4.0f, 0.0f, {0, 0, 0}, {0, 0, 1}));
    sparkForceSum.set(10.0f, 10.0f, 10.0f);  // the caller clears it; apply only adds
    applyForces(p, forces);
    EXPECT_VEC(sparkForceSum, 12.0f, 8.0f, 13.0f, "sum");
}

}  // namespace
