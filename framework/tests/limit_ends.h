// Checks a library's table of limits through its own breach function: each row holds at both
// ends and refuses the next value outside that its field can hold, and NaN when the field is
// a float.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/zr_limits.h"

namespace limitends {

enum class Field { Int32, Float };

struct Row {
    const ZRLimit* limit;
    Field field;
    // The library's breach text with this row's setting at the value and every other setting
    // inside its limits.
    std::function<std::string(double)> breach;
    // False when no value the settings can hold lies below the low end (a count that is 1
    // whenever the end precedes the start, or a field whose low end is its type's lowest).
    bool belowReachable = true;
};

// The float nearest to v on the side of the limit's inside (a double end such as 0.001 is
// no float).
inline float insideFloat(double v, bool low) {
    float f = static_cast<float>(v);
    if (low && static_cast<double>(f) < v) {
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    }
    if (!low && static_cast<double>(f) > v) {
        f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    }
    return f;
}

inline void checkRows(const char* op, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        const ZRLimit& l = *r.limit;
        SCOPED_TRACE(l.field);
        const std::string refused = std::string(op) + ": " + l.field + " ";
        double inside[2] = {l.low, l.high};
        double outside[3];
        int outsideCount = 0;
        if (r.field == Field::Int32) {
            if (r.belowReachable && l.low > double(INT32_MIN)) {
                outside[outsideCount++] = l.low - 1;
            }
            if (l.high < double(INT32_MAX)) {
                outside[outsideCount++] = l.high + 1;
            }
        } else {
            const float lo = insideFloat(l.low, true), hi = insideFloat(l.high, false);
            inside[0] = lo;
            inside[1] = hi;
            if (r.belowReachable) {
                outside[outsideCount++] =
                    std::nextafter(lo, -std::numeric_limits<float>::infinity());
            }
            outside[outsideCount++] = std::nextafter(hi, std::numeric_limits<float>::infinity());
            outside[outsideCount++] = std::numeric_limits<double>::quiet_NaN();
        }
        for (double v : inside) {
            EXPECT_EQ(r.breach(v), "") << "at " << v;
        }
        for (int k = 0; k < outsideCount; ++k) {
            const double v = outside[k];
            EXPECT_EQ(r.breach(v).rfind(refused, 0), 0u) << "at " << v << ": " << r.breach(v);
        }
    }
}

// The other end of a frame range kept inside the limits beside a start or end at f.
inline int32_t partnerFrame(double f, double low, double high) {
    return static_cast<int32_t>(f < low ? low : f > high ? high : f);
}

}  // namespace limitends
