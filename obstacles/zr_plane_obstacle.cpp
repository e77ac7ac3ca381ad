/*
 * Samples a model as one plane per sub-step and tests moving points against those planes. prepare
 * sizes the arrays, evaluateFrame then fills matrices and planes from the host, and only after
 * that can detect, proximity and collide report a hit. Both crossing tests carry the start point
 * along with the obstacle and intersect the remaining relative motion with the plane at the
 * interval's end. detect describes the contact and may fall back to proximity, while collide
 * changes the velocity directly.
 */
#include "obstacles/zr_plane_obstacle.h"

#include <cmath>

CPlaneObstacle::CPlaneObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction_,
                               float bounce_, float thickness_, bool deformable_, bool oneSided_,
                               float obstacleValue, float sampleTime, bool firstSampleShape_)
    : CObstacle(scene, element, friction_, bounce_, thickness_, deformable_, oneSided_,
                obstacleValue, sampleTime, firstSampleShape_) {
    // Called for its side effect: it sets hasMeshGeometry, which the next line reads, so the order
    // matters.
    isSupportedModel();
    captureTriangles = !hasMeshGeometry;
    fitShapes(storedSubsteps);
    isMoving = false;
    kind = static_cast<uint8_t>(ObstacleType::Plane);
}

CPlaneObstacle::~CPlaneObstacle() = default;

// Makes n + 1 shapes so that a plane and its matrix share the same index; n = 4 gives indices 0 to
// 4. The old shapes are destroyed, which ends any reference obtained from samplePlane.
void CPlaneObstacle::fitShapes(int n) {
    sampleShapes.clear();
    for (int k = 0; k <= n; ++k) {
        sampleShapes.push_back(std::make_unique<CPlaneShape>());
    }
}

int CPlaneObstacle::prepare(int frame) {
    CObstacle::prepare(frame);
    const int n = obstacleSubstepCount();
    // evaluateFrame loops up to storedSubsteps, so the shapes and this count must change together.
    // A new sub-step setting therefore reaches the planes only through prepare.
    if (storedSubsteps != n) {
        fitShapes(n);
        storedSubsteps = n;
    }
    return 0;
}

// Reads the box from the host's current state, so evaluateAt for the wanted time must come first.
CVector3 CPlaneObstacle::boxCorner(const Matrix4& m) const {
    CVector3 lo, hi;
    localBox(lo, hi);
    return transformPoint(CVector3(lo.x, hi.y, lo.z), m);
}

void CPlaneObstacle::buildPlane(CPlaneShape& shape, const Matrix4& m) const {
    const CVector3 p = boxCorner(m);
    const CVector3 angles = rotationNow();
    Matrix4 r;
    setIdentity(r);
    // The matrix holds rotation alone, so transforming (0, 1, 0) gives a pure direction, free of
    // the model's translation and scaling.
    SAA_matrixCreateXYZRotation(angles.x, angles.y, angles.z, r);
    const CVector3 n = transformPoint(CVector3(0, 1, 0), r);
    shape.initFrameRandom(p, n);
}

int CPlaneObstacle::evaluateFrame(float t0) {
    VisibilityGuard shown(scene(), element());
    const int n = storedSubsteps;
    float t = t0;
    Matrix4 m;
    if (deformable) {
        // Every sample, the first included, becomes a rigid transform that carries the tracked
        // box corner, so that a model at rest has equal samples.
        isStatic = false;
        // The first sample's translation and corner are the reference for all later ones. If the
        // corner goes from (0, 2, 0) to (1, 2, 0) and the translation was (5, 0, 0), the rebuilt
        // translation is (6, 0, 0).
        CVector3 t0Translation(0, 0, 0), p0(0, 0, 0);
        for (int i = 0; i <= n; ++i) {
            evaluateAt(t, m);
            t += sampleDuration;
            const CVector3 p = boxCorner(m);
            if (i == 0) {
                t0Translation = translationNow();
                p0 = p;
            } else {
                buildPlane(*sampleShapes[i], m);
            }
            Matrix4 rebuilt;
            composeMatrix(scalingNow(), rotationNow(), t0Translation + (p - p0), rebuilt);
            setSample(i, rebuilt);
        }
        isMoving = samplesDiffer(0, n);
    } else {
        evaluateAt(t0, m);
        setSample(0, m);
        // The end of the evaluation is put in slot 1 for the comparison only; the loop below
        // overwrites it with the real sample 1.
        evaluateAt(t0 + static_cast<float>(n) * sampleDuration, m);
        setSample(1, m);
        isMoving = samplesDiffer(0, 1);
        isStatic = !isMoving;
        // An obstacle at rest needs just samples 0 and 1, because testInterval maps every request
        // on a static obstacle to interval 0.
        const int k = isMoving ? n : 1;
        for (int i = 0; i <= k; ++i) {
            evaluateAt(t, m);
            setSample(i, m);
            t += sampleDuration;
            if (i > 0) {
                buildPlane(*sampleShapes[i], m);
            }
        }
    }
    evaluated = true;
    return 0;
}

bool CPlaneObstacle::detect(int flags, const CVector3& position, const CVector3& second,
                            float radius, int sample, ObstacleContacts& contacts) {
    bool fallBack = false;
    radius = beginDetect(flags, position, second, radius, contacts, fallBack);
    const int i = testInterval(sample);
    if (i < 0) {
        return false;
    }
    // Negative means no crossing, and it stays so when the crossing test is not asked for. The
    // negated comparison below also treats a NaN as a miss.
    float t = -1.0f;
    if (flags & DETECT_CROSSING) {
        carryPoint(i);
        t = sampleShapes[i + 1]->segmentCrossing(carriedStart, relativeMotion, oneSided);
    }
    if (!(t >= 0.0f)) {
        return fallBack ? proximity(radius, contacts) : false;
    }
    ObstacleContact& c = contacts.back();
    c.surfaceIndex = 0;
    c.hitFraction = t;
    c.sample = i;
    c.kind = CONTACT_CROSSING;
    if (flags & DETECT_ORIENT_NORMAL) {
        c.normal = sampleShapes[i + 1]->normal;
        // A positive dot product means the motion runs along the normal and so comes from behind;
        // the normal is then flipped.
        c.facingNormal = dot3(c.normal, relativeMotion) > 0.0f ? -1.0f * c.normal : c.normal;
    }
    if (flags & (DETECT_POINT_VELOCITY | DETECT_POINT)) {
        // With carriedStart (0, 1, 0), relativeMotion (0, -4, 0) and the plane y = 0, t is 0.25
        // and the point is the origin. It must be set before pointVelocity uses it.
        c.point = carriedStart + t * relativeMotion;
    }
    if (flags & DETECT_POINT_VELOCITY) {
        c.surfaceVelocity = pointVelocity(c.point, i);
    }
    return true;
}

// Relies on segmentEnd and detectFlags being set beforehand, as detect does through beginDetect.
bool CPlaneObstacle::proximity(float radius, ObstacleContacts& contacts) {
    if (testInterval(0) < 0) {
        return false;
    }
    if (contacts.empty()) {
        contacts.emplace_back();
    }
    const CPlaneShape& plane = *sampleShapes[1];
    const float d = plane.signedDistance(segmentEnd);
    // Both sides of the plane count, whatever oneSided says: with radius 0.5, d = -0.3 is a
    // contact, stored with its sign and a flipped facing normal.
    if (!(std::fabs(d) <= radius)) {
        return false;
    }
    ObstacleContact& c = contacts.back();
    c.distance = d;
    c.surfaceIndex = 0;
    c.sample = 0;
    c.kind = CONTACT_PROXIMITY;
    if (detectFlags & DETECT_ORIENT_NORMAL) {
        c.normal = plane.normal;
        c.facingNormal = d < 0.0f ? -1.0f * c.normal : c.normal;
    }
    if (detectFlags & (DETECT_POINT_VELOCITY | DETECT_POINT)) {
        plane.projectOntoPlane(segmentEnd, d, c.point);
    }
    if (detectFlags & DETECT_POINT_VELOCITY) {
        c.surfaceVelocity = pointVelocity(c.point, 0);
    }
    return true;
}

// On a miss the velocity is left as it came in.
bool CPlaneObstacle::collide(int sample, const CVector3& position, CVector3& velocity,
                             float frictionScale, float bounceScale) {
    float ft = 0.0f, fn = 0.0f;
    beginCollide(position, velocity, frictionScale, bounceScale, ft, fn);
    const int i = testInterval(sample);
    if (i < 0) {
        return false;
    }
    carryPoint(i);
    const float t = sampleShapes[i + 1]->segmentCrossing(carriedStart, relativeMotion, oneSided);
    if (!(t >= 0.0f)) {
        return false;
    }
    // The reflection reads responseNormal, and in the moving case surfaceVelocity too, so both are
    // set before the call.
    responseNormal = sampleShapes[i + 1]->normal;
    if (dot3(responseNormal, relativeMotion) > 0.0f) {
        responseNormal = -1.0f * responseNormal;
    }
    if (!isMoving) {
        reflectVelocity(velocity, ft, fn);
    } else {
        surfaceVelocity = carryVelocity();
        reflectVelocityMoving(velocity, ft, fn);
    }
    return true;
}

bool CPlaneObstacle::surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int) {
    // Unlike testInterval this rejects an out-of-range sample instead of clamping it. Samples 0 to
    // N - 1 use shapes 1 to N; the item is ignored, as a plane has a single surface.
    if (sample < 0 || sample >= storedSubsteps) {
        return false;
    }
    return sampleShapes[sample + 1]->localToWorld(world, surface);
}

bool CPlaneObstacle::worldToSurface(CVector3& surface, const CVector3& world, int sample, int) {
    if (sample < 0 || sample >= storedSubsteps) {
        return false;
    }
    return sampleShapes[sample + 1]->worldToLocal(surface, world);
}
