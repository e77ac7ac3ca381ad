// Closest points of two segments, for the edge tests of the box and mesh obstacles.
#pragma once

#include "framework/zr_vector.h"

// Segment 1 runs from p to pEnd with unit direction d1, segment 2 from q to qEnd with unit
// direction d2. When the closest points of the two lines lie on both segments (nearly
// parallel segments: when an end of segment 2 projects onto segment 1), writes them to pair
// (on segment 1, on segment 2) and their difference to diff, and returns true; otherwise
// returns false and leaves the outputs untouched. The tests run in double precision.
bool closestPointsOfSegments(const CVector3& d1, const CVector3& d2, const double p[3],
                             const CVector3& q, const double pEnd[3], const CVector3& qEnd,
                             CVector3& diff, CVector3 pair[2]);
bool closestPointsOfSegments(const CVector3& d1, const CVector3& d2, const CVector3& p,
                             const CVector3& q, const CVector3& pEnd, const CVector3& qEnd,
                             CVector3& diff, CVector3 pair[2]);
