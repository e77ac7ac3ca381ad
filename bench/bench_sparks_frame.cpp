// Frames of the particle system on a benchmark scene: one point source feeding one particle
// type whose particles live one second, at 1k to 1M live particles, with the type's values
// constant, with animated colour curves (a new colour row every frame) and with lifetimes
// that vary about the second. Reports the step per particle and the emission per new
// particle, their flatness over the sizes, and the share of each phase of the step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_median.h"
#include "particles/zr_spark_source.h"
#include "particles/zr_spark_state.h"
#include "particles/zr_spark_type.h"
#include "particles/zr_sparks_driver.h"
#include "particles/zr_sparks_profile.h"
#include "zrhost/session.h"

namespace {

constexpr int kFps = 30;
constexpr int kTableFrames = 400;
const int kSizes[] = {1000, 10000, 100000, 1000000};

// The scenes: the type's values constant; a colour that changes every frame; lifetimes that
// vary from 0.5 to 1.5 seconds, so that particles die all through the older half of the list
// and the new ones take the places of dead ones anywhere in it.
enum SceneKind { SCENE_CONSTANT = 0, SCENE_ANIMATED, SCENE_VARIED, kSceneKinds };
const char* const kSceneNames[kSceneKinds] = {"constant", "animated", "varied"};

struct SparksScene {
    zrhost::Session session;
    CSparksOperator op;
    int frame = 0;

    SparksScene(int live, SceneKind kind) {
        resetSparkState();
        session.setFrameRate(static_cast<float>(kFps));
        const float step = 1.0f / static_cast<float>(kFps);
        setTimeStep(&step);
        op.scene = session.scene();
        op.icon = session.createNull("sparks");
        op.startFrame = 1;
        op.endFrame = kTableFrames;
        op.substeps = 1;
        op.collisionIterations = 5;
        op.emissionPercentage = 1.0f;

        auto type = std::make_unique<CSparkParticleType>();
        type->setNamedElementId(0);
        type->variations()[VAR_HUE] = 0.1f;
        type->variations()[VAR_LIGHTNESS] = 0.1f;
        type->variations()[VAR_SIZE] = 0.2f;
        if (kind == SCENE_VARIED) {
            type->variations()[VAR_LIFETIME] = 0.5f;
        }
        std::vector<SparkTypeFrameRow> rows(kTableFrames);
        for (int f = 0; f < kTableFrames; ++f) {
            SparkTypeFrameRow& r = rows[static_cast<size_t>(f)];
            const float t = kind == SCENE_ANIMATED ? static_cast<float>(f % 60) / 60.0f : 0.5f;
            r.r = t;
            r.g = 1.0f - t;
            r.b = 0.25f;
            r.alpha = 1.0f;
            r.mass = 1.0f;
            r.lifetime = 1.0f;
            r.size = 0.1f;
            r.speedMin = 0.0f;
            r.speedMax = 100.0f;
            r.airFriction = 0.1f;
        }
        type->setFrameTable(1, rows);

        auto source = std::make_unique<CSparkSource>();
        source->scene = &op.scene;
        source->element = session.createNull("source");
        SparkSourceRecord record;
        record.emitter = source->element;
        record.shape = SHAPE_POINT;
        source->applySourceRecord(record);
        setEmittedType(*source, type.get());
        source->prepareSourceRun(1, kTableFrames);
        SparkSourceFrameRow row;
        row.rate = static_cast<float>(live);  // per second, for one second of life
        row.speed = 2.0f;
        row.spread = 0.5f;
        source->setFrameTable(1, std::vector<SparkSourceFrameRow>(kTableFrames, row));

        op.particleTypes.push_back(std::move(type));
        op.sources.push_back(std::move(source));
        // One second and a little more: the list holds its steady count from here on.
        for (frame = 1; frame <= kFps + 2; ++frame) {
            stepSparksFrame(op, frame);
        }
    }
    void step() {
        stepSparksFrame(op, frame);
        if (++frame > kTableFrames) {
            frame = kFps + 3;  // the tables hold their last row past the end anyway
        }
    }
};

std::map<std::string, std::unique_ptr<SparksScene>>& scenes() {
    static std::map<std::string, std::unique_ptr<SparksScene>> all;
    return all;
}

void BM_SparksStep(benchmark::State& state, int live, SceneKind kind) {
    const std::string key = std::to_string(live) + kSceneNames[kind];
    auto& all = scenes();
    if (all.find(key) == all.end()) {
        all.clear();  // one scene in memory at a time
        all.emplace(key, std::make_unique<SparksScene>(live, kind));
    }
    SparksScene& s = *all.at(key);
    resetSparksStepProfile();
    for (auto _ : state) {
        s.step();
    }
    const SparksStepProfile& p = sparksStepProfile();
    double total = 0.0;
    for (const SparksPhaseTiming& t : p.phase) {
        total += t.seconds;
    }
    const double particles = static_cast<double>(s.op.particles.size());
    state.counters["particles"] = particles;
    state.counters["ns_per_particle"] =
        benchmark::Counter(particles * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The emission per new particle: making the blanks and filling them.
    const SparksPhaseTiming& emission = p.phase[SPARKS_PHASE_EMISSION];
    if (emission.particles > 0) {
        state.counters["emission_ns_per_new"] =
            emission.seconds * 1e9 / static_cast<double>(emission.particles);
    }
    for (int k = 0; k < kSparksPhaseCount; ++k) {
        if (p.phase[k].calls > 0 && total > 0) {
            state.counters[std::string("share_") + sparksPhaseName(k)] = p.phase[k].seconds / total;
        }
    }
}

// The step per particle and the emission per new particle of every run, for the flatness
// lines at the end.
class FlatnessReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perParticle;
    std::map<std::string, double> perNew;
    RepetitionMedians medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) {
                continue;
            }
            auto it = r.counters.find("ns_per_particle");
            if (it != r.counters.end()) {
                perParticle[r.run_name.str()] =
                    medians.add(r.run_name.str(), it->second.value * 1e9);
            }
            it = r.counters.find("emission_ns_per_new");
            if (it != r.counters.end()) {
                perNew[r.run_name.str()] = medians.add(r.run_name.str() + "#new", it->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printFlatness(const char* what, const std::map<std::string, double>& values) {
    for (const char* kind : kSceneNames) {
        double lo = 1e30, hi = 0;
        for (const auto& [name, ns] : values) {
            if (name.find(kind) != std::string::npos) {
                lo = std::min(lo, ns);
                hi = std::max(hi, ns);
            }
        }
        if (hi > 0) {
            std::printf("%s, %s: %.1f to %.1f ns, max / min %.2f (goal 1.3)\n", what, kind, lo, hi,
                        hi / lo);
        }
    }
}

}  // namespace

// A hash of every particle's position, velocity, colour and size after 60 frames of each
// scene: the same before and after a change that must keep the frames byte for byte.
int printChecksums() {
    for (int kind = 0; kind < kSceneKinds; ++kind) {
        SparksScene s(3000, static_cast<SceneKind>(kind));
        for (int k = 0; k < 60; ++k) {
            s.step();
        }
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](const void* p, size_t n) {
            const unsigned char* b = static_cast<const unsigned char*>(p);
            for (size_t i = 0; i < n; ++i) {
                h = (h ^ b[i]) * 1099511628211ull;
            }
        };
        for (const CSparkParticle& p : s.op.particles) {
            mix(&p.position, sizeof(float) * 3);
            mix(&p.velocity, sizeof(float) * 3);
            mix(&p.colour, 4);
            mix(&p.size, sizeof p.size);
            mix(&p.particleId, sizeof p.particleId);
        }
        std::printf("%s: %zu particles, hash %016llx\n", kSceneNames[kind], s.op.particles.size(),
                    static_cast<unsigned long long>(h));
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--checksum") {
        return printChecksums();
    }
    for (int kind = 0; kind < kSceneKinds; ++kind) {
        for (int live : kSizes) {
            const std::string name =
                std::string("sparks_step/") + kSceneNames[kind] + "/" + std::to_string(live);
            benchmark::RegisterBenchmark(name.c_str(), BM_SparksStep, live,
                                         static_cast<SceneKind>(kind))
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FlatnessReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    scenes().clear();
    printFlatness("step per particle", reporter.perParticle);
    printFlatness("emission per new particle", reporter.perNew);
    return 0;
}
