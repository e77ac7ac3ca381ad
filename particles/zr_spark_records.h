// The settings records the particle-type and source operators keep on their own elements,
// and their byte layouts. The run-time types and sources read them; the operators write
// and read them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/zr_bytes.h"
#include "saa.h"

constexpr char ZR_KS_PARTICLE_DATA[] = "ZR_KS_PARTICLE_DATA";
constexpr char ZR_KS_SOURCE_DATA[] = "ZR_KS_SOURCE_DATA";

constexpr int kSparkTimeBaseCount = 11;
constexpr int kSparkVariationCount = 12;

// A particle type's child-emission link as stored: 32 bytes.
struct StoredEmissionLink {
    int32_t mode = 0;  // 0 at the parent's death, 1 continuously from living parents
    int32_t targetId = -1;
    float speed = 0.0f;
    float speedPercent = 0.0f;
    int32_t count = 0;       // children per parent and frame
    float coneAngle = 0.0f;  // degrees
    float rotationX = 0.0f;
    float rotationY = 0.0f;
};
constexpr size_t kStoredEmissionLinkSize = 32;

// ZR_KS_PARTICLE_DATA. Variations are in stored order: hue, lightness, saturation, alpha,
// AIR_FRICTION, COLLISION_FRICTION, ELASTICITY, ELECTRIC, MAGNETIC, LIFETIME, MASS, SIZE.
struct SparkParticleRecord {
    uint8_t version = 2;
    uint8_t timeBaseCount = kSparkTimeBaseCount;
    uint8_t timeBases[kSparkTimeBaseCount] = {};
    float variations[kSparkVariationCount] = {};
    std::vector<StoredEmissionLink> links;
};
constexpr uint8_t kSparkParticleRecordVersion = 2;
// Version byte, count byte, selectors and variations; a version-1 record ends here.
constexpr size_t kSparkParticleRecordHeadSize = 2 + kSparkTimeBaseCount + 4 * kSparkVariationCount;

// Stored variation position -> run-time variation index (the run-time type keeps MASS
// before LIFETIME).
constexpr int kStoredVariationIndex[kSparkVariationCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11};

// Version 2 with the links whose count is above 0, in link order: 65 + 32 n bytes.
std::vector<uint8_t> encodeSparkParticleRecord(const SparkParticleRecord& record,
                                               ZRByteOrder order);
// Reads a record written in the given order. The eleven selectors after the count byte are
// read whatever the count byte holds. Versions up to 1 have no links; a link count larger
// than the bytes that follow reads the whole links only, a negative one none. False, out
// untouched, when the record is too short for its selectors and variations.
bool decodeSparkParticleRecord(const uint8_t* bytes, size_t size, ZRByteOrder order,
                               SparkParticleRecord& out);

// ZR_KS_SOURCE_DATA, 41 bytes.
struct SparkSourceRecord {
    uint8_t version = 1;
    SAA_Elem emitter{{0, 0, SAA_ELEM_NONE_ID, 0, 0}};
    uint8_t shape = 0;
    uint8_t mode = 0;
    uint8_t subMode = 0;
    uint8_t deforming = 0;
    float inheritVelocity = 0.0f;
    float rate = 0.0f;
    float speed = 0.0f;
    float spread = 0.0f;  // degrees
};
constexpr uint8_t kSparkSourceRecordVersion = 1;
constexpr size_t kSparkSourceRecordSize = 41;

// Emitter shapes, modes and direction sub-modes of the source record.
enum SparkEmitterShape : uint8_t {
    SHAPE_POINT = 0,
    SHAPE_LINE = 1,
    SHAPE_SQUARE = 2,
    SHAPE_CIRCLE = 3,
    SHAPE_CUBE = 4,
    SHAPE_SPHERE = 5,
    SHAPE_OBJECT = 6
};
enum SparkEmitterMode : uint8_t {
    MODE_POINTS = 0,
    MODE_EDGES = 1,
    MODE_SURFACE = 2,
    MODE_VOLUME = 3
};
enum SparkDirectionMode : uint8_t { DIRECTION_SOURCE_AXIS = 0, DIRECTION_NORMAL = 1 };

std::vector<uint8_t> encodeSparkSourceRecord(const SparkSourceRecord& record, ZRByteOrder order);
// Any version is accepted; the element's five words are read like int32. False, out
// untouched, for a record shorter than 41 bytes.
bool decodeSparkSourceRecord(const uint8_t* bytes, size_t size, ZRByteOrder order,
                             SparkSourceRecord& out);
