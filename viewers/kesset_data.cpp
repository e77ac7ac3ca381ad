/*
 * Turns the frame saver's settings into one flat byte record and back. Encoder and decoder walk
 * the same fields in the same order with no tags or padding between them, so a field added, moved
 * or resized in one must change identically in the other. Both paths go through a shared
 * length-prefixed form.
 */
#include "viewers/kesset_data.h"

#include <cstring>

namespace {

// The stored length counts the terminating zero, so an empty path is written as length 1 and a
// single zero byte. Callers keep paths below kKessetPathSize, since readPath refuses a length
// above 260.
void writePath(CByteWriter& w, const std::string& path) {
    const size_t length = path.size() + 1;
    w.i32(static_cast<int32_t>(length));
    w.bytes(path.c_str(), length);
}

// A path field: its length, then the text with its zero, both inside the record.
bool readPath(CByteReader& r, std::string& out) {
    int32_t length = 0;
    if (!r.i32(length) || length < 1 || static_cast<size_t>(length) > kKessetPathSize ||
        static_cast<size_t>(length) > r.remaining()) {
        return false;
    }
    std::vector<char> text(static_cast<size_t>(length));
    if (!r.bytes(text.data(), text.size())) {
        return false;
    }
    // The text ends at its first zero, which may come before the stored length does: six bytes
    // holding "abc", a zero and two more bytes give "abc".
    const void* end = std::memchr(text.data(), '\0', text.size());
    if (end == nullptr) {
        return false;
    }
    out.assign(text.data(), static_cast<size_t>(static_cast<const char*>(end) - text.data()));
    return true;
}

}  // namespace

std::vector<uint8_t> encodeKessetData(const KessetSettings& s, ZRByteOrder order) {
    std::vector<uint8_t> out;
    // 41 is the fixed part: 8 single bytes, two 4-byte path lengths, five 4-byte integers and a
    // 4-byte float. The 2 is for the terminating zeros, so paths of 10 and 5 characters make 58
    // bytes.
    out.reserve(41 + s.sequencePath.size() + s.outputBase.size() + 2);
    CByteWriter w(out, order);
    w.u8(kKessetDataVersion);
    w.u8(s.attached);
    writePath(w, s.sequencePath);
    writePath(w, s.outputBase);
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
    w.f32(s.displaySize);
    w.u8(s.renderVisible);
    return out;
}

bool decodeKessetData(const uint8_t* data, size_t size, ZRByteOrder order, KessetSettings& out) {
    if (data == nullptr) {
        return false;
    }
    CByteReader r(data, size, order);
    // Decoding fills a copy, so a failure halfway cannot leave out with a mix of old and new
    // fields.
    KessetSettings s = out;
    uint8_t version = 0;
    if (!r.u8(version) || !r.u8(s.attached) || !readPath(r, s.sequencePath) ||
        !readPath(r, s.outputBase)) {
        return false;
    }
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
    r.f32(s.displaySize);
    r.u8(s.renderVisible);
    // The reader fails at the first field that does not fit and every later one with it.
    if (!r.ok()) {
        return false;
    }
    // Bytes left after renderVisible are not looked at, so a longer record still decodes.
    out = s;
    return true;
}
