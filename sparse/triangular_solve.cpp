/*
 * Solves op(A) X = alpha B for a sparse triangular A in compressed columns, where op is the
 * identity or the transpose. scscsm checks the descriptor and picks one of eight solvers; the
 * solver checks unitd and alpha, then runs a substitution kernel. Without a transpose the column
 * kernel copies B into C and works there. The compressed columns of A are also the compressed rows
 * of its transpose, so transposed solves use the row kernel, which reads B as it goes. Both
 * kernels rely on indices that ascend within each column when the diagonal is stored.
 */
#include "sparse/triangular_solve.h"

#include <cstring>

#include "sparse/sparse_raise.h"

using zr_sparse_detail::raiseGeneric;

namespace {

const char* const kScscsmLocation = "File: spsm routine: F77NAME(scscsm)";

// The shape of op(A), not of the stored A. Lower is solved from the first row down, Upper from the
// last row up.
enum class Shape { Lower, Upper };
// Unit means the diagonal is 1 and must not be stored, because the kernels would treat a stored
// one as an ordinary off-diagonal entry.
enum class Diagonal { Unit, Stored };

// Column substitution on C' (row r of right-hand side l at cl[r]): each column's solution
// component, once final, is pushed into the rows its entries name.
template <Shape shape, Diagonal diagonal>
void columnSolve(int m, int n, float alpha, const float* values, const int* indices,
                 const int* starts, const float* b, int ldb, float* c, int ldc) {
    // starts and indices share one base, taken from starts[0]. Moving the pointers back by it lets
    // both be used unchanged: with base 1, val[1] is values[0]. The solution begins at c[-1] for
    // base 0 and at c[0] for base 1.
    const int base = starts[0];
    const float* val = values - base;
    const int* idx = indices - base;
    copyBlock(m, n, b, ldb, c - 1 + base, ldc);
    for (int l = 0; l < n; ++l) {
        float* cl = c - 1 + static_cast<long>(ldc) * l;
        // Scaling the right-hand side first makes the result solve op(A) X = alpha B.
        if (alpha != 1.0f) {
            for (int i = 0; i < m; ++i)
                cl[i + base] = alpha * cl[i + base];
        }
        for (int step = 0; step < m; ++step) {
            const int i = shape == Shape::Lower ? step : m - 1 - step;
            int first = starts[i];
            int last = starts[i + 1];
            // Every column that contributes to row i has been handled by now, so at most the
            // division by the diagonal remains.
            float z = cl[i + base];
            if (diagonal == Diagonal::Stored) {
                // Ascending rows put the diagonal first in a lower column and last in an upper
                // one. Taking it out of the range keeps the loop below from subtracting it from
                // the finished component.
                if (shape == Shape::Lower) {
                    z = z / val[first];
                    ++first;
                } else {
                    --last;
                    z = z / val[last];
                }
                cl[i + base] = z;
            }
            // Take a lower column with 2, 1, -2 in rows 0, 1, 3 and a right-hand side of 4 in row
            // 0: z is 2, so row 1 loses 2 and row 3 gains 4.
            for (int p = first; p < last; ++p)
                cl[idx[p]] -= z * val[p];
        }
    }
}

// Row substitution: each row of op(A) gathers the solved components it couples to.
template <Shape shape, Diagonal diagonal>
void rowSolve(int m, int n, float alpha, const float* values, const int* indices, const int* starts,
              const float* b, int ldb, float* c, int ldc) {
    const int base = starts[0];
    const float* val = values - base;
    const int* idx = indices - base;
    for (int l = 0; l < n; ++l) {
        // B needs no copy: bl[i] is read just before row i of C is written, so B may be the same
        // block as the solution if the leading dimensions agree.
        const float* bl = b + static_cast<long>(ldb) * l;
        float* cl = c - 1 + static_cast<long>(ldc) * l;
        for (int step = 0; step < m; ++step) {
            const int i = shape == Shape::Lower ? step : m - 1 - step;
            int first = starts[i];
            int last = starts[i + 1];
            float d = 0.0f;
            if (diagonal == Diagonal::Stored) {
                // The diagonal is last in a lower row and first in an upper one, the reverse of
                // the column kernel. The remaining entries name components that are already
                // solved.
                if (shape == Shape::Lower) {
                    --last;
                    d = val[last];
                } else {
                    d = val[first];
                    ++first;
                }
            }
            float s = 0.0f;
            for (int p = first; p < last; ++p)
                s += cl[idx[p]] * val[p];
            const float rhs = alpha != 1.0f ? alpha * bl[i] : bl[i];
            float x = rhs - s;
            if (diagonal == Diagonal::Stored)
                x = x / d;
            cl[i + base] = x;
        }
    }
}

// The checks every solver makes before touching C; false when there is nothing to do.
bool solverMayRun(int unitd, float alpha, const char* location) {
    // Tested before alpha, so a bad unitd raises even when alpha is 0.
    if (unitd != 1)
        raiseGeneric("unitd != 1 not implemented", location);
    return alpha != 0.0f;
}

}  // namespace

void copyBlock(int m, int n, const float* source, int ldsource, float* target, int ldtarget) {
    // The test on m has to precede the size_t casts, which would turn a negative m into a huge
    // byte count.
    if (source == target || m <= 0)
        return;
    if (n == 1) {
        // memmove is used because source and target may overlap. A single column needs neither
        // leading dimension.
        std::memmove(target, source, sizeof(float) * static_cast<size_t>(m));
        return;
    }
    for (int l = 0; l < n; ++l) {
        std::memmove(target + static_cast<long>(ldtarget) * l,
                     source + static_cast<long>(ldsource) * l,
                     sizeof(float) * static_cast<size_t>(m));
    }
}

// #name puts the solver's own name into the error location, which the tests match exactly. The
// scaling argument is accepted but not used.
#define ZR_DEFINE_SOLVER(name, kernel, shape, diagonal)                                            \
    void name(int m, int n, int unitd, const float* /*scaling*/, float alpha, const float* values, \
              const int* indices, const int* starts, const float* b, int ldb, float* c, int ldc) { \
        if (!solverMayRun(unitd, alpha, "File: spsm routine: " #name))                             \
            return;                                                                                \
        kernel<shape, diagonal>(m, n, alpha, values, indices, starts, b, ldb, c, ldc);             \
    }

ZR_DEFINE_SOLVER(CompCol_LowerUnitSolve_float, columnSolve, Shape::Lower, Diagonal::Unit)
ZR_DEFINE_SOLVER(CompCol_LowerDiagSolve_float, columnSolve, Shape::Lower, Diagonal::Stored)
ZR_DEFINE_SOLVER(CompCol_UpperUnitSolve_float, columnSolve, Shape::Upper, Diagonal::Unit)
ZR_DEFINE_SOLVER(CompCol_UpperDiagSolve_float, columnSolve, Shape::Upper, Diagonal::Stored)
ZR_DEFINE_SOLVER(CompRow_LowerUnitSolve_float, rowSolve, Shape::Lower, Diagonal::Unit)
ZR_DEFINE_SOLVER(CompRow_LowerDiagSolve_float, rowSolve, Shape::Lower, Diagonal::Stored)
ZR_DEFINE_SOLVER(CompRow_UpperUnitSolve_float, rowSolve, Shape::Upper, Diagonal::Unit)
ZR_DEFINE_SOLVER(CompRow_UpperDiagSolve_float, rowSolve, Shape::Upper, Diagonal::Stored)

#undef ZR_DEFINE_SOLVER

void scscsm(const int& transa, const int& m, const int& n, const int& unitd, const float* scaling,
            const float& alpha, const int descra[], const float* values, const int* indices,
            const int* starts, const float* b, const int& ldb, const float& beta, float* c,
            const int& ldc, float* /*work*/, const int& /*workLength*/) {
    using Solver = void (*)(int, int, int, const float*, float, const float*, const int*,
                            const int*, const float*, int, float*, int);
    if (descra[0] != 0)
        raiseGeneric("Must have general matrix", kScscsmLocation);
    if (beta != 0.0f)
        raiseGeneric("beta != 0 not implemented", kScscsmLocation);
    // Each branch below either sets solver or raises, so the final call depends on raiseGeneric
    // not returning.
    Solver solver = nullptr;
    if (transa == 0) {
        // descra[1] is 1 for a lower and 2 for an upper triangle of A. descra[2] is 0 for a stored
        // and 1 for a unit diagonal.
        if (descra[1] == 1) {
            if (descra[2] == 0)
                solver = CompCol_LowerDiagSolve_float;
            else if (descra[2] == 1)
                solver = CompCol_LowerUnitSolve_float;
            else
                raiseGeneric("Bad descra[2]", kScscsmLocation);
        } else if (descra[1] == 2) {
            if (descra[2] == 0)
                solver = CompCol_UpperDiagSolve_float;
            else if (descra[2] == 1)
                solver = CompCol_UpperUnitSolve_float;
            else
                raiseGeneric("Bad descra[2]", kScscsmLocation);
        } else {
            // Solving nothing would hand back C as if it were the solution.
            raiseGeneric("Bad descra[1]", kScscsmLocation);
        }
    } else if (transa == 1 || transa == 2) {
        // The transpose of a lower triangle is upper, so the shapes are swapped here. transa 1 and
        // 2 select the same solvers.
        if (descra[1] == 1) {
            if (descra[2] == 0)
                solver = CompRow_UpperDiagSolve_float;
            else if (descra[2] == 1)
                solver = CompRow_UpperUnitSolve_float;
            else
                raiseGeneric("Bad descra[2]", kScscsmLocation);
        } else if (descra[1] == 2) {
            if (descra[2] == 0)
                solver = CompRow_LowerDiagSolve_float;
            else if (descra[2] == 1)
                solver = CompRow_LowerUnitSolve_float;
            else
                raiseGeneric("Bad descra[2]", kScscsmLocation);
        } else {
            raiseGeneric("Bad descra[1]", kScscsmLocation);
        }
    } else {
        raiseGeneric("Bad transa", kScscsmLocation);
    }
    // unitd is checked only inside the chosen solver, so a bad descriptor is reported ahead of a
    // bad unitd.
    solver(m, n, unitd, scaling, alpha, values, indices, starts, b, ldb, c, ldc);
}
