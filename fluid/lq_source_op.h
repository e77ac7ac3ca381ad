// CLiquaraSourceOperator: the operator ZR_LiquaraSource, one emitter of the fluid. Its dialog
// picks the fluid particle type it emits, the emitter's shape, mode and direction reference
// and the random variations of its animated values; for a square, circle or cube it makes the
// emitter model the artist moves, for the parent-object shape the parent of its own model
// emits. It keeps its settings as ZR_LQ_SOURCE_DATA and its emitted type as ZR_LQ_SOURCE_EMIT
// on its own element and tells the fluid of its creation, emitted type, changes and removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fluid/fluid_source.h"
#include "framework/zr_bytes.h"
#include "framework/zr_member_op.h"
#include "framework/zr_vector.h"
#include "saa.h"

enum LiquaraSourceItem : int {
    kLQSourceItemOk = 1,
    kLQSourceItemTypes = 13,
    kLQSourceItemShape = 14,
    kLQSourceItemMode = 15,
    kLQSourceItemReference = 18,
    kLQSourceItemSpread = 22,
    kLQSourceItemSpeed = 27,
    kLQSourceItemInherit = 31,
    kLQSourceItemDeforming = 34,
};

// The stored record: the fields the readers use, then four reserved zero bytes.
constexpr size_t kLQSourceRecordSize = 41;

class CLiquaraSourceOperator : public CSourceOperator {
public:
    CLiquaraSourceOperator();
    ~CLiquaraSourceOperator() override = default;

    // Makes the emitter model of the shape into emitterElement; shapes without one keep the
    // emitter as it is. The host's status of the first failing call.
    SAA_Status createEmitter(uint8_t forShape) override;
    bool shapeMakesEmitter(uint8_t forShape) const override { return forShape <= SOURCE_CUBE; }
    bool shapeUsesParent(uint8_t forShape) const override { return forShape == SOURCE_PARENT; }
    // The host's status of the store; 1 when memory is short.
    int writeRecord() override;
    // 0, or 1 when the element holds no readable record (fields unchanged).
    int readRecord() override;
    void readModeItems(CDialogReader& in) override;
    void followShape(CDialogLayout& layout, bool shapeChosen) override;
    void applyShapeRules() override;
    void readVariations(CDialogReader& in) override;
    void restoreShapeSnapshot(CDialogLayout& layout) override;
    void prepareDialog(SAA_Dialog dialog) override;
    void takeSnapshot() override;
    bool settingsChanged() const override;

    // A source loaded without a record emits squares (shape 0) continuously (mode 0) along
    // its emitter.
    uint8_t directionReference = 1;
    uint8_t directionReferenceSnapshot = 1;
    // x spread (degrees), y inherited-velocity variation, z speed variation.
    CVector3 variations{0.0f, 0.0f, 0.0f};
    CVector3 variationsSnapshot{0.0f, 0.0f, 0.0f};
};

// The record of a source's settings in the given byte order.
std::vector<uint8_t> encodeLQSourceRecord(const CLiquaraSourceOperator& op, ZRByteOrder order);
