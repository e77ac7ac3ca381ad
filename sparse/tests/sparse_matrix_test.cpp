/*
 * Checks sparse float matrices in compressed form, their product with a vector, the scsrmm kernel
 * and an in-place key sort. Data starts as triplets, passes through the coordinate form into
 * compressed rows, and from there into compressed columns. Results are compared with hand-computed
 * arrays, dense sums or a plain reference loop. Duplicates and stored zeros appear throughout
 * because the conversions must neither merge nor drop them. Float sums depend on their order, so
 * the vector products are held to exact values, in one test down to the bits. Refused input is
 * checked by error code, message and location.
 */
#include "sparse/sparse_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sparse_test_support.h"

namespace {

// 3 x 4 with a duplicate at (2, 1), a stored zero at (0, 0), an empty row 1 and an empty
// column 2, given out of row and column order.
Triplets awkward() {
    // Tests below hard-code results that depend on this order: the duplicate 5 goes in before the
    // 2, and column 3 of row 0 before column 0. Moving an add breaks them.
    Triplets t;
    t.rows = 3;
    t.cols = 4;
    t.add(2, 1, 5.0f);
    t.add(0, 3, 1.0f);
    t.add(2, 1, 2.0f);
    t.add(0, 0, 0.0f);
    t.add(2, 0, -1.0f);
    return t;
}

TEST(SparseMatrix, ConversionsKeepEveryEntryInTheirOrder) {
    const Triplets t = awkward();
    const Coord_Mat_float coord = t.coord();
    const CompRow_Mat_float rows(coord);
    ASSERT_EQ(rows.nonzeroCount(), 5);
    ASSERT_EQ(rows.dim(0), 3);
    ASSERT_EQ(rows.dim(1), 4);
    // Entries are grouped by row but keep their insertion order inside it, so columns are not
    // sorted: row 0 lists 3, 0 and row 2 lists 1, 1, 0. Empty row 1 repeats start 2, and the
    // fourth start is the entry count.
    const int rowStarts[] = {0, 2, 2, 5};
    const int rowCols[] = {3, 0, 1, 1, 0};
    const float rowValues[] = {1.0f, 0.0f, 5.0f, 2.0f, -1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows.rowStart(i), rowStarts[i]) << i;
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(rows.colIndex(p), rowCols[p]) << p;
        EXPECT_EQ(rows.value(p), rowValues[p]) << p;
    }

    const CompCol_Mat_float cols(rows);
    ASSERT_EQ(cols.nonzeroCount(), 5);
    // Grouping the row form by column makes the rows ascend: column 0 holds rows 0 and 2, and
    // column 1 holds row 2 twice with 5 still ahead of 2. Empty column 2 repeats start 4.
    const int colStarts[] = {0, 2, 4, 4, 5};
    const int colRows[] = {0, 2, 2, 2, 0};
    const float colValues[] = {0.0f, -1.0f, 5.0f, 2.0f, 1.0f};
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(cols.colStart(j), colStarts[j]) << j;
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(cols.rowIndex(p), colRows[p]) << p;
        EXPECT_EQ(cols.value(p), colValues[p]) << p;
    }
}

TEST(SparseMatrix, CompressedColumnsListRowsAscending) {
    // A random matrix with duplicates: both compressed forms must agree with the dense sum.
    std::mt19937 gen(7);
    Triplets t;
    t.rows = 9;
    t.cols = 7;
    // Sixty draws over 63 cells, with integer values from -4 to 4. Such small integers add without
    // rounding, so the dense sums can be compared exactly whatever the order of addition.
    for (int p = 0; p < 60; ++p)
        t.add(static_cast<int>(gen() % 9), static_cast<int>(gen() % 7),
              static_cast<float>(static_cast<int>(gen() % 9) - 4));
    const CompRow_Mat_float rows(t.coord());
    const CompCol_Mat_float cols(rows);
    Dense fromRows{9, 7, std::vector<double>(63, 0.0)};
    Dense fromCols = fromRows;
    for (int i = 0; i < 9; ++i)
        for (int p = rows.rowStart(i); p < rows.rowStart(i + 1); ++p)
            fromRows.at(i, rows.colIndex(p)) += rows.value(p);
    for (int j = 0; j < 7; ++j) {
        for (int p = cols.colStart(j); p < cols.colStart(j + 1); ++p) {
            fromCols.at(cols.rowIndex(p), j) += cols.value(p);
            // Equal neighbours are allowed because duplicates share a row. The first entry of a
            // column has no predecessor in that column to compare with.
            if (p > cols.colStart(j)) {
                EXPECT_LE(cols.rowIndex(p - 1), cols.rowIndex(p));
            }
        }
    }
    EXPECT_EQ(fromRows.a, t.dense().a);
    EXPECT_EQ(fromCols.a, t.dense().a);
    // The start after the last column is the total count, which shows that duplicates and zeros
    // were kept as separate entries.
    EXPECT_EQ(cols.colStart(7), 60);
}

TEST(SparseMatrix, ProductSumsEachRowInStorageOrder) {
    const CompRow_Mat_float a(awkward().coord());
    // Powers of ten show which column a term came from. Row 0 is 1 * 1000 + 0 * 1 = 1000, and row
    // 2 is 5 * 10 + 2 * 10 - 1 * 1 = 69.
    const float xs[4] = {1.0f, 10.0f, 100.0f, 1000.0f};
    const MV_Vector_float y = a * MV_Vector_float(xs, 4);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(y(0), 1000.0f);
    EXPECT_EQ(y(1), 0.0f);
    EXPECT_EQ(y(2), 69.0f);  // both duplicates count

    // Row 0 cancels in float only when summed in triplet order: 1e8 + 1 - 1e8 = 0.
    Triplets t;
    t.rows = 3;
    t.cols = 3;
    // Floats near 1e8 are 8 apart, so adding 1 leaves 1e8 unchanged and the last term brings the
    // sum to 0. Adding the two large terms first would give 1. The rows are alike, so the order is
    // tested in each of them.
    for (int i = 0; i < 3; ++i) {
        t.add(i, 0, 1e8f);
        t.add(i, 1, 1.0f);
        t.add(i, 2, -1e8f);
    }
    const CompRow_Mat_float c(t.coord());
    // Filled with 5 so that a product that added to the old contents, or skipped a row, would
    // fail.
    MV_Vector_float out(3, 5.0f);
    c.multiply(MV_Vector_float(3, 1.0f), out);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out(i), 0.0f);

    // No entries at all: a zero vector of the row count.
    const int none[1] = {0};
    // The entry count passed below is 0; these arrays only supply valid pointers.
    const float noValue[1] = {0.0f};
    const CompRow_Mat_float empty(Coord_Mat_float(2, 3, 0, noValue, none, none, 0));
    const MV_Vector_float zero = empty * MV_Vector_float(3, 1.0f);
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_EQ(zero(0), 0.0f);
    EXPECT_EQ(zero(1), 0.0f);
}

// Lets floats be compared bit for bit, since == treats 0.0f and -0.0f as equal. memcpy is the
// defined way to read the representation; going through a cast pointer would break the aliasing
// rules.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Sums row i of values/cols over [starts[i], starts[i+1]) and then, when given, over
// [rightStarts[i], rightStarts[i+1]), one entry at a time: the order the product promises.
std::vector<float> rowByRow(int rows, const std::vector<float>& values,
                            const std::vector<int>& cols, const std::vector<int>& starts,
                            const std::vector<int>* rightStarts, const MV_Vector_float& x) {
    std::vector<float> y(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        // One float accumulator runs on from the first part into the second. Summing the parts
        // separately and adding the two results could round differently. A row with no entries
        // gives 0.0f.
        float s = 0.0f;
        for (int p = starts[i]; p < starts[i + 1]; ++p)
            s += x[cols[p]] * values[p];
        // Positions in the second part index the same values and cols arrays. A null rightStarts
        // means there is only one part.
        if (rightStarts) {
            for (int p = (*rightStarts)[i]; p < (*rightStarts)[i + 1]; ++p)
                s += x[cols[p]] * values[p];
        }
        y[static_cast<size_t>(i)] = s;
    }
    return y;
}

TEST(SparseMatrix, ProductKeepsEachRowsOrderWhateverItsNeighboursLength) {
    // Rows of every length from 0 to 9 beside each other, an odd count of them, with terms
    // of very different sizes, so that a row summed in another order, or a term given to
    // the wrong row, changes the bits. Both layouts: one run, and two parts (the second
    // parts in a run of their own, some empty).
    const int rows = 23;
    const int cols = 17;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> mantissa(0.5f, 1.0f);
    std::uniform_int_distribution<int> column(0, cols - 1), exponent(-20, 20);
    // Magnitudes run from about 2^-21 to 2^20, with either sign. A float keeps 24 significant
    // bits, so sums of such terms round, and how they round depends on the order.
    auto term = [&] { return std::ldexp(mantissa(gen), exponent(gen)) * (gen() % 2 ? 1 : -1); };
    // The first parts hold 100 entries in all and the second parts 77. Row 18 is empty in both,
    // while rows 2, 11 and 19 have entries in the second part only.
    const int firstLengths[rows] = {3, 7, 0, 5, 9, 9, 1, 8, 2, 2, 6, 0,
                                    4, 9, 5, 3, 7, 1, 0, 0, 8, 6, 5};
    const int secondLengths[rows] = {4, 0, 6, 2, 0, 3, 9, 1, 5, 5, 0, 7,
                                     2, 8, 0, 6, 1, 3, 0, 9, 2, 0, 4};
    std::vector<float> values;
    std::vector<int> columns, starts{0}, rightStarts;
    for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < firstLengths[i]; ++k) {
            values.push_back(term());
            columns.push_back(column(gen));
        }
        starts.push_back(static_cast<int>(values.size()));
    }
    // The second parts begin where the first run ends, at position 100, so the same values and
    // columns serve both layouts.
    rightStarts.push_back(static_cast<int>(values.size()));
    for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < secondLengths[i]; ++k) {
            values.push_back(term());
            columns.push_back(column(gen));
        }
        rightStarts.push_back(static_cast<int>(values.size()));
    }
    MV_Vector_float x(static_cast<unsigned>(cols));
    for (int j = 0; j < cols; ++j)
        x[j] = term();
    // The one-run view covers only the first 100 entries, although the arrays hold 177.
    const int firstEntries = starts[rows];
    const CompRow_Mat_float oneRun = CompRow_Mat_float::view(
        rows, cols, firstEntries, values.data(), starts.data(), columns.data());
    const CompRow_Mat_float twoParts =
        CompRow_Mat_float::view(rows, cols, static_cast<int>(values.size()), values.data(),
                                starts.data(), columns.data(), rightStarts.data());
    const std::vector<float> wantOne = rowByRow(rows, values, columns, starts, nullptr, x);
    const std::vector<float> wantTwo = rowByRow(rows, values, columns, starts, &rightStarts, x);
    const MV_Vector_float gotOne = oneRun * x;
    // Starts with the wrong length and nonzero contents: multiply must set the size to 23 and
    // leave nothing of the old values.
    MV_Vector_float gotTwo(3, 1.0f);
    twoParts.multiply(x, gotTwo);
    ASSERT_EQ(gotOne.size(), static_cast<unsigned>(rows));
    ASSERT_EQ(gotTwo.size(), static_cast<unsigned>(rows));
    for (int i = 0; i < rows; ++i) {
        EXPECT_EQ(bitsOf(gotOne[i]), bitsOf(wantOne[static_cast<size_t>(i)])) << "row " << i;
        EXPECT_EQ(bitsOf(gotTwo[i]), bitsOf(wantTwo[static_cast<size_t>(i)])) << "row " << i;
    }
}

TEST(SparseMatrix, ProductRefusesAVectorOfTheWrongLength) {
    const CompRow_Mat_float a(awkward().coord());
    MV_Vector_float y;
    const ErrorTexts expected{1, "Error in CompRow Matvec -- incompatible dimensions.",
                              "File: comprow_float routine: CompRow_Mat_float::operator*"};
    // The matrix is 3 x 4, so x needs 4 elements. Length 3 matches the row count instead, and
    // length 5 is too long.
    EXPECT_TRUE(raises([&] { a* MV_Vector_float(3, 1.0f); }, expected));
    EXPECT_TRUE(raises([&] { a.multiply(MV_Vector_float(5, 1.0f), y); }, expected));
    // The output keeps its size of 0, so the lengths are compared before y is resized.
    EXPECT_EQ(y.size(), 0u);
}

TEST(SparseMatrix, SetReturnsTheFirstStoredEntry) {
    CompRow_Mat_float a(awkward().coord());
    EXPECT_EQ(a.set(2, 1), 5.0f);
    a.set(2, 1) = 0.0f;  // a zero stays stored
    // Reading back gives 0 and not the 2 of the second duplicate, so a stored zero still counts as
    // the first match.
    EXPECT_EQ(a.set(2, 1), 0.0f);
    EXPECT_EQ(a.nonzeroCount(), 5);
    a.set(0, 0) = 3.0f;
    const float xs[4] = {1.0f, 10.0f, 100.0f, 1000.0f};
    const MV_Vector_float y = a * MV_Vector_float(xs, 4);
    // Row 0 is now 1 * 1000 + 3 * 1 = 1003. Row 2 is 0 * 10 + 2 * 10 - 1 = 19, so the write
    // changed only the first duplicate.
    EXPECT_EQ(y(0), 1003.0f);
    EXPECT_EQ(y(2), 19.0f);

    // An absent element raises instead of being inserted, both in empty row 1 and in row 0, which
    // has other entries. A row outside the matrix gets a different message.
    const char* setLocation = "File: comprow_float routine: CompRow_Mat_float::set";
    EXPECT_TRUE(
        raises([&] { a.set(1, 0); },
               {1, "Array element not in sparse structure -- cannot assign.", setLocation}));
    EXPECT_TRUE(
        raises([&] { a.set(0, 2); },
               {1, "Array element not in sparse structure -- cannot assign.", setLocation}));
    EXPECT_TRUE(raises([&] { a.set(3, 0); }, {1, "Index out of range", setLocation}));
    EXPECT_TRUE(raises([&] { a.set(-1, 0); }, {1, "Index out of range", setLocation}));
}

TEST(SparseMatrix, CoordinatesOutsideTheMatrixRaise) {
    const char* location = "File: coord_float routine: Coord_Mat_float::Coord_Mat_float";
    struct Case {
        int row;
        int col;
    };
    // In a 2 x 3 matrix, row 2 and column 3 are the first indices past the end. The bad entry
    // comes second, after a valid (0, 0), so looking at the first entry alone would not find it.
    for (const Case c : {Case{2, 0}, Case{0, 3}, Case{-1, 0}, Case{0, -1}}) {
        const int rows[2] = {0, c.row};
        const int cols[2] = {0, c.col};
        const float values[2] = {1.0f, 1.0f};
        EXPECT_TRUE(raises([&] { Coord_Mat_float(2, 3, 2, values, rows, cols, 0); },
                           {1, "Index out of range", location}))
            << c.row << "," << c.col;
    }
    // A negative dimension is refused even when there are no entries to check.
    const int zero[1] = {0};
    const float one[1] = {1.0f};
    EXPECT_TRUE(raises([&] { Coord_Mat_float(-1, 3, 0, one, zero, zero, 0); },
                       {1, "Index out of range", location}));
}

// C = alpha op(A) B + beta C, checked against a dense reference for both kernels.
TEST(SparseMatrix, ScsrmmFormsTheScaledProduct) {
    const Triplets t = awkward();  // 3 x 4
    const CompRow_Mat_float a(t.coord());
    const Dense d = t.dense();
    // scsrmm takes raw arrays, so the matrix is copied out through its accessors. starts needs one
    // element more than there are rows.
    std::vector<float> values(5);
    std::vector<int> cols(5);
    std::vector<int> starts(4);
    for (int p = 0; p < 5; ++p) {
        values[p] = a.value(p);
        cols[p] = a.colIndex(p);
    }
    for (int i = 0; i < 4; ++i)
        starts[i] = a.rowStart(i);

    struct Case {
        int transa;
        float alpha;
        float beta;
    };
    // The factors include 0 and 1 as well as general values. transa 1 and 2 both select the
    // transpose, while 7 is expected to behave like 0.
    const Case cases[] = {{0, 1.0f, 1.0f}, {0, 2.0f, 0.0f}, {0, 0.0f, 2.0f}, {0, -1.0f, 0.5f},
                          {1, 1.0f, 1.0f}, {2, 0.5f, 0.0f}, {1, 0.0f, 0.0f}, {7, 1.0f, 1.0f}};
    const int descra[3] = {0, 0, 0};
    for (const Case& c : cases) {
        const bool transposed = c.transa == 1 || c.transa == 2;
        const int m = transposed ? 4 : 3;  // rows of op(A)
        const int k = transposed ? 3 : 4;  // columns of op(A)
        const int n = 2;
        // Leading dimensions larger than the row counts catch code that assumes tightly packed
        // columns.
        const int ldb = k + 1;
        const int ldc = m + 2;
        std::vector<float> b(static_cast<size_t>(ldb) * n);
        std::vector<float> cinit(static_cast<size_t>(ldc) * n);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<float>(i % 5) - 1.0f;
        for (size_t i = 0; i < cinit.size(); ++i)
            cinit[i] = static_cast<float>(i % 3) + 1.0f;
        std::vector<float> c0 = cinit;
        // The plain kernel reads B one before b, the transposed one writes C one before c.
        const float* bArg = transposed ? b.data() : b.data() + 1;
        float* cArg = transposed ? c0.data() + 1 : c0.data();
        // Whichever pointer is shifted, cArg[i - cShift + ldc * l] is c0[i + ldc * l], so one
        // comparison serves both kernels.
        const int cShift = transposed ? 1 : 0;
        int workLength = 0;
        scsrmm(c.transa, m, n, k, c.alpha, descra, values.data(), cols.data(), starts.data(), bArg,
               ldb, c.beta, cArg, ldc, nullptr, workLength);
        for (int l = 0; l < n; ++l) {
            for (int i = 0; i < m; ++i) {
                double s = 0.0;
                // In the first case, row 2 of column 0 has duplicates summing to 7 and b starting
                // -1, 0, so s = -1 * -1 + 7 * 0 = 1. With 3 already in C the result is 4.
                for (int j = 0; j < k; ++j) {
                    const double aij = transposed ? d.at(j, i) : d.at(i, j);
                    s += aij * b[j + ldb * l];
                }
                const double expected = c.alpha * s + c.beta * cinit[i + ldc * l];
                EXPECT_FLOAT_EQ(cArg[i - cShift + ldc * l], static_cast<float>(expected))
                    << "transa " << c.transa << " alpha " << c.alpha << " beta " << c.beta << " at "
                    << i << "," << l;
            }
        }
    }
    // A nonzero descra[0] is expected to raise; the accepted calls above pass 0.
    const int general[3] = {1, 0, 0};
    float c[3] = {0, 0, 0};
    const float b[5] = {0, 0, 0, 0, 0};
    EXPECT_TRUE(raises(
        [&] {
            scsrmm(0, 3, 1, 4, 1.0f, general, values.data(), cols.data(), starts.data(), b + 1, 4,
                   1.0f, c, 3, nullptr, 0);
        },
        {1, "Must have general matrix", "File: spmm routine: F77NAME(scsrmm)"}));
}

TEST(SparseMatrix, SortByIndexMovesValuesWithTheirKeys) {
    std::mt19937 gen(11);
    // Three spare slots on each side of the sorted range reveal writes outside it. The counts
    // include the empty and the single-element range.
    for (int count = 0; count <= 70; ++count) {
        const int start = 3;
        MV_Vector_int keys(static_cast<unsigned>(count + 6));
        MV_Vector_float values(static_cast<unsigned>(count + 6));
        for (int i = 0; i < count + 6; ++i) {
            // Few distinct keys for some sizes so that equal keys meet the partitioning.
            keys(i) = static_cast<int>(gen() % (count % 3 == 0 ? 4 : 1000));
            // Each value follows from its key, so the pairing can be checked after sorting. Equal
            // keys carry equal values, which makes their relative order irrelevant.
            values(i) = static_cast<float>(keys(i)) + 0.25f;
        }
        // Taken before the call because the sort works in place. It supplies both the expected
        // order and the spare slots' contents.
        const MV_Vector_int before(keys);
        sortByIndex(keys, values, start, count);
        std::vector<int> expected(before.begin() + start, before.begin() + start + count);
        std::sort(expected.begin(), expected.end());
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(keys(start + i), expected[i]) << "count " << count << " at " << i;
            ASSERT_EQ(values(start + i), static_cast<float>(keys(start + i)) + 0.25f);
        }
        for (int i : {0, 1, 2, count + 3, count + 4, count + 5})
            ASSERT_EQ(keys(i), before(i));
    }
    // Sorted and reversed runs, the shapes the columns arrive in.
    for (bool reversed : {false, true}) {
        MV_Vector_int keys(40u);
        MV_Vector_float values(40u);
        for (int i = 0; i < 40; ++i) {
            // Keys are distinct, 0 to 39 or 40 down to 1, so the sorted result must increase
            // strictly.
            keys(i) = reversed ? 40 - i : i;
            values(i) = static_cast<float>(keys(i));
        }
        sortByIndex(keys, values, 0, 40);
        for (int i = 1; i < 40; ++i) {
            ASSERT_LT(keys(i - 1), keys(i));
            ASSERT_EQ(values(i), static_cast<float>(keys(i)));
        }
    }
}

}  // namespace
