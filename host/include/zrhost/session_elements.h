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

}  // namespace zrhost
