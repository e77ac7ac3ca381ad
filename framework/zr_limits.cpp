/*
 * Checks values against inclusive ranges and words the first breach as one line of text. The order
 * of the array decides which breach is reported when several values are outside.
 */
#include "framework/zr_limits.h"

#include <cmath>
#include <cstdio>

namespace {

std::string number(double v) {
    char text[64];
    // Counts and frame numbers are shown whole; a float setting with its digits.
    if (std::nearbyint(v) == v && std::fabs(v) < 1e15) {
        // Below 1e15 this needs at most 15 digits and a sign, well inside the buffer.
        std::snprintf(text, sizeof text, "%.0f", v);
    } else {
        // Nine significant digits tell any two floats apart: 0.1f shows as 0.100000001.
        std::snprintf(text, sizeof text, "%.9g", v);
    }
    return text;
}

}  // namespace

bool zrWithinLimit(const ZRLimit& limit, double value) {
    return value >= limit.low && value <= limit.high;
}

std::string zrLimitBreach(const char* op, const ZRLimitValue* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ZRLimit& l = *values[i].limit;
        if (!zrWithinLimit(l, values[i].value)) {
            return std::string(op) + ": " + l.field + " " + number(values[i].value) +
                   " is outside " + number(l.low) + " to " + number(l.high) +
                   "; nothing is computed until the dialog gives a value inside";
        }
    }
    return std::string();
}
