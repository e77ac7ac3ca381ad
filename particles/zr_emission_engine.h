// The emission engine: a source fills the particles it creates in a frame, each born at its
// own moment inside the frame on the moving emitter, with its velocity, id, seed and
// lifetime. The shapes' sampling lives in zr_emitter_shapes and zr_object_emitter; the
// terms every shape shares live here.
#pragma once

#include <cstdint>

#include "framework/zr_cumulative.h"
#include "framework/zr_vector.h"
#include "obstacles/zr_geom.h"
#include "particles/zr_spark_particle_list.h"
#include "particles/zr_spark_source.h"
#include "particles/zr_spark_type.h"

// Fills the source's frame count of particles of its emitted type into the blanks the frame
// driver inserted for that type. nextId is advanced past the ids given; the result is the
// next id. Quiet (the host renders) shows a hidden emitter while it is sampled.
int emitFromSource(CSparkSource& source, SparkParticleList& particles, int& nextId, int frame,
                   bool quiet);


// What one emission call holds: the frame's times, the emitter's placement at both ends of
// the frame, the source axes and the values of the source row and of the type.
struct EmissionFrame {
    CSparkSource* source = nullptr;
    CSparkParticleType* type = nullptr;
    SparkParticleList* particles = nullptr;
    int* nextId = nullptr;
    const SAA_Scene* scene = nullptr;
    float t0 = 0.0f, t1 = 0.0f, dt = 0.0f;
    Matrix4 m0{}, m1{};  // the emitter's world matrices at t0 and t1
    Matrix4 r0{}, r1{};  // rotation matrices of its world rotation angles at t0 and t1
    CVector3 rot0{0, 0, 0}, rot1{0, 0, 0};
    CVector3 a0{0, 1, 0}, a1{0, 1, 0};  // source axes at t0 and t1
    SparkSourceFrameRow row;
    SparkTypeFrameRow values;           // the type's current values at age 0
    const float* variations = nullptr;  // the type's variations
    bool inherit = false;
    int count = 0;  // particles to fill

    int32_t& state() { return source->generatorState(); }
    bool subModeNormal() const { return source->subMode() == DIRECTION_NORMAL; }
    // Whether another blank of the type waits to be filled.
    bool roomLeft() const { return type->newParticlesLeft() > 0; }
};

// The draws that open every sampled particle: birth fraction and seed, spread, speed (with
// the scalar clamp when asked).
struct SampledBirth {
    float f = 1.0f;
    int32_t seed = 0;
    float spread = 0.0f;
    float speed = 0.0f;
};

// Birth fraction f (1 born at t0, 0 at t1) and its seed.
float drawBirth(EmissionFrame& e, int32_t& seed);
float drawSpread(EmissionFrame& e);
float drawSpeed(EmissionFrame& e);
float drawInherit(EmissionFrame& e);
// |speed| raised to SPEED_MIN, or a speed above SPEED_MAX lowered to it, sign kept.
float clampSpeedScalar(float speed, const SparkTypeFrameRow& values);
// f A0 + (1 - f) A1, unit; the fallback when that is not longer than 1e-4.
CVector3 blendAxis(float f, const CVector3& axis0, const CVector3& axis1, const CVector3& fallback);
// The unit vector of v, or the fallback when v is not longer than 1e-4.
CVector3 unitOr(const CVector3& v, const CVector3& fallback);
// A direction within the spread around the axis, times the speed.
CVector3 coneVelocity(EmissionFrame& e, const CVector3& axis, float spread, float speed);
// |v| lowered to SPEED_MAX or raised to SPEED_MIN; a velocity too short to scale becomes
// the axis times SPEED_MIN.
void clampVelocity(CVector3& v, const CVector3& axis, const SparkTypeFrameRow& values);
// Draws the lifetime and fills the next blank of the type; nextId advances.
void writeParticle(EmissionFrame& e, int32_t seed, const CVector3& position,
                   const CVector3& velocity);

// f, seed, spread and the speed with the scalar clamp.
SampledBirth beginSampled(EmissionFrame& e);
// The common end of a sampled particle born between q0 (at t0) and q1 (at t1), both in
// world coordinates: the inherited emitter velocity, the vector clamp, the position at the
// frame's start and the write.
void finishSampled(EmissionFrame& e, const SampledBirth& b, const CVector3& q0, const CVector3& q1,
                   CVector3 v, const CVector3& axis);

// Emission from n fixed points in the emitter's own coordinates. Per-point axes at t0 and t1
// (world directions) are given together or not at all. Without points nothing is emitted.
void emitFromPoints(EmissionFrame& e, int n, const CVector3* points, const CVector3* axes0,
                    const CVector3* axes1);

// A point or direction times a host matrix.
inline CVector3 place(const CVector3& p, const Matrix4& m) {
    return transformPoint(p, m);
}
