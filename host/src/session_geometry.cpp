/*
 * Reads and edits element geometry through session records. A record is first resolved to a live
 * element, and for mesh data on to its model, with a SessionError when either step fails. Reads
 * return copies, so a caller changes the scene only through moveVertex and editMesh. Polygons are
 * stored as one flat index list plus a list of sizes, which meshPolygons splits up and editMesh
 * builds again.
 */
#include "zrhost/session_geometry.h"

#include "host/src/host.h"
#include "host/src/shading.h"

namespace zrhost {
namespace {

Element& element(const SAA_Elem& elem) {
    Element* e = elem.w[4] == SAA_ELEM_CHECK
                     ? Host::instance().scene().find(elem.w[SAA_ELEM_ID_WORD])
                     : nullptr;
    if (!e)
        throw SessionError("no element with id " + std::to_string(elem.w[SAA_ELEM_ID_WORD]));
    return *e;
}

Model& model(const SAA_Elem& elem) {
    Element& e = element(elem);
    if (!e.model)
        throw SessionError("element '" + e.name + "' is not a model");
    return *e.model;
}

}  // namespace

std::vector<SAA_DVector> meshVertices(const Session&, const SAA_Elem& m) {
    return model(m).vertices;
}

std::vector<std::vector<int>> meshPolygons(const Session&, const SAA_Elem& m) {
    const Model& mod = model(m);
    std::vector<std::vector<int>> out;
    size_t pos = 0;
    for (int size : mod.polygonSizes) {
        // pos is where the current polygon starts in the flat list. With sizes 3 and 4, the first
        // polygon takes indices 0 to 2 and the second 3 to 6.
        out.emplace_back(mod.polygonIndices.begin() + pos, mod.polygonIndices.begin() + pos + size);
        pos += size;
    }
    return out;
}

std::vector<SAA_Color> cornerColours(const Session&, const SAA_Elem& m) {
    return model(m).cornerColours;
}

void moveVertex(Session&, const SAA_Elem& m, int index, double x, double y, double z) {
    Model& mod = model(m);
    // The negative test must come first, since the cast would turn -1 into a huge unsigned number.
    if (index < 0 || static_cast<size_t>(index) >= mod.vertices.size())
        throw SessionError("vertex index " + std::to_string(index) + " out of range");
    mod.vertices[index] = SAA_DVector{x, y, z, 0.0};
}

void editMesh(Session&, const SAA_Elem& m, const std::vector<SAA_DVector>& vertices,
              const std::vector<std::vector<int>>& polygons) {
    Model& mod = model(m);
    if (mod.type != SAA_MODEL_MESH)
        throw SessionError("only meshes can be edited");
    // The new lists are built and checked in locals, so an empty polygon or a bad index throws
    // while the mesh is still unchanged. Indices are checked against the new vertices, not the
    // ones being replaced.
    std::vector<int> sizes, indices;
    for (const auto& p : polygons) {
        if (p.empty())
            throw SessionError("a polygon needs a corner");
        for (int i : p)
            if (i < 0 || static_cast<size_t>(i) >= vertices.size())
                throw SessionError("vertex index " + std::to_string(i) + " out of range");
        sizes.push_back(static_cast<int>(p.size()));
        indices.insert(indices.end(), p.begin(), p.end());
    }
    mod.vertices = vertices;
    mod.polygonSizes = sizes;
    mod.polygonIndices = indices;
    // Tags and corner colours are not carried over to the new layout, so cornerColours returns an
    // empty list after an edit.
    mod.tags.clear();
    mod.cornerColours.clear();
}

int wireColour(const Session&, const SAA_Elem& elem) {
    return element(elem).wireColour;
}

int shadingModel(const Session&, const SAA_Elem& material) {
    Element& e = element(material);
    if (e.chapter != SAA_CHAPTER_MATERIAL || !e.shading)
        throw SessionError("element '" + e.name + "' is not a material");
    return e.shading->shadingModel;
}

}  // namespace zrhost
