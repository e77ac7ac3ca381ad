#include "particles/zr_sparks_source_op.h"

#include <cstring>
#include <memory>
#include <new>

#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

constexpr char kSourceName[] = "ZR_SparksSource";
constexpr char kSourceVersion[] = "1.00";
constexpr int kShapeCount = 7;
constexpr int kModeCount = 4;
constexpr char kNoCallbacksMessage[] = "Cannot set up the source's dialog";
constexpr char kNoTypeListMessage[] = "Cannot list the particle types";
constexpr char kNoEmitterMessage[] = "Cannot make the source's new emitter: it keeps its shape";
constexpr char kNotEvaluatedMessage[] =
    "Cannot evaluate the particle system: it takes the change at its next evaluation";
constexpr char kUnreadSettingsMessage[] =
    "Cannot read the source's settings: they stay stored as they are";

SAA_Status fetchOperator(SAA_CustomContext ctx, CSparksSourceOperator*& op) {
    op = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    op = static_cast<CSparksSourceOperator*>(data);
    return status;
}

CSparksSourceOperator* bindNewOperator(SAA_CustomContext ctx) {
    auto* op = new (std::nothrow) CSparksSourceOperator;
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

// A pulldown's selection within [0, count); a refused read (noted by the reader) or a stray
// entry keeps the old.
uint8_t pulldownChoice(CDialogReader& in, int item, int count, uint8_t previous) {
    const int choice = in.pulldownValue(item, previous);
    return choice >= 0 && choice < count ? static_cast<uint8_t>(choice) : previous;
}

// A source set up before the particle system existed learns its id only when the particle
// system stores it on the element; messages about it must carry that id.
void refreshMemberId(CSparksSourceOperator& op) {
    if (op.memberId < 0) {
        op.memberId = getIntUserData(op.scene, op.icon, ZR_KS_ID, -1);
    }
}

// The particle system's element into the operator's main element; none when there is none.
SAA_Elem lookUpSparks(CSparksSourceOperator& op) {
    SAA_Elem sparks = zrNoElement();
    findSparksElement(0, op.scene, sparks);
    if (zrNamesElement(sparks)) {
        op.mainElement = sparks;
    }
    return sparks;
}

// Context result 0: the emitter the artist moves, or the operator's own element when the
// emitter is the parent model or there is none.
SAA_Elem resultElement(const CSparksSourceOperator& op) {
    return !zrNamesElement(op.emitterElement) || op.shape == SHAPE_OBJECT ? op.icon
                                                                          : op.emitterElement;
}

int updateSourcePulldowns(SAA_Dialog dialog, int item, void* data);
int applyKSSourceDialog(SAA_Dialog dialog, int item, void* data);

// Without its callbacks the dialog's OK would change nothing: a refusal is said and ends the
// setup or edit.
SAA_Status registerCallbacks(SAA_Dialog dialog, CSparksSourceOperator& op) {
    SAA_Status status =
        SAA_dialogitemAddCallback(dialog, kSourceItemShape, updateSourcePulldowns, &op);
    if (status == SAA_SUCCESS) {
        status = SAA_dialogitemAddCallback(dialog, kSourceItemMode, updateSourcePulldowns, &op);
    }
    if (status == SAA_SUCCESS) {
        status = SAA_dialogitemAddCallback(dialog, kSourceItemOk, applyKSSourceDialog, &op);
    }
    if (status != SAA_SUCCESS) {
        op.showStatus(kNoCallbacksMessage, SAA_STATUS_ERROR);
    }
    return status;
}

// A list without one of the types would send the artist's pick to another type.
SAA_Status showTypeList(SAA_Dialog dialog, CSparksSourceOperator& op) {
    if (!fillTypeList(dialog, op)) {
        op.showStatus(kNoTypeListMessage, SAA_STATUS_ERROR);
        return SAA_FAILURE;
    }
    return SAA_SUCCESS;
}

// An entry or item the host will not enable, disable or select leaves the artist another
// choice than the shape's: said.
void adjustModeEntries(CDialogLayout& layout, CSparksSourceOperator& op) {
    const int mask = sourceModeMask(op.shape);
    for (int m = 0; m < kModeCount; ++m) {
        layout.enableEntry(kSourceItemMode, m, (mask >> m & 1) != 0);
    }
    const int limit = sourceModeLimit(op.shape);
    if (op.mode > limit) {
        op.mode = static_cast<uint8_t>(limit);
        layout.select(kSourceItemMode, limit);
    }
    layout.enable(kSourceItemDeforming, op.shape == SHAPE_OBJECT);
}

int updateSourcePulldowns(SAA_Dialog dialog, int item, void* data) {
    try {
        auto& op = *static_cast<CSparksSourceOperator*>(data);
        CDialogReader in(dialog);
        op.shape = pulldownChoice(in, kSourceItemShape, kShapeCount, op.shape);
        // The mode entries follow a shape that was read, never one kept from before.
        const bool shapeRead = !in.failed();
        op.mode = pulldownChoice(in, kSourceItemMode, kModeCount, op.mode);
        op.subMode = pulldownChoice(in, kSourceItemSubMode, 2, op.subMode);
        in.report(op);
        CDialogLayout layout(dialog);
        if (item == kSourceItemShape && shapeRead) {
            adjustModeEntries(layout, op);
        }
        // A volume has no normal to emit along.
        if (op.mode == MODE_VOLUME) {
            op.subMode = DIRECTION_SOURCE_AXIS;
            layout.select(kSourceItemSubMode, DIRECTION_SOURCE_AXIS);
            layout.enableEntry(kSourceItemSubMode, DIRECTION_NORMAL, false);
        } else {
            layout.enableEntry(kSourceItemSubMode, DIRECTION_NORMAL, true);
        }
        layout.report(op);
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

// A new shape gets its emitter made, the context result follows it, and the old icon goes,
// unless the old emitter was the artist's own parent model.
SAA_Status replaceEmitter(CSparksSourceOperator& op) {
    const SAA_Elem oldEmitter = op.emitterElement;
    SAA_Status status = op.createSourceIcon(op.shape);
    if (status == SAA_SUCCESS) {
        const SAA_Elem result = resultElement(op);
        status = SAA_customContextReplaceResult(op.context, 0, &result);
    }
    if (status != SAA_SUCCESS) {
        // The source keeps its emitter: an icon made for the new shape goes again (a parent
        // model taken as the emitter is the artist's own).
        const bool made = op.shape != SHAPE_OBJECT && zrNamesElement(op.emitterElement) &&
                          op.emitterElement.w[SAA_ELEM_ID_WORD] != oldEmitter.w[SAA_ELEM_ID_WORD];
        if (made) {
            SAA_elementDestroy(&op.scene, &op.emitterElement);
        }
        op.emitterElement = oldEmitter;
        return status;
    }
    if (op.shapeSnapshot != SHAPE_OBJECT && zrNamesElement(oldEmitter)) {
        status = SAA_elementDestroy(&op.scene, &oldEmitter);
    }
    return status;
}

int applyKSSourceDialog(SAA_Dialog dialog, int, void* data) {
    try {
        auto& op = *static_cast<CSparksSourceOperator*>(data);
        SAA_Status status = SAA_SUCCESS;
        // A read the host refuses keeps the setting as it was, and says so.
        CDialogReader in(dialog);
        std::vector<int> selected;
        if (in.listSelection(kSourceItemTypes, selected)) {
            op.emittedId = -1;
            if (!selected.empty() && selected.front() >= 0 &&
                static_cast<size_t>(selected.front()) < op.typeEntries.size() &&
                op.typeEntries[static_cast<size_t>(selected.front())]) {
                op.emittedId = op.typeEntries[static_cast<size_t>(selected.front())]->id;
            }
        }
        op.shape = pulldownChoice(in, kSourceItemShape, kShapeCount, op.shape);
        op.mode = pulldownChoice(in, kSourceItemMode, kModeCount, op.mode);
        op.subMode = pulldownChoice(in, kSourceItemSubMode, 2, op.subMode);
        // The shape's rules hold also when its callback could not set the mode or direction
        // the dialog shows.
        if (op.mode > sourceModeLimit(op.shape)) {
            op.mode = static_cast<uint8_t>(sourceModeLimit(op.shape));
        }
        if (op.mode == MODE_VOLUME) {
            op.subMode = DIRECTION_SOURCE_AXIS;
        }
        op.deforming = in.flagValue(kSourceItemDeforming, op.deforming);
        status = setIntUserData(op.scene, op.icon, ZR_KS_SOURCE_EMIT, op.emittedId);

        if (op.emittedId != op.emittedAtDialogStart && !op.announcePending) {
            const SAA_Elem sparks = lookUpSparks(op);
            if (zrNamesElement(sparks)) {
                refreshMemberId(op);
                postZrMessage(op.scene, sparks, {MSG_SOURCE_EMITS, op.memberId, op.emittedId});
                // Not evaluated now, the particle system takes the message at its next
                // evaluation; the dialog's other changes are stored all the same.
                if (evaluateAtCurrentFrame(op.scene, sparks) != SAA_SUCCESS) {
                    op.showStatus(kNotEvaluatedMessage, SAA_STATUS_WARNING);
                }
            }
        }

        op.variations[kSourceRate] = in.floatValue(kSourceItemRate, op.variations[kSourceRate]);
        op.variations[kSourceInherit] =
            in.floatValue(kSourceItemInherit, op.variations[kSourceInherit]);
        op.variations[kSourceSpeed] = in.floatValue(kSourceItemSpeed, op.variations[kSourceSpeed]);
        op.variations[kSourceSpread] =
            in.floatValue(kSourceItemSpread, op.variations[kSourceSpread]);
        in.report(op);

        if (!op.announcePending && op.sourceOperatorChanged()) {
            if (op.shape != op.shapeSnapshot && replaceEmitter(op) != SAA_SUCCESS) {
                // The record must name the shape the emitter has.
                op.showStatus(kNoEmitterMessage, SAA_STATUS_WARNING);
                op.shape = op.shapeSnapshot;
                op.mode = op.modeSnapshot;
                op.subMode = op.subModeSnapshot;
                CDialogLayout layout(dialog);
                layout.select(kSourceItemShape, op.shape);
                layout.select(kSourceItemMode, op.mode);
                layout.select(kSourceItemSubMode, op.subMode);
                layout.report(op);
            }
            status = op.writeKSSourceData();
            refreshMemberId(op);
            const SAA_Elem sparks = lookUpSparks(op);
            // The particle system picks the change up at its next evaluation.
            if (zrNamesElement(sparks)) {
                postZrMessage(op.scene, sparks, {MSG_SOURCE_CHANGED, op.memberId, 0});
            }
        }
        op.snapshotSourceOperator();
        op.dialogMode = 0;
        return status;
    } catch (...) {
        return SAA_FAILURE;
    }
}

SAA_Status setupSource(SAA_CustomContext ctx) {
    announceSparksOperator(kSourceName, kSourceVersion);
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksSourceOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 1;
    op->announcePending = true;
    updateSourcePulldowns(dialog, kSourceItemShape, op);
    const SAA_Status status = registerCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    findSparksElement(ctx, op->scene, op->mainElement);
    readTypeList(*op);
    return showTypeList(dialog, *op);
}

SAA_Status initSource(SAA_CustomContext ctx) {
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
        CSparksSourceOperator* op = nullptr;
        fetchOperator(ctx, op);
        if (op == nullptr) {
            return SAA_FAILURE;
        }
        op->context = ctx;
        SAA_Status status = op->createSourceIcon(op->shape);
        if (status != SAA_SUCCESS) {
            return SAA_FAILURE;
        }
        const SAA_Elem result = resultElement(*op);
        status = SAA_customContextSetResult(ctx, 0, &result);
        if (status != SAA_SUCCESS) {
            return status;
        }
        op->memberId = readNextSourceId(*op);
        setIntUserData(op->scene, op->icon, ZR_KS_ID, op->memberId);
        setIntUserData(op->scene, op->icon, ZR_KS_SOURCE_EMIT, op->emittedId);
        status = op->writeKSSourceData();
        op->snapshotSourceOperator();
        op->dialogMode = 0;
        return status == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
    }
    announceSparksOperator(kSourceName, kSourceVersion);
    CSparksSourceOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    op->announcePending = false;
    op->memberId = getIntUserData(op->scene, op->icon, ZR_KS_ID, -1);
    // The particle system reads the stored record itself; one this operator cannot read is
    // not replaced by its defaults.
    const bool read = op->readKSSourceData() == 0;
    if (!read) {
        op->showStatus(kUnreadSettingsMessage, SAA_STATUS_WARNING);
    }
    if (op->shape == SHAPE_OBJECT) {
        useParentAsEmitter(*op);
    } else {
        SAA_Elem result = zrNoElement();
        const SAA_Status status = SAA_customContextGetResults(ctx, 1, &result);
        if (status != SAA_SUCCESS) {
            return status;
        }
        op->emitterElement = result;
    }
    op->snapshotSourceOperator();
    const int stored = read ? op->writeKSSourceData() : SAA_SUCCESS;
    op->dialogMode = 0;
    return stored == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
}

SAA_Status updateSource(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksSourceOperator* op = nullptr;
    fetchOperator(ctx, op);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    if (op->announcePending) {
        op->announcePending = false;
        if (zrNamesElement(op->mainElement)) {
            const SAA_Elem sparks = lookUpSparks(*op);
            if (zrNamesElement(sparks)) {
                postZrMessage(op->scene, sparks, {MSG_SOURCE_ADDED, op->memberId, op->emittedId});
                const SAA_Status status = evaluateAtCurrentFrame(op->scene, sparks);
                if (status != SAA_SUCCESS) {
                    return status;
                }
            }
        }
    } else if (op->shape == SHAPE_OBJECT && useParentAsEmitter(*op)) {
        // The artist moved the operator under another model (or out from under one).
        if (!zrNamesElement(op->emitterElement)) {
            SAA_Status status = SAA_customContextReplaceResult(ctx, 0, &op->icon);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
        op->writeKSSourceData();
        refreshMemberId(*op);
        const SAA_Elem sparks = lookUpSparks(*op);
        if (zrNamesElement(sparks)) {
            postZrMessage(op->scene, sparks, {MSG_SOURCE_CHANGED, op->memberId, 0});
            const SAA_Status status = evaluateAtCurrentFrame(op->scene, sparks);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
    }
    if (zrNamesElement(op->emitterElement)) {
        // The operator's own model stays where its emitter is.
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (SAA_modelGetTranslation(&op->scene, &op->emitterElement, SAA_GLOBAL, &x, &y, &z) ==
            SAA_SUCCESS) {
            SAA_modelSetTranslation(&op->scene, &op->icon, SAA_GLOBAL, 1, 1, x, y, z);
        }
    }
    if (op->dialogMode != 0) {
        return SAA_SUCCESS;
    }
    int state = 0;
    return SAA_customContextGetState(ctx, &state);
}

SAA_Status renderSource(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksSourceOperator* op = nullptr;
    fetchOperator(ctx, op);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    int state = -1;
    SAA_customContextGetState(ctx, &state);
    if (state != SAA_STATE_RENDER_BEGIN && state != SAA_STATE_RENDER_END) {
        return SAA_SUCCESS;
    }
    const bool rendering = state == SAA_STATE_RENDER_BEGIN;
    op->setQuiet(rendering);
    // Only an icon this operator made is hidden: the parent model of an object emitter is
    // the artist's own and renders as it is.
    if (!zrNamesElement(op->emitterElement) || op->shape == SHAPE_OBJECT) {
        return SAA_SUCCESS;
    }
    return SAA_modelSetNodeVisibility(&op->scene, &op->emitterElement,
                                      rendering ? SAA_FALSE : SAA_TRUE);
}

SAA_Status editSource(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksSourceOperator* op = nullptr;
    fetchOperator(ctx, op);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 2;
    updateSourcePulldowns(dialog, kSourceItemShape, op);
    const SAA_Status status = registerCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    findSparksElement(ctx, op->scene, op->mainElement);
    op->memberId = getIntUserData(op->scene, op->icon, ZR_KS_ID, -1);
    readTypeList(*op);
    op->emittedAtDialogStart = op->emittedId;
    op->snapshotSourceOperator();
    return showTypeList(dialog, *op);
}

SAA_Status cleanupSource(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what setup or init made is freed.
    CSparksSourceOperator* op = zrCleanupInstance<CSparksSourceOperator>(ctx);
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    std::unique_ptr<CSparksSourceOperator> owned(op);
    SAA_customContextSetInstanceData(ctx, nullptr);
    SAA_Elem sparks = zrNoElement();
    findSparksElement(ctx, op->scene, sparks);
    if (op->announcePending || !zrNamesElement(sparks)) {
        return SAA_SUCCESS;
    }
    refreshMemberId(*op);
    postZrMessage(op->scene, sparks, {MSG_SOURCE_REMOVED, op->memberId, 0});
    return evaluateAtCurrentFrame(op->scene, sparks);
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

// ---- Mode entries by shape ------------------------------------------------------------------

int sourceModeMask(int shape) {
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

CSparksSourceOperator::CSparksSourceOperator() : CSourceOperatorBase(kSparksConfig) {}

SAA_Status CSparksSourceOperator::createSourceIcon(uint8_t forShape) {
    SAA_Elem made = zrNoElement();
    SAA_Status status = SAA_SUCCESS;
    switch (forShape) {
        case SHAPE_POINT:
        case SHAPE_LINE:
            status = SAA_nullCreate(&scene, &made);
            break;
        case SHAPE_SQUARE:
            status = SAA_splineCreateSquare(&scene, 2.0f, &made);
            break;
        case SHAPE_CIRCLE:
            status = SAA_splineCreateCircle(&scene, 3, 1.0f, 4, &made);
            break;
        case SHAPE_CUBE:
            status = SAA_meshCreateCube(&scene, 2.0f, &made);
            break;
        case SHAPE_SPHERE:
            status = SAA_patchCreateSphere(&scene, 3, 3, 1.0f, 4, 4, &made);
            break;
        default:
            useParentAsEmitter(*this);
            return SAA_SUCCESS;
    }
    if (status != SAA_SUCCESS) {
        return status;
    }
    emitterElement = made;
    if (forShape == SHAPE_SQUARE || forShape == SHAPE_CIRCLE) {
        status = SAA_modelSetRotation(&scene, &emitterElement, 0, 0, 1, -90.0f, 0.0f, 0.0f);
        if (status == SAA_SUCCESS) {
            status = SAA_modelSetRotation(&scene, &emitterElement, 1, 0, 1, 0.0f, 0.0f, 0.0f);
        }
    }
    return status;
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

int CSparksSourceOperator::writeKSSourceData() {
    std::vector<uint8_t> block;
    try {
        block = encodeSparkSourceRecord(sourceRecord(), kZRNativeOrder);
    } catch (const std::bad_alloc&) {
        showStatus(kZRAllocationMessage, SAA_STATUS_INFO);
        return 1;
    }
    return storeUserData(scene, icon, ZR_KS_SOURCE_DATA, block);
}

int CSparksSourceOperator::readKSSourceData() {
    bool foreign = false;
    std::vector<uint8_t> block;
    SparkSourceRecord record;
    if (!getUserDataBlob(scene, icon, foreign, block, ZR_KS_SOURCE_DATA) || block.empty() ||
        !decodeSparkSourceRecord(block.data(), block.size(), zrBlockOrder(foreign), record)) {
        return 1;
    }
    // The emitter is found again from the context's result or the parent model; the stored
    // element is the particle system's.
    shape = record.shape < kShapeCount ? record.shape : uint8_t{SHAPE_POINT};
    mode = record.mode < kModeCount ? record.mode : uint8_t{MODE_POINTS};
    subMode = record.subMode <= DIRECTION_NORMAL ? record.subMode : uint8_t{DIRECTION_SOURCE_AXIS};
    deforming = record.deforming;
    variations[kSourceInherit] = record.inheritVelocity;
    variations[kSourceRate] = record.rate;
    variations[kSourceSpeed] = record.speed;
    variations[kSourceSpread] = record.spread;
    return 0;
}

void CSparksSourceOperator::snapshotSourceOperator() {
    shapeSnapshot = shape;
    modeSnapshot = mode;
    subModeSnapshot = subMode;
    deformingSnapshot = deforming;
    std::memcpy(variationSnapshot, variations, sizeof variations);
}

bool CSparksSourceOperator::sourceOperatorChanged() const {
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

ZR_EXPORT SAA_Status setupKSSource(SAA_CustomContext ctx) {
    return guarded<setupSource>(ctx);
}
ZR_EXPORT SAA_Status initKSSource(SAA_CustomContext ctx) {
    return guarded<initSource>(ctx);
}
ZR_EXPORT SAA_Status updateKSSource(SAA_CustomContext ctx) {
    return guarded<updateSource>(ctx);
}
ZR_EXPORT SAA_Status renderKSSource(SAA_CustomContext ctx) {
    return guarded<renderSource>(ctx);
}
ZR_EXPORT SAA_Status editKSSource(SAA_CustomContext ctx) {
    return guarded<editSource>(ctx);
}
ZR_EXPORT SAA_Status cleanupKSSource(SAA_CustomContext ctx) {
    return guarded<cleanupSource>(ctx);
}
