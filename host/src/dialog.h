// Dialogs as the host holds them while they are open: items with their values, enabled
// and visible flags, and the callbacks the plug-ins registered. Plug-in calls change
// values silently; only user actions (the session API) fire callbacks.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/src/op_definition.h"
#include "saa.h"

namespace zrhost {

struct DialogCallback {
    SAA_DialogCallback fn = nullptr;
    void* data = nullptr;
};

struct DialogItem {
    int id = 0;
    ItemKind kind = ItemKind::Button;
    bool enabled = true;
    bool visible = true;
    int intValue = 0;
    float floatValue = 0.0f;
    SAA_Boolean state = 0;
    std::string text;
    // Pulldowns: entry count, selection and one enabled flag per entry.
    int selected = 0;
    std::vector<SAA_Boolean> entryEnabled;
    // Text lists: entries, selection mode and the selected set.
    std::vector<std::string> listEntries;
    int selectionMode = SAA_TEXTLIST_SINGLE;
    std::set<int> listSelected;
    SAA_Color colour{0.0f, 0.0f, 0.0f, 1.0f};
    std::string binding;
    std::string label;
    std::vector<DialogCallback> callbacks;
};

// The values of a dialog that outlive its opening (items without their callbacks): kept
// per instance and saved with the scene.
using RememberedDialog = std::map<int, DialogItem>;

class Dialog {
public:
    // Opens from the definition, with the remembered values where there are any.
    Dialog(const DialogDef& def, const RememberedDialog* remembered);

    const std::string& name() const { return name_; }
    DialogItem* item(int id);
    const DialogItem* item(int id) const;
    const std::vector<int>& order() const { return order_; }
    // The item of that label, or -1.
    int idOf(const std::string& label) const;
    // "item 13" or "item 13 (friction)", as messages name an item.
    std::string itemName(int id) const;
    // "the operator's dialog" for the main one, else "dialog \"<name>\"".
    std::string where() const;
    RememberedDialog remember() const;

    // Plug-in side: every call on an item the dialog lacks, or of the wrong kind, fails.
    SAA_Status addCallback(int id, SAA_DialogCallback fn, void* data);
    SAA_Status removeCallbacks(int id);
    SAA_Status getVisible(int id, SAA_Boolean* v) const;
    SAA_Status setVisible(int id, SAA_Boolean v);
    SAA_Status getEnabled(int id, SAA_Boolean* v) const;
    SAA_Status setEnabled(int id, SAA_Boolean v);
    SAA_Status getInt(int id, int* v) const;
    SAA_Status setInt(int id, int v);
    SAA_Status getFloat(int id, float* v) const;
    SAA_Status setFloat(int id, float v);
    SAA_Status getState(int id, SAA_Boolean* v) const;
    SAA_Status setState(int id, SAA_Boolean v);
    SAA_Status getStringLength(int id, int* length) const;
    SAA_Status getString(int id, int bufSize, char* buf) const;
    SAA_Status setString(int id, const char* text);
    SAA_Status getColour(int id, SAA_Color* c) const;
    SAA_Status setColour(int id, const SAA_Color* c);
    SAA_Status pulldownCount(int id, int* n) const;
    SAA_Status pulldownSelected(int id, int* entry) const;
    SAA_Status pulldownSelect(int id, int entry);
    SAA_Status pulldownSetEnabled(int id, SAA_Boolean enabled, int count, const int* entries);
    SAA_Status textlistCount(int id, int* n) const;
    SAA_Status textlistSelectedCount(int id, int* n) const;
    SAA_Status textlistSelected(int id, int count, int* indices) const;
    SAA_Status textlistSelect(int id, SAA_Boolean state, int count, const int* indices);
    SAA_Status textlistSetMode(int id, int mode);
    SAA_Status textlistClear(int id);
    SAA_Status textlistInsert(int id, int index, const char* text);
    SAA_Status textlistRemove(int id, int index);

    // User side: stores a value given as text in the item's own form (int, float, 0/1,
    // text, pulldown entry, "r g b [a]"). Returns an empty string or what is wrong.
    std::string userSet(int id, const std::string& value);
    // Replaces a text list's selection by the given entries.
    std::string userPick(int id, const std::vector<int>& indices);
    // Whether a user could reach the item; empty or what stops them.
    std::string userReachable(int id) const;

private:
    DialogItem* typed(int id, ItemKind kind);
    const DialogItem* typed(int id, ItemKind kind) const;

    std::string name_;
    std::map<int, DialogItem> items_;
    std::vector<int> order_;  // definition order
};

}  // namespace zrhost
