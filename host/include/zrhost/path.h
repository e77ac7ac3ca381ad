// Paths of the host stand-in, built with the platform's separator.
#pragma once

#include <string>

namespace zrhost {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline bool isAbsolutePath(const std::string& path) {
#ifdef _WIN32
    return (path.size() > 1 && path[1] == ':') || (!path.empty() && path[0] == kPathSeparator);
#else
    return !path.empty() && path[0] == kPathSeparator;
#endif
}

// folder + separator + name; a name that is already absolute, or an empty folder, stays as is.
inline std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || isAbsolutePath(name))
        return name;
    if (folder.back() == kPathSeparator)
        return folder + name;
    return folder + kPathSeparator + name;
}

// The folder part of a path ("" when it has none).
inline std::string parentPath(const std::string& path) {
    const size_t cut = path.rfind(kPathSeparator);
    if (cut == std::string::npos)
        return "";
    if (cut == 0)
        return path.substr(0, 1);
    return path.substr(0, cut);
}

}  // namespace zrhost
