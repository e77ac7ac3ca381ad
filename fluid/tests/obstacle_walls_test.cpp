// The obstacles as walls of the pressure problem in collision mode: the wall's number density
// as the fluid's mirror image and the walls' tables as functions of the distance, a block resting
// on an obstacle that is no free surface along it, and the wall following an obstacle that moves.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "fluid/fluid_explicit.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/liquara_operator.h"
#include "fluid/obstacle_walls.h"
#include "fluid/pressure_correction.h"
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
    FloorObstacle(const SAA_Scene* scene, const SAA_Elem* element, float y0, float speed,
                  int axis = 1)
        : CObstacle(scene, element, 0.0f, 0.0f, 0.0f, false, true, 0.0f, kDt, false),
          y0_(y0),
          speed_(speed),
          axis_(axis) {}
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
        const float along[3] = {position.x, position.y, position.z};
        const float d = along[axis_] - height;
        if (!(d >= 0.0f && d <= radius)) {
            return false;
        }
        c.kind = CONTACT_PROXIMITY;
        c.distance = d;
        c.point = CVector3(axis_ == 0 ? height : position.x, axis_ == 1 ? height : position.y,
                           axis_ == 2 ? height : position.z);
        c.normal =
            CVector3(axis_ == 0 ? 1.0f : 0.0f, axis_ == 1 ? 1.0f : 0.0f, axis_ == 2 ? 1.0f : 0.0f);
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
    int axis_;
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

    FloorObstacle& floor(float y0, float speed = 0.0f, int axis = 1) {
        obstacles.push_back(std::make_unique<FloorObstacle>(&scene, &model, y0, speed, axis));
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
// the obstacle counted as free surface.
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
        }
    }
}

// The free-surface test asks whether the wall closes a particle's kernel: a layer lifted a
// little off the floor, as the fluid at rest jitters, stays no free surface (its mirror image,
// twice as far behind the face, read it as a gap, and the floor layer of a tank at rest
// flickered to pressure 0 under the whole depth).
TEST_F(ObstacleWallsTest, LayerLiftedOffTheFloorIsNoFreeSurface) {
    const int n = 7, layers = 4;
    block(n, layers, 0.0f);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            pilots.at(slotOf(n, layers, i, 0, k))->position.y += 0.15f * kSpacing;
        }
    }
    floor(0.0f);
    const FluidForceList forces;
    buildParticleGrid(pilots, 1000000);
    resetParticleStates(pilots);
    explicitStep(pilots, forces, &obstacles, 0.0f);
    const CFluidParticle* bottom = pilots.at(slotOf(n, layers, n / 2, 0, n / 2));
    EXPECT_EQ(bottom->state, FLUID_STATE_FLUID);
    EXPECT_GE(bottom->row, 0);
}

// In collision mode no wall particles take the lowest slots, and a pilot's list holds only its
// neighbours in lower slots: the second slot's list holds one neighbour wherever it lies. The
// rule of a lone neighbour counts the whole neighbourhood there, so a pilot in the second
// slot inside a block is no free surface (it was, and its pressure 0 drew the fluid into the
// tank's corner that cell order puts first).
TEST_F(ObstacleWallsTest, SecondSlotInsideABlockIsNoFreeSurface) {
    const int n = 7;
    const CVector3 centre(3 * kSpacing, 3 * kSpacing, 3 * kSpacing);
    fluidtest::addFluid(pilots, type.get(), centre);
    fluidtest::addFluid(pilots, type.get(), centre + CVector3(0.0f, 0.0f, kSpacing));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                const bool first = i == 3 && j == 3 && (k == 3 || k == 4);
                if (!first) {
                    fluidtest::addFluid(pilots, type.get(),
                                        CVector3(kSpacing * i, kSpacing * j, kSpacing * k));
                }
            }
        }
    }
    const FluidForceList forces;
    buildParticleGrid(pilots, 1000000);
    resetParticleStates(pilots);
    explicitStep(pilots, forces, &obstacles, 0.0f);  // collision mode, no obstacle near
    ASSERT_EQ(pilots.neighbourCount(1), 1);
    EXPECT_EQ(pilots.at(1)->state, FLUID_STATE_FLUID);
    EXPECT_GE(pilots.at(1)->row, 0);
    // A pilot whose whole neighbourhood is one pilot still is.
    CFluidParticleSet pair;
    fluidtest::addFluid(pair, type.get(), centre);
    fluidtest::addFluid(pair, type.get(), centre + CVector3(kSpacing, 0.0f, 0.0f));
    buildParticleGrid(pair, 1000000);
    resetParticleStates(pair);
    explicitStep(pair, forces, &obstacles, 0.0f);
    EXPECT_EQ(pair.at(1)->state, FLUID_STATE_SURFACE);
}

// A pilot beside a gap deep inside the fluid, away from every obstacle, is short of density
// yet surrounded on every side: in collision mode it is no free surface either. As one, its
// pressure row held the air's mirror at minus the pressure of its depth, and the correction
// threw it into the gap with that pressure: the pilots inside deep tanks gained the energy
// that lifted the block.
TEST_F(ObstacleWallsTest, PilotBesideAGapInsideTheFluidIsNoFreeSurface) {
    const int n = 7;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                if (!(i == 3 && j == 3 && k == 4)) {
                    fluidtest::addFluid(pilots, type.get(),
                                        CVector3(kSpacing * i, kSpacing * j, kSpacing * k));
                }
            }
        }
    }
    floor(-1.0f);  // far below: collision mode, no obstacle within reach
    const FluidForceList forces;
    buildParticleGrid(pilots, 1000000);
    resetParticleStates(pilots);
    explicitStep(pilots, forces, &obstacles, 0.0f);
    const int beside = slotOf(n, n, 3, 3, 3);
    const CFluidParticle* p = pilots.at(beside);
    ASSERT_LT(p->density, kSolverSurfaceRatio * fluidSolverState().referenceNumberDensity);
    EXPECT_EQ(p->state, FLUID_STATE_FLUID);
    EXPECT_GE(p->row, 0);
}

// The weight of a lone particle's own image behind a face h below it.
float ownImage(float h) {
    const float re = fluidSolverState().kernelRadius;
    return mpsWeight(4.0f * h * h, re * re);
}

// The walls' number density is the fluid's own mirror image behind the faces: for any
// arrangement, disordered and sheared along the walls, a particle near a floor and a wall at
// a right angle has the density it has among the same particles and their images (behind
// each face and behind both) with no obstacle at all. A fixed lattice behind the walls, a
// function of the distance alone, does not follow the fluid's arrangement along them.
TEST_F(ObstacleWallsTest, WallDensityIsTheFluidMirroredBehindTheFaces) {
    const int n = 5, layers = 4;
    std::vector<CVector3> at;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < layers; ++j) {
            for (int k = 0; k < n; ++k) {
                // A fixed disorder of up to 0.2 spacings on every axis; the lowest layer and
                // the column along the wall stay in front of the faces.
                const float u = std::sin(12.9898f * i + 78.233f * j + 37.719f * k);
                const float v = std::sin(4.1414f * i + 19.19f * j + 93.989f * k);
                const float w = std::sin(63.7264f * i + 10.873f * j + 4.3f * k);
                at.emplace_back(kSpacing * (i + 0.5f + 0.2f * u), kSpacing * (j + 0.5f + 0.2f * v),
                                kSpacing * (k + 0.2f * w));
            }
        }
    }
    const FluidForceList forces;
    std::vector<float> withWalls, mirrored;
    std::vector<int8_t> states;
    for (const CVector3& x : at) {
        fluidtest::addFluid(pilots, type.get(), x);
    }
    floor(0.0f);
    floor(0.0f, 0.0f, 0);  // the wall x = 0
    buildParticleGrid(pilots, 1000000);
    resetParticleStates(pilots);
    explicitStep(pilots, forces, &obstacles, 0.0f);  // at rest, without forces: nothing moves
    for (size_t i = 0; i < at.size(); ++i) {
        const CFluidParticle* p = pilots.at(static_cast<int>(i));
        ASSERT_EQ(p->position.x, at[i].x);
        withWalls.push_back(p->density);
        states.push_back(p->state);
    }

    CFluidParticleSet images;
    for (float sx : {1.0f, -1.0f}) {
        for (float sy : {1.0f, -1.0f}) {
            for (const CVector3& x : at) {
                fluidtest::addFluid(images, type.get(), CVector3(sx * x.x, sy * x.y, x.z));
            }
        }
    }
    const FluidObstacleList none;
    buildParticleGrid(images, 1000000);
    resetParticleStates(images);
    explicitStep(images, forces, &none, 0.0f);
    int compared = 0, edge = 0;
    for (size_t i = 0; i < at.size(); ++i) {
        // Free-surface particles (the block's top and open sides) take no wall density.
        if (states[i] != FLUID_STATE_FLUID) {
            continue;
        }
        SCOPED_TRACE(i);
        const float expected = images.at(static_cast<int>(i))->density;
        EXPECT_NEAR(withWalls[i], expected, 1e-4f * expected);
        ++compared;
        edge += at[i].x < kSpacing && at[i].y < kSpacing ? 1 : 0;
    }
    EXPECT_GE(compared, 10);
    EXPECT_GE(edge, 2);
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
    EXPECT_EQ(s.obstacleDensities[0], 0.0f);  // 0.2 from the surface: its image beyond re
    f.evaluateFrame(0.1f);                    // the surface at 0.1, a spacing below
    computeObstacleWalls(pilots, obstacles, 0.1f, true);
    EXPECT_NEAR(s.obstacleDensities[0], ownImage(0.1f), 1e-5f);
    EXPECT_GT(s.obstacleDensities[0], 0.0f);
    f.evaluateFrame(0.15f);  // at 0.05 below it
    computeObstacleWalls(pilots, obstacles, 0.15f, true);
    EXPECT_NEAR(s.obstacleDensities[0], ownImage(0.05f), 1e-4f);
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

// A pressure varying along a wall: the layer on the wall gets the whole gradient along it, as
// the inside does, the mirror's points carrying the variation the fluid shows. With the
// particle's own pressure on them (as before) the layer along a vertical wall missed part of
// the hydrostatic rise below it and sank along the wall.
TEST_F(ObstacleWallsTest, LayerOnAWallGetsTheWholeGradientAlongIt) {
    const int n = 7, layers = 6;
    block(n, layers, 0.0f);
    floor(0.0f);
    const FluidForceList forces;
    buildParticleGrid(pilots, 1000000);
    resetParticleStates(pilots);
    explicitStep(pilots, forces, &obstacles, 0.0f);
    const float slope = 1000.0f;  // pressure per metre along x
    for (int i = 0; i < pilots.slotCount(); ++i) {
        pilots.at(i)->pressure = 5000.0f + slope * pilots.at(i)->position.x;
    }
    const int slots = pilots.slotCount();
    std::vector<float> minP(static_cast<size_t>(slots), 0.0f);
    std::vector<CVector3> grads(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
    for (int i = 0; i < slots; ++i) {
        minimumPressure(pilots, i, minP);
    }
    for (int i = 0; i < slots; ++i) {
        pressureGradient(pilots, i, minP, grads);
    }
    const FluidSolverState& s = fluidSolverState();
    std::vector<CVector3> differences;
    pressureDifferenceSums(pilots, s.obstacleTangentMoments, differences);
    const float n0 = s.referenceNumberDensity, scale = 3.0f / n0;
    // Over a whole lattice the gradient sum of a linear pressure is its slope times n0 / 3
    // (the spacing cancels: d w / |d|^2 times the difference slope d).
    const float whole = slope * n0 / 3.0f;
    const int bottom = slotOf(n, layers, n / 2, 0, n / 2),
              inside = slotOf(n, layers, n / 2, 3, n / 2);
    const auto along = [&](int slot) {
        const size_t k = static_cast<size_t>(slot);
        return grads[k] + gradientAlongWalls(s.obstacleTangentMoments[k], differences[k], scale);
    };
    EXPECT_NEAR(grads[static_cast<size_t>(inside)].x, whole, 0.02f * whole);
    EXPECT_EQ(differences[static_cast<size_t>(inside)].x, 0.0f);    // no wall within reach
    EXPECT_LT(grads[static_cast<size_t>(bottom)].x, 0.9f * whole);  // the fluid's half alone
    EXPECT_NEAR(along(bottom).x, whole, 0.02f * whole);
    // Across the wall nothing is added: the wall's own terms hold the fluid up.
    EXPECT_EQ(along(bottom).y, grads[static_cast<size_t>(bottom)].y);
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

namespace {

// A slave's velocity in collision mode beside a wall: the layer along a floor slides along it
// and sinks toward it while the fluid above rests. Behind a free-slip wall the fluid continues
// as its mirror image, so the slave takes what it would take among the pilots and their
// images, the images' motion along the wall kept and toward it reversed; without the images
// its kernel, cut off by the wall, counts the resting layers above it beyond their share.
class SlaveBesideAWallTest : public ObstacleWallsTest {
protected:
    // Layers of 7 x 7 pilots at the given heights; those at wallLayer move with v.
    void layers(std::initializer_list<float> heights, float wallLayer, const CVector3& v) {
        for (float y : heights) {
            for (int i = -3; i <= 3; ++i) {
                for (int k = -3; k <= 3; ++k) {
                    fluidtest::addFluid(pilots, type.get(),
                                        CVector3(kSpacing * i, y, kSpacing * k));
                    CFluidParticle& p = *pilots.slots.back();
                    p.velocity = std::fabs(y - wallLayer) < 1e-4f ? v : CVector3(0, 0, 0);
                    p.previousVelocity = CVector3(0, 0, 0);
                }
            }
        }
    }
    // The velocity a resting slave at (0, y, 0) takes in one collision-mode move.
    CVector3 slaveVelocity(float y) {
        CFluidParticleSet slaves;
        slaves.addFluidParticle(type.get(), 3, 1000, CVector3(0.0f, y, 0.0f), CVector3(0, 0, 0),
                                FLUID_STATE_FLUID, true, 1);
        slaves.slots.back()->age = 1;
        buildParticleGrid(pilots, kFluidGridCap);
        if (obstacles.empty()) {
            clearObstacleWalls();
        } else {
            computeObstacleWalls(pilots, obstacles, 0.0f, true);
        }
        FluidForceList forces;
        moveSlaves(slaves, pilots, forces, obstacles, WALL_BOX_COLLISIONS, 1, 0.0f);
        return slaves.at(0)->velocity;
    }
};

TEST_F(SlaveBesideAWallTest, TakesThePilotsAndTheirImagesBehindTheWall) {
    const CVector3 v(1.0f, -0.5f, 0.0f);
    floor(0.0f).evaluateFrame(0.0f);
    layers({0.05f, 0.15f, 0.25f, 0.35f}, 0.05f, v);
    const CVector3 beside = slaveVelocity(0.1f);

    // The same pilots with their images and no wall.
    obstacles.clear();
    pilots.reset(0);
    layers({0.05f, 0.15f, 0.25f, 0.35f}, 0.05f, v);
    layers({-0.05f, -0.15f}, -0.05f, CVector3(v.x, -v.y, v.z));
    const CVector3 mirrored = slaveVelocity(0.1f);

    ASSERT_GT(mirrored.x, 0.1f);
    EXPECT_NEAR(beside.x, mirrored.x, 1e-5f);
    EXPECT_NEAR(beside.y, mirrored.y, 1e-5f);
    EXPECT_NEAR(beside.z, 0.0f, 1e-6f);
}

}  // namespace
