// CFluidParticleType: the run-time view of one particle-type operator. A table with one row
// of eighteen values per simulated frame, evaluated from the operator's curves and its
// material, and the per-column variations and time bases of the operator's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/zr_simulation.h"

// Columns of a row.
enum FluidColumn : int {
    COL_RED = 0,
    COL_GREEN = 1,
    COL_BLUE = 2,
    COL_OPACITY = 3,
    COL_AIR_FRICTION = 4,
    COL_COLLISION_FRICTION = 5,
    COL_ELASTICITY = 6,
    COL_ELECTRIC = 7,
    COL_MAGNETIC = 8,
    COL_MASS = 9,
    COL_LIFETIME = 10,
    COL_SIZE = 11,
    COL_SPEED_MIN = 12,
    COL_SPEED_MAX = 13,
    COL_VISCOSITY = 14,
    COL_TENSION = 15,
    COL_CORIOLIS = 16,
    COL_COMPRESSIBILITY = 17,
};
constexpr int kFluidColumnCount = 18;

// Time-base groups; the lifetime has none.
enum FluidTimeBase : int {
    TB_COLOUR = 0,
    TB_OPACITY = 1,
    TB_AIR_FRICTION = 2,
    TB_COLLISION_FRICTION = 3,
    TB_ELASTICITY = 4,
    TB_ELECTRIC = 5,
    TB_MAGNETIC = 6,
    TB_MASS = 7,
    TB_SIZE = 8,
    TB_SPEED_MIN = 9,
    TB_SPEED_MAX = 10,
    TB_VISCOSITY = 11,
    TB_TENSION = 12,
    TB_CORIOLIS = 13,
    TB_COMPRESSIBILITY = 14,
};
constexpr int kFluidTimeBaseCount = 15;

// Modes of a time-base byte; any other value reads the current frame.
enum FluidTimeBaseMode : uint8_t {
    FLUID_TIME_BASE_BIRTH = 0,
    FLUID_TIME_BASE_AGE = 1,
    FLUID_TIME_BASE_CURRENT = 2
};

struct FluidTypeFrameRow {
    float v[kFluidColumnCount] = {};

    float& operator[](int c) { return v[c]; }
    float operator[](int c) const { return v[c]; }
};

void clearFrameRow(FluidTypeFrameRow& row);

// The record key and its size as the particle-type operator writes it.
constexpr char ZR_LQ_PARTICLE_DATA[] = "ZR_LQ_PARTICLE_DATA";
constexpr size_t kFluidTypeRecordSize = 81;
// The record's sixteen variation columns in their stored order (lifetime before mass).
constexpr int kFluidTypeRecordColumns[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 14, 15, 16, 17};

// The operator's curves by column 4 to 17.
extern const char* const kFluidTypeCurveNames[14];

class CFluidParticleType : public CNamedElement {
public:
    CFluidParticleType() = default;

    // Reads ZR_LQ_PARTICLE_DATA of the element: false, type unchanged, when the record is
    // absent or empty.
    bool loadFluidTypeData();
    // Fills a row per frame from first to last from the material and the operator's curves.
    // False on a host failure (rows filled so far keep their values) or an empty range.
    bool buildFluidTypeTable(int first, int last);
    bool prepareTypeTable(int first, int last) { return buildFluidTypeTable(first, last); }
    // MASS of that frame's row (nearest row outside the table; 0 without a table).
    float typeMassAt(int frame) const;

    // The row of a frame; frames outside the table read its nearest row, and a type with
    // no table reads a row of zeros.
    const FluidTypeFrameRow& rowOfFrame(int64_t frame) const;

    int outputGroup() const { return outputGroup_; }
    void setOutputGroup(int group) { outputGroup_ = group; }

    std::vector<FluidTypeFrameRow> rows;  // row r is frame tableStart + r
    FluidTypeFrameRow variation;
    int tableStart = 1;
    uint8_t timeBase[kFluidTimeBaseCount] = {};

private:
    int outputGroup_ = 0;
};

// The record: u8 version 1, u8 count 15, the fifteen time-base bytes, then the sixteen
// variations in kFluidTypeRecordColumns order, in this machine's byte order.
std::vector<uint8_t> encodeFluidTypeRecord(const uint8_t timeBase[kFluidTimeBaseCount],
                                           const FluidTypeFrameRow& variation);
// Reads the fixed layout whatever the version and count bytes say. Fields that lie past
// the end of a short record read as 0. False only for an empty record (type unchanged).
bool decodeFluidTypeRecord(const uint8_t* data, size_t size, bool foreign,
                           CFluidParticleType& type);
