// Incomplete LU factorisation without fill of a square compressed-column matrix, the
// preconditioner of the pressure solve.
#pragma once

#include <vector>

#include "sparse/mv_vector.h"
#include "sparse/sparse_matrix.h"

class CompCol_ILU_float {
public:
    // Factors A, which must be square and hold its diagonal in every column. pivotReport
    // must hold at least n + 2 elements (n = A.dim(0)); it receives U's diagonal with its
    // sign, then the smallest and the largest magnitude (1e37 and -1e37 when n is 0). A
    // pivot below 1e-12 in magnitude leaves its column of L unscaled; the report shows it.
    CompCol_ILU_float(const CompCol_Mat_float& A, std::vector<float>& pivotReport);
    // Factors the transpose of R, reading R's rows as its columns. For a symmetric matrix,
    // such as the pressure equation's, these are the factors of R itself (each column is
    // sorted by row either way), without the compressed-column copy.
    CompCol_ILU_float(const CompRow_Mat_float& R, std::vector<float>& pivotReport);

    // U^-1 L^-1 x, a new vector of x's length (which must be the matrix's order).
    MV_Vector_float solve(const MV_Vector_float& x) const;
    // The same into y (which may be x itself); an owning y is resized to x's length.
    void solve(const MV_Vector_float& x, MV_Vector_float& y) const;

    int dim(int i) const { return dims[i]; }
    int lowerEntryCount() const { return lowerCount; }
    int upperEntryCount() const { return upperCount; }
    // Entries of the factors, each column ordered by increasing row; L's unit diagonal is
    // not stored, U's diagonal is the last entry of its column.
    float lowerValue(int p) const { return lowerValues(p); }
    int lowerRow(int p) const { return lowerRows(p); }
    int lowerStart(int j) const { return lowerStarts(j); }
    float upperValue(int p) const { return upperValues(p); }
    int upperRow(int p) const { return upperRows(p); }
    int upperStart(int j) const { return upperStarts(j); }

private:
    // The factorisation of a square matrix given column by column: source.starts(j) ..
    // source.starts(j + 1) - 1 are column j's entries, source.row(p) and source.value(p).
    template <class Columns>
    void factor(const Columns& source, std::vector<float>& pivotReport);

    MV_Vector_float lowerValues;
    MV_Vector_int lowerStarts;
    MV_Vector_int lowerRows;
    int lowerCount = 0;
    MV_Vector_float upperValues;
    MV_Vector_int upperStarts;
    MV_Vector_int upperRows;
    int upperCount = 0;
    int dims[2] = {0, 0};
};
