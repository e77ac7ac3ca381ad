// Float sparse matrices in coordinate, compressed-row and compressed-column form, the
// conversions between them and the compressed-row product with dense vectors.
//
// Every index counts from 0. Stored entries are never merged: two triplets for one
// position stay two entries, and an entry holding 0 is still an entry.
#pragma once

#include "sparse/mv_vector.h"

// Coordinate triplets, as the pressure equation assembles them.
class Coord_Mat_float {
public:
    Coord_Mat_float() = default;
    // Copies E triplets; raises "Index out of range" for a triplet outside the M x N matrix.
    Coord_Mat_float(int M, int N, int E, const float* values, const int* rowIndices,
                    const int* colIndices, int indexBase = 0);

    int dim(int i) const { return dims[i]; }
    int nonzeroCount() const { return nonzeros; }
    int base() const { return indexBase; }
    float value(int p) const { return values(p); }
    int rowIndex(int p) const { return rowIndices(p); }
    int colIndex(int p) const { return colIndices(p); }

private:
    MV_Vector_float values;
    MV_Vector_int rowIndices;
    MV_Vector_int colIndices;
    int indexBase = 0;
    int nonzeros = 0;
    int dims[2] = {0, 0};
};

// Compressed rows: the form the solver multiplies with and whose entries can be overwritten.
class CompRow_Mat_float {
public:
    CompRow_Mat_float() = default;
    // Rows in order; within a row the entries keep the order of the triplets.
    explicit CompRow_Mat_float(const Coord_Mat_float& C);
    // An M x N matrix of nnz entries over arrays its caller owns and keeps alive (values and
    // column indices of nnz elements, M + 1 row starts): assembled in place, nothing copied.
    static CompRow_Mat_float view(int M, int N, int nnz, float* values, int* rowStarts,
                                  int* colIndices);
    // The same over rows kept in two parts: row i is the entries rowStarts[i] ..
    // rowStarts[i+1] - 1 followed by rightStarts[i] .. rightStarts[i+1] - 1 (M + 1 of them), so
    // that a row's diagonal and left part can lie in one run and its right part in another.
    static CompRow_Mat_float view(int M, int N, int nnz, float* values, int* rowStarts,
                                  int* colIndices, int* rightStarts);

    // The first stored entry (i, j) in row storage order, for overwriting.
    float& set(int i, int j);

    // y = A * x, each row summed in storage order in float.
    MV_Vector_float operator*(const MV_Vector_float& x) const;
    // The same product into y, which an owning vector is resized to dims[0] for.
    void multiply(const MV_Vector_float& x, MV_Vector_float& y) const;

    int dim(int i) const { return dims[i]; }
    int nonzeroCount() const { return nonzeros; }
    int base() const { return indexBase; }
    float value(int p) const { return values(p); }
    // Row i's entries are rowStart(i) .. rowStart(i+1) - 1, then, for rows in two parts,
    // rightStart(i) .. rightStart(i+1) - 1.
    int rowStart(int i) const { return rowStarts(i); }
    int colIndex(int p) const { return colIndices(p); }
    bool hasTwoParts() const { return rightStarts.size() > 0; }
    int rightStart(int i) const { return rightStarts(i); }
    // The arrays themselves, for kernels that walk them (null when empty).
    const float* valueData() const { return values.begin(); }
    const int* rowStartData() const { return rowStarts.begin(); }
    const int* colIndexData() const { return colIndices.begin(); }
    const int* rightStartData() const { return rightStarts.begin(); }

private:
    CompRow_Mat_float(int M, int N, int nnz, MV_Vector_float&& values, MV_Vector_int&& rowStarts,
                      MV_Vector_int&& colIndices, MV_Vector_int&& rightStarts = MV_Vector_int());

    MV_Vector_float values;
    MV_Vector_int rowStarts;
    MV_Vector_int colIndices;
    MV_Vector_int rightStarts;  // empty for rows in one run
    int indexBase = 0;
    int nonzeros = 0;
    int dims[2] = {0, 0};
};

// Compressed columns: the form the incomplete-LU preconditioner is built from.
class CompCol_Mat_float {
public:
    CompCol_Mat_float() = default;
    // Within each column the rows come out ascending.
    explicit CompCol_Mat_float(const CompRow_Mat_float& R);

    int dim(int i) const { return dims[i]; }
    int nonzeroCount() const { return nonzeros; }
    int base() const { return indexBase; }
    float value(int p) const { return values(p); }
    int rowIndex(int p) const { return rowIndices(p); }
    int colStart(int j) const { return colStarts(j); }

private:
    MV_Vector_float values;
    MV_Vector_int rowIndices;
    MV_Vector_int colStarts;
    int indexBase = 0;
    int nonzeros = 0;
    int dims[2] = {0, 0};
};

// C = alpha * op(A) * B + beta * C for A in compressed rows (values, indices, starts).
// transa 1 or 2 takes the transpose, anything else A itself; descra[0] must be 0 (general).
// B is read one element before b in the plain kernel (index i of op(A)'s columns is
// b[i - 1]); in the transposed kernel C is written one element before c. work and
// workLength are not read.
void scsrmm(const int& transa, const int& m, const int& n, const int& k, const float& alpha,
            const int descra[], const float* values, const int* indices, const int* starts,
            const float* b, const int& ldb, const float& beta, float* c, const int& ldc,
            float* work, const int& workLength);

// Scales the m x n block c (leading dimension ldc) by beta; 1 leaves it, 0 clears it.
void scaleBlock(int m, int n, double beta, float* c, int ldc);

// Sorts keys[start .. start+count-1] ascending and moves values[...] along with them.
// The order of equal keys is not defined.
void sortByIndex(MV_Vector_int& keys, MV_Vector_float& values, int start, int count);
