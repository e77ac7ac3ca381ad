// A custom operator instance and its custom context: instance data, icon, state,
// results, custom values, the remembered dialog values and the stack of open dialogs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/src/dialog.h"
#include "host/src/op_definition.h"
#include "saa.h"

namespace zrhost {

struct CustomValue {
    std::string name;
    AnyValue value;
    bool hasCurve = false;
};

// A named list of custom values (an operator's, or a shader's).
class CustomValues {
public:
    CustomValue* find(const std::string& name);
    const CustomValue* find(const std::string& name) const;
    // Declares or replaces a value.
    CustomValue& put(const std::string& name, const AnyValue& value);
    const std::vector<CustomValue>& all() const { return values_; }

    // Typed access; a get of a missing name or another type fails. A set of a missing name
    // creates it when createMissing is true, and a set of another type fails.
    SAA_Status getString(const std::string& name, std::string& out) const;
    SAA_Status setString(const std::string& name, const std::string& v, bool createMissing);
    SAA_Status getFloat(const std::string& name, float& out) const;
    SAA_Status setFloat(const std::string& name, float v, bool createMissing);
    SAA_Status getInt(const std::string& name, int& out) const;
    SAA_Status setInt(const std::string& name, int v, bool createMissing);
    SAA_Status getState(const std::string& name, SAA_Boolean& out) const;
    SAA_Status setState(const std::string& name, SAA_Boolean v, bool createMissing);
    SAA_Status getColour(const std::string& name, SAA_Color& out) const;
    SAA_Status setColour(const std::string& name, const SAA_Color& v, bool createMissing);

private:
    const CustomValue* typed(const std::string& name, ValueType t) const;
    SAA_Status store(const std::string& name, const AnyValue& v, bool createMissing);
    std::vector<CustomValue> values_;
};

// A change callback on one of the operator's curves, registered by parameter name.
struct CurveWatch {
    std::string name;
    SAA_FcurveCallback fn = nullptr;
    void* data = nullptr;
};

// The host's progress dialog, open over the context's dialogs while a callback runs.
struct ProgressOverlay {
    bool open = false;
    int openedAtDepth = 0;  // callback depth of the action that opened it
    std::string title;
    float percent = 0.0f;
};

class OperatorInstance {
public:
    OperatorInstance(int handle, std::shared_ptr<const OperatorDef> def);
    OperatorInstance(const OperatorInstance&) = delete;
    OperatorInstance& operator=(const OperatorInstance&) = delete;

    int handle() const { return handle_; }
    const OperatorDef& def() const { return *def_; }
    std::shared_ptr<const OperatorDef> defPtr() const { return def_; }

    int icon = SAA_ELEM_NONE_ID;
    bool hostCreatedIcon = false;
    int state = SAA_STATE_SETUP;
    void* instanceData = nullptr;
    int currentResult = 0;
    CustomValues values;
    // Remembered values per dialog: "" is the main dialog, else the pop-up's name.
    std::map<std::string, RememberedDialog> remembered;
    bool enumerable = false;  // listed by the instance queries (from just before init)
    bool ghost = false;       // deleted but kept listed; never evaluated
    bool confirmed = false;   // init has succeeded once (a Cancel then no longer removes it)
    int entryDepth = 0;       // entry points of this instance now running
    ProgressOverlay progress;
    // Called after every user edit of the named curve; they go with the instance.
    std::vector<CurveWatch> curveWatches;

    // Results: slots hold element records; an empty slot holds a none record.
    const std::vector<SAA_Elem>& results() const { return results_; }
    void restoreResults(std::vector<SAA_Elem> r) { results_ = std::move(r); }
    SAA_Status addResult(int index, const SAA_Elem& e);
    SAA_Status setResult(int index, const SAA_Elem& e);
    SAA_Status replaceResult(int index, const SAA_Elem& e);
    SAA_Status getResults(int count, SAA_Elem* out) const;
    int resultCount() const { return static_cast<int>(results_.size()); }
    // Update runs once per slot, and at least once.
    int updateSlots() const { return results_.empty() ? 1 : resultCount(); }

    // Dialog stack: the main dialog at the bottom, modal pop-ups above it.
    bool dialogOpen() const { return !dialogs_.empty(); }
    Dialog* topDialog() { return dialogs_.empty() ? nullptr : dialogs_.back().get(); }
    Dialog* mainDialog() { return dialogs_.empty() ? nullptr : dialogs_.front().get(); }
    size_t dialogDepth() const { return dialogs_.size(); }
    // Opens a dialog with the values remembered under key; the main dialog uses key "".
    Dialog& pushDialog(const DialogDef& def, const std::string& key);
    // Closes the top dialog, remembering its values; its callbacks die with it.
    void popDialog();
    void closeAllDialogs();
    const std::string& topDialogKey() const { return keys_.back(); }

    // Declared custom values with their defaults.
    void declareValues();
    // Copies bound items of a dialog into the custom values.
    void copyBoundItems(const Dialog& dialog);

private:
    int handle_;
    std::shared_ptr<const OperatorDef> def_;
    std::vector<SAA_Elem> results_;
    std::vector<std::unique_ptr<Dialog>> dialogs_;
    std::vector<std::string> keys_;
};

// Bound on result slots a plug-in may ask for; a larger index is a fault, not a request.
constexpr int kMaxResultSlots = 1024;

}  // namespace zrhost
