#include "sparse/ilu_preconditioner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "merge_walk_factor.h"
#include "sparse_test_support.h"

namespace {

const char* const kBuild = "File: ilupre_float routine: CompCol_ILU_float::CompCol_ILU_float";

CompCol_Mat_float columns(const Triplets& t) {
    return CompCol_Mat_float(CompRow_Mat_float(t.coord()));
}

// Negated 4-cycle Laplacian: factoring it exactly would fill (1, 3) and (3, 1).
Triplets ring() {
    Triplets t;
    t.rows = t.cols = 4;
    for (int i = 0; i < 4; ++i) {
        t.add(i, i, -4.0f);
        t.add(i, (i + 1) % 4, 1.0f);
        t.add(i, (i + 3) % 4, 1.0f);
    }
    return t;
}

TEST(IncompleteLU, FactorOfTheRingMatchesTheHandComputedOne) {
    const CompCol_Mat_float a = columns(ring());
    std::vector<float> report(6, 123.0f);
    const CompCol_ILU_float ilu(a, report);

    // Without fill: L's 4 strict-lower and U's 8 other entries are exactly A's positions.
    ASSERT_EQ(ilu.lowerEntryCount(), 4);
    ASSERT_EQ(ilu.upperEntryCount(), 8);
    const double l21 = -1.0 / 3.75;
    const double u22 = -(4.0 - 4.0 / 15.0);  // -56/15
    const double l32 = 1.0 / u22;
    const double u33 = -3.75 + 15.0 / 56.0;  // -195/56
    struct Entry {
        int col;
        int row;
        double value;
    };
    const Entry lower[] = {{0, 1, -0.25}, {0, 3, -0.25}, {1, 2, l21}, {2, 3, l32}};
    const Entry upper[] = {{0, 0, -4.0}, {1, 0, 1.0}, {1, 1, -3.75}, {2, 1, 1.0},
                           {2, 2, u22},  {3, 0, 1.0}, {3, 2, 1.0},   {3, 3, u33}};
    int p = 0;
    for (const Entry& e : lower) {
        ASSERT_LT(p, ilu.lowerStart(e.col + 1));
        ASSERT_GE(p, ilu.lowerStart(e.col));
        EXPECT_EQ(ilu.lowerRow(p), e.row);
        EXPECT_FLOAT_EQ(ilu.lowerValue(p), static_cast<float>(e.value)) << e.row << "," << e.col;
        ++p;
    }
    p = 0;
    for (const Entry& e : upper) {
        ASSERT_LT(p, ilu.upperStart(e.col + 1));
        ASSERT_GE(p, ilu.upperStart(e.col));
        EXPECT_EQ(ilu.upperRow(p), e.row);
        EXPECT_FLOAT_EQ(ilu.upperValue(p), static_cast<float>(e.value)) << e.row << "," << e.col;
        ++p;
    }

    // The report: diagonal with its sign, then smallest and largest magnitude.
    const double expected[6] = {-4.0, -3.75, u22, u33, -u33, 4.0};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(report[i], static_cast<float>(expected[i])) << i;

    // solve applies (L U)^-1 with these factors.
    double L[4][4] = {{1, 0, 0, 0}, {-0.25, 1, 0, 0}, {0, l21, 1, 0}, {-0.25, 0, l32, 1}};
    double U[4][4] = {{-4, 1, 0, 1}, {0, -3.75, 1, 0}, {0, 0, u22, 1}, {0, 0, 0, u33}};
    Dense lu{4, 4, std::vector<double>(16, 0.0)};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                lu.at(i, j) += L[i][k] * U[k][j];
    const float xs[4] = {1.0f, -2.0f, 3.0f, 0.5f};
    const MV_Vector_float y = ilu.solve(MV_Vector_float(xs, 4));
    const std::vector<double> expectedY = denseSolve(lu, std::vector<double>(xs, xs + 4));
    ASSERT_EQ(y.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(y(i), expectedY[i], 1e-6) << i;
}

// Where every position is stored nothing is dropped: the factor is the exact LU, so both
// the updates of U and those of L are checked against a textbook elimination.
TEST(IncompleteLU, FullPatternGivesTheExactFactor) {
    const double a[4][4] = {{10, 2, -1, 3}, {4, -12, 2, 1}, {-2, 3, 9, -4}, {1, -5, 2, 11}};
    Triplets t;
    t.rows = t.cols = 4;
    for (int j = 0; j < 4; ++j)
        for (int i = 3; i >= 0; --i)  // rows given in reverse so that the sort matters
            t.add(i, j, static_cast<float>(a[i][j]));
    double lu[4][4];
    std::memcpy(lu, a, sizeof lu);
    for (int k = 0; k < 4; ++k)
        for (int i = k + 1; i < 4; ++i) {
            lu[i][k] /= lu[k][k];
            for (int j = k + 1; j < 4; ++j)
                lu[i][j] -= lu[i][k] * lu[k][j];
        }
    std::vector<float> report(6);
    const CompCol_ILU_float ilu(columns(t), report);
    ASSERT_EQ(ilu.lowerEntryCount(), 6);
    ASSERT_EQ(ilu.upperEntryCount(), 10);
    for (int j = 0; j < 4; ++j) {
        for (int p = ilu.lowerStart(j); p < ilu.lowerStart(j + 1); ++p) {
            const double want = lu[ilu.lowerRow(p)][j];
            EXPECT_NEAR(ilu.lowerValue(p), want, 1e-6 * (1 + std::abs(want)))
                << "L " << ilu.lowerRow(p) << "," << j;
        }
        for (int p = ilu.upperStart(j); p < ilu.upperStart(j + 1); ++p) {
            const double want = lu[ilu.upperRow(p)][j];
            EXPECT_NEAR(ilu.upperValue(p), want, 1e-5 * (1 + std::abs(want)))
                << "U " << ilu.upperRow(p) << "," << j;
        }
        EXPECT_NEAR(report[j], lu[j][j], 1e-5 * std::abs(lu[j][j]));
    }
}

TEST(IncompleteLU, DiagonalMatrixHasAnEmptyLowerFactor) {
    Triplets t;
    t.rows = t.cols = 3;
    t.add(0, 0, 2.0f);
    t.add(1, 1, -8.0f);
    t.add(2, 2, 0.5f);
    std::vector<float> report(5);
    const CompCol_ILU_float ilu(columns(t), report);
    EXPECT_EQ(ilu.lowerEntryCount(), 0);
    EXPECT_EQ(report, (std::vector<float>{2.0f, -8.0f, 0.5f, 0.5f, 8.0f}));
    const float xs[3] = {1.0f, 4.0f, 3.0f};
    const MV_Vector_float y = ilu.solve(MV_Vector_float(xs, 3));
    EXPECT_EQ(y(0), 0.5f);
    EXPECT_EQ(y(1), -0.5f);
    EXPECT_EQ(y(2), 6.0f);

    // In place into the argument itself.
    MV_Vector_float z(xs, 3);
    ilu.solve(z, z);
    EXPECT_EQ(z(2), 6.0f);
}

TEST(IncompleteLU, TinyPivotsLeaveTheirColumnUnscaled) {
    struct Case {
        float pivot;
        bool scaled;
    };
    for (const Case c : {Case{1e-13f, false}, Case{-1e-13f, false}, Case{1e-12f, true},
                         Case{-1e-12f, true}, Case{0.0f, false}, Case{NAN, false}}) {
        Triplets t;
        t.rows = t.cols = 2;
        t.add(0, 0, c.pivot);
        t.add(1, 0, 3.0f);
        t.add(0, 1, 1.0f);
        t.add(1, 1, 1.0f);
        std::vector<float> report(4);
        const CompCol_ILU_float ilu(columns(t), report);
        const float l10 = c.scaled ? static_cast<float>(3.0 / static_cast<double>(c.pivot)) : 3.0f;
        EXPECT_EQ(ilu.lowerValue(0), l10) << c.pivot;
        EXPECT_EQ(ilu.upperValue(2), static_cast<float>(1.0 - 1.0 * l10)) << c.pivot;
    }
}

TEST(IncompleteLU, ReportOfOneAndOfNoRow) {
    Triplets one;
    one.rows = one.cols = 1;
    one.add(0, 0, -2.5f);
    std::vector<float> report(3);
    CompCol_ILU_float single(columns(one), report);
    EXPECT_EQ(report, (std::vector<float>{-2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(single.solve(MV_Vector_float(1, 5.0f))(0), -2.0f);

    Triplets none;
    std::vector<float> empty(2);
    // A pivot that is not a number becomes the largest when it comes last, so the report
    // shows that the factor is unusable.
    Triplets broken;
    broken.rows = broken.cols = 2;
    broken.add(0, 0, 2.0f);
    broken.add(1, 1, NAN);
    std::vector<float> brokenReport(4);
    CompCol_ILU_float nan(columns(broken), brokenReport);
    EXPECT_EQ(brokenReport[2], 2.0f);
    EXPECT_TRUE(std::isnan(brokenReport[3]));

    CompCol_ILU_float nothing(columns(none), empty);
    EXPECT_EQ(empty, (std::vector<float>{1e37f, -1e37f}));
    EXPECT_EQ(nothing.solve(MV_Vector_float()).size(), 0u);
}

TEST(IncompleteLU, BrokenPreconditionsRaise) {
    // Column 1 holds no diagonal.
    Triplets noDiagonal;
    noDiagonal.rows = noDiagonal.cols = 2;
    noDiagonal.add(0, 0, 1.0f);
    noDiagonal.add(0, 1, 1.0f);
    noDiagonal.add(1, 0, 1.0f);
    // Column 0 holds nothing on or above the diagonal.
    Triplets emptyColumn;
    emptyColumn.rows = emptyColumn.cols = 2;
    emptyColumn.add(1, 0, 1.0f);
    emptyColumn.add(1, 1, 1.0f);
    Triplets wide;
    wide.rows = 2;
    wide.cols = 3;
    wide.add(0, 0, 1.0f);
    wide.add(1, 1, 1.0f);
    for (const Triplets* t : {&noDiagonal, &emptyColumn, &wide}) {
        std::vector<float> report(5);
        const CompCol_Mat_float a = columns(*t);
        EXPECT_TRUE(
            raises([&] { CompCol_ILU_float ilu(a, report); }, {1, "Index out of range", kBuild}));
    }
    std::vector<float> small(5);
    const CompCol_Mat_float a = columns(ring());
    EXPECT_TRUE(
        raises([&] { CompCol_ILU_float ilu(a, small); }, {1, "Index out of range", kBuild}));

    std::vector<float> report(6);
    const CompCol_ILU_float ilu(a, report);
    EXPECT_TRUE(
        raises([&] { ilu.solve(MV_Vector_float(3, 1.0f)); },
               {1, "Index out of range", "File: ilupre_float routine: CompCol_ILU_float::solve"}));
}

// Both factors and the report, element by element.
void expectSameFactors(const CompCol_ILU_float& a, const CompCol_ILU_float& b,
                       const std::vector<float>& reportA, const std::vector<float>& reportB) {
    ASSERT_EQ(a.lowerEntryCount(), b.lowerEntryCount());
    ASSERT_EQ(a.upperEntryCount(), b.upperEntryCount());
    for (int j = 0; j <= a.dim(1); ++j) {
        ASSERT_EQ(a.lowerStart(j), b.lowerStart(j));
        ASSERT_EQ(a.upperStart(j), b.upperStart(j));
    }
    for (int p = 0; p < a.lowerEntryCount(); ++p) {
        EXPECT_EQ(a.lowerRow(p), b.lowerRow(p));
        EXPECT_EQ(a.lowerValue(p), b.lowerValue(p)) << p;
    }
    for (int p = 0; p < a.upperEntryCount(); ++p) {
        EXPECT_EQ(a.upperRow(p), b.upperRow(p));
        EXPECT_EQ(a.upperValue(p), b.upperValue(p)) << p;
    }
    EXPECT_EQ(reportA, reportB);
}

// Read from the rows, the factor is that of the transpose: for a symmetric matrix whose rows
// are stored out of column order (as the pressure equation assembles them) it is the factor
// of the compressed columns, to the bit; for an unsymmetric one, that of its transpose.
TEST(IncompleteLU, FactorFromTheRowsIsTheFactorOfTheTranspose) {
    const Triplets grid = poisson3d(3);
    Triplets symmetric, transposed;
    symmetric.rows = symmetric.cols = transposed.rows = transposed.cols = grid.rows;
    // Off-diagonal values that differ per pair, entries of every row in descending column
    // order, diagonals last.
    std::vector<std::vector<std::pair<int, float>>> rows(static_cast<size_t>(grid.rows));
    for (size_t p = 0; p < grid.v.size(); ++p) {
        const int i = grid.r[p], j = grid.c[p];
        const float v = i == j ? 6.5f + 0.25f * i : -1.0f - 0.01f * static_cast<float>(i + j);
        rows[static_cast<size_t>(i)].push_back({j, v});
    }
    for (int i = 0; i < grid.rows; ++i) {
        auto& row = rows[static_cast<size_t>(i)];
        std::sort(row.begin(), row.end(), [i](const auto& a, const auto& b) {
            return (a.first == i) < (b.first == i) ||
                   ((a.first == i) == (b.first == i) && a.first > b.first);
        });
        for (const auto& e : row) {
            symmetric.add(i, e.first, e.second);
            // An unsymmetric matrix: the upper part scaled.
            const float u = e.first > i ? 0.5f * e.second : e.second;
            transposed.add(i, e.first, u);
        }
    }
    {
        const CompRow_Mat_float rowsOf(symmetric.coord());
        std::vector<float> fromRows(static_cast<size_t>(grid.rows) + 2);
        std::vector<float> fromColumns(fromRows.size());
        const CompCol_ILU_float a(rowsOf, fromRows);
        const CompCol_ILU_float b(CompCol_Mat_float(rowsOf), fromColumns);
        expectSameFactors(a, b, fromRows, fromColumns);
    }
    {
        Triplets t;
        t.rows = t.cols = grid.rows;
        for (size_t p = 0; p < transposed.v.size(); ++p) {
            t.add(transposed.c[p], transposed.r[p], transposed.v[p]);
        }
        std::vector<float> fromRows(static_cast<size_t>(grid.rows) + 2);
        std::vector<float> fromColumns(fromRows.size());
        const CompCol_ILU_float a(CompRow_Mat_float(transposed.coord()), fromRows);
        const CompCol_ILU_float b(columns(t), fromColumns);
        expectSameFactors(a, b, fromRows, fromColumns);
    }
}

// The factorisation as first written, the reference the factor must match bit for bit.
struct ReferenceFactor : MergeWalkFactors {
    std::vector<float> report;
};
ReferenceFactor referenceFactor(const CompRow_Mat_float& A) {
    ReferenceFactor f;
    f.report.resize(static_cast<size_t>(A.dim(0)));
    mergeWalkFactor(A, f.report, &f);
    return f;
}

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// A pressure-like system: the 7-point stencil over an irregular set of cells of a 14^3 grid
// (cells missing as air and solid would leave them), values differing per entry, rows in
// the mixed orders an assembly gives (ascending, descending, diagonal first or last), one row
// holding a repeated entry, and a few tiny pivots.
Triplets pressureLike() {
    const int k = 14;
    auto id = [k](int x, int y, int z) { return (z * k + y) * k + x; };
    auto present = [](int x, int y, int z) { return ((x * 7 + y * 13 + z * 5) % 11) != 0; };
    std::vector<int> index(static_cast<size_t>(k) * k * k, -1);
    int n = 0;
    for (int z = 0; z < k; ++z)
        for (int y = 0; y < k; ++y)
            for (int x = 0; x < k; ++x)
                if (present(x, y, z))
                    index[static_cast<size_t>(id(x, y, z))] = n++;
    Triplets t;
    t.rows = t.cols = n;
    // The neighbours within a radius of sqrt(2) cells, as the particles' kernel couples them
    // (the couplings form triangles, so updates reach every kind of position).
    std::vector<std::array<int, 3>> d;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
            for (int c = -1; c <= 1; ++c)
                if (a * a + b * b + c * c == 1 || a * a + b * b + c * c == 2)
                    d.push_back({a, b, c});
    for (int z = 0; z < k; ++z)
        for (int y = 0; y < k; ++y)
            for (int x = 0; x < k; ++x) {
                const int i = index[static_cast<size_t>(id(x, y, z))];
                if (i < 0)
                    continue;
                std::vector<std::pair<int, float>> row;
                int neighbours = 0;
                for (const auto& o : d) {
                    const int a = x + o[0], b = y + o[1], c = z + o[2];
                    if (a < 0 || b < 0 || c < 0 || a >= k || b >= k || c >= k)
                        continue;
                    const int j = index[static_cast<size_t>(id(a, b, c))];
                    if (j < 0)
                        continue;
                    ++neighbours;
                    row.push_back({j, -1.0f - 0.001f * static_cast<float>((i + j) % 17)});
                }
                const float diag = i % 97 == 5 ? 1e-13f : 0.75f + neighbours + 0.01f * (i % 7);
                row.push_back({i, diag});
                switch (i % 4) {
                    case 0:
                        std::sort(row.begin(), row.end());
                        break;
                    case 1:
                        std::sort(row.rbegin(), row.rend());
                        break;
                    case 2:
                        std::rotate(row.rbegin(), row.rbegin() + 1, row.rend());
                        break;
                    default:
                        break;
                }
                if (i == 40 && row.size() > 2)
                    row.push_back(row[1]);
                for (const auto& e : row)
                    t.add(i, e.first, e.second);
            }
    return t;
}

// The same triplets with every row reordered by `order` (stable within its parts).
Triplets reordered(const Triplets& t, bool (*before)(int row, int a, int b)) {
    std::vector<size_t> order(t.v.size());
    for (size_t p = 0; p < order.size(); ++p)
        order[p] = p;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return t.r[a] != t.r[b] ? t.r[a] < t.r[b] : before(t.r[a], t.c[a], t.c[b]);
    });
    Triplets out = t;
    for (size_t p = 0; p < order.size(); ++p) {
        out.r[p] = t.r[order[p]];
        out.c[p] = t.c[order[p]];
        out.v[p] = t.v[order[p]];
    }
    return out;
}

// Every value, index, start and pivot of the factor's columns against the reference.
int mismatchesAgainst(const ILU_SortedFactors& f, const std::vector<float>& report,
                      const ReferenceFactor& ref, int n) {
    if (f.lowerValues.size() != ref.lv.size() || f.upperValues.size() != ref.uv.size() ||
        f.lowerStarts.size() != ref.ls.size() || f.upperStarts.size() != ref.us.size())
        return -1;
    int mismatches = 0;
    for (int j = 0; j <= n; ++j)
        mismatches += f.lowerStarts[j] != ref.ls[j] || f.upperStarts[j] != ref.us[j];
    for (size_t p = 0; p < ref.lv.size(); ++p)
        mismatches += f.lowerRows[p] != ref.lr[p] || bitsOf(f.lowerValues[p]) != bitsOf(ref.lv[p]);
    for (size_t p = 0; p < ref.uv.size(); ++p)
        mismatches += f.upperRows[p] != ref.ur[p] || bitsOf(f.upperValues[p]) != bitsOf(ref.uv[p]);
    for (int j = 0; j < n; ++j)
        mismatches += bitsOf(report[j]) != bitsOf(ref.report[j]);
    return mismatches;
}

TEST(IncompleteLU, FactorIsBitIdenticalToTheMergeWalkFactor) {
    const Triplets t = pressureLike();
    // Also the same system with every row already in ascending order.
    const Triplets sorted = reordered(t, [](int, int a, int b) { return a < b; });
    // And every row as the fluid assembles it: its diagonal, then the columns left of it in
    // an order of their own, then those right of it; the factor then reads the matrix's
    // pattern (the repeated entry of row 40 is left out, since that row would not).
    Triplets single = t;
    {
        Triplets kept;
        kept.rows = kept.cols = t.rows;
        std::vector<std::pair<int, int>> seen;
        for (size_t p = 0; p < t.v.size(); ++p) {
            const std::pair<int, int> at{t.r[p], t.c[p]};
            if (std::find(seen.begin(), seen.end(), at) == seen.end() || t.r[p] != 40) {
                kept.add(t.r[p], t.c[p], t.v[p]);
                if (t.r[p] == 40)
                    seen.push_back(at);
            }
        }
        single = kept;
    }
    const Triplets assembled = reordered(single, [](int row, int a, int b) {
        auto part = [row](int c) { return c == row ? 0 : (c < row ? 1 : 2); };
        if (part(a) != part(b))
            return part(a) < part(b);
        // Left of the diagonal in a scrambled order, right of it ascending.
        return part(a) == 1 ? (a * 7919) % 13 < (b * 7919) % 13 : a < b;
    });
    // A repeated row that sortByIndex puts in the other order than it came (1 after 0 at the
    // front, where the pair's first goes behind), and an update of that row.
    Triplets repeated;
    repeated.rows = repeated.cols = 3;
    for (const auto& [i, j, v] : std::vector<std::tuple<int, int, float>>{{0, 0, 4.0f},
                                                                          {0, 1, 1.0f},
                                                                          {0, 2, 1.0f},
                                                                          {1, 0, 1.0f},
                                                                          {1, 1, 4.0f},
                                                                          {2, 1, 0.5f},
                                                                          {2, 1, 0.25f},
                                                                          {2, 0, 1.0f},
                                                                          {2, 2, 4.0f}})
        repeated.add(i, j, v);
    struct Case {
        const Triplets* m;
        bool shared;  // whether a rebuild reads the matrix's pattern
    };
    // One factor rebuilt for every case in turn, then again, so that arrays left from a
    // larger or a differently laid out matrix must not show; one sharing the pattern where
    // it can, one always copying it.
    CompCol_ILU_float rebuilt;
    CompCol_ILU_float rebuiltCopy;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : {Case{&t, false}, Case{&sorted, false}, Case{&assembled, true},
                              Case{&repeated, false}}) {
            const CompRow_Mat_float a(c.m->coord());
            const int n = a.dim(0);
            const ReferenceFactor ref = referenceFactor(a);
            std::vector<float> report(static_cast<size_t>(n) + 2);
            const CompCol_ILU_float ilu(a, report);
            EXPECT_FALSE(ilu.sharesPattern());
            EXPECT_EQ(mismatchesAgainst(ilu.sortedFactors(), report, ref, n), 0);
            std::vector<float> again(static_cast<size_t>(n) + 2);
            rebuilt.refactor(a, again, true);
            EXPECT_EQ(rebuilt.sharesPattern(), c.shared);
            EXPECT_EQ(mismatchesAgainst(rebuilt.sortedFactors(), again, ref, n), 0);
            EXPECT_EQ(bitsOf(again[n]), bitsOf(report[n]));
            EXPECT_EQ(bitsOf(again[n + 1]), bitsOf(report[n + 1]));
            std::vector<float> copyReport(static_cast<size_t>(n) + 2);
            rebuiltCopy.refactor(a, copyReport);
            EXPECT_FALSE(rebuiltCopy.sharesPattern());
            EXPECT_EQ(mismatchesAgainst(rebuiltCopy.sortedFactors(), copyReport, ref, n), 0);
            // The solves of both layouts, bit for bit, also in place.
            MV_Vector_float x(static_cast<unsigned>(n));
            for (int i = 0; i < n; ++i)
                x[i] = std::sin(0.7f * static_cast<float>(i)) + 0.25f;
            const MV_Vector_float want = ilu.solve(x);
            MV_Vector_float got = rebuilt.solve(x);
            MV_Vector_float gotCopy = rebuiltCopy.solve(x);
            MV_Vector_float inPlace = x;
            rebuilt.solve(inPlace, inPlace);
            int solveMismatches = 0;
            for (int i = 0; i < n; ++i)
                solveMismatches += bitsOf(got[i]) != bitsOf(want[i]) ||
                                   bitsOf(gotCopy[i]) != bitsOf(want[i]) ||
                                   bitsOf(inPlace[i]) != bitsOf(want[i]);
            EXPECT_EQ(solveMismatches, 0);
        }
    }
}

// Rows kept in two parts, as the pressure system keeps them: every row's entries with a
// column up to its own in one run, the others in a second run after it, each in the row's
// order.
struct TwoPartRows {
    std::vector<int> starts, rightStarts, cols;
    std::vector<float> vals;
    int n = 0;
    explicit TwoPartRows(const CompRow_Mat_float& a) : n(a.dim(0)) {
        starts.assign(static_cast<size_t>(n) + 1, 0);
        rightStarts.assign(static_cast<size_t>(n) + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int>& at = pass == 0 ? starts : rightStarts;
            at[0] = static_cast<int>(cols.size());
            for (int i = 0; i < n; ++i) {
                for (int p = a.rowStart(i); p < a.rowStart(i + 1); ++p) {
                    if ((a.colIndex(p) > i) == (pass == 1)) {
                        cols.push_back(a.colIndex(p));
                        vals.push_back(a.value(p));
                    }
                }
                at[static_cast<size_t>(i) + 1] = static_cast<int>(cols.size());
            }
        }
    }
    CompRow_Mat_float matrix() {
        return CompRow_Mat_float::view(n, n, static_cast<int>(vals.size()), vals.data(),
                                       starts.data(), cols.data(), rightStarts.data());
    }
};

TEST(IncompleteLU, RowsInTwoPartsGiveTheSameBitsWithTheirOwnPattern) {
    // The pressure-like system without its repeated entry, every row as the fluid assembles
    // it: the diagonal, the columns left of it, then those right of it, each part in an
    // order of its own.
    const Triplets t = pressureLike();
    Triplets single;
    single.rows = single.cols = t.rows;
    std::vector<std::pair<int, int>> seen;
    for (size_t p = 0; p < t.v.size(); ++p) {
        const std::pair<int, int> at{t.r[p], t.c[p]};
        if (t.r[p] != 40 || std::find(seen.begin(), seen.end(), at) == seen.end()) {
            single.add(t.r[p], t.c[p], t.v[p]);
            seen.push_back(at);
        }
    }
    const Triplets assembled = reordered(single, [](int row, int a, int b) {
        auto part = [row](int c) { return c == row ? 0 : (c < row ? 1 : 2); };
        if (part(a) != part(b))
            return part(a) < part(b);
        return (a * 7919) % 13 < (b * 7919) % 13;
    });
    // Arrows: the last row couples to every other, its left part in decreasing column
    // order; with 299 or 256 entries more than the shared layout keeps the order of in its
    // 8-bit offsets, with 255 the longest part it sorts, with 59 a long part.
    auto makeArrow = [](int size) {
        Triplets arrow;
        arrow.rows = arrow.cols = size;
        const int last = size - 1;
        for (int i = 0; i < last; ++i) {
            arrow.add(i, i, 400.0f + static_cast<float>(i % 5));
            arrow.add(i, last, -1.0f);
        }
        arrow.add(last, last, 500.0f);
        for (int i = last - 1; i >= 0; --i)
            arrow.add(last, i, -1.0f - 0.01f * static_cast<float>(i % 3));
        return arrow;
    };
    const Triplets arrow = makeArrow(300);
    const Triplets longestArrow = makeArrow(256);
    const Triplets tooLongArrow = makeArrow(257);
    const Triplets shortArrow = makeArrow(60);
    struct Case {
        const Triplets* m;
        bool shared;
    };
    CompCol_ILU_float rebuilt;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c :
             {Case{&assembled, true}, Case{&arrow, false}, Case{&longestArrow, true},
              Case{&tooLongArrow, false}, Case{&shortArrow, true}}) {
            const CompRow_Mat_float a(c.m->coord());
            const int n = a.dim(0);
            TwoPartRows parts(a);
            CompRow_Mat_float two = parts.matrix();
            ASSERT_TRUE(two.hasTwoParts());
            const ReferenceFactor ref = referenceFactor(a);
            // The product sums each row in the same order: the same bits.
            MV_Vector_float x(static_cast<unsigned>(n));
            for (int i = 0; i < n; ++i)
                x[i] = std::sin(0.7f * static_cast<float>(i)) + 0.25f;
            const MV_Vector_float y1 = a * x;
            const MV_Vector_float y2 = two * x;
            int productMismatches = 0;
            for (int i = 0; i < n; ++i)
                productMismatches += bitsOf(y1[i]) != bitsOf(y2[i]);
            EXPECT_EQ(productMismatches, 0);
            // The factor sharing the pattern where the rows allow it, and the copied one.
            std::vector<float> report(static_cast<size_t>(n) + 2);
            rebuilt.refactor(two, report, true);
            EXPECT_EQ(rebuilt.sharesPattern(), c.shared);
            EXPECT_EQ(mismatchesAgainst(rebuilt.sortedFactors(), report, ref, n), 0);
            std::vector<float> copyReport(static_cast<size_t>(n) + 2);
            const CompCol_ILU_float copied(two, copyReport);
            EXPECT_FALSE(copied.sharesPattern());
            EXPECT_EQ(mismatchesAgainst(copied.sortedFactors(), copyReport, ref, n), 0);
            const CompCol_ILU_float fromOneRun(a, copyReport);
            const MV_Vector_float want = fromOneRun.solve(x);
            const MV_Vector_float got = rebuilt.solve(x);
            MV_Vector_float inPlace = x;
            rebuilt.solve(inPlace, inPlace);
            int solveMismatches = 0;
            for (int i = 0; i < n; ++i)
                solveMismatches +=
                    bitsOf(got[i]) != bitsOf(want[i]) || bitsOf(inPlace[i]) != bitsOf(want[i]);
            EXPECT_EQ(solveMismatches, 0);
            // Entries of the second part are found for overwriting too.
            EXPECT_EQ(&two.set(0, two.colIndex(two.rightStart(0))),
                      &parts.vals[static_cast<size_t>(two.rightStart(0))]);
        }
    }
    // A first part holding an entry right of the diagonal is no shared pattern.
    const CompRow_Mat_float a(assembled.coord());
    TwoPartRows parts(a);
    std::swap(parts.cols[static_cast<size_t>(parts.starts[1]) - 1],
              parts.cols[static_cast<size_t>(parts.rightStarts[0])]);
    std::swap(parts.vals[static_cast<size_t>(parts.starts[1]) - 1],
              parts.vals[static_cast<size_t>(parts.rightStarts[0])]);
    std::vector<float> report(static_cast<size_t>(a.dim(0)) + 2);
    rebuilt.refactor(parts.matrix(), report, true);
    EXPECT_FALSE(rebuilt.sharesPattern());

    // Nor is a row holding a column twice, in either part, even when the row comes late in
    // the factor: the factor is then the copied one, bit for bit.
    const int n = a.dim(0);
    for (int part = 0; part < 2; ++part) {
        TwoPartRows twice(a);
        int row = -1;
        for (int i = n - 1; i >= 0 && row < 0; --i) {
            const std::vector<int>& s = part == 0 ? twice.starts : twice.rightStarts;
            const int first = s[static_cast<size_t>(i)] + (part == 0 ? 1 : 0);
            if (s[static_cast<size_t>(i) + 1] - first >= 2)
                row = i;
        }
        ASSERT_GE(row, n / 2);
        const size_t q = static_cast<size_t>(
            (part == 0 ? twice.starts : twice.rightStarts)[static_cast<size_t>(row)] +
            (part == 0 ? 1 : 0));
        twice.cols[q + 1] = twice.cols[q];
        const CompRow_Mat_float m = twice.matrix();
        std::vector<float> got(static_cast<size_t>(n) + 2);
        rebuilt.refactor(m, got, true);
        EXPECT_FALSE(rebuilt.sharesPattern()) << "part " << part;
        std::vector<float> want(static_cast<size_t>(n) + 2);
        const CompCol_ILU_float copied(m, want);
        const ILU_SortedFactors g = rebuilt.sortedFactors();
        const ILU_SortedFactors w = copied.sortedFactors();
        int mismatches = 0;
        for (int i = 0; i < n + 2; ++i)
            mismatches +=
                bitsOf(got[static_cast<size_t>(i)]) != bitsOf(want[static_cast<size_t>(i)]);
        for (size_t e = 0; e < w.lowerValues.size(); ++e)
            mismatches += bitsOf(g.lowerValues[e]) != bitsOf(w.lowerValues[e]);
        for (size_t e = 0; e < w.upperValues.size(); ++e)
            mismatches += bitsOf(g.upperValues[e]) != bitsOf(w.upperValues[e]);
        EXPECT_EQ(g.lowerRows, w.lowerRows);
        EXPECT_EQ(g.upperRows, w.upperRows);
        EXPECT_EQ(mismatches, 0) << "part " << part;
    }
}

}  // namespace
