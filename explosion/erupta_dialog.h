// The explosion's main dialog: its callback table, the OK and Cancel callbacks with their
// change-reporting item getters, the fill at edit, and the items that follow the kind,
// display and collision switches.
#pragma once

#include <cstdint>

#include "explosion/erupta_instance.h"
#include "saa.h"

// Main-dialog item numbers the operator reads or shows.
enum EruptaItem : int {
    ERUPTA_OK = 1,
    ERUPTA_CANCEL = 2,
    ERUPTA_SWATCH_COPY = 3,
    ERUPTA_START = 12,
    ERUPTA_DURATION = 13,
    ERUPTA_SEED = 14,
    ERUPTA_BOMBSTEPPART = 19,
    ERUPTA_SHADED = 22,
    ERUPTA_ALPHA = 24,
    ERUPTA_SHOW_FRAMES = 25,
    ERUPTA_DISPLAY_SIZE = 26,
    ERUPTA_TSCALE = 27,
    ERUPTA_LSCALE = 28,
    ERUPTA_FLAME_ACTIVE = 43,
    ERUPTA_SMOKE_ACTIVE = 45,
    ERUPTA_SPARKS_ACTIVE = 47,
    ERUPTA_FIRST_COLOUR = 49,
    ERUPTA_LAST_COLOUR = 60,
    ERUPTA_GRAV_ACTIV = 61,
    ERUPTA_WIND_ACTIV = 63,
    ERUPTA_PARTICLE_COLLISIONS = 66,
    ERUPTA_FLAME_PARAMETERS = 68,
    ERUPTA_SMOKE_PARAMETERS = 69,
    ERUPTA_SPARKS_PARAMETERS = 70,
    ERUPTA_FILES = 97,
    ERUPTA_FIRST_SWATCH = 98,
    ERUPTA_ICON_TYPE = 111,
    ERUPTA_PARTICLE_STEP = 113,
    ERUPTA_FAN_ACTIV = 115,
    ERUPTA_STREAM_COLLISIONS = 116,
    ERUPTA_SUBSTEPS = 117,
    ERUPTA_RESTART_LIMIT = 119,
    ERUPTA_SIMULATION = 121,
    ERUPTA_FREEZE = 128,
    ERUPTA_ANTICIPATION = 129,
    ERUPTA_FLAG8 = 160,
    ERUPTA_KEEP_RENDERING = 161,
};

// The main-dialog items of the seven jitters of a kind, in kExplosionJitters order.
extern const int kEruptaJitterItem[kExplosionKinds][7];

// Registers every (callback, item) pair of the main dialog's table in table order; the first
// refusal ends it with the host's status.
SAA_Status registerEruptaCallbacks(SAA_Dialog dialog, EruptaInstance& inst);

// Change-reporting getters: 1 when the item's value differs from the field (which then takes
// it), 0 otherwise and after a host failure, which keeps the field and notes the item in
// refused when none is noted yet. Floats count as changed from 0.0001 on.
int16_t getStateIfChanged(SAA_Dialog dialog, int item, int16_t& field, int* refused = nullptr);
int16_t getIntIfChanged(SAA_Dialog dialog, int item, int32_t& field, int* refused = nullptr);
int16_t getFloatIfChanged(SAA_Dialog dialog, int item, float& field, int* refused = nullptr);
int16_t getPulldownIfChanged(SAA_Dialog dialog, int item, int32_t& field, int* refused = nullptr);
// "Can't read dialog item <n>: its previous value is kept" (level 2) for the first item whose
// read the host refused (-1: none).
void reportRefusedItem(int refused);
// The format (with %d for the item) at level 2: a dialog callback's status is not shown by
// the host, so what a callback could not do is said.
void reportEruptaItem(const char* format, int item);
// Enables or disables the items; the first one the host refuses is said ("Can't enable
// dialog item <n>", "Can't disable dialog item <n>").
void enableEruptaItems(SAA_Dialog dialog, const int* items, size_t count, bool on);
// A check box's state; false when the host refuses it, after "Can't read dialog item <n>:
// <consequence>" (level 2).
bool readEruptaState(SAA_Dialog dialog, int item, bool& on, const char* consequence);

// Life jitters seconds to frames, rate jitters per second to per frame.
void jittersToFrameUnits(CExplosionOperator& op);

// The dialog part of edit: jitters shown in seconds and per second, the swatches, the kind
// groups, the scale items enabled.
void fillExplosionDialog(SAA_Dialog dialog, EruptaInstance& inst);
// The enabled states setup gives: display items, every kind group forced on, scale items off.
void alignExplosionDialog(SAA_Dialog dialog, EruptaInstance& inst);

// Callbacks of the table; data is the instance.
int applyExplosionDialog(SAA_Dialog dialog, int item, void* data);
int onCancel(SAA_Dialog dialog, int item, void* data);
int onColourItemChanged(SAA_Dialog dialog, int item, void* data);
int onColourSwatchChanged(SAA_Dialog dialog, int item, void* data);
int onFlameParameters(SAA_Dialog dialog, int item, void* data);
int onSmokeParameters(SAA_Dialog dialog, int item, void* data);
int onSparksParameters(SAA_Dialog dialog, int item, void* data);
int onFilesDialog(SAA_Dialog dialog, int item, void* data);
int onStreamObstaclesChanged(SAA_Dialog dialog, int item, void* data);
int onShadedDisplayChanged(SAA_Dialog dialog, int item, void* data);
int onShowFramesChanged(SAA_Dialog dialog, int item, void* data);
int onFlameActiveChanged(SAA_Dialog dialog, int item, void* data);
int onSmokeActiveChanged(SAA_Dialog dialog, int item, void* data);
int onSparksActiveChanged(SAA_Dialog dialog, int item, void* data);
void disableScaleItems(SAA_Dialog dialog);
