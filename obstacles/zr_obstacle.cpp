/*
 * Decodes obstacle settings from a binary block and supplies the sampling, motion and velocity
 * response that obstacles build on. A frame is cut into n sub-steps bounded by n + 1 samples, each
 * holding a matrix, its inverse and a flag telling whether the inverse exists. setSample fills
 * them, testInterval picks a usable interval, beginDetect or beginCollide sets the motion segment,
 * and carryPoint moves its start along with the obstacle. These steps hand results on through
 * members such as segmentStart and carriedStart, so the order matters and one object serves one
 * query at a time.
 */
#include "obstacles/zr_obstacle.h"

#include <algorithm>
#include <cmath>

#include "framework/zr_user_data.h"

// ---- Settings ----

void parseObstacleData(const uint8_t* bytes, size_t size, ZRByteOrder order, ObstacleData& out) {
    if (bytes == nullptr || size < 1) {
        return;
    }
    // One cursor over the block; a failed read leaves the field and every later one at its
    // default, so a short record never reads past its end.
    CByteReader r(bytes, size, order);
    uint8_t version = 0;
    r.u8(version);
    float f = 0.0f;
    // The read stands first in the condition, so the cursor moves on even when a NaN is rejected
    // and the default kept.
    if (r.f32(f) && std::isfinite(f)) {
        out.friction = f;
    }
    if (r.f32(f) && std::isfinite(f)) {
        out.bounce = f;
    }
    // Only version 2 and later carry this float and byte; in older blocks the type byte follows
    // the bounce directly. A full block is thus 11 bytes before version 2 and 16 from then on.
    if (version >= 2) {
        if (r.f32(f)) {
            out.reserved = f;
        }
        uint8_t b = 0;
        if (r.u8(b)) {
            out.oneSided = b;
        }
    }
    uint8_t b = 0;
    if (r.u8(b)) {
        out.type = b;
    }
    if (r.u8(b)) {
        out.deformable = b;
    }
}

bool readObstacleData(const SAA_Scene* scene, const SAA_Elem* element, ObstacleData& out) {
    // Defaults go in first, so every failing return still leaves usable settings.
    out = ObstacleData();
    if (scene == nullptr || element == nullptr) {
        return false;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(*scene, *element, foreign, block, kObstacleDataKey)) {
        return false;
    }
    parseObstacleData(block.data(), block.size(), zrBlockOrder(foreign), out);
    return true;
}

// ---- Sub-steps ----

int obstacleSubsteps = 1;

int obstacleSubstepCount() {
    // Clamping on each read means a global set to 0 still gives 1, and the divisions by this count
    // stay defined.
    return std::clamp(obstacleSubsteps, 1, kMaxObstacleSubsteps);
}

void resetObstacleSubsteps() {
    obstacleSubsteps = 1;
}

// ---- CObstacle ----

CObstacle::CObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction_,
                     float bounce_, float thickness_, bool deformable_, bool oneSided_,
                     float obstacleValue, float sampleTime, bool firstSampleShape_)
    : CModelGeometry(scene, element) {
    firstSampleShape = firstSampleShape_;
    oneSided = oneSided_;
    friction = friction_;
    bounce = bounce_;
    thickness = thickness_;
    deformable = deformable_;
    motionFactor = 1.0f + obstacleValue;
    const int n = obstacleSubstepCount();
    // The duration covers one sub-step: a sampleTime of 0.04 with n = 4 gives 0.01.
    sampleDuration = sampleTime / static_cast<float>(n);
    fitSampleArrays(n);
    storedSubsteps = n;
    lastDeformable = false;
    noCarry = false;
}

CObstacle::~CObstacle() = default;

// n intervals need n + 1 boundaries. Old matrices are discarded, which is why prepare clears
// evaluated after a refit.
void CObstacle::fitSampleArrays(int n) {
    const size_t count = static_cast<size_t>(n) + 1;
    sampleMatrices.assign(count, SampleMatrix());
    sampleInverses.assign(count, SampleMatrix());
    sampleInvertible.assign(count, 1);
}

CVector3& CObstacle::reflectVelocityMoving(CVector3& velocity, float tangentialFactor,
                                           float normalFactor) {
    // Reflects relative to the surface, then adds its velocity back. With unit normal (0, 1, 0),
    // surface velocity (0, 1, 0), velocity (2, -3, 0), tangential factor 0.5 and normal factor 1,
    // the relative velocity (2, -4, 0) becomes (1, 4, 0) and the result is (1, 5, 0).
    const CVector3& n = responseNormal;
    const CVector3 r = velocity - surfaceVelocity;
    const CVector3 rn = dot3(r, n) * n;
    const CVector3 rt = r - rn;
    velocity = -normalFactor * rn + tangentialFactor * rt + surfaceVelocity;
    return velocity;
}

CVector3& CObstacle::reflectVelocity(CVector3& velocity, float tangentialFactor,
                                     float normalFactor) {
    const CVector3& n = responseNormal;
    const CVector3 rn = dot3(velocity, n) * n;
    const CVector3 rt = velocity - rn;
    velocity = -normalFactor * rn + tangentialFactor * rt;
    return velocity;
}

int CObstacle::prepare(int frame) {
    SAA_Time seconds = 0.0f;
    SAA_frame2Seconds(&scene(), frame, &seconds);
    SAA_updatelistEvalElement(&scene(), &element(), seconds);
    const int n = obstacleSubstepCount();
    if (storedSubsteps != n) {
        fitSampleArrays(n);
        // testInterval answers -1 until the samples are built again.
        evaluated = false;
    }
    reloadGeometry = true;
    restart = true;
    return 0;
}

void CObstacle::setParameters(float newFriction, float newBounce, float newThickness,
                              bool newDeformable, bool newOneSided, float obstacleValue) {
    friction = newFriction;
    bounce = newBounce;
    thickness = newThickness;
    deformable = newDeformable;
    oneSided = newOneSided;
    motionFactor = 1.0f + obstacleValue;
    captureTriangles = !hasMeshGeometry;
}

bool CObstacle::detectDouble(int flags, const double position[3], const CVector3& second,
                             float radius, ObstacleContacts& contacts) {
    const CVector3 p(static_cast<float>(position[0]), static_cast<float>(position[1]),
                     static_cast<float>(position[2]));
    return detect(flags, p, second, radius, 0, contacts);
}

bool CObstacle::sweptTest(const double*, const double*, const CVector3&, CVector3&, float&,
                          CVector3&, CVector3&, float) {
    return false;
}

CObstacle& CObstacle::markNoCarry() {
    noCarry = true;
    return *this;
}

CObstacle& CObstacle::markRestart() {
    restart = true;
    return *this;
}

void CObstacle::setSampleDuration(float time) {
    // Uses the sub-step count in force now, so call it again whenever that count changes.
    sampleDuration = time / static_cast<float>(obstacleSubstepCount());
}

void CObstacle::carryPoint(int i) {
    // At rest the sample matrices are bit-identical, so the carry is the identity; taking it
    // exactly keeps a resting point's relative motion free of round-off.
    if (isMoving) {
        // The inverse at sample i takes the point into model space and the matrix at i + 1 brings
        // it back out. If the obstacle moves by 1 in x, a point resting at x = 5 is carried to 6,
        // and its relative motion is -1 times motionFactor.
        carriedStart = transformPoint(transformPoint(segmentStart, sampleInverses[i].m),
                                      sampleMatrices[i + 1].m);
    } else {
        carriedStart = segmentStart;
    }
    relativeMotion = (segmentEnd - carriedStart) * motionFactor;
}

bool CObstacle::isSupportedModel() {
    int type = -1;
    if (SAA_modelGetType(&scene(), &element(), &type) != SAA_SUCCESS) {
        // A type query that fails counts as supported, without setting hasMeshGeometry.
        return true;
    }
    if (type == 0 || (type >= 5 && type <= 9)) {
        return false;
    }
    if (type == 1 || type == 2 || type == 4 || type == 10) {
        hasMeshGeometry = true;
    }
    return true;
}

int CObstacle::testInterval(int sample) const {
    if (!evaluated) {
        return -1;
    }
    int i = 0;
    if (!isStatic) {
        if (sample < 0 || sample >= storedSubsteps) {
            return -1;
        }
        i = sample;
    }
    // Both ends need an inverse: carryPoint uses the one at i, pointVelocity the one at i + 1.
    // With 4 sub-steps the last interval is 3 and reads sample 4, the final entry.
    if (!sampleInvertible[i] || !sampleInvertible[i + 1]) {
        return -1;
    }
    return i;
}

CVector3 CObstacle::pointVelocity(const CVector3& p, int i) const {
    // Written as a negated comparison so that a NaN duration is caught too.
    if (!isMoving || !(sampleDuration > 0.0f) || !std::isfinite(sampleDuration)) {
        return CVector3(0, 0, 0);
    }
    // Here p is a position at the end of the interval, traced back to where the same model point
    // was at its start; carryPoint goes the other way.
    const CVector3 q =
        transformPoint(transformPoint(p, sampleInverses[i + 1].m), sampleMatrices[i].m);
    return (p - q) / sampleDuration;
}

CVector3 CObstacle::carryVelocity() const {
    if (!(sampleDuration > 0.0f) || !std::isfinite(sampleDuration)) {
        return CVector3(0, 0, 0);
    }
    // Reads what carryPoint stored, so that must run first for the same segment.
    return (carriedStart - segmentStart) / sampleDuration;
}

float CObstacle::beginDetect(int flags, const CVector3& position, const CVector3& second,
                             float radius, ObstacleContacts& contacts, bool& fallBack) {
    fallBack = false;
    if (flags & DETECT_THICKNESS) {
        radius += thickness;
        fallBack = radius > 1e-6f;
    }
    detectFlags = flags;
    contacts.clear();
    contacts.emplace_back();
    // The argument second is an end point or a velocity, depending on the flag. As a velocity of
    // 200 over 0.01 it puts the end 2 away.
    segmentEnd = (flags & DETECT_END_POINT) ? second : position + sampleDuration * second;
    segmentStart = position;
    ObstacleContact& c = contacts.back();
    c.friction = friction;
    c.bounce = bounce;
    c.thickness = thickness;
    c.moving = isMoving ? 1 : 0;
    return radius;
}

void CObstacle::beginCollide(const CVector3& position, const CVector3& velocity,
                             float frictionScale, float bounceScale, float& ft, float& fn) {
    ft = 1.0f - frictionScale * friction;
    fn = bounce * bounceScale;
    segmentEnd = position + sampleDuration * velocity;
    segmentStart = position;
}

void CObstacle::setSample(int k, const Matrix4& m) {
    std::copy(&m[0][0], &m[0][0] + 16, &sampleMatrices[k].m[0][0]);
    Matrix4 inverse;
    setIdentity(inverse);
    const bool ok = SAA_matrixInvert(m, inverse) == SAA_SUCCESS;
    if (!ok) {
        setIdentity(inverse);
        // A matrix with a volume has an inverse: the host refused it. A flattened model has
        // none of its own, which is no refusal.
        const double det =
            double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
            double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
            double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]);
        // The bound equals a uniform scale of 0.0001. Scale (1, 1, 0) has determinant 0 and is not
        // counted as a host failure.
        if (std::fabs(det) > 1e-12) {
            ++hostFailures;
        }
    }
    std::copy(&inverse[0][0], &inverse[0][0] + 16, &sampleInverses[k].m[0][0]);
    sampleInvertible[k] = ok ? 1 : 0;
}

void CObstacle::evaluateAt(float t, Matrix4& m) const {
    setIdentity(m);
    SAA_updatelistEvalElement(&scene(), &element(), t);
    if (SAA_modelGetDeformationMatrix(&scene(), &element(), m) != SAA_SUCCESS) {
        // Set again, since the failed call may have written part of the matrix.
        setIdentity(m);
        ++hostFailures;
    }
}

CObstacle::VisibilityGuard::VisibilityGuard(const SAA_Scene& scene, const SAA_Elem& element)
    : scene_(scene), element_(element) {
    SAA_Boolean visible = SAA_TRUE;
    if (SAA_modelGetNodeVisibility(&scene_, &element_, &visible) == SAA_SUCCESS && !visible) {
        SAA_modelSetNodeVisibility(&scene_, &element_, SAA_TRUE);
        shown_ = true;
    }
}

// Hides the model again on every way out of the scope, but only if the constructor was what showed
// it.
CObstacle::VisibilityGuard::~VisibilityGuard() {
    if (shown_) {
        SAA_modelSetNodeVisibility(&scene_, &element_, SAA_FALSE);
    }
}

void CObstacle::localBox(CVector3& lo, CVector3& hi) const {
    lo.set(0, 0, 0);
    hi.set(0, 0, 0);
    if (SAA_modelGetBoundingBox(&scene(), &element(), &lo.x, &lo.y, &lo.z, &hi.x, &hi.y, &hi.z) !=
        SAA_SUCCESS) {
        lo.set(0, 0, 0);
        hi.set(0, 0, 0);
        ++hostFailures;
    }
}

CVector3 CObstacle::translationNow() const {
    CVector3 v(0, 0, 0);
    SAA_modelGetTranslation(&scene(), &element(), SAA_GLOBAL, &v.x, &v.y, &v.z);
    return v;
}

CVector3 CObstacle::rotationNow() const {
    CVector3 v(0, 0, 0);
    SAA_modelGetRotation(&scene(), &element(), SAA_GLOBAL, &v.x, &v.y, &v.z);
    return v;
}

CVector3 CObstacle::scalingNow() const {
    // Starts at 1, so a query that writes nothing yields neutral scaling and not a collapsed
    // model.
    CVector3 v(1, 1, 1);
    SAA_modelGetScaling(&scene(), &element(), SAA_GLOBAL, &v.x, &v.y, &v.z);
    return v;
}

void CObstacle::composeMatrix(const CVector3& s, const CVector3& r, const CVector3& t, Matrix4& m) {
    const SAA_Vector sv{s.x, s.y, s.z}, rv{r.x, r.y, r.z}, tv{t.x, t.y, t.z};
    setIdentity(m);
    SAA_matrixCreateTransformations(&sv, &rv, &tv, m);
}

// Compares exactly, without a tolerance, so the smallest change counts as motion; a NaN entry
// differs even from itself.
bool CObstacle::samplesDiffer(int a, int b) const {
    const float* p = &sampleMatrices[a].m[0][0];
    const float* q = &sampleMatrices[b].m[0][0];
    for (int k = 0; k < 16; ++k) {
        if (p[k] != q[k]) {
            return true;
        }
    }
    return false;
}
