#include "sparse/ilu_preconditioner.h"

#include <cmath>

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

    // Split the entries into the strict lower part and the rest.
    for (int j = 0; j < n; ++j) {
        for (int p = A.start(j); p < A.start(j + 1); ++p) {
            if (A.row(p) > j)
                ++lowerCount;
            else
                ++upperCount;
        }
    }
    lowerValues.newsize(static_cast<unsigned>(lowerCount));
    lowerRows.newsize(static_cast<unsigned>(lowerCount));
    upperValues.newsize(static_cast<unsigned>(upperCount));
    upperRows.newsize(static_cast<unsigned>(upperCount));
    lowerStarts[0] = 0;
    upperStarts[0] = 0;
    for (int j = 0; j < n; ++j) {
        int& lowerEnd = lowerStarts[j + 1];
        int& upperEnd = upperStarts[j + 1];
        lowerEnd = lowerStarts[j];
        upperEnd = upperStarts[j];
        for (int p = A.start(j); p < A.start(j + 1); ++p) {
            const int r = A.row(p);
            if (r > j) {
                lowerValues[lowerEnd] = A.value(p);
                lowerRows[lowerEnd] = r;
                ++lowerEnd;
            } else {
                upperValues[upperEnd] = A.value(p);
                upperRows[upperEnd] = r;
                ++upperEnd;
            }
        }
    }
    for (int j = 0; j < n; ++j) {
        sortByIndex(lowerRows, lowerValues, lowerStarts[j], lowerStarts[j + 1] - lowerStarts[j]);
        sortByIndex(upperRows, upperValues, upperStarts[j], upperStarts[j + 1] - upperStarts[j]);
        // Without its diagonal a column has no pivot to read.
        if (upperStarts[j + 1] == upperStarts[j] || upperRows[upperStarts[j + 1] - 1] != j)
            raiseIndexError(kBuildLocation);
    }

    float* lv = lowerValues.begin();
    const int* lr = lowerRows.begin();
    const int* ls = lowerStarts.begin();
    float* uv = upperValues.begin();
    const int* ur = upperRows.begin();
    const int* us = upperStarts.begin();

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
        for (int j = us[next]; j < upperEnd - 1; ++j) {
            const double t = uv[j];
            const int r = ur[j];
            int u = j + 1;
            int l = ls[next];
            for (int p = ls[r]; p < ls[r + 1]; ++p) {
                const int row = lr[p];
                if (row <= next) {
                    while (u < upperEnd && ur[u] < row)
                        ++u;
                    if (u < upperEnd && ur[u] == row)
                        uv[u] = static_cast<float>(uv[u] - t * lv[p]);
                } else {
                    while (l < lowerEnd && lr[l] < row)
                        ++l;
                    if (l < lowerEnd && lr[l] == row)
                        lv[l] = static_cast<float>(lv[l] - t * lv[p]);
                }
            }
        }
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
