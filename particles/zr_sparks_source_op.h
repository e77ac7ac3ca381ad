// CSparksSourceOperator: the operator ZR_SparksSource, one emitter of the particle system.
// Its dialog picks the particle type it emits, the emitter's shape, mode and direction and
// the random variations of its animated values; for shapes 0 to 5 it makes an icon model of
// the shape as its emitter, for shape 6 the parent of its own model emits. It keeps its
// settings as ZR_KS_SOURCE_DATA and its emitted type as ZR_KS_SOURCE_EMIT on its own element
// and tells the particle system of its creation, emitted type, changes and removal.
#pragma once

#include <cstdint>

#include "framework/zr_member_op.h"
#include "particles/zr_spark_records.h"
#include "saa.h"

// Dialog items of the source operator.
enum SparksSourceItem : int {
    kSourceItemOk = 1,
    kSourceItemTypes = 15,
    kSourceItemShape = 16,
    kSourceItemMode = 17,
    kSourceItemSubMode = 20,
    kSourceItemDeforming = 38,
    kSourceItemSpread = 24,
    kSourceItemRate = 37,
    kSourceItemInherit = 34,
    kSourceItemSpeed = 29,
};

// Variation slots: spread in degrees, then the RATE, INHERIT_VELOCITY and SPEED variations.
enum SparksSourceVariation : int {
    kSourceSpread = 0,
    kSourceRate = 1,
    kSourceInherit = 2,
    kSourceSpeed = 3,
    kSourceVariationCount = 4
};

class CSparksSourceOperator : public CSourceOperator {
public:
    CSparksSourceOperator();
    ~CSparksSourceOperator() override = default;

    // Makes the emitter of the shape into emitterElement: an icon for shapes 0 to 5, the
    // parent model for shape 6. The host's status of the first failing call.
    SAA_Status createEmitter(uint8_t forShape) override;
    bool shapeMakesEmitter(uint8_t forShape) const override { return forShape != SHAPE_OBJECT; }
    bool shapeUsesParent(uint8_t forShape) const override { return forShape == SHAPE_OBJECT; }
    // The host's status of the store; 1 when memory is short.
    int writeRecord() override;
    // 0, or 1 when the element holds no readable record.
    int readRecord() override;
    void readModeItems(CDialogReader& in) override;
    void followShape(CDialogLayout& layout, bool shapeChosen) override;
    void applyShapeRules() override;
    void readVariations(CDialogReader& in) override;
    void restoreShapeSnapshot(CDialogLayout& layout) override;
    void takeSnapshot() override;
    bool settingsChanged() const override;
    SparkSourceRecord sourceRecord() const;

    // Shape 0 (a point) emits points (mode 0) until the dialog says otherwise.
    uint8_t subMode = DIRECTION_SOURCE_AXIS;
    uint8_t subModeSnapshot = DIRECTION_SOURCE_AXIS;
    float variations[kSourceVariationCount] = {};
    float variationSnapshot[kSourceVariationCount] = {};
};

// The mode entries a shape allows, as a bit per entry, and the highest mode it forces a
// selection down to (-1: none forced).
int sourceModeMask(int shape);
int sourceModeLimit(int shape);
