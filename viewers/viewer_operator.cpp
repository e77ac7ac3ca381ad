/*
 * Connects the viewer's dialog, its stored settings and its frame viewer. Dialog callbacks read
 * items into settings, and applyViewerDialog compares these with snapshot, the last applied state,
 * to decide whether reconfigure must set up the viewer and open the sequence again. The snapshot
 * is taken after that comparison, since afterwards no difference is left to find. ViewerHooks
 * hands the viewer's operations to the display templates behind the exported entry points.
 */
#include "viewers/viewer_operator.h"

#include <cstdint>

#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_file_io.h"
#include "framework/zr_host_glue.h"
#include "viewers/display_entries.h"

namespace {

constexpr int kAlwaysFlags = kViewerResetTransforms | kViewerIds;

// Tells the shared display helpers which dialog item holds which setting. Entries are matched by
// position, so their order must follow DisplayItemIds.
constexpr DisplayItemIds kViewerItems = {
    kViewerStartItem,   kViewerEndItem,       kViewerStepItem,          kViewerOffsetItem,
    kViewerSizeItem,    kViewerTrianglesItem, kViewerFlipItem,          kViewerCacheItem,
    kViewerColoursItem, kViewerSizesItem,     kViewerRenderVisibleItem, kViewerAlphaItem};

// Locks start, end and step only when a BPF file supplies them. With frame files they stay
// editable even if rangeFromFile is still 1 from an earlier BPF choice.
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

// Shows the frame; also after a failure the frame counts as shown, so that it is not tried
// again until the frame changes.
void showViewerFrame(CViewerOperator& op, int frame) {
    zrClearFileError();
    if (!op.viewer.showFrame(frame, true, nullptr)) {
        showDisplayFailed(op);
    }
    op.lastShownFrame = frame;
}

// ---- Dialog callbacks -----------------------------------------------------------------------

int applyViewerDialog(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CViewerOperator>(data, [&](CViewerOperator& op) -> int {
        ViewerSettings& s = op.settings;
        // A read the host refuses keeps the setting as it was, and says so.
        CDialogReader in(dialog);
        readFrameRange(in, kViewerItems, s);
        readDisplaySwitches(in, kViewerItems, s);
        s.sourceKind = in.flagValue(kViewerBpfItem, s.sourceKind == kViewerBpfFile)
                           ? kViewerBpfFile
                           : kViewerFrameFiles;
        s.rangeFromFile = in.flagValue(kViewerRangeFromFileItem, s.rangeFromFile);
        s.renderVisible = in.flagValue(kViewerRenderVisibleItem, s.renderVisible);

        // Both path items feed the one sequencePath, so sourceKind has to be read first to pick
        // the visible one.
        const int pathItem = s.sourceKind == kViewerBpfFile ? kViewerBpfPathItem : kViewerPathItem;
        if (in.textValue(pathItem, s.sequencePath, kViewerPathSize) ==
            CDialogReader::TextRead::TooLong) {
            op.showStatus(kDisplayPathTooLong, SAA_STATUS_ERROR);
        }

        const int step = in.intValue(kViewerDisplayStepItem, s.displayStep);
        s.displayStep = step < 1 ? 1 : step;
        readAlphaThreshold(in, kViewerItems, s);
        in.report(op);

        // Compared while snapshot still holds the previous state. Changing only endFrame from 100
        // to 50 sets sequenceChanged, which forces the reopen. A dialogMode of 1 configures even
        // with nothing changed, but for one apply only, as it is cleared below.
        const bool sequenceChanged = op.viewerSequenceChanged();
        if (op.viewerDisplayOptionsChanged() || sequenceChanged || op.dialogMode == 1) {
            op.reconfigure(sequenceChanged);
        }
        op.saveViewerSnapshot();
        op.dialogMode = 0;
        return SAA_SUCCESS;
    });
}

// Follows an edit live: updates the dependent items, applies the whole dialog, then shows the
// current frame. The switches stored here do not touch snapshot, so applyViewerDialog can still
// see them as changed.
int onViewerItemChanged(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<CViewerOperator>(data, [&](CViewerOperator& op) -> int {
        ViewerSettings& s = op.settings;
        CDialogReader in(dialog);
        // An item left out of the artist's reach keeps its value at the OK: said.
        CDialogLayout layout(dialog);
        if (item == kViewerTrianglesItem) {
            s.displayTriangles = in.flagValue(item, s.displayTriangles);
            enableTriangleOptions(layout, kViewerItems, s.displayTriangles != 0);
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

        // The frame is fetched before applying, so a refusal by the host ends the callback with
        // the viewer not reconfigured.
        int frame = 0;
        SAA_Status status = SAA_sceneGetPlayCtrlCurrentFrame(&op.scene, &frame);
        if (status != SAA_SUCCESS) {
            return status;
        }
        status = applyViewerDialog(dialog, item, data);
        if (status != SAA_SUCCESS) {
            return status;
        }
        showViewerFrame(op, frame);
        SAA_sceneRefresh(&op.scene);
        return SAA_SUCCESS;
    });
}

// Each item list ends with 0. The start, end, step, cache and render-visible items are in neither
// list, so editing them alone applies nothing; their values are taken at OK or with the next
// listed edit.
const ZRCallbackRow kViewerCallbacks[] = {
    {onViewerItemChanged,
     {kViewerOffsetItem, kViewerTrianglesItem, kViewerFlipItem, kViewerBpfItem,
      kViewerRangeFromFileItem, kViewerPathItem, kViewerBpfPathItem, kViewerDisplayStepItem,
      kViewerSizeItem, kViewerColoursItem, kViewerSizesItem, kViewerAlphaItem, 0}},
    {applyViewerDialog, {kViewerOkItem, 0}},
};

// What the viewer does in the entry points it shares with the frame saver.
struct ViewerHooks {
    using Op = CViewerOperator;
    static constexpr const char* kName = "ZR_Viewer";
    static constexpr const char* kModule = "Motion";
    static constexpr const char* kVersion = "1.00";
    static constexpr const char* kDataKey = kViewerDataKey;
    static constexpr int kPathItem = kViewerPathItem;
    static constexpr int32_t kNoFrame = kViewerNoFrame;
    static constexpr ZRRenderFrame kRenderFrame = ZRRenderFrame::Read;

    static void prepareDialog(Op&) {}
    static void updateDialogState(SAA_Dialog dialog, Op& op) {
        updateViewerDialogState(dialog, op);
    }
    static SAA_Status addCallbacks(SAA_Dialog dialog, Op& op) {
        return zrAddCallbacks(dialog, kViewerCallbacks, &op);
    }
    static bool readData(Op& op) { return op.readViewerData(); }
    static bool writeData(Op& op) { return op.writeViewerData(); }
    static void configureLoaded(Op& op) {
        const ViewerSettings& s = op.settings;
        op.viewer.configure(op.scene, s.displayCache, s.displayStep, s.alphaThreshold,
                            s.displayTriangles ? 1 : 0, op.viewerFlags(), s.displaySize);
        op.viewer.setFrameOffset(s.frameOffset);
    }
    // Uses the same step rule as reconfigure: with frameStep 2, frame files open with 2, while a
    // BPF file with rangeFromFile set opens with 0.
    static void openLoaded(Op& op) {
        const ViewerSettings& s = op.settings;
        op.viewer.open(s.sequencePath.c_str(), s.sourceKind, s.startFrame, s.endFrame,
                       s.sourceKind == kViewerBpfFile && s.rangeFromFile ? 0 : s.frameStep);
    }
    static bool busy(const Op&) { return false; }
    static void showFrame(Op& op, int frame) { showViewerFrame(op, frame); }
    static void resumeDisplay(Op& op) { op.viewer.resumeDisplay(); }
    static void release(Op&) {}
};

}  // namespace

// ---- CViewerOperator ------------------------------------------------------------------------

bool CViewerOperator::viewerDisplayOptionsChanged() const {
    return displayOptionsDiffer(settings, snapshot);
}

// Compares values with the last applied settings, so an edit taken back before applying counts as
// no change. frameOffset needs no entry: reconfigure passes it on whether or not it opens the
// sequence.
bool CViewerOperator::viewerSequenceChanged() const {
    const ViewerSettings& a = settings;
    const ViewerSettings& b = snapshot;
    return a.startFrame != b.startFrame || a.endFrame != b.endFrame || a.frameStep != b.frameStep ||
           a.alphaThreshold != b.alphaThreshold || a.displayStep != b.displayStep ||
           a.sourceKind != b.sourceKind || a.rangeFromFile != b.rangeFromFile ||
           a.sequencePath != b.sequencePath;
}

int CViewerOperator::viewerFlags() const {
    return kAlwaysFlags | displaySwitchFlags(settings);
}

void CViewerOperator::reconfigure(bool forceOpen) {
    const ViewerSettings& s = settings;
    // configure stands left of the || so that it runs even when forceOpen is set; with the
    // operands swapped, a forced open would skip it and keep the old configuration.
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
    // Makes a comparison with the current frame number fail, so the new configuration gets shown
    // even if the scene frame has not moved.
    lastShownFrame = kViewerNoFrame;
}

bool CViewerOperator::writeViewerData() {
    return storeDisplayRecord(*this, kViewerDataKey,
                              [this] { return encodeViewerData(settings, kZRNativeOrder); });
}

// A record that fails to decode leaves settings untouched, because decodeViewerData assigns them
// only after its last check. The byte order comes from readDisplayRecord, whereas writing uses the
// native one.
bool CViewerOperator::readViewerData() {
    return readDisplayRecord(*this, kViewerDataKey,
                             [this](const uint8_t* data, size_t size, ZRByteOrder order) {
                                 return decodeViewerData(data, size, order, settings);
                             });
}

// Works from settings to the dialog, the reverse of applyViewerDialog. The three switches set here
// are those that decide which other items are enabled or visible.
void updateViewerDialogState(SAA_Dialog dialog, CViewerOperator& op) {
    const ViewerSettings& s = op.settings;
    CDialogLayout layout(dialog);
    CStateItem(dialog, kViewerTrianglesItem).setValue(s.displayTriangles ? SAA_TRUE : SAA_FALSE);
    enableTriangleOptions(layout, kViewerItems, s.displayTriangles != 0);
    CStateItem(dialog, kViewerBpfItem)
        .setValue(s.sourceKind == kViewerBpfFile ? SAA_TRUE : SAA_FALSE);
    CStateItem(dialog, kViewerRangeFromFileItem).setValue(s.rangeFromFile ? SAA_TRUE : SAA_FALSE);
    showSourceItems(layout, s);
    enableRangeItems(layout, s);
    layout.report(op);
}

// ---- Exports --------------------------------------------------------------------------------

ZR_EXPORT SAA_Status setupViewer(SAA_CustomContext ctx) {
    return zrGuarded<displaySetup<ViewerHooks>>(ctx);
}
ZR_EXPORT SAA_Status initViewer(SAA_CustomContext ctx) {
    return zrGuarded<displayInit<ViewerHooks>>(ctx);
}
ZR_EXPORT SAA_Status updateViewer(SAA_CustomContext ctx) {
    return zrGuarded<displayUpdate<ViewerHooks>>(ctx);
}
ZR_EXPORT SAA_Status renderViewer(SAA_CustomContext ctx) {
    return zrGuarded<displayRender<ViewerHooks>>(ctx);
}
ZR_EXPORT SAA_Status editViewer(SAA_CustomContext ctx) {
    return zrGuarded<displayEdit<ViewerHooks>>(ctx);
}
ZR_EXPORT SAA_Status saveViewer(SAA_CustomContext ctx) {
    return zrGuarded<displaySave<ViewerHooks>>(ctx);
}
ZR_EXPORT SAA_Status cleanupViewer(SAA_CustomContext ctx) {
    return zrGuarded<displayCleanup<ViewerHooks>>(ctx);
}
