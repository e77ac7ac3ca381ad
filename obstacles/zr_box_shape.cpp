/*
 * Describes a box by one corner, three axes and three lengths, and derives six face rectangles
 * from them. The initialisers differ in how they treat an edge that is too short, but each
 * successful one ends in setUpFaces. Crossing queries work on the face planes, while closestPoint
 * sorts the point into a region with slabCode and then looks up the corners, lines or faces that
 * bound it. The lookup tables, the corner order in corners and the face order in setUpFaces encode
 * the same numbering and must be changed together.
 */
#include "obstacles/zr_box_shape.h"

#include <algorithm>
#include <cmath>

// Each row holds an edge's two corners and the two faces that meet there. Row 0 runs from corner 0
// to corner 1, where faces 0 and 2 meet.
const BoxEdge boxEdgeTable[12] = {
    {0, 1, 0, 2}, {1, 2, 0, 4}, {2, 3, 0, 5}, {3, 0, 0, 1}, {4, 5, 2, 3}, {5, 6, 4, 3},
    {6, 7, 5, 3}, {7, 4, 1, 3}, {4, 0, 1, 2}, {5, 1, 4, 2}, {6, 2, 4, 5}, {7, 3, 5, 1},
};

namespace {

// Corners and normal sums of the corner region (faces meeting at each corner) and the face
// index reported there.
struct CornerRow {
    int faces[3];
    // A contact can name only one face, so a corner reports 0 on the low side of axis 2 and 3 on
    // the high side.
    int face;
};
const CornerRow kCornerRows[8] = {
    {{0, 1, 2}, 0}, {{0, 2, 4}, 0}, {{0, 4, 5}, 0}, {{0, 1, 5}, 0},
    {{1, 2, 3}, 3}, {{2, 3, 4}, 3}, {{3, 4, 5}, 3}, {{1, 3, 5}, 3},
};

// The four lines of an edge region, in the order they are tried.
struct LineRow {
    int corner0, corner1;
    int faces[2];
    int face;
};
// The lines are grouped by the axis they run along, so a point within that axis's slab alone needs
// four candidates instead of twelve.
const LineRow kLinesAlong0[4] = {
    {0, 1, {2, 0}, 2}, {4, 5, {2, 3}, 2}, {6, 7, {3, 5}, 5}, {2, 3, {5, 0}, 5}};
const LineRow kLinesAlong1[4] = {
    {0, 3, {0, 1}, 0}, {1, 2, {0, 4}, 0}, {5, 6, {4, 3}, 3}, {4, 7, {3, 1}, 3}};
const LineRow kLinesAlong2[4] = {
    {0, 4, {2, 1}, 1}, {1, 5, {2, 4}, 4}, {2, 6, {4, 5}, 4}, {3, 7, {5, 1}, 1}};

// A sum too short to have a reliable direction is left as it is rather than divided by nearly
// zero.
void normaliseSum(CVector3& v) {
    float len = v.length();
    if (len > 1e-8f) {
        v /= len;
    }
}

// A unit vector perpendicular to a: a crossed with the world axis least aligned with it.
CVector3 perpendicularTo(const CVector3& a) {
    float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
    CVector3 axis = (ax <= ay && ax <= az) ? CVector3(1, 0, 0)
                    : (ay <= az)           ? CVector3(0, 1, 0)
                                           : CVector3(0, 0, 1);
    // For a unit vector the smallest component is at most 0.58, so this product is at least 0.81
    // long and normalizing it without a threshold is sound. For (0,0,1) the x axis is chosen and
    // the result is (0,1,0).
    CVector3 p = a.cross(axis);
    p.normalize(0.0f);
    return p;
}

}  // namespace

// A positive margin widens the box on each side and a negative one shrinks it. The negated range
// test makes a NaN coordinate count as outside.
bool CBoxShape::isInside(const CVector3& p, float margin) const {
    if (!valid) {
        return false;
    }
    CVector3 r = p - origin;
    for (int i = 0; i < 3; ++i) {
        float d = dot3(r, axes[i]);
        if (!(d >= -margin && d <= extents[i] + margin)) {
            return false;
        }
    }
    return true;
}

bool CBoxShape::isInsideWithMargin(const CVector3& p, float margin) const {
    return isInside(p, margin);
}

// Faces f and f + 3 are opposite: 0 to 2 touch the origin corner and 3 to 5 are shifted by one
// edge. Normals are passed in rather than derived from the two side directions, so they still
// point outward when a mirroring matrix makes the axes left-handed.
void CBoxShape::setUpFaces(const CVector3 edges[3]) {
    const CVector3& a0 = axes[0];
    const CVector3& a1 = axes[1];
    const CVector3& a2 = axes[2];
    const float e0 = extents[0], e1 = extents[1], e2 = extents[2];
    faces[0].initRect(origin, a1, a0, -1.0f * a2, e1, e0);
    faces[1].initRect(origin, a2, a1, -1.0f * a0, e2, e1);
    faces[2].initRect(origin, a0, a2, -1.0f * a1, e0, e2);
    faces[3].initRect(origin + edges[2], a0, a1, a2, e0, e1);
    faces[4].initRect(origin + edges[0], a1, a2, a0, e1, e2);
    faces[5].initRect(origin + edges[1], a2, a0, a1, e2, e0);
}

// Builds a box whatever the matrix does, so valid is always true afterwards. The 1e-6 added to
// each side keeps a flat box from having an edge of zero length; where large coordinates round it
// away, the repair below takes over.
void CBoxShape::initFromCorners(const CVector3& lo, const CVector3& hi, const Matrix4& m) {
    valid = true;
    CVector3 local[3] = {CVector3(hi.x + 1e-6f, lo.y, lo.z), CVector3(lo.x, hi.y + 1e-6f, lo.z),
                         CVector3(lo.x, lo.y, hi.z + 1e-6f)};
    origin = transformPoint(lo, m);
    CVector3 edges[3];
    bool good[3];
    int goodCount = 0;
    for (int i = 0; i < 3; ++i) {
        edges[i] = transformPoint(local[i], m) - origin;
        extents[i] = edges[i].length();
        good[i] = extents[i] > 1e-12f && std::isfinite(extents[i]);
        if (good[i]) {
            axes[i] = edges[i] * (1.0f / extents[i]);
            ++goodCount;
        }
    }
    if (goodCount < 3) {
        // A matrix that collapses an axis (a model scaled to 0) would give 0 x (1 / 0): rebuild
        // the lost axes perpendicular to the kept ones, as a box 1e-6 thick there.
        if (goodCount == 2) {
            // k is the lost axis, and the cross product of the other two, taken in cyclic order,
            // restores it.
            int k = !good[0] ? 0 : !good[1] ? 1 : 2;
            CVector3 n = axes[(k + 1) % 3].cross(axes[(k + 2) % 3]);
            if (n.length() > 1e-6f) {
                n.normalize(0.0f);
                axes[k] = n;
            } else {
                good[(k + 2) % 3] = false;  // the two kept axes are parallel: keep one
                goodCount = 1;
            }
        }
        // Deliberately not an else branch: two parallel axes reduce the count to 1 above and must
        // still be handled here.
        if (goodCount == 1) {
            int g = good[0] ? 0 : good[1] ? 1 : 2;
            axes[(g + 1) % 3] = perpendicularTo(axes[g]);
            axes[(g + 2) % 3] = axes[g].cross(axes[(g + 1) % 3]);
        } else if (goodCount == 0) {
            axes[0].set(1, 0, 0);
            axes[1].set(0, 1, 0);
            axes[2].set(0, 0, 1);
        }
        for (int i = 0; i < 3; ++i) {
            if (!good[i]) {
                extents[i] = 1e-6f;
                // setUpFaces shifts the far faces by these edges, so they must agree with the
                // rebuilt axes and lengths.
                edges[i] = extents[i] * axes[i];
            }
        }
    }
    setUpFaces(edges);
}

void CBoxShape::initFromEdges(const CVector3& o, const CVector3& w0, const CVector3& w1,
                              const CVector3& w2) {
    valid = true;
    origin = o;
    const CVector3 edges[3] = {w0, w1, w2};
    for (int i = 0; i < 3; ++i) {
        // The lower limit avoids a division by zero, so a zero edge leaves a zero axis and the box
        // still counts as valid.
        extents[i] = std::max(edges[i].length(), 1e-6f);
        axes[i] = edges[i] * (1.0f / extents[i]);
    }
    setUpFaces(edges);
}

// Unlike initFromCorners this refuses a box with an edge shorter than 1e-6 or of NaN length. On
// failure valid is false while the axes and faces keep their earlier values, so the result must be
// checked.
bool CBoxShape::initFromCornersChecked(const CVector3& lo, const CVector3& hi, const Matrix4& m) {
    valid = true;
    CVector3 local[3] = {CVector3(hi.x, lo.y, lo.z), CVector3(lo.x, hi.y, lo.z),
                         CVector3(lo.x, lo.y, hi.z)};
    origin = transformPoint(lo, m);
    CVector3 edges[3];
    for (int i = 0; i < 3; ++i) {
        edges[i] = transformPoint(local[i], m) - origin;
        extents[i] = edges[i].length();
        if (!(extents[i] >= 1e-6f)) {
            valid = false;
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        axes[i] = edges[i] * (1.0f / extents[i]);
    }
    setUpFaces(edges);
    return true;
}

bool CBoxShape::initFromEdgesChecked(const CVector3& o, const CVector3& w0, const CVector3& w1,
                                     const CVector3& w2) {
    valid = true;
    origin = o;
    const CVector3 edges[3] = {w0, w1, w2};
    for (int i = 0; i < 3; ++i) {
        extents[i] = edges[i].length();
        if (!(extents[i] >= 1e-6f)) {
            valid = false;
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        axes[i] = edges[i] * (1.0f / extents[i]);
    }
    setUpFaces(edges);
    return true;
}

// A convex body is entered only when the last of its entry planes is passed, so the largest
// parameter is kept: planes met at 0.2 and 0.5 give 0.5. That point must then lie on the chosen
// face, within a tolerance of 0.01, or the segment passed beside the box. A start exactly on the
// plane gives 0 and counts as a miss. faceOut may be changed even when -1 is returned.
float CBoxShape::faceSegmentHit(const CVector3& s, const CVector3& v, bool oneSided,
                                int& faceOut) const {
    float best = -1.0f;
    int chosen = -1;
    for (int f = 0; f < 6; ++f) {
        float t = faces[f].segmentCrossing(s, v, oneSided);
        if (!(t >= 0.0f) || t <= best) {
            continue;
        }
        if (t > 1.0f) {
            return -1.0f;
        }
        best = t;
        chosen = f;
        faceOut = f;
    }
    if (!(best > 0.0f) || chosen < 0) {
        return -1.0f;
    }
    return faces[chosen].isInsideRect(s + best * v, 0.01f) ? best : -1.0f;
}

// Places no upper limit on the parameter, unlike faceSegmentHit, and reports a miss as 1e30 rather
// than -1. faceOut is written only on a hit.
float CBoxShape::farthestFaceHit(const CVector3& s, const CVector3& v, int& faceOut) const {
    float best = -1.0f;
    int bestFace = 0;
    for (int f = 0; f < 6; ++f) {
        float t = faces[f].rayParameter(s, v);
        if (t > best) {
            best = t;
            bestFace = f;
        }
    }
    if (!(best > 0.0f)) {
        return 1e30f;
    }
    if (faces[bestFace].isInsideRect(s + best * v, 0.01f)) {
        faceOut = bestFace;
        return best;
    }
    return 1e30f;
}

bool CBoxShape::corners(CVector3 out[8]) const {
    if (!valid) {
        return false;
    }
    // Corners 0 to 3 go round the low side of axis 2, and 4 to 7 repeat them shifted along it, so
    // corner 6 is opposite corner 0.
    CVector3 e0 = extents[0] * axes[0];
    CVector3 e1 = extents[1] * axes[1];
    CVector3 e2 = extents[2] * axes[2];
    out[0] = origin;
    out[1] = origin + e0;
    out[2] = out[1] + e1;
    out[3] = origin + e1;
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = out[i] + e2;
    }
    return true;
}

// Bit i is set when the point lies between the two faces across axis i, widened by 0.01. No bits
// mean a corner region, one bit an edge region, two a face region and 7 the inside; -1 marks an
// invalid box.
int CBoxShape::slabCode(const CVector3& p) const {
    if (!valid) {
        return -1;
    }
    CVector3 r = p - origin;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        float d = dot3(r, axes[i]);
        if (d > -0.01f && d < extents[i] + 0.01f) {
            code |= 1 << i;
        }
    }
    return code;
}

// The distance is unsigned near corners and edges but signed near faces, negative on the inner
// side. An invalid box returns 1e34 and leaves the outputs untouched.
float CBoxShape::closestPoint(const CVector3& p, CVector3& q, CVector3& n, int& faceOut,
                              bool wantNormal) const {
    int code = slabCode(p);
    if (code < 0) {
        return 1e34f;
    }
    if (code == 0 || code == 1 || code == 2 || code == 4) {
        CVector3 c[8];
        corners(c);
        float best = 1e34f;
        CVector3 bestPoint = c[0];
        CVector3 sum(0, 0, 0);
        int face = 0;
        if (code == 0) {
            // For a unit box at the origin, the point (2,2,2) has code 0 and is closest to corner
            // 6, at distance 1.73, with the summed normal of faces 3, 4 and 5.
            for (int k = 0; k < 8; ++k) {
                float d = (c[k] - p).length();
                if (d < best) {
                    best = d;
                    bestPoint = c[k];
                    const CornerRow& row = kCornerRows[k];
                    sum = faces[row.faces[0]].normal + faces[row.faces[1]].normal +
                          faces[row.faces[2]].normal;
                    face = row.face;
                }
            }
        } else {
            const LineRow* lines = code == 1   ? kLinesAlong0
                                   : code == 2 ? kLinesAlong1
                                               : kLinesAlong2;
            for (int k = 0; k < 4; ++k) {
                CVector3 onLine;
                float d = pointLineDistance(c[lines[k].corner0], c[lines[k].corner1], p, onLine);
                if (d < best) {
                    best = d;
                    bestPoint = onLine;
                    sum = faces[lines[k].faces[0]].normal + faces[lines[k].faces[1]].normal;
                    face = lines[k].face;
                }
            }
        }
        q = bestPoint;
        if (wantNormal) {
            normaliseSum(sum);
            n = sum;
        }
        faceOut = face;
        return best;
    }

    int chosen;
    float dist;
    // Inside, the face plane with the smallest absolute distance wins, and ties keep the lower
    // face. In a unit box (0.5, 0.5, 0.9) gives face 3 and distance -0.1.
    if (code == 7) {
        chosen = 0;
        dist = faces[0].signedDistance(p);
        for (int f = 1; f < 6; ++f) {
            float s = faces[f].signedDistance(p);
            if (std::fabs(s) < std::fabs(dist)) {
                dist = s;
                chosen = f;
            }
        }
    } else {
        // Outside across one pair of faces: the face the point lies beyond.
        int first = code == 3 ? 0 : code == 5 ? 2 : 1;
        // The missing bit names the axis to leave by. For a unit box, (0.5, 2, 0.5) has code 5, so
        // face 2 is tried first; its distance is -2, so the opposite face 5 is taken at distance
        // 1.
        dist = faces[first].signedDistance(p);
        chosen = first;
        if (!(dist >= 0.0f)) {
            chosen = first + 3;
            dist = faces[chosen].signedDistance(p);
        }
    }
    faces[chosen].projectOntoPlane(p, dist, q);
    if (wantNormal) {
        n = faces[chosen].normal;
    }
    faceOut = chosen;
    return dist;
}
