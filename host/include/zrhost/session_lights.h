// Session inspection of lights: what a user reads in a light's property page.
#pragma once

#include "zrhost/session.h"

namespace zrhost {

// The light's type (SAA_LIGHT_POINT, ...); throws SessionError for an element that is not a
// light.
ZRHOST_API int lightType(const Session& session, const SAA_Elem& light);
// The light's colour; white until something sets it.
ZRHOST_API Triple lightColour(const Session& session, const SAA_Elem& light);

}  // namespace zrhost
