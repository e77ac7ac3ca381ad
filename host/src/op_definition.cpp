/*
 * Turns the text of an operator definition file into a list of operator descriptions with their
 * custom values, dialogs and items. Each line is split into words and handed to a parser that
 * tracks which operator and dialog are open, and that state decides which keywords are accepted.
 * Bindings from items to custom values are checked in a second pass, once the whole text is read.
 * An error throws DefinitionError and ends the read, so a caller gets the full list or none of it.
 */
#include "host/src/op_definition.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zrhost {

// Linear search by id. The pointer refers into items and goes stale when that vector grows; null
// means no such item.
const ItemDef* DialogDef::item(int id) const {
    for (const ItemDef& i : items)
        if (i.id == id)
            return &i;
    return nullptr;
}

// An empty label matches nothing, otherwise a search for "" would find the first item without a
// label.
const ItemDef* DialogDef::item(const std::string& label) const {
    for (const ItemDef& i : items)
        if (!label.empty() && i.label == label)
            return &i;
    return nullptr;
}

const CustomValueDef* OperatorDef::value(const std::string& name) const {
    for (const CustomValueDef& v : values)
        if (v.name == name)
            return &v;
    return nullptr;
}

// The names are the same words the parser accepts as item kinds, so the two lists have to change
// together.
const char* itemKindName(ItemKind kind) {
    switch (kind) {
        case ItemKind::Button:
            return "button";
        case ItemKind::Int:
            return "int";
        case ItemKind::Float:
            return "float";
        case ItemKind::State:
            return "state";
        case ItemKind::Text:
            return "text";
        case ItemKind::Pulldown:
            return "pulldown";
        case ItemKind::TextList:
            return "textlist";
        case ItemKind::Color:
            return "color";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind lacks a case.
    return "?";
}

// Splits a line at blanks, with double quotes holding a word together. The line item 3 text "two
// words" gives four words, and "" gives one empty word. On false, for a quote left open, words
// still holds those found before it.
bool splitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        // The carriage return counts as a blank, so lines ending in CR LF split like those ending
        // in LF.
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= n)
            break;
        std::string word;
        // A quote opens a quoted word only at its start; in ab"c it is an ordinary character.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < n && (line[i] == '"' || line[i] == '\\'))
                    c = line[i++];
                word += c;
            }
            if (!closed)
                return false;
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

namespace {

// Holds the state of one pass over one text: the line count, the current library and the open
// blocks all carry on from line to line, so each text needs a new Parser.
class Parser {
public:
    explicit Parser(const std::string& fileName) : file_(fileName) {}

    // Never returns, which lets the callers go on without an else or a dummy return value. The
    // message begins with file and line, as in ops.txt:12: and then the text.
    [[noreturn]] void fail(const std::string& what) const {
        throw DefinitionError(file_ + ":" + std::to_string(line_) + ": " + what);
    }

    int toInt(const std::string& w) const {
        // strtol reports overflow through errno but does not clear it on success, so an old error
        // must be reset first.
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(w.c_str(), &end, 10);
        // The end test refuses trailing characters as in 12x. The explicit bounds matter where
        // long is wider than int, and errno catches overflow where it is not; -2147483648 is
        // refused on both.
        if (w.empty() || *end != '\0' || errno != 0 || v < -2147483647L || v > 2147483647L)
            fail("bad whole number \"" + w + "\"");
        return static_cast<int>(v);
    }

    float toFloat(const std::string& w) const {
        errno = 0;
        char* end = nullptr;
        const float v = std::strtof(w.c_str(), &end);
        // strtof accepts inf and nan as words, so finiteness is tested separately; 1e50 is refused
        // as too large for a float.
        if (w.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
            fail("bad number \"" + w + "\"");
        return v;
    }

    SAA_Boolean toState(const std::string& w) const {
        const int v = toInt(w);
        if (v != 0 && v != 1)
            fail("a state is 0 or 1, not \"" + w + "\"");
        return static_cast<SAA_Boolean>(v);
    }

    ValueType toType(const std::string& w) const {
        if (w == "string")
            return ValueType::String;
        if (w == "float")
            return ValueType::Float;
        if (w == "int")
            return ValueType::Int;
        if (w == "state")
            return ValueType::State;
        if (w == "color")
            return ValueType::Color;
        fail("unknown value type \"" + w + "\"");
    }

    std::vector<OperatorDef> parse(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        std::vector<std::string> w;
        // The count goes up before the line is handled, so messages number lines from 1, blank and
        // comment lines included.
        while (std::getline(in, raw)) {
            ++line_;
            if (!splitWords(raw, w))
                fail("unterminated quote");
            // A # marks a comment only at the start of the first word; later in a line it is
            // ordinary text.
            if (w.empty() || w[0][0] == '#')
                continue;
            handle(w);
        }
        // A missing end is reported on the line after the last one.
        ++line_;
        if (op_)
            fail("operator \"" + op_->name + "\" lacks its \"end\"");
        // A member is not moved by a plain return, so the move saves copying the whole list and
        // leaves the parser empty.
        return std::move(ops_);
    }

private:
    void handle(const std::vector<std::string>& w) {
        const std::string& key = w[0];
        // The innermost open block gets the line first, so an end closes the dialog before a
        // further end can close the operator.
        if (dialog_) {
            if (key == "item")
                return item(w);
            if (key == "end") {
                expectArgs(w, 1);
                dialog_ = nullptr;
                return;
            }
            fail("\"" + key + "\" inside a dialog (expected \"item\" or \"end\")");
        }
        if (!op_) {
            if (key == "library") {
                expectArgs(w, 2);
                // The library holds for the operators that follow until another library line
                // replaces it.
                library_ = w[1];
                return;
            }
            if (key == "operator") {
                expectArgs(w, 2);
                if (library_.empty())
                    fail("operator before any \"library\" line");
                // Names are compared across the whole text, so two libraries in one file cannot
                // share an operator name.
                for (const OperatorDef& o : ops_)
                    if (o.name == w[1])
                        fail("operator \"" + w[1] + "\" defined twice");
                ops_.emplace_back();
                // Growing ops_ could move its elements, but the pointer stays good because no
                // operator can be added until end clears op_.
                op_ = &ops_.back();
                op_->name = w[1];
                op_->library = library_;
                // The name serves as the suffix unless a suffix line replaces it.
                op_->suffix = w[1];
                return;
            }
            fail("unknown line \"" + key + "\" (expected \"library\" or \"operator\")");
        }
        if (key == "kind") {
            expectArgs(w, 2);
            if (w[1] != "Actor" && w[1] != "Motion" && w[1] != "Model")
                fail("kind is Actor, Motion or Model, not \"" + w[1] + "\"");
            op_->kind = w[1];
        } else if (key == "suffix") {
            expectArgs(w, 2);
            op_->suffix = w[1];
        } else if (key == "icon") {
            expectArgs(w, 2);
            if (w[1] == "new")
                op_->icon = IconPolicy::New;
            else if (w[1] == "applied")
                op_->icon = IconPolicy::Applied;
            else if (w[1] == "none")
                op_->icon = IconPolicy::None;
            else
                fail("icon is new, applied or none, not \"" + w[1] + "\"");
        } else if (key == "lifetime") {
            expectArgs(w, 2);
            if (w[1] == "scene")
                op_->lifetime = Lifetime::Scene;
            else if (w[1] == "dialog")
                op_->lifetime = Lifetime::Dialog;
            else
                fail("lifetime is scene or dialog, not \"" + w[1] + "\"");
        } else if (key == "value") {
            value(w);
        } else if (key == "dialog") {
            expectArgs(w, 1);
            if (op_->hasMainDialog)
                fail("a second main dialog");
            op_->hasMainDialog = true;
            op_->mainDialog.name = op_->name;
            dialog_ = &op_->mainDialog;
        } else if (key == "popup") {
            if (w.size() != 2 && !(w.size() == 4 && w[2] == "setup"))
                fail("expected: popup \"<name>\" [setup <export>]");
            if (w[1] == SAA_DIALOG_IN_PROGRESS)
                fail("\"" + w[1] + "\" is the host's own dialog");
            // This has to come before the indexing below, which creates the entry if it is absent.
            if (op_->popups.count(w[1]))
                fail("pop-up \"" + w[1] + "\" defined twice");
            DialogDef& d = op_->popups[w[1]];
            d.name = w[1];
            if (w.size() == 4)
                d.setupExport = w[3];
            dialog_ = &d;
        } else if (key == "end") {
            expectArgs(w, 1);
            op_ = nullptr;
        } else {
            fail("unknown operator line \"" + key + "\"");
        }
    }

    void expectArgs(const std::vector<std::string>& w, size_t n) const {
        if (w.size() != n)
            fail("\"" + w[0] + "\" takes " + std::to_string(n - 1) + " argument(s), got " +
                 std::to_string(w.size() - 1));
    }

    // Reads one custom value: value float size 2.5 curve leaves 2.5 and curve in rest, curve is
    // taken off the end, and 2.5 becomes the default. Without a default the value keeps what
    // CustomValueDef starts with.
    void value(const std::vector<std::string>& w) {
        if (w.size() < 3)
            fail("expected: value <type> <name> [default] [curve]");
        CustomValueDef v;
        v.value.type = toType(w[1]);
        v.name = w[2];
        // Names are unique within one operator; another operator may use the same name again.
        if (op_->value(v.name))
            fail("custom value \"" + v.name + "\" declared twice");
        std::vector<std::string> rest(w.begin() + 3, w.end());
        if (!rest.empty() && rest.back() == "curve") {
            v.curveAtCreation = true;
            rest.pop_back();
        }
        switch (v.value.type) {
            case ValueType::String:
                if (rest.size() > 1)
                    fail("a string default is one (quoted) word");
                if (!rest.empty())
                    v.value.text = rest[0];
                break;
            case ValueType::Float:
                if (rest.size() > 1)
                    fail("a float default is one number");
                if (!rest.empty())
                    v.value.f = toFloat(rest[0]);
                break;
            case ValueType::Int:
                if (rest.size() > 1)
                    fail("an int default is one number");
                if (!rest.empty())
                    v.value.i = toInt(rest[0]);
                break;
            case ValueType::State:
                if (rest.size() > 1)
                    fail("a state default is 0 or 1");
                if (!rest.empty())
                    v.value.state = toState(rest[0]);
                break;
            case ValueType::Color:
                if (!rest.empty() && rest.size() != 3 && rest.size() != 4)
                    fail("a colour default is r g b [a]");
                if (!rest.empty())
                    v.value.colour = toColour(rest, 0);
                break;
        }
        op_->values.push_back(v);
    }

    // Reads the colour from position at on. The caller has checked that three or four words are
    // there; without the fourth, alpha is 1.
    SAA_Color toColour(const std::vector<std::string>& w, size_t at) const {
        SAA_Color c{toFloat(w[at]), toFloat(w[at + 1]), toFloat(w[at + 2]), 1.0f};
        if (w.size() > at + 3)
            c.a = toFloat(w[at + 3]);
        return c;
    }

    static bool isFlag(const std::string& w) {
        return w == "disabled" || w == "hidden" || w == "bind" || w == "label";
    }

    // Reads one item line in two parts: positional values, whose meaning depends on the kind, then
    // flags in any order. The item joins the dialog only after the whole line has passed.
    void item(const std::vector<std::string>& w) {
        if (w.size() < 3)
            fail(
                "expected: item <id> <kind> [default] [disabled] [hidden] [bind <value>] "
                "[label <name>]");
        ItemDef it;
        it.id = toInt(w[1]);
        if (it.id < 0)
            fail("item ids are not negative");
        if (dialog_->item(it.id))
            fail("item " + w[1] + " defined twice");
        const std::string& kind = w[2];
        // Positional arguments run up to the first flag word.
        size_t end = 3;
        // For item 5 int 10 disabled the scan stops at index 4, so args holds just 10 and the flag
        // loop begins at disabled.
        while (end < w.size() && !isFlag(w[end]))
            ++end;
        std::vector<std::string> args(w.begin() + 3, w.begin() + end);
        auto atMost = [&](size_t n) {
            if (args.size() > n)
                fail("too many values for a " + kind + " item");
        };
        if (kind == "button") {
            it.kind = ItemKind::Button;
            atMost(0);
        } else if (kind == "int") {
            it.kind = ItemKind::Int;
            atMost(1);
            if (!args.empty())
                it.intValue = toInt(args[0]);
        } else if (kind == "float") {
            it.kind = ItemKind::Float;
            atMost(1);
            if (!args.empty())
                it.floatValue = toFloat(args[0]);
        } else if (kind == "state") {
            it.kind = ItemKind::State;
            atMost(1);
            if (!args.empty())
                it.state = toState(args[0]);
        } else if (kind == "text") {
            it.kind = ItemKind::Text;
            atMost(1);
            if (!args.empty())
                it.text = args[0];
        } else if (kind == "pulldown") {
            it.kind = ItemKind::Pulldown;
            if (args.empty())
                fail("a pulldown needs its entry count");
            atMost(2);
            it.entries = toInt(args[0]);
            if (it.entries < 1 || it.entries > 4096)
                fail("a pulldown has 1 to 4096 entries");
            if (args.size() > 1)
                it.selected = toInt(args[1]);
            // Selections count from 0: with 3 entries, 2 is the last one allowed and 3 fails. The
            // test also covers a selection left at its default.
            if (it.selected < 0 || it.selected >= it.entries)
                fail("pulldown selection " + std::to_string(it.selected) + " out of range");
        } else if (kind == "textlist") {
            it.kind = ItemKind::TextList;
            atMost(1);
            if (!args.empty()) {
                if (args[0] == "single")
                    it.selectionMode = SAA_TEXTLIST_SINGLE;
                else if (args[0] == "multiple")
                    it.selectionMode = SAA_TEXTLIST_MULTIPLE;
                else
                    fail("a text list is single or multiple, not \"" + args[0] + "\"");
            }
        } else if (kind == "color") {
            it.kind = ItemKind::Color;
            if (!args.empty() && args.size() != 3 && args.size() != 4)
                fail("a colour default is r g b [a]");
            if (!args.empty())
                it.colour = toColour(args, 0);
        } else {
            fail("unknown item kind \"" + kind + "\"");
        }
        // After the first flag only flags and their names may follow, so a value placed behind
        // disabled is an error.
        for (size_t i = end; i < w.size(); ++i) {
            if (w[i] == "disabled") {
                it.enabled = false;
            } else if (w[i] == "hidden") {
                it.visible = false;
            } else if (w[i] == "bind") {
                if (i + 1 >= w.size())
                    fail("\"bind\" needs a custom value name");
                // Stepping i here consumes the name, so a value that is itself called hidden is
                // not then read as a flag.
                it.binding = w[++i];
                if (it.kind == ItemKind::Button || it.kind == ItemKind::TextList)
                    fail("a " + kind + " item cannot be bound to a custom value");
            } else if (w[i] == "label") {
                if (i + 1 >= w.size())
                    fail("\"label\" needs a name");
                it.label = w[++i];
                // A label starts with a letter, so that a script tells it from an item number.
                if (!std::isalpha(static_cast<unsigned char>(it.label[0])))
                    fail("a label starts with a letter, not \"" + it.label + "\"");
                // The current item is not in the list yet, so the search cannot find the label on
                // itself.
                if (dialog_->item(it.label))
                    fail("label \"" + it.label + "\" given twice in one dialog");
            } else {
                fail("unexpected \"" + w[i] + "\" after the item's flags");
            }
        }
        dialog_->items.push_back(it);
    }

    std::string file_;
    int line_ = 0;
    std::string library_;
    std::vector<OperatorDef> ops_;
    // Null outside an operator. Like dialog_, it points into ops_ and owns nothing; dialog_ is set
    // only while op_ is.
    OperatorDef* op_ = nullptr;
    DialogDef* dialog_ = nullptr;
};

}  // namespace

// Parses the text and then checks the bindings. Doing this last lets an item name a value that its
// operator declares further down. These errors name the item and dialog but no line, since line
// numbers are not kept in the result.
std::vector<OperatorDef> parseDefinitions(const std::string& text, const std::string& fileName) {
    std::vector<OperatorDef> ops = Parser(fileName).parse(text);
    // Bindings name declared custom values of a matching type.
    for (const OperatorDef& op : ops) {
        auto check = [&](const DialogDef& d) {
            for (const ItemDef& it : d.items) {
                if (it.binding.empty())
                    continue;
                if (!op.value(it.binding))
                    throw DefinitionError(fileName + ": item " + std::to_string(it.id) + " of \"" +
                                          d.name + "\" is bound to the undeclared value \"" +
                                          it.binding + "\"");
            }
        };
        // An operator without a main dialog has no items there, so it passes this check.
        check(op.mainDialog);
        for (const auto& [name, d] : op.popups)
            check(d);
    }
    return ops;
}

std::vector<OperatorDef> readDefinitionFile(const std::string& path) {
    // Binary mode delivers the bytes unchanged, carriage returns included, which splitWords then
    // drops as blanks.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DefinitionError(path + ": cannot open the definition file");
    std::ostringstream text;
    // An empty file inserts nothing and so gives an empty text, which parses to an empty list, not
    // an error.
    text << in.rdbuf();
    return parseDefinitions(text.str(), path);
}

}  // namespace zrhost
