// Triangulation of a model's polygons and the triangle capture calls: triangles, their
// vertices (shared or one per polygon corner) and their control vertices.
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "host/src/saa_call.h"
#include "zrhost/geometry.h"

using zrhost::Element;
using zrhost::Host;
using zrhost::Model;
using zrhost::resolve;

namespace {

// Per-model capture settings of the stand-in, by (scene serial, element id), so that a new
// scene never inherits the settings of an old one.
struct CaptureSettings {
    // A model with no entry in the table and one whose entry exists only for its clear count both
    // work in this mode.
    zrhost::TriangleVertexMode mode = zrhost::TriangleVertexMode::Shared;
    // Read only by SAA_triangleGetCtrlVertices; the triangle records keep the computed indices.
    std::map<std::pair<int, int>, int> badIndices;  // (triangle, corner) -> reported index
    int clears = 0;
};

// Entries are never erased. Those of a replaced scene stay under its serial, which
// Host::replaceScene does not give out again.
std::map<std::pair<int, int>, CaptureSettings>& settingsTable() {
    static std::map<std::pair<int, int>, CaptureSettings> table;
    return table;
}

// Looks up without creating an entry, so queries leave the table as it was; null means default
// settings.
CaptureSettings* findSettings(Host& host, int id) {
    auto& table = settingsTable();
    auto it = table.find({host.scene().serial, id});
    return it == table.end() ? nullptr : &it->second;
}

// Creates a default entry on first use, so callers first make sure that the id belongs to a model.
CaptureSettings& settingsOf(Host& host, int id) {
    return settingsTable()[{host.scene().serial, id}];
}

// One triangle of the fan triangulation: its polygon and the positions of its three corners
// in the model's concatenated corner list.
struct Triangle {
    int polygon;
    // Positions rather than vertex indices: two corners may share a vertex, but the position still
    // tells them apart.
    long corner[3];
};

// The triangulation as the capture sees it: triangles, the vertex index of every corner
// position and the vertex records.
struct Triangulation {
    // A triangle's place in this list is the number that its record carries in w[2].
    std::vector<Triangle> triangles;
    std::vector<int> vertexOfCorner;  // by corner position; -1 for corners of no triangle
    std::vector<SAA_DVector> vertices;
};

// Built anew on each call from the model and its vertex mode. The order is fixed, so a triangle
// number from one call still fits the next while neither changes. Polygon sizes {4, 3} give
// triangles at positions (0,1,2), (0,2,3) and (4,5,6).
Triangulation triangulate(Host& host, const Element& e) {
    const Model& m = *e.model;
    Triangulation t;
    t.vertexOfCorner.assign(m.polygonIndices.size(), -1);
    const CaptureSettings* s = findSettings(host, e.id);
    const bool perCorner = s != nullptr && s->mode == zrhost::TriangleVertexMode::PerCorner;
    if (!perCorner) {
        // Shared mode copies the whole vertex list, also vertices that no polygon uses, so the
        // model's own indices stay valid for the records.
        t.vertices = m.vertices;
    }
    long first = 0;
    for (size_t p = 0; p < m.polygonSizes.size(); ++p) {
        const int size = m.polygonSizes[p];
        // A polygon with fewer than three corners, or whose corners run past the index list, gives
        // no triangles, and its corner positions keep -1. The test must come before polygonIndices
        // is read.
        if (size >= 3 && first + size <= static_cast<long>(m.polygonIndices.size())) {
            for (int k = 0; k < size; ++k) {
                const long pos = first + k;
                const int v = m.polygonIndices[pos];
                if (perCorner) {
                    // The size before the push is the index of the record added just below, so
                    // these two steps cannot change places.
                    t.vertexOfCorner[pos] = static_cast<int>(t.vertices.size());
                    // An index outside the vertex list still gets a record, all zeros, so that one
                    // record per corner is kept and later numbers do not shift.
                    const bool known = v >= 0 && static_cast<size_t>(v) < m.vertices.size();
                    t.vertices.push_back(known ? m.vertices[v] : SAA_DVector{0, 0, 0, 0});
                } else {
                    t.vertexOfCorner[pos] = v;
                }
            }
            // Each triangle starts at the polygon's first corner, so n corners give n - 2
            // triangles. Five corners from position 4 give (4,5,6), (4,6,7) and (4,7,8).
            for (int k = 1; k + 1 < size; ++k) {
                t.triangles.push_back(
                    Triangle{static_cast<int>(p), {first, first + k, first + k + 1}});
            }
        }
        // Skipped polygons advance the position too; otherwise all later polygons would read the
        // wrong corners.
        first += size;
    }
    return t;
}

// Null unless the record names a model of the current scene.
const Element* modelElement(Host& host, const SAA_Scene* scene, const SAA_Elem* model) {
    // Elements of other chapters carry no model, so they end up as null just like a record that
    // does not resolve.
    const Element* e = resolve(host, scene, model);
    return e != nullptr && e->model ? e : nullptr;
}

// A caller may ask for fewer entries than there are and gets the first ones; asking for more
// fails. A null buffer is accepted only with a count of 0.
bool listFits(int count, const void* out, size_t available) {
    return count >= 0 && (count == 0 || out != nullptr) && static_cast<size_t>(count) <= available;
}

}  // namespace

namespace zrhost {

// Takes effect at the next capture call, so vertex counts fetched earlier no longer hold: the
// host's cube has 8 vertices when shared and 24 with one per corner.
bool setTriangleVertexMode(const SAA_Elem& model, TriangleVertexMode mode) {
    Host& host = Host::instance();
    Element* e = host.scene().find(model.w[SAA_ELEM_ID_WORD]);
    if (e == nullptr || !e->model) {
        return false;
    }
    settingsOf(host, e->id).mode = mode;
    return true;
}

// The triangle number is not compared with the triangulation: an entry for a triangle that does
// not exist is stored but has no effect. A second call for the same corner replaces the first.
bool setBadTriangleIndex(const SAA_Elem& model, int triangle, int corner, int vertexIndex) {
    Host& host = Host::instance();
    Element* e = host.scene().find(model.w[SAA_ELEM_ID_WORD]);
    if (e == nullptr || !e->model || corner < 0 || corner > 2) {
        return false;
    }
    settingsOf(host, e->id).badIndices[{triangle, corner}] = vertexIndex;
    return true;
}

int triangleCacheClears(const SAA_Elem& model) {
    Host& host = Host::instance();
    const CaptureSettings* s = findSettings(host, model.w[SAA_ELEM_ID_WORD]);
    return s != nullptr ? s->clears : 0;
}

}  // namespace zrhost

// The count is the same in both vertex modes (12 for the host's cube) and is the largest that
// SAA_modelGetTriangles accepts.
SAA_Status SAA_modelGetNbTriangles(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                   int option, int* count) {
    (void)level;
    (void)option;
    return zrhost::guardedCall("SAA_modelGetNbTriangles", [&](Host& host) -> SAA_Status {
        const Element* e = modelElement(host, scene, model);
        if (e == nullptr || count == nullptr) {
            return SAA_FAILURE;
        }
        *count = static_cast<int>(triangulate(host, *e).triangles.size());
        return SAA_SUCCESS;
    });
}

// The level is only copied into the records; it does not select another triangulation.
SAA_Status SAA_modelGetTriangles(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                 int option, int count, SAA_Triangle* out) {
    (void)option;
    return zrhost::guardedCall("SAA_modelGetTriangles", [&](Host& host) -> SAA_Status {
        const Element* e = modelElement(host, scene, model);
        if (e == nullptr) {
            return SAA_FAILURE;
        }
        const Triangulation t = triangulate(host, *e);
        if (!listFits(count, out, t.triangles.size())) {
            return SAA_FAILURE;
        }
        for (int i = 0; i < count; ++i) {
            SAA_Triangle& r = out[i];
            // Words not set below must read as zero rather than as what the caller's buffer held.
            std::memset(&r, 0, sizeof(r));
            r.w[0] = e->id;
            r.w[1] = level;
            // SAA_triangleGetCtrlVertices finds the triangle again by this number, together with
            // the element id in w[0].
            r.w[2] = i;
            for (int k = 0; k < 3; ++k) {
                r.w[3 + k] = t.vertexOfCorner[t.triangles[i].corner[k]];
            }
            r.w[6] = t.triangles[i].polygon;
        }
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_modelGetNbTriVertices(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                     int option, int* count) {
    (void)level;
    (void)option;
    return zrhost::guardedCall("SAA_modelGetNbTriVertices", [&](Host& host) -> SAA_Status {
        const Element* e = modelElement(host, scene, model);
        if (e == nullptr || count == nullptr) {
            return SAA_FAILURE;
        }
        *count = static_cast<int>(triangulate(host, *e).vertices.size());
        return SAA_SUCCESS;
    });
}

// The vertices come in the order that the vertex indices of the triangle records refer to,
// provided that the mode is the same for both calls.
SAA_Status SAA_modelGetTriVertices(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                   int option, int count, SAA_DVector* out) {
    (void)level;
    (void)option;
    return zrhost::guardedCall("SAA_modelGetTriVertices", [&](Host& host) -> SAA_Status {
        const Element* e = modelElement(host, scene, model);
        if (e == nullptr) {
            return SAA_FAILURE;
        }
        const Triangulation t = triangulate(host, *e);
        if (!listFits(count, out, t.vertices.size())) {
            return SAA_FAILURE;
        }
        for (int i = 0; i < count; ++i) {
            out[i] = t.vertices[i];
        }
        return SAA_SUCCESS;
    });
}

// Writes three control vertices per triangle, so out needs room for 3 * count records; corner k of
// the i-th requested triangle lands at 3 * i + k.
SAA_Status SAA_triangleGetCtrlVertices(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                       int option, int count, const SAA_Triangle* tris,
                                       SAA_CtrlVertex* out) {
    (void)level;
    (void)option;
    return zrhost::guardedCall("SAA_triangleGetCtrlVertices", [&](Host& host) -> SAA_Status {
        const Element* e = modelElement(host, scene, model);
        if (e == nullptr || count < 0 || (count > 0 && (tris == nullptr || out == nullptr))) {
            return SAA_FAILURE;
        }
        const Triangulation t = triangulate(host, *e);
        const CaptureSettings* s = findSettings(host, e->id);
        // Results are gathered here first, so a bad triangle record halfway through fails the call
        // with the caller's buffer untouched.
        std::vector<SAA_CtrlVertex> corners(static_cast<size_t>(count) * 3);
        for (int i = 0; i < count; ++i) {
            const int index = tris[i].w[2];
            // The record must come from this model, and its number must exist in the present
            // triangulation. The negative case is ruled out before the cast to an unsigned type.
            if (tris[i].w[0] != e->id || index < 0 ||
                static_cast<size_t>(index) >= t.triangles.size()) {
                return SAA_FAILURE;
            }
            for (int k = 0; k < 3; ++k) {
                SAA_CtrlVertex& cv = corners[3 * static_cast<size_t>(i) + k];
                std::memset(&cv, 0, sizeof(cv));
                const long pos = t.triangles[index].corner[k];
                cv.w[0] = e->id;
                cv.w[1] = index;
                cv.w[2] = k;
                cv.w[3] = t.vertexOfCorner[pos];
                // Through this position a caller can reach data kept per polygon corner, such as
                // the model's cornerColours, even where corners share a vertex.
                cv.w[4] = static_cast<int32_t>(pos);  // position in the corner list
                if (s != nullptr) {
                    // Looked up by the triangle's own number, not its place in the request, and
                    // after the computed index is set, so that the injected one wins.
                    auto bad = s->badIndices.find({index, k});
                    if (bad != s->badIndices.end()) {
                        cv.w[3] = bad->second;
                    }
                }
            }
        }
        std::memcpy(out, corners.data(), corners.size() * sizeof(SAA_CtrlVertex));
        return SAA_SUCCESS;
    });
}

// Vertex mode and injected indices survive this call; only the counter changes.
SAA_Status SAA_modelClearTriangles(const SAA_Scene* scene, const SAA_Elem* model) {
    return zrhost::guardedCall("SAA_modelClearTriangles", [&](Host& host) -> SAA_Status {
        const Element* e = modelElement(host, scene, model);
        if (e == nullptr) {
            return SAA_FAILURE;
        }
        // Triangulations are made on demand, so there is no cache to drop; the count lets
        // tests see that geometry was released.
        ++settingsOf(host, e->id).clears;
        return SAA_SUCCESS;
    });
}
