#include "explosion/zr_explosion_noise.h"

#include <cmath>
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
    std::vector<int> seen(kNoiseLattice, 0);
    for (int i = 0; i < kNoiseLattice; ++i) {
        ASSERT_GE(P[i], 0);
        ASSERT_LT(P[i], kNoiseLattice);
        ++seen[P[i]];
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
        ASSERT_EQ(G[i], G[i % (kNoiseLattice * 4)]);
    }
}

TEST(GradientNoise, HalfAtLatticePointsAndPeriodic) {
    const float lattice[][3] = {
        {0, 0, 0}, {1, 2, 3}, {-1, -7, 4095}, {4096, -4096, 12}, {-3, 0, 9}};
    for (const auto& p : lattice) {
        EXPECT_EQ(gradientNoise3(p[0], p[1], p[2]), 0.5f);
    }
    // Exactly representable offsets, so that a shift by the period changes nothing but the cell.
    const float points[][3] = {
        {0.5f, 0.25f, 0.75f}, {-2.5f, 3.125f, 0.0625f}, {100.5f, -0.5f, 7.25f}};
    for (const auto& p : points) {
        const float n = gradientNoise3(p[0], p[1], p[2]);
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
    const double ga = G[4 * P[P[0]]];
    const double gb = G[4 * P[P[1]]];
    for (double t : {0.25, 0.5, 0.875}) {
        const double s = t * t * (3 - 2 * t);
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
                const float* g = G + 4 * (P[P[gx] + gy] + gz);
                const double u = rx - dx, v = ry - dy, w = rz - dz;
                const double corner = u * g[0] + v * g[1] + w * g[2];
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
        const float z = (ran0(state) - 0.5f) * 9000.0f;
        const float n = gradientNoise3(x, y, z);
        ASSERT_NEAR(n, referenceNoise(x, y, z), 2e-5) << x << " " << y << " " << z;
        // Offsets and gradient components are at most 1 each, so |corner| <= 3.
        ASSERT_GE(n, -1.0f);
        ASSERT_LE(n, 2.0f);
    }
}

TEST(GradientNoise, CoordinatesOutOfEveryRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(gradientNoise3(inf, 0.5f, 0.5f), 0.5f);
    EXPECT_EQ(gradientNoise3(0.5f, -inf, 0.5f), 0.5f);
    EXPECT_EQ(gradientNoise3(0.5f, 0.5f, nan), 0.5f);
    // Past 2^24 a float is a lattice point; past 2^31 it no longer fits an int.
    EXPECT_EQ(gradientNoise3(3e9f, -5e12f, 1e30f), 0.5f);
    const float n = gradientNoise3(3e9f + 0.0f, 0.5f, 0.25f);
    EXPECT_TRUE(std::isfinite(n));
    EXPECT_NEAR(n, referenceNoise(3e9f, 0.5, 0.25), 2e-5);
}

TEST(NoiseOctaves, SumsScaledOctaves) {
    const float x = 0.3f, y = 1.7f, z = -2.2f;
    const float n0 = gradientNoise3(x, y, z);
    for (int octaves : {1, 0, -3}) {
        EXPECT_EQ(noiseOctaves(x, y, z, octaves, 0.5f), n0);
        EXPECT_EQ(turbulence(x, y, z, octaves, 0.5f), n0);
    }
    const float n1 = gradientNoise3(2 * x, 2 * y, 2 * z);
    const float n2 = gradientNoise3(4 * x, 4 * y, 4 * z);
    const float n3 = gradientNoise3(8 * x, 8 * y, 8 * z);
    EXPECT_FLOAT_EQ(noiseOctaves(x, y, z, 3, 0.5f), n0 + 0.5f * n1 + 0.25f * n2);
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 4, 1.0f), (n0 + n1 + n2 + n3) / 4);
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 2, 0.5f), (n0 + 0.5f * n1) / 1.5f);
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 3, 0.0f), n0);
    EXPECT_FLOAT_EQ(turbulence(x, y, z, 3, 2.0f), (n0 + 2 * n1 + 4 * n2) / 7);
    // Amplitudes summing to zero: the plain mean, not a division by zero.
    const float alternating = turbulence(x, y, z, 2, -1.0f);
    EXPECT_TRUE(std::isfinite(alternating));
    EXPECT_FLOAT_EQ(alternating, (n0 - n1) / 2);
}

TEST(NoiseOctaves, HugeOctaveCountsEnd) {
    const float capped = noiseOctaves(0.3f, 0.6f, 0.9f, kMaxNoiseOctaves, 0.5f);
    EXPECT_EQ(noiseOctaves(0.3f, 0.6f, 0.9f, 2000000000, 0.5f), capped);
    EXPECT_FLOAT_EQ(turbulence(0.3f, 0.6f, 0.9f, 2000000000, 1.0f),
                    noiseOctaves(0.3f, 0.6f, 0.9f, kMaxNoiseOctaves, 1.0f) / kMaxNoiseOctaves);
}

}  // namespace
