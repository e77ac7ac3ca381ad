#include "fluid/lq_source_op.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>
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

constexpr const char* kTypeListRefused = "Cannot fill the list of particle types";
constexpr const char* kNoCallbacksMessage = "Cannot set up the source's dialog";
constexpr const char* kUnreadSettingsMessage =
    "Cannot read the source's settings: they stay stored as they are";
constexpr const char* kFluidNotEvaluated =
    "Cannot evaluate the fluid: it takes the change at its next evaluation";

// The reads of the source's dialog: a refused read keeps the previous choice and the first
// such item is said as the other dialogs say it.
class SourceDialogReads {
public:
    explicit SourceDialogReads(SAA_Dialog dialog) : dialog_(dialog), values_(dialog) {}

    // A pulldown's selection within [0, count); a stray entry keeps the old too.
    uint8_t pulldownChoice(int item, int count, uint8_t previous) {
        int entry = -1;
        if (SAA_pulldownGetSelected(dialog_, item, &entry) != SAA_SUCCESS) {
            refused(item);
            return previous;
        }
        return entry >= 0 && entry < count ? static_cast<uint8_t>(entry) : previous;
    }
    // The first selected entry of a text list, -1 for none; false when refused.
    bool firstSelected(int item, int& entry) {
        int count = 0;
        if (SAA_textlistGetNbSelected(dialog_, item, &count) != SAA_SUCCESS) {
            refused(item);
            return false;
        }
        entry = -1;
        if (count < 1) {
            return true;
        }
        std::vector<int> picked(static_cast<size_t>(count), -1);
        if (SAA_textlistGetSelected(dialog_, item, count, picked.data()) != SAA_SUCCESS) {
            refused(item);
            return false;
        }
        entry = picked.front();
        return true;
    }
    CDialogReader& values() { return values_; }
    void report(CZRContext& context) const {
        if (values_.failed() && (failedItem_ == -1 || values_.failedItem() < failedItem_)) {
            values_.report(context);
            return;
        }
        if (failedItem_ != -1) {
            char line[96];
            std::snprintf(line, sizeof line,
                          "Can't read dialog item %d: its previous value is kept", failedItem_);
            context.showStatus(line, SAA_STATUS_WARNING);
        }
    }

private:
    void refused(int item) {
        if (failedItem_ == -1) {
            failedItem_ = item;
        }
    }
    SAA_Dialog dialog_;
    CDialogReader values_;
    int failedItem_ = -1;
};

// The fluid evaluated after a message: when the host refuses, the message waits in its
// mailbox for the fluid's next evaluation, and the artist is told.
void evaluateFluid(CLiquaraSourceOperator& op, const SAA_Elem& fluid) {
    if (evaluateAtCurrentFrame(op.scene, fluid) != SAA_SUCCESS) {
        op.showStatus(kFluidNotEvaluated, SAA_STATUS_WARNING);
    }
}

// The type list of the dialog; an entry the host did not take would make the artist pick
// another type than the one shown.
SAA_Status showTypeList(SAA_Dialog dialog, CLiquaraSourceOperator& op) {
    if (!fillTypeList(dialog, op)) {
        op.showStatus(kTypeListRefused, SAA_STATUS_WARNING);
        return SAA_FAILURE;
    }
    return SAA_SUCCESS;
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
void offerDirectionReferences(SAA_Dialog dialog, CLiquaraSourceOperator& op) {
    CDialogLayout layout(dialog);
    layout.select(kLQSourceItemReference, 1);
    layout.enableEntry(kLQSourceItemReference, 0, false);
    layout.report(op);
}

int updateLQSourcePulldowns(SAA_Dialog dialog, int item, void* data);
int applyLQSourceDialog(SAA_Dialog dialog, int item, void* data);

// Without its callbacks the dialog would take no choice of the artist: the first refusal is
// the entry point's answer.
SAA_Status registerCallbacks(SAA_Dialog dialog, CLiquaraSourceOperator& op) {
    for (const auto& [item, callback] :
         {std::pair<int, SAA_DialogCallback>{kLQSourceItemShape, updateLQSourcePulldowns},
          {kLQSourceItemMode, updateLQSourcePulldowns},
          {kLQSourceItemOk, applyLQSourceDialog}}) {
        const SAA_Status status = SAA_dialogitemAddCallback(dialog, item, callback, &op);
        if (status != SAA_SUCCESS) {
            op.showStatus(kNoCallbacksMessage, SAA_STATUS_ERROR);
            return status;
        }
    }
    return SAA_SUCCESS;
}

int updateLQSourcePulldowns(SAA_Dialog dialog, int item, void* data) {
    try {
        auto& op = *static_cast<CLiquaraSourceOperator*>(data);
        SourceDialogReads in(dialog);
        CDialogLayout layout(dialog);
        op.shape = in.pulldownChoice(kLQSourceItemShape, kShapeCount, op.shape);
        op.mode = in.pulldownChoice(kLQSourceItemMode, kModeCount, op.mode);
        op.directionReference = in.pulldownChoice(kLQSourceItemReference, 2, op.directionReference);
        if (item == kLQSourceItemShape) {
            // Solids are filled; flat emitters emit continuously.
            if (op.shape > SOURCE_CIRCLE) {
                layout.select(kLQSourceItemMode, SOURCE_FILL);
                op.mode = SOURCE_FILL;
                layout.enableEntry(kLQSourceItemMode, SOURCE_CONTINUOUS, false);
                layout.enableEntry(kLQSourceItemMode, SOURCE_FILL, true);
            } else {
                if (op.mode != SOURCE_CONTINUOUS) {
                    layout.select(kLQSourceItemMode, SOURCE_CONTINUOUS);
                    op.mode = SOURCE_CONTINUOUS;
                }
                layout.enableEntry(kLQSourceItemMode, SOURCE_CONTINUOUS, true);
                layout.enableEntry(kLQSourceItemMode, SOURCE_FILL, false);
            }
        }
        layout.enable(kLQSourceItemDeforming, op.shape == SOURCE_PARENT);
        // The OK reads the pulldowns again: a shape or mode the dialog did not take is said
        // here, where the artist chose it.
        in.report(op);
        layout.report(op);
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

// A new shape gets its emitter made and the context result follows it; the old emitter goes
// when the operator made it and no longer uses it (never the artist's parent model). When the
// host refuses either, the source keeps its emitter, and an emitter made for the new shape
// goes again.
SAA_Status replaceEmitter(CLiquaraSourceOperator& op, bool& ownsEmitter) {
    const SAA_Elem oldEmitter = op.emitterElement;
    const bool ownedOld = ownsEmitter;
    SAA_Status status = op.createEmitterGeometry(op.shape);
    if (status == SAA_SUCCESS) {
        const SAA_Elem result = resultElement(op);
        status = SAA_customContextReplaceResult(op.context, 0, &result);
    }
    if (status != SAA_SUCCESS) {
        const bool made = op.shape <= SOURCE_CUBE && zrNamesElement(op.emitterElement) &&
                          op.emitterElement.w[SAA_ELEM_ID_WORD] != oldEmitter.w[SAA_ELEM_ID_WORD];
        if (made) {
            SAA_elementDestroy(&op.scene, &op.emitterElement);
        }
        op.emitterElement = oldEmitter;
        return status;
    }
    if (op.shape <= SOURCE_CUBE) {
        ownsEmitter = true;
    } else if (op.shape == SOURCE_PARENT) {
        ownsEmitter = false;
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
        // A read the host refuses keeps the choice as it was, and says so.
        SourceDialogReads in(dialog);
        int selected = -1;
        if (in.firstSelected(kLQSourceItemTypes, selected)) {
            op.emittedId = -1;
            if (selected >= 0 && static_cast<size_t>(selected) < op.typeEntries.size() &&
                op.typeEntries[static_cast<size_t>(selected)]) {
                op.emittedId = op.typeEntries[static_cast<size_t>(selected)]->id;
            }
        }
        op.shape = in.pulldownChoice(kLQSourceItemShape, kShapeCount, op.shape);
        op.mode = in.pulldownChoice(kLQSourceItemMode, kModeCount, op.mode);
        // The shape's rule holds also when the shape callback could not set the mode: a
        // continuous solid would fill the tank again at every frame.
        op.mode = op.shape > SOURCE_CIRCLE ? uint8_t{SOURCE_FILL} : uint8_t{SOURCE_CONTINUOUS};
        op.directionReference = in.pulldownChoice(kLQSourceItemReference, 2, op.directionReference);
        op.deforming = in.values().flagValue(kLQSourceItemDeforming, op.deforming);
        status = setIntUserData(op.scene, op.icon, ZR_LQ_SOURCE_EMIT, op.emittedId);

        if (op.emittedId != op.emitTypeIdAtEdit && !op.announcePending) {
            const SAA_Elem fluid = lookUpFluid(op);
            if (zrNamesElement(fluid)) {
                refreshMemberId(op);
                postZrMessage(op.scene, fluid, {MSG_SOURCE_EMITS, op.memberId, op.emittedId});
                evaluateFluid(op, fluid);
            }
        }

        op.variations.y = in.values().floatValue(kLQSourceItemInherit, op.variations.y);
        op.variations.z = in.values().floatValue(kLQSourceItemSpeed, op.variations.z);
        op.variations.x = in.values().floatValue(kLQSourceItemSpread, op.variations.x);
        in.report(op);

        if (!op.announcePending && op.sourceSettingsChanged()) {
            if (op.shape != op.shapeSnapshot && replaceEmitter(op, op.ownsEmitter) != SAA_SUCCESS) {
                // The host shows no callback's status; the record must name the shape the
                // emitter has, and the dialog's other changes are stored all the same.
                op.showStatus("Cannot make the source's new emitter: it keeps its shape",
                              SAA_STATUS_WARNING);
                op.shape = op.shapeSnapshot;
                op.mode = op.modeSnapshot;
                CDialogLayout layout(dialog);
                layout.select(kLQSourceItemShape, op.shape);
                layout.select(kLQSourceItemMode, op.mode);
                layout.report(op);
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
    const SAA_Status status = registerCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    findLiquaraElement(op->scene, op->mainElement);
    readTypeList(*op);
    const SAA_Status listed = showTypeList(dialog, *op);
    offerDirectionReferences(dialog, *op);
    op->directionReference = 1;
    return listed;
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
    // A record this operator cannot read is not replaced by its defaults.
    const bool read = op->readLQSourceData() == 0;
    if (!read) {
        op->showStatus(kUnreadSettingsMessage, SAA_STATUS_WARNING);
    }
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
    const int stored = read ? op->writeLQSourceData() : SAA_SUCCESS;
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
    // Only an emitter this operator made is hidden: the parent model is the artist's own.
    if (!zrNamesElement(op->emitterElement) || !op->ownsEmitter) {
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
    updateLQSourcePulldowns(dialog, kLQSourceItemShape, op);
    const SAA_Status status = registerCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    findLiquaraElement(op->scene, op->mainElement);
    op->memberId = getIntUserData(op->scene, op->icon, ZR_LQ_ID, -1);
    readTypeList(*op);
    op->emitTypeIdAtEdit = op->emittedId;
    const SAA_Status listed = showTypeList(dialog, *op);
    offerDirectionReferences(dialog, *op);
    op->takeSourceSnapshot();
    return listed;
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
