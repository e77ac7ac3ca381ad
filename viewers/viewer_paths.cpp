/*
 * Presets a dialog's path item from an environment variable.
 */
#include "viewers/viewer_paths.h"

#include <cstdlib>
#include <string>

#include "framework/zr_path.h"

void showDefaultSequencePath(SAA_CustomContext ctx, int item) {
    const char* dir = std::getenv("ZR_PARTICLE_PATH");
    if (dir == nullptr) {
        return;
    }
    std::string path = dir;
    // Avoids a doubled separator: with '/', both "/fx" and "/fx/" give "/fx/Sparks".
    if (path.empty() || !zrIsPathSeparator(path.back())) {
        path += kZRPathSeparator;
    }
    path += "Sparks";
    SAA_dialogitemSetStringValue(ctx, item, 0, path.c_str());
}
