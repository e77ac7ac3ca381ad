// Copies of host animation curves (CurveSnapshot), the key operations on host curves, and
// the rescaling and shifting of every curve that drives an explosion when its time scale,
// length scale or start frame changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "explosion/zr_explosion_operator.h"
#include "saa.h"

// Activation curves nest; a chain deeper than this is not followed.
constexpr int kCurveActivationDepth = 4;
// Keys within this time of each other are the same key.
constexpr float kCurveKeyTolerance = 1e-8f;

// Status of a failed key-buffer allocation.
constexpr int kCurveKeyBufferFailure = 70;

// One host curve's keys and settings. The arrays all hold keyCount entries.
struct CurveSnapshot {
    SAA_Elem curve{};  // unset: third word -1
    int32_t reserved = -1;
    std::vector<float> times, values;
    std::vector<int> keyInterpolation;
    std::vector<float> secondSlope, firstSlope;
    std::vector<int> slopeType, keyType;
    std::vector<SAA_FcurveKey> hostKeys;
    int interpolation = 0, preExtrapolation = 0, postExtrapolation = 0;
    int keyCount = 0;
    int16_t active = 1;
    std::unique_ptr<CurveSnapshot> activation;

    CurveSnapshot();
    // Sizes every array for n keys.
    void resize(int n);
};

void initCurveSnapshot(CurveSnapshot& s);
int freeCurveSnapshot(CurveSnapshot& s);
// Fills s from the host curve in s.curve (an invalid curve gives 0 and no keys).
int readCurveSnapshot(const SAA_Scene* scene, CurveSnapshot& s);
// Writes s into the host curve in s.curve; each key replaces a key at the same time.
int writeCurveSnapshot(const SAA_Scene* scene, const CurveSnapshot& s);
// Destroys every key of s.curve, and of the activation snapshot's curve.
int destroyCurveKeys(const SAA_Scene* scene, const CurveSnapshot& s);
// One key (time in seconds, value) on s.curve when it is valid.
int appendCurveKey(const SAA_Scene* scene, const CurveSnapshot& s, float time, float value);
// 1 when the curve has a key within tol of time (destroyed when remove is set), 0 when not,
// or the host's failure status.
int removeCurveKeyAt(const SAA_Scene* scene, const SAA_Elem& curve, float time, float tol,
                     bool remove);
// Whether the record names an existing element.
bool curveIsValid(const SAA_Scene* scene, const SAA_Elem& curve);
// For the run's own curves: 1 valid, 0 no curve, -1 when the host refused to say (counted in
// the operator's host faults, so the run is not made from it).
int explosionCurveState(CExplosionOperator& op, const SAA_Elem& curve);

// ---- Key operations: every key of one curve ----

int shiftKeyTimes(const SAA_Scene* scene, const SAA_Elem& curve, float d);
int offsetKeyValues(const SAA_Scene* scene, const SAA_Elem& curve, float d);
int scaleKeyValues(const SAA_Scene* scene, const SAA_Elem& curve, float k);
int scaleKeyValuesAbout(const SAA_Scene* scene, const SAA_Elem& curve, float k, float p);
int scaleKeyTimesAbout(const SAA_Scene* scene, const SAA_Elem& curve, float k, float p);
int scaleKeySlopes(const SAA_Scene* scene, const SAA_Elem& curve, float k);

// ---- Rescaling and shifting ----

// The ratios and times of one rescale, from the operator's current and old fields.
struct CurveRescale {
    float L = 1, T = 1;  // length and time ratios
    float t0 = 0;        // start time in seconds, the pivot of time scaling
    float dt = 0;        // start shift in seconds
};
CurveRescale explosionCurveRescale(const CExplosionOperator& op);

// The operator curves of every kind, by the time and length ratios.
int scaleExplosionCurves(CExplosionOperator& op);
// The operator curves of every kind by the start shift.
int shiftExplosionCurves(CExplosionOperator& op);
// The emission part's X and Z scaling: curves rescaled and shifted, else the static scaling.
int rescaleIconScalingCurves(CExplosionOperator& op);
// The gravity and wind controls' strength and direction curves.
int rescaleControlCurves(CExplosionOperator& op);
int shiftControlCurves(CExplosionOperator& op);
// The shader's "turb_scale" and "timeshift" values that no curve drives.
int rescaleShaderTurbulence(CExplosionOperator& op);

// The shader curve present flags and count, from the material shader's custom values.
int findShaderCurves(CExplosionOperator& op);
// The material shader's curve of a shader value, when it has one.
bool shaderValueCurve(CExplosionOperator& op, const char* name, SAA_Elem& curve);
// The operator curve of a kind: prefix plus suffix ("SPARKS_" "SPEED").
bool explosionOperatorCurve(CExplosionOperator& op, int kind, const char* suffix, SAA_Elem& curve);
