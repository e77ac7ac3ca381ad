// The incomplete-LU factor from compressed rows as it was first written: a fresh copy of the
// pattern split into sorted lower and upper columns, and a merge walk along the updated
// column for every update. The factor must match it bit for bit (the tests) and is timed
// against it (bench_sparse, bench_fluid_frame).
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "sparse/mv_vector.h"
#include "sparse/sparse_matrix.h"

// Both factors column by column, each column sorted by row; U's diagonal ends its column.
struct MergeWalkFactors {
    std::vector<float> lv, uv;
    std::vector<int> lr, ls, ur, us;
};

// Writes U's diagonal with its sign into report[0 .. n-1]; with factors, copies them out after
// the build, outside what a benchmark should time.
inline void mergeWalkFactor(const CompRow_Mat_float& A, std::vector<float>& report,
                            MergeWalkFactors* factors = nullptr) {
    const int n = A.dim(0);
    std::vector<int> ls(static_cast<size_t>(n) + 1, 0), us(static_cast<size_t>(n) + 1, 0);
    int lowerCount = 0, upperCount = 0;
    for (int j = 0; j < n; ++j)
        for (int p = A.rowStart(j); p < A.rowStart(j + 1); ++p)
            (A.colIndex(p) > j ? lowerCount : upperCount)++;
    MV_Vector_float lowerValues(static_cast<unsigned>(lowerCount));
    MV_Vector_int lowerRows(static_cast<unsigned>(lowerCount));
    MV_Vector_float upperValues(static_cast<unsigned>(upperCount));
    MV_Vector_int upperRows(static_cast<unsigned>(upperCount));
    for (int j = 0; j < n; ++j) {
        int& lowerEnd = ls[j + 1];
        int& upperEnd = us[j + 1];
        lowerEnd = ls[j];
        upperEnd = us[j];
        for (int p = A.rowStart(j); p < A.rowStart(j + 1); ++p) {
            const int r = A.colIndex(p);
            if (r > j) {
                lowerValues[lowerEnd] = A.value(p);
                lowerRows[lowerEnd++] = r;
            } else {
                upperValues[upperEnd] = A.value(p);
                upperRows[upperEnd++] = r;
            }
        }
    }
    for (int j = 0; j < n; ++j) {
        sortByIndex(lowerRows, lowerValues, ls[j], ls[j + 1] - ls[j]);
        sortByIndex(upperRows, upperValues, us[j], us[j + 1] - us[j]);
    }
    float* lv = lowerValues.begin();
    const int* lr = lowerRows.begin();
    float* uv = upperValues.begin();
    const int* ur = upperRows.begin();
    const double floor = static_cast<double>(1e-12f);
    for (int k = 0; k + 1 < n; ++k) {
        const double z = uv[us[k + 1] - 1];
        if (std::fabs(z) >= floor) {
            for (int p = ls[k]; p < ls[k + 1]; ++p)
                lv[p] = static_cast<float>(lv[p] / z);
        }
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
    for (int j = 0; j < n; ++j)
        report[j] = uv[us[j + 1] - 1];
    if (factors != nullptr) {
        factors->lv.assign(lv, lv + lowerCount);
        factors->lr.assign(lr, lr + lowerCount);
        factors->uv.assign(uv, uv + upperCount);
        factors->ur.assign(ur, ur + upperCount);
        factors->ls = std::move(ls);
        factors->us = std::move(us);
    }
}
