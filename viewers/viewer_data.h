// The viewer operator's settings and ViewerData, the record that keeps them with the scene as
// user data on the operator's icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/zr_bytes.h"

// User-data key of the settings record.
constexpr char kViewerDataKey[] = "ViewerData";
constexpr uint8_t kViewerDataVersion = 2;
// The path field holds at most this many bytes, its terminating zero included.
constexpr size_t kViewerPathSize = 260;

// Source kinds.
enum ViewerSourceKind : int32_t { kViewerFrameFiles = 1, kViewerBpfFile = 2 };

// Everything the dialog sets and the record keeps.
struct ViewerSettings {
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
    int32_t sourceKind = kViewerFrameFiles;
    uint8_t rangeFromFile = 0;
    float displaySize = 1.0f;
    uint8_t renderVisible = 0;
    std::string sequencePath = "./Sparks";  // shorter than kViewerPathSize
};

// The version-2 record (41 + path length + 1 bytes) in the given byte order.
std::vector<uint8_t> encodeViewerData(const ViewerSettings& settings, ZRByteOrder order);

// Reads a record of any version in the given byte order (a version above 1 is read as 2,
// version 1 and below leave renderVisible 0). False, with out unchanged, for a record shorter
// than its version's fields or a path length outside 1..260 or without its terminating zero.
bool decodeViewerData(const uint8_t* data, size_t size, ZRByteOrder order, ViewerSettings& out);
