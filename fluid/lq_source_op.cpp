#include "fluid/lq_source_op.h"

#include <memory>
#include <new>
#include <vector>

#include "fluid/fluid_membership.h"
#include "framework/zr_bytes.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

constexpr char kSourceVersion[] = "1.01";
constexpr uint8_t kRecordVersion = 1;
constexpr int kShapeCount = 5;
constexpr int kModeCount = 2;
constexpr size_t kSpreadOffset = 33;

SAA_Status fetchOperator(SAA_CustomContext ctx, CLiquaraSourceOperator*& op) {
    op = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    if (status == SAA_SUCCESS) {
        op = static_cast<CLiquaraSourceOperator*>(data);
    }
    return status;
}

CLiquaraSourceOperator* bindNewOperator(SAA_CustomContext ctx) {
    auto* op = new (std::nothrow) CLiquaraSourceOperator;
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

// A pulldown's selection within [0, count); a refused read or a stray entry keeps the old.
uint8_t pulldownChoice(SAA_Dialog dialog, int item, int count, uint8_t previous) {
    const int choice = CPulldownItem(dialog, item).selected(true);
    return choice >= 0 && choice < count ? static_cast<uint8_t>(choice) : previous;
}

// A source set up before the fluid existed learns its id only when the fluid stores it on the
// element; messages about it must carry that id.
void refreshMemberId(CLiquaraSourceOperator& op) {
    if (op.memberId < 0) {
        op.memberId = getIntUserData(op.scene, op.icon, ZR_LQ_ID, -1);
    }
}

// The fluid's element into the operator's main element; none when there is none.
SAA_Elem lookUpFluid(CLiquaraSourceOperator& op) {
    SAA_Elem fluid = zrNoElement();
    findLiquaraElement(op.scene, fluid);
    if (zrNamesElement(fluid)) {
        op.mainElement = fluid;
    }
    return fluid;
}

// Context result 0: the emitter the artist moves, or the operator's own element when the
// emitter is the parent model or there is none.
SAA_Elem resultElement(const CLiquaraSourceOperator& op) {
    return !zrNamesElement(op.emitterElement) || op.shape == SOURCE_PARENT ? op.icon
                                                                           : op.emitterElement;
}

// Only the parent model emits in the forward direction of the operator's own model.
void offerDirectionReferences(SAA_Dialog dialog) {
    CPulldownItem references(dialog, kLQSourceItemReference);
    references.select(1);
    references.enableEntry(0, false);
}

int updateLQSourcePulldowns(SAA_Dialog dialog, int item, void* data);
int applyLQSourceDialog(SAA_Dialog dialog, int item, void* data);

void registerCallbacks(SAA_Dialog dialog, CLiquaraSourceOperator& op) {
    SAA_dialogitemAddCallback(dialog, kLQSourceItemShape, updateLQSourcePulldowns, &op);
    SAA_dialogitemAddCallback(dialog, kLQSourceItemMode, updateLQSourcePulldowns, &op);
    SAA_dialogitemAddCallback(dialog, kLQSourceItemOk, applyLQSourceDialog, &op);
}

int updateLQSourcePulldowns(SAA_Dialog dialog, int item, void* data) {
    try {
        auto& op = *static_cast<CLiquaraSourceOperator*>(data);
        op.shape = pulldownChoice(dialog, kLQSourceItemShape, kShapeCount, op.shape);
        op.mode = pulldownChoice(dialog, kLQSourceItemMode, kModeCount, op.mode);
        op.directionReference =
            pulldownChoice(dialog, kLQSourceItemReference, 2, op.directionReference);
        if (item == kLQSourceItemShape) {
            // Solids are filled; flat emitters emit continuously.
            CPulldownItem modes(dialog, kLQSourceItemMode);
            if (op.shape > SOURCE_CIRCLE) {
                modes.select(SOURCE_FILL);
                op.mode = SOURCE_FILL;
                modes.enableEntry(SOURCE_CONTINUOUS, false);
                modes.enableEntry(SOURCE_FILL, true);
            } else {
                if (op.mode != SOURCE_CONTINUOUS) {
                    modes.select(SOURCE_CONTINUOUS);
                    op.mode = SOURCE_CONTINUOUS;
                }
                modes.enableEntry(SOURCE_CONTINUOUS, true);
                modes.enableEntry(SOURCE_FILL, false);
            }
        }
        CStateItem(dialog, kLQSourceItemDeforming).setEnabled(op.shape == SOURCE_PARENT);
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

// A new shape gets its emitter made and the context result follows it; the old emitter goes
// when the operator made it and no longer uses it (never the artist's parent model).
SAA_Status replaceEmitter(CLiquaraSourceOperator& op, bool& ownsEmitter) {
    const SAA_Elem oldEmitter = op.emitterElement;
    const bool ownedOld = ownsEmitter;
    SAA_Status status = op.createEmitterGeometry(op.shape);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (op.shape <= SOURCE_CUBE) {
        ownsEmitter = true;
    } else if (op.shape == SOURCE_PARENT) {
        ownsEmitter = false;
    }
    const SAA_Elem result = resultElement(op);
    status = SAA_customContextReplaceResult(op.context, 0, &result);
    if (status != SAA_SUCCESS) {
        return status;
    }
    const bool kept = op.shape == SOURCE_NO_GEOMETRY;
    if (ownedOld && !kept && zrNamesElement(oldEmitter)) {
        status = SAA_elementDestroy(&op.scene, &oldEmitter);
    }
    return status;
}

int applyLQSourceDialog(SAA_Dialog dialog, int, void* data) {
    try {
        auto& op = *static_cast<CLiquaraSourceOperator*>(data);
        SAA_Status status = SAA_SUCCESS;
        CTextListItem list(dialog, kLQSourceItemTypes);
        const std::vector<int>& selected = list.selectedIndices(true);
        op.emittedId = -1;
        if (!selected.empty() && selected.front() >= 0 &&
            static_cast<size_t>(selected.front()) < op.typeEntries.size() &&
            op.typeEntries[static_cast<size_t>(selected.front())]) {
            op.emittedId = op.typeEntries[static_cast<size_t>(selected.front())]->id;
        }
        op.shape = pulldownChoice(dialog, kLQSourceItemShape, kShapeCount, op.shape);
        op.mode = pulldownChoice(dialog, kLQSourceItemMode, kModeCount, op.mode);
        op.directionReference =
            pulldownChoice(dialog, kLQSourceItemReference, 2, op.directionReference);
        op.deforming = CStateItem(dialog, kLQSourceItemDeforming).value() == 1 ? 1 : 0;
        status = setIntUserData(op.scene, op.icon, ZR_LQ_SOURCE_EMIT, op.emittedId);

        if (op.emittedId != op.emitTypeIdAtEdit && !op.announcePending) {
            const SAA_Elem fluid = lookUpFluid(op);
            if (zrNamesElement(fluid)) {
                refreshMemberId(op);
                postZrMessage(op.scene, fluid, {MSG_SOURCE_EMITS, op.memberId, op.emittedId});
                status = evaluateAtCurrentFrame(op.scene, fluid);
                if (status != SAA_SUCCESS) {
                    return status;
                }
            }
        }

        op.variations.y = CFloatItem(dialog, kLQSourceItemInherit).value();
        op.variations.z = CFloatItem(dialog, kLQSourceItemSpeed).value();
        op.variations.x = CFloatItem(dialog, kLQSourceItemSpread).value();

        if (!op.announcePending && op.sourceSettingsChanged()) {
            if (op.shape != op.shapeSnapshot) {
                status = replaceEmitter(op, op.ownsEmitter);
                if (status != SAA_SUCCESS) {
                    return status;
                }
            }
            status = op.writeLQSourceData();
            refreshMemberId(op);
            const SAA_Elem fluid = lookUpFluid(op);
            // The fluid picks the change up at its next evaluation.
            if (zrNamesElement(fluid)) {
                postZrMessage(op.scene, fluid, {MSG_SOURCE_CHANGED, op.memberId, 0});
            }
        }
        op.takeSourceSnapshot();
        op.dialogMode = 0;
        return status;
    } catch (...) {
        return SAA_FAILURE;
    }
}

SAA_Status setupSource(SAA_CustomContext ctx) {
    announceSparksOperator(kLiquaraSourceName, kSourceVersion);
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CLiquaraSourceOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 1;
    op->announcePending = true;
    updateLQSourcePulldowns(dialog, kLQSourceItemShape, op);
    registerCallbacks(dialog, *op);
    findLiquaraElement(op->scene, op->mainElement);
    readTypeList(*op);
    fillTypeList(dialog, *op);
    offerDirectionReferences(dialog);
    op->directionReference = 1;
    return SAA_SUCCESS;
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
        CLiquaraSourceOperator* op = nullptr;
        fetchOperator(ctx, op);
        if (op == nullptr) {
            return SAA_FAILURE;
        }
        op->context = ctx;
        if (op->createEmitterGeometry(op->shape) != SAA_SUCCESS) {
            return SAA_FAILURE;
        }
        op->ownsEmitter = op->shape <= SOURCE_CUBE;
        const SAA_Elem result = resultElement(*op);
        SAA_Status status = SAA_customContextSetResult(ctx, 0, &result);
        if (status != SAA_SUCCESS) {
            return status;
        }
        op->memberId = readNextSourceId(*op);
        setIntUserData(op->scene, op->icon, ZR_LQ_ID, op->memberId);
        setIntUserData(op->scene, op->icon, ZR_LQ_SOURCE_EMIT, op->emittedId);
        status = op->writeLQSourceData();
        op->takeSourceSnapshot();
        op->dialogMode = 0;
        return status == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
    }
    announceSparksOperator(kLiquaraSourceName, kSourceVersion);
    CLiquaraSourceOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    // The loaded fluid reads every source itself.
    op->announcePending = false;
    op->memberId = getIntUserData(op->scene, op->icon, ZR_LQ_ID, -1);
    op->emittedId = getIntUserData(op->scene, op->icon, ZR_LQ_SOURCE_EMIT, -1);
    op->readLQSourceData();
    if (op->shape == SOURCE_PARENT) {
        useParentAsEmitter(*op);
    } else {
        SAA_Elem result = zrNoElement();
        const SAA_Status status = SAA_customContextGetResults(ctx, 1, &result);
        if (status != SAA_SUCCESS) {
            return status;
        }
        op->emitterElement = result;
    }
    // What a source without geometry keeps may be a model it did not make; it is never
    // destroyed.
    op->ownsEmitter = op->shape <= SOURCE_CUBE;
    op->takeSourceSnapshot();
    const int stored = op->writeLQSourceData();
    op->dialogMode = 0;
    return stored == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
}

SAA_Status updateSource(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CLiquaraSourceOperator* op = nullptr;
    fetchOperator(ctx, op);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    if (op->announcePending) {
        op->announcePending = false;
        if (zrNamesElement(op->mainElement)) {
            const SAA_Elem fluid = lookUpFluid(*op);
            if (zrNamesElement(fluid)) {
                postZrMessage(op->scene, fluid, {MSG_SOURCE_ADDED, op->memberId, op->emittedId});
                const SAA_Status status = evaluateAtCurrentFrame(op->scene, fluid);
                if (status != SAA_SUCCESS) {
                    return status;
                }
            }
        }
    } else if (op->shape == SOURCE_PARENT && useParentAsEmitter(*op)) {
        // The artist moved the operator under another model (or out from under one).
        if (!zrNamesElement(op->emitterElement)) {
            const SAA_Status status = SAA_customContextReplaceResult(ctx, 0, &op->icon);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
        op->writeLQSourceData();
        refreshMemberId(*op);
        const SAA_Elem fluid = lookUpFluid(*op);
        if (zrNamesElement(fluid)) {
            postZrMessage(op->scene, fluid, {MSG_SOURCE_CHANGED, op->memberId, 0});
            const SAA_Status status = evaluateAtCurrentFrame(op->scene, fluid);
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
    CLiquaraSourceOperator* op = nullptr;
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
    if (!zrNamesElement(op->emitterElement)) {
        return SAA_SUCCESS;
    }
    return SAA_modelSetNodeVisibility(&op->scene, &op->emitterElement,
                                      rendering ? SAA_FALSE : SAA_TRUE);
}

SAA_Status editSource(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CLiquaraSourceOperator* op = nullptr;
    fetchOperator(ctx, op);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 2;
    registerCallbacks(dialog, *op);
    findLiquaraElement(op->scene, op->mainElement);
    op->memberId = getIntUserData(op->scene, op->icon, ZR_LQ_ID, -1);
    readTypeList(*op);
    op->emitTypeIdAtEdit = op->emittedId;
    fillTypeList(dialog, *op);
    offerDirectionReferences(dialog);
    op->takeSourceSnapshot();
    return SAA_SUCCESS;
}

SAA_Status cleanupSource(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what setup or init made is freed.
    CLiquaraSourceOperator* op = zrCleanupInstance<CLiquaraSourceOperator>(ctx);
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    std::unique_ptr<CLiquaraSourceOperator> owned(op);
    SAA_customContextSetInstanceData(ctx, nullptr);
    SAA_Elem fluid = zrNoElement();
    findLiquaraElement(op->scene, fluid);
    if (op->announcePending || !zrNamesElement(fluid)) {
        return SAA_SUCCESS;
    }
    refreshMemberId(*op);
    postZrMessage(op->scene, fluid, {MSG_SOURCE_REMOVED, op->memberId, 0});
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

// ---- CLiquaraSourceOperator -----------------------------------------------------------------

CLiquaraSourceOperator::CLiquaraSourceOperator() : CSourceOperatorBase(kFluidConfig) {}

SAA_Status CLiquaraSourceOperator::createEmitterGeometry(uint8_t forShape) {
    SAA_Elem made = zrNoElement();
    SAA_Status status = SAA_SUCCESS;
    switch (forShape) {
        case SOURCE_SQUARE:
            status = SAA_splineCreateSquare(&scene, 2.0f, &made);
            break;
        case SOURCE_CIRCLE:
            status = SAA_splineCreateCircle(&scene, 3, 1.0f, 4, &made);
            break;
        case SOURCE_CUBE:
            status = SAA_meshCreateCube(&scene, 2.0f, &made);
            break;
        case SOURCE_PARENT:
            // The parent model emits; the geometry the operator made is let go.
            useParentAsEmitter(*this);
            return SAA_SUCCESS;
        default:
            return SAA_SUCCESS;
    }
    if (status != SAA_SUCCESS) {
        return status;
    }
    emitterElement = made;
    if (forShape == SOURCE_SQUARE || forShape == SOURCE_CIRCLE) {
        // Flat emitters lie in their model's local x-z plane.
        status = SAA_modelSetRotation(&scene, &emitterElement, 0, 0, 1, -90.0f, 0.0f, 0.0f);
        if (status == SAA_SUCCESS) {
            status = SAA_modelSetRotation(&scene, &emitterElement, 1, 0, 1, 0.0f, 0.0f, 0.0f);
        }
    }
    return status;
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
    w.zeros(kLQSourceRecordSize - w.size());
    return block;
}

int CLiquaraSourceOperator::writeLQSourceData() {
    std::vector<uint8_t> block;
    try {
        block = encodeLQSourceRecord(*this, kZRNativeOrder);
    } catch (const std::bad_alloc&) {
        showStatus("Allocation Problem in Save Default Parameter", SAA_STATUS_INFO);
        return 1;
    }
    return storeUserData(scene, icon, ZR_LQ_SOURCE_DATA, block);
}

int CLiquaraSourceOperator::readLQSourceData() {
    bool foreign = false;
    std::vector<uint8_t> block;
    CFluidSource decoded;
    if (!getUserDataBlob(scene, icon, foreign, block, ZR_LQ_SOURCE_DATA) || block.empty() ||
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
    mode = decoded.mode < kModeCount ? decoded.mode : uint8_t{SOURCE_CONTINUOUS};
    directionReference = decoded.directionReference <= 1 ? decoded.directionReference : uint8_t{1};
    deforming = decoded.deforming;
    variations.y = decoded.variations.y;
    variations.z = decoded.variations.z;
    variations.x = spreadDegrees;
    return 0;
}

void CLiquaraSourceOperator::takeSourceSnapshot() {
    shapeSnapshot = shape;
    modeSnapshot = mode;
    directionReferenceSnapshot = directionReference;
    variationsSnapshot = variations;
    deformingSnapshot = deforming;
}

bool CLiquaraSourceOperator::sourceSettingsChanged() const {
    return shape != shapeSnapshot || mode != modeSnapshot ||
           directionReference != directionReferenceSnapshot || deforming != deformingSnapshot ||
           variations.x != variationsSnapshot.x || variations.y != variationsSnapshot.y ||
           variations.z != variationsSnapshot.z;
}

// ---- Exports --------------------------------------------------------------------------------

ZR_EXPORT SAA_Status setupLQSource(SAA_CustomContext ctx) {
    return guarded<setupSource>(ctx);
}
ZR_EXPORT SAA_Status initLQSource(SAA_CustomContext ctx) {
    return guarded<initSource>(ctx);
}
ZR_EXPORT SAA_Status updateLQSource(SAA_CustomContext ctx) {
    return guarded<updateSource>(ctx);
}
ZR_EXPORT SAA_Status renderLQSource(SAA_CustomContext ctx) {
    return guarded<renderSource>(ctx);
}
ZR_EXPORT SAA_Status editLQSource(SAA_CustomContext ctx) {
    return guarded<editSource>(ctx);
}
ZR_EXPORT SAA_Status cleanupLQSource(SAA_CustomContext ctx) {
    return guarded<cleanupSource>(ctx);
}
