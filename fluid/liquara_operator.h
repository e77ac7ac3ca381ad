// CLiquaraOperator: the fluid operator's instance, holding the whole simulation state of a
// scene: the pilot and slave sets, the settings of its dialog and record, the frame range
// and the display. The member lists, forces, obstacles, scaling and output path come from
// the shared simulation-operator base.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "fluid/fluid_particle.h"
#include "fluid/fluid_type.h"
#include "framework/zr_path.h"
#include "framework/zr_simulation.h"
#include "framework/zr_viewer.h"

// "none" for the frame counters.
constexpr int32_t kNoFrame = INT_MIN;

// Obstacle handling of the fluid.
enum FluidWallBoxMode : int32_t {
    WALL_BOX_PARTICLES = 0,   // wall particles only
    WALL_BOX_COLLISIONS = 1,  // sub-stepped collision tests only
    // any other value: both
};

// The settings a dialog confirmation compares against to decide what changed.
struct LiquaraSettingsSnapshot {
    float freeSurfaceRatio = 0.98f;
    float speedThreshold = 2.0f;
    char outputPath[kZRMaxPath] = {};
    int32_t endFrame = 100;
    int32_t startFrame = 1;
    uint8_t alphaThreshold = 0;
    int32_t displayStep = 1;
    uint8_t displayTriangles = 0;
    uint8_t displayFlipSize = 0;
    uint8_t displayCache = 0;
    float displaySize = 1.0f;
    int32_t collisionSubsteps = 1;
    int32_t collisionIterations = 5;
    int32_t wallBoxMode = WALL_BOX_COLLISIONS;
    float obstacleMargin = 0.0f;
    float reservedRatio = 1.0f;
    float courantNumber = 0.2f;
    float slaveRatio = 1.0f;
    float particleSpacing = 1.0f;
};

class CLiquaraOperator : public CSimulationOperator {
public:
    CLiquaraOperator();
    CLiquaraOperator(const CLiquaraOperator&) = delete;
    CLiquaraOperator& operator=(const CLiquaraOperator&) = delete;
    ~CLiquaraOperator() override = default;

    void setBusy(bool flag) { busy = flag ? 1 : 0; }
    bool isBusy() const { return busy != 0; }
    // The type list entry as the fluid's own type (every entry the fluid makes is one).
    CFluidParticleType* fluidType(size_t index) const {
        return static_cast<CFluidParticleType*>(particleTypes[index].get());
    }

    uint8_t reloadMembers = 0;  // set on scene load; the next update re-reads the members
    // Set when a message was lost after frames were computed: the members are read again but
    // the run does not start anew on its own, so that no computed frame is rewritten (at a
    // scene's close its members are going away); nothing is computed past the last computed
    // frame until the run starts anew.
    uint8_t framesKept = 0;
    uint8_t courantAnimated = 0;   // the inverse Courant number has a curve (1), none (0), or
                                   // the host refused to say (2: asked again before a frame)
    uint8_t windPresent = 0;       // a wind force was collected
    uint8_t restartRequested = 0;  // the restart item was on at the dialog's OK

    CFluidParticleSet pilots;  // simulated particles, wall particles first
    CFluidParticleSet slaves;  // passive particles following the pilots

    float frameDuration = 0.0f;  // 1 / frameRate
    float particleSpacing = 1.0f;
    float slaveRatio = 1.0f;
    float courantNumber = 0.2f;  // 1 / max(inverse Courant number, 1)
    int32_t emitterCounter = 0;
    int32_t startFrame = 1;
    int32_t endFrame = 100;
    int32_t lastComputedFrame = kNoFrame;
    int32_t lastShownFrame = kNoFrame;

    CZRPViewer display;
    uint8_t alphaThreshold = 0;
    int32_t displayStep = 1;
    float freeSurfaceRatio = 0.98f;
    float speedThreshold = 2.0f;
    uint8_t displayTriangles = 0;
    uint8_t displayFlipSize = 0;
    uint8_t displayCache = 0;
    float displaySize = 1.0f;
    uint8_t renderVisible = 0;
    char restartPath[kZRMaxPath] = {};
    float reservedRatio = 1.0f;  // stored and compared only
    float frameRate = 0.0f;      // read at every reset
    int32_t collisionSubsteps = 1;
    int32_t collisionIterations = 5;
    float obstacleMargin = 0.0f;
    int32_t wallBoxMode = WALL_BOX_COLLISIONS;
    uint8_t busy = 0;  // no frame is computed while set

    LiquaraSettingsSnapshot snapshot;
    // The line of the setting outside the fluid's limits (fluid_limits.h), or empty; nothing
    // is computed while it is set.
    std::string limitsBreach;
    bool withinLimits() const { return limitsBreach.empty(); }
};
