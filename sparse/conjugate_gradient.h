// Preconditioned conjugate gradient for the pressure equation.
#pragma once

#include "sparse/ilu_preconditioner.h"
#include "sparse/mv_vector.h"
#include "sparse/sparse_matrix.h"

// Solves A x = b from the starting guess in x, preconditioned by M. Vectors and the
// iteration scalars are float; the norm of b, the relative residual |b - A x| / |b| and the
// tolerance are double.
//
// Returns 0 when the residual met tol: maxIter then holds the iterations used (0 when the
// start already met it). Returns 1 otherwise, with maxIter unchanged; a residual that is
// not a number ends the solve at once with this result. Either way tol receives the last
// residual and x the last iterate. Errors of the operations (lengths, allocation) propagate.
int conjugateGradient(const CompRow_Mat_float& A, MV_Vector_float& x, const MV_Vector_float& b,
                      const CompCol_ILU_float& M, int& maxIter, double& tol);
