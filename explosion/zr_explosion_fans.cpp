/*
 * Samples a scene model into a cylinder of air (origin, axis, length, strength, radius) and
 * computes the push at a point from those stored fields alone, so update has to run for a frame
 * before its forces are asked for.
 */
#include "explosion/zr_explosion_fans.h"

#include <algorithm>

void ExplosionFan::setFromMatrix(const SAA_Matrix m, const CVector3& scaling) {
    origin.set(m[3][0], m[3][1], m[3][2]);
    length = scaling.x;
    strength = scaling.y;
    radius = scaling.z;
    // The matrix row carries the length, so dividing takes it out again: a row of (4, 0, 0) with
    // length 4 gives the axis (1, 0, 0).
    const float inv = 1.0f / std::max(length, kExplosionFanMinLength);
    axis.set(inv * m[0][0], inv * m[0][1], inv * m[0][2]);
}

bool ExplosionFan::update(int frame) {
    SAA_Time t = 0;
    bool answered = SAA_frame2Seconds(scene, frame, &t) == SAA_SUCCESS;
    // Each call stands left of && so that it still runs after an earlier refusal.
    answered = SAA_updatelistEvalElement(scene, &model, t) == SAA_SUCCESS && answered;
    SAA_Matrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    answered = SAA_modelGetDeformationMatrix(scene, &model, m) == SAA_SUCCESS && answered;
    float sx = 1, sy = 0, sz = 0;
    answered = SAA_modelGetScaling(scene, &model, 1, &sx, &sy, &sz) == SAA_SUCCESS && answered;
    setFromMatrix(m, CVector3(sx, sy, sz));
    return answered;
}

CVector3 explosionFanForce(const ExplosionFan& fan, const CVector3& p) {
    const CVector3 zero(0, 0, 0);
    // 0/0 in the fall-off otherwise.
    if (!(fan.length > kExplosionFanMinLength)) {
        return zero;
    }
    const CVector3 d = p - fan.origin;
    const float t = d.x * fan.axis.x + d.y * fan.axis.y + d.z * fan.axis.z;
    if (t < 0 || t > fan.length) {
        return zero;
    }
    const CVector3 q = d - t * fan.axis;
    if (q.length() > fan.radius) {
        return zero;
    }
    // Full strength at the origin, falling to zero at the far end: strength 2, length 4 and t 1
    // give 1.5.
    const float g = (1.0f - t / fan.length) * fan.strength;
    return g * fan.axis;
}
