// CSphereShape: a sphere with a frame turned with its model, for the sphere obstacle and as
// the bounding part of the mesh shape.
#pragma once

#include "framework/zr_vector.h"
#include "obstacles/zr_geom.h"

class CSphereShape {
public:
    CVector3 centre{0, 0, 0};
    CVector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};       // the frame in world space
    CVector3 localAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // before turning
    float radiusSquared = 0.0f;
    float radius = 0.0f;

    CSphereShape() = default;
    CSphereShape(const CSphereShape&) = default;
    CSphereShape& operator=(const CSphereShape&) = default;
    virtual ~CSphereShape() = default;

    // (latitude, longitude in radians, radius fraction) to world.
    virtual bool anglesToWorld(CVector3& world, const CVector3& surface) const;
    // World to (latitude, longitude, distance / radius); the fraction is 0 for a sphere
    // without radius.
    virtual bool worldToAngles(CVector3& surface, const CVector3& world) const;
    // Each local axis taken as a point times the matrix.
    virtual bool transformAxes(const Matrix4& m);
    void resetAxes();

    // Strictly inside (squared distance below radiusSquared).
    bool contains(const CVector3& p) const;
    bool containsWithMargin(const CVector3& p, float margin) const;
    // The first root t of |p + t d - centre| = radius, without range tests; n := the unit
    // normal there.
    float entryParameter(const CVector3& p, const CVector3& d, CVector3& n) const;
    // The crossing of p .. p + d: the entry from outside, the exit from inside; -1 when the
    // line misses or the crossing lies beyond the end (a negative t is returned as it is).
    float crossingParameter(const CVector3& p, const CVector3& d, CVector3& n) const;
    // Signed distance from the surface (negative inside), with the surface point and normal.
    float surfaceDistance(const CVector3& p, CVector3& q, CVector3& n) const;
};
