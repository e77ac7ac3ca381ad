// ZR_KS_DATA: the particle system's dialog settings as it stores them on its own element.
// Each version adds fields; a record of an older version lacks them, so the fields behind
// move up, and the reader gives the missing ones their defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/zr_bytes.h"

constexpr char ZR_KS_DATA[] = "ZR_KS_DATA";
constexpr char ZR_KS_OBSTACLE[] = "ZR_KS_OBSTACLE";
constexpr uint8_t kSparksDataVersion = 7;

// The version that brought each optional field.
constexpr uint8_t kSparksDataCollisionValueVersion = 2;
constexpr uint8_t kSparksDataEmissionVersion = 3;
constexpr uint8_t kSparksDataTriangleVersion = 4;
constexpr uint8_t kSparksDataNegateVersion = 5;
constexpr uint8_t kSparksDataScaleVersion = 6;
constexpr uint8_t kSparksDataKeepVersion = 7;

struct SparksDataRecord {
    uint8_t version = kSparksDataVersion;
    std::string outputPath;  // without its NUL
    int32_t startFrame = 1;
    int32_t endFrame = 100;
    int32_t substeps = 1;
    int32_t collisionIterations = 5;
    float collisionValue = 0.0f;
    float emissionPercentage = 1.0f;
    uint8_t writeWhileComputing = 0;
    int32_t particleStep = 1;
    uint8_t alphaThreshold = 0;
    uint8_t triangleDisplay = 0;
    uint8_t negateTriangleOffsets = 0;
    float displayScale = 1.0f;
    uint8_t keepDisplayInRender = 0;
};

// The fields of the record's version, in its layout: 42 + L bytes for version 7, where L is
// the path's length + 1 (a version above 7 is written with the fields of 7).
std::vector<uint8_t> encodeSparksData(const SparksDataRecord& record, ZRByteOrder order);

enum class SparksDataRead {
    Complete,   // every field of the record's version was there
    Truncated,  // the record ended early: the fields after the cut keep their defaults
    Empty       // no bytes: nothing read
};

// Reads a record written in the given order; any version number is accepted. A stored path
// length that is not positive or runs past the record ends the reading there; a path that
// does not fit in maxPathSize bytes (NUL included) is read over and left empty, never cut.
SparksDataRead decodeSparksData(const uint8_t* bytes, size_t size, ZRByteOrder order,
                                size_t maxPathSize, SparksDataRecord& out);
