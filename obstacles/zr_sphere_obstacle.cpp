/*
 * Collides points with a model replaced by its bounding sphere, keeping one sphere per time
 * sample. prepare loads a rigid model's geometry and sizes the arrays, evaluateFrame then fills
 * the spheres and the sample matrices, and detect, proximity, collide and sweptTest read them.
 * Interval i, between samples i and i + 1, is tested against sphere i + 1 alone. A sphere whose
 * sphereFilled flag is 0 makes these tests report no hit.
 */
#include "obstacles/zr_sphere_obstacle.h"

#include <cmath>
#include <utility>

#include "obstacles/zr_flat_shapes.h"

CSphereObstacle::CSphereObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction_,
                                 float bounce_, float thickness_, bool deformable_, bool oneSided_,
                                 float obstacleValue, float sampleTime, bool firstSampleShape_)
    : CObstacle(scene, element, friction_, bounce_, thickness_, deformable_, oneSided_,
                obstacleValue, sampleTime, firstSampleShape_) {
    isSupportedModel();
    captureTriangles = !hasMeshGeometry;
    fitShapes(storedSubsteps);
    isMoving = false;
    kind = static_cast<uint8_t>(ObstacleType::Sphere);
}

CSphereObstacle::~CSphereObstacle() = default;

// n intervals need n + 1 spheres, since both ends of the first interval count. All flags restart
// at 0, so nothing is hit until buildSphere has run.
void CSphereObstacle::fitShapes(int n) {
    sampleShapes.clear();
    for (int k = 0; k <= n; ++k) {
        sampleShapes.push_back(std::make_unique<CSphereShape>());
        sampleShapes.back()->resetAxes();
    }
    sphereFilled.assign(static_cast<size_t>(n) + 1, 0);
}

int CSphereObstacle::prepare(int frame) {
    CObstacle::prepare(frame);
    // Geometry loaded under the other mode is dropped first: a rigid model keeps its vertices
    // between evaluations, while a deformable one loads and releases them at each sample.
    if (lastDeformable != deformable) {
        releaseGeometry();
        lastDeformable = deformable;
    }
    if (!deformable) {
        loadGeometry(captureTriangles, true, false, false);
    }
    const int n = obstacleSubstepCount();
    if (storedSubsteps != n) {
        fitShapes(n);
        storedSubsteps = n;
    }
    return 0;
}

void CSphereObstacle::buildSphere(int k, const Matrix4& m) {
    CSphereShape& s = *sampleShapes[k];
    sphereFilled[k] = boundingSphere(s.centre, s.radiusSquared, s.radius, &m) ? 1 : 0;
}

int CSphereObstacle::evaluateFrame(float t0) {
    VisibilityGuard shown(scene(), element());
    const int n = storedSubsteps;
    Matrix4 m;
    int first = 0;
    // The swap exchanges the old last sphere with sphere 0, and its flag must move with it. Sphere
    // n then holds stale data until the loop below rebuilds it. With noCarry set, sphere 0 stays
    // as it is.
    if (!restart && deformable) {
        // The sphere of the last sample is the first one of this evaluation.
        if (!noCarry) {
            std::swap(sampleShapes[0], sampleShapes[n]);
            std::swap(sphereFilled[0], sphereFilled[n]);
        }
        first = 1;
    }
    if (deformable) {
        isStatic = false;
        CVector3 translation0(0, 0, 0), scaling0(1, 1, 1);
        for (int k = 0; k <= n; ++k) {
            // Runs even for a carried sample 0 whose sphere is not rebuilt, because translation0,
            // scaling0 and the rotation are read from this evaluation.
            evaluateAt(t0 + static_cast<float>(k) * sampleDuration, m);
            if (k >= first) {
                loadGeometry(captureTriangles, false, false, false);
                buildSphere(k, m);
                releaseGeometry();
            }
            if (k == 0) {
                translation0 = translationNow();
                scaling0 = scalingNow();
            }
            // Every sample, the first included, is rebuilt from the spheres, so that a model
            // at rest has equal samples.
            const CSphereShape& s0 = *sampleShapes[0];
            const CSphereShape& sk = *sampleShapes[k];
            // The deformation is reduced to a uniform scale and a shift of the centre. Squared
            // radii 4 and 9 give a ratio of sqrt(9 / 4) = 1.5. An empty first sphere gives 1
            // instead of a division by zero.
            const float ratio =
                s0.radiusSquared > 0.0f ? std::sqrt(sk.radiusSquared / s0.radiusSquared) : 1.0f;
            Matrix4 rebuilt;
            composeMatrix(ratio * scaling0, rotationNow(), sk.centre - s0.centre + translation0,
                          rebuilt);
            setSample(k, rebuilt);
        }
        isMoving = samplesDiffer(0, n);
    } else {
        // Samples 0 and 1 serve as scratch here: they take the poses at both ends of the frame to
        // decide whether the model moves. The loop below overwrites them with the real samples.
        evaluateAt(t0, m);
        setSample(0, m);
        evaluateAt(t0 + static_cast<float>(n) * sampleDuration, m);
        setSample(1, m);
        isMoving = samplesDiffer(0, 1);
        isStatic = !isMoving;
        // A model at rest needs just one interval, so samples and spheres beyond 1 are not
        // refreshed.
        const int last = isMoving ? n : 1;
        for (int k = 0; k <= last; ++k) {
            evaluateAt(t0 + static_cast<float>(k) * sampleDuration, m);
            setSample(k, m);
            if (k > 0) {
                Matrix4 turn;
                // Rotation only: transformAxes treats the axes as points, so a scale or
                // translation in the matrix would spoil their unit length and direction.
                composeMatrix(CVector3(1, 1, 1), rotationNow(), CVector3(0, 0, 0), turn);
                buildSphere(k, m);
                sampleShapes[k]->transformAxes(turn);
            }
        }
    }
    reloadGeometry = false;
    restart = false;
    noCarry = false;
    evaluated = true;
    return 0;
}

// Looks for a crossing first when DETECT_CROSSING is set, and turns to proximity only if there is
// none and beginDetect set fallBack. An unusable interval returns false without that second try.
bool CSphereObstacle::detect(int flags, const CVector3& position, const CVector3& second,
                             float radius, int sample, ObstacleContacts& contacts) {
    bool fallBack = false;
    radius = beginDetect(flags, position, second, radius, contacts, fallBack);
    const int i = testInterval(sample);
    if (i < 0 || !sphereUsable(i + 1)) {
        return false;
    }
    ObstacleContact& c = contacts.back();
    float t = -1.0f;
    if (flags & DETECT_CROSSING) {
        const CSphereShape& s = *sampleShapes[i + 1];
        if (oneSided) {
            // A one-sided sphere reports only entries that end inside it. If the start is inside
            // too, the entry lies behind it, t is negative and no crossing is reported.
            if (s.contains(segmentEnd)) {
                carryPoint(i);
                t = s.entryParameter(carriedStart, relativeMotion, c.normal);
            }
        } else {
            carryPoint(i);
            t = s.crossingParameter(carriedStart, relativeMotion, c.normal);
        }
    }
    if (!(t >= 0.0f)) {
        return fallBack ? proximity(radius, contacts) : false;
    }
    c.surfaceIndex = 0;
    c.hitFraction = t;
    c.sample = i;
    c.kind = CONTACT_CROSSING;
    if (flags & DETECT_ORIENT_NORMAL) {
        // Turned against the motion: a point leaving through the far side gets the inward normal
        // here, while c.normal stays outward.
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

// Tests the end point against sphere 1 only, whichever sample detect was asked for. It reads
// segmentEnd and detectFlags from the object, so both must be set beforehand.
bool CSphereObstacle::proximity(float radius, ObstacleContacts& contacts) {
    if (testInterval(0) < 0 || !sphereUsable(1)) {
        return false;
    }
    if (contacts.empty()) {
        contacts.emplace_back();
    }
    ObstacleContact& c = contacts.back();
    // The absolute value accepts points on either side of the surface. The point and normal are
    // written before the distance test, so they mean nothing when false is returned. A point at
    // 2.5 from the centre of a sphere of radius 2 has d = 0.5.
    const float d = std::fabs(sampleShapes[1]->surfaceDistance(segmentEnd, c.point, c.normal));
    if (!(d <= 0.99999f * radius)) {
        return false;
    }
    if (detectFlags & DETECT_ORIENT_NORMAL) {
        c.facingNormal = segmentEnd - c.point;
        c.facingNormal.normalize(1e-8f);
    }
    c.distance = d;
    c.surfaceIndex = 0;
    c.sample = 0;
    c.kind = CONTACT_PROXIMITY;
    if (detectFlags & DETECT_POINT_VELOCITY) {
        c.surfaceVelocity = pointVelocity(c.point, 0);
    }
    return true;
}

bool CSphereObstacle::collide(int sample, const CVector3& position, CVector3& velocity,
                              float frictionScale, float bounceScale) {
    float ft = 0.0f, fn = 0.0f;
    beginCollide(position, velocity, frictionScale, bounceScale, ft, fn);
    const int i = testInterval(sample);
    if (i < 0 || !sphereUsable(i + 1)) {
        return false;
    }
    const CSphereShape& s = *sampleShapes[i + 1];
    if (!s.contains(segmentEnd)) {
        return false;
    }
    carryPoint(i);
    // Only the normal is wanted, so the parameter is dropped. It works for a start already inside:
    // with a unit sphere at the origin, start (0.5,0,0) and motion (-0.3,0,0), t is about -1.67,
    // which leads back to (1,0,0) and an outward normal.
    s.entryParameter(carriedStart, relativeMotion, responseNormal);
    if (isMoving) {
        surfaceVelocity = carryVelocity();
        reflectVelocityMoving(velocity, ft, fn);
    } else {
        reflectVelocity(velocity, ft, fn);
    }
    return true;
}

bool CSphereObstacle::sweptTest(const double*, const double*, const CVector3& b0, CVector3& b1,
                                float& frictionOut, CVector3& normalOut, CVector3& velocityOut,
                                float radius) {
    if (testInterval(0) < 0 || !sphereUsable(1)) {
        return false;
    }
    const CSphereShape& s = *sampleShapes[1];
    const float r = radius * 1.0001f;
    CVector3 q;
    const float d = pointSegmentDistance(b0, b1, s.centre, q, r);
    if (!(d < r)) {
        return false;
    }
    // The outputs are written only after the distance test has passed.
    frictionOut = friction;
    normalOut = q - s.centre;
    normalOut.normalize(1e-8f);
    velocityOut = pointVelocity(q, 0);
    return true;
}

// Valid samples run from 0 to storedSubsteps - 1, and sample + 1 picks the sphere at the end of
// that interval, the same one the collision tests use.
bool CSphereObstacle::surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int) {
    if (sample < 0 || sample >= storedSubsteps) {
        return false;
    }
    return sampleShapes[sample + 1]->anglesToWorld(world, surface);
}

bool CSphereObstacle::worldToSurface(CVector3& surface, const CVector3& world, int sample, int) {
    if (sample < 0 || sample >= storedSubsteps) {
        return false;
    }
    return sampleShapes[sample + 1]->worldToAngles(surface, world);
}
