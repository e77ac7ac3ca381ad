/*
 * Checks the gradient noise against values known by hand, against its definition in double
 * precision within a tolerance, and against a single-precision evaluation bit for bit; the octave
 * sums are then checked on top of the single noise. Both reference evaluations read the same
 * permutation and gradient tables as the code under test, so they cannot notice a wrong table; the
 * first test pins the tables themselves. The random points come from fixed seeds, so a failing
 * point comes back on the next run.
 */
#include "explosion/zr_explosion_noise.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "framework/zr_random.h"

namespace {

TEST(NoiseTables, PermutationAndGradientsHaveTheirForm) {
    const int32_t* P = explosionNoisePermutation();
    const int32_t prefix[8] = {106, 2117, 2282, 2348, 2848, 650, 2190, 3304};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(P[i], prefix[i]);
    }
    // Counts how often each value occurs: exactly once makes it a permutation, so no gradient is
    // favoured or left out.
    std::vector<int> seen(kNoiseLattice, 0);
    for (int i = 0; i < kNoiseLattice; ++i) {
        ASSERT_GE(P[i], 0);
        ASSERT_LT(P[i], kNoiseLattice);
        ++seen[P[i]];
        // The second half repeats the first, so a table value plus a cell index, up to 4095 + 4095
        // = 8190, can be looked up without another wrap.
        ASSERT_EQ(P[i + kNoiseLattice], P[i]);
    }
    for (int v = 0; v < kNoiseLattice; ++v) {
        ASSERT_EQ(seen[v], 1) << v;
    }
    const float* G = explosionNoiseGradients();
    EXPECT_EQ(G[0], -0.24807124f);
    EXPECT_EQ(G[1], -0.55860114f);
    EXPECT_EQ(G[2], -0.04968218f);
    for (int i = 0; i < kNoiseTableSize * 4; ++i) {
        ASSERT_LE(std::fabs(G[i]), 1.0f);
        // Gradients are stored four floats apart and repeat after one lattice length, for the same
        // kind of unwrapped sum.
        ASSERT_EQ(G[i], G[i % (kNoiseLattice * 4)]);
    }
}

TEST(GradientNoise, HalfAtLatticePointsAndPeriodic) {
    const float lattice[][3] = {
        {0, 0, 0}, {1, 2, 3}, {-1, -7, 4095}, {4096, -4096, 12}, {-3, 0, 9}};
    for (const auto& p : lattice) {
        // At a lattice point the offset to its own corner is zero and the other corners have
        // weight zero, so the sum is 0 and (0 + 1) / 2 = 0.5.
        EXPECT_EQ(gradientNoise3(p[0], p[1], p[2]), 0.5f);
    }
    // Exactly representable offsets, so that a shift by the period changes nothing but the cell.
    const float points[][3] = {
        {0.5f, 0.25f, 0.75f}, {-2.5f, 3.125f, 0.0625f}, {100.5f, -0.5f, 7.25f}};
    for (const auto& p : points) {
        const float n = gradientNoise3(p[0], p[1], p[2]);
        // Rules out a function that returns 0.5 everywhere, which would pass all the period
        // checks.
        EXPECT_NE(n, 0.5f);
        EXPECT_EQ(gradientNoise3(p[0] + 4096.0f, p[1], p[2]), n);
        EXPECT_EQ(gradientNoise3(p[0], p[1] - 4096.0f, p[2]), n);
        EXPECT_EQ(gradientNoise3(p[0], p[1], p[2] + 8192.0f), n);
    }
}

TEST(GradientNoise, OnAnEdgeItIsTheBlendOfTwoGradients) {
    // At (t, 0, 0) only the x offsets are non-zero: the noise is
    // ((1 - s) t gx(a) + s (t - 1) gx(b) + 1) / 2 with s = t^2 (3 - 2t), a and b the gradients
    // of the two cells' corners.
    const int32_t* P = explosionNoisePermutation();
    const float* G = explosionNoiseGradients();
    // The corner's index is built as P[P[x] + y] + z. With y = z = 0 that leaves P[P[0]] for the
    // near corner and P[P[1]] for the far one, times 4 for the x component.
    const double ga = G[4 * P[P[0]]];
    const double gb = G[4 * P[P[1]]];
    for (double t : {0.25, 0.5, 0.875}) {
        const double s = t * t * (3 - 2 * t);
        // At t = 0.5, s is 0.5 as well and the value is (0.25 ga - 0.25 gb + 1) / 2.
        const double expected = ((1 - s) * t * ga + s * (t - 1) * gb + 1) / 2;
        EXPECT_NEAR(gradientNoise3(static_cast<float>(t), 0.0f, 0.0f), expected, 1e-6) << t;
    }
}

// The noise from its definition in double precision, through the same tables.
double referenceNoise(double x, double y, double z) {
    const int32_t* P = explosionNoisePermutation();
    const float* G = explosionNoiseGradients();
    auto cell = [](double c, int& i, double& r) {
        const double f = std::floor(c);
        // The remainder of a negative number is negative in C++, so the period is added and the
        // remainder taken again: -1 becomes 4095, and 5 stays 5.
        i = static_cast<int>(((static_cast<long long>(f) % 4096) + 4096) % 4096);
        r = c - f;
    };
    int ix, iy, iz;
    double rx, ry, rz;
    cell(x, ix, rx);
    cell(y, iy, ry);
    cell(z, iz, rz);
    double n = 0;
    // Trilinear sum of the eight corners with the smooth weights.
    for (int dx = 0; dx < 2; ++dx) {
        for (int dy = 0; dy < 2; ++dy) {
            for (int dz = 0; dz < 2; ++dz) {
                const int gx = (ix + dx) % 4096, gy = (iy + dy) % 4096, gz = (iz + dz) % 4096;
                // Only the x and y lookups go through P; z is added last, unwrapped, and relies on
                // the repeated gradients.
                const float* g = G + 4 * (P[P[gx] + gy] + gz);
                const double u = rx - dx, v = ry - dy, w = rz - dz;
                const double corner = u * g[0] + v * g[1] + w * g[2];
                // The far corner gets s and the near one 1 - s, so the weights of the eight
                // corners add up to 1.
                auto weight = [](double r, int d) {
                    const double s = r * r * (3 - 2 * r);
                    return d ? s : 1 - s;
                };
                n += weight(rx, dx) * weight(ry, dy) * weight(rz, dz) * corner;
            }
        }
    }
    return (n + 1) / 2;
}

TEST(GradientNoise, MatchesItsDefinitionAndStaysInRange) {
    int32_t state = 3;
    for (int i = 0; i < 2000; ++i) {
        const float x = (ran0(state) - 0.5f) * 200.0f;
        const float y = (ran0(state) - 0.5f) * 200.0f;
        // z spans -4500 to 4500, past the period of 4096 on both sides, so the wrap is exercised
        // as well as the blend.
        const float z = (ran0(state) - 0.5f) * 9000.0f;
        const float n = gradientNoise3(x, y, z);
        ASSERT_NEAR(n, referenceNoise(x, y, z), 2e-5) << x << " " << y << " " << z;
        // Offsets and gradient components are at most 1 each, so |corner| <= 3.
        ASSERT_GE(n, -1.0f);
        // A sum between -3 and 3 maps through (n + 1) / 2 to -1 and 2. The noise is therefore not
        // confined to 0..1, and callers cannot count on that.
        ASSERT_LE(n, 2.0f);
    }
}

TEST(GradientNoise, CoordinatesOutOfEveryRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One coordinate that is not finite is enough for the neutral 0.5, whatever the other two are.
    EXPECT_EQ(gradientNoise3(inf, 0.5f, 0.5f), 0.5f);
    EXPECT_EQ(gradientNoise3(0.5f, -inf, 0.5f), 0.5f);
    EXPECT_EQ(gradientNoise3(0.5f, 0.5f, nan), 0.5f);
    // Past 2^24 a float is a lattice point; past 2^31 it no longer fits an int.
    EXPECT_EQ(gradientNoise3(3e9f, -5e12f, 1e30f), 0.5f);
    // 3e9 is a lattice point in x but y and z are not, so the right cell matters: 3e9 modulo 4096
    // is 3584. A plain conversion to int would overflow before the wrap.
    const float n = gradientNoise3(3e9f + 0.0f, 0.5f, 0.25f);
    EXPECT_TRUE(std::isfinite(n));
    EXPECT_NEAR(n, referenceNoise(3e9f, 0.5, 0.25), 2e-5);
}

// The noise in the library's own single-precision steps with the lattice wrapped through a
// floor and a double modulo for every coordinate: the integer wrap must give the same bits.
float wrappedInDoubleNoise(float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        return 0.5f;
    }
    const int32_t* P = explosionNoisePermutation();
    const float* G = explosionNoiseGradients();
    struct Axis {
        int i, i1;
        float r0, r1, s;
    };
    auto axis = [](float c) {
        const float f = std::floor(c);
        double w = std::fmod(static_cast<double>(f), 4096.0);
        // fmod keeps the sign of its first argument, so -1 stays -1 and needs the period added to
        // become cell 4095.
        if (w < 0) {
            w += 4096;
        }
        Axis a;
        a.i = static_cast<int>(w) & 0xfff;
        // The mask takes the neighbour of cell 4095 back to cell 0.
        a.i1 = (a.i + 1) & 0xfff;
        a.r0 = c - f;
        a.r1 = a.r0 - 1.0f;
        a.s = a.r0 * a.r0 * (3.0f - 2.0f * a.r0);
        return a;
    };
    // The form is part of the check: (1 - t) * a + t * b is equal on paper but rounds differently,
    // and the comparison is by bits.
    auto lerp = [](float t, float a, float b) { return a + t * (b - a); };
    auto corner = [](const float* g, float u, float v, float w) {
        return u * g[0] + v * g[1] + w * g[2];
    };
    const Axis ax = axis(x), ay = axis(y), az = axis(z);
    const int a = P[ax.i], b = P[ax.i1];
    // The four x-y corners are hashed once and serve both z planes; each plane only adds its own z
    // cell.
    const int b00 = P[a + ay.i], b10 = P[b + ay.i], b01 = P[a + ay.i1], b11 = P[b + ay.i1];
    // Blends along x, then y, and the caller blends the two planes along z. Another order would
    // change the last bits.
    auto plane = [&](int iz, float rz) {
        const float low = lerp(ax.s, corner(G + 4 * (b00 + iz), ax.r0, ay.r0, rz),
                               corner(G + 4 * (b10 + iz), ax.r1, ay.r0, rz));
        const float high = lerp(ax.s, corner(G + 4 * (b01 + iz), ax.r0, ay.r1, rz),
                                corner(G + 4 * (b11 + iz), ax.r1, ay.r1, rz));
        return lerp(ay.s, low, high);
    };
    const float n = lerp(az.s, plane(az.i, az.r0), plane(az.i1, az.r1));
    return (n + 1.0f) * 0.5f;
}

// Comparing bits tells 0 from -0 and lets equal NaN patterns match, neither of which == on floats
// does.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(GradientNoise, TheIntegerWrapGivesTheSameBitsAsTheWrapInDouble) {
    // A million random points over several scales.
    int32_t state = 11;
    // Half of each scale is the largest coordinate: 1, 150, 5e4 and 1.5e7. All stay below 2^30, so
    // these points test the integer wrap and the edges below test the fallback.
    const float scales[] = {2.0f, 300.0f, 1e5f, 3e7f};
    for (int i = 0; i < 1000000; ++i) {
        const float k = scales[i % 4];
        const float x = (ran0(state) - 0.5f) * k, y = (ran0(state) - 0.5f) * k,
                    z = (ran0(state) - 0.5f) * k;
        ASSERT_EQ(bitsOf(gradientNoise3(x, y, z)), bitsOf(wrappedInDoubleNoise(x, y, z)))
            << x << " " << y << " " << z;
    }
    // Integers, negatives, values just below an integer, either side of 2^30 where the
    // fallback takes over, beyond it, and non-finite values.
    const float limit = 1073741824.0f;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> edges = {0.0f,
                                -0.0f,
                                1.0f,
                                -1.0f,
                                4095.0f,
                                4096.0f,
                                -4096.0f,
                                -4097.0f,
                                12345.0f,
                                -8191.5f,
                                0.5f,
                                -0.5f,
                                limit,
                                -limit,
                                3e9f,
                                -3e9f,
                                1e30f,
                                -1e30f,
                                inf,
                                -inf,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::denorm_min(),
                                -std::numeric_limits<float>::denorm_min()};
    // Neighbours on both sides of a boundary catch a floor that goes the wrong way: just below
    // -4096 belongs to cell -4097, which wraps to 4095. Very close below zero the offset c -
    // floor(c) even rounds to 1.
    for (float v : {1.0f, -1.0f, 4096.0f, -4096.0f, 100000.0f, -7.0f, limit, -limit, 16777216.0f}) {
        edges.push_back(std::nextafter(v, -inf));
        edges.push_back(std::nextafter(v, inf));
    }
    for (float a : edges) {
        // The edge value also goes into the second coordinate, so two difficult values meet in one
        // call; the second check moves it to z.
        for (float b : {0.25f, -3.75f, a}) {
            ASSERT_EQ(bitsOf(gradientNoise3(a, b, 0.5f)), bitsOf(wrappedInDoubleNoise(a, b, 0.5f)))
                << a << " " << b;
            ASSERT_EQ(bitsOf(gradientNoise3(b, 0.125f, a)),
                      bitsOf(wrappedInDoubleNoise(b, 0.125f, a)))
                << a << " " << b;
        }
    }
}

TEST(NoiseOctaves, SumsScaledOctaves) {
    const float x = 0.3f, y = 1.7f, z = -2.2f;
    const float n0 = gradientNoise3(x, y, z);
    // One octave, none and a negative count all mean the base noise alone.
    for (int octaves : {1, 0, -3}) {
        EXPECT_EQ(noiseOctaves(x, y, z, octaves, 0.5f), n0);
        EXPECT_EQ(turbulence(x, y, z, octaves, 0.5f), n0);
    }
    const float n1 = gradientNoise3(2 * x, 2 * y, 2 * z);
    const float n2 = gradientNoise3(4 * x, 4 * y, 4 * z);
    const float n3 = gradientNoise3(8 * x, 8 * y, 8 * z);
    // noiseOctaves does not normalise: the weights 1, 0.5 and 0.25 sum to 1.75, so the result
    // grows with the number of octaves.
    EXPECT_FLOAT_EQ(noiseOctaves(x, y, z, 3, 0.5f), n0 + 0.5f * n1 + 0.25f * n2);
    // turbulence divides by the sum of the amplitudes: 4 here, then 1 + 0.5 = 1.5, and 1 + 2 + 4 =
    // 7 for a persistence of 2.
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 4, 1.0f), (n0 + n1 + n2 + n3) / 4);
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 2, 0.5f), (n0 + 0.5f * n1) / 1.5f);
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 3, 0.0f), n0);
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 3, 2.0f), (n0 + 2 * n1 + 4 * n2) / 7);
    // Amplitudes summing to zero: the plain mean, not a division by zero.
    const float alternating = turbulence(x, y, z, 2, -1.0f);
    EXPECT_TRUE(std::isfinite(alternating));
    // The amplitudes 1 and -1 cancel, so the divisor becomes the number of octaves, 2.
    EXPECT_FLOAT_EQ(alternating, (n0 - n1) / 2);
}

// The octave sum is the plain loop of single noises, term after term, to the bit: also
// where doubling makes a coordinate infinite, and for every count up to past the cap.
TEST(NoiseOctaves, EqualsThePlainSumToTheBit) {
    auto plain = [](float x, float y, float z, int octaves, float persistence) {
        float sum = gradientNoise3(x, y, z);
        float amplitude = 1.0f;
        // The cap has to be applied here too, or the counts above it would sum more terms than the
        // function does.
        const int n = octaves > kMaxNoiseOctaves ? kMaxNoiseOctaves : octaves;
        for (int k = 1; k < n; ++k) {
            x *= 2.0f;
            y *= 2.0f;
            z *= 2.0f;
            amplitude *= persistence;
            sum += amplitude * gradientNoise3(x, y, z);
        }
        return sum;
    };
    int32_t seed = 77;
    for (int i = 0; i < 20000; ++i) {
        // Every fourth point is huge. From 1.5e37, five doublings pass the largest float, about
        // 3.4e38, and each later octave then adds its amplitude times 0.5.
        const float scale = i % 4 == 3 ? 3e37f : 300.0f;
        const float x = (ran0(seed) - 0.5f) * scale, y = (ran0(seed) - 0.5f) * scale,
                    z = (ran0(seed) - 0.5f) * 2.0f;
        // Runs from -2 to one past the cap, so the early return, the ordinary counts and the
        // capped ones all occur.
        const int octaves = i % (kMaxNoiseOctaves + 4) - 2;
        // Random values lie between -0.5 and 1.5, which covers shrinking, growing and alternating
        // amplitudes.
        const float persistence = i % 3 == 0 ? 0.5f : ran0(seed) * 2.0f - 0.5f;
        ASSERT_EQ(bitsOf(noiseOctaves(x, y, z, octaves, persistence)),
                  bitsOf(plain(x, y, z, octaves, persistence)))
            << x << " " << y << " " << z << " " << octaves << " " << persistence;
    }
}

TEST(NoiseOctaves, HugeOctaveCountsEnd) {
    const float capped = noiseOctaves(0.3f, 0.6f, 0.9f, kMaxNoiseOctaves, 0.5f);
    EXPECT_EQ(noiseOctaves(0.3f, 0.6f, 0.9f, 2000000000, 0.5f), capped);
    // The divisor must be the number of octaves summed, not the number asked for; dividing by two
    // billion would give nearly zero.
    EXPECT_FLOAT_EQ(turbulence(0.3f, 0.6f, 0.9f, 2000000000, 1.0f),
                    noiseOctaves(0.3f, 0.6f, 0.9f, kMaxNoiseOctaves, 1.0f) / kMaxNoiseOctaves);
}

}  // namespace
