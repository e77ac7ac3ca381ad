#include "framework/zr_member_op.h"

#include <memory>
#include <vector>

#include "framework/zr_host_glue.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

// Body run on the context's instance; the fetch's refusal when there is none.
template <typename T, SAA_Status (*Body)(SAA_CustomContext, T&)>
SAA_Status withInstance(SAA_CustomContext ctx) {
    SAA_Status status = SAA_SUCCESS;
    T* op = zrEntryInstance<T>(ctx, status);
    return op == nullptr ? status : Body(ctx, *op);
}

// An entry point that works on the context's instance, with the plug-in's error filter.
template <typename T, SAA_Status (*Body)(SAA_CustomContext, T&)>
SAA_Status instanceEntry(SAA_CustomContext ctx) {
    return zrGuard([&]() -> SAA_Status {
        SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
        return withInstance<T, Body>(ctx);
    });
}

// A member set up before its simulation existed learns its id only when the simulation
// stores it on the element; messages about it must carry that id.
void refreshMemberId(CMemberOperator& op) {
    if (op.memberId < 0) {
        op.memberId = getIntUserData(op.scene, op.icon, op.config.idKey, -1);
    }
}

// The simulation's element into the operator's main element; none when there is none.
SAA_Elem lookUpMain(CMemberOperator& op, const MemberOperatorTraits& traits) {
    SAA_Elem main = zrNoElement();
    traits.findMain(op.scene, main);
    if (zrNamesElement(main)) {
        op.mainElement = main;
    }
    return main;
}

// The message posted to the simulation, which picks it up at its next evaluation; the
// simulation's element, none when there is none.
SAA_Elem postToMain(CMemberOperator& op, const MemberOperatorTraits& traits, int32_t code,
                    int32_t argument) {
    const SAA_Elem main = lookUpMain(op, traits);
    if (zrNamesElement(main)) {
        postZrMessage(op.scene, main, {code, op.memberId, argument});
    }
    return main;
}

// The message posted and the simulation evaluated now: the host's status of the evaluation.
SAA_Status postAndEvaluate(CMemberOperator& op, const MemberOperatorTraits& traits, int32_t code,
                           int32_t argument) {
    const SAA_Elem main = postToMain(op, traits, code, argument);
    return zrNamesElement(main) ? evaluateAtCurrentFrame(op.scene, main) : SAA_SUCCESS;
}

// The init entry point: a new instance (state 0) or one loaded with the scene. A state the
// host cannot give is no state: guessing one would bind a second instance.
template <typename InitNew, typename InitLoaded>
SAA_Status initEntry(SAA_CustomContext ctx, InitNew initNew, InitLoaded initLoaded) {
    return zrGuard([&]() -> SAA_Status {
        SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
        int state = -1;
        const SAA_Status read = SAA_customContextGetState(ctx, &state);
        if (read != SAA_SUCCESS) {
            return read;
        }
        return state == SAA_STATE_INIT_NEW ? initNew() : initLoaded();
    });
}

// Also when the host cannot give the instance back: what setup or init made is freed.
// Removal is told to the simulation only for a member it was told of.
template <typename T>
SAA_Status cleanupEntry(SAA_CustomContext ctx, int32_t removed) {
    return zrGuard([&]() -> SAA_Status {
        return zrCleanupEntry<T>(ctx, [&](T& op) -> SAA_Status {
            // The simulation evaluated below must no longer find this member bound.
            SAA_customContextSetInstanceData(ctx, nullptr);
            SAA_Elem main = zrNoElement();
            op.traits.member.findMain(op.scene, main);
            if (op.announcePending || !zrNamesElement(main)) {
                return SAA_SUCCESS;
            }
            refreshMemberId(op);
            postZrMessage(op.scene, main, {removed, op.memberId, 0});
            return evaluateAtCurrentFrame(op.scene, main);
        });
    });
}

// ---- Sources ------------------------------------------------------------------------------

// Context result 0: the emitter the artist moves, or the operator's own element when the
// emitter is the parent model or there is none.
SAA_Elem resultElement(const CSourceOperator& op) {
    return !zrNamesElement(op.emitterElement) || op.shapeUsesParent(op.shape) ? op.icon
                                                                              : op.emitterElement;
}

int updateSourcePulldowns(SAA_Dialog dialog, int item, void* data);
int applySourceDialog(SAA_Dialog dialog, int item, void* data);

// Without its callbacks the dialog would take no choice of the artist: a refusal is said and
// ends the setup or edit.
SAA_Status registerSourceCallbacks(SAA_Dialog dialog, CSourceOperator& op) {
    const SourceDialogItems& items = op.traits.items;
    SAA_Status status = SAA_dialogitemAddCallback(dialog, items.shape, updateSourcePulldowns, &op);
    if (status == SAA_SUCCESS) {
        status = SAA_dialogitemAddCallback(dialog, items.mode, updateSourcePulldowns, &op);
    }
    if (status == SAA_SUCCESS) {
        status = SAA_dialogitemAddCallback(dialog, items.ok, applySourceDialog, &op);
    }
    if (status != SAA_SUCCESS) {
        op.showStatus(op.traits.member.noCallbacksMessage, SAA_STATUS_ERROR);
    }
    return status;
}

// A list without one of the types would send the artist's pick to another type.
SAA_Status showTypeList(SAA_Dialog dialog, CSourceOperator& op) {
    if (!fillTypeList(dialog, op)) {
        op.showStatus(op.traits.member.noListMessage, op.traits.member.noListLevel);
        return SAA_FAILURE;
    }
    return SAA_SUCCESS;
}

int updateSourcePulldowns(SAA_Dialog dialog, int item, void* data) {
    return zrGuard([&]() -> int {
        auto& op = *static_cast<CSourceOperator*>(data);
        const SourceDialogItems& items = op.traits.items;
        CDialogReader in(dialog);
        op.shape = zrPulldownChoice(in, items.shape, op.traits.shapeCount, op.shape);
        // The dialog follows a shape that was read, never one kept from before.
        const bool shapeRead = !in.failed();
        op.readModeItems(in);
        in.report(op);
        CDialogLayout layout(dialog);
        op.followShape(layout, item == items.shape && shapeRead);
        layout.report(op);
        return SAA_SUCCESS;
    });
}

// A new shape gets its emitter made and the context result follows it; the old emitter goes
// when the operator made it and no longer uses it (never the artist's parent model). When the
// host refuses either, the source keeps its emitter, and an emitter made for the new shape
// goes again.
SAA_Status replaceEmitter(CSourceOperator& op) {
    const SAA_Elem oldEmitter = op.emitterElement;
    const bool ownedOld = op.ownsEmitter;
    SAA_Status status = op.createEmitter(op.shape);
    if (status == SAA_SUCCESS) {
        const SAA_Elem result = resultElement(op);
        status = SAA_customContextReplaceResult(op.context, 0, &result);
    }
    const bool makes = op.shapeMakesEmitter(op.shape);
    if (status != SAA_SUCCESS) {
        const bool made = makes && zrNamesElement(op.emitterElement) &&
                          op.emitterElement.w[SAA_ELEM_ID_WORD] != oldEmitter.w[SAA_ELEM_ID_WORD];
        if (made) {
            SAA_elementDestroy(&op.scene, &op.emitterElement);
        }
        op.emitterElement = oldEmitter;
        return status;
    }
    if (!makes && !op.shapeUsesParent(op.shape)) {
        return status;
    }
    op.ownsEmitter = makes;
    if (ownedOld && zrNamesElement(oldEmitter)) {
        status = SAA_elementDestroy(&op.scene, &oldEmitter);
    }
    return status;
}

int applySourceDialog(SAA_Dialog dialog, int, void* data) {
    return zrGuard([&]() -> int {
        auto& op = *static_cast<CSourceOperator*>(data);
        const SourceDialogItems& items = op.traits.items;
        SAA_Status status = SAA_SUCCESS;
        // A read the host refuses keeps the setting as it was, and says so.
        CDialogReader in(dialog);
        std::vector<int> selected;
        if (in.listSelection(items.types, selected)) {
            op.emittedId = -1;
            if (!selected.empty() && selected.front() >= 0 &&
                static_cast<size_t>(selected.front()) < op.typeEntries.size() &&
                op.typeEntries[static_cast<size_t>(selected.front())]) {
                op.emittedId = op.typeEntries[static_cast<size_t>(selected.front())]->id;
            }
        }
        op.shape = zrPulldownChoice(in, items.shape, op.traits.shapeCount, op.shape);
        op.readModeItems(in);
        op.applyShapeRules();
        op.deforming = in.flagValue(items.deforming, op.deforming);
        status = setIntUserData(op.scene, op.icon, op.config.sourceEmitKey, op.emittedId);

        if (op.emittedId != op.emittedAtDialogStart && !op.announcePending) {
            refreshMemberId(op);
            // The host shows no callback's status: the message waits in the mailbox for the
            // next evaluation, and the artist is told.
            if (postAndEvaluate(op, op.traits.member, MSG_SOURCE_EMITS, op.emittedId) !=
                SAA_SUCCESS) {
                op.showStatus(op.traits.notEvaluatedMessage, SAA_STATUS_WARNING);
            }
        }

        op.readVariations(in);
        in.report(op);

        if (!op.announcePending && op.settingsChanged()) {
            if (op.shape != op.shapeSnapshot && replaceEmitter(op) != SAA_SUCCESS) {
                // The record must name the shape the emitter has; the dialog's other changes
                // are stored all the same.
                op.showStatus(kNoEmitterMessage, SAA_STATUS_WARNING);
                CDialogLayout layout(dialog);
                op.restoreShapeSnapshot(layout);
                layout.report(op);
            }
            status = op.writeRecord();
            refreshMemberId(op);
            postToMain(op, op.traits.member, MSG_SOURCE_CHANGED, 0);
        }
        op.takeSnapshot();
        op.dialogMode = 0;
        return status;
    });
}

SAA_Status setupSource(SAA_CustomContext ctx, SourceBinder bind) {
    CSourceOperator* op = bind(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 1;
    op->announcePending = true;
    updateSourcePulldowns(dialog, op->traits.items.shape, op);
    const SAA_Status status = registerSourceCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op->traits.member.findMain(op->scene, op->mainElement);
    readTypeList(*op);
    const SAA_Status listed = showTypeList(dialog, *op);
    op->prepareDialog(dialog);
    return listed;
}

SAA_Status initNewSource(SAA_CustomContext ctx, CSourceOperator& op) {
    op.context = ctx;
    if (op.createEmitter(op.shape) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    op.ownsEmitter = op.shapeMakesEmitter(op.shape);
    const SAA_Elem result = resultElement(op);
    SAA_Status status = SAA_customContextSetResult(ctx, 0, &result);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op.memberId = readNextSourceId(op);
    setIntUserData(op.scene, op.icon, op.config.idKey, op.memberId);
    setIntUserData(op.scene, op.icon, op.config.sourceEmitKey, op.emittedId);
    status = op.writeRecord();
    op.takeSnapshot();
    op.dialogMode = 0;
    return status == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
}

SAA_Status initLoadedSource(SAA_CustomContext ctx, const SourceOperatorTraits& traits,
                            SourceBinder bind) {
    announceSparksOperator(traits.member.name, traits.member.version);
    CSourceOperator* op = bind(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->context = ctx;
    // The loaded simulation reads every source itself.
    op->announcePending = false;
    op->memberId = getIntUserData(op->scene, op->icon, op->config.idKey, -1);
    // A record this operator cannot read is not replaced by its defaults.
    const bool read = op->readRecord() == 0;
    if (!read) {
        op->showStatus(kUnreadSourceMessage, SAA_STATUS_WARNING);
    }
    op->emittedId = getIntUserData(op->scene, op->icon, op->config.sourceEmitKey, -1);
    if (op->shapeUsesParent(op->shape)) {
        useParentAsEmitter(*op);
    } else {
        SAA_Elem result = zrNoElement();
        const SAA_Status status = SAA_customContextGetResults(ctx, 1, &result);
        if (status != SAA_SUCCESS) {
            return status;
        }
        op->emitterElement = result;
    }
    // What a shape without geometry keeps may be a model the operator did not make; it is
    // never destroyed.
    op->ownsEmitter = op->shapeMakesEmitter(op->shape);
    op->takeSnapshot();
    const int stored = read ? op->writeRecord() : SAA_SUCCESS;
    op->dialogMode = 0;
    return stored == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
}

SAA_Status updateSource(SAA_CustomContext ctx, CSourceOperator& op) {
    op.context = ctx;
    if (op.announcePending) {
        op.announcePending = false;
        if (zrNamesElement(op.mainElement)) {
            const SAA_Status status =
                postAndEvaluate(op, op.traits.member, MSG_SOURCE_ADDED, op.emittedId);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
    } else if (op.shapeUsesParent(op.shape) && useParentAsEmitter(op)) {
        // The artist moved the operator under another model (or out from under one).
        if (!zrNamesElement(op.emitterElement)) {
            const SAA_Status status = SAA_customContextReplaceResult(ctx, 0, &op.icon);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
        op.writeRecord();
        refreshMemberId(op);
        const SAA_Status status = postAndEvaluate(op, op.traits.member, MSG_SOURCE_CHANGED, 0);
        if (status != SAA_SUCCESS) {
            return status;
        }
    }
    if (zrNamesElement(op.emitterElement)) {
        // The operator's own model stays where its emitter is.
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (SAA_modelGetTranslation(&op.scene, &op.emitterElement, SAA_GLOBAL, &x, &y, &z) ==
            SAA_SUCCESS) {
            SAA_modelSetTranslation(&op.scene, &op.icon, SAA_GLOBAL, 1, 1, x, y, z);
        }
    }
    if (op.dialogMode != 0) {
        return SAA_SUCCESS;
    }
    int state = 0;
    return SAA_customContextGetState(ctx, &state);
}

SAA_Status renderSource(SAA_CustomContext ctx, CSourceOperator& op) {
    int state = -1;
    SAA_customContextGetState(ctx, &state);
    if (state != SAA_STATE_RENDER_BEGIN && state != SAA_STATE_RENDER_END) {
        return SAA_SUCCESS;
    }
    const bool rendering = state == SAA_STATE_RENDER_BEGIN;
    op.setQuiet(rendering);
    // The parent model of a parent-model source is the artist's own and renders as it is.
    if (!zrNamesElement(op.emitterElement) || op.shapeUsesParent(op.shape)) {
        return SAA_SUCCESS;
    }
    return SAA_modelSetNodeVisibility(&op.scene, &op.emitterElement,
                                      rendering ? SAA_FALSE : SAA_TRUE);
}

SAA_Status editSource(SAA_CustomContext ctx, CSourceOperator& op) {
    op.context = ctx;
    const SAA_Dialog dialog = ctx;
    op.dialogMode = 2;
    updateSourcePulldowns(dialog, op.traits.items.shape, &op);
    const SAA_Status status = registerSourceCallbacks(dialog, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op.traits.member.findMain(op.scene, op.mainElement);
    op.memberId = getIntUserData(op.scene, op.icon, op.config.idKey, -1);
    readTypeList(op);
    op.emittedAtDialogStart = op.emittedId;
    const SAA_Status listed = showTypeList(dialog, op);
    op.prepareDialog(dialog);
    op.takeSnapshot();
    return listed;
}

// ---- Particle types -----------------------------------------------------------------------

int wireColour(int memberId) {
    return memberId % 11 + 1;
}

void showMemberId(SAA_Dialog dialog, const CTypeOperator& op) {
    CIntItem id(dialog, op.traits.idItem);
    id.setValue(op.memberId);
    id.setEnabled(false);
}

int applyTypeDialog(SAA_Dialog dialog, int item, void* data);

// Without its callbacks the dialog's OK would change nothing: a refusal is said and ends the
// setup or edit.
SAA_Status registerTypeCallbacks(SAA_Dialog dialog, CTypeOperator& op) {
    SAA_Status status = op.addCallbacks(dialog);
    if (status == SAA_SUCCESS) {
        status = SAA_dialogitemAddCallback(dialog, op.traits.okItem, applyTypeDialog, &op);
    }
    if (status != SAA_SUCCESS) {
        op.showStatus(op.traits.member.noCallbacksMessage, SAA_STATUS_ERROR);
    }
    return status;
}

int applyTypeDialog(SAA_Dialog dialog, int, void* data) {
    return zrGuard([&]() -> int {
        auto& op = *static_cast<CTypeOperator*>(data);
        // A read the host refuses keeps the setting the type had, and says so.
        CDialogReader in(dialog);
        op.readDialog(in);
        in.report(op);
        if (!op.announcePending && op.settingsChanged()) {
            op.writeRecord();
            refreshMemberId(op);
            postToMain(op, op.traits.member, MSG_TYPE_CHANGED, 0);
        }
        op.takeSnapshot();
        op.dialogMode = 0;
        return SAA_SUCCESS;
    });
}

SAA_Status setupType(SAA_CustomContext ctx, TypeBinder bind) {
    CTypeOperator* op = bind(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 1;
    op->announcePending = true;
    const SAA_Status status = registerTypeCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op->traits.member.findMain(op->scene, op->mainElement);
    op->memberId = readNextTypeId(*op);
    showMemberId(dialog, *op);
    const SAA_Status listed = op->showLists(dialog);
    op->takeSnapshot();
    op->dialogMode = 0;
    return listed;
}

SAA_Status initNewType(SAA_CustomContext, CTypeOperator& op) {
    setIntUserData(op.scene, op.icon, op.config.idKey, op.memberId);
    SAA_elementSetWireColor(&op.scene, &op.icon, wireColour(op.memberId));
    // The type's colour is the diffuse colour of its own material.
    SAA_Elem material = zrNoElement();
    if (SAA_materialCreate(&op.scene, &material) != SAA_SUCCESS ||
        SAA_modelRelationCreateMat(&op.scene, &op.icon, &material) != SAA_SUCCESS) {
        op.showStatus(kNoMaterialMessage, SAA_STATUS_WARNING);
    }
    const int stored = op.writeRecord();
    op.dialogMode = 0;
    // A record that could not be kept is a failure, not a created type.
    return stored == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
}

SAA_Status initLoadedType(SAA_CustomContext ctx, TypeBinder bind) {
    CTypeOperator* op = bind(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    // The loaded simulation reads every type itself.
    op->announcePending = false;
    op->memberId = getIntUserData(op->scene, op->icon, op->config.idKey, -1);
    op->readRecord();
    op->takeSnapshot();
    op->dialogMode = 0;
    return SAA_SUCCESS;
}

SAA_Status updateType(SAA_CustomContext ctx, CTypeOperator& op) {
    const bool waits = op.traits.updateWaitsForDialog;
    if (waits && op.dialogMode != 0) {
        return SAA_SUCCESS;
    }
    if (op.announcePending) {
        op.announcePending = false;
        const SAA_Status status = postAndEvaluate(op, op.traits.member, MSG_TYPE_ADDED, 0);
        if (status != SAA_SUCCESS) {
            return status;
        }
    }
    if (!waits) {
        return SAA_SUCCESS;
    }
    int state = 0;
    return SAA_customContextGetState(ctx, &state);
}

SAA_Status editType(SAA_CustomContext ctx, CTypeOperator& op) {
    const SAA_Dialog dialog = ctx;
    op.dialogMode = 2;
    const SAA_Status status = registerTypeCallbacks(dialog, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    op.traits.member.findMain(op.scene, op.mainElement);
    const int previousId = op.memberId;
    op.memberId = getIntUserData(op.scene, op.icon, op.config.idKey, -1);
    if (op.memberId != previousId) {
        SAA_elementSetWireColor(&op.scene, &op.icon, wireColour(op.memberId));
    }
    showMemberId(dialog, op);
    const SAA_Status listed = op.showLists(dialog);
    op.takeSnapshot();
    return listed;
}

}  // namespace

SAA_Status zrMakeEmitterModel(CSourceOperator& op, EmitterModel model) {
    SAA_Elem made = zrNoElement();
    SAA_Status status = SAA_SUCCESS;
    switch (model) {
        case EmitterModel::Null:
            status = SAA_nullCreate(&op.scene, &made);
            break;
        case EmitterModel::Square:
            status = SAA_splineCreateSquare(&op.scene, 2.0f, &made);
            break;
        case EmitterModel::Circle:
            status = SAA_splineCreateCircle(&op.scene, 3, 1.0f, 4, &made);
            break;
        case EmitterModel::Cube:
            status = SAA_meshCreateCube(&op.scene, 2.0f, &made);
            break;
        case EmitterModel::Sphere:
            status = SAA_patchCreateSphere(&op.scene, 3, 3, 1.0f, 4, 4, &made);
            break;
    }
    if (status != SAA_SUCCESS) {
        return status;
    }
    op.emitterElement = made;
    if (model == EmitterModel::Square || model == EmitterModel::Circle) {
        status = SAA_modelSetRotation(&op.scene, &op.emitterElement, 0, 0, 1, -90.0f, 0.0f, 0.0f);
        if (status == SAA_SUCCESS) {
            status = SAA_modelSetRotation(&op.scene, &op.emitterElement, 1, 0, 1, 0.0f, 0.0f, 0.0f);
        }
    }
    return status;
}

bool zrFetchRecord(CMemberOperator& op, const char* key, bool& foreign,
                   std::vector<uint8_t>& block) {
    return getUserDataBlob(op.scene, op.icon, foreign, block, key) && !block.empty();
}

void zrReadTimeBases(CDialogReader& in, const int* items, int count, uint8_t* bases) {
    constexpr int kTimeBaseChoices = 3;
    for (int i = 0; i < count; ++i) {
        bases[i] = zrPulldownChoice(in, items[i], kTimeBaseChoices, bases[i]);
    }
}

uint8_t zrPulldownChoice(CDialogReader& in, int item, int count, uint8_t previous) {
    const int choice = in.pulldownValue(item, previous);
    return choice >= 0 && choice < count ? static_cast<uint8_t>(choice) : previous;
}

// ---- Source entry points ------------------------------------------------------------------

SAA_Status setupSourceOperator(SAA_CustomContext ctx, const SourceOperatorTraits& traits,
                               SourceBinder bind) {
    return zrGuard([&]() -> SAA_Status {
        announceSparksOperator(traits.member.name, traits.member.version);
        SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
        return setupSource(ctx, bind);
    });
}

SAA_Status initSourceOperator(SAA_CustomContext ctx, const SourceOperatorTraits& traits,
                              SourceBinder bind) {
    return initEntry(
        ctx, [&] { return withInstance<CSourceOperator, initNewSource>(ctx); },
        [&] { return initLoadedSource(ctx, traits, bind); });
}

SAA_Status updateSourceOperator(SAA_CustomContext ctx) {
    return instanceEntry<CSourceOperator, updateSource>(ctx);
}

SAA_Status renderSourceOperator(SAA_CustomContext ctx) {
    return instanceEntry<CSourceOperator, renderSource>(ctx);
}

SAA_Status editSourceOperator(SAA_CustomContext ctx) {
    return instanceEntry<CSourceOperator, editSource>(ctx);
}

SAA_Status cleanupSourceOperator(SAA_CustomContext ctx) {
    return cleanupEntry<CSourceOperator>(ctx, MSG_SOURCE_REMOVED);
}

// ---- Particle-type entry points -----------------------------------------------------------

SAA_Status setupTypeOperator(SAA_CustomContext ctx, const TypeOperatorTraits& traits,
                             TypeBinder bind) {
    return zrGuard([&]() -> SAA_Status {
        announceSparksOperator(traits.member.name, traits.member.version);
        SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
        return setupType(ctx, bind);
    });
}

SAA_Status initTypeOperator(SAA_CustomContext ctx, const TypeOperatorTraits& traits,
                            TypeBinder bind) {
    return initEntry(
        ctx, [&] { return withInstance<CTypeOperator, initNewType>(ctx); },
        [&] {
            announceSparksOperator(traits.member.name, traits.member.version);
            return initLoadedType(ctx, bind);
        });
}

SAA_Status updateTypeOperator(SAA_CustomContext ctx) {
    return instanceEntry<CTypeOperator, updateType>(ctx);
}

SAA_Status editTypeOperator(SAA_CustomContext ctx) {
    return instanceEntry<CTypeOperator, editType>(ctx);
}

SAA_Status cleanupTypeOperator(SAA_CustomContext ctx) {
    return cleanupEntry<CTypeOperator>(ctx, MSG_TYPE_REMOVED);
}
