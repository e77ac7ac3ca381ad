// Particle bases shared by the simulations: position, velocity and id, then colour and size.
#pragma once

#include <cstdint>

#include "framework/zr_vector.h"

// Red, green, blue, alpha bytes in this order; construction leaves them unset.
struct ColorRGBA {
    uint8_t r, g, b, a;

    void clear() { r = g = b = a = 0; }
};

class CParticleBase {
public:
    CVector3 position;
    CVector3 velocity;
    int particleId;

    // Left unset: the simulations fill particles as they emit them.
    CParticleBase() = default;
    CParticleBase(const CParticleBase&) = default;
    CParticleBase& operator=(const CParticleBase&) = default;
    virtual ~CParticleBase() = default;

    // Position and velocity to zero; the id is the owner's and stays.
    virtual void reset();
    virtual void setState(const CVector3& pos, const float vel[3]);
    virtual void setState(const float pos[3], const float vel[3]);
    virtual CParticleBase& setId(int id);
    virtual int& id();
};

class CParticle : public CParticleBase {
public:
    ColorRGBA colour;
    // Set by the derived particles' colour-and-size updates only.
    float size;

    CParticle() = default;
    CParticle(const CParticle&) = default;
    CParticle& operator=(const CParticle&) = default;
    ~CParticle() override = default;

    // The base reset, then a fully transparent black colour.
    void reset() override;
    using CParticleBase::setState;
    virtual void setState(const float pos[3], const float vel[3], const ColorRGBA& c);
};

// The position the shared simulation code reads and moves.
inline CVector3& particlePosition(CParticleBase& particle) {
    return particle.position;
}
