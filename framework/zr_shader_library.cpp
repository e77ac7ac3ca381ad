/*
 * Searches the host's database resource files for a shader library folder that holds a given
 * shader file. The search reads the file under SI_LOCATION first and the one under SI_DBDIR
 * second, passing each to a line scanner that collects a folder and probes it on disk once its
 * type line confirms a shader library. Both scans share the caller's out buffer, which carries
 * either the folder found or a fallback path from the first scan into the second, so it must be
 * emptied before the first one.
 */
#include "framework/zr_shader_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/zr_path.h"
#include "saa.h"

namespace {

const char* kindFolderName(int kind) {
    switch (kind) {
        case SAA_SHADER_MATERIAL:
            return "MATERIAL_SHADERS";
        case SAA_SHADER_SHADOW:
            return "SHADOW_SHADERS";
        case SAA_SHADER_VOLUME:
            return "VOLUME_SHADERS";
        case SAA_SHADER_TEXTURE2D:
            return "TEXTURE2D_SHADERS";
        case SAA_SHADER_TEXTURE3D:
            return "TEXTURE3D_SHADERS";
        case SAA_SHADER_LIGHT:
            return "LIGHT_SHADERS";
        case SAA_SHADER_CAMERA:
            return "CAMERA_SHADERS";
        case SAA_SHADER_OUTPUT:
            return "OUTPUT_SHADERS";
        case SAA_SHADER_ENVIRON:
            return "ENVIRON_SHADERS";
        default:
            return "";
    }
}

// Copies text into out[kZRMaxPath]; false, out untouched, when it does not fit.
bool copyPath(char* out, const char* text) {
    // The length excludes the terminator, so 259 characters is the longest text that fits the 260
    // bytes.
    const size_t n = std::strlen(text);
    if (n >= kZRMaxPath) {
        return false;
    }
    std::memcpy(out, text, n + 1);
    return true;
}

// One line without its end; a line longer than any sensible resource line is read on but
// only its start is kept.
bool readLine(std::FILE* f, std::string& line) {
    constexpr size_t kMaxLine = 65536;
    line.clear();
    // An int, so that EOF stays distinct from every byte value.
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        // Characters past the limit are still consumed; otherwise the rest of a long line would
        // come back as a line of its own and could match a keyword.
        if (line.size() < kMaxLine) {
            line.push_back(static_cast<char>(c));
        }
    }
    // True for an empty line and for a last line without a newline; false only when nothing was
    // left to read.
    return any;
}

// The first whitespace-delimited word from position start on.
bool firstWord(const std::string& line, size_t start, std::string& word) {
    // The carriage return counts as whitespace, so lines ending in CR LF give a clean word: "PATH
    // /lib\r" read from 4 starts at 6, stops at 10 and gives "/lib".
    const char* ws = " \t\r\f\v";
    if (start >= line.size()) {
        return false;
    }
    const size_t b = line.find_first_not_of(ws, start);
    if (b == std::string::npos) {
        return false;
    }
    const size_t e = line.find_first_of(ws, b);
    word = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    return true;
}

}  // namespace

std::string shaderKindFolder(int kind) {
    return std::string(1, kZRPathSeparator) + kindFolderName(kind);
}

bool shaderExists(const char* folder, const char* shaderFile, int kind) {
    if (!folder || folder[0] == '\0' || !shaderFile) {
        return false;
    }
    char path[kZRMaxPath];
    // The kind folder brings its own leading separator, so the folder is joined to it directly. A
    // kind without a folder name leaves two separators in a row before the file.
    if (!zrFormatPath(path, sizeof path, "%s%s%c%s", folder, shaderKindFolder(kind).c_str(),
                      kZRPathSeparator, shaderFile)) {
        return false;
    }
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        return false;
    }
    std::fclose(f);
    return true;
}

bool envFilePath(char* out, const char* variable, const char* suffix, const char* file) {
    out[0] = '\0';
    const char* value = std::getenv(variable);
    if (!value) {
        return false;
    }
    return zrFormatPath(out, kZRMaxPath, "%s%s%s", value, suffix, file);
}

int scanShaderDatabase(const char* rsrcPath, char* out, const char* label, const char* shaderFile,
                       int kind) {
    std::FILE* f = std::fopen(rsrcPath, "r");
    if (!f) {
        char message[kZRMaxPath + 32];
        std::snprintf(message, sizeof message, "Cannot open %s", label);
        SAA_statusBarSet(message, SAA_STATUS_WARNING);
        return 0;
    }
    // Set by a DATABASE line that names Shader_Lib and dropped at the next path, so only that
    // database's first path can become the fallback.
    bool inShaderLib = false;
    std::string candidate;
    std::string line;
    while (readLine(f, line)) {
        // The keywords are tested in this order and the first match takes the line: one containing
        // DATABASE is never also read as a path or type line.
        if (line.find("DATABASE") != std::string::npos) {
            inShaderLib = line.find("Shader_Lib") != std::string::npos;
        } else if (line.find("PATH") != std::string::npos) {
            std::string word;
            if (!firstWord(line, 4, word)) {
                continue;
            }
            // A folder too long for a path buffer cannot be used; it is dropped, not cut.
            candidate = word.size() < kZRMaxPath ? word : std::string();
            if (inShaderLib) {
                // Only an empty out is filled, so the first fallback survives later databases and
                // a second scan into the same buffer.
                if (out[0] == '\0' && !candidate.empty()) {
                    copyPath(out, candidate.c_str());
                }
                inShaderLib = false;
            }
        } else if (line.find("TYPE") != std::string::npos &&
                   line.find("SHADERLIB") != std::string::npos) {
            // The type line closes an entry: its folder must come earlier in the file. A hit
            // overwrites any fallback, and the copy fits because longer folders were dropped when
            // read.
            if (!candidate.empty() && shaderExists(candidate.c_str(), shaderFile, kind)) {
                copyPath(out, candidate.c_str());
                std::fclose(f);
                return 1;
            }
            // Forgotten after a miss, so a later type line without a path of its own does not
            // probe this folder again.
            candidate.clear();
        }
    }
    std::fclose(f);
    return 0;
}

int findShaderLibrary(char* out, const char* shaderFile, int kind) {
    out[0] = '\0';
    const char sep = kZRPathSeparator;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%c3D%crsrc%c", sep, sep, sep);
    char path[kZRMaxPath];
    // Without SI_LOCATION the search ends here, and SI_DBDIR is not consulted.
    if (!std::getenv("SI_LOCATION")) {
        return 0;
    }
    // A folder too long to hold is skipped like an unreadable one; the directory list may
    // still name the library.
    if (envFilePath(path, "SI_LOCATION", suffix, "DatabaseSys.rsrc") &&
        scanShaderDatabase(path, out, "DatabaseSys.rsrc", shaderFile, kind) == 1) {
        return 1;
    }
    std::snprintf(suffix, sizeof suffix, "%c", sep);
    if (!envFilePath(path, "SI_DBDIR", suffix, "DatabaseDir.rsrc")) {
        return 0;
    }
    // Here out may still hold the first scan's fallback, which stays in place when this scan finds
    // nothing either.
    return scanShaderDatabase(path, out, "DatabaseDir.rsrc", shaderFile, kind);
}
