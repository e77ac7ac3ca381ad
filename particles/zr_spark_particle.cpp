/*
 * Derives a particle's properties, colour, age and collision response from its type and seed. A
 * property is the type's current value plus a variation scaled by a random number that depends
 * only on the seed, so a particle keeps its individual offset while the type's values change.
 * seedDraws caches those numbers, and the property getters and updateParticleColourAndSize read
 * them. The time step, sub-step duration and iteration limit are shared state that must be set
 * before ageing or moving particles.
 */
#include "particles/zr_spark_particle.h"

#include <cmath>
#include <limits>

#include "framework/zr_random.h"
#include "obstacles/zr_obstacle.h"
#include "particles/zr_spark_state.h"
#include "particles/zr_spark_type.h"

CSparkParticle::CSparkParticle()
    : moveVelocity(0.0f, 0.0f, 0.0f), seed(0), type(nullptr), age(0.0f), lifetime(0.0f) {
    position.setZero();
    velocity.setZero();
    particleId = -1;
    colour.clear();
    size = 0.0f;
}

namespace {

// Used for particles without a type, so the getters need no null test of their own; their
// variation is 0 as well.
const SparkTypeFrameRow kNoTypeRow{};

const SparkTypeFrameRow& typeValues(const CSparkParticle& p) {
    return p.type ? p.type->currentValues() : kNoTypeRow;
}
float typeVariation(const CSparkParticle& p, int index) {
    return p.type ? p.type->variation(index) : 0.0f;
}

// The type value plus (2r - 1) x the variation, r from a stream started at seed + offset.
float drawProperty(const CSparkParticle& p, float value, int variationIndex, int slot) {
    // The slot already holds 2r - 1. A value of 2, a variation of 0.5 and r = 0.25 give 2 - 0.5 x
    // 0.5 = 1.75.
    return value + p.seedDraws()[slot] * typeVariation(p, variationIndex);
}

// 2r - 1 for the first draw of the stream started at seed + offset.
float firstDraw(int32_t seed, int32_t offset) {
    int32_t state = ran0Seed(seed, offset);
    return 2.0f * ran0(state) - 1.0f;
}
float floored(float v) {
    // A NaN fails the comparison and also becomes the floor.
    return v > kSparkPropertyFloor ? v : kSparkPropertyFloor;
}
float dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

const float* CSparkParticle::seedDraws() const {
    // The numbers are drawn again only when the seed differs from the one they were made for, so
    // assigning a new seed is enough to refresh them.
    if (!drawn_ || drawnSeed_ != seed) {
        int32_t state = ran0Seed(seed, kSparkColourOffset);
        // These slots take consecutive numbers of one stream, so their enum order decides which
        // property gets which number. The slots after the loop each start a stream of their own
        // and do not affect one another.
        for (int k = DRAW_HUE; k <= DRAW_SIZE; ++k) {
            draws_[k] = 2.0f * ran0(state) - 1.0f;
        }
        draws_[DRAW_MASS] = firstDraw(seed, kSparkMassOffset);
        draws_[DRAW_AIR_FRICTION] = firstDraw(seed, kSparkAirFrictionOffset);
        draws_[DRAW_ELECTRIC] = firstDraw(seed, kSparkElectricOffset);
        draws_[DRAW_MAGNETIC] = firstDraw(seed, kSparkMagneticOffset);
        draws_[DRAW_COLLISION_FRICTION] = firstDraw(seed, kSparkCollisionFrictionOffset);
        draws_[DRAW_ELASTICITY] = firstDraw(seed, kSparkElasticityOffset);
        drawnSeed_ = seed;
        drawn_ = true;
    }
    return draws_;
}

float sparkMass(const CSparkParticle& p) {
    return floored(drawProperty(p, typeValues(p).mass, VAR_MASS, CSparkParticle::DRAW_MASS));
}
float sparkAirFriction(const CSparkParticle& p) {
    // There is no floor here, so a variation larger than the value can turn the friction negative:
    // 0.25 with variation 0.5 and a slot of -1 gives -0.25.
    return drawProperty(p, typeValues(p).airFriction, VAR_AIR_FRICTION,
                        CSparkParticle::DRAW_AIR_FRICTION);
}
float sparkElectric(const CSparkParticle& p) {
    return drawProperty(p, typeValues(p).electric, VAR_ELECTRIC, CSparkParticle::DRAW_ELECTRIC);
}
float sparkMagnetic(const CSparkParticle& p) {
    return floored(
        drawProperty(p, typeValues(p).magnetic, VAR_MAGNETIC, CSparkParticle::DRAW_MAGNETIC));
}
float sparkCollisionFriction(const CSparkParticle& p) {
    return drawProperty(p, typeValues(p).collisionFriction, VAR_COLLISION_FRICTION,
                        CSparkParticle::DRAW_COLLISION_FRICTION);
}
float sparkElasticity(const CSparkParticle& p) {
    return floored(
        drawProperty(p, typeValues(p).elasticity, VAR_ELASTICITY, CSparkParticle::DRAW_ELASTICITY));
}
float sparkSpeedMin(const CSparkParticle& p) {
    return typeValues(p).speedMin;
}
float sparkSpeedMax(const CSparkParticle& p) {
    return typeValues(p).speedMax;
}

// ---- Colour ----

void sparkRgbToHls(float r, float g, float b, float& h, float& l, float& s) {
    const float mx = std::fmax(r, std::fmax(g, b));
    const float mn = std::fmin(r, std::fmin(g, b));
    l = (mx + mn) / 2.0f;
    // Grey has no hue, and returning here keeps d from being a zero divisor below.
    if (mx == mn) {
        h = 0.0f;
        s = 0.0f;
        return;
    }
    const float d = mx - mn;
    s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    float hue;
    if (r == mx) {
        hue = (g - b) / d;
    } else if (g == mx) {
        hue = 2.0f + (b - r) / d;
    } else {
        hue = 4.0f + (r - g) / d;
    }
    hue *= 60.0f;
    // Colours between magenta and red come out negative: r = 1, g = 0, b = 0.5 gives -30 degrees,
    // which becomes 330.
    if (hue < 0.0f) {
        hue += 360.0f;
    }
    h = hue / 360.0f;
}

float sparkHueChannel(float m1, float m2, float hue) {
    // Only one turn is corrected, which is enough for a hue of 0 to 360 shifted by 120 either way.
    if (hue > 360.0f) {
        hue -= 360.0f;
    } else if (hue < 0.0f) {
        hue += 360.0f;
    }
    // The channel rises from m1 to m2 over 60 degrees, holds until 180, falls until 240 and then
    // stays at m1. With m1 = 0 and m2 = 1 a hue of 30 gives 0.5.
    if (hue < 60.0f) {
        return m1 + (m2 - m1) * hue / 60.0f;
    }
    if (hue < 180.0f) {
        return m2;
    }
    if (hue < 240.0f) {
        return m1 + (m2 - m1) * (240.0f - hue) / 60.0f;
    }
    return m1;
}

void sparkHlsToRgb(float h, float l, float s, float& r, float& g, float& b) {
    // m2 is the largest channel and m1 the smallest, with l halfway between. For h = 0, l = 0.25,
    // s = 1 they are 0.5 and 0, giving red 0.5 and no green or blue.
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    if (s == 0.0f) {
        r = g = b = l;
        return;
    }
    const float hue = h * 360.0f;
    r = sparkHueChannel(m1, m2, hue + 120.0f);
    g = sparkHueChannel(m1, m2, hue);
    b = sparkHueChannel(m1, m2, hue - 120.0f);
}

uint8_t sparkColourByte(float c) {
    if (c > 1.0f) {
        return 255;
    }
    // A NaN lands here too and becomes 0, so the cast below sees only 0 to 1. It truncates: 0.5
    // becomes 127.
    if (!(c >= 0.0f)) {
        return 0;
    }
    return static_cast<uint8_t>(c * 255.0f);
}

void updateParticleColourAndSize(CSparkParticle& p) {
    if (p.type == nullptr) {
        return;
    }
    const SparkTypeFrameRow& row = p.type->currentValues();
    const float* var = p.type->variations();
    const float* d = p.seedDraws();
    float h, l, s;
    p.type->currentHls(h, l, s);
    // The variation is added in hue, lightness and saturation; channels that leave 0 to 1 are
    // clamped when converted to bytes.
    h += d[CSparkParticle::DRAW_HUE] * var[VAR_HUE];
    l += d[CSparkParticle::DRAW_LIGHTNESS] * var[VAR_LIGHTNESS];
    s += d[CSparkParticle::DRAW_SATURATION] * var[VAR_SATURATION];
    float r, g, b;
    sparkHlsToRgb(h, l, s, r, g, b);
    p.colour.r = sparkColourByte(r);
    p.colour.g = sparkColourByte(g);
    p.colour.b = sparkColourByte(b);
    p.colour.a = sparkColourByte(row.alpha + d[CSparkParticle::DRAW_ALPHA] * var[VAR_ALPHA]);
    const float size = row.size + d[CSparkParticle::DRAW_SIZE] * var[VAR_SIZE];
    p.size = size < 0.0f ? 0.0f : size;
}

// ---- Age ----

int ageInFrames(const CSparkParticle& p) {
    const float dt = sparkCurrentTimeStep();
    if (!(dt > 0.0f)) {
        return 0;
    }
    const float frames = p.age / dt;
    // Bounded so that the conversion is defined for any age.
    constexpr float kLimit = 2147483520.0f;
    // A NaN also fails this comparison and yields 0, while a hugely negative age yields the lower
    // bound. Ordinary ages are truncated: 2.5 steps count as 2 frames.
    if (!(frames > -kLimit)) {
        return frames < 0.0f ? -static_cast<int>(kLimit) : 0;
    }
    return frames < kLimit ? static_cast<int>(frames) : static_cast<int>(kLimit);
}

bool ageParticle(CSparkParticle& p, size_t position) {
    p.age += sparkCurrentTimeStep();
    // The comparison is strict, so a particle whose age equals its lifetime still lives. With a
    // step of 0.25 and a lifetime of 1 it dies on the fifth call.
    if (p.age > p.lifetime) {
        if (p.type) {
            p.type->addDeadParent(p);
        }
        return false;
    }
    if (p.type && p.type->hasContinuousLinks()) {
        // A living parent is recorded by its position, which is meaningful only while the particle
        // keeps that place in the list.
        p.type->addLivingParent(position);
    }
    return true;
}

// ---- Collision sub-step ----

void CSparkParticle::moveWithCollisions(const std::vector<std::unique_ptr<CObstacle>>& obstacles) {
    if (age <= 0.0f) {
        // Emitted in this frame: it starts inside the frame and is not tested.
        position += moveVelocity * sparkSubstepDuration;
        return;
    }
    bool hit = false;
    int count = 0;
    ObstacleContacts contacts;
    size_t j = 0;
    while (j < obstacles.size()) {
        CObstacle* obstacle = obstacles[j].get();
        if (obstacle == nullptr ||
            !obstacle->detect(kDetectStandard, position, moveVelocity, 0.0f, 0, contacts) ||
            contacts.empty()) {
            ++j;
            continue;
        }
        const ObstacleContact& c = contacts.front();
        // The bounce is worked out relative to the surface, whose velocity is added back
        // afterwards, so a moving obstacle carries its motion over to the particle.
        CVector3 rel = moveVelocity;
        if (c.moving) {
            rel -= c.surfaceVelocity;
        }
        const CVector3& n = c.facingNormal;
        CVector3 vn = n * dot(rel, n);
        CVector3 vt = rel - vn;
        // With n = (0, 1, 0), rel = (3, -4, 0) splits into vt = (3, 0, 0) and vn = (0, -4, 0). If
        // both products are 0.5, they become (1.5, 0, 0) and (0, 2, 0). The split needs a normal
        // of unit length.
        vt *= 1.0f - sparkCollisionFriction(*this) * c.friction;
        vn *= -(sparkElasticity(*this) * c.bounce);
        moveVelocity = vn + vt;
        if (c.moving) {
            moveVelocity += c.surfaceVelocity;
        }
        hit = true;
        ++count;
        // A bounce can send the particle into an obstacle already passed, so the search restarts
        // from the first. Once the limit is reached it only moves forward, which guarantees an
        // end: with a limit of 3, two hits restart and later ones advance.
        j = count < sparkCollisionIterations ? 0 : j + 1;
    }
    position += moveVelocity * sparkSubstepDuration;
    // Without a hit, velocity stays as it was, since moveVelocity is the one used for the
    // sub-step.
    if (hit) {
        velocity = moveVelocity;
    }
}
