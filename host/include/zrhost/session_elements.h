// Session actions that build elements the session API has no dedicated call for: models of
// any host type without geometry, and elements of the other chapters.
#pragma once

#include <string>

#include "zrhost/session.h"

namespace zrhost {

// A top-level model of the given host type (0 to 10) with no vertices.
ZRHOST_API SAA_Elem createModelOfType(Session& session, const std::string& name, int type);
// An element of a chapter other than the model chapter (material, light, curve, ...).
ZRHOST_API SAA_Elem createElementOfChapter(Session& session, const std::string& name, int chapter);

// The explosion's emission icon: a null named name whose children are "EmissionCylinnder"
// (34 vertices: the axis from (0, 0, 0) to (0, 2, 0), then eight side facets of four
// vertices around radius 1) and "EmissionSphere" (56 vertices: seven rings of eight from
// pole to pole at radius 1, the pole rings collapsed, 42 distinct points). Returns the null.
ZRHOST_API SAA_Elem createEmissionIcon(Session& session, const std::string& name);

}  // namespace zrhost
