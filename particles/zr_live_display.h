// The particle system's live display: the frame viewer fed from the live particle list
// instead of frame files, one display object per particle type.
#pragma once

#include <memory>
#include <vector>

#include "framework/zr_simulation.h"
#include "framework/zr_viewer.h"
#include "particles/zr_spark_particle_list.h"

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

    // The particles the shown frame was built from, for putting edited vertices back; null
    // falls back to the base viewer's selection of records.
    void setEditSource(const LiveParticleSource* source) { editSource_ = source; }
    // The display takes every step-th particle of the whole list, not of each type: vertex j
    // of a type's mesh goes back to the record of the particle it was drawn from.
    bool storeEditedPositions(ZRPFrame* frame, ZRPObject* object, const SAA_DVector* vertices,
                              int vertexCount) override;

private:
    const LiveParticleSource* editSource_ = nullptr;
};
