/*
 * Builds and trims the explosion's file paths in buffers supplied by the caller. The folder choice
 * comes from the environment, and the name functions look for dots in the last path component
 * only, so folder names containing dots stay whole.
 */
#include "explosion/zr_explosion_paths.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "explosion/zr_explosion_operator.h"
#include "framework/zr_path.h"
#include "framework/zr_sim_paths.h"

const char* explosionOutputFolder(char* dest) {
    for (const char* variable : {"ZR_PARTICLE_PATH", "ERUPTA_PARTICLES", "TEMP", "TMP", "HOME"}) {
        const char* value = std::getenv(variable);
        // An empty value would make the folder the file system's root.
        if (!value || value[0] == '\0') {
            continue;
        }
        const size_t n = std::strlen(value);
        const bool ends = zrIsPathSeparator(value[n - 1]);
        // One byte must remain for the terminator after any added separator. A value that is too
        // long hands the choice to the next variable instead of being cut.
        if (n + (ends ? 0 : 1) >= kExplosionPathSize) {
            continue;
        }
        std::memcpy(dest, value, n);
        size_t m = n;
        if (!ends) {
            dest[m++] = kZRPathSeparator;
        }
        dest[m] = '\0';
        return variable;
    }
    dest[0] = '.';
    dest[1] = kZRPathSeparator;
    dest[2] = '\0';
    return nullptr;
}

void sayExplosionFolderNote(const std::string& note) {
    // The empty test comes first, so an empty note is not passed to the once-only check.
    if (!note.empty() && firstOutputFolderNote(note)) {
        SAA_statusBarSet(note.c_str(), SAA_STATUS_WARNING);
    }
}

void stripFrameSuffix(char* path) {
    const long n = static_cast<long>(std::strlen(path));
    if (n < 4) {
        return;
    }
    long cut = -1;
    int dots = 0;
    // The scan overwrites cut at each dot, so the leftmost of at most two dots wins. The separator
    // ends it: "v1.2/shot.zrp" becomes "v1.2/shot".
    for (long i = n - 1; i >= 1; --i) {
        if (zrIsPathSeparator(path[i])) {
            break;
        }
        if (path[i] == '.') {
            cut = i;
            if (++dots == 2) {
                break;
            }
        }
    }
    if (cut >= 0) {
        path[cut] = '\0';
    }
}

bool deriveExplosionFileName(char* out, size_t size, const char* name, const char* ext) {
    const size_t n = std::strlen(name);
    // The dot is looked for in the last component only: a dot in a folder name is no
    // extension, and cutting there would put the file somewhere else.
    size_t stem = n;
    for (size_t i = n; i > 0; --i) {
        const char c = name[i - 1];
        if (zrIsPathSeparator(c)) {
            break;
        }
        if (c == '.') {
            stem = i - 1;
            break;
        }
    }
    // The precision prints just the stem: "scene.v2/fire" has no dot in its last component, so all
    // 13 characters stay and ".zrd" is appended.
    return zrFormatPath(out, size, "%.*s.%s", static_cast<int>(stem), name, ext);
}

bool explosionJoinPath(char* out, size_t size, const char* folder, const char* name) {
    const size_t n = std::strlen(folder);
    // Testing n first keeps the index valid. An empty folder gets no separator, since that would
    // turn a relative name into one at the root.
    const bool needsSeparator = n > 0 && !zrIsPathSeparator(folder[n - 1]);
    if (needsSeparator) {
        return zrFormatPath(out, size, "%s%c%s", folder, kZRPathSeparator, name);
    }
    return zrFormatPath(out, size, "%s%s", folder, name);
}
