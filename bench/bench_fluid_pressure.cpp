// The fluid's pressure solve on a block of pilots at rest (a jittered lattice at the
// particle spacing, after one explicit step): the assembly of the equation alone, and the
// whole solve from zero pressures (assembly, conversions, incomplete LU with its repair,
// conjugate gradient), with the rows, couplings, iterations and repairs it took.
#include <benchmark/benchmark.h>

#include <memory>

#include "fluid/fluid_explicit.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"
#include "fluid/pressure_equation.h"
#include "framework/zr_random.h"

namespace {

// The Block constructor does all the preparation, including one untimed explicit step, so both
// benchmarks start from pilots ready for the pressure equation. One benchmark assembles that
// equation repeatedly into the same system; the other runs the full solve, clearing the pressures
// before each pass so that no pass starts from the previous answer. The counters are read after
// the loops and describe the last pass.
constexpr float kSpacing = 0.05f;

struct Block {
    CFluidParticleType type;
    CFluidParticleSet pilots;

    explicit Block(int n) {
        resetFluidSolverState();
        setSimulationConstants(kSpacing, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
        fluidSolverState().timeStep = 0.002f;
        FluidTypeFrameRow row;
        row[COL_MASS] = 1.0f;
        row[COL_SPEED_MAX] = 20.0f;
        row[COL_VISCOSITY] = 0.01f;
        type.rows.assign(1, row);
        int32_t seed = 1;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    const float jitter = 0.05f * kSpacing;
                    CVector3 x(kSpacing * i + jitter * (ran0(seed) - 0.5f),
                               kSpacing * j + jitter * (ran0(seed) - 0.5f),
                               kSpacing * k + jitter * (ran0(seed) - 0.5f));
                    pilots.addFluidParticle(&type, seed, 1000, x, CVector3(0, 0, 0),
                                            FLUID_STATE_FLUID, true, 1);
                }
            }
        }
        // The step searches for neighbours through the grid, so the grid must exist before
        // explicitStep is called.
        buildParticleGrid(pilots, kFluidGridCap);
        resetParticleStates(pilots);
        // An empty list: no extra forces are handed to the step.
        FluidForceList none;
        explicitStep(pilots, none);
    }
    ~Block() { resetFluidSolverState(); }

    void clearPressures() {
        for (auto& p : pilots.slots) {
            // A slot can be empty, so the pointer is checked before use.
            if (p) {
                p->pressure = 0.0f;
            }
        }
    }
};

void BM_AssemblePressure(benchmark::State& state) {
    Block block(static_cast<int>(state.range(0)));
    // Kept outside the loop because the counters below still need the last assembled system.
    PressureSystem system;
    for (auto _ : state) {
        assemblePressureSystem(block.pilots, system);
        benchmark::DoNotOptimize(system.values.data());
    }
    state.counters["rows"] = system.rows;
    // The cast keeps the fraction: 100 entries in 8 rows give 12.5, where integer division would
    // give 12.
    state.counters["entries/row"] = double(system.values.size()) / system.rows;
    state.counters["rows/s"] =
        benchmark::Counter(double(system.rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SolvePressure(benchmark::State& state) {
    Block block(static_cast<int>(state.range(0)));
    PressureSolveReport report;
    for (auto _ : state) {
        // Clearing is part of the timed work, a single pass over the slots beside a whole solve.
        block.clearPressures();
        if (solvePressure(block.pilots, &report) != 0) {
            state.SkipWithError("the pressure solve raised an error");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
    }
    state.counters["rows"] = report.rows;
    state.counters["iterations"] = report.iterations;
    state.counters["factorisations"] = report.factorisations;
    state.counters["pinned"] = report.pinnedRows;
    // Convergence comes from the report, separately from the return value tested above, and is
    // shown as 1 when solverResult is 0.
    state.counters["converged"] = report.solverResult == 0 ? 1 : 0;
    state.counters["rows/s"] =
        benchmark::Counter(double(report.rows), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// The arguments are pilots per edge: 10, 20 and 30 give 1000, 8000 and 27 000 pilots.
BENCHMARK(BM_AssemblePressure)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolvePressure)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
