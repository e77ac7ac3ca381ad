// The pressure equation of a sub-step: one Poisson row per pilot that has a pressure row,
// assembled from the half neighbour lists at the tentative positions, repaired where the
// incomplete-LU pivots show a nearly singular row, and solved by the preconditioned
// conjugate gradient from the particles' current pressures.
#pragma once

#include <vector>

#include "fluid/fluid_particle.h"
#include "sparse/conjugate_gradient.h"
#include "sparse/ilu_preconditioner.h"
#include "sparse/mv_vector.h"
#include "sparse/sparse_matrix.h"

// The assembled system before the pivot check, in the compressed rows the solver multiplies
// with: row r holds its diagonal first, then its couplings in the order the assembly meets
// them (its own half list first, then the higher slots that list it). When every row meets
// its couplings to lower rows before those to higher ones (rows numbered in slot order), the
// rows are kept in two parts: the diagonals and left parts of all rows in one run, their
// right parts after them, so that the incomplete LU shares the pattern and its two
// triangular solves each stream their own part. The arrays keep their capacity from one
// sub-step to the next.
struct PressureSystem {
    int rows = 0;
    std::vector<int> rowStarts;    // rows + 1: each row's first part, or the whole row
    std::vector<int> rightStarts;  // rows + 1: each row's second part; empty for rows in one run
    std::vector<int> columns;
    std::vector<float> values;
    MV_Vector_float rhs;
    // Working data of the assembly: the diagonal entry of each row particle's slot (given back
    // at the end of the assembly), and per row the entries counted, then the next entry to
    // fill; rowFill is then lent to the factor as its workspace.
    std::vector<int> entryOfSlot;
    std::vector<int> rowFill;
    // The incomplete LU of the last solve and its pivot report, built again in the same
    // arrays for the next one; after the factor the report's array holds the solution.
    CompCol_ILU_float factor;
    std::vector<float> pivots;

    int entryCount() const { return rows > 0 ? static_cast<int>(values.size()) : 0; }
    // The matrix over the arrays above; valid while the system is neither assembled again
    // nor destroyed.
    CompRow_Mat_float matrix() {
        if (!rightStarts.empty()) {
            return CompRow_Mat_float::view(rows, rows, entryCount(), values.data(),
                                           rowStarts.data(), columns.data(), rightStarts.data());
        }
        return CompRow_Mat_float::view(rows, rows, entryCount(), values.data(), rowStarts.data(),
                                       columns.data());
    }
};

// What one solve did, for the benchmarks and the tests.
struct PressureSolveReport {
    int rows = 0;
    int entries = 0;         // stored entries of the matrix
    int factorisations = 0;  // incomplete-LU builds, the first one included
    int pinnedRows = 0;      // distinct rows fixed to pressure 0
    int iterations = -1;     // conjugate-gradient iterations of a converged solve, else -1
    int solverResult = -1;   // 0 converged, 1 not; -1 when the solver did not run
    double residual = 0.0;   // the solver's last relative residual
    bool pressuresWritten = false;
    // Where the solve's time went: the assembly, the incomplete-LU builds with the repair,
    // and the conjugate gradient, which ran iterationsRun iterations (its limit when it did
    // not converge).
    double assemblySeconds = 0.0;
    double factorSeconds = 0.0;
    double solveSeconds = 0.0;
    int iterationsRun = 0;
};

// Assembles the equation of the pilots' numbered rows (rowCount of them). A row that no
// particle holds still gets its (zero) diagonal, which the repair then pins, so that the
// preconditioner always finds a diagonal in every column.
void assemblePressureSystem(const CFluidParticleSet& pilots, PressureSystem& system);

// Replaces row i by p_i = 0 with the pivot -maxPivot: the couplings of row i and its column
// entries in the coupled rows become 0, b[i] := 0. The rows coupled to row i are the
// columns of its off-diagonal entries.
void pinPressureRow(CompRow_Mat_float& A, MV_Vector_float& b, int row, float maxPivot);

// The solver the pressure solve calls (the conjugate gradient; tests hand in others).
using PressureSolver = int (*)(const CompRow_Mat_float& A, MV_Vector_float& x,
                               const MV_Vector_float& b, const CompCol_ILU_float& M, int& maxIter,
                               double& tol);

// Sets up, repairs and solves the pressure equation and stores the pressures of a converged
// solve in the particles (a solve that does not converge keeps the old ones). 0, also when
// not converged; the sparse kit's error code when it raised one, which is printed to the
// error stream and leaves every pressure as it was.
int solvePressure(CFluidParticleSet& pilots, PressureSolveReport* report = nullptr,
                  PressureSolver solver = conjugateGradient);
// Raises every pressure below the free surface's (0) to it, in the particles of the pressure
// problem: a liquid between lined walls holds no tension.
void releaseTension(CFluidParticleSet& pilots);
