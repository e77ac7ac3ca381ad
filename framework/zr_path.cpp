/*
 * Formats a path into a caller's buffer, all or nothing.
 */
#include "framework/zr_path.h"

#include <cstdarg>
#include <cstdio>

bool zrFormatPath(char* out, size_t size, const char* format, ...) {
    if (!out || size == 0 || !format) {
        return false;
    }
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    // The returned length excludes the terminator, so 260 characters for 260 bytes already count
    // as too long.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}
