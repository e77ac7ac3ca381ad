// The fluid's neighbour search on a block of pilots at rest (a jittered lattice at the
// particle spacing): the grid rebuild, the half-list search of every pilot, the full-list
// search a slave makes, and the whole explicit step that runs both searches, per sub-step.
#include <benchmark/benchmark.h>

#include <memory>

#include "fluid/fluid_explicit.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"
#include "framework/zr_random.h"

namespace {

// Every benchmark here builds its own Block of n^3 pilots, then times only the work inside its
// loop. The grid and kernel radius live in the shared solver state rather than in the Block, so
// the grid has to be built before a search reads it, and only one Block may be alive at a time.
// The searches pass over the pilots slot by slot and sum the pairs found, while the step benchmark
// repeats the reset, the grid and the step together.
constexpr float kSpacing = 0.05f;

// The pilots are created with the address of type, which is declared first and so destroyed after
// them. A copied Block would still hand out the old address.
struct Block {
    CFluidParticleType type;
    CFluidParticleSet pilots;

    explicit Block(int n) {
        // The reset comes before the constants and the time step, so nothing left by an earlier
        // benchmark remains in the shared state.
        resetFluidSolverState();
        setSimulationConstants(kSpacing, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
        fluidSolverState().timeStep = 0.001f;
        FluidTypeFrameRow row;
        row[COL_MASS] = 1.0f;
        row[COL_SPEED_MAX] = 20.0f;
        row[COL_VISCOSITY] = 0.01f;
        type.rows.assign(1, row);
        // A fixed starting seed gives the same points on every run, which keeps timings
        // comparable.
        int32_t seed = 1;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    // 0.05 * 0.05 = 0.0025, so for ran0 values from 0 to 1 a coordinate moves at
                    // most 0.00125 from its lattice place.
                    const float jitter = 0.05f * kSpacing;
                    CVector3 x(kSpacing * i + jitter * (ran0(seed) - 0.5f),
                               kSpacing * j + jitter * (ran0(seed) - 0.5f),
                               kSpacing * k + jitter * (ran0(seed) - 0.5f));
                    pilots.addFluidParticle(&type, seed, 1000, x, CVector3(0, 0, 0),
                                            FLUID_STATE_FLUID, true, 1);
                }
            }
        }
    }
    ~Block() { resetFluidSolverState(); }
};

void setCounters(benchmark::State& state, int particles, long pairs) {
    state.counters["particles"] = particles;
    state.counters["pairs/particle"] = double(pairs) / particles;
    // The library multiplies this by the iteration count and divides by the time: 8000 particles
    // over 10 iterations in 2 s give 40 000 per second.
    state.counters["particles/s"] =
        benchmark::Counter(double(particles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BuildParticleGrid(benchmark::State& state) {
    Block block(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        buildParticleGrid(block.pilots, kFluidGridCap);
        benchmark::DoNotOptimize(fluidSolverState().particleGrid.get());
    }
    setCounters(state, block.pilots.slotCount(), 0);
}

void BM_HalfListSearch(benchmark::State& state) {
    Block block(static_cast<int>(state.range(0)));
    buildParticleGrid(block.pilots, kFluidGridCap);
    const float re = fluidSolverState().kernelRadius;
    long pairs = 0;
    // Timed with the view the step builds once per pass, as the step itself pays for it.
    FluidSearchView view;
    for (auto _ : state) {
        // Zeroed in each iteration, so the counter reports one pass and not the sum of all.
        pairs = 0;
        buildSearchView(block.pilots, view);
        block.pilots.lists.clear();
        for (int i = 0; i < block.pilots.slotCount(); ++i) {
            // The second i limits the search to earlier slots, so a pair in slots 3 and 7 is found
            // once, from 7.
            pairs += findNeighbours(block.pilots, i, view, re,
                                    fluidSolverState().particleGrid.get(), i, 0.0f);
        }
    }
    setCounters(state, block.pilots.slotCount(), pairs);
}

// A slave at every pilot's place lists every pilot around it: twice the pairs.
void BM_FullListSearch(benchmark::State& state) {
    Block block(static_cast<int>(state.range(0)));
    buildParticleGrid(block.pilots, kFluidGridCap);
    const float re = fluidSolverState().kernelRadius;
    const int all = block.pilots.slotCount();
    long pairs = 0;
    FluidSearchView view;
    for (auto _ : state) {
        pairs = 0;
        buildSearchView(block.pilots, view);
        block.pilots.lists.clear();
        for (int i = 0; i < all; ++i) {
            // With the slot count as the limit, slots 3 and 7 each list the other.
            pairs += findNeighbours(block.pilots, i, view, re,
                                    fluidSolverState().particleGrid.get(), all, 0.0f);
        }
    }
    setCounters(state, all, pairs);
}

void BM_ExplicitStep(benchmark::State& state) {
    Block block(static_cast<int>(state.range(0)));
    FluidForceList forces;
    for (auto _ : state) {
        // The reset and the grid rebuild are inside the timing, so the figure covers more than
        // explicitStep alone.
        resetParticleStates(block.pilots);
        buildParticleGrid(block.pilots, kFluidGridCap);
        explicitStep(block.pilots, forces);
    }
    setCounters(state, block.pilots.slotCount(), 0);
    // Read after the loop, so it is the row count left by the last step.
    state.counters["rows"] = block.pilots.rowCount;
}

// 20^3 = 8 000 and 46^3 = 97 336 pilots.
BENCHMARK(BM_BuildParticleGrid)->Arg(20)->Arg(46)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfListSearch)->Arg(20)->Arg(46)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullListSearch)->Arg(20)->Arg(46)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExplicitStep)->Arg(20)->Arg(46)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
