// Fans: scene models whose local X axis blows a cylinder of air at the explosion's streams.
#pragma once

#include "framework/zr_vector.h"
#include "saa.h"

// Base of the explosion's force objects.
class CExplosionForce {
public:
    CExplosionForce(const SAA_Scene* scene, const SAA_Elem& model) : scene(scene), model(model) {}
    CExplosionForce(const CExplosionForce&) = delete;
    CExplosionForce& operator=(const CExplosionForce&) = delete;
    virtual ~CExplosionForce() = default;

    // False when the host refused a query of the model (the force is then not to be trusted).
    virtual bool update(int frame) {
        (void)frame;
        return true;
    }
    virtual void apply(const CVector3& point) = 0;

    float strength = 0;
    float length = 1.0f;
    CVector3 origin{0, 0, 0};
    CVector3 axis{0, 0, 0};
    const SAA_Scene* scene;
    SAA_Elem model;
};

class ExplosionFan : public CExplosionForce {
public:
    ExplosionFan(const SAA_Scene* scene, const SAA_Elem& model) : CExplosionForce(scene, model) {}

    // Evaluates the model at the frame and takes its matrix and global scaling.
    bool update(int frame) override;
    void apply(const CVector3&) override {}
    // The fan's cylinder from a world matrix (row-vector convention) and a scaling: X the
    // length, Y the strength, Z the radius.
    void setFromMatrix(const SAA_Matrix m, const CVector3& scaling);

    float radius = 0;
};

// Shortest fan length that still pushes: a fan flattened to no length has no cylinder.
constexpr float kExplosionFanMinLength = 1e-6f;

// The push of the fan at p; zero outside its cylinder (both ends and the rim included).
CVector3 explosionFanForce(const ExplosionFan& fan, const CVector3& p);
