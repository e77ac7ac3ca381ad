/*
 * Reads the shader library folder out of the host's resource file and derives other names by
 * cutting the shader file name or the folder at a known marker. The search runs from the
 * SI_LOCATION path through the token scanner into the operator's folder field. A failed search is
 * only reported as a warning, so callers recognise it by the empty folder.
 */
#include "explosion/zr_explosion_shading.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/zr_path.h"
#include "framework/zr_shader_library.h"

namespace {

constexpr const char* kMaterialShaders = "MATERIAL_SHADERS";

// The next whitespace-separated token. A token longer than the path field is read to its end
// but marked, so that it is never cut into a usable-looking folder.
bool nextToken(std::FILE* f, std::string& token, bool& tooLong) {
    token.clear();
    tooLong = false;
    int c;
    while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
    }
    if (c == EOF) {
        return false;
    }
    do {
        // Storage stops at the field size while reading goes on, so the rest of an overlong token
        // is not taken for the next one.
        if (token.size() < kExplosionPathSize) {
            token.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
    } while ((c = std::fgetc(f)) != EOF && !std::isspace(c));
    return true;
}

// The host writes its database names in double quotes; the name is the same either way.
bool isShaderLibToken(const std::string& token) {
    return token == "Shader_Lib" || token == "\"Shader_Lib\"";
}

}  // namespace

bool parseShaderLibraryResource(const char* rsrcPath, char* folder) {
    folder[0] = '\0';
    std::FILE* f = std::fopen(rsrcPath, "r");
    if (!f) {
        return false;
    }
    const std::string suffix = shaderKindFolder(SAA_SHADER_MATERIAL);
    std::string token;
    bool tooLong = false;
    while (nextToken(f, token, tooLong)) {
        if (tooLong || !isShaderLibToken(token)) {
            continue;
        }
        std::string second;
        // Only the second token's length matters; the first is read just to step over it.
        bool secondTooLong = false;
        // An entry cut short by the end of the file names nothing.
        if (!nextToken(f, token, tooLong) || !nextToken(f, second, secondTooLong)) {
            break;
        }
        if (!secondTooLong) {
            // Built aside so that an entry that does not fit leaves the folder of an earlier entry
            // intact.
            char candidate[kExplosionPathSize];
            if (zrFormatPath(candidate, sizeof candidate, "%s%s", second.c_str(), suffix.c_str())) {
                std::memcpy(folder, candidate, std::strlen(candidate) + 1);
            }
        }
    }
    std::fclose(f);
    return true;
}

void findExplosionShaderFolder(CExplosionOperator& op) {
    op.shaderLibraryFolder[0] = '\0';
    const char sep = kZRPathSeparator;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%c3D%crsrc%c", sep, sep, sep);
    char path[kZRMaxPath];
    // The path is parsed only once it has been built; either failure ends in the same warning.
    if (!envFilePath(path, "SI_LOCATION", suffix, "DatabaseSys.rsrc") ||
        !parseShaderLibraryResource(path, op.shaderLibraryFolder)) {
        explosionStatus("Can't open DatabaseSys.rsrc", SAA_STATUS_WARNING, op.verbose);
    }
}

void explosionShaderLibrary(CExplosionOperator& op) {
    zrFormatPath(op.shaderFileName, sizeof op.shaderFileName, "%s", kExplosionLibraryNotFound);
    findExplosionShaderFolder(op);
}

int explosionShaderLinkFor(const char* shaderFile) {
    return std::strcmp(shaderFile, kExplosionDefaultShader) == 0 ? SHADER_LINK_OWN
                                                                 : SHADER_LINK_OTHER;
}

bool explosionVolumeShaderName(char* out, size_t size, const char* shaderFile) {
    const char* mat = std::strstr(shaderFile, ".mat");
    if (!mat) {
        return zrFormatPath(out, size, "%s", shaderFile);
    }
    // The precision keeps just the characters before the marker: "fire.mat" has it at offset 4 and
    // gives "fire.vol".
    return zrFormatPath(out, size, "%.*s.vol", static_cast<int>(mat - shaderFile), shaderFile);
}

bool explosionDatabaseFolder(char* out, size_t size, const char* libraryFolder) {
    const char* at = std::strstr(libraryFolder, kMaterialShaders);
    if (!at) {
        if (size > 0) {
            out[0] = '\0';
        }
        return false;
    }
    size_t n = static_cast<size_t>(at - libraryFolder);
    // For "/lib/MATERIAL_SHADERS" the marker is at 5 and the character before it is a separator,
    // so 4 characters, "/lib", remain. A folder that starts with the marker gives an empty result
    // and still succeeds.
    if (n > 0 && zrIsPathSeparator(libraryFolder[n - 1])) {
        --n;
    }
    return zrFormatPath(out, size, "%.*s", static_cast<int>(n), libraryFolder);
}
