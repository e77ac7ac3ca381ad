/*
 * Fills an operator with its starting values, forces edited or loaded values back into range,
 * computes the fade of old streams and particles, and converts the per-kind parameters when the
 * time or length scale changes. The defaults come in two parts: initExplosionDefaults sets names,
 * operator-wide values and emptied run state but few per-kind fields, while
 * setExplosionKindDefaults replaces the per-kind records whole, so the order of the two decides
 * which per-kind values remain. The clamps and the rescaling work in place on the operator and
 * keep no state of their own. The rescaling relies on scales that clampExplosionSettings has made
 * positive.
 */
#include "explosion/zr_explosion_params.h"

#include <cmath>
#include <cstdio>

#include "explosion/zr_explosion_paths.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// NaN fails every comparison, so "not at least lo" catches it.
float atLeast(float v, float lo) {
    return v >= lo ? v : lo;
}
float within(float v, float lo, float hi) {
    if (!(v >= lo)) {
        return lo;
    }
    return v > hi ? hi : v;
}
int32_t withinInt(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The two name tables are laid out differently. Parameter curves are grouped by curve, so curve 1
// of kind 2 is entry 1 * 3 + 2 = 5; colour curves are grouped by kind, so colour 0 of kind 1 is
// entry 1 * 4 + 0 = 4. Go through the index functions rather than computing a position by hand.
void setCurveNames(CExplosionOperator& op) {
    for (int k = 0; k < kExplosionKinds; ++k) {
        for (int c = 0; c < kExplosionCurvesPerKind; ++c) {
            std::snprintf(op.parameterCurveName[explosionParameterCurveIndex(k, c)],
                          kExplosionCurveNameSize, "%s%s", kExplosionKindPrefix[k],
                          kExplosionCurveSuffix[c]);
        }
        for (int c = 0; c < 4; ++c) {
            std::snprintf(op.colourCurveName[explosionColourCurveIndex(k, c)],
                          kExplosionCurveNameSize, "%s%s", kExplosionKindPrefix[k],
                          kExplosionColourSuffix[c]);
        }
    }
}

// Shader values of a new operator, in the order of kExplosionShaderFloatName.
constexpr float kShaderFloatDefaults[kExplosionShaderFloats] = {
    0.4f, 0.4f, 0.4f, 1.0f, 1.0f, 0.2f,        // sparks colour, diffusion, emission
    0.4f, 0.4f, 0.4f, 1.0f, 1.0f, 1.0f, 0.0f,  // smoke colour, diffusion, density, emission
    0.8f, 0.2f, 0.0f, 1.0f, 3.0f, 1.0f, 1.0f,  // flame colour, diffusion, density, emission
    0.2f, 2.0f, 0.0f,                          // turb_scale, turb_power, timeshift
    0.1f, 1.0f, 0.1f, 1.0f, 0.0f, 5.0f,        // ambient / emitturb per kind
    1.0f, 1.0f, 5.0f,                          // diffturb
    1.0f, 3.0f, 5.0f};                         // radjit
constexpr int32_t kShaderIntDefaults[kExplosionShaderInts] = {30, 80, 3};

}  // namespace

void initExplosionDefaults(CExplosionOperator& op) {
    setCurveNames(op);
    // Only these four fields of a kind are touched. PHASE_LINK_END and LIFE_TRANSITION_START get
    // -1 here but 1 and 0.4 in setExplosionKindDefaults, so the function that runs last decides.
    for (ExplosionKindParameters& p : op.kind) {
        p.TERNA_STR_TYPE = 1;
        p.PHASE_LINK_INI = -1;
        p.PHASE_LINK_END = -1;
        p.LIFE_TRANSITION_START = -1.0f;
    }
    op.COLLISION_ANTICIPY = 0.1f;
    op.restartLimit = 0;
    op.substepCount = 1;
    op.controlValue = {4.0f, 1.0f, 1.0f, 1.0f, -910.0f, 1.0f, 1.0f, 1.0f};
    op.controlCurveFlag.fill(0);
    op.controlCurveCount = 0;
    op.shaderCurveFlag.fill(0);
    op.shaderCurveCount = 0;
    op.NB_SHAPE = 0;
    op.shapeVertices.clear();
    op.SHAPE_FRAME.clear();
    op.SCALING = {1.0f, 1.0f, 1.0f};
    op.BOMBSTEPPART = 100;
    op.PHASE_ACTIVE = {1, 1, 1};
    op.FREEZE_ZRP = 0;
    op.particleStep = 1;
    op.LIGHT_EMISSION = 0.0f;
    op.LIGHT_EMISSION_MIN = 0.0f;
    op.LIGHT_EMISSION_MAX = 5.0f;
    op.LIGHT_CONSTRAIN = 1;
    op.lightExponent = 2.0f;
    op.SHADER_PHASES_ID = {0, 1, 2};
    op.weightingExponent = 0.25f;
    op.radiusFromFile = {-1.0f, -1.0f, -1.0f};
    op.verbose = 1;
    op.noRun = 1;
    op.curvesPending = 1;
    op.loadCurveFile = 0;
    op.storedTranslation = {0.0f, 0.0f, 0.0f};
    op.storedTranslationType = ICON_CYLINDER;
    // Results of an earlier run, the icon and the obstacles are dropped together with the random
    // state and the carried emission, so nothing computed under the old settings is carried into
    // the new ones.
    op.run.clear();
    op.icon.clear();
    op.obstacles.clear();
    op.randomState = {};
    op.emissionCarry = {};
    // The gate is not a member of op, so initialising one operator opens it for whatever else
    // consults it.
    explosionUpdateGate = 1;
}

int setExplosionKindDefaults(CExplosionOperator& op) {
    for (int k = 0; k < kExplosionKinds; ++k) {
        ExplosionKindParameters& p = op.kind[k];
        // Starting from a fresh record resets the fields not listed below as well, so values from
        // an earlier setup do not survive.
        p = ExplosionKindParameters();
        p.CONO_STR = 0.5f;
        // Angles and angular speeds are held in radians: the 5 degrees here are stored as about
        // 0.087.
        p.OMEGA_STR_INI = 5.0f * kExplosionDegreesToRadians;
        p.OMEGA_STR_END = 60.0f * kExplosionDegreesToRadians;
        p.STR_GENERATION_ANGLE = 15.0f * kExplosionDegreesToRadians;
        p.VORT = 60.0f;
        p.TERNA_STR_TYPE = 1;
        p.ASI_FRAME = 30.0f;
        // Sparks differ from smoke and flame in two places only: here, and in the gravity
        // coefficient of 1 instead of 0 further down.
        p.EMISS_TYPE = k == KIND_SPARKS ? EMIT_STREAM_ITSELF : EMIT_OWN_GROUP;
        p.FADING_STR_AGE = 80;
        p.PHASE_LINK_INI = -1;
        p.PHASE_LINK_END = 1;
        p.LIFE_TRANSITION_START = 0.4f;

        p.RAGG_PAR_INI = 0.1f;
        p.RAGG_PAR_J_INI = 0.1f;
        p.RAGG_PAR_END = 3.0f;
        p.RAGG_PAR_J_END = 0.1f;
        p.OMEGA_PAR_INI = 0.1f * kExplosionDegreesToRadians;
        p.OMEGA_PAR_END = 30.0f * kExplosionDegreesToRadians;
        p.CE_PAR = 1.0f;
        p.LOCAL_PART_ORIG = 1;
        p.TERNA_PART_TYPE = 1;
        p.SCIA_COEFF = 1.0f;
        p.FADING_PAR_AGE = 80;
        p.NOISE3D_SCALE = 3.0f;
        p.NOISE3D_ITER = 3;
        p.NOISE3D_POWER = 1.0f;
        p.BUOYANCY_FLAG = 1;

        p.CTRL_PAR_RATE = p.CTRL_STR_LIFE = p.CTRL_PAR_LIFE = p.CTRL_RGBA = p.CTRL_ALPHA =
            p.CTRL_SPEED = p.CTRL_BUOYANCY = p.CTRL_RADIUS = 1;

        p.GRAVITY_COEFF = k == KIND_SPARKS ? 1.0f : 0.0f;
        p.WIND_COEFF = 0.05f;
    }
    op.ICON_TYPE = ICON_SPHERE;
    op.NB_VERTICES = 56;
    op.CENTER = {0.0f, 0.0f, 0.0f};
    op.ROTATION = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kExplosionShaderFloats; ++i) {
        op.shaderValue[i] = kShaderFloatDefaults[i];
    }
    for (int i = 0; i < kExplosionShaderInts; ++i) {
        op.shaderInt[i] = kShaderIntDefaults[i];
    }
    return 0;
}

// An index outside the kinds is ignored. The light emission limits belong to the whole operator,
// yet they are clamped on a call for any valid kind.
void clampKindParameters(CExplosionOperator& op, int k) {
    if (k < 0 || k >= kExplosionKinds) {
        return;
    }
    ExplosionKindParameters& p = op.kind[k];
    for (float* v : {&p.CONO_STR, &p.RAGG_PAR_INI, &p.RAGG_PAR_J_INI, &p.RAGG_PAR_END,
                     &p.RAGG_PAR_J_END, &p.GRAVITY_COEFF, &p.SCIA_COEFF, &p.STR_GENERATION_ANGLE,
                     &p.OMEGA_PAR_INI_J, &p.OMEGA_PAR_END_J, &p.CONO_STR_J, &p.OMEGA_STR_INI_J,
                     &p.OMEGA_STR_END_J, &p.OMEGA_STR_RIGID_J}) {
        *v = atLeast(*v, 0.0f);
    }
    for (float* v : {&p.ELICO_STR, &p.SMOOTH, &p.WIND_COEFF}) {
        *v = within(*v, 0.0f, 1.0f);
    }
    // Held above zero, not merely at it, unlike the values clamped to 0 above.
    p.ASI_FRAME = atLeast(p.ASI_FRAME, kExplosionMinScale);
    // A fading age of 100 is allowed: fadeFactor then returns 1 before it would divide by 100 - F.
    p.FADING_PAR_AGE = withinInt(p.FADING_PAR_AGE, 1, 100);
    p.FADING_STR_AGE = withinInt(p.FADING_STR_AGE, 1, 100);
    op.LIGHT_EMISSION = within(op.LIGHT_EMISSION, 0.0f, 10000.0f);
    op.LIGHT_EMISSION_MIN = within(op.LIGHT_EMISSION_MIN, 0.0f, 10000.0f);
    // The minimum must be clamped first because it is the lower bound here. A minimum of 20000
    // becomes 10000, and a maximum of 5 is then raised to 10000. The upper bound of 10001 lies
    // above the largest minimum, so the range cannot be empty.
    op.LIGHT_EMISSION_MAX = within(op.LIGHT_EMISSION_MAX, op.LIGHT_EMISSION_MIN, 10001.0f);
}

void clampExplosionSettings(CExplosionOperator& op) {
    if (op.SEED < 0) {
        op.SEED = 0;
    }
    op.alphaThreshold = within(op.alphaThreshold, 0.0f, 1.0f);
    op.displaySize = atLeast(op.displaySize, kExplosionMinScale);
    op.TSCALE = atLeast(op.TSCALE, kExplosionMinScale);
    op.LSCALE = atLeast(op.LSCALE, kExplosionMinScale);
    if (op.BOMBSTEPPART < 0) {
        op.BOMBSTEPPART = 0;
    }
    if (op.particleStep <= 0) {
        op.particleStep = 1;
    }
    if (op.duration <= 0) {
        op.duration = 1;
    }
    // A start near the end of the int range must not overflow into a negative end.
    const int64_t end = static_cast<int64_t>(op.startFrame) + op.duration;
    // The end frame itself is part of the run: start 1 and duration 100 give end 101, and
    // evaluateExplosionCurves counts end - start + 1 = 101 frames.
    op.endFrame = end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
    op.substepCount = withinInt(op.substepCount, 1, 100);
    op.restartLimit = withinInt(op.restartLimit, 0, 100);
    for (ExplosionKindParameters& p : op.kind) {
        // The list holds pointers to members, so a jitter added to it is clamped here without a
        // further change.
        for (float ExplosionKindParameters::*j : kExplosionJitters) {
            p.*j = atLeast(p.*j, 0.0f);
        }
    }
    stripFrameSuffix(op.frameBase);
    // Reads PHASE_ACTIVE as it stands, so the switches must be set before this call. For example,
    // a flame emitting on smoke falls back to its own group once PHASE_ACTIVE[1] is 0.
    for (ExplosionKindParameters& p : op.kind) {
        const int32_t e = p.EMISS_TYPE;
        // Out of range is a value no dialog can give; it is treated as the own group too.
        if (e < EMIT_OWN_GROUP || e > EMIT_SPARKS || (e == EMIT_SPARKS && !op.PHASE_ACTIVE[0]) ||
            (e == EMIT_SMOKE && !op.PHASE_ACTIVE[1]) || (e == EMIT_FLAME && !op.PHASE_ACTIVE[2])) {
            p.EMISS_TYPE = EMIT_OWN_GROUP;
        }
    }
}

// An arctangent S-curve over the ages from F to 100. The scaling maps that span to d from -100 to
// 100 whatever F is: with F = 80, q1 is 10 and q2 is 900, so p = 80, 90 and 100 give d = -100, 0
// and 100, and factors of about 1, 0.55 and 0.11.
float fadeFactor(float p, int32_t F) {
    const float c = static_cast<float>(100 - F);
    if (!(c > 0.0f)) {
        return 1.0f;
    }
    const float q1 = 200.0f / c;
    const float q2 = static_cast<float>(F + 100) * 100.0f / c;
    const double d = static_cast<double>(p) * q1 - q2;
    // The sign is taken out and put back because a fractional power of a negative number is NaN.
    const double s = d > 0.0 ? 1.0 : -1.0;
    const float a = static_cast<float>(std::atan(s * std::pow(std::fabs(d), 0.25)));
    // The divisor is the numerator's value at d = -100, which makes the fade start at 1 without a
    // jump.
    return (0.5f - a / kPi) / 0.9025089f;
}

// Applies the ratio of new to old scale by dimension: lengths times l, rates and angular speeds
// divided by t, durations times t, speeds times l / t. LSCALE going from 1 to 2 and TSCALE from 1
// to 4 doubles lengths, quarters rates and halves speeds. The old scales are not updated here, so
// a second call applies the same ratio again unless the caller has brought them up to date.
int rescaleExplosionParameters(CExplosionOperator& op) {
    const float l = op.LSCALE / atLeast(op.OLDLSCALE, kExplosionMinScale);
    // TSCALE must be positive, because t is a divisor below; clampExplosionSettings ensures that.
    const float t = op.TSCALE / atLeast(op.OLDTSCALE, kExplosionMinScale);
    const float speed = l / t;
    for (ExplosionKindParameters& p : op.kind) {
        for (float* v : {&p.CONO_STR, &p.CONO_STR_J, &p.DIFF_PAR, &p.RAGG_PAR_INI, &p.RAGG_PAR_END,
                         &p.RAGG_PAR_J_INI, &p.RAGG_PAR_J_END, &p.RADIUS_J}) {
            *v *= l;
        }
        for (float* v : {&p.OMEGA_STR_INI, &p.OMEGA_STR_INI_J, &p.OMEGA_STR_END, &p.OMEGA_STR_END_J,
                         &p.OMEGA_PAR_INI, &p.OMEGA_PAR_INI_J, &p.OMEGA_PAR_END, &p.OMEGA_PAR_END_J,
                         &p.VORT, &p.OMEGA_STR_RIGID_J, &p.S_RATE_J, &p.P_RATE_J}) {
            *v /= t;
        }
        for (float* v : {&p.ASI_FRAME, &p.S_LIFE_J, &p.P_LIFE_J}) {
            *v *= t;
        }
        p.SPEED_J *= speed;
    }
    return 0;
}
