// Frames of the fluid: a block of pilots with as many slaves dropped into a box lined with
// wall particles, under gravity, stepped frame by frame as the fluid operator steps them.
// Reports the sub-steps per frame, particle-sub-steps per second, and the share of each
// phase of the step (neighbours, forces, pressure, correction, slaves, emission), with the
// pilots' slots in spatial order and shuffled.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fluid/fluid_frame_step.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"
#include "fluid/liquara_operator.h"
#include "fluid/wall_boxes.h"
#include "framework/zr_force_field.h"

namespace {

constexpr float kSpacing = 0.05f;
int g_slotOrderInterval = -1;  // --fluid_order=N: every N frames (0 never); the solver's own
                               // when negative

// A box open at the top, its four walls and floor four cells thick, around an n x n x n
// block resting one spacing above the floor, at 25 frames per second.
struct Tank {
    CFluidParticleType type;
    std::unique_ptr<CLiquaraOperator> op;

    Tank(int n, bool shuffled) : op(std::make_unique<CLiquaraOperator>()) {
        resetFluidSolverState();
        resetFluidStepProfile();
        FluidTypeFrameRow row;
        row[COL_MASS] = 1.0f;
        row[COL_SPEED_MAX] = 20.0f;
        row[COL_VISCOSITY] = 0.01f;
        row[COL_LIFETIME] = 1000.0f;
        type.rows.assign(1, row);
        for (uint8_t& b : type.timeBase) {
            b = TIME_BASE_CURRENT;
        }
        op->startFrame = 0;  // the run is prepared here, not by the step
        op->frameDuration = 0.04f;
        op->frameRate = 25.0f;
        op->particleSpacing = kSpacing;
        op->wallBoxMode = WALL_BOX_PARTICLES;
        setSimulationConstants(kSpacing, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
        fluidSolverState().largestMass = 1.0f;
        if (g_slotOrderInterval >= 0) {
            fluidSolverState().slotOrderInterval = g_slotOrderInterval;
        }

        const float h = kSpacing, w = 2.0f * n * h, t = 3.0f * h + 0.001f, m = 0.001f;
        const float hi = (n + 4) * h + m;
        makeWallBoxes(5);
        setWallBox(0, CVector3(-3 * h, -3 * h, -3 * h), CVector3(w + 6 * h + m, 0, 0),
                   CVector3(0, t, 0), CVector3(0, 0, w + 6 * h + m));
        setWallBox(1, CVector3(-3 * h, h, -3 * h), CVector3(t, 0, 0), CVector3(0, hi, 0),
                   CVector3(0, 0, w + 6 * h + m));
        setWallBox(2, CVector3(w, h, -3 * h), CVector3(t, 0, 0), CVector3(0, hi, 0),
                   CVector3(0, 0, w + 6 * h + m));
        setWallBox(3, CVector3(h, h, -3 * h), CVector3(w - 2 * h + m, 0, 0), CVector3(0, hi, 0),
                   CVector3(0, 0, t));
        setWallBox(4, CVector3(h, h, w), CVector3(w - 2 * h + m, 0, 0), CVector3(0, hi, 0),
                   CVector3(0, 0, t));
        addWallBoxParticles(op->pilots);
        resolveWallBoxOverlaps(op->pilots);
        buildWallPointGrid(kFluidGridCap);
        // The lattice points in slot order, or shuffled: a run that has emitted, removed and
        // mixed for a while keeps no spatial order in its slots.
        std::vector<int> order(static_cast<size_t>(n) * n * n);
        for (size_t q = 0; q < order.size(); ++q) {
            order[q] = static_cast<int>(q);
        }
        if (shuffled) {
            std::mt19937 random(12345u);
            for (size_t q = order.size(); q > 1; --q) {
                std::swap(order[q - 1], order[random() % q]);
            }
        }
        for (int q : order) {
            const int i = q / (n * n), j = (q / n) % n, k = q % n;
            const CVector3 x(h * (i + 1), h * (j + 1), h * (k + 1));
            op->pilots.addFluidParticle(&type, i + j + k, 25000, x, CVector3(0, 0, 0),
                                        FLUID_STATE_FLUID, true, 1);
            op->slaves.addFluidParticle(&type, i + j + k, 25000,
                                        x + CVector3(0.5f * h, 0.5f * h, 0.5f * h),
                                        CVector3(0, 0, 0), FLUID_STATE_FLUID, true, 1);
        }
        auto g = std::make_unique<CGravityForce>(nullptr, SAA_Elem{});
        g->direction = CVector3(0.0f, -9.81f, 0.0f);
        op->forces.push_back(std::move(g));
    }
    ~Tank() {
        op.reset();
        resetFluidSolverState();
    }
};

void BM_FluidFrames(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool shuffled = state.range(1) != 0;
    const int frames = 5;
    double substeps = 0.0, pilotSteps = 0.0, total = 0.0, particlesHeld = 0.0;
    double phase[kFluidPhaseCount] = {};
    double solverIterations = 0.0;
    double reorderSeconds = 0.0;
    // The step's progress lines are not part of what is measured.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        state.SkipWithError("no /dev/null");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Tank tank(n, shuffled);
        state.ResumeTiming();
        for (int f = 1; f <= frames; ++f) {
            stepFluidFrame(*tank.op, f);
        }
        state.PauseTiming();
        const FluidStepProfile& p = fluidStepProfile();
        substeps += static_cast<double>(p.substeps);
        solverIterations += static_cast<double>(p.pressureIterations);
        pilotSteps += static_cast<double>(p.substeps) * (tank.op->pilots.slotCount());
        particlesHeld = tank.op->pilots.slotCount() + tank.op->slaves.slotCount();
        for (int k = 0; k < kFluidPhaseCount; ++k) {
            phase[k] += p.phase[k].seconds;
            total += p.phase[k].seconds;
        }
        reorderSeconds += p.slotReorderSeconds;
        state.ResumeTiming();
    }
    // The process's peak resident size so far: run one size alone (--benchmark_filter) for
    // the peak of that size, over every particle the tank holds (walls included).
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["particles"] = particlesHeld;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pilots"] = n * n * n;
    // Iterations of the converged pressure solves: the solve's share follows them.
    state.counters["iterations_per_substep"] = substeps > 0.0 ? solverIterations / substeps : 0.0;
    state.counters["substeps_per_frame"] = substeps / (iterations * frames);
    state.counters["pilot_substeps_per_s"] =
        benchmark::Counter(pilotSteps, benchmark::Counter::kIsRate);
    // The reordering of the slots by cell, within the neighbours phase.
    state.counters["share_slot_order"] = total > 0.0 ? reorderSeconds / total : 0.0;
    for (int k = PHASE_NEIGHBOURS; k <= PHASE_EMISSION; ++k) {
        state.counters[std::string("share_") + fluidPhaseName(k)] =
            total > 0.0 ? phase[k] / total : 0.0;
    }
}
BENCHMARK(BM_FluidFrames)
    ->ArgNames({"n", "shuffled"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // --fluid_full adds the tanks of 32^3 and 46^3 (97 336) pilots, ordered and shuffled.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fluid_order=", 14) == 0) {
            g_slotOrderInterval = std::max(0, std::atoi(argv[i] + 14));
        } else if (std::strcmp(argv[i], "--fluid_full") == 0) {
            for (int n : {32, 46}) {
                for (int shuffled : {0, 1}) {
                    benchmark::RegisterBenchmark("BM_FluidFrames", BM_FluidFrames)
                        ->ArgNames({"n", "shuffled"})
                        ->Args({n, shuffled})
                        ->Unit(benchmark::kMillisecond)
                        ->Iterations(1);
                }
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
