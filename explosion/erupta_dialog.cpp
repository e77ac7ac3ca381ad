/*
 * Runs an explosion operator's main dialog: it wires item callbacks, fills or aligns the items,
 * keeps dependent items enabled in step with their switches, and takes the values back when the
 * artist presses OK. The callbacks share one EruptaInstance, handed to the host as callback data.
 * Filling for an edit converts the operator's life and rate jitters in place to the dialog's
 * units, and both OK and Cancel convert them back, so each such fill has to be paired with one
 * close. OK sorts changed settings into those that need a new simulation and those that need a
 * redraw. The Files sub-dialog can replace paths, the shader and loaded parameters meanwhile.
 */
#include "explosion/erupta_dialog.h"

#include "explosion/erupta_files_dialog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "explosion/zr_explosion_params.h"
#include "explosion/zr_explosion_paths.h"
#include "explosion/zr_explosion_shader.h"
#include "framework/zr_context.h"
#include "framework/zr_host_glue.h"

// Rows are indexed by kind and columns by the index into kExplosionJitters, so the three orders
// have to change together. Columns 0 to 4 are SPEED_J, S_LIFE_J, P_LIFE_J, S_RATE_J and P_RATE_J,
// as fillExplosionDialog writes them.
const int kEruptaJitterItem[kExplosionKinds][7] = {
    {107, 108, 109, 150, 151, 147, 153},  // sparks
    {104, 105, 106, 148, 149, 144, 152},  // smoke
    {101, 102, 103, 139, 140, 138, 141},  // flame
};

namespace {

// Takes a whole fixed array and gets its count from the type, so the table rows need no
// terminator.
template <class Items>
void enableAll(SAA_Dialog dialog, const Items& items, bool on) {
    enableEruptaItems(dialog, std::data(items), std::size(items), on);
}

// A braced list cannot be deduced by the template above, so inline lists of items need this
// overload.
void enableAll(SAA_Dialog dialog, std::initializer_list<int> items, bool on) {
    enableEruptaItems(dialog, items.begin(), items.size(), on);
}

void enable(SAA_Dialog dialog, int item, bool on) {
    enableAll(dialog, {item}, on);
}

// An unread check box is no unticked one: the items that follow it are left as they are.
bool readState(SAA_Dialog dialog, int item, bool& on) {
    return readEruptaState(dialog, item, on, "the items it enables are left as they are");
}

// ---- Kind groups ----

struct KindGroup {
    int kind;
    int checkBox;
    // Items enabled whenever the kind's check box is ticked.
    int follow[12];
    // Items that need the tick and also an EMISS_TYPE other than EMIT_STREAM_ITSELF.
    int particle[4];
};
// refreshKindGroup indexes this table directly by kind, so the row order has to match the KIND_
// values. Both item arrays are full in each row; a shorter list would be padded with zeros, and
// item 0 would then be passed to the host.
const KindGroup kKindGroups[kExplosionKinds] = {
    {KIND_SPARKS,
     ERUPTA_SPARKS_ACTIVE,
     {100, 107, 108, 150, 147, 153, 70, 85, 86, 88, 95, 145},
     {87, 109, 89, 151}},
    {KIND_SMOKE,
     ERUPTA_SMOKE_ACTIVE,
     {99, 104, 105, 148, 144, 152, 69, 73, 74, 76, 83, 142},
     {75, 77, 106, 149}},
    {KIND_FLAME,
     ERUPTA_FLAME_ACTIVE,
     {98, 101, 102, 139, 138, 141, 68, 33, 34, 36, 71, 136},
     {35, 140, 37, 103}},
};

// item -1: setup forces the check box on; 0: a refresh; above 0: the artist's click, which
// also flips the switch copy the sub-dialogs read.
int refreshKindGroup(SAA_Dialog dialog, int item, EruptaInstance& inst, int kind) {
    const KindGroup& g = kKindGroups[kind];
    if (item == -1) {
        SAA_dialogitemSetStateValue(dialog, g.checkBox, SAA_TRUE);
    }
    // The state is read back from the check box even after setup has just set it, so the dependent
    // items follow what the host really holds. If the read is refused, both groups stay as they
    // are.
    bool on = false;
    if (readState(dialog, g.checkBox, on)) {
        enableAll(dialog, g.follow, on);
        enableAll(dialog, g.particle, on && inst.op.kind[kind].EMISS_TYPE != EMIT_STREAM_ITSELF);
    }
    // The copy is toggled, not read from the box, so it has to start out equal to it. Callers that
    // are not clicks pass 0 or -1, which keeps a plain refresh from inverting it.
    if (item > 0) {
        inst.op.dialogKindActive[kind] = inst.op.dialogKindActive[kind] ? 0 : 1;
    }
    return SAA_SUCCESS;
}

// Shows the named sub-dialog and then refreshes the kind's group, because a change of EMISS_TYPE
// made in the meantime decides whether the particle items are enabled. Passing item 0 leaves the
// check box and the switch copy alone. When the popup fails, the host's status is returned and
// nothing is refreshed.
int popKindDialog(SAA_Dialog dialog, EruptaInstance& inst, const char* name, int kind) {
    const SAA_Status status = SAA_dialogPopup(dialog, name);
    if (status != SAA_SUCCESS) {
        return status;
    }
    return refreshKindGroup(dialog, 0, inst, kind);
}

// ---- Callback table ----

struct CallbackRow {
    SAA_DialogCallback callback;
    int items[40];  // ends with 0
};
// One handler may serve several items and tells them apart by the item number it receives. Each
// item list ends with 0 and the table with a null callback; registerEruptaCallbacks stops at both.
const CallbackRow kEruptaCallbacks[] = {
    {onColourItemChanged, {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 0}},
    {applyExplosionDialog, {ERUPTA_OK, 0}},
    {onColourSwatchChanged, {98, 99, 100, ERUPTA_SWATCH_COPY, 0}},
    {onCancel, {ERUPTA_CANCEL, 0}},
    {onFlameParameters, {ERUPTA_FLAME_PARAMETERS, 0}},
    {onSmokeParameters, {ERUPTA_SMOKE_PARAMETERS, 0}},
    {onSparksParameters, {ERUPTA_SPARKS_PARAMETERS, 0}},
    {onFilesDialog, {ERUPTA_FILES, 0}},
    {onStreamObstaclesChanged, {ERUPTA_STREAM_COLLISIONS, 0}},
    {onShadedDisplayChanged, {ERUPTA_SHADED, 0}},
    {onShowFramesChanged, {ERUPTA_SHOW_FRAMES, 0}},
    {onFlameActiveChanged, {ERUPTA_FLAME_ACTIVE, 0}},
    {onSmokeActiveChanged, {ERUPTA_SMOKE_ACTIVE, 0}},
    {onSparksActiveChanged, {ERUPTA_SPARKS_ACTIVE, 0}},
    {nullptr, {0}},
};

void setFloat(SAA_Dialog dialog, int item, float v) {
    SAA_dialogitemSetFloatValue(dialog, item, v);
}

// Builds swatch k from its four consecutive component items: k = 1 reads ERUPTA_FIRST_COLOUR + 4
// to + 7. A component the host refuses to give counts as 0.
void swatchFromItems(SAA_Dialog dialog, int k) {
    float c[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        SAA_dialogitemGetFloatValue(dialog, ERUPTA_FIRST_COLOUR + 4 * k + j, &c[j]);
    }
    const SAA_Color colour = {c[0], c[1], c[2], c[3]};
    SAA_dialogitemSetColorValue(dialog, ERUPTA_FIRST_SWATCH + k, &colour);
}

// The reverse of swatchFromItems, with the same item arithmetic. If the swatch cannot be read, the
// four component items keep their values instead of going to black.
void itemsFromSwatch(SAA_Dialog dialog, int k) {
    SAA_Color colour{};
    if (SAA_dialogitemGetColorValue(dialog, ERUPTA_FIRST_SWATCH + k, &colour) != SAA_SUCCESS) {
        return;
    }
    const float c[4] = {colour.r, colour.g, colour.b, colour.a};
    for (int j = 0; j < 4; ++j) {
        setFloat(dialog, ERUPTA_FIRST_COLOUR + 4 * k + j, c[j]);
    }
}

// A text copied into a path field only when it fits.
bool copyPath(char* dest, const std::string& text) {
    // The comparison is >= because the terminator needs a byte too: a text of kExplosionPathSize -
    // 1 characters is the longest that fits. On refusal dest is untouched.
    if (text.size() >= kExplosionPathSize) {
        return false;
    }
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return true;
}

// Reads a text custom value whose length fits a path field. On false, out keeps its previous
// content; an empty text is a valid result.
bool stringValue(const SAA_Scene& scene, SAA_CusvalList list, const char* name, std::string& out) {
    int length = 0;
    if (SAA_cusvalGetStringLength(&scene, list, name, &length) != SAA_SUCCESS || length < 0 ||
        static_cast<size_t>(length) >= kExplosionPathSize) {
        return false;
    }
    std::string buf(static_cast<size_t>(length) + 1, '\0');
    if (SAA_cusvalGetStringValue(&scene, list, name, length + 1, &buf[0]) != SAA_SUCCESS) {
        return false;
    }
    // Assigning through c_str() ends the text at its first null, which drops the extra terminator
    // byte from the string's size.
    out = buf.c_str();
    return true;
}

constexpr const char* kUnnamedRenderFrames =
    "The host refused the render shader's frame file name: it is set again at the next update";

// The shading sphere's material shader named by the Files dialog gets the new frame base;
// false, after the line, when the host refused a step (the next update sets it then).
bool pointShaderAtFrameBase(CExplosionOperator& op) {
    // The count call also fills this handle, and the later fetch of the material uses it, so the
    // two calls have to stay in this order.
    SAA_RelHandle handle{};
    int materials = 0;
    if (SAA_relationGetNbElementsExtended(&op.scene, &op.shadingSphere, SAA_REL_MATERIAL, 0, 0,
                                          &handle, &materials) != SAA_SUCCESS) {
        SAA_statusBarSet(kUnnamedRenderFrames, SAA_STATUS_WARNING);
        return false;
    }
    // Finding no material, or more than one, is reported but returns true: the host refused
    // nothing, so the caller marks no retry as pending.
    if (materials == 0) {
        explosionStatus("No material associated to shading sphere \n", 1, op.verbose);
        return true;
    }
    if (materials > 1) {
        explosionStatus("Too many materials associated to shading sphere \n", 1, op.verbose);
        return true;
    }
    SAA_Elem material = zrNoElement();
    int shaders = 0;
    // The short-circuit order matters: the shader count needs the material fetched just before it,
    // and the shader itself is fetched only when there is exactly one. op.materialShader is
    // therefore not requested for a material with no shader or with several.
    if (SAA_relationGetElementsExtended(&op.scene, &op.shadingSphere, SAA_REL_MATERIAL, 0, 0,
                                        handle, 1, &material) != SAA_SUCCESS ||
        SAA_elementMRShaderGetNb(&op.scene, &material, SAA_SHADER_MATERIAL, &shaders) !=
            SAA_SUCCESS ||
        (shaders == 1 && SAA_elementMRShaderGet(&op.scene, &material, SAA_SHADER_MATERIAL, 1,
                                                &op.materialShader) != SAA_SUCCESS)) {
        SAA_statusBarSet(kUnnamedRenderFrames, SAA_STATUS_WARNING);
        return false;
    }
    // With no single shader to choose there is nothing to name, and this counts as done, without a
    // message.
    if (shaders != 1) {
        return true;
    }
    SAA_CusvalList list = 0;
    if (SAA_elementGetCustomValueList(&op.scene, &op.materialShader, &list) != SAA_SUCCESS) {
        explosionStatus("Can't open material shader \n", 1, op.verbose);
        SAA_statusBarSet(kUnnamedRenderFrames, SAA_STATUS_WARNING);
        return false;
    }
    if (SAA_cusvalSetStringValue(&op.scene, list, "filename", op.frameBase) != SAA_SUCCESS) {
        SAA_statusBarSet(kUnnamedRenderFrames, SAA_STATUS_WARNING);
        return false;
    }
    return true;
}

}  // namespace

// The address of inst is stored with each callback, so the instance has to outlive the dialog's
// use of them. The first refusal ends the loop and is returned; callbacks added before it are not
// taken back here.
SAA_Status registerEruptaCallbacks(SAA_Dialog dialog, EruptaInstance& inst) {
    for (const CallbackRow& row : kEruptaCallbacks) {
        if (row.callback == nullptr) {
            break;
        }
        for (int item : row.items) {
            if (item == 0) {
                break;
            }
            const SAA_Status status = SAA_dialogitemAddCallback(dialog, item, row.callback, &inst);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
    }
    return SAA_SUCCESS;
}

// A dialog callback's status is not shown by the host: what a callback could not do is said
// here. An item left disabled takes no value from the artist, one left enabled takes one
// that may not count.
void reportEruptaItem(const char* format, int item) {
    char line[128];
    // The format has to contain exactly one %d for the item number. A line longer than 127
    // characters is cut.
    std::snprintf(line, sizeof line, format, item);
    SAA_statusBarSet(line, SAA_STATUS_WARNING);
}

// A refusal does not stop the loop: the remaining items are still switched, and one message names
// the first item refused. The -1 marker means that none was, which relies on item numbers not
// being negative.
void enableEruptaItems(SAA_Dialog dialog, const int* items, size_t count, bool on) {
    int refused = -1;
    for (size_t i = 0; i < count; ++i) {
        if (SAA_dialogitemSetEnabledState(dialog, items[i], on ? SAA_TRUE : SAA_FALSE) !=
                SAA_SUCCESS &&
            refused == -1) {
            refused = items[i];
        }
    }
    if (refused != -1) {
        reportEruptaItem(on ? "Can't enable dialog item %d" : "Can't disable dialog item %d",
                         refused);
    }
}

// Gives the tick state through on, which stays untouched when the read fails. The consequence text
// completes the message shown to the artist.
bool readEruptaState(SAA_Dialog dialog, int item, bool& on, const char* consequence) {
    SAA_Boolean v = SAA_FALSE;
    if (SAA_dialogitemGetStateValue(dialog, item, &v) != SAA_SUCCESS) {
        char format[128];
        // The doubled percent sign survives this first formatting as %d, which reportEruptaItem
        // then fills in: item 12 gives "Can't read dialog item 12: " and the consequence. Since
        // consequence becomes part of a format, it must not contain a percent sign itself.
        std::snprintf(format, sizeof format, "Can't read dialog item %%d: %s", consequence);
        reportEruptaItem(format, item);
        return false;
    }
    on = v != SAA_FALSE;
    return true;
}

// ---- Getters ----

namespace {

// The first item whose value the host refused: the setting keeps its previous value.
void noteRefused(int item, int* refused) {
    // Later refusals do not replace the first one, and a caller that does not want to know may
    // pass null.
    if (refused != nullptr && *refused == -1) {
        *refused = item;
    }
}

}  // namespace

// Like the three getters below, returns 1 only when the field took a new value, so callers can add
// the results up as a count of changes. A refused read counts as no change.
int16_t getStateIfChanged(SAA_Dialog dialog, int item, int16_t& field, int* refused) {
    SAA_Boolean v = 0;
    if (SAA_dialogitemGetStateValue(dialog, item, &v) != SAA_SUCCESS) {
        noteRefused(item, refused);
        return 0;
    }
    if (v == field) {
        return 0;
    }
    field = v;
    return 1;
}

int16_t getIntIfChanged(SAA_Dialog dialog, int item, int32_t& field, int* refused) {
    int v = 0;
    if (SAA_dialogitemGetIntValue(dialog, item, &v) != SAA_SUCCESS) {
        noteRefused(item, refused);
        return 0;
    }
    if (v == field) {
        return 0;
    }
    field = v;
    return 1;
}

int16_t getFloatIfChanged(SAA_Dialog dialog, int item, float& field, int* refused) {
    float v = 0;
    if (SAA_dialogitemGetFloatValue(dialog, item, &v) != SAA_SUCCESS) {
        noteRefused(item, refused);
        return 0;
    }
    // Differences under 0.0001 are ignored, so rounding in the dialog does not trigger a new
    // simulation: 0.50005 against 0.5 is no change, 0.501 is one. Written as a negated >=, the
    // test also treats NaN as unchanged and keeps it out of the field.
    if (!(std::fabs(v - field) >= 0.0001f)) {
        return 0;
    }
    field = v;
    return 1;
}

int16_t getPulldownIfChanged(SAA_Dialog dialog, int item, int32_t& field, int* refused) {
    int v = 0;
    if (SAA_pulldownGetSelected(dialog, item, &v) != SAA_SUCCESS) {
        noteRefused(item, refused);
        return 0;
    }
    if (v == field) {
        return 0;
    }
    field = v;
    return 1;
}

void reportRefusedItem(int refused) {
    if (refused != -1) {
        reportEruptaItem("Can't read dialog item %d: its previous value is kept", refused);
    }
}

// Turns per-second jitters into per-frame ones, undoing the scaling of fillExplosionDialog. At 25
// frames per second a life jitter of 2 becomes 50 and a rate jitter of 50 becomes 2. Running it
// twice for one fill would scale the values twice.
void jittersToFrameUnits(CExplosionOperator& op) {
    const float fps = op.frameRate;
    for (ExplosionKindParameters& p : op.kind) {
        p.S_LIFE_J *= fps;
        p.P_LIFE_J *= fps;
        if (fps > 0) {
            p.S_RATE_J /= fps;
            p.P_RATE_J /= fps;
        }
    }
}

// ---- OK and Cancel ----

int applyExplosionDialog(SAA_Dialog dialog, int /*item*/, void* data) {
    // Reads the items into the operator, field by field, and raises the recompute or redisplay
    // request according to what changed. The steps depend on their order: the frame count comes
    // before the reads, and the unit conversion after them.
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        CExplosionOperator& op = inst.op;
        // The flag holds for one OK: it keeps the table frame count as it stands and is cleared,
        // so the next OK computes the count again.
        if (op.loadedFromFile) {
            op.loadedFromFile = 0;
        } else {
            // In 64 bits: a stored range outside the limits may span more than an int.
            const int64_t frames = int64_t(op.endFrame) - op.startFrame + 1;
            // Calculated before the items are read, so it describes the range the operator held
            // until this OK. Both ends count: frames 1 to 100 give 100.
            op.tableFrameCount = static_cast<int32_t>(
                std::min<int64_t>(std::max<int64_t>(frames, INT32_MIN), INT32_MAX));
        }
        // R counts changes that need the simulation run again, D those that affect only the
        // display. A new setting has to be added to the right one, or its change will not have the
        // intended effect.
        int16_t R = 0, D = 0;
        int refused = -1;
        R += getIntIfChanged(dialog, ERUPTA_START, op.startFrame, &refused);
        R += getIntIfChanged(dialog, ERUPTA_DURATION, op.duration, &refused);
        R += getIntIfChanged(dialog, ERUPTA_SEED, op.SEED, &refused);
        D += getIntIfChanged(dialog, ERUPTA_PARTICLE_STEP, op.particleStep, &refused);
        R += getIntIfChanged(dialog, ERUPTA_BOMBSTEPPART, op.BOMBSTEPPART, &refused);
        R += getIntIfChanged(dialog, ERUPTA_RESTART_LIMIT, op.restartLimit, &refused);
        R += getIntIfChanged(dialog, ERUPTA_SUBSTEPS, op.substepCount, &refused);
        D += getFloatIfChanged(dialog, ERUPTA_ALPHA, op.alphaThreshold, &refused);
        R += getFloatIfChanged(dialog, ERUPTA_TSCALE, op.TSCALE, &refused);
        R += getFloatIfChanged(dialog, ERUPTA_LSCALE, op.LSCALE, &refused);
        for (int k = 0; k < kExplosionKinds; ++k) {
            for (int j = 0; j < 3; ++j) {
                R += getFloatIfChanged(dialog, kEruptaJitterItem[k][j],
                                       op.kind[k].*kExplosionJitters[j], &refused);
            }
        }
        // Reading order has no influence on the values, but it decides which item is named when
        // the host refuses several.
        for (int k : {KIND_FLAME, KIND_SMOKE, KIND_SPARKS}) {
            for (int j = 3; j < 7; ++j) {
                R += getFloatIfChanged(dialog, kEruptaJitterItem[k][j],
                                       op.kind[k].*kExplosionJitters[j], &refused);
            }
        }
        R += getFloatIfChanged(dialog, ERUPTA_ANTICIPATION, op.COLLISION_ANTICIPY, &refused);
        D += getFloatIfChanged(dialog, ERUPTA_DISPLAY_SIZE, op.displaySize, &refused);
        R +=
            getStateIfChanged(dialog, ERUPTA_SPARKS_ACTIVE, op.PHASE_ACTIVE[KIND_SPARKS], &refused);
        R += getStateIfChanged(dialog, ERUPTA_SMOKE_ACTIVE, op.PHASE_ACTIVE[KIND_SMOKE], &refused);
        R += getStateIfChanged(dialog, ERUPTA_FLAME_ACTIVE, op.PHASE_ACTIVE[KIND_FLAME], &refused);
        D += getStateIfChanged(dialog, ERUPTA_SHOW_FRAMES, op.showFrames, &refused);
        D += getStateIfChanged(dialog, ERUPTA_SHADED, op.shadedDisplay, &refused);
        D += getStateIfChanged(dialog, ERUPTA_FLAG8, op.displayFlag8, &refused);
        D += getStateIfChanged(dialog, ERUPTA_KEEP_RENDERING, op.keepDisplayWhileRendering,
                               &refused);
        R += getStateIfChanged(dialog, ERUPTA_GRAV_ACTIV, op.GRAV_ACTIV, &refused);
        R += getStateIfChanged(dialog, ERUPTA_WIND_ACTIV, op.WIND_ACTIV, &refused);
        R += getStateIfChanged(dialog, ERUPTA_FAN_ACTIV, op.FAN_ACTIV, &refused);
        R += getStateIfChanged(dialog, ERUPTA_STREAM_COLLISIONS, op.streamCollisions, &refused);
        R += getStateIfChanged(dialog, ERUPTA_PARTICLE_COLLISIONS, op.particleCollisions, &refused);
        R += getPulldownIfChanged(dialog, ERUPTA_SIMULATION, op.simulationSwitch, &refused);
        R += getPulldownIfChanged(dialog, ERUPTA_ICON_TYPE, op.ICON_TYPE, &refused);
        R += getPulldownIfChanged(dialog, ERUPTA_FREEZE, op.FREEZE_ZRP, &refused);
        reportRefusedItem(refused);
        // The two requests are independent, so one OK can raise both.
        if (R) {
            op.recomputeRequest = 1;
        }
        if (D) {
            op.redisplayRequest = 1;
        }
        // Has to come after the comparisons above: until here the fields and the items are both in
        // the dialog's units, and converting earlier would make unchanged jitters look changed.
        // The clamp that follows therefore sees per-frame values.
        jittersToFrameUnits(op);
        clampExplosionSettings(op);
        inst.dialogOpen = false;
        explosionUpdateGate = 1;
        return SAA_SUCCESS;
    });
}

int onCancel(SAA_Dialog /*dialog*/, int /*item*/, void* data) {
    // Reads no item, so the settings keep the values they have in the operator. The jitters still
    // need converting, because the fill changed them in place.
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        inst.dialogOpen = false;
        explosionUpdateGate = 1;
        inst.op.skipNextUpdate = 1;
        jittersToFrameUnits(inst.op);
        return SAA_SUCCESS;
    });
}

// ---- Edit fill and set-up alignment ----

void fillExplosionDialog(SAA_Dialog dialog, EruptaInstance& inst) {
    // Shows the operator's jitters for an edit and brings swatches and dependent items into line
    // with the values already in the dialog. The life and rate fields themselves are rescaled, not
    // copies of them, so until the dialog closes other code sees them in the dialog's units.
    CExplosionOperator& op = inst.op;
    const float fps = op.frameRate;
    for (int k = 0; k < kExplosionKinds; ++k) {
        ExplosionKindParameters& p = op.kind[k];
        setFloat(dialog, kEruptaJitterItem[k][0], p.SPEED_J);
        // Lives are divided by the frame rate and rates multiplied: at 25 frames per second a life
        // jitter of 50 frames is shown as 2 and a rate jitter of 2 per frame as 50. The test
        // avoids a division by zero.
        if (fps > 0) {
            p.S_LIFE_J /= fps;
            p.P_LIFE_J /= fps;
        }
        p.P_RATE_J *= fps;
        p.S_RATE_J *= fps;
        setFloat(dialog, kEruptaJitterItem[k][1], p.S_LIFE_J);
        setFloat(dialog, kEruptaJitterItem[k][2], p.P_LIFE_J);
        setFloat(dialog, kEruptaJitterItem[k][3], p.S_RATE_J);
        setFloat(dialog, kEruptaJitterItem[k][4], p.P_RATE_J);
    }
    for (int k = 0; k < 3; ++k) {
        swatchFromItems(dialog, k);
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        refreshKindGroup(dialog, 0, inst, k);
    }
    // An edit allows the two scales to be changed, whereas alignExplosionDialog disables them at
    // set-up.
    enable(dialog, ERUPTA_TSCALE, true);
    enable(dialog, ERUPTA_LSCALE, true);
    // Gives the switch copy its starting state, which later clicks on the kind check boxes flip.
    op.dialogKindActive = op.PHASE_ACTIVE;
}

void alignExplosionDialog(SAA_Dialog dialog, EruptaInstance& inst) {
    // Calls the handlers directly, as if their items had been touched. Show-frames goes first
    // because it may untick the shaded box, whose state the second handler reads. Their statuses
    // can be dropped, since a failed read has already been put on the status bar.
    onShowFramesChanged(dialog, ERUPTA_SHOW_FRAMES, &inst);
    onShadedDisplayChanged(dialog, ERUPTA_SHADED, &inst);
    onStreamObstaclesChanged(dialog, ERUPTA_STREAM_COLLISIONS, &inst);
    for (int k = 0; k < kExplosionKinds; ++k) {
        // Item -1 ticks each kind's box before its group is refreshed, so a new explosion starts
        // with its three kinds switched on.
        refreshKindGroup(dialog, -1, inst, k);
    }
    disableScaleItems(dialog);
}

void disableScaleItems(SAA_Dialog dialog) {
    enable(dialog, ERUPTA_TSCALE, false);
    enable(dialog, ERUPTA_LSCALE, false);
}

// ---- Items that follow switches ----

int onColourItemChanged(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance&) -> int {
        // Four consecutive items make one colour, so integer division gives the swatch:
        // ERUPTA_FIRST_COLOUR + 6 gives k = 1. The range check keeps an item beyond the third
        // colour from reaching a swatch that does not exist.
        const int k = (item - ERUPTA_FIRST_COLOUR) / 4;
        if (k >= 0 && k < 3) {
            swatchFromItems(dialog, k);
        }
        return SAA_SUCCESS;
    });
}

int onColourSwatchChanged(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance&) -> int {
        // The copy item carries no swatch of its own and refreshes the components of all three; a
        // swatch item refreshes just its own four.
        if (item == ERUPTA_SWATCH_COPY) {
            for (int k = 0; k < 3; ++k) {
                itemsFromSwatch(dialog, k);
            }
        } else if (item >= ERUPTA_FIRST_SWATCH && item < ERUPTA_FIRST_SWATCH + 3) {
            itemsFromSwatch(dialog, item - ERUPTA_FIRST_SWATCH);
        }
        return SAA_SUCCESS;
    });
}

int onStreamObstaclesChanged(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance&) -> int {
        bool on = false;
        // Leaving here on a failed read keeps the four collision items as they were, instead of
        // disabling them on a guess.
        if (!readState(dialog, ERUPTA_STREAM_COLLISIONS, on)) {
            return SAA_FAILURE;
        }
        enableAll(dialog,
                  {ERUPTA_PARTICLE_COLLISIONS, ERUPTA_SUBSTEPS, ERUPTA_RESTART_LIMIT,
                   ERUPTA_ANTICIPATION},
                  on);
        return SAA_SUCCESS;
    });
}

int onShadedDisplayChanged(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance&) -> int {
        bool shown = false, shaded = false;
        // These items depend on two boxes, so both states have to be known; if either read is
        // refused, nothing is switched.
        if (!readState(dialog, ERUPTA_SHOW_FRAMES, shown) ||
            !readState(dialog, ERUPTA_SHADED, shaded)) {
            return SAA_FAILURE;
        }
        enableAll(dialog, {ERUPTA_DISPLAY_SIZE, ERUPTA_FLAG8, ERUPTA_KEEP_RENDERING},
                  shown && shaded);
        return SAA_SUCCESS;
    });
}

int onShowFramesChanged(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance&) -> int {
        bool on = false;
        if (!readState(dialog, ERUPTA_SHOW_FRAMES, on)) {
            return SAA_FAILURE;
        }
        enableAll(dialog, {ERUPTA_ALPHA, ERUPTA_PARTICLE_STEP, ERUPTA_SHADED}, on);
        // Hiding the frames also unticks shading and disables the items below it. Showing them
        // again enables the shaded box but leaves those items alone, because they wait for that
        // box to be ticked.
        if (!on) {
            SAA_dialogitemSetStateValue(dialog, ERUPTA_SHADED, SAA_FALSE);
            enableAll(dialog, {ERUPTA_DISPLAY_SIZE, ERUPTA_FLAG8, ERUPTA_KEEP_RENDERING}, false);
        }
        return SAA_SUCCESS;
    });
}

int onFlameActiveChanged(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        // The real item number is passed on, and being above 0 it marks this as a click, so the
        // switch copy is flipped along with the refresh. The smoke and sparks handlers work the
        // same way.
        return refreshKindGroup(dialog, item, inst, KIND_FLAME);
    });
}

int onSmokeActiveChanged(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        return refreshKindGroup(dialog, item, inst, KIND_SMOKE);
    });
}

int onSparksActiveChanged(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        return refreshKindGroup(dialog, item, inst, KIND_SPARKS);
    });
}

// ---- Sub-dialogs ----

int onFlameParameters(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        return popKindDialog(dialog, inst, "Flame Parameters", KIND_FLAME);
    });
}

int onSmokeParameters(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        return popKindDialog(dialog, inst, "Smoke Parameters", KIND_SMOKE);
    });
}

int onSparksParameters(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        return popKindDialog(dialog, inst, "Sparks Parameters", KIND_SPARKS);
    });
}

int onFilesDialog(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(data, [&](EruptaInstance& inst) -> int {
        CExplosionOperator& op = inst.op;
        // Both flags are cleared before the popup, so that afterwards they tell what happened in
        // this visit to the Files dialog and not in an earlier one.
        op.filesConfirmed = 0;
        op.fileImageLoaded = 0;
        // The parameter file prints the dialog's values as they stand; a value the host
        // refuses to give is the operator's own, and is said, never one of an earlier file.
        ExplosionFileImage& f = op.fileImage;
        int refused = -1;
        // The three helpers below write to out in either case, the item's value or the operator's
        // own, so no field is left over from a previous image.
        auto intItem = [&](int item, int32_t own, int32_t& out) {
            int v = 0;
            if (SAA_dialogitemGetIntValue(dialog, item, &v) == SAA_SUCCESS) {
                out = v;
            } else {
                out = own;
                noteRefused(item, &refused);
            }
        };
        auto floatItem = [&](int item, float own, float& out) {
            float v = 0;
            if (SAA_dialogitemGetFloatValue(dialog, item, &v) == SAA_SUCCESS) {
                out = v;
            } else {
                out = own;
                noteRefused(item, &refused);
            }
        };
        auto stateItem = [&](int item, int16_t own, int16_t& out) {
            SAA_Boolean v = SAA_FALSE;
            if (SAA_dialogitemGetStateValue(dialog, item, &v) == SAA_SUCCESS) {
                out = v;
            } else {
                out = own;
                noteRefused(item, &refused);
            }
        };
        intItem(ERUPTA_START, op.startFrame, f.startFrame);
        intItem(ERUPTA_DURATION, op.duration, f.duration);
        intItem(ERUPTA_SEED, op.SEED, f.SEED);
        intItem(ERUPTA_BOMBSTEPPART, op.BOMBSTEPPART, f.BOMBSTEPPART);
        stateItem(ERUPTA_SPARKS_ACTIVE, op.PHASE_ACTIVE[KIND_SPARKS], f.PHASE_ACTIVE[KIND_SPARKS]);
        stateItem(ERUPTA_SMOKE_ACTIVE, op.PHASE_ACTIVE[KIND_SMOKE], f.PHASE_ACTIVE[KIND_SMOKE]);
        stateItem(ERUPTA_FLAME_ACTIVE, op.PHASE_ACTIVE[KIND_FLAME], f.PHASE_ACTIVE[KIND_FLAME]);
        floatItem(ERUPTA_TSCALE, op.TSCALE, f.TSCALE);
        floatItem(ERUPTA_LSCALE, op.LSCALE, f.LSCALE);
        stateItem(ERUPTA_GRAV_ACTIV, op.GRAV_ACTIV, f.GRAV_ACTIV);
        stateItem(ERUPTA_WIND_ACTIV, op.WIND_ACTIV, f.WIND_ACTIV);
        stateItem(ERUPTA_FAN_ACTIV, op.FAN_ACTIV, f.FAN_ACTIV);
        int iconType = 0;
        if (SAA_pulldownGetSelected(dialog, ERUPTA_ICON_TYPE, &iconType) == SAA_SUCCESS) {
            f.ICON_TYPE = iconType;
        } else {
            f.ICON_TYPE = op.ICON_TYPE;
            noteRefused(ERUPTA_ICON_TYPE, &refused);
        }
        // The operator's jitters are in the dialog's units while it is open.
        for (int k = 0; k < kExplosionKinds; ++k) {
            for (int j = 0; j < 7; ++j) {
                floatItem(kEruptaJitterItem[k][j], op.kind[k].*kExplosionJitters[j],
                          f.jitter[k][j]);
            }
        }
        reportRefusedItem(refused);

        // The image has to be complete before this call, because the sub-dialog may print it to a
        // parameter file while it is open.
        const SAA_Status status = SAA_dialogPopup(dialog, "Files");
        if (status != SAA_SUCCESS) {
            return status;
        }
        // Closing without confirmation leaves the operator's paths and shader alone.
        if (!op.filesConfirmed) {
            return SAA_SUCCESS;
        }
        SAA_CusvalList list = 0;
        std::string outFile, dbFile, fileName;
        // Both names are needed for the steps below. If either cannot be read or is too long for a
        // path field, the operator's paths and shader stay as they are.
        if (SAA_customContextGetCustomValueList(dialog, &list) != SAA_SUCCESS ||
            !stringValue(op.scene, list, "OUTFILE", outFile) ||
            !stringValue(op.scene, list, "DBFILE", dbFile)) {
            return SAA_SUCCESS;
        }

        // The shader file and its library folder.
        std::string newFile = op.shaderFileName, newFolder = dbFile;
        // DBFILE may name a shader file or only a folder. "lib/fire.mat" splits into folder
        // "lib/", separator kept, and file "fire.mat"; a text without ".mat" is taken whole as the
        // folder, with the current file name kept. A bare "fire.mat" keeps the operator's current
        // folder.
        if (dbFile.find(".mat") != std::string::npos) {
            const size_t cut = dbFile.find_last_of("/\\");
            newFile = cut == std::string::npos ? dbFile : dbFile.substr(cut + 1);
            newFolder = cut == std::string::npos ? std::string() : dbFile.substr(0, cut + 1);
            if (newFolder.empty()) {
                newFolder = op.shaderLibraryFolder;
            }
        }
        bool shaderChanged = false;
        if (newFile != op.shaderFileName || newFolder != op.shaderLibraryFolder) {
            // The load comes after both copies because it works from the operator's fields. A name
            // containing "not found" is stored, but no load is tried for it.
            if (copyPath(op.shaderFileName, newFile) &&
                copyPath(op.shaderLibraryFolder, newFolder) &&
                newFile.find("not found") == std::string::npos &&
                loadExplosionShader(op) != SAA_SUCCESS) {
                SAA_statusBarSet("The host refused the shader: the explosion is left without it",
                                 SAA_STATUS_WARNING);
            }
            shaderChanged = true;
        }
        // A changed shader needs the frame base written into it even when the base itself is the
        // same. The text fits the field, since stringValue has already refused longer ones.
        if (outFile != op.frameBase || shaderChanged) {
            copyPath(op.frameBase, outFile);
            // A refused step leaves the flag set, so the name can be set at a later update; a
            // success clears an earlier one.
            inst.shaderFileNamePending = !pointShaderAtFrameBase(op);
        }
        // Values loaded from a file are in the operator but not yet in the items. Without this
        // write-back OK would find the old item values different and put them over the loaded
        // ones. The jitters are written unscaled, so they have to be in the dialog's units at this
        // point.
        if (op.fileImageLoaded) {
            for (int k = 0; k < kExplosionKinds; ++k) {
                SAA_dialogitemSetStateValue(dialog, kKindGroups[k].checkBox, op.PHASE_ACTIVE[k]);
                for (int j = 0; j < 7; ++j) {
                    setFloat(dialog, kEruptaJitterItem[k][j], op.kind[k].*kExplosionJitters[j]);
                }
            }
            setFloat(dialog, ERUPTA_ANTICIPATION, op.COLLISION_ANTICIPY);
            SAA_dialogitemSetIntValue(dialog, ERUPTA_START, op.startFrame);
            SAA_dialogitemSetIntValue(dialog, ERUPTA_DURATION, op.duration);
            SAA_dialogitemSetIntValue(dialog, ERUPTA_SEED, op.SEED);
            SAA_dialogitemSetIntValue(dialog, ERUPTA_BOMBSTEPPART, op.BOMBSTEPPART);
            setFloat(dialog, ERUPTA_TSCALE, op.TSCALE);
            setFloat(dialog, ERUPTA_LSCALE, op.LSCALE);
            SAA_pulldownSetSelected(dialog, ERUPTA_ICON_TYPE, op.ICON_TYPE);
            SAA_dialogitemSetStateValue(dialog, ERUPTA_GRAV_ACTIV, op.GRAV_ACTIV);
            SAA_dialogitemSetStateValue(dialog, ERUPTA_WIND_ACTIV, op.WIND_ACTIV);
            SAA_dialogitemSetStateValue(dialog, ERUPTA_FAN_ACTIV, op.FAN_ACTIV);
            SAA_dialogitemSetIntValue(dialog, ERUPTA_RESTART_LIMIT, op.restartLimit);
            SAA_dialogitemSetIntValue(dialog, ERUPTA_SUBSTEPS, op.substepCount);
            SAA_pulldownSetSelected(dialog, ERUPTA_FREEZE, op.FREEZE_ZRP);
        }
        char resolved[kExplosionPathSize];
        // The name is replaced only when it was read and resolved, so a failure keeps the previous
        // one. The whole buffer is copied, which requires parameterFileName to hold at least
        // kExplosionPathSize bytes.
        if (stringValue(op.scene, list, "FILENAME", fileName) &&
            resolveParameterName(op, fileName.c_str(), resolved)) {
            std::memcpy(op.parameterFileName, resolved, sizeof resolved);
        }
        return SAA_SUCCESS;
    });
}
