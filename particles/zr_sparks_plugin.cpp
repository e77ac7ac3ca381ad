// ZR_Sparks: the particle system's entry points and dialog callbacks. The operator instance
// lives from setup (or from init when a scene is loaded) to cleanup.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_user_data.h"
#include "particles/zr_sparks_driver.h"
#include "particles/zr_sparks_messages.h"
#include "particles/zr_sparks_operator.h"
#include "saa.h"

namespace {

constexpr const char* kOneInstanceMessage = "Cannot run more than one ZR_Sparks\n";
constexpr const char* kViewerResultMessage = "Can't add viewer as result!";
constexpr const char* kCusvalMessage = "Can't get cusval!";
constexpr const char* kPathTooLongMessage = "The file name is too long!";
constexpr char kFileNameValue[] = "ZRP_FILENAME";

void showVersionLine() {
    zrAnnounceOperator(kSparksOperatorName, kSparksKind, kSparksVersion);
}

// The bound instance, which keeps the context it was last reached by; null, with the entry's
// answer in st, as for every operator.
CSparksOperator* fetch(SAA_CustomContext ctx, SAA_Status& st, SAA_Status whenUnbound) {
    CSparksOperator* op = zrEntryInstance<CSparksOperator>(ctx, st, whenUnbound);
    if (op != nullptr) {
        op->context = ctx;
    }
    return op;
}

template <class Members>
bool hasMemberWithoutId(const Members& members) {
    for (const auto& m : members) {
        if (m && m->id == -1) {
            return true;
        }
    }
    return false;
}

int countSparks(const CSparksOperator& op) {
    int count = 0;
    SAA_cusOperatorGetNbInstances(&op.scene, kSparksKind, kSparksOperatorName, &count);
    return count;
}

// A new instance bound to the context with its icon; null, with nothing bound, when that
// fails.
CSparksOperator* createInstance(SAA_CustomContext ctx) {
    CSparksOperator* op = zrBindNewInstance<CSparksOperator>(ctx, true);
    if (op != nullptr) {
        op->context = ctx;
    }
    return op;
}

int applySparksDialog(SAA_Dialog dialog, int, void* data);
int writeSparksFramesCallback(SAA_Dialog dialog, int, void* data);
int toggleTriangleDisplay(SAA_Dialog dialog, int, void* data);

constexpr ZRCallbackRow kCallbacks[] = {
    {applySparksDialog, {kSparksItemOk, 0}},
    {writeSparksFramesCallback, {kSparksItemWriteFrames, 0}},
    {toggleTriangleDisplay, {kSparksItemTriangleDisplay, 0}},
};

SAA_Status addCallbacks(SAA_Dialog dialog, CSparksOperator* op) {
    return zrAddCallbacks(dialog, kCallbacks, op);
}

// The operator's main dialog is addressed by its context.
SAA_Dialog dialogOf(SAA_CustomContext ctx) {
    return static_cast<SAA_Dialog>(ctx);
}

// ---- Dialog callbacks ------------------------------------------------------------------------

SAA_Status readOutputPath(SAA_Dialog dialog, CSparksOperator& op) {
    int length = 0;
    SAA_Status st = SAA_dialogitemGetStringLength(dialog, kSparksItemOutputPath, &length);
    if (st != SAA_SUCCESS) {
        return st;
    }
    // A path that does not fit would name other files once cut: it is refused.
    if (length < 0 || static_cast<size_t>(length) >= kZRMaxPath) {
        op.showStatus(kPathTooLongMessage, SAA_STATUS_WARNING);
        return SAA_FAILURE;
    }
    char text[kZRMaxPath] = {};
    st = SAA_dialogitemGetStringValue(dialog, kSparksItemOutputPath, length + 1, text);
    if (st != SAA_SUCCESS) {
        return st;
    }
    text[kZRMaxPath - 1] = '\0';
    std::memcpy(op.outputPath, text, sizeof text);
    return SAA_SUCCESS;
}

int applyDialog(SAA_Dialog dialog, CSparksOperator& op) {
    // A read the host refuses keeps the setting as it was, and says so.
    CDialogReader in(dialog);
    const int64_t oldCount = int64_t(op.endFrame) - op.startFrame + 1;
    op.startFrame = in.intValue(kSparksItemStartFrame, op.startFrame);
    const int frames =
        in.intValue(kSparksItemFrameCount,
                    static_cast<int>(std::clamp<int64_t>(oldCount, INT32_MIN, INT32_MAX)));
    const int64_t end =
        frames < 1 ? int64_t(op.startFrame) + 1 : int64_t(op.startFrame) + frames - 1;
    // The limits below refuse an end this far; it is only kept from wrapping.
    op.endFrame = static_cast<int>(std::min<int64_t>(end, INT32_MAX));
    const int substeps = in.intValue(kSparksItemSubsteps, op.substeps);
    op.substeps = substeps < 1 ? 1 : substeps;
    op.collisionIterations = in.intValue(kSparksItemCollisionIterations, op.collisionIterations);
    op.collisionValue = in.floatValue(kSparksItemCollisionValue, op.collisionValue);
    float percentage =
        in.floatValue(kSparksItemEmissionPercentage, op.emissionPercentage * 100.0f) / 100.0f;
    if (percentage > 1.0f) {
        percentage = 1.0f;
    }
    if (!(percentage >= 0.01f)) {
        percentage = 0.01f;
    }
    op.emissionPercentage = percentage;
    op.displayScale = in.floatValue(kSparksItemDisplayScale, op.displayScale);
    op.writeWhileComputing = in.flagValue(kSparksItemWriteWhileComputing, op.writeWhileComputing);
    op.triangleDisplay = in.flagValue(kSparksItemTriangleDisplay, op.triangleDisplay);
    op.negateTriangleOffsets = in.flagValue(kSparksItemNegateOffsets, op.negateTriangleOffsets);
    op.keepDisplayInRender = in.flagValue(kSparksItemKeepInRender, op.keepDisplayInRender);

    const SAA_Status st = readOutputPath(dialog, op);
    if (st != SAA_SUCCESS) {
        return st;
    }
    if (op.pathChanged()) {
        if (op.normaliseOutputPath(false)) {
            SAA_dialogitemSetStringValue(dialog, kSparksItemOutputPath, 0, op.outputPath);
        }
        op.setFrameFileInShader();
    }

    const int step = in.intValue(kSparksItemParticleStep, op.particleStep);
    op.particleStep = step < 1 ? 1 : step;
    const int alpha = in.intValue(kSparksItemAlphaThreshold, op.alphaThreshold);
    op.alphaThreshold = static_cast<uint8_t>(alpha > 255 ? 255 : alpha < 0 ? 0 : alpha);
    in.report(op);

    const bool withinBefore = op.withinLimits();
    op.checkSettingsLimits();
    // Settings brought back inside the limits start the run again.
    const bool simChanged = op.simulationSettingsChanged() || (!withinBefore && op.withinLimits());
    bool reload = false;
    const bool displayChanged = op.displaySettingsChanged(reload);
    if (displayChanged || simChanged || op.dialogMode == 1) {
        op.lastShownFrame = kSparksNoFrame;
        const bool reconfigured = op.configureViewer();
        reload = reconfigured || reload || op.dialogMode == 1;
        if (reload || simChanged) {
            op.openViewer();
        }
    }
    // A freshly set-up operator is reset by its init.
    if ((reload || simChanged) && op.dialogMode != 1) {
        resetSparksSimulation(op);
    }
    op.takeSnapshot();
    op.dialogMode = 0;
    return SAA_SUCCESS;
}

int applySparksDialog(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CSparksOperator>(
        data, [dialog](CSparksOperator& op) -> int { return applyDialog(dialog, op); });
}

int writeSparksFramesCallback(SAA_Dialog, int, void* data) {
    return zrGuardCallback<CSparksOperator>(data, [](CSparksOperator& op) -> int {
        runSparksFrames(op, false, op.startFrame, op.endFrame - op.startFrame + 1);
        return SAA_SUCCESS;
    });
}

int toggleTriangleDisplay(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CSparksOperator>(data, [dialog](CSparksOperator& op) -> int {
        CDialogReader in(dialog);
        op.triangleDisplay = in.flagValue(kSparksItemTriangleDisplay, op.triangleDisplay);
        in.report(op);
        op.updateSparksItemStates(dialog);
        return SAA_SUCCESS;
    });
}

// ---- Entry points ----------------------------------------------------------------------------

SAA_Status setup(SAA_CustomContext ctx) {
    showVersionLine();
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksOperator* op = createInstance(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 1;
    // The process-wide simulation state allows one particle system; this one stays bound
    // and its cleanup deletes it.
    if (countSparks(*op) > 0) {
        op->showStatus(kOneInstanceMessage, SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    const SAA_Dialog dialog = dialogOf(ctx);
    op->updateSparksItemStates(dialog);
    const SAA_Status st = addCallbacks(dialog, op);
    if (st != SAA_SUCCESS) {
        return st;
    }
    op->normaliseOutputPath(true);
    // The item keeps the definition's relative path otherwise, and the OK would take it.
    return SAA_dialogitemSetStringValue(dialog, kSparksItemOutputPath, 0, op->outputPath);
}

SAA_Status initNew(SAA_CustomContext ctx) {
    SAA_Status st = SAA_SUCCESS;
    CSparksOperator* op = fetch(ctx, st, SAA_FAILURE);
    if (op == nullptr) {
        return st;
    }
    op->dialogMode = 0;
    setIntUserData(op->scene, op->icon, ZR_MESSAGE, 0);
    readParticleTypes(*op);
    readSources(*op);
    op->assignMemberIds();
    op->writeMemberLists();
    const SAA_Elem root = op->viewer.rootElement();
    if (SAA_customContextAddResult(ctx, 1, &root) != SAA_SUCCESS) {
        op->showStatus(kViewerResultMessage, SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    if (SAA_customContextAddResult(ctx, 0, &op->icon) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    op->createShader();
    resetSparksSimulation(*op);
    op->dialogMode = 0;
    return SAA_SUCCESS;
}

SAA_Status initLoaded(SAA_CustomContext ctx) {
    showVersionLine();
    CSparksOperator* op = createInstance(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    // The loaded operator counts itself.
    if (countSparks(*op) > 1) {
        op->showStatus(kOneInstanceMessage, SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    op->membersPending = 1;
    if (!op->readSparksData()) {
        return SAA_FAILURE;
    }
    // A stored record outside the limits keeps its settings (a save stores them again) but
    // computes nothing until the dialog brings them inside.
    op->checkSettingsLimits();
    if (op->normaliseOutputPath(false)) {
        SAA_CusvalList values = 0;
        if (SAA_customContextGetCustomValueList(ctx, &values) != SAA_SUCCESS) {
            op->showStatus(kCusvalMessage, SAA_STATUS_ERROR);
        } else {
            SAA_cusvalSetStringValue(&op->scene, values, kFileNameValue, op->outputPath);
        }
        op->setFrameFileInShader();
    }
    SAA_Elem results[2];
    const SAA_Status st = SAA_customContextGetResults(ctx, 2, results);
    if (st != SAA_SUCCESS) {
        return st;
    }
    op->configureViewer();
    op->viewer.attachRoot(results[1]);
    op->openViewer();
    resetSparksSimulation(*op);
    // The first confirmation of the reopened dialog compares against the loaded settings.
    op->takeSnapshot();
    op->dialogMode = 0;
    return SAA_SUCCESS;
}

SAA_Status init(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    int state = 0;
    const SAA_Status st = SAA_customContextGetState(ctx, &state);
    if (st != SAA_SUCCESS) {
        return st;
    }
    return state == 0 ? initNew(ctx) : initLoaded(ctx);
}

SAA_Status update(SAA_CustomContext ctx) {
    int index = 0;
    SAA_Status st = SAA_customContextGetCurrentResult(ctx, &index);
    if (st != SAA_SUCCESS) {
        return st;
    }
    if (index > 0) {
        return SAA_SUCCESS;
    }
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksOperator* op = fetch(ctx, st, SAA_FAILURE);
    if (op == nullptr) {
        return st;
    }
    if (op->busy) {
        return SAA_SUCCESS;
    }
    // Cleared on every way out, an escaping exception included: a mark left set would make
    // every later update return at once until the scene is loaded again.
    struct BusyMark {
        uint8_t& mark;
        explicit BusyMark(uint8_t& m) : mark(m) { mark = 1; }
        ~BusyMark() { mark = 0; }
        BusyMark(const BusyMark&) = delete;
        BusyMark& operator=(const BusyMark&) = delete;
    } busyMark(op->busy);
    if (op->membersPending) {
        op->membersPending = 0;
        readParticleTypes(*op);
        readSources(*op);
        // A member announced in a message that was lost has no id yet.
        if (hasMemberWithoutId(op->particleTypes) || hasMemberWithoutId(op->sources)) {
            op->assignMemberIds();
        }
        op->writeMemberLists();
        if (!op->framesKept) {
            resetSparksSimulation(*op);
        }
    }
    // The mailbox is always there: a read the host refuses leaves the message in it, where the
    // next member's message would replace it.
    MailboxMessage message;
    if (!op->readMessage(message)) {
        if (op->lastComputedFrame != kSparksNoFrame) {
            op->framesKept = 1;
        }
        op->showStatus(
            op->framesKept ? kSparksUnreadMailboxKeptMessage : kSparksUnreadMailboxMessage,
            SAA_STATUS_WARNING);
        op->membersPending = 1;
        // A mailbox the host no longer has is made again, or no update could read it.
        int size = 0;
        if (SAA_elementGetUserDataSize(&op->scene, &op->icon, ZR_MESSAGE, &size) != SAA_SUCCESS) {
            setIntUserData(op->scene, op->icon, ZR_MESSAGE, 0);
        }
    } else if (message.code != MSG_NONE) {
        dispatchSparksMessage(*op, message);
    }
    if (op->scalingChanged() && op->lastComputedFrame != kSparksNoFrame) {
        resetSparksSimulation(*op);
    }
    // Frames computed from members or tables read in part would be written wrong: the next
    // update reads again. Refused again, the run computes from what it read, as said, rather
    // than never.
    if (op->membersPending) {
        if (!op->readRetried) {
            op->readRetried = 1;
            return SAA_SUCCESS;
        }
        op->membersPending = 0;
    }
    int frame = 0;
    st = SAA_sceneGetPlayCtrlCurrentFrame(&op->scene, &frame);
    if (st != SAA_SUCCESS) {
        return st;
    }
    advanceToFrame(*op, frame);
    if (!op->membersPending) {
        op->readRetried = 0;
    }
    return SAA_SUCCESS;
}

SAA_Status render(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrRenderEntry<CSparksOperator, ZRRenderFrame::Read>(
        ctx,
        [](CSparksOperator& op) {
            op.setQuiet(true);
            if (!(op.triangleDisplay && op.keepDisplayInRender)) {
                op.viewer.suspend(true);
            }
        },
        [](CSparksOperator& op) {
            op.setQuiet(false);
            op.viewer.resume();
        });
}

SAA_Status edit(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    SAA_Status st = SAA_SUCCESS;
    CSparksOperator* op = fetch(ctx, st, SAA_FAILURE);
    if (op == nullptr) {
        return st;
    }
    op->dialogMode = 2;
    const SAA_Dialog dialog = dialogOf(ctx);
    op->updateSparksItemStates(dialog);
    return addCallbacks(dialog, op);
}

// The obstacle record is the saved scene's only.
SAA_Status save(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrSaveEntry<CSparksOperator>(ctx, ZR_KS_OBSTACLE, [ctx](CSparksOperator& op) {
        op.context = ctx;
        return op.writeSparksData();
    });
}

// Also when the host cannot give the instance back: what setup or init made is freed.
SAA_Status cleanup(SAA_CustomContext ctx) {
    return zrCleanupEntry<CSparksOperator>(ctx, [ctx](CSparksOperator& op) {
        setIntUserData(op.scene, op.icon, ZR_KS_CLEANED, 1);
        int results = 0;
        if (SAA_customContextGetNbResults(ctx, &results) == SAA_SUCCESS && results == 2) {
            op.viewer.deleteChildren(false);
        }
        return SAA_SUCCESS;
    });
}

}  // namespace

ZR_EXPORT SAA_Status setupSparks(SAA_CustomContext ctx) {
    return zrGuarded<setup>(ctx);
}
ZR_EXPORT SAA_Status initSparks(SAA_CustomContext ctx) {
    return zrGuarded<init>(ctx);
}
ZR_EXPORT SAA_Status updateSparks(SAA_CustomContext ctx) {
    return zrGuarded<update>(ctx);
}
ZR_EXPORT SAA_Status renderSparks(SAA_CustomContext ctx) {
    return zrGuarded<render>(ctx);
}
ZR_EXPORT SAA_Status editSparks(SAA_CustomContext ctx) {
    return zrGuarded<edit>(ctx);
}
ZR_EXPORT SAA_Status saveSparks(SAA_CustomContext ctx) {
    return zrGuarded<save>(ctx);
}
ZR_EXPORT SAA_Status cleanupSparks(SAA_CustomContext ctx) {
    return zrGuarded<cleanup>(ctx);
}
