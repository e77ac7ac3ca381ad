/*
 * Draws random directions from a stream whose state the caller passes in, and starts new
 * particles. sparkConeDirection builds on sparkPerpendicular, and both advance that state.
 */
#include "particles/zr_spark_emission.h"

#include <cmath>

#include "framework/zr_random.h"

namespace {

constexpr float kPerpendicularEps = 1e-7f;

CVector3 drawSymmetric(int32_t& state) {
    CVector3 r;
    r.x = 2.0f * ran0(state) - 1.0f;
    r.y = 2.0f * ran0(state) - 1.0f;
    r.z = 2.0f * ran0(state) - 1.0f;
    return r;
}

}  // namespace

CVector3 sparkPerpendicular(const CVector3& axis, int32_t& state) {
    // A zero axis would make every cross product vanish and the draw never end.
    if (!(axis.length() > kPerpendicularEps)) {
        CVector3 r(0.0f, 0.0f, 0.0f);
        while (!(r.length() > kPerpendicularEps)) {
            r = drawSymmetric(state);
        }
        r.normalize(kPerpendicularEps);
        return r;
    }
    CVector3 p(0.0f, 0.0f, 0.0f);
    float length = -1.0f;
    // A random vector nearly parallel to the axis gives a cross product too short to normalise, so
    // it is drawn again.
    while (length <= kPerpendicularEps) {
        const CVector3 r = drawSymmetric(state);
        p = axis.cross(r);
        length = p.length();
    }
    p.normalize(kPerpendicularEps);
    return p;
}

CVector3 sparkConeDirection(const CVector3& axis, float angle, int32_t& state) {
    const CVector3 p = sparkPerpendicular(axis, state);
    // An angle of 0.5 and a draw of 0.25 give phi = 0.25. The result has unit length because p is
    // perpendicular to the unit axis.
    const float phi = std::sqrt(ran0(state)) * angle;
    return axis * std::cos(phi) + p * std::sin(phi);
}

void initNewParticle(CSparkParticle& p, int id, CSparkParticleType* type, int32_t seed,
                     float lifetime) {
    p.setId(id);
    p.setType(type);
    p.seed = seed;
    p.lifetime = lifetime;
}
