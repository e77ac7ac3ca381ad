/*
 * Carries one emitter's settings between the dialog, the operator's members and a stored record.
 * Dialog values are read into the members, the shape then narrows which modes and directions may
 * stand, and sourceRecord packs the result for writeRecord. readRecord goes the other way and
 * replaces shape, mode and direction values that are out of range. settingsChanged and
 * restoreShapeSnapshot both work against the state of the last takeSnapshot.
 */
#include "particles/zr_sparks_source_op.h"

#include <cstring>

#include "framework/zr_dialog_item.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

// Exclusive upper bounds for stored values as well: shapes run from 0 to 6 and modes from 0 to 3.
constexpr int kShapeCount = 7;
constexpr int kModeCount = 4;

int findSparks(const SAA_Scene& scene, SAA_Elem& out) {
    return findSparksElement(0, scene, out);
}

const SourceOperatorTraits kKSSourceTraits = {
    {"ZR_SparksSource", "1.00", findSparks, "Cannot set up the source's dialog",
     "Cannot list the particle types", SAA_STATUS_ERROR},
    {kSourceItemOk, kSourceItemTypes, kSourceItemShape, kSourceItemMode, kSourceItemDeforming},
    kShapeCount,
    "Cannot evaluate the particle system: it takes the change at its next evaluation"};

}  // namespace

// ---- Mode entries by shape ------------------------------------------------------------------

int sourceModeMask(int shape) {
    // Bit m opens mode entry m. 0x7 is binary 0111, so entries 0 to 2 are open and 3 is closed;
    // 0xD is 1101, which closes entry 1 alone.
    switch (shape) {
        case SHAPE_POINT:
            return 0x1;
        case SHAPE_LINE:
            return 0x3;
        case SHAPE_SQUARE:
        case SHAPE_CIRCLE:
            return 0x7;
        case SHAPE_CUBE:
            return 0xF;
        default:
            // Spheres and objects have no edges.
            return 0xD;
    }
}

int sourceModeLimit(int shape) {
    switch (shape) {
        case SHAPE_POINT:
            return MODE_POINTS;
        case SHAPE_LINE:
            return MODE_EDGES;
        case SHAPE_SQUARE:
        case SHAPE_CIRCLE:
            return MODE_SURFACE;
        default:
            return MODE_VOLUME;
    }
}

// ---- CSparksSourceOperator ------------------------------------------------------------------

CSparksSourceOperator::CSparksSourceOperator() : CSourceOperator(kSparksConfig, kKSSourceTraits) {}

void CSparksSourceOperator::readModeItems(CDialogReader& in) {
    mode = zrPulldownChoice(in, kSourceItemMode, kModeCount, mode);
    subMode = zrPulldownChoice(in, kSourceItemSubMode, 2, subMode);
}

// An entry or item the host will not enable, disable or select leaves the artist another
// choice than the shape's: said through the layout.
void CSparksSourceOperator::followShape(CDialogLayout& layout, bool shapeChosen) {
    // The mode entries depend on the shape alone, so they are redone just after a shape pick; the
    // direction rule further down runs on every call, since a mode pick can change it too.
    if (shapeChosen) {
        const int mask = sourceModeMask(shape);
        for (int m = 0; m < kModeCount; ++m) {
            // The shift binds tighter than the mask: for 0xD and m = 1, 0xD >> 1 is 6, and 6 & 1
            // is 0, so the entry is disabled.
            layout.enableEntry(kSourceItemMode, m, (mask >> m & 1) != 0);
        }
        const int limit = sourceModeLimit(shape);
        // Must come before the volume test below, which has to see the lowered mode. Going from a
        // cube in volume mode to a square lowers the mode to surface, and the normal direction is
        // then opened again.
        if (mode > limit) {
            mode = static_cast<uint8_t>(limit);
            layout.select(kSourceItemMode, limit);
        }
        layout.enable(kSourceItemDeforming, shape == SHAPE_OBJECT);
    }
    // A volume has no normal to emit along.
    if (mode == MODE_VOLUME) {
        // The member changes along with the dialog, so the record written later agrees with what
        // is shown. The axis is selected before the normal entry is closed, so the closed entry is
        // not the selected one.
        subMode = DIRECTION_SOURCE_AXIS;
        layout.select(kSourceItemSubMode, DIRECTION_SOURCE_AXIS);
        layout.enableEntry(kSourceItemSubMode, DIRECTION_NORMAL, false);
    } else {
        // Reopens the choice only: a direction that volume mode moved to the source axis stays
        // there until another is picked.
        layout.enableEntry(kSourceItemSubMode, DIRECTION_NORMAL, true);
    }
}

void CSparksSourceOperator::applyShapeRules() {
    // The same limits as in followShape, applied to the members without touching a dialog.
    if (mode > sourceModeLimit(shape)) {
        mode = static_cast<uint8_t>(sourceModeLimit(shape));
    }
    if (mode == MODE_VOLUME) {
        subMode = DIRECTION_SOURCE_AXIS;
    }
}

void CSparksSourceOperator::readVariations(CDialogReader& in) {
    // The current value is passed as the fallback, so a read the host refuses leaves the setting
    // as it was.
    variations[kSourceRate] = in.floatValue(kSourceItemRate, variations[kSourceRate]);
    variations[kSourceInherit] = in.floatValue(kSourceItemInherit, variations[kSourceInherit]);
    variations[kSourceSpeed] = in.floatValue(kSourceItemSpeed, variations[kSourceSpeed]);
    variations[kSourceSpread] = in.floatValue(kSourceItemSpread, variations[kSourceSpread]);
}

void CSparksSourceOperator::restoreShapeSnapshot(CDialogLayout& layout) {
    // Members go back first, then the dialog is set from them. Deforming and the variations are
    // not part of this step.
    shape = shapeSnapshot;
    mode = modeSnapshot;
    subMode = subModeSnapshot;
    layout.select(kSourceItemShape, shape);
    layout.select(kSourceItemMode, mode);
    layout.select(kSourceItemSubMode, subMode);
}

SAA_Status CSparksSourceOperator::createEmitter(uint8_t forShape) {
    // Points and lines share the null icon, as the record tells them apart by shape.
    switch (forShape) {
        case SHAPE_POINT:
        case SHAPE_LINE:
            return zrMakeEmitterModel(*this, EmitterModel::Null);
        case SHAPE_SQUARE:
            return zrMakeEmitterModel(*this, EmitterModel::Square);
        case SHAPE_CIRCLE:
            return zrMakeEmitterModel(*this, EmitterModel::Circle);
        case SHAPE_CUBE:
            return zrMakeEmitterModel(*this, EmitterModel::Cube);
        case SHAPE_SPHERE:
            return zrMakeEmitterModel(*this, EmitterModel::Sphere);
        default:
            useParentAsEmitter(*this);
            return SAA_SUCCESS;
    }
}

SparkSourceRecord CSparksSourceOperator::sourceRecord() const {
    SparkSourceRecord record;
    record.version = kSparkSourceRecordVersion;
    record.emitter = emitterElement;
    record.shape = shape;
    record.mode = mode;
    record.subMode = subMode;
    record.deforming = deforming;
    record.inheritVelocity = variations[kSourceInherit];
    record.rate = variations[kSourceRate];
    record.speed = variations[kSourceSpeed];
    record.spread = variations[kSourceSpread];
    return record;
}

int CSparksSourceOperator::writeRecord() {
    // Encoding is handed over as a callable, so its allocation happens inside zrStoreRecord.
    return zrStoreRecord(*this, ZR_KS_SOURCE_DATA, SAA_STATUS_INFO, [this] {
        return encodeSparkSourceRecord(sourceRecord(), kZRNativeOrder);
    });
}

int CSparksSourceOperator::readRecord() {
    bool foreign = false;
    std::vector<uint8_t> block;
    SparkSourceRecord record;
    // The fetch must succeed first, since it fills the block and the byte-order flag that decoding
    // needs. Decoding goes into a local record, so a failure returns before any setting is
    // assigned.
    if (!zrFetchRecord(*this, ZR_KS_SOURCE_DATA, foreign, block) ||
        !decodeSparkSourceRecord(block.data(), block.size(), zrBlockOrder(foreign), record)) {
        return 1;
    }
    // The emitter is found again from the context's result or the parent model; the stored
    // element is the particle system's.
    shape = record.shape < kShapeCount ? record.shape : uint8_t{SHAPE_POINT};
    // An unknown value falls back to the first choice and is not clamped: a stored mode of 9
    // becomes points, not volume. Each field is checked by itself; fitting the mode to the shape
    // is left to applyShapeRules and followShape.
    mode = record.mode < kModeCount ? record.mode : uint8_t{MODE_POINTS};
    subMode = record.subMode <= DIRECTION_NORMAL ? record.subMode : uint8_t{DIRECTION_SOURCE_AXIS};
    deforming = record.deforming;
    variations[kSourceInherit] = record.inheritVelocity;
    variations[kSourceRate] = record.rate;
    variations[kSourceSpeed] = record.speed;
    variations[kSourceSpread] = record.spread;
    return 0;
}

void CSparksSourceOperator::takeSnapshot() {
    shapeSnapshot = shape;
    modeSnapshot = mode;
    subModeSnapshot = subMode;
    deformingSnapshot = deforming;
    std::memcpy(variationSnapshot, variations, sizeof variations);
}

bool CSparksSourceOperator::settingsChanged() const {
    // Compares the same fields that takeSnapshot copies; a setting added to one must be added to
    // the other, or its edits go unnoticed.
    if (shape != shapeSnapshot || mode != modeSnapshot || subMode != subModeSnapshot ||
        deforming != deformingSnapshot) {
        return true;
    }
    for (int i = 0; i < kSourceVariationCount; ++i) {
        if (variations[i] != variationSnapshot[i]) {
            return true;
        }
    }
    return false;
}

// ---- Exports --------------------------------------------------------------------------------

// The host finds setupKSSource, initKSSource, updateKSSource, renderKSSource, editKSSource and
// cleanupKSSource by name.
ZR_SOURCE_OPERATOR_EXPORTS(KSSource, CSparksSourceOperator, kKSSourceTraits)
