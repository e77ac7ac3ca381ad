// Pressure-solve kernels on pressure-like matrices of a k^3 particle lattice, each beside
// the same operation in Eigen (when it is installed). After the runs a table prints the
// ratios ours / Eigen, the product's bandwidth and the solves' iterations and residuals.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_kernel_fraction.h"
#include "bench_median.h"
#include "sparse/conjugate_gradient.h"
#include "sparse/ilu_preconditioner.h"
#include "sparse/mv_vector.h"
#include "sparse/sparse_matrix.h"
#include "sparse/tests/merge_walk_factor.h"

#ifdef ZR_HAVE_EIGEN
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#endif

namespace {

// Lattice edges, so the systems have k^3 rows: 1000, 10648, 32768, 97336 and 250047. printRatios
// builds the names it looks up from this same array, so a new size reaches the run and these
// tables together.
const int kSizes[] = {10, 22, 32, 46, 63};
const double kTolerance = 1e-6;
const int kIterationCap = 1000;

// One pressure system: the fluid's weight w(r) = (re/r)^2 - 1 within re = 2.1 l0 between
// jittered lattice particles; a free-surface shell around the cube is pinned to zero and
// only adds to the diagonal, so -A is positive definite.
struct Problem {
    // k is the cube's edge in particles and n = k^3 the number of unknowns; the pinned shell has
    // no rows.
    int k = 0;
    // Coordinate triples in the order of assembly: each row's diagonal, then its lower pairs with
    // their mirrored entries, so they are not sorted by row.
    int n = 0;
    std::vector<int> rows;
    std::vector<int> cols;
    std::vector<float> values;
    std::unique_ptr<Coord_Mat_float> coord;
    std::unique_ptr<CompRow_Mat_float> csr;
    std::unique_ptr<CompCol_Mat_float> csc;
    std::vector<float> report;
    std::unique_ptr<CompCol_ILU_float> ilu;
    // The same rows in two parts, as the fluid keeps them: every row's diagonal and left part
    // in one run, the right parts in another; and the factor that shares their pattern.
    std::vector<int> splitStarts, splitRightStarts, splitColumns;
    // twoParts is built from raw pointers into these split arrays. Moving a Problem keeps the
    // vectors' buffers where they are, but resizing or refilling them after the build would leave
    // the view pointing at old memory.
    std::vector<float> splitValues;
    std::unique_ptr<CompRow_Mat_float> twoParts;
    std::unique_ptr<CompCol_ILU_float> sharedIlu;
    MV_Vector_float b;
#ifdef ZR_HAVE_EIGEN
    std::vector<Eigen::Triplet<float>> triplets;
    Eigen::SparseMatrix<float, Eigen::RowMajor> eA;
    Eigen::SparseMatrix<float> eNegA;
    Eigen::SparseMatrix<float> eL;
    Eigen::SparseMatrix<float> eU;
    Eigen::VectorXf eb;
#endif
};

// Builds everything a benchmark of one size needs, outside any timed loop: the jittered lattice,
// the assembled matrix in its several layouts, both factors, the right-hand side and the Eigen
// copies. The steps build on one another: csr comes from coord, csc and the split rows from csr,
// and the Eigen triangles from ilu.
Problem buildProblem(int k) {
    Problem p;
    p.k = k;
    p.n = k * k * k;
    const double l0 = 1.0;
    const double re = 2.1 * l0;
    // The seed depends on k alone, so repeated runs of one build time the same matrix. The
    // right-hand side draws from the same generator later, so an extra draw here changes b as
    // well.
    std::mt19937 gen(12345u + static_cast<unsigned>(k));
    std::uniform_real_distribution<double> jitter(-0.05 * l0, 0.05 * l0);
    // Positions of a (k + 4)^3 lattice; the two outer layers form the pinned shell.
    const int m = k + 4;
    // Three doubles per lattice point with x running fastest. For k = 10, m is 14: 2744 points, of
    // which the inner 1000 become rows.
    std::vector<double> pos(static_cast<size_t>(m) * m * m * 3);
    for (size_t i = 0; i < pos.size(); i += 3) {
        const size_t cell = i / 3;
        pos[i] = static_cast<double>(cell % m) * l0 + jitter(gen);
        pos[i + 1] = static_cast<double>((cell / m) % m) * l0 + jitter(gen);
        pos[i + 2] = static_cast<double>(cell / (static_cast<size_t>(m) * m)) * l0 + jitter(gen);
    }
    // Rows exist for lattice coordinates 2 to k + 1 on each axis; coordinates 0, 1, k + 2 and k +
    // 3 are shell.
    auto inside = [k](int x, int y, int z) {
        return x >= 2 && y >= 2 && z >= 2 && x < k + 2 && y < k + 2 && z < k + 2;
    };
    // Valid for inside points only. For k = 10, (2, 2, 2) is row 0, (3, 2, 2) row 1, (2, 3, 2) row
    // 10, (2, 2, 3) row 100 and (11, 11, 11) row 999.
    auto row = [k](int x, int y, int z) { return ((z - 2) * k + (y - 2)) * k + (x - 2); };
    auto add = [&p](int i, int j, float w) {
        p.rows.push_back(i);
        p.cols.push_back(j);
        p.values.push_back(w);
    };
    // Pairs are assembled from half neighbour lists, as the fluid does.
    for (int z = 2; z < k + 2; ++z)
        for (int y = 2; y < k + 2; ++y)
            for (int x = 2; x < k + 2; ++x) {
                const int i = row(x, y, z);
                // The index must follow the layout pos was filled in, (z * m + y) * m + x, over
                // the whole lattice of edge m and not over the k^3 rows.
                const double* pi = &pos[(static_cast<size_t>(z * m + y) * m + x) * 3];
                double diagonal = 0.0;
                std::vector<std::pair<int, float>> lower;
                // Two steps each way are enough: points three apart on an axis stay at least 2.9
                // apart after the jitter, beyond re = 2.1. The shell is two layers thick for the
                // same reason, so X, Y and Z stay within 0 to k + 3 and pos is never read outside
                // its bounds.
                for (int dz = -2; dz <= 2; ++dz)
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) {
                            if (dx == 0 && dy == 0 && dz == 0)
                                continue;
                            const int X = x + dx, Y = y + dy, Z = z + dz;
                            const double* pj = &pos[(static_cast<size_t>(Z * m + Y) * m + X) * 3];
                            const double r2 = (pi[0] - pj[0]) * (pi[0] - pj[0]) +
                                              (pi[1] - pj[1]) * (pi[1] - pj[1]) +
                                              (pi[2] - pj[2]) * (pi[2] - pj[2]);
                            // The cut keeps each weight positive. Without jitter, a neighbour at
                            // distance 1 weighs 4.41 - 1 = 3.41 and one at distance 2 weighs 4.41
                            // / 4 - 1 = 0.1025.
                            if (r2 >= re * re)
                                continue;
                            const float w = static_cast<float>(re * re / r2 - 1.0);
                            // The diagonal takes every neighbour, shell points included, while
                            // only inside neighbours get an entry of their own. Rows near the
                            // cube's faces therefore have a diagonal larger in size than the sum
                            // of their other entries, which keeps the system from being singular.
                            diagonal -= w;
                            // Each inside pair is met from both of its ends; keeping it only at
                            // the higher row stores it once.
                            if (inside(X, Y, Z) && row(X, Y, Z) < i)
                                lower.emplace_back(row(X, Y, Z), w);
                        }
                add(i, i, static_cast<float>(diagonal));
                // Both mirrored entries take the same float, so the matrix is exactly symmetric
                // and no (row, column) pair occurs twice.
                for (const auto& [j, w] : lower) {
                    add(i, j, w);
                    add(j, i, w);
                }
            }
    // One entry per diagonal and two per inside pair.
    const int E = static_cast<int>(p.values.size());
    p.coord = std::make_unique<Coord_Mat_float>(p.n, p.n, E, p.values.data(), p.rows.data(),
                                                p.cols.data(), 0);
    p.csr = std::make_unique<CompRow_Mat_float>(*p.coord);
    p.csc = std::make_unique<CompCol_Mat_float>(*p.csr);
    p.report.resize(static_cast<size_t>(p.n) + 2);
    // The factor as the fluid keeps it, in the matrix's own rows.
    p.ilu = std::make_unique<CompCol_ILU_float>();
    p.ilu->refactor(*p.csr, p.report);
    {
        // Splits each csr row at its diagonal into two runs of one shared array. For a full 2 x 2
        // matrix the columns become 0 | 0 1 | 1, with splitStarts = 0, 1, 3 and splitRightStarts =
        // 3, 4, 4; the second row's right part is empty.
        const CompRow_Mat_float& R = *p.csr;
        p.splitStarts.assign(static_cast<size_t>(p.n) + 1, 0);
        p.splitRightStarts.assign(static_cast<size_t>(p.n) + 1, 0);
        // Pass 0 appends each row's columns up to the diagonal, pass 1 those beyond it. The right
        // starts are offsets into the same arrays, so they begin where the first pass ended and
        // not at zero.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                p.splitRightStarts[0] = static_cast<int>(p.splitColumns.size());
            for (int i = 0; i < p.n; ++i) {
                for (int q = R.rowStart(i); q < R.rowStart(i + 1); ++q) {
                    // Exactly one pass accepts an entry, so the split arrays end with as many
                    // entries as csr, the count handed to the view below. Within each part the
                    // order of the csr row is kept.
                    if ((R.colIndex(q) > i) == (pass == 1)) {
                        p.splitColumns.push_back(R.colIndex(q));
                        p.splitValues.push_back(R.value(q));
                    }
                }
                (pass == 0 ? p.splitStarts : p.splitRightStarts)[static_cast<size_t>(i) + 1] =
                    static_cast<int>(p.splitColumns.size());
            }
        }
        // The pointers are taken only after the last push_back, since growth could still have
        // moved the arrays.
        p.twoParts = std::make_unique<CompRow_Mat_float>(CompRow_Mat_float::view(
            p.n, p.n, R.nonzeroCount(), p.splitValues.data(), p.splitStarts.data(),
            p.splitColumns.data(), p.splitRightStarts.data()));
        p.sharedIlu = std::make_unique<CompCol_ILU_float>();
        std::vector<float> report(static_cast<size_t>(p.n) + 2);
        // The last argument asks the factor to share the rows' pattern. sharesPattern() tells
        // whether it did; if not, a line goes to stderr and the runs go on, so look for it before
        // reading the shared figures.
        p.sharedIlu->refactor(*p.twoParts, report, true);
        if (!p.sharedIlu->sharesPattern())
            std::fprintf(stderr, "k=%d: the two-part rows do not share their pattern\n", k);
    }
    // A density-deviation-like source: smooth with some noise.
    p.b = MV_Vector_float(static_cast<unsigned>(p.n));
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    // The sine has a period of about 126 rows, with noise of up to 0.1 on top.
    for (int i = 0; i < p.n; ++i)
        p.b(i) = std::sin(0.05f * static_cast<float>(i)) + noise(gen);
#ifdef ZR_HAVE_EIGEN
    // Eigen gets the same triples as the Coord matrix, so both conversions start from equal,
    // unsorted input.
    p.triplets.reserve(p.values.size());
    for (int e = 0; e < E; ++e)
        p.triplets.emplace_back(p.rows[e], p.cols[e], p.values[e]);
    p.eA.resize(p.n, p.n);
    p.eA.setFromTriplets(p.triplets.begin(), p.triplets.end());
    // A has a negative diagonal, and Eigen's Cholesky factor and conjugate gradient need a
    // positive definite matrix, so they are given -A.
    p.eNegA = -p.eA;
    std::vector<Eigen::Triplet<float>> lt, ut;
    // Our own factor is copied into Eigen's triangles, so the precondition stage compares the
    // triangular solves alone and not two different factors.
    const ILU_SortedFactors f = p.ilu->sortedFactors();
    for (int j = 0; j < p.n; ++j) {
        for (int q = f.lowerStarts[j]; q < f.lowerStarts[j + 1]; ++q)
            lt.emplace_back(f.lowerRows[q], j, f.lowerValues[q]);
        for (int q = f.upperStarts[j]; q < f.upperStarts[j + 1]; ++q)
            ut.emplace_back(f.upperRows[q], j, f.upperValues[q]);
    }
    p.eL.resize(p.n, p.n);
    p.eL.setFromTriplets(lt.begin(), lt.end());
    p.eU.resize(p.n, p.n);
    p.eU.setFromTriplets(ut.begin(), ut.end());
    p.eb = Eigen::Map<const Eigen::VectorXf>(p.b.begin(), p.n);
#endif
    return p;
}

// Builds a size on first use and keeps it until the process ends. The benchmarks call it before
// their timed loop, so the build is not measured. The entries sit behind pointers in a map, so a
// returned reference stays valid when other sizes are added.
Problem& problem(int k) {
    static std::map<int, std::unique_ptr<Problem>> cache;
    auto& slot = cache[k];
    if (!slot)
        slot = std::make_unique<Problem>(buildProblem(k));
    return *slot;
}

// Relative residual |b - A x| / |b| in double.
double trueResidual(const Problem& p, const float* x) {
    // Computed afresh from the matrix, independent of what a solver reports about itself. It also
    // fits Eigen's result: -A x = -b has the same x as A x = b.
    double rr = 0.0, bb = 0.0;
    for (int i = 0; i < p.n; ++i) {
        double s = 0.0;
        for (int q = p.csr->rowStart(i); q < p.csr->rowStart(i + 1); ++q)
            s += static_cast<double>(p.csr->value(q)) * x[p.csr->colIndex(q)];
        const double r = p.b(i) - s;
        rr += r * r;
        bb += static_cast<double>(p.b(i)) * p.b(i);
    }
    return std::sqrt(rr / bb);
}

// Eight bytes per entry are a float and an int. With 1000 rows and 30000 entries this gives 240000
// + 4004 + 8000 = 252004 bytes.
double productBytes(const Problem& p) {
    // values and column indices, row starts, x read once, y written.
    return static_cast<double>(p.csr->nonzeroCount()) * 8.0 + (p.n + 1) * 4.0 + p.n * 8.0;
}

double solveBytes(const Problem& p) {
    // Both factors' values and row indices and their column starts, x read and z written, each
    // once (the lower solve leaves z in place for the upper one), as bench_kernel_fraction.h
    // counts them.
    const double entries = p.ilu->lowerEntryCount() + p.ilu->upperEntryCount();
    return entries * 8.0 + 2.0 * (p.n + 1) * 4.0 + p.n * 8.0;
}

// The matrix is constructed and destroyed within each iteration, so allocating and freeing its
// arrays counts, as it does in the Eigen counterpart.
void BM_Convert_Ours(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CompRow_Mat_float csr(*p.coord);
        benchmark::DoNotOptimize(csr.rowStart(p.n));
    }
}

// Starts from the compressed rows and not from the triples, so it times only the change from rows
// to columns.
void BM_ToColumns_Ours(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CompCol_Mat_float csc(*p.csr);
        benchmark::DoNotOptimize(csc.colStart(p.n));
    }
}

void BM_Product_Ours(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    MV_Vector_float x(static_cast<unsigned>(p.n), 1.0f), y(static_cast<unsigned>(p.n));
    for (auto _ : state) {
        // The product writes into a y allocated before the loop, so no allocation of the result
        // vector is timed. The clobber after it makes the compiler treat the writes to y as
        // needed.
        p.csr->multiply(x, y);
        benchmark::DoNotOptimize(y.begin());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * productBytes(p)));
}

// Builds a new factor object from the columns in every iteration, so its construction and
// destruction are part of the time, unlike in the refactor benchmarks below.
void BM_IluBuild_Ours(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    std::vector<float> report(static_cast<size_t>(p.n) + 2);
    for (auto _ : state) {
        CompCol_ILU_float ilu(*p.csc, report);
        benchmark::DoNotOptimize(report.data());
    }
}

// The factor from the compressed rows, as the fluid's pressure solve builds it: again in
// the arrays of the last build.
void BM_IluFromRows_Ours(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    std::vector<float> report(static_cast<size_t>(p.n) + 2);
    CompCol_ILU_float ilu;
    // This first build runs before the loop, so setting up the factor's arrays is not timed.
    ilu.refactor(*p.csr, report);
    for (auto _ : state) {
        ilu.refactor(*p.csr, report);
        benchmark::DoNotOptimize(report.data());
    }
    state.counters["rows"] = p.n;
}

// The same factor over the rows in two parts, sharing their pattern.
void BM_IluFromRows_Shared(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    std::vector<float> report(static_cast<size_t>(p.n) + 2);
    CompCol_ILU_float ilu;
    // As above, an untimed first build; the same flag must be passed in the loop to measure the
    // shared form.
    ilu.refactor(*p.twoParts, report, true);
    for (auto _ : state) {
        ilu.refactor(*p.twoParts, report, true);
        benchmark::DoNotOptimize(report.data());
    }
    state.counters["rows"] = p.n;
}

// The reference for the row-wise build: it factors the same csr rows, and printRatios divides its
// time by that of refactor to get the speed-up.
void BM_IluFromRows_MergeWalk(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    std::vector<float> report(static_cast<size_t>(p.n) + 2);
    for (auto _ : state) {
        mergeWalkFactor(*p.csr, report);
        benchmark::DoNotOptimize(report.data());
    }
    state.counters["rows"] = p.n;
}

// The shared factor over the two-part rows and the merge walk, timed in turn within every
// iteration on thread CPU time: a shared, loaded machine moves both sides alike, and the
// median of the per-pair ratios is the speed-up.
void BM_IluRowsAlternated(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    std::vector<float> report(static_cast<size_t>(p.n) + 2);
    std::vector<float> walkReport(static_cast<size_t>(p.n) + 2);
    CompCol_ILU_float ilu;
    ilu.refactor(*p.twoParts, report, true);
    std::vector<double> shared, walk, ratio;
    for (auto _ : state) {
        // Each side is bracketed by its own clock readings. The benchmark's own time covers both
        // sides together, so only the counters below are of use for comparing them.
        double t0 = bench_kernel_detail::threadSeconds();
        mergeWalkFactor(*p.csr, walkReport);
        const double w = bench_kernel_detail::threadSeconds() - t0;
        t0 = bench_kernel_detail::threadSeconds();
        ilu.refactor(*p.twoParts, report, true);
        const double s = bench_kernel_detail::threadSeconds() - t0;
        benchmark::DoNotOptimize(report.data());
        benchmark::DoNotOptimize(walkReport.data());
        walk.push_back(w);
        shared.push_back(s);
        // Above 1 the shared factor is faster: 30 ms for the walk against 10 ms gives 3. A
        // slowdown that hits both halves of a pair cancels out here, which it would not do in a
        // ratio of two separate medians.
        ratio.push_back(w / s);
    }
    const double rows = static_cast<double>(p.n);
    state.counters["shared_ns_per_row"] = RepetitionMedians::median(shared) * 1e9 / rows;
    state.counters["walk_ns_per_row"] = RepetitionMedians::median(walk) * 1e9 / rows;
    state.counters["speed_up"] = RepetitionMedians::median(ratio);
}

// The product and the preconditioner's solves against triads over as many bytes, alternated.
void BM_KernelFractions(benchmark::State& state) {
    // The measuring happens inside measureKernelFractions, so the time reported for this benchmark
    // means little. Each pass overwrites f; it is registered with one iteration and the counters
    // carry the result.
    Problem& p = problem(static_cast<int>(state.range(0)));
    KernelFractions f;
    for (auto _ : state)
        f = measureKernelFractions(*p.csr, *p.ilu, 15);
    state.counters["product_fraction"] = f.productFraction;
    state.counters["solve_fraction"] = f.solveFraction;
    state.counters["product_GBs"] = f.productGBs;
    state.counters["solve_GBs"] = f.solveGBs;
    state.counters["triad_GBs"] = f.triadGBs;
}

// The same over the two-part rows and the factor that shares their pattern.
void BM_KernelFractionsTwoParts(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    KernelFractions f;
    for (auto _ : state)
        f = measureKernelFractions(*p.twoParts, *p.sharedIlu, 15);
    state.counters["product_fraction"] = f.productFraction;
    state.counters["solve_fraction"] = f.solveFraction;
    // The two flat fractions exist only in this variant; printRatios shows them in brackets beside
    // the fractions of the real kernels.
    state.counters["flat_product_fraction"] = f.flatProductFraction;
    state.counters["flat_scatter_fraction"] = f.flatScatterFraction;
    state.counters["product_GBs"] = f.productGBs;
    state.counters["solve_GBs"] = f.solveGBs;
    state.counters["triad_GBs"] = f.triadGBs;
}

// The two-part rows against the rows in one run in the same process: rounds alternate the
// one-run product, the two-part one, the copied factor's solves and the shared factor's, and
// each ratio (two parts / one run) is the median of the rounds' ratios.
void BM_TwoPartsAgainstOneRun(benchmark::State& state) {
    using bench_kernel_detail::secondsPerCall;
    Problem& p = problem(static_cast<int>(state.range(0)));
    MV_Vector_float x(static_cast<unsigned>(p.n), 1.0f), y(static_cast<unsigned>(p.n));
    MV_Vector_float z(static_cast<unsigned>(p.n));
    std::vector<double> product, solve;
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            // All four timings of a round are taken close together, so a drift in machine speed
            // affects both sides of a ratio. Below 1 the two-part form is faster: 0.9 ms against
            // 1.0 ms gives 0.9.
            const double one = secondsPerCall([&] { p.csr->multiply(x, y); });
            const double two = secondsPerCall([&] { p.twoParts->multiply(x, y); });
            const double copied = secondsPerCall([&] { p.ilu->solve(p.b, z); });
            const double shared = secondsPerCall([&] { p.sharedIlu->solve(p.b, z); });
            // With one iteration there are 15 ratios of each kind, an odd count, so a single slow
            // round cannot shift the median far.
            product.push_back(two / one);
            solve.push_back(shared / copied);
        }
    }
    state.counters["product_ratio"] = RepetitionMedians::median(product);
    state.counters["solve_ratio"] = RepetitionMedians::median(solve);
}

void BM_Precondition_Ours(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    MV_Vector_float z(static_cast<unsigned>(p.n));
    for (auto _ : state) {
        // p.b is only the input and z is overwritten, so every iteration solves the same system.
        p.ilu->solve(p.b, z);
        benchmark::DoNotOptimize(z.begin());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * solveBytes(p)));
}

// The preconditioner's solves with the factor that shares the two-part rows' pattern.
void BM_Precondition_Shared(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    MV_Vector_float z(static_cast<unsigned>(p.n));
    for (auto _ : state) {
        p.sharedIlu->solve(p.b, z);
        benchmark::DoNotOptimize(z.begin());
        benchmark::ClobberMemory();
    }
    // Bytes are counted from the copied factor here too, so this rate and that of
    // BM_Precondition_Ours differ only as their times do.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * solveBytes(p)));
}

// The product over the two-part rows.
void BM_Product_TwoParts(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    MV_Vector_float x(static_cast<unsigned>(p.n), 1.0f), y(static_cast<unsigned>(p.n));
    for (auto _ : state) {
        p.twoParts->multiply(x, y);
        benchmark::DoNotOptimize(y.begin());
        benchmark::ClobberMemory();
    }
    // The byte count is that of the rows in one run; the second array of row starts is not
    // included, which keeps the two rates comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * productBytes(p)));
}

void BM_Solve_Ours(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    MV_Vector_float x(static_cast<unsigned>(p.n));
    int iterations = 0;
    double tol = 0.0;
    int result = 0;
    for (auto _ : state) {
        // The solver's arguments work both ways: x holds the starting guess and then the solution,
        // and the variable that brings in the cap is read as the iteration count after the loop.
        // Without this reset a later iteration would start from the solved x and finish at once.
        state.PauseTiming();
        x = MV_Vector_float(static_cast<unsigned>(p.n), 0.0f);
        iterations = kIterationCap;
        tol = kTolerance;
        state.ResumeTiming();
        // Only the iteration itself is timed; the factor was built with the problem. The counters
        // below describe the last solve.
        result = conjugateGradient(*p.csr, x, p.b, *p.ilu, iterations, tol);
    }
    state.counters["iterations"] = iterations;
    state.counters["converged"] = result == 0;
    state.counters["true_residual"] = trueResidual(p, x.begin());
}

void BM_Bandwidth(benchmark::State& state) {
    // A triad over arrays far beyond the caches: the memory bandwidth the product can reach.
    const size_t n = size_t{1} << 24;
    // 2^24 floats are 64 MiB per array and 192 MiB for the three.
    std::vector<float> a(n, 1.0f), b(n, 2.0f), c(n, 0.0f);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i)
            c[i] = a[i] + 0.5f * b[i];
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    // Twelve bytes per element: two floats read and one written. Any read of c's cache lines
    // before the write is not counted.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 12));
}

#ifdef ZR_HAVE_EIGEN
void BM_Convert_Eigen(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Eigen::SparseMatrix<float, Eigen::RowMajor> a(p.n, p.n);
        a.setFromTriplets(p.triplets.begin(), p.triplets.end());
        benchmark::DoNotOptimize(a.outerIndexPtr());
    }
}

void BM_ToColumns_Eigen(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Assigning a row-major matrix to a column-major one makes Eigen reorder the storage, the
        // same work as CompCol_Mat_float from rows.
        Eigen::SparseMatrix<float> a = p.eA;
        benchmark::DoNotOptimize(a.outerIndexPtr());
    }
}

void BM_Product_Eigen(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    Eigen::VectorXf x = Eigen::VectorXf::Ones(p.n), y(p.n);
    for (auto _ : state) {
        // noalias lets Eigen write straight into y; without it a temporary and a copy would be
        // timed as well.
        y.noalias() = p.eA * x;
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * productBytes(p)));
}

void BM_IluBuild_Eigen(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The constructor factors at once. This is an incomplete Cholesky factor with one
        // triangle, against our L and U, so the ratio compares two ways to a preconditioner and
        // not the same algorithm.
        Eigen::IncompleteCholesky<float> ic(p.eNegA);
        benchmark::DoNotOptimize(&ic);
    }
}

void BM_Precondition_Eigen(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    Eigen::VectorXf z(p.n);
    for (auto _ : state) {
        // The solves work in place, so the right-hand side is copied in each time and that copy is
        // timed. UnitLower takes L's diagonal as ones; U's diagonal is read from the matrix.
        z = p.eb;
        p.eL.triangularView<Eigen::UnitLower>().solveInPlace(z);
        p.eU.triangularView<Eigen::Upper>().solveInPlace(z);
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
}

void BM_Solve_Eigen(benchmark::State& state) {
    Problem& p = problem(static_cast<int>(state.range(0)));
    Eigen::ConjugateGradient<Eigen::SparseMatrix<float>, Eigen::Lower | Eigen::Upper,
                             Eigen::IncompleteCholesky<float>>
        cg;
    cg.setTolerance(static_cast<float>(kTolerance));
    cg.setMaxIterations(kIterationCap);
    // Factoring happens before the loop, as on our side, so both solve stages time the iterations
    // only.
    cg.compute(p.eNegA);
    const Eigen::VectorXf negB = -p.eb;
    const Eigen::VectorXf start = Eigen::VectorXf::Zero(p.n);
    Eigen::VectorXf x(p.n);
    for (auto _ : state) {
        // The guess is zero each time, as in BM_Solve_Ours. Lower | Upper in the solver's type
        // makes it use the full stored matrix in its products.
        x = cg.solveWithGuess(negB, start);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["iterations"] = static_cast<double>(cg.iterations());
    state.counters["converged"] = cg.info() == Eigen::Success;
    state.counters["true_residual"] = trueResidual(p, x.data());
}
#endif

// Registers every benchmark under the names printRatios looks up later. The library appends "/k"
// for Arg and "/iterations:N" for Iterations, so a changed name or fixed count here must be
// changed there too, or its row silently disappears from the tables.
void registerAll() {
    struct Entry {
        const char* stage;
        void (*ours)(benchmark::State&);
        void (*eigen)(benchmark::State&);
    };
#ifdef ZR_HAVE_EIGEN
// Without Eigen its benchmark functions are not compiled, so their names must not appear in the
// table at all; the macro puts a null pointer in their place, and registration skips it.
#define ZR_EIGEN(f) f
#else
#define ZR_EIGEN(f) nullptr
#endif
    // The stage strings are repeated in printRatios, which prints only the stages listed there.
    const Entry entries[] = {
        {"convert", BM_Convert_Ours, ZR_EIGEN(BM_Convert_Eigen)},
        {"to_columns", BM_ToColumns_Ours, ZR_EIGEN(BM_ToColumns_Eigen)},
        {"product", BM_Product_Ours, ZR_EIGEN(BM_Product_Eigen)},
        {"ilu_build", BM_IluBuild_Ours, ZR_EIGEN(BM_IluBuild_Eigen)},
        {"precondition", BM_Precondition_Ours, ZR_EIGEN(BM_Precondition_Eigen)},
        {"solve", BM_Solve_Ours, ZR_EIGEN(BM_Solve_Eigen)},
    };
#undef ZR_EIGEN
    for (int k : kSizes) {
        for (const Entry& e : entries) {
            const std::string name = std::string(e.stage) + "/";
            benchmark::RegisterBenchmark((name + "ours").c_str(), e.ours)
                ->Arg(k)
                ->Unit(benchmark::kMillisecond);
            if (e.eigen)
                benchmark::RegisterBenchmark((name + "eigen").c_str(), e.eigen)
                    ->Arg(k)
                    ->Unit(benchmark::kMillisecond);
        }
    }
    // 100^3: the million-row system of the largest fluid tank, for the factor only.
    for (int k : {10, 22, 32, 46, 63, 100}) {
        // Nothing is built at registration; the million-row problem is built only when a benchmark
        // of that size runs, so a filter that leaves 100 out also avoids its time and memory.
        benchmark::RegisterBenchmark("ilu_rows/ours", BM_IluFromRows_Ours)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ilu_rows/merge_walk", BM_IluFromRows_MergeWalk)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ilu_rows/shared", BM_IluFromRows_Shared)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
    }
    // The iteration counts are odd, for a clear median, and become part of the benchmark's name;
    // printRatios repeats the same 5 and 15 rule to find the results.
    for (int k : {10, 22, 32, 46, 63, 100})
        benchmark::RegisterBenchmark("ilu_rows/alternated", BM_IluRowsAlternated)
            ->Arg(k)
            ->Iterations(k >= 100 ? 5 : 15)
            ->Unit(benchmark::kMillisecond);
    // The two-part rows beside the rows in one run, for the same sizes as the kernels.
    for (int k : kSizes) {
        benchmark::RegisterBenchmark("precondition/shared", BM_Precondition_Shared)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("product/two_parts", BM_Product_TwoParts)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("kernels/two_parts", BM_KernelFractionsTwoParts)
            ->Arg(k)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    // The million rows of the largest tank too.
    for (int k : {10, 22, 32, 46, 63, 100})
        benchmark::RegisterBenchmark("two_parts_against_one_run", BM_TwoPartsAgainstOneRun)
            ->Arg(k)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("bandwidth", BM_Bandwidth)->Unit(benchmark::kMillisecond);
    // One iteration is enough, as each call takes its own repeated rounds.
    for (int k : kSizes)
        benchmark::RegisterBenchmark("kernels/ours", BM_KernelFractions)
            ->Arg(k)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

// Keeps every run's time and counters so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Figures of one benchmark: seconds is CPU time per iteration, and bytesPerSecond stays 0 for
    // benchmarks that report no bytes.
    struct Result {
        double seconds = 0.0;
        double bytesPerSecond = 0.0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;
    // Keyed by benchmark name for the time and by name#counter for the counters, so the samples of
    // different quantities never mix.
    RepetitionMedians medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as mean and deviation;
            // they are left out because the medians are formed here. Failed runs have no usable
            // figures.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            Result r;
            // CPU time: on a shared machine with more runnable threads than cores, the time a
            // run waits for a core is not its own.
            r.seconds = medians.add(
                name, run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            for (const auto& [key, counter] : run.counters)
                r.counters[key] = medians.add(name + "#" + key, counter.value);
            // The library stores the SetBytesProcessed figure under this counter name, already as
            // a rate.
            auto bytes = r.counters.find("bytes_per_second");
            if (bytes != r.counters.end())
                r.bytesPerSecond = bytes->second;
            // Each repetition overwrites the entry with the median up to then, so after the last
            // one it covers them all.
            results[name] = r;
        }
        // The base class prints the usual console lines; without this call only the final tables
        // would appear.
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints the tables from the stored results alone. A benchmark that a command-line filter left
    // out is simply not found, and its row or column is skipped, while the headings are printed in
    // any case.
    void printRatios() const {
        const Result* bandwidth = find("bandwidth");
        if (bandwidth && bandwidth->bytesPerSecond > 0)
            std::printf("\ntriad over 192 MB: %.1f GB/s\n", bandwidth->bytesPerSecond / 1e9);
        std::printf("\n%-13s %4s %12s %12s %8s\n", "stage", "k", "ours ms", "eigen ms", "ratio");
        for (const char* stage :
             {"convert", "to_columns", "product", "ilu_build", "precondition", "solve"}) {
            for (int k : kSizes) {
                const Result* ours = find(std::string(stage) + "/ours/" + std::to_string(k));
                const Result* eigen = find(std::string(stage) + "/eigen/" + std::to_string(k));
                if (!ours)
                    continue;
                std::printf("%-13s %4d %12.4f", stage, k, ours->seconds * 1e3);
                // Below 1 ours is faster: 2 ms against 4 ms prints 0.50.
                if (eigen)
                    std::printf(" %12.4f %8.2f", eigen->seconds * 1e3,
                                ours->seconds / eigen->seconds);
                // Only the product and precondition rows use this result. The at() calls below
                // would throw on an absent key, so BM_KernelFractions must go on setting all of
                // these counters.
                const Result* kernels = find("kernels/ours/" + std::to_string(k) + "/iterations:1");
                const bool product = std::string(stage) == "product";
                if ((product || std::string(stage) == "precondition") && kernels) {
                    // From the alternated rounds against a triad of the same size.
                    std::printf("   %.1f GB/s, %.0f %% of the triad's %.1f",
                                kernels->counters.at(product ? "product_GBs" : "solve_GBs"),
                                100.0 * kernels->counters.at(product ? "product_fraction"
                                                                     : "solve_fraction"),
                                kernels->counters.at("triad_GBs"));
                }
                if (std::string(stage) == "solve") {
                    std::printf("   iterations %g", ours->counters.at("iterations"));
                    if (eigen)
                        std::printf(" / %g", eigen->counters.at("iterations"));
                    std::printf("   true residual %.2e", ours->counters.at("true_residual"));
                    if (eigen)
                        std::printf(" / %.2e", eigen->counters.at("true_residual"));
                }
                std::printf("\n");
            }
        }
        // The rows in two parts with the factor sharing their pattern, against one run and
        // the copied factor.
        std::printf("\n%-13s %4s %12s %12s %8s %26s\n", "two parts", "k", "shared ms", "copied ms",
                    "ratio", "kernels: fraction of triad");
        for (const char* stage : {"product", "precondition"}) {
            const bool product = std::string(stage) == "product";
            for (int k : kSizes) {
                const std::string ks = std::to_string(k);
                // The two stages carry different suffixes for their two-part form:
                // product/two_parts and precondition/shared.
                const Result* two =
                    find(std::string(stage) + (product ? "/two_parts/" : "/shared/") + ks);
                const Result* one = find(std::string(stage) + "/ours/" + ks);
                // The row is a ratio of both forms, so it needs both results.
                if (!two || !one)
                    continue;
                std::printf("%-13s %4d %12.4f %12.4f %8.2f", stage, k, two->seconds * 1e3,
                            one->seconds * 1e3, two->seconds / one->seconds);
                const Result* kernels = find("kernels/two_parts/" + ks + "/iterations:1");
                if (kernels)
                    std::printf(
                        "   %.0f %% of the triad's %.1f GB/s (with no row or column "
                        "order: %.0f %%)",
                        100.0 *
                            kernels->counters.at(product ? "product_fraction" : "solve_fraction"),
                        kernels->counters.at("triad_GBs"),
                        100.0 * kernels->counters.at(product ? "flat_product_fraction"
                                                             : "flat_scatter_fraction"));
                std::printf("\n");
            }
        }
        std::printf("\n%-13s %4s %22s %22s\n", "two parts", "k", "product / one run",
                    "solves / copied");
        // Must list the sizes registered for two_parts_against_one_run, which include 100 and so
        // go beyond kSizes.
        for (int k : {10, 22, 32, 46, 63, 100}) {
            const Result* r =
                find("two_parts_against_one_run/" + std::to_string(k) + "/iterations:1");
            if (r)
                std::printf("%-13s %4d %22.3f %22.3f\n", "alternated", k,
                            r->counters.at("product_ratio"), r->counters.at("solve_ratio"));
        }
        std::printf("\n%-13s %4s %12s %12s %18s %8s %18s\n", "ILU build", "k", "ms", "ns per row",
                    "merge walk ns/row", "speed-up", "shared ns/row");
        for (int k : {10, 22, 32, 46, 63, 100}) {
            // ilu_build is registered for kSizes only, so for k = 100 just the ilu_rows line
            // appears.
            for (const char* stage : {"ilu_build", "ilu_rows"}) {
                const Result* ours = find(std::string(stage) + "/ours/" + std::to_string(k));
                if (!ours)
                    continue;
                // Multiplied as doubles, starting from the cast. At 100^3 rows a build of 50 ms
                // comes to 50 ns per row.
                const double rows = static_cast<double>(k) * k * k;
                std::printf("%-13s %4d %12.3f %12.1f", stage, k, ours->seconds * 1e3,
                            ours->seconds * 1e9 / rows);
                // Only ilu_rows has merge_walk and shared variants; on the ilu_build lines these
                // lookups find nothing and the columns stay empty.
                const Result* walk = find(std::string(stage) + "/merge_walk/" + std::to_string(k));
                if (walk)
                    std::printf(" %18.1f %7.2fx", walk->seconds * 1e9 / rows,
                                walk->seconds / ours->seconds);
                const Result* shared = find(std::string(stage) + "/shared/" + std::to_string(k));
                if (shared)
                    std::printf(" %18.1f", shared->seconds * 1e9 / rows);
                std::printf("\n");
            }
        }
        std::printf("\n%-13s %4s %18s %18s %18s\n", "ILU alternated", "k", "shared ns/row",
                    "merge walk ns/row", "median speed-up");
        for (int k : {10, 22, 32, 46, 63, 100}) {
            // Has to match the Iterations call in registerAll, because the count is part of the
            // name.
            const int iterations = k >= 100 ? 5 : 15;
            const Result* r = find("ilu_rows/alternated/" + std::to_string(k) +
                                   "/iterations:" + std::to_string(iterations));
            if (r)
                std::printf("%-13s %4d %18.1f %18.1f %17.2fx\n", "", k,
                            r->counters.at("shared_ns_per_row"), r->counters.at("walk_ns_per_row"),
                            r->counters.at("speed_up"));
        }
    }

private:
    // Returns null for a benchmark that did not run. The pointer refers into results and is used
    // only after all runs are over, when the map no longer changes.
    const Result* find(const std::string& name) const {
        auto it = results.find(name);
        return it == results.end() ? nullptr : &it->second;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come before the run. Initialize then takes the library's own flags out
    // of argv, so whatever is left over is an unknown argument and ends the program with 1.
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The tables come last because they need the results of every benchmark, including pairs that
    // ran far apart.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
