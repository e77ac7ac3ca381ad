// CSparkParticle: the particle of the particle system, the values it derives from its type,
// its colour, ageing and collision sub-step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_particle.h"
#include "framework/zr_vector.h"

class CObstacle;
class CSparkParticleType;

// Seed offsets of the per-particle draws: each property starts a stream of its own at the
// particle's seed plus its offset, so a property asked twice answers the same.
constexpr int32_t kSparkMassOffset = 982696962;
constexpr int32_t kSparkAirFrictionOffset = 163782827;
constexpr int32_t kSparkElectricOffset = 655131308;
constexpr int32_t kSparkMagneticOffset = 818914135;
constexpr int32_t kSparkCollisionFrictionOffset = 327565654;
constexpr int32_t kSparkElasticityOffset = 491348481;
constexpr int32_t kSparkColourOffset = 1310262616;

// The smallest value of the floored properties (mass, magnetic value, elasticity).
constexpr float kSparkPropertyFloor = 1e-8f;

class CSparkParticle : public CParticle {
public:
    // Age 0. Every other field gets a defined value too (zero state, no type), so that a
    // particle the emission never filled is harmless.
    CSparkParticle();
    CSparkParticle(const CSparkParticle&) = default;
    CSparkParticle& operator=(const CSparkParticle&) = default;
    ~CSparkParticle() override = default;

    void setType(CSparkParticleType* newType) { type = newType; }

    // One collision sub-step of sparkSubstepDuration against the obstacles (see the .cpp).
    virtual void moveWithCollisions(const std::vector<std::unique_ptr<CObstacle>>& obstacles);

    // The seed-derived draws, each 2r - 1 for its stream: they depend only on the seed, so
    // they are drawn once and kept (drawn again when the seed changes).
    enum SparkDrawSlot {
        DRAW_HUE = 0,
        DRAW_LIGHTNESS,
        DRAW_SATURATION,
        DRAW_ALPHA,
        DRAW_SIZE,
        DRAW_MASS,
        DRAW_AIR_FRICTION,
        DRAW_ELECTRIC,
        DRAW_MAGNETIC,
        DRAW_COLLISION_FRICTION,
        DRAW_ELASTICITY,
        kSparkDrawCount
    };
    const float* seedDraws() const;

    // The velocity the collision sub-steps move the particle with in the current frame.
    CVector3 moveVelocity;
    // 0 .. 10^9: the birth fraction within the first frame times 10^9; starts every draw.
    int32_t seed;
    CSparkParticleType* type;  // not owned
    float age;                 // seconds since emission
    float lifetime;            // seconds

private:
    mutable float draws_[kSparkDrawCount] = {};
    mutable int32_t drawnSeed_ = 0;
    mutable bool drawn_ = false;
};

// Per-particle values: the type's current value plus (2r - 1) x the type's variation, r
// drawn from seed + the property's offset. A particle without type gets 0 before the floor.
float sparkMass(const CSparkParticle& p);
float sparkAirFriction(const CSparkParticle& p);
float sparkElectric(const CSparkParticle& p);
float sparkMagnetic(const CSparkParticle& p);
float sparkCollisionFriction(const CSparkParticle& p);
float sparkElasticity(const CSparkParticle& p);
// The type's current speed limits, without variation.
float sparkSpeedMin(const CSparkParticle& p);
float sparkSpeedMax(const CSparkParticle& p);

// Colour and size of the current frame from the type's current values, jittered in hue,
// lightness, saturation, alpha and size. Nothing changes for a particle without type.
void updateParticleColourAndSize(CSparkParticle& p);

// Hue in [0, 1), lightness and saturation of r, g, b in [0, 1] (hexcone model).
void sparkRgbToHls(float r, float g, float b, float& h, float& l, float& s);
void sparkHlsToRgb(float h, float l, float s, float& r, float& g, float& b);
float sparkHueChannel(float m1, float m2, float hue);
// A colour channel as a byte: 255 above 1, 0 below 0 (and for a value that is not a
// number), else truncate(c x 255).
uint8_t sparkColourByte(float c);

// Age over the time step, truncated toward zero; 0 while the time step is not positive.
int ageInFrames(const CSparkParticle& p);
// Adds one time step to the age. A particle older than its lifetime has died: its type
// keeps a copy for child emission and the result is false. A living particle of a type with
// continuous links is noted as a living parent by its position, the place in the list it
// keeps once the ageing pass has removed the dead.
bool ageParticle(CSparkParticle& p, size_t position);
