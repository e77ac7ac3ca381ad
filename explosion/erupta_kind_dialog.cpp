// The kind sub-dialogs "Flame Parameters", "Smoke Parameters" and "Sparks Parameters": one
// item layout for the three kinds, angles shown in degrees and ASI_FRAME in seconds.
#include "explosion/erupta_kind_dialog.h"

#include <cmath>
#include <iterator>

#include "explosion/erupta_dialog.h"
#include "explosion/zr_explosion_params.h"
#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"

namespace {

// A float item of the sub-dialog and its field; factor turns the shown value into the
// operator's unit (1 for values shown as they are, degrees to radians, seconds to frames).
enum Unit { AS_IS, DEGREES, SECONDS };
// The field is a pointer to member, so one table serves all three kinds: the caller picks the
// ExplosionKindParameters and each row picks the value in it. Both kindDialogOk and fillKindDialog
// walk the same rows, so an item added here is shown and read back without further code.
struct FloatRow {
    int item;
    float ExplosionKindParameters::*field;
    Unit unit;
};
// Row order shows only in error reporting: the items are read in this order after kIntRows, and
// the first one refused is the one reported. The unit must suit the operator's own storage, since
// it sets the factor in both directions.
const FloatRow kFloatRows[] = {
    {33, &ExplosionKindParameters::CONO_STR, AS_IS},
    {34, &ExplosionKindParameters::ELICO_STR, AS_IS},
    {35, &ExplosionKindParameters::OMEGA_STR_INI, DEGREES},
    {36, &ExplosionKindParameters::OMEGA_STR_END, DEGREES},
    {26, &ExplosionKindParameters::CR_PAR_R, AS_IS},
    {27, &ExplosionKindParameters::OMEGA_PAR_INI, DEGREES},
    {28, &ExplosionKindParameters::OMEGA_PAR_END, DEGREES},
    {29, &ExplosionKindParameters::RAGG_PAR_INI, AS_IS},
    {30, &ExplosionKindParameters::RAGG_PAR_J_INI, AS_IS},
    {31, &ExplosionKindParameters::RAGG_PAR_END, AS_IS},
    {32, &ExplosionKindParameters::RAGG_PAR_J_END, AS_IS},
    {38, &ExplosionKindParameters::SMOOTH, AS_IS},
    {40, &ExplosionKindParameters::GRAVITY_COEFF, AS_IS},
    {41, &ExplosionKindParameters::WIND_COEFF, AS_IS},
    {39, &ExplosionKindParameters::SCIA_COEFF, AS_IS},
    {94, &ExplosionKindParameters::NOISE3D_POWER, AS_IS},
    {95, &ExplosionKindParameters::NOISE3D_SCALE, AS_IS},
    {97, &ExplosionKindParameters::LMIN, AS_IS},
    {37, &ExplosionKindParameters::STR_GENERATION_ANGLE, DEGREES},
    {45, &ExplosionKindParameters::ASI_FRAME, SECONDS},
    {43, &ExplosionKindParameters::VORT, AS_IS},
    {57, &ExplosionKindParameters::OMEGA_PAR_INI_J, DEGREES},
    {58, &ExplosionKindParameters::OMEGA_PAR_END_J, DEGREES},
    {59, &ExplosionKindParameters::CONO_STR_J, AS_IS},
    {60, &ExplosionKindParameters::ELICO_STR_J, AS_IS},
    {61, &ExplosionKindParameters::OMEGA_STR_INI_J, DEGREES},
    {77, &ExplosionKindParameters::OMEGA_STR_END_J, DEGREES},
    {62, &ExplosionKindParameters::OMEGA_STR_RIGID_J, AS_IS},
};
// Integers carry no unit and are stored as shown. The same type serves number items and pulldowns;
// the table a row stands in decides which host call is used for it.
struct IntRow {
    int item;
    int32_t ExplosionKindParameters::*field;
};
const IntRow kIntRows[] = {
    {96, &ExplosionKindParameters::NOISE3D_ITER},
    {105, &ExplosionKindParameters::FADING_PAR_AGE},
    {107, &ExplosionKindParameters::FADING_STR_AGE},
};
// The pulldown's selected entry is itself the stored value, with no mapping in between.
const IntRow kPulldownRows[] = {
    {51, &ExplosionKindParameters::CTRL_PAR_RATE}, {52, &ExplosionKindParameters::CTRL_STR_LIFE},
    {53, &ExplosionKindParameters::CTRL_PAR_LIFE}, {54, &ExplosionKindParameters::CTRL_RGBA},
    {101, &ExplosionKindParameters::CTRL_ALPHA},   {55, &ExplosionKindParameters::CTRL_SPEED},
    {87, &ExplosionKindParameters::CTRL_BUOYANCY}, {56, &ExplosionKindParameters::LOCAL_PART_ORIG},
    {69, &ExplosionKindParameters::EMISS_TYPE},    {120, &ExplosionKindParameters::CTRL_RADIUS},
};
// Must stay equal to the EMISS_TYPE row above: that row transfers the value, while this constant
// is used for the callback and for enabling entries.
constexpr int kEmittedKindItem = 69;
// These items belong to fields of the operator, not of a kind, so they cannot be rows of the
// tables above and are handled one by one.
constexpr int kLightEmission = 74, kLightMin = 114, kLightMax = 116, kLightConstrain = 102;
// The particle items, enabled unless the kind's streams are written themselves.
const int kParticleItems[] = {26, 27, 28, 29, 30, 31, 32, 39, 43, 57, 58, 62, 51, 53, 56, 105};

// The emitted-kind entry of each kind's own group (flame 2, smoke 3, sparks 4).
int ownGroupEntry(int kind) {
    // Any kind other than flame and smoke falls through to the sparks entry.
    return kind == KIND_FLAME ? EMIT_FLAME : kind == KIND_SMOKE ? EMIT_SMOKE : EMIT_SPARKS;
}

// The factor for reading an item: at 25 frames per second, 2 seconds times 25 gives 50 frames.
float toInternal(const CExplosionOperator& op, Unit unit) {
    return unit == DEGREES ? kExplosionDegreesToRadians : unit == SECONDS ? op.frameRate : 1.0f;
}
float toShown(const CExplosionOperator& op, Unit unit) {
    if (unit == DEGREES) {
        return kExplosionRadiansToDegrees;
    }
    if (unit == SECONDS) {
        // With no positive frame rate there is nothing to divide by, so the frame count is shown
        // as it is.
        return op.frameRate > 0 ? 1.0f / op.frameRate : 1.0f;
    }
    return 1.0f;
}

// A shown value taken in the operator's unit: a change counts from 0.0001 on in that unit,
// so a value shown and confirmed unchanged keeps every bit.
int16_t getConvertedIfChanged(SAA_Dialog dialog, int item, float factor, float& field,
                              int& refused) {
    float v = 0;
    if (SAA_dialogitemGetFloatValue(dialog, item, &v) != SAA_SUCCESS) {
        // -1 means nothing has been refused yet. Only the first refused item is kept, and the
        // field holds its old value.
        if (refused == -1) {
            refused = item;
        }
        return 0;
    }
    v *= factor;
    // Written as a negated >= so that a NaN, for which the comparison is false, is dropped instead
    // of stored. The limit applies after conversion: a change of 0.005 degrees is about 0.000087
    // radians and is ignored, while 0.01 degrees is about 0.00017 and is taken.
    if (!(std::fabs(v - field) >= 0.0001f)) {
        return 0;
    }
    field = v;
    return 1;
}

// Each getter returns what it adds to R, so R stays 0 when the dialog is confirmed unchanged. A
// refused item does not stop the reading: the remaining fields are still taken, and the refusal is
// reported once at the end.
int kindDialogOk(SAA_Dialog dialog, void* data, int kind) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        CExplosionOperator& op = inst.op;
        ExplosionKindParameters& p = op.kind[kind];
        int16_t R = 0;
        int refused = -1;
        for (const IntRow& r : kIntRows) {
            R += getIntIfChanged(dialog, r.item, p.*r.field, &refused);
        }
        for (const FloatRow& r : kFloatRows) {
            R += getConvertedIfChanged(dialog, r.item, toInternal(op, r.unit), p.*r.field, refused);
        }
        if (kind == KIND_FLAME) {
            R += getFloatIfChanged(dialog, kLightEmission, op.LIGHT_EMISSION, &refused);
            R += getFloatIfChanged(dialog, kLightMin, op.LIGHT_EMISSION_MIN, &refused);
            R += getFloatIfChanged(dialog, kLightMax, op.LIGHT_EMISSION_MAX, &refused);
            R += getStateIfChanged(dialog, kLightConstrain, op.LIGHT_CONSTRAIN, &refused);
        }
        for (const IntRow& r : kPulldownRows) {
            R += getPulldownIfChanged(dialog, r.item, p.*r.field, &refused);
        }
        reportRefusedItem(refused);
        // A stream written itself has no particles to colour over their life.
        if (p.EMISS_TYPE == EMIT_STREAM_ITSELF || p.CTRL_RGBA == 2) {
            // This has to follow the pulldown loop, because it tests the choices just read. A
            // CTRL_RGBA of 2 becomes 1 whatever the emitted kind is.
            p.CTRL_RGBA = 1;
        }
        clampKindParameters(op, kind);
        // The request is only ever raised here, so one already pending survives an unchanged
        // dialog. driveExplosion acts on it at a later update.
        if (R) {
            op.recomputeRequest = 1;
        }
        // These undo the two registrations in kindDialogSetup, which adds them again each time it
        // runs.
        SAA_dialogitemRemoveCallback(dialog, SAA_ITEM_OK);
        SAA_dialogitemRemoveCallback(dialog, kEmittedKindItem);
        return SAA_SUCCESS;
    });
}

// The host's callback signature has no room for the kind, so each kind gets its own small function
// that supplies it.
int onFlameDialogOk(SAA_Dialog dialog, int /*item*/, void* data) {
    return kindDialogOk(dialog, data, KIND_FLAME);
}
int onSmokeDialogOk(SAA_Dialog dialog, int /*item*/, void* data) {
    return kindDialogOk(dialog, data, KIND_SMOKE);
}
int onSparksDialogOk(SAA_Dialog dialog, int /*item*/, void* data) {
    return kindDialogOk(dialog, data, KIND_SPARKS);
}

SAA_Status kindDialogSetup(SAA_CustomContext ctx, int kind) {
    // Indexed by ExplosionKind.
    static const char* const kDialogNames[] = {"Sparks Parameters", "Smoke Parameters",
                                               "Flame Parameters"};
    return zrGuard([&]() -> int {
        EruptaInstance* inst = fetchEruptaDialogInstance(ctx, kDialogNames[kind]);
        if (inst == nullptr) {
            // fetchEruptaDialogInstance has already put the reason in the status bar.
            return SAA_FAILURE;
        }
        CExplosionOperator& op = inst->op;
        // Particles go to another kind's group only while that kind is on.
        for (int entry : {EMIT_FLAME, EMIT_SMOKE, EMIT_SPARKS}) {
            // All three entries are switched on first, so that none stays disabled from an earlier
            // state; the next loop then takes away those that do not apply.
            SAA_pulldownSetEnabledState(ctx, kEmittedKindItem, SAA_TRUE, 1, &entry);
        }
        for (int other = 0; other < kExplosionKinds; ++other) {
            const int entry = ownGroupEntry(other);
            // A kind's own group is never offered as another kind's. For smoke with flame on and
            // sparks off, entries 3 and 4 are disabled and entry 2 stays available.
            if (other == kind || !op.dialogKindActive[other]) {
                SAA_pulldownSetEnabledState(ctx, kEmittedKindItem, SAA_FALSE, 1, &entry);
            }
        }
        SAA_DialogCallback ok = kind == KIND_FLAME   ? onFlameDialogOk
                                : kind == KIND_SMOKE ? onSmokeDialogOk
                                                     : onSparksDialogOk;
        SAA_Status status = SAA_dialogitemAddCallback(ctx, SAA_ITEM_OK, ok, inst);
        if (status != SAA_SUCCESS) {
            return status;
        }
        status = SAA_dialogitemAddCallback(ctx, kEmittedKindItem, onEmittedKindChanged, inst);
        if (status != SAA_SUCCESS) {
            return status;
        }
        onEmittedKindChanged(ctx, op.kind[kind].EMISS_TYPE, inst);
        return fillKindDialog(ctx, op, kind);
    });
}

}  // namespace

SAA_Status fillKindDialog(SAA_Dialog dialog, const CExplosionOperator& op, int kind) {
    const ExplosionKindParameters& p = op.kind[kind];
    SAA_Status status = SAA_SUCCESS;
    for (const IntRow& r : kIntRows) {
        status = SAA_dialogitemSetIntValue(dialog, r.item, p.*r.field);
    }
    for (const FloatRow& r : kFloatRows) {
        // The inverse of the conversion in kindDialogOk: 50 frames at 25 frames per second are
        // shown as 2 seconds.
        status = SAA_dialogitemSetFloatValue(dialog, r.item, p.*r.field * toShown(op, r.unit));
    }
    for (const IntRow& r : kPulldownRows) {
        status = SAA_pulldownSetSelected(dialog, r.item, p.*r.field);
    }
    // Written for whichever kind is open, although only the flame dialog reads these items back on
    // OK.
    SAA_dialogitemSetFloatValue(dialog, kLightEmission, op.LIGHT_EMISSION);
    SAA_dialogitemSetFloatValue(dialog, kLightMin, op.LIGHT_EMISSION_MIN);
    SAA_dialogitemSetFloatValue(dialog, kLightMax, op.LIGHT_EMISSION_MAX);
    status = SAA_dialogitemSetStateValue(dialog, kLightConstrain, op.LIGHT_CONSTRAIN);
    return status;
}

int onEmittedKindChanged(SAA_Dialog dialog, int item, void* data) {
    // The pointer is only tested; nothing is read through it.
    if (data == nullptr) {
        return SAA_FAILURE;
    }
    int emitted = item;
    // As a host callback, item is the pulldown's own number, 69, so the choice has to be fetched.
    // kindDialogSetup passes the stored EMISS_TYPE instead, and a value of 0 or 1 is used directly
    // without asking the host.
    if (item >= 2 && SAA_pulldownGetSelected(dialog, kEmittedKindItem, &emitted) != SAA_SUCCESS) {
        // An unread choice is no choice of the own group: the items are left as they are.
        reportEruptaItem("Can't read dialog item %d: the items it enables are left as they are",
                         kEmittedKindItem);
        return SAA_FAILURE;
    }
    // Only the enabled state changes. Disabled items keep their values, and kindDialogOk still
    // reads them.
    enableEruptaItems(dialog, kParticleItems, std::size(kParticleItems),
                      emitted != EMIT_STREAM_ITSELF);
    return SAA_SUCCESS;
}

// The three exports need no guard of their own, since kindDialogSetup runs its body inside
// zrGuard.
ZR_EXPORT SAA_Status FireSndSetup(SAA_CustomContext ctx) {
    return kindDialogSetup(ctx, KIND_FLAME);
}
ZR_EXPORT SAA_Status SmokeSndSetup(SAA_CustomContext ctx) {
    return kindDialogSetup(ctx, KIND_SMOKE);
}
ZR_EXPORT SAA_Status SparksSndSetup(SAA_CustomContext ctx) {
    return kindDialogSetup(ctx, KIND_SPARKS);
}
