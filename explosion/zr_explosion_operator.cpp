/*
 * Backs the operator instance with its constant name tables, its construction and the comparison
 * of per-kind settings, and holds the state shared by the whole process. The tables are read by
 * position, so their entry order and the enums or arrays they pair with must change together.
 * Settings live in each instance, whereas the gate, the counter and the restart limit are globals
 * that every instance sees. Two small helpers pass text to the host's status bar, one subject to
 * the caller's verbosity and one not.
 */
#include "explosion/zr_explosion_operator.h"

#include "framework/zr_context.h"
#include "framework/zr_file_io.h"
#include "framework/zr_sim_paths.h"

const char* const kExplosionKindPrefix[kExplosionKinds] = {"SPARKS_", "SMOKE_", "FLAME_"};
const char* const kExplosionKindName[kExplosionKinds] = {"Sparks", "Smoke", "Flame"};
// The longest prefix and suffix together, SPARKS_BUOYANCY, take 15 characters, so they fit a
// 20-byte curve name field with the terminator.
const char* const kExplosionCurveSuffix[kExplosionCurvesPerKind] = {
    "SPEED", "S_RATE", "P_RATE", "S_LIFE", "P_LIFE", "BUOYANCY", "SIZE"};
const char* const kExplosionColourSuffix[4] = {"RED", "GREEN", "BLU", "ALPHA"};

// The kinds have no common stride: sparks has no density entry, so the emission values sit at 5,
// 12 and 19. A missing entry would still compile and leave a null pointer at the end.
const char* const kExplosionShaderFloatName[kExplosionShaderFloats] = {
    "sparks_emitcol.r", "sparks_emitcol.g", "sparks_emitcol.b", "sparks_emitcol.a",
    "sparks_diffusion", "sparks_emission",  "smoke_emitcol.r",  "smoke_emitcol.g",
    "smoke_emitcol.b",  "smoke_emitcol.a",  "smoke_diffusion",  "smoke_density",
    "smoke_emission",   "flame_emitcol.r",  "flame_emitcol.g",  "flame_emitcol.b",
    "flame_emitcol.a",  "flame_diffusion",  "flame_density",    "flame_emission",
    "turb_scale",       "turb_power",       "timeshift",        "sparks_ambient",
    "sparks_emitturb",  "smoke_ambient",    "smoke_emitturb",   "flame_ambient",
    "flame_emitturb",   "sparks_diffturb",  "smoke_diffturb",   "flame_diffturb",
    "sparks_radjit",    "smoke_radjit",     "flame_radjit"};
const char* const kExplosionShaderIntName[kExplosionShaderInts] = {"ray_steps", "3D_samples",
                                                                   "turb_iteration"};
// Wind takes indices 0 to 3 and gravity 4 to 7.
const char* const kExplosionControlName[kExplosionControlChannels] = {
    "Wind_ScaleY",    "Wind_RotX",    "Wind_RotY",    "Wind_RotZ",
    "Gravity_ScaleY", "Gravity_RotX", "Gravity_RotY", "Gravity_RotZ"};

// Not in ExplosionCurve order: CURVE_S_RATE is 1, but entry 1 here is S_LIFE_J, so the enum must
// not index this table.
float ExplosionKindParameters::*const kExplosionJitters[7] = {
    &ExplosionKindParameters::SPEED_J,   &ExplosionKindParameters::S_LIFE_J,
    &ExplosionKindParameters::P_LIFE_J,  &ExplosionKindParameters::S_RATE_J,
    &ExplosionKindParameters::P_RATE_J,  &ExplosionKindParameters::RADIUS_J,
    &ExplosionKindParameters::BUOYANCY_J};

// A field added to the struct must be added here too, or a change to it goes unnoticed. Floats
// compare exactly, so a NaN makes a set unequal even to itself.
bool ExplosionKindParameters::operator==(const ExplosionKindParameters& o) const {
    // Field by field: bitwise comparison would see padding.
    return CONO_STR == o.CONO_STR && CONO_STR_J == o.CONO_STR_J && ELICO_STR == o.ELICO_STR &&
           ELICO_STR_J == o.ELICO_STR_J && OMEGA_STR_INI == o.OMEGA_STR_INI &&
           OMEGA_STR_INI_J == o.OMEGA_STR_INI_J && OMEGA_STR_END == o.OMEGA_STR_END &&
           OMEGA_STR_END_J == o.OMEGA_STR_END_J && STR_GENERATION_ANGLE == o.STR_GENERATION_ANGLE &&
           VORT == o.VORT && OMEGA_STR_RIGID_J == o.OMEGA_STR_RIGID_J &&
           TERNA_STR_TYPE == o.TERNA_STR_TYPE && ASI_FRAME == o.ASI_FRAME && SMOOTH == o.SMOOTH &&
           EMISS_TYPE == o.EMISS_TYPE && FADING_STR_AGE == o.FADING_STR_AGE &&
           PHASE_LINK_INI == o.PHASE_LINK_INI && PHASE_LINK_END == o.PHASE_LINK_END &&
           LIFE_TRANSITION_START == o.LIFE_TRANSITION_START && RAGG_PAR_INI == o.RAGG_PAR_INI &&
           RAGG_PAR_J_INI == o.RAGG_PAR_J_INI && RAGG_PAR_END == o.RAGG_PAR_END &&
           RAGG_PAR_J_END == o.RAGG_PAR_J_END && OMEGA_PAR_INI == o.OMEGA_PAR_INI &&
           OMEGA_PAR_INI_J == o.OMEGA_PAR_INI_J && OMEGA_PAR_END == o.OMEGA_PAR_END &&
           OMEGA_PAR_END_J == o.OMEGA_PAR_END_J && CR_PAR_R == o.CR_PAR_R &&
           CR_PAR_N == o.CR_PAR_N && CR_PAR_B == o.CR_PAR_B && CE_PAR == o.CE_PAR &&
           DIFF_PAR == o.DIFF_PAR && LOCAL_PART_ORIG == o.LOCAL_PART_ORIG &&
           TERNA_PART_TYPE == o.TERNA_PART_TYPE && SCIA_COEFF == o.SCIA_COEFF &&
           FADING_PAR_AGE == o.FADING_PAR_AGE && LMIN == o.LMIN &&
           NOISE3D_SCALE == o.NOISE3D_SCALE && NOISE3D_POWER == o.NOISE3D_POWER &&
           NOISE3D_ITER == o.NOISE3D_ITER && BUOYANCY_FLAG == o.BUOYANCY_FLAG &&
           CTRL_PAR_RATE == o.CTRL_PAR_RATE && CTRL_STR_LIFE == o.CTRL_STR_LIFE &&
           CTRL_PAR_LIFE == o.CTRL_PAR_LIFE && CTRL_RGBA == o.CTRL_RGBA &&
           CTRL_ALPHA == o.CTRL_ALPHA && CTRL_SPEED == o.CTRL_SPEED &&
           CTRL_BUOYANCY == o.CTRL_BUOYANCY && CTRL_RADIUS == o.CTRL_RADIUS &&
           GRAVITY_COEFF == o.GRAVITY_COEFF && WIND_COEFF == o.WIND_COEFF && SPEED_J == o.SPEED_J &&
           S_LIFE_J == o.S_LIFE_J && P_LIFE_J == o.P_LIFE_J && S_RATE_J == o.S_RATE_J &&
           P_RATE_J == o.P_RATE_J && RADIUS_J == o.RADIUS_J && BUOYANCY_J == o.BUOYANCY_J;
}

// The element handles have no initialiser in the class, so each is set here to the no-element
// value; the plain settings take their defaults from the header.
CExplosionOperator::CExplosionOperator()
    : emissionPart(zrNoElement()),
      iconElement(zrNoElement()),
      userDataCarrier(zrNoElement()),
      shadingSphere(zrNoElement()),
      materialShader(zrNoElement()),
      volumeShader(zrNoElement()),
      gravityControl(zrNoElement()),
      windControl(zrNoElement()),
      fireLight(zrNoElement()) {
    // The handle arrays need the same start value in every slot.
    iconParts.fill(zrNoElement());
    parameterCurve.fill(zrNoElement());
    colourCurve.fill(zrNoElement());
}

CExplosionOperator::~CExplosionOperator() = default;

// Starts closed. The end of an ExplosionGateClosed sets it to 1, whatever it held before.
int16_t explosionUpdateGate = 0;
int32_t explosionInstanceCounter = 0;
int32_t obstacleRestartLimit = 5;

// Repeats the initial values above, so a changed default has to be changed in both places.
void resetExplosionProcessState() {
    explosionUpdateGate = 0;
    explosionInstanceCounter = 0;
    obstacleRestartLimit = 5;
    resetObstacleSubsteps();
    resetOutputFolderNotes();
}

// A null text or zero verbosity gives 0; otherwise the host's own result is returned.
int explosionStatus(const char* text, int level, int verbose) {
    if (verbose == 0 || text == nullptr) {
        return 0;
    }
    return SAA_statusBarSet(text, level);
}

void explosionFileErrorStatus() {
    // The temporary string lives until the call ends, so its character pointer stays valid for the
    // host.
    if (zrHasFileError()) {
        SAA_statusBarSet(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
    }
}
