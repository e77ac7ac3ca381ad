#include "fluid/pressure_equation.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "fluid/fluid_clock.h"
#include "fluid/fluid_properties.h"
#include "fluid/fluid_solver_state.h"
#include "framework/zr_error.h"
#include "sparse/conjugate_gradient.h"
#include "sparse/ilu_preconditioner.h"

namespace {

// A row whose pivot is below this fraction of the largest is taken as singular.
constexpr float kPivotRatio = 0.005f;
constexpr float kPivotFloor = 1e-8f;

// Repairs the system until the pivot report is sound and leaves the preconditioner to
// solve with in M. A round pins every row whose pivot is too small or not a number; the
// repair stops when a round finds nothing new to pin, so it ends after at most n rounds even
// when overflowing pivots (two particles at one point) keep the report from ever passing.
void factorWithRepair(CompRow_Mat_float& A, MV_Vector_float& b, CompCol_ILU_float& M,
                      std::vector<float>& pivots, std::vector<int>& workspace,
                      PressureSolveReport& report) {
    const int n = A.dim(0);
    std::vector<unsigned char> pinned(static_cast<size_t>(n), 0);
    for (;;) {
        pivots.clear();
        pivots.resize(static_cast<size_t>(n) + 2);
        M.refactor(A, pivots, A.hasTwoParts(), &workspace);
        ++report.factorisations;
        float largest = pivots[n + 1];
        if (largest < kPivotFloor) {
            largest = kPivotFloor;
            pivots[n + 1] = largest;
        }
        const float ratio = pivots[n] / pivots[n + 1];
        if (n < 1 || (ratio >= kPivotRatio && std::isfinite(largest))) {
            return;
        }
        // Pinned rows take the largest pivot that is a number, so that no pinned row holds
        // an infinite diagonal.
        float maxPivot = kPivotFloor;
        for (int i = 0; i < n; ++i) {
            const float a = std::fabs(pivots[i]);
            if (std::isfinite(a) && a > maxPivot) {
                maxPivot = a;
            }
        }
        if (std::isfinite(largest)) {
            maxPivot = largest;
        }
        bool pinnedNew = false;
        for (int i = 0; i < n; ++i) {
            const float a = std::fabs(pivots[i]);
            if (!std::isfinite(a) || a / maxPivot < kPivotRatio) {
                pinPressureRow(A, b, i, maxPivot);
                if (!pinned[i]) {
                    pinned[i] = 1;
                    ++report.pinnedRows;
                    pinnedNew = true;
                }
            }
        }
        if (!pinnedNew) {
            // Nothing new to repair: re-factor the last repair and go on; a solve that runs
            // into numbers that are not finite does not converge and keeps the pressures.
            M.refactor(A, pivots, A.hasTwoParts(), &workspace);
            ++report.factorisations;
            return;
        }
    }
}

}  // namespace

void assemblePressureSystem(const CFluidParticleSet& pilots, PressureSystem& sys) {
    const FluidSolverState& s = fluidSolverState();
    const float dt = s.timeStep;
    const float n0 = s.referenceNumberDensity;
    const int n = pilots.rowCount;
    const int slots = pilots.slotCount();
    // Without the densities before the move (a system assembled outside the step) the move
    // is taken as having changed nothing.
    const std::vector<float>& start = s.startDensities;
    const float relaxation = densityErrorRelaxation(dt);

    sys.rows = n;
    sys.rhs.newsize(static_cast<unsigned>(n));
    for (int r = 0; r < n; ++r) {
        sys.rhs[r] = 0.0f;
    }
    // A row whose number lies outside the system takes no part (rows come from the
    // numbering of the explicit step, which keeps them in range).
    auto inRange = [n](int32_t row) { return row >= 0 && row < n; };
    auto isRowParticle = [&](const CFluidParticle* q) {
        return q && holdsPressureRow(q->state) && inRange(q->row);
    };

    // Count the entries of every row: a diagonal per row particle, and each coupling of a
    // row particle with a row particle in a lower slot once in each of the two rows. The
    // first part (the diagonal and lower columns) and the second (higher columns) are counted
    // apart, in the order the fill below meets them: the rows stay in two parts unless some
    // row meets an entry of its first part after one of its second, where two parts would
    // change the order the product sums the row in.
    std::vector<int>& fill = sys.rowFill;
    fill.clear();
    fitCapacity(fill, static_cast<size_t>(n));
    fill.assign(static_cast<size_t>(n), 0);
    std::vector<int>& right = sys.rightStarts;
    right.clear();
    fitCapacity(right, static_cast<size_t>(n) + 1);
    right.assign(static_cast<size_t>(n) + 1, 0);
    bool twoParts = true;
    auto count = [&](int r, int c) {
        if (c > r) {
            ++right[r];
        } else {
            ++fill[r];
            twoParts = twoParts && right[r] == 0;
        }
    };
    for (int i = 0; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (!isRowParticle(p)) {
            continue;
        }
        const int r = p->row;
        count(r, r);
        for (int m = 0; m < pilots.neighbourCount(i); ++m) {
            const int j = pilots.neighbourAt(i, m);
            const CFluidParticle* q = pilots.at(j);
            if (j < i && isRowParticle(q)) {
                count(r, q->row);
                count(q->row, r);
            }
        }
    }
    // A row that no particle holds still gets its (zero) diagonal, after everything else.
    // fill becomes each row's next entry of its first part, right its second part's.
    std::vector<int>& starts = sys.rowStarts;
    starts.clear();
    fitCapacity(starts, static_cast<size_t>(n) + 1);
    starts.resize(static_cast<size_t>(n) + 1);
    starts[0] = 0;
    for (int r = 0; r < n; ++r) {
        const int whole = twoParts ? fill[r] : fill[r] + right[r];
        const int count = whole > 0 ? whole : 1;
        fill[r] = starts[r];
        starts[r + 1] = starts[r] + count;
    }
    int next = starts[n];
    if (twoParts) {
        for (int r = 0; r <= n; ++r) {
            const int c = r < n ? right[r] : 0;
            right[r] = next;
            next += c;
        }
    } else {
        right.clear();
    }
    const size_t entries = static_cast<size_t>(next);
    sys.values.clear();
    sys.columns.clear();
    fitCapacity(sys.values, entries);
    fitCapacity(sys.columns, entries);
    sys.values.resize(entries);
    sys.columns.resize(entries);
    float* values = sys.values.data();
    int* columns = sys.columns.data();
    int* rightFill = twoParts ? right.data() : nullptr;
    auto append = [&](int r, int c, float v) {
        const int k = twoParts && c > r ? rightFill[r]++ : fill[r]++;
        columns[k] = c;
        values[k] = v;
        return k;
    };

    // Fill in slot order, so that every row takes its entries in the order of the
    // coordinate assembly: its diagonal, its own couplings, then those of higher slots.
    std::vector<int>& entryOfSlot = sys.entryOfSlot;
    entryOfSlot.clear();
    fitCapacity(entryOfSlot, static_cast<size_t>(slots));
    entryOfSlot.assign(static_cast<size_t>(slots), -1);
    for (int i = 0; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (!p) {
            continue;
        }
        const float ni = p->density;
        if (isRowParticle(p)) {
            const bool surfaceRow = p->state == FLUID_STATE_SURFACE;
            const int r = p->row;
            const int diag = append(r, r, 0.0f);
            entryOfSlot[i] = diag;
            float S = 0.0f;
            for (int m = 0; m < pilots.neighbourCount(i); ++m) {
                const int j = pilots.neighbourAt(i, m);
                const CFluidParticle* q = pilots.at(j);
                if (!q || q->row == kFluidNoRow) {
                    continue;
                }
                const float w = pilots.weightAt(i, m);
                values[diag] -= w;
                if (j < i && entryOfSlot[j] >= 0) {
                    values[entryOfSlot[j]] -= w;
                }
                if (j < i && entryOfSlot[j] >= 0) {
                    const float nq = q->density;
                    if (!surfaceRow && q->state > 0) {
                        S += (nq - ni) * w;
                        if (q->state != FLUID_STATE_WALL) {
                            sys.rhs[q->row] += particleViscosity(*q) * particleDensity(*q) *
                                               (nq - ni) * w / (n0 * dt);
                        }
                    } else if (surfaceRow && q->state == FLUID_STATE_FLUID) {
                        sys.rhs[q->row] +=
                            particleViscosity(*q) * particleDensity(*q) * (nq - ni) * w / (n0 * dt);
                    }
                    append(r, q->row, w);
                    append(q->row, r, w);
                }
            }
            // The source: the compression of the tentative move, plus a fraction of the
            // density error carried from earlier sub-steps. A free-surface particle is short of
            // density by the air beyond it, which is no error to correct.
            const size_t k = static_cast<size_t>(i);
            const float wall = k < s.obstacleDensities.size() ? s.obstacleDensities[k] : 0.0f;
            const float nStart = k < start.size() ? start[k] : ni - wall;
            // The walls' share of the density error is the one where the sub-step began: the
            // flux term below already stops the tentative approach to them, and counted again
            // at the tentative positions it held the layer along a floor a sub-step's free fall
            // (g dt^2) above its place, which lifted shallow tanks at long sub-steps.
            const float wallStart =
                k < s.obstacleStartDensities.size() ? s.obstacleStartDensities[k] : wall;
            const float error = surfaceRow ? 0.0f : relaxation * (n0 - (ni - wall + wallStart));
            float source =
                particleReducedDensity(*p) * ((nStart - (ni - wall)) + error) / (dt * dt);
            // The air fills the free-surface particle's kernel where the fluid and the walls
            // leave it empty (n0 - n_i of weight), with the particle's pressure mirrored, -p_i:
            // the pressure is 0 half a spacing beyond the last layer, as on the lattice, and
            // the correction counts the same air (correctVelocities).
            if (surfaceRow) {
                values[diag] -= 2.0f * std::max(0.0f, n0 - ni);
            }
            // The obstacles' mirror walls: their pressure rise over the particle's is known.
            if (k < s.obstacleFluxes.size()) {
                source -= particleDensity(*p) * s.obstacleFluxes[k] / dt;
            }
            if (p->state == FLUID_STATE_WALL || surfaceRow) {
                sys.rhs[r] = source;
            } else {
                sys.rhs[r] = particleViscosity(*p) * particleDensity(*p) * S / (n0 * dt) + source;
            }
        } else if (p->state == FLUID_STATE_SURFACE || p->state == FLUID_STATE_SURFACE_WALL) {
            for (int m = 0; m < pilots.neighbourCount(i); ++m) {
                const int j = pilots.neighbourAt(i, m);
                const CFluidParticle* q = pilots.at(j);
                if (!q || j >= i || entryOfSlot[j] < 0) {
                    continue;
                }
                const float w = pilots.weightAt(i, m);
                values[entryOfSlot[j]] -= w;
                if (q->state == FLUID_STATE_FLUID) {
                    sys.rhs[q->row] += particleViscosity(*q) * particleDensity(*q) *
                                       (q->density - ni) * w / (n0 * dt);
                }
            }
        }
    }
    for (int r = 0; r < n; ++r) {
        if (fill[r] == starts[r]) {
            append(r, r, 0.0f);
        }
    }
    releaseStorage(entryOfSlot);
    // Each row's second part was filled from its start on: the starts move back one row.
    if (twoParts) {
        for (int r = n; r > 0; --r) {
            right[r] = right[r - 1];
        }
        right[0] = starts[n];
    }
}

void pinPressureRow(CompRow_Mat_float& A, MV_Vector_float& b, int row, float maxPivot) {
    auto unlink = [&](int first, int end) {
        for (int p = first; p < end; ++p) {
            const int c = A.colIndex(p);
            if (c != row) {
                A.set(row, c) = 0.0f;
                A.set(c, row) = 0.0f;
            }
        }
    };
    unlink(A.rowStart(row), A.rowStart(row + 1));
    if (A.hasTwoParts()) {
        unlink(A.rightStart(row), A.rightStart(row + 1));
    }
    A.set(row, row) = -maxPivot;
    b[row] = 0.0f;
}

void releaseTension(CFluidParticleSet& pilots) {
    for (auto& slot : pilots.slots) {
        CFluidParticle* p = slot.get();
        if (p && holdsPressureRow(p->state) && p->pressure < 0.0f) {
            p->pressure = 0.0f;
        }
    }
}

int solvePressure(CFluidParticleSet& pilots, PressureSolveReport* out, PressureSolver solver) {
    PressureSolveReport report;
    report.rows = pilots.rowCount;
    const int n = pilots.rowCount;
    if (n <= 0) {
        if (out) {
            *out = report;
        }
        return 0;
    }
    FluidSolverState& s = fluidSolverState();
    int result = 0;
    try {
        if (!s.pressureSystem) {
            s.pressureSystem = std::make_unique<PressureSystem>();
        }
        // The system's arrays keep their capacity from one sub-step to the next.
        PressureSystem& sys = *s.pressureSystem;
        auto since = [](double start) { return fluidProfileSeconds() - start; };
        double t0 = fluidProfileSeconds();
        assemblePressureSystem(pilots, sys);
        report.assemblySeconds = since(t0);
        report.entries = sys.entryCount();
        // The solver and the preconditioner work on the assembled arrays themselves; the
        // matrix is symmetric, so its rows are its columns for the incomplete LU.
        CompRow_Mat_float A = sys.matrix();
        t0 = fluidProfileSeconds();
        // The assembly's per-row counts are done with: the factor works in their array.
        factorWithRepair(A, sys.rhs, sys.factor, sys.pivots, sys.rowFill, report);
        const CompCol_ILU_float* M = &sys.factor;
        report.factorSeconds = since(t0);

        // The solve starts from the particles' current pressures. The pivot report (n + 2
        // elements) is done with once the factor stands, and holds the solution.
        MV_Vector_float x =
            MV_Vector_float::makeView(sys.pivots.data(), static_cast<unsigned>(n), 1);
        for (int r = 0; r < n; ++r) {
            x[r] = 0.0f;
        }
        for (const auto& slot : pilots.slots) {
            const CFluidParticle* p = slot.get();
            if (p && holdsPressureRow(p->state) && p->row >= 0 && p->row < n) {
                x[p->row] = p->pressure;
            }
        }
        int maxIter = s.cgMaxIterations;
        double tol = s.cgTolerance;
        t0 = fluidProfileSeconds();
        report.solverResult = solver(A, x, sys.rhs, *M, maxIter, tol);
        report.solveSeconds = since(t0);
        report.iterationsRun = report.solverResult == 0 ? maxIter : s.cgMaxIterations;
        report.residual = tol;
        if (report.solverResult == 0) {
            report.iterations = maxIter;
            // Pressures that are not numbers would carry into positions: such a solve
            // counts as one that did not converge.
            bool finite = true;
            for (int r = 0; r < n && finite; ++r) {
                finite = std::isfinite(x[r]);
            }
            if (finite) {
                for (auto& slot : pilots.slots) {
                    CFluidParticle* p = slot.get();
                    if (p && holdsPressureRow(p->state) && p->row >= 0 && p->row < n) {
                        p->pressure = x[p->row];
                    }
                }
                report.pressuresWritten = true;
            }
        }
    } catch (const CZRError& e) {
        e.print(stderr, true);
        result = e.code();
    } catch (const std::bad_alloc&) {
        const CZRError e(ERR_NO_MEMORY);
        e.print(stderr, true);
        result = ERR_NO_MEMORY;
    }
    if (out) {
        *out = report;
    }
    return result;
}
