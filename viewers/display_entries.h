// What the two stored-frame operators (the viewer and the frame saver) do alike: their entry
// points, the settings record on the icon, and the dialog reads both dialogs share. Each
// operator gives its differences as a hooks struct H:
//   using Op;  kName, kModule, kVersion, kDataKey, kPathItem, kNoFrame, kRenderFrame;
//   prepareDialog(Op&), updateDialogState(SAA_Dialog, Op&), addCallbacks(SAA_Dialog, Op&),
//   readData(Op&), writeData(Op&), configureLoaded(Op&), openLoaded(Op&), busy(const Op&),
//   showFrame(Op&, int), resumeDisplay(Op&), release(Op&).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "framework/zr_bytes.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_file_io.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_user_data.h"
#include "framework/zr_viewer.h"
#include "saa.h"
#include "viewers/viewer_paths.h"

constexpr const char* kDisplayShowFailed = "Cannot show frame! Check if file exists!";
constexpr const char* kDisplayNoUserData = "Can't allocate memory and read user data";
constexpr const char* kDisplayNoMemory = "Allocation Problem in User Data";
constexpr const char* kDisplayPathTooLong = "Path too long! A path has at most 259 characters.";

// The dialog items both operators have, by their numbers in each dialog.
struct DisplayItemIds {
    int start, end, step, offset, size;
    int triangles, flip, cache, colours, sizes, renderVisible;
    int alpha;
};

// The frame could not be shown; a second line names the file and the system's reason when
// reading it was the cause.
inline void showDisplayFailed(CZRContext& op) {
    op.showStatus(kDisplayShowFailed, SAA_STATUS_ERROR);
    if (zrHasFileError()) {
        op.showStatus(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
    }
}

// The options that only apply to triangles follow the triangle switch.
inline void enableTriangleOptions(CDialogLayout& layout, const DisplayItemIds& ids,
                                  bool triangles) {
    for (int item : {ids.flip, ids.colours, ids.sizes, ids.size, ids.renderVisible}) {
        layout.enable(item, triangles);
    }
}

// The frame range, its offset and the display size; an end before the start is the start,
// a step below 1 is 1.
template <class Settings>
void readFrameRange(CDialogReader& in, const DisplayItemIds& ids, Settings& s) {
    s.startFrame = in.intValue(ids.start, s.startFrame);
    s.endFrame = in.intValue(ids.end, s.endFrame);
    if (s.endFrame < s.startFrame) {
        s.endFrame = s.startFrame;
    }
    s.frameStep = in.intValue(ids.step, s.frameStep);
    if (s.frameStep < 1) {
        s.frameStep = 1;
    }
    s.frameOffset = in.intValue(ids.offset, s.frameOffset);
    s.displaySize = in.floatValue(ids.size, s.displaySize);
}

template <class Settings>
void readDisplaySwitches(CDialogReader& in, const DisplayItemIds& ids, Settings& s) {
    s.displayTriangles = in.flagValue(ids.triangles, s.displayTriangles);
    s.displayFlipSize = in.flagValue(ids.flip, s.displayFlipSize);
    s.displayCache = in.flagValue(ids.cache, s.displayCache);
    s.displayColours = in.flagValue(ids.colours, s.displayColours);
    s.displaySizes = in.flagValue(ids.sizes, s.displaySizes);
}

// The alpha threshold, held to 0..255.
template <class Settings>
void readAlphaThreshold(CDialogReader& in, const DisplayItemIds& ids, Settings& s) {
    const int alpha = in.intValue(ids.alpha, s.alphaThreshold);
    s.alphaThreshold = static_cast<uint8_t>(alpha > 255 ? 255 : alpha < 0 ? 0 : alpha);
}

// Settings that change only how the stored frames are shown.
template <class Settings>
bool displayOptionsDiffer(const Settings& a, const Settings& b) {
    return a.frameOffset != b.frameOffset || a.displayTriangles != b.displayTriangles ||
           a.displayCache != b.displayCache || a.displayColours != b.displayColours ||
           a.displaySizes != b.displaySizes || a.displayFlipSize != b.displayFlipSize ||
           a.displaySize != b.displaySize;
}

// The viewer flags the settings' switches set.
template <class Settings>
int displaySwitchFlags(const Settings& s) {
    return (s.displayColours ? kViewerColours : 0) | (s.displaySizes ? kViewerSizes : 0) |
           (s.displayFlipSize ? kViewerFlipSize : 0);
}

// Stores encode()'s record under key on the icon; false when memory is short (said) or the
// host refuses the record, which would lose the settings with the next load.
template <class Encode>
bool storeDisplayRecord(CZRContext& op, const char* key, Encode&& encode) {
    std::vector<uint8_t> record;
    try {
        record = encode();
    } catch (const std::bad_alloc&) {
        op.showStatus(kDisplayNoMemory, SAA_STATUS_INFO);
        return false;
    }
    // The host takes the buffer and releases it with free().
    void* buffer = std::malloc(record.size());
    if (buffer == nullptr) {
        op.showStatus(kDisplayNoMemory, SAA_STATUS_INFO);
        return false;
    }
    std::memcpy(buffer, record.data(), record.size());
    int existing = 0;
    if (SAA_elementGetUserDataSize(&op.scene, &op.icon, key, &existing) == SAA_SUCCESS) {
        SAA_elementDestroyUserData(&op.scene, &op.icon, key);
    }
    return SAA_elementSetUserData(&op.scene, &op.icon, key, static_cast<int>(record.size()), 0,
                                  buffer) == SAA_SUCCESS;
}

// Reads the record under key through decode(data, size, order); false, said, when it is
// missing, empty or not a whole record.
template <class Decode>
bool readDisplayRecord(CZRContext& op, const char* key, Decode&& decode) {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(op.scene, op.icon, foreign, block, key) || block.empty() ||
        !decode(block.data(), block.size(), zrBlockOrder(foreign))) {
        op.showStatus(kDisplayNoUserData, SAA_STATUS_ERROR);
        return false;
    }
    return true;
}

// ---- Entry points ---------------------------------------------------------------------------

template <class H>
SAA_Status displaySetup(SAA_CustomContext ctx) {
    using Op = typename H::Op;
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    zrAnnounceOperator(H::kName, H::kModule, H::kVersion);
    Op* op = zrBindNewInstance<Op>(ctx, true);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 1;
    H::prepareDialog(*op);
    H::updateDialogState(ctx, *op);
    const SAA_Status status = H::addCallbacks(ctx, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    showDefaultSequencePath(ctx, H::kPathItem);
    return SAA_SUCCESS;
}

template <class H>
SAA_Status displayInit(SAA_CustomContext ctx) {
    using Op = typename H::Op;
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    int state = 0;
    SAA_Status status = SAA_customContextGetState(ctx, &state);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (state == SAA_STATE_INIT_NEW) {
        Op* op = zrEntryInstance<Op>(ctx, status);
        if (op == nullptr) {
            return status;
        }
        op->dialogMode = 0;
        const SAA_Elem& root = op->viewer.rootElement();
        return SAA_customContextSetResult(ctx, 0, &root) == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
    }

    // A loaded scene: the operator is rebuilt from its record and adopts its old root null,
    // whose children stay the display's models.
    zrAnnounceOperator(H::kName, H::kModule, H::kVersion);
    Op* op = zrBindNewInstance<Op>(ctx, true);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    if (!H::readData(*op)) {
        return SAA_FAILURE;
    }
    SAA_Elem root = zrNoElement();
    status = SAA_customContextGetResults(ctx, 1, &root);
    if (status != SAA_SUCCESS) {
        return status;
    }
    H::configureLoaded(*op);
    op->viewer.attachRoot(root);
    H::openLoaded(*op);
    op->lastShownFrame = H::kNoFrame;
    op->snapshot = op->settings;
    op->dialogMode = 0;
    return SAA_SUCCESS;
}

template <class H>
SAA_Status displayUpdate(SAA_CustomContext ctx) {
    using Op = typename H::Op;
    int index = 0;
    SAA_Status status = SAA_customContextGetCurrentResult(ctx, &index);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (index > 0) {
        return SAA_SUCCESS;
    }
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    Op* op = zrEntryInstance<Op>(ctx, status);
    if (op == nullptr) {
        return status;
    }
    if (H::busy(*op)) {
        return SAA_SUCCESS;
    }
    int frame = 0;
    status = SAA_sceneGetPlayCtrlCurrentFrame(&op->scene, &frame);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (frame != op->lastShownFrame) {
        H::showFrame(*op, frame);
    }
    return SAA_SUCCESS;
}

template <class H>
SAA_Status displayRender(SAA_CustomContext ctx) {
    using Op = typename H::Op;
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrRenderEntry<Op, H::kRenderFrame>(
        ctx,
        [](Op& op) {
            if (!op.settings.renderVisible) {
                op.viewer.suspend(true);
            }
        },
        [](Op& op) {
            H::resumeDisplay(op);
            // Frames rendered while hidden were not built: the next update shows the frame of
            // the scene as it is then.
            op.lastShownFrame = H::kNoFrame;
        });
}

template <class H>
SAA_Status displayEdit(SAA_CustomContext ctx) {
    using Op = typename H::Op;
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    SAA_Status status = SAA_SUCCESS;
    Op* op = zrEntryInstance<Op>(ctx, status);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 2;
    H::prepareDialog(*op);
    H::updateDialogState(ctx, *op);
    return H::addCallbacks(ctx, *op);
}

template <class H>
SAA_Status displayCleanup(SAA_CustomContext ctx) {
    using Op = typename H::Op;
    return zrCleanupEntry<Op>(ctx, [ctx](Op& op) {
        H::release(op);
        int results = 0;
        // The root null stays: it is the operator's result, and goes with the operator's
        // element.
        if (SAA_customContextGetNbResults(ctx, &results) == SAA_SUCCESS && results == 1) {
            op.viewer.deleteChildren(false);
        }
        return SAA_SUCCESS;
    });
}

// The settings record is written for the saved scene only.
template <class H>
SAA_Status displaySave(SAA_CustomContext ctx) {
    using Op = typename H::Op;
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrSaveEntry<Op>(ctx, H::kDataKey, [](Op& op) { return H::writeData(op); });
}
