// The tank scene of the benchmarks and acceptance runs: the obstacle editor leaves every slab
// a box without friction or bounce, and the source's lattice fills the block with its
// outermost points half a spacing inside the fluid's room, never on an obstacle's face.
#include <gtest/gtest.h>

#include <algorithm>

#include "fluid/tests/box_tank_scene.h"
#include "fluid/tests/fluid_scene_fixture.h"

namespace {

class BoxTank : public testing::TestWithParam<int> {};

// The solver's process-wide state reset when a run begins and again when it ends.
struct FreshSolver {
    FreshSolver() {
        resetFluidSolverState();
        resetObstacleSubsteps();
    }
    ~FreshSolver() { resetFluidSolverState(); }
    FreshSolver(const FreshSolver&) = delete;
    FreshSolver& operator=(const FreshSolver&) = delete;
};

// One tank scene from a fresh solver state, as the editor and the dialogs build it, emptied
// at the end.
struct BoxTankRun {
    BoxTankRun(const boxtank::TankGeometry& g, int frames, const char* name)
        : settings(withFrames(frames)),
          scene(session, op, g, settings, ZR_PROBE_LIBRARY, ZR_FLUID_CURVE_DEFINITIONS,
                ZR_COMMON_LIBRARY, ZR_COMMON_DEFINITIONS, dir.file(name)) {}
    ~BoxTankRun() {
        op.pilots.reset(0);
        op.slaves.reset(0);
    }
    BoxTankRun(const BoxTankRun&) = delete;
    BoxTankRun& operator=(const BoxTankRun&) = delete;
    static boxtank::TankSettings withFrames(int frames) {
        boxtank::TankSettings s;
        s.frames = frames;
        return s;
    }

    FreshSolver fresh;  // first in, last out
    fluidtest::ScratchDir dir;
    zrhost::Session session;
    CLiquaraOperator op;
    boxtank::TankSettings settings;
    boxtank::TankScene scene;
};

TEST_P(BoxTank, FillsTheBlockOffTheFacesWithTheEditorsRecords) {
    const boxtank::TankGeometry g = boxtank::tankOf(0.1f, 1.0f, 1.2f, 0.6f, 1.0f, 0.8f, GetParam());
    BoxTankRun run(g, 1, "Tank");
    CLiquaraOperator& op = run.op;
    boxtank::TankScene& scene = run.scene;
    EXPECT_TRUE(scene.ok());
    EXPECT_EQ(op.wallBoxMode, GetParam());
    ASSERT_EQ(op.obstacles.size(), 6u);
    testing::internal::CaptureStderr();
    scene.runFrame(1, false);
    testing::internal::GetCapturedStderr();
    // Wall boxes line the faces with particles, so their fluid keeps a whole spacing.
    const float l0 = g.spacing, inner = g.wallOffset() + 0.5f * l0;
    EXPECT_EQ(g.pilots(), GetParam() == WALL_BOX_PARTICLES ? 9 * 8 * 5 : 10 * 8 * 6);
    int pilots = 0;
    CVector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (int i = op.pilots.wallCount; i < op.pilots.slotCount(); ++i) {
        if (const CFluidParticle* p = op.pilots.at(i)) {
            ++pilots;
            lo = CVector3(std::min(lo.x, p->position.x), std::min(lo.y, p->position.y),
                          std::min(lo.z, p->position.z));
            hi = CVector3(std::max(hi.x, p->position.x), std::max(hi.y, p->position.y),
                          std::max(hi.z, p->position.z));
        }
    }
    EXPECT_EQ(pilots, g.pilots());
    // One frame moves the block sideways by less than a hundredth; it falls by up to two
    // (g / fps^2).
    const float tol = 0.01f, fall = 0.02f;
    EXPECT_NEAR(lo.x, inner, tol);
    EXPECT_NEAR(lo.y, inner, fall);
    EXPECT_NEAR(lo.z, inner, tol);
    EXPECT_NEAR(hi.x, g.length - inner, tol);
    EXPECT_NEAR(hi.y, inner + (g.ny() - 1) * l0, fall);
    EXPECT_NEAR(hi.z, g.depth - inner, tol);
}

// The surface the frames measure (95th percentile of the pilots' heights plus half a spacing)
// over the block as filled: the block's top for a shallow block, but 1.8 layers lower for one
// 36 layers deep, which a run must not count as a fall.
TEST(BoxTankGeometry, FilledSurfaceIsThePercentileOfTheFilledLattice) {
    struct Case {
        float spacing, length, height, depth, blockHeight;
        int mode;
        double surface;
    };
    const Case cases[] = {
        {0.1f, 1.0f, 1.2f, 0.6f, 0.8f, WALL_BOX_COLLISIONS, 0.8},
        {0.1f, 1.0f, 1.2f, 0.6f, 0.8f, WALL_BOX_PARTICLES, 0.8},
        {0.05f, 0.6f, 2.2f, 0.4f, 1.8f, WALL_BOX_COLLISIONS, 1.75},
        {0.05f, 0.6f, 2.2f, 0.4f, 1.8f, WALL_BOX_PARTICLES, 1.75},
    };
    for (const Case& c : cases) {
        const boxtank::TankGeometry g = boxtank::tankOf(c.spacing, c.length, c.height, c.depth,
                                                        c.length, c.blockHeight, c.mode);
        SCOPED_TRACE(c.blockHeight);
        SCOPED_TRACE(c.mode);
        EXPECT_NEAR(g.filledSurface(), c.surface, 1e-6);
    }
}

// A collapsing column in either mode: after the solve of every sub-step no fluid pilot holds a
// pressure below 0. Water holds no tension, and in collision mode the negative pressures of
// the collapse put energy in wherever the steps are short.
TEST_P(BoxTank, CollapsingColumnHoldsNoTension) {
    const boxtank::TankGeometry g = boxtank::tankOf(0.1f, 2.0f, 1.5f, 0.4f, 0.5f, 1.0f, GetParam());
    BoxTankRun run(g, 6, "Column");
    CLiquaraOperator& op = run.op;
    boxtank::TankScene& scene = run.scene;
    const boxtank::TankSettings& s = run.settings;
    ASSERT_TRUE(scene.ok());
    float lowest = 0.0f;
    int pressed = 0;
    testing::internal::CaptureStderr();
    for (int f = 1; f <= s.frames; ++f) {
        scene.runFrame(f, false);
        for (int i = op.pilots.wallCount; i < op.pilots.slotCount(); ++i) {
            const CFluidParticle* p = op.pilots.at(i);
            if (p && p->state > 0) {
                lowest = std::min(lowest, p->pressure);
                pressed += p->pressure > 0.0f ? 1 : 0;
            }
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_GT(pressed, 0);  // the column did carry pressure
}

INSTANTIATE_TEST_SUITE_P(Modes, BoxTank,
                         testing::Values(int(WALL_BOX_COLLISIONS), int(WALL_BOX_PARTICLES)),
                         [](const testing::TestParamInfo<int>& i) {
                             return i.param == WALL_BOX_PARTICLES ? "WallBoxes" : "Collisions";
                         });

}  // namespace
