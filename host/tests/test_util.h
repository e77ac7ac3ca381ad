// Helpers shared by the host tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "zrhost/path.h"

namespace zrtest {

// A file under the test's scratch folder, unique per test name.
inline std::string tempPath(const std::string& name) {
    return zrhost::joinPath(TEST_TMP_DIR, name);
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace zrtest
