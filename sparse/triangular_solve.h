// Triangular solves with a matrix held in compressed columns, for a dense block of
// right-hand sides.
#pragma once

// Solves op(A) * X = alpha * B and leaves X in C. transa 0 takes A, 1 or 2 its transpose.
// descra[0] must be 0 (general); descra[1] is 1 (lower) or 2 (upper); descra[2] is 0 when
// the diagonal is stored (first entry of a lower column, last of an upper one) and 1 for a
// unit diagonal that is not stored. C is addressed one element before c (row r of column l
// is c[r - 1 + ldc * l]); B from b[0]. Passing b == c - 1 solves in place. beta must be 0
// and unitd 1; scaling, work and workLength are not read.
void scscsm(const int& transa, const int& m, const int& n, const int& unitd, const float* scaling,
            const float& alpha, const int descra[], const float* values, const int* indices,
            const int* starts, const float* b, const int& ldb, const float& beta, float* c,
            const int& ldc, float* work, const int& workLength);

// Copies an m x n block; nothing when source and target are the same storage.
void copyBlock(int m, int n, const float* source, int ldsource, float* target, int ldtarget);

// The substitution routines behind scscsm. The column solvers walk the columns of A; the
// row solvers walk the rows of op(A), which are the columns of A.
void CompCol_LowerUnitSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
void CompCol_LowerDiagSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
void CompCol_UpperUnitSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
void CompCol_UpperDiagSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
void CompRow_LowerUnitSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
void CompRow_LowerDiagSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
void CompRow_UpperUnitSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
void CompRow_UpperDiagSolve_float(int m, int n, int unitd, const float* scaling, float alpha,
                                  const float* values, const int* indices, const int* starts,
                                  const float* b, int ldb, float* c, int ldc);
