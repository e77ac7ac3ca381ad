// CLiquaraParticleOperator: the operator ZR_LiquaraParticle, one particle type of the fluid.
// Its dialog sets the time bases and random variations of the type's animated properties; it
// keeps them as ZR_LQ_PARTICLE_DATA on its own element and tells the fluid of its creation,
// changes and removal through the mailbox.
#pragma once

#include <cstdint>

#include "fluid/fluid_type.h"
#include "framework/zr_member_op.h"
#include "saa.h"

enum LiquaraParticleItem : int {
    kLQParticleItemOk = 1,
    kLQParticleItemId = 68,
};
// The pulldowns of time bases 0 to 14.
constexpr int kLQParticleTimeBaseItems[kFluidTimeBaseCount] = {40, 41, 33, 44, 47, 34, 35, 36,
                                                               37, 38, 39, 73, 77, 81, 85};
// The float item of each variation column; the speed limits (12, 13) have none.
constexpr int kLQParticleVariationItems[kFluidColumnCount] = {56, 57, 58, 59, 48, 54, 55, 49, 50,
                                                              51, 52, 53, 0,  0,  74, 78, 82, 86};

class CLiquaraParticleOperator : public CTypeOperator {
public:
    CLiquaraParticleOperator();
    ~CLiquaraParticleOperator() override = default;

    void takeSnapshot() override;
    bool settingsChanged() const override;
    // 0, or 1 when the element holds no readable record (fields unchanged).
    int readRecord() override;
    // The host's status of the store; 1 when memory is short.
    int writeRecord() override;
    void readDialog(CDialogReader& in) override;

    uint8_t timeBase[kFluidTimeBaseCount] = {};
    uint8_t timeBaseSnapshot[kFluidTimeBaseCount] = {};
    FluidTypeFrameRow variation;
    FluidTypeFrameRow variationSnapshot;
};
