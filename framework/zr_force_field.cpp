/*
 * Turns scene control objects into accelerations on particles. Once per frame an update evaluates
 * the control at that frame's time and copies what it needs of the scaling, matrix and translation
 * into ForceFieldData. The apply methods then work from those stored values without asking the
 * host again, so an update for the frame has to come first. The updates are free functions on the
 * plain data, and the classes forward to them. For electric and magnetic fields the y scaling
 * chooses between two formulas.
 */
#include "framework/zr_force_field.h"

#include <cmath>

namespace {

void evaluateControl(const ForceFieldData& f, int frame) {
    SAA_Time t = 0.0f;
    SAA_frame2Seconds(f.scene, frame, &t);
    SAA_updatelistEvalElement(f.scene, &f.element, t);
}

// Turns a refused query into one more hostFailures and a false, on which the caller leaves the
// dependent values alone.
bool counted(ForceFieldData& f, SAA_Status status) {
    if (status != SAA_SUCCESS) {
        ++f.hostFailures;
        return false;
    }
    return true;
}

bool controlMatrix(ForceFieldData& f, SAA_Matrix m) {
    return counted(f, SAA_modelGetDeformationMatrix(f.scene, &f.element, m));
}

bool controlScaling(ForceFieldData& f, float& sx, float& sy, float& sz) {
    return counted(f, SAA_modelGetScaling(f.scene, &f.element, SAA_GLOBAL, &sx, &sy, &sz));
}

bool controlTranslation(ForceFieldData& f, CVector3& out) {
    // Fetched into locals first, so a refused query leaves out, and with it the field's centre, at
    // its last good position.
    float x, y, z;
    if (!counted(f, SAA_modelGetTranslation(f.scene, &f.element, SAA_GLOBAL, &x, &y, &z))) {
        return false;
    }
    out.set(x, y, z);
    return true;
}

bool pointLike(float radius) {
    return static_cast<double>(radius) >= kForceRadiusThreshold;
}

}  // namespace

CVector3 zrTransformDirection(const CVector3& v, const SAA_Matrix m) {
    return CVector3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                    v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                    v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

void updateGravityField(ForceFieldData& f, int frame) {
    evaluateControl(f, frame);
    SAA_Matrix m;
    if (controlMatrix(f, m)) {
        // This is the matrix's y row times 0.01: an unrotated control scaled by 2 gives (0, 0.02,
        // 0).
        f.direction = zrTransformDirection(CVector3(0.0f, 0.01f, 0.0f), m);
    }
}

void updateWindField(ForceFieldData& f, int frame) {
    evaluateControl(f, frame);
    float sx, sy, sz;
    SAA_Matrix m;
    // Both queries must succeed before direction is touched. A refused scaling skips the matrix
    // query, so it counts as one failure.
    if (!controlScaling(f, sx, sy, sz) || !controlMatrix(f, m)) {
        return;
    }
    // A control squashed flat along x has no wind speed; the ratio would be inf or NaN and
    // spread into every particle.
    const float speed = sx != 0.0f ? sy / sx : 0.0f;
    // Multiplies the matrix's x row by sy / sx, so a row of length sx comes out with length sy:
    // with sx 2 and sy 6 the speed is 3 and the direction is 6 long.
    f.direction = zrTransformDirection(CVector3(speed, 0.0f, 0.0f), m);
}

void updateElectricField(ForceFieldData& f, int frame) {
    evaluateControl(f, frame);
    float sx, sy, sz;
    if (!controlScaling(f, sx, sy, sz)) {
        return;
    }
    f.strength = sx;
    f.radius = sy;
    if (pointLike(f.radius)) {
        // A point source acts along the line from its centre to the particle, so no direction is
        // kept. The stored radius is a quarter of the y scaling: 8 becomes 2.
        f.direction.setZero();
        controlTranslation(f, f.centre);
        f.radius = std::fabs(f.radius) / 4.0f;
    } else {
        SAA_Matrix m;
        if (controlMatrix(f, m)) {
            f.direction = zrTransformDirection(CVector3(1.0f, 0.0f, 0.0f), m);
        }
    }
}

void updateMagneticField(ForceFieldData& f, int frame) {
    evaluateControl(f, frame);
    float sx, sy, sz;
    if (!controlScaling(f, sx, sy, sz)) {
        return;
    }
    f.strength = sx;
    f.radius = sy;
    // Needed in both cases, since apply measures the particle's offset from the centre either way.
    controlTranslation(f, f.centre);
    if (pointLike(f.radius)) {
        SAA_Matrix m;
        if (controlMatrix(f, m)) {
            f.direction = zrTransformDirection(CVector3(1.0f, 0.0f, 0.0f), m);
        }
        f.radius = std::fabs(f.radius) / 4.0f;
    }
}

void CForceField::update(int) {}

void CGravityForce::update(int frame) {
    updateGravityField(*this, frame);
}

void CGravityForce::addToSum(CVector3& sum) const {
    sum += direction;
}

void CGravityForce::apply(ForceTarget& particle) {
    particle.particleAccel() += direction;
}

void CWindForce::update(int frame) {
    updateWindField(*this, frame);
}

void CWindForce::addToSum(CVector3& sum) const {
    sum += direction;
}

void CWindForce::apply(ForceTarget& particle) {
    // Drag towards the wind's velocity: it shrinks as the particle catches up and is zero once
    // both move alike.
    particle.particleAccel() +=
        (direction - particle.forceVelocity()) * particle.particleAirFriction();
}

void CElectricForce::update(int frame) {
    updateElectricField(*this, frame);
}

void CElectricForce::apply(ForceTarget& particle) {
    if (pointLike(radius)) {
        const CVector3 d = particle.forcePosition() - centre;
        const float r = d.length();
        if (r <= radius) {
            const float e = particle.particleElectric();
            const float m = particle.particleMass();
            // The push fades to zero at the radius, and the + 1 keeps the divisor from vanishing
            // at the centre. With radius 2, r 1 and e, strength and m all 1 it is 0.5 / 2 = 0.25.
            // d is not normalised, so its length scales the result too.
            const float push = e * strength * (1.0f - r / radius) / (m * (r * r * r + 1.0f));
            particle.particleAccel() += d * push;
        }
    } else {
        const float e = particle.particleElectric();
        // The stored x row gives both direction and size here; strength takes no part.
        particle.particleAccel() += direction * e / particle.particleMass();
    }
}

void CMagneticForce::update(int frame) {
    updateMagneticField(*this, frame);
}

void CMagneticForce::apply(ForceTarget& particle) {
    const CVector3 d = particle.forcePosition() - centre;
    const float r = d.length();
    if (pointLike(radius)) {
        if (r <= radius) {
            const float q = particle.particleMagnetic();
            const float m = particle.particleMass();
            // The field's size comes from the control's matrix through the direction.
            const CVector3 b = direction * (1.0f - r / radius);
            // The cross product is at right angles to the velocity, so the field bends a path and
            // does nothing to a particle at rest.
            particle.particleAccel() += particle.forceVelocity().cross(b) * q / m;
        }
    } else {
        const float q = particle.particleMagnetic();
        const float m = particle.particleMass();
        particle.particleAccel() +=
            particle.forceVelocity().cross(d) * (q * strength) / (m * (r * r * r + 1.0f));
    }
}
