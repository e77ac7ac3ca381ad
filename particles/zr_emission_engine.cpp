/*
 * Emits a source's new particles for one time step. emitFromSource samples the emitter's placement
 * at both ends of the step, collects it with the source's and type's values in an EmissionFrame,
 * and passes that to the object or the analytic shape emitter. The helpers here turn random draws
 * into a birth moment, a cone velocity and a position, and writeParticle stores the result. They
 * all draw from the one random state in the frame, so changing the number or order of draws
 * changes every later particle.
 */
#include "particles/zr_emission_engine.h"

#include <cmath>
#include <vector>

#include "framework/zr_random.h"
#include "particles/zr_emitter_shapes.h"
#include "particles/zr_object_emitter.h"
#include "particles/zr_spark_emission.h"
#include "particles/zr_spark_state.h"
#include "saa.h"

namespace {

constexpr double kAxisEps = 1e-4;
constexpr double kVelocityEps = 1e-6;

// Evaluates the element at t and reads its world matrix, its world rotation angles and their
// rotation matrix; host failures leave the identity and zero angles.
void samplePlacement(const SAA_Scene* scene, const SAA_Elem& elem, float t, Matrix4& m,
                     CVector3& rot, Matrix4& r) {
    setIdentity(m);
    setIdentity(r);
    rot.setZero();
    // The element must be evaluated at t before its matrix and angles are read, or they would
    // belong to another time.
    SAA_updatelistEvalElement(scene, &elem, t);
    SAA_modelGetMatrix(scene, &elem, SAA_GLOBAL, m);
    SAA_modelGetRotation(scene, &elem, SAA_GLOBAL, &rot.x, &rot.y, &rot.z);
    SAA_matrixCreateXYZRotation(rot.x, rot.y, rot.z, r);
}

// The source's own axis at t: +Y turned with the element's world rotation.
CVector3 sourceAxisAt(const SAA_Scene* scene, const SAA_Elem& elem, float t) {
    CVector3 rot(0, 0, 0);
    Matrix4 r;
    setIdentity(r);
    SAA_updatelistEvalElement(scene, &elem, t);
    SAA_modelGetRotation(scene, &elem, SAA_GLOBAL, &rot.x, &rot.y, &rot.z);
    SAA_matrixCreateXYZRotation(rot.x, rot.y, rot.z, r);
    return place(CVector3(0, 1, 0), r);
}

}  // namespace

// ---- Per-particle terms ----

float drawBirth(EmissionFrame& e, int32_t& seed) {
    const float f = ran0(e.state());
    // The seed reuses the birth draw and costs no extra random number. A draw of 0.25 gives
    // 250000000, and even a draw of 1 fits in 32 bits.
    seed = static_cast<int32_t>(static_cast<double>(f) * 1.0e9);
    return f;
}

float drawSpread(EmissionFrame& e) {
    const float u = ran0(e.state());
    // Maps u from 0..1 to +1..-1 times the variation: spread 10 with variation 4 and u 0.25 gives
    // 12. A negative result becomes 0.
    const float spread = e.row.spread + (1.0f - 2.0f * u) * e.source->variations()[SVAR_SPREAD];
    return spread < 0.0f ? 0.0f : spread;
}

float drawSpeed(EmissionFrame& e) {
    const float u = ran0(e.state());
    // Unlike spread and inheritance, speed has no floor at 0: a negative value sends the particle
    // against its cone direction.
    return e.row.speed + (1.0f - 2.0f * u) * e.source->variations()[SVAR_SPEED];
}

float drawInherit(EmissionFrame& e) {
    const float u = ran0(e.state());
    const float inherit =
        e.row.inheritVelocity + (1.0f - 2.0f * u) * e.source->variations()[SVAR_INHERIT_VELOCITY];
    return inherit < 0.0f ? 0.0f : inherit;
}

float clampSpeedScalar(float speed, const SparkTypeFrameRow& values) {
    const float sign = speed < 0.0f ? -1.0f : 1.0f;
    // Raises a slow speed to the minimum but keeps its direction: with a minimum of 1, -0.2
    // becomes -1, and 0 counts as positive.
    if (std::fabs(speed) < values.speedMin) {
        return values.speedMin * sign;
    }
    if (speed > values.speedMax) {
        return values.speedMax * sign;
    }
    return speed;
}

CVector3 unitOr(const CVector3& v, const CVector3& fallback) {
    const float length = v.length();
    // A vector this short has no usable direction. The fallback is returned as given, not
    // normalized.
    if (static_cast<double>(length) > kAxisEps) {
        return v * (1.0f / length);
    }
    return fallback;
}

CVector3 blendAxis(float f, const CVector3& axis0, const CVector3& axis1,
                   const CVector3& fallback) {
    // f weights the start axis, so f = 1 gives axis0 and f = 0 gives axis1. Opposite axes cancel
    // at f = 0.5 and yield the fallback.
    return unitOr(f * axis0 + (1.0f - f) * axis1, fallback);
}

CVector3 coneVelocity(EmissionFrame& e, const CVector3& axis, float spread, float speed) {
    return sparkConeDirection(axis, spread, e.state()) * speed;
}

void clampVelocity(CVector3& v, const CVector3& axis, const SparkTypeFrameRow& values) {
    const float length = v.length();
    if (length > values.speedMax) {
        v = v * (values.speedMax / length);
    } else if (length < values.speedMin) {
        // A velocity near zero cannot be scaled up, so the axis supplies the direction. It must
        // have unit length for the result to have the minimum speed.
        if (static_cast<double>(length) > kVelocityEps) {
            v = v * (values.speedMin / length);
        } else {
            v = axis * values.speedMin;
        }
    }
}

void writeParticle(EmissionFrame& e, int32_t seed, const CVector3& position,
                   const CVector3& velocity) {
    const float u = ran0(e.state());
    // Drawn before a particle is requested, so the random sequence advances equally when none is
    // available. Lifetime 2 with variation 0.4 and u 0.75 gives 2.2.
    const float lifetime = e.values.lifetime + (2.0f * u - 1.0f) * e.variations[VAR_LIFETIME];
    CSparkParticle* s = e.type->takeNewParticle(*e.particles);
    if (s == nullptr) {
        return;
    }
    const float vel[3] = {velocity.x, velocity.y, velocity.z};
    s->CParticleBase::setState(position, vel);
    // The id advances only here, after a particle was obtained, so a failed request leaves no gap
    // in the ids.
    initNewParticle(*s, (*e.nextId)++, e.type, seed, lifetime);
}

SampledBirth beginSampled(EmissionFrame& e) {
    SampledBirth b;
    b.f = drawBirth(e, b.seed);
    b.spread = drawSpread(e);
    b.speed = clampSpeedScalar(drawSpeed(e), e.values);
    return b;
}

void finishSampled(EmissionFrame& e, const SampledBirth& b, const CVector3& q0, const CVector3& q1,
                   CVector3 v, const CVector3& axis) {
    if (e.inherit) {
        const float inherit = drawInherit(e);
        const CVector3 w = e.dt > 0.0f ? (q1 - q0) / e.dt : CVector3(0, 0, 0);
        v += w * inherit;
    }
    clampVelocity(v, axis, e.values);
    // f is the share of the step the particle still lives through. With f 0.25 and dt 0.04 it is
    // set back by 0.03 of travel, so adding a full step of v leaves it 0.01 past its birth point.
    const float back = (1.0f - b.f) * e.dt;
    const CVector3 position = b.f * q0 + (1.0f - b.f) * q1 - v * back;
    writeParticle(e, b.seed, position, v);
}

// ---- Family A: fixed points ----

void emitFromPoints(EmissionFrame& e, int n, const CVector3* points, const CVector3* axes0,
                    const CVector3* axes1) {
    if (n <= 0 || points == nullptr) {
        return;
    }
    // Per-point axes count only when both ends of the step are given; otherwise the frame's common
    // axes apply.
    const bool perPoint = axes0 != nullptr && axes1 != nullptr;
    std::vector<CVector3> q0(static_cast<size_t>(n)), q1(static_cast<size_t>(n)),
        w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        q0[i] = place(points[i], e.m0);
        q1[i] = place(points[i], e.m1);
        w[i] = e.inherit && e.dt > 0.0f ? (q1[i] - q0[i]) / e.dt : CVector3(0, 0, 0);
    }
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        int32_t seed = 0;
        const float f = drawBirth(e, seed);
        int i = static_cast<int>(ran0(e.state()) * static_cast<float>(n));
        // ran0 may give exactly 1.
        i = i < 0 ? 0 : (i >= n ? n - 1 : i);
        const float spread = drawSpread(e);
        // Drawn even when inheritance is off, so the speed and cone draws keep their place in the
        // random sequence.
        const float inherit = drawInherit(e);
        const float speed = drawSpeed(e);
        const CVector3 axis =
            perPoint ? blendAxis(f, axes0[i], axes1[i], axes1[i]) : blendAxis(f, e.a0, e.a1, e.a1);
        CVector3 v = coneVelocity(e, axis, spread, speed);
        if (e.inherit) {
            v += w[i] * inherit;
        }
        clampVelocity(v, axis, e.values);
        const float back = (1.0f - f) * e.dt;
        const CVector3 position = f * q0[i] + (1.0f - f) * q1[i] - (v - w[i]) * back;
        writeParticle(e, seed, position, v);
    }
}

// ---- The engine ----

int emitFromSource(CSparkSource& source, SparkParticleList& particles, int& nextId, int frame,
                   bool quiet) {
    // Comes before the emitter test below, so that test sees the state the parent check leaves.
    if (source.shape() == SHAPE_OBJECT) {
        checkObjectParent(source);
    }
    CSparkParticleType* type = source.emittedSparkType();
    if (type == nullptr || !source.hasEmitter() || source.scene == nullptr) {
        return nextId;
    }
    EmissionFrame e;
    e.source = &source;
    e.type = type;
    e.particles = &particles;
    e.nextId = &nextId;
    e.scene = source.scene;
    SAA_frame2Seconds(e.scene, frame - 1, &e.t0);
    e.dt = sparkCurrentTimeStep();
    e.t1 = e.t0 + e.dt;
    const SAA_Elem emitter = source.emitterElement();

    // A renderer hides the emitter; it must be visible to be sampled.
    const bool showForEmission = quiet && !source.showEmitter;
    // The matching hide is at the end of the function. A return added in between would leave the
    // emitter visible in the render.
    if (showForEmission) {
        SAA_modelSetNodeVisibility(e.scene, &emitter, SAA_TRUE);
    }

    samplePlacement(e.scene, emitter, e.t0, e.m0, e.rot0, e.r0);
    samplePlacement(e.scene, emitter, e.t1, e.m1, e.rot1, e.r1);
    // The source axis follows the source's own element, the normal follows the emitter's. Other
    // sub-modes leave the frame's axes as they were initialized.
    if (source.subMode() == DIRECTION_SOURCE_AXIS) {
        e.a0 = sourceAxisAt(e.scene, source.element, e.t0);
        e.a1 = sourceAxisAt(e.scene, source.element, e.t1);
    } else if (source.subMode() == DIRECTION_NORMAL) {
        e.a0 = place(CVector3(0, 1, 0), e.r0);
        e.a1 = place(CVector3(0, 1, 0), e.r1);
    }

    e.row = source.sourceFrameRow(frame);
    // Must precede currentValues, which is read for this frame right after.
    type->evaluateTypeValues(frame, 0);
    e.values = type->currentValues();
    e.variations = type->variations();
    // A variation alone is enough: base 0 with variation 0.2 still draws shares up to 0.2.
    e.inherit = e.row.inheritVelocity > 0.0f || source.variations()[SVAR_INHERIT_VELOCITY] > 0.0f;
    e.count = source.frameCount();

    if (source.shape() == SHAPE_OBJECT) {
        emitFromObject(e);
    } else {
        emitFromAnalyticShape(e);
    }

    if (showForEmission) {
        SAA_modelSetNodeVisibility(e.scene, &emitter, SAA_FALSE);
    }
    return nextId;
}
