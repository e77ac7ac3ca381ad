#include "fluid/fluid_frame_step.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/wall_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "fluid/tests/fluid_tank.h"
#include "fluid/tests/fluid_test_support.h"
#include "framework/zr_frame_file.h"

namespace {

using fluidtest::TankTest;

TEST(FrameEndRule, AStepEndingLateInTheFrameEndsTheFrame) {
    struct Case {
        float dt, elapsed, expected;
        bool last;
    };
    const float T = 0.04f;
    const Case cases[] = {
        {0.01f, 0.0f, 0.01f, false},
        {0.01f, 0.02f, 0.01f, false},
        {0.01f, 0.03f, T - 0.03f, true},  // 0.04 > 0.032
        {0.03f, 0.0f, 0.03f, false},      // 0.03 is not beyond 0.032
        {0.03f, 0.03f, T - 0.03f, true},
        {0.035f, 0.0f, T, true},
        {1000.0f, 0.0f, T, true},
        // The rest is taken in one step only up to a quarter longer than the computed one;
        // a longer rest is stepped at the computed length first.
        {0.008f, 0.03f, T - 0.03f, true},
        {0.005f, 0.03f, 0.005f, false},
        {0.001f, 0.0315f, 0.001f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        SCOPED_TRACE(c.elapsed);
        bool last = !c.last;
        EXPECT_FLOAT_EQ(applyFrameEndRule(c.dt, c.elapsed, T, last), c.expected);
        EXPECT_EQ(last, c.last);
    }
}

TEST(ComputeTimeStep, FastestMovingFluidPilotSetsTheStep) {
    fluidtest::setUpSolver(0.1f, 0.01f);
    auto type = fluidtest::makeType(fluidtest::waterRow());
    CFluidParticleSet pilots;
    // Nothing moves: the floor of 0.0001 gives 0.2 x 0.1 / 0.0001, beyond the frame.
    EXPECT_EQ(computeTimeStep(pilots, 0.04f), 0.04f);
    pilots.addWallParticle(1, CVector3(0, 0, 0), FLUID_STATE_WALL);
    pilots.wallCount = 1;
    pilots.at(0)->velocity = CVector3(100, 0, 0);  // walls do not count
    fluidtest::addFluid(pilots, type.get(), CVector3(0, 0, 0), CVector3(0, 2, 0));
    fluidtest::addFluid(pilots, type.get(), CVector3(1, 0, 0), CVector3(50, 0, 0));
    pilots.at(2)->state = FLUID_STATE_ISOLATED;  // nor isolated particles
    fluidtest::addFluid(pilots, type.get(), CVector3(2, 0, 0), CVector3(0, 0, -4));
    EXPECT_FLOAT_EQ(computeTimeStep(pilots, 0.04f), 0.2f * 0.1f / 4.0f);
    EXPECT_FLOAT_EQ(computeTimeStep(pilots, 0.001f), 0.001f);
    pilots.reset(0);
    resetFluidSolverState();
}

// A particle of lifetime 3 born in frame F lives through frame F + 3 and is gone in F + 4.
TEST(AgeFluidParticles, RemovesParticlesPastTheirLifetime) {
    fluidtest::setUpSolver(0.1f, 0.01f);
    auto type = fluidtest::makeType(fluidtest::waterRow());
    CFluidParticleSet set;
    set.addWallParticle(1, CVector3(0, 0, 0), FLUID_STATE_WALL);
    set.wallCount = 1;
    set.addFluidParticle(type.get(), 1, 3, CVector3(0, 0, 0), CVector3(0, 0, 0), FLUID_STATE_FLUID,
                         true, 1);
    for (int frame = 1; frame <= 3; ++frame) {
        ageFluidParticles(set);
        ASSERT_NE(set.at(1), nullptr);
        EXPECT_EQ(set.at(1)->age, frame);
    }
    ageFluidParticles(set);
    EXPECT_EQ(set.at(1), nullptr);
    EXPECT_EQ(set.slotCount(), 2);
    EXPECT_EQ(set.at(0)->age, 0);
    set.reset(0);
    resetFluidSolverState();
}

// A frame of a scene without particles: one sub-step of the frame's length, no wind left
// from an earlier run, and the two progress lines.
TEST(StepFluidFrame, EmptySceneRunsOneSubstep) {
    fluidtest::setUpSolver(0.1f, 0.01f);
    resetFluidStepProfile();
    {
        CLiquaraOperator op;
        op.frameDuration = 0.04f;
        op.startFrame = 1;
        fluidSolverState().windSum = CVector3(1, 2, 3);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(stepFluidFrame(op, 2));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "N.pilots: 0\tN.slaves: 0\nFrame -> 2  Percentage-> 100 \n");
        EXPECT_EQ(fluidSolverState().windSum.x, 0.0f);
        EXPECT_EQ(fluidSolverState().currentFrame, 2);
        ASSERT_EQ(fluidStepProfile().lastFrameSteps.size(), 1u);
        EXPECT_EQ(fluidStepProfile().lastFrameSteps[0], 0.04f);
        EXPECT_EQ(fluidStepProfile().phase[PHASE_PRESSURE].calls, 1);
        EXPECT_EQ(fluidStepProfile().phase[PHASE_PREPARATION].calls, 0);
    }
    resetFluidSolverState();
}

// A run with collision tests only starts without wall points, even when an earlier run of
// the process built them: a pilot next to where that run's lining stood finds none.
TEST(StepFluidFrame, CollisionRunFindsNoWallPointsOfAnEarlierRun) {
    fluidtest::setUpSolver(0.1f, 0.01f);
    makeWallBoxes(1);
    setWallBox(0, CVector3(0, 0, 0), CVector3(1.001f, 0, 0), CVector3(0, 0.301f, 0),
               CVector3(0, 0, 1.001f));
    CFluidParticleSet earlierRun;
    addWallBoxParticles(earlierRun);
    buildWallPointGrid(kFluidGridCap);
    earlierRun.slots.clear();
    {
        auto type = fluidtest::makeType(fluidtest::waterRow());
        CLiquaraOperator op;
        op.frameDuration = 0.04f;
        op.startFrame = 1;
        op.endFrame = 1;
        op.particleSpacing = 0.1f;
        op.wallBoxMode = WALL_BOX_COLLISIONS;
        // Two, so that neither is isolated and both look for wall points.
        for (float x : {0.5f, 0.58f}) {
            op.pilots.addFluidParticle(type.get(), 1, 100, CVector3(x, 0.4f, 0.5f),
                                       CVector3(0, 0, 0), FLUID_STATE_FLUID, true, 1);
        }
        testing::internal::CaptureStderr();
        stepFluidFrame(op, 1);
        testing::internal::GetCapturedStderr();
        const CFluidParticle* p = op.pilots.at(1);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->wallPoints.empty());
        EXPECT_EQ(p->wallPointDistance, -1.0f);
    }
    resetFluidSolverState();
}

// What a frame file holds, by particle id.
struct FrameRecords {
    std::vector<ZRPRecord3> records;
    std::vector<std::string> objectNames;
};

FrameRecords readFrame(const std::string& base, int frame) {
    FrameRecords out;
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    EXPECT_TRUE(zrpFrameRead(&f, base.c_str(), frame)) << frame;
    EXPECT_EQ(f.recordType, 3);
    for (const ZRPObject* o = f.firstObject; o; o = o->next) {
        out.objectNames.push_back(o->name);
        for (int i = 0; i < o->count; ++i) {
            out.records.push_back(o->records3[i]);
        }
    }
    zrpFrameFree(&f);
    return out;
}

// The tank run as a user checks it: nothing lost but a handful of kills, nothing through the
// walls or floor, the fluid settles to the height its volume gives, and every frame is
// covered by its sub-steps.
TEST_F(TankTest, BlockSettlesInTheTank) {
    resetFluidStepProfile();
    collectSceneObjects(op);
    EXPECT_EQ(op.obstacles.size(), 5u);
    const int frames = 100;
    testing::internal::CaptureStderr();
    std::vector<size_t> substeps;
    float firstStep = 0.0f;
    bool stepsCoverFrames = true;
    for (int f = 1; f <= frames; ++f) {
        runFrames(f, f);
        const std::vector<float>& steps = fluidStepProfile().lastFrameSteps;
        substeps.push_back(steps.size());
        if (f == 1 && !steps.empty()) {
            firstStep = steps[0];
        }
        double sum = 0.0;
        for (float dt : steps) {
            sum += dt;
        }
        stepsCoverFrames = stepsCoverFrames && std::fabs(sum - 0.04) < 1e-6;
    }
    const std::string progress = testing::internal::GetCapturedStderr();
    // The fluid starts at rest: its first step is the time gravity takes to move it a Courant
    // fraction of a spacing, by the run's own spacing and Courant number.
    const float g = fluidSolverState().gravitySum.length();
    ASSERT_GT(g, 0.0f);
    EXPECT_NEAR(firstStep, op.courantNumber * std::sqrt(op.particleSpacing / g), 1e-6f);
    EXPECT_GT(substeps[0], 1u);
    EXPECT_TRUE(stepsCoverFrames);
    EXPECT_EQ(fluidStepProfile().failedSolves, 0);

    // Progress lines: one pair per sub-step, each frame ending at 100 %.
    std::istringstream lines(progress);
    std::string line;
    int percentLines = 0, full = 0;
    while (std::getline(lines, line)) {
        int frame = 0, percent = -1;
        if (std::sscanf(line.c_str(), "Frame -> %d  Percentage-> %d", &frame, &percent) == 2) {
            ++percentLines;
            EXPECT_LE(percent, 100);
            full += percent == 100;
        }
    }
    EXPECT_EQ(percentLines, static_cast<int>(fluidStepProfile().substeps));
    EXPECT_EQ(full, frames);

    const float l0 = fluidtest::kTankSpacing;
    std::set<int> previous;
    double speedSum = 0.0, heightSum = 0.0;
    int settledRecords = 0;
    for (int f = 1; f <= frames; ++f) {
        SCOPED_TRACE(f);
        const FrameRecords fr = readFrame(op.outputPath, f);
        ASSERT_EQ(fr.objectNames.size(), 3u);
        EXPECT_EQ(fr.objectNames[0], "Standard");
        EXPECT_EQ(fr.objectNames[1], "Free Surface");
        EXPECT_EQ(fr.objectNames[2], "Alone");
        std::set<int> ids;
        for (const ZRPRecord3& r : fr.records) {
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
            ASSERT_TRUE(std::isfinite(r.vx) && std::isfinite(r.vy) && std::isfinite(r.vz));
            EXPECT_TRUE(ids.insert(r.id).second) << "id " << r.id << " twice";
            if (f > 1) {
                EXPECT_TRUE(previous.count(r.id)) << "id " << r.id << " appeared";
            }
            EXPECT_GE(r.x, fluidtest::kTankInnerX0 - 0.5f * l0);
            EXPECT_LE(r.x, fluidtest::kTankInnerX1 + 0.5f * l0);
            EXPECT_GE(r.z, fluidtest::kTankInnerZ0 - 0.5f * l0);
            EXPECT_LE(r.z, fluidtest::kTankInnerZ1 + 0.5f * l0);
            // A particle that sinks into the floor is removed before it is a spacing deep.
            EXPECT_GE(r.y, fluidtest::kTankFloorY - l0);
            if (f > frames - 10) {
                speedSum +=
                    std::sqrt(double(r.vx) * r.vx + double(r.vy) * r.vy + double(r.vz) * r.vz);
                heightSum += r.y - fluidtest::kTankFloorY;
                ++settledRecords;
            }
        }
        if (f == 1) {
            EXPECT_EQ(fr.records.size(), 2u * fluidtest::kTankPilots);
        }
        previous = ids;
    }
    // Particles removed by the kill test of the walls over the whole run.
    const int kills = 2 * fluidtest::kTankPilots - static_cast<int>(previous.size());
    std::printf("tank: %d of %d particles removed by the walls\n", kills,
                2 * fluidtest::kTankPilots);
    EXPECT_LE(kills, 6);

    // Volume over floor area, as the inner box between the linings holds it.
    const double H = fluidtest::kTankPilots * double(l0) * l0 * l0 /
                     ((fluidtest::kTankInnerX1 - fluidtest::kTankInnerX0) *
                      (fluidtest::kTankInnerZ1 - fluidtest::kTankInnerZ0));
    const double meanHeight = heightSum / settledRecords;
    const double meanSpeed = speedSum / settledRecords;
    std::printf("tank: settled height %.3f (volume over area %.3f), mean speed %.3f\n", meanHeight,
                H, meanSpeed);
    // Particle centres of a settled layer of height H lie half a spacing or more above the
    // lining; a fluid that does not keep its volume sits far lower or higher.
    EXPECT_GT(meanHeight, 0.5 * H);
    EXPECT_LT(meanHeight, H);
    EXPECT_LT(meanSpeed, 0.15 * std::sqrt(9.81 * H));
}

// A rerun from a fresh solver state writes the same bytes.
TEST_F(TankTest, RerunWritesTheSameBytes) {
    const int frames = 20;
    std::vector<std::vector<uint8_t>> first;
    testing::internal::CaptureStderr();
    collectSceneObjects(op);
    runFrames(1, frames);
    for (int f = 1; f <= frames; ++f) {
        first.push_back(fluidtest::readBytes(frameFile(f)));
    }
    resetFluidSolverState();
    collectSceneObjects(op);
    runFrames(1, frames);
    testing::internal::GetCapturedStderr();
    for (int f = 1; f <= frames; ++f) {
        SCOPED_TRACE(f);
        ASSERT_FALSE(first[f - 1].empty());
        EXPECT_TRUE(first[f - 1] == fluidtest::readBytes(frameFile(f)));
    }
}

// Restarting from a stored frame continues the run: the sets are the file's, and the frames
// that follow hold the same particles, close to where the uninterrupted run put them.
TEST_F(TankTest, RestartContinuesTheRun) {
    // In the slots' own order: a run with the slots reordered by cell restarts into the same
    // slots (fluid_slot_order_test), but its splash here turns a state of one particle that the
    // unsaved values decide, and the runs part faster than this test allows.
    fluidSolverState().slotOrderInterval = 0;
    testing::internal::CaptureStderr();
    collectSceneObjects(op);
    runFrames(1, 30);
    std::vector<FrameRecords> continued;
    for (int f = 21; f <= 30; ++f) {
        continued.push_back(readFrame(op.outputPath, f));
    }
    const FrameRecords stored = readFrame(op.outputPath, 20);
    ASSERT_TRUE(restartFromFile(op, frameFile(20).c_str()));
    EXPECT_EQ(op.lastComputedFrame, 20);
    // Walls first, then the stored pilots and slaves in file order.
    int k = 0, pilots = 0;
    for (const ZRPRecord3& r : stored.records) {
        const CFluidParticleSet& set = r.state[3] == 0 ? op.pilots : op.slaves;
        const int slot = r.state[3] == 0 ? op.pilots.wallCount + pilots++ : k - pilots;
        const CFluidParticle* p = set.at(slot);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->particleId, r.id);
        EXPECT_EQ(p->position.x, r.x);
        EXPECT_EQ(p->velocity.y, r.vy);
        EXPECT_EQ(p->age, r.age);
        EXPECT_EQ(p->seed, r.seed);
        ++k;
    }
    EXPECT_EQ(op.pilots.slotCount() - op.pilots.wallCount + op.slaves.slotCount(),
              static_cast<int>(stored.records.size()));
    runFrames(op.lastComputedFrame + 1, 30);
    testing::internal::GetCapturedStderr();
    const float l0 = fluidtest::kTankSpacing;
    for (int f = 21; f <= 30; ++f) {
        SCOPED_TRACE(f);
        const FrameRecords again = readFrame(op.outputPath, f);
        const FrameRecords& before = continued[static_cast<size_t>(f - 21)];
        ASSERT_EQ(again.records.size(), before.records.size());
        // The restored sets hold the particles in file order, so the files list them in
        // another order: compare by id.
        std::map<int, ZRPRecord3> byId;
        for (const ZRPRecord3& b : before.records) {
            byId[b.id] = b;
        }
        double worst = 0.0;
        for (const ZRPRecord3& a : again.records) {
            ASSERT_EQ(byId.count(a.id), 1u) << a.id;
            const ZRPRecord3& b = byId[a.id];
            EXPECT_EQ(a.state[3], b.state[3]);
            worst = std::max({worst, std::fabs(double(a.x) - b.x), std::fabs(double(a.y) - b.y),
                              std::fabs(double(a.z) - b.z)});
        }
        std::printf("restart: frame %d differs by at most %.2g\n", f, worst);
        if (f == 21) {
            EXPECT_LT(worst, 0.01 * l0);
        }
        EXPECT_LT(worst, l0);
    }
}

}  // namespace

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// The name of a test case run in each obstacle mode.
std::string modeParamName(const testing::TestParamInfo<int>& info) {
    return info.param == WALL_BOX_PARTICLES ? "WallBoxes" : "Collisions";
}

class TankBytesTest : public TankTest, public testing::WithParamInterface<int> {};

// The tank with every property the step reads varied per particle (viscosity, tension,
// Coriolis, compressibility, friction, mass), in both obstacle modes, against the hashes of
// the frame files this solver wrote when they were pinned, with the slots in their own order. Work
// on how the step computes must leave every byte as it was; a change that means to change results
// pins new hashes.
TEST_P(TankBytesTest, FrameFilesKeepTheirBytes) {
    op.wallBoxMode = GetParam();
    // The slots in their own order: the reordering by cell changes results by design and
    // is guarded by the dam break, its rerun and slot tests (fluid_slot_order_test); what
    // these hashes guard is every other change to how the step computes.
    fluidSolverState().slotOrderInterval = 0;
    const struct {
        const char* curve;
        float value;
        int column;
        float variation;
    } properties[] = {
        {"MASS", 1.0f, COL_MASS, 0.2f},
        {"VISCOSITY", 0.05f, COL_VISCOSITY, 0.02f},
        {"TENSION", 0.4f, COL_TENSION, 0.1f},
        {"CORIOLIS", 0.3f, COL_CORIOLIS, 0.2f},
        {"COMPRESSIBILITY", 0.1f, COL_COMPRESSIBILITY, 0.05f},
        {"AIR_FRICTION", 0.1f, COL_AIR_FRICTION, 0.05f},
        {"COLLISION_FRICTION", 0.3f, COL_COLLISION_FRICTION, 0.1f},
    };
    CFluidParticleType& type = *op.fluidType(0);
    for (const auto& p : properties) {
        zrhost::setOperatorKey(session, typeCtx, p.curve, 1, p.value);
        type.variation[p.column] = p.variation;
    }
    const int frames = 25;
    testing::internal::CaptureStderr();
    collectSceneObjects(op);
    runFrames(1, frames);
    testing::internal::GetCapturedStderr();
    std::vector<uint64_t> hashes;
    std::ostringstream listed;
    for (int f = 1; f <= frames; ++f) {
        const std::vector<uint8_t> bytes = fluidtest::readBytes(frameFile(f));
        ASSERT_FALSE(bytes.empty()) << f;
        hashes.push_back(fnv1a(bytes));
        listed << "0x" << std::hex << hashes.back() << "ull, ";
    }
    // FNV-1a of frames 1 to 25.
    static const std::vector<uint64_t> wallBoxes = {
        0xbdfd989b2613f04aull, 0x9b82457da0eeabe9ull, 0x3b0c6dc6589f9434ull, 0xa2c069ecda737683ull,
        0x9e9ef2b0b459a6d5ull, 0x8e9e60f11bba6820ull, 0xbed12dcbd64fe58ull,  0xfa2bd2007066fe66ull,
        0x7705194858876868ull, 0x11855e19e756bd8ull,  0xc037cdab4abeb203ull, 0x60c18285bed3de22ull,
        0x55893d6e5929eea6ull, 0x6a69c1a9c28e107dull, 0x62b14daabe704aaull,  0xf55bf932305ffe56ull,
        0x6b9a39285595d846ull, 0xa051e94b1b3dce44ull, 0x1dddac8aa87a5397ull, 0x207e574db82ed7e3ull,
        0xcec0cadd20f19dd4ull, 0x23b8bf652eeda845ull, 0x6dd572f8adca0646ull, 0x9007165877395d3aull,
        0x65af560d6b2286e0ull,
    };
    static const std::vector<uint64_t> collisions = {
        0x6f774f5fc8c7d347ull, 0xeb7f6db826b44b35ull, 0xa5fe1ae570334937ull, 0x10498be9efd6653full,
        0xf3825292457d29b2ull, 0xd6bdbaa447c19f10ull, 0xcb654fdea9a69530ull, 0xf4121d68791d957full,
        0x1880cd0c2b973a96ull, 0x146db47fdf3f70a3ull, 0x8535e07255ab9f9full, 0xba27801cc23a2573ull,
        0x2b31dc50601741fdull, 0x3638d6f436bf7f9full, 0xca45ba8a84a833e5ull, 0xa0d732fd568bb36ull,
        0xb3e1f92cf7d52dc1ull, 0x6c448982c92abcc1ull, 0x895f8150e3827e19ull, 0xb6c1f213f67b2610ull,
        0x29d49c339ff3cdd1ull, 0x2fe58c9b264dd58full, 0x6b818f1098fdebffull, 0xb5bf2e117c2220e3ull,
        0x531cc6af051da13dull,
    };
    const std::vector<uint64_t>& pinned = GetParam() == WALL_BOX_PARTICLES ? wallBoxes : collisions;
    EXPECT_EQ(hashes, pinned) << "frame hashes now: " << listed.str();
}

INSTANTIATE_TEST_SUITE_P(Modes, TankBytesTest,
                         testing::Values(WALL_BOX_PARTICLES, WALL_BOX_COLLISIONS), modeParamName);

// What an artist's second press of the run button does, without a reset of the solver's state
// between the runs: each run must compute what it computes in a freshly loaded library,
// whatever ran before it in the session. Only the particle ids differ: they keep counting
// across the simulation's resets, so a rerun's records are told from the last run's.
class RunAfterRunTest : public TankTest, public testing::WithParamInterface<int> {
protected:
    struct Settings {
        int mode;
        float courant, spacing, slaveRatio;
        int collisionSubsteps;
    };
    // The frame files of a run of the tank, from the scene's collection on, as the run button
    // starts it.
    std::vector<std::vector<uint8_t>> run(const Settings& s, int frames) {
        op.wallBoxMode = s.mode;
        op.courantNumber = s.courant;
        op.particleSpacing = s.spacing;
        op.slaveRatio = s.slaveRatio;
        op.collisionSubsteps = s.collisionSubsteps;
        testing::internal::CaptureStderr();
        collectSceneObjects(op);
        runFrames(1, frames);
        testing::internal::GetCapturedStderr();
        std::vector<std::vector<uint8_t>> files;
        for (int f = 1; f <= frames; ++f) {
            files.push_back(fluidtest::readBytes(frameFile(f)));
        }
        return files;
    }
};

TEST_P(RunAfterRunTest, EveryRunWritesWhatItWritesAlone) {
    const int mode = GetParam();
    const int other = mode == WALL_BOX_PARTICLES ? WALL_BOX_COLLISIONS : WALL_BOX_PARTICLES;
    const Settings tank{mode, 0.2f, fluidtest::kTankSpacing, 1.0f, 1};
    // Another scene: the other mode, another step, a finer spacing, more slaves.
    const Settings another{other, 0.05f, 0.07f, 3.0f, 3};
    const int frames = 8;
    const std::vector<std::vector<uint8_t>> alone = run(tank, frames);
    const struct {
        const char* before;
        bool another;
    } cases[] = {{"the same run", false}, {"another scene", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        if (c.another) {
            run(another, frames);
        }
        const std::vector<std::vector<uint8_t>> again = run(tank, frames);
        for (int f = 1; f <= frames; ++f) {
            SCOPED_TRACE(f);
            const fluidtest::FrameWithoutIds first = fluidtest::splitIds(alone[f - 1]);
            const fluidtest::FrameWithoutIds later = fluidtest::splitIds(again[f - 1]);
            ASSERT_FALSE(first.rest.empty());
            EXPECT_TRUE(later.rest == first.rest);
            // Numbered on after the first run's particles.
            ASSERT_EQ(later.ids.size(), first.ids.size());
            EXPECT_GT(*std::min_element(later.ids.begin(), later.ids.end()),
                      *std::max_element(first.ids.begin(), first.ids.end()));
        }
    }
}

// A run that starts from particles restored from a file (a stored frame before its start
// frame) numbers the particles its fill adds after theirs: no id is given twice.
TEST_F(TankTest, ARunStartingFromRestoredParticlesGivesNoIdTwice) {
    op.wallBoxMode = WALL_BOX_COLLISIONS;
    testing::internal::CaptureStderr();
    collectSceneObjects(op);
    runFrames(1, 3);
    ASSERT_TRUE(restartFromFile(op, frameFile(3).c_str()));
    op.startFrame = 4;
    runFrames(4, 4);
    testing::internal::GetCapturedStderr();
    const FrameRecords frame = readFrame(op.outputPath, 4);
    std::set<int> ids;
    for (const ZRPRecord3& r : frame.records) {
        ids.insert(r.id);
    }
    // The restored block and the block the fill adds, each with its slaves.
    EXPECT_EQ(frame.records.size(), 4u * fluidtest::kTankPilots);
    EXPECT_EQ(ids.size(), frame.records.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, RunAfterRunTest,
                         testing::Values(WALL_BOX_PARTICLES, WALL_BOX_COLLISIONS), modeParamName);

}  // namespace
