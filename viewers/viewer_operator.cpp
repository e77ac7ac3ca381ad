#include "viewers/viewer_operator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_file_io.h"
#include "framework/zr_path.h"
#include "framework/zr_user_data.h"
#include "viewers/viewer_paths.h"

namespace {

constexpr const char* kOperatorName = "ZR_Viewer";
constexpr const char* kModuleName = "Motion";
constexpr const char* kVersion = "1.00";
constexpr const char* kShowFailed = "Cannot show frame! Check if file exists!";
constexpr const char* kNoUserData = "Can't allocate memory and read user data";
constexpr const char* kNoMemory = "Allocation Problem in User Data";
constexpr const char* kPathTooLong = "Path too long! A path has at most 259 characters.";

// The frame could not be shown; a second line names the file and the system's reason when
// reading it was the cause.
template <class Op>
void showFailed(Op& op) {
    op.showStatus(kShowFailed, SAA_STATUS_ERROR);
    if (zrHasFileError()) {
        op.showStatus(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
    }
}

constexpr int kAlwaysFlags = kViewerResetTransforms | kViewerIds;

void announce() {
    char line[128];
    std::snprintf(line, sizeof line, "Name: %s, Module: %s, Version: %s", kOperatorName,
                  kModuleName, kVersion);
    SAA_statusBarSet(line, SAA_STATUS_INFO);
}

// The operator bound to the context; the host's status when the lookup fails.
SAA_Status fetchOperator(SAA_CustomContext ctx, CViewerOperator*& op) {
    op = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op = static_cast<CViewerOperator*>(data);
    return SAA_SUCCESS;
}

// A new operator bound to the context with its icon; null (and nothing bound) on failure.
CViewerOperator* bindNewOperator(SAA_CustomContext ctx) {
    auto* op = new (std::nothrow) CViewerOperator;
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

void enableTriangleOptions(CDialogLayout& layout, bool triangles) {
    for (int item : {kViewerFlipItem, kViewerColoursItem, kViewerSizesItem, kViewerSizeItem,
                     kViewerRenderVisibleItem}) {
        layout.enable(item, triangles);
    }
}

void enableRangeItems(CDialogLayout& layout, const ViewerSettings& s) {
    const bool fromFile = s.sourceKind == kViewerBpfFile && s.rangeFromFile != 0;
    for (int item : {kViewerStartItem, kViewerEndItem, kViewerStepItem}) {
        layout.enable(item, !fromFile);
    }
}

void showSourceItems(CDialogLayout& layout, const ViewerSettings& s) {
    const bool bpf = s.sourceKind == kViewerBpfFile;
    layout.enable(kViewerRangeFromFileItem, bpf);
    for (int item : {kViewerBpfPathItem, kViewerBpfLabelItem}) {
        layout.show(item, bpf);
    }
    for (int item : {kViewerPathItem, kViewerPathLabelItem}) {
        layout.show(item, !bpf);
    }
}

// ---- Dialog callbacks -----------------------------------------------------------------------

int applyViewerDialog(SAA_Dialog dialog, int, void* data) {
    try {
        auto& op = *static_cast<CViewerOperator*>(data);
        ViewerSettings& s = op.settings;
        // A read the host refuses keeps the setting as it was, and says so.
        CDialogReader in(dialog);
        s.startFrame = in.intValue(kViewerStartItem, s.startFrame);
        s.endFrame = in.intValue(kViewerEndItem, s.endFrame);
        if (s.endFrame < s.startFrame) {
            s.endFrame = s.startFrame;
        }
        s.frameStep = in.intValue(kViewerStepItem, s.frameStep);
        if (s.frameStep < 1) {
            s.frameStep = 1;
        }
        s.frameOffset = in.intValue(kViewerOffsetItem, s.frameOffset);
        s.displaySize = in.floatValue(kViewerSizeItem, s.displaySize);
        s.displayTriangles = in.flagValue(kViewerTrianglesItem, s.displayTriangles);
        s.displayFlipSize = in.flagValue(kViewerFlipItem, s.displayFlipSize);
        s.displayCache = in.flagValue(kViewerCacheItem, s.displayCache);
        s.displayColours = in.flagValue(kViewerColoursItem, s.displayColours);
        s.displaySizes = in.flagValue(kViewerSizesItem, s.displaySizes);
        s.sourceKind = in.flagValue(kViewerBpfItem, s.sourceKind == kViewerBpfFile)
                           ? kViewerBpfFile
                           : kViewerFrameFiles;
        s.rangeFromFile = in.flagValue(kViewerRangeFromFileItem, s.rangeFromFile);
        s.renderVisible = in.flagValue(kViewerRenderVisibleItem, s.renderVisible);

        const int pathItem = s.sourceKind == kViewerBpfFile ? kViewerBpfPathItem : kViewerPathItem;
        if (in.textValue(pathItem, s.sequencePath, kViewerPathSize) ==
            CDialogReader::TextRead::TooLong) {
            op.showStatus(kPathTooLong, SAA_STATUS_ERROR);
        }

        const int step = in.intValue(kViewerDisplayStepItem, s.displayStep);
        s.displayStep = step < 1 ? 1 : step;
        const int alpha = in.intValue(kViewerAlphaItem, s.alphaThreshold);
        s.alphaThreshold = static_cast<uint8_t>(alpha > 255 ? 255 : alpha < 0 ? 0 : alpha);
        in.report(op);

        const bool sequenceChanged = op.viewerSequenceChanged();
        if (op.viewerDisplayOptionsChanged() || sequenceChanged || op.dialogMode == 1) {
            op.reconfigure(sequenceChanged);
        }
        op.saveViewerSnapshot();
        op.dialogMode = 0;
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

int onViewerItemChanged(SAA_Dialog dialog, int item, void* data) {
    try {
        auto& op = *static_cast<CViewerOperator*>(data);
        ViewerSettings& s = op.settings;
        CDialogReader in(dialog);
        // An item left out of the artist's reach keeps its value at the OK: said.
        CDialogLayout layout(dialog);
        if (item == kViewerTrianglesItem) {
            s.displayTriangles = in.flagValue(item, s.displayTriangles);
            enableTriangleOptions(layout, s.displayTriangles != 0);
        } else if (item == kViewerBpfItem) {
            s.sourceKind = in.flagValue(item, s.sourceKind == kViewerBpfFile) ? kViewerBpfFile
                                                                              : kViewerFrameFiles;
            showSourceItems(layout, s);
            enableRangeItems(layout, s);
        } else if (item == kViewerRangeFromFileItem) {
            s.rangeFromFile = in.flagValue(item, s.rangeFromFile);
            enableRangeItems(layout, s);
        }
        in.report(op);
        layout.report(op);

        int frame = 0;
        SAA_Status status = SAA_sceneGetPlayCtrlCurrentFrame(&op.scene, &frame);
        if (status != SAA_SUCCESS) {
            return status;
        }
        status = applyViewerDialog(dialog, item, data);
        if (status != SAA_SUCCESS) {
            return status;
        }
        zrClearFileError();
        if (!op.viewer.showFrame(frame, true, nullptr)) {
            showFailed(op);
        }
        op.lastShownFrame = frame;
        SAA_sceneRefresh(&op.scene);
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

struct CallbackRow {
    SAA_DialogCallback callback;
    int items[13];
};

const CallbackRow kViewerCallbacks[] = {
    {onViewerItemChanged,
     {kViewerOffsetItem, kViewerTrianglesItem, kViewerFlipItem, kViewerBpfItem,
      kViewerRangeFromFileItem, kViewerPathItem, kViewerBpfPathItem, kViewerDisplayStepItem,
      kViewerSizeItem, kViewerColoursItem, kViewerSizesItem, kViewerAlphaItem, 0}},
    {applyViewerDialog, {kViewerOkItem, 0}},
};

// Registers every row; the status of the last registration, or the first refusal.
SAA_Status registerCallbacks(SAA_Dialog dialog, CViewerOperator& op) {
    SAA_Status status = SAA_SUCCESS;
    for (const CallbackRow& row : kViewerCallbacks) {
        for (int item : row.items) {
            if (item == 0) {
                break;
            }
            status = SAA_dialogitemAddCallback(dialog, item, row.callback, &op);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
    }
    return status;
}

// ---- Entry points ---------------------------------------------------------------------------

SAA_Status setup(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    announce();
    CViewerOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 1;
    updateViewerDialogState(ctx, *op);
    const SAA_Status status = registerCallbacks(ctx, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    showDefaultSequencePath(ctx, kViewerPathItem);
    return SAA_SUCCESS;
}

SAA_Status init(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    int state = 0;
    SAA_Status status = SAA_customContextGetState(ctx, &state);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (state == SAA_STATE_INIT_NEW) {
        CViewerOperator* op = nullptr;
        status = fetchOperator(ctx, op);
        if (status != SAA_SUCCESS) {
            return status;
        }
        if (op == nullptr) {
            return SAA_FAILURE;
        }
        op->dialogMode = 0;
        const SAA_Elem& root = op->viewer.rootElement();
        return SAA_customContextSetResult(ctx, 0, &root) == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
    }

    // A loaded scene: the operator is rebuilt from its record and adopts its old root null.
    announce();
    CViewerOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    if (!op->readViewerData()) {
        return SAA_FAILURE;
    }
    SAA_Elem root = zrNoElement();
    status = SAA_customContextGetResults(ctx, 1, &root);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op->viewer.configure(op->scene, op->settings.displayCache, op->settings.displayStep,
                         op->settings.alphaThreshold, op->settings.displayTriangles ? 1 : 0,
                         op->viewerFlags(), op->settings.displaySize);
    op->viewer.setFrameOffset(op->settings.frameOffset);
    op->viewer.attachRoot(root);
    const ViewerSettings& s = op->settings;
    op->viewer.open(s.sequencePath.c_str(), s.sourceKind, s.startFrame, s.endFrame,
                    s.sourceKind == kViewerBpfFile && s.rangeFromFile ? 0 : s.frameStep);
    op->lastShownFrame = kViewerNoFrame;
    op->saveViewerSnapshot();
    op->dialogMode = 0;
    return SAA_SUCCESS;
}

SAA_Status update(SAA_CustomContext ctx) {
    int index = 0;
    SAA_Status status = SAA_customContextGetCurrentResult(ctx, &index);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (index > 0) {
        return SAA_SUCCESS;
    }
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CViewerOperator* op = nullptr;
    status = fetchOperator(ctx, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    int frame = 0;
    status = SAA_sceneGetPlayCtrlCurrentFrame(&op->scene, &frame);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (frame != op->lastShownFrame) {
        zrClearFileError();
        if (!op->viewer.showFrame(frame, true, nullptr)) {
            showFailed(*op);
        }
        // Also after a failure: the same frame is not tried again until the frame changes.
        op->lastShownFrame = frame;
    }
    return SAA_SUCCESS;
}

SAA_Status render(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CViewerOperator* op = nullptr;
    SAA_Status status = fetchOperator(ctx, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    int frame = 0;
    status = SAA_sceneGetPlayCtrlCurrentFrame(&op->scene, &frame);
    if (status != SAA_SUCCESS) {
        return status;
    }
    int state = 0;
    status = SAA_customContextGetState(ctx, &state);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (state == SAA_STATE_RENDER_BEGIN) {
        if (!op->settings.renderVisible) {
            op->viewer.suspend(true);
        }
    } else if (state == SAA_STATE_RENDER_END) {
        op->viewer.resumeDisplay();
        // Frames rendered while hidden were not built: the next update shows the frame of
        // the scene as it is then.
        op->lastShownFrame = kViewerNoFrame;
    }
    return SAA_SUCCESS;
}

SAA_Status edit(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CViewerOperator* op = nullptr;
    const SAA_Status status = fetchOperator(ctx, op);
    if (status != SAA_SUCCESS || op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 2;
    updateViewerDialogState(ctx, *op);
    return registerCallbacks(ctx, *op);
}

SAA_Status cleanup(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what setup or init made is freed.
    CViewerOperator* op = zrCleanupInstance<CViewerOperator>(ctx);
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    int results = 0;
    // The root null stays: it is the operator's result, and goes with the operator's element.
    if (SAA_customContextGetNbResults(ctx, &results) == SAA_SUCCESS && results == 1) {
        op->viewer.deleteChildren(false);
    }
    delete op;
    SAA_customContextSetInstanceData(ctx, nullptr);
    return SAA_SUCCESS;
}

SAA_Status save(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CViewerOperator* op = nullptr;
    SAA_Status status = fetchOperator(ctx, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    int state = 0;
    status = SAA_customContextGetState(ctx, &state);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (state == SAA_STATE_SAVE_BEFORE) {
        return op->writeViewerData() ? SAA_SUCCESS : SAA_FAILURE;
    }
    if (state == SAA_STATE_SAVE_AFTER) {
        int size = 0;
        if (SAA_elementGetUserDataSize(&op->scene, &op->icon, kViewerDataKey, &size) ==
                SAA_SUCCESS &&
            size > 0) {
            SAA_elementDestroyUserData(&op->scene, &op->icon, kViewerDataKey);
        }
    }
    return SAA_SUCCESS;
}

// Entry points never let an exception out to the host.
template <SAA_Status (*Entry)(SAA_CustomContext)>
SAA_Status guarded(SAA_CustomContext ctx) {
    try {
        return Entry(ctx);
    } catch (...) {
        return SAA_FAILURE;
    }
}

}  // namespace

// ---- CViewerOperator ------------------------------------------------------------------------

bool CViewerOperator::viewerDisplayOptionsChanged() const {
    const ViewerSettings& a = settings;
    const ViewerSettings& b = snapshot;
    return a.frameOffset != b.frameOffset || a.displayTriangles != b.displayTriangles ||
           a.displayCache != b.displayCache || a.displayColours != b.displayColours ||
           a.displaySizes != b.displaySizes || a.displayFlipSize != b.displayFlipSize ||
           a.displaySize != b.displaySize;
}

bool CViewerOperator::viewerSequenceChanged() const {
    const ViewerSettings& a = settings;
    const ViewerSettings& b = snapshot;
    return a.startFrame != b.startFrame || a.endFrame != b.endFrame || a.frameStep != b.frameStep ||
           a.alphaThreshold != b.alphaThreshold || a.displayStep != b.displayStep ||
           a.sourceKind != b.sourceKind || a.rangeFromFile != b.rangeFromFile ||
           a.sequencePath != b.sequencePath;
}

int CViewerOperator::viewerFlags() const {
    return kAlwaysFlags | (settings.displayColours ? kViewerColours : 0) |
           (settings.displaySizes ? kViewerSizes : 0) |
           (settings.displayFlipSize ? kViewerFlipSize : 0);
}

void CViewerOperator::reconfigure(bool forceOpen) {
    const ViewerSettings& s = settings;
    const bool reopen = viewer.configure(scene, s.displayCache, s.displayStep, s.alphaThreshold,
                                         s.displayTriangles ? kViewerTriangles : kViewerPoints,
                                         viewerFlags(), s.displaySize) ||
                        forceOpen;
    viewer.setFrameOffset(s.frameOffset);
    if (reopen) {
        // A BPF file with its own range opens with step 0: first, last and step come from it.
        viewer.open(s.sequencePath.c_str(), s.sourceKind, s.startFrame, s.endFrame,
                    s.sourceKind == kViewerBpfFile && s.rangeFromFile ? 0 : s.frameStep);
    }
    lastShownFrame = kViewerNoFrame;
}

bool CViewerOperator::writeViewerData() {
    std::vector<uint8_t> record;
    try {
        record = encodeViewerData(settings, kZRNativeOrder);
    } catch (const std::bad_alloc&) {
        showStatus(kNoMemory, SAA_STATUS_INFO);
        return false;
    }
    // The host takes the buffer and releases it with free().
    void* buffer = std::malloc(record.size());
    if (buffer == nullptr) {
        showStatus(kNoMemory, SAA_STATUS_INFO);
        return false;
    }
    std::memcpy(buffer, record.data(), record.size());
    int existing = 0;
    if (SAA_elementGetUserDataSize(&scene, &icon, kViewerDataKey, &existing) == SAA_SUCCESS) {
        SAA_elementDestroyUserData(&scene, &icon, kViewerDataKey);
    }
    // A record the host refused would lose the settings with the next load: say so.
    return SAA_elementSetUserData(&scene, &icon, kViewerDataKey, static_cast<int>(record.size()), 0,
                                  buffer) == SAA_SUCCESS;
}

bool CViewerOperator::readViewerData() {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(scene, icon, foreign, block, kViewerDataKey) || block.empty() ||
        !decodeViewerData(block.data(), block.size(), zrBlockOrder(foreign), settings)) {
        showStatus(kNoUserData, SAA_STATUS_ERROR);
        return false;
    }
    return true;
}

void updateViewerDialogState(SAA_Dialog dialog, CViewerOperator& op) {
    const ViewerSettings& s = op.settings;
    CDialogLayout layout(dialog);
    CStateItem(dialog, kViewerTrianglesItem).setValue(s.displayTriangles ? SAA_TRUE : SAA_FALSE);
    enableTriangleOptions(layout, s.displayTriangles != 0);
    CStateItem(dialog, kViewerBpfItem)
        .setValue(s.sourceKind == kViewerBpfFile ? SAA_TRUE : SAA_FALSE);
    CStateItem(dialog, kViewerRangeFromFileItem).setValue(s.rangeFromFile ? SAA_TRUE : SAA_FALSE);
    showSourceItems(layout, s);
    enableRangeItems(layout, s);
    layout.report(op);
}

// ---- Exports --------------------------------------------------------------------------------

ZR_EXPORT SAA_Status setupViewer(SAA_CustomContext ctx) {
    return guarded<setup>(ctx);
}
ZR_EXPORT SAA_Status initViewer(SAA_CustomContext ctx) {
    return guarded<init>(ctx);
}
ZR_EXPORT SAA_Status updateViewer(SAA_CustomContext ctx) {
    return guarded<update>(ctx);
}
ZR_EXPORT SAA_Status renderViewer(SAA_CustomContext ctx) {
    return guarded<render>(ctx);
}
ZR_EXPORT SAA_Status editViewer(SAA_CustomContext ctx) {
    return guarded<edit>(ctx);
}
ZR_EXPORT SAA_Status saveViewer(SAA_CustomContext ctx) {
    return guarded<save>(ctx);
}
ZR_EXPORT SAA_Status cleanupViewer(SAA_CustomContext ctx) {
    return guarded<cleanup>(ctx);
}
