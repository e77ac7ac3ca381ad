/*
 * Checks the default values of an operator, the clamps on its settings, the fade factor and the
 * rescaling to new length and time scales. Most tests start from newOperator(), change a few
 * fields, run one function and compare the fields afterwards. The clamp tests use exact equality,
 * since a bound is stored as it is, while computed values get a tolerance. The expected fades come
 * from a second implementation of the formula, kept in the test itself.
 */
#include "explosion/zr_explosion_params.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The order matters: initExplosionDefaults also writes the kind parameters, and
// setExplosionKindDefaults then replaces some of them. PHASE_LINK_END, for example, is -1 after
// the first call and 1 after the second; swapped, the scene load values would win.
std::unique_ptr<CExplosionOperator> newOperator() {
    auto op = std::make_unique<CExplosionOperator>();
    initExplosionDefaults(*op);
    setExplosionKindDefaults(*op);
    return op;
}

TEST(ExplosionDefaults, ANewOperator) {
    // The reset brings the gate to 0, so the 1 seen after newOperator() must come from setting the
    // defaults.
    resetExplosionProcessState();
    ASSERT_EQ(explosionUpdateGate, 0);
    auto op = newOperator();
    EXPECT_EQ(explosionUpdateGate, 1);

    EXPECT_EQ(op->kind[KIND_SPARKS].EMISS_TYPE, EMIT_STREAM_ITSELF);
    EXPECT_EQ(op->kind[KIND_SMOKE].EMISS_TYPE, EMIT_OWN_GROUP);
    EXPECT_EQ(op->kind[KIND_FLAME].EMISS_TYPE, EMIT_OWN_GROUP);
    EXPECT_EQ(op->kind[KIND_SPARKS].GRAVITY_COEFF, 1.0f);
    EXPECT_EQ(op->kind[KIND_SMOKE].GRAVITY_COEFF, 0.0f);
    EXPECT_EQ(op->kind[KIND_FLAME].GRAVITY_COEFF, 0.0f);
    for (const ExplosionKindParameters& p : op->kind) {
        EXPECT_EQ(p.FADING_PAR_AGE, 80);
        EXPECT_EQ(p.FADING_STR_AGE, 80);
        EXPECT_EQ(p.PHASE_LINK_INI, -1);
        EXPECT_EQ(p.PHASE_LINK_END, 1);
        EXPECT_FLOAT_EQ(p.LIFE_TRANSITION_START, 0.4f);
        // 60 degrees in radians, about 1.0472; the angular speeds are stored in radians.
        EXPECT_FLOAT_EQ(p.OMEGA_STR_END, 60.0f * 0.017453292f);
        EXPECT_EQ(p.ASI_FRAME, 30.0f);
        EXPECT_EQ(p.NOISE3D_ITER, 3);
        EXPECT_EQ(p.CTRL_RGBA, 1);
        EXPECT_EQ(p.SPEED_J, 0.0f);
    }
    EXPECT_EQ(op->ICON_TYPE, ICON_SPHERE);
    EXPECT_EQ(op->NB_VERTICES, 56);
    EXPECT_EQ(op->BOMBSTEPPART, 100);
    EXPECT_EQ(op->LIGHT_EMISSION_MAX, 5.0f);
    EXPECT_EQ(op->substepCount, 1);
    EXPECT_EQ(op->restartLimit, 0);
    EXPECT_FLOAT_EQ(op->COLLISION_ANTICIPY, 0.1f);
    EXPECT_EQ(op->controlValue[0], 4.0f);
    EXPECT_EQ(op->controlValue[4], -910.0f);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(op->SHADER_PHASES_ID, (PerKind<int32_t>{0, 1, 2}));
    EXPECT_EQ(op->PHASE_ACTIVE, (PerKind<int16_t>{1, 1, 1}));
    EXPECT_EQ(op->weightingExponent, 0.25f);
    EXPECT_EQ(op->noRun, 1);
    EXPECT_EQ(op->curvesPending, 1);

    // A few shader values by name, so that the order of the table is checked too.
    auto shader = [&](const char* name) {
        for (int i = 0; i < kExplosionShaderFloats; ++i) {
            if (std::strcmp(kExplosionShaderFloatName[i], name) == 0) {
                return op->shaderValue[i];
            }
        }
        // An unknown name has to fail here, because the 0 returned below would otherwise pass for
        // smoke_emission, whose expected value is 0.
        ADD_FAILURE() << name;
        return 0.0f;
    };
    EXPECT_FLOAT_EQ(shader("sparks_emission"), 0.2f);
    EXPECT_FLOAT_EQ(shader("flame_emitcol.r"), 0.8f);
    EXPECT_FLOAT_EQ(shader("smoke_emission"), 0.0f);
    EXPECT_FLOAT_EQ(shader("turb_power"), 2.0f);
    EXPECT_FLOAT_EQ(shader("flame_emitturb"), 5.0f);
    EXPECT_FLOAT_EQ(shader("smoke_radjit"), 3.0f);
    EXPECT_EQ(op->shaderInt, (std::array<int32_t, 3>{30, 80, 3}));
}

TEST(ExplosionDefaults, SceneLoadDefaultsDifferFromTheKindDefaults) {
    CExplosionOperator op;
    // Only the first of the two steps in newOperator() runs here, which leaves the values a scene
    // load starts from.
    initExplosionDefaults(op);
    for (const ExplosionKindParameters& p : op.kind) {
        EXPECT_EQ(p.PHASE_LINK_END, -1);
        EXPECT_EQ(p.LIFE_TRANSITION_START, -1.0f);
        EXPECT_EQ(p.TERNA_STR_TYPE, 1);
        EXPECT_EQ(p.EMISS_TYPE, 0);
    }
}

// Parameter curves are grouped by curve, with the three kinds side by side: index = 3 * curve +
// kind, so 20 = 3 * 6 + 2 is the flame's seventh curve. Colour curves are grouped by kind with
// four channels each: index = 4 * kind + channel, so 6 = 4 * 1 + 2 is the smoke's blue. Code that
// mixes up the two layouts reads another kind's curve.
TEST(ExplosionDefaults, CurveNamesInTheirBufferOrder) {
    CExplosionOperator op;
    initExplosionDefaults(op);
    EXPECT_STREQ(op.parameterCurveName[0], "SPARKS_SPEED");
    EXPECT_STREQ(op.parameterCurveName[1], "SMOKE_SPEED");
    EXPECT_STREQ(op.parameterCurveName[2], "FLAME_SPEED");
    EXPECT_STREQ(op.parameterCurveName[3], "SPARKS_S_RATE");
    EXPECT_STREQ(op.parameterCurveName[20], "FLAME_SIZE");
    EXPECT_STREQ(op.colourCurveName[0], "SPARKS_RED");
    EXPECT_STREQ(op.colourCurveName[3], "SPARKS_ALPHA");
    EXPECT_STREQ(op.colourCurveName[6], "SMOKE_BLU");
    EXPECT_STREQ(op.colourCurveName[11], "FLAME_ALPHA");
    EXPECT_STREQ(op.parameterCurveName[explosionParameterCurveIndex(KIND_SMOKE, CURVE_BUOYANCY)],
                 "SMOKE_BUOYANCY");
}

// ---- Clamps ----

struct KindClampCase {
    const char* name;
    // A pointer to member, so that one loop can set and read whichever float field the row names.
    float ExplosionKindParameters::*field;
    float input;
    float expected;
};

TEST(ExplosionClamps, KindFloatsTakeTheirBounds) {
    using P = ExplosionKindParameters;
    // NaN must end at the lower bound. Comparisons with NaN are false, so a clamp written as "if
    // below the bound, take the bound" would let it through; the test has to be phrased so that a
    // failed comparison also gives the bound.
    const KindClampCase cases[] = {
        {"CONO_STR below", &P::CONO_STR, -0.5f, 0.0f},
        {"CONO_STR NaN", &P::CONO_STR, kNaN, 0.0f},
        {"CONO_STR kept", &P::CONO_STR, 2.5f, 2.5f},
        {"RAGG_PAR_J_END", &P::RAGG_PAR_J_END, -1.0f, 0.0f},
        {"SCIA_COEFF", &P::SCIA_COEFF, -0.1f, 0.0f},
        {"STR_GENERATION_ANGLE", &P::STR_GENERATION_ANGLE, kNaN, 0.0f},
        {"OMEGA_STR_RIGID_J", &P::OMEGA_STR_RIGID_J, -3.0f, 0.0f},
        {"ELICO_STR above", &P::ELICO_STR, 1.5f, 1.0f},
        {"ELICO_STR below", &P::ELICO_STR, -1.5f, 0.0f},
        {"SMOOTH NaN", &P::SMOOTH, kNaN, 0.0f},
        {"WIND_COEFF kept", &P::WIND_COEFF, 0.25f, 0.25f},
        {"ASI_FRAME", &P::ASI_FRAME, 0.0f, 0.0001f},
        {"ASI_FRAME NaN", &P::ASI_FRAME, kNaN, 0.0001f},
        // Jitters that may be negative are not touched here.
        {"ELICO_STR_J", &P::ELICO_STR_J, -0.5f, -0.5f},
        {"OMEGA_STR_INI", &P::OMEGA_STR_INI, -0.5f, -0.5f},
    };
    for (const KindClampCase& c : cases) {
        auto op = newOperator();
        op->kind[KIND_SMOKE].*c.field = c.input;
        clampKindParameters(*op, KIND_SMOKE);
        EXPECT_EQ(op->kind[KIND_SMOKE].*c.field, c.expected) << c.name;
        // Clamping one kind must leave its neighbour alone, so the whole sparks record is compared
        // with that of a new operator.
        EXPECT_EQ(op->kind[KIND_SPARKS], newOperator()->kind[KIND_SPARKS]) << c.name;
    }
}

TEST(ExplosionClamps, FadingsAndFireLight) {
    struct Case {
        int32_t fading;
        int32_t expected;
    };
    // Fadings are percentages of the age held in 1 to 100: 0 and -5 rise to 1, 150 falls to 100,
    // and both ends are kept.
    for (Case c : {Case{0, 1}, Case{-5, 1}, Case{150, 100}, Case{100, 100}, Case{50, 50}}) {
        auto op = newOperator();
        op->kind[KIND_FLAME].FADING_PAR_AGE = c.fading;
        op->kind[KIND_FLAME].FADING_STR_AGE = c.fading;
        clampKindParameters(*op, KIND_FLAME);
        EXPECT_EQ(op->kind[KIND_FLAME].FADING_PAR_AGE, c.expected);
        EXPECT_EQ(op->kind[KIND_FLAME].FADING_STR_AGE, c.expected);
    }
    struct Light {
        float emission, low, high;
        float emissionOut, lowOut, highOut;
    };
    // Emission and lower bound are held in 0 to 10000, the upper bound between the lower one and
    // 10001. The lower bound has to be settled first, since the upper is measured against it: in
    // the third row -2 becomes 0, and the NaN above it then takes that 0. In the last row 20000
    // gives 10000 below and 10001 above.
    const Light lights[] = {
        {1.0f, 0.0f, 20000.0f, 1.0f, 0.0f, 10001.0f},
        {1.0f, 3.0f, 2.0f, 1.0f, 3.0f, 3.0f},  // the upper bound never below the lower
        {-1.0f, -2.0f, kNaN, 0.0f, 0.0f, 0.0f},
        {20000.0f, 20000.0f, 20000.0f, 10000.0f, 10000.0f, 10001.0f},
    };
    for (const Light& l : lights) {
        auto op = newOperator();
        op->LIGHT_EMISSION = l.emission;
        op->LIGHT_EMISSION_MIN = l.low;
        op->LIGHT_EMISSION_MAX = l.high;
        clampKindParameters(*op, KIND_FLAME);
        EXPECT_EQ(op->LIGHT_EMISSION, l.emissionOut);
        EXPECT_EQ(op->LIGHT_EMISSION_MIN, l.lowOut);
        EXPECT_EQ(op->LIGHT_EMISSION_MAX, l.highOut);
    }
}

TEST(ExplosionClamps, MainSettings) {
    auto op = newOperator();
    op->SEED = -3;
    op->alphaThreshold = kNaN;
    op->displaySize = 0.0f;
    op->TSCALE = -1.0f;
    op->LSCALE = kNaN;
    op->BOMBSTEPPART = -10;
    op->particleStep = 0;
    op->startFrame = 7;
    op->duration = 0;
    // endFrame is derived, not clamped: whatever stands here is replaced by startFrame + duration.
    // The duration is raised from 0 to 1 first, so the result is 7 + 1 = 8 and the 99 is lost.
    op->endFrame = 99;
    op->substepCount = 0;
    op->restartLimit = 101;
    op->kind[KIND_SMOKE].P_LIFE_J = -2.0f;
    op->kind[KIND_FLAME].BUOYANCY_J = kNaN;
    // The settings clamp raises negative jitters to 0 only for values that have a curve, such as
    // P_LIFE_J and BUOYANCY_J; this one may stay negative.
    op->kind[KIND_FLAME].ELICO_STR_J = -1.0f;  // not a curve jitter
    std::strcpy(op->frameBase, "/out/Erupta_1.zrp");
    clampExplosionSettings(*op);
    EXPECT_EQ(op->SEED, 0);
    EXPECT_EQ(op->alphaThreshold, 0.0f);
    EXPECT_EQ(op->displaySize, 0.0001f);
    EXPECT_EQ(op->TSCALE, 0.0001f);
    EXPECT_EQ(op->LSCALE, 0.0001f);
    EXPECT_EQ(op->BOMBSTEPPART, 0);
    EXPECT_EQ(op->particleStep, 1);
    EXPECT_EQ(op->duration, 1);
    EXPECT_EQ(op->endFrame, 8);
    EXPECT_EQ(op->substepCount, 1);
    EXPECT_EQ(op->restartLimit, 100);
    EXPECT_EQ(op->kind[KIND_SMOKE].P_LIFE_J, 0.0f);
    EXPECT_EQ(op->kind[KIND_FLAME].BUOYANCY_J, 0.0f);
    EXPECT_EQ(op->kind[KIND_FLAME].ELICO_STR_J, -1.0f);
    EXPECT_STREQ(op->frameBase, "/out/Erupta_1");

    // A second pass over the same operator tries the opposite bounds. The start frame is still 7,
    // so a duration of 20 ends at 27, and the frame base already cut must come through unchanged.
    op->alphaThreshold = 1.5f;
    op->substepCount = 200;
    op->restartLimit = -1;
    op->duration = 20;
    clampExplosionSettings(*op);
    EXPECT_EQ(op->alphaThreshold, 1.0f);
    EXPECT_EQ(op->substepCount, 100);
    EXPECT_EQ(op->restartLimit, 0);
    EXPECT_EQ(op->endFrame, 27);
    EXPECT_STREQ(op->frameBase, "/out/Erupta_1");  // nothing more to cut
}

TEST(ExplosionClamps, EmittedKindFallsBackWhenItsTargetIsOff) {
    struct Case {
        PerKind<int16_t> active;
        int32_t emits;
        int32_t expected;
    };
    // The active flags stand in the order sparks, smoke, flame. The flame is the emitter
    // throughout, and it falls back to its own group when the kind it emits is off or when the
    // number is no known choice, such as 7 or -1. EMIT_STREAM_ITSELF depends on no other kind, so
    // it stays even with all three off.
    const Case cases[] = {
        {{1, 0, 1}, EMIT_SMOKE, EMIT_OWN_GROUP},
        {{1, 1, 1}, EMIT_SMOKE, EMIT_SMOKE},
        {{0, 1, 1}, EMIT_SPARKS, EMIT_OWN_GROUP},
        {{1, 1, 0}, EMIT_FLAME, EMIT_OWN_GROUP},
        {{0, 0, 0}, EMIT_STREAM_ITSELF, EMIT_STREAM_ITSELF},
        {{1, 1, 1}, 7, EMIT_OWN_GROUP},
        {{1, 1, 1}, -1, EMIT_OWN_GROUP},
    };
    for (const Case& c : cases) {
        auto op = newOperator();
        op->PHASE_ACTIVE = c.active;
        op->kind[KIND_FLAME].EMISS_TYPE = c.emits;
        op->duration = 1;
        clampExplosionSettings(*op);
        EXPECT_EQ(op->kind[KIND_FLAME].EMISS_TYPE, c.expected) << c.emits;
    }
}

// ---- Fade ----

// The fade from its formula: the two quotients in single precision, the rest in double.
double referenceFade(double p, int F) {
    // F must stay below 100 here, since both quotients divide by this difference.
    const float c = static_cast<float>(100 - F);
    const double d = p * static_cast<double>(200.0f / c) -
                     static_cast<double>(static_cast<float>((F + 100) * 100) / c);
    const double s = d > 0 ? 1.0 : -1.0;
    return (0.5 - std::atan(s * std::pow(std::fabs(d), 0.25)) / M_PI) / 0.9025089;
}

TEST(ExplosionFade, FactorAtItsMarks) {
    // Fading values whose quotients are exact in single precision hit the middle mark exactly;
    // for the others the rounding of the quotients shows through the fourth root.
    for (int32_t F : {50, 60, 80, 95, 99}) {
        EXPECT_NEAR(fadeFactor((F + 100) / 2.0f, F), 0.5f / 0.9025089f, 2e-6f) << F;
    }
    for (int32_t F : {1, 30, 50, 80, 95, 99}) {
        EXPECT_NEAR(fadeFactor(static_cast<float>(F), F), 1.0f, 2e-6f) << F;
        // With F = 1 or 30 the quotients are rounded and d misses 0 at the middle. The fourth root
        // magnifies that: an error of 0.00001 becomes 0.056. The expected value therefore comes
        // from the reference, which rounds the quotients in the same way, and not from 0.5 /
        // 0.9025.
        EXPECT_NEAR(fadeFactor((F + 100) / 2.0f, F), referenceFade((F + 100) / 2.0, F), 2e-6) << F;
        EXPECT_NEAR(fadeFactor(100.0f, F), 0.108f, 0.001f) << F;
        for (float p : {static_cast<float>(F) + 0.5f, 97.25f, 99.9f}) {
            // Skips ages at or before the start of the fade, such as 97.25 with F = 99.
            if (p > F && p <= 100.0f) {
                EXPECT_NEAR(fadeFactor(p, F), referenceFade(p, F), 2e-6) << F << " " << p;
            }
        }
    }
    // Falls as the age grows.
    EXPECT_GT(fadeFactor(85.0f, 80), fadeFactor(90.0f, 80));
    // No room left to fade.
    EXPECT_EQ(fadeFactor(100.0f, 100), 1.0f);
    // At 100 the divisor 100 - F would be 0 and beyond it negative, so both must give the full
    // factor before any division.
    EXPECT_EQ(fadeFactor(100.0f, 120), 1.0f);
}

// ---- Rescaling ----

TEST(ExplosionRescale, FactorClasses) {
    struct Case {
        float L, T;
        float length, angular, duration, speed;
    };
    // With length factor L and time factor T, lengths scale by L, angular speeds and rates by 1 /
    // T, durations by T and speeds by L / T. The last row doubles both, so speeds stay as they
    // were: 2 / 2 = 1.
    const Case cases[] = {
        {2.0f, 1.0f, 2.0f, 1.0f, 1.0f, 2.0f},
        {1.0f, 2.0f, 1.0f, 0.5f, 2.0f, 0.5f},
        {2.0f, 2.0f, 2.0f, 0.5f, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        auto before = newOperator();
        for (ExplosionKindParameters& p : before->kind) {
            // Nonzero jitters are needed, because zero times any factor is still zero and a field
            // left out of the rescaling would go unnoticed. SPEED_J, for one, starts at 0.
            p.CONO_STR_J = 0.25f;
            p.DIFF_PAR = 0.5f;
            p.RADIUS_J = 0.75f;
            p.S_RATE_J = 2.0f;
            p.P_RATE_J = 4.0f;
            p.S_LIFE_J = 3.0f;
            p.P_LIFE_J = 5.0f;
            p.SPEED_J = 1.5f;
            p.BUOYANCY_J = 0.125f;
            p.OMEGA_STR_RIGID_J = 0.5f;
        }
        auto op = newOperator();
        for (int k = 0; k < kExplosionKinds; ++k) {
            op->kind[k] = before->kind[k];
        }
        // Old scales other than 1 show that the ratio of new to old is applied and not the new
        // scale itself: with L = 2 the new scale is 1.0, and 1.0 / 0.5 = 2.
        op->OLDLSCALE = 0.5f;
        op->OLDTSCALE = 0.25f;
        op->LSCALE = 0.5f * c.L;
        op->TSCALE = 0.25f * c.T;
        EXPECT_EQ(rescaleExplosionParameters(*op), 0);
        for (int k = 0; k < kExplosionKinds; ++k) {
            const ExplosionKindParameters& a = before->kind[k];
            const ExplosionKindParameters& b = op->kind[k];
            EXPECT_FLOAT_EQ(b.CONO_STR, a.CONO_STR * c.length);
            EXPECT_FLOAT_EQ(b.CONO_STR_J, a.CONO_STR_J * c.length);
            EXPECT_FLOAT_EQ(b.DIFF_PAR, a.DIFF_PAR * c.length);
            EXPECT_FLOAT_EQ(b.RAGG_PAR_END, a.RAGG_PAR_END * c.length);
            EXPECT_FLOAT_EQ(b.RAGG_PAR_J_INI, a.RAGG_PAR_J_INI * c.length);
            EXPECT_FLOAT_EQ(b.RADIUS_J, a.RADIUS_J * c.length);
            EXPECT_FLOAT_EQ(b.OMEGA_STR_INI, a.OMEGA_STR_INI * c.angular);
            EXPECT_FLOAT_EQ(b.OMEGA_PAR_END, a.OMEGA_PAR_END * c.angular);
            EXPECT_FLOAT_EQ(b.VORT, a.VORT * c.angular);
            EXPECT_FLOAT_EQ(b.OMEGA_STR_RIGID_J, a.OMEGA_STR_RIGID_J * c.angular);
            EXPECT_FLOAT_EQ(b.S_RATE_J, a.S_RATE_J * c.angular);
            EXPECT_FLOAT_EQ(b.P_RATE_J, a.P_RATE_J * c.angular);
            // ASI_FRAME is a duration, so its default of 30 becomes 60 when T is 2.
            EXPECT_FLOAT_EQ(b.ASI_FRAME, a.ASI_FRAME * c.duration);
            EXPECT_FLOAT_EQ(b.S_LIFE_J, a.S_LIFE_J * c.duration);
            EXPECT_FLOAT_EQ(b.P_LIFE_J, a.P_LIFE_J * c.duration);
            EXPECT_FLOAT_EQ(b.SPEED_J, a.SPEED_J * c.speed);
            // Fractions, angles of a cone, the noise and the buoyancy jitter stay.
            EXPECT_EQ(b.NOISE3D_SCALE, a.NOISE3D_SCALE);
            EXPECT_EQ(b.BUOYANCY_J, a.BUOYANCY_J);
            EXPECT_EQ(b.STR_GENERATION_ANGLE, a.STR_GENERATION_ANGLE);
            EXPECT_EQ(b.SCIA_COEFF, a.SCIA_COEFF);
            EXPECT_EQ(b.ELICO_STR, a.ELICO_STR);
            EXPECT_EQ(b.WIND_COEFF, a.WIND_COEFF);
        }
    }
}

TEST(ExplosionRescale, ZeroOldScalesGiveFiniteValues) {
    auto op = newOperator();
    // A plain ratio would be 1 / 0 = infinity. SPEED_J is 0 by default, and 0 times infinity is
    // NaN, so the last check below catches that case as well.
    op->OLDLSCALE = 0.0f;
    op->OLDTSCALE = 0.0f;
    op->LSCALE = 1.0f;
    op->TSCALE = 1.0f;
    rescaleExplosionParameters(*op);
    for (const ExplosionKindParameters& p : op->kind) {
        EXPECT_TRUE(std::isfinite(p.CONO_STR));
        EXPECT_TRUE(std::isfinite(p.VORT));
        EXPECT_TRUE(std::isfinite(p.SPEED_J));
    }
}

}  // namespace
