/*
 * Answers crossing, proximity, collision and swept-edge queries against a model's bounding box,
 * held as one world-space box and one matrix per time sample. prepare sizes the box list to the
 * substep count, evaluateFrame then fills matrices and boxes, and the queries read them, so the
 * calls must come in that order. crossing queries work on an interval i: the point is carried into
 * that interval and its relative motion is tested against the box at the interval's end, sample i
 * + 1. That is why box 0 is optional for them, while sweptTest needs both box 0 and box 1.
 */
#include "obstacles/zr_box_obstacle.h"

#include <algorithm>
#include <cmath>

#include "obstacles/zr_segments.h"

CBoxObstacle::CBoxObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction_,
                           float bounce_, float thickness_, bool deformable_, bool oneSided_,
                           float obstacleValue, float sampleTime, bool firstSampleShape_)
    : CObstacle(scene, element, friction_, bounce_, thickness_, deformable_, oneSided_,
                obstacleValue, sampleTime, firstSampleShape_) {
    isSupportedModel();
    captureTriangles = !hasMeshGeometry;
    fitShapes(storedSubsteps);
    isMoving = false;
    kind = static_cast<uint8_t>(ObstacleType::Box);
}

CBoxObstacle::~CBoxObstacle() = default;

// n intervals have n + 1 end points, so 4 substeps need 5 boxes. The old boxes are discarded, so
// the new ones hold nothing useful until evaluateFrame builds them.
void CBoxObstacle::fitShapes(int n) {
    sampleShapes.clear();
    for (int k = 0; k <= n; ++k) {
        sampleShapes.push_back(std::make_unique<CBoxShape>());
    }
}

int CBoxObstacle::prepare(int frame) {
    CObstacle::prepare(frame);
    const int n = obstacleSubstepCount();
    // evaluateFrame indexes the boxes up to storedSubsteps, so the list and the count must change
    // together.
    if (storedSubsteps != n) {
        fitShapes(n);
        storedSubsteps = n;
    }
    return 0;
}

// The margin is fixed from the original sides before either corner moves, so growing one axis
// cannot affect another. Both ends move, so a thin axis gains twice the margin: a 10 x 4 x 0 box
// has margin 0.5 and its flat axis becomes 1 thick, with its centre unchanged.
void CBoxObstacle::growThinAxes(CVector3& lo, CVector3& hi) {
    const float margin =
        std::max({0.1f, (hi.x - lo.x) / 20.0f, (hi.y - lo.y) / 20.0f, (hi.z - lo.z) / 20.0f});
    float* l[3] = {&lo.x, &lo.y, &lo.z};
    float* h[3] = {&hi.x, &hi.y, &hi.z};
    for (int k = 0; k < 3; ++k) {
        if (*h[k] - *l[k] < margin) {
            *l[k] -= margin;
            *h[k] += margin;
        }
    }
}

void CBoxObstacle::buildBox(CBoxShape& box, const Matrix4& m) const {
    CVector3 lo, hi;
    localBox(lo, hi);
    growThinAxes(lo, hi);
    box.initFromCorners(lo, hi, m);
}

int CBoxObstacle::evaluateFrame(float t0) {
    VisibilityGuard shown(scene(), element());
    const int n = storedSubsteps;
    float t = t0;
    Matrix4 m;
    if (deformable) {
        // Every sample, the first included, becomes the transform of its grown box relative
        // to the first: equal boxes give equal matrices, a flat axis never divides by zero
        // and a mirrored scaling keeps its sign.
        isStatic = false;
        CVector3 translation0(0, 0, 0), scaling0(1, 1, 1), centre0(0, 0, 0);
        float extent0[3] = {0, 0, 0};
        for (int i = 0; i <= n; ++i) {
            evaluateAt(t, m);
            t += sampleDuration;
            CVector3 lo, hi;
            // The local box is read again for each sample because a deforming model changes it.
            // Both this and buildBox depend on evaluateAt having just set the model to time t.
            localBox(lo, hi);
            const CVector3 centre = transformPoint(0.5f * (lo + hi), m);
            CBoxShape& box = *sampleShapes[i];
            buildBox(box, m);
            if (i == 0) {
                translation0 = translationNow();
                scaling0 = scalingNow();
                centre0 = centre;
                std::copy(box.extents, box.extents + 3, extent0);
            }
            const float* s0 = &scaling0.x;
            float s[3];
            for (int k = 0; k < 3; ++k) {
                // The ratio of world lengths replaces the scaling, and the first scaling supplies
                // the sign that a length cannot carry: lengths 2 then 3 with a first scaling of -1
                // give 3 / 2 * -1 = -1.5.
                s[k] = extent0[k] > 1e-12f ? box.extents[k] / extent0[k] * s0[k] : s0[k];
            }
            Matrix4 rebuilt;
            composeMatrix(CVector3(s[0], s[1], s[2]), rotationNow(),
                          translation0 + (centre - centre0), rebuilt);
            setSample(i, rebuilt);
        }
        isMoving = samplesDiffer(0, n);
    } else {
        // Samples 0 and 1 serve here as scratch space for the first and last times of the frame,
        // to decide whether the model moves. The loop below overwrites both with their proper
        // samples. A model at rest then needs only samples 0 and 1 instead of all n + 1.
        evaluateAt(t0, m);
        setSample(0, m);
        evaluateAt(t0 + static_cast<float>(n) * sampleDuration, m);
        setSample(1, m);
        isMoving = samplesDiffer(0, 1);
        isStatic = !isMoving;
        const int k = isMoving ? n : 1;
        for (int i = 0; i <= k; ++i) {
            evaluateAt(t, m);
            setSample(i, m);
            t += sampleDuration;
            if (i > 0 || firstSampleShape) {
                buildBox(*sampleShapes[i], m);
            }
        }
    }
    evaluated = true;
    return 0;
}

const CBoxShape* CBoxObstacle::currentShape() const {
    if (!evaluated) {
        return nullptr;
    }
    // At rest the loop in evaluateFrame stops at box 1, so later boxes would not belong to this
    // frame.
    return sampleShapes[isStatic ? 1 : storedSubsteps].get();
}

// Looks for a crossing first, and turns to proximity only when there is none and beginDetect
// allowed it. The contact's optional fields are written only for the flags that ask for them, so a
// caller must not read the others.
bool CBoxObstacle::detect(int flags, const CVector3& position, const CVector3& second, float radius,
                          int sample, ObstacleContacts& contacts) {
    bool fallBack = false;
    radius = beginDetect(flags, position, second, radius, contacts, fallBack);
    const int i = testInterval(sample);
    if (i < 0) {
        return false;
    }
    float t = -1.0f;
    int face = 0;
    if (flags & DETECT_CROSSING) {
        carryPoint(i);
        t = sampleShapes[i + 1]->faceSegmentHit(carriedStart, relativeMotion, oneSided, face);
    }
    // Written as a negated comparison so that a NaN parameter counts as a miss, as does the
    // initial -1 when no crossing was requested.
    if (!(t >= 0.0f)) {
        return fallBack ? proximity(radius, contacts) : false;
    }
    ObstacleContact& c = contacts.back();
    c.surfaceIndex = face;
    c.hitFraction = t;
    c.sample = i;
    c.kind = CONTACT_CROSSING;
    if (flags & DETECT_ORIENT_NORMAL) {
        c.normal = sampleShapes[i + 1]->face(face).normal;
        // A normal pointing along the motion is flipped, so facingNormal opposes the motion even
        // when a two-sided box is hit from behind.
        c.facingNormal = dot3(c.normal, relativeMotion) > 0.0f ? -1.0f * c.normal : c.normal;
    }
    if (flags & (DETECT_POINT_VELOCITY | DETECT_POINT)) {
        c.point = carriedStart + t * relativeMotion;
    }
    if (flags & DETECT_POINT_VELOCITY) {
        c.surfaceVelocity = pointVelocity(c.point, i);
    }
    return true;
}

// Uses box 1 and the segmentEnd and detectFlags kept in the object, not arguments, so they must be
// set before the call. An entry is added to an empty list, and its point may be overwritten, even
// when the result is false; only the return value tells whether there is a contact.
bool CBoxObstacle::proximity(float radius, ObstacleContacts& contacts) {
    if (testInterval(0) < 0) {
        return false;
    }
    if (contacts.empty()) {
        contacts.emplace_back();
    }
    ObstacleContact& c = contacts.back();
    const bool wantNormal = (detectFlags & DETECT_ORIENT_NORMAL) != 0;
    int face = 0;
    CVector3 n = c.normal;
    const float d =
        std::fabs(sampleShapes[1]->closestPoint(segmentEnd, c.point, n, face, wantNormal));
    if (wantNormal) {
        c.normal = n;
    }
    if (!(d <= radius * 0.99999f)) {
        return false;
    }
    if (wantNormal) {
        c.facingNormal = segmentEnd - c.point;
        c.facingNormal.normalize(1e-8f);
    }
    c.distance = d;
    c.surfaceIndex = face;
    c.sample = 0;
    c.kind = CONTACT_PROXIMITY;
    if (detectFlags & DETECT_POINT_VELOCITY) {
        c.surfaceVelocity = pointVelocity(c.point, 0);
    }
    return true;
}

// Uses the same interval test as detect but changes the velocity instead of recording a contact.
// responseNormal, and surfaceVelocity for a moving box, must be set before the reflection that
// follows them.
bool CBoxObstacle::collide(int sample, const CVector3& position, CVector3& velocity,
                           float frictionScale, float bounceScale) {
    float ft = 0.0f, fn = 0.0f;
    beginCollide(position, velocity, frictionScale, bounceScale, ft, fn);
    const int i = testInterval(sample);
    if (i < 0) {
        return false;
    }
    carryPoint(i);
    int face = 0;
    const float t =
        sampleShapes[i + 1]->faceSegmentHit(carriedStart, relativeMotion, oneSided, face);
    if (!(t >= 0.0f)) {
        return false;
    }
    responseNormal = sampleShapes[i + 1]->face(face).normal;
    if (isMoving) {
        surfaceVelocity = carryVelocity();
        reflectVelocityMoving(velocity, ft, fn);
    } else {
        reflectVelocity(velocity, ft, fn);
    }
    return true;
}

bool CBoxObstacle::sweptTest(const double a0[3], const double a1[3], const CVector3& b0,
                             CVector3& b1, float& frictionOut, CVector3& normalOut,
                             CVector3& velocityOut, float radius) {
    const CBoxShape& box0 = *sampleShapes[0];
    const CBoxShape& box1 = *sampleShapes[1];
    if (!evaluated || !box0.valid || !box1.valid || a0 == nullptr || a1 == nullptr) {
        return false;
    }
    float nearest = radius * 1.0001f;
    float best = 1e34f;
    bool crossed = false, found = false;
    // When a segment of length L touches a square edge, its nearer end stands at most L / (2 *
    // sqrt(2)) off a face, the worst case being a touch at mid-length at 45 degrees. Length 2.83
    // thus gives about 1, plus the search radius. If both ends at sample 1 are farther out, the
    // twelve edge tests are skipped.
    const float reach = (b1 - b0).length() / (2.0f * std::sqrt(2.0f)) + nearest;
    if (!box1.isInside(b0, reach) && !box1.isInside(b1, reach)) {
        return false;
    }
    frictionOut = friction;
    CVector3 p[8], q[8];
    box0.corners(p);
    box1.corners(q);
    CVector3 dA(static_cast<float>(a1[0] - a0[0]), static_cast<float>(a1[1] - a0[1]),
                static_cast<float>(a1[2] - a0[2]));
    dA.normalize(1e-8f);
    CVector3 dB = b1 - b0;
    dB.normalize(1e-8f);
    int nearEdge = -1, crossEdge = -1;
    CVector3 nearPoint(0, 0, 0), crossPoint(0, 0, 0);
    for (int e = 0; e < 12; ++e) {
        const int j = boxEdgeTable[e].corner0, k = boxEdgeTable[e].corner1;
        CVector3 eP = p[k] - p[j];
        eP.normalize(1e-8f);
        CVector3 diffA, pairA[2];
        const bool okA = closestPointsOfSegments(dA, eP, a0, p[j], a1, p[k], diffA, pairA);
        CVector3 eQ = q[k] - q[j];
        eQ.normalize(1e-8f);
        CVector3 diffB, pairB[2];
        const bool okB = closestPointsOfSegments(dB, eQ, b0, q[j], b1, q[k], diffB, pairB);
        float s = 0.0f;
        CVector3 nA(0, 0, 0), nB(0, 0, 0);
        if (okA) {
            s = (pairA[0] - pairA[1]).length();
            nA = pairA[0] - pairA[1];
            nA.normalize(1e-8f);
            if (s < nearest) {
                nearest = s;
                found = true;
                nearEdge = e;
                nearPoint = pairA[1];
            }
        }
        if (okB) {
            nB = pairB[0] - pairB[1];
            nB.normalize(1e-8f);
        }
        // The separation from box edge to segment has reversed between the samples, which is taken
        // as the segment having passed through the edge. Such an edge counts whatever its
        // distance, and among several the one closest at sample 0 wins.
        if (okA && okB && dot3(nA, nB) < 0.0f) {
            crossed = true;
            if (s < best) {
                best = s;
                crossEdge = e;
                crossPoint = pairA[1];
            }
        }
    }
    int edge = -1;
    CVector3 point(0, 0, 0);
    // A crossing takes precedence over an edge that is merely within the radius, even if the
    // latter is closer.
    if (crossed) {
        edge = crossEdge;
        point = crossPoint;
    } else if (found) {
        edge = nearEdge;
        point = nearPoint;
    } else {
        return false;
    }
    velocityOut.set(0, 0, 0);
    if (isMoving && sampleDuration > 0.0f && std::isfinite(sampleDuration)) {
        // The point lies on box 0, so taking it back to local space and out through matrix 1 shows
        // where the box carries it in one interval.
        const CVector3 moved =
            transformPoint(transformPoint(point, sampleInverses[0].m), sampleMatrices[1].m);
        velocityOut = (moved - point) / sampleDuration;
    }
    const CVector3& ng = box1.face(boxEdgeTable[edge].face0).normal;
    const CVector3& nh = box1.face(boxEdgeTable[edge].face1).normal;
    // The sum of the two face normals points midway between them: (1,0,0) and (0,1,0) give about
    // (0.71, 0.71, 0).
    normalOut = ng + nh;
    normalOut.normalize(1e-8f);
    b1 = ng.cross(nh);
    return true;
}

// item is a face number and sample an interval, hence box sample + 1. Indices out of range leave
// the output untouched, and the result is true either way.
bool CBoxObstacle::surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int item) {
    if (sample >= 0 && sample < storedSubsteps && item >= 0 && item < 6) {
        sampleShapes[sample + 1]->face(item).localToWorld(world, surface);
    }
    return true;
}

bool CBoxObstacle::worldToSurface(CVector3& surface, const CVector3& world, int sample, int item) {
    if (sample >= 0 && sample < storedSubsteps && item >= 0 && item < 6) {
        sampleShapes[sample + 1]->face(item).worldToLocal(surface, world);
    }
    return true;
}
