#include "fluid/fluid_explicit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_properties.h"
#include "fluid/fluid_wall_box.h"
#include "fluid_test_support.h"
#include "framework/zr_random.h"

namespace {

using fluidtest::addFluid;
using fluidtest::makeType;
using fluidtest::waterRow;

constexpr float kDt = 0.01f;

class ExplicitStepTest : public ::testing::Test {
protected:
    void SetUp() override { fluidtest::setUpSolver(1.0f, kDt); }
    void TearDown() override { resetFluidSolverState(); }

    void run(CFluidParticleSet& set) {
        resetParticleStates(set);
        buildParticleGrid(set, kFluidGridCap);
        explicitStep(set, forces);
    }
    void addGravity(float gy) {
        SAA_Elem control{};
        auto g = std::make_unique<CGravityForce>(&scene, control);
        g->direction.set(0, gy, 0);
        forces.push_back(std::move(g));
        fluidSolverState().gravitySum.set(0, gy, 0);
        fluidSolverState().gravityDirection.set(0, gy < 0 ? -1.0f : 1.0f, 0);
    }

    SAA_Scene scene{};
    FluidForceList forces;
};

TEST_F(ExplicitStepTest, ResetOfStates) {
    struct Case {
        int8_t before, after;
    };
    const Case cases[] = {{FLUID_STATE_SURFACE, FLUID_STATE_FLUID},
                          {FLUID_STATE_ISOLATED, FLUID_STATE_FLUID},
                          {FLUID_STATE_SURFACE_WALL, FLUID_STATE_WALL},
                          {FLUID_STATE_ISOLATED_WALL, FLUID_STATE_WALL},
                          {FLUID_STATE_DISABLED_WALL, FLUID_STATE_DISABLED_WALL},
                          {FLUID_STATE_FLUID, FLUID_STATE_FLUID},
                          {FLUID_STATE_WALL, FLUID_STATE_WALL}};
    CFluidParticleSet set;
    for (const Case& c : cases) {
        set.addWallParticle(0, CVector3(0, 0, 0), c.before);
        set.at(set.slotCount() - 1)->density = 5.0f;
    }
    set.slots.emplace_back();  // a hole
    resetParticleStates(set);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(set.at(int(i))->state, cases[i].after) << i;
        EXPECT_EQ(set.at(int(i))->density, 0.0f);
    }
}

// Alone in space: force fields, Coriolis and surface wind, nothing else, and a plain
// ballistic move.
TEST_F(ExplicitStepTest, LonePilotIsIsolatedAndMovesBallistically) {
    FluidTypeFrameRow row = waterRow();
    row[COL_CORIOLIS] = 0.5f;
    row[COL_AIR_FRICTION] = 0.5f;
    row[COL_VISCOSITY] = 100.0f;
    row[COL_TENSION] = 100.0f;
    auto type = makeType(row);
    addGravity(-9.81f);
    fluidSolverState().windSum.set(2, 0, 0);
    CFluidParticleSet set;
    addFluid(set, type.get(), CVector3(0, 0, 0), CVector3(1, 0, 0));
    run(set);
    const CFluidParticle& p = *set.at(0);
    EXPECT_EQ(p.state, FLUID_STATE_ISOLATED);
    EXPECT_EQ(p.row, kFluidNoRow);
    EXPECT_EQ(set.rowCount, 0);
    EXPECT_EQ(p.killFlag, 0);
    // gravity + wind drag (0.5 x 2 x windSum) + Coriolis ((0, -0.5, 0) x v)
    const CVector3 a(0.5f * 2.0f * 2.0f, -9.81f, 0.5f);
    EXPECT_FLOAT_EQ(p.previousVelocity.x, 1.0f + a.x * kDt);
    EXPECT_FLOAT_EQ(p.previousVelocity.y, a.y * kDt);
    EXPECT_FLOAT_EQ(p.previousVelocity.z, a.z * kDt);
    EXPECT_FLOAT_EQ(p.position.x, p.previousVelocity.x * kDt);
    EXPECT_EQ(p.savedPosition.length(), 0.0f);
    EXPECT_EQ(p.velocity.x, 1.0f);  // left for the correction
}

TEST_F(ExplicitStepTest, SurfaceWindNeedsAWind) {
    FluidTypeFrameRow row = waterRow();
    row[COL_AIR_FRICTION] = 1.0f;
    auto type = makeType(row);
    struct Case {
        float wind;
        bool acts;
    };
    for (const Case& c : {Case{0.0001f, false}, Case{0.0002f, true}}) {
        fluidSolverState().windSum.set(c.wind, 0, 0);
        CFluidParticleSet set;
        addFluid(set, type.get(), CVector3(0, 0, 0));
        run(set);
        EXPECT_EQ(set.at(0)->previousVelocity.x != 0.0f, c.acts) << c.wind;
    }
}

TEST_F(ExplicitStepTest, TentativeSpeedIsCappedAtSpeedMax) {
    FluidTypeFrameRow row = waterRow();
    row[COL_SPEED_MAX] = 2.0f;
    auto type = makeType(row);
    CFluidParticleSet set;
    addFluid(set, type.get(), CVector3(0, 0, 0), CVector3(60, 80, 0));
    run(set);
    const CFluidParticle& p = *set.at(0);
    EXPECT_FLOAT_EQ(p.previousSpeed(), 2.0f);
    EXPECT_FLOAT_EQ(p.position.length(), 2.0f * kDt);
    EXPECT_FLOAT_EQ(p.position.x / p.position.y, 0.75f);
}

// Each pair term is applied to both partners from the higher slot's list: viscosity and
// tension pull the two together with equal and opposite accelerations.
TEST_F(ExplicitStepTest, PairTermsAreEqualAndOpposite) {
    struct Case {
        const char* name;
        int column;
        float value;
    };
    for (const Case& c :
         {Case{"viscosity", COL_VISCOSITY, 0.01f}, Case{"tension", COL_TENSION, 0.3f}}) {
        SCOPED_TRACE(c.name);
        FluidTypeFrameRow row = waterRow();
        row[c.column] = c.value;
        auto type = makeType(row);
        CFluidParticleSet set;
        addFluid(set, type.get(), CVector3(0, 0, 0), CVector3(0, 1, 0));
        addFluid(set, type.get(), CVector3(1, 0, 0), CVector3(0, -1, 0));
        // The viscosity reads the tentative velocities of the last sub-step.
        set.at(0)->previousVelocity.set(0, 1, 0);
        set.at(1)->previousVelocity.set(0, -1, 0);
        run(set);
        const CFluidParticle& a = *set.at(0);
        const CFluidParticle& b = *set.at(1);
        // Two particles alone are connected (neither is isolated), at the free surface.
        EXPECT_EQ(a.state, FLUID_STATE_SURFACE);
        EXPECT_EQ(b.state, FLUID_STATE_SURFACE);
        const CVector3 da = a.previousVelocity - a.velocity;
        const CVector3 db = b.previousVelocity - b.velocity;
        EXPECT_NE(da.length(), 0.0f);
        EXPECT_FLOAT_EQ(da.x + db.x, 0.0f);
        EXPECT_FLOAT_EQ(da.y + db.y, 0.0f);
        if (c.column == COL_VISCOSITY) {
            // Towards the partner's velocity, with the surface particle's coefficient.
            const float w = mpsWeight(1.0f, 2.1f * 2.1f);
            const float expected = viscosityCoefficient(b) * w * 2.0f * kDt;
            EXPECT_NEAR(db.y, expected, 1e-5 * expected);
            EXPECT_EQ(da.x, 0.0f);
        } else {
            // t l0^2 / |d|^2 along d.
            EXPECT_FLOAT_EQ(da.x, 0.3f * kDt);
            EXPECT_FLOAT_EQ(db.x, -0.3f * kDt);
        }
    }
}

// Surface tension counts and pulls only particles of the particle's own type.
TEST_F(ExplicitStepTest, TensionKeepsToItsOwnType) {
    FluidTypeFrameRow row = waterRow();
    row[COL_TENSION] = 0.3f;
    auto a = makeType(row);
    auto b = makeType(row);
    CFluidParticleSet set;
    addFluid(set, a.get(), CVector3(0, 0, 0));
    addFluid(set, b.get(), CVector3(1, 0, 0));
    addFluid(set, a.get(), CVector3(0, 1.5f, 0));
    run(set);
    const float re2 = 2.1f * 2.1f;
    EXPECT_EQ(set.at(0)->typeDensity, mpsWeight(2.25f, re2));
    EXPECT_EQ(set.at(1)->typeDensity, 0.0f);
    EXPECT_EQ(set.at(2)->typeDensity, mpsWeight(2.25f, re2));
    EXPECT_EQ(set.at(1)->previousVelocity.length(), 0.0f);
    EXPECT_FLOAT_EQ(set.at(0)->previousVelocity.y, 0.3f / 2.25f * 1.5f * kDt);
    EXPECT_FLOAT_EQ(set.at(2)->previousVelocity.y, -0.3f / 2.25f * 1.5f * kDt);
    EXPECT_EQ(set.at(0)->previousVelocity.x, 0.0f);
}

TEST_F(ExplicitStepTest, BuoyancyAgainstTheNeighboursMass) {
    FluidTypeFrameRow heavyRow = waterRow();
    heavyRow[COL_MASS] = 3.0f;
    auto heavy = makeType(heavyRow);
    auto light = makeType(waterRow());
    fluidSolverState().gravitySum.set(0, -10, 0);  // the sum alone, no field acts
    CFluidParticleSet set;
    addFluid(set, heavy.get(), CVector3(0, 0, 0));
    addFluid(set, light.get(), CVector3(1, 0, 0));
    run(set);
    // (MASS - mean neighbour MASS) x 0.1 x gravitySum
    EXPECT_FLOAT_EQ(set.at(0)->previousVelocity.y, (3.0f - 1.0f) * 0.1f * -10.0f * kDt);
    EXPECT_FLOAT_EQ(set.at(1)->previousVelocity.y, (1.0f - 3.0f) * 0.1f * -10.0f * kDt);
}

// Connections and the single-neighbour surface rule, in slot order.
TEST_F(ExplicitStepTest, IsolatedWallsAndSingleNeighbours) {
    auto type = makeType(waterRow());
    CFluidParticleSet set;
    set.addWallParticle(0, CVector3(0, 0, 0), FLUID_STATE_WALL);  // wall neighbours only
    set.addWallParticle(0, CVector3(1, 0, 0), FLUID_STATE_WALL);
    set.addWallParticle(0, CVector3(20, 0, 0), FLUID_STATE_WALL);  // next to a fluid pilot
    set.wallCount = 3;
    addFluid(set, type.get(), CVector3(21, 0, 0));
    // Two pilots a tenth of a spacing apart: dense, but one lists the other alone.
    addFluid(set, type.get(), CVector3(40, 0, 0));
    addFluid(set, type.get(), CVector3(40.1f, 0, 0));
    run(set);
    EXPECT_EQ(set.at(0)->state, FLUID_STATE_ISOLATED_WALL);
    EXPECT_EQ(set.at(1)->state, FLUID_STATE_ISOLATED_WALL);
    EXPECT_EQ(set.at(2)->state, FLUID_STATE_SURFACE_WALL);
    EXPECT_EQ(set.at(3)->state, FLUID_STATE_SURFACE);
    const float limit = 0.98f * fluidSolverState().referenceNumberDensity;
    EXPECT_GT(set.at(5)->density, limit);
    EXPECT_EQ(set.at(4)->state, FLUID_STATE_FLUID);  // lists nobody
    EXPECT_EQ(set.at(5)->state, FLUID_STATE_SURFACE);
    // Free-surface pilots are rows like the fluid's, in slot order; a wall at the surface
    // stays a zero-pressure neighbour.
    EXPECT_EQ(set.rowCount, 3);
    EXPECT_EQ(set.at(3)->row, 0);
    EXPECT_EQ(set.at(4)->row, 1);
    EXPECT_EQ(set.at(5)->row, 2);
    for (int i : {0, 1}) {
        EXPECT_EQ(set.at(i)->row, kFluidNoRow);
    }
    EXPECT_EQ(set.at(2)->row, kFluidSurfaceRow);
}

// A pilot nearer to a point inside a wall than to any wall particle went through the wall.
TEST_F(ExplicitStepTest, KillTestRemovesParticlesThatCrossedAWall) {
    FluidSolverState& s = fluidSolverState();
    for (const CVector3& point : {CVector3(1.5f, 0, 0), CVector3(10, 0, 0)}) {
        auto box = std::make_unique<CWallBox>(0);
        box->initFromEdges(point, CVector3(0, 0, 0), CVector3(0, 0, 0), CVector3(0, 0, 0), 1.0f);
        box->cells.assign(1, WALL_CELL_SHELL);
        s.wallBoxes.push_back(std::move(box));
    }
    buildWallPointGrid(kFluidGridCap);
    auto type = makeType(waterRow());
    CFluidParticleSet set;
    set.addWallParticle(0, CVector3(0, 0, 0), FLUID_STATE_WALL);
    set.wallCount = 1;
    addFluid(set, type.get(), CVector3(1, 0, 0));      // wall particle 1 away, point 0.5
    addFluid(set, type.get(), CVector3(-0.5f, 0, 0));  // wall particle nearer than the point
    addFluid(set, type.get(), CVector3(10.5f, 0, 0));  // no wall particle within re
    addFluid(set, type.get(), CVector3(11.5f, 0, 0));
    run(set);
    EXPECT_EQ(set.at(1), nullptr);
    ASSERT_NE(set.at(2), nullptr);
    EXPECT_EQ(set.at(2)->wallParticleDistance, 0.25f);
    EXPECT_EQ(set.at(2)->wallPointDistance, 4.0f);
    ASSERT_NE(set.at(3), nullptr);
    EXPECT_EQ(set.at(3)->wallParticleDistance, -1.0f);
    EXPECT_EQ(set.at(3)->wallPointDistance, 0.25f);
    EXPECT_NE(set.at(4), nullptr);
    EXPECT_EQ(set.slotCount(), 5);
}

// A block at rest on the lattice: the particles inside have the reference density, the
// outer layer is free surface, and every particle, fluid or free surface, gets a row.
TEST_F(ExplicitStepTest, LatticeBlockAtRest) {
    for (float l0 : {1.0f, 0.05f}) {
        SCOPED_TRACE(l0);
        fluidtest::setUpSolver(l0, kDt);
        auto type = makeType(waterRow());
        CFluidParticleSet set;
        const int n = 7;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    addFluid(set, type.get(), CVector3(i * l0, j * l0, k * l0));
                }
            }
        }
        run(set);
        const float n0 = fluidSolverState().referenceNumberDensity;
        int fluid = 0, lastRow = -1;
        for (int s = 0; s < set.slotCount(); ++s) {
            const CFluidParticle& p = *set.at(s);
            const int i = s / (n * n), j = (s / n) % n, k = s % n;
            const bool onFace =
                i == 0 || j == 0 || k == 0 || i == n - 1 || j == n - 1 || k == n - 1;
            const bool deep = i >= 2 && j >= 2 && k >= 2 && i <= n - 3 && j <= n - 3 && k <= n - 3;
            EXPECT_EQ(p.state, onFace ? FLUID_STATE_SURFACE : FLUID_STATE_FLUID) << s;
            if (deep) {
                EXPECT_NEAR(p.density / n0, 1.0, 1e-5) << s;
            }
            EXPECT_EQ(p.row, lastRow + 1);  // numbered in slot order
            lastRow = p.row;
            if (p.state == FLUID_STATE_FLUID) {
                ++fluid;
                EXPECT_GT(p.density, 0.98f * n0);
                EXPECT_LT(p.density, 1.0001f * n0);
            }
            EXPECT_EQ(p.position.x, i * l0);  // nothing acts on it
        }
        EXPECT_EQ(fluid, 125);
        EXPECT_EQ(set.rowCount, n * n * n);
    }
}

// A particle short of density is free surface only where its neighbours leave a side open: a
// hole in the lattice around it (the points sqrt 3 and 2 spacings off) takes it below 0.98 n0,
// yet it stays in the fluid; a neighbourhood with a half-space empty (the gap on one side) makes it
// free surface.
TEST_F(ExplicitStepTest, ShortDensityIsFreeSurfaceOnlyWithASideOpen) {
    struct Case {
        const char* name;
        bool (*removed)(int dx, int dy, int dz);
        int8_t state;
    };
    const Case cases[] = {
        {"the points sqrt 3 and 2 spacings off",
         [](int dx, int dy, int dz) {
             const int r2 = dx * dx + dy * dy + dz * dz;
             return r2 == 3 || r2 == 4;
         },
         FLUID_STATE_FLUID},
        {"half-space beyond x", [](int dx, int, int) { return dx > 0; }, FLUID_STATE_SURFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fluidtest::setUpSolver(1.0f, kDt);
        auto type = makeType(waterRow());
        CFluidParticleSet set;
        const int n = 9, m = n / 2;
        int centre = -1;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    if (c.removed(i - m, j - m, k - m)) {
                        continue;
                    }
                    if (i == m && j == m && k == m) {
                        centre = set.slotCount();
                    }
                    addFluid(set, type.get(), CVector3(i, j, k));
                }
            }
        }
        run(set);
        const CFluidParticle& p = *set.at(centre);
        EXPECT_LT(p.density, 0.98f * fluidSolverState().referenceNumberDensity);
        EXPECT_EQ(p.state, c.state);
    }
}

// The same input gives the same bytes, also in a fresh solver state.
TEST_F(ExplicitStepTest, RerunIsBitIdentical) {
    auto once = [this]() {
        fluidtest::setUpSolver(0.1f, kDt);
        FluidTypeFrameRow row = waterRow();
        row[COL_VISCOSITY] = 0.01f;
        row[COL_TENSION] = 0.2f;
        row[COL_CORIOLIS] = 0.3f;
        auto type = makeType(row);
        type->variation[COL_MASS] = 0.2f;
        forces.clear();
        addGravity(-9.81f);
        CFluidParticleSet set;
        int32_t seed = 99;
        for (int i = 0; i < 600; ++i) {
            CVector3 x(ran0(seed), ran0(seed), ran0(seed) * 0.5f);
            CVector3 v(ran0(seed) - 0.5f, ran0(seed) - 0.5f, ran0(seed) - 0.5f);
            addFluid(set, type.get(), x, v, i * 7919);
        }
        run(set);
        run(set);
        std::vector<float> out;
        for (const auto& p : set.slots) {
            if (p) {
                for (const CVector3* v : {&p->position, &p->previousVelocity, &p->acceleration}) {
                    out.insert(out.end(), {v->x, v->y, v->z});
                }
                out.push_back(p->density);
                out.push_back(float(p->row));
            }
        }
        return out;
    };
    const std::vector<float> a = once();
    const std::vector<float> b = once();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

}  // namespace
