// Lights: elements of the light chapter with a type and a colour, related to models like
// any element, saved with the scene.
#include <cmath>
#include <memory>
#include <ostream>

#include "host/src/saa_call.h"
#include "host/src/scene_file.h"
#include "zrhost/session_lights.h"

namespace zrhost {
namespace {

// Keeps the type and colour of light elements, saves and loads them as a section of the scene
// file, and gives access to them both through C++ session functions and C calls. The data hangs on
// an Element of the light chapter as an optional Light; where it is absent, readers fall back to a
// default Light. LightSection registers itself at start-up, and the C++ functions report a bad
// record by throwing, while the C calls return a status.
constexpr int kMaxLights = 1 << 20;

class LightSection : public SceneFileSection {
public:
    const char* keyword() const override { return "lights"; }

    void write(const Scene& scene, std::ostream& out) const override {
        // The header carries the count, so lights are counted before any line is written. A scene
        // without lights gets no section at all.
        int n = 0;
        for (const auto& [id, e] : scene.elements)
            n += e->light ? 1 : 0;
        if (n == 0)
            return;
        out << "lights " << n << '\n';
        for (const auto& [id, e] : scene.elements) {
            if (const Light* l = e->light.get())
                out << "  light " << id << ' ' << l->type << ' ' << formatFloat(l->colour[0]) << ' '
                    << formatFloat(l->colour[1]) << ' ' << formatFloat(l->colour[2]) << '\n';
        }
    }

    void read(const std::vector<Token>& t, SceneReader& r, Scene& scene) const override {
        // The header tokens are the keyword and the count; exactly that many lines are then
        // consumed.
        r.arity(t, 2);
        const int n = r.intAt(t, 1);
        if (n < 0 || n > kMaxLights)
            r.fail("count out of range");
        std::vector<Token> line;
        for (int k = 0; k < n; ++k) {
            r.expectNext(line);
            if (line[0].text != "light")
                r.fail("expected light");
            r.arity(line, 6);
            Element* e = scene.find(r.intAt(line, 1));
            // The element must already be in the scene when this section is read. The e->light
            // test refuses a second line for the same id. Code below uses e unchecked, so r.fail
            // must not return.
            if (!e || e->chapter != SAA_CHAPTER_LIGHT || e->light)
                r.fail("light of an element that is not such a light");
            auto l = std::make_unique<Light>();
            l->type = r.intAt(line, 2);
            // A line holds "light", id, type, then the colour at positions 3, 4 and 5, hence six
            // tokens.
            for (int c = 0; c < 3; ++c)
                l->colour[c] = r.floatAt(line, 3 + c);
            e->light = std::move(l);
        }
    }
};

// The variable exists only so that its initialiser runs the registration during static
// initialisation.
const bool registered = [] {
    registerSceneFileSection(std::make_unique<LightSection>());
    return true;
}();

Element& lightElement(const SAA_Elem& elem) {
    // The id word is used only if the check word matches.
    Element* e = elem.w[4] == SAA_ELEM_CHECK
                     ? Host::instance().scene().find(elem.w[SAA_ELEM_ID_WORD])
                     : nullptr;
    if (!e || e->chapter != SAA_CHAPTER_LIGHT)
        throw SessionError("no light with id " + std::to_string(elem.w[SAA_ELEM_ID_WORD]));
    return *e;
}

}  // namespace

int lightType(const Session& session, const SAA_Elem& light) {
    (void)session;
    const Element& e = lightElement(light);
    return e.light ? e.light->type : Light().type;
}

Triple lightColour(const Session& session, const SAA_Elem& light) {
    (void)session;
    const Element& e = lightElement(light);
    const Light l = e.light ? *e.light : Light();
    return {l.colour[0], l.colour[1], l.colour[2]};
}

}  // namespace zrhost

using zrhost::Element;
using zrhost::Host;

extern "C" {

SAA_Status SAA_lightCreate(const SAA_Scene* scene, int type, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_lightCreate", [&](Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !out || type < 0)
            return SAA_FAILURE;
        Element& e = host.scene().create(SAA_CHAPTER_LIGHT);
        e.subKind = type;
        e.light = std::make_unique<zrhost::Light>();
        e.light->type = type;
        *out = e.record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_lightSetColor(const SAA_Scene* scene, const SAA_Elem* light, float r, float g,
                             float b) {
    return zrhost::guardedCall("SAA_lightSetColor", [&](Host& host) -> SAA_Status {
        Element* e = zrhost::resolve(host, scene, light);
        // All components are tested before any is stored, so NaN or infinity leaves the old colour
        // intact. Negative values pass.
        if (!e || e->chapter != SAA_CHAPTER_LIGHT || !std::isfinite(r) || !std::isfinite(g) ||
            !std::isfinite(b))
            return SAA_FAILURE;
        if (!e->light)
            e->light = std::make_unique<zrhost::Light>();
        e->light->colour[0] = r;
        e->light->colour[1] = g;
        e->light->colour[2] = b;
        return SAA_SUCCESS;
    });
}

}  // extern "C"
