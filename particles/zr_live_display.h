// The particle system's live display: the frame viewer fed from the live particle list
// instead of frame files, one display object per particle type.
#pragma once

#include <memory>
#include <vector>

#include "framework/zr_simulation.h"
#include "framework/zr_viewer.h"
#include "particles/zr_spark_particle.h"

// What the frame driver hands to the display with every shown frame.
struct LiveParticleSource {
    SparkParticleList* particles = nullptr;
    std::vector<std::unique_ptr<CNamedElement>>* particleTypes = nullptr;
};

class CLiveParticleViewer : public CZRPViewer {
public:
    CLiveParticleViewer() = default;

    int loadCustomFrame(int frame, void* argument) override {
        return buildLiveDisplay(frame, static_cast<LiveParticleSource*>(argument));
    }
    // The display data index of the frame built from the source (null: -1, nothing shown).
    int buildLiveDisplay(int frame, LiveParticleSource* source);
};
