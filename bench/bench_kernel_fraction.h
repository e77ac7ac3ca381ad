// The pressure solve's two memory-bound kernels, the product with the matrix and the
// preconditioner's two triangular solves, as a fraction of the bandwidth a triad reaches over
// the same number of bytes in the same run. Rounds alternate triad, product, triad, solves,
// and each fraction is the median of the rounds' ratios, so that a load change on a shared
// machine moves both sides of a ratio alike.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

// The triad is the reference: it must run in vector registers whatever the benchmark's
// optimisation level (GCC's -O2 leaves a loop that needs an aliasing check scalar, which made
// bench_sparse's triad about half as fast as bench_fluid_frame's). The flat kernels stand for
// the library's scalar loops and must stay scalar (at -O3 GCC turns them into vectors of
// single loads, slower than the loop itself).
#if defined(__GNUC__) && !defined(__clang__)
#define ZR_BENCH_VECTORISED __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#define ZR_BENCH_SCALAR __attribute__((optimize("no-tree-vectorize")))
#else
#define ZR_BENCH_VECTORISED
#define ZR_BENCH_SCALAR
#endif

#include "bench_median.h"
#include "sparse/ilu_preconditioner.h"
#include "sparse/mv_vector.h"
#include "sparse/sparse_matrix.h"

struct KernelFractions {
    double productBytes = 0.0;  // per product: values and column indices, row starts, x, y
    double solveBytes = 0.0;    // per solve: both factors' entries, starts, x and the result
    double productGBs = 0.0;    // medians
    double solveGBs = 0.0;
    double triadGBs = 0.0;  // the triad over the product's bytes
    double productFraction = 0.0;
    double solveFraction = 0.0;
    // What the same work reaches without its rows or columns, as a fraction of the same
    // triads: every stored entry's term x[c] * v summed into four sums (the product's loads
    // and arithmetic with no row ends), and every entry's update y[c] -= z v in storage order
    // (the solves' scatter with no column's pivot to wait for). Both give wrong results and
    // bound what a kernel that keeps each row's or column's order can reach on this core.
    double flatProductFraction = 0.0;
    double flatScatterFraction = 0.0;
};

namespace bench_kernel_detail {

// The thread's CPU time: on a machine with more runnable threads than cores, time spent
// waiting for a core does not count against either side of a ratio.
inline double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Calls f at least once and until two milliseconds of CPU time have passed; seconds per call.
template <class F>
double secondsPerCall(F&& f) {
    const double start = threadSeconds();
    int calls = 0;
    double elapsed = 0.0;
    do {
        f();
        ++calls;
        elapsed = threadSeconds() - start;
    } while (elapsed < 2e-3);
    return elapsed / calls;
}

// c = a + s b over arrays holding `bytes` between them (12 bytes an element).
class Triad {
public:
    explicit Triad(double bytes)
        : n(std::max<size_t>(1024, static_cast<size_t>(bytes / 12.0))),
          a(n, 1.0f),
          b(n, 2.0f),
          c(n, 0.0f) {}
    ZR_BENCH_VECTORISED void run() {
        float* cp = c.data();
        const float* ap = a.data();
        const float* bp = b.data();
        for (size_t i = 0; i < n; ++i)
            cp[i] = ap[i] + 0.5f * bp[i];
        asm volatile("" : : "r"(cp) : "memory");
    }
    double bytes() const { return 12.0 * static_cast<double>(n); }

private:
    size_t n;
    std::vector<float> a, b, c;
};

// The stored entries' ranges of A: one run, or the first parts' and the second parts'.
inline void entryRuns(const CompRow_Mat_float& A, int (&begin)[2], int (&end)[2]) {
    const int n = A.dim(0);
    begin[0] = A.rowStart(0);
    end[0] = A.rowStart(n);
    begin[1] = A.hasTwoParts() ? A.rightStart(0) : 0;
    end[1] = A.hasTwoParts() ? A.rightStart(n) : 0;
}

// Every entry's term, in four sums, rows ignored.
__attribute__((noinline)) ZR_BENCH_SCALAR inline float flatProduct(const CompRow_Mat_float& A,
                                                                   const float* x) {
    int begin[2], end[2];
    entryRuns(A, begin, end);
    const float* v = A.valueData();
    const int* c = A.colIndexData();
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int r = 0; r < 2; ++r) {
        int p = begin[r];
        for (; p + 4 <= end[r]; p += 4) {
            s0 += x[c[p]] * v[p];
            s1 += x[c[p + 1]] * v[p + 1];
            s2 += x[c[p + 2]] * v[p + 2];
            s3 += x[c[p + 3]] * v[p + 3];
        }
        for (; p < end[r]; ++p)
            s0 += x[c[p]] * v[p];
    }
    return (s0 + s1) + (s2 + s3);
}

// Every entry's update of y, columns ignored.
__attribute__((noinline)) ZR_BENCH_SCALAR inline void flatScatter(const CompRow_Mat_float& A,
                                                                  float z, float* y) {
    int begin[2], end[2];
    entryRuns(A, begin, end);
    const float* v = A.valueData();
    const int* c = A.colIndexData();
    for (int r = 0; r < 2; ++r)
        for (int p = begin[r]; p < end[r]; ++p)
            y[c[p]] -= z * v[p];
}

}  // namespace bench_kernel_detail

// rounds alternated measurements of A's product and M's solve against triads of their sizes.
inline KernelFractions measureKernelFractions(const CompRow_Mat_float& A,
                                              const CompCol_ILU_float& M, int rounds) {
    using namespace bench_kernel_detail;
    KernelFractions f;
    const double n = A.dim(0);
    const double entries = A.nonzeroCount();
    // Rows in two parts read two row starts a row.
    f.productBytes = entries * 8.0 + (A.hasTwoParts() ? 2.0 : 1.0) * (n + 1) * 4.0 + n * 8.0;
    // The same count for either layout of the factors: their entries (value and index), two
    // row starts a row, x read and the result written, each once. The vector between the two
    // solves is not counted again: the lower solve leaves it in place for the upper one, and
    // counting its write and its reread as well put the solves about 3 % too high at 97k.
    f.solveBytes = entries * 8.0 + 2.0 * (n + 1) * 4.0 + n * 8.0;
    Triad productTriad(f.productBytes);
    Triad solveTriad(f.solveBytes);
    MV_Vector_float x(static_cast<unsigned>(A.dim(1)), 1.0f), y(static_cast<unsigned>(A.dim(0)));
    MV_Vector_float z(static_cast<unsigned>(A.dim(0)));
    std::vector<double> product, solve, triad, productRatio, solveRatio, flatRatio, scatterRatio;
    std::vector<float> scattered(static_cast<size_t>(A.dim(0)), 1.0f);
    volatile float zStore = 1e-9f;
    const float zScale = zStore;
    volatile float sink = 0.0f;
    for (int r = 0; r < rounds; ++r) {
        const double tp = secondsPerCall([&] { productTriad.run(); });
        const double p = secondsPerCall([&] { A.multiply(x, y); });
        const double ts = secondsPerCall([&] { solveTriad.run(); });
        const double s = secondsPerCall([&] { M.solve(x, z); });
        product.push_back(f.productBytes / p);
        solve.push_back(f.solveBytes / s);
        triad.push_back(productTriad.bytes() / tp);
        productRatio.push_back((f.productBytes / p) / (productTriad.bytes() / tp));
        solveRatio.push_back((f.solveBytes / s) / (solveTriad.bytes() / ts));
        const double fp = secondsPerCall([&] { sink = flatProduct(A, x.begin()); });
        const double fs = secondsPerCall([&] { flatScatter(A, zScale, scattered.data()); });
        flatRatio.push_back((f.productBytes / fp) / (productTriad.bytes() / tp));
        scatterRatio.push_back((f.solveBytes / fs) / (solveTriad.bytes() / ts));
    }
    (void)sink;
    f.productGBs = RepetitionMedians::median(product) / 1e9;
    f.solveGBs = RepetitionMedians::median(solve) / 1e9;
    f.triadGBs = RepetitionMedians::median(triad) / 1e9;
    f.productFraction = RepetitionMedians::median(productRatio);
    f.solveFraction = RepetitionMedians::median(solveRatio);
    f.flatProductFraction = RepetitionMedians::median(flatRatio);
    f.flatScatterFraction = RepetitionMedians::median(scatterRatio);
    return f;
}
