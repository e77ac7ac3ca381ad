// A host session with every plug-in library of the project. The libraries are loaded once
// per process: the fuzzer keeps counters in each instrumented library, so none may be
// unloaded while it runs. Each input starts from a fresh session (an empty scene); the
// plug-ins' own process-wide values are those their last reset left.
#pragma once

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "zrhost/session.h"

namespace zrfuzz {

// "<name>=<library path>=<definition file>" entries, '|'-separated, from CMake.
inline std::vector<std::pair<std::string, std::pair<std::string, std::string>>> plugins() {
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> out;
    const std::string all = ZR_FUZZ_PLUGINS;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('|', at);
        if (end == std::string::npos)
            end = all.size();
        const std::string entry = all.substr(at, end - at);
        const size_t a = entry.find('='), b = entry.find('=', a + 1);
        out.push_back({entry.substr(0, a), {entry.substr(a + 1, b - a - 1), entry.substr(b + 1)}});
        at = end + 1;
    }
    return out;
}

// The environment every plug-in sees, set once per process: outputs into the scratch folder,
// the fake shader library of the build.
inline void setEnvironment() {
    static const bool done = [] {
        ::setenv("ZR_PARTICLE_PATH", scratch().c_str(), 1);
        ::setenv("SI_LOCATION", ZR_FUZZ_SI_LOCATION, 1);
        return true;
    }();
    (void)done;
}

inline void loadPlugins(zrhost::Session& session) {
    setEnvironment();
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    for (const auto& [name, files] : plugins()) {
        session.loadLibrary(name, files.first);
        session.loadDefinitions(files.second);
    }
}

// Cleans up every operator of the input's scene.
inline void closeScene(zrhost::Session& session) {
    try {
        session.close();
    } catch (const zrhost::SessionError&) {
    }
}

}  // namespace zrfuzz
