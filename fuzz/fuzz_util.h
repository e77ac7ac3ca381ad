// What every fuzz target shares: a scratch folder of its own for the files an input becomes,
// and a fresh host session (plug-ins loaded anew) for the targets that run plug-ins.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace zrfuzz {

// The folder the target's files go to; made once per process under TMPDIR or /tmp.
inline const std::string& scratch() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zrfuzz_XXXXXX";
        if (!mkdtemp(&tmpl[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        return tmpl;
    }();
    return dir;
}

inline std::string file(const std::string& name) {
    return scratch() + "/" + name;
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace zrfuzz
