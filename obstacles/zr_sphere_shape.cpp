/*
 * Geometry of a sphere with its own frame: conversion between surface angles and world points,
 * inside tests, and intersection with a moving point. The angles are measured against axes, which
 * transformAxes derives from localAxes, while the intersections use only the centre and radius.
 * radius and radiusSquared are stored separately and must be kept in step.
 */
#include "obstacles/zr_sphere_shape.h"

#include <algorithm>
#include <cmath>

bool CSphereShape::anglesToWorld(CVector3& world, const CVector3& surface) const {
    // axes[1] is the pole. With radius 2, angles (0, pi/2) and fraction 1 the result is centre + 2
    // * axes[2].
    const float g = radius * surface.z;
    const float cl = std::cos(surface.x), sl = std::sin(surface.x);
    world = centre + (g * cl * std::cos(surface.y)) * axes[0] + (g * sl) * axes[1] +
            (g * cl * std::sin(surface.y)) * axes[2];
    return true;
}

bool CSphereShape::worldToAngles(CVector3& surface, const CVector3& world) const {
    CVector3 v = world - centre;
    const float len = v.length();
    surface.z = radius > 0.0f ? len / radius : 0.0f;
    if (!(len > 1e-6f)) {
        surface.x = 0.0f;
        surface.y = 0.0f;
        return true;
    }
    v /= len;
    // Rounding can carry the sines just past 1; asin would then give NaN.
    const float s = std::clamp(dot3(v, axes[1]), -1.0f, 1.0f);
    surface.x = std::asin(s);
    const float c = std::sqrt(std::max(0.0f, 1.0f - s * s));
    // At a pole the longitude is undefined and the division by c would blow up, so it is set to 0.
    if (!(c > 1e-6f)) {
        surface.y = 0.0f;
        return true;
    }
    float y = std::asin(std::clamp(dot3(v, axes[2]) / c, -1.0f, 1.0f));
    // asin covers only the half facing axes[0]. The other half is mirrored, so the direction
    // -axes[0] gives pi - 0 = pi, and longitudes run from -pi/2 to 3 pi/2.
    if (dot3(v, axes[0]) < 0.0f) {
        y = 3.1415927f - y;
    }
    surface.y = y;
    return true;
}

bool CSphereShape::transformAxes(const Matrix4& m) {
    for (int k = 0; k < 3; ++k) {
        // Starting from localAxes keeps repeated calls from adding up their turns.
        axes[k] = transformPoint(localAxes[k], m);
    }
    return true;
}

void CSphereShape::resetAxes() {
    const CVector3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        axes[k] = unit[k];
        localAxes[k] = unit[k];
    }
}

bool CSphereShape::contains(const CVector3& p) const {
    return lengthSquared3(p - centre) < radiusSquared;
}

bool CSphereShape::containsWithMargin(const CVector3& p, float margin) const {
    return std::sqrt(lengthSquared3(p - centre)) < radius + margin;
}

float CSphereShape::entryParameter(const CVector3& p, const CVector3& d, CVector3& n) const {
    const CVector3 w = centre - p;
    // The floor avoids a division by zero for a point at rest, whose normal then simply points
    // from the centre through p.
    const float a = std::max(lengthSquared3(d), 0.0001f);
    const float f = lengthSquared3(w);
    const float g = dot3(w, d);
    const float disc = g * g - (f - radiusSquared) * a;
    // A line that misses has a negative discriminant. Clamping it to 0 gives the point of closest
    // approach, so a normal still results.
    const float t = (g - std::sqrt(std::max(disc, 0.0f))) / a;
    n = p + t * d - centre;
    n.normalize(1e-8f);
    return t;
}

float CSphereShape::crossingParameter(const CVector3& p, const CVector3& d, CVector3& n) const {
    const CVector3 w = centre - p;
    const float a = std::max(lengthSquared3(d), 0.0001f);
    const float f = lengthSquared3(w);
    const float g = dot3(w, d);
    const float disc = g * g - (f - radiusSquared) * a;
    if (!(disc >= 0.0f)) {
        return -1.0f;
    }
    // For a unit sphere at the origin, p = (-3,0,0) and d = (4,0,0) give t = (12 - 4) / 16 = 0.5.
    // From the centre the same motion exits at t = 4 / 16 = 0.25.
    const float t = f >= radiusSquared ? (g - std::sqrt(disc)) / a : (g + std::sqrt(disc)) / a;
    if (!(t <= 1.0f)) {
        return -1.0f;
    }
    n = p + t * d - centre;
    n.normalize(1e-8f);
    return t;
}

float CSphereShape::surfaceDistance(const CVector3& p, CVector3& q, CVector3& n) const {
    n = p - centre;
    // At the centre itself the floor leaves n zero and q at the centre, not NaN.
    const float len = std::max(n.length(), 1e-8f);
    n /= len;
    q = centre + radius * n;
    return len - radius;
}
