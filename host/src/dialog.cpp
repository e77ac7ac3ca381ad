/*
 * Holds the values of a dialog's items and serves two kinds of caller. The status calls look an
 * item up by id, most of them by kind as well, and work on hidden and disabled items too. The user
 * calls act as a person at the dialog would: they refuse items that are hidden or disabled and
 * return the reason as text, empty on success. Both work on the same items, which are built from
 * the definition and then overlaid with remembered values. Changing a value here does not call the
 * item's callbacks.
 */
#include "host/src/dialog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zrhost {

namespace {

// Upper bound on entries a plug-in may put in one text list; protects against runaway loops.
constexpr size_t kMaxListEntries = 1u << 20;

// Pulldown entries all start enabled. Callbacks and the text list's selection are not taken from
// the definition, so they start empty.
DialogItem fromDefinition(const ItemDef& d) {
    DialogItem it;
    it.id = d.id;
    it.kind = d.kind;
    it.enabled = d.enabled;
    it.visible = d.visible;
    it.intValue = d.intValue;
    it.floatValue = d.floatValue;
    it.state = d.state;
    it.text = d.text;
    it.selected = d.selected;
    it.entryEnabled.assign(static_cast<size_t>(d.entries), SAA_TRUE);
    it.listEntries = d.listEntries;
    it.selectionMode = d.selectionMode;
    it.colour = d.colour;
    it.binding = d.binding;
    it.label = d.label;
    return it;
}

// The whole word has to be a number: "12" passes, "12x" and "" do not. On failure out is left
// alone, which lets userSet() pass the item's own value as the target.
bool parseInt(const std::string& w, int& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 10);
    // The explicit bounds matter where long is wider than int. They are symmetric, so -2147483648
    // is refused.
    if (w.empty() || *end != '\0' || errno != 0 || v < -2147483647L || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Follows the same rules as parseInt(). "1e3" gives 1000, while "inf" and "nan" parse but are
// refused as not finite.
bool parseFloat(const std::string& w, float& out) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(w.c_str(), &end);
    if (w.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

}  // namespace

Dialog::Dialog(const DialogDef& def, const RememberedDialog* remembered) : name_(def.name) {
    for (const ItemDef& d : def.items) {
        DialogItem it = fromDefinition(d);
        if (remembered) {
            auto r = remembered->find(d.id);
            // A remembered value of another kind comes from an older definition: the default wins.
            if (r != remembered->end() && r->second.kind == d.kind) {
                // The remembered item replaces the new one whole, with its visible and enabled
                // flags, and then takes the binding and label back from the current definition.
                it = r->second;
                it.binding = d.binding;
                it.label = d.label;
                it.callbacks.clear();
                if (it.kind == ItemKind::Pulldown) {
                    // The definition may now have another number of entries. If 5 were remembered
                    // with entry 4 selected and there are now 3, the flags are cut to 3 and the
                    // selection falls back to the default. Added entries start enabled.
                    it.entryEnabled.resize(static_cast<size_t>(d.entries), SAA_TRUE);
                    if (it.selected < 0 || it.selected >= d.entries)
                        it.selected = d.selected;
                }
            }
        }
        order_.push_back(d.id);
        items_.emplace(d.id, std::move(it));
    }
}

DialogItem* Dialog::item(int id) {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

const DialogItem* Dialog::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

// Gives copies that a later Dialog can be built from. Callbacks are left out, since they are raw
// function and data pointers registered for this dialog.
RememberedDialog Dialog::remember() const {
    RememberedDialog r;
    for (const auto& [id, it] : items_) {
        DialogItem copy = it;
        copy.callbacks.clear();
        r.emplace(id, std::move(copy));
    }
    return r;
}

// A missing id and an item of another kind both give null, so the accessors below need one test
// for the two cases.
DialogItem* Dialog::typed(int id, ItemKind kind) {
    DialogItem* it = item(id);
    return it && it->kind == kind ? it : nullptr;
}

const DialogItem* Dialog::typed(int id, ItemKind kind) const {
    const DialogItem* it = item(id);
    return it && it->kind == kind ? it : nullptr;
}

// Callbacks add up: a second one on the same item goes after the first and does not replace it.
// The data pointer is stored as given.
SAA_Status Dialog::addCallback(int id, SAA_DialogCallback fn, void* data) {
    DialogItem* it = item(id);
    if (!it || !fn)
        return SAA_FAILURE;
    it->callbacks.push_back({fn, data});
    return SAA_SUCCESS;
}

// Succeeds as well when the item has no callbacks; only an unknown id fails.
SAA_Status Dialog::removeCallbacks(int id) {
    DialogItem* it = item(id);
    if (!it)
        return SAA_FAILURE;
    it->callbacks.clear();
    return SAA_SUCCESS;
}

SAA_Status Dialog::getVisible(int id, SAA_Boolean* v) const {
    const DialogItem* it = item(id);
    if (!it || !v)
        return SAA_FAILURE;
    *v = it->visible ? SAA_TRUE : SAA_FALSE;
    return SAA_SUCCESS;
}

SAA_Status Dialog::setVisible(int id, SAA_Boolean v) {
    DialogItem* it = item(id);
    if (!it)
        return SAA_FAILURE;
    it->visible = v != 0;
    return SAA_SUCCESS;
}

SAA_Status Dialog::getEnabled(int id, SAA_Boolean* v) const {
    const DialogItem* it = item(id);
    if (!it || !v)
        return SAA_FAILURE;
    *v = it->enabled ? SAA_TRUE : SAA_FALSE;
    return SAA_SUCCESS;
}

SAA_Status Dialog::setEnabled(int id, SAA_Boolean v) {
    DialogItem* it = item(id);
    if (!it)
        return SAA_FAILURE;
    it->enabled = v != 0;
    return SAA_SUCCESS;
}

// As in the other getters, the output is written only on success, so a caller's variable keeps its
// value on failure.
SAA_Status Dialog::getInt(int id, int* v) const {
    const DialogItem* it = typed(id, ItemKind::Int);
    if (!it || !v)
        return SAA_FAILURE;
    *v = it->intValue;
    return SAA_SUCCESS;
}

SAA_Status Dialog::setInt(int id, int v) {
    DialogItem* it = typed(id, ItemKind::Int);
    if (!it)
        return SAA_FAILURE;
    it->intValue = v;
    return SAA_SUCCESS;
}

SAA_Status Dialog::getFloat(int id, float* v) const {
    const DialogItem* it = typed(id, ItemKind::Float);
    if (!it || !v)
        return SAA_FAILURE;
    *v = it->floatValue;
    return SAA_SUCCESS;
}

SAA_Status Dialog::setFloat(int id, float v) {
    DialogItem* it = typed(id, ItemKind::Float);
    if (!it)
        return SAA_FAILURE;
    it->floatValue = v;
    return SAA_SUCCESS;
}

SAA_Status Dialog::getState(int id, SAA_Boolean* v) const {
    const DialogItem* it = typed(id, ItemKind::State);
    if (!it || !v)
        return SAA_FAILURE;
    *v = it->state;
    return SAA_SUCCESS;
}

SAA_Status Dialog::setState(int id, SAA_Boolean v) {
    DialogItem* it = typed(id, ItemKind::State);
    if (!it)
        return SAA_FAILURE;
    // Any nonzero value is stored as SAA_TRUE.
    it->state = v ? SAA_TRUE : SAA_FALSE;
    return SAA_SUCCESS;
}

SAA_Status Dialog::getStringLength(int id, int* length) const {
    const DialogItem* it = typed(id, ItemKind::Text);
    if (!it || !length)
        return SAA_FAILURE;
    *length = static_cast<int>(it->text.size());
    return SAA_SUCCESS;
}

SAA_Status Dialog::getString(int id, int bufSize, char* buf) const {
    const DialogItem* it = typed(id, ItemKind::Text);
    if (!it || !buf || bufSize <= 0)
        return SAA_FAILURE;
    // Text that does not fit is cut without a failure: with bufSize 4, "sphere" arrives as "sph"
    // and the terminating zero. A bufSize of 1 gives an empty string.
    const size_t n = std::min(it->text.size(), static_cast<size_t>(bufSize - 1));
    std::memcpy(buf, it->text.data(), n);
    buf[n] = '\0';
    return SAA_SUCCESS;
}

SAA_Status Dialog::setString(int id, const char* text) {
    DialogItem* it = typed(id, ItemKind::Text);
    if (!it || !text)
        return SAA_FAILURE;
    it->text = text;
    return SAA_SUCCESS;
}

SAA_Status Dialog::getColour(int id, SAA_Color* c) const {
    const DialogItem* it = typed(id, ItemKind::Color);
    if (!it || !c)
        return SAA_FAILURE;
    *c = it->colour;
    return SAA_SUCCESS;
}

SAA_Status Dialog::setColour(int id, const SAA_Color* c) {
    DialogItem* it = typed(id, ItemKind::Color);
    if (!it || !c)
        return SAA_FAILURE;
    it->colour = *c;
    return SAA_SUCCESS;
}

SAA_Status Dialog::pulldownCount(int id, int* n) const {
    const DialogItem* it = typed(id, ItemKind::Pulldown);
    if (!it || !n)
        return SAA_FAILURE;
    *n = static_cast<int>(it->entryEnabled.size());
    return SAA_SUCCESS;
}

SAA_Status Dialog::pulldownSelected(int id, int* entry) const {
    const DialogItem* it = typed(id, ItemKind::Pulldown);
    if (!it || !entry)
        return SAA_FAILURE;
    *entry = it->selected;
    return SAA_SUCCESS;
}

// A disabled entry can be selected here, while userSet() refuses it.
SAA_Status Dialog::pulldownSelect(int id, int entry) {
    DialogItem* it = typed(id, ItemKind::Pulldown);
    if (!it || entry < 0 || entry >= static_cast<int>(it->entryEnabled.size()))
        return SAA_FAILURE;
    it->selected = entry;
    return SAA_SUCCESS;
}

SAA_Status Dialog::pulldownSetEnabled(int id, SAA_Boolean enabled, int count, const int* entries) {
    DialogItem* it = typed(id, ItemKind::Pulldown);
    if (!it || count < 0 || (count > 0 && !entries))
        return SAA_FAILURE;
    const int n = static_cast<int>(it->entryEnabled.size());
    // Every index is checked before the first flag changes, so one bad index leaves the pulldown
    // as it was.
    for (int k = 0; k < count; ++k)
        if (entries[k] < 0 || entries[k] >= n)
            return SAA_FAILURE;
    // Disabling the selected entry does not move the selection away from it.
    for (int k = 0; k < count; ++k)
        it->entryEnabled[static_cast<size_t>(entries[k])] = enabled ? SAA_TRUE : SAA_FALSE;
    return SAA_SUCCESS;
}

SAA_Status Dialog::textlistCount(int id, int* n) const {
    const DialogItem* it = typed(id, ItemKind::TextList);
    if (!it || !n)
        return SAA_FAILURE;
    *n = static_cast<int>(it->listEntries.size());
    return SAA_SUCCESS;
}

SAA_Status Dialog::textlistSelectedCount(int id, int* n) const {
    const DialogItem* it = typed(id, ItemKind::TextList);
    if (!it || !n)
        return SAA_FAILURE;
    *n = static_cast<int>(it->listSelected.size());
    return SAA_SUCCESS;
}

// A count below the number of selected entries is allowed and gives the first ones. The set keeps
// them in ascending order, whatever order they were selected in.
SAA_Status Dialog::textlistSelected(int id, int count, int* indices) const {
    const DialogItem* it = typed(id, ItemKind::TextList);
    if (!it || count < 0 || count > static_cast<int>(it->listSelected.size()) ||
        (count > 0 && !indices))
        return SAA_FAILURE;
    auto s = it->listSelected.begin();
    for (int k = 0; k < count; ++k, ++s)
        indices[k] = *s;
    return SAA_SUCCESS;
}

// Adds to or takes from the present selection; a count of 0 succeeds and changes nothing.
// userPick() replaces the selection instead.
SAA_Status Dialog::textlistSelect(int id, SAA_Boolean state, int count, const int* indices) {
    DialogItem* it = typed(id, ItemKind::TextList);
    if (!it || count < 0 || (count > 0 && !indices))
        return SAA_FAILURE;
    const int n = static_cast<int>(it->listEntries.size());
    for (int k = 0; k < count; ++k)
        if (indices[k] < 0 || indices[k] >= n)
            return SAA_FAILURE;
    for (int k = 0; k < count; ++k) {
        if (!state) {
            // Erasing an entry that is not selected has no effect and is no failure.
            it->listSelected.erase(indices[k]);
            continue;
        }
        // Clearing before each insertion means the last index wins: 1, 4, 2 leaves only 2
        // selected.
        if (it->selectionMode == SAA_TEXTLIST_SINGLE)
            it->listSelected.clear();
        it->listSelected.insert(indices[k]);
    }
    return SAA_SUCCESS;
}

SAA_Status Dialog::textlistSetMode(int id, int mode) {
    DialogItem* it = typed(id, ItemKind::TextList);
    if (!it || (mode != SAA_TEXTLIST_SINGLE && mode != SAA_TEXTLIST_MULTIPLE))
        return SAA_FAILURE;
    it->selectionMode = mode;
    // A single-selection list must not hold several entries, so only the lowest index stays: 2, 5,
    // 7 becomes 2.
    if (mode == SAA_TEXTLIST_SINGLE && it->listSelected.size() > 1) {
        const int keep = *it->listSelected.begin();
        it->listSelected = {keep};
    }
    return SAA_SUCCESS;
}

SAA_Status Dialog::textlistClear(int id) {
    DialogItem* it = typed(id, ItemKind::TextList);
    if (!it)
        return SAA_FAILURE;
    // Both have to go together, as the selection consists of indexes into the entries. The
    // selection mode stays.
    it->listEntries.clear();
    it->listSelected.clear();
    return SAA_SUCCESS;
}

SAA_Status Dialog::textlistInsert(int id, int index, const char* text) {
    DialogItem* it = typed(id, ItemKind::TextList);
    // An index equal to the number of entries is valid and appends.
    if (!it || !text || index < 0 || index > static_cast<int>(it->listEntries.size()) ||
        it->listEntries.size() >= kMaxListEntries)
        return SAA_FAILURE;
    it->listEntries.insert(it->listEntries.begin() + index, text);
    // Selected entries after the insertion point move down with their text.
    std::set<int> moved;
    // With entries 1 and 3 selected, an insertion at 1 makes them 2 and 4. The set is rebuilt
    // because its elements cannot be changed in place.
    for (int s : it->listSelected)
        moved.insert(s >= index ? s + 1 : s);
    it->listSelected = std::move(moved);
    return SAA_SUCCESS;
}

SAA_Status Dialog::textlistRemove(int id, int index) {
    DialogItem* it = typed(id, ItemKind::TextList);
    if (!it || index < 0 || index >= static_cast<int>(it->listEntries.size()))
        return SAA_FAILURE;
    it->listEntries.erase(it->listEntries.begin() + index);
    std::set<int> moved;
    // The removed entry drops out of the selection and those after it move up: 1, 3, 4 becomes 1,
    // 3 when entry 3 is removed.
    for (int s : it->listSelected)
        if (s != index)
            moved.insert(s > index ? s - 1 : s);
    it->listSelected = std::move(moved);
    return SAA_SUCCESS;
}

// An empty label finds nothing, so unlabelled items cannot be matched by accident. If several
// items share a label, the first in items_ wins.
int Dialog::idOf(const std::string& label) const {
    for (const auto& [id, it] : items_)
        if (!label.empty() && it.label == label)
            return id;
    return -1;
}

std::string Dialog::where() const {
    return name_.empty() ? "the operator's dialog" : "dialog \"" + name_ + "\"";
}

// Gives "item 7 (Size)" for an item labelled Size and "item 7" without a label. An unknown id is
// accepted too.
std::string Dialog::itemName(int id) const {
    const DialogItem* it = item(id);
    std::string s = "item " + std::to_string(id);
    if (it && !it->label.empty())
        s += " (" + it->label + ")";
    return s;
}

// An empty result means the user can reach the item. The order of the tests decides the message:
// an item both hidden and disabled is reported as hidden.
std::string Dialog::userReachable(int id) const {
    const DialogItem* it = item(id);
    if (!it)
        return where() + " has no item " + std::to_string(id);
    if (!it->visible)
        return itemName(id) + " of " + where() + " is hidden";
    if (!it->enabled)
        return itemName(id) + " of " + where() + " is disabled";
    return "";
}

std::string Dialog::userSet(int id, const std::string& value) {
    std::string why = userReachable(id);
    if (!why.empty())
        return why;
    // The lookup cannot give null here, because userReachable() has already reported an unknown
    // id.
    DialogItem& it = *item(id);
    const std::string bad =
        "bad value \"" + value + "\" for " + itemKindName(it.kind) + " " + itemName(id);
    switch (it.kind) {
        case ItemKind::Button:
            return itemName(id) + " is a button: press it";
        case ItemKind::Int:
            // The item's value is the parse target itself; it keeps its old value when the text is
            // bad.
            if (!parseInt(value, it.intValue))
                return bad;
            return "";
        case ItemKind::Float:
            if (!parseFloat(value, it.floatValue))
                return bad;
            return "";
        case ItemKind::State: {
            int v = 0;
            // Parsed into a local first, so that a number other than 0 or 1 never reaches the
            // item.
            if (!parseInt(value, v) || (v != 0 && v != 1))
                return bad;
            it.state = static_cast<SAA_Boolean>(v);
            return "";
        }
        case ItemKind::Text:
            it.text = value;
            return "";
        case ItemKind::Pulldown: {
            int v = 0;
            if (!parseInt(value, v) || v < 0 || v >= static_cast<int>(it.entryEnabled.size()))
                return bad;
            // Reported apart from a bad value, since the entry exists but the user could not
            // choose it.
            if (!it.entryEnabled[static_cast<size_t>(v)])
                return "entry " + value + " of pulldown " + std::to_string(id) + " is disabled";
            it.selected = v;
            return "";
        }
        case ItemKind::TextList:
            return itemName(id) + " is a text list: pick its entries";
        case ItemKind::Color: {
            std::vector<std::string> w;
            splitWords(value, w);
            if (w.size() != 3 && w.size() != 4)
                return bad;
            // The fourth component is optional and defaults to 1: "0.5 0.25 1" gives 0.5, 0.25, 1,
            // 1. Parsing into this array keeps the item's colour unchanged when a later word is
            // bad.
            float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (size_t k = 0; k < w.size(); ++k)
                if (!parseFloat(w[k], c[k]))
                    return bad;
            it.colour = {c[0], c[1], c[2], c[3]};
            return "";
        }
    }
    // Reached only for a kind that the switch does not list.
    return bad;
}

// Replaces the whole selection with the given entries, so an empty list of indices deselects
// everything, also in a text list without entries.
std::string Dialog::userPick(int id, const std::vector<int>& indices) {
    std::string why = userReachable(id);
    if (!why.empty())
        return why;
    DialogItem& it = *item(id);
    if (it.kind != ItemKind::TextList)
        return itemName(id) + " is not a text list";
    // Counts the indices as given, before duplicates merge, so picking 2 and 2 is refused as well.
    if (it.selectionMode == SAA_TEXTLIST_SINGLE && indices.size() > 1)
        return itemName(id) + " is a single-selection text list: pick one entry";
    const int n = static_cast<int>(it.listEntries.size());
    // All indices are checked before the selection changes. The test for an empty list sits inside
    // the loop so that it applies only when something is picked.
    for (int i : indices) {
        if (n == 0)
            return itemName(id) +
                   " is an empty text list: there is nothing to pick yet (a list the plug-in "
                   "fills may wait for something to be evaluated or made first)";
        if (i < 0 || i >= n)
            return itemName(id) + " has no entry " + std::to_string(i) + ": it has " +
                   std::to_string(n) +
                   (n == 1 ? " entry (0)" : " entries (0 to " + std::to_string(n - 1) + ")");
    }
    // Duplicate indices merge in the set.
    it.listSelected = std::set<int>(indices.begin(), indices.end());
    return "";
}

}  // namespace zrhost
