/*
 * Holds the settings of one fluid particle type: a time base per animated property and a random
 * variation per column. Values come in from the dialog through readDialog or from the stored
 * record through readRecord, and writeRecord encodes them for storage. takeSnapshot copies them so
 * that settingsChanged can tell whether they differ since.
 */
#include "fluid/lq_particle_op.h"

#include <cstring>
#include <vector>

#include "fluid/fluid_membership.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_user_data.h"

namespace {

const TypeOperatorTraits kLQParticleTraits = {
    {kLiquaraParticleName, "1.01", findLiquaraElement, "Cannot set up the particle type's dialog",
     nullptr, SAA_STATUS_WARNING},
    kLQParticleItemOk,
    kLQParticleItemId,
    false};

}  // namespace

// ---- CLiquaraParticleOperator ---------------------------------------------------------------

CLiquaraParticleOperator::CLiquaraParticleOperator()
    : CTypeOperator(kFluidConfig, kLQParticleTraits) {}

void CLiquaraParticleOperator::readDialog(CDialogReader& in) {
    zrReadTimeBases(in, kLQParticleTimeBaseItems, kFluidTimeBaseCount, timeBase);
    // A zero item number marks a column without a dialog item, here 12 and 13; its variation keeps
    // the value it had.
    for (int c = 0; c < kFluidColumnCount; ++c) {
        if (kLQParticleVariationItems[c] != 0) {
            variation[c] = in.floatValue(kLQParticleVariationItems[c], variation[c]);
        }
    }
}

void CLiquaraParticleOperator::takeSnapshot() {
    std::memcpy(timeBaseSnapshot, timeBase, sizeof timeBase);
    variationSnapshot = variation;
}

// Columns without an item are left out, since neither the dialog nor a record alters them here.
bool CLiquaraParticleOperator::settingsChanged() const {
    for (int i = 0; i < kFluidTimeBaseCount; ++i) {
        if (timeBase[i] != timeBaseSnapshot[i]) {
            return true;
        }
    }
    for (int c = 0; c < kFluidColumnCount; ++c) {
        if (kLQParticleVariationItems[c] != 0 && variation[c] != variationSnapshot[c]) {
            return true;
        }
    }
    return false;
}

int CLiquaraParticleOperator::readRecord() {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!zrFetchRecord(*this, ZR_LQ_PARTICLE_DATA, foreign, block)) {
        return 1;
    }
    // The fluid's own reader: a long count or a short record never reads or writes past
    // the fields.
    CFluidParticleType decoded;
    // Decoding fills a temporary, so a failure leaves the operator's own fields as they were.
    if (!decodeFluidTypeRecord(block.data(), block.size(), foreign, decoded)) {
        return 1;
    }
    std::memcpy(timeBase, decoded.timeBase, sizeof timeBase);
    for (int c = 0; c < kFluidColumnCount; ++c) {
        if (kLQParticleVariationItems[c] != 0) {
            variation[c] = decoded.variation[c];
        }
    }
    return 0;
}

int CLiquaraParticleOperator::writeRecord() {
    // The whole variation row goes to the encoder, columns 12 and 13 included, though readRecord
    // does not take those two back.
    return zrStoreRecord(*this, ZR_LQ_PARTICLE_DATA, SAA_STATUS_ERROR,
                         [this] { return encodeFluidTypeRecord(timeBase, variation); });
}

// ---- Exports --------------------------------------------------------------------------------

// The host finds setupLQParticle, initLQParticle, updateLQParticle, editLQParticle and
// cleanupLQParticle by name.
ZR_TYPE_OPERATOR_EXPORTS(LQParticle, CLiquaraParticleOperator, kLQParticleTraits)
