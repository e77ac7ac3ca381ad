// CBoxShape: an oriented box (a parallelepiped under a sheared matrix) with its six faces.
#pragma once

#include "framework/zr_vector.h"
#include "obstacles/zr_flat_shapes.h"
#include "obstacles/zr_geom.h"

// One of the twelve box edges: its two corners and the two faces that meet there.
struct BoxEdge {
    int corner0, corner1;
    int face0, face1;
};
extern const BoxEdge boxEdgeTable[12];

// The box origin + a e0 a0 + b e1 a1 + c e2 a2 for a, b, c in [0, 1]. Corners: 0 origin,
// 1 +E0, 2 +E0+E1, 3 +E1, 4 +E2, 5 +E0+E2, 6 +E0+E1+E2, 7 +E1+E2 (E_i = e_i a_i). Faces, with
// outward normals: 0 -a2 (d2 = 0), 1 -a0 (d0 = 0), 2 -a1 (d1 = 0), 3 a2, 4 a0, 5 a1, where
// d_i = (p - origin) . a_i are the box coordinates of a point p.
class CBoxShape {
public:
    CRectShape faces[6];
    bool valid = false;
    float extents[3] = {0, 0, 0};
    CVector3 origin{0, 0, 0};
    CVector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    CBoxShape() = default;
    CBoxShape(const CBoxShape&) = default;
    CBoxShape& operator=(const CBoxShape&) = default;
    virtual ~CBoxShape() = default;

    // -m <= d_i <= e_i + m on every axis; false for an invalid box.
    virtual bool isInside(const CVector3& p, float margin) const;
    virtual bool isInsideWithMargin(const CVector3& p, float margin) const;

    // The local box (min, max) under the matrix, 1e-6 added to the max corner so that no edge
    // is zero; always valid. An axis the matrix collapses is rebuilt perpendicular to the
    // others with extent 1e-6, so that the box stays usable.
    virtual void initFromCorners(const CVector3& lo, const CVector3& hi, const Matrix4& m);
    // Origin and three edge vectors, extents floored at 1e-6; always valid.
    virtual void initFromEdges(const CVector3& o, const CVector3& w0, const CVector3& w1,
                               const CVector3& w2);
    // As initFromCorners without the 1e-6; false and invalid when an extent is below 1e-6.
    virtual bool initFromCornersChecked(const CVector3& lo, const CVector3& hi, const Matrix4& m);
    // As initFromEdges without the floor; false and invalid when an extent is below 1e-6.
    virtual bool initFromEdgesChecked(const CVector3& o, const CVector3& w0, const CVector3& w1,
                                      const CVector3& w2);

    // Ray parameter of the farthest face plane, confirmed on its face; 1e30 for no hit.
    virtual float farthestFaceHit(const CVector3& s, const CVector3& v, int& faceOut) const;
    // Entry parameter in [0, 1] of the segment s .. s + v through the faces, or -1.
    virtual float faceSegmentHit(const CVector3& s, const CVector3& v, bool oneSided,
                                 int& faceOut) const;
    // Face i (0..5, not tested).
    virtual CRectShape& face(int i) { return faces[i]; }
    virtual const CRectShape& face(int i) const { return faces[i]; }
    // Distance to the box (signed for points within 0.01 of it), the closest point, the
    // outward normal there (wantNormal) and the face index; 1e34 for an invalid box.
    virtual float closestPoint(const CVector3& p, CVector3& q, CVector3& n, int& faceOut,
                               bool wantNormal) const;

    // The eight corners in corner order; false for an invalid box.
    bool corners(CVector3 out[8]) const;
    // Bit i set when -0.01 < d_i < e_i + 0.01; -1 for an invalid box.
    int slabCode(const CVector3& p) const;

private:
    void setUpFaces(const CVector3 edges[3]);
};
