/*
 * Settles which folder output frames go to and words the notes that tell the user about it. A path
 * whose folder exists is kept; otherwise its file name is moved into a default folder taken from
 * the environment, or into the current one. The notes repeat the same environment lookup to name
 * the variable used, and a process-wide set remembers which notes were already given until it is
 * reset.
 */
#include "framework/zr_sim_paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>

#include "framework/zr_path.h"

const char* defaultOutputDirectory(char* out) {
    // Order is priority: the first variable that is set, not empty and short enough wins, and its
    // name is returned so that notes can cite it.
    for (const char* variable : {"ZR_PARTICLE_PATH", "TEMP", "TMP", "HOME"}) {
        const char* value = std::getenv(variable);
        if (!value || value[0] == '\0') {
            continue;
        }
        size_t n = std::strlen(value);
        const bool ends = zrIsPathSeparator(value[n - 1]);
        // Room for the separator; a folder that cannot be held is passed over.
        if (n + (ends ? 0 : 1) >= kZRMaxPath) {
            continue;
        }
        std::memcpy(out, value, n);
        if (!ends) {
            out[n++] = kZRPathSeparator;
        }
        out[n] = '\0';
        return variable;
    }
    out[0] = '.';
    out[1] = kZRPathSeparator;
    out[2] = '\0';
    return nullptr;
}

// 0 for an empty path, -1 for an existing directory, 1 for anything else, including a plain file.
int checkDirectory(const char* path) {
    if (!path || path[0] == '\0') {
        return 0;
    }
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        return -1;
    }
    return 1;
}

void stripDirectory(char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; ++p) {
        if (zrIsPathSeparator(*p)) {
            last = p;
        }
    }
    if (last) {
        // The ranges overlap, hence memmove; the extra byte carries the terminator. A path ending
        // in a separator becomes empty.
        std::memmove(path, last + 1, std::strlen(last + 1) + 1);
    }
}

void trimToDirectory(char* path, ZRTrimForm form) {
    const long n = static_cast<long>(std::strlen(path));
    long first = -1;
    long j = -1;
    for (long i = 0; i < n; ++i) {
        if (zrIsPathSeparator(path[i])) {
            if (first < 0 && i < n - 1) {
                first = i;
            }
            j = i;
        }
    }
    if (j < 0) {
        path[0] = '\0';
    } else if (form == ZRTrimForm::KeepRoot && j == first) {
        path[j + 1] = '\0';
    } else {
        path[j] = '\0';
    }
}

bool normaliseOutputPath(char* path, bool clear, const char* defaultBase, ZRTrimForm form) {
    if (clear) {
        path[0] = '\0';
    }
    char directory[kZRMaxPath];
    std::memcpy(directory, path, std::strlen(path) + 1);
    trimToDirectory(directory, form);
    // An empty directory yields 0, so a bare file name is moved to the default folder as well.
    if (checkDirectory(directory) == -1) {
        return false;
    }
    stripDirectory(path);
    char folder[kZRMaxPath];
    defaultOutputDirectory(folder);
    char joined[kZRMaxPath];
    // With "/tmp/" as default folder, "/none/shot" becomes "/tmp/shot". An empty name or a join
    // that does not fit falls back to defaultBase, then to the current folder.
    if (path[0] == '\0' || !zrFormatPath(joined, sizeof joined, "%s%s", folder, path)) {
        if (!zrFormatPath(joined, sizeof joined, "%s%s", folder, defaultBase)) {
            zrFormatPath(joined, sizeof joined, ".%c%s", kZRPathSeparator, defaultBase);
        }
    }
    std::memcpy(path, joined, std::strlen(joined) + 1);
    return true;
}

std::string defaultFolderNote(std::initializer_list<const char*> named, const char* taken,
                              const char* folder) {
    std::string note;
    for (const char* variable : named) {
        // The folder came from a variable the caller named, so there is nothing to report.
        if (taken && std::strcmp(taken, variable) == 0) {
            return std::string();
        }
        const char* set = std::getenv(variable);
        note += note.empty() ? "" : " and ";
        note += variable;
        // A variable that is set yet was not taken can only have been passed over for its length.
        note += set && set[0] != '\0' ? " is too long for a path" : " is not set";
    }
    note += std::string(": the frames go to ") + folder;
    note += taken ? std::string(" (") + taken + ")" : " (the folder the host runs in)";
    return note;
}

std::string movedPathNote(const char* typed, const char* path) {
    std::string directory(typed);
    trimToDirectory(&directory[0], ZRTrimForm::LastSeparator);
    // Trimming only wrote a terminator inside the string; its size must follow before text is
    // appended.
    directory.resize(std::strlen(directory.c_str()));
    const std::string what =
        !directory.empty()
            ? "The folder " + directory + " does not exist"
            : std::string(typed[0] != '\0' ? typed : "The output path") + " names no folder";
    return what + ": the frames go to " + path;
}

std::string outputFolderNote(const char* typed, const char* path) {
    if (typed) {
        return movedPathNote(typed, path);
    }
    char folder[kZRMaxPath];
    const char* variable = defaultOutputDirectory(folder);
    return defaultFolderNote({"ZR_PARTICLE_PATH"}, variable, folder);
}

namespace {

std::set<std::string>& shownNotes() {
    // Built on first use and kept for the life of the process.
    static std::set<std::string> notes;
    return notes;
}

}  // namespace

bool firstOutputFolderNote(const std::string& note) {
    // True only the first time a given text is seen since the last reset.
    return shownNotes().insert(note).second;
}

void resetOutputFolderNotes() {
    shownNotes().clear();
}
