// The fluid as an artist checks it against its obstacles, at spacing 0.1 in a closed tank of
// box obstacles built through the obstacle editor: a tank at rest filled to its walls stays at
// rest, and a column collapsing against a wall runs along the floor as Martin & Moyce (1952)
// measured, losing energy. Both obstacle modes; collision tests are what the dialog chooses.
// The benchmark bench_fluid_dam_break runs the same scenes at spacing 0.05 and inverse Courant
// number 20 as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fluid/fluid_properties.h"
#include "fluid/tests/box_tank_scene.h"
#include "fluid/tests/fluid_scene_fixture.h"

namespace {

constexpr double kG = dambreak::kGravity;

const char* modeName(int mode) {
    return mode == WALL_BOX_PARTICLES ? "WallBoxes" : "Collisions";
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    const size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// What a frame holds over every fluid particle, pilots and slaves, as its frame file would.
struct Frame {
    dambreak::FrameEnergy energy;
    double meanSpeed = 0.0;
    double fastest = 0.0;  // the speed only 0.1 % of the particles exceed
    int atCap = 0;
    double front = 0.0;    // 99.5th percentile of x
    double surface = 0.0;  // 95th percentile of the pilots' y
};

// Runs the scene frame by frame and takes each frame's figures.
std::vector<Frame> runTank(const boxtank::TankGeometry& g, int frames,
                           float inverseCourant = 5.0f) {
    std::vector<Frame> out;
    resetFluidSolverState();
    resetObstacleSubsteps();
    resetFluidStepProfile();
    {
        fluidtest::ScratchDir dir;
        zrhost::Session session;
        CLiquaraOperator op;
        boxtank::TankSettings s;
        s.frames = frames;
        s.inverseCourant = inverseCourant;
        boxtank::TankScene scene(session, op, g, s, ZR_PROBE_LIBRARY, ZR_FLUID_CURVE_DEFINITIONS,
                                 ZR_COMMON_LIBRARY, ZR_COMMON_DEFINITIONS, dir.file("Tank"));
        EXPECT_TRUE(scene.ok());
        EXPECT_EQ(op.wallBoxMode, g.wallBoxMode);
        testing::internal::CaptureStderr();
        for (int f = 1; f <= frames; ++f) {
            scene.runFrame(f, false);
            Frame fr;
            fr.energy = dambreak::energyOfSets(op, g.energyGeometry());
            std::vector<double> speeds, xs, ys;
            for (const CFluidParticleSet* set : {&op.pilots, &op.slaves}) {
                for (int i = set->wallCount; i < set->slotCount(); ++i) {
                    if (const CFluidParticle* p = set->at(i)) {
                        const double v = p->velocity.length();
                        speeds.push_back(v);
                        fr.meanSpeed += v;
                        xs.push_back(p->position.x);
                        if (set == &op.pilots) {
                            ys.push_back(p->position.y);
                        }
                        fr.atCap += v >= 0.999 * particleMaxSpeed(*p) ? 1 : 0;
                    }
                }
            }
            fr.meanSpeed /= std::max<size_t>(1, speeds.size());
            fr.fastest = percentile(speeds, 0.999);
            fr.front = percentile(xs, 0.995);
            fr.surface = percentile(ys, 0.95);
            out.push_back(fr);
        }
        testing::internal::GetCapturedStderr();
        op.pilots.reset(0);
        op.slaves.reset(0);
    }
    resetFluidSolverState();
    return out;
}

// The largest rise of E above its running minimum, the first frame's E included.
double largestRise(const std::vector<Frame>& run) {
    double lowest = run.front().energy.total(), rise = 0.0;
    for (const Frame& f : run) {
        lowest = std::min(lowest, f.energy.total());
        rise = std::max(rise, f.energy.total() - lowest);
    }
    return rise;
}

// The five goals of a tank at rest filled to its walls, over 5 s: E never above its running
// minimum by more than 2 % of its start, no particle faster than sqrt(g h) / 2, a mean speed
// over the last second below 0.03 sqrt(g h), the surface within max(5 %, l0 / 2) of where it
// started, nothing lost.
void expectTankAtRest(const boxtank::TankGeometry& g, float inverseCourant) {
    const int frames = 125;
    const std::vector<Frame> run = runTank(g, frames, inverseCourant);
    ASSERT_EQ(run.size(), static_cast<size_t>(frames));
    const int n = run.front().energy.particles;
    ASSERT_EQ(n, 2 * g.pilots());

    const double e0 = run.front().energy.total(), h = g.blockHeight, scale = std::sqrt(kG * h);
    const double rise = largestRise(run);
    double largest = 0.0, lastSecond = 0.0;
    int outside = 0;
    for (size_t f = 0; f < run.size(); ++f) {
        largest = std::max(largest, run[f].energy.largestSpeed);
        outside = std::max(outside, run[f].energy.outside);
        if (f + 25 >= run.size()) {
            lastSecond += run[f].meanSpeed / 25.0;
        }
    }
    const double l0 = g.spacing, w = g.wallOffset();
    const double startSurface = g.filledSurface(), endSurface = run.back().surface + 0.5 * l0 - w;
    std::printf(
        "tank %.1f x %.1f x %.1f at rest, %s, inverse Courant %g: E rise %.2f %% of E(0), "
        "largest speed %.3f sqrt(g h), mean speed over the last second %.4f sqrt(g h), "
        "surface %.3f -> %.3f\n",
        g.length, g.height, g.depth, modeName(g.wallBoxMode), inverseCourant, 100.0 * rise / e0,
        largest / scale, lastSecond / scale, startSurface, endSurface);
    EXPECT_NEAR(endSurface, startSurface, std::max(0.05 * startSurface, 0.5 * l0));
    EXPECT_EQ(run.back().energy.particles, n);
    EXPECT_EQ(outside, 0);
    EXPECT_LT(lastSecond, 0.03 * scale);
    EXPECT_LE(rise, 0.02 * e0);
    EXPECT_LT(largest, 0.5 * scale);
}

class FluidAcceptance : public testing::TestWithParam<int> {};

// A block of water filling the bottom 0.8 of a tank 1 x 1.2 x 0.6 to its walls, 5 s: it stays
// at rest, keeps its surface and loses nothing. Before the obstacles were walls of the pressure
// problem, collision tests threw jets at the speed cap from the floor within a quarter second.
TEST_P(FluidAcceptance, TankAtRestFilledToItsWallsStaysAtRest) {
    expectTankAtRest(boxtank::tankOf(0.1f, 1.0f, 1.2f, 0.6f, 1.0f, 0.8f, GetParam()), 5.0f);
}

// A shallow tank, 1.5 x 1 x 0.4 filled to 0.6, between lined walls at inverse Courant number
// 20. Its pilots keep a particle-scale jitter at short sub-steps; while the slaves took the
// velocity of the pilot nearest to them they carried it too, and the mean speed over the last
// second was 0.031 sqrt(g h).
TEST(FluidAcceptanceWallBoxes, ShallowTankAtShortStepsStaysAtRest) {
    expectTankAtRest(boxtank::tankOf(0.1f, 1.5f, 1.0f, 0.4f, 1.5f, 0.6f, WALL_BOX_PARTICLES),
                     20.0f);
}

// Tanks three and four particles deep in collision mode, where most of the fluid lies within
// a kernel of the front or back wall. While the walls' number density was that of a fixed
// lattice behind them, the layers along them sank and the middle layer rose into a staggered
// packing that the walls did not follow, and E rose by 2.2-2.4 % of its start.
TEST(FluidAcceptanceCollisions, ThinTanksAtRestStayAtRest) {
    struct Case {
        float length, height, depth, blockHeight;
    };
    for (const Case& c : {Case{1.0f, 1.2f, 0.3f, 0.8f}, Case{1.5f, 1.0f, 0.4f, 0.6f}}) {
        SCOPED_TRACE(c.depth);
        expectTankAtRest(boxtank::tankOf(0.1f, c.length, c.height, c.depth, c.length, c.blockHeight,
                                         WALL_BOX_COLLISIONS),
                         5.0f);
    }
}

// Tanks three layers deep, where most of the block lies within a kernel of its free
// surface. While the surface layer carried pressure 0 and the correction held it up by about
// half its weight, the pilots kept a jitter that short sub-steps did not damp: the mean speed
// over the last second reached 0.0334 (collisions, 2 x 1 x 0.5 filled to 0.3) and 0.0494
// sqrt(g h) (lined walls, 4 x 1 x 1 filled to 0.3) at inverse Courant number 20. Once
// the surface layer was held, the obstacles' density counted at the tentative positions in the
// density error lifted the shallow tank at long sub-steps (E up 3.1 % at 5).
TEST(FluidAcceptanceCollisions, TankThreeLayersDeepStaysAtRest) {
    for (float inverse : {5.0f, 20.0f}) {
        SCOPED_TRACE(inverse);
        expectTankAtRest(boxtank::tankOf(0.1f, 2.0f, 1.0f, 0.5f, 2.0f, 0.3f, WALL_BOX_COLLISIONS),
                         inverse);
    }
}

TEST(FluidAcceptanceWallBoxes, TankThreeLayersDeepAtShortStepsStaysAtRest) {
    expectTankAtRest(boxtank::tankOf(0.1f, 4.0f, 1.0f, 1.0f, 4.0f, 0.3f, WALL_BOX_PARTICLES),
                     20.0f);
}

// A column 1 wide and 2 high against the end wall of a tank 4 x 3 x 0.4 (n^2 = 2), 1 s: its
// surge front follows Martin & Moyce's measurement for T = t sqrt(2 g / a) from 1 to 3.1, it
// loses energy, and no particle runs off at the speed cap or is lost.
TEST_P(FluidAcceptance, ColumnCollapseFollowsMartinAndMoyce) {
    boxtank::TankGeometry g;  // the column's scene
    g.spacing = 0.1f;
    g.wallBoxMode = GetParam();
    const int frames = 25;
    const std::vector<Frame> run = runTank(g, frames);
    ASSERT_EQ(run.size(), static_cast<size_t>(frames));
    const int n = run.front().energy.particles;

    // Martin & Moyce (1952), n^2 = 2: (T, Z = x / a).
    static const double kMeasured[][2] = {{1.19, 1.44}, {1.43, 1.67}, {1.63, 1.89}, {1.83, 2.11},
                                          {1.98, 2.33}, {2.20, 2.56}, {2.32, 2.78}, {2.51, 3.00},
                                          {2.65, 3.22}, {2.83, 3.44}, {2.98, 3.67}};
    const double a = g.blockWidth, l0 = g.spacing, w = g.wallOffset();
    const double timeScale = std::sqrt(2.0 * kG / a);
    for (const auto& m : kMeasured) {
        SCOPED_TRACE(m[0]);
        // The front between the frames around the measured time.
        const double t = m[0] / timeScale, u = t * 25.0;
        const size_t k = static_cast<size_t>(u);
        ASSERT_GE(k, 1u);
        ASSERT_LT(k, run.size());
        const double z0 = (run[k - 1].front + 0.5 * l0 - w) / a;
        const double z1 = (run[k].front + 0.5 * l0 - w) / a;
        const double z = z0 + (u - static_cast<double>(k)) * (z1 - z0);
        EXPECT_NEAR(z, m[1], 0.15 * m[1]);
    }
    const double e0 = run.front().energy.total();
    double fastest = 0.0;
    int atCap = 0, outside = 0;
    for (const Frame& f : run) {
        fastest = std::max(fastest, f.fastest);
        atCap = std::max(atCap, f.atCap);
        outside = std::max(outside, f.energy.outside);
    }
    const double rise = largestRise(run);
    std::printf("column collapse, %s: E rise %.2f %% of E(0), fastest 0.1 %% %.2f m/s\n",
                modeName(GetParam()), 100.0 * rise / e0, fastest);
    EXPECT_LE(rise, 0.05 * e0);
    EXPECT_LT(fastest, 2.0 * std::sqrt(2.0 * kG * g.blockHeight));
    EXPECT_EQ(atCap, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(run.back().energy.particles, n);
}

// Wall boxes at inverse Courant 20, the column's whole 2 s: the splash that climbs the far
// wall to the lid and falls back stays inside the lining. Particles once passed it there and
// were removed, pilots where a thin sheet lay on a lining with no pressure of its own, slaves
// where they followed the pilots' approach.
TEST(FluidAcceptanceWallBoxes, ColumnSplashStaysInsideTheLining) {
    boxtank::TankGeometry g;
    g.spacing = 0.1f;
    g.wallBoxMode = WALL_BOX_PARTICLES;
    const std::vector<Frame> run = runTank(g, 50, 20.0f);
    ASSERT_EQ(run.size(), 50u);
    const int n = run.front().energy.particles;
    int outside = 0, atCap = 0;
    for (const Frame& f : run) {
        outside = std::max(outside, f.energy.outside);
        atCap = std::max(atCap, f.atCap);
    }
    const double e0 = run.front().energy.total();
    EXPECT_EQ(run.back().energy.particles, n);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(atCap, 0);
    EXPECT_LE(largestRise(run), 0.05 * e0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FluidAcceptance,
                         testing::Values(int(WALL_BOX_COLLISIONS), int(WALL_BOX_PARTICLES)),
                         [](const testing::TestParamInfo<int>& i) { return modeName(i.param); });

}  // namespace
