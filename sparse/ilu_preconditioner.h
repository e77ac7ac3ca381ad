// Incomplete LU factorisation without fill of a square compressed-column matrix, the
// preconditioner of the pressure solve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sparse/mv_vector.h"
#include "sparse/sparse_matrix.h"

// The factors of one column sorted by row, as the copied layout holds them; the export of
// either layout for comparisons and for other solvers.
struct ILU_SortedFactors {
    std::vector<int> lowerStarts, lowerRows, upperStarts, upperRows;
    std::vector<float> lowerValues, upperValues;
};

class CompCol_ILU_float {
public:
    // No factor yet: refactor() gives it one.
    CompCol_ILU_float() = default;
    CompCol_ILU_float(const CompCol_ILU_float&) = delete;
    CompCol_ILU_float& operator=(const CompCol_ILU_float&) = delete;
    // Factors A, which must be square and hold its diagonal in every column. pivotReport
    // must hold at least n + 2 elements (n = A.dim(0)); it receives U's diagonal with its
    // sign, then the smallest and the largest magnitude (1e37 and -1e37 when n is 0). A
    // pivot below 1e-12 in magnitude leaves its column of L unscaled; the report shows it.
    CompCol_ILU_float(const CompCol_Mat_float& A, std::vector<float>& pivotReport);
    // Factors the transpose of R, reading R's rows as its columns. For a symmetric matrix,
    // such as the pressure equation's, these are the factors of R itself (each column is
    // sorted by row either way), without the compressed-column copy.
    CompCol_ILU_float(const CompRow_Mat_float& R, std::vector<float>& pivotReport);

    // The same factor of R's transpose, with the same operations in the same order, built
    // again over the arrays of the last build (no allocation once they are large enough).
    // With sharePattern, when every row of R holds its diagonal first, then the entries left
    // of it, then those right of it, and no column twice, the factor keeps only its values
    // and reads R's column indices and row starts: R's pattern must then stay as it is while
    // the factor is used (its values may change). Rows in two parts (the diagonal and the
    // left part in the first) give the factor R's own places, and its triangular solves
    // stream R's arrays; rows in one run share cache lines between their parts, which the
    // solves read at different times, and are slower. Without sharePattern, and for other
    // rows, the factor copies the pattern into sorted columns.
    // A shared build needs an int per row while it runs; workspace, when given, lends it
    // (a caller's scratch array, resized as needed) instead of the factor keeping its own.
    void refactor(const CompRow_Mat_float& R, std::vector<float>& pivotReport,
                  bool sharePattern = false, std::vector<int>* workspace = nullptr);
    // True when the last build reads the matrix's pattern instead of a copy.
    bool sharesPattern() const { return shared; }
    // Both factors column by column sorted by row, whichever the layout.
    ILU_SortedFactors sortedFactors() const;
    // Bytes the factor's own arrays hold (their capacity), for the memory budgets.
    size_t bytesHeld() const;

    // U^-1 L^-1 x, a new vector of x's length (which must be the matrix's order).
    MV_Vector_float solve(const MV_Vector_float& x) const;
    // The same into y (which may be x itself); an owning y is resized to x's length.
    void solve(const MV_Vector_float& x, MV_Vector_float& y) const;

    int dim(int i) const { return dims[i]; }
    int lowerEntryCount() const { return lowerCount; }
    int upperEntryCount() const { return upperCount; }
    // Entries of the factors in the copied layout (sharesPattern() false), each column
    // ordered by increasing row; L's unit diagonal is not stored, U's diagonal is the last
    // entry of its column.
    float lowerValue(int p) const { return lowerValues[static_cast<size_t>(p)]; }
    int lowerRow(int p) const { return lowerRows[static_cast<size_t>(p)]; }
    int lowerStart(int j) const { return lowerStarts[static_cast<size_t>(j)]; }
    float upperValue(int p) const { return upperValues[static_cast<size_t>(p)]; }
    int upperRow(int p) const { return upperRows[static_cast<size_t>(p)]; }
    int upperStart(int j) const { return upperStarts[static_cast<size_t>(j)]; }

private:
    // The factorisation of a square matrix given column by column: source.starts(j) ..
    // source.starts(j + 1) - 1 are column j's entries, source.row(p) and source.value(p).
    template <class Columns>
    void factor(const Columns& source, std::vector<float>& pivotReport);
    // The copied layout of R's transpose, whether R's rows are in one run or two.
    void factorRows(const CompRow_Mat_float& R, std::vector<float>& pivotReport);
    // The shared layout's pattern of R: false when a row does not have it.
    bool analyseRows(const CompRow_Mat_float& R);
    void factorShared(const CompRow_Mat_float& R, std::vector<float>& pivotReport);
    template <bool twoParts>
    void factorSharedIn(const CompRow_Mat_float& R, std::vector<float>& pivotReport);
    template <bool twoParts>
    void solveSharedIn(float* y) const;
    template <bool twoParts>
    void exportShared(ILU_SortedFactors& f) const;

    // The copied layout, its arrays keeping their capacity from one build to the next.
    std::vector<float> lowerValues;
    std::vector<int> lowerStarts;
    std::vector<int> lowerRows;
    int lowerCount = 0;
    std::vector<float> upperValues;
    std::vector<int> upperStarts;
    std::vector<int> upperRows;
    int upperCount = 0;
    int dims[2] = {0, 0};

    // The shared layout: the values in R's order, every row's diagonal and left part in one
    // run and its right part in another (then a few spares, the targets of updates that meet
    // no stored entry); R's pattern; per row the first entry right of the diagonal and the
    // entries left of it in increasing column order.
    // Rows in two parts keep their values in R's places and need neither lowerBegin nor
    // upperOrderStarts.
    bool shared = false;
    bool twoParts = false;
    const int* rowStarts = nullptr;
    const int* rightStarts = nullptr;
    const int* columns = nullptr;
    std::vector<float> values;
    std::vector<int> lowerBegin;
    std::vector<int> upperOrderStarts;
    std::vector<uint8_t> upperOrder;  // offsets into each row's left part
    // Per row of the column being updated: its entry, or the spare; ownTarget unless the
    // caller lends a workspace.
    std::vector<int> ownTarget;
    std::vector<int>* targetArray = &ownTarget;
};
