// Path building: the separator the code appends comes from here, and a path that does not
// fit its buffer is an error, never silently cut.
#pragma once

#include <cstddef>

#ifdef _WIN32
constexpr char kZRPathSeparator = '\\';
#else
constexpr char kZRPathSeparator = '/';
#endif

// Longest path buffer of the file formats and dialogs, terminator included.
constexpr size_t kZRMaxPath = 260;

// Both separators count when a path is taken apart, whatever the platform.
inline bool zrIsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

// printf-style into out[size]; false (out then holds an empty string) when the result does
// not fit with its terminator or the format fails.
bool zrFormatPath(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
