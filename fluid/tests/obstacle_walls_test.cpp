// The obstacles as walls of the pressure problem in collision mode: the wall's number density
// as a function of the distance, a block resting on an obstacle that is no free surface along
// it, and the wall following an obstacle that moves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fluid/fluid_explicit.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/obstacle_walls.h"
#include "fluid/tests/fluid_test_support.h"
#include "obstacles/zr_obstacle.h"
#include "zrhost/session.h"

namespace {

constexpr float kSpacing = 0.1f;
constexpr float kDt = 0.01f;

// A floor y = height(t) without bounds, as an obstacle engine sees it: proximity contacts
// above it, its height taken at each evaluation.
class FloorObstacle : public CObstacle {
public:
    FloorObstacle(const SAA_Scene* scene, const SAA_Elem* element, float y0, float speed)
        : CObstacle(scene, element, 0.0f, 0.0f, 0.0f, false, true, 0.0f, kDt, false),
          y0_(y0),
          speed_(speed) {}
    int evaluateFrame(float t) override {
        height = y0_ + speed_ * t;
        evaluated = true;
        ++evaluations;
        return 0;
    }
    bool collide(int, const CVector3&, CVector3&, float, float) override { return false; }
    bool detect(int, const CVector3& position, const CVector3&, float radius, int,
                ObstacleContacts& contacts) override {
        contacts.assign(1, ObstacleContact());
        ObstacleContact& c = contacts.front();
        const float d = position.y - height;
        if (!(d >= 0.0f && d <= radius)) {
            return false;
        }
        c.kind = CONTACT_PROXIMITY;
        c.distance = d;
        c.point = CVector3(position.x, height, position.z);
        c.normal = CVector3(0.0f, 1.0f, 0.0f);
        c.facingNormal = c.normal;
        return true;
    }
    bool proximity(float, ObstacleContacts&) override { return false; }
    bool surfaceToWorld(CVector3&, const CVector3&, int, int) override { return false; }
    bool worldToSurface(CVector3&, const CVector3&, int, int) override { return false; }
    int typeId() const override { return static_cast<int>(ObstacleType::Plane); }
    const CBoxShape* currentShape() const override { return nullptr; }

    float height = 0.0f;
    int evaluations = 0;

private:
    float y0_, speed_;
};

class ObstacleWallsTest : public testing::Test {
protected:
    void SetUp() override {
        fluidtest::setUpSolver(kSpacing, kDt);
        type = fluidtest::makeType(fluidtest::waterRow());
        scene = session.scene();
        model = session.createCube("floor", 1.0f);
    }
    void TearDown() override { resetFluidSolverState(); }

    FloorObstacle& floor(float y0, float speed = 0.0f) {
        obstacles.push_back(std::make_unique<FloorObstacle>(&scene, &model, y0, speed));
        return static_cast<FloorObstacle&>(*obstacles.back());
    }
    // A block of n x layers x n lattice points, its lowest layer half a spacing above y0.
    void block(int n, int layers, float y0) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < layers; ++j) {
                for (int k = 0; k < n; ++k) {
                    fluidtest::addFluid(
                        pilots, type.get(),
                        CVector3(kSpacing * i, y0 + kSpacing * (j + 0.5f), kSpacing * k));
                }
            }
        }
    }
    // The slot of the block's lattice point (i, j, k).
    int slotOf(int n, int layers, int i, int j, int k) const { return (i * layers + j) * n + k; }

    std::unique_ptr<CFluidParticleType> type;
    CFluidParticleSet pilots;
    zrhost::Session session;
    SAA_Scene scene;
    SAA_Elem model;
    FluidObstacleList obstacles;
};

// Half a spacing from the surface the wall's points complete the lattice (the fluid's own half
// and the wall's add up to the reference density); the density falls with the distance and
// ends where the wall's first layer leaves the kernel.
TEST_F(ObstacleWallsTest, WallDensityCompletesTheLatticeAtHalfASpacing) {
    const float n0 = fluidSolverState().referenceNumberDensity;
    double fluidHalf = 0.0;  // lattice points at or above the particle's layer, centre left out
    const double re2 = 2.1 * 2.1;
    for (int i = -3; i <= 3; ++i) {
        for (int j = 0; j <= 3; ++j) {
            for (int k = -3; k <= 3; ++k) {
                const double r2 = i * i + j * j + k * k;
                if (r2 > 0.0 && r2 <= re2) {
                    fluidHalf += re2 / r2 - 1.0;
                }
            }
        }
    }
    EXPECT_NEAR(fluidHalf + obstacleWallDensity(1.0f), n0, 1e-3f * n0);
    EXPECT_GT(obstacleWallDensity(0.8f), obstacleWallDensity(1.0f));
    EXPECT_GT(obstacleWallDensity(1.0f), obstacleWallDensity(1.5f));
    EXPECT_EQ(obstacleWallDensity(2.1f), 0.0f);
    EXPECT_EQ(obstacleWallDensity(std::nanf("")), 0.0f);
    // Two walls at a right angle count the points behind both once: an edge particle of the
    // lattice has the reference density too.
    double quarter = 0.0;
    for (int i = 0; i <= 3; ++i) {
        for (int j = 0; j <= 3; ++j) {
            for (int k = -3; k <= 3; ++k) {
                const double r2 = i * i + j * j + k * k;
                if (r2 > 0.0 && r2 <= re2) {
                    quarter += re2 / r2 - 1.0;
                }
            }
        }
    }
    EXPECT_NEAR(quarter + 2.0 * obstacleWallDensity(1.0f) - obstacleEdgeDensity(1.0f, 1.0f), n0,
                1e-3f * n0);
}

// A block resting on an obstacle: with the obstacle as a wall its lowest layer has the
// density of the inside and is no free surface; without it (as before) the whole layer along
// the obstacle counted as free surface with pressure 0.
TEST_F(ObstacleWallsTest, BlockRestingOnAnObstacleIsNoFreeSurfaceAlongIt) {
    const int n = 7, layers = 4;
    block(n, layers, 0.0f);
    floor(0.0f);
    const FluidForceList forces;
    const float n0 = fluidSolverState().referenceNumberDensity;
    for (bool walls : {true, false}) {
        SCOPED_TRACE(walls);
        buildParticleGrid(pilots, 1000000);
        resetParticleStates(pilots);
        explicitStep(pilots, forces, walls ? &obstacles : nullptr, 0.0f);
        // The middle of the lowest layer, away from the block's open sides.
        const CFluidParticle* bottom = pilots.at(slotOf(n, layers, n / 2, 0, n / 2));
        ASSERT_NE(bottom, nullptr);
        if (walls) {
            EXPECT_EQ(bottom->state, FLUID_STATE_FLUID);
            EXPECT_GE(bottom->row, 0);
            EXPECT_NEAR(bottom->density, n0, 1e-3f * n0);
        } else {
            EXPECT_EQ(bottom->state, FLUID_STATE_SURFACE);
            EXPECT_EQ(bottom->row, kFluidSurfaceRow);
        }
    }
}

// The wall follows the obstacle as it was sampled: a floor rising under a particle adds more
// density the nearer it comes, and the condition stops only motion toward the wall.
TEST_F(ObstacleWallsTest, WallFollowsAMovingObstacle) {
    fluidtest::addFluid(pilots, type.get(), CVector3(0.0f, 0.2f, 0.0f));
    FloorObstacle& f = floor(0.0f, 1.0f);  // y = t
    f.evaluateFrame(0.0f);
    const FluidSolverState& s = fluidSolverState();
    computeObstacleWalls(pilots, obstacles, 0.0f, true);
    ASSERT_EQ(s.obstacleDensities.size(), 1u);
    EXPECT_EQ(s.obstacleDensities[0], 0.0f);  // 0.2 from the surface: beyond the wall's reach
    f.evaluateFrame(0.1f);                    // the surface at 0.1, half a spacing below
    computeObstacleWalls(pilots, obstacles, 0.1f, true);
    EXPECT_NEAR(s.obstacleDensities[0], obstacleWallDensity(1.5f), 1e-5f);
    f.evaluateFrame(0.15f);  // at 0.05 below it
    computeObstacleWalls(pilots, obstacles, 0.15f, true);
    EXPECT_NEAR(s.obstacleDensities[0], obstacleWallDensity(1.0f), 1e-4f);
    EXPECT_EQ(f.evaluations, 3);  // sampled by the caller, never again by the walls

    // At rest and moving away: nothing to stop. Moving down toward it: the wall's rise.
    EXPECT_EQ(s.obstacleFluxes[0], 0.0f);
    pilots.at(0)->previousVelocity = CVector3(0.0f, 0.5f, 0.0f);
    computeObstacleWalls(pilots, obstacles, 0.15f, true);
    EXPECT_EQ(s.obstacleFluxes[0], 0.0f);
    pilots.at(0)->previousVelocity = CVector3(0.0f, -0.5f, 0.0f);
    computeObstacleWalls(pilots, obstacles, 0.15f, true);
    EXPECT_NEAR(s.obstacleFluxes[0], 0.5f * obstacleWallMoment(1.0f) * kSpacing, 1e-5f);
    EXPECT_LT(s.obstacleFluxGradients[0].y, 0.0f);  // toward the wall
}

// An obstacle never sampled (a restarted run's first sub-step) is sampled at the step's time.
TEST_F(ObstacleWallsTest, UnsampledObstacleIsSampledAtTheStepsTime) {
    fluidtest::addFluid(pilots, type.get(), CVector3(0.0f, 0.25f, 0.0f));
    FloorObstacle& f = floor(0.0f, 1.0f);
    computeObstacleWalls(pilots, obstacles, 0.2f, false);
    EXPECT_EQ(f.evaluations, 1);
    EXPECT_FLOAT_EQ(f.height, 0.2f);
    EXPECT_NEAR(fluidSolverState().obstacleDensities[0], obstacleWallDensity(1.0f), 1e-4f);
}

}  // namespace
