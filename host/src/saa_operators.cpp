// Custom contexts, operator instances, custom values of contexts, dialog items, pulldowns,
// text lists and pop-ups. The dialog handle is the context handle: item calls go to the
// top dialog of that context (the progress overlay takes item 3 titles and item 1 values).
#include <string>

#include "host/src/operator_curves.h"
#include "host/src/operators.h"
#include "host/src/saa_call.h"
#include "host/src/shading.h"
#include "host/src/text.h"

namespace {

using zrhost::CustomValues;
using zrhost::Dialog;
using zrhost::Host;
using zrhost::OperatorInstance;
using zrhost::Operators;

// Turns a handle into its operator instance for the wrappers below. A ghost instance counts as
// absent, so a handle that still finds one fails in the same way as an unknown handle.
OperatorInstance* live(int ctx) {
    OperatorInstance* inst = Operators::instance().find(ctx);
    return inst && !inst->ghost ? inst : nullptr;
}

// Runs body on the live instance of ctx inside guardedCall and returns body's status. When the
// handle has no live instance, body is not run and the call fails, so bodies may use their
// reference unchecked but must still check the caller's own pointers.
template <class F>
SAA_Status onContext(const char* name, SAA_CustomContext ctx, F&& body) {
    return zrhost::guardedCall(name, [&](Host&) -> SAA_Status {
        OperatorInstance* inst = live(ctx);
        return inst ? body(*inst) : SAA_FAILURE;
    });
}

// Like onContext, but one step further: body gets the dialog that topDialog returns at the time of
// the call. The same handle and item number can therefore reach a different dialog once another
// one is on top, and a live context with no dialog fails.
template <class F>
SAA_Status onDialog(const char* name, SAA_Dialog dlg, F&& body) {
    return zrhost::guardedCall(name, [&](Host&) -> SAA_Status {
        OperatorInstance* inst = live(dlg);
        Dialog* d = inst ? inst->topDialog() : nullptr;
        return d ? body(*d) : SAA_FAILURE;
    });
}

// The custom value list of a handle: a context's own values. Other lists (shaders) come
// from the layer that owns them.
template <class F>
SAA_Status onValues(const char* name, const SAA_Scene* scene, SAA_CusvalList list,
                    const char* valueName, F&& body) {
    return zrhost::guardedCall(name, [&](Host&) -> SAA_Status {
        // The name is tested here because building a std::string from null is undefined; the
        // getters and setters below rely on this and check only their value pointers.
        if (!zrhost::sceneRecordOk(scene) || !valueName)
            return SAA_FAILURE;
        // A live context wins over a shader list. A handle with no live instance, including that
        // of a ghost, goes on to shaderValueList, and the call fails if that gives null too.
        OperatorInstance* inst = live(list);
        CustomValues* values =
            inst ? &inst->values : zrhost::shaderValueList(Host::instance(), scene, list);
        return values ? body(*values, std::string(valueName)) : SAA_FAILURE;
    });
}

// Builds the record handed out for an icon id. A known element gives its own record; an id that
// the scene does not find still gives a model-chapter record carrying that id, and otherwise
// SAA_ELEM_NONE_ID gives the plain none record, so this function has no failure result.
SAA_Elem elementRecord(int id) {
    if (const zrhost::Element* e = Host::instance().scene().find(id))
        return e->record();
    SAA_Elem r = zrhost::noneRecord();
    if (id != SAA_ELEM_NONE_ID) {
        r.w[0] = SAA_CHAPTER_MODEL;
        r.w[SAA_ELEM_ID_WORD] = id;
    }
    return r;
}

// Collects, in scene order, the instances whose kind and name both equal the given strings,
// leaving out those not marked enumerable. The pointers are borrowed from the scene. Both strings
// must be non-null, which the two callers test first.
std::vector<const OperatorInstance*> listed(const char* kind, const char* name) {
    std::vector<const OperatorInstance*> out;
    for (const auto& inst : Host::instance().scene().instances)
        if (inst->enumerable && inst->def().kind == kind && inst->def().name == name)
            out.push_back(inst.get());
    return out;
}

// Tests only that the record is present and carries the check word; it does not look the element
// up in the scene. The result calls below run it before they dereference elem.
bool validRecord(const SAA_Elem* e) {
    return e && e->w[4] == SAA_ELEM_CHECK;
}

}  // namespace

extern "C" {

// ---- Custom context ----------------------------------------------------------------------------

SAA_Status SAA_customContextGetIcon(SAA_CustomContext ctx, SAA_Elem* icon) {
    return onContext("SAA_customContextGetIcon", ctx, [&](OperatorInstance& i) {
        if (!icon || i.icon == SAA_ELEM_NONE_ID)
            return SAA_FAILURE;
        *icon = elementRecord(i.icon);
        return SAA_SUCCESS;
    });
}

// Keeps the bare pointer, with no copy made and no release here of the one it replaces, so the
// memory stays the caller's to manage. Null is accepted and is a way to clear the data.
SAA_Status SAA_customContextSetInstanceData(SAA_CustomContext ctx, void* data) {
    return onContext("SAA_customContextSetInstanceData", ctx, [&](OperatorInstance& i) {
        i.instanceData = data;
        return SAA_SUCCESS;
    });
}

// Succeeds with a null result when null is what the instance holds, so callers must test *data as
// well as the status.
SAA_Status SAA_customContextGetInstanceData(SAA_CustomContext ctx, void** data) {
    return onContext("SAA_customContextGetInstanceData", ctx, [&](OperatorInstance& i) {
        if (!data)
            return SAA_FAILURE;
        *data = i.instanceData;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_customContextGetState(SAA_CustomContext ctx, int* state) {
    return onContext("SAA_customContextGetState", ctx, [&](OperatorInstance& i) {
        if (!state)
            return SAA_FAILURE;
        *state = i.state;
        return SAA_SUCCESS;
    });
}

// The index is passed on unchecked, as in the two calls below: the instance decides what range it
// accepts, and its status is returned as it is.
SAA_Status SAA_customContextAddResult(SAA_CustomContext ctx, int index, const SAA_Elem* elem) {
    return onContext("SAA_customContextAddResult", ctx, [&](OperatorInstance& i) {
        return validRecord(elem) ? i.addResult(index, *elem) : SAA_FAILURE;
    });
}

SAA_Status SAA_customContextSetResult(SAA_CustomContext ctx, int index, const SAA_Elem* elem) {
    return onContext("SAA_customContextSetResult", ctx, [&](OperatorInstance& i) {
        return validRecord(elem) ? i.setResult(index, *elem) : SAA_FAILURE;
    });
}

SAA_Status SAA_customContextReplaceResult(SAA_CustomContext ctx, int index, const SAA_Elem* elem) {
    return onContext("SAA_customContextReplaceResult", ctx, [&](OperatorInstance& i) {
        return validRecord(elem) ? i.replaceResult(index, *elem) : SAA_FAILURE;
    });
}

SAA_Status SAA_customContextGetResults(SAA_CustomContext ctx, int count, SAA_Elem* out) {
    return onContext("SAA_customContextGetResults", ctx,
                     [&](OperatorInstance& i) { return i.getResults(count, out); });
}

SAA_Status SAA_customContextGetNbResults(SAA_CustomContext ctx, int* count) {
    return onContext("SAA_customContextGetNbResults", ctx, [&](OperatorInstance& i) {
        if (!count)
            return SAA_FAILURE;
        *count = i.resultCount();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_customContextGetCurrentResult(SAA_CustomContext ctx, int* index) {
    return onContext("SAA_customContextGetCurrentResult", ctx, [&](OperatorInstance& i) {
        if (!index)
            return SAA_FAILURE;
        *index = i.currentResult;
        return SAA_SUCCESS;
    });
}

// The list is simply the context's own handle, which onValues resolves back to the same instance
// through live. A list thus stops reaching these values as soon as its context is gone or a ghost.
SAA_Status SAA_customContextGetCustomValueList(SAA_CustomContext ctx, SAA_CusvalList* list) {
    return onContext("SAA_customContextGetCustomValueList", ctx, [&](OperatorInstance& i) {
        if (!list)
            return SAA_FAILURE;
        *list = i.handle();
        return SAA_SUCCESS;
    });
}

// ---- Custom values -----------------------------------------------------------------------------

SAA_Status SAA_cusvalSetStringValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                    const char* value) {
    return onValues("SAA_cusvalSetStringValue", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        return value ? v.setString(n, value, false) : SAA_FAILURE;
                    });
}

// Gives the size in bytes without a terminator, so a text of 4 bytes reports 4 and a C string
// buffer for it needs 5.
SAA_Status SAA_cusvalGetStringLength(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                     int* length) {
    return onValues("SAA_cusvalGetStringLength", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        std::string s;
                        if (!length || v.getString(n, s) != SAA_SUCCESS)
                            return SAA_FAILURE;
                        *length = static_cast<int>(s.size());
                        return SAA_SUCCESS;
                    });
}

SAA_Status SAA_cusvalGetStringValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                    int bufSize, char* buf) {
    return onValues("SAA_cusvalGetStringValue", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        std::string s;
                        // The text is fetched into a local string first, so a value that cannot be
                        // read fails before the caller's buffer is touched. copyText then gets the
                        // buffer with its size, and its refusal becomes the call's failure.
                        if (v.getString(n, s) != SAA_SUCCESS)
                            return SAA_FAILURE;
                        return zrhost::copyText(s, bufSize, buf) ? SAA_SUCCESS : SAA_FAILURE;
                    });
}

SAA_Status SAA_cusvalGetFloatValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                   float* value) {
    return onValues("SAA_cusvalGetFloatValue", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        // The stored value is written to *value first and then serves as the input
                        // of the curve evaluation below, whose result overwrites it.
                        if (!value || v.getFloat(n, *value) != SAA_SUCCESS)
                            return SAA_FAILURE;
                        // An animated value reads its curve at the play control's frame.
                        zrhost::Scene& s = Host::instance().scene();
                        // The curve is evaluated at a time in seconds, so the frame is divided by
                        // the rate: frame 45 at 30 fps gives 1.5. A rate of zero or less is
                        // replaced by 30, which also prevents a division by zero.
                        const float fps = s.play.fps > 0.0f ? s.play.fps : 30.0f;
                        *value = zrhost::animatedValue(s, list, n, *value,
                                                       static_cast<double>(s.play.current) / fps);
                        return SAA_SUCCESS;
                    });
}

// A read straight after this need not return the same number, because the getter passes the stored
// value through animatedValue.
SAA_Status SAA_cusvalSetFloatValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                   float value) {
    return onValues(
        "SAA_cusvalSetFloatValue", scene, list, name,
        [&](CustomValues& v, const std::string& n) { return v.setFloat(n, value, false); });
}

// Unlike the float and colour getters, this one returns what getInt gives, with no curve
// evaluation here at the current frame. The state getter below works the same way.
SAA_Status SAA_cusvalGetIntValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                 int* value) {
    return onValues("SAA_cusvalGetIntValue", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        return value ? v.getInt(n, *value) : SAA_FAILURE;
                    });
}

SAA_Status SAA_cusvalSetIntValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                 int value) {
    return onValues(
        "SAA_cusvalSetIntValue", scene, list, name,
        [&](CustomValues& v, const std::string& n) { return v.setInt(n, value, false); });
}

SAA_Status SAA_cusvalGetStateValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                   SAA_Boolean* value) {
    return onValues("SAA_cusvalGetStateValue", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        return value ? v.getState(n, *value) : SAA_FAILURE;
                    });
}

SAA_Status SAA_cusvalSetStateValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                   SAA_Boolean value) {
    return onValues(
        "SAA_cusvalSetStateValue", scene, list, name,
        [&](CustomValues& v, const std::string& n) { return v.setState(n, value, false); });
}

SAA_Status SAA_cusvalGetColorValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                   SAA_Color* value) {
    return onValues("SAA_cusvalGetColorValue", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        if (!value || v.getColour(n, *value) != SAA_SUCCESS)
                            return SAA_FAILURE;
                        zrhost::Scene& s = Host::instance().scene();
                        // Same time rule as for floats: frame 60 with a rate of 0 is taken at 30
                        // fps and evaluated at 2 seconds. The stored colour in *value is the input
                        // that the result of animatedColour replaces.
                        const float fps = s.play.fps > 0.0f ? s.play.fps : 30.0f;
                        *value = zrhost::animatedColour(s, list, n, *value,
                                                        static_cast<double>(s.play.current) / fps);
                        return SAA_SUCCESS;
                    });
}

SAA_Status SAA_cusvalSetColorValue(const SAA_Scene* scene, SAA_CusvalList list, const char* name,
                                   const SAA_Color* value) {
    return onValues("SAA_cusvalSetColorValue", scene, list, name,
                    [&](CustomValues& v, const std::string& n) {
                        return value ? v.setColour(n, *value, false) : SAA_FAILURE;
                    });
}

// ---- Operator instances ------------------------------------------------------------------------

SAA_Status SAA_cusOperatorGetNbInstances(const SAA_Scene* scene, const char* kind, const char* name,
                                         int* count) {
    return zrhost::guardedCall("SAA_cusOperatorGetNbInstances", [&](Host&) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !kind || !name || !count)
            return SAA_FAILURE;
        *count = static_cast<int>(listed(kind, name).size());
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_cusOperatorGetInstances(const SAA_Scene* scene, const char* kind, const char* name,
                                       int count, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_cusOperatorGetInstances", [&](Host&) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !kind || !name || count < 0)
            return SAA_FAILURE;
        // The list is built anew on each call, so a count obtained earlier can be too large by now
        // if instances have gone; the call then fails before it writes anything.
        const auto all = listed(kind, name);
        // Asking for fewer than exist gives the first ones. With three matches, 2 copies two
        // records, 4 fails, and 0 succeeds even with a null out.
        if (count > static_cast<int>(all.size()) || (count > 0 && !out))
            return SAA_FAILURE;
        for (int k = 0; k < count; ++k)
            out[k] = elementRecord(all[static_cast<size_t>(k)]->icon);
        return SAA_SUCCESS;
    });
}

// ---- Dialog items ------------------------------------------------------------------------------

SAA_Status SAA_dialogitemAddCallback(SAA_Dialog dlg, int item, SAA_DialogCallback cb, void* data) {
    return onDialog("SAA_dialogitemAddCallback", dlg,
                    [&](Dialog& d) { return d.addCallback(item, cb, data); });
}

SAA_Status SAA_dialogitemRemoveCallback(SAA_Dialog dlg, int item) {
    return onDialog("SAA_dialogitemRemoveCallback", dlg,
                    [&](Dialog& d) { return d.removeCallbacks(item); });
}

// This and the other item calls that go through onDialog are thin forwards: item numbers and
// output pointers are not tested in this layer, so the dialog's own method decides on an unknown
// item or a null pointer.
SAA_Status SAA_dialogitemGetVisibility(SAA_Dialog dlg, int item, SAA_Boolean* visible) {
    return onDialog("SAA_dialogitemGetVisibility", dlg,
                    [&](Dialog& d) { return d.getVisible(item, visible); });
}

SAA_Status SAA_dialogitemSetVisibility(SAA_Dialog dlg, int item, SAA_Boolean visible) {
    return onDialog("SAA_dialogitemSetVisibility", dlg,
                    [&](Dialog& d) { return d.setVisible(item, visible); });
}

SAA_Status SAA_dialogitemGetEnabledState(SAA_Dialog dlg, int item, SAA_Boolean* enabled) {
    return onDialog("SAA_dialogitemGetEnabledState", dlg,
                    [&](Dialog& d) { return d.getEnabled(item, enabled); });
}

SAA_Status SAA_dialogitemSetEnabledState(SAA_Dialog dlg, int item, SAA_Boolean enabled) {
    return onDialog("SAA_dialogitemSetEnabledState", dlg,
                    [&](Dialog& d) { return d.setEnabled(item, enabled); });
}

SAA_Status SAA_dialogitemGetIntValue(SAA_Dialog dlg, int item, int* value) {
    return onDialog("SAA_dialogitemGetIntValue", dlg,
                    [&](Dialog& d) { return d.getInt(item, value); });
}

SAA_Status SAA_dialogitemSetIntValue(SAA_Dialog dlg, int item, int value) {
    return onDialog("SAA_dialogitemSetIntValue", dlg,
                    [&](Dialog& d) { return d.setInt(item, value); });
}

// Reads from the dialog even while the progress overlay is open; only the setter below diverts the
// percent item.
SAA_Status SAA_dialogitemGetFloatValue(SAA_Dialog dlg, int item, float* value) {
    return onDialog("SAA_dialogitemGetFloatValue", dlg,
                    [&](Dialog& d) { return d.getFloat(item, value); });
}

// Bypasses onDialog because the progress overlay belongs to the instance and needs no dialog, a
// case that onDialog would turn into a failure.
SAA_Status SAA_dialogitemSetFloatValue(SAA_Dialog dlg, int item, float value) {
    return zrhost::guardedCall("SAA_dialogitemSetFloatValue", [&](Host&) -> SAA_Status {
        OperatorInstance* inst = live(dlg);
        if (!inst)
            return SAA_FAILURE;
        // While the overlay is open, this item number means the overlay's percent, and the early
        // return keeps a dialog item with the same number from being changed. Other items, and
        // this one once the overlay is closed, go to the top dialog.
        if (inst->progress.open && item == SAA_PROGRESS_PERCENT_ITEM) {
            // The value is stored as given, without clamping here; a later title change sends this
            // stored percent again.
            inst->progress.percent = value;
            Operators::instance().event("progress " + std::to_string(dlg) + " " +
                                        zrhost::quote(inst->progress.title) + " " +
                                        zrhost::formatFloat(value));
            Host::instance().progress(dlg, inst->progress.title, value);
            return SAA_SUCCESS;
        }
        Dialog* d = inst->topDialog();
        return d ? d->setFloat(item, value) : SAA_FAILURE;
    });
}

SAA_Status SAA_dialogitemGetStateValue(SAA_Dialog dlg, int item, SAA_Boolean* state) {
    return onDialog("SAA_dialogitemGetStateValue", dlg,
                    [&](Dialog& d) { return d.getState(item, state); });
}

SAA_Status SAA_dialogitemSetStateValue(SAA_Dialog dlg, int item, SAA_Boolean state) {
    return onDialog("SAA_dialogitemSetStateValue", dlg,
                    [&](Dialog& d) { return d.setState(item, state); });
}

SAA_Status SAA_dialogitemGetStringLength(SAA_Dialog dlg, int item, int* length) {
    return onDialog("SAA_dialogitemGetStringLength", dlg,
                    [&](Dialog& d) { return d.getStringLength(item, length); });
}

SAA_Status SAA_dialogitemGetStringValue(SAA_Dialog dlg, int item, int bufSize, char* buf) {
    return onDialog("SAA_dialogitemGetStringValue", dlg,
                    [&](Dialog& d) { return d.getString(item, bufSize, buf); });
}

SAA_Status SAA_dialogitemSetStringValue(SAA_Dialog dlg, int item, int index, const char* text) {
    return zrhost::guardedCall("SAA_dialogitemSetStringValue", [&](Host&) -> SAA_Status {
        OperatorInstance* inst = live(dlg);
        // Only index 0 is accepted. This is tested before the overlay and dialog paths split, so
        // it holds for both, as does the rejection of a null text.
        if (!inst || !text || index != 0)
            return SAA_FAILURE;
        // A title change reuses the percent last stored: with 40 set earlier, a new title reaches
        // the host together with 40. The event line carries the title alone, while that of the
        // percent setter carries both.
        if (inst->progress.open && item == SAA_PROGRESS_TITLE_ITEM) {
            inst->progress.title = text;
            Operators::instance().event("progress " + std::to_string(dlg) + " " +
                                        zrhost::quote(inst->progress.title));
            Host::instance().progress(dlg, inst->progress.title, inst->progress.percent);
            return SAA_SUCCESS;
        }
        Dialog* d = inst->topDialog();
        return d ? d->setString(item, text) : SAA_FAILURE;
    });
}

SAA_Status SAA_dialogitemGetColorValue(SAA_Dialog dlg, int item, SAA_Color* value) {
    return onDialog("SAA_dialogitemGetColorValue", dlg,
                    [&](Dialog& d) { return d.getColour(item, value); });
}

SAA_Status SAA_dialogitemSetColorValue(SAA_Dialog dlg, int item, const SAA_Color* value) {
    return onDialog("SAA_dialogitemSetColorValue", dlg,
                    [&](Dialog& d) { return d.setColour(item, value); });
}

// ---- Pulldowns and text lists ------------------------------------------------------------------

SAA_Status SAA_pulldownGetNb(SAA_Dialog dlg, int item, int* count) {
    return onDialog("SAA_pulldownGetNb", dlg,
                    [&](Dialog& d) { return d.pulldownCount(item, count); });
}

SAA_Status SAA_pulldownGetSelected(SAA_Dialog dlg, int item, int* entry) {
    return onDialog("SAA_pulldownGetSelected", dlg,
                    [&](Dialog& d) { return d.pulldownSelected(item, entry); });
}

SAA_Status SAA_pulldownSetSelected(SAA_Dialog dlg, int item, int entry) {
    return onDialog("SAA_pulldownSetSelected", dlg,
                    [&](Dialog& d) { return d.pulldownSelect(item, entry); });
}

// A single enabled flag goes with a list of entries, so enabling some and disabling others takes
// two calls. The array and its length are tested by the dialog, if at all, and not here.
SAA_Status SAA_pulldownSetEnabledState(SAA_Dialog dlg, int item, SAA_Boolean enabled, int count,
                                       const int* entries) {
    return onDialog("SAA_pulldownSetEnabledState", dlg,
                    [&](Dialog& d) { return d.pulldownSetEnabled(item, enabled, count, entries); });
}

SAA_Status SAA_textlistGetNb(SAA_Dialog dlg, int item, int* count) {
    return onDialog("SAA_textlistGetNb", dlg,
                    [&](Dialog& d) { return d.textlistCount(item, count); });
}

SAA_Status SAA_textlistGetNbSelected(SAA_Dialog dlg, int item, int* count) {
    return onDialog("SAA_textlistGetNbSelected", dlg,
                    [&](Dialog& d) { return d.textlistSelectedCount(item, count); });
}

SAA_Status SAA_textlistGetSelected(SAA_Dialog dlg, int item, int count, int* indices) {
    return onDialog("SAA_textlistGetSelected", dlg,
                    [&](Dialog& d) { return d.textlistSelected(item, count, indices); });
}

// state is one flag for the whole index list, so selecting some rows and deselecting others takes
// two calls.
SAA_Status SAA_textlistSetSelected(SAA_Dialog dlg, int item, SAA_Boolean state, int count,
                                   const int* indices) {
    return onDialog("SAA_textlistSetSelected", dlg,
                    [&](Dialog& d) { return d.textlistSelect(item, state, count, indices); });
}

SAA_Status SAA_textlistSetSelectionMode(SAA_Dialog dlg, int item, int mode) {
    return onDialog("SAA_textlistSetSelectionMode", dlg,
                    [&](Dialog& d) { return d.textlistSetMode(item, mode); });
}

SAA_Status SAA_textlistClear(SAA_Dialog dlg, int item) {
    return onDialog("SAA_textlistClear", dlg, [&](Dialog& d) { return d.textlistClear(item); });
}

SAA_Status SAA_textlistCreateItem(SAA_Dialog dlg, int item, int index, const char* text) {
    return onDialog("SAA_textlistCreateItem", dlg,
                    [&](Dialog& d) { return d.textlistInsert(item, index, text); });
}

SAA_Status SAA_textlistDestroyItem(SAA_Dialog dlg, int item, int index) {
    return onDialog("SAA_textlistDestroyItem", dlg,
                    [&](Dialog& d) { return d.textlistRemove(item, index); });
}

// Goes to Operators and not through onDialog, so no open dialog is required at this point: the
// manager gets the handle itself and its status is returned. Only a null name is rejected before
// that.
SAA_Status SAA_dialogPopup(SAA_Dialog dlg, const char* name) {
    return zrhost::guardedCall("SAA_dialogPopup", [&](Host&) -> SAA_Status {
        if (!name)
            return SAA_FAILURE;
        return Operators::instance().popup(dlg, name);
    });
}

}  // extern "C"
