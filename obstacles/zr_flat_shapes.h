// Flat collision shapes: an infinite plane with a local frame, a parallelogram on it (a box
// face) and a triangle with its host vertex indices; and the point-to-segment helpers.
#pragma once

#include <cstdint>

#include "framework/zr_vector.h"
#include "obstacles/zr_geom.h"

// An infinite plane through origin with the in-plane axes uAxis, vAxis and the normal.
// The operations do not normalise the normal: a caller passes a unit normal.
class CPlaneShape {
public:
    CVector3 origin{0, 0, 0};
    CVector3 uAxis{0, 0, 0};
    CVector3 vAxis{0, 0, 0};
    CVector3 normal{0, 0, 0};
    float planeOffset = 0.0f;  // normal . origin

    CPlaneShape() = default;
    CPlaneShape(const CPlaneShape&) = default;
    CPlaneShape& operator=(const CPlaneShape&) = default;
    virtual ~CPlaneShape() = default;

    // t with p + t d on the plane; 1e30 when d is parallel to the plane (|d . normal| < 1e-12).
    float rayParameter(const CVector3& p, const CVector3& d) const;
    // Parameter of the crossing of the segment p .. p + d, in [-0.0001, 1.00001], or -1.
    // One-sided, only a motion against the normal (d . normal <= -1e-6) counts.
    float segmentCrossing(const CVector3& p, const CVector3& d, bool oneSided) const;
    // Stores the three vectors unchanged; vAxis := uAxis x normal.
    CPlaneShape& initFrame(const CVector3& o, const CVector3& n, const CVector3& u);
    // As initFrame with a reproducible axis perpendicular to the normal.
    void initFrameRandom(const CVector3& o, const CVector3& n);
    float signedDistance(const CVector3& p) const { return dot3(normal, p) - planeOffset; }

    virtual bool localToWorld(CVector3& out, const CVector3& local) const;
    virtual bool paramsToWorld(CVector3& out, float a, float b, float c) const;
    virtual bool worldToLocal(CVector3& out, const CVector3& p) const;

    // The foot of p on the plane, given dist, the signed distance of p.
    void projectOntoPlane(const CVector3& p, float dist, CVector3& out) const {
        out = p - dist * normal;
    }
    // -2 when p lies behind the plane, -1 when d does not run against the normal, else the
    // ray parameter of the plane.
    float frontRayParameter(const CVector3& p, const CVector3& d) const;
};

// A parallelogram origin + a lengthU uAxis + b lengthV vAxis, a, b in [0, 1]; the axes are
// unit vectors but need not be orthogonal.
class CRectShape : public CPlaneShape {
public:
    float lengthU = 0.0f;
    float lengthV = 0.0f;
    bool valid = false;

    CRectShape() = default;
    CRectShape(const CRectShape&) = default;
    CRectShape& operator=(const CRectShape&) = default;
    ~CRectShape() override = default;

    // Edges o -> a and o -> b, their lengths floored at 1e-6; normal uAxis x vAxis (not unit).
    virtual CRectShape& initFromPoints(const CVector3& o, const CVector3& a, const CVector3& b);
    // Stores the six values unchanged, without checks.
    virtual CRectShape& initRect(const CVector3& o, const CVector3& u, const CVector3& v,
                                 const CVector3& n, float lu, float lv);
    // As initRect; false and invalid when either length is below 1e-6.
    virtual bool initRectChecked(const CVector3& o, const CVector3& u, const CVector3& v,
                                 const CVector3& n, float lu, float lv);
    // As initFromPoints without the floors; false and invalid for an edge below 1e-6.
    virtual bool initFromPointsChecked(const CVector3& o, const CVector3& a, const CVector3& b);

    // Local coordinates scaled by the edge lengths; false when not valid.
    bool localToWorld(CVector3& out, const CVector3& local) const override;
    bool paramsToWorld(CVector3& out, float a, float b, float c) const override;
    bool worldToLocal(CVector3& out, const CVector3& p) const override;

    // Whether p lies over the parallelogram widened by margin (world units) on every side.
    bool isInsideRect(const CVector3& p, float margin) const;
};

// A triangle with corners origin (0), origin + lengthU uAxis (1), origin + lengthV vAxis (2)
// and a unit normal. Triangle coordinates (s, t) of a point p are defined by
// p = origin + s lengthU uAxis + t lengthV vAxis + z normal.
class CTriangleShape : public CRectShape {
public:
    float cosAngle = 0.0f;    // uAxis . vAxis
    float sinSquared = 0.0f;  // max(1 - cosAngle^2, 1e-6)
    int32_t vertexIds[3] = {0, 0, 0};

    CTriangleShape() = default;
    CTriangleShape(const CTriangleShape&) = default;
    CTriangleShape& operator=(const CTriangleShape&) = default;
    ~CTriangleShape() override = default;

    // Unchecked set-up; a normal shorter than 0.0001 still leaves the triangle invalid, so a
    // degenerate triangle never carries an unusable normal.
    void initTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, int32_t id0,
                      int32_t id1, int32_t id2);
    // False and invalid for an edge below 1e-6 or a normal below 0.0001.
    bool initTriangleChecked(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                             int32_t id0, int32_t id1, int32_t id2);
    // initTriangleChecked of the points converted to float.
    bool initTriangleDouble(const double p0[3], const double p1[3], const double p2[3], int32_t id0,
                            int32_t id1, int32_t id2);
    // Marks the triangle invalid with these ids and no corners (an index triple that names
    // no vertex).
    void initInvalid(int32_t id0, int32_t id1, int32_t id2);

    CRectShape& initFromPoints(const CVector3& o, const CVector3& a, const CVector3& b) override;
    CRectShape& initRect(const CVector3& o, const CVector3& u, const CVector3& v, const CVector3& n,
                         float lu, float lv) override;
    bool initRectChecked(const CVector3& o, const CVector3& u, const CVector3& v, const CVector3& n,
                         float lu, float lv) override;
    bool initFromPointsChecked(const CVector3& o, const CVector3& a, const CVector3& b) override;

    // -margin <= s <= 1 + margin, t >= -margin, s + t <= 1 + margin (margin a fraction of the
    // edges); false when not valid.
    bool isInsideTriangle(const CVector3& p, float margin) const;
    // out := (s, t, distance along the normal); false when not valid.
    bool worldToLocal(CVector3& out, const CVector3& p) const override;
    // Parameter of the crossing of p .. p + d inside the triangle (with the margin), or -1.
    float crossingHit(const CVector3& p, const CVector3& d, bool oneSided, float margin) const;

    // The corners the triangle was set up from, in corner order.
    void cornerPoints(CVector3 out[3]) const;
    // Corner i for i = 0, 1, 2; out unchanged otherwise.
    void cornerPoint(int i, CVector3& out) const;
    // Whether the triangle was set up from three points (even when they are degenerate).
    bool hasCorners() const { return hasCorners_; }

    // Per axis k the spread |e1_k - e2_k| of the two edge vectors; smallest, largest, mean.
    float minSpread() const;
    float maxSpread() const;
    float meanSpread() const;

    bool isValid() const { return valid; }
    // Twice the area of a valid triangle, 0 for an invalid one.
    float triangleWeight() const;

    // Distance from p to the triangle, with the closest point and (wantNormal) the outward
    // normal there; limit x 1.0001 when the triangle is not nearer than that, leaving the
    // outputs untouched.
    float closestPointOnTriangle(const CVector3& p, CVector3& closest, CVector3& normalOut,
                                 float limit, bool wantNormal) const;

    // Rows (lengthU uAxis, 0), (lengthV vAxis, 0), (normal, 0), (origin, 1); false when not valid.
    bool frameMatrix(Matrix4& out) const;
    // The inverse of frame; false when not valid or when the host cannot invert it.
    bool frameMatrixInverse(const Matrix4& frame, Matrix4& out) const;

private:
    void setCorners(const CVector3& c0, const CVector3& c1, const CVector3& c2);
    void setAngles();

    CVector3 corners_[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    bool hasCorners_ = false;
};

// A unit vector perpendicular to d drawn from a generator started at seed; (1, 0, 0) for a
// direction shorter than 1e-6 or not finite. Equal seeds give equal results.
void randomPerpendicular(const CVector3& d, int32_t seed, CVector3& out);

// Distance from p to the segment a .. b and its closest point. When the distance to the line
// already reaches limit, the closest point on the line is returned unclamped (such results
// are discarded by the callers).
float pointSegmentDistance(const CVector3& a, const CVector3& b, const CVector3& p,
                           CVector3& closest, float limit);

// Distance from p to the infinite line through a and b, and the closest point on it.
float pointLineDistance(const CVector3& a, const CVector3& b, const CVector3& p, CVector3& closest);
