// Animation in the saved scene: curves with their keys and attributes, the channel curves
// of models and their keyed shapes. The elements themselves are saved with the rest.
#include <memory>
#include <ostream>

#include "host/src/scene_file.h"

namespace zrhost {
namespace {

// Every count in the section is held to one of these limits before its records are read, so a
// damaged number ends in a failure and not in a huge loop.
constexpr int kMaxRecords = 1 << 20;
constexpr int kMaxKeys = 1 << 20;
constexpr int kMaxShapes = 1 << 16;
constexpr int kMaxShapeVertices = 1 << 24;

// The curve elements and models have to exist in the scene before read() runs: records here name
// them by id and only fill them in.
class AnimationSection : public SceneFileSection {
public:
    const char* keyword() const override { return "animation"; }

    void write(const Scene& scene, std::ostream& out) const override {
        // This first pass must count exactly the records the second pass writes, because read()
        // takes that many and no more. A curve adds 1, and a model adds 1 for its channels line
        // and 1 for its shapes. A model with two channel curves and three shapes therefore adds 2;
        // key, shape and vertex lines are not counted here.
        int n = 0;
        for (const auto& [id, e] : scene.elements) {
            n += e->curve ? 1 : 0;
            if (const Model* m = e->model.get())
                n += animated(*m) + (m->shapes.empty() ? 0 : 1);
        }
        // A scene without animation gets no section at all, not one with a count of 0.
        if (n == 0)
            return;
        out << "animation " << n << '\n';
        for (const auto& [id, e] : scene.elements) {
            if (const Curve* c = e->curve.get()) {
                // Twelve words with the keyword, which readCurve() picks out by position. A new
                // field changes the arity and the indexes there too.
                out << "  curve " << id << ' ' << c->ownerId << ' ' << c->channel << ' '
                    << c->interpolation << ' ' << c->preExtrapolation << ' ' << c->postExtrapolation
                    << ' ' << (c->active ? 1 : 0) << ' ' << c->activationId << ' '
                    << formatFloat(c->staticValue) << ' ' << c->nextSerial << ' ' << c->keys.size()
                    << '\n';
                // Nine words a key. The serial is saved because key records name keys by it, so it
                // has to survive a reload.
                for (const CurveKey& k : c->keys)
                    out << "    k " << k.serial << ' ' << formatDouble(k.time) << ' '
                        << formatFloat(k.value) << ' ' << k.interpolation << ' '
                        << formatFloat(k.slopeIn) << ' ' << formatFloat(k.slopeOut) << ' '
                        << k.slopeType << ' ' << k.keyType << '\n';
            }
            const Model* m = e->model.get();
            if (!m)
                continue;
            if (animated(*m)) {
                // Ids are written for unset channels too, since a curve's place on the line is
                // what tells its channel.
                out << "  channels " << id;
                for (int c : m->channelCurves)
                    out << ' ' << c;
                out << '\n';
            }
            if (!m->shapes.empty()) {
                out << "  shapes " << id << ' ' << m->shapes.size() << '\n';
                for (const ModelShape& s : m->shapes) {
                    out << "    shape " << formatDouble(s.time) << ' ' << s.vertices.size() << '\n';
                    for (const SAA_DVector& v : s.vertices)
                        out << "      v " << formatDouble(v.x) << ' ' << formatDouble(v.y) << ' '
                            << formatDouble(v.z) << ' ' << formatDouble(v.w) << '\n';
                }
            }
        }
    }

    // The token list passed in is the section's own header line, "animation" and the record count.
    // The records may come in any order, as the first word of each picks its reader.
    void read(const std::vector<Token>& t, SceneReader& r, Scene& scene) const override {
        r.arity(t, 2);
        const int n = count(r, t, 1, kMaxRecords);
        std::vector<Token> line;
        for (int k = 0; k < n; ++k) {
            r.expectNext(line);
            const std::string& what = line[0].text;
            if (what == "curve") {
                readCurve(line, r, scene);
            } else if (what == "channels") {
                r.arity(line, 2 + kModelChannels);
                Model* m = scene.model(r.intAt(line, 1));
                if (!m)
                    r.fail("channels of an element that is not a model");
                // The ids are stored unchecked, because the curve record an id points to may come
                // later in the section; validate() looks at them afterwards.
                for (int c = 0; c < kModelChannels; ++c)
                    m->channelCurves[c] = r.intAt(line, 2 + c);
            } else if (what == "shapes") {
                r.arity(line, 3);
                Model* m = scene.model(r.intAt(line, 1));
                // Refusing a model that already has shapes keeps a second record from adding to
                // the first. The lines below use the pointer, so they depend on fail() not
                // returning.
                if (!m || !m->shapes.empty())
                    r.fail("shapes of an element that is not a model, or twice");
                const int shapes = count(r, line, 2, kMaxShapes);
                for (int s = 0; s < shapes; ++s)
                    readShape(r, *m);
            } else {
                r.fail("expected curve, channels or shapes");
            }
        }
    }

    // Checks what single records cannot show, so it has to run after the whole section is read.
    void validate(const Scene& scene, const SceneReader& r) const override {
        for (const auto& [id, e] : scene.elements) {
            // The element comes from another part of the file and its curve from a record here, so
            // either can be present without the other.
            if (e->chapter == SAA_CHAPTER_CURVE && !e->curve)
                r.fail("curve element " + std::to_string(id) + " without its curve");
            const Model* m = e->model.get();
            if (!m)
                continue;
            for (int c : m->channelCurves) {
                if (c == SAA_ELEM_NONE_ID)
                    continue;
                // A channel id has to lead to an element that really holds a curve, not just to
                // one that exists.
                const Element* ce = scene.find(c);
                if (!ce || !ce->curve)
                    r.fail("channel curve " + std::to_string(c) + " of model " +
                           std::to_string(id) + " is not a curve");
            }
        }
    }

private:
    // Gives 0 or 1, not the number of curves, because write() adds it to the record count and a
    // model has one channels line however many channels are animated.
    static int animated(const Model& m) {
        for (int c : m.channelCurves)
            if (c != SAA_ELEM_NONE_ID)
                return 1;
        return 0;
    }

    // Both 0 and max are accepted; with 0 the caller's loop reads nothing.
    static int count(SceneReader& r, const std::vector<Token>& t, size_t i, int max) {
        const int n = r.intAt(t, i);
        if (n < 0 || n > max)
            r.fail("count out of range");
        return n;
    }

    static void readCurve(const std::vector<Token>& line, SceneReader& r, Scene& scene) {
        r.arity(line, 12);
        Element* e = scene.find(r.intAt(line, 1));
        // The last test refuses a second record for the same element.
        if (!e || e->chapter != SAA_CHAPTER_CURVE || e->curve)
            r.fail("curve of an element that is not such a curve");
        auto c = std::make_unique<Curve>();
        c->ownerId = r.intAt(line, 2);
        c->channel = r.intAt(line, 3);
        c->interpolation = r.intAt(line, 4);
        c->preExtrapolation = r.intAt(line, 5);
        c->postExtrapolation = r.intAt(line, 6);
        c->active = r.intAt(line, 7) != 0;
        c->activationId = r.intAt(line, 8);
        c->staticValue = r.floatAt(line, 9);
        // Has to be set before the keys are read, as each serial is checked against it.
        c->nextSerial = r.intAt(line, 10);
        const int keys = count(r, line, 11, kMaxKeys);
        std::vector<Token> t;
        for (int k = 0; k < keys; ++k) {
            r.expectNext(t);
            if (t[0].text != "k")
                r.fail("expected a key");
            r.arity(t, 9);
            CurveKey key;
            key.serial = r.intAt(t, 1);
            key.time = r.doubleAt(t, 2);
            key.value = r.floatAt(t, 3);
            key.interpolation = r.intAt(t, 4);
            key.slopeIn = r.floatAt(t, 5);
            key.slopeOut = r.floatAt(t, 6);
            key.slopeType = r.intAt(t, 7);
            key.keyType = r.intAt(t, 8);
            // Curve::setKey() hands out nextSerial without looking for a clash, so loaded serials
            // must be unique, positive and below it. With nextSerial 4, the serials 1, 2 and 3
            // pass once each.
            if (key.serial <= 0 || key.serial >= c->nextSerial || c->indexOf(key.serial) >= 0)
                r.fail("bad key serial");
            c->keys.push_back(key);
        }
        // Key lines may stand in any order in the file, but evaluate() needs them sorted by time.
        c->sortKeys();
        // The curve is attached only when all its keys are read, so a failure above leaves the
        // element without a half-filled one.
        e->curve = std::move(c);
    }

    // Shapes are appended in file order and not sorted by time.
    static void readShape(SceneReader& r, Model& m) {
        std::vector<Token> t;
        r.expectNext(t);
        if (t[0].text != "shape")
            r.fail("expected a shape");
        r.arity(t, 3);
        ModelShape s;
        s.time = r.doubleAt(t, 1);
        const int n = count(r, t, 2, kMaxShapeVertices);
        for (int k = 0; k < n; ++k) {
            r.expectNext(t);
            if (t[0].text != "v")
                r.fail("expected a vertex");
            r.arity(t, 5);
            s.vertices.push_back(
                {r.doubleAt(t, 1), r.doubleAt(t, 2), r.doubleAt(t, 3), r.doubleAt(t, 4)});
        }
        m.shapes.push_back(std::move(s));
    }
};

// The constant exists only for its initialiser, which registers the section during static
// initialisation.
const bool registered = [] {
    registerSceneFileSection(std::make_unique<AnimationSection>());
    return true;
}();

}  // namespace
}  // namespace zrhost
