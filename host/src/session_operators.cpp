// The session API of custom operators: what a user does with them and what a test checks.
#include <cctype>
#include <sstream>

#include "host/src/operators.h"
#include "host/src/text.h"
#include "zrhost/session.h"

namespace zrhost {
namespace {

Operators& ops() {
    return Operators::instance();
}

// Takes the whole action line only to quote it in the error, so that the user sees which action
// held the bad number.
int parseItemOrThrow(const std::string& w, const std::string& line) {
    int v = 0;
    if (!parseInt(w, v))
        throw SessionError("bad item number in pop-up action \"" + line + "\"");
    return v;
}

std::string colourText(const SAA_Color& c) {
    return formatFloat(c.r) + " " + formatFloat(c.g) + " " + formatFloat(c.b) + " " +
           formatFloat(c.a);
}

// Gives an item's value as text, in the form itemValue returns. A button holds no value and yields
// an empty string; a pull-down yields the number of its selection, not the entry's text.
std::string itemText(const DialogItem& it) {
    switch (it.kind) {
        case ItemKind::Button:
            return "";
        case ItemKind::Int:
            return std::to_string(it.intValue);
        case ItemKind::Float:
            return formatFloat(it.floatValue);
        case ItemKind::State:
            return std::to_string(it.state);
        case ItemKind::Text:
            return it.text;
        case ItemKind::Pulldown:
            return std::to_string(it.selected);
        case ItemKind::Color:
            return colourText(it.colour);
        // Entries are joined by bars and followed by the selected indices in brackets: red, green
        // and blue with 0 and 2 selected give "red|green|blue [0 2]". An empty list still yields a
        // space and a pair of brackets.
        case ItemKind::TextList: {
            std::string s;
            for (size_t k = 0; k < it.listEntries.size(); ++k)
                s += (k ? "|" : "") + it.listEntries[k];
            s += " [";
            bool first = true;
            for (int i : it.listSelected) {
                s += (first ? "" : " ") + std::to_string(i);
                first = false;
            }
            return s + "]";
        }
    }
    return "";
}

// The item as the user sees it: in the open dialog, else as remembered for the main dialog.
const DialogItem& findItem(int ctx, int item) {
    OperatorInstance& inst = ops().get(ctx);
    // An open dialog decides alone: an item it lacks is an error, even if a value with that number
    // is remembered for the main dialog.
    if (Dialog* d = inst.topDialog()) {
        if (const DialogItem* it = d->item(item))
            return *it;
        throw SessionError("dialog \"" + d->name() + "\" has no item " + std::to_string(item));
    }
    // The empty name is the key of the main dialog. An item with no remembered value throws rather
    // than giving a default, so reading an item also tests that its value is known.
    auto r = inst.remembered.find("");
    if (r != inst.remembered.end()) {
        auto it = r->second.find(item);
        if (it != r->second.end())
            return it->second;
    }
    throw SessionError("no value of item " + std::to_string(item) + " is known");
}

}  // namespace

void Session::loadLibrary(const std::string& name, const std::string& path) {
    ops().loadLibrary(name, path);
}

void Session::loadDefinitions(const std::string& path) {
    ops().loadDefinitions(path);
}

void Session::unloadLibraries() {
    ops().unloadLibraries();
}

int Session::apply(const std::string& op, const SAA_Elem* on) {
    // Without an element the operator is applied to the "none" id. A given element is checked
    // first, so a stale record fails here before the operator starts.
    int model = SAA_ELEM_NONE_ID;
    if (on) {
        if (!exists(*on))
            throw SessionError("no element with id " + std::to_string(id(*on)));
        model = id(*on);
    }
    return ops().apply(op, model);
}

void Session::set(int ctx, int item, const std::string& value) {
    ops().userSet(ctx, item, value);
}
void Session::press(int ctx, int item) {
    ops().userPress(ctx, item);
}
void Session::pick(int ctx, int item, const std::vector<int>& indices) {
    ops().userPick(ctx, item, indices);
}
void Session::ok(int ctx) {
    ops().ok(ctx);
}
void Session::cancel(int ctx) {
    ops().cancel(ctx);
}

void Session::queuePopup(const std::string& dialog, const std::vector<std::string>& actions) {
    // The actions are collected here and handed over only when all lines have parsed, so one bad
    // line throws and none of the list is queued.
    std::vector<DialogAction> queued;
    for (const std::string& line : actions) {
        std::vector<Token> t;
        std::string error;
        if (!tokenize(line, t, error))
            throw SessionError(error);
        // A line without tokens is skipped and adds no action.
        if (t.empty())
            continue;
        DialogAction a;
        // Token counts are part of the match: "set" takes exactly one value token, so a line with
        // a further word falls through to the error. Each accepted form has at least two tokens,
        // which is what makes reading t[1] below valid.
        if (t[0].text == "set" && t.size() == 3) {
            a.kind = DialogAction::Kind::Set;
            a.value = t[2].text;
        } else if (t[0].text == "press" && t.size() == 2) {
            a.kind = DialogAction::Kind::Press;
        } else if (t[0].text == "pick" && t.size() >= 2) {
            // The indices start at the third token: "pick 7 0 2" picks 0 and 2 in item 7. "pick 7"
            // is accepted as well and queues an empty index list.
            a.kind = DialogAction::Kind::Pick;
            for (size_t k = 2; k < t.size(); ++k)
                a.indices.push_back(parseItemOrThrow(t[k].text, line));
        } else {
            throw SessionError("bad pop-up action \"" + line +
                               "\" (set <item> <value>, press <item>, pick <item> <indices>)");
        }
        // A label is looked up in the pop-up's own dialog when it opens.
        if (!parseInt(t[1].text, a.item)) {
            // An item that is not a number must begin with a letter to count as a label, so "4x"
            // is refused. The cast is needed because isalpha is undefined for negative char
            // values.
            if (t[1].text.empty() || !std::isalpha(static_cast<unsigned char>(t[1].text[0])))
                throw SessionError("bad item in pop-up action \"" + line + "\"");
            a.label = t[1].text;
        }
        queued.push_back(std::move(a));
    }
    ops().queuePopup(dialog, std::move(queued));
}

void Session::edit(int ctx) {
    ops().edit(ctx);
}
void Session::remove(int ctx, bool keep) {
    ops().remove(ctx, keep);
}
void Session::purge() {
    ops().purge();
}

void Session::play(int frame) {
    ops().play(frame);
}

void Session::play(int from, int to, int step) {
    // A step of zero would never reach the end of the range, so it is refused together with
    // negative ones.
    if (step <= 0)
        throw SessionError("play needs a positive step");
    // The end frame is included when a step lands on it: 1 to 10 by 4 plays 1, 5 and 9. If from
    // lies after to, no frame is played.
    for (long f = from; f <= to; f += step)
        ops().play(static_cast<int>(f));
}

void Session::eval(int ctx) {
    // Passes kCurrentFrame in place of a frame number, where the overload below passes the
    // caller's frame.
    ops().evalInstance(ctx, kCurrentFrame);
}
void Session::eval(int ctx, int frame) {
    ops().evalInstance(ctx, frame);
}
void Session::renderBegin() {
    ops().renderPass(SAA_STATE_RENDER_BEGIN);
}
void Session::renderEnd() {
    ops().renderPass(SAA_STATE_RENDER_END);
}

void Session::render(int from, int to) {
    // The frames are played between the two render passes, the same sequence a caller gets from
    // renderBegin, play and renderEnd one after another.
    renderBegin();
    play(from, to);
    renderEnd();
}

bool Session::instanceExists(int ctx) const {
    // Uses find, whose result may be null, so an unknown handle answers false. A ghost is still
    // found but counts as not existing.
    OperatorInstance* inst = ops().find(ctx);
    return inst && !inst->ghost;
}

int Session::instanceCount(const std::string& op) const {
    int n = 0;
    for (const auto& inst : Host::instance().scene().instances)
        if (inst->enumerable && inst->def().name == op)
            ++n;
    return n;
}

std::vector<int> Session::instances() const {
    std::vector<int> h;
    for (const auto& inst : Host::instance().scene().instances)
        if (!inst->ghost)
            h.push_back(inst->handle());
    return h;
}

SAA_Elem Session::icon(int ctx) const {
    const int iconId = ops().get(ctx).icon;
    // An operator without an icon gives the "none" record, so callers can tell that case from an
    // element.
    return iconId == SAA_ELEM_NONE_ID ? noneRecord() : element(iconId);
}

std::vector<SAA_Elem> Session::results(int ctx) const {
    return ops().get(ctx).results();
}
int Session::state(int ctx) const {
    return ops().get(ctx).state;
}
bool Session::dialogOpen(int ctx) const {
    return ops().get(ctx).dialogOpen();
}

std::string Session::itemValue(int ctx, int item) const {
    return itemText(findItem(ctx, item));
}
int Session::itemId(int ctx, const std::string& label) const {
    OperatorInstance& inst = ops().get(ctx);
    // A label is resolved in the top dialog when one is open, which may be a pop-up, so the same
    // label can give another id at another moment. With none open the definition of the main
    // dialog answers, and no remembered value is needed, unlike in itemValue.
    if (Dialog* d = inst.topDialog()) {
        const int id = d->idOf(label);
        if (id < 0)
            throw SessionError(d->where() + " has no item labelled \"" + label + "\"");
        return id;
    }
    if (const ItemDef* it = inst.def().mainDialog.item(label))
        return it->id;
    throw SessionError(inst.def().name + " has no dialog item labelled \"" + label + "\"");
}

bool Session::itemEnabled(int ctx, int item) const {
    return findItem(ctx, item).enabled;
}
bool Session::itemVisible(int ctx, int item) const {
    return findItem(ctx, item).visible;
}

std::string Session::customValue(int ctx, const std::string& name) const {
    // Reads the value stored in the instance. Unlike shaderValue, it does not evaluate a curve, so
    // a float or colour comes back the same whatever the current frame is.
    const CustomValue* v = ops().get(ctx).values.find(name);
    if (!v)
        throw SessionError("no custom value \"" + name + "\"");
    switch (v->value.type) {
        case ValueType::String:
            return v->value.text;
        case ValueType::Float:
            return formatFloat(v->value.f);
        case ValueType::Int:
            return std::to_string(v->value.i);
        case ValueType::State:
            return std::to_string(v->value.state);
        case ValueType::Color:
            return colourText(v->value.colour);
    }
    return "";
}

int Session::lastStatus() const {
    return ops().lastStatus();
}
std::vector<std::string> Session::events() const {
    return ops().events();
}
void Session::clearEvents() {
    ops().clearEvents();
}

}  // namespace zrhost
