/*
 * Adds the push of the scene's forces on one particle to the shared sparkForceSum. applyForces
 * walks the list, and each kind's apply passes itself to the matching free function. Nothing here
 * clears the sum, so it has to be reset before the forces of the next particle are applied.
 */
#include "particles/zr_spark_force.h"

#include "particles/zr_spark_state.h"

void CSparkForce::update(int) {}

void CSparkGravity::apply(const CSparkParticle& particle) {
    applyGravityToSpark(*this, particle);
}
void CSparkWind::apply(const CSparkParticle& particle) {
    applyWindToSpark(*this, particle);
}
void CSparkElectric::apply(const CSparkParticle& particle) {
    applyElectricToSpark(*this, particle);
}
void CSparkMagnetic::apply(const CSparkParticle& particle) {
    applyMagneticToSpark(*this, particle);
}

void applyGravityToSpark(const CSparkForce& force, const CSparkParticle& particle) {
    sparkForceSum += force.direction * sparkMass(particle);
}

void applyWindToSpark(const CSparkForce& force, const CSparkParticle& particle) {
    sparkForceSum += force.direction * sparkAirFriction(particle);
}

void applyElectricToSpark(const CSparkForce& force, const CSparkParticle& particle) {
    const float q = sparkElectric(particle);
    if (force.radius < kForceRadiusThreshold) {
        sparkForceSum += force.direction * q;
        return;
    }
    const CVector3 d = particle.position - force.centre;
    const float r = d.length();
    if (r <= force.radius) {
        // The 1 in the divisor keeps the push finite at the centre. With q times strength = 4, r =
        // 1 and radius 2 the factor is 4 / 2 x 0.5 = 1.
        sparkForceSum += d * (q * force.strength / (r * r * r + 1.0f) * (1.0f - r / force.radius));
    }
}

void applyMagneticToSpark(const CSparkForce& force, const CSparkParticle& particle) {
    const float m = sparkMagnetic(particle);
    const CVector3 d = particle.position - force.centre;
    const float r = d.length();
    if (force.radius < kForceRadiusThreshold) {
        // The cross product vanishes for a particle at rest or moving straight towards or away
        // from the centre.
        sparkForceSum += particle.velocity.cross(d) * (m * force.strength / (r * r * r + 1.0f));
        return;
    }
    if (r <= force.radius) {
        // The direction fades linearly: at r = 1 with radius 4 it keeps 0.75 of its length.
        const CVector3 f = force.direction * (1.0f - r / force.radius);
        sparkForceSum += particle.velocity.cross(f) * m;
    }
}

void applyForces(const CSparkParticle& particle, const SparkForceList& forces) {
    for (const std::unique_ptr<CSparkForce>& force : forces) {
        force->apply(particle);
    }
}
