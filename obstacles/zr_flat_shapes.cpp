/*
 * Solves ray, segment, containment and closest-point queries against planes, parallelograms and
 * triangles that are held as an origin, two in-plane axes, edge lengths and a plane offset. Set-up
 * fills this shared state first, and the queries then read it without recomputing. The offset must
 * equal normal . origin, so set-up derives it again whenever the normal changes. Rectangles and
 * triangles also carry a validity flag that guards most of their queries. Triangle tests build on
 * the plane routines: cross or project onto the plane, convert to triangle coordinates, then fall
 * back to the edges for the nearest point.
 */
#include "obstacles/zr_flat_shapes.h"

#include <algorithm>
#include <cmath>

#include "framework/zr_random.h"

namespace {

// A fixed seed makes initFrameRandom repeatable: the same normal gets the same in-plane axes on
// every call.
constexpr int32_t kFrameSeed = 12345678;
// Draws before randomPerpendicular gives up on the generator and takes a fixed axis.
constexpr int kMaxPerpendicularDraws = 64;

}  // namespace

// ---- CPlaneShape ------------------------------------------------------------------------------

float CPlaneShape::rayParameter(const CVector3& p, const CVector3& d) const {
    float dn = dot3(d, normal);
    if (std::fabs(dn) < 1e-12f) {
        return 1e30f;
    }
    // The result counts lengths of d and is negative when the plane lies behind p, so callers that
    // need a forward hit must check the sign.
    return (planeOffset - dot3(normal, p)) / dn;
}

float CPlaneShape::segmentCrossing(const CVector3& p, const CVector3& d, bool oneSided) const {
    float b = dot3(d, normal);
    if (oneSided) {
        // The negated comparison also rejects a NaN slope, which a plain b > -1e-6f would let
        // through.
        if (!(b <= -1e-6f)) {
            return -1.0f;
        }
    } else if (!(std::fabs(b) >= 1e-7f)) {
        return -1.0f;
    }
    // With the plane z = 0, p.z = 2 and d.z = -4, b is -4 and t = (0 - 2) / -4 = 0.5, halfway
    // along the segment. The small slack at both ends keeps a crossing at an endpoint from being
    // lost to rounding, so an accepted t can be slightly negative.
    float t = (planeOffset - dot3(normal, p)) / b;
    return (t >= -0.0001f && t <= 1.00001f) ? t : -1.0f;
}

CPlaneShape& CPlaneShape::initFrame(const CVector3& o, const CVector3& n, const CVector3& u) {
    origin = o;
    normal = n;
    uAxis = u;
    // The order of this product matters: with uAxis = x and normal = z it gives vAxis = -y. Hence
    // uAxis x vAxis is the reversed normal here, while initFromPoints on a rectangle makes uAxis x
    // vAxis the normal itself.
    vAxis = uAxis.cross(normal);
    planeOffset = dot3(normal, origin);
    return *this;
}

void CPlaneShape::initFrameRandom(const CVector3& o, const CVector3& n) {
    CVector3 u;
    randomPerpendicular(n, kFrameSeed, u);
    initFrame(o, n, u);
}

bool CPlaneShape::localToWorld(CVector3& out, const CVector3& local) const {
    out = origin + local.x * uAxis + local.y * vAxis + local.z * normal;
    return true;
}

bool CPlaneShape::paramsToWorld(CVector3& out, float a, float b, float c) const {
    out = origin + a * uAxis + b * vAxis + c * normal;
    return true;
}

bool CPlaneShape::worldToLocal(CVector3& out, const CVector3& p) const {
    CVector3 r = p - origin;
    out.z = dot3(r, normal);
    // Taking out the normal part first leaves a vector in the plane, so the two axis products
    // measure only in-plane offsets.
    CVector3 inPlane = r - out.z * normal;
    out.x = dot3(inPlane, uAxis);
    out.y = dot3(inPlane, vAxis);
    return true;
}

float CPlaneShape::frontRayParameter(const CVector3& p, const CVector3& d) const {
    // The side test comes first, so a point behind the plane yields -2 whatever its direction. A
    // point on the plane counts as in front. From height 3 with d . normal = -1.5 the parameter is
    // -3 / -1.5 = 2.
    if (dot3(p - origin, normal) < 0.0f) {
        return -2.0f;
    }
    float dn = dot3(d, normal);
    if (!(dn <= -1e-12f)) {
        return -1.0f;
    }
    return (planeOffset - dot3(normal, p)) / dn;
}

// ---- CRectShape -------------------------------------------------------------------------------

CRectShape& CRectShape::initFromPoints(const CVector3& o, const CVector3& a, const CVector3& b) {
    origin = o;
    CVector3 u = a - o;
    CVector3 v = b - o;
    // The floors keep the divisions below finite. Coincident points give a zero axis and so a zero
    // normal, yet the shape is still marked valid; initTriangle tests the normal length for this
    // reason.
    lengthU = std::max(u.length(), 1e-6f);
    lengthV = std::max(v.length(), 1e-6f);
    uAxis = u / lengthU;
    vAxis = v / lengthV;
    normal = uAxis.cross(vAxis);
    planeOffset = dot3(normal, origin);
    valid = true;
    return *this;
}

CRectShape& CRectShape::initRect(const CVector3& o, const CVector3& u, const CVector3& v,
                                 const CVector3& n, float lu, float lv) {
    origin = o;
    uAxis = u;
    vAxis = v;
    normal = n;
    lengthU = lu;
    lengthV = lv;
    planeOffset = dot3(normal, origin);
    valid = true;
    return *this;
}

bool CRectShape::initRectChecked(const CVector3& o, const CVector3& u, const CVector3& v,
                                 const CVector3& n, float lu, float lv) {
    // Written as a negation so that a NaN length fails too. On failure only the flag changes, and
    // the earlier geometry stays in place behind it.
    if (!(lu >= 1e-6f && lv >= 1e-6f)) {
        valid = false;
        return false;
    }
    CRectShape::initRect(o, u, v, n, lu, lv);
    return true;
}

bool CRectShape::initFromPointsChecked(const CVector3& o, const CVector3& a, const CVector3& b) {
    CVector3 u = a - o;
    CVector3 v = b - o;
    float lu = u.length();
    float lv = v.length();
    // The lengths are tested before any geometry is stored, so a rejected call clears the flag but
    // leaves the old origin, axes and offset.
    if (!(lu >= 1e-6f && lv >= 1e-6f)) {
        valid = false;
        return false;
    }
    origin = o;
    lengthU = lu;
    lengthV = lv;
    uAxis = u / lu;
    vAxis = v / lv;
    normal = uAxis.cross(vAxis);
    planeOffset = dot3(normal, origin);
    valid = true;
    return true;
}

bool CRectShape::localToWorld(CVector3& out, const CVector3& local) const {
    if (!valid) {
        return false;
    }
    // Only x and y are scaled by the edges; z remains a distance along the normal. With lengthU =
    // 4, local.x = 0.25 moves one unit along uAxis.
    out = origin + (local.x * lengthU) * uAxis + (local.y * lengthV) * vAxis + local.z * normal;
    return true;
}

bool CRectShape::paramsToWorld(CVector3& out, float a, float b, float c) const {
    if (!valid) {
        return false;
    }
    out = origin + (a * lengthU) * uAxis + (b * lengthV) * vAxis + c * normal;
    return true;
}

bool CRectShape::worldToLocal(CVector3& out, const CVector3& p) const {
    if (!valid) {
        return false;
    }
    CPlaneShape::worldToLocal(out, p);
    out.x /= lengthU;
    out.y /= lengthV;
    return true;
}

bool CRectShape::isInsideRect(const CVector3& p, float margin) const {
    if (!valid) {
        return false;
    }
    CVector3 r = p - origin;
    float a = dot3(r, uAxis);
    float b = dot3(r, vAxis);
    // The height above the plane is not tested, so callers must bound it themselves. With lengthU
    // = 2 and margin 0.5, a may run from -0.5 to 2.5, both ends included.
    return a >= -margin && a <= lengthU + margin && b >= -margin && b <= lengthV + margin;
}

// ---- CTriangleShape ---------------------------------------------------------------------------

void CTriangleShape::setCorners(const CVector3& c0, const CVector3& c1, const CVector3& c2) {
    corners_[0] = c0;
    corners_[1] = c1;
    corners_[2] = c2;
    hasCorners_ = true;
}

void CTriangleShape::setAngles() {
    cosAngle = dot3(uAxis, vAxis);
    // For unit axes this is the squared sine of the angle between the edges. It divides in the
    // coordinate formulas, so the floor keeps slivers with a sine under 0.001 from blowing up.
    sinSquared = std::max(1.0f - cosAngle * cosAngle, 1e-6f);
}

void CTriangleShape::initTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                  int32_t id0, int32_t id1, int32_t id2) {
    vertexIds[0] = id0;
    vertexIds[1] = id1;
    vertexIds[2] = id2;
    // This virtual call reaches the triangle override when the object is a plain triangle, so the
    // corners are recorded as well.
    initFromPoints(p0, p1, p2);
    float n = normal.length();
    if (n >= 0.0001f) {
        normal /= n;
    } else {
        valid = false;
    }
    // initFromPoints computed the offset from the unscaled normal, so it has to be derived again
    // after the division.
    planeOffset = dot3(normal, origin);
    setAngles();
}

bool CTriangleShape::initTriangleChecked(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                         int32_t id0, int32_t id1, int32_t id2) {
    vertexIds[0] = id0;
    vertexIds[1] = id1;
    vertexIds[2] = id2;
    // Stored before the checks, so hasCorners and cornerPoints still report the input points of a
    // rejected triangle.
    setCorners(p0, p1, p2);
    origin = p0;
    CVector3 u = p1 - p0;
    CVector3 v = p2 - p0;
    lengthU = u.length();
    lengthV = v.length();
    if (!(lengthU >= 1e-6f && lengthV >= 1e-6f)) {
        valid = false;
        return false;
    }
    uAxis = u / lengthU;
    vAxis = v / lengthV;
    CVector3 n = uAxis.cross(vAxis);
    float nl = n.length();
    // The axes are unit vectors, so this length is the sine of the angle between them: nearly
    // collinear points fail here however long their edges are.
    if (!(nl >= 0.0001f)) {
        valid = false;
        return false;
    }
    normal = n / nl;
    planeOffset = dot3(normal, origin);
    setAngles();
    valid = true;
    return true;
}

bool CTriangleShape::initTriangleDouble(const double p0[3], const double p1[3], const double p2[3],
                                        int32_t id0, int32_t id1, int32_t id2) {
    // Rounding to float happens before the edges are formed, so points closer than float
    // resolution merge and are rejected as a zero edge. For example, 16777216 and 16777217 become
    // the same float.
    CVector3 a(static_cast<float>(p0[0]), static_cast<float>(p0[1]), static_cast<float>(p0[2]));
    CVector3 b(static_cast<float>(p1[0]), static_cast<float>(p1[1]), static_cast<float>(p1[2]));
    CVector3 c(static_cast<float>(p2[0]), static_cast<float>(p2[1]), static_cast<float>(p2[2]));
    return initTriangleChecked(a, b, c, id0, id1, id2);
}

void CTriangleShape::initInvalid(int32_t id0, int32_t id1, int32_t id2) {
    vertexIds[0] = id0;
    vertexIds[1] = id1;
    vertexIds[2] = id2;
    // The frame fields keep their earlier values, so cornerPoints would rebuild points from them;
    // check the valid flag first.
    hasCorners_ = false;
    valid = false;
}

CRectShape& CTriangleShape::initFromPoints(const CVector3& o, const CVector3& a,
                                           const CVector3& b) {
    CRectShape::initFromPoints(o, a, b);
    // Keeping the given points lets cornerPoints return them exactly instead of rebuilding them
    // from axes and lengths with rounding.
    setCorners(o, a, b);
    return *this;
}

CRectShape& CTriangleShape::initRect(const CVector3& o, const CVector3& u, const CVector3& v,
                                     const CVector3& n, float lu, float lv) {
    CRectShape::initRect(o, u, v, n, lu, lv);
    setCorners(o, o + lu * u, o + lv * v);
    return *this;
}

bool CTriangleShape::initRectChecked(const CVector3& o, const CVector3& u, const CVector3& v,
                                     const CVector3& n, float lu, float lv) {
    // A rejected call returns before setCorners, so corners from an earlier set-up remain.
    if (!CRectShape::initRectChecked(o, u, v, n, lu, lv)) {
        return false;
    }
    setCorners(o, o + lu * u, o + lv * v);
    return true;
}

bool CTriangleShape::initFromPointsChecked(const CVector3& o, const CVector3& a,
                                           const CVector3& b) {
    if (!CRectShape::initFromPointsChecked(o, a, b)) {
        return false;
    }
    setCorners(o, a, b);
    return true;
}

bool CTriangleShape::isInsideTriangle(const CVector3& p, float margin) const {
    if (!valid) {
        return false;
    }
    CVector3 r = p - origin;
    float e = dot3(r, uAxis);
    float f = dot3(r, vAxis);
    // The axes may be oblique, so e and f mix both coordinates: e = s lengthU + cosAngle t
    // lengthV, and f likewise. Solving the pair separates them. With lengths 2 and 1, cosAngle 0.5
    // and e = f = 0.75, s = 0.375 / 1.5 = 0.25 and t = 0.375 / 0.75 = 0.5. Any height along the
    // normal drops out of both products.
    float s = (e - cosAngle * f) / (sinSquared * lengthU);
    float t = (f - cosAngle * e) / (sinSquared * lengthV);
    return s >= -margin && s <= 1.0f + margin && t >= -margin && s + t <= 1.0f + margin;
}

bool CTriangleShape::worldToLocal(CVector3& out, const CVector3& p) const {
    if (!valid) {
        return false;
    }
    CVector3 r = p - origin;
    out.z = dot3(r, normal);
    float e = dot3(r, uAxis);
    float f = dot3(r, vAxis);
    out.x = (e - cosAngle * f) / (sinSquared * lengthU);
    out.y = (f - cosAngle * e) / (sinSquared * lengthV);
    return true;
}

float CTriangleShape::crossingHit(const CVector3& p, const CVector3& d, bool oneSided,
                                  float margin) const {
    if (!valid) {
        return -1.0f;
    }
    float t = segmentCrossing(p, d, oneSided);
    // segmentCrossing accepts parameters down to -0.0001; those are dropped here, so a negative
    // return from this method always means no hit.
    if (!(t >= 0.0f)) {
        return -1.0f;
    }
    return isInsideTriangle(p + t * d, margin) ? t : -1.0f;
}

void CTriangleShape::cornerPoints(CVector3 out[3]) const {
    if (hasCorners_) {
        out[0] = corners_[0];
        out[1] = corners_[1];
        out[2] = corners_[2];
        return;
    }
    // Without recorded points the corners are rebuilt from the frame.
    out[0] = origin;
    out[1] = origin + lengthU * uAxis;
    out[2] = origin + lengthV * vAxis;
}

void CTriangleShape::cornerPoint(int i, CVector3& out) const {
    if (i < 0 || i > 2) {
        return;
    }
    CVector3 c[3];
    cornerPoints(c);
    out = c[i];
}

namespace {
void spreads(const CTriangleShape& t, float out[3]) {
    // The difference of the edge vectors is the side opposite the origin corner. Edges (3, 0, 0)
    // and (0, 4, 0) give spreads 3, 4 and 0, so the minimum is 0, the maximum 4 and the mean 7/3.
    CVector3 e1 = t.lengthU * t.uAxis;
    CVector3 e2 = t.lengthV * t.vAxis;
    out[0] = std::fabs(e1.x - e2.x);
    out[1] = std::fabs(e1.y - e2.y);
    out[2] = std::fabs(e1.z - e2.z);
}
}  // namespace

float CTriangleShape::minSpread() const {
    float s[3];
    spreads(*this, s);
    return std::min(s[0], std::min(s[1], s[2]));
}

float CTriangleShape::maxSpread() const {
    float s[3];
    spreads(*this, s);
    return std::max(s[0], std::max(s[1], s[2]));
}

float CTriangleShape::meanSpread() const {
    float s[3];
    spreads(*this, s);
    return (s[0] + s[1] + s[2]) / 3.0f;
}

float CTriangleShape::triangleWeight() const {
    if (!valid) {
        return 0.0f;
    }
    // This equals the length of the cross product of the edges: legs 3 and 4 at a right angle give
    // 12, for an area of 6.
    return lengthU * lengthV * std::sqrt(sinSquared);
}

float CTriangleShape::closestPointOnTriangle(const CVector3& p, CVector3& closest,
                                             CVector3& normalOut, float limit,
                                             bool wantNormal) const {
    float best = limit * 1.0001f;
    if (!valid) {
        return best;
    }
    float d = signedDistance(p);
    // No point of the triangle is nearer than its plane, so a plane distance beyond best settles
    // the query without edge work.
    if (!(std::fabs(d) <= best)) {
        return best;
    }
    CVector3 foot;
    projectOntoPlane(p, d, foot);
    // The 0.01 margin is a fraction of the edges, so a foot just past an edge still counts as a
    // face contact and is returned as it is, slightly outside the triangle.
    if (isInsideTriangle(foot, 0.01f)) {
        closest = foot;
        if (wantNormal) {
            normalOut = normal;
        }
        return std::fabs(d);
    }
    CVector3 c[3];
    cornerPoints(c);
    bool found = false;
    CVector3 bestPoint;
    for (int k = 0; k < 3; ++k) {
        CVector3 q;
        // Passing the shrinking best as the limit lets later edges skip the end clamping when
        // their line is already too far.
        float e = pointSegmentDistance(c[k], c[(k + 1) % 3], p, q, best);
        if (e <= best) {
            best = e;
            bestPoint = q;
            found = true;
        }
    }
    if (found) {
        closest = bestPoint;
        if (wantNormal) {
            // On an edge or corner the normal points from the contact towards p, not along the
            // plane normal.
            normalOut = p - bestPoint;
            normalOut.normalize(1e-8f);
        }
    }
    return best;
}

bool CTriangleShape::frameMatrix(Matrix4& out) const {
    if (!valid) {
        return false;
    }
    // The origin sits in the last row, so the matrix suits row vectors: (s, t, z, 1) times it
    // gives the world point.
    CVector3 rows[4] = {lengthU * uAxis, lengthV * vAxis, normal, origin};
    for (int r = 0; r < 4; ++r) {
        out[r][0] = rows[r].x;
        out[r][1] = rows[r].y;
        out[r][2] = rows[r].z;
        out[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return true;
}

// ---- Free functions ---------------------------------------------------------------------------

void randomPerpendicular(const CVector3& d, int32_t seed, CVector3& out) {
    if (!isFinite3(d) || !(d.length() >= 1e-6f)) {
        out.set(1.0f, 0.0f, 0.0f);
        return;
    }
    // Very long directions are scaled down first so that the cross products stay finite.
    CVector3 dir = d;
    float big = std::max(std::fabs(d.x), std::max(std::fabs(d.y), std::fabs(d.z)));
    // Squaring a float overflows near 1.8e19, which would spoil the length tests below. Dividing
    // by the largest component turns (3e20, 0, 4e20) into (0.75, 0, 1) and keeps the direction.
    if (big > 1e18f) {
        dir = d / big;
    }
    int32_t state = seed;
    for (int draw = 0; draw < kMaxPerpendicularDraws; ++draw) {
        // Separate statements fix the order of the draws; as constructor arguments they could be
        // evaluated in any order, and equal seeds might then give different axes.
        float r1 = ran0(state);
        float r2 = ran0(state);
        float r3 = ran0(state);
        CVector3 w(2.0f * r1 - 1.0f, 2.0f * r2 - 1.0f, 2.0f * r3 - 1.0f);
        out = dir.cross(w);
        if (out.length() > 1e-7f) {
            out.normalize(1e-7f);
            return;
        }
    }
    // The generator kept drawing near-parallel vectors: take the least aligned axis.
    float ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
    // The axis with the smallest component is at least about 54 degrees from dir, so the product
    // cannot vanish. Ties prefer x, then y: (0, 0, 1) selects x.
    CVector3 axis = (ax <= ay && ax <= az) ? CVector3(1, 0, 0)
                    : (ay <= az)           ? CVector3(0, 1, 0)
                                           : CVector3(0, 0, 1);
    out = dir.cross(axis);
    out.normalize(0.0f);
}

float pointSegmentDistance(const CVector3& a, const CVector3& b, const CVector3& p,
                           CVector3& closest, float limit) {
    CVector3 ab = b - a;
    CVector3 ap = p - a;
    // The floor avoids dividing by zero: for coincident ends s is 0 and the distance is measured
    // to a.
    float len2 = std::max(lengthSquared3(ab), 1e-6f);
    float s = dot3(ab, ap) / len2;
    closest = a + s * ab;
    float dist = (closest - p).length();
    // The line is never farther than the segment, so a line distance at or over limit already
    // rules the edge out. For a = (0, 0, 0), b = (2, 0, 0) and p = (3, 1, 0), s is 1.5 and the
    // line distance 1; with limit 1.2 the clamp to b raises it to 1.414, which the caller then
    // rejects.
    if (dist < limit) {
        // The parameter, not the projected length, decides which end is nearest, so short
        // edges are measured to the segment and not to its line.
        if (s < 0.0f) {
            closest = a;
            dist = (a - p).length();
        } else if (s > 1.0f) {
            closest = b;
            dist = (b - p).length();
        }
    }
    return dist;
}

float pointLineDistance(const CVector3& a, const CVector3& b, const CVector3& p,
                        CVector3& closest) {
    CVector3 ab = b - a;
    // The parameter is not clamped, so the closest point may lie beyond either end.
    float s = dot3(p - a, ab) / std::max(lengthSquared3(ab), 1e-6f);
    closest = a + s * ab;
    return (closest - p).length();
}
