#include "explosion/zr_explosion_noise.h"

#include <cmath>
#include <vector>

#include "framework/zr_random.h"

namespace {

// The leading entries every copy of the tables starts with.
constexpr int32_t kPermutationPrefix[8] = {106, 2117, 2282, 2348, 2848, 650, 2190, 3304};
constexpr float kFirstGradient[3] = {-0.24807124f, -0.55860114f, -0.04968218f};
constexpr int32_t kTableSeed = 4096;

struct NoiseTables {
    int32_t p[kNoiseTableSize];
    float g[kNoiseTableSize * 4];

    NoiseTables() {
        // The prefix, then the other values in an order shuffled by a fixed seed, so that
        // every build and platform has the same tables.
        std::vector<int32_t> rest;
        rest.reserve(kNoiseLattice);
        for (int32_t v = 0; v < kNoiseLattice; ++v) {
            bool inPrefix = false;
            for (int32_t q : kPermutationPrefix) {
                inPrefix = inPrefix || q == v;
            }
            if (!inPrefix) {
                rest.push_back(v);
            }
        }
        int32_t state = kTableSeed;
        for (size_t i = rest.size() - 1; i > 0; --i) {
            size_t j = static_cast<size_t>(ran0(state) * static_cast<float>(i + 1));
            if (j > i) {
                j = i;
            }
            std::swap(rest[i], rest[j]);
        }
        for (int i = 0; i < 8; ++i) {
            p[i] = kPermutationPrefix[i];
        }
        for (size_t i = 0; i < rest.size(); ++i) {
            p[8 + i] = rest[i];
        }
        for (int i = 0; i < kNoiseLattice; ++i) {
            float* r = g + 4 * i;
            for (int c = 0; c < 3; ++c) {
                r[c] = i == 0 ? kFirstGradient[c] : 2.0f * ran0(state) - 1.0f;
            }
            r[3] = 0.0f;
        }
        for (int i = 0; i < kNoiseLattice; ++i) {
            p[kNoiseLattice + i] = p[i];
            for (int c = 0; c < 4; ++c) {
                g[4 * (kNoiseLattice + i) + c] = g[4 * i + c];
            }
        }
    }
};

const NoiseTables& tables() {
    static const NoiseTables t;
    return t;
}

struct Axis {
    int i, i1;
    float r0, r1, s;
};

// Below this magnitude the floor fits an int, and the lattice wrap is a mask of its two's
// complement, equal to the wrap in double.
constexpr float kIntegerWrapLimit = 1073741824.0f;  // 2^30

// Lattice index of a coordinate: by integer arithmetic where it fits, else through a floor
// and a wrap in double, so that no coordinate, however large, reaches the int conversion out
// of range. Both give the same index and fraction.
inline Axis axis(float c) {
    Axis a;
    float f;
    if (std::fabs(c) < kIntegerWrapLimit) {
        int fi = static_cast<int>(c);
        if (static_cast<float>(fi) > c) {
            --fi;
        }
        f = static_cast<float>(fi);
        a.i = fi & 0xfff;
    } else {
        f = std::floor(c);
        double w = std::fmod(static_cast<double>(f), static_cast<double>(kNoiseLattice));
        if (w < 0) {
            w += kNoiseLattice;
        }
        a.i = static_cast<int>(w) & 0xfff;
    }
    a.i1 = (a.i + 1) & 0xfff;
    a.r0 = c - f;
    a.r1 = a.r0 - 1.0f;
    a.s = a.r0 * a.r0 * (3.0f - 2.0f * a.r0);
    return a;
}

inline float lerp(float t, float a, float b) {
    return a + t * (b - a);
}
inline float corner(const float* g, float u, float v, float w) {
    return u * g[0] + v * g[1] + w * g[2];
}

}  // namespace

const int32_t* explosionNoisePermutation() {
    return tables().p;
}
const float* explosionNoiseGradients() {
    return tables().g;
}

float gradientNoise3(float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        return 0.5f;
    }
    const NoiseTables& t = tables();
    const Axis ax = axis(x), ay = axis(y), az = axis(z);
    const int a = t.p[ax.i], b = t.p[ax.i1];
    const int b00 = t.p[a + ay.i], b10 = t.p[b + ay.i];
    const int b01 = t.p[a + ay.i1], b11 = t.p[b + ay.i1];
    auto plane = [&](int iz, float rz) {
        const float low = lerp(ax.s, corner(t.g + 4 * (b00 + iz), ax.r0, ay.r0, rz),
                               corner(t.g + 4 * (b10 + iz), ax.r1, ay.r0, rz));
        const float high = lerp(ax.s, corner(t.g + 4 * (b01 + iz), ax.r0, ay.r1, rz),
                                corner(t.g + 4 * (b11 + iz), ax.r1, ay.r1, rz));
        return lerp(ay.s, low, high);
    };
    const float c = plane(az.i, az.r0);
    const float d = plane(az.i1, az.r1);
    const float n = lerp(az.s, c, d);
    return (n + 1.0f) * 0.5f;
}

float noiseOctaves(float x, float y, float z, int octaves, float persistence) {
    float sum = gradientNoise3(x, y, z);
    float amplitude = 1.0f;
    const int n = octaves > kMaxNoiseOctaves ? kMaxNoiseOctaves : octaves;
    for (int k = 1; k < n; ++k) {
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
        amplitude *= persistence;
        sum += amplitude * gradientNoise3(x, y, z);
    }
    return sum;
}

float turbulence(float x, float y, float z, int octaves, float persistence) {
    const float s = noiseOctaves(x, y, z, octaves, persistence);
    if (octaves <= 1) {
        return s;
    }
    const int n = octaves > kMaxNoiseOctaves ? kMaxNoiseOctaves : octaves;
    if (persistence == 1.0f) {
        return s / static_cast<float>(n);
    }
    const double total = 1.0 - std::pow(static_cast<double>(persistence), n);
    // A persistence of -1 with an even count sums the amplitudes to zero; the plain mean
    // stands in for that quotient.
    if (total == 0.0) {
        return s / static_cast<float>(n);
    }
    return static_cast<float>(s * (1.0f - persistence) / total);
}
