// Session actions on mesh geometry as a user sees and edits it in the host: vertex positions,
// polygons, the colours of polygon corners, wire colours and the shading model of materials.
#pragma once

#include <string>
#include <vector>

#include "zrhost/session.h"

namespace zrhost {

// A mesh's vertices in its own coordinates.
ZRHOST_API std::vector<SAA_DVector> meshVertices(const Session& session, const SAA_Elem& model);
// Polygons as lists of vertex indices.
ZRHOST_API std::vector<std::vector<int>> meshPolygons(const Session& session,
                                                      const SAA_Elem& model);
// One colour per polygon corner, in polygon order; empty when no corner was ever coloured.
ZRHOST_API std::vector<SAA_Color> cornerColours(const Session& session, const SAA_Elem& model);
// Moves one vertex, as a user dragging it in the host.
ZRHOST_API void moveVertex(Session& session, const SAA_Elem& model, int index, double x, double y,
                           double z);
// Replaces the geometry of a mesh, as a user editing it (tags and corner colours go).
ZRHOST_API void editMesh(Session& session, const SAA_Elem& model,
                         const std::vector<SAA_DVector>& vertices,
                         const std::vector<std::vector<int>>& polygons);
ZRHOST_API int wireColour(const Session& session, const SAA_Elem& elem);
// The shading model of a material element.
ZRHOST_API int shadingModel(const Session& session, const SAA_Elem& material);

}  // namespace zrhost
