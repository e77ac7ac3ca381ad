/*
 * Runs the frame saver's dialog, its frame display and its save loop. Dialog callbacks read the
 * items into op.settings and compare them with the snapshot of the last apply; the viewer is set
 * up again when something differs or dialogMode is 1. The exported entry points reach the same
 * operator through KessetHooks and the shared display templates. While settings.attached is set,
 * showKessetFrame shows nothing and a save request becomes a message to the particle system. The
 * busy flag is up while the save loop moves the scene frame, and lastShownFrame goes back to
 * kKessetNoFrame after a new configuration or a save.
 */
#include "viewers/kesset_operator.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_file_io.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"
#include "viewers/display_entries.h"

namespace {

constexpr const char* kNoCurrentFrame = "Cannot read the current frame";
constexpr const char* kDisplayKept =
    "Cannot remove the display models: they are shown and saved with their edits";
constexpr const char* kNotCollected = "Cannot read the tagged particles: nothing is collected";

// Matched to the members of DisplayItemIds by position: a changed order would tie a setting to the
// wrong dialog item.
constexpr DisplayItemIds kKessetItems = {
    kKessetStartItem,   kKessetEndItem,       kKessetStepItem,          kKessetOffsetItem,
    kKessetSizeItem,    kKessetTrianglesItem, kKessetFlipItem,          kKessetCacheItem,
    kKessetColoursItem, kKessetSizesItem,     kKessetRenderVisibleItem, kKessetAlphaItem};

// An item the host would not enable is one the artist cannot set: said.
void enableTriangleOptions(SAA_Dialog dialog, CKessetOperator& op, bool triangles) {
    CDialogLayout layout(dialog);
    enableTriangleOptions(layout, kKessetItems, triangles);
    layout.report(op);
}

// With the base "out/a" and frame 7 the line reads "Cannot save Frame: out/a.7.zrp". The second
// line appears only when the file layer holds an error, so a failure of the host or the viewer
// gives the first line alone.
void saveFailed(CKessetOperator& op, int frame) {
    const std::string line =
        "Cannot save Frame: " + op.settings.outputBase + "." + std::to_string(frame) + ".zrp";
    op.showStatus(line.c_str(), SAA_STATUS_ERROR);
    if (zrHasFileError()) {
        op.showStatus(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
    }
}

void showCurrentFrame(CKessetOperator& op) {
    int frame = 0;
    if (SAA_sceneGetPlayCtrlCurrentFrame(&op.scene, &frame) == SAA_SUCCESS) {
        op.showKessetFrame(frame);
    } else {
        op.showStatus(kNoCurrentFrame, SAA_STATUS_WARNING);
    }
}

// ---- Dialog callbacks -----------------------------------------------------------------------

int applyKessetDialog(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CKessetOperator>(data, [&](CKessetOperator& op) -> int {
        KessetSettings& s = op.settings;
        // A read the host refuses keeps the setting as it was, and says so.
        CDialogReader in(dialog);
        readFrameRange(in, kKessetItems, s);
        s.attached = in.flagValue(kKessetAttachItem, s.attached);
        readDisplaySwitches(in, kKessetItems, s);
        s.renderVisible = in.flagValue(kKessetRenderVisibleItem, s.renderVisible);
        for (auto [item, path] : {std::pair<int, std::string*>{kKessetPathItem, &s.sequencePath},
                                  {kKessetOutputItem, &s.outputBase}}) {
            if (in.textValue(item, *path, kKessetPathSize) == CDialogReader::TextRead::TooLong) {
                op.showStatus(kDisplayPathTooLong, SAA_STATUS_ERROR);
            }
        }

        // A step of 0 or -3 becomes 1 here, before the comparison below, so the snapshot holds the
        // corrected value too. frameStep is not corrected here; saveFrameRange guards its own
        // copy.
        if (s.displayStep < 1) {
            s.displayStep = 1;
        }
        readAlphaThreshold(in, kKessetItems, s);
        in.report(op);

        // Both comparisons are against the snapshot, so they have to run before saveKessetSnapshot
        // below makes the two sets equal.
        const bool sequenceChanged = op.kessetSequenceChanged();
        if (op.kessetDisplayOptionsChanged() || sequenceChanged || op.dialogMode == 1) {
            // configure stands first in the condition because it must run in every case: with
            // sequenceChanged on the left, a changed sequence would skip it and the viewer would
            // reopen under the old options.
            const bool reopen =
                op.viewer.configure(op.scene, s.displayCache, s.displayStep, s.alphaThreshold,
                                    s.displayTriangles ? kViewerTriangles : kViewerPoints,
                                    op.kessetFlags(), s.displaySize) ||
                sequenceChanged;
            op.viewer.setFrameOffset(s.frameOffset);
            if (reopen) {
                // The models the host would not remove keep the artist's moves, and the next
                // save writes them: the artist is told.
                if (!op.viewer.open(s.sequencePath.c_str(), kViewerSourceFrameFiles, s.startFrame,
                                    s.endFrame, s.frameStep)) {
                    op.showStatus(kDisplayKept, SAA_STATUS_WARNING);
                }
                updateKessetDialogState(dialog, op);
            }
            // Whatever is on display was drawn under the previous configuration, so it no longer
            // counts as shown.
            op.lastShownFrame = kKessetNoFrame;
        }
        // Taken even when open returned false, so applying the same settings again does not count
        // as a change. dialogMode goes back to 0 with it, which makes the forced configuration
        // happen once.
        op.saveKessetSnapshot();
        op.dialogMode = 0;
        return SAA_SUCCESS;
    });
}

int onKessetItemChanged(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<CKessetOperator>(data, [&](CKessetOperator& op) -> int {
        KessetSettings& s = op.settings;
        // Attaching can be refused, by a missing particle system, a second frame saver or a failed
        // post; the setting then falls back to 0. Detaching keeps the setting at 0 whether or not
        // the message got through.
        if (item == kKessetAttachItem) {
            s.attached = CStateItem(dialog, item).value() != 0 ? 1 : 0;
            if (s.attached == 0) {
                op.detachKesset();
            } else if (!op.attachKesset()) {
                s.attached = 0;
            }
            // The button must show the outcome before applyKessetDialog runs below, because that
            // reads the attach item again: after a refused attach, a button still pressed would
            // set attached back to 1.
            updateKessetDialogState(dialog, op);
        } else if (item == kKessetPathItem) {
            // The collected ids belong to the old sequence.
            op.viewer.clearSelection();
            // Brings the collected count and the clear button in line with the emptied selection.
            updateKessetDialogState(dialog, op);
        }
        if (item == kKessetAttachItem || item == kKessetTrianglesItem) {
            // Setting this early does not hide the change from applyKessetDialog, which compares
            // with the snapshot and not with the previous value.
            s.displayTriangles = CStateItem(dialog, kKessetTrianglesItem).value() != 0 ? 1 : 0;
            enableTriangleOptions(dialog, op, s.displayTriangles != 0);
        }

        // The change is taken also when the frame cannot be read: only its display waits.
        const SAA_Status status = applyKessetDialog(dialog, item, data);
        if (status != SAA_SUCCESS) {
            return status;
        }
        showCurrentFrame(op);
        SAA_sceneRefresh(&op.scene);
        return SAA_SUCCESS;
    });
}

int onCollectTagged(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CKessetOperator>(data, [&](CKessetOperator& op) -> int {
        // Saved frames would keep every particle while the artist counts on the tagged ones.
        if (!op.viewer.collectSelection()) {
            op.showStatus(kNotCollected, SAA_STATUS_WARNING);
        }
        // Runs after a failed collection too, so the count on the dialog is the viewer's own.
        updateKessetDialogState(dialog, op);
        showCurrentFrame(op);
        return SAA_SUCCESS;
    });
}

int onClearCollected(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CKessetOperator>(data, [&](CKessetOperator& op) -> int {
        op.viewer.clearSelection();
        updateKessetDialogState(dialog, op);
        showCurrentFrame(op);
        return SAA_SUCCESS;
    });
}

// Moves the scene to each frame of the range, has the viewer show it and writes the displayed
// meshes out, stopping at the first failure. It reads the settings as last applied, not the
// dialog, and expects the caller to have put the viewer in point mode. An exception leaves the
// scene frame where it is; the caller lowers busy.
void saveFrameRange(SAA_Dialog dialog, CKessetOperator& op) {
    const KessetSettings& s = op.settings;
    int remembered = 0;
    // A frame not read is not restored: the play control stays at the last frame saved.
    const bool restore = SAA_sceneGetPlayCtrlCurrentFrame(&op.scene, &remembered) == SAA_SUCCESS;
    if (!restore) {
        op.showStatus(kNoCurrentFrame, SAA_STATUS_WARNING);
    }
    SAA_dialogPopup(dialog, SAA_DIALOG_IN_PROGRESS);
    SAA_dialogitemSetStringValue(dialog, SAA_PROGRESS_TITLE_ITEM, 0, "Saving...");
    SAA_dialogitemSetFloatValue(dialog, SAA_PROGRESS_PERCENT_ITEM, 0.0f);
    // Nothing is written under an empty name: it would land beside the host as ".1.zrp".
    if (s.outputBase.empty()) {
        // No frame has been moved yet, so returning here leaves nothing to restore.
        saveFailed(op, s.startFrame);
        SAA_dialogitemSetFloatValue(dialog, SAA_PROGRESS_PERCENT_ITEM, 100.0f);
        return;
    }
    // A step of 0 or less would keep the loop from ever passing endFrame.
    const int step = s.frameStep < 1 ? 1 : s.frameStep;
    // Counted in long long because f += step may go past the int range when endFrame is close to
    // INT_MAX. The cast below is exact, as f never exceeds endFrame inside the loop. A start after
    // the end saves nothing.
    for (long long f = s.startFrame; f <= s.endFrame; f += step) {
        const int frame = static_cast<int>(f);
        char title[64];
        std::snprintf(title, sizeof title, "Saving frame %i...", frame);
        SAA_dialogitemSetStringValue(dialog, SAA_PROGRESS_TITLE_ITEM, 0, title);
        // A range of one frame is all done at its only frame.
        const float percent =
            s.endFrame == s.startFrame
                ? 100.0f
                : static_cast<float>(100.0 * (f - s.startFrame) /
                                     (static_cast<double>(s.endFrame) - s.startFrame));
        SAA_dialogitemSetFloatValue(dialog, SAA_PROGRESS_PERCENT_ITEM, percent);
        // Raised only around the host call, so that the shared entry points, which ask
        // KessetHooks::busy, can tell this move from one made by the artist.
        op.busy = 1;
        const SAA_Status moved = SAA_sceneSetPlayCtrlCurrentFrame(&op.scene, frame);
        op.busy = 0;
        // Cleared for each frame, so that saveFailed cannot report a file error left by an earlier
        // one.
        zrClearFileError();
        // The meshes saved are the frame's only once the scene stands at it and the display
        // shows it; otherwise they hold the frame before.
        if (moved != SAA_SUCCESS || !op.viewer.showFrame(frame, true, nullptr) ||
            !op.viewer.saveEditedFrame(s.outputBase.c_str(), frame, nullptr)) {
            // Frames written before this one stay on disk. The break still leads to the restore
            // below, so a failed save also puts the scene frame back.
            saveFailed(op, frame);
            SAA_dialogitemSetFloatValue(dialog, SAA_PROGRESS_PERCENT_ITEM, 100.0f);
            break;
        }
    }
    if (!restore) {
        return;
    }
    op.busy = 1;
    const SAA_Status back = SAA_sceneSetPlayCtrlCurrentFrame(&op.scene, remembered);
    op.busy = 0;
    if (back != SAA_SUCCESS) {
        op.showStatus("Cannot set the current frame back", SAA_STATUS_WARNING);
    }
}

int onSaveFrames(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CKessetOperator>(data, [&](CKessetOperator& op) -> int {
        // An attached particle system writes its own frames, so the request is posted and the
        // viewer is left alone.
        if (op.settings.attached) {
            op.requestRerunFrames();
            return SAA_SUCCESS;
        }
        const bool triangles = op.settings.displayTriangles != 0;
        // One vertex per particle while saving.
        if (triangles) {
            op.viewer.setDisplayMode(kViewerPoints);
        }
        // The display mode must come back even when saving throws, and busy may still be up if the
        // exception came out of the frame move. The exception then goes on to the callback guard.
        try {
            saveFrameRange(dialog, op);
        } catch (...) {
            op.busy = 0;
            if (triangles) {
                op.viewer.setDisplayMode(kViewerTriangles);
            }
            throw;
        }
        if (triangles) {
            op.viewer.setDisplayMode(kViewerTriangles);
        }
        // The display shows the remembered frame again, in the display mode of the settings.
        op.lastShownFrame = kKessetNoFrame;
        showCurrentFrame(op);
        updateKessetDialogState(dialog, op);
        return SAA_SUCCESS;
    });
}

// Each item list ends with 0. The start, end and step items are in none of them: an edit there is
// taken over the next time applyKessetDialog runs, through OK or a change of a listed item.
const ZRCallbackRow kKessetCallbacks[] = {
    {onClearCollected, {kKessetClearItem, 0}},
    {onCollectTagged, {kKessetCollectItem, 0}},
    {onSaveFrames, {kKessetSaveItem, 0}},
    {onKessetItemChanged,
     {kKessetAttachItem, kKessetOffsetItem, kKessetTrianglesItem, kKessetFlipItem, kKessetPathItem,
      kKessetOutputItem, kKessetSizeItem, kKessetColoursItem, kKessetSizesItem, kKessetAlphaItem,
      0}},
    {applyKessetDialog, {kKessetOkItem, 0}},
};

// What the frame saver does in the entry points it shares with the viewer.
struct KessetHooks {
    using Op = CKessetOperator;
    static constexpr const char* kName = "ZR_Kesset";
    static constexpr const char* kModule = "Actor";
    static constexpr const char* kVersion = "1.00";
    static constexpr const char* kDataKey = kKessetDataKey;
    static constexpr int kPathItem = kKessetPathItem;
    static constexpr int32_t kNoFrame = kKessetNoFrame;
    static constexpr ZRRenderFrame kRenderFrame = ZRRenderFrame::Skip;

    // Refreshes op.sparksElement, which updateKessetDialogState tests, without searching itself,
    // to decide whether attaching is offered.
    static void prepareDialog(Op& op) { op.findSparks(); }
    static void updateDialogState(SAA_Dialog dialog, Op& op) {
        updateKessetDialogState(dialog, op);
    }
    static SAA_Status addCallbacks(SAA_Dialog dialog, Op& op) {
        return zrAddCallbacks(dialog, kKessetCallbacks, &op);
    }
    static bool readData(Op& op) { return op.readKessetData(); }
    static bool writeData(Op& op) { return op.writeKessetData(); }
    // Passes the same values as applyKessetDialog does; a new display setting has to be added in
    // both places, or a loaded scene would look different from an applied one.
    static void configureLoaded(Op& op) {
        const KessetSettings& s = op.settings;
        op.viewer.configure(op.scene, s.displayCache, s.displayStep, s.alphaThreshold,
                            s.displayTriangles ? kViewerTriangles : kViewerPoints, op.kessetFlags(),
                            s.displaySize);
        op.viewer.setFrameOffset(s.frameOffset);
    }
    // The children of the adopted root, possibly moved by the artist, stay the display's
    // meshes.
    static void openLoaded(Op& op) {
        const KessetSettings& s = op.settings;
        op.viewer.open(s.sequencePath.c_str(), kViewerSourceFrameFiles, s.startFrame, s.endFrame,
                       s.frameStep);
    }
    // The save loop moves the scene frame itself and shows each frame as it goes.
    static bool busy(const Op& op) { return op.busy != 0; }
    static void showFrame(Op& op, int frame) { op.showKessetFrame(frame); }
    static void resumeDisplay(Op& op) { op.viewer.resume(); }
    // A particle system left marked as attached would refuse every later frame saver.
    static void release(Op& op) {
        if (op.settings.attached) {
            op.detachKesset();
        }
    }
};

}  // namespace

// ---- CKessetOperator ------------------------------------------------------------------------

CKessetOperator::CKessetOperator() : sparksElement(zrNoElement()) {}

bool CKessetOperator::kessetDisplayOptionsChanged() const {
    return displayOptionsDiffer(settings, snapshot);
}

// A difference in any of these makes applyKessetDialog reopen the sequence, even one in outputBase
// alone, which only names the saved files. frameOffset is not compared here.
bool CKessetOperator::kessetSequenceChanged() const {
    const KessetSettings& a = settings;
    const KessetSettings& b = snapshot;
    return a.startFrame != b.startFrame || a.endFrame != b.endFrame || a.frameStep != b.frameStep ||
           a.alphaThreshold != b.alphaThreshold || a.displayStep != b.displayStep ||
           a.sequencePath != b.sequencePath || a.outputBase != b.outputBase;
}

int CKessetOperator::kessetFlags() const {
    // Child transforms are never reset: they are the artist's edits that a save writes out.
    return kViewerIds | displaySwitchFlags(settings);
}

// While attached there is nothing to show, which counts as success and leaves lastShownFrame as it
// was. Otherwise the file error is cleared first, so that one found afterwards belongs to this
// frame.
bool CKessetOperator::showKessetFrame(int frame) {
    if (settings.attached) {
        return true;
    }
    zrClearFileError();
    const bool shown = viewer.showFrame(frame, true, nullptr);
    if (!shown) {
        showDisplayFailed(*this);
    }
    // Recorded after a failure too.
    lastShownFrame = frame;
    return shown;
}

bool CKessetOperator::findSparks() {
    findSparksElement(0, scene, sparksElement);
    return zrNamesElement(sparksElement);
}

// Looks the particle system up afresh for each message, since the element found earlier may have
// been deleted or replaced. True means that the message was stored, not that the particle system
// acted on it.
bool CKessetOperator::sendToSparks(int code) {
    if (!findSparks()) {
        return false;
    }
    MailboxMessage message;
    message.code = code;
    // A message the host did not store never reaches the particle system.
    if (!postZrMessage(scene, sparksElement, message)) {
        return false;
    }
    // Has to follow the post: the evaluation is what lets the particle system find the message.
    SAA_updatelistEvalElement(&scene, &sparksElement, 0.0f);
    return true;
}

// Does not touch settings.attached; the caller sets it beforehand and takes it back on false.
bool CKessetOperator::attachKesset() {
    if (!findSparks()) {
        return false;
    }
    // Another frame saver is attached already.
    if (getIntUserData(scene, sparksElement, ZR_KS_KESSET_ATTACHED, 0) != 0) {
        return false;
    }
    return sendToSparks(MSG_KESSET_ATTACHED);
}

bool CKessetOperator::writeKessetData() {
    return storeDisplayRecord(*this, kKessetDataKey,
                              [this] { return encodeKessetData(settings, kZRNativeOrder); });
}

bool CKessetOperator::readKessetData() {
    return readDisplayRecord(*this, kKessetDataKey,
                             [this](const uint8_t* data, size_t size, ZRByteOrder order) {
                                 return decodeKessetData(data, size, order, settings);
                             });
}

// Carries the operator's state to the dialog. The one setting it may change is attached, which is
// dropped when no particle system is known. Refused items are gathered and reported at the end, so
// one refusal does not stop the rest from being updated.
void updateKessetDialogState(SAA_Dialog dialog, CKessetOperator& op) {
    KessetSettings& s = op.settings;
    // An item the host would not enable, show or set leaves the dialog showing another state
    // than the saver's, and a saved scene keeps it: said.
    CDialogLayout layout(dialog);
    std::vector<int> unset;
    const bool known = zrNamesElement(op.sparksElement);
    layout.enable(kKessetAttachItem, known);
    // Must come before the button is set and page is worked out, as both depend on it.
    if (!known) {
        s.attached = 0;
    }
    if (!CStateItem(dialog, kKessetAttachItem).setValue(s.attached ? SAA_TRUE : SAA_FALSE)) {
        unset.push_back(kKessetAttachItem);
    }
    const bool page = s.attached == 0;
    // The page is shown only while detached. The attach item, 11, lies just below the first page
    // item, 12, so it stays visible for detaching again.
    for (int item = kKessetPageFirstItem; item <= kKessetPageItemBound; ++item) {
        SAA_Boolean visible = SAA_FALSE;
        // A number without an item fails the query and is passed over. An item already in the
        // wanted state is not touched.
        if (SAA_dialogitemGetVisibility(dialog, item, &visible) == SAA_SUCCESS &&
            (visible != SAA_FALSE) != page) {
            layout.show(item, page);
        }
    }
    if (!CStateItem(dialog, kKessetTrianglesItem)
             .setValue(s.displayTriangles ? SAA_TRUE : SAA_FALSE)) {
        unset.push_back(kKessetTrianglesItem);
    }
    if (page) {
        enableTriangleOptions(layout, kKessetItems, s.displayTriangles != 0);
    }
    const int collected = op.viewer.selectedTotal();
    // The count is for reading only; its value is still set from here.
    layout.enable(kKessetCollectedItem, false);
    if (!CIntItem(dialog, kKessetCollectedItem).setValue(collected)) {
        unset.push_back(kKessetCollectedItem);
    }
    if (page) {
        layout.enable(kKessetClearItem, collected > 0);
    }
    layout.report(op);
    for (int item : unset) {
        const std::string line = "Can't set dialog item " + std::to_string(item);
        op.showStatus(line.c_str(), SAA_STATUS_WARNING);
    }
}

// ---- Exports --------------------------------------------------------------------------------

ZR_EXPORT SAA_Status setupKesset(SAA_CustomContext ctx) {
    return zrGuarded<displaySetup<KessetHooks>>(ctx);
}
ZR_EXPORT SAA_Status initKesset(SAA_CustomContext ctx) {
    return zrGuarded<displayInit<KessetHooks>>(ctx);
}
ZR_EXPORT SAA_Status updateKesset(SAA_CustomContext ctx) {
    return zrGuarded<displayUpdate<KessetHooks>>(ctx);
}
ZR_EXPORT SAA_Status renderKesset(SAA_CustomContext ctx) {
    return zrGuarded<displayRender<KessetHooks>>(ctx);
}
ZR_EXPORT SAA_Status editKesset(SAA_CustomContext ctx) {
    return zrGuarded<displayEdit<KessetHooks>>(ctx);
}
ZR_EXPORT SAA_Status saveKesset(SAA_CustomContext ctx) {
    return zrGuarded<displaySave<KessetHooks>>(ctx);
}
ZR_EXPORT SAA_Status cleanupKesset(SAA_CustomContext ctx) {
    return zrGuarded<displayCleanup<KessetHooks>>(ctx);
}
