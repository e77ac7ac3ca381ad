// CObstacle: a scene model that moving points collide with, sampled over one evaluation;
// its settings record, the contact record and flags of detection, and the sub-step count
// every obstacle of a library samples with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_bytes.h"
#include "framework/zr_vector.h"
#include "obstacles/zr_geom.h"
#include "obstacles/zr_model_geometry.h"
#include "saa.h"

class CBoxShape;

// The kind of an obstacle, as stored in ZR_OBSTACLE_DATA and answered by typeId.
enum class ObstacleType : uint8_t { Plane = 0, Box = 1, Sphere = 2, Mesh = 3 };

// ---- Settings ----

constexpr const char* kObstacleDataKey = "ZR_OBSTACLE_DATA";

// The obstacle settings of a model; the member initialisers are the defaults of a model
// without a record (a rigid box).
struct ObstacleData {
    float friction = 1.0f;
    float bounce = 1.0f;
    float reserved = 0.0f;  // version 2 on; nothing consumes it
    uint8_t type = static_cast<uint8_t>(ObstacleType::Box);
    uint8_t deformable = 0;
    uint8_t oneSided = 1;  // version 2 on
};

// Decodes a ZR_OBSTACLE_DATA block written in the given order. Fields are read one after
// another; a field the block is too short for is not read and keeps its default, and so do
// all after it. A friction or bounce that is not a finite number keeps its default.
void parseObstacleData(const uint8_t* bytes, size_t size, ZRByteOrder order, ObstacleData& out);
// out := the defaults, then the element's record. False when the host has no such record or
// cannot give it (out holds the defaults); an empty record gives the defaults and true.
bool readObstacleData(const SAA_Scene* scene, const SAA_Elem* element, ObstacleData& out);

// ---- Sub-steps ----

// The number of sample intervals every obstacle of this library keeps per evaluation: 1
// unless the explosion sets it. Readers go through obstacleSubstepCount, which bounds it.
extern int obstacleSubsteps;
constexpr int kMaxObstacleSubsteps = 1000;
// obstacleSubsteps bounded to 1 .. kMaxObstacleSubsteps.
int obstacleSubstepCount();
// Back to 1 (tests; a library's reset).
void resetObstacleSubsteps();

// ---- Detection ----

// The bits of detect's flags.
enum DetectFlags : int32_t {
    DETECT_THICKNESS = 0x01,      // radius grows by the thickness; proximity decides on no crossing
    DETECT_CROSSING = 0x02,       // the motion is tested for a crossing of the surface
    DETECT_ORIENT_NORMAL = 0x04,  // normal and facingNormal are filled
    DETECT_POINT_VELOCITY = 0x08,  // point and surfaceVelocity are filled
    DETECT_POINT = 0x10,           // point is filled
    DETECT_END_POINT = 0x20,       // the second vector is the end point, not a velocity
    DETECT_ALL_CROSSINGS = 0x40    // deforming meshes: one contact per crossing
};
// What the fluid and the particle system pass.
constexpr int kDetectStandard =
    DETECT_THICKNESS | DETECT_CROSSING | DETECT_ORIENT_NORMAL | DETECT_POINT_VELOCITY;

enum : int32_t { CONTACT_NONE = 0, CONTACT_CROSSING = 1, CONTACT_PROXIMITY = 2 };

// What detect found. Every field has a defined value from construction on.
struct ObstacleContact {
    CVector3 point{0, 0, 0};            // on the surface at the end of the interval
    CVector3 normal{0, 0, 0};           // surface normal there
    CVector3 facingNormal{0, 0, 0};     // normal turned toward the side the motion comes from
    CVector3 surfaceVelocity{0, 0, 0};  // zero for an obstacle at rest
    float friction = 0.0f;
    float bounce = 0.0f;
    float thickness = 0.0f;
    float hitFraction = 0.0f;  // crossing: parameter along the relative motion
    float distance = 0.0f;     // proximity: distance of the end point from the surface
    int32_t surfaceIndex = 0;  // box face or mesh triangle; 0 for plane and sphere
    int32_t sample = 0;        // interval of the contact
    int32_t kind = CONTACT_NONE;
    int32_t moving = 0;  // 1 when the obstacle moved; 2 for a deforming mesh that changed
};

using ObstacleContacts = std::vector<ObstacleContact>;

// A 4x4 matrix held by value in the sample arrays; identity until a sample is taken.
struct SampleMatrix {
    Matrix4 m;
    SampleMatrix() { setIdentity(m); }
};

// The base of the four obstacle kinds. Sample k of an evaluation at t0 lies at t0 + k x
// sampleDuration, k = 0 .. N; interval i runs from sample i to sample i + 1 and is tested
// against the shape, matrix and inverse of sample i + 1.
class CObstacle : public CModelGeometry {
public:
    CObstacle(const CObstacle&) = delete;
    CObstacle& operator=(const CObstacle&) = delete;
    ~CObstacle() override;

    // v := -fn (r . n) n + ft (r - (r . n) n) + surfaceVelocity, r = v - surfaceVelocity,
    // n = responseNormal; the plain form takes the surface velocity as zero.
    virtual CVector3& reflectVelocityMoving(CVector3& velocity, float tangentialFactor,
                                            float normalFactor);
    virtual CVector3& reflectVelocity(CVector3& velocity, float tangentialFactor,
                                      float normalFactor);

    // Evaluates the model at the frame and fits the sample arrays to the current N; the
    // next evaluation recomputes every sample. 0.
    virtual int prepare(int frame);
    // Takes the N + 1 samples of the evaluation that starts at time t0 (seconds). 0.
    virtual int evaluateFrame(float t0) = 0;
    // Tests position -> position + sampleDuration x velocity in interval sample; on a hit
    // the velocity gets the friction and bounce response and the result is true.
    virtual bool collide(int sample, const CVector3& position, CVector3& velocity,
                         float frictionScale, float bounceScale) = 0;
    virtual void setParameters(float newFriction, float newBounce, float newThickness,
                               bool newDeformable, bool newOneSided, float obstacleValue);
    // Empties contacts and appends exactly one contact, filled as flags ask; true when it
    // holds a crossing or a proximity contact.
    virtual bool detect(int flags, const CVector3& position, const CVector3& second, float radius,
                        int sample, ObstacleContacts& contacts) = 0;
    // detect of the position converted to float, in interval 0.
    virtual bool detectDouble(int flags, const double position[3], const CVector3& second,
                              float radius, ObstacleContacts& contacts);
    // Measures segmentEnd against the surface of sample 1 and fills the last contact.
    virtual bool proximity(float radius, ObstacleContacts& contacts) = 0;
    // A segment moving from a0 .. a1 (sample 0) to b0 .. b1 (sample 1) against the obstacle;
    // kinds that answer may overwrite b1 with an edge direction. The base answers false.
    virtual bool sweptTest(const double a0[3], const double a1[3], const CVector3& b0, CVector3& b1,
                           float& frictionOut, CVector3& normalOut, CVector3& velocityOut,
                           float radius);
    virtual CObstacle& markNoCarry();
    // Surface coordinates on shape sample + 1 (item: face or triangle) to world and back.
    virtual bool surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int item) = 0;
    virtual bool worldToSurface(CVector3& surface, const CVector3& world, int sample, int item) = 0;
    virtual int typeId() const = 0;
    // The box of the last sample (box and mesh kinds), else null.
    virtual const CBoxShape* currentShape() const = 0;
    virtual CObstacle& markRestart();

    // sampleDuration := time / N.
    void setSampleDuration(float time);
    // carriedStart := segmentStart carried from sample i to i + 1; relativeMotion :=
    // (segmentEnd - carriedStart) x motionFactor.
    void carryPoint(int i);
    // Asks the host for the model type: false for nulls and types 5 to 9; the mesh-like
    // types 1, 2, 4 and 10 set hasMeshGeometry.
    bool isSupportedModel();

    // ---- State, read by the kinds and by tests ----
    bool isStatic = false;
    bool firstSampleShape = false;
    bool oneSided = true;
    int32_t detectFlags = 0;
    int32_t storedSubsteps = 1;
    bool isMoving = false;
    bool reloadGeometry = false;
    bool restart = false;
    bool noCarry = false;
    CVector3 segmentStart{0, 0, 0};
    CVector3 segmentEnd{0, 0, 0};
    CVector3 carriedStart{0, 0, 0};
    CVector3 relativeMotion{0, 0, 0};
    CVector3 responseNormal{0, 1, 0};
    CVector3 surfaceVelocity{0, 0, 0};
    float sampleDuration = 0.0f;
    float friction = 1.0f;
    float bounce = 1.0f;
    float thickness = 0.0f;
    float motionFactor = 1.0f;
    std::vector<SampleMatrix> sampleMatrices;  // N + 1
    std::vector<SampleMatrix> sampleInverses;  // N + 1
    // Per sample: whether the host could invert the sample's matrix. A sample without an
    // inverse gives no contact.
    std::vector<uint8_t> sampleInvertible;
    // Matrix and bounding-box queries and inversions of the samples the host refused so far:
    // such a sample took the identity or an empty box, which a simulation may want to say and
    // compute again.
    mutable int hostFailures = 0;
    bool deformable = false;
    bool lastDeformable = false;
    bool hasMeshGeometry = false;
    bool captureTriangles = true;
    uint8_t kind = 0;
    // True once evaluateFrame has taken samples; before that nothing is detected.
    bool evaluated = false;

protected:
    CObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction, float bounce,
              float thickness, bool deformable, bool oneSided, float obstacleValue,
              float sampleTime, bool firstSampleShape);

    // The interval a test uses: 0 for a static obstacle, else sample clamped to 0 .. N - 1;
    // -1 when the obstacle has not been evaluated or the samples it needs have no inverse.
    int testInterval(int sample) const;
    // (p - p carried back from sample i + 1 to sample i) / sampleDuration when moving, else
    // zero; zero too for a sample duration that is not a positive number.
    CVector3 pointVelocity(const CVector3& p, int i) const;
    // (carriedStart - segmentStart) / sampleDuration, or zero as above.
    CVector3 carryVelocity() const;
    // The common first steps of detect: flags, the blank contact, the segment, the
    // obstacle's values on the contact. Returns the radius (grown by the thickness when
    // asked) and sets fallBack.
    float beginDetect(int flags, const CVector3& position, const CVector3& second, float radius,
                      ObstacleContacts& contacts, bool& fallBack);
    // The common first steps of collide: ft, fn and the segment.
    void beginCollide(const CVector3& position, const CVector3& velocity, float frictionScale,
                      float bounceScale, float& ft, float& fn);
    // Matrix and inverse of sample k from the host's matrix m; records whether it inverts.
    void setSample(int k, const Matrix4& m);
    // Refits the matrix arrays to N + 1 entries when N changed.
    void fitSampleArrays(int n);

    // Shows a hidden model for the duration of an evaluation, and hides it again.
    class VisibilityGuard {
    public:
        VisibilityGuard(const SAA_Scene& scene, const SAA_Elem& element);
        ~VisibilityGuard();
        VisibilityGuard(const VisibilityGuard&) = delete;
        VisibilityGuard& operator=(const VisibilityGuard&) = delete;

    private:
        const SAA_Scene& scene_;
        const SAA_Elem& element_;
        bool shown_ = false;
    };

    // Host helpers of the sampling: evaluate at t and read the deformation matrix; the
    // model's local bounding box; its global translation, rotation and scaling; the matrix
    // the host makes from scaling, rotation and translation. Values stay defined (zeros,
    // ones, identity) when the host refuses; the matrix and box queries count the refusal in
    // hostFailures.
    void evaluateAt(float t, Matrix4& m) const;
    void localBox(CVector3& lo, CVector3& hi) const;
    CVector3 translationNow() const;
    CVector3 rotationNow() const;
    CVector3 scalingNow() const;
    static void composeMatrix(const CVector3& s, const CVector3& r, const CVector3& t, Matrix4& m);
    // Whether the two sample matrices differ in any of their 16 values.
    bool samplesDiffer(int a, int b) const;
};

// How a simulation sets the one-sided switch of its obstacles: the fluid and the explosion
// always make them one-sided, the particle system takes the record's value.
enum class OneSidedRule { Always, FromRecord };

// The obstacle the record asks for, built for a simulation; null for a type no kind has.
std::unique_ptr<CObstacle> makeObstacle(const SAA_Scene* scene, const SAA_Elem* element,
                                        OneSidedRule rule, float obstacleValue, float sampleTime);
// Appends an obstacle for every model related to the simulation's element by the obstacle
// relation, in the host's order. The number appended.
int collectObstacles(const SAA_Scene* scene, const SAA_Elem* simulation, OneSidedRule rule,
                     float obstacleValue, float sampleTime,
                     std::vector<std::unique_ptr<CObstacle>>& out);

// Sets a one-byte flag to 0.
inline void clearFlag(uint8_t& flag) {
    flag = 0;
}
