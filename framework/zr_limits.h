// Limits on the settings that size memory or drive a loop: a stored record or a dialog can
// give any number, and one out of reason would allocate gigabytes or keep the host busy for
// days. Each library keeps one table of them; a setting outside its limit stops the
// computing (the settings themselves are kept, so that a save stores them unchanged).
#pragma once

#include <cstddef>
#include <string>

struct ZRLimit {
    const char* field;  // as the artist knows it from the dialog
    double low;         // inclusive
    double high;        // inclusive
};

// A value to check against its row of the table; lengths are computed in 64 bits by the
// caller, so every int32 setting and their differences are exact here.
struct ZRLimitValue {
    const ZRLimit* limit;
    double value;
};

// True when value lies inside the limit; a NaN never does.
bool zrWithinLimit(const ZRLimit& limit, double value);

// The level-3 line for the first value outside its limit, or an empty text when all fit:
// "<op>: <field> <value> is outside <low> to <high>; nothing is computed until the dialog
// gives a value inside".
std::string zrLimitBreach(const char* op, const ZRLimitValue* values, size_t count);
