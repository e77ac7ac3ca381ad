// Operator instances in the saved scene: handle, operator, icon, results, custom values
// and the remembered dialog values. Instance data and open dialogs are not saved.
#include <memory>
#include <ostream>
#include <set>

#include "host/src/operators.h"
#include "host/src/scene_file.h"
#include "zrhost/session.h"

namespace zrhost {
namespace {

// Bounds on counts read from a file; beyond them the file is corrupt, not large.
constexpr int kMaxInstances = 100000;
constexpr int kMaxValues = 4096;
constexpr int kMaxDialogs = 64;
constexpr int kMaxItems = 4096;
// 1 << 20 is 1048576. It limits the entries of one pulldown or text list; the number of selections
// is held to the entry count instead.
constexpr int kMaxEntries = 1 << 20;

// These words belong to the file format: readValue compares against the same spellings, so
// changing one here makes saved values unreadable. The return after the switch only serves a
// number outside the enum.
const char* typeName(ValueType t) {
    switch (t) {
        case ValueType::String:
            return "string";
        case ValueType::Float:
            return "float";
        case ValueType::Int:
            return "int";
        case ValueType::State:
            return "state";
        case ValueType::Color:
            return "color";
    }
    return "?";
}

// Each number brings its own leading space, so the colour can be appended to a started record.
// colourAt takes the four back in the same order.
void writeColour(std::ostream& out, const SAA_Color& c) {
    out << ' ' << formatFloat(c.r) << ' ' << formatFloat(c.g) << ' ' << formatFloat(c.b) << ' '
        << formatFloat(c.a);
}

// Five common words come first, then those of the kind, in the order readItem expects. The kind
// word from itemKindName has to match the ones readItem tests for.
void writeItem(std::ostream& out, const DialogItem& it) {
    out << "  item " << it.id << ' ' << itemKindName(it.kind) << ' ' << (it.enabled ? 1 : 0) << ' '
        << (it.visible ? 1 : 0);
    switch (it.kind) {
        case ItemKind::Button:
            break;
        case ItemKind::Int:
            out << ' ' << it.intValue;
            break;
        case ItemKind::Float:
            out << ' ' << formatFloat(it.floatValue);
            break;
        case ItemKind::State:
            out << ' ' << it.state;
            break;
        case ItemKind::Text:
            out << ' ' << quote(it.text);
            break;
        case ItemKind::Pulldown:
            // The entry count goes before the flags because the reader needs it to know how long
            // the record must be.
            out << ' ' << it.selected << ' ' << it.entryEnabled.size();
            for (SAA_Boolean e : it.entryEnabled)
                out << ' ' << e;
            break;
        case ItemKind::TextList:
            out << ' ' << it.selectionMode << ' ' << it.listEntries.size();
            for (const std::string& e : it.listEntries)
                out << ' ' << quote(e);
            // The selection count follows the entries, so its position shifts with their number;
            // readItem computes it from the entry count.
            out << ' ' << it.listSelected.size();
            for (int s : it.listSelected)
                out << ' ' << s;
            break;
        case ItemKind::Color:
            writeColour(out, it.colour);
            break;
    }
    out << '\n';
}

class OperatorSection : public SceneFileSection {
public:
    const char* keyword() const override { return "operators"; }

    // The instances to save are collected first because the header states their number. Ghosts and
    // instances whose init has never succeeded are left out, and the count must match what is then
    // written.
    void write(const Scene& scene, std::ostream& out) const override {
        std::vector<const OperatorInstance*> saved;
        for (const auto& inst : scene.instances)
            if (inst->confirmed && !inst->ghost)
                saved.push_back(inst.get());
        // A scene that never had an operator keeps the file it had before operators existed.
        if (saved.empty() && scene.nextContext == 1) return;
        // With no instance left and a counter of 4 the record is still written, as "operators 4
        // 0", which keeps the counter across a save.
        out << "operators " << scene.nextContext << ' ' << saved.size() << '\n';
        for (const OperatorInstance* inst : saved) {
            // The last three numbers tell readInstance how many result, value and dialog records
            // follow, in that order. The nested records have no end marker, so this header, the
            // loops below and the reader must change together.
            out << "operator " << inst->handle() << ' ' << quote(inst->def().name) << ' '
                << inst->icon << ' ' << (inst->hostCreatedIcon ? 1 : 0) << ' '
                << inst->results().size() << ' ' << inst->values.all().size() << ' '
                << inst->remembered.size() << '\n';
            for (const SAA_Elem& r : inst->results()) {
                out << "  result";
                for (int32_t w : r.w)
                    out << ' ' << w;
                out << '\n';
            }
            for (const CustomValue& v : inst->values.all()) {
                out << "  value " << quote(v.name) << ' ' << typeName(v.value.type) << ' '
                    << (v.hasCurve ? 1 : 0);
                switch (v.value.type) {
                    case ValueType::String:
                        out << ' ' << quote(v.value.text);
                        break;
                    case ValueType::Float:
                        out << ' ' << formatFloat(v.value.f);
                        break;
                    case ValueType::Int:
                        out << ' ' << v.value.i;
                        break;
                    case ValueType::State:
                        out << ' ' << v.value.state;
                        break;
                    case ValueType::Color:
                        writeColour(out, v.value.colour);
                        break;
                }
                out << '\n';
            }
            for (const auto& [key, dialog] : inst->remembered) {
                out << "  dialog " << quote(key) << ' ' << dialog.size() << '\n';
                for (const auto& [id, it] : dialog)
                    writeItem(out, it);
            }
        }
    }

    // Gets the words of the "operators" line and pulls the nested records itself through expect,
    // so one call consumes the whole section.
    void read(const std::vector<Token>& t, SceneReader& r, Scene& scene) const override {
        r.arity(t, 3);
        if (!scene.instances.empty())
            r.fail("second operators record");
        // Lines recorded for an earlier file must not show up in the messages for this one.
        lines_.clear();
        scene.nextContext = r.intAt(t, 1);
        const int n = count(r, t, 2, kMaxInstances);
        if (scene.nextContext < 1)
            r.fail("bad next context handle");
        // One token buffer serves all nested records, and each expect overwrites it.
        std::vector<Token> line;
        for (int k = 0; k < n; ++k)
            readInstance(r, line, scene);
    }

    // Makes the checks that need the scene as a whole: handles against each other and the counter,
    // and icons against the models, which must be in the scene by the time this runs.
    void validate(const Scene& scene, const SceneReader& r) const override {
        std::set<int> seen;
        for (const auto& inst : scene.instances) {
            // The reader has moved past the instance by now, so the line noted in readInstance is
            // used, with the current line as a fallback.
            const int line = lines_.count(inst->handle()) ? lines_.at(inst->handle()) : r.line();
            // With a next handle of 5, a handle of 5 is refused, and so is a second instance with
            // handle 3.
            if (inst->handle() >= scene.nextContext || !seen.insert(inst->handle()).second)
                r.failAt(line, "context handle used twice or beyond the next one");
            if (inst->icon != SAA_ELEM_NONE_ID && !scene.model(inst->icon))
                r.failAt(line, "operator icon is not a model");
        }
        lines_.clear();
    }

private:
    // Checks the range before the number drives a loop or is cast to size_t, where a negative one
    // would turn into a huge size.
    static int count(SceneReader& r, const std::vector<Token>& t, size_t i, int max) {
        const int n = r.intAt(t, i);
        if (n < 0 || n > max)
            r.fail("count out of range");
        return n;
    }

    // Replaces the contents of t with the next record, so anything still needed from the previous
    // one must be copied out first. minSize guards only the words read before the exact arity is
    // checked.
    static void expect(SceneReader& r, std::vector<Token>& t, const char* keyword, size_t minSize) {
        r.expectNext(t);
        if (t[0].text != keyword)
            r.fail(std::string("expected ") + keyword);
        if (t.size() < minSize)
            r.fail(std::string("short ") + keyword + " record");
    }

    // Reads words i to i + 3, so callers check the arity first.
    static SAA_Color colourAt(SceneReader& r, const std::vector<Token>& t, size_t i) {
        return {r.floatAt(t, i), r.floatAt(t, i + 1), r.floatAt(t, i + 2), r.floatAt(t, i + 3)};
    }

    static SAA_Boolean flagAt(SceneReader& r, const std::vector<Token>& t, size_t i) {
        const int v = r.intAt(t, i);
        if (v != 0 && v != 1)
            r.fail("a flag is 0 or 1");
        return static_cast<SAA_Boolean>(v);
    }

    // Builds the instance completely before adding it to the scene at the end, so a record that
    // fails midway leaves no half-read instance there. enumerable and confirmed keep their default
    // of false here.
    void readInstance(SceneReader& r, std::vector<Token>& t, Scene& scene) const {
        expect(r, t, "operator", 8);
        r.arity(t, 8);
        const int handle = r.intAt(t, 1);
        // The file holds only the operator's name; kind, dialogs and library come from the present
        // definition. def is dereferenced right below, so the null check has to end the read.
        std::shared_ptr<const OperatorDef> def = Operators::instance().definition(t[2].text);
        if (!def)
            r.fail("operator \"" + t[2].text + "\" is not defined");
        if (!Operators::instance().entries(*def))
            r.fail("library " + def->library + " of \"" + def->name + "\" is not loaded");
        // Noted before the nested records move the reader on, so messages point at the "operator"
        // line. If a handle repeats, the later line replaces the earlier one.
        lines_[handle] = r.line();
        auto inst = std::make_unique<OperatorInstance>(handle, def);
        inst->icon = r.intAt(t, 3);
        inst->hostCreatedIcon = flagAt(r, t, 4) != 0;
        inst->state = SAA_STATE_INIT_LOAD;
        // All three counts are taken now because the first nested record overwrites t.
        const int nResults = count(r, t, 5, kMaxResultSlots);
        const int nValues = count(r, t, 6, kMaxValues);
        const int nDialogs = count(r, t, 7, kMaxDialogs);
        std::vector<SAA_Elem> results;
        for (int k = 0; k < nResults; ++k) {
            expect(r, t, "result", 6);
            r.arity(t, 6);
            SAA_Elem e;
            for (int w = 0; w < SAA_ELEM_WORDS; ++w)
                e.w[w] = r.intAt(t, 1 + w);
            // The fifth word must be the check value; empty slots carry it too, so they load like
            // any other result.
            if (e.w[4] != SAA_ELEM_CHECK)
                r.fail("bad element record");
            results.push_back(e);
        }
        inst->restoreResults(std::move(results));
        for (int k = 0; k < nValues; ++k)
            readValue(r, t, *inst);
        for (int k = 0; k < nDialogs; ++k) {
            expect(r, t, "dialog", 3);
            r.arity(t, 3);
            // A copy, not a reference: readItem refills t while the dialog is being read.
            const std::string key = t[1].text;
            if (inst->remembered.count(key))
                r.fail("dialog remembered twice");
            RememberedDialog& d = inst->remembered[key];
            const int nItems = count(r, t, 2, kMaxItems);
            for (int i = 0; i < nItems; ++i)
                readItem(r, t, d);
        }
        scene.instances.push_back(std::move(inst));
    }

    // The words are keyword, name, type, curve flag and value, which makes 5. A colour has four
    // numbers in place of one and so needs 8.
    static void readValue(SceneReader& r, std::vector<Token>& t, OperatorInstance& inst) {
        expect(r, t, "value", 5);
        AnyValue v;
        const std::string& type = t[2].text;
        if (type == "string") {
            r.arity(t, 5);
            v.type = ValueType::String;
            v.text = t[4].text;
        } else if (type == "float") {
            r.arity(t, 5);
            v.type = ValueType::Float;
            v.f = r.floatAt(t, 4);
        } else if (type == "int") {
            r.arity(t, 5);
            v.type = ValueType::Int;
            v.i = r.intAt(t, 4);
        } else if (type == "state") {
            r.arity(t, 5);
            v.type = ValueType::State;
            v.state = flagAt(r, t, 4);
        } else if (type == "color") {
            r.arity(t, 8);
            v.type = ValueType::Color;
            v.colour = colourAt(r, t, 4);
        } else {
            r.fail("unknown value type '" + type + "'");
        }
        // put would silently overwrite an earlier value of the same name, so a duplicate has to be
        // caught before it.
        if (inst.values.find(t[1].text))
            r.fail("custom value saved twice");
        // put creates the entry with hasCurve false; the saved flag is set through the reference
        // it returns.
        inst.values.put(t[1].text, v).hasCurve = flagAt(r, t, 3) != 0;
    }

    static void readItem(SceneReader& r, std::vector<Token>& t, RememberedDialog& d) {
        expect(r, t, "item", 5);
        DialogItem it;
        it.id = r.intAt(t, 1);
        // This may refer into t because no further record is fetched before the function ends.
        const std::string& kind = t[2].text;
        it.enabled = flagAt(r, t, 3) != 0;
        it.visible = flagAt(r, t, 4) != 0;
        if (kind == "button") {
            r.arity(t, 5);
            it.kind = ItemKind::Button;
        } else if (kind == "int") {
            r.arity(t, 6);
            it.kind = ItemKind::Int;
            it.intValue = r.intAt(t, 5);
        } else if (kind == "float") {
            r.arity(t, 6);
            it.kind = ItemKind::Float;
            it.floatValue = r.floatAt(t, 5);
        } else if (kind == "state") {
            r.arity(t, 6);
            it.kind = ItemKind::State;
            it.state = flagAt(r, t, 5);
        } else if (kind == "text") {
            r.arity(t, 6);
            it.kind = ItemKind::Text;
            it.text = t[5].text;
        } else if (kind == "pulldown") {
            if (t.size() < 7)
                r.fail("short pulldown item");
            it.kind = ItemKind::Pulldown;
            it.selected = r.intAt(t, 5);
            const int n = count(r, t, 6, kMaxEntries);
            // Seven words stand before the flags, so 3 entries make a record of exactly 10 words.
            // Checking this first keeps the loop within t.
            r.arity(t, 7 + static_cast<size_t>(n));
            for (int k = 0; k < n; ++k)
                it.entryEnabled.push_back(flagAt(r, t, 7 + k));
            if (it.selected < 0 || it.selected >= n)
                r.fail("pulldown selection out of range");
        } else if (kind == "textlist") {
            if (t.size() < 7)
                r.fail("short text list item");
            it.kind = ItemKind::TextList;
            it.selectionMode = r.intAt(t, 5);
            if (it.selectionMode != SAA_TEXTLIST_SINGLE &&
                it.selectionMode != SAA_TEXTLIST_MULTIPLE)
                r.fail("bad text list mode");
            const int n = count(r, t, 6, kMaxEntries);
            // Index of the selection count, just after the entries: 3 entries fill words 7 to 9
            // and the count is word 10. The record must then have at least 11 words for it to be
            // read.
            const size_t at = 7 + static_cast<size_t>(n);
            if (t.size() < at + 1)
                r.fail("short text list item");
            for (int k = 0; k < n; ++k)
                it.listEntries.push_back(t[7 + k].text);
            // No more selections than entries are possible. With 3 entries and 2 selections the
            // record has 10 + 1 + 2 = 13 words.
            const int nSel = count(r, t, at, n);
            r.arity(t, at + 1 + static_cast<size_t>(nSel));
            for (int k = 0; k < nSel; ++k) {
                const int s = r.intAt(t, at + 1 + k);
                // Each selection is an index from 0 to n - 1; insert reports a repeated one by
                // returning false, which is refused as well.
                if (s < 0 || s >= n || !it.listSelected.insert(s).second)
                    r.fail("bad text list selection");
            }
        } else if (kind == "color") {
            r.arity(t, 9);
            it.kind = ItemKind::Color;
            it.colour = colourAt(r, t, 5);
        } else {
            r.fail("unknown item kind '" + kind + "'");
        }
        // emplace leaves an existing entry alone and returns false, so a second item with the same
        // id in one dialog is an error, not an overwrite.
        if (!d.emplace(it.id, std::move(it)).second)
            r.fail("item saved twice");
    }

    // Lines of the instances of the file being read, for the messages of validate.
    mutable std::map<int, int> lines_;
};

// The section is registered while this constant is initialized, so nothing has to call it by name.
// The true only gives the initializer a value to store.
const bool registered = [] {
    registerSceneFileSection(std::make_unique<OperatorSection>());
    return true;
}();

}  // namespace
}  // namespace zrhost
