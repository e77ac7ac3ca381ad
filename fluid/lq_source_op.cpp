/*
 * Keeps the settings of one fluid source: shape, emission mode, direction reference, deforming
 * flag and three variations. The shape decides the mode, in the dialog through followShape and on
 * the field alone through applyShapeRules. Settings are stored as a fixed-size byte record, and
 * readRecord depends on the encoder's field order because it fetches the spread by byte offset.
 * Snapshots serve both to detect changes and to put shape and mode back.
 */
#include "fluid/lq_source_op.h"

#include <vector>

#include "fluid/fluid_membership.h"
#include "framework/zr_bytes.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_user_data.h"

namespace {

constexpr uint8_t kRecordVersion = 1;
constexpr int kShapeCount = 5;
constexpr int kModeCount = 2;
// Byte position of the spread: 1 version byte, 20 for the emitter element, 4 one-byte settings and
// 2 floats give 1 + 20 + 4 + 8 = 33. It must move with any change to the fields
// encodeLQSourceRecord writes before the spread.
constexpr size_t kSpreadOffset = 33;

const SourceOperatorTraits kLQSourceTraits = {
    {kLiquaraSourceName, "1.01", findLiquaraElement, "Cannot set up the source's dialog",
     "Cannot fill the list of particle types", SAA_STATUS_WARNING},
    {kLQSourceItemOk, kLQSourceItemTypes, kLQSourceItemShape, kLQSourceItemMode,
     kLQSourceItemDeforming},
    kShapeCount,
    "Cannot evaluate the fluid: it takes the change at its next evaluation"};

}  // namespace

// ---- CLiquaraSourceOperator -----------------------------------------------------------------

CLiquaraSourceOperator::CLiquaraSourceOperator() : CSourceOperator(kFluidConfig, kLQSourceTraits) {}

void CLiquaraSourceOperator::readModeItems(CDialogReader& in) {
    mode = zrPulldownChoice(in, kLQSourceItemMode, kModeCount, mode);
    directionReference = zrPulldownChoice(in, kLQSourceItemReference, 2, directionReference);
}

// A newly chosen shape forces its mode and disables the other entry, with field and pulldown kept
// alike; otherwise only the deforming item is updated. The test against SOURCE_CIRCLE relies on
// the flat shapes being numbered up to it and the filled ones after it.
void CLiquaraSourceOperator::followShape(CDialogLayout& layout, bool shapeChosen) {
    if (shapeChosen) {
        // Solids are filled; flat emitters emit continuously.
        if (shape > SOURCE_CIRCLE) {
            layout.select(kLQSourceItemMode, SOURCE_FILL);
            mode = SOURCE_FILL;
            layout.enableEntry(kLQSourceItemMode, SOURCE_CONTINUOUS, false);
            layout.enableEntry(kLQSourceItemMode, SOURCE_FILL, true);
        } else {
            if (mode != SOURCE_CONTINUOUS) {
                layout.select(kLQSourceItemMode, SOURCE_CONTINUOUS);
                mode = SOURCE_CONTINUOUS;
            }
            layout.enableEntry(kLQSourceItemMode, SOURCE_CONTINUOUS, true);
            layout.enableEntry(kLQSourceItemMode, SOURCE_FILL, false);
        }
    }
    layout.enable(kLQSourceItemDeforming, shape == SOURCE_PARENT);
}

// Replaces whatever mode was set, by the same rule as followShape.
void CLiquaraSourceOperator::applyShapeRules() {
    // A continuous solid would fill the tank again at every frame.
    mode = shape > SOURCE_CIRCLE ? uint8_t{SOURCE_FILL} : uint8_t{SOURCE_CONTINUOUS};
}

void CLiquaraSourceOperator::readVariations(CDialogReader& in) {
    variations.y = in.floatValue(kLQSourceItemInherit, variations.y);
    variations.z = in.floatValue(kLQSourceItemSpeed, variations.z);
    variations.x = in.floatValue(kLQSourceItemSpread, variations.x);
}

// Sets field and pulldown together so that they agree. Only shape and mode return; the other
// settings and the enabled state of the entries stay as they are.
void CLiquaraSourceOperator::restoreShapeSnapshot(CDialogLayout& layout) {
    shape = shapeSnapshot;
    mode = modeSnapshot;
    layout.select(kLQSourceItemShape, shape);
    layout.select(kLQSourceItemMode, mode);
}

// Only the parent model emits in the forward direction of the operator's own model.
void CLiquaraSourceOperator::prepareDialog(SAA_Dialog dialog) {
    CDialogLayout layout(dialog);
    layout.select(kLQSourceItemReference, 1);
    layout.enableEntry(kLQSourceItemReference, 0, false);
    layout.report(*this);
    directionReference = 1;
}

SAA_Status CLiquaraSourceOperator::createEmitter(uint8_t forShape) {
    switch (forShape) {
        case SOURCE_SQUARE:
            return zrMakeEmitterModel(*this, EmitterModel::Square);
        case SOURCE_CIRCLE:
            return zrMakeEmitterModel(*this, EmitterModel::Circle);
        case SOURCE_CUBE:
            return zrMakeEmitterModel(*this, EmitterModel::Cube);
        case SOURCE_PARENT:
            // The parent model emits; the geometry the operator made is let go.
            useParentAsEmitter(*this);
            return SAA_SUCCESS;
        // Other shape values make no model and still count as success.
        default:
            return SAA_SUCCESS;
    }
}

std::vector<uint8_t> encodeLQSourceRecord(const CLiquaraSourceOperator& op, ZRByteOrder order) {
    std::vector<uint8_t> block;
    block.reserve(kLQSourceRecordSize);
    CByteWriter w(block, order);
    w.u8(kRecordVersion);
    for (const int32_t word : op.emitterElement.w) {
        w.i32(word);
    }
    w.u8(op.shape);
    w.u8(op.mode);
    w.u8(op.directionReference);
    w.u8(op.deforming);
    w.f32(op.variations.y);
    w.f32(op.variations.z);
    w.f32(op.variations.x);
    // Pads to the fixed size. The fields end at byte 37, so kLQSourceRecordSize must not be
    // smaller, or the difference would fall below zero.
    w.zeros(kLQSourceRecordSize - w.size());
    return block;
}

int CLiquaraSourceOperator::writeRecord() {
    return zrStoreRecord(*this, ZR_LQ_SOURCE_DATA, SAA_STATUS_INFO,
                         [this] { return encodeLQSourceRecord(*this, kZRNativeOrder); });
}

// Fields are assigned only after the last step that can fail, so an unreadable record leaves them
// unchanged.
int CLiquaraSourceOperator::readRecord() {
    bool foreign = false;
    std::vector<uint8_t> block;
    CFluidSource decoded;
    if (!zrFetchRecord(*this, ZR_LQ_SOURCE_DATA, foreign, block) ||
        !decodeFluidSourceRecord(block.data(), block.size(), foreign, decoded)) {
        return 1;
    }
    // The run-time source turns the spread into radians; the dialog keeps the stored degrees.
    float spreadDegrees = 0.0f;
    CByteReader r(block.data(), block.size(), zrBlockOrder(foreign));
    r.skip(kSpreadOffset);
    if (!r.f32(spreadDegrees)) {
        return 1;
    }
    // The emitter is found again from the context's result or the parent model.
    shape = decoded.shape < kShapeCount ? decoded.shape : uint8_t{SOURCE_SQUARE};
    // Values out of range fall back instead of failing the read: a stored mode of 2 becomes
    // continuous, a shape of 5 square, a direction reference of 3 becomes 1.
    mode = decoded.mode < kModeCount ? decoded.mode : uint8_t{SOURCE_CONTINUOUS};
    directionReference = decoded.directionReference <= 1 ? decoded.directionReference : uint8_t{1};
    deforming = decoded.deforming;
    variations.y = decoded.variations.y;
    variations.z = decoded.variations.z;
    variations.x = spreadDegrees;
    return 0;
}

void CLiquaraSourceOperator::takeSnapshot() {
    shapeSnapshot = shape;
    modeSnapshot = mode;
    directionReferenceSnapshot = directionReference;
    variationsSnapshot = variations;
    deformingSnapshot = deforming;
}

// One differing setting is enough, and floats are compared exactly. The emitter element is not
// compared, so a new emitter alone is no change here.
bool CLiquaraSourceOperator::settingsChanged() const {
    return shape != shapeSnapshot || mode != modeSnapshot ||
           directionReference != directionReferenceSnapshot || deforming != deformingSnapshot ||
           variations.x != variationsSnapshot.x || variations.y != variationsSnapshot.y ||
           variations.z != variationsSnapshot.z;
}

// ---- Exports --------------------------------------------------------------------------------

// The host finds setupLQSource, initLQSource, updateLQSource, renderLQSource, editLQSource and
// cleanupLQSource by name.
ZR_SOURCE_OPERATOR_EXPORTS(LQSource, CLiquaraSourceOperator, kLQSourceTraits)
