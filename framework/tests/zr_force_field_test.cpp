/*
 * Checks four force fields driven by the scaling, rotation and translation of a control element in
 * a host session. A field reads its control in update(), which has to run before apply() adds to a
 * particle's acceleration or addToSum() adds to a running total. Gravity and wind contribute to
 * such a total, while the position-dependent electric and magnetic fields tested for it add
 * nothing. Expected values are worked out by hand from the fixed particle constants.
 */
#include "framework/zr_force_field.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "zrhost/session.h"

namespace {

// A plain particle with fixed per-particle values.
struct PlainParticle : ForceTarget {
    CVector3 pos{0, 0, 0}, vel{0, 0, 0}, acc{0, 0, 0};
    // The values give easy ratios: electric or magnetic charge over mass is 3 / 2 = 1.5.
    float mass = 2.0f, airFriction = 0.5f, electric = 3.0f, magnetic = 3.0f;

    const CVector3& forcePosition() const override { return pos; }
    const CVector3& forceVelocity() const override { return vel; }
    CVector3& particleAccel() override { return acc; }
    float particleMass() override { return mass; }
    float particleAirFriction() override { return airFriction; }
    float particleElectric() override { return electric; }
    float particleMagnetic() override { return magnetic; }
};

void expectNear(const CVector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

class ForceFieldTest : public ::testing::Test {
protected:
    zrhost::Session session;
    SAA_Scene scene = session.scene();

    // The default translation (1, 2, 3) becomes the centre of the electric and magnetic fields,
    // which is why particle positions below are offsets from it.
    SAA_Elem control(float sx, float sy, float sz, float tx = 1, float ty = 2, float tz = 3) {
        SAA_Elem e = session.createNull("control");
        session.setScaling(e, sx, sy, sz);
        session.setTranslation(e, tx, ty, tz);
        return e;
    }
    // The particle is taken by value, so its acceleration starts from the caller's zero each time
    // and the result shows one force alone.
    CVector3 applied(CForceField& f, PlainParticle p) {
        f.apply(p);
        return p.acc;
    }
};

TEST_F(ForceFieldTest, GravityIsATenthOfAPercentOfTheControlsYAxis) {
    CGravityForce identity(&scene, session.createNull("g0"));
    identity.update(1);
    PlainParticle p;
    // An unscaled, unrotated control gives 0.01 along y.
    expectNear(applied(identity, p), 0.0f, 0.01f, 0.0f);

    // Translation is ignored; scaling and rotation turn the direction.
    SAA_Elem g = control(2, 3, 4);
    session.setRotation(g, 0, 0, 90);
    CGravityForce turned(&scene, g);
    turned.update(1);
    // Row vectors: (0, 0.01, 0) times S R gives 0.03 along the rotated y axis, i.e. -x.
    expectNear(applied(turned, p), -0.03f, 0.0f, 0.0f);

    CVector3 sum(1, 1, 1);
    identity.addToSum(sum);
    turned.addToSum(sum);
    // addToSum() accumulates and does not overwrite: (1, 1, 1) + (0, 0.01, 0) + (-0.03, 0, 0).
    expectNear(sum, 0.97f, 1.01f, 1.0f);
    EXPECT_EQ(turned.kind(), FORCE_GRAVITY);
}

TEST_F(ForceFieldTest, WindPullsTheVelocityTowardsTheWindThroughAirFriction) {
    CWindForce wind(&scene, control(2, 6, 1));
    wind.update(1);
    // The x scaling cancels out: 6 / 2 = 3, times 2 is 6 again, so the wind speed equals the y
    // scaling.
    expectNear(wind.direction, 6.0f, 0.0f, 0.0f);  // (sy / sx, 0, 0) times diag(2, 6, 1)
    PlainParticle p;
    p.vel.set(1, 1, 0);
    // Friction times the velocity difference: 0.5 * ((6, 0, 0) - (1, 1, 0)) = (2.5, -0.5, 0). The
    // particle's mass of 2 does not enter.
    expectNear(applied(wind, p), 2.5f, -0.5f, 0.0f);
    CVector3 sum(0, 0, 0);
    wind.addToSum(sum);
    expectNear(sum, 6.0f, 0.0f, 0.0f);

    // With an x scaling of zero the ratio sy / sx would divide by zero, so the wind must come out
    // as a zero vector.
    CWindForce flat(&scene, control(0, 6, 1));
    flat.update(1);
    expectNear(flat.direction, 0.0f, 0.0f, 0.0f);
    expectNear(applied(flat, p), -0.5f, -0.5f, 0.0f);  // drag only, never NaN
}

TEST_F(ForceFieldTest, ElectricPointSourcePushesWithinAQuarterOfTheYScaling) {
    CElectricForce point(&scene, control(2, 4, 1));
    point.update(1);
    EXPECT_EQ(point.strength, 2.0f);
    // The x scaling is the strength, and the radius is a quarter of the y scaling: 4 / 4 = 1.
    EXPECT_EQ(point.radius, 1.0f);
    expectNear(point.centre, 1.0f, 2.0f, 3.0f);

    PlainParticle p;
    struct Case {
        float dx;
        float expectedX;
    };
    // d (E strength (1 - r / radius)) / (m (r^3 + 1)) with E 3, strength 2, m 2.
    const std::vector<Case> cases = {
        {0.5f, 0.5f * 3.0f * 2.0f * 0.5f / (2.0f * 1.125f)},
        {0.0f, 0.0f},  // at the centre d is zero
        {1.0f, 0.0f},  // on the radius the factor is zero
        {1.5f, 0.0f},  // outside: nothing
    };
    for (const Case& c : cases) {
        p.pos.set(1.0f + c.dx, 2.0f, 3.0f);
        // For an offset of 0.5 this is 1.5 / 2.25, about 0.667, pointing away from the centre.
        expectNear(applied(point, p), c.expectedX, 0.0f, 0.0f);
    }
    CVector3 sum(0, 0, 0);
    point.addToSum(sum);
    // The push depends on where the particle is, so a point source has no single vector to add.
    expectNear(sum, 0.0f, 0.0f, 0.0f);
}

TEST_F(ForceFieldTest, ElectricUniformFieldForZeroOrNegativeYScaling) {
    PlainParticle p;
    p.pos.set(100, -50, 7);  // anywhere
    for (float sy : {0.0f, -4.0f}) {
        CElectricForce uniform(&scene, control(2, sy, 1));
        uniform.update(1);
        // Without a positive y scaling the radius keeps the raw value, 0 or -4, and is not divided
        // by 4. The field is then uniform, and the particle's far-off position has no effect: 2 *
        // 3 / 2 = 3.
        EXPECT_EQ(uniform.radius, sy);
        expectNear(uniform.direction, 2.0f, 0.0f, 0.0f);
        expectNear(applied(uniform, p), 3.0f, 0.0f, 0.0f);  // direction E / m
    }
}

TEST_F(ForceFieldTest, MagneticRegionAndCentreField) {
    PlainParticle p;
    p.pos.set(1.5f, 2.0f, 3.0f);
    p.vel.set(0, 1, 0);

    CMagneticForce region(&scene, control(2, 4, 1));
    region.update(1);
    EXPECT_EQ(region.radius, 1.0f);
    expectNear(region.direction, 2.0f, 0.0f, 0.0f);
    // b = (2, 0, 0) (1 - 0.5); (0, 1, 0) x (1, 0, 0) = (0, 0, -1); times Q / m = 1.5.
    expectNear(applied(region, p), 0.0f, 0.0f, -1.5f);
    // The particle is now 1.5 from the centre, beyond the radius of 1.
    p.pos.set(2.5f, 2.0f, 3.0f);
    expectNear(applied(region, p), 0.0f, 0.0f, 0.0f);

    // Negative y scaling: the field comes from the centre and uses the strength.
    CMagneticForce centred(&scene, control(2, -4, 1));
    centred.update(1);
    // The position goes back to 0.5 from the centre, since the region check moved it. The result
    // is then about -1.333.
    p.pos.set(1.5f, 2.0f, 3.0f);
    // (0, 1, 0) x (0.5, 0, 0) = (0, 0, -0.5), times Q strength / (m (r^3 + 1)) = 6 / 2.25.
    expectNear(applied(centred, p), 0.0f, 0.0f, -0.5f * 6.0f / 2.25f);
    CVector3 sum(0, 0, 0);
    centred.addToSum(sum);
    expectNear(sum, 0.0f, 0.0f, 0.0f);
}

TEST_F(ForceFieldTest, FieldsLiveInOneListOfBasePointers) {
    // The list owns the fields and destroys them through the base pointer, which requires a
    // virtual destructor in CForceField.
    std::vector<std::unique_ptr<CForceField>> fields;
    fields.push_back(std::make_unique<CGravityForce>(&scene, control(1, 1, 1)));
    fields.push_back(std::make_unique<CWindForce>(&scene, control(1, 2, 1)));
    fields.push_back(std::make_unique<CElectricForce>(&scene, control(1, 0, 1)));
    fields.push_back(std::make_unique<CMagneticForce>(&scene, control(1, 0, 1)));
    // The order must match the push_back calls above, because both are walked with one index.
    const ForceKind kinds[] = {FORCE_GRAVITY, FORCE_WIND, FORCE_ELECTRIC, FORCE_MAGNETIC};
    CVector3 gravity(0, 0, 0), wind(0, 0, 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i]->update(1);
        EXPECT_EQ(fields[i]->kind(), kinds[i]);
        if (fields[i]->kind() == FORCE_GRAVITY)
            fields[i]->addToSum(gravity);
        if (fields[i]->kind() == FORCE_WIND)
            fields[i]->addToSum(wind);
    }
    expectNear(gravity, 0.0f, 0.01f, 0.0f);
    // The wind control scales by (1, 2, 1), giving 2 / 1 * 1 = 2 along x.
    expectNear(wind, 2.0f, 0.0f, 0.0f);
}

TEST_F(ForceFieldTest, AFailingHostQueryKeepsTheLastValues) {
    CGravityForce g(&scene, control(1, 1, 1));
    g.update(1);
    // The first update() has stored a valid direction. The second one's matrix query fails, so a
    // field that reset its values before asking the host would lose it.
    session.failCall("SAA_modelGetDeformationMatrix", 1);
    g.update(2);
    expectNear(g.direction, 0.0f, 0.01f, 0.0f);
}

}  // namespace
