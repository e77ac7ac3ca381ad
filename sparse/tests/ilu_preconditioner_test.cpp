#include "sparse/ilu_preconditioner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

}  // namespace
