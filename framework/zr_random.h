// ran0: the minimal-standard generator whose state word belongs to the caller, so that
// every particle, source and shape keeps a reproducible stream of its own.
#pragma once

#include <cstdint>

// Returns a value in [0, 1]; states of 2^31 - 64 and above give exactly 1.0, so a caller
// that turns the value into an index must clamp it.
float ran0(int32_t& state);

// Seed plus offset with 32-bit wrap-around: per-property streams start at a particle's seed
// plus a fixed offset, and that sum may pass the int32 range.
inline int32_t ran0Seed(int32_t base, int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(offset));
}
