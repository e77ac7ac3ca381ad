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

    // Split the entries into the strict lower part and the rest, each column's two parts
    // sorted by row as they are filled. A column with a repeated row is filled again in its
    // own order and sorted by sortByIndex, whose order of equal rows is the factor's.
    int* lsw = lowerStarts.begin();
    int* usw = upperStarts.begin();
    lsw[0] = 0;
    usw[0] = 0;
    for (int j = 0; j < n; ++j) {
        const int end = A.start(j + 1);
        int lower = 0;
        for (int p = A.start(j); p < end; ++p)
            lower += A.row(p) > j;
        lsw[j + 1] = lsw[j] + lower;
        usw[j + 1] = usw[j] + (end - A.start(j) - lower);
    }
    lowerCount = lsw[n];
    upperCount = usw[n];
    lowerValues.newsize(static_cast<unsigned>(lowerCount));
    lowerRows.newsize(static_cast<unsigned>(lowerCount));
    upperValues.newsize(static_cast<unsigned>(upperCount));
    upperRows.newsize(static_cast<unsigned>(upperCount));
    float* lv = lowerValues.begin();
    int* lr = lowerRows.begin();
    const int* ls = lowerStarts.begin();
    float* uv = upperValues.begin();
    int* ur = upperRows.begin();
    const int* us = upperStarts.begin();
    // Inserts (row, value) into keys/values[start .. end - 1], sorted, at its place after any
    // equal row; true when an equal row was there.
    auto insert = [](int* keys, float* values, int start, int end, int row, float value) {
        int q = end;
        for (; q > start && keys[q - 1] > row; --q) {
            keys[q] = keys[q - 1];
            values[q] = values[q - 1];
        }
        keys[q] = row;
        values[q] = value;
        return q > start && keys[q - 1] == row;
    };
    for (int j = 0; j < n; ++j) {
        int lowerEnd = ls[j];
        int upperEnd = us[j];
        bool repeated = false;
        const int end = A.start(j + 1);
        for (int p = A.start(j); p < end; ++p) {
            const int r = A.row(p);
            if (r > j)
                repeated |= insert(lr, lv, ls[j], lowerEnd++, r, A.value(p));
            else
                repeated |= insert(ur, uv, us[j], upperEnd++, r, A.value(p));
        }
        if (repeated) {
            lowerEnd = ls[j];
            upperEnd = us[j];
            for (int p = A.start(j); p < end; ++p) {
                const int r = A.row(p);
                if (r > j) {
                    lv[lowerEnd] = A.value(p);
                    lr[lowerEnd++] = r;
                } else {
                    uv[upperEnd] = A.value(p);
                    ur[upperEnd++] = r;
                }
            }
            sortByIndex(lowerRows, lowerValues, ls[j], ls[j + 1] - ls[j]);
            sortByIndex(upperRows, upperValues, us[j], us[j + 1] - us[j]);
        }
        // Without its diagonal a column has no pivot to read.
        if (us[j + 1] == us[j] || ur[us[j + 1] - 1] != j)
            raiseIndexError(kBuildLocation);
    }

    // The entry each row of the column being updated stores (its first of that row, in U up
    // to the diagonal and in L below it), null where it has none: each update finds its
    // target at once instead of by a walk along the column.
    std::vector<float*> where(static_cast<size_t>(n), nullptr);
    float** at = where.data();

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
            at[lr[q]] = lv + q;
        for (int q = upperEnd - 1; q >= us[next]; --q)
            at[ur[q]] = uv + q;
        for (int j = us[next]; j < upperEnd - 1; ++j) {
            const double t = uv[j];
            const int r = ur[j];
            for (int p = ls[r]; p < ls[r + 1]; ++p) {
                float* target = at[lr[p]];
                if (target)
                    *target = static_cast<float>(*target - t * lv[p]);
            }
        }
        for (int q = us[next]; q < upperEnd; ++q)
            at[ur[q]] = nullptr;
        for (int q = ls[next]; q < lowerEnd; ++q)
            at[lr[q]] = nullptr;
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
