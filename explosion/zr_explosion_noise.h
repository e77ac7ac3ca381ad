// Lattice gradient noise and its octave sum, which vary the density of new particles.
#pragma once

#include <cstdint>

constexpr int kNoiseLattice = 4096;    // period along every axis
constexpr int kNoiseTableSize = 8192;  // the tables hold their first half twice
constexpr int kMaxNoiseOctaves = 32;   // past that many doublings every sample is a lattice point

// The noise at a point, about 0 .. 1; exactly 0.5 at every lattice point. A coordinate that is
// not finite gives 0.5.
float gradientNoise3(float x, float y, float z);
// Sum over k < octaves of persistence^k x noise(2^k x, 2^k y, 2^k z); one term for octaves of
// 1 or less, at most kMaxNoiseOctaves terms.
float noiseOctaves(float x, float y, float z, int octaves, float persistence);
// The octave sum divided by the sum of the amplitudes.
float turbulence(float x, float y, float z, int octaves, float persistence);

// The permutation table: entries 0 .. 4095 a permutation of 0 .. 4095, repeated once.
const int32_t* explosionNoisePermutation();
// The gradient table: kNoiseTableSize records of gx, gy, gz and an unused fourth float.
const float* explosionNoiseGradients();
