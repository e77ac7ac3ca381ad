#include "sparse/conjugate_gradient.h"

#include <cmath>

namespace {

const char* const kMinusText =
    "Incompatible vector lengths in -. File: mvblasf  routine: MV_Vector_float operator-  ";

// The vector updates below do, element by element, the float operations of the textbook
// form (p = z + beta p, x += alpha p, r -= alpha q) without a temporary per operation.
void scaleAdd(MV_Vector_float& p, const MV_Vector_float& z, float beta) {
    const unsigned n = p.size();
    float* pp = p.begin();
    const float* zp = z.begin();
    for (unsigned i = 0; i < n; ++i)
        pp[i] = zp[i] + pp[i] * beta;
}

void addScaled(MV_Vector_float& x, const MV_Vector_float& p, float alpha) {
    const unsigned n = x.size();
    float* xp = x.begin();
    const float* pp = p.begin();
    for (unsigned i = 0; i < n; ++i)
        xp[i] += pp[i] * alpha;
}

void subtractScaled(MV_Vector_float& r, const MV_Vector_float& q, float alpha) {
    const unsigned n = r.size();
    float* rp = r.begin();
    const float* qp = q.begin();
    for (unsigned i = 0; i < n; ++i)
        rp[i] -= qp[i] * alpha;
}

}  // namespace

int conjugateGradient(const CompRow_Mat_float& A, MV_Vector_float& x, const MV_Vector_float& b,
                      const CompCol_ILU_float& M, int& maxIter, double& tol) {
    double normb = norm(b);

    // r = b - A x
    MV_Vector_float r;
    A.multiply(x, r);
    if (r.size() != b.size())
        zr_sparse_detail::raiseGeneric(nullptr, kMinusText);
    {
        const unsigned n = r.size();
        float* rp = r.begin();
        const float* bp = b.begin();
        for (unsigned i = 0; i < n; ++i)
            rp[i] = bp[i] - rp[i];
    }

    if (normb == 0.0)
        normb = 1.0;
    double resid = norm(r) / normb;
    // A residual that is not a number never meets the tolerance.
    if (resid <= tol) {
        tol = resid;
        maxIter = 0;
        return 0;
    }
    if (std::isnan(resid)) {
        tol = resid;
        return 1;
    }

    const unsigned n = r.size();
    // q = A p lives in z's storage: z is not read again before the next preconditioning
    // overwrites it, and the solve holds one vector fewer.
    MV_Vector_float z(n);
    MV_Vector_float p(n);
    MV_Vector_float& q = z;
    float rho = 0.0f;
    float rhoPrevious = 0.0f;
    for (int i = 1; i <= maxIter; ++i) {
        M.solve(r, z);
        rho = dot(r, z);
        if (i == 1) {
            p = z;
        } else {
            const float beta = rho / rhoPrevious;
            scaleAdd(p, z, beta);
        }
        A.multiply(p, q);
        const float alpha = rho / dot(p, q);
        addScaled(x, p, alpha);
        subtractScaled(r, q, alpha);

        resid = norm(r) / normb;
        if (resid <= tol) {
            tol = resid;
            maxIter = i;
            return 0;
        }
        if (std::isnan(resid))
            break;
        rhoPrevious = rho;
    }
    tol = resid;
    return 1;
}
