#include "explosion/zr_explosion_noise.h"

#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/zr_random.h"

namespace {

// The leading entries every copy of the tables starts with.
constexpr int32_t kPermutationPrefix[8] = {106, 2117, 2282, 2348, 2848, 650, 2190, 3304};
constexpr float kFirstGradient[3] = {-0.24807124f, -0.55860114f, -0.04968218f};
constexpr int32_t kTableSeed = 4096;

struct NoiseTables {
    int32_t p[kNoiseTableSize];
    alignas(16) float g[kNoiseTableSize * 4];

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
        // Truncation, one down below zero off the integers; without a branch, since the
        // sign of a coordinate is as likely one way as the other.
        const int truncated = static_cast<int>(c);
        const int fi = truncated - static_cast<int>(static_cast<float>(truncated) > c);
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

namespace {

// The lattice cell of a point: per axis the index and fraction, and the four permuted
// indices of its corners in x and y. Kept apart from the blend so that the octave sum can
// look up every octave's cell before it blends any, and the reads overlap.
struct Lattice {
    Axis ax, ay, az;
    int b00, b10, b01, b11;
    bool finite;
};

inline Lattice lattice(float x, float y, float z) {
    Lattice l;
    l.finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    if (!l.finite) {
        return l;
    }
    const NoiseTables& t = tables();
    l.ax = axis(x);
    l.ay = axis(y);
    l.az = axis(z);
    const int a = t.p[l.ax.i], b = t.p[l.ax.i1];
    l.b00 = t.p[a + l.ay.i];
    l.b10 = t.p[b + l.ay.i];
    l.b01 = t.p[a + l.ay.i1];
    l.b11 = t.p[b + l.ay.i1];
    return l;
}

// The noise of the cell; 0.5 where a coordinate is not finite.
inline float blend(const Lattice& l) {
    if (!l.finite) {
        return 0.5f;
    }
    const NoiseTables& t = tables();
    const Axis &ax = l.ax, &ay = l.ay, &az = l.az;
    const int b00 = l.b00, b10 = l.b10, b01 = l.b01, b11 = l.b11;
#if defined(__SSE2__)
    // The eight corners four at a time: lanes (y0 z0, y1 z0, y0 z1, y1 z1), at x0 in one
    // vector and x1 in the other. Every lane does the scalar form's operations in its order,
    // so the result is the same to the bit.
    const float* g = t.g;
    __m128 g0 = _mm_load_ps(g + 4 * (b00 + az.i)), g1 = _mm_load_ps(g + 4 * (b01 + az.i));
    __m128 g2 = _mm_load_ps(g + 4 * (b00 + az.i1)), g3 = _mm_load_ps(g + 4 * (b01 + az.i1));
    __m128 h0 = _mm_load_ps(g + 4 * (b10 + az.i)), h1 = _mm_load_ps(g + 4 * (b11 + az.i));
    __m128 h2 = _mm_load_ps(g + 4 * (b10 + az.i1)), h3 = _mm_load_ps(g + 4 * (b11 + az.i1));
    _MM_TRANSPOSE4_PS(g0, g1, g2, g3);  // g0: the x components, g1: y, g2: z
    _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
    const __m128 v = _mm_setr_ps(ay.r0, ay.r1, ay.r0, ay.r1);
    const __m128 w = _mm_setr_ps(az.r0, az.r0, az.r1, az.r1);
    const __m128 atX0 = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ax.r0), g0), _mm_mul_ps(v, g1)), _mm_mul_ps(w, g2));
    const __m128 atX1 = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ax.r1), h0), _mm_mul_ps(v, h1)), _mm_mul_ps(w, h2));
    // lerp along x: (low z0, high z0, low z1, high z1) in y.
    const __m128 ex = _mm_add_ps(atX0, _mm_mul_ps(_mm_set1_ps(ax.s), _mm_sub_ps(atX1, atX0)));
    const __m128 y0 = _mm_shuffle_ps(ex, ex, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 y1 = _mm_shuffle_ps(ex, ex, _MM_SHUFFLE(3, 1, 3, 1));
    // lerp along y: the planes z0 and z1.
    const __m128 ey = _mm_add_ps(y0, _mm_mul_ps(_mm_set1_ps(ay.s), _mm_sub_ps(y1, y0)));
    const float c = _mm_cvtss_f32(ey);
    const float d = _mm_cvtss_f32(_mm_shuffle_ps(ey, ey, _MM_SHUFFLE(1, 1, 1, 1)));
#else
    auto plane = [&](int iz, float rz) {
        const float low = lerp(ax.s, corner(t.g + 4 * (b00 + iz), ax.r0, ay.r0, rz),
                               corner(t.g + 4 * (b10 + iz), ax.r1, ay.r0, rz));
        const float high = lerp(ax.s, corner(t.g + 4 * (b01 + iz), ax.r0, ay.r1, rz),
                                corner(t.g + 4 * (b11 + iz), ax.r1, ay.r1, rz));
        return lerp(ay.s, low, high);
    };
    const float c = plane(az.i, az.r0);
    const float d = plane(az.i1, az.r1);
#endif
    const float n = lerp(az.s, c, d);
    return (n + 1.0f) * 0.5f;
}

}  // namespace

float gradientNoise3(float x, float y, float z) {
    return blend(lattice(x, y, z));
}

float noiseOctaves(float x, float y, float z, int octaves, float persistence) {
    const int n = octaves > kMaxNoiseOctaves ? kMaxNoiseOctaves : octaves < 1 ? 1 : octaves;
    Lattice cells[kMaxNoiseOctaves];
    cells[0] = lattice(x, y, z);
    for (int k = 1; k < n; ++k) {
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
        cells[k] = lattice(x, y, z);
    }
    // The terms in the order and with the amplitudes of the plain sum.
    float sum = blend(cells[0]);
    float amplitude = 1.0f;
    for (int k = 1; k < n; ++k) {
        amplitude *= persistence;
        sum += amplitude * blend(cells[k]);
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
