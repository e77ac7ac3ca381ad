// CSparkSource: the simulation's view of one source operator: its emitter settings, a
// per-frame table of its animated values, and the count of particles it emits per frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_cumulative.h"
#include "framework/zr_simulation.h"
#include "obstacles/zr_model_geometry.h"
#include "obstacles/zr_triangle_set.h"
#include "particles/zr_spark_records.h"
#include "saa.h"

class CSparkParticleType;

// The animated values of a source at one frame.
struct SparkSourceFrameRow {
    float spread = 0.0f;           // radians
    float rate = 0.0f;             // particles per second
    float inheritVelocity = 0.0f;  // INHERIT_VELOCITY / 100
    float speed = 0.0f;
};

// Variation indices, in the order of the row.
enum SparkSourceVariation {
    SVAR_SPREAD = 0,
    SVAR_RATE = 1,
    SVAR_INHERIT_VELOCITY = 2,
    SVAR_SPEED = 3
};
constexpr int kSparkSourceVariationCount = 4;

class CSparkSource : public CSourceElement {
public:
    CSparkSource();
    CSparkSource(const CSparkSource&) = delete;
    CSparkSource& operator=(const CSparkSource&) = delete;
    ~CSparkSource() override = default;

    // Reads ZR_KS_SOURCE_DATA of the source's element; false, nothing changed, when the record
    // is absent or shorter than its layout.
    bool loadSparkSourceData();
    // Takes the settings of a decoded record (spread to radians).
    void applySourceRecord(const SparkSourceRecord& record);

    // Restarts the stream and the carry, makes the emitter geometry of an object emitter,
    // and builds the table. True without emitter (no table then).
    bool prepareSourceRun(int startFrame, int endFrame);
    // One row per frame from start to end from the source's operator curves; false at a host
    // failure. An end before the start is taken as the start.
    bool buildSparkSourceTable(int startFrame, int endFrame);
    void setFrameTable(int startFrame, std::vector<SparkSourceFrameRow> rows);

    // The particles to emit at the frame for an emission percentage, with the fractional
    // carry; added to the emitted type's frame count. 0 without emitted type or emitter, and
    // 0 (emissionRefused set, no carry) for more than the limit of new particles.
    int computeEmissionCount(int frame, float percentage);
    bool emissionRefused() const { return emissionRefused_; }

    // The row of the frame; frames outside the table give its nearest end, an empty table a
    // blank row.
    const SparkSourceFrameRow& sourceFrameRow(int frame) const;
    void clearSourceVariations();

    // The emitted type; the particle system links sources only to its particle types.
    CSparkParticleType* emittedSparkType() const;

    int32_t& generatorState() { return generatorState_; }
    const SAA_Elem& emitterElement() const { return emitter_; }
    bool hasEmitter() const { return zrNamesElement(emitter_); }
    // The emitter is lost until the settings are read again (an object emitter without a
    // model to emit from).
    void clearEmitterElement() { emitter_ = zrNoElement(); }
    uint8_t shape() const { return shape_; }
    uint8_t mode() const { return mode_; }
    uint8_t subMode() const { return subMode_; }
    bool deforming() const { return deforming_; }
    float* variations() { return variations_; }
    const float* variations() const { return variations_; }
    int startFrame() const { return startFrame_; }
    int frameRowCount() const { return static_cast<int>(table_.size()); }
    int frameCount() const { return frameCount_; }
    float emissionCarry() const { return emissionCarry_; }

    // The object emitter's geometry and triangles (shape 6): one set for a rigid emitter,
    // two for a deforming one; null otherwise.
    CTriangleSet* triangleSet() { return triangleSet_.get(); }
    std::array<CTriangleSet, 2>* triangleSetPair() { return triangleSetPair_.get(); }
    CModelGeometry* geometry() { return geometry_.get(); }
    bool geometryDirty = true;
    bool showEmitter = false;

    // The sphere emitter's cell table for the emitter scaling it was built for: built again
    // only when the scaling changes.
    struct SphereTable {
        float sx = 0.0f, sy = 0.0f, sz = 0.0f;
        bool built = false;
        CCumulativeGuide cells;
    };
    SphereTable sphereTable;

private:
    void releaseEmitterGeometry();

    int32_t generatorState_ = 1;
    SAA_Elem emitter_;
    uint8_t shape_ = SHAPE_POINT;
    uint8_t mode_ = MODE_POINTS;
    uint8_t subMode_ = DIRECTION_SOURCE_AXIS;
    std::vector<SparkSourceFrameRow> table_;
    float variations_[kSparkSourceVariationCount] = {};
    int startFrame_ = 1;
    int frameCount_ = 0;
    float emissionCarry_ = 0.0f;
    bool emissionRefused_ = false;
    std::unique_ptr<CTriangleSet> triangleSet_;
    std::unique_ptr<std::array<CTriangleSet, 2>> triangleSetPair_;
    bool deforming_ = false;
    std::unique_ptr<CModelGeometry> geometry_;
};
