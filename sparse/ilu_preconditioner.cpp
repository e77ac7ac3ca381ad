#include "sparse/ilu_preconditioner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Makes v hold n elements whose values are about to be overwritten, with room for a tenth
// more: a factor built again for a slightly larger matrix keeps its arrays, and one built
// for a much smaller one gives memory back. A growing vector would double instead.
template <class T>
void fitTo(std::vector<T>& v, size_t n) {
    const size_t want = n + n / 10;
    if (v.capacity() < n || v.capacity() > want + want / 2) {
        std::vector<T>().swap(v);
        v.reserve(want);
    }
    v.resize(n);
}

// The longest left part of a row whose order the shared layout can keep in its 8-bit offsets;
// a longer row (more than 255 neighbours below it) makes the factor copy the pattern.
constexpr int kMaxLeftPart = 255;

// Spare entries behind the shared layout's values (a power of two).
constexpr int kSpares = 64;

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
    factorRows(R, pivotReport);
}

void CompCol_ILU_float::refactor(const CompRow_Mat_float& R, std::vector<float>& pivotReport,
                                 bool sharePattern, std::vector<int>* workspace) {
    targetArray = workspace ? workspace : &ownTarget;
    if (workspace)
        std::vector<int>().swap(ownTarget);
    dims[0] = R.dim(1);
    dims[1] = R.dim(0);
    if (dims[0] != dims[1] || pivotReport.size() < static_cast<size_t>(dims[0]) + 2)
        raiseIndexError(kBuildLocation);
    if (sharePattern && analyseRows(R)) {
        shared = true;
        // The copied layout's arrays are not needed while the pattern is shared.
        std::vector<float>().swap(lowerValues);
        std::vector<int>().swap(lowerRows);
        std::vector<float>().swap(upperValues);
        std::vector<int>().swap(upperRows);
        std::vector<int>().swap(lowerStarts);
        std::vector<int>().swap(upperStarts);
        factorShared(R, pivotReport);
        return;
    }
    shared = false;
    twoParts = false;
    rowStarts = nullptr;
    rightStarts = nullptr;
    columns = nullptr;
    std::vector<float>().swap(values);
    std::vector<int>().swap(lowerBegin);
    std::vector<int>().swap(upperOrderStarts);
    std::vector<uint8_t>().swap(upperOrder);
    std::vector<int>().swap(ownTarget);
    factorRows(R, pivotReport);
}

void CompCol_ILU_float::factorRows(const CompRow_Mat_float& R, std::vector<float>& pivotReport) {
    if (!R.hasTwoParts()) {
        factor(ColumnsOfTranspose{R}, pivotReport);
        return;
    }
    // The copied layout reads each row in one run: join the two parts of every row first.
    const int n = R.dim(0);
    std::vector<int> starts(static_cast<size_t>(n) + 1);
    std::vector<int> cols;
    std::vector<float> vals;
    cols.reserve(static_cast<size_t>(R.nonzeroCount()));
    vals.reserve(static_cast<size_t>(R.nonzeroCount()));
    for (int i = 0; i < n; ++i) {
        starts[static_cast<size_t>(i)] = static_cast<int>(cols.size());
        for (int p = R.rowStart(i); p < R.rowStart(i + 1); ++p) {
            cols.push_back(R.colIndex(p));
            vals.push_back(R.value(p));
        }
        for (int p = R.rightStart(i); p < R.rightStart(i + 1); ++p) {
            cols.push_back(R.colIndex(p));
            vals.push_back(R.value(p));
        }
    }
    starts[static_cast<size_t>(n)] = static_cast<int>(cols.size());
    const CompRow_Mat_float joined = CompRow_Mat_float::view(
        n, R.dim(1), static_cast<int>(cols.size()), vals.data(), starts.data(), cols.data());
    factor(ColumnsOfTranspose{joined}, pivotReport);
}

bool CompCol_ILU_float::analyseRows(const CompRow_Mat_float& R) {
    const int n = dims[0];
    const int nnz = R.nonzeroCount();
    const int* rs = R.rowStartData();
    const int* ss = R.hasTwoParts() ? R.rightStartData() : nullptr;
    const int* col = R.colIndexData();
    twoParts = false;
    rightStarts = nullptr;
    if (n == 0)
        return false;
    // target marks the row that last held each column, to find a column held twice.
    std::vector<int>& target = *targetArray;
    fitTo(target, static_cast<size_t>(n));
    std::fill(target.begin(), target.end(), -1);
    int* mark = target.data();
    int* lb = nullptr;
    int* us = nullptr;
    if (ss) {
        // Rows in two parts give both the split and the left parts' starts: no arrays.
        std::vector<int>().swap(lowerBegin);
        std::vector<int>().swap(upperOrderStarts);
        if (rs[0] < 0 || ss[0] < 0 || rs[n] > nnz || ss[n] > nnz)
            return false;
    } else {
        fitTo(lowerBegin, static_cast<size_t>(n));
        fitTo(upperOrderStarts, static_cast<size_t>(n) + 1);
        lb = lowerBegin.data();
        us = upperOrderStarts.data();
        us[0] = 0;
    }
    for (int j = 0; j < n; ++j) {
        const int first = rs[j];
        const int end = rs[j + 1];
        if (first >= end || col[first] != j)
            return false;
        mark[j] = j;
        int p = first + 1;
        for (; p < end; ++p) {
            const int c = col[p];
            if (c >= j)
                break;
            if (c < 0 || mark[c] == j)
                return false;
            mark[c] = j;
        }
        // The left part's order is kept in 8-bit offsets.
        if (p - first - 1 > kMaxLeftPart)
            return false;
        int rightEnd = end;
        if (ss) {
            // The first part holds the diagonal and the left part only.
            if (p != end || ss[j] > ss[j + 1])
                return false;
            p = ss[j];
            rightEnd = ss[j + 1];
        } else {
            lb[j] = p;
            us[j + 1] = us[j] + (lb[j] - first - 1);
        }
        for (; p < rightEnd; ++p) {
            const int c = col[p];
            if (c <= j || c >= n || mark[c] == j)
                return false;
            mark[c] = j;
        }
    }
    twoParts = ss != nullptr;
    rightStarts = ss;
    // The entries left of each diagonal in increasing column order: the order in which the
    // factor's updates reach its column.
    const int leftEntries = ss ? rs[n] - rs[0] - n : us[n];
    fitTo(upperOrder, static_cast<size_t>(leftEntries));
    uint8_t* order = upperOrder.data();
    for (int j = 0; j < n; ++j) {
        const int orderStart = ss ? rs[j] - rs[0] - j : us[j];
        uint8_t* o = order + orderStart;
        const int* left = col + rs[j] + 1;
        const int count = ss ? rs[j + 1] - rs[j] - 1 : us[j + 1] - us[j];
        for (int k = 0; k < count; ++k) {
            const int c = left[k];
            int m = k;
            for (; m > 0 && left[o[m - 1]] > c; --m)
                o[m] = o[m - 1];
            o[m] = static_cast<uint8_t>(k);
        }
    }
    return true;
}

namespace {

// The parts of each row in the shared layout and where their values lie. Rows in one run
// keep their values apart from R's order: each row's diagonal and left part in one run,
// every row after the other, then each row's right part likewise, so that each triangular
// solve streams its own values (the value of R's entry p of row j is at p plus the row's
// offset for its part). Rows in two parts already lie so: their values keep R's places.
template <bool twoParts>
struct SharedRows {
    const int* rs;
    const int* ss;  // rows in two parts: the right parts' starts
    const int* lb;  // rows in one run: the first entry right of the diagonal
    const int* us;  // rows in one run: the left parts' starts in the order offsets
    int lowerBase;
    int upperEnd(int j) const { return twoParts ? rs[j + 1] : lb[j]; }
    int lowerBegin(int j) const { return twoParts ? ss[j] : lb[j]; }
    int lowerEnd(int j) const { return twoParts ? ss[j + 1] : rs[j + 1]; }
    int orderStart(int j) const { return twoParts ? rs[j] - rs[0] - j : us[j]; }
    int upper(int j) const { return twoParts ? 0 : j + us[j] - rs[j]; }
    int lower(int j) const { return twoParts ? 0 : lowerBase + rs[j] - j - us[j] - lb[j]; }
};

}  // namespace

void CompCol_ILU_float::factorShared(const CompRow_Mat_float& R, std::vector<float>& pivotReport) {
    if (twoParts)
        factorSharedIn<true>(R, pivotReport);
    else
        factorSharedIn<false>(R, pivotReport);
}

template <bool twoParts>
void CompCol_ILU_float::factorSharedIn(const CompRow_Mat_float& R,
                                       std::vector<float>& pivotReport) {
    const int n = dims[0];
    const int nnz = R.nonzeroCount();
    rowStarts = R.rowStartData();
    columns = R.colIndexData();
    const int* rs = rowStarts;
    const int* col = columns;
    const uint8_t* order = upperOrder.data();
    upperCount = twoParts ? rs[n] - rs[0] : upperOrderStarts[static_cast<size_t>(n)] + n;
    lowerCount = nnz - upperCount;
    const SharedRows<twoParts> at0{rs, rightStarts, lowerBegin.data(), upperOrderStarts.data(),
                                   upperCount};

    fitTo(values, static_cast<size_t>(nnz) + kSpares);
    float* v = values.data();
    const float* source = R.valueData();
    if (twoParts) {
        std::memcpy(v, source, sizeof(float) * static_cast<size_t>(nnz));
    } else {
        for (int j = 0; j < n; ++j) {
            const int split = at0.upperEnd(j);
            std::memcpy(v + rs[j] + at0.upper(j), source + rs[j],
                        sizeof(float) * static_cast<size_t>(split - rs[j]));
            std::memcpy(v + split + at0.lower(j), source + split,
                        sizeof(float) * static_cast<size_t>(rs[j + 1] - split));
        }
    }
    // Updates of a row the column being updated does not store land on a spare entry, so
    // that the update loop needs no test; rows spread over the spares, since updates queued
    // on one entry would wait for each other.
    float* spares = v + nnz;
    auto spareOf = [nnz](int row) { return nnz + (row & (kSpares - 1)); };
    std::fill(spares, spares + kSpares, 0.0f);
    int* at = targetArray->data();
    for (int i = 0; i < n; ++i)
        at[i] = spareOf(i);

    struct Range {
        int entry, begin, end, offset;
    };
    std::vector<Range> ranges(64);
    for (int k = 0; k + 1 < n; ++k) {
        // Scale column k of L by its pivot.
        const double z = v[rs[k] + at0.upper(k)];
        const int kEnd = at0.lowerEnd(k);
        if (std::fabs(z) >= kPivotFloor) {
            float* lk = v + at0.lower(k);
            for (int p = at0.lowerBegin(k); p < kEnd; ++p)
                lk[p] = static_cast<float>(lk[p] / z);
        }
        // Update column k + 1 with the earlier columns its upper entries couple it to, in
        // increasing row order, touching stored positions only.
        const int next = k + 1;
        const int first = rs[next];
        const int split = at0.upperEnd(next);
        const int lowerFirst = at0.lowerBegin(next);
        const int end = at0.lowerEnd(next);
        const int upperOffset = at0.upper(next);
        const int lowerOffset = at0.lower(next);
        for (int q = first; q < split; ++q)
            at[col[q]] = q + upperOffset;
        for (int q = lowerFirst; q < end; ++q)
            at[col[q]] = q + lowerOffset;
        // The columns to apply first, so that their ranges are read ahead of the updates.
        const int coupled = split - first - 1;
        if (static_cast<size_t>(coupled) > ranges.size())
            ranges.resize(static_cast<size_t>(coupled));
        const uint8_t* nextOrder = order + at0.orderStart(next);
        for (int u = 0; u < coupled; ++u) {
            const int j = first + 1 + nextOrder[u];
            const int r = col[j];
            const int b = at0.lowerBegin(r);
            const int e = at0.lowerEnd(r);
            const int offset = at0.lower(r);
            ranges[static_cast<size_t>(u)] = {j + upperOffset, b, e, offset};
            // The lower parts of the coupled columns lie far behind in a large matrix: ask
            // for all of them before the first update waits on one.
            __builtin_prefetch(v + b + offset);
            __builtin_prefetch(col + b);
            __builtin_prefetch(v + e - 1 + offset);
            __builtin_prefetch(col + e - 1);
        }
        for (int u = 0; u < coupled; ++u) {
            const Range& g = ranges[static_cast<size_t>(u)];
            const double t = v[g.entry];
            const float* lr = v + g.offset;
            for (int p = g.begin; p < g.end; ++p) {
                float* entry = v + at[col[p]];
                *entry = static_cast<float>(*entry - t * lr[p]);
            }
        }
        for (int q = first; q < split; ++q)
            at[col[q]] = spareOf(col[q]);
        for (int q = lowerFirst; q < end; ++q)
            at[col[q]] = spareOf(col[q]);
        std::fill(spares, spares + kSpares, 0.0f);
    }

    // Report the pivots so that the caller can find near-singular rows.
    float smallest = 1e37f;
    float largest = -1e37f;
    for (int j = 0; j < n; ++j) {
        const float d = v[rs[j] + at0.upper(j)];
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

template <bool twoParts>
void CompCol_ILU_float::solveSharedIn(float* y) const {
    const int n = dims[0];
    const int* rs = rowStarts;
    const int* col = columns;
    const float* v = values.data();
    const SharedRows<twoParts> at0{rs, rightStarts, lowerBegin.data(), upperOrderStarts.data(),
                                   upperCount};
    // L, unit diagonal, by columns forward: each solved component is pushed into the rows
    // below it.
    for (int i = 0; i < n; ++i) {
        const float z = y[i];
        const int end = at0.lowerEnd(i);
        const float* li = v + at0.lower(i);
        for (int p = at0.lowerBegin(i); p < end; ++p)
            y[col[p]] -= z * li[p];
    }
    // U by columns backward, its diagonal first in each column.
    for (int i = n - 1; i >= 0; --i) {
        const int d = rs[i];
        const float* ui = v + at0.upper(i);
        const float z = y[i] / ui[d];
        y[i] = z;
        const int end = at0.upperEnd(i);
        for (int p = d + 1; p < end; ++p)
            y[col[p]] -= z * ui[p];
    }
}

template <bool twoParts>
void CompCol_ILU_float::exportShared(ILU_SortedFactors& f) const {
    const int n = dims[0];
    const SharedRows<twoParts> at0{rowStarts, rightStarts, lowerBegin.data(),
                                   upperOrderStarts.data(), upperCount};
    f.lowerStarts.push_back(0);
    f.upperStarts.push_back(0);
    std::vector<std::pair<int, float>> lower;
    for (int j = 0; j < n; ++j) {
        const int first = rowStarts[j];
        const uint8_t* o = upperOrder.data() + at0.orderStart(j);
        for (int u = 0; u < at0.upperEnd(j) - first - 1; ++u) {
            const int q = first + 1 + o[u];
            f.upperRows.push_back(columns[q]);
            f.upperValues.push_back(values[static_cast<size_t>(q + at0.upper(j))]);
        }
        f.upperRows.push_back(j);
        f.upperValues.push_back(values[static_cast<size_t>(first + at0.upper(j))]);
        f.upperStarts.push_back(static_cast<int>(f.upperRows.size()));
        lower.clear();
        for (int p = at0.lowerBegin(j); p < at0.lowerEnd(j); ++p)
            lower.emplace_back(columns[p], values[static_cast<size_t>(p + at0.lower(j))]);
        std::sort(lower.begin(), lower.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& e : lower) {
            f.lowerRows.push_back(e.first);
            f.lowerValues.push_back(e.second);
        }
        f.lowerStarts.push_back(static_cast<int>(f.lowerRows.size()));
    }
}

ILU_SortedFactors CompCol_ILU_float::sortedFactors() const {
    ILU_SortedFactors f;
    if (!shared) {
        f.lowerStarts.assign(lowerStarts.begin(), lowerStarts.begin() + lowerStarts.size());
        f.upperStarts.assign(upperStarts.begin(), upperStarts.begin() + upperStarts.size());
        f.lowerRows.assign(lowerRows.begin(), lowerRows.begin() + lowerCount);
        f.lowerValues.assign(lowerValues.begin(), lowerValues.begin() + lowerCount);
        f.upperRows.assign(upperRows.begin(), upperRows.begin() + upperCount);
        f.upperValues.assign(upperValues.begin(), upperValues.begin() + upperCount);
        return f;
    }
    if (twoParts)
        exportShared<true>(f);
    else
        exportShared<false>(f);
    return f;
}

size_t CompCol_ILU_float::bytesHeld() const {
    if (shared) {
        return sizeof(float) * values.capacity() +
               sizeof(int) *
                   (lowerBegin.capacity() + upperOrderStarts.capacity() + ownTarget.capacity()) +
               sizeof(uint8_t) * upperOrder.capacity();
    }
    return sizeof(float) * (lowerValues.capacity() + upperValues.capacity()) +
           sizeof(int) * (lowerRows.capacity() + upperRows.capacity() + lowerStarts.capacity() +
                          upperStarts.capacity());
}

template <class Columns>
void CompCol_ILU_float::factor(const Columns& A, std::vector<float>& pivotReport) {
    const int n = dims[0];
    // Every later step indexes columns by rows and reads a diagonal per column.
    if (dims[0] != dims[1] || pivotReport.size() < static_cast<size_t>(n) + 2)
        raiseIndexError(kBuildLocation);

    fitTo(lowerStarts, static_cast<size_t>(n) + 1);
    fitTo(upperStarts, static_cast<size_t>(n) + 1);

    // Split the entries into the strict lower part and the rest, each column's two parts
    // sorted by row as they are filled. A column with a repeated row is filled again in its
    // own order and sorted by sortByIndex, whose order of equal rows is the factor's.
    int* lsw = lowerStarts.data();
    int* usw = upperStarts.data();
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
    fitTo(lowerValues, static_cast<size_t>(lowerCount));
    fitTo(lowerRows, static_cast<size_t>(lowerCount));
    fitTo(upperValues, static_cast<size_t>(upperCount));
    fitTo(upperRows, static_cast<size_t>(upperCount));
    float* lv = lowerValues.data();
    int* lr = lowerRows.data();
    const int* ls = lowerStarts.data();
    float* uv = upperValues.data();
    int* ur = upperRows.data();
    const int* us = upperStarts.data();
    // sortByIndex works on vector records: views of the arrays.
    MV_Vector_int lowerRowView = MV_Vector_int::makeView(lr, static_cast<unsigned>(lowerCount), 1);
    MV_Vector_float lowerValueView =
        MV_Vector_float::makeView(lv, static_cast<unsigned>(lowerCount), 1);
    MV_Vector_int upperRowView = MV_Vector_int::makeView(ur, static_cast<unsigned>(upperCount), 1);
    MV_Vector_float upperValueView =
        MV_Vector_float::makeView(uv, static_cast<unsigned>(upperCount), 1);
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
            sortByIndex(lowerRowView, lowerValueView, ls[j], ls[j + 1] - ls[j]);
            sortByIndex(upperRowView, upperValueView, us[j], us[j + 1] - us[j]);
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
    if (shared) {
        if (y.begin() != x.begin())
            std::memmove(y.begin(), x.begin(), sizeof(float) * static_cast<size_t>(M));
        if (twoParts)
            solveSharedIn<true>(y.begin());
        else
            solveSharedIn<false>(y.begin());
        return;
    }
    const int transa = 0;
    const int one = 1;
    const float alpha = 1.0f;
    const float beta = 0.0f;
    const int lowerUnit[3] = {0, 1, 1};
    const int upperStored[3] = {0, 2, 0};
    const int noWork = 0;
    // The solver writes one element before its target pointer: &y[1] lands on y[0].
    scscsm(transa, M, one, one, nullptr, alpha, lowerUnit, lowerValues.data(), lowerRows.data(),
           lowerStarts.data(), x.begin(), M, beta, y.begin() + 1, M, nullptr, noWork);
    scscsm(transa, M, one, one, nullptr, alpha, upperStored, upperValues.data(), upperRows.data(),
           upperStarts.data(), y.begin(), M, beta, y.begin() + 1, M, nullptr, noWork);
}

MV_Vector_float CompCol_ILU_float::solve(const MV_Vector_float& x) const {
    MV_Vector_float y(x.size());
    solve(x, y);
    return y;
}
