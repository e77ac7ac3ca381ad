// The ZR_OBSTACLE_DATA record: the collision properties of an obstacle model, stored as
// user data on the model. Fields are packed one after another in the writer's byte order.
//   version 1, 11 bytes: u8 version, f32 friction, f32 bounce, u8 type, u8 deformable
//   version 2, 16 bytes: u8 version, f32 friction, f32 bounce, f32 reserved, u8 oneSided,
//                        u8 type, u8 deformable
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/zr_bytes.h"

constexpr char ZR_OBSTACLE_DATA[] = "ZR_OBSTACLE_DATA";

constexpr size_t kObstacleRecordV1Size = 11;
constexpr size_t kObstacleRecordV2Size = 16;

// Obstacle types as the record stores them.
enum ObstacleRecordType : uint8_t {
    OBSTACLE_PLANE = 0,
    OBSTACLE_BOX = 1,
    OBSTACLE_SPHERE = 2,
    OBSTACLE_MESH = 3,
};

// The fields of a record; the defaults are those of a model without one.
struct ObstacleRecord {
    // 1 or 2: the layout the record was read in and is written back in.
    uint8_t version = 1;
    float friction = 1.0f;
    float bounce = 1.0f;
    // Version 2 only; kept so that a rewrite does not lose them.
    float reserved = 0.0f;
    uint8_t oneSided = 1;
    uint8_t type = OBSTACLE_BOX;
    uint8_t deformable = 0;
};

// Reads a record in the given byte order. An empty record gives the defaults; a version byte
// of 2 or more reads the version-2 layout and anything below it the version-1 layout. A
// record shorter than its layout keeps the defaults of the fields it lacks and returns false.
bool decodeObstacleRecord(const uint8_t* bytes, size_t size, ZRByteOrder order,
                          ObstacleRecord& out);

// The record's bytes in the given order: the 16-byte layout when version is 2 or more (the
// version byte then says 2), the 11-byte version 1 otherwise.
std::vector<uint8_t> encodeObstacleRecord(const ObstacleRecord& record, ZRByteOrder order);
