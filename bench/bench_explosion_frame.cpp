// The explosion's frame loop on a hand-filled run (no host curves): streams of every kind
// with their particles over 60 frames, at two emission rates, with the share of each phase
// of the loop (obstacles, streams, motion, write) and the records written per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "explosion/tests/zr_explosion_sim_fixture.h"
#include "explosion/zr_explosion_frames.h"
#include "explosion/zr_explosion_profile.h"

namespace {

constexpr int kFrames = 60;

// The process id keeps concurrent runs in separate directories, while repeated calls within one
// process give the same path, so creation, frame base and removal agree.
std::string scratch() {
    return (std::filesystem::temp_directory_path() /
            ("zr_bench_explosion_" + std::to_string(::getpid())))
        .string();
}

void BM_ExplosionFrames(benchmark::State& state) {
    const float streamsPerFrame = static_cast<float>(state.range(0));
    const float particlesPerStream = static_cast<float>(state.range(1));
    std::filesystem::create_directories(scratch());
    // Cleared once ahead of the loop rather than per iteration, because the totals read afterwards
    // are divided by the iteration count.
    resetExplosionStepProfile();
    int64_t records = 0;
    for (auto _ : state) {
        // Building the operator and filling its curves stays off the clock; each iteration starts
        // from a new operator and simulation.
        state.PauseTiming();
        resetExplosionProcessState();
        auto op = makeSimOperator(kFrames);
        std::snprintf(op->frameBase, sizeof op->frameBase, "%s/Erupta", scratch().c_str());
        for (EmissionPoint& p : op->run.points) {
            for (int k = 0; k < kExplosionKinds; ++k) {
                // Every kind gets the full stream rate, split evenly over the points: 10 streams
                // over 4 points would be 2.5 per point in each frame.
                p.rate[k].assign(kFrames,
                                 streamsPerFrame / static_cast<float>(op->run.points.size()));
            }
        }
        for (int k = 0; k < kExplosionKinds; ++k) {
            op->run.kind[k].particleRate.assign(kFrames, particlesPerStream);
            op->run.kind[k].streamLife.assign(kFrames, 20.0f);
            op->run.kind[k].particleLife.assign(kFrames, 10.0f);
        }
        ExplosionSimulation sim;
        state.ResumeTiming();
        if (simulateExplosionFrames(*op, sim, kFrames) != EXPLOSION_FRAMES_OK) {
            // SkipWithError does not leave the loop by itself, hence the break; the cleanup below
            // still runs.
            state.SkipWithError("the run failed");
            break;
        }
    }
    const ExplosionStepProfile& p = explosionStepProfile();
    double total = 0.0;
    for (const ExplosionPhaseTiming& t : p.phase) {
        total += t.seconds;
    }
    records = p.phase[EXPLOSION_PHASE_WRITE].items;
    state.counters["records_per_run"] =
        static_cast<double>(records) / static_cast<double>(state.iterations());
    for (int k = 0; k < kExplosionPhaseCount; ++k) {
        // With no time recorded the shares are left out, avoiding a division by zero. Otherwise
        // 0.2 s of 0.8 s reports 0.25.
        if (total > 0) {
            state.counters[std::string("share_") + explosionPhaseName(k)] =
                p.phase[k].seconds / total;
        }
    }
    std::filesystem::remove_all(scratch());
}
// Arguments are streams per frame, then particles per stream: products of 2 and 200, a hundredfold
// step in load.
BENCHMARK(BM_ExplosionFrames)->Args({1, 2})->Args({10, 20})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
