// The frame saver's settings and KessetData, the record that keeps them with the scene as user
// data on the operator's icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/zr_bytes.h"

// User-data key of the settings record.
constexpr char kKessetDataKey[] = "KessetData";
constexpr uint8_t kKessetDataVersion = 1;
// Each path field holds at most this many bytes, its terminating zero included.
constexpr size_t kKessetPathSize = 260;

// Everything the dialog sets and the record keeps.
struct KessetSettings {
    uint8_t attached = 0;
    int32_t startFrame = 1;
    int32_t endFrame = 100;  // never below startFrame
    int32_t frameStep = 1;   // at least 1
    int32_t frameOffset = 0;
    int32_t displayStep = 1;  // show every n-th particle, at least 1
    uint8_t alphaThreshold = 0;
    uint8_t displayTriangles = 0;
    uint8_t displayCache = 0;
    uint8_t displayColours = 1;
    uint8_t displaySizes = 1;
    uint8_t displayFlipSize = 1;
    float displaySize = 1.0f;
    uint8_t renderVisible = 0;
    std::string sequencePath;  // shorter than kKessetPathSize
    std::string outputBase;    // shorter than kKessetPathSize
};

// The record (41 + both path lengths + 2 bytes) in the given byte order.
std::vector<uint8_t> encodeKessetData(const KessetSettings& settings, ZRByteOrder order);

// Reads a record in the given byte order; the version byte is not looked at. False, with out
// unchanged, for a record shorter than its fields or a path length outside 1..260 or without
// its terminating zero.
bool decodeKessetData(const uint8_t* data, size_t size, ZRByteOrder order, KessetSettings& out);
