// The small operations every emission of the particle system uses: random directions drawn
// from a stream the caller owns, and the start of a newly emitted particle.
#pragma once

#include <cstdint>

#include "framework/zr_vector.h"
#include "particles/zr_spark_particle.h"

// A unit vector perpendicular to the unit axis: the cross product of the axis with a random
// vector (three draws x, y, z), drawn again while it is not longer than 1e-7. An axis not
// longer than 1e-7 has no perpendicular; it gets a random unit direction instead.
CVector3 sparkPerpendicular(const CVector3& axis, int32_t& state);
// A random direction within the cone of that angle (radians) around the unit axis, at angle
// angle x sqrt(u) from it, so denser towards the rim than a uniform angle would give.
CVector3 sparkConeDirection(const CVector3& axis, float angle, int32_t& state);
// Sets id, type, seed and lifetime, nothing else.
void initNewParticle(CSparkParticle& p, int id, CSparkParticleType* type, int32_t seed,
                     float lifetime);
