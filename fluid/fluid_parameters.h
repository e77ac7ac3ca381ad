// The fluid operator's settings: the ZR_LQ_DATA record with every older version, the rules
// by which the dialog's items become settings, the settings snapshot with its change tests,
// and the dialog callbacks.
#pragma once

#include <cstdint>
#include <vector>

#include "fluid/liquara_operator.h"
#include "saa.h"

constexpr char ZR_LQ_DATA[] = "ZR_LQ_DATA";
// The version written; readers take every older one and fill defaults for what it lacks.
constexpr uint8_t kLiquaraDataVersion = 4;

// Defaults of the fields that records older than their version lack.
constexpr float kDefaultSpacing = 1.0f;
constexpr float kDefaultSlaveRatio = 1.0f;
constexpr float kDefaultCourant = 0.2f;
constexpr int32_t kDefaultWallBoxMode = WALL_BOX_PARTICLES;
constexpr uint8_t kDefaultDisplayCache = 1;

// The record of the operator's settings (version 4, L + 58 bytes) in the given order.
std::vector<uint8_t> encodeLiquaraData(const CLiquaraOperator& op, ZRByteOrder order);
// Reads a record into the operator; foreign when written in the other byte order. A block
// too short for the first version's fields, a path length outside 1 to 260 or beyond the
// block, or a path without its NUL refuses the record (false, operator untouched). Fields
// of later versions that the block lacks take their defaults.
bool decodeLiquaraData(const std::vector<uint8_t>& block, bool foreign, CLiquaraOperator& op);

// Stores the record on the operator's element; false after "Allocation Problem in User
// Data" or when the host refuses the store.
bool writeLiquaraData(CLiquaraOperator& op);
// Reads the element's record; false after "Can't allocate memory and read user data" when
// it is absent, empty or refused.
bool readLiquaraData(CLiquaraOperator& op);

// Item rules of the dialog.
// Frame count c of item 14: start + c - 1 when c > 0, else start + 1.
int32_t endFrameFromCount(int32_t start, int32_t count);
// Items 16 and 22: at least 1.
int32_t atLeastOne(int32_t value);
// Item 18: clamped to [0, 255].
uint8_t alphaFromItem(int32_t value);
// Item 28: percent as a fraction, clamped to [0.01, 1].
float reservedRatioFromItem(float percent);
// Item 52: percent as a fraction, clamped to [0, 1].
float freeSurfaceRatioFromItem(float percent);
// Item 43: 1 / max(inverse, 1); a value that is not a finite number counts as 1.
float courantFromInverse(float inverse);
// Item 42: a spacing must be a finite number above 0.
bool acceptableSpacing(float spacing);

void takeSettingsSnapshot(CLiquaraOperator& op);
bool outputPathChanged(const CLiquaraOperator& op);
// full is set when the display must be rebuilt whatever the viewer says (threshold, step).
bool displaySettingsChanged(const CLiquaraOperator& op, bool& full);
bool simulationSettingsChanged(const CLiquaraOperator& op);

// Items 31, 34 and 35 are enabled exactly while displayTriangles is set.
void enableDisplayItems(SAA_Dialog dialog, const CLiquaraOperator& op);

// What the dialog's OK does to the simulation beyond the settings: reset it (the scene
// objects are collected again), and point the render shader at the files of a new output
// path. Null entries do nothing.
struct LiquaraDialogActions {
    void (*resetSimulation)(CLiquaraOperator& op) = nullptr;
    void (*updateShaderFilename)(CLiquaraOperator& op) = nullptr;
};
void setLiquaraDialogActions(const LiquaraDialogActions& actions);

// Dialog callbacks; data is the operator.
int applyLiquaraDialog(SAA_Dialog dialog, int item, void* data);
int cancelLiquaraDialog(SAA_Dialog dialog, int item, void* data);
int onDisplayModeItem(SAA_Dialog dialog, int item, void* data);

// Level-2 message when item 42 holds no usable spacing (the previous one is kept).
constexpr const char* kBadSpacingMessage = "Particle spacing must be a number above 0";
// Level-2 message when item 21 holds a path that does not fit (the previous one is kept).
constexpr const char* kPathTooLongMessage = "Output path too long";
