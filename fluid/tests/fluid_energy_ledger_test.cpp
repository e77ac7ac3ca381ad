// The energy ledger of the step: its phases add up to the change of the energy the particles
// hold, frame by frame, and attaching it changes no byte the fluid writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fluid/fluid_energy_ledger.h"
#include "fluid/tests/dam_break_scene.h"
#include "fluid/tests/fluid_scene_fixture.h"

namespace {

// Sum over the fluid particles of |v|^2 / 2 + g y, as the ledger counts it.
double heldEnergy(const CLiquaraOperator& op) {
    const dambreak::FrameEnergy e = dambreak::energyOfSets(op, dambreak::DamBreakGeometry());
    return e.total() * e.particles;
}

// Runs the dam break's first frames, with the ledger when given, writing under base; the
// ledger's frame sums and the change of the held energy of every frame.
void runFrames(int mode, int frames, const std::string& base, FluidEnergyLedger* ledger,
               std::vector<double>* booked, std::vector<double>* held) {
    resetFluidSolverState();
    resetObstacleSubsteps();
    {
        zrhost::Session session;
        CLiquaraOperator op;
        dambreak::DamBreakSettings s;
        s.wallBoxMode = mode;
        s.frames = frames;
        dambreak::DamBreakScene scene(session, op, dambreak::DamBreakGeometry(), s,
                                      ZR_PROBE_LIBRARY, ZR_FLUID_CURVE_DEFINITIONS, base);
        fluidSolverState().energyLedger = ledger;
        testing::internal::CaptureStderr();
        double before = 0.0;
        for (int f = 1; f <= frames; ++f) {
            ASSERT_TRUE(scene.runFrame(f, true)) << f;
            const double now = heldEnergy(op);
            if (ledger != nullptr) {
                double sum = 0.0;
                for (double v : ledger->frame) {
                    sum += v;
                }
                booked->push_back(sum);
                // The fill source's particles join before the first sub-step: the first
                // frame's change is counted from them.
                if (f == 1) {
                    before = ledger->runStartEnergy;
                    EXPECT_EQ(ledger->runStartParticles, 2 * dambreak::DamBreakGeometry().pilots());
                    EXPECT_NEAR(ledger->frame[ENERGY_EMITTED], 0.0, 1e-6);
                }
                held->push_back(now - before);
                if (mode == WALL_BOX_PARTICLES) {
                    EXPECT_EQ(ledger->frame[ENERGY_COLLISION], 0.0) << f;
                }
                EXPECT_EQ(ledger->frameSubsteps.size(), fluidStepProfile().lastFrameSteps.size());
            }
            before = now;
        }
        testing::internal::GetCapturedStderr();
        fluidSolverState().energyLedger = nullptr;
        op.pilots.reset(0);
        op.slaves.reset(0);
    }
    resetFluidSolverState();
}

class EnergyLedger : public testing::TestWithParam<int> {};

TEST_P(EnergyLedger, PhasesAddUpToTheHeldEnergyAndChangeNoByte) {
    const int mode = GetParam();
    const int frames = 12;
    fluidtest::ScratchDir dir;
    FluidEnergyLedger ledger;
    std::vector<double> booked, held;
    runFrames(mode, frames, dir.file("Ledger"), &ledger, &booked, &held);
    ASSERT_EQ(booked.size(), static_cast<size_t>(frames));
    // Every frame's phases add up to the change of the held energy (the first counts from
    // its first sub-step, after the fill).
    for (int f = 1; f <= frames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(booked[f - 1], held[f - 1], 1e-9 * std::fabs(held[f - 1]) + 1e-6);
    }
    // The falling column turns potential energy into kinetic energy through the explicit
    // step's gravity.
    EXPECT_LT(ledger.run[ENERGY_POTENTIAL], 0.0);
    EXPECT_GT(ledger.run[ENERGY_EXPLICIT], 0.0);

    runFrames(mode, frames, dir.file("Plain"), nullptr, nullptr, nullptr);
    for (int f = 1; f <= frames; ++f) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> a =
            fluidtest::readBytes(dir.file("Ledger." + std::to_string(f) + ".zrp"));
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == fluidtest::readBytes(dir.file("Plain." + std::to_string(f) + ".zrp")));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EnergyLedger,
                         testing::Values(int(WALL_BOX_COLLISIONS), int(WALL_BOX_PARTICLES)),
                         [](const testing::TestParamInfo<int>& i) {
                             return i.param == WALL_BOX_PARTICLES ? "WallBoxes" : "Collisions";
                         });

}  // namespace
