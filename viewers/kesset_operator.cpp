#include "viewers/kesset_operator.h"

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
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"
#include "viewers/viewer_paths.h"

namespace {

constexpr const char* kOperatorName = "ZR_Kesset";
constexpr const char* kModuleName = "Actor";
constexpr const char* kVersion = "1.00";
constexpr const char* kShowFailed = "Cannot show frame! Check if file exists!";
constexpr const char* kNoUserData = "Can't allocate memory and read user data";
constexpr const char* kNoMemory = "Allocation Problem in User Data";
constexpr const char* kPathTooLong = "Path too long! A path has at most 259 characters.";
constexpr const char* kNoCurrentFrame = "Cannot read the current frame";
constexpr const char* kDisplayKept =
    "Cannot remove the display models: they are shown and saved with their edits";
constexpr const char* kNotCollected = "Cannot read the tagged particles: nothing is collected";

// The frame could not be shown; a second line names the file and the system's reason when
// reading it was the cause.
template <class Op>
void showFailed(Op& op) {
    op.showStatus(kShowFailed, SAA_STATUS_ERROR);
    if (zrHasFileError()) {
        op.showStatus(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
    }
}

void announce() {
    char line[128];
    std::snprintf(line, sizeof line, "Name: %s, Module: %s, Version: %s", kOperatorName,
                  kModuleName, kVersion);
    SAA_statusBarSet(line, SAA_STATUS_INFO);
}

SAA_Status fetchOperator(SAA_CustomContext ctx, CKessetOperator*& op) {
    op = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op = static_cast<CKessetOperator*>(data);
    return SAA_SUCCESS;
}

CKessetOperator* bindNewOperator(SAA_CustomContext ctx) {
    auto* op = new (std::nothrow) CKessetOperator;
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
    for (int item : {kKessetFlipItem, kKessetColoursItem, kKessetSizesItem, kKessetSizeItem,
                     kKessetRenderVisibleItem}) {
        layout.enable(item, triangles);
    }
}

// An item the host would not enable is one the artist cannot set: said.
void enableTriangleOptions(SAA_Dialog dialog, CKessetOperator& op, bool triangles) {
    CDialogLayout layout(dialog);
    enableTriangleOptions(layout, triangles);
    layout.report(op);
}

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
    try {
        auto& op = *static_cast<CKessetOperator*>(data);
        KessetSettings& s = op.settings;
        // A read the host refuses keeps the setting as it was, and says so.
        CDialogReader in(dialog);
        s.startFrame = in.intValue(kKessetStartItem, s.startFrame);
        s.endFrame = in.intValue(kKessetEndItem, s.endFrame);
        if (s.endFrame < s.startFrame) {
            s.endFrame = s.startFrame;
        }
        s.frameStep = in.intValue(kKessetStepItem, s.frameStep);
        if (s.frameStep < 1) {
            s.frameStep = 1;
        }
        s.frameOffset = in.intValue(kKessetOffsetItem, s.frameOffset);
        s.displaySize = in.floatValue(kKessetSizeItem, s.displaySize);
        s.attached = in.flagValue(kKessetAttachItem, s.attached);
        s.displayTriangles = in.flagValue(kKessetTrianglesItem, s.displayTriangles);
        s.displayFlipSize = in.flagValue(kKessetFlipItem, s.displayFlipSize);
        s.displayCache = in.flagValue(kKessetCacheItem, s.displayCache);
        s.displayColours = in.flagValue(kKessetColoursItem, s.displayColours);
        s.displaySizes = in.flagValue(kKessetSizesItem, s.displaySizes);
        s.renderVisible = in.flagValue(kKessetRenderVisibleItem, s.renderVisible);
        for (auto [item, path] : {std::pair<int, std::string*>{kKessetPathItem, &s.sequencePath},
                                  {kKessetOutputItem, &s.outputBase}}) {
            if (in.textValue(item, *path, kKessetPathSize) == CDialogReader::TextRead::TooLong) {
                op.showStatus(kPathTooLong, SAA_STATUS_ERROR);
            }
        }

        if (s.displayStep < 1) {
            s.displayStep = 1;
        }
        const int alpha = in.intValue(kKessetAlphaItem, s.alphaThreshold);
        s.alphaThreshold = static_cast<uint8_t>(alpha > 255 ? 255 : alpha < 0 ? 0 : alpha);
        in.report(op);

        const bool sequenceChanged = op.kessetSequenceChanged();
        if (op.kessetDisplayOptionsChanged() || sequenceChanged || op.dialogMode == 1) {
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
            op.lastShownFrame = kKessetNoFrame;
        }
        op.saveKessetSnapshot();
        op.dialogMode = 0;
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

int onKessetItemChanged(SAA_Dialog dialog, int item, void* data) {
    try {
        auto& op = *static_cast<CKessetOperator*>(data);
        KessetSettings& s = op.settings;
        if (item == kKessetAttachItem) {
            s.attached = CStateItem(dialog, item).value() != 0 ? 1 : 0;
            if (s.attached == 0) {
                op.detachKesset();
            } else if (!op.attachKesset()) {
                s.attached = 0;
            }
            updateKessetDialogState(dialog, op);
        } else if (item == kKessetPathItem) {
            // The collected ids belong to the old sequence.
            op.viewer.clearSelection();
            updateKessetDialogState(dialog, op);
        }
        if (item == kKessetAttachItem || item == kKessetTrianglesItem) {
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
    } catch (...) {
        return SAA_FAILURE;
    }
}

int onCollectTagged(SAA_Dialog dialog, int, void* data) {
    try {
        auto& op = *static_cast<CKessetOperator*>(data);
        // Saved frames would keep every particle while the artist counts on the tagged ones.
        if (!op.viewer.collectSelection()) {
            op.showStatus(kNotCollected, SAA_STATUS_WARNING);
        }
        updateKessetDialogState(dialog, op);
        showCurrentFrame(op);
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

int onClearCollected(SAA_Dialog dialog, int, void* data) {
    try {
        auto& op = *static_cast<CKessetOperator*>(data);
        op.viewer.clearSelection();
        updateKessetDialogState(dialog, op);
        showCurrentFrame(op);
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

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
        saveFailed(op, s.startFrame);
        SAA_dialogitemSetFloatValue(dialog, SAA_PROGRESS_PERCENT_ITEM, 100.0f);
        return;
    }
    const int step = s.frameStep < 1 ? 1 : s.frameStep;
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
        op.busy = 1;
        const SAA_Status moved = SAA_sceneSetPlayCtrlCurrentFrame(&op.scene, frame);
        op.busy = 0;
        zrClearFileError();
        // The meshes saved are the frame's only once the scene stands at it and the display
        // shows it; otherwise they hold the frame before.
        if (moved != SAA_SUCCESS || !op.viewer.showFrame(frame, true, nullptr) ||
            !op.viewer.saveEditedFrame(s.outputBase.c_str(), frame, nullptr)) {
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
    try {
        auto& op = *static_cast<CKessetOperator*>(data);
        if (op.settings.attached) {
            op.requestRerunFrames();
            return SAA_SUCCESS;
        }
        const bool triangles = op.settings.displayTriangles != 0;
        // One vertex per particle while saving.
        if (triangles) {
            op.viewer.setDisplayMode(kViewerPoints);
        }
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
    } catch (...) {
        return SAA_FAILURE;
    }
}

struct CallbackRow {
    SAA_DialogCallback callback;
    int items[11];
};

const CallbackRow kKessetCallbacks[] = {
    {onClearCollected, {kKessetClearItem, 0}},
    {onCollectTagged, {kKessetCollectItem, 0}},
    {onSaveFrames, {kKessetSaveItem, 0}},
    {onKessetItemChanged,
     {kKessetAttachItem, kKessetOffsetItem, kKessetTrianglesItem, kKessetFlipItem, kKessetPathItem,
      kKessetOutputItem, kKessetSizeItem, kKessetColoursItem, kKessetSizesItem, kKessetAlphaItem,
      0}},
    {applyKessetDialog, {kKessetOkItem, 0}},
};

SAA_Status registerCallbacks(SAA_Dialog dialog, CKessetOperator& op) {
    SAA_Status status = SAA_SUCCESS;
    for (const CallbackRow& row : kKessetCallbacks) {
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
    CKessetOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 1;
    op->findSparks();
    updateKessetDialogState(ctx, *op);
    const SAA_Status status = registerCallbacks(ctx, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    showDefaultSequencePath(ctx, kKessetPathItem);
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
        CKessetOperator* op = nullptr;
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

    // A loaded scene: the operator is rebuilt from its record and adopts its old root null,
    // whose children, possibly moved by the artist, stay the display's meshes.
    announce();
    CKessetOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    if (!op->readKessetData()) {
        return SAA_FAILURE;
    }
    SAA_Elem root = zrNoElement();
    status = SAA_customContextGetResults(ctx, 1, &root);
    if (status != SAA_SUCCESS) {
        return status;
    }
    const KessetSettings& s = op->settings;
    op->viewer.configure(op->scene, s.displayCache, s.displayStep, s.alphaThreshold,
                         s.displayTriangles ? kViewerTriangles : kViewerPoints, op->kessetFlags(),
                         s.displaySize);
    op->viewer.setFrameOffset(s.frameOffset);
    op->viewer.attachRoot(root);
    op->viewer.open(s.sequencePath.c_str(), kViewerSourceFrameFiles, s.startFrame, s.endFrame,
                    s.frameStep);
    op->lastShownFrame = kKessetNoFrame;
    op->saveKessetSnapshot();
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
    CKessetOperator* op = nullptr;
    status = fetchOperator(ctx, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    // The save loop moves the scene frame itself and shows each frame as it goes.
    if (op->busy) {
        return SAA_SUCCESS;
    }
    int frame = 0;
    status = SAA_sceneGetPlayCtrlCurrentFrame(&op->scene, &frame);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (frame != op->lastShownFrame) {
        op->showKessetFrame(frame);
    }
    return SAA_SUCCESS;
}

SAA_Status render(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CKessetOperator* op = nullptr;
    SAA_Status status = fetchOperator(ctx, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (op == nullptr) {
        return SAA_FAILURE;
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
        op->viewer.resume();
        op->lastShownFrame = kKessetNoFrame;
    }
    return SAA_SUCCESS;
}

SAA_Status edit(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CKessetOperator* op = nullptr;
    const SAA_Status status = fetchOperator(ctx, op);
    if (status != SAA_SUCCESS || op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 2;
    op->findSparks();
    updateKessetDialogState(ctx, *op);
    return registerCallbacks(ctx, *op);
}

SAA_Status cleanup(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what setup or init made is freed.
    CKessetOperator* op = zrCleanupInstance<CKessetOperator>(ctx);
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    // A particle system left marked as attached would refuse every later frame saver.
    if (op->settings.attached) {
        op->detachKesset();
    }
    int results = 0;
    if (SAA_customContextGetNbResults(ctx, &results) == SAA_SUCCESS && results == 1) {
        op->viewer.deleteChildren(false);
    }
    delete op;
    SAA_customContextSetInstanceData(ctx, nullptr);
    return SAA_SUCCESS;
}

SAA_Status save(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CKessetOperator* op = nullptr;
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
        return op->writeKessetData() ? SAA_SUCCESS : SAA_FAILURE;
    }
    if (state == SAA_STATE_SAVE_AFTER) {
        int size = 0;
        if (SAA_elementGetUserDataSize(&op->scene, &op->icon, kKessetDataKey, &size) ==
                SAA_SUCCESS &&
            size > 0) {
            SAA_elementDestroyUserData(&op->scene, &op->icon, kKessetDataKey);
        }
    }
    return SAA_SUCCESS;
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

// ---- CKessetOperator ------------------------------------------------------------------------

CKessetOperator::CKessetOperator() : sparksElement(zrNoElement()) {}

bool CKessetOperator::kessetDisplayOptionsChanged() const {
    const KessetSettings& a = settings;
    const KessetSettings& b = snapshot;
    return a.frameOffset != b.frameOffset || a.displayTriangles != b.displayTriangles ||
           a.displayCache != b.displayCache || a.displayColours != b.displayColours ||
           a.displaySizes != b.displaySizes || a.displayFlipSize != b.displayFlipSize ||
           a.displaySize != b.displaySize;
}

bool CKessetOperator::kessetSequenceChanged() const {
    const KessetSettings& a = settings;
    const KessetSettings& b = snapshot;
    return a.startFrame != b.startFrame || a.endFrame != b.endFrame || a.frameStep != b.frameStep ||
           a.alphaThreshold != b.alphaThreshold || a.displayStep != b.displayStep ||
           a.sequencePath != b.sequencePath || a.outputBase != b.outputBase;
}

int CKessetOperator::kessetFlags() const {
    // Child transforms are never reset: they are the artist's edits that a save writes out.
    return kViewerIds | (settings.displayColours ? kViewerColours : 0) |
           (settings.displaySizes ? kViewerSizes : 0) |
           (settings.displayFlipSize ? kViewerFlipSize : 0);
}

bool CKessetOperator::showKessetFrame(int frame) {
    if (settings.attached) {
        return true;
    }
    zrClearFileError();
    const bool shown = viewer.showFrame(frame, true, nullptr);
    if (!shown) {
        showFailed(*this);
    }
    lastShownFrame = frame;
    return shown;
}

bool CKessetOperator::findSparks() {
    findSparksElement(0, scene, sparksElement);
    return zrNamesElement(sparksElement);
}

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
    SAA_updatelistEvalElement(&scene, &sparksElement, 0.0f);
    return true;
}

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
    std::vector<uint8_t> record;
    try {
        record = encodeKessetData(settings, kZRNativeOrder);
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
    if (SAA_elementGetUserDataSize(&scene, &icon, kKessetDataKey, &existing) == SAA_SUCCESS) {
        SAA_elementDestroyUserData(&scene, &icon, kKessetDataKey);
    }
    // A record the host refused would lose the settings with the next load: say so.
    return SAA_elementSetUserData(&scene, &icon, kKessetDataKey, static_cast<int>(record.size()), 0,
                                  buffer) == SAA_SUCCESS;
}

bool CKessetOperator::readKessetData() {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(scene, icon, foreign, block, kKessetDataKey) || block.empty() ||
        !decodeKessetData(block.data(), block.size(), zrBlockOrder(foreign), settings)) {
        showStatus(kNoUserData, SAA_STATUS_ERROR);
        return false;
    }
    return true;
}

void updateKessetDialogState(SAA_Dialog dialog, CKessetOperator& op) {
    KessetSettings& s = op.settings;
    // An item the host would not enable, show or set leaves the dialog showing another state
    // than the saver's, and a saved scene keeps it: said.
    CDialogLayout layout(dialog);
    std::vector<int> unset;
    const bool known = zrNamesElement(op.sparksElement);
    layout.enable(kKessetAttachItem, known);
    if (!known) {
        s.attached = 0;
    }
    if (!CStateItem(dialog, kKessetAttachItem).setValue(s.attached ? SAA_TRUE : SAA_FALSE)) {
        unset.push_back(kKessetAttachItem);
    }
    const bool page = s.attached == 0;
    for (int item = kKessetPageFirstItem; item <= kKessetPageItemBound; ++item) {
        SAA_Boolean visible = SAA_FALSE;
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
        enableTriangleOptions(layout, s.displayTriangles != 0);
    }
    const int collected = op.viewer.selectedTotal();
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
    return guarded<setup>(ctx);
}
ZR_EXPORT SAA_Status initKesset(SAA_CustomContext ctx) {
    return guarded<init>(ctx);
}
ZR_EXPORT SAA_Status updateKesset(SAA_CustomContext ctx) {
    return guarded<update>(ctx);
}
ZR_EXPORT SAA_Status renderKesset(SAA_CustomContext ctx) {
    return guarded<render>(ctx);
}
ZR_EXPORT SAA_Status editKesset(SAA_CustomContext ctx) {
    return guarded<edit>(ctx);
}
ZR_EXPORT SAA_Status saveKesset(SAA_CustomContext ctx) {
    return guarded<save>(ctx);
}
ZR_EXPORT SAA_Status cleanupKesset(SAA_CustomContext ctx) {
    return guarded<cleanup>(ctx);
}
