/*
 * Checks the preconditioned conjugate gradient solver against dense solutions and against a plain
 * rendering of the same recurrence. System turns a set of triplets into the compressed rows to
 * multiply with, their incomplete-LU preconditioner and a dense copy. The solver returns 0 when
 * the tolerance is met and 1 when it is not. It takes the cap and the tolerance by reference and
 * writes the iterations used and the residual reached back into them, so a test sets both again
 * before its next solve.
 */
#include "sparse/conjugate_gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "sparse_test_support.h"

namespace {

struct System {
    CompRow_Mat_float a;
    std::vector<float> report;
    std::unique_ptr<CompCol_ILU_float> m;
    Dense dense;

    // The report has one slot per pivot and two more for the smallest and largest pivot magnitude;
    // the factor is built in the body, once the matrix and the report exist.
    explicit System(const Triplets& t)
        : a(t.coord()), report(static_cast<size_t>(t.rows) + 2), dense(t.dense()) {
        m = std::make_unique<CompCol_ILU_float>(CompCol_Mat_float(a), report);
    }
};

// Tridiagonal matrix with 2 * sign on the diagonal and -sign beside it: n = 3 and sign = 1 give
// the rows (2, -1, 0), (-1, 2, -1), (0, -1, 2). A sign of -1 makes it negative definite.
Triplets poisson1d(int n, float sign) {
    Triplets t;
    t.rows = t.cols = n;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            t.add(i, i - 1, -sign);
        t.add(i, i, 2.0f * sign);
        if (i + 1 < n)
            t.add(i, i + 1, -sign);
    }
    return t;
}

Triplets negated(Triplets t) {
    for (float& v : t.v)
        v = -v;
    return t;
}

Triplets identity(int n) {
    Triplets t;
    t.rows = t.cols = n;
    for (int i = 0; i < n; ++i)
        t.add(i, i, 1.0f);
    return t;
}

std::vector<double> asDouble(const MV_Vector_float& v) {
    return std::vector<double>(v.begin(), v.begin() + v.size());
}

// The solver as written with one temporary per vector operation; the solver proper must
// reproduce it bit for bit.
int textbookSolve(const CompRow_Mat_float& A, MV_Vector_float& x, const MV_Vector_float& b,
                  const CompCol_ILU_float& M, int& maxIter, double& tol) {
    double normb = norm(b);
    MV_Vector_float r = b - A * x;
    // For a zero b the division would give 0/0 or infinity; dividing by 1 tests the absolute
    // residual instead.
    if (normb == 0.0)
        normb = 1;
    double resid = norm(r) / normb;
    // Leaves before M is applied. A NaN residual fails this comparison and goes on into the loop.
    if (resid <= tol) {
        tol = resid;
        maxIter = 0;
        return 0;
    }
    MV_Vector_float p, z, q;
    // These scalars, like alpha and beta, are rounded to float while the residual stays in double;
    // another width could change the bits compared.
    float rho = 0, rhoPrevious = 0;
    for (int i = 1; i <= maxIter; ++i) {
        z = M.solve(r);
        rho = dot(r, z);
        // There is no previous rho yet, so the first direction is the preconditioned residual
        // itself.
        if (i == 1) {
            p = z;
        } else {
            const float beta = rho / rhoPrevious;
            p = z + beta * p;
        }
        q = A * p;
        const float alpha = rho / dot(p, q);
        x += alpha * p;
        r -= alpha * q;
        resid = norm(r) / normb;
        if (resid <= tol) {
            tol = resid;
            maxIter = i;
            return 0;
        }
        rhoPrevious = rho;
    }
    // The cap is used up: maxIter keeps its value and tol gets the last residual, which is the
    // starting one when no iteration was allowed.
    tol = resid;
    return 1;
}

TEST(ConjugateGradient, PoissonSystemsConvergeToTheDenseSolution) {
    struct Case {
        const char* name;
        Triplets t;
    };
    // With A and its preconditioner both negated, rho and p.q change sign together, so alpha stays
    // positive and the recurrence holds for negative definite systems too.
    const Case cases[] = {
        {"1-D", poisson1d(30, 1.0f)},
        {"1-D negated", poisson1d(30, -1.0f)},
        {"3-D", poisson3d(5)},
        {"3-D negated", negated(poisson3d(5))},
    };
    for (const Case& c : cases) {
        const System s(c.t);
        const int n = c.t.rows;
        std::vector<float> bs(n);
        for (int i = 0; i < n; ++i)
            bs[i] = std::sin(0.37f * static_cast<float>(i)) + 0.25f;
        const MV_Vector_float b(bs.data(), static_cast<unsigned>(n));
        MV_Vector_float x(static_cast<unsigned>(n), 0.0f);
        int maxIter = 1000;
        double tol = 1e-6;
        ASSERT_EQ(conjugateGradient(s.a, x, b, *s.m, maxIter, tol), 0) << c.name;
        EXPECT_GT(maxIter, 0) << c.name;
        EXPECT_LT(maxIter, n) << c.name;
        EXPECT_LE(tol, 1e-6) << c.name;
        const std::vector<double> exact =
            denseSolve(s.dense, std::vector<double>(bs.begin(), bs.end()));
        // The error is measured against the largest entry of the solution, so entries near 0 need
        // no relative accuracy of their own.
        double scale = 0.0;
        for (double v : exact)
            scale = std::max(scale, std::abs(v));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(x(i), exact[i], 1e-4 * scale) << c.name << " row " << i;
    }
}

TEST(ConjugateGradient, ReproducesTheTextbookFormBitForBit) {
    const System s(negated(poisson3d(6)));
    // Must equal the row count of poisson3d(6), 6 * 6 * 6.
    const unsigned n = 216;
    MV_Vector_float b(n);
    MV_Vector_float start(n);
    for (unsigned i = 0; i < n; ++i) {
        b(i) = std::cos(0.11f * static_cast<float>(i));
        start(i) = 0.01f * static_cast<float>(i % 5);
    }
    // The cap of 3 limits the comparison to the first iterations; 1000 leaves room to converge.
    // Both runs start from their own copy, since x is overwritten.
    for (int cap : {3, 1000}) {
        MV_Vector_float x(start), xRef(start);
        int iters = cap, itersRef = cap;
        double tol = 1e-6, tolRef = 1e-6;
        const int result = conjugateGradient(s.a, x, b, *s.m, iters, tol);
        const int resultRef = textbookSolve(s.a, xRef, b, *s.m, itersRef, tolRef);
        EXPECT_EQ(result, resultRef) << cap;
        EXPECT_EQ(iters, itersRef) << cap;
        EXPECT_EQ(tol, tolRef) << cap;
        EXPECT_EQ(std::memcmp(x.begin(), xRef.begin(), n * sizeof(float)), 0) << cap;
    }
}

TEST(ConjugateGradient, StartingPointsThatNeedNoIteration) {
    // b = 0 and x = 0: |b| is taken as 1 and the residual is 0.
    const System s(poisson1d(4, 1.0f));
    MV_Vector_float x(4, 0.0f);
    int maxIter = 50;
    double tol = 1e-6;
    EXPECT_EQ(conjugateGradient(s.a, x, MV_Vector_float(4, 0.0f), *s.m, maxIter, tol), 0);
    EXPECT_EQ(maxIter, 0);
    EXPECT_EQ(tol, 0.0);

    // An exact start returns before the preconditioner, which here could not be applied.
    const System id(identity(3));
    // Its factor has 5 rows, and solving with a vector of 3 would raise, so a result of 0 shows it
    // was not applied.
    const System other(identity(5));
    const float bs[3] = {1.0f, -2.0f, 3.0f};
    MV_Vector_float exact(bs, 3);
    maxIter = 50;
    tol = 1e-6;
    EXPECT_EQ(conjugateGradient(id.a, exact, MV_Vector_float(bs, 3), *other.m, maxIter, tol), 0);
    EXPECT_EQ(maxIter, 0);

    // Identity with its own preconditioner: one iteration for any b.
    MV_Vector_float y(3, 0.0f);
    maxIter = 50;
    tol = 1e-6;
    // Here r = z = p = q = (1, -2, 3), so rho and p.q are both 14, alpha is 1 and the first step
    // lands on b with residual 0.
    EXPECT_EQ(conjugateGradient(id.a, y, MV_Vector_float(bs, 3), *id.m, maxIter, tol), 0);
    EXPECT_EQ(maxIter, 1);
    EXPECT_EQ(asDouble(y), (std::vector<double>{1.0, -2.0, 3.0}));
}

TEST(ConjugateGradient, AResidualEqualToTheToleranceMeetsIt) {
    const System s(poisson3d(4));
    const MV_Vector_float b(64, 1.0f);
    // From x = 0 the starting residual is |b| / |b| = 1 exactly.
    MV_Vector_float x(64, 0.0f);
    int maxIter = 5;
    double tol = 1.0;
    EXPECT_EQ(conjugateGradient(s.a, x, b, *s.m, maxIter, tol), 0);
    EXPECT_EQ(maxIter, 0);
    EXPECT_EQ(tol, 1.0);

    // The residual after one iteration, then a tolerance of exactly that value.
    MV_Vector_float once(64, 0.0f);
    maxIter = 1;
    tol = 1e-12;
    // The cap of 1 ends the run with the tolerance unmet, which leaves the residual after one
    // iteration in tol.
    ASSERT_EQ(conjugateGradient(s.a, once, b, *s.m, maxIter, tol), 1);
    const double afterOne = tol;
    MV_Vector_float again(64, 0.0f);
    maxIter = 5;
    tol = afterOne;
    EXPECT_EQ(conjugateGradient(s.a, again, b, *s.m, maxIter, tol), 0);
    // A strict comparison in the solver would go on to a second iteration here.
    EXPECT_EQ(maxIter, 1);
    EXPECT_EQ(tol, afterOne);
}

TEST(ConjugateGradient, UnmetToleranceKeepsTheCapAndReportsTheResidual) {
    const System s(poisson3d(5));
    const MV_Vector_float b(125, 1.0f);

    // No iteration allowed: x stays, tol is the starting residual (|b - 0| / |b| = 1).
    MV_Vector_float x(125, 0.0f);
    int maxIter = 0;
    double tol = 1e-6;
    EXPECT_EQ(conjugateGradient(s.a, x, b, *s.m, maxIter, tol), 1);
    EXPECT_EQ(maxIter, 0);
    EXPECT_EQ(tol, 1.0);
    EXPECT_EQ(asDouble(x), std::vector<double>(125, 0.0));

    // x is still 0 after the call above, so this run starts from residual 1 again.
    maxIter = 2;
    tol = 1e-12;
    EXPECT_EQ(conjugateGradient(s.a, x, b, *s.m, maxIter, tol), 1);
    EXPECT_EQ(maxIter, 2);
    // tol holds the last residual, which the true residual of x confirms.
    const MV_Vector_float r = b - s.a * x;
    EXPECT_GT(tol, 1e-12);
    EXPECT_LT(tol, 1.0);
    // The solver updates its residual step by step in float, so it drifts slightly from a freshly
    // computed b - A * x; hence a margin of 0.1 percent rather than equality.
    EXPECT_NEAR(tol, norm(r) / norm(b), 1e-3 * tol);
}

TEST(ConjugateGradient, ResidualThatIsNotANumberIsNotConvergence) {
    const System s(poisson1d(4, 1.0f));
    MV_Vector_float b(4, 1.0f);
    b(2) = NAN;
    MV_Vector_float x(4, 0.5f);
    int maxIter = 50;
    double tol = 1e-6;
    EXPECT_EQ(conjugateGradient(s.a, x, b, *s.m, maxIter, tol), 1);
    EXPECT_EQ(maxIter, 50);
    EXPECT_TRUE(std::isnan(tol));
    // x must keep its starting values, although textbookSolve would enter its loop here and spread
    // NaN through x.
    EXPECT_EQ(asDouble(x), std::vector<double>(4, 0.5));

    // An indefinite matrix makes p.q vanish, and the iterates turn into NaN on the way.
    Triplets t;
    // With b = (1, 1) the first p is (1, 1) and q is (1, -1), so p.q = 0 and alpha = 2 / 0 is
    // infinite; the residual becomes infinite, and the next direction adds infinities of opposite
    // sign, giving NaN.
    t.rows = t.cols = 2;
    t.add(0, 0, 1.0f);
    t.add(1, 1, -1.0f);
    const System indefinite(t);
    const System id(identity(2));
    MV_Vector_float y(2, 0.0f);
    maxIter = 50;
    tol = 1e-6;
    EXPECT_EQ(conjugateGradient(indefinite.a, y, MV_Vector_float(2, 1.0f), *id.m, maxIter, tol), 1);
    EXPECT_EQ(maxIter, 50);
    EXPECT_TRUE(std::isnan(tol));
}

TEST(ConjugateGradient, MismatchedLengthsPropagateTheOperationsErrors) {
    const System s(poisson1d(4, 1.0f));
    int maxIter = 10;
    double tol = 1e-6;
    // Too short for the 4 columns, so the product A * x raises first.
    MV_Vector_float shortX(3, 0.0f);
    EXPECT_TRUE(raises(
        [&] { conjugateGradient(s.a, shortX, MV_Vector_float(4, 1.0f), *s.m, maxIter, tol); },
        {1, "Error in CompRow Matvec -- incompatible dimensions.",
         "File: comprow_float routine: CompRow_Mat_float::operator*"}));
    // Now the product succeeds with 4 elements and subtracting it from a b of 5 raises; the null
    // stands for an absent message.
    MV_Vector_float x(4, 0.0f);
    EXPECT_TRUE(raises(
        [&] { conjugateGradient(s.a, x, MV_Vector_float(5, 1.0f), *s.m, maxIter, tol); },
        {1, nullptr,
         "Incompatible vector lengths in -. File: mvblasf  routine: MV_Vector_float operator-  "}));
    // Both errors come before any result is written, so the cap is unchanged.
    EXPECT_EQ(maxIter, 10);
}

}  // namespace
