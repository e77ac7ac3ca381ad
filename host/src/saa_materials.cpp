// Materials, shaders, shader databases and custom values; the display dodecahedron.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/src/saa_call.h"
#include "host/src/shading.h"
#include "host/src/text.h"

using zrhost::CustomValues;
using zrhost::Element;
using zrhost::Host;
using zrhost::resolve;
using zrhost::Shading;

namespace zrhost {

// Manages materials, shader databases and the shaders attached to materials, and builds a
// dodecahedron mesh. These are all scene elements: materials and shaders carry a Shading, which is
// deleted here, and a shader points to its material by owner id. A database is an element whose
// name is a folder; creating a shader reads a file below that folder and fills the shader's custom
// values from its text. So a database and a material must exist before a shader can be made, and
// its value list is then reached through a number derived from the shader's id.
void ShadingDeleter::operator()(Shading* s) const {
    delete s;
}

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool isDirectory(const std::string& path) {
    struct stat st;
    // The empty path is refused before stat is asked. A path that cannot be examined counts as not
    // being a directory.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readFile(const std::string& path, std::string& text) {
    // Binary mode keeps the bytes as they are on disk, without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    // An empty file makes this insertion set the fail state of s, but s.str() is still the empty
    // string, so the function returns true with empty text.
    s << in.rdbuf();
    text = s.str();
    return true;
}

// The gate for calls that take a material: it returns null unless the element resolves, belongs to
// the material chapter and has its Shading. Callers can therefore use e->shading without a further
// test.
Element* material(Host& host, const SAA_Scene* scene, const SAA_Elem* elem) {
    Element* e = resolve(host, scene, elem);
    return e && e->chapter == SAA_CHAPTER_MATERIAL && e->shading ? e : nullptr;
}

// Scans all elements of the scene, so the cost grows with the scene and not with the material.
// SAA_elementMRShaderGetNb and SAA_elementMRShaderGet both use it, which keeps the count and the
// list in agreement.
std::vector<int> shadersOf(Host& host, int materialId, int kind) {
    std::vector<int> out;
    for (const auto& [id, e] : host.scene().elements)
        if (e->chapter == SAA_CHAPTER_SHADER && e->owner == materialId && e->subKind == kind)
            out.push_back(id);
    return out;
}

}  // namespace

const char* shaderKindFolderName(int kind) {
    // The order must follow the SAA_SHADER_ constants, as the kind minus SAA_SHADER_MATERIAL is
    // the index: an offset of 2 gives "VOLUME_SHADERS".
    static const char* const names[] = {
        "MATERIAL_SHADERS",  "SHADOW_SHADERS",    "VOLUME_SHADERS",
        "TEXTURE2D_SHADERS", "TEXTURE3D_SHADERS", "LIGHT_SHADERS",
        "CAMERA_SHADERS",    "OUTPUT_SHADERS",    "ENVIRON_SHADERS"};
    // An unknown kind yields an empty string and not null, so callers can test the first character
    // directly.
    if (kind < SAA_SHADER_MATERIAL || kind > SAA_SHADER_ENVIRON)
        return "";
    return names[kind - SAA_SHADER_MATERIAL];
}

// Reads one declaration per line, as type, name and default value. The line "color tint 1 0.5 0 1"
// puts a Color named tint with r 1, g 0.5, b 0 and a 1. Lines with fewer than two words or with an
// unknown type are skipped without an error, so other text may stand between declarations.
void declareShaderValues(const std::string& text, CustomValues& values) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string type, name;
        if (!(words >> type >> name))
            continue;
        AnyValue v;
        if (type == "string") {
            v.type = ValueType::String;
            // The rest of the line is taken, so a string may contain spaces: "string label two
            // words" gives "two words". Only the white space before it is dropped.
            std::getline(words >> std::ws, v.text);
        } else if (type == "float") {
            v.type = ValueType::Float;
            words >> v.f;
        } else if (type == "int") {
            v.type = ValueType::Int;
            words >> v.i;
        } else if (type == "state") {
            v.type = ValueType::State;
            int s = 0;
            words >> s;
            // Any non-zero number becomes 1, so a state holds just 0 or 1.
            v.state = static_cast<SAA_Boolean>(s != 0);
        } else if (type == "color") {
            v.type = ValueType::Color;
            words >> v.colour.r >> v.colour.g >> v.colour.b >> v.colour.a;
        } else {
            continue;
        }
        values.put(name, v);
    }
}

// Undoes the numbering of SAA_elementGetCustomValueList: base + 12 leads back to element 12. The
// result points into the shader's own Shading, so it must not be deleted or kept beyond the
// shader's life.
CustomValues* shaderValueList(Host& host, const SAA_Scene* scene, int list) {
    if (!sceneRecordOk(scene) || list <= kShaderValueListBase)
        return nullptr;
    Element* e = host.scene().find(list - kShaderValueListBase);
    return e && e->chapter == SAA_CHAPTER_SHADER && e->shading ? &e->shading->values : nullptr;
}

void makeDodecahedron(Model& m, float radius) {
    // The cube corners and three golden rectangles, on the sphere of the given radius.
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    // A cube corner (s, s, s) lies at distance s times the root of 3, so this puts it exactly on
    // the sphere. The rectangle points fit too, because 1/phi² + phi² = 0.382 + 2.618 = 3.
    const double s = radius / std::sqrt(3.0);
    std::vector<SAA_DVector> v;
    // The bits of i choose the signs of x, y and z. For i = 5, binary 101, the corner is (s, -s,
    // s).
    for (int i = 0; i < 8; ++i)
        v.push_back({i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s, 0.0});
    for (int a : {-1, 1})
        for (int b : {-1, 1}) {
            // Four sign pairs with three points each add 12 vertices to the 8 cube corners, 20 in
            // all.
            v.push_back({0.0, a * s / phi, b * s * phi, 0.0});
            v.push_back({a * s / phi, b * s * phi, 0.0, 0.0});
            v.push_back({a * s * phi, 0.0, b * s / phi, 0.0});
        }
    // One face per icosahedron vertex direction: the five nearest corners, counter-clockwise
    // seen from outside.
    std::vector<std::array<double, 3>> normals;
    for (int a : {-1, 1})
        for (int b : {-1, 1}) {
            normals.push_back({0.0, a * phi, double(b)});
            normals.push_back({double(b), 0.0, a * phi});
            normals.push_back({a * phi, double(b), 0.0});
        }
    m.vertices = v;
    m.polygonSizes.clear();
    m.polygonIndices.clear();
    for (const auto& n : normals) {
        std::vector<std::pair<double, int>> byDot;
        // The dot product is negated so that an ascending sort puts the corners furthest along the
        // normal first. For normal (0, phi, 1) the five face corners score 2.618 s and the next
        // ones 0.618 s, so rounding cannot mix them up.
        for (int i = 0; i < static_cast<int>(v.size()); ++i)
            byDot.push_back({-(v[i].x * n[0] + v[i].y * n[1] + v[i].z * n[2]), i});
        std::sort(byDot.begin(), byDot.end());
        // Tangent frame of the face to order its corners by angle.
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double nz[3] = {n[0] / len, n[1] / len, n[2] / len};
        const SAA_DVector& p0 = v[byDot[0].second];
        // Takes the first corner and removes its part along the normal, which leaves an axis lying
        // in the face's plane.
        double u[3] = {p0.x, p0.y, p0.z};
        const double d = u[0] * nz[0] + u[1] * nz[1] + u[2] * nz[2];
        for (int k = 0; k < 3; ++k)
            u[k] -= d * nz[k];
        // w is nz cross u, so u, w and nz form a right-handed frame and a growing angle runs
        // counter-clockwise seen from outside. Swapping the factors would turn the faces inside
        // out. As nz has length 1, w is as long as u and atan2 gives true angles.
        const double w[3] = {nz[1] * u[2] - nz[2] * u[1], nz[2] * u[0] - nz[0] * u[2],
                             nz[0] * u[1] - nz[1] * u[0]};
        std::vector<std::pair<double, int>> byAngle;
        for (int k = 0; k < 5; ++k) {
            const SAA_DVector& p = v[byDot[k].second];
            // The corner needs no projection, since u and w are both perpendicular to the normal.
            // The angles come out near -144, -72, 0, 72 and 144 degrees.
            byAngle.push_back({std::atan2(p.x * w[0] + p.y * w[1] + p.z * w[2],
                                          p.x * u[0] + p.y * u[1] + p.z * u[2]),
                               byDot[k].second});
        }
        std::sort(byAngle.begin(), byAngle.end());
        m.polygonSizes.push_back(5);
        // Twelve faces of five corners give 60 indices in total.
        for (const auto& [angle, index] : byAngle)
            m.polygonIndices.push_back(index);
    }
    m.tags.clear();
    m.cornerColours.clear();
}

}  // namespace zrhost

extern "C" {

SAA_Status SAA_elementGetCustomValueList(const SAA_Scene* scene, const SAA_Elem* elem,
                                         SAA_CusvalList* list) {
    return zrhost::guardedCall(
        "SAA_elementGetCustomValueList", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, elem);
            if (!e || !list || e->chapter != SAA_CHAPTER_SHADER || !e->shading)
                return SAA_FAILURE;
            *list = zrhost::kShaderValueListBase + e->id;
            return SAA_SUCCESS;
        });
}

SAA_Status SAA_meshCreateDodecahedron(const SAA_Scene* scene, float radius, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_meshCreateDodecahedron",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   // Written as !(radius > 0) so that NaN is refused along with
                                   // zero and negative values.
                                   if (!zrhost::sceneRecordOk(scene) || !out || !(radius > 0.0f))
                                       return SAA_FAILURE;
                                   Element& e = host.scene().createModel(SAA_MODEL_MESH);
                                   zrhost::makeDodecahedron(*e.model, radius);
                                   *out = e.record();
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_materialCreate(const SAA_Scene* scene, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_materialCreate",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene) || !out)
                                       return SAA_FAILURE;
                                   Element& e = host.scene().create(SAA_CHAPTER_MATERIAL);
                                   // Without a Shading the element would be refused by material(),
                                   // so it is attached before the record is handed out.
                                   e.shading.reset(new Shading);
                                   *out = e.record();
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_materialSetShadingModel(const SAA_Scene* scene, const SAA_Elem* mat, int model) {
    return zrhost::guardedCall("SAA_materialSetShadingModel",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = zrhost::material(host, scene, mat);
                                   if (!e)
                                       return SAA_FAILURE;
                                   // The model number is stored without a range check.
                                   e->shading->shadingModel = model;
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_materialGetDiffuse(const SAA_Scene* scene, const SAA_Elem* mat, float* r, float* g,
                                  float* b) {
    return zrhost::guardedCall("SAA_materialGetDiffuse",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = zrhost::material(host, scene, mat);
                                   if (!e || !r || !g || !b)
                                       return SAA_FAILURE;
                                   *r = e->shading->diffuse[0];
                                   *g = e->shading->diffuse[1];
                                   *b = e->shading->diffuse[2];
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_materialGetTransparency(const SAA_Scene* scene, const SAA_Elem* mat,
                                       float* transparency) {
    return zrhost::guardedCall("SAA_materialGetTransparency",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = zrhost::material(host, scene, mat);
                                   if (!e || !transparency)
                                       return SAA_FAILURE;
                                   *transparency = e->shading->transparency;
                                   return SAA_SUCCESS;
                               });
}

// A database handle is simply the id of an element named after the folder. The names are compared
// as text, so "lib" and "lib/" become two databases. The folder must exist on each call, even when
// it was loaded before.
SAA_Status SAA_databaseLoad(const char* folder, SAA_Database* db) {
    return zrhost::guardedCall("SAA_databaseLoad", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        if (!folder || !db || !zrhost::isDirectory(folder))
            return SAA_FAILURE;
        // Loading a library twice gives the same database.
        for (const auto& [id, e] : host.scene().elements)
            if (e->chapter == SAA_CHAPTER_DATABASE && e->name == folder) {
                *db = id;
                return SAA_SUCCESS;
            }
        Element& e = host.scene().create(SAA_CHAPTER_DATABASE);
        e.name = folder;
        *db = e.id;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_elementMRShaderCreate(const SAA_Scene* scene, const SAA_Elem* mat, SAA_Database db,
                                     int kind, const char* file, SAA_Elem* shader) {
    return zrhost::guardedCall(
        "SAA_elementMRShaderCreate", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* m = zrhost::material(host, scene, mat);
            Element* d = host.scene().find(db);
            if (!m || !d || d->chapter != SAA_CHAPTER_DATABASE || !file || !shader)
                return SAA_FAILURE;
            const char* kindFolder = zrhost::shaderKindFolderName(kind);
            if (kindFolder[0] == '\0')
                return SAA_FAILURE;
            std::string text;
            const std::string path =
                d->name + zrhost::kSeparator + kindFolder + zrhost::kSeparator + file;
            // The file is read before the shader element is created, so a missing file leaves the
            // scene unchanged. For folder "lib" and a light shader "a.mi" the path is
            // lib/LIGHT_SHADERS/a.mi with the '/' separator.
            if (!zrhost::readFile(path, text))
                return SAA_FAILURE;
            const int owner = m->id;
            Element& s = host.scene().create(SAA_CHAPTER_SHADER);
            // The kind is kept on the element, where shadersOf compares it together with owner,
            // and again in the Shading beside the file and folder.
            s.subKind = kind;
            s.owner = owner;
            s.name = file;
            s.shading.reset(new Shading);
            s.shading->kind = kind;
            s.shading->file = file;
            s.shading->folder = d->name;
            zrhost::declareShaderValues(text, s.shading->values);
            *shader = s.record();
            return SAA_SUCCESS;
        });
}

// A kind that no shader has, valid or not, gives a count of 0 and success.
SAA_Status SAA_elementMRShaderGetNb(const SAA_Scene* scene, const SAA_Elem* mat, int kind,
                                    int* count) {
    return zrhost::guardedCall(
        "SAA_elementMRShaderGetNb", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* m = zrhost::material(host, scene, mat);
            if (!m || !count)
                return SAA_FAILURE;
            *count = static_cast<int>(zrhost::shadersOf(host, m->id, kind).size());
            return SAA_SUCCESS;
        });
}

SAA_Status SAA_elementMRShaderGet(const SAA_Scene* scene, const SAA_Elem* mat, int kind, int count,
                                  SAA_Elem* out) {
    return zrhost::guardedCall(
        "SAA_elementMRShaderGet", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* m = zrhost::material(host, scene, mat);
            if (!m || !out || count < 0)
                return SAA_FAILURE;
            const std::vector<int> ids = zrhost::shadersOf(host, m->id, kind);
            // A smaller count returns the first entries of the list; a larger one fails before out
            // is written. Unlike SAA_selectlistGetElements, a null out is refused even for count
            // 0.
            if (static_cast<size_t>(count) > ids.size())
                return SAA_FAILURE;
            for (int i = 0; i < count; ++i)
                out[i] = host.scene().find(ids[i])->record();
            return SAA_SUCCESS;
        });
}

}  // extern "C"
