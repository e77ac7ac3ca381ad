/*
 * Turns viewer settings into a flat byte record and back. encodeViewerData and decodeViewerData
 * walk the same fields in the same order and no field is tagged, so a change to one needs the
 * matching change in the other. Only the path varies in length, and its byte count comes before
 * it.
 */
#include "viewers/viewer_data.h"

#include <cstring>

std::vector<uint8_t> encodeViewerData(const ViewerSettings& s, ZRByteOrder order) {
    std::vector<uint8_t> out;
    const size_t length = s.sequencePath.size() + 1;
    // The 41 fixed bytes are 5 for version and length, 26 from startFrame to displayFlipSize and
    // 10 for the rest; the default path "./Sparks" adds 9, giving 50.
    out.reserve(41 + length);
    CByteWriter w(out, order);
    w.u8(kViewerDataVersion);
    w.i32(static_cast<int32_t>(length));
    w.bytes(s.sequencePath.c_str(), length);
    w.i32(s.startFrame);
    w.i32(s.endFrame);
    w.i32(s.frameStep);
    w.i32(s.frameOffset);
    w.i32(s.displayStep);
    w.u8(s.alphaThreshold);
    w.u8(s.displayTriangles);
    w.u8(s.displayCache);
    w.u8(s.displayColours);
    w.u8(s.displaySizes);
    w.u8(s.displayFlipSize);
    w.i32(s.sourceKind);
    w.u8(s.rangeFromFile);
    w.f32(s.displaySize);
    w.u8(s.renderVisible);
    return out;
}

bool decodeViewerData(const uint8_t* data, size_t size, ZRByteOrder order, ViewerSettings& out) {
    if (data == nullptr) {
        return false;
    }
    CByteReader r(data, size, order);
    // Fields are read into a copy, so a failure part way leaves the caller's settings as they
    // were.
    ViewerSettings s = out;
    uint8_t version = 0;
    int32_t length = 0;
    if (!r.u8(version) || !r.i32(length)) {
        return false;
    }
    // The path is taken only when it fits its field and ends inside the record.
    if (length < 1 || static_cast<size_t>(length) > kViewerPathSize ||
        static_cast<size_t>(length) > r.remaining()) {
        return false;
    }
    std::vector<char> path(static_cast<size_t>(length));
    if (!r.bytes(path.data(), path.size())) {
        return false;
    }
    // The first zero ends the path, even when the stored length runs past it.
    const void* end = std::memchr(path.data(), '\0', path.size());
    if (end == nullptr) {
        return false;
    }
    s.sequencePath.assign(path.data(),
                          static_cast<size_t>(static_cast<const char*>(end) - path.data()));
    r.i32(s.startFrame);
    r.i32(s.endFrame);
    r.i32(s.frameStep);
    r.i32(s.frameOffset);
    r.i32(s.displayStep);
    r.u8(s.alphaThreshold);
    r.u8(s.displayTriangles);
    r.u8(s.displayCache);
    r.u8(s.displayColours);
    r.u8(s.displaySizes);
    r.u8(s.displayFlipSize);
    r.i32(s.sourceKind);
    r.u8(s.rangeFromFile);
    r.f32(s.displaySize);
    s.renderVisible = 0;
    if (version > 1) {
        r.u8(s.renderVisible);
    }
    // The reader fails at the first field that does not fit and every later one with it.
    if (!r.ok()) {
        return false;
    }
    out = s;
    return true;
}
