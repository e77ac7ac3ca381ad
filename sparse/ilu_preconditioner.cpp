#include "sparse/ilu_preconditioner.h"

#include <cmath>
#include <vector>

#include "sparse/triangular_solve.h"

using zr_sparse_detail::raiseIndexError;

namespace {

const char* const kBuildLocation =
    "File: ilupre_float routine: CompCol_ILU_float::CompCol_ILU_float";
const char* const kSolveLocation = "File: ilupre_float routine: CompCol_ILU_float::solve";

// Pivots below this magnitude do not scale their column of L. Compared as the float the
// matrix can hold, so a stored 1e-12 still counts as a usable pivot.
const double kPivotFloor = static_cast<double>(1e-12f);

// Column access to a compressed-column matrix, and to the transpose of a compressed-row one.
struct ColumnsOf {
    const CompCol_Mat_float& A;
    int start(int j) const { return A.colStart(j); }
    int row(int p) const { return A.rowIndex(p); }
    float value(int p) const { return A.value(p); }
};
struct ColumnsOfTranspose {
    const CompRow_Mat_float& R;
    int start(int j) const { return R.rowStart(j); }
    int row(int p) const { return R.colIndex(p); }
    float value(int p) const { return R.value(p); }
};

}  // namespace

CompCol_ILU_float::CompCol_ILU_float(const CompCol_Mat_float& A, std::vector<float>& pivotReport)
    : dims{A.dim(0), A.dim(1)} {
    factor(ColumnsOf{A}, pivotReport);
}

CompCol_ILU_float::CompCol_ILU_float(const CompRow_Mat_float& R, std::vector<float>& pivotReport)
    : dims{R.dim(1), R.dim(0)} {
    factor(ColumnsOfTranspose{R}, pivotReport);
}

template <class Columns>
void CompCol_ILU_float::factor(const Columns& A, std::vector<float>& pivotReport) {
    const int n = dims[0];
    // Every later step indexes columns by rows and reads a diagonal per column.
    if (dims[0] != dims[1] || pivotReport.size() < static_cast<size_t>(n) + 2)
        raiseIndexError(kBuildLocation);

    lowerStarts.newsize(static_cast<unsigned>(n) + 1);
    upperStarts.newsize(static_cast<unsigned>(n) + 1);

    // Split the entries into the strict lower part and the rest, noting the columns whose
    // rows are not already strictly ascending: only those need sorting (a strictly ascending
    // range is the one order any sort gives it).
    std::vector<unsigned char> unsorted(static_cast<size_t>(n), 0);
    int* lsw = lowerStarts.begin();
    int* usw = upperStarts.begin();
    lsw[0] = 0;
    usw[0] = 0;
    for (int j = 0; j < n; ++j) {
        const int end = A.start(j + 1);
        int lower = 0;
        int previous = -1;
        bool ascending = true;
        for (int p = A.start(j); p < end; ++p) {
            const int r = A.row(p);
            lower += r > j;
            ascending = ascending && r > previous;
            previous = r;
        }
        lsw[j + 1] = lsw[j] + lower;
        usw[j + 1] = usw[j] + (end - A.start(j) - lower);
        unsorted[static_cast<size_t>(j)] = !ascending;
    }
    lowerCount = lsw[n];
    upperCount = usw[n];
    lowerValues.newsize(static_cast<unsigned>(lowerCount));
    lowerRows.newsize(static_cast<unsigned>(lowerCount));
    upperValues.newsize(static_cast<unsigned>(upperCount));
    upperRows.newsize(static_cast<unsigned>(upperCount));
    {
        float* lvw = lowerValues.begin();
        int* lrw = lowerRows.begin();
        float* uvw = upperValues.begin();
        int* urw = upperRows.begin();
        for (int j = 0; j < n; ++j) {
            int lowerEnd = lsw[j];
            int upperEnd = usw[j];
            const int end = A.start(j + 1);
            for (int p = A.start(j); p < end; ++p) {
                const int r = A.row(p);
                if (r > j) {
                    lvw[lowerEnd] = A.value(p);
                    lrw[lowerEnd] = r;
                    ++lowerEnd;
                } else {
                    uvw[upperEnd] = A.value(p);
                    urw[upperEnd] = r;
                    ++upperEnd;
                }
            }
        }
    }
    for (int j = 0; j < n; ++j) {
        if (unsorted[static_cast<size_t>(j)]) {
            sortByIndex(lowerRows, lowerValues, lsw[j], lsw[j + 1] - lsw[j]);
            sortByIndex(upperRows, upperValues, usw[j], usw[j + 1] - usw[j]);
        }
        // Without its diagonal a column has no pivot to read.
        if (usw[j + 1] == usw[j] || upperRows[usw[j + 1] - 1] != j)
            raiseIndexError(kBuildLocation);
    }

    float* lv = lowerValues.begin();
    const int* lr = lowerRows.begin();
    const int* ls = lowerStarts.begin();
    float* uv = upperValues.begin();
    const int* ur = upperRows.begin();
    const int* us = upperStarts.begin();

    // Where each row of the column being updated is stored (its first entry of that row, in
    // U up to the diagonal and in L below it), -1 where it has none: each update finds its
    // target at once instead of by a walk along the column.
    std::vector<int> where(static_cast<size_t>(n), -1);
    int* at = where.data();

    for (int k = 0; k + 1 < n; ++k) {
        // Scale column k of L by its pivot.
        const double z = uv[us[k + 1] - 1];
        if (std::fabs(z) >= kPivotFloor) {
            for (int p = ls[k]; p < ls[k + 1]; ++p)
                lv[p] = static_cast<float>(lv[p] / z);
        }
        // Update column k + 1 with the earlier columns its upper entries couple it to,
        // touching stored positions only.
        const int next = k + 1;
        const int upperEnd = us[next + 1];
        const int lowerEnd = ls[next + 1];
        for (int q = lowerEnd - 1; q >= ls[next]; --q)
            at[lr[q]] = q;
        for (int q = upperEnd - 1; q >= us[next]; --q)
            at[ur[q]] = q;
        for (int j = us[next]; j < upperEnd - 1; ++j) {
            const double t = uv[j];
            const int r = ur[j];
            for (int p = ls[r]; p < ls[r + 1]; ++p) {
                const int row = lr[p];
                const int q = at[row];
                if (q < 0)
                    continue;
                if (row <= next)
                    uv[q] = static_cast<float>(uv[q] - t * lv[p]);
                else
                    lv[q] = static_cast<float>(lv[q] - t * lv[p]);
            }
        }
        for (int q = us[next]; q < upperEnd; ++q)
            at[ur[q]] = -1;
        for (int q = ls[next]; q < lowerEnd; ++q)
            at[lr[q]] = -1;
    }

    // Report the pivots so that the caller can find near-singular rows.
    float smallest = 1e37f;
    float largest = -1e37f;
    for (int j = 0; j < n; ++j) {
        const float d = uv[us[j + 1] - 1];
        pivotReport[j] = d;
        const float a = std::fabs(d);
        if (smallest >= a)
            smallest = a;
        if (!(largest > a))
            largest = a;
    }
    pivotReport[n] = smallest;
    pivotReport[n + 1] = largest;
}

void CompCol_ILU_float::solve(const MV_Vector_float& x, MV_Vector_float& y) const {
    const int M = static_cast<int>(x.size());
    // The factors' row indices address the work vector: its length must be the order.
    if (M != dims[0])
        raiseIndexError(kSolveLocation);
    if (y.size() != x.size())
        y.newsize(x.size());
    if (M == 0)
        return;
    const int transa = 0;
    const int one = 1;
    const float alpha = 1.0f;
    const float beta = 0.0f;
    const int lowerUnit[3] = {0, 1, 1};
    const int upperStored[3] = {0, 2, 0};
    const int noWork = 0;
    // The solver writes one element before its target pointer: &y[1] lands on y[0].
    scscsm(transa, M, one, one, nullptr, alpha, lowerUnit, lowerValues.begin(), lowerRows.begin(),
           lowerStarts.begin(), x.begin(), M, beta, y.begin() + 1, M, nullptr, noWork);
    scscsm(transa, M, one, one, nullptr, alpha, upperStored, upperValues.begin(), upperRows.begin(),
           upperStarts.begin(), y.begin(), M, beta, y.begin() + 1, M, nullptr, noWork);
}

MV_Vector_float CompCol_ILU_float::solve(const MV_Vector_float& x) const {
    MV_Vector_float y(x.size());
    solve(x, y);
    return y;
}
