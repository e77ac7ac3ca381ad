#include "sparse/sparse_matrix.h"

#include <algorithm>
#include <utility>

using zr_sparse_detail::raiseGeneric;
using zr_sparse_detail::raiseIndexError;

namespace {

const char* const kCoordLocation = "File: coord_float routine: Coord_Mat_float::Coord_Mat_float";
const char* const kSetLocation = "File: comprow_float routine: CompRow_Mat_float::set";
const char* const kProductLocation = "File: comprow_float routine: CompRow_Mat_float::operator*";
const char* const kScsrmmLocation = "File: spmm routine: F77NAME(scsrmm)";

// Adds rows i and i + 1 to sum0 and sum1 (their entries starts[i] .. starts[i+2] - 1 in storage
// order, each term x[cols[p]] * values[p] in float). Each row's sum is one chain of dependent
// additions; with one row at a time the adder waits on the chain, so two rows run side by
// side for as long as both have entries, and the longer one ends alone. Every row's
// additions keep their order. The rest of the longer row is one loop whichever row it is:
// the end of each loop depends on the rows' lengths and is often mispredicted, so a loop for
// each row's rest, or an unrolled loop's odd remainder, cost more than they saved.
inline void addRowPair(const float* values, const int* cols, const int* starts, int i,
                       const float* x, float& sum0, float& sum1) {
    const int b0 = starts[i];
    const int b1 = starts[i + 1];
    const int e1 = starts[i + 2];
    const int length0 = b1 - b0;
    const int length1 = e1 - b1;
    const int common = std::min(length0, length1);
    const float* v0 = values + b0;
    const float* v1 = values + b1;
    const int* c0 = cols + b0;
    const int* c1 = cols + b1;
    // Locals, not the references, so that the sums stay in registers.
    float s0 = sum0;
    float s1 = sum1;
    for (int t = 0; t < common; ++t) {
        s0 += x[c0[t]] * v0[t];
        s1 += x[c1[t]] * v1[t];
    }
    const bool firstLonger = length0 > length1;
    const float* v = firstLonger ? v0 : v1;
    const int* c = firstLonger ? c0 : c1;
    const int end = firstLonger ? length0 : length1;
    float s = firstLonger ? s0 : s1;
    for (int t = common; t < end; ++t)
        s += x[c[t]] * v[t];
    sum0 = firstLonger ? s : s0;
    sum1 = firstLonger ? s1 : s;
}

// y[i] = sum over row i, in storage order, of values[p] * x[cols[p]], summed in float; with
// accumulate the sum goes on from y[i] instead of from 0.
void productKernel(int rows, const float* values, const int* cols, const int* starts,
                   const float* x, float* y, bool accumulate = false) {
    int i = 0;
    for (; i + 2 <= rows; i += 2) {
        float s0 = accumulate ? y[i] : 0.0f;
        float s1 = accumulate ? y[i + 1] : 0.0f;
        addRowPair(values, cols, starts, i, x, s0, s1);
        y[i] = s0;
        y[i + 1] = s1;
    }
    for (; i < rows; ++i) {
        float s = accumulate ? y[i] : 0.0f;
        const int end = starts[i + 1];
        for (int p = starts[i]; p < end; ++p)
            s += x[cols[p]] * values[p];
        y[i] = s;
    }
}

// The same for rows in two parts: each row's sum runs over its first part, then goes on
// over its second, the sum kept in y between two passes. A pass per part reads one run of
// entries at a time; both parts in one pass read two runs at once, which streams slower
// from memory.
void twoPartProductKernel(int rows, const float* values, const int* cols, const int* starts,
                          const int* rightStarts, const float* x, float* y) {
    productKernel(rows, values, cols, starts, x, y);
    productKernel(rows, values, cols, rightStarts, x, y, true);
}

}  // namespace

Coord_Mat_float::Coord_Mat_float(int M, int N, int E, const float* values_, const int* rowIndices_,
                                 const int* colIndices_, int indexBase_) {
    if (M < 0 || N < 0 || E < 0)
        raiseIndexError(kCoordLocation);
    for (int p = 0; p < E; ++p) {
        if (rowIndices_[p] < 0 || rowIndices_[p] >= M || colIndices_[p] < 0 || colIndices_[p] >= N)
            raiseIndexError(kCoordLocation);
    }
    values = MV_Vector_float(values_, static_cast<unsigned>(E));
    rowIndices = MV_Vector_int(rowIndices_, static_cast<unsigned>(E));
    colIndices = MV_Vector_int(colIndices_, static_cast<unsigned>(E));
    indexBase = indexBase_;
    nonzeros = E;
    dims[0] = M;
    dims[1] = N;
}

CompRow_Mat_float::CompRow_Mat_float(const Coord_Mat_float& C)
    : values(static_cast<unsigned>(C.nonzeroCount())),
      rowStarts(static_cast<unsigned>(C.dim(0)) + 1),
      colIndices(static_cast<unsigned>(C.nonzeroCount())),
      indexBase(C.base()),
      nonzeros(C.nonzeroCount()),
      dims{C.dim(0), C.dim(1)} {
    const int M = dims[0];
    const int E = nonzeros;
    MV_Vector_int tally(static_cast<unsigned>(M) + 1, 0);
    for (int p = 0; p < E; ++p)
        tally[C.rowIndex(p)] += 1;
    rowStarts[0] = 0;
    for (int i = 0; i < M; ++i)
        rowStarts[i + 1] = rowStarts[i] + tally[i];
    tally = rowStarts;
    for (int p = 0; p < E; ++p) {
        const int k = tally[C.rowIndex(p)]++;
        values[k] = C.value(p);
        colIndices[k] = C.colIndex(p);
    }
}

CompCol_Mat_float::CompCol_Mat_float(const CompRow_Mat_float& R)
    : values(static_cast<unsigned>(R.nonzeroCount())),
      rowIndices(static_cast<unsigned>(R.nonzeroCount())),
      colStarts(static_cast<unsigned>(R.dim(1)) + 1),
      indexBase(R.base()),
      nonzeros(R.nonzeroCount()),
      dims{R.dim(0), R.dim(1)} {
    const int M = dims[0];
    const int N = dims[1];
    const int E = nonzeros;
    MV_Vector_int tally(static_cast<unsigned>(N) + 1, 0);
    for (int p = 0; p < E; ++p)
        tally[R.colIndex(p)] += 1;
    colStarts[0] = 0;
    for (int j = 0; j < N; ++j)
        colStarts[j + 1] = colStarts[j] + tally[j];
    tally = colStarts;
    if (R.hasTwoParts()) {
        for (int r = 0; r < M; ++r) {
            for (int part = 0; part < 2; ++part) {
                const int first = part == 0 ? R.rowStart(r) : R.rightStart(r);
                const int end = part == 0 ? R.rowStart(r + 1) : R.rightStart(r + 1);
                for (int q = first; q < end; ++q) {
                    const int k = tally[R.colIndex(q)]++;
                    values[k] = R.value(q);
                    rowIndices[k] = r;
                }
            }
        }
        return;
    }
    int p = 0;
    for (int r = 1; r <= M; ++r) {
        for (; p < R.rowStart(r); ++p) {
            const int k = tally[R.colIndex(p)]++;
            values[k] = R.value(p);
            rowIndices[k] = r - 1;
        }
    }
}

CompRow_Mat_float CompRow_Mat_float::view(int M, int N, int nnz, float* values_, int* rowStarts_,
                                          int* colIndices_) {
    return CompRow_Mat_float(M, N, nnz,
                             MV_Vector_float::makeView(values_, static_cast<unsigned>(nnz), 1),
                             MV_Vector_int::makeView(rowStarts_, static_cast<unsigned>(M) + 1, 1),
                             MV_Vector_int::makeView(colIndices_, static_cast<unsigned>(nnz), 1));
}

CompRow_Mat_float CompRow_Mat_float::view(int M, int N, int nnz, float* values_, int* rowStarts_,
                                          int* colIndices_, int* rightStarts_) {
    return CompRow_Mat_float(
        M, N, nnz, MV_Vector_float::makeView(values_, static_cast<unsigned>(nnz), 1),
        MV_Vector_int::makeView(rowStarts_, static_cast<unsigned>(M) + 1, 1),
        MV_Vector_int::makeView(colIndices_, static_cast<unsigned>(nnz), 1),
        MV_Vector_int::makeView(rightStarts_, static_cast<unsigned>(M) + 1, 1));
}

CompRow_Mat_float::CompRow_Mat_float(int M, int N, int nnz, MV_Vector_float&& values_,
                                     MV_Vector_int&& rowStarts_, MV_Vector_int&& colIndices_,
                                     MV_Vector_int&& rightStarts_)
    : values(std::move(values_)),
      rowStarts(std::move(rowStarts_)),
      colIndices(std::move(colIndices_)),
      rightStarts(std::move(rightStarts_)),
      nonzeros(nnz),
      dims{M, N} {}

float& CompRow_Mat_float::set(int i, int j) {
    if (i < 0 || i >= dims[0])
        raiseIndexError(kSetLocation);
    for (int p = rowStarts[i]; p < rowStarts[i + 1]; ++p) {
        if (colIndices[p] == j)
            return values[p];
    }
    if (hasTwoParts()) {
        for (int p = rightStarts[i]; p < rightStarts[i + 1]; ++p) {
            if (colIndices[p] == j)
                return values[p];
        }
    }
    raiseGeneric("Array element not in sparse structure -- cannot assign.", kSetLocation);
}

MV_Vector_float CompRow_Mat_float::operator*(const MV_Vector_float& x) const {
    if (x.size() != static_cast<unsigned>(dims[1]))
        raiseGeneric("Error in CompRow Matvec -- incompatible dimensions.", kProductLocation);
    MV_Vector_float result(static_cast<unsigned>(dims[0]));
    if (hasTwoParts())
        twoPartProductKernel(dims[0], values.begin(), colIndices.begin(), rowStarts.begin(),
                             rightStarts.begin(), x.begin(), result.begin());
    else
        productKernel(dims[0], values.begin(), colIndices.begin(), rowStarts.begin(), x.begin(),
                      result.begin());
    return result;
}

void CompRow_Mat_float::multiply(const MV_Vector_float& x, MV_Vector_float& y) const {
    if (x.size() != static_cast<unsigned>(dims[1]))
        raiseGeneric("Error in CompRow Matvec -- incompatible dimensions.", kProductLocation);
    if (y.size() != static_cast<unsigned>(dims[0]))
        y.newsize(static_cast<unsigned>(dims[0]));
    if (hasTwoParts())
        twoPartProductKernel(dims[0], values.begin(), colIndices.begin(), rowStarts.begin(),
                             rightStarts.begin(), x.begin(), y.begin());
    else
        productKernel(dims[0], values.begin(), colIndices.begin(), rowStarts.begin(), x.begin(),
                      y.begin());
}

void scaleBlock(int m, int n, double beta, float* c, int ldc) {
    if (beta == 1.0)
        return;
    if (n == 1) {
        if (beta == 0.0) {
            for (int i = 0; i < m; ++i)
                c[i] = 0.0f;
        } else {
            for (int i = 0; i < m; ++i)
                c[i] = static_cast<float>(c[i] * beta);
        }
        return;
    }
    for (int l = 0; l < n; ++l) {
        float* column = c + static_cast<long>(ldc) * l;
        for (int i = 0; i < m; ++i)
            column[i] = beta == 0.0 ? 0.0f : static_cast<float>(column[i] * beta);
    }
}

void scsrmm(const int& transa, const int& m, const int& n, const int& k, const float& alpha,
            const int descra[], const float* values, const int* indices, const int* starts,
            const float* b, const int& ldb, const float& beta, float* c, const int& ldc,
            float* /*work*/, const int& /*workLength*/) {
    if (descra[0] != 0)
        raiseGeneric("Must have general matrix", kScsrmmLocation);
    const bool transposed = transa == 1 || transa == 2;
    // The transposed kernel writes C one element before c: scale that same block.
    scaleBlock(m, n, static_cast<double>(beta), transposed ? c - 1 : c, ldc);
    if (alpha == 0.0f)
        return;
    const int base = starts[0];
    const bool scaled = alpha != 1.0f;
    if (transposed) {
        // Row i of A scatters into the rows of op(A) * B that its column indices name.
        for (int l = 0; l < n; ++l) {
            const float* bl = b + static_cast<long>(ldb) * l;
            float* cl = c + static_cast<long>(ldc) * l - 1;
            for (int i = 0; i < k; ++i) {
                for (int p = starts[i]; p < starts[i + 1]; ++p) {
                    const float term = scaled ? alpha * bl[i] : bl[i];
                    cl[indices[p - base]] += term * values[p - base];
                }
            }
        }
        return;
    }
    for (int l = 0; l < n; ++l) {
        const float* bl = b + static_cast<long>(ldb) * l - 1;
        float* cl = c + static_cast<long>(ldc) * l;
        for (int i = 0; i < m; ++i) {
            for (int p = starts[i]; p < starts[i + 1]; ++p) {
                const float term = scaled ? alpha * bl[indices[p - base]] : bl[indices[p - base]];
                cl[i] += term * values[p - base];
            }
        }
    }
}

void sortByIndex(MV_Vector_int& keys, MV_Vector_float& values, int start, int count) {
    if (count < 2)
        return;
    int* key = keys.begin() + start;
    float* value = values.begin() + start;
    auto exchange = [&](int a, int b) {
        std::swap(key[a], key[b]);
        std::swap(value[a], value[b]);
    };

    // Quicksort down to ranges of at most four keys; the smaller side is taken at once and
    // the larger deferred, so the pending stack stays within log2(count) ranges.
    const int kSmall = 4;
    int pendingLo[64];
    int pendingHi[64];
    int pending = 0;
    int lo = 0;
    int hi = count - 1;
    for (;;) {
        if (hi - lo + 1 <= kSmall) {
            if (pending == 0)
                break;
            --pending;
            lo = pendingLo[pending];
            hi = pendingHi[pending];
            continue;
        }
        const int mid = lo + (hi - lo) / 2;
        if (key[mid] < key[lo])
            exchange(mid, lo);
        if (key[hi] < key[lo])
            exchange(hi, lo);
        if (key[hi] < key[mid])
            exchange(hi, mid);
        // key[lo] <= pivot <= key[hi] bound both scans below.
        exchange(mid, hi - 1);
        const int pivot = key[hi - 1];
        int i = lo;
        int j = hi - 1;
        for (;;) {
            while (key[++i] < pivot) {
            }
            while (key[--j] > pivot) {
            }
            if (i >= j)
                break;
            exchange(i, j);
        }
        exchange(i, hi - 1);
        if (i - lo < hi - i) {
            pendingLo[pending] = i + 1;
            pendingHi[pending] = hi;
            hi = i - 1;
        } else {
            pendingLo[pending] = lo;
            pendingHi[pending] = i - 1;
            lo = i + 1;
        }
        ++pending;
    }

    // The smallest key now lies among the first five; at the front it stops every
    // insertion below without a lower bound test.
    int smallest = 0;
    for (int i = 1; i < std::min(5, count); ++i) {
        if (key[i] < key[smallest])
            smallest = i;
    }
    exchange(0, smallest);
    for (int i = 2; i < count; ++i) {
        const int k = key[i];
        const float v = value[i];
        int j = i;
        for (; key[j - 1] > k; --j) {
            key[j] = key[j - 1];
            value[j] = value[j - 1];
        }
        key[j] = k;
        value[j] = v;
    }
}
