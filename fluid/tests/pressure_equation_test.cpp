#include "fluid/pressure_equation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fluid_test_support.h"
#include "framework/zr_error.h"
#include "pressure_fixtures.h"

namespace {

using presstest::addParticle;
using presstest::link;
using presstest::numberRows;

constexpr float kDt = 0.01f;

// The entries of row r in storage order: its first part, then its second when it has one.
std::vector<int> entriesOf(const PressureSystem& s, int r) {
    std::vector<int> out;
    for (int p = s.rowStarts[r]; p < s.rowStarts[r + 1]; ++p) {
        out.push_back(p);
    }
    if (!s.rightStarts.empty()) {
        for (int p = s.rightStarts[r]; p < s.rightStarts[r + 1]; ++p) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<std::vector<double>> denseOf(const PressureSystem& s) {
    std::vector<std::vector<double>> a(s.rows, std::vector<double>(s.rows, 0.0));
    for (int r = 0; r < s.rows; ++r) {
        for (int p : entriesOf(s, r)) {
            a[r][s.columns[p]] += s.values[p];
        }
    }
    return a;
}

// The rows coupled to row r, in storage order.
std::vector<int> couplings(const PressureSystem& s, int r) {
    std::vector<int> out;
    for (int p : entriesOf(s, r)) {
        if (s.columns[p] != r) {
            out.push_back(s.columns[p]);
        }
    }
    return out;
}

// The residual |A p - b| / |b| of the particles' pressures against a dense copy of A.
double residualOf(const std::vector<std::vector<double>>& a, const MV_Vector_float& b,
                  const CFluidParticleSet& set) {
    const int n = static_cast<int>(a.size());
    std::vector<double> p(n, 0.0);
    for (const auto& q : set.slots) {
        if (q && q->row >= 0) {
            p[q->row] = q->pressure;
        }
    }
    double r2 = 0.0, b2 = 0.0;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) {
            s += a[i][j] * p[j];
        }
        r2 += (s - b[i]) * (s - b[i]);
        b2 += double(b[i]) * b[i];
    }
    return std::sqrt(r2 / b2);
}

class PressureEquationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fluidtest::setUpSolver(1.0f, kDt);
        fluidSolverState().largestMass = 2.0f;
        row = fluidtest::waterRow();
    }
    void TearDown() override { resetFluidSolverState(); }

    // Slot 0 wall, 1 isolated, 2 and 3 fluid, 4 free surface; the isolated particle's
    // couplings must not enter anywhere.
    void buildFive() {
        type = fluidtest::makeType(row);
        addParticle(set, nullptr, CVector3(0, 0, 0), FLUID_STATE_WALL, 30.0f);
        addParticle(set, type.get(), CVector3(5, 5, 5), FLUID_STATE_ISOLATED, 0.0f);
        addParticle(set, type.get(), CVector3(1, 0, 0), FLUID_STATE_FLUID, 35.0f);
        addParticle(set, type.get(), CVector3(1, 1, 0), FLUID_STATE_FLUID, 38.0f);
        addParticle(set, type.get(), CVector3(2, 1, 0), FLUID_STATE_SURFACE, 20.0f);
        link(set, 2, 0, 1.5f);
        link(set, 2, 1, 4.0f);
        link(set, 3, 0, 0.8f);
        link(set, 3, 2, 2.0f);
        link(set, 4, 2, 0.5f);
        link(set, 4, 3, 1.2f);
        link(set, 4, 1, 9.0f);
        // The densities before the tentative move.
        fluidSolverState().startDensities = {32.0f, 0.0f, 36.0f, 37.0f, 21.0f};
        ASSERT_EQ(numberRows(set), 3);
    }
    float reduced(float mass) const {
        const FluidSolverState& s = fluidSolverState();
        return mass * s.densityScale * s.lambdaSixth;
    }
    // The compression of the tentative move (from nStart to n) and the relaxed part of the
    // density error.
    float source(float mass, float n, float nStart) const {
        const FluidSolverState& s = fluidSolverState();
        const float n0 = s.referenceNumberDensity;
        return reduced(mass) * ((nStart - n) + densityErrorRelaxation(kDt) * (n0 - n)) /
               (kDt * kDt);
    }

    FluidTypeFrameRow row;
    std::unique_ptr<CFluidParticleType> type;
    CFluidParticleSet set;
};

TEST_F(PressureEquationTest, NoRowsBuildsNothingAndKeepsPressures) {
    type = fluidtest::makeType(row);
    addParticle(set, type.get(), CVector3(0, 0, 0), FLUID_STATE_SURFACE, 10.0f).pressure = 4.0f;
    set.rowCount = 0;
    PressureSolveReport r;
    EXPECT_EQ(solvePressure(set, &r), 0);
    EXPECT_EQ(r.entries, 0);
    EXPECT_EQ(r.factorisations, 0);
    EXPECT_EQ(set.slots[0]->pressure, 4.0f);
}

TEST_F(PressureEquationTest, HandBuiltSystemOfWallFluidAndSurface) {
    buildFive();
    PressureSystem s;
    assemblePressureSystem(set, s);
    // Rows: wall 0, fluid 2 -> 1, fluid 3 -> 2. Off-diagonals +w both ways, each partner's
    // diagonal -w; the surface particle adds -w to its partners' diagonals only.
    const std::vector<std::vector<double>> expected = {
        {-2.3, 1.5, 0.8},
        {1.5, -4.0, 2.0},
        {0.8, 2.0, -4.0},
    };
    const auto a = denseOf(s);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(a[i][j], expected[i][j], 1e-6) << i << "," << j;
        }
    }
    // Every row its diagonal first, then its couplings in the order the assembly meets
    // them: no duplicate positions.
    EXPECT_EQ(s.entryCount(), 9);
    // Rows numbered in slot order keep two parts: the diagonals and left parts first.
    EXPECT_EQ(s.rowStarts, (std::vector<int>{0, 1, 3, 6}));
    EXPECT_EQ(s.rightStarts, (std::vector<int>{6, 8, 9, 9}));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(s.columns[s.rowStarts[r]], r) << r;
    }
    EXPECT_EQ(couplings(s, 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(couplings(s, 1), (std::vector<int>{0, 2}));
    EXPECT_EQ(couplings(s, 2), (std::vector<int>{0, 1}));
    // Without viscosity only the source term: the wall row with the largest MASS.
    ASSERT_LT(densityErrorRelaxation(kDt), 1.0f);
    EXPECT_FLOAT_EQ(s.rhs[0], source(2.0f, 30.0f, 32.0f));
    EXPECT_FLOAT_EQ(s.rhs[1], source(1.0f, 35.0f, 36.0f));
    EXPECT_FLOAT_EQ(s.rhs[2], source(1.0f, 38.0f, 37.0f));
}

// A free-surface particle is a row of its own: the air fills what its kernel lacks of n0 with
// its pressure mirrored (-p), which adds 2 (n0 - n) to its diagonal, and its density short of
// n0 is no error to correct: its source is the tentative move's compression alone. Its fluid
// partner couples to it as to any row.
TEST_F(PressureEquationTest, FreeSurfaceRowHoldsTheMirroredAirAndOnlyTheCompression) {
    type = fluidtest::makeType(row);
    addParticle(set, type.get(), CVector3(0, 0, 0), FLUID_STATE_FLUID, 38.0f);
    addParticle(set, type.get(), CVector3(1, 0, 0), FLUID_STATE_SURFACE, 20.0f);
    link(set, 1, 0, 2.0f);
    fluidSolverState().startDensities = {37.0f, 21.0f};
    set.slots[0]->row = 0;
    set.slots[1]->row = 1;
    set.rowCount = 2;
    PressureSystem s;
    assemblePressureSystem(set, s);
    const float n0 = fluidSolverState().referenceNumberDensity;
    const auto a = denseOf(s);
    EXPECT_NEAR(a[0][0], -2.0, 1e-5);
    EXPECT_NEAR(a[0][1], 2.0, 1e-5);
    EXPECT_NEAR(a[1][0], 2.0, 1e-5);
    EXPECT_NEAR(a[1][1], -2.0 - 2.0 * (n0 - 20.0), 1e-4);
    EXPECT_FLOAT_EQ(s.rhs[0], source(1.0f, 38.0f, 37.0f));
    EXPECT_FLOAT_EQ(s.rhs[1], reduced(1.0f) * (21.0f - 20.0f) / (kDt * kDt));
}

TEST_F(PressureEquationTest, ViscosityTermsOfFluidRowsAndTheirLowerPartners) {
    row[COL_VISCOSITY] = 0.5f;
    buildFive();
    PressureSystem s;
    assemblePressureSystem(set, s);
    const FluidSolverState& st = fluidSolverState();
    const float k = 0.5f * 1.0f * st.densityScale / (st.referenceNumberDensity * kDt);
    // Row 1 (n 35): its own sum over the wall (30 - 35) x 1.5, then the higher fluid slot
    // (n 38, w 2) adds (35 - 38) x 2 and the surface (n 20, w 0.5) adds (35 - 20) x 0.5.
    EXPECT_NEAR(
        s.rhs[1],
        source(1.0f, 35.0f, 36.0f) + k * (-5.0f * 1.5f) + k * (-3.0f * 2.0f) + k * (15.0f * 0.5f),
        1e-3f * std::fabs(s.rhs[1]));
    // Row 2 (n 38): wall (30 - 38) x 0.8 and fluid (35 - 38) x 2, then the surface adds
    // (38 - 20) x 1.2. The wall row gets no viscosity term.
    EXPECT_NEAR(s.rhs[2],
                source(1.0f, 38.0f, 37.0f) + k * (-8.0f * 0.8f + -3.0f * 2.0f) + k * (18.0f * 1.2f),
                1e-3f * std::fabs(s.rhs[2]));
    EXPECT_FLOAT_EQ(s.rhs[0], source(2.0f, 30.0f, 32.0f));
}

TEST_F(PressureEquationTest, PairAtTheKernelRadiusKeepsItsZeroTriplets) {
    type = fluidtest::makeType(row);
    addParticle(set, type.get(), CVector3(0, 0, 0), FLUID_STATE_FLUID, 39.0f);
    addParticle(set, type.get(), CVector3(2.1f, 0, 0), FLUID_STATE_FLUID, 39.0f);
    link(set, 1, 0,
         mpsWeight(2.1f * 2.1f, fluidSolverState().kernelRadius * fluidSolverState().kernelRadius));
    numberRows(set);
    PressureSystem s;
    assemblePressureSystem(set, s);
    EXPECT_EQ(set.weightAt(1, 0), 0.0f);
    EXPECT_EQ(s.entryCount(), 4);
}

TEST_F(PressureEquationTest, SolvedPressuresSatisfyTheSystem) {
    buildFive();
    PressureSystem s;
    assemblePressureSystem(set, s);
    const auto a = denseOf(s);
    set.slots[1]->pressure = 123.0f;  // isolated: left alone
    set.slots[4]->pressure = 0.0f;
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_EQ(r.solverResult, 0);
    EXPECT_TRUE(r.pressuresWritten);
    EXPECT_EQ(r.factorisations, 1);
    EXPECT_EQ(r.pinnedRows, 0);
    EXPECT_LT(residualOf(a, s.rhs, set), 1e-5);
    // Rows in slot order come in two parts, and the solve's factor shares their pattern.
    ASSERT_TRUE(fluidSolverState().pressureSystem);
    EXPECT_FALSE(fluidSolverState().pressureSystem->rightStarts.empty());
    EXPECT_TRUE(fluidSolverState().pressureSystem->factor.sharesPattern());
    // The assembly's rows (diagonal, lower slots, higher slots) let a factor share the
    // matrix's pattern instead of copying it.
    CompRow_Mat_float m = s.matrix();
    std::vector<float> pivots(static_cast<size_t>(m.dim(0)) + 2);
    CompCol_ILU_float shared;
    shared.refactor(m, pivots, true);
    EXPECT_TRUE(shared.sharesPattern());
    EXPECT_EQ(set.slots[1]->pressure, 123.0f);
    EXPECT_EQ(set.slots[4]->pressure, 0.0f);
    // Fluid below its reference density (positive right side) gets pressures below zero
    // from the negative definite matrix: it is drawn together, compressed fluid pushed apart.
    EXPECT_LT(set.slots[2]->pressure, 0.0f);
    EXPECT_LT(set.slots[3]->pressure, 0.0f);
}

TEST_F(PressureEquationTest, RowsOutOfSlotOrderStayInOneRunInTheAssemblysOrder) {
    buildFive();
    // Rows against the slot order: row 1 (slot 2) meets its higher row 2 (slot 0) in its own
    // list before the lower row 0 (slot 3) lists it, so two parts would reorder its sum.
    set.slots[0]->row = 2;
    set.slots[2]->row = 1;
    set.slots[3]->row = 0;
    PressureSystem s;
    assemblePressureSystem(set, s);
    EXPECT_TRUE(s.rightStarts.empty());
    EXPECT_EQ(s.rowStarts, (std::vector<int>{0, 3, 6, 9}));
    EXPECT_EQ(couplings(s, 1), (std::vector<int>{2, 0}));
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_TRUE(r.pressuresWritten);
    EXPECT_FALSE(fluidSolverState().pressureSystem->factor.sharesPattern());
    EXPECT_LT(residualOf(denseOf(s), s.rhs, set), 1e-5);
}

// The solve's suction (above) is taken back to the free surface's pressure where the fluid
// holds no tension: below 0 becomes 0 for fluid and wall rows, a pressure above 0 and the
// particles outside the problem keep theirs.
TEST_F(PressureEquationTest, ReleasedTensionRaisesOnlyPressuresBelowZero) {
    buildFive();
    const float before[] = {-2.0f, -7.0f, -3.0f, 5.0f, -1.0f};
    // The free-surface particle (slot 4) is a row like the fluid's: no water holds tension.
    const float after[] = {0.0f, -7.0f, 0.0f, 5.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        set.slots[static_cast<size_t>(i)]->pressure = before[i];
    }
    releaseTension(set);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(set.slots[static_cast<size_t>(i)]->pressure, after[i]) << i;
    }
}

TEST_F(PressureEquationTest, RowWithOnlyWallPointsIsPinnedOnceAtTheFlooredPivot) {
    type = fluidtest::makeType(row);
    addParticle(set, type.get(), CVector3(0, 0, 0), FLUID_STATE_FLUID, 20.0f);
    numberRows(set);
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_EQ(r.factorisations, 2);
    EXPECT_EQ(r.pinnedRows, 1);
    EXPECT_TRUE(r.pressuresWritten);
    EXPECT_EQ(set.slots[0]->pressure, 0.0f);

    // The pinned row itself: diagonal -1e-8, right side 0.
    PressureSystem s;
    assemblePressureSystem(set, s);
    CompRow_Mat_float A = s.matrix();
    pinPressureRow(A, s.rhs, 0, 1e-8f);
    EXPECT_EQ(A.set(0, 0), -1e-8f);
    EXPECT_EQ(s.rhs[0], 0.0f);
}

TEST_F(PressureEquationTest, PinningZeroesRowAndColumnAndKeepsPartnersDiagonals) {
    buildFive();
    PressureSystem s;
    assemblePressureSystem(set, s);
    CompRow_Mat_float A = s.matrix();
    const float b0 = s.rhs[0], b2 = s.rhs[2];
    pinPressureRow(A, s.rhs, 1, 4.0f);
    EXPECT_EQ(A.set(1, 1), -4.0f);
    EXPECT_EQ(A.set(1, 0), 0.0f);
    EXPECT_EQ(A.set(1, 2), 0.0f);
    EXPECT_EQ(A.set(0, 1), 0.0f);
    EXPECT_EQ(A.set(2, 1), 0.0f);
    EXPECT_FLOAT_EQ(A.set(0, 0), -2.3f);
    EXPECT_FLOAT_EQ(A.set(2, 2), -4.0f);
    EXPECT_FLOAT_EQ(A.set(0, 2), 0.8f);
    EXPECT_EQ(s.rhs[1], 0.0f);
    EXPECT_EQ(s.rhs[0], b0);
    EXPECT_EQ(s.rhs[2], b2);
}

TEST_F(PressureEquationTest, UncoupledRowBesideAFluidPairIsFixedAtZero) {
    buildFive();
    // A fluid particle with density from wall points alone: diagonal 0.
    addParticle(set, type.get(), CVector3(9, 9, 9), FLUID_STATE_FLUID, 25.0f).pressure = 3.0f;
    numberRows(set);
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_EQ(r.pinnedRows, 1);
    EXPECT_EQ(r.factorisations, 2);
    EXPECT_TRUE(r.pressuresWritten);
    EXPECT_NEAR(set.slots[5]->pressure, 0.0f, 1e-4f * std::fabs(set.slots[2]->pressure));
    EXPECT_LT(set.slots[2]->pressure, 0.0f);
}

TEST_F(PressureEquationTest, CoincidentParticlesEndTheRepairWithFinitePressures) {
    type = fluidtest::makeType(row);
    const float re2 = fluidSolverState().kernelRadius * fluidSolverState().kernelRadius;
    for (int i = 0; i < 3; ++i) {
        addParticle(set, type.get(), CVector3(0, 0, 0), FLUID_STATE_FLUID, 38.0f);
    }
    addParticle(set, type.get(), CVector3(1, 0, 0), FLUID_STATE_FLUID, 36.0f);
    addParticle(set, type.get(), CVector3(2, 0, 0), FLUID_STATE_SURFACE, 20.0f);
    link(set, 1, 0, mpsWeight(0.0f, re2));
    link(set, 2, 0, mpsWeight(0.0f, re2));
    link(set, 2, 1, mpsWeight(0.0f, re2));
    for (int j = 0; j < 3; ++j) {
        link(set, 3, j, 3.41f);
    }
    link(set, 4, 3, 3.41f);
    numberRows(set);
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_GE(r.pinnedRows, 1);
    EXPECT_LE(r.factorisations, 5 + 1);
    for (const auto& p : set.slots) {
        EXPECT_TRUE(std::isfinite(p->pressure));
    }
}

TEST_F(PressureEquationTest, CouplingsThatAreNotNumbersEndTheRepairAndKeepPressures) {
    // Infinite weights give pivots that are not finite; a repair that compares them like
    // numbers never finishes.
    buildFive();
    set.neighbours(3).weights[1] = std::numeric_limits<float>::infinity();
    for (auto& p : set.slots) {
        p->pressure = p->row >= 0 ? 5.0f : 0.0f;
    }
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_LE(r.factorisations, 3 + 1);
    for (const auto& p : set.slots) {
        EXPECT_TRUE(std::isfinite(p->pressure));
    }
}

TEST_F(PressureEquationTest, SolveThatDoesNotConvergeKeepsThePressures) {
    // A 5 x 5 x 3 block under a surface layer: incomplete LU is not exact there.
    type = fluidtest::makeType(row);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            for (int z = 0; z < 5; ++z) {
                addParticle(set, type.get(), CVector3(float(x), float(y), float(z)),
                            y == 3 ? FLUID_STATE_SURFACE : FLUID_STATE_FLUID, 30.0f + y);
            }
        }
    }
    presstest::wireByDistance(set);
    numberRows(set);
    for (auto& p : set.slots) {
        p->pressure = p->row >= 0 ? 2.5f : 0.0f;
    }
    fluidSolverState().cgMaxIterations = 1;
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_EQ(r.solverResult, 1);
    EXPECT_FALSE(r.pressuresWritten);
    for (const auto& p : set.slots) {
        EXPECT_EQ(p->pressure, p->row >= 0 ? 2.5f : 0.0f);
    }
    // The same system with the full iteration budget converges and writes.
    fluidSolverState().cgMaxIterations = 1000;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_EQ(r.solverResult, 0);
    EXPECT_GT(r.iterations, 1);
    EXPECT_NE(set.slots[0]->pressure, 2.5f);
    // The local copies went to the solver; the solver state keeps its settings.
    EXPECT_EQ(fluidSolverState().cgMaxIterations, 1000);
    EXPECT_EQ(fluidSolverState().cgTolerance, 1e-6);
}

TEST_F(PressureEquationTest, DensityThatIsNotANumberKeepsThePressures) {
    buildFive();
    set.slots[3]->density = std::numeric_limits<float>::quiet_NaN();
    set.slots[2]->pressure = 1.0f;
    set.slots[3]->pressure = 2.0f;
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r), 0);
    EXPECT_EQ(r.solverResult, 1);
    EXPECT_EQ(set.slots[2]->pressure, 1.0f);
    EXPECT_EQ(set.slots[3]->pressure, 2.0f);
}

int convergedToNaN(const CompRow_Mat_float&, MV_Vector_float& x, const MV_Vector_float&,
                   const CompCol_ILU_float&, int& maxIter, double& tol) {
    x[0] = std::numeric_limits<float>::quiet_NaN();
    maxIter = 1;
    tol = 0.0;
    return 0;
}

int raisingSolver(const CompRow_Mat_float&, MV_Vector_float& x, const MV_Vector_float&,
                  const CompCol_ILU_float&, int&, double&) {
    x[0] = 99.0f;
    throw CZRError(ERR_GENERIC, "Incompatible vector lengths", "File: test routine: solver");
}

int outOfMemorySolver(const CompRow_Mat_float&, MV_Vector_float&, const MV_Vector_float&,
                      const CompCol_ILU_float&, int&, double&) {
    throw CZRError(ERR_NO_MEMORY, nullptr, "File: test routine: solver");
}

TEST_F(PressureEquationTest, SolutionThatIsNotANumberIsNotWritten) {
    buildFive();
    set.slots[2]->pressure = 1.0f;
    PressureSolveReport r;
    ASSERT_EQ(solvePressure(set, &r, convergedToNaN), 0);
    EXPECT_FALSE(r.pressuresWritten);
    EXPECT_EQ(set.slots[0]->pressure, 0.0f);
    EXPECT_EQ(set.slots[2]->pressure, 1.0f);
}

TEST_F(PressureEquationTest, RaisedErrorIsPrintedAndReturnedWithPressuresKept) {
    struct Case {
        PressureSolver solver;
        int code;
        std::string printed;
    };
    const Case cases[] = {
        {raisingSolver, ERR_GENERIC, "Generic error occurred\nIncompatible vector lengths\n"},
        {outOfMemorySolver, ERR_NO_MEMORY, "Not enough memory\n"},
    };
    for (const Case& c : cases) {
        set.slots.clear();
        buildFive();
        set.slots[0]->pressure = 7.0f;
        testing::internal::CaptureStderr();
        const int result = solvePressure(set, nullptr, c.solver);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(set.slots[0]->pressure, 7.0f);
    }
}

}  // namespace
