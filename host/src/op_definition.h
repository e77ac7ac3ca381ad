// Operator definitions: what a library ships for the host about each of its operators
// (kind, export suffix, icon and lifetime policy, dialogs, pop-ups, custom values), and
// the parser of the definition files.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "saa.h"

namespace zrhost {

enum class ItemKind { Button, Int, Float, State, Text, Pulldown, TextList, Color };

enum class ValueType { String, Float, Int, State, Color };

// A value of any custom-value type; only the member of its type is meaningful.
struct AnyValue {
    ValueType type = ValueType::Int;
    std::string text;
    float f = 0.0f;
    int i = 0;
    SAA_Boolean state = 0;
    SAA_Color colour{0.0f, 0.0f, 0.0f, 1.0f};
};

struct ItemDef {
    int id = 0;
    ItemKind kind = ItemKind::Button;
    bool enabled = true;
    bool visible = true;
    int intValue = 0;                          // int items
    float floatValue = 0.0f;                   // float items
    SAA_Boolean state = 0;                     // state items
    std::string text;                          // text items
    int entries = 0;                           // pulldown entry count
    int selected = 0;                          // pulldown selection
    int selectionMode = SAA_TEXTLIST_SINGLE;   // text lists
    std::vector<std::string> listEntries;      // text lists
    SAA_Color colour{0.0f, 0.0f, 0.0f, 1.0f};  // colour items
    std::string binding;                       // custom value the item's value is copied into at OK
    std::string label;                         // the name scripts and messages give the item
};

struct DialogDef {
    std::string name;
    std::string setupExport;     // pop-ups: the export the host calls when it is popped
    std::vector<ItemDef> items;  // in the order of the file

    const ItemDef* item(int id) const;
    const ItemDef* item(const std::string& label) const;  // null when no item has it
};

struct CustomValueDef {
    std::string name;
    AnyValue value;  // type and default
    bool curveAtCreation = false;
};

enum class IconPolicy { New, Applied, None };
enum class Lifetime { Scene, Dialog };

struct OperatorDef {
    std::string name;
    std::string kind = "Actor";  // "Actor", "Motion" or "Model"
    std::string library;
    std::string suffix;
    IconPolicy icon = IconPolicy::New;
    Lifetime lifetime = Lifetime::Scene;
    bool hasMainDialog = false;
    DialogDef mainDialog;
    std::map<std::string, DialogDef> popups;  // by dialog name
    std::vector<CustomValueDef> values;

    const CustomValueDef* value(const std::string& name) const;
};

// A fault in a definition file, naming the file and line.
class DefinitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the text of one definition file; fileName only appears in messages.
// Throws DefinitionError on the first fault.
std::vector<OperatorDef> parseDefinitions(const std::string& text, const std::string& fileName);
std::vector<OperatorDef> readDefinitionFile(const std::string& path);

// Splits a line into words; double quotes group words and allow "\"" and "\\" inside.
// Returns false on an unterminated quote.
bool splitWords(const std::string& line, std::vector<std::string>& words);

const char* itemKindName(ItemKind kind);

}  // namespace zrhost
