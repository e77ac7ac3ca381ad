// CSparksOperator: the particle system, one per scene. It owns the particles, the run-time
// sources and particle types, the forces and obstacles, the live display and the settings of
// its dialog, and computes the simulation frame by frame when the host evaluates it.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "framework/zr_simulation.h"
#include "particles/zr_live_display.h"
#include "particles/zr_spark_force.h"
#include "particles/zr_spark_particle.h"
#include "particles/zr_spark_source.h"
#include "particles/zr_spark_type.h"
#include "particles/zr_sparks_data.h"
#include "saa.h"

constexpr char kSparksOperatorName[] = "ZR_Sparks";
constexpr char kSparksSourceOperatorName[] = "ZR_SparksSource";
constexpr char kSparksParticleOperatorName[] = "ZR_SparksParticle";
constexpr char kSparksKind[] = "Actor";
constexpr char kSparksVersion[] = "1.01";
// The frame number of nothing computed or shown; below every frame.
constexpr int kSparksNoFrame = INT_MIN;

// Dialog items of the particle system.
enum SparksDialogItem : int {
    kSparksItemOk = 1,
    kSparksItemStartFrame = 14,
    kSparksItemFrameCount = 15,
    kSparksItemParticleStep = 17,
    kSparksItemAlphaThreshold = 19,
    kSparksItemWriteFrames = 21,
    kSparksItemWriteWhileComputing = 22,
    kSparksItemOutputPath = 24,
    kSparksItemSubsteps = 25,
    kSparksItemCollisionIterations = 26,
    kSparksItemCollisionValue = 29,
    kSparksItemEmissionPercentage = 33,
    kSparksItemTriangleDisplay = 35,
    kSparksItemNegateOffsets = 36,
    kSparksItemDisplayScale = 39,
    kSparksItemKeepInRender = 40,
};

// The settings as the dialog was last confirmed; the change tests compare against it.
struct SparksSnapshot {
    int startFrame = 1;
    int endFrame = 100;
    uint8_t alphaThreshold = 0;
    int particleStep = 1;
    uint8_t triangleDisplay = 0;
    uint8_t negateTriangleOffsets = 0;
    float displayScale = 1.0f;
    uint8_t writeWhileComputing = 0;
    std::string outputPath;
    int substeps = 1;
    int collisionIterations = 5;
    float collisionValue = 0.0f;
    float emissionPercentage = 1.0f;
};

class CSparksOperator : public CSimulationOperator {
public:
    CSparksOperator();
    // Members, types, obstacles and forces go in this order, then the rest.
    ~CSparksOperator() override;

    CSparkSource& sparkSource(size_t i) { return static_cast<CSparkSource&>(*sources[i]); }
    CSparkParticleType& sparkType(size_t i) {
        return static_cast<CSparkParticleType&>(*particleTypes[i]);
    }
    LiveParticleSource liveSource() { return LiveParticleSource{&particles, &particleTypes}; }

    bool isSparksBusy() const { return busy != 0; }
    // Enables items 36, 39 and 40 while the triangle display is on.
    void updateSparksItemStates(SAA_Dialog dialog);
    void takeSnapshot();
    bool pathChanged() const;
    // reload is set when the display must be built anew (threshold or step changed).
    bool displaySettingsChanged(bool& reload) const;
    bool simulationSettingsChanged() const;
    // The settings record in this machine's order; false when the host refuses the store.
    bool writeSparksData();
    // False when the element carries no record.
    bool readSparksData();
    SparksDataRecord settingsRecord() const;
    void applySettingsRecord(const SparksDataRecord& record);
    // Sets the frame shader's file name on every display child; true when that failed.
    bool setFrameFileInShader();
    // The viewer's settings from the operator's; true when the display must be rebuilt.
    bool configureViewer();
    bool openViewer();
    // Checks the settings against the particle system's limits; a setting outside them is
    // shown at level 3 and stops the computing until a confirmation brings it inside.
    bool checkSettingsLimits();
    bool withinLimits() const { return limitsBreach.empty(); }

    uint8_t busy = 0;
    uint8_t kessetAttached = 0;
    uint8_t membersPending = 0;
    // Set when an update computed nothing because a read was refused; the next update then
    // computes from what it reads even when a read is refused again.
    uint8_t readRetried = 0;
    // Set when a message was lost after frames were computed: the members are read again but
    // the run does not start anew on its own, so that no computed frame is rewritten; nothing
    // is computed past the last computed frame until a reset.
    uint8_t framesKept = 0;
    SparkParticleList particles;  // newest first
    SparkForceList sparkForces;   // made anew at every reset
    int nextParticleId = 0;
    int startFrame = 1;
    int endFrame = 100;
    int lastComputedFrame = kSparksNoFrame;
    int lastShownFrame = kSparksNoFrame;
    CLiveParticleViewer viewer;
    // Until the dialog is confirmed or a record is read these hold the record's defaults.
    uint8_t alphaThreshold = 0;
    int particleStep = 1;
    uint8_t triangleDisplay = 0;
    uint8_t negateTriangleOffsets = 0;
    float displayScale = 1.0f;
    uint8_t keepDisplayInRender = 0;
    uint8_t writeWhileComputing = 0;
    float emissionPercentage = 1.0f;
    int substeps = 1;
    int collisionIterations = 5;
    float collisionValue = 0.0f;
    SparksSnapshot snapshot;
    std::string limitsBreach;  // the line of the setting outside its limit, or empty
    // The context the host last called the operator through.
    SAA_CustomContext context = 0;
};
