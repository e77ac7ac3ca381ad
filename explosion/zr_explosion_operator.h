// CExplosionOperator: the instance of the ZR_Erupta operator. It has no base class; its first
// member is the host scene record, so the instance itself is what host calls get as the scene.
// Every per-kind value is an array of three in the kind order sparks, smoke, flame.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "framework/zr_vector.h"
#include "framework/zr_viewer.h"
#include "obstacles/zr_obstacle.h"
#include "saa.h"

// ---- Names and sizes ----

constexpr const char* kExplosionOperatorName = "ZR_Erupta";
constexpr const char* kExplosionModule = "Actor";
constexpr const char* kExplosionVersion = "2.04";

enum ExplosionKind : int { KIND_SPARKS = 0, KIND_SMOKE = 1, KIND_FLAME = 2 };
constexpr int kExplosionKinds = 3;
template <typename T>
using PerKind = std::array<T, kExplosionKinds>;

// Path fields of the operator and of the settings block, terminator included.
constexpr size_t kExplosionPathSize = 1024;
// Name buffers of the operator curves, terminator included.
constexpr size_t kExplosionCurveNameSize = 20;

constexpr int kExplosionRandomStreams = 7;
constexpr int kExplosionShaderFloats = 35;
constexpr int kExplosionShaderInts = 3;
constexpr int kExplosionControlChannels = 8;
constexpr int kExplosionParameterCurves = 21;  // 7 per kind
constexpr int kExplosionColourCurves = 12;     // 4 per kind
// Samples of the tables taken over a stream's or particle's life.
constexpr int kExplosionLifeSamples = 1000;

constexpr const char* kExplosionDefaultShader = "ZR_Erupta_shd.mat";
constexpr const char* kExplosionFireLightName = "ZR_EruptaFireLight";

// The parameter curves of one kind, in the order of their suffixes.
enum ExplosionCurve : int {
    CURVE_SPEED = 0,
    CURVE_S_RATE = 1,
    CURVE_P_RATE = 2,
    CURVE_S_LIFE = 3,
    CURVE_P_LIFE = 4,
    CURVE_BUOYANCY = 5,
    CURVE_SIZE = 6,
};
constexpr int kExplosionCurvesPerKind = 7;
// The colour curves of one kind.
enum ExplosionColourCurve : int {
    COLOUR_RED = 0,
    COLOUR_GREEN = 1,
    COLOUR_BLU = 2,
    COLOUR_ALPHA = 3
};

// Kind prefixes "SPARKS_", "SMOKE_", "FLAME_".
extern const char* const kExplosionKindPrefix[kExplosionKinds];
// Object names of the frame files: "Sparks", "Smoke", "Flame".
extern const char* const kExplosionKindName[kExplosionKinds];
// Suffixes of the parameter curves, in ExplosionCurve order.
extern const char* const kExplosionCurveSuffix[kExplosionCurvesPerKind];
// Suffixes of the colour curves, in ExplosionColourCurve order.
extern const char* const kExplosionColourSuffix[4];
// The 35 float shader values, in the order the parameter file lists them.
extern const char* const kExplosionShaderFloatName[kExplosionShaderFloats];
// "ray_steps", "3D_samples", "turb_iteration".
extern const char* const kExplosionShaderIntName[kExplosionShaderInts];
// Wind_ScaleY, Wind_RotX .. Z, Gravity_ScaleY, Gravity_RotX .. Z.
extern const char* const kExplosionControlName[kExplosionControlChannels];

// `EMISS_TYPE` values: where the particles of a kind's streams go.
enum ExplosionEmittedKind : int32_t {
    EMIT_OWN_GROUP = 0,
    EMIT_STREAM_ITSELF = 1,
    EMIT_FLAME = 2,
    EMIT_SMOKE = 3,
    EMIT_SPARKS = 4,
};

// `ICON_TYPE` values.
enum ExplosionIconType : int32_t { ICON_SPHERE = 0, ICON_CYLINDER = 1 };

// Shader link values.
enum ExplosionShaderLink : int32_t {
    SHADER_LINK_NONE = 0,
    SHADER_LINK_OWN = 1,    // the library's own shader file is attached
    SHADER_LINK_OTHER = 2,  // another shader file is named
};

// ---- Parameters of one kind ----

// The per-kind values of the parameter table; the member initialisers are zero, the kind
// defaults come from setExplosionKindDefaults.
struct ExplosionKindParameters {
    // Stream parameters. Angles are in radians, ASI_FRAME in frames.
    float CONO_STR = 0, CONO_STR_J = 0;
    float ELICO_STR = 0, ELICO_STR_J = 0;
    float OMEGA_STR_INI = 0, OMEGA_STR_INI_J = 0;
    float OMEGA_STR_END = 0, OMEGA_STR_END_J = 0;
    float STR_GENERATION_ANGLE = 0;
    float VORT = 0, OMEGA_STR_RIGID_J = 0;
    int32_t TERNA_STR_TYPE = 0;
    float ASI_FRAME = 0;
    float SMOOTH = 0;
    int32_t EMISS_TYPE = 0;
    int32_t FADING_STR_AGE = 0;
    int32_t PHASE_LINK_INI = 0, PHASE_LINK_END = 0;
    float LIFE_TRANSITION_START = 0;

    // Particle parameters.
    float RAGG_PAR_INI = 0, RAGG_PAR_J_INI = 0, RAGG_PAR_END = 0, RAGG_PAR_J_END = 0;
    float OMEGA_PAR_INI = 0, OMEGA_PAR_INI_J = 0, OMEGA_PAR_END = 0, OMEGA_PAR_END_J = 0;
    float CR_PAR_R = 0, CR_PAR_N = 0, CR_PAR_B = 0, CE_PAR = 0, DIFF_PAR = 0;
    int32_t LOCAL_PART_ORIG = 0, TERNA_PART_TYPE = 0;
    float SCIA_COEFF = 0;
    int32_t FADING_PAR_AGE = 0;
    float LMIN = 0, NOISE3D_SCALE = 0, NOISE3D_POWER = 0;
    int32_t NOISE3D_ITER = 0;
    int32_t BUOYANCY_FLAG = 0;

    // Curve sampling modes.
    int32_t CTRL_PAR_RATE = 0, CTRL_STR_LIFE = 0, CTRL_PAR_LIFE = 0, CTRL_RGBA = 0, CTRL_ALPHA = 0,
            CTRL_SPEED = 0, CTRL_BUOYANCY = 0, CTRL_RADIUS = 0;

    // Forces.
    float GRAVITY_COEFF = 0, WIND_COEFF = 0;

    // Curve jitters: life jitters in frames, rate jitters per frame.
    float SPEED_J = 0, S_LIFE_J = 0, P_LIFE_J = 0, S_RATE_J = 0, P_RATE_J = 0, RADIUS_J = 0,
          BUOYANCY_J = 0;

    bool operator==(const ExplosionKindParameters& o) const;
    bool operator!=(const ExplosionKindParameters& o) const { return !(*this == o); }
};

// The seven curve jitters of a kind, by pointer to member, in the order the dialog lists them.
extern float ExplosionKindParameters::*const kExplosionJitters[7];

// The main-dialog values that the parameter file takes from the snapshot made when the Files
// dialog opens (not from the live operator).
struct ExplosionFileImage {
    PerKind<int16_t> PHASE_ACTIVE{};
    PerKind<std::array<float, 7>> jitter{};  // kExplosionJitters order, dialog units
    int32_t startFrame = 0, duration = 0, SEED = 0, BOMBSTEPPART = 0;
    float TSCALE = 1, LSCALE = 1;
    int32_t ICON_TYPE = 0;
    int16_t GRAV_ACTIV = 0, WIND_ACTIV = 0, FAN_ACTIV = 0;
};

// ---- Per-run tables ----

// One emission point of the icon, with its tables over the frame range (F entries each).
struct EmissionPoint {
    std::vector<CVector3> direction;  // unit direction per frame
    float referenceLength = 0;
    PerKind<std::vector<float>> speed;   // SPEED curve x point weight
    PerKind<std::vector<float>> rate;    // expected streams per frame
    std::vector<CVector3> segmentStart;  // cylinder icon only
};

// The emitting face of the cylinder icon at one frame.
struct EmissionFaceFrame {
    CVector3 origin{0, 0, 0}, edge1{0, 0, 0}, edge2{0, 0, 0}, normal{0, 0, 0};
    uint8_t mode = 0;  // 0 full face, 1 line, 2 point
};

// Tables of one active kind. Colour and alpha hold F entries when sampled by frame, else
// kExplosionLifeSamples.
struct ExplosionKindTables {
    std::vector<std::array<float, 3>> colour;
    std::vector<float> alpha;
    std::vector<float> buoyancy, streamLife, particleRate, particleLife, size;
};

// Everything a recompute derives from the curves and the icon. The tables carry their own
// sizes, so freeing them never depends on the current frame range.
struct ExplosionRunTables {
    int32_t frameCount = 0;  // F
    std::vector<EmissionPoint> points;
    std::vector<float> pointWeight;  // F x n, frame-major
    std::vector<float> weightSum;    // F
    std::vector<CVector3> iconCentre, gravity, wind, iconVelocity;
    std::vector<EmissionFaceFrame> faceFrame;
    PerKind<ExplosionKindTables> kind;
    PerKind<float> rampConstant{};
    std::vector<std::array<float, 4>> fireLight;  // R, G, B, alpha per frame

    void clear() { *this = ExplosionRunTables(); }
};

// The geometry of the emitting icon part as last read.
struct ExplosionIconGeometry {
    std::vector<SAA_DVector> vertices;
    std::vector<std::array<float, 4>> directions;  // per emission point
    std::vector<int16_t> tags;                     // per emission point

    int pointCount() const { return static_cast<int>(directions.size()); }
    void clear() { *this = ExplosionIconGeometry(); }
};

// ---- The instance ----

class CExplosionOperator {
public:
    CExplosionOperator();
    CExplosionOperator(const CExplosionOperator&) = delete;
    CExplosionOperator& operator=(const CExplosionOperator&) = delete;
    ~CExplosionOperator();

    SAA_Scene scene{};  // first member: the instance is passed as the scene

    ExplosionIconGeometry icon;
    SAA_Elem emissionPart;  // copy of the icon's cylinder or sphere, chosen by ICON_TYPE
    SAA_Elem iconElement;
    std::array<SAA_Elem, 4> iconParts;  // cylinder, sphere, shading sphere, old fourth child
    SAA_Elem userDataCarrier;           // copy of the icon's cylinder; holds the settings block
    int32_t ICON_TYPE = ICON_SPHERE;
    int32_t NB_VERTICES = 0;

    char frameBase[kExplosionPathSize] = {};
    char shaderLibraryFolder[kExplosionPathSize] = {};
    char shaderFileName[kExplosionPathSize] = {};
    char parameterFileName[kExplosionPathSize] = {};

    int32_t startFrame = 0, endFrame = 0, duration = 0;
    int32_t runFrameCount = 0;    // end - start + 1 of the last precompute
    int32_t tableFrameCount = 0;  // end - start + 1 the tables were asked for
    int32_t particleStep = 1;
    int32_t BOMBSTEPPART = 0;
    float frameRate = 0;
    int32_t kindCount = kExplosionKinds;

    // Curve names and the curve elements fetched by them before every use.
    char parameterCurveName[kExplosionParameterCurves][kExplosionCurveNameSize] = {};
    char colourCurveName[kExplosionColourCurves][kExplosionCurveNameSize] = {};
    std::array<SAA_Elem, kExplosionParameterCurves> parameterCurve;
    std::array<SAA_Elem, kExplosionColourCurves> colourCurve;

    ExplosionRunTables run;
    int16_t noRun = 1;
    int16_t skipNextUpdate = 0;
    int32_t lastComputedFrame = 0;
    // Frames of this run whose file could not be written (kFreezeSourceUnread for the end
    // frame a freeze could not read): said once each, until the next recompute.
    std::set<int32_t> unsavedFrames;

    PerKind<int16_t> PHASE_ACTIVE{};
    PerKind<int16_t> dialogKindActive{};

    float TSCALE = 1, LSCALE = 1, OLDTSCALE = 1, OLDLSCALE = 1;
    int32_t OLDSTARTFRAME = 0;
    int32_t simulationSwitch = 0;

    PerKind<ExplosionKindParameters> kind;

    int32_t SEED = 0;
    float alphaThreshold = 0;
    int16_t showFrames = 0, shadedDisplay = 0, displayFlag8 = 0, keepDisplayWhileRendering = 0;
    PerKind<std::array<int32_t, kExplosionRandomStreams>> randomState{};

    SAA_Elem shadingSphere, materialShader, volumeShader;
    PerKind<float> emissionCarry{};
    float displaySize = 0.1f;

    std::vector<std::unique_ptr<CObstacle>> obstacles;
    CZRPViewer viewer;

    int32_t instanceNumber = 0;
    int16_t GRAV_ACTIV = 0, WIND_ACTIV = 0, FAN_ACTIV = 0;
    int16_t streamCollisions = 0, particleCollisions = 0;
    SAA_Elem gravityControl, windControl;
    int32_t gravityFound = 0, windFound = 0;

    std::array<float, 3> CENTER{}, ROTATION{}, SCALING{};
    int32_t filesConfirmed = 0;
    int16_t curvesPending = 1, loadCurveFile = 0;
    ExplosionFileImage fileImage;
    int16_t fileImageLoaded = 0;

    SAA_Elem fireLight;
    float LIGHT_EMISSION = 0, LIGHT_EMISSION_MIN = 0, LIGHT_EMISSION_MAX = 0;
    int16_t LIGHT_CONSTRAIN = 0;
    float lightExponent = 2.0f;

    int32_t NB_SHAPE = 0;
    std::vector<std::vector<SAA_DVector>> shapeVertices;  // per shape
    std::vector<int32_t> SHAPE_FRAME;                     // per shape

    std::array<int16_t, kExplosionShaderFloats> shaderCurveFlag{};
    int32_t shaderCurveCount = 0, controlCurveCount = 0;
    uint8_t verbose = 1;
    std::array<float, kExplosionShaderFloats> shaderValue{};
    std::array<int32_t, kExplosionShaderInts> shaderInt{};
    std::array<int16_t, kExplosionControlChannels> controlCurveFlag{};
    std::array<float, kExplosionControlChannels> controlValue{};

    std::array<float, 3> storedTranslation{};
    int32_t storedTranslationType = ICON_CYLINDER;

    PerKind<int16_t> SHADER_EMITRGB{}, SHADER_EMITALPH{};
    int16_t COORD_SYSTEM = 0;
    int16_t loadedFromFile = 0, recomputeRequest = 0, redisplayRequest = 0;
    int32_t shaderLink = SHADER_LINK_NONE;
    int32_t restartLimit = 0, substepCount = 1;
    int32_t nextId = 0;
    int32_t FREEZE_ZRP = 0;
    float COLLISION_ANTICIPY = 0;
    PerKind<int32_t> SHADER_PHASES_ID{};
    int32_t shaderRefresh = 0;
    uint8_t addResultAtNextEdit = 0;

    // The read-only radii of a parameter file and the exponent of the sphere icon's power mean.
    PerKind<float> radiusFromFile{-1.0f, -1.0f, -1.0f};
    float weightingExponent = 0.25f;

    // Host queries refused while the run's tables or a frame were being computed (never
    // stored): what they fed is wrong, so the tables are not used and the frame is not
    // written.
    int32_t hostFaults = 0;
};

constexpr int32_t kFreezeSourceUnread = INT32_MIN;

// ---- Process-wide state of the library ----

// 0 while the library makes the host evaluate scene elements or its main dialog is open;
// update returns at once then.
extern int16_t explosionUpdateGate;
// Each setup takes the next value as its instance number.
extern int32_t explosionInstanceCounter;
// How often the obstacle integration may restart a step.
extern int32_t obstacleRestartLimit;
// Back to the values at load (tests): gate 0, counter 0, restart limit 5, one sub-step, no
// output-folder note shown.
void resetExplosionProcessState();

// Closes the update gate for its lifetime and opens it again on every way out.
class ExplosionGateClosed {
public:
    ExplosionGateClosed() { explosionUpdateGate = 0; }
    ~ExplosionGateClosed() { explosionUpdateGate = 1; }
    ExplosionGateClosed(const ExplosionGateClosed&) = delete;
    ExplosionGateClosed& operator=(const ExplosionGateClosed&) = delete;
};

// The text on the status bar at the level when verbose is not 0; 0 without a host call
// otherwise.
int explosionStatus(const char* text, int level, int verbose);
// The last failed file operation's "Cannot read/write <file>: <reason>" at level 3, shown also
// while rendering; nothing when none is recorded.
void explosionFileErrorStatus();

// A host query of the computation: true when the host answered, else counted in hostFaults.
inline bool explosionQuery(CExplosionOperator& op, SAA_Status status) {
    if (status == SAA_SUCCESS) {
        return true;
    }
    ++op.hostFaults;
    return false;
}
