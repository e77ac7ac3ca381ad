#include "framework/zr_random.h"

namespace {
constexpr int32_t kMask = 123459876;
constexpr int32_t kA = 16807;
constexpr int32_t kM = 2147483647;
constexpr int32_t kQ = 127773;  // kM / kA
constexpr int32_t kR = 2836;    // kM % kA
}  // namespace

float ran0(int32_t& state) {
    // Schrage's method keeps every intermediate inside int32 for any state.
    int32_t s = state ^ kMask;
    int32_t k = s / kQ;
    s = kA * (s - k * kQ) - kR * k;
    if (s < 0) {
        s += kM;
    }
    // Converted to float first, then scaled by the float 2^-31, as the stored streams expect.
    float result = static_cast<float>(s) * 4.656612873077392578125e-10f;
    state = s ^ kMask;
    return result;
}
