// Materials and shaders in the saved scene: a material's shading values, a shader's kind,
// file, library folder and custom values. The elements themselves are saved with the rest.
#include <memory>
#include <ostream>

#include "host/src/scene_file.h"
#include "host/src/shading.h"

namespace zrhost {
namespace {

// Upper bounds for the counts read from a scene file, checked before any loop runs on them:
// 1048576 records in a section and 4096 values in a shader.
constexpr int kMaxRecords = 1 << 20;
constexpr int kMaxValues = 4096;

// These words are the file format: readValue compares against the same five strings, so a change
// here must be made there too. The "?" fallback is a word the reader rejects.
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

// Saves and restores shading as a counted section. The header gives the number of records; each
// record is one line for a material, or one line for a shader followed by as many value lines as
// its last field says. write and read must agree on field order and field count, because the
// reader works by position.
class ShadingSection : public SceneFileSection {
public:
    const char* keyword() const override { return "shading"; }

    void write(const Scene& scene, std::ostream& out) const override {
        // Counted in a pass of its own because the header comes before the records and the reader
        // loops exactly that many times.
        int n = 0;
        for (const auto& [id, e] : scene.elements)
            n += e->shading ? 1 : 0;
        // A scene without shading gets no section at all, not one with a count of 0.
        if (n == 0)
            return;
        out << "shading " << n << '\n';
        for (const auto& [id, e] : scene.elements) {
            const Shading* s = e->shading.get();
            if (!s)
                continue;
            if (e->chapter == SAA_CHAPTER_MATERIAL) {
                // Seven tokens: the keyword, the id, the shading model, three diffuse parts and
                // the transparency. read() demands the same number through arity.
                out << "  material " << id << ' ' << s->shadingModel << ' '
                    << formatFloat(s->diffuse[0]) << ' ' << formatFloat(s->diffuse[1]) << ' '
                    << formatFloat(s->diffuse[2]) << ' ' << formatFloat(s->transparency) << '\n';
                continue;
            }
            // Any element with shading that is not a material is written as a shader. File and
            // folder are quoted because the reader takes each as a single token, and the value
            // count comes last to announce the lines that follow.
            out << "  shader " << id << ' ' << s->kind << ' ' << quote(s->file) << ' '
                << quote(s->folder) << ' ' << s->values.all().size() << '\n';
            for (const CustomValue& v : s->values.all()) {
                out << "    value " << quote(v.name) << ' ' << typeName(v.value.type);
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
                        out << ' ' << formatFloat(v.value.colour.r) << ' '
                            << formatFloat(v.value.colour.g) << ' ' << formatFloat(v.value.colour.b)
                            << ' ' << formatFloat(v.value.colour.a);
                        break;
                }
                out << '\n';
            }
        }
    }

    void read(const std::vector<Token>& t, SceneReader& r, Scene& scene) const override {
        // The header has already been split into t: the keyword and the record count. The record
        // lines are then fetched one by one from the reader.
        r.arity(t, 2);
        const int n = count(r, t, 1, kMaxRecords);
        std::vector<Token> line;
        for (int k = 0; k < n; ++k) {
            r.expectNext(line);
            if (line[0].text == "material") {
                r.arity(line, 7);
                auto s = std::make_unique<Shading>();
                s->shadingModel = r.intAt(line, 2);
                for (int c = 0; c < 3; ++c)
                    s->diffuse[c] = r.floatAt(line, 3 + c);
                s->transparency = r.floatAt(line, 6);
                attach(r, scene, r.intAt(line, 1), SAA_CHAPTER_MATERIAL, std::move(s));
            } else if (line[0].text == "shader") {
                r.arity(line, 6);
                auto s = std::make_unique<Shading>();
                s->kind = r.intAt(line, 2);
                s->file = line[3].text;
                s->folder = line[4].text;
                const int id = r.intAt(line, 1);
                // The count comes from the shader line, and the value lines are consumed right
                // after it. Reading too few would leave a value line where the outer loop expects
                // the next record.
                const int values = count(r, line, 5, kMaxValues);
                for (int v = 0; v < values; ++v)
                    readValue(r, *s);
                // Attached only once all values are read, so an element does not receive a
                // half-filled shader.
                attach(r, scene, id, SAA_CHAPTER_SHADER, std::move(s));
            } else {
                r.fail("expected material or shader");
            }
        }
    }

private:
    static int count(SceneReader& r, const std::vector<Token>& t, size_t i, int max) {
        const int n = r.intAt(t, i);
        if (n < 0 || n > max)
            r.fail("count out of range");
        return n;
    }

    static void attach(SceneReader& r, Scene& scene, int id, int chapter,
                       std::unique_ptr<Shading> s) {
        // The element must be in the scene already, so this section depends on the elements having
        // been loaded first. The last test also refuses a second record for the same id. The lines
        // below rely on fail not returning, as e may be null.
        Element* e = scene.find(id);
        if (!e || e->chapter != chapter || e->shading)
            r.fail("shading of an element that is not such a material or shader");
        e->shading.reset(s.release());
    }

    static void readValue(SceneReader& r, Shading& s) {
        std::vector<Token> t;
        r.expectNext(t);
        // At least four tokens are needed before t[1] to t[3] may be touched. Each type then asks
        // for its exact length: 4 for single values, 7 for a colour with its four parts.
        if (t[0].text != "value" || t.size() < 4)
            r.fail("expected value");
        AnyValue v;
        const std::string& type = t[2].text;
        if (type == "string") {
            r.arity(t, 4);
            v.type = ValueType::String;
            v.text = t[3].text;
        } else if (type == "float") {
            r.arity(t, 4);
            v.type = ValueType::Float;
            v.f = r.floatAt(t, 3);
        } else if (type == "int") {
            r.arity(t, 4);
            v.type = ValueType::Int;
            v.i = r.intAt(t, 3);
        } else if (type == "state") {
            r.arity(t, 4);
            v.type = ValueType::State;
            // Any nonzero number is reduced to 1, so a state of 5 in the file loads as 1 and is
            // saved as 1 the next time.
            v.state = static_cast<SAA_Boolean>(r.intAt(t, 3) != 0);
        } else if (type == "color") {
            r.arity(t, 7);
            v.type = ValueType::Color;
            v.colour = {r.floatAt(t, 3), r.floatAt(t, 4), r.floatAt(t, 5), r.floatAt(t, 6)};
        } else {
            r.fail("unknown value type");
        }
        s.values.put(t[1].text, v);
    }
};

// The constant exists only for its initialiser, which registers the section during static
// initialisation. The order of such initialisers between source files is not fixed, so registering
// must not depend on another file's globals being ready.
const bool registered = [] {
    registerSceneFileSection(std::make_unique<ShadingSection>());
    return true;
}();

}  // namespace
}  // namespace zrhost
