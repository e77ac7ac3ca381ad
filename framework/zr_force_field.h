// Force fields built from the scene's force controls: gravity, wind, electric and magnetic.
// A control's transform encodes the force; update reads it once per frame, apply adds the
// field's effect to one particle.
#pragma once

#include "framework/zr_vector.h"
#include "saa.h"

enum ForceKind { FORCE_ELECTRIC = 0, FORCE_MAGNETIC = 1, FORCE_GRAVITY = 2, FORCE_WIND = 3 };

// What a field needs of a particle. Each simulation implements it for its own particle, so
// the fields never depend on a simulation's particle class.
class ForceTarget {
public:
    virtual ~ForceTarget() = default;
    virtual const CVector3& forcePosition() const = 0;
    virtual const CVector3& forceVelocity() const = 0;
    // The acceleration accumulator the fields add to.
    virtual CVector3& particleAccel() = 0;
    // Evaluated at each call.
    virtual float particleMass() = 0;
    virtual float particleAirFriction() = 0;
    virtual float particleElectric() = 0;
    virtual float particleMagnetic() = 0;
};

// The state of one field, shared with the particle system's own force classes, which reuse
// the update functions below with apply operations of their own.
struct ForceFieldData {
    float strength = 0.0f;  // x scaling (electric, magnetic)
    float radius = 1.0f;    // from the y scaling (electric, magnetic)
    CVector3 centre{0.0f, 0.0f, 0.0f};
    CVector3 direction{0.0f, 0.0f, 0.0f};
    const SAA_Scene* scene = nullptr;  // the creator's, not owned
    SAA_Elem element{};                // the force control
    // Control queries the host refused so far: the field then kept values of another frame,
    // which a simulation may want to say and compute again.
    int hostFailures = 0;

    ForceFieldData(const SAA_Scene* s, const SAA_Elem& e) : scene(s), element(e) {}
};

// Radii at least this large make an electric field a point source and a magnetic field a
// region around its centre; the comparison is done in double.
constexpr double kForceRadiusThreshold = 0.0001;

// Each update first evaluates the control at the frame's time. A host query that fails
// leaves the values that depend on it as they were, and counts in hostFailures.
void updateGravityField(ForceFieldData& f, int frame);
void updateWindField(ForceFieldData& f, int frame);
void updateElectricField(ForceFieldData& f, int frame);
void updateMagneticField(ForceFieldData& f, int frame);

// v times the upper-left 3 x 3 of a row-vector matrix (translation ignored).
CVector3 zrTransformDirection(const CVector3& v, const SAA_Matrix m);

class CForceField : public ForceFieldData {
public:
    CForceField(const SAA_Scene* scene, const SAA_Elem& element) : ForceFieldData(scene, element) {}
    CForceField(const CForceField&) = default;
    CForceField& operator=(const CForceField&) = default;
    // Owners keep fields of every kind in one list and delete them through this base.
    virtual ~CForceField() = default;

    virtual void update(int frame);
    virtual void addToSum(CVector3& sum) const = 0;
    virtual void apply(ForceTarget& particle) = 0;
    virtual ForceKind kind() const = 0;
};

class CGravityForce : public CForceField {
public:
    using CForceField::CForceField;
    void update(int frame) override;
    void addToSum(CVector3& sum) const override;
    void apply(ForceTarget& particle) override;
    ForceKind kind() const override { return FORCE_GRAVITY; }
};

class CWindForce : public CForceField {
public:
    using CForceField::CForceField;
    void update(int frame) override;
    void addToSum(CVector3& sum) const override;
    void apply(ForceTarget& particle) override;
    ForceKind kind() const override { return FORCE_WIND; }
};

class CElectricForce : public CForceField {
public:
    using CForceField::CForceField;
    void update(int frame) override;
    void addToSum(CVector3&) const override {}
    void apply(ForceTarget& particle) override;
    ForceKind kind() const override { return FORCE_ELECTRIC; }
};

class CMagneticForce : public CForceField {
public:
    using CForceField::CForceField;
    void update(int frame) override;
    void addToSum(CVector3&) const override {}
    void apply(ForceTarget& particle) override;
    ForceKind kind() const override { return FORCE_MAGNETIC; }
};
