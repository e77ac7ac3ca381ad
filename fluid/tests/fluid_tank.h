// The tank run: a block of fluid dropped at one end of a tank of five slab obstacles lined
// with wall particles, under gravity, at spacing 0.1 and 25 frames per second.
#pragma once

#include <string>

#include "fluid/fluid_frame_file.h"
#include "fluid/fluid_frame_step.h"
#include "fluid/fluid_scene_objects.h"
#include "fluid/tests/fluid_scene_fixture.h"

namespace fluidtest {

// Inner box of the tank between the linings of its walls and floor; the walls stand twice
// as high as any splash of the run.
constexpr float kTankSpacing = 0.1f;
constexpr float kTankInnerX0 = 0.0f, kTankInnerX1 = 1.0f;
constexpr float kTankInnerZ0 = 0.0f, kTankInnerZ1 = 0.6f;
constexpr float kTankFloorY = 0.0f;
constexpr int kTankPilots = 5 * 6 * 5;

class TankTest : public FluidSceneTest {
protected:
    ScratchDir dir;
    CFluidSource* source = nullptr;
    int typeCtx = -1;  // the particle type's operator, whose curves a test may key

    void SetUp() override {
        FluidSceneTest::SetUp();
        // Four cells through every slab, every lattice on the one of the fluid, so that the
        // linings meet where the slabs do. Extents carry a small margin over whole cells.
        const float m = 0.001f;
        addSlab("Floor", -0.3f, -0.3f, -0.3f, 1.3f + m, 0.0f + m, 0.9f + m);
        addSlab("Left", -0.3f, 0.0f, -0.3f, 0.0f + m, 2.0f + m, 0.9f + m);
        addSlab("Right", 1.0f, 0.0f, -0.3f, 1.3f + m, 2.0f + m, 0.9f + m);
        addSlab("Front", 0.1f, 0.0f, -0.3f, 0.9f + m, 2.0f + m, 0.0f + m);
        addSlab("Back", 0.1f, 0.0f, 0.6f, 0.9f + m, 2.0f + m, 0.9f + m);
        addGravity(9.81f);
        CFluidParticleType* water = addType(&typeCtx);
        SourceRecord rec;
        // 5 x 6 x 5 lattice points from x 0.1, y 0.2 and z 0.1 on.
        rec.emitter = emitterModel("Block", 0.2f, 0.25f, 0.2f, 0.3f, 0.45f, 0.3f);
        source = addSource(rec, water);
        op.startFrame = 1;
        op.endFrame = 100;
        op.particleSpacing = kTankSpacing;
        op.slaveRatio = 1.0f;
        op.courantNumber = 0.2f;
        op.wallBoxMode = WALL_BOX_PARTICLES;
        op.collisionSubsteps = 1;
        op.collisionIterations = 5;
        std::strcpy(op.outputPath, dir.file("Liquara").c_str());
    }

    std::string frameFile(int frame) const {
        return dir.file("Liquara." + std::to_string(frame) + ".zrp");
    }
    // What the frame driver does per frame, without the display.
    void runFrames(int first, int last) {
        for (int f = first; f <= last; ++f) {
            updateForces(op, f);
            op.pilots.updateWetness();
            stepFluidFrame(op, f);
            writeFluidFrameFile(op, f);
        }
    }
};

}  // namespace fluidtest
