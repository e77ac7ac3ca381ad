// CFluidSource: the run-time emitter of the fluid. It carries the settings its source operator
// stores on its own model, a per-frame table of the operator's curves, its random stream and
// the carries that keep a continuous emission even from one sub-step to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fluid/fluid_particle.h"
#include "fluid/fluid_type.h"
#include "framework/zr_simulation.h"
#include "framework/zr_vector.h"

constexpr char ZR_LQ_SOURCE_DATA[] = "ZR_LQ_SOURCE_DATA";
// The readers use bytes 0 to 36 of the record (the writer stores 41).
constexpr size_t kFluidSourceRecordReadSize = 37;

enum FluidSourceShape : uint8_t {
    SOURCE_SQUARE = 0,
    SOURCE_CIRCLE = 1,
    SOURCE_CUBE = 2,
    SOURCE_NO_GEOMETRY = 3,
    SOURCE_PARENT = 4,
};
enum FluidSourceMode : uint8_t { SOURCE_CONTINUOUS = 0, SOURCE_FILL = 1 };

struct FluidSourceFrameRow {
    float spread = 0.0f;   // radians
    float inherit = 0.0f;  // fraction of the emitter's velocity
    float speed = 0.0f;    // scene units per second
};

class CFluidSource : public CSourceElement {
public:
    CFluidSource();
    CFluidSource(const CFluidSource&) = default;
    CFluidSource& operator=(const CFluidSource&) = default;
    ~CFluidSource() override = default;

    // Reads ZR_LQ_SOURCE_DATA of the source's element; false, source unchanged, when the
    // record is absent, unreadable or shorter than the fields it must hold.
    bool loadFluidSourceData();
    // Stream and carries back to their start, then the table for [start, end] (kept as it
    // was for a source without emitter). The result of the table build.
    bool prepareFluidSource(int startFrame, int endFrame);
    // A row per frame from the operator's SPREAD, INHERIT_VELOCITY and SPEED curves; false
    // when a curve is missing (table untouched) or an evaluation fails (rows so far kept).
    bool buildFluidSourceTable(int startFrame, int endFrame);
    // The row of a frame; frames outside the table read its nearest row, a source without a
    // table reads zeros.
    const FluidSourceFrameRow& rowAt(int frame) const;
    // The emitted type as the fluid's own type; null for none.
    CFluidParticleType* fluidEmittedType() const;

    // Adds the particles of one time step of frame `frame` to the pilots and slaves.
    void emitFluidSource(CFluidParticleSet& pilots, CFluidParticleSet& slaves, int frame,
                         float slaveRatio, float spacing, float frameRate);

    int32_t seed = 1;
    SAA_Elem emitter;  // none until the record names one
    // The record sets these; a source loaded without one emits squares continuously.
    uint8_t shape = SOURCE_SQUARE;
    uint8_t mode = SOURCE_CONTINUOUS;
    uint8_t directionReference = 1;  // 0: the operator's model turns the axis, else the emitter
    std::vector<FluidSourceFrameRow> rows;
    CVector3 variations{0.0f, 0.0f, 0.0f};  // x spread (radians), y inherit, z speed
    int32_t tableStart = 1;
    float slaveCarry = 0.0f;
    float layerCarry = -0.0001f;
    uint8_t deforming = 0;
};

// Decodes the record into the source: false, nothing changed, for a record shorter than
// kFluidSourceRecordReadSize. Bytes past the read fields are ignored.
bool decodeFluidSourceRecord(const uint8_t* data, size_t size, bool foreign, CFluidSource& source);
