/*
 * Runs operator instances through their life: it binds library exports to definitions, applies
 * operators, feeds user actions into their dialogs and calls their entry points from setup to
 * cleanup. Libraries and definitions must be loaded before apply(), and libraries can go only once
 * the scene holds no instances. Instances live in the scene's list and are addressed by context
 * handle, so loops that call entry points across the scene walk a copy of the handles and look
 * each one up again. Entry points run through call(), which keeps the state, the action depth and
 * the last status. Errors from pop-ups wait in pendingError_ until throwPending() raises them
 * after the plug-in has returned.
 */
#include "host/src/operators.h"

#include <algorithm>
#include <limits>

#include "host/src/model_time.h"
#include "host/src/text.h"
#include "zrhost/session.h"

namespace zrhost {

namespace {

Scene& scene() {
    return Host::instance().scene();
}

std::string ctxName(const OperatorInstance& inst) {
    return "\"" + inst.def().name + "\" (context " + std::to_string(inst.handle()) + ")";
}

// Handles of the instances now in the scene, so that a loop survives instances leaving.
std::vector<int> handles() {
    std::vector<int> h;
    for (const auto& inst : scene().instances)
        h.push_back(inst->handle());
    return h;
}

}  // namespace

Operators& Operators::instance() {
    static Operators ops;
    return ops;
}

// ---- Registry ----------------------------------------------------------------------------------

void Operators::loadLibrary(const std::string& name, const std::string& path) {
    auto known = libraries_.find(name);
    if (known != libraries_.end()) {
        // Loading the same file again is harmless; a different one under that name is not.
        if (known->second->path() == path)
            return;
        throw SessionError("library " + name + " is already loaded from " + known->second->path());
    }
    // The library is registered only after it has opened, so a failed load leaves the registry as
    // it was.
    std::string error;
    std::unique_ptr<PluginLibrary> lib = PluginLibrary::open(path, error);
    if (!lib)
        throw SessionError("cannot load library " + name + ": " + error);
    libraries_.emplace(name, std::move(lib));
}

void Operators::unloadLibraries() {
    // Ghosts count too, since they stay in the list until purged. An instance's cleanup lives in
    // its library, so every instance has to be gone before the library is.
    if (!scene().instances.empty())
        throw SessionError("the scene still holds operators of the loaded libraries");
    // The bound entry points are addresses inside the libraries and are dropped before the
    // libraries themselves.
    bound_.clear();
    definitions_.clear();
    popupQueue_.clear();
    libraries_.clear();
}

void Operators::loadDefinitions(const std::string& path) {
    // The whole file is read before the first define(), so a file that fails to parse changes no
    // definition.
    std::vector<OperatorDef> defs;
    try {
        defs = readDefinitionFile(path);
    } catch (const DefinitionError& e) {
        throw SessionError(e.what());
    }
    // A later file redefines an operator; existing instances keep the definition they had.
    for (const OperatorDef& d : defs)
        define(d);
}

// Instances share ownership of their definition, so replacing the map entry does not pull it from
// under them. The cached entry points go as well, because the new definition may name another
// library or other exports.
void Operators::define(const OperatorDef& def) {
    definitions_[def.name] = std::make_shared<const OperatorDef>(def);
    bound_.erase(def.name);
}

std::shared_ptr<const OperatorDef> Operators::definition(const std::string& name) const {
    auto it = definitions_.find(name);
    return it == definitions_.end() ? nullptr : it->second;
}

// Binds on first use and caches by operator name. A missing library is not cached, so loading it
// later is enough to make the next call succeed. The pointer refers into bound_ and dies when
// define() or unloadLibraries() drops the entry.
const EntryPoints* Operators::entries(const OperatorDef& def) {
    auto b = bound_.find(def.name);
    if (b != bound_.end())
        return &b->second;
    auto lib = libraries_.find(def.library);
    if (lib == libraries_.end())
        return nullptr;
    return &bound_.emplace(def.name, bindEntryPoints(*lib->second, def)).first->second;
}

// ---- Instances ---------------------------------------------------------------------------------

OperatorInstance* Operators::find(int ctx) {
    for (const auto& inst : scene().instances)
        if (inst->handle() == ctx)
            return inst.get();
    return nullptr;
}

OperatorInstance& Operators::get(int ctx) {
    OperatorInstance* inst = find(ctx);
    if (!inst || inst->ghost)
        throw SessionError("no operator instance " + std::to_string(ctx));
    return *inst;
}

OperatorInstance* Operators::byIcon(int elementId) {
    if (elementId == SAA_ELEM_NONE_ID)
        return nullptr;
    for (const auto& inst : scene().instances)
        if (!inst->ghost && inst->icon == elementId)
            return inst.get();
    return nullptr;
}

// Pairs with enterAction(). An overlay closes when the action that opened it ends: opened at depth
// 2, it survives a nested action going from 3 to 2 and closes when the depth falls to 1.
void Operators::leaveAction() {
    --actionDepth_;
    for (const auto& inst : scene().instances) {
        if (inst->progress.open && inst->progress.openedAtDepth > actionDepth_) {
            inst->progress.open = false;
            event("progress " + std::to_string(inst->handle()) + " closed");
            Host::instance().progressClosed(inst->handle());
        }
    }
}

// The single path to the entry points that take a state. It sets the state before the plug-in
// runs, brackets the run as an action, logs it, and records a status other than success for the
// host.
SAA_Status Operators::call(OperatorInstance& inst, EntryPoint fn, const char* entry, int state) {
    // An entry point the operator does not have counts as success and leaves lastStatus_ as it
    // was.
    if (!fn)
        return SAA_SUCCESS;
    const int ctx = inst.handle();
    // A nested call (an update run from inside another entry point of the same instance)
    // gives the outer call its state and result index back.
    const int outerState = inst.state;
    const int outerResult = inst.currentResult;
    // Read before the depth is raised below, so the outermost call sees 0 and leaves its own state
    // in place afterwards. If an update for slot 2 sets off another evaluation of the instance,
    // that one counts through the slots again, and the outer update gets 2 back.
    const bool nested = inst.entryDepth > 0;
    inst.state = state;
    event(std::string(entry) + inst.def().suffix + " " + std::to_string(ctx) + " " +
          std::to_string(state));
    ++inst.entryDepth;
    enterAction();
    const std::string name = std::string(entry) + inst.def().suffix;
    SAA_Status status;
    {
        OriginScope origin(name);
        status = fn(ctx);
    }
    if (status != SAA_SUCCESS)
        Host::instance().refusedEntries.push_back(name + " " + std::to_string(status));
    leaveAction();
    // The instance outlives its own calls: only user actions remove instances.
    --inst.entryDepth;
    if (nested) {
        inst.state = outerState;
        inst.currentResult = outerResult;
    }
    lastStatus_ = status;
    return status;
}

// Does nothing for an item the open dialog does not have. The callbacks run in the order they were
// registered.
void Operators::fireCallbacks(OperatorInstance& inst, int item) {
    Dialog* d = inst.topDialog();
    if (!d || !d->item(item))
        return;
    // Copied: a callback may register or remove callbacks of its own item.
    const std::vector<DialogCallback> cbs = d->item(item)->callbacks;
    for (const DialogCallback& cb : cbs) {
        // A callback may close the dialog, which ends the rest of the list. A pop-up it opens has
        // been popped again by the time it returns, so that does not stop the loop.
        if (inst.topDialog() != d)
            break;
        event("callback " + std::to_string(inst.handle()) + " " + std::to_string(item));
        enterAction();
        {
            OriginScope origin(inst.def().name + " callback " + std::to_string(item));
            cb.fn(inst.handle(), item, cb.data);
        }
        leaveAction();
    }
}

void Operators::curveEdited(int ctx, const std::string& name) {
    OperatorInstance* inst = find(ctx);
    if (!inst || inst->ghost)
        return;
    // Copied: a callback may register more watches.
    const std::vector<CurveWatch> watches = inst->curveWatches;
    for (const CurveWatch& w : watches) {
        // The handle is looked up again before each watch, because an earlier one may have led to
        // the instance being erased.
        if (w.name != name || !find(ctx))
            continue;
        event("curve callback " + std::to_string(ctx) + " " + name);
        enterAction();
        {
            OriginScope origin(inst->def().name + " curve callback " + name);
            w.fn(ctx, w.data);
        }
        leaveAction();
    }
    throwPending();
}

// Empties pendingError_ before throwing, so that the next user action does not raise the same
// error again.
void Operators::throwPending() {
    if (pendingError_.empty())
        return;
    std::string why;
    why.swap(pendingError_);
    throw SessionError(why);
}

// Erasing destroys the instance, so callers must not touch their reference to it afterwards. An
// unknown handle is ignored. The icon goes only when the host made it and it is still in the
// scene, since the plug-in may have deleted it already.
void Operators::erase(int ctx, bool destroyHostIcon) {
    auto& all = scene().instances;
    auto it =
        std::find_if(all.begin(), all.end(), [ctx](const auto& i) { return i->handle() == ctx; });
    if (it == all.end())
        return;
    if (destroyHostIcon && (*it)->hostCreatedIcon && scene().find((*it)->icon))
        scene().destroy((*it)->icon);
    all.erase(it);
}

// Ends an instance that failed setup or init, or whose first dialog was cancelled. The reference
// passed in is dead on return.
void Operators::refuse(OperatorInstance& inst) {
    // Saved now because the erase at the end needs the handle after cleanup has run.
    const int ctx = inst.handle();
    inst.closeAllDialogs();
    const EntryPoints* e = entries(inst.def());
    // What the user sees is the refusal, not the status of the cleanup that follows it.
    const int refusal = lastStatus_;
    call(inst, e ? e->cleanup : nullptr, "cleanup", SAA_STATE_CLEANUP);
    lastStatus_ = refusal;
    // The plug-in's cleanup deletes what it made; the icon it was bound to stays.
    erase(ctx, false);
}

std::string Operators::undefinedOperator(const std::string& op) const {
    const std::string head = "no operator \"" + op + "\" is defined";
    if (definitions_.empty())
        return head + " (read its library's definitions first: definitions <library>.def)";
    // A library's name is the likeliest slip: name its operators first.
    std::string ofLibrary, all;
    for (const auto& [name, def] : definitions_) {
        all += (all.empty() ? "" : ", ") + name;
        // If library "bend" defines "Bend" and "Twist", asking for "bend" is answered with those
        // two names instead of the full list.
        if (def->library == op)
            ofLibrary += (ofLibrary.empty() ? "" : ", ") + name;
    }
    if (!ofLibrary.empty())
        return head + "; " + op + " is a library, its definitions define " + ofLibrary;
    return head + "; the definitions read define " + all;
}

// Creates the instance, then runs setup and, for an operator without a main dialog, init as well.
// With a main dialog it returns while that dialog is open, and ok() or cancel() goes on from
// there. The handle is returned even when setup refused and the instance is already gone, so
// callers check that it still exists.
int Operators::apply(const std::string& op, int onModel) {
    std::shared_ptr<const OperatorDef> def = definition(op);
    if (!def)
        throw SessionError(undefinedOperator(op));
    const EntryPoints* e = entries(*def);
    if (!e)
        throw SessionError("library " + def->library + " of \"" + op +
                           "\" is not loaded (load it first: library " + def->library +
                           " <path>.so)");
    Scene& s = scene();
    // Stops one short of the largest int, so that the increment below cannot overflow.
    if (s.nextContext >= std::numeric_limits<int>::max())
        throw SessionError(
            "the scene has given every operator context: no operator can be "
            "applied");
    auto inst = std::make_unique<OperatorInstance>(s.nextContext++, def);
    switch (def->icon) {
        case IconPolicy::New: {
            if (onModel != SAA_ELEM_NONE_ID)
                throw SessionError("\"" + op +
                                   "\" makes its own icon; it is not applied on a model");
            Element& icon = s.createModel(SAA_MODEL_MESH);
            icon.name = def->name;
            makeCube(*icon.model, 1.0f);
            inst->icon = icon.id;
            inst->hostCreatedIcon = true;
            break;
        }
        case IconPolicy::Applied:
            if (!s.model(onModel))
                throw SessionError("\"" + op + "\" is applied on a model");
            inst->icon = onModel;
            break;
        case IconPolicy::None:
            if (onModel != SAA_ELEM_NONE_ID)
                throw SessionError("\"" + op + "\" is not applied on a model");
            break;
    }
    inst->declareValues();
    OperatorInstance& ref = *inst;
    // The list takes over the pointer while the instance itself stays where it is, so ref remains
    // valid. This must come before setup, as the plug-in receives only the handle and find()
    // searches this list.
    s.instances.push_back(std::move(inst));
    const int ctx = ref.handle();
    // Pushed before setup so that the entry point finds its dialog open and can fill in the items.
    if (def->hasMainDialog)
        ref.pushDialog(def->mainDialog, "");
    const SAA_Status status = call(ref, e->setup, "setup", SAA_STATE_SETUP);
    if (status != SAA_SUCCESS) {
        refuse(ref);
    } else if (!def->hasMainDialog) {
        // There is no dialog to wait for, so the operator counts as accepted at once and goes
        // straight on to init.
        closeDialogAndFinish(ref, true);
    }
    throwPending();
    return ctx;
}

// Serves both the first dialog of a new instance and later edits; confirmed tells them apart. The
// instance may be erased here, so callers must not use their reference after it returns.
void Operators::closeDialogAndFinish(OperatorInstance& inst, bool accepted) {
    const int ctx = inst.handle();
    // The items are copied into the instance's values while the dialog still exists and before
    // init runs, so that init sees what the user entered.
    if (accepted && inst.mainDialog())
        inst.copyBoundItems(*inst.mainDialog());
    // Cancel throws the dialog's edits away: it reopens with the values of the last OK.
    auto before = inst.remembered.find("");
    const bool hadValues = before != inst.remembered.end();
    // Copied before the dialogs close, so that whatever closing stores under the same name can be
    // put back to these values.
    const RememberedDialog kept = hadValues ? before->second : RememberedDialog{};
    inst.closeAllDialogs();
    if (!accepted && hadValues)
        inst.remembered[""] = kept;
    const EntryPoints* e = entries(inst.def());
    if (!inst.confirmed) {
        // Cancelling before the first OK means the operator was never applied, so it is cleaned up
        // and removed. Cancelling a later edit leaves the instance in place.
        if (!accepted) {
            refuse(inst);
            return;
        }
        // Counted by the instance queries from just before its init.
        inst.enumerable = true;
        if (call(inst, e ? e->init : nullptr, "init", SAA_STATE_INIT_NEW) != SAA_SUCCESS) {
            refuse(inst);
            return;
        }
        // Set only once init has succeeded. Evaluation, render and save skip an unconfirmed
        // instance, so a scene evaluation started from within init does not run its update.
        inst.confirmed = true;
    }
    // Such an operator lasts for one dialog and is gone once its work is done. The erase comes
    // last because it destroys inst, which is why the handle was saved at the top.
    if (inst.def().lifetime == Lifetime::Dialog) {
        call(inst, e ? e->cleanup : nullptr, "cleanup", SAA_STATE_CLEANUP);
        erase(ctx, true);
    }
}

namespace {

OperatorInstance& withMainDialog(Operators& ops, int ctx) {
    OperatorInstance& inst = ops.get(ctx);
    if (!inst.dialogOpen())
        throw SessionError("the dialog of " + ctxName(inst) + " is not open");
    return inst;
}

}  // namespace

// Follows the pattern of the user actions here: the dialog checks and makes the change, then the
// callbacks run, then errors left by pop-ups they opened are raised. When the dialog refuses the
// change, no callback runs.
void Operators::userSet(int ctx, int item, const std::string& value) {
    OperatorInstance& inst = withMainDialog(*this, ctx);
    const std::string why = inst.topDialog()->userSet(item, value);
    if (!why.empty())
        throw SessionError(why);
    fireCallbacks(inst, item);
    throwPending();
}

void Operators::userPress(int ctx, int item) {
    OperatorInstance& inst = withMainDialog(*this, ctx);
    Dialog& d = *inst.topDialog();
    const std::string why = d.userReachable(item);
    if (!why.empty())
        throw SessionError(why);
    // The item is dereferenced without a null test, which relies on userReachable() giving a
    // reason for an id the dialog lacks.
    if (d.item(item)->kind != ItemKind::Button)
        throw SessionError("item " + std::to_string(item) + " is not a button");
    fireCallbacks(inst, item);
    throwPending();
}

void Operators::userPick(int ctx, int item, const std::vector<int>& indices) {
    OperatorInstance& inst = withMainDialog(*this, ctx);
    const std::string why = inst.topDialog()->userPick(item, indices);
    if (!why.empty())
        throw SessionError(why);
    fireCallbacks(inst, item);
    throwPending();
}

void Operators::ok(int ctx) {
    OperatorInstance& inst = withMainDialog(*this, ctx);
    // A dialog may lack an OK item and can still be accepted. When it has one, it must be
    // reachable, and its callbacks run before the dialog's values are copied.
    if (inst.topDialog()->item(SAA_ITEM_OK)) {
        const std::string why = inst.topDialog()->userReachable(SAA_ITEM_OK);
        if (!why.empty())
            throw SessionError(why);
        fireCallbacks(inst, SAA_ITEM_OK);
    }
    closeDialogAndFinish(inst, true);
    throwPending();
}

void Operators::cancel(int ctx) {
    OperatorInstance& inst = withMainDialog(*this, ctx);
    if (inst.topDialog()->item(SAA_ITEM_CANCEL)) {
        const std::string why = inst.topDialog()->userReachable(SAA_ITEM_CANCEL);
        if (!why.empty())
            throw SessionError(why);
        fireCallbacks(inst, SAA_ITEM_CANCEL);
    }
    // The first cancel of a new instance removes it, so inst must not be used past this call.
    closeDialogAndFinish(inst, false);
    throwPending();
}

// Each call queues one batch of actions, used up by one opening of the pop-up with that name. Two
// calls therefore serve two openings, in order.
void Operators::queuePopup(const std::string& dialogName, std::vector<DialogAction> actions) {
    popupQueue_[dialogName].push_back(std::move(actions));
}

// Plays the user's part in the pop-up that popup() has just pushed on top. It runs inside a
// plug-in call, so problems are stored in pendingError_ instead of thrown, and the first one
// stored is kept.
void Operators::runPopupActions(OperatorInstance& inst, const std::string& name) {
    std::vector<DialogAction> actions;
    auto q = popupQueue_.find(name);
    if (q != popupQueue_.end() && !q->second.empty()) {
        actions = std::move(q->second.front());
        q->second.pop_front();
    } else {
        // With nothing queued the pop-up is answered by pressing OK, so its default values are
        // accepted.
        actions.push_back(DialogAction{DialogAction::Kind::Press, SAA_ITEM_OK, "", {}, ""});
    }
    Dialog* d = inst.topDialog();
    // Labels are turned into item ids for the whole batch before the first action runs, so an
    // unknown label stops the pop-up with no action half done.
    for (DialogAction& a : actions) {
        if (a.label.empty())
            continue;
        a.item = d->idOf(a.label);
        if (a.item < 0) {
            if (pendingError_.empty())
                pendingError_ = "pop-up \"" + name + "\": " + d->where() +
                                " has no item labelled \"" + a.label + "\"";
            return;
        }
    }
    bool accepted = false, closed = false, failed = false;
    for (const DialogAction& a : actions) {
        // A callback of the previous action may have closed the pop-up, and the actions left over
        // then have nothing to act on.
        if (inst.topDialog() != d) {
            closed = true;
            break;
        }
        std::string why;
        switch (a.kind) {
            case DialogAction::Kind::Set:
                why = d->userSet(a.item, a.value);
                break;
            case DialogAction::Kind::Pick:
                why = d->userPick(a.item, a.indices);
                break;
            case DialogAction::Kind::Press:
                why = d->userReachable(a.item);
                if (why.empty() && d->item(a.item)->kind != ItemKind::Button)
                    why = d->itemName(a.item) + " is not a button";
                break;
        }
        if (!why.empty()) {
            if (pendingError_.empty())
                pendingError_ = "pop-up \"" + name + "\": " + why;
            failed = true;
            break;
        }
        fireCallbacks(inst, a.item);
        if (a.kind == DialogAction::Kind::Press && a.item == SAA_ITEM_OK)
            accepted = true;
        if (a.kind == DialogAction::Kind::Press &&
            (a.item == SAA_ITEM_OK || a.item == SAA_ITEM_CANCEL))
            closed = true;
    }
    // The test at the top of the loop does not see a pop-up closed by the last action's callbacks,
    // so it is repeated here.
    if (inst.topDialog() != d)
        closed = true;
    // A host leaves a modal pop-up open until OK or Cancel: closing it anyway would throw the
    // queued edits away unseen.
    if (!closed && !failed && pendingError_.empty())
        pendingError_ = "pop-up \"" + name +
                        "\" stays open: its queued actions press neither OK (press 1) nor "
                        "Cancel (press 2)";
    // Values are copied only after OK and only while the pop-up is still on top; after a callback
    // has closed it, d no longer points to a dialog that may be read.
    if (accepted && inst.topDialog() == d)
        inst.copyBoundItems(*d);
}

std::vector<std::string> Operators::unusedPopupQueues() const {
    std::vector<std::string> names;
    for (const auto& [name, queue] : popupQueue_)
        if (!queue.empty())
            names.push_back(name);
    return names;
}

// Called while plug-in code runs, so it reports trouble through its status. It returns only once
// the pop-up has been set up, played through and closed.
SAA_Status Operators::popup(int ctx, const std::string& name) {
    OperatorInstance* inst = find(ctx);
    if (!inst || inst->ghost)
        return SAA_FAILURE;
    if (name == SAA_DIALOG_IN_PROGRESS) {
        // The progress overlay is not a dialog: it takes no place on the dialog stack, and
        // leaveAction() closes it. Opening it again resets what it showed.
        inst->progress = ProgressOverlay{};
        inst->progress.open = true;
        inst->progress.openedAtDepth = actionDepth_;
        event("progress " + std::to_string(ctx) + " open");
        Host::instance().progressOpened(ctx);
        return SAA_SUCCESS;
    }
    auto def = inst->def().popups.find(name);
    if (def == inst->def().popups.end())
        return SAA_FAILURE;
    // Pop-ups are modal: a runaway chain of them is a plug-in fault.
    if (inst->dialogDepth() >= 8)
        return SAA_FAILURE;
    inst->pushDialog(def->second, name);
    // Taken after the push, so it counts this pop-up and is at least 1.
    const size_t depth = inst->dialogDepth();
    event("popup " + std::to_string(ctx) + " " + quote(name));
    SAA_Status status = SAA_SUCCESS;
    const EntryPoints* e = entries(inst->def());
    if (e) {
        auto fn = e->popupSetups.find(name);
        if (fn != e->popupSetups.end() && fn->second) {
            event(def->second.setupExport + " " + std::to_string(ctx));
            enterAction();
            status = fn->second(ctx);
            leaveAction();
        }
    }
    // A refused setup skips the user's actions, and the batch queued for this name waits for its
    // next opening.
    if (status == SAA_SUCCESS)
        runPopupActions(*inst, name);
    // Removes this pop-up and whatever was left open above it. With a depth of 2 and three dialogs
    // open, it pops two and leaves the main dialog.
    while (inst->dialogDepth() >= depth)
        inst->popDialog();
    return status;
}

// Reopens the main dialog of a confirmed instance and leaves it open for the user actions. A
// refused edit closes the dialog but keeps the instance.
void Operators::edit(int ctx) {
    OperatorInstance& inst = get(ctx);
    if (!inst.confirmed)
        throw SessionError(ctxName(inst) + " is still being set up");
    if (inst.dialogOpen())
        throw SessionError("the dialog of " + ctxName(inst) + " is already open");
    if (!inst.def().hasMainDialog)
        throw SessionError(ctxName(inst) + " has no dialog");
    inst.pushDialog(inst.def().mainDialog, "");
    const EntryPoints* e = entries(inst.def());
    if (call(inst, e ? e->edit : nullptr, "edit", SAA_STATE_EDIT) != SAA_SUCCESS)
        inst.closeAllDialogs();
    throwPending();
}

void Operators::remove(int ctx, bool keepGhost) {
    OperatorInstance& inst = get(ctx);
    inst.closeAllDialogs();
    const EntryPoints* e = entries(inst.def());
    call(inst, e ? e->cleanup : nullptr, "cleanup", SAA_STATE_CLEANUP);
    // A ghost has had its cleanup but stays in the list with its icon until purge() or
    // closeScene(). find() still returns it, while get() and byIcon() do not.
    if (keepGhost) {
        inst.ghost = true;
        inst.enumerable = true;
    } else {
        erase(ctx, true);
    }
}

void Operators::purge() {
    for (int h : handles()) {
        OperatorInstance* inst = find(h);
        // The cleanup ran when the instance became a ghost, so erasing is all that is left to do.
        if (inst && inst->ghost)
            erase(h, true);
    }
}

SAA_Status Operators::evaluateInstance(OperatorInstance& inst, SAA_Time t) {
    (void)t;  // updates read the time from the play control
    // An instance that is not ready is not an error: it counts as success, so evaluateScene() goes
    // on without a failure to report.
    if (!inst.enumerable || inst.ghost || !inst.confirmed)
        return SAA_SUCCESS;
    // An update may ask for another evaluation, which may run the same update again. The limit
    // ends such a loop with a refusal before the stack runs out.
    if (evalDepth_ >= kMaxEvaluationDepth) {
        Host::instance().status("evaluation nested deeper than " +
                                    std::to_string(kMaxEvaluationDepth) + " levels: refused",
                                SAA_STATUS_ERROR);
        event("evaluation refused " + std::to_string(inst.handle()));
        return SAA_FAILURE;
    }
    const EntryPoints* e = entries(inst.def());
    if (!e || !e->update)
        return SAA_SUCCESS;
    // An update's own failure is its business (it shows it on the status bar); the caller
    // that asked for the evaluation only learns whether the host ran it.
    ++evalDepth_;
    // Read once, so a slot count that changes during an update takes effect at the next
    // evaluation. Each slot gets its own update, which learns its slot from currentResult.
    const int slots = inst.updateSlots();
    for (int slot = 0; slot < slots; ++slot) {
        inst.currentResult = slot;
        call(inst, e->update, "update", SAA_STATE_UPDATE);
    }
    --evalDepth_;
    return SAA_SUCCESS;
}

SAA_Status Operators::evaluateScene() {
    if (evalDepth_ >= kMaxEvaluationDepth) {
        Host::instance().status("evaluation nested deeper than " +
                                    std::to_string(kMaxEvaluationDepth) + " levels: refused",
                                SAA_STATUS_ERROR);
        return SAA_FAILURE;
    }
    // A frame rate of zero or less falls back to 30, which also avoids dividing by zero. Frame 45
    // at 30 frames per second gives a time of 1.5.
    const float fps = scene().play.fps > 0.0f ? scene().play.fps : 30.0f;
    const SAA_Time t = static_cast<float>(scene().play.current) / fps;
    // Animated models first, so that every operator sees the scene at this frame.
    evaluateModels(scene(), t);
    SAA_Status first = SAA_SUCCESS;
    for (int h : handles()) {
        OperatorInstance* inst = find(h);
        if (!inst)
            continue;
        const SAA_Status s = evaluateInstance(*inst, t);
        // The first failure is kept and the remaining instances are still evaluated.
        if (first == SAA_SUCCESS)
            first = s;
    }
    return first;
}

void Operators::play(int frame) {
    scene().play.current = frame;
    evaluateScene();
    throwPending();
}

void Operators::evalInstance(int ctx, int frame) {
    OperatorInstance& inst = get(ctx);
    // The frame becomes the scene's current one and stays so afterwards, because updates read
    // their time from the play control and not from an argument.
    if (frame != kCurrentFrame)
        scene().play.current = frame;
    const float fps = scene().play.fps > 0.0f ? scene().play.fps : 30.0f;
    evaluateInstance(inst, static_cast<float>(scene().play.current) / fps);
    throwPending();
}

// Tells each confirmed instance about a stage of rendering, which state names. A status other than
// success is recorded by call() and does not stop the loop.
void Operators::renderPass(int state) {
    for (int h : handles()) {
        OperatorInstance* inst = find(h);
        if (!inst || inst->ghost || !inst->confirmed)
            continue;
        const EntryPoints* e = entries(inst->def());
        call(*inst, e ? e->render : nullptr, "render", state);
    }
    throwPending();
}

// Works as renderPass() does, with the save entry point.
void Operators::saveNotify(int state) {
    for (int h : handles()) {
        OperatorInstance* inst = find(h);
        if (!inst || inst->ghost || !inst->confirmed)
            continue;
        const EntryPoints* e = entries(inst->def());
        call(*inst, e ? e->save : nullptr, "save", state);
    }
    throwPending();
}

void Operators::closeScene() {
    std::vector<int> h = handles();
    // Goes through the instances from last to first, so one applied on top of an earlier one is
    // cleaned up before it. Ghosts are skipped, as their cleanup has run already.
    for (auto it = h.rbegin(); it != h.rend(); ++it) {
        OperatorInstance* inst = find(*it);
        if (!inst || inst->ghost)
            continue;
        inst->closeAllDialogs();
        const EntryPoints* e = entries(inst->def());
        call(*inst, e ? e->cleanup : nullptr, "cleanup", SAA_STATE_CLEANUP);
    }
    // Cleared in one go after the cleanups, so each cleanup still finds the instances that were in
    // the list. Host-made icons are not destroyed here one by one.
    scene().instances.clear();
    popupQueue_.clear();
    // An error left by a cleanup belongs to the closed scene and would otherwise be raised by the
    // next action.
    pendingError_.clear();
}

// Takes the instances of a loaded scene through init in list order, without setup or a dialog. One
// that refuses is cleaned up and removed while the others carry on.
void Operators::initLoaded() {
    for (int h : handles()) {
        OperatorInstance* inst = find(h);
        if (!inst)
            continue;
        // A loading instance counts itself, and the ones before it.
        inst->enumerable = true;
        const EntryPoints* e = entries(inst->def());
        if (call(*inst, e ? e->init : nullptr, "init", SAA_STATE_INIT_LOAD) != SAA_SUCCESS)
            refuse(*inst);
        else
            inst->confirmed = true;
    }
    throwPending();
}

}  // namespace zrhost
