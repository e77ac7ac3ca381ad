/*
 * Keeps the run-time data of one operator: its named, typed custom values, its numbered result
 * slots and its stack of open dialogs. Values are created from the definition by declareValues,
 * read and changed through typed accessors built on typed() and store(), and overwritten from
 * dialog items by copyBoundItems. Opening a dialog hands it whatever was remembered under its key,
 * and popping it writes its values back under the same key, so dialog contents outlive the
 * dialogs. Accessors and result calls answer a bad name, type or index with SAA_FAILURE and change
 * nothing.
 */
#include "host/src/op_instance.h"

namespace zrhost {

namespace {

// A none record still carries SAA_ELEM_CHECK in its last word, so a gap between results passes the
// check-word test that the scene reader applies to saved results.
SAA_Elem emptySlot() {
    SAA_Elem e;
    e.w[0] = 0;
    e.w[1] = 0;
    e.w[2] = SAA_ELEM_NONE_ID;
    e.w[3] = SAA_ELEM_NONE_ID;
    e.w[4] = SAA_ELEM_CHECK;
    return e;
}

}  // namespace

// ---- Custom values -----------------------------------------------------------------------------

CustomValue* CustomValues::find(const std::string& name) {
    for (CustomValue& v : values_)
        if (v.name == name)
            return &v;
    return nullptr;
}

const CustomValue* CustomValues::find(const std::string& name) const {
    for (const CustomValue& v : values_)
        if (v.name == name)
            return &v;
    return nullptr;
}

// Looks the name up first, so a name occurs only once in the list. An existing entry keeps its
// position and its hasCurve flag but may change type, which store refuses. Adding a name can
// reallocate values_, so pointers and references obtained earlier must not be held across it.
CustomValue& CustomValues::put(const std::string& name, const AnyValue& value) {
    CustomValue* v = find(name);
    if (!v) {
        values_.push_back(CustomValue{name, value, false});
        return values_.back();
    }
    v->value = value;
    return *v;
}

// A missing name and a wrong type both give null, so the getters fail alike for either and leave
// their out argument untouched.
const CustomValue* CustomValues::typed(const std::string& name, ValueType t) const {
    const CustomValue* v = find(name);
    return v && v->value.type == t ? v : nullptr;
}

// The setters end here. The type of an existing value is fixed, so setFloat on an int value fails
// instead of converting.
SAA_Status CustomValues::store(const std::string& name, const AnyValue& value, bool createMissing) {
    CustomValue* v = find(name);
    if (!v) {
        if (!createMissing)
            return SAA_FAILURE;
        put(name, value);
        return SAA_SUCCESS;
    }
    if (v->value.type != value.type)
        return SAA_FAILURE;
    v->value = value;
    return SAA_SUCCESS;
}

SAA_Status CustomValues::getString(const std::string& name, std::string& out) const {
    const CustomValue* v = typed(name, ValueType::String);
    if (!v)
        return SAA_FAILURE;
    out = v->value.text;
    return SAA_SUCCESS;
}

SAA_Status CustomValues::setString(const std::string& name, const std::string& s,
                                   bool createMissing) {
    AnyValue a;
    a.type = ValueType::String;
    a.text = s;
    return store(name, a, createMissing);
}

SAA_Status CustomValues::getFloat(const std::string& name, float& out) const {
    const CustomValue* v = typed(name, ValueType::Float);
    if (!v)
        return SAA_FAILURE;
    out = v->value.f;
    return SAA_SUCCESS;
}

SAA_Status CustomValues::setFloat(const std::string& name, float f, bool createMissing) {
    AnyValue a;
    a.type = ValueType::Float;
    a.f = f;
    return store(name, a, createMissing);
}

SAA_Status CustomValues::getInt(const std::string& name, int& out) const {
    const CustomValue* v = typed(name, ValueType::Int);
    if (!v)
        return SAA_FAILURE;
    out = v->value.i;
    return SAA_SUCCESS;
}

SAA_Status CustomValues::setInt(const std::string& name, int i, bool createMissing) {
    AnyValue a;
    a.type = ValueType::Int;
    a.i = i;
    return store(name, a, createMissing);
}

SAA_Status CustomValues::getState(const std::string& name, SAA_Boolean& out) const {
    const CustomValue* v = typed(name, ValueType::State);
    if (!v)
        return SAA_FAILURE;
    out = v->value.state;
    return SAA_SUCCESS;
}

SAA_Status CustomValues::setState(const std::string& name, SAA_Boolean s, bool createMissing) {
    AnyValue a;
    a.type = ValueType::State;
    // A nonzero input is folded into SAA_TRUE, so a caller's 5 is not kept as 5.
    a.state = s ? SAA_TRUE : SAA_FALSE;
    return store(name, a, createMissing);
}

SAA_Status CustomValues::getColour(const std::string& name, SAA_Color& out) const {
    const CustomValue* v = typed(name, ValueType::Color);
    if (!v)
        return SAA_FAILURE;
    out = v->value.colour;
    return SAA_SUCCESS;
}

SAA_Status CustomValues::setColour(const std::string& name, const SAA_Color& c,
                                   bool createMissing) {
    AnyValue a;
    a.type = ValueType::Color;
    a.colour = c;
    return store(name, a, createMissing);
}

// ---- Instance ----------------------------------------------------------------------------------

OperatorInstance::OperatorInstance(int handle, std::shared_ptr<const OperatorDef> def)
    : handle_(handle), def_(std::move(def)) {}

SAA_Status OperatorInstance::addResult(int index, const SAA_Elem& e) {
    return setResult(index, e);
}

SAA_Status OperatorInstance::setResult(int index, const SAA_Elem& e) {
    if (index < 0 || index >= kMaxResultSlots)
        return SAA_FAILURE;
    // Writing past the end grows the list and fills the gap with none records: with 2 slots, index
    // 5 resizes to 6, slots 2 to 4 become empty and slot 5 takes the element.
    if (index >= resultCount())
        results_.resize(static_cast<size_t>(index) + 1, emptySlot());
    results_[static_cast<size_t>(index)] = e;
    return SAA_SUCCESS;
}

// Unlike setResult this does not grow the list, so the slot must already exist.
SAA_Status OperatorInstance::replaceResult(int index, const SAA_Elem& e) {
    if (index < 0 || index >= resultCount())
        return SAA_FAILURE;
    results_[static_cast<size_t>(index)] = e;
    return SAA_SUCCESS;
}

// Copies the first count slots, so asking for fewer than exist is fine. Asking for more fails
// before anything is written, and a null out is accepted only with a count of 0.
SAA_Status OperatorInstance::getResults(int count, SAA_Elem* out) const {
    if (count < 0 || count > resultCount() || (count > 0 && !out))
        return SAA_FAILURE;
    for (int k = 0; k < count; ++k)
        out[k] = results_[static_cast<size_t>(k)];
    return SAA_SUCCESS;
}

Dialog& OperatorInstance::pushDialog(const DialogDef& def, const std::string& key) {
    auto r = remembered.find(key);
    dialogs_.push_back(std::make_unique<Dialog>(def, r == remembered.end() ? nullptr : &r->second));
    // keys_ runs parallel to dialogs_; popDialog and topDialogKey rely on both having the same
    // length and order.
    keys_.push_back(key);
    return *dialogs_.back();
}

void OperatorInstance::popDialog() {
    if (dialogs_.empty())
        return;
    // The values must be taken before the pop, which destroys the dialog that holds them.
    remembered[keys_.back()] = dialogs_.back()->remember();
    dialogs_.pop_back();
    keys_.pop_back();
}

void OperatorInstance::closeAllDialogs() {
    // Closing goes from the top down through popDialog, so the values of each open dialog are
    // remembered, pop-ups included.
    while (!dialogs_.empty())
        popDialog();
    progress = ProgressOverlay{};
}

void OperatorInstance::declareValues() {
    for (const CustomValueDef& d : def_->values) {
        // put overwrites, so running this on an instance that already has values resets the
        // declared names to their defaults; names outside the definition stay.
        CustomValue& v = values.put(d.name, d.value);
        v.hasCurve = d.curveAtCreation;
    }
}

// Items are taken in dialog order, so when two are bound to the same value the later one wins. A
// binding to an unknown name is skipped rather than created, and a pair of types without a
// conversion leaves the value as it was.
void OperatorInstance::copyBoundItems(const Dialog& dialog) {
    for (int id : dialog.order()) {
        const DialogItem* it = dialog.item(id);
        if (!it || it->binding.empty())
            continue;
        CustomValue* v = values.find(it->binding);
        if (!v)
            continue;
        AnyValue& a = v->value;
        // The item's value is converted to the declared type of the value it is bound to.
        switch (it->kind) {
            case ItemKind::Int:
            case ItemKind::Pulldown: {
                // A pulldown counts as its selected index: selection 2 gives 2 for an int, 2.0 for
                // a float, true for a state and "2" for a string.
                const int n = it->kind == ItemKind::Int ? it->intValue : it->selected;
                if (a.type == ValueType::Int)
                    a.i = n;
                if (a.type == ValueType::Float)
                    a.f = static_cast<float>(n);
                if (a.type == ValueType::State)
                    a.state = n ? SAA_TRUE : SAA_FALSE;
                if (a.type == ValueType::String)
                    a.text = std::to_string(n);
                break;
            }
            case ItemKind::Float:
                if (a.type == ValueType::Float)
                    a.f = it->floatValue;
                // The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
                if (a.type == ValueType::Int)
                    a.i = static_cast<int>(it->floatValue);
                break;
            case ItemKind::State:
                if (a.type == ValueType::State)
                    a.state = it->state;
                if (a.type == ValueType::Int)
                    a.i = it->state;
                break;
            case ItemKind::Text:
                if (a.type == ValueType::String)
                    a.text = it->text;
                break;
            case ItemKind::Color:
                if (a.type == ValueType::Color)
                    a.colour = it->colour;
                break;
            case ItemKind::Button:
            case ItemKind::TextList:
                break;
        }
    }
}

}  // namespace zrhost
