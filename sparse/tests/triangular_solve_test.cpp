/*
 * Tests scscsm, which solves op(A) X = alpha B for a triangular A in compressed columns. A small
 * builder cuts a triangle out of one fixed matrix and returns the sparse arrays together with the
 * dense form, so that results can be compared with denseSolve. The index arrays are zero-based,
 * and for these scscsm writes the solution one element before the C pointer it is given, which is
 * why the calls pass the array start plus one. Other tests cover solving in place, zero alpha, an
 * empty unit matrix and refused arguments.
 */
#include "sparse/triangular_solve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sparse_test_support.h"

namespace {

// A triangle of a fixed 4 x 4 matrix in compressed columns, rows ascending in each column,
// with its dense form (unit diagonal added when it is not stored).
struct Triangle {
    // Column j occupies positions starts[j] to starts[j + 1] - 1 of values and rows. The leading 0
    // lets the builder close each column by appending the size so far.
    std::vector<float> values;
    std::vector<int> rows;
    std::vector<int> starts{0};
    Dense dense{4, 4, std::vector<double>(16, 0.0)};
};

Triangle triangle(bool lower, bool unit) {
    const float full[4][4] = {{2.0f, 0.5f, 0.0f, -1.0f},
                              {1.0f, -4.0f, 2.0f, 0.0f},
                              {0.0f, 3.0f, 0.5f, 1.5f},
                              {-2.0f, 0.0f, 1.0f, 8.0f}};
    Triangle t;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const bool inside = lower ? i >= j : i <= j;
            // A unit diagonal is left out because the unit kernels treat every stored entry as
            // off-diagonal. The diagonal of full has no zeros, so when it is stored it is the
            // first entry of a lower column and the last of an upper one, where the solver looks
            // for it.
            if (!inside || full[i][j] == 0.0f || (unit && i == j))
                continue;
            t.values.push_back(full[i][j]);
            t.rows.push_back(i);
            t.dense.at(i, j) = full[i][j];
        }
        // The lower triangle with its diagonal gives starts 0, 3, 5, 7, 8. Without it the last
        // column is empty and the starts are 0, 2, 3, 4, 4.
        t.starts.push_back(static_cast<int>(t.values.size()));
        if (unit)
            t.dense.at(j, j) = 1.0;
    }
    return t;
}

// kOne serves both as unitd, where 1 is the only value the solvers accept, and as the number of
// right-hand sides.
const int kOne = 1;
const int kNoWork = 0;
const float kZeroBeta = 0.0f;

TEST(TriangularSolve, EveryDescriptorSolvesAgainstTheDenseMatrix) {
    const int m = 4;
    const int n = 2;
    // Both leading dimensions exceed m and differ from each other, so mixing them up or assuming
    // packed columns gives wrong results.
    const int ldb = 5;
    const int ldc = 6;
    for (int transa : {0, 1, 2}) {
        for (int shape : {1, 2}) {
            for (int diag : {0, 1}) {
                for (float alpha : {1.0f, 2.0f}) {
                    const Triangle t = triangle(shape == 1, diag == 1);
                    std::vector<float> b(static_cast<size_t>(ldb) * n);
                    for (size_t i = 0; i < b.size(); ++i)
                        b[i] = static_cast<float>(i % 7) - 2.5f;
                    std::vector<float> c(static_cast<size_t>(ldc) * n, -99.0f);
                    const int descra[3] = {0, shape, diag};
                    scscsm(transa, m, n, kOne, nullptr, alpha, descra, t.values.data(),
                           t.rows.data(), t.starts.data(), b.data(), ldb, kZeroBeta, c.data() + 1,
                           ldc, nullptr, kNoWork);
                    // A transposed solve still receives the arrays of A itself; only the reference
                    // matrix is transposed.
                    Dense op = t.dense;
                    if (transa != 0) {
                        for (int i = 0; i < 4; ++i)
                            for (int j = 0; j < 4; ++j)
                                op.at(i, j) = t.dense.at(j, i);
                    }
                    for (int l = 0; l < n; ++l) {
                        std::vector<double> rhs(4);
                        for (int i = 0; i < 4; ++i)
                            rhs[i] = alpha * b[i + ldb * l];
                        const std::vector<double> x = denseSolve(op, rhs);
                        for (int i = 0; i < 4; ++i) {
                            // The solver works in float and the reference in double, so the
                            // tolerance is about 1e-5, absolute for small x and relative for large
                            // x.
                            EXPECT_NEAR(c[i + ldc * l], x[i], 1e-5 * (1.0 + std::abs(x[i])))
                                << "transa " << transa << " descra {0," << shape << "," << diag
                                << "} alpha " << alpha << " row " << i << " rhs " << l;
                        }
                        // Rows past m of each column of C stay untouched.
                        EXPECT_EQ(c[4 + ldc * l], -99.0f);
                    }
                }
            }
        }
    }
}

TEST(TriangularSolve, SourceOneBeforeTheTargetSolvesInPlace) {
    const Triangle t = triangle(false, false);
    // Kept apart from y because the solve overwrites y while the reference still needs the
    // original.
    const float rhs[4] = {1.0f, -2.0f, 0.5f, 4.0f};
    std::vector<float> y(rhs, rhs + 4);
    const int descra[3] = {0, 2, 0};
    // One element before the target is y itself, so the kernel finds B already in place and skips
    // its copy. The last row is solved first, 4 / 8 = 0.5, and the whole solution is 0.6875, 0.25,
    // -0.5, 0.5.
    scscsm(0, 4, kOne, kOne, nullptr, 1.0f, descra, t.values.data(), t.rows.data(), t.starts.data(),
           y.data(), 4, kZeroBeta, y.data() + 1, 4, nullptr, kNoWork);
    const std::vector<double> x = denseSolve(t.dense, std::vector<double>(rhs, rhs + 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(y[i], x[i], 1e-6) << i;
}

TEST(TriangularSolve, ZeroAlphaAndEmptyUnitMatrices) {
    const Triangle t = triangle(true, true);
    const float b[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    std::vector<float> c(4, 7.0f);
    const int lowerUnit[3] = {0, 1, 1};
    // Zero alpha returns early and leaves C as it was; it does not write zeros.
    scscsm(0, 4, kOne, kOne, nullptr, 0.0f, lowerUnit, t.values.data(), t.rows.data(),
           t.starts.data(), b, 4, kZeroBeta, c.data() + 1, 4, nullptr, kNoWork);
    EXPECT_EQ(c, std::vector<float>(4, 7.0f));

    // No stored entries: the unit solve copies B.
    const int starts[5] = {0, 0, 0, 0, 0};
    // Equal starts give every column an empty range, so the null values and indices are not read.
    scscsm(0, 4, kOne, kOne, nullptr, 1.0f, lowerUnit, nullptr, nullptr, starts, b, 4, kZeroBeta,
           c.data() + 1, 4, nullptr, kNoWork);
    EXPECT_EQ(c, std::vector<float>(b, b + 4));
}

TEST(TriangularSolve, BadArgumentsRaiseBeforeWriting) {
    const Triangle t = triangle(true, false);
    const float b[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const char* where = "File: spsm routine: F77NAME(scscsm)";
    struct Case {
        int transa;
        int descra[3];
        float beta;
        int unitd;
        const char* message;
        const char* location;
    };
    // The order of the checks is tested too: transa -1 with descra {0, 3, 7} must report transa.
    // Transposing swaps the shape, so a lower A with transa 1 names a CompRow_Upper solver.
    const Case cases[] = {
        {0, {1, 1, 0}, 0.0f, 1, "Must have general matrix", where},
        {0, {0, 1, 0}, 0.5f, 1, "beta != 0 not implemented", where},
        {0, {0, 1, 2}, 0.0f, 1, "Bad descra[2]", where},
        {1, {0, 2, 5}, 0.0f, 1, "Bad descra[2]", where},
        {1, {0, 3, 0}, 0.0f, 1, "Bad descra[1]", where},
        {0, {0, 3, 0}, 0.0f, 1, "Bad descra[1]", where},
        {3, {0, 1, 0}, 0.0f, 1, "Bad transa", where},
        {-1, {0, 3, 7}, 0.0f, 1, "Bad transa", where},
        {0,
         {0, 1, 0},
         0.0f,
         0,
         "unitd != 1 not implemented",
         "File: spsm routine: CompCol_LowerDiagSolve_float"},
        {0,
         {0, 1, 1},
         0.0f,
         2,
         "unitd != 1 not implemented",
         "File: spsm routine: CompCol_LowerUnitSolve_float"},
        {0,
         {0, 2, 0},
         0.0f,
         0,
         "unitd != 1 not implemented",
         "File: spsm routine: CompCol_UpperDiagSolve_float"},
        {0,
         {0, 2, 1},
         0.0f,
         0,
         "unitd != 1 not implemented",
         "File: spsm routine: CompCol_UpperUnitSolve_float"},
        {1,
         {0, 1, 0},
         0.0f,
         0,
         "unitd != 1 not implemented",
         "File: spsm routine: CompRow_UpperDiagSolve_float"},
        {2,
         {0, 1, 1},
         0.0f,
         0,
         "unitd != 1 not implemented",
         "File: spsm routine: CompRow_UpperUnitSolve_float"},
        {1,
         {0, 2, 0},
         0.0f,
         0,
         "unitd != 1 not implemented",
         "File: spsm routine: CompRow_LowerDiagSolve_float"},
        {1,
         {0, 2, 1},
         0.0f,
         0,
         "unitd != 1 not implemented",
         "File: spsm routine: CompRow_LowerUnitSolve_float"},
    };
    for (const Case& k : cases) {
        std::vector<float> c(4, 7.0f);
        EXPECT_TRUE(raises(
            [&] {
                scscsm(k.transa, 4, kOne, k.unitd, nullptr, 1.0f, k.descra, t.values.data(),
                       t.rows.data(), t.starts.data(), b, 4, k.beta, c.data() + 1, 4, nullptr,
                       kNoWork);
            },
            {1, k.message, k.location}))
            << k.message << " " << k.location;
        // An unchanged C shows that each refusal comes before B is copied over it.
        EXPECT_EQ(c, std::vector<float>(4, 7.0f));
    }
}

}  // namespace
