#include "fluid/lq_particle_op.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fluid/fluid_membership.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

constexpr char kParticleVersion[] = "1.01";
constexpr int kTimeBaseChoices = 3;  // birth frame, age + 1, current frame
constexpr char kNoCallbacksMessage[] = "Cannot set up the particle type's dialog";

int wireColour(int memberId) {
    return memberId % 11 + 1;
}

SAA_Status fetchOperator(SAA_CustomContext ctx, CLiquaraParticleOperator*& op) {
    op = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    if (status == SAA_SUCCESS) {
        op = static_cast<CLiquaraParticleOperator*>(data);
    }
    return status;
}

CLiquaraParticleOperator* bindNewOperator(SAA_CustomContext ctx) {
    auto* op = new (std::nothrow) CLiquaraParticleOperator;
    if (op == nullptr) {
        return nullptr;
    }
    if (!op->init(ctx, true)) {
        delete op;
        SAA_customContextSetInstanceData(ctx, nullptr);
        return nullptr;
    }
    return op;
}

// A type set up before the fluid existed learns its id only when the fluid stores it on the
// element; messages about it must carry that id.
void refreshMemberId(CLiquaraParticleOperator& op) {
    if (op.memberId < 0) {
        op.memberId = getIntUserData(op.scene, op.icon, ZR_LQ_ID, -1);
    }
}

void showMemberId(SAA_Dialog dialog, const CLiquaraParticleOperator& op) {
    CIntItem id(dialog, kLQParticleItemId);
    id.setValue(op.memberId);
    id.setEnabled(false);
}

int applyLQParticleDialog(SAA_Dialog dialog, int, void* data);

// Without its callback the dialog's OK would change nothing: a refusal is said and ends the
// setup or edit.
SAA_Status registerCallbacks(SAA_Dialog dialog, CLiquaraParticleOperator& op) {
    const SAA_Status status =
        SAA_dialogitemAddCallback(dialog, kLQParticleItemOk, applyLQParticleDialog, &op);
    if (status != SAA_SUCCESS) {
        op.showStatus(kNoCallbacksMessage, SAA_STATUS_ERROR);
    }
    return status;
}

int applyLQParticleDialog(SAA_Dialog dialog, int, void* data) {
    try {
        auto& op = *static_cast<CLiquaraParticleOperator*>(data);
        // A read the host refuses keeps the setting the type had, and says so.
        CDialogReader in(dialog);
        for (int i = 0; i < kFluidTimeBaseCount; ++i) {
            const int choice = in.pulldownValue(kLQParticleTimeBaseItems[i], op.timeBase[i]);
            if (choice >= 0 && choice < kTimeBaseChoices) {
                op.timeBase[i] = static_cast<uint8_t>(choice);
            }
        }
        for (int c = 0; c < kFluidColumnCount; ++c) {
            if (kLQParticleVariationItems[c] != 0) {
                op.variation[c] = in.floatValue(kLQParticleVariationItems[c], op.variation[c]);
            }
        }
        in.report(op);
        if (!op.announcePending && op.typeSettingsChanged()) {
            op.writeLQParticleData();
            refreshMemberId(op);
            SAA_Elem fluid = zrNoElement();
            findLiquaraElement(op.scene, fluid);
            if (zrNamesElement(fluid)) {
                op.mainElement = fluid;
                // The fluid picks the change up at its next evaluation.
                postZrMessage(op.scene, fluid, {MSG_TYPE_CHANGED, op.memberId, 0});
            }
        }
        op.takeTypeSnapshot();
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

SAA_Status setupParticle(SAA_CustomContext ctx) {
    announceSparksOperator(kLiquaraParticleName, kParticleVersion);
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CLiquaraParticleOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 1;
    op->announcePending = true;
    const SAA_Status added = registerCallbacks(dialog, *op);
    if (added != SAA_SUCCESS) {
        return added;
    }
    findLiquaraElement(op->scene, op->mainElement);
    op->memberId = readNextTypeId(*op);
    showMemberId(dialog, *op);
    op->takeTypeSnapshot();
    return SAA_SUCCESS;
}

SAA_Status initParticle(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    int state = -1;
    {
        // A state the host cannot give is no state: guessing one would bind a second instance.
        const SAA_Status read = SAA_customContextGetState(ctx, &state);
        if (read != SAA_SUCCESS) {
            return read;
        }
    }
    if (state == SAA_STATE_INIT_NEW) {
        CLiquaraParticleOperator* op = nullptr;
        const SAA_Status fetched = fetchOperator(ctx, op);
        if (fetched != SAA_SUCCESS) {
            return fetched;
        }
        if (op == nullptr) {
            return SAA_FAILURE;
        }
        setIntUserData(op->scene, op->icon, ZR_LQ_ID, op->memberId);
        SAA_elementSetWireColor(&op->scene, &op->icon, wireColour(op->memberId));
        // The type's colour is the diffuse colour of its own material.
        SAA_Elem material = zrNoElement();
        if (SAA_materialCreate(&op->scene, &material) != SAA_SUCCESS ||
            SAA_modelRelationCreateMat(&op->scene, &op->icon, &material) != SAA_SUCCESS) {
            op->showStatus(kNoMaterialMessage, SAA_STATUS_WARNING);
        }
        const int stored = op->writeLQParticleData();
        op->dialogMode = 0;
        // A record that could not be kept is a failure, not a created type.
        return stored == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
    }
    announceSparksOperator(kLiquaraParticleName, kParticleVersion);
    CLiquaraParticleOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    // The loaded fluid reads every type itself.
    op->announcePending = false;
    op->memberId = getIntUserData(op->scene, op->icon, ZR_LQ_ID, -1);
    op->readLQParticleData();
    op->takeTypeSnapshot();
    op->dialogMode = 0;
    return SAA_SUCCESS;
}

SAA_Status updateParticle(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CLiquaraParticleOperator* op = nullptr;
    const SAA_Status fetched = fetchOperator(ctx, op);
    if (fetched != SAA_SUCCESS) {
        return fetched;
    }
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    if (op->announcePending) {
        op->announcePending = false;
        SAA_Elem fluid = zrNoElement();
        findLiquaraElement(op->scene, fluid);
        if (zrNamesElement(fluid)) {
            op->mainElement = fluid;
            postZrMessage(op->scene, fluid, {MSG_TYPE_ADDED, op->memberId, 0});
            const SAA_Status status = evaluateAtCurrentFrame(op->scene, fluid);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
    }
    return SAA_SUCCESS;
}

SAA_Status editParticle(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CLiquaraParticleOperator* op = nullptr;
    const SAA_Status fetched = fetchOperator(ctx, op);
    if (fetched != SAA_SUCCESS) {
        return fetched;
    }
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 2;
    const SAA_Status added = registerCallbacks(dialog, *op);
    if (added != SAA_SUCCESS) {
        return added;
    }
    findLiquaraElement(op->scene, op->mainElement);
    const int previousId = op->memberId;
    op->memberId = getIntUserData(op->scene, op->icon, ZR_LQ_ID, -1);
    if (op->memberId != previousId) {
        SAA_elementSetWireColor(&op->scene, &op->icon, wireColour(op->memberId));
    }
    showMemberId(dialog, *op);
    op->takeTypeSnapshot();
    return SAA_SUCCESS;
}

SAA_Status cleanupParticle(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what setup or init made is freed.
    CLiquaraParticleOperator* op = zrCleanupInstance<CLiquaraParticleOperator>(ctx);
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    std::unique_ptr<CLiquaraParticleOperator> owned(op);
    SAA_customContextSetInstanceData(ctx, nullptr);
    SAA_Elem fluid = zrNoElement();
    findLiquaraElement(op->scene, fluid);
    if (op->announcePending || !zrNamesElement(fluid)) {
        return SAA_SUCCESS;
    }
    refreshMemberId(*op);
    postZrMessage(op->scene, fluid, {MSG_TYPE_REMOVED, op->memberId, 0});
    return evaluateAtCurrentFrame(op->scene, fluid);
}

template <SAA_Status (*Entry)(SAA_CustomContext)>
SAA_Status guarded(SAA_CustomContext ctx) {
    try {
        return Entry(ctx);
    } catch (...) {
        return SAA_FAILURE;
    }
}

}  // namespace

// ---- CLiquaraParticleOperator ---------------------------------------------------------------

CLiquaraParticleOperator::CLiquaraParticleOperator() : CMemberOperator(kFluidConfig) {}

void CLiquaraParticleOperator::takeTypeSnapshot() {
    std::memcpy(timeBaseSnapshot, timeBase, sizeof timeBase);
    variationSnapshot = variation;
}

bool CLiquaraParticleOperator::typeSettingsChanged() const {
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

int CLiquaraParticleOperator::readLQParticleData() {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(scene, icon, foreign, block, ZR_LQ_PARTICLE_DATA) || block.empty()) {
        return 1;
    }
    // The fluid's own reader: a long count or a short record never reads or writes past
    // the fields.
    CFluidParticleType decoded;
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

int CLiquaraParticleOperator::writeLQParticleData() {
    std::vector<uint8_t> block;
    try {
        block = encodeFluidTypeRecord(timeBase, variation);
    } catch (const std::bad_alloc&) {
        showStatus(kZRAllocationMessage, SAA_STATUS_ERROR);
        return 1;
    }
    return storeUserData(scene, icon, ZR_LQ_PARTICLE_DATA, block);
}

// ---- Exports --------------------------------------------------------------------------------

ZR_EXPORT SAA_Status setupLQParticle(SAA_CustomContext ctx) {
    return guarded<setupParticle>(ctx);
}
ZR_EXPORT SAA_Status initLQParticle(SAA_CustomContext ctx) {
    return guarded<initParticle>(ctx);
}
ZR_EXPORT SAA_Status updateLQParticle(SAA_CustomContext ctx) {
    return guarded<updateParticle>(ctx);
}
ZR_EXPORT SAA_Status editLQParticle(SAA_CustomContext ctx) {
    return guarded<editParticle>(ctx);
}
ZR_EXPORT SAA_Status cleanupLQParticle(SAA_CustomContext ctx) {
    return guarded<cleanupParticle>(ctx);
}
