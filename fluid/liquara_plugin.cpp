#include "fluid/liquara_plugin.h"
#include "fluid/fluid_limits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fluid/fluid_frame_file.h"
#include "fluid/fluid_frame_step.h"
#include "fluid/fluid_membership.h"
#include "fluid/fluid_parameters.h"
#include "fluid/fluid_scene_objects.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_user_data.h"
#include "obstacles/zr_obstacle.h"

namespace {

constexpr const char* kModuleName = "Actor";
constexpr const char* kVersion = "1.01";
constexpr const char* kCourantCurve = "SIMULATION_INV_COURANT";
constexpr int kRestartItem = 50;
constexpr int kOutputPathItem = 21;
constexpr int kDisplayFlags = 0x07;
constexpr int kDisplayFlipFlag = 0x08;
constexpr int kFrameFileMode = 1;

void announce() {
    zrAnnounceOperator(kLiquaraOperatorName, kModuleName, kVersion);
}

// The solver state is process-wide and members bind to the first fluid operator found, so a
// scene holds at most one. A refused instance is deleted at once and unbound.
bool refusedAsSecond(SAA_CustomContext ctx, CLiquaraOperator*& op, int allowed) {
    int count = 0;
    if (SAA_cusOperatorGetNbInstances(&op->scene, kLiquaraOperatorKind, kLiquaraOperatorName,
                                      &count) != SAA_SUCCESS) {
        count = 0;
    }
    if (count <= allowed) {
        return false;
    }
    op->showStatus(kLiquaraSecondInstance, SAA_STATUS_ERROR);
    // Deleted only once the host lets go of it; otherwise the cleanup that follows the
    // refusal finds and frees it, rather than a freed one.
    if (SAA_customContextSetInstanceData(ctx, nullptr) == SAA_SUCCESS) {
        delete op;
    }
    op = nullptr;
    return true;
}

const ZRCallbackRow kLiquaraCallbacks[] = {
    {applyLiquaraDialog, {1, 0}},
    {cancelLiquaraDialog, {2, 0}},
    {onDisplayModeItem, {30, 0}},
    {restartFromFrameFile, {kRestartItem, 0}},
};

SAA_Status registerCallbacks(SAA_Dialog dialog, CLiquaraOperator& op) {
    return zrAddCallbacks(dialog, kLiquaraCallbacks, &op);
}

void installActions() {
    LiquaraDialogActions actions;
    actions.resetSimulation = [](CLiquaraOperator& op) { collectSceneObjects(op); };
    actions.updateShaderFilename = [](CLiquaraOperator& op) { updateShaderFilename(op); };
    setLiquaraDialogActions(actions);
}

// Whether the operator's animated values include the curve: a curve the host gives no record
// of is absent only when its list of animated values leaves it out. False when the host
// refuses the list.
bool listsAnimatedValue(const CLiquaraOperator& op, const char* curve, bool& listed) {
    int count = 0;
    if (SAA_cusOperatorGetNbFcurves(&op.scene, &op.icon, &count) != SAA_SUCCESS || count < 0) {
        return false;
    }
    listed = false;
    if (count == 0) {
        return true;
    }
    std::vector<int> lengths(static_cast<size_t>(count), 0);
    if (SAA_cusOperatorGetFcurveNameLengths(&op.scene, &op.icon, count, lengths.data()) !=
        SAA_SUCCESS) {
        return false;
    }
    std::vector<std::string> names;
    std::vector<char*> pointers;
    for (int length : lengths) {
        names.emplace_back(static_cast<size_t>(length < 0 ? 0 : length) + 1, '\0');
    }
    for (std::string& n : names) {
        pointers.push_back(&n[0]);
    }
    if (SAA_cusOperatorGetFcurveNames(&op.scene, &op.icon, count, pointers.data()) != SAA_SUCCESS) {
        return false;
    }
    for (const char* n : pointers) {
        listed = listed || std::strcmp(n, curve) == 0;
    }
    return true;
}

constexpr uint8_t kCourantCurveUnknown = 2;

// Whether the inverse Courant number has a curve. A query the host refuses is no curve-less
// number: the frames would take the static value where the artist animated it, so the
// answer stays open, is said, and is asked for again before the next frame.
SAA_Status findCourantCurve(CLiquaraOperator& op) {
    SAA_Elem curve = zrNoElement();
    SAA_Boolean valid = SAA_FALSE;
    SAA_Status status = SAA_cusOperatorFcurveGet(&op.scene, &op.icon, kCourantCurve, &curve);
    bool listed = true;
    if (status == SAA_SUCCESS) {
        status = SAA_elementIsValid(&op.scene, &curve, &valid);
    } else if (listsAnimatedValue(op, kCourantCurve, listed) && !listed) {
        // The number has no curve: it is the dialog's.
        op.courantAnimated = 0;
        return SAA_SUCCESS;
    }
    if (status != SAA_SUCCESS) {
        op.courantAnimated = kCourantCurveUnknown;
        op.showStatus(
            "Cannot read the curve SIMULATION_INV_COURANT: no frame is computed until it "
            "can be read",
            SAA_STATUS_WARNING);
        return status;
    }
    op.courantAnimated = valid ? 1 : 0;
    return status;
}

int courantCurveChanged(SAA_CustomContext /*ctx*/, void* data) {
    return zrGuardCallback<CLiquaraOperator>(data, [](CLiquaraOperator& op) -> int {
        if (op.dialogMode == 0) {
            collectSceneObjects(op);
        }
        return findCourantCurve(op);
    });
}

// Registers the curve callback; its status is init's answer. The curve itself is made by the
// host at its first key, and the callback then finds it animated.
SAA_Status watchCourantCurve(SAA_CustomContext ctx, CLiquaraOperator& op) {
    return SAA_fcurveAddCallback(ctx, kCourantCurve, courantCurveChanged, &op);
}

int displayFlags(const CLiquaraOperator& op) {
    return kDisplayFlags | (op.displayFlipSize ? kDisplayFlipFlag : 0);
}

// ---- Entry points ---------------------------------------------------------------------------

SAA_Status setup(SAA_CustomContext ctx) {
    announce();
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    installActions();
    CLiquaraOperator* op = zrBindNewInstance<CLiquaraOperator>(ctx, true);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->dialogMode = 1;
    if (refusedAsSecond(ctx, op, 0)) {
        return kLiquaraRefused;
    }
    enableDisplayItems(ctx, *op);
    SAA_Status status = registerCallbacks(ctx, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op->normaliseOutputPath(true);
    // The item keeps the definition's relative path otherwise, and the OK would take it.
    status = SAA_dialogitemSetStringValue(ctx, kOutputPathItem, 0, op->outputPath);
    if (status != SAA_SUCCESS) {
        return status;
    }
    CStateItem(ctx, kRestartItem).setEnabled(false);
    return SAA_SUCCESS;
}

SAA_Status initNew(SAA_CustomContext ctx) {
    SAA_Status status = SAA_SUCCESS;
    CLiquaraOperator* op = zrEntryInstance<CLiquaraOperator>(ctx, status);
    if (op == nullptr) {
        return status;
    }
    op->dialogMode = 0;
    setIntUserData(op->scene, op->icon, ZR_MESSAGE, 0);
    const FluidMemberActions actions = fluidMemberActions();
    readParticleTypes(*op);
    readSources(*op, actions);
    op->assignMemberIds();
    op->writeMemberLists();
    const SAA_Elem& root = op->display.rootElement();
    if (SAA_customContextAddResult(ctx, 1, &root) != SAA_SUCCESS) {
        op->showStatus("Can't add viewer as result!", SAA_STATUS_ERROR);
        return kLiquaraRefused;
    }
    if (SAA_customContextAddResult(ctx, 0, &op->icon) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    op->createShader();
    collectSceneObjects(*op);
    return watchCourantCurve(ctx, *op);
}

SAA_Status initLoaded(SAA_CustomContext ctx) {
    announce();
    installActions();
    CLiquaraOperator* op = zrBindNewInstance<CLiquaraOperator>(ctx, true);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    // The loaded operator counts itself.
    if (refusedAsSecond(ctx, op, 1)) {
        return kLiquaraRefused;
    }
    op->reloadMembers = 1;
    if (!readLiquaraData(*op)) {
        return SAA_FAILURE;
    }
    // A stored record outside the limits keeps its settings (a save stores them again) but
    // computes nothing until the dialog brings them inside.
    checkLiquaraLimits(*op);
    if (op->normaliseOutputPath(false)) {
        SAA_CusvalList values = 0;
        if (SAA_customContextGetCustomValueList(ctx, &values) != SAA_SUCCESS) {
            op->showStatus("Can't get cusval!", SAA_STATUS_ERROR);
        } else {
            SAA_cusvalSetStringValue(&op->scene, values, "ZRP_FILENAME", op->outputPath);
            updateShaderFilename(*op);
        }
    }
    takeSettingsSnapshot(*op);
    SAA_Elem results[2] = {zrNoElement(), zrNoElement()};
    SAA_Status status = SAA_customContextGetResults(ctx, 2, results);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op->display.configure(op->scene, op->displayCache, op->displayStep, op->alphaThreshold,
                          op->displayTriangles, displayFlags(*op), op->displaySize);
    op->display.attachRoot(results[1]);
    op->display.open(op->outputPath, kFrameFileMode, op->startFrame, op->endFrame, 1);
    collectSceneObjects(*op);
    status = watchCourantCurve(ctx, *op);
    op->dialogMode = 0;
    return status;
}

SAA_Status init(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    int state = 0;
    const SAA_Status status = SAA_customContextGetState(ctx, &state);
    if (status != SAA_SUCCESS) {
        return status;
    }
    return state == SAA_STATE_INIT_NEW ? initNew(ctx) : initLoaded(ctx);
}

// An obstacle whose placement the host refused collided at identity or an empty box: said
// once for the refusals met up to the frame (while the obstacles were collected too).
void sayRefusedPlacements(CLiquaraOperator& op, int frame) {
    bool refused = false;
    for (const auto& o : op.obstacles) {
        if (o && o->hostFailures != 0) {
            refused = true;
            o->hostFailures = 0;
        }
    }
    if (refused) {
        char line[96];
        std::snprintf(line, sizeof line, "Cannot read the placement of an obstacle at frame %d",
                      frame);
        op.showStatus(line, SAA_STATUS_WARNING);
    }
}

// Computes the frames from the last computed one up to the current frame F; going back only
// shows stored frames.
SAA_Status driveFrames(SAA_CustomContext ctx, CLiquaraOperator& op) {
    if (op.reloadMembers) {
        op.reloadMembers = 0;
        readSources(op, fluidMemberActions());
        readParticleTypes(op);
        op.writeMemberLists();
        const SAA_Status status = SAA_sceneSetPlayCtrlCurrentFrame(&op.scene, op.startFrame);
        if (status != SAA_SUCCESS) {
            return status;
        }
    }
    // The mailbox is there from init on: a read the host refuses leaves the message where the
    // next member's message would replace it. The members are read again instead, with what
    // any message could have changed, and a run that computed no frame yet starts anew.
    MailboxMessage message;
    if (!op.readMessage(message)) {
        // Once frames are computed, starting anew would rewrite every one of them from members
        // that may be going away: they are kept instead, until the run is started anew.
        const bool computed = op.lastComputedFrame != kNoFrame;
        op.showStatus(computed ? "Cannot read the user data ZR_MESSAGE: the fluid reads its "
                                 "members again, keeps the frames computed, and computes no "
                                 "frame until it is refreshed"
                               : "Cannot read the user data ZR_MESSAGE: the fluid reads its "
                                 "members again",
                      SAA_STATUS_WARNING);
        int size = 0;
        if (SAA_elementGetUserDataSize(&op.scene, &op.icon, ZR_MESSAGE, &size) != SAA_SUCCESS) {
            setIntUserData(op.scene, op.icon, ZR_MESSAGE, 0);
        }
        const FluidMemberActions actions = fluidMemberActions();
        readSources(op, actions);
        readParticleTypes(op);
        op.assignMemberIds();
        op.writeMemberLists();
        if (computed) {
            // The particles pointed at the types read again.
            op.pilots.reset(0);
            op.slaves.reset(0);
            op.framesKept = 1;
        } else {
            collectSceneObjects(op);
        }
    } else if (message.code != 0) {
        dispatchLiquaraMessage(op, message, fluidMemberActions());
    }
    if (op.scalingChanged() && op.lastComputedFrame != kNoFrame) {
        collectSceneObjects(op);
    }
    int frame = 0;
    const SAA_Status status = SAA_sceneGetPlayCtrlCurrentFrame(&op.scene, &frame);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (!op.withinLimits()) {
        return SAA_SUCCESS;
    }
    if (frame > op.lastComputedFrame && op.framesKept) {
        return SAA_SUCCESS;
    }
    if (frame > op.lastComputedFrame && op.courantAnimated == kCourantCurveUnknown &&
        findCourantCurve(op) != SAA_SUCCESS) {
        return SAA_SUCCESS;
    }
    if (frame > op.lastComputedFrame) {
        const int first =
            op.lastComputedFrame < op.startFrame ? op.startFrame : op.lastComputedFrame + 1;
        bool courantRead = true;
        for (int f = first; f <= frame && f <= op.endFrame; ++f) {
            if (f % 10 == 0) {
                char line[64];
                std::snprintf(line, sizeof line, "Working on frame  %d", f);
                op.showStatus(line, SAA_STATUS_INFO);
            }
            updateForces(op, f);
            op.pilots.updateWetness();
            // A curve value the host refuses leaves the frame the Courant number of the one
            // before: said, once for the frames of this update.
            if (op.courantAnimated && readInverseCourant(ctx, op) != SAA_SUCCESS && courantRead) {
                courantRead = false;
                char line[160];
                std::snprintf(line, sizeof line,
                              "Cannot read the curve SIMULATION_INV_COURANT at frame %d: the "
                              "frame keeps the Courant number of the frame before",
                              f);
                op.showStatus(line, SAA_STATUS_WARNING);
            }
            // A frame whose pressure solve failed is still written.
            stepFluidFrame(op, f);
            sayRefusedPlacements(op, f);
            writeFluidFrameFile(op, f);
            op.display.showFrame(f, true, nullptr);
        }
        op.lastComputedFrame = frame;
        op.display.showFrame(frame, true, nullptr);
        op.lastShownFrame = frame;
    } else if (frame != op.lastShownFrame) {
        op.display.showFrame(frame, true, nullptr);
        op.lastShownFrame = frame;
    }
    return SAA_SUCCESS;
}

SAA_Status update(SAA_CustomContext ctx) {
    int index = 0;
    SAA_Status status = SAA_customContextGetCurrentResult(ctx, &index);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (index != 0) {
        return SAA_SUCCESS;
    }
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CLiquaraOperator* op = zrEntryInstance<CLiquaraOperator>(ctx, status);
    if (op == nullptr) {
        return status;
    }
    if (op->isBusy()) {
        return SAA_SUCCESS;
    }
    op->setBusy(true);
    try {
        status = driveFrames(ctx, *op);
    } catch (...) {
        op->setBusy(false);
        throw;
    }
    op->setBusy(false);
    return status;
}

SAA_Status render(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrRenderEntry<CLiquaraOperator, ZRRenderFrame::Read>(
        ctx,
        [](CLiquaraOperator& op) {
            op.setQuiet(true);
            if (!(op.displayTriangles && op.renderVisible)) {
                op.display.suspend(true);
            }
        },
        [](CLiquaraOperator& op) {
            op.setQuiet(false);
            op.display.resume();
        });
}

SAA_Status edit(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    SAA_Status status = SAA_SUCCESS;
    CLiquaraOperator* op = zrEntryInstance<CLiquaraOperator>(ctx, status);
    if (op == nullptr) {
        return status;
    }
    op->dialogMode = 2;
    enableDisplayItems(ctx, *op);
    status = SAA_sceneSetPlayCtrlCurrentFrame(&op->scene, op->startFrame);
    if (status != SAA_SUCCESS) {
        return status;
    }
    CStateItem(ctx, kRestartItem).setEnabled(true);
    status = registerCallbacks(ctx, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    // No frame is computed while the dialog is open; OK and Cancel clear it.
    op->setBusy(true);
    return SAA_SUCCESS;
}

// The obstacle record is the saved scene's only.
SAA_Status save(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrSaveEntry<CLiquaraOperator>(ctx, ZR_LQ_OBSTACLE, writeLiquaraData);
}

// Also when the host cannot give the instance back: what setup or init made is freed.
SAA_Status cleanup(SAA_CustomContext ctx) {
    return zrCleanupEntry<CLiquaraOperator>(ctx, [ctx](CLiquaraOperator& op) {
        // Member operators treat the fluid as gone from now on.
        setIntUserData(op.scene, op.icon, ZR_LQ_CLEANED, 1);
        int results = 0;
        if (SAA_customContextGetNbResults(ctx, &results) == SAA_SUCCESS && results == 2) {
            op.display.deleteChildren(false);
        }
        deleteSources(op);
        deleteParticleTypes(op);
        op.deleteObstacles();
        op.deleteForces();
        return SAA_SUCCESS;
    });
}

}  // namespace

SAA_Status readInverseCourant(SAA_CustomContext ctx, CLiquaraOperator& op) {
    SAA_CusvalList values = 0;
    SAA_Status status = SAA_customContextGetCustomValueList(ctx, &values);
    if (status != SAA_SUCCESS) {
        return status;
    }
    float value = 0.0f;
    status = SAA_cusvalGetFloatValue(&op.scene, values, kCourantCurve, &value);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op.courantNumber = courantFromInverse(value);
    return SAA_SUCCESS;
}

int updateShaderFilename(CLiquaraOperator& op) {
    int count = 0;
    if (SAA_modelGetNbChildren(&op.scene, &op.icon, &count) != SAA_SUCCESS || count <= 0) {
        return 0;
    }
    std::vector<SAA_Elem> children(static_cast<size_t>(count), zrNoElement());
    if (SAA_modelGetChildren(&op.scene, &op.icon, count, children.data()) != SAA_SUCCESS) {
        return 0;
    }
    char name[kZRMaxPath];
    std::snprintf(name, sizeof name, "%s", op.outputPath);
    int number = 0;
    splitFrameNumber(name, number);
    char file[kZRMaxPath + 8];
    std::snprintf(file, sizeof file, "%s.1.zrp", name);
    for (const SAA_Elem& child : children) {
        SAA_RelHandle handle{};
        int materials = 0;
        if (SAA_relationGetNbElementsExtended(&op.scene, &child, SAA_REL_MATERIAL, 0, 0, &handle,
                                              &materials) != SAA_SUCCESS ||
            materials != 1) {
            continue;
        }
        SAA_Elem material = zrNoElement();
        if (SAA_relationGetElementsExtended(&op.scene, &child, SAA_REL_MATERIAL, 0, 0, handle, 1,
                                            &material) != SAA_SUCCESS) {
            continue;
        }
        int shaders = 0;
        if (SAA_elementMRShaderGetNb(&op.scene, &material, SAA_SHADER_MATERIAL, &shaders) !=
                SAA_SUCCESS ||
            shaders != 1) {
            continue;
        }
        SAA_Elem shader = zrNoElement();
        SAA_CusvalList values = 0;
        if (SAA_elementMRShaderGet(&op.scene, &material, SAA_SHADER_MATERIAL, 1, &shader) !=
                SAA_SUCCESS ||
            SAA_elementGetCustomValueList(&op.scene, &shader, &values) != SAA_SUCCESS) {
            continue;
        }
        if (SAA_cusvalSetStringValue(&op.scene, values, "filename", file) != SAA_SUCCESS) {
            op.showStatus("Cannot set filename in shader!", SAA_STATUS_WARNING);
            return 1;
        }
    }
    return 0;
}

SAA_Status setupLiquara(SAA_CustomContext ctx) {
    return zrGuarded<setup>(ctx);
}
SAA_Status initLiquara(SAA_CustomContext ctx) {
    return zrGuarded<init>(ctx);
}
SAA_Status updateLiquara(SAA_CustomContext ctx) {
    return zrGuarded<update>(ctx);
}
SAA_Status renderLiquara(SAA_CustomContext ctx) {
    return zrGuarded<render>(ctx);
}
SAA_Status editLiquara(SAA_CustomContext ctx) {
    return zrGuarded<edit>(ctx);
}
SAA_Status saveLiquara(SAA_CustomContext ctx) {
    return zrGuarded<save>(ctx);
}
SAA_Status cleanupLiquara(SAA_CustomContext ctx) {
    return zrGuarded<cleanup>(ctx);
}
