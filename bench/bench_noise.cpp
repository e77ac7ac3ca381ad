// The explosion's gradient noise and its 6-octave turbulence on one million fixed points,
// beside the same points through the previous lattice wrap (a floor and a double modulo per
// axis, kept here as the "before" side) and through libnoise's gradient noise and Perlin
// module (when installed). Prints the ratios of the medians; for alternated runs use
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "explosion/zr_explosion_noise.h"
#include "framework/zr_random.h"

#ifdef ZR_HAVE_LIBNOISE
#include <libnoise/noise.h>
#endif

namespace {

// This is 1,048,576 points. Because all sides read the same array, their times differ only by the
// noise code.
constexpr int kPoints = 1 << 20;
constexpr int kOctaves = 6;
constexpr float kPersistence = 0.5f;

// The seed is fixed, so each run of the program draws the same sequence. The draws go x, y, z per
// point, and reordering them would change the points. A draw of 0.75 gives the coordinate 50.
struct Points {
    std::vector<float> x, y, z;
    Points() : x(kPoints), y(kPoints), z(kPoints) {
        int32_t s = 5;
        for (int i = 0; i < kPoints; ++i) {
            x[i] = (ran0(s) - 0.5f) * 200.0f;
            y[i] = (ran0(s) - 0.5f) * 200.0f;
            z[i] = (ran0(s) - 0.5f) * 200.0f;
        }
    }
};

// Built on the first call and then shared. run() calls this ahead of its timing loop, so filling
// the arrays is not measured.
const Points& points() {
    static const Points p;
    return p;
}

// ---- The previous form: the lattice wrapped through the double modulo on every axis ----

struct Axis {
    int i, i1;
    float r0, r1, s;
};

// Splits a coordinate into its two lattice indices, the offsets from both and the blend weight.
// For c = -0.25, f is -1, w becomes kNoiseLattice - 1, r0 is 0.75, r1 is -0.25 and s is 0.84375.
Axis previousAxis(float c) {
    const float f = std::floor(c);
    double w = std::fmod(static_cast<double>(f), static_cast<double>(kNoiseLattice));
    // fmod keeps the sign of its dividend, so negative cells need one period added before they can
    // serve as an index.
    if (w < 0) {
        w += kNoiseLattice;
    }
    Axis a;
    a.i = static_cast<int>(w) & 0xfff;
    // The mask wraps the upper neighbour: 4095 is followed by 0.
    a.i1 = (a.i + 1) & 0xfff;
    a.r0 = c - f;
    a.r1 = a.r0 - 1.0f;
    a.s = a.r0 * a.r0 * (3.0f - 2.0f * a.r0);
    return a;
}

float previousNoise(float x, float y, float z) {
    // NaN or infinity would reach the cast to int in previousAxis, which is undefined for them.
    // 0.5 is also what n = 0 maps to.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        return 0.5f;
    }
    static const int32_t* P = explosionNoisePermutation();
    static const float* G = explosionNoiseGradients();
    auto lerp = [](float t, float a, float b) { return a + t * (b - a); };
    auto corner = [](const float* g, float u, float v, float w) {
        return u * g[0] + v * g[1] + w * g[2];
    };
    const Axis ax = previousAxis(x), ay = previousAxis(y), az = previousAxis(z);
    const int a = P[ax.i], b = P[ax.i1];
    // The sums are not masked, so the permutation table must extend past the largest entry plus
    // the largest axis index. The same holds for b00 + iz and the gradients, which are stored four
    // floats apart with three read.
    const int b00 = P[a + ay.i], b10 = P[b + ay.i], b01 = P[a + ay.i1], b11 = P[b + ay.i1];
    // Blends the four corners of one z layer, first along x and then along y. The two layers are
    // blended along z below.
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

// Each octave doubles the frequency and halves the weight. The six weights sum to 1.96875, and the
// last line multiplies by 0.5 / 0.984375, which is 1 / 1.96875, so the result is a weighted mean
// in the range of a single octave.
float previousTurbulence(float x, float y, float z) {
    float sum = previousNoise(x, y, z);
    float amplitude = 1.0f;
    for (int k = 1; k < kOctaves; ++k) {
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
        amplitude *= kPersistence;
        sum += amplitude * previousNoise(x, y, z);
    }
    const double total = 1.0 - std::pow(static_cast<double>(kPersistence), kOctaves);
    return static_cast<float>(sum * (1.0f - kPersistence) / total);
}

template <class F>
void run(benchmark::State& state, F f) {
    const Points& p = points();
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kPoints; ++i) {
            acc += f(p.x[i], p.y[i], p.z[i]);
        }
        // Using the sum here keeps the compiler from dropping the noise calls as unused work.
        benchmark::DoNotOptimize(acc);
    }
    // The product passes the range of a 32-bit int from 2048 iterations on, hence the widening
    // first.
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

void BM_Noise(benchmark::State& s) {
    run(s, [](float x, float y, float z) { return gradientNoise3(x, y, z); });
}
void BM_NoisePrevious(benchmark::State& s) {
    run(s, previousNoise);
}
void BM_Turbulence(benchmark::State& s) {
    run(s, [](float x, float y, float z) { return turbulence(x, y, z, kOctaves, kPersistence); });
}
void BM_TurbulencePrevious(benchmark::State& s) {
    run(s, previousTurbulence);
}
BENCHMARK(BM_Noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisePrevious)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turbulence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurbulencePrevious)->Unit(benchmark::kMillisecond);

#ifdef ZR_HAVE_LIBNOISE
void BM_NoiseLibnoise(benchmark::State& s) {
    run(s, [](float x, float y, float z) {
        return static_cast<float>(noise::GradientCoherentNoise3D(x, y, z, 0, noise::QUALITY_STD));
    });
}
void BM_TurbulenceLibnoise(benchmark::State& s) {
    // Configured before run() so that setup stays untimed. Lacunarity keeps the library's default
    // of 2, which matches the doubling in previousTurbulence.
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(kOctaves);
    perlin.SetPersistence(kPersistence);
    perlin.SetNoiseQuality(noise::QUALITY_STD);
    run(s, [&](float x, float y, float z) { return static_cast<float>(perlin.GetValue(x, y, z)); });
}
BENCHMARK(BM_NoiseLibnoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurbulenceLibnoise)->Unit(benchmark::kMillisecond);
#endif

// Keeps the CPU time of every repetition (on a loaded machine the wall time also counts the
// time the process waited) so that main can print the ratio of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by benchmark function name. The values are in each benchmark's own time unit,
    // milliseconds for those registered here, so a ratio is meaningful only between benchmarks
    // sharing a unit.
    std::map<std::string, std::vector<double>> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregate rows such as mean and standard deviation also arrive here, and would
            // otherwise be counted as samples.
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                seconds[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns -1 when the name has no runs, for example when a filter excluded it. With an even
    // count it takes the upper middle value: of four, the third smallest.
    double median(const std::string& name) const {
        auto it = seconds.find(name);
        if (it == seconds.end() || it->second.empty()) {
            return -1;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// Below 1 means the first side is faster: 6 ms against 9 ms prints 0.67. Nothing is printed unless
// both medians are positive, so comparisons with libnoise disappear when it was not built in.
void printRatio(const RatioReporter& r, const char* what, const char* ours, const char* other,
                const char* goal) {
    const double a = r.median(ours), b = r.median(other);
    if (a > 0 && b > 0) {
        std::printf("%s: %s / %s = %.2f (%s)\n", what, ours, other, a / b, goal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, so whatever remains is reported as
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The medians exist only after the run has filled the reporter. The goals are printed as text
    // and not checked, so a missed goal leaves the exit code at 0.
    printRatio(reporter, "gradient noise", "BM_Noise", "BM_NoisePrevious", "goal 1/1.5 = 0.67");
    printRatio(reporter, "turbulence, 6 octaves", "BM_Turbulence", "BM_TurbulencePrevious",
               "goal 1/1.4 = 0.71");
    printRatio(reporter, "gradient noise", "BM_Noise", "BM_NoiseLibnoise", "goal 0.7");
    printRatio(reporter, "turbulence, 6 octaves", "BM_Turbulence", "BM_TurbulenceLibnoise",
               "goal 0.7");
    return 0;
}
