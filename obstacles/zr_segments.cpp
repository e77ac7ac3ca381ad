/*
 * Finds the closest points of two segments given by unit directions and end points. Both public
 * overloads widen their arguments to double and pass them to one routine, which treats nearly
 * parallel segments apart and otherwise solves for the distance along each line. Results are
 * rounded to float as they are written, and that happens only after the range tests have passed.
 */
#include "obstacles/zr_segments.h"

#include <cmath>

namespace {

struct D3 {
    double x, y, z;
};
inline D3 d3(const CVector3& v) {
    return {v.x, v.y, v.z};
}
inline D3 sub(const D3& a, const D3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double dot(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline CVector3 toFloat(const D3& a) {
    return CVector3(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z));
}

bool closestPoints(const D3& d1, const D3& d2, const D3& p, const D3& q, const D3& pEnd,
                   const D3& qEnd, CVector3& diff, CVector3 pair[2]) {
    const double c = dot(d1, d2);
    // With |c| above 0.99 (lines within about 8 degrees) the divisor 1 - c * c gets small, so an
    // end of segment 2 is projected instead. q is tried first and wins when both ends fit.
    if (1.0 - std::fabs(c) < 0.01) {
        // Nearly parallel: an end of segment 2 that projects onto segment 1.
        const double u = dot(d1, sub(pEnd, p));
        D3 end = q;
        double t = dot(d1, sub(q, p));
        // Negated tests like this one also send a NaN to the failing branch.
        if (!(t >= 0.0 && t <= u)) {
            end = qEnd;
            t = dot(d1, sub(qEnd, p));
            if (!(t >= 0.0 && t <= u)) {
                return false;
            }
        }
        D3 onFirst = {p.x + t * d1.x, p.y + t * d1.y, p.z + t * d1.z};
        D3 rel = sub(end, p);
        pair[0] = toFloat(onFirst);
        pair[1] = toFloat(end);
        diff = toFloat({t * d1.x - rel.x, t * d1.y - rel.y, t * d1.z - rel.z});
        return true;
    }
    const double a = 1.0 - c * c;
    const bool degenerate = std::fabs(a) <= 1e-8;
    const double e = dot(d1, sub(pEnd, p));
    if (!(e >= -1e-8)) {
        return false;
    }
    const D3 w = sub(p, q);
    const double g = dot(w, d2);
    const double f = dot(w, d1);
    // Minimising |w + s d1 - r d2| gives this s and the r below. With d1 = (1,0,0), d2 = (0,1,0),
    // p = (0,0,0) and q = (1,-1,2): c = 0, g = 1, f = -1, so s = 1, r = 1 and the points are
    // (1,0,0) and (1,0,2).
    const double s = degenerate ? 0.0 : (c * g - f) / a;
    if (!(s >= 0.0 && s <= e)) {
        return false;
    }
    const double i = dot(d2, sub(qEnd, q));
    if (!(i >= -1e-8)) {
        return false;
    }
    const double r = degenerate ? 0.0 : (g - c * f) / a;
    if (!(r >= 0.0 && r <= i)) {
        return false;
    }
    D3 first = {p.x + s * d1.x, p.y + s * d1.y, p.z + s * d1.z};
    D3 second = {q.x + r * d2.x, q.y + r * d2.y, q.z + r * d2.z};
    pair[0] = toFloat(first);
    pair[1] = toFloat(second);
    diff = toFloat(sub(first, second));
    return true;
}

}  // namespace

bool closestPointsOfSegments(const CVector3& d1, const CVector3& d2, const double p[3],
                             const CVector3& q, const double pEnd[3], const CVector3& qEnd,
                             CVector3& diff, CVector3 pair[2]) {
    return closestPoints(d3(d1), d3(d2), {p[0], p[1], p[2]}, d3(q), {pEnd[0], pEnd[1], pEnd[2]},
                         d3(qEnd), diff, pair);
}

bool closestPointsOfSegments(const CVector3& d1, const CVector3& d2, const CVector3& p,
                             const CVector3& q, const CVector3& pEnd, const CVector3& qEnd,
                             CVector3& diff, CVector3 pair[2]) {
    return closestPoints(d3(d1), d3(d2), d3(p), d3(q), d3(pEnd), d3(qEnd), diff, pair);
}
