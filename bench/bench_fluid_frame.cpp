// Frames of the fluid: a block of pilots with as many slaves dropped into a box lined with
// wall particles, under gravity, stepped frame by frame as the fluid operator steps them,
// from 1k to 1M pilots, with the pilots' slots in spatial order and shuffled. Per tank it
// prints the medians of its repetitions: the whole step per pilot slot and sub-step, the step
// without the pressure solve, the solve's time per row and iteration, the iterations, the
// peak resident size and the bytes each structure holds, and the share of each phase; and
// the factor per row, the conjugate gradient per row and iteration, and the product and the
// triangular solves of the last system as a fraction of a triad over as many bytes.
// With the host stand-in built, --fluid_full also steps a tank of box obstacles in collision
// mode (what the fluid dialog chooses): 46^3 pilots filling a closed tank at rest, built
// through the obstacle editor as an artist builds it, the same figures per pilot and
// sub-step after its first frame (the fill).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_kernel_fraction.h"
#include "fluid/fluid_frame_step.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"
#include "fluid/liquara_operator.h"
#include "fluid/pressure_equation.h"
#include "fluid/wall_boxes.h"
#include "framework/zr_force_field.h"
#include "sparse/tests/merge_walk_factor.h"
#ifdef ZR_PROBE_LIBRARY
#include "fluid/tests/box_tank_scene.h"
#endif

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
            b = FLUID_TIME_BASE_CURRENT;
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

// Bytes each structure of the step holds once the frames are stepped, per particle (pilots,
// slaves and wall particles), from the containers' capacities and the allocator's 16 bytes a
// block. The incomplete LU stays with the pressure system; the solver's vectors live only
// during a solve and are derived from the last system's size. The step's per-slot arrays live
// only within their phase: what the table gives for them is the largest set held at once, the
// slaves' pass's views of the pilots (beside the kept pressure system, the step's peak),
// derived from the pilot slots, with whatever a phase still holds after the frames.
struct MemoryShares {
    double records = 0, lists = 0, wallPoints = 0, pressure = 0, solve = 0, grid = 0, work = 0;
};

template <class V>
double held(const V& v) {
    return static_cast<double>(v.capacity() * sizeof(typename V::value_type));
}

MemoryShares memoryShares(const CLiquaraOperator& op) {
    constexpr double kBlock = 16.0;  // the allocator's overhead per block
    MemoryShares m;
    for (const CFluidParticleSet* set : {&op.pilots, &op.slaves}) {
        m.records += held(set->slots);
        for (const auto& p : set->slots) {
            if (p) {
                m.records += sizeof(CFluidParticle) + kBlock;
                if (p->wallPoints.capacity() > 0) {
                    m.wallPoints += held(p->wallPoints) + kBlock;
                }
            }
        }
        m.lists += static_cast<double>(set->lists.bytesHeld());
    }
    const FluidSolverState& s = fluidSolverState();
    if (const PressureSystem* sys = s.pressureSystem.get()) {
        m.pressure = held(sys->rowStarts) + held(sys->rightStarts) + held(sys->columns) +
                     held(sys->values) + held(sys->entryOfSlot) + held(sys->rowFill) +
                     4.0 * sys->rhs.size();
        // The factor's own arrays and the pivot report (which then holds x), kept between
        // solves; then the residual, z (which holds q as well) and p, which live during a
        // solve.
        m.solve = static_cast<double>(sys->factor.bytesHeld()) + held(sys->pivots) +
                  4.0 * 3.0 * sys->rows;
    }
    if (const CUniformGrid<int>* g = s.particleGrid.get()) {
        m.grid = (8.0 + 4.0) * g->cellCount();
        for (int i = 0; i < g->cellCount(); ++i) {
            if (const CUniformGrid<int>::Cell* c = g->cell(i)) {
                m.grid += sizeof(*c) + kBlock + held(*c) + (c->capacity() > 0 ? kBlock : 0.0);
            }
        }
    }
    m.work = static_cast<double>(op.pilots.slotCount()) *
                 (sizeof(FluidSearchPoint) + sizeof(FluidPilotMotion)) +
             held(s.pilotSearchView) + held(s.pilotMotionView) + held(s.connectionMarks) +
             held(s.neighbourImbalances) + held(s.imbalanceMarks) + held(s.neighbourMassSums) +
             held(s.neighbourWeightSums) + held(s.startDensities) + held(s.pressureGradients) +
             held(s.minimumPressures) + held(s.pressureDifferenceSums);
    return m;
}

int g_frames = 5;

// The factor's speed-up on the fluid's own system: the factor as first written (the merge
// walk, over a copy of the matrix with each row in one run) and the factor the solve builds
// (over the matrix itself, again in the arrays of its last build, as between sub-steps),
// timed in turn on thread CPU time; the median of the pairs' ratios, and whether both give
// the same pivots bit for bit.
struct FactorSpeedUp {
    double speedUp = 0.0, walkNsPerRow = 0.0, sharedNsPerRow = 0.0;
    double entriesPerRow = 0.0, longestRow = 0.0;
    bool samePivots = false;
};

FactorSpeedUp measureFactorSpeedUp(const CompRow_Mat_float& A, int pairs) {
    const int n = A.dim(0);
    std::vector<float> values;
    std::vector<int> rowIndices, colIndices;
    values.reserve(static_cast<size_t>(A.nonzeroCount()));
    rowIndices.reserve(values.capacity());
    colIndices.reserve(values.capacity());
    for (int i = 0; i < n; ++i) {
        const auto add = [&](int begin, int end) {
            for (int p = begin; p < end; ++p) {
                values.push_back(A.value(p));
                rowIndices.push_back(i);
                colIndices.push_back(A.colIndex(p));
            }
        };
        add(A.rowStart(i), A.rowStart(i + 1));
        if (A.hasTwoParts()) {
            add(A.rightStart(i), A.rightStart(i + 1));
        }
    }
    const Coord_Mat_float coord(n, n, static_cast<int>(values.size()), values.data(),
                                rowIndices.data(), colIndices.data());
    const CompRow_Mat_float oneRun(coord);
    std::vector<float> walkReport(static_cast<size_t>(n) + 2), report(walkReport.size());
    std::vector<int> workspace;
    CompCol_ILU_float ilu;
    ilu.refactor(A, report, A.hasTwoParts(), &workspace);
    std::vector<double> walk, shared, ratio;
    for (int k = 0; k < pairs; ++k) {
        double t0 = bench_kernel_detail::threadSeconds();
        mergeWalkFactor(oneRun, walkReport);
        const double w = bench_kernel_detail::threadSeconds() - t0;
        t0 = bench_kernel_detail::threadSeconds();
        ilu.refactor(A, report, A.hasTwoParts(), &workspace);
        const double s = bench_kernel_detail::threadSeconds() - t0;
        benchmark::DoNotOptimize(walkReport.data());
        benchmark::DoNotOptimize(report.data());
        walk.push_back(w);
        shared.push_back(s);
        ratio.push_back(w / s);
    }
    FactorSpeedUp f;
    f.entriesPerRow = n > 0 ? static_cast<double>(values.size()) / n : 0.0;
    for (int i = 0; i < n; ++i) {
        f.longestRow = std::max(f.longestRow,
                                static_cast<double>(oneRun.rowStart(i + 1) - oneRun.rowStart(i)));
    }
    f.speedUp = RepetitionMedians::median(ratio);
    f.walkNsPerRow = n > 0 ? RepetitionMedians::median(walk) * 1e9 / n : 0.0;
    f.sharedNsPerRow = n > 0 ? RepetitionMedians::median(shared) * 1e9 / n : 0.0;
    f.samePivots = std::memcmp(walkReport.data(), report.data(), sizeof(float) * n) == 0;
    return f;
}

void reportFactorSpeedUp(benchmark::State& state, const FactorSpeedUp& f) {
    state.counters["factor_speed_up"] = f.speedUp;
    state.counters["factor_walk_ns_per_row"] = f.walkNsPerRow;
    state.counters["factor_shared_ns_per_row"] = f.sharedNsPerRow;
    state.counters["factor_same_pivots"] = f.samePivots ? 1.0 : 0.0;
    state.counters["factor_entries_per_row"] = f.entriesPerRow;
    state.counters["factor_longest_row"] = f.longestRow;
}

// What the runs of one tank add up from the step's profile, and the counters made of it.
struct StepTotals {
    double substeps = 0.0, pilotSteps = 0.0, total = 0.0, particlesHeld = 0.0, pilotSlots = 0.0;
    double solveSeconds = 0.0, factorSeconds = 0.0, assemblySeconds = 0.0;
    double solves = 0.0, rows = 0.0, rowIterations = 0.0;
    double phase[kFluidPhaseCount] = {};
    double reorderSeconds = 0.0;

    void add(const FluidStepProfile& p, const CLiquaraOperator& op) {
        substeps += static_cast<double>(p.substeps);
        pilotSlots = op.pilots.slotCount();
        pilotSteps += static_cast<double>(p.substeps) * pilotSlots;
        particlesHeld = op.pilots.slotCount() + op.slaves.slotCount();
        for (int k = 0; k < kFluidPhaseCount; ++k) {
            phase[k] += p.phase[k].seconds;
            total += p.phase[k].seconds;
        }
        reorderSeconds += p.slotReorderSeconds;
        solveSeconds += p.pressureSolveSeconds;
        factorSeconds += p.pressureFactorSeconds;
        assemblySeconds += p.pressureAssemblySeconds;
        solves += static_cast<double>(p.pressureSolves);
        rows += static_cast<double>(p.pressureRows);
        rowIterations += static_cast<double>(p.pressureRowIterations);
    }

    // The step per pilot slot and sub-step (walls are pilots), whole and without the solve
    // (the incomplete-LU builds and the conjugate gradient); the solve per row and iteration.
    void report(benchmark::State& state, int n, int frames) const {
        const double iterations = static_cast<double>(state.iterations());
        state.counters["pilots"] = static_cast<double>(n) * n * n;
        state.counters["pilot_slots"] = pilotSlots;
        state.counters["particles"] = particlesHeld;
        state.counters["substeps_per_frame"] = substeps / (iterations * frames);
        state.counters["pilot_substeps_per_s"] =
            benchmark::Counter(pilotSteps, benchmark::Counter::kIsRate);
        const double stepped = pilotSteps > 0.0 ? pilotSteps : 1.0;
        state.counters["step_ns"] = total * 1e9 / stepped;
        state.counters["step_without_solve_ns"] =
            (total - solveSeconds - factorSeconds) * 1e9 / stepped;
        state.counters["solve_ns_per_row_iteration"] =
            rowIterations > 0.0 ? solveSeconds * 1e9 / rowIterations : 0.0;
        state.counters["factor_ns_per_row"] = rows > 0.0 ? factorSeconds * 1e9 / rows : 0.0;
        state.counters["assembly_ns_per_row"] = rows > 0.0 ? assemblySeconds * 1e9 / rows : 0.0;
        state.counters["iterations_per_solve"] = solves > 0.0 ? rowIterations / rows : 0.0;
        state.counters["rows_per_solve"] = solves > 0.0 ? rows / solves : 0.0;
        // The reordering of the slots by cell, within the neighbours phase.
        state.counters["share_slot_order"] = total > 0.0 ? reorderSeconds / total : 0.0;
        for (int k = PHASE_NEIGHBOURS; k <= PHASE_EMISSION; ++k) {
            state.counters[std::string("share_") + fluidPhaseName(k)] =
                total > 0.0 ? phase[k] / total : 0.0;
        }
    }
};

void BM_FluidFrames(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool shuffled = state.range(1) != 0;
    const int frames = g_frames;
    StepTotals totals;
    std::vector<double> productFraction, solveFraction, triadGBs, flatProduct, flatScatter;
    double sharedPattern = 0.0;
    FactorSpeedUp factorSpeedUp;
    double peak = 0.0;
    MemoryShares memory;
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
        totals.add(fluidStepProfile(), *tank.op);
        memory = memoryShares(*tank.op);
        // The last sub-step's system: its product and the preconditioner's solves against a
        // triad over as many bytes, on the matrix and factor the solve used.
        // The peak before the triads of the measurement below add theirs; the kernels are
        // measured on the first run only.
        if (peak == 0.0) {
            struct rusage usage;
            getrusage(RUSAGE_SELF, &usage);
            peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
        }
        if (PressureSystem* sys = fluidSolverState().pressureSystem.get()) {
            if (sys->rows > 0 && productFraction.empty()) {
                // 31 rounds: each times a few calls of the kernels, and a median of nine moved
                // by 20 points from one run to the next on the shared machine.
                const KernelFractions k = measureKernelFractions(sys->matrix(), sys->factor, 31);
                productFraction.push_back(k.productFraction);
                factorSpeedUp = measureFactorSpeedUp(sys->matrix(), 11);
                sharedPattern = sys->factor.sharesPattern() ? 1.0 : 0.0;
                solveFraction.push_back(k.solveFraction);
                flatProduct.push_back(k.flatProductFraction);
                flatScatter.push_back(k.flatScatterFraction);
                triadGBs.push_back(k.triadGBs);
            }
        }
        state.ResumeTiming();
    }
    // The process's peak resident size after the first run: run one size alone
    // (--benchmark_filter) for the peak of that size, over every particle the tank holds
    // (walls included).
    totals.report(state, n, frames);
    state.counters["peak_rss_MB"] = peak / (1024.0 * 1024.0);
    state.counters["peak_B_per_particle"] =
        totals.particlesHeld > 0 ? peak / totals.particlesHeld : 0.0;
    const double per = totals.particlesHeld > 0 ? totals.particlesHeld : 1.0;
    state.counters["B_records"] = memory.records / per;
    state.counters["B_lists"] = memory.lists / per;
    state.counters["B_wall_points"] = memory.wallPoints / per;
    state.counters["B_pressure_system"] = memory.pressure / per;
    state.counters["B_ilu_and_solver"] = memory.solve / per;
    state.counters["B_grid"] = memory.grid / per;
    state.counters["B_step_arrays"] = memory.work / per;
    state.counters["product_fraction"] = RepetitionMedians::median(productFraction);
    // 1 when the last solve's factor read the matrix's pattern instead of a copy.
    state.counters["factor_shares_pattern"] = sharedPattern;
    state.counters["solve_fraction"] = RepetitionMedians::median(solveFraction);
    state.counters["triad_GBs"] = RepetitionMedians::median(triadGBs);
    state.counters["flat_product_fraction"] = RepetitionMedians::median(flatProduct);
    state.counters["flat_scatter_fraction"] = RepetitionMedians::median(flatScatter);
    reportFactorSpeedUp(state, factorSpeedUp);
}

#ifdef ZR_PROBE_LIBRARY
// The collision-mode tank: the tank at rest filled to its walls, n^3 pilots at the same
// spacing, its obstacles the walls of the pressure problem. Frame 1 fills it (untimed); the
// frames after it are measured.
void BM_FluidFramesCollisions(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int frames = g_frames;
    StepTotals totals;
    FactorSpeedUp factorSpeedUp;
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        state.SkipWithError("no /dev/null");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        resetFluidSolverState();
        resetObstacleSubsteps();
        {
            boxtank::TankGeometry g;
            g.spacing = kSpacing;
            g.length = g.depth = g.blockWidth = g.blockHeight = kSpacing * n;
            g.height = kSpacing * (n + 4);
            g.wallBoxMode = WALL_BOX_COLLISIONS;
            boxtank::TankSettings settings;
            settings.inverseCourant = 5.0f;
            settings.frames = frames + 1;
            zrhost::Session session;
            CLiquaraOperator op;
            boxtank::TankScene tank(session, op, g, settings, ZR_PROBE_LIBRARY,
                                    ZR_FLUID_CURVE_DEFINITIONS, ZR_COMMON_LIBRARY,
                                    ZR_COMMON_DEFINITIONS, "/dev/null/unused");
            if (!tank.ok()) {
                state.SkipWithError("the obstacle editor did not write the records asked");
                break;
            }
            tank.runFrame(1, false);
            resetFluidStepProfile();
            state.ResumeTiming();
            for (int f = 2; f <= frames + 1; ++f) {
                tank.runFrame(f, false);
            }
            state.PauseTiming();
            totals.add(fluidStepProfile(), op);
            PressureSystem* sys = fluidSolverState().pressureSystem.get();
            if (sys != nullptr && sys->rows > 0 && factorSpeedUp.speedUp == 0.0) {
                factorSpeedUp = measureFactorSpeedUp(sys->matrix(), 11);
            }
            op.pilots.reset(0);
            op.slaves.reset(0);
        }
        resetFluidSolverState();
        state.ResumeTiming();
    }
    totals.report(state, n, frames);
    reportFactorSpeedUp(state, factorSpeedUp);
}
#endif

// Keeps every repetition's counters and prints, per tank, the median of each at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, std::vector<double>>> runs;
    std::vector<std::string> order;

    void ReportRuns(const std::vector<Run>& reported) override {
        for (const Run& r : reported) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) {
                continue;
            }
            const std::string name = r.run_name.str();
            if (runs.find(name) == runs.end()) {
                order.push_back(name);
            }
            for (const auto& [key, counter] : r.counters) {
                runs[name][key].push_back(counter.value);
            }
        }
        ConsoleReporter::ReportRuns(reported);
    }

    static double median(const std::vector<double>& v) { return RepetitionMedians::median(v); }
    double at(const std::string& name, const char* key) const {
        const auto& c = runs.at(name);
        const auto it = c.find(key);
        return it == c.end() ? 0.0 : median(it->second);
    }

    void printTables() const {
        if (order.empty()) {
            return;
        }
        std::printf(
            "\nMedians of %zu repetition(s), per pilot slot and sub-step (walls are pilots):\n",
            runs.at(order.front()).at("pilots").size());
        std::printf("%9s %4s %9s %9s %7s %9s %11s %10s %11s %12s %9s %7s %9s %8s\n", "pilots",
                    "shuf", "slots", "particles", "sub/fr", "step ns", "no-solve ns", "fluid ns",
                    "no-solve fl", "solve ns/r.it", "ILU ns/r", "iters", "peak MB", "KB/part");
        for (const std::string& name : order) {
            // The same per fluid pilot (the block's n^3, walls left out of the count).
            const double perFluid =
                at(name, "pilots") > 0.0 ? at(name, "pilot_slots") / at(name, "pilots") : 0.0;
            std::printf(
                "%9.0f %4s %9.0f %9.0f %7.1f %9.0f %11.0f %10.0f %11.0f %12.2f %9.0f %7.1f %9.0f "
                "%8.3f\n",
                at(name, "pilots"), name.find("shuffled:1") != std::string::npos ? "yes" : "no",
                at(name, "pilot_slots"), at(name, "particles"), at(name, "substeps_per_frame"),
                at(name, "step_ns"), at(name, "step_without_solve_ns"),
                at(name, "step_ns") * perFluid, at(name, "step_without_solve_ns") * perFluid,
                at(name, "solve_ns_per_row_iteration"), at(name, "factor_ns_per_row"),
                at(name, "iterations_per_solve"), at(name, "peak_rss_MB"),
                at(name, "peak_B_per_particle") / 1024.0);
        }
        std::printf(
            "\nThe pressure solve (medians): incomplete-LU build per row, conjugate gradient per "
            "row and iteration, the product and the triangular solves as a fraction of a triad "
            "over as many bytes (alternated rounds on the last system):\n");
        std::printf("%9s %4s %10s %14s %9s %9s %9s %7s %9s %9s\n", "pilots", "shuf", "ILU ns/row",
                    "CG ns/row.it", "SpMV/tr", "solves/tr", "triad GB/s", "iters", "flat/tr",
                    "scatter/tr");
        for (const std::string& name : order) {
            std::printf("%9.0f %4s %10.0f %14.2f %8.0f%% %8.0f%% %10.1f %7.1f %8.0f%% %8.0f%%\n",
                        at(name, "pilots"),
                        name.find("shuffled:1") != std::string::npos ? "yes" : "no",
                        at(name, "factor_ns_per_row"), at(name, "solve_ns_per_row_iteration"),
                        100.0 * at(name, "product_fraction"), 100.0 * at(name, "solve_fraction"),
                        at(name, "triad_GBs"), at(name, "iterations_per_solve"),
                        100.0 * at(name, "flat_product_fraction"),
                        100.0 * at(name, "flat_scatter_fraction"));
        }
        std::printf(
            "(flat/tr: every stored entry's term summed with no row ends; scatter/tr: every "
            "entry's update of a vector with no column's pivot to wait for. Both give wrong "
            "results; they bound what the product and the solves can reach on this core.)\n");
        std::printf(
            "\nThe factor on the last system against the factor as first written (the merge "
            "walk over the rows in one run), timed in turn (median of the pairs; goal 2.5):\n");
        std::printf("%-28s %9s %9s %8s %12s %12s %9s %12s\n", "tank", "pilots", "entries/r",
                    "longest", "walk ns/row", "factor ns/row", "speed-up", "same pivots");
        for (const std::string& name : order) {
            if (at(name, "factor_speed_up") <= 0.0) {
                continue;
            }
            std::printf("%-28s %9.0f %9.1f %8.0f %12.0f %12.0f %8.2fx %12s\n", name.c_str(),
                        at(name, "pilots"), at(name, "factor_entries_per_row"),
                        at(name, "factor_longest_row"), at(name, "factor_walk_ns_per_row"),
                        at(name, "factor_shared_ns_per_row"), at(name, "factor_speed_up"),
                        at(name, "factor_same_pivots") > 0.5 ? "yes" : "NO");
        }
        std::printf(
            "\nBytes per particle held by each structure after the frames, the step's arrays "
            "as the slaves' pass holds them (medians):\n");
        std::printf("%9s %4s %8s %6s %6s %9s %8s %6s %7s %7s\n", "pilots", "shuf", "records",
                    "lists", "wallpt", "pressure", "ILU+CG", "grid", "arrays", "sum");
        for (const std::string& name : order) {
            const char* keys[] = {"B_records",         "B_lists",          "B_wall_points",
                                  "B_pressure_system", "B_ilu_and_solver", "B_grid",
                                  "B_step_arrays"};
            double sum = 0.0;
            std::printf("%9.0f %4s", at(name, "pilots"),
                        name.find("shuffled:1") != std::string::npos ? "yes" : "no");
            for (const char* k : keys) {
                sum += at(name, k);
                std::printf(" %8.0f", at(name, k));
            }
            std::printf(" %7.0f\n", sum);
        }
    }
};

void registerTank(int n, int shuffled, bool once) {
    auto* b = benchmark::RegisterBenchmark("BM_FluidFrames", BM_FluidFrames)
                  ->ArgNames({"n", "shuffled"})
                  ->Args({n, shuffled})
                  ->Unit(benchmark::kMillisecond);
    if (once) {
        b->Iterations(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Short mode: tanks of 10^3 and 22^3 (10 648) pilots, ordered and shuffled.
    // --fluid_full adds 46^3 (97 336) and 100^3 (1 000 000) pilots; --fluid_frames=N steps N
    // frames per run (default 5); --fluid_order=N reorders the slots by cell every N frames
    // (0 never). Repetitions (--benchmark_repetitions) give medians.
    bool full = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fluid_full") == 0) {
            full = true;
        } else if (std::strncmp(argv[i], "--fluid_frames=", 15) == 0) {
            g_frames = std::max(1, std::atoi(argv[i] + 15));
        } else if (std::strncmp(argv[i], "--fluid_order=", 14) == 0) {
            g_slotOrderInterval = std::max(0, std::atoi(argv[i] + 14));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    for (int n : {10, 22}) {
        for (int shuffled : {0, 1}) {
            registerTank(n, shuffled, false);
        }
    }
    if (full) {
        for (int n : {46, 100}) {
            for (int shuffled : {0, 1}) {
                registerTank(n, shuffled, true);
            }
        }
#ifdef ZR_PROBE_LIBRARY
        benchmark::RegisterBenchmark("BM_FluidFramesCollisions", BM_FluidFramesCollisions)
            ->ArgNames({"n"})
            ->Args({46})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
#endif
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTables();
    benchmark::Shutdown();
    return 0;
}
