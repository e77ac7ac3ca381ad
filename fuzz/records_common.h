// The scene properties' obstacle record, kept apart: its header and the obstacle engine's
// name the same obstacle kinds in two ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/zr_bytes.h"

namespace zrfuzz {

void decodeCommonObstacleRecord(const uint8_t* bytes, size_t size, ZRByteOrder order);
// A default record of that layout version (1 or 2).
std::vector<uint8_t> commonObstacleRecord(uint8_t version, ZRByteOrder order);

}  // namespace zrfuzz
