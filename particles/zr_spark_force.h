// The force kinds of the particle system. They read the scene's force controls with the
// framework's field updates and add their push on one particle into sparkForceSum.
#pragma once

#include <memory>
#include <vector>

#include "framework/zr_force_field.h"
#include "particles/zr_spark_particle.h"
#include "saa.h"

class CSparkForce : public ForceFieldData {
public:
    CSparkForce(const SAA_Scene* scene, const SAA_Elem& element) : ForceFieldData(scene, element) {}
    CSparkForce(const CSparkForce&) = default;
    CSparkForce& operator=(const CSparkForce&) = default;
    // The particle system keeps every kind in one list and deletes them through this base.
    virtual ~CSparkForce() = default;

    // Reads the control at the frame; the base reads nothing.
    virtual void update(int frame);
    virtual void apply(const CSparkParticle& particle) = 0;
};

class CSparkGravity : public CSparkForce {
public:
    using CSparkForce::CSparkForce;
    void update(int frame) override { updateGravityField(*this, frame); }
    void apply(const CSparkParticle& particle) override;
};

class CSparkWind : public CSparkForce {
public:
    using CSparkForce::CSparkForce;
    void update(int frame) override { updateWindField(*this, frame); }
    void apply(const CSparkParticle& particle) override;
};

class CSparkElectric : public CSparkForce {
public:
    using CSparkForce::CSparkForce;
    void update(int frame) override { updateElectricField(*this, frame); }
    void apply(const CSparkParticle& particle) override;
};

class CSparkMagnetic : public CSparkForce {
public:
    using CSparkForce::CSparkForce;
    void update(int frame) override { updateMagneticField(*this, frame); }
    void apply(const CSparkParticle& particle) override;
};

using SparkForceList = std::vector<std::unique_ptr<CSparkForce>>;

// direction x mass.
void applyGravityToSpark(const CSparkForce& force, const CSparkParticle& particle);
// direction x air friction.
void applyWindToSpark(const CSparkForce& force, const CSparkParticle& particle);
// A control with a radius below 0.0001 pushes along its direction everywhere; a larger one
// pushes away from its centre, fading to nothing at the radius and beyond.
void applyElectricToSpark(const CSparkForce& force, const CSparkParticle& particle);
// Perpendicular to the velocity: around the centre for a radius below 0.0001, else across
// the direction inside the radius.
void applyMagneticToSpark(const CSparkForce& force, const CSparkParticle& particle);

// apply of every force in list order.
void applyForces(const CSparkParticle& particle, const SparkForceList& forces);
