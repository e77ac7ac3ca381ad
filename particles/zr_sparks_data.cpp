/*
 * Turns the particle system's settings record into bytes and back. Writer and reader walk the same
 * field order and test the same version thresholds, so a field added, moved or resized in one must
 * change identically in the other. The version byte comes first because it decides which later
 * fields exist.
 */
#include "particles/zr_sparks_data.h"

#include <cstring>

std::vector<uint8_t> encodeSparksData(const SparksDataRecord& record, ZRByteOrder order) {
    const uint8_t v = record.version;
    std::vector<uint8_t> out;
    CByteWriter w(out, order);
    w.u8(v);
    const std::string& path = record.outputPath;
    // The stored length counts the closing NUL, so an empty path is written as length 1 and a
    // single zero byte.
    w.i32(static_cast<int32_t>(path.size() + 1));
    w.bytes(path.data(), path.size());
    w.u8(0);
    w.i32(record.startFrame);
    w.i32(record.endFrame);
    w.i32(record.substeps);
    w.i32(record.collisionIterations);
    // A version 1 record goes straight from collisionIterations to writeWhileComputing; version 2
    // puts four more bytes between them.
    if (v >= kSparksDataCollisionValueVersion) {
        w.f32(record.collisionValue);
    }
    if (v >= kSparksDataEmissionVersion) {
        w.f32(record.emissionPercentage);
    }
    w.u8(record.writeWhileComputing);
    w.i32(record.particleStep);
    w.u8(record.alphaThreshold);
    if (v >= kSparksDataTriangleVersion) {
        w.u8(record.triangleDisplay);
    }
    if (v >= kSparksDataNegateVersion) {
        w.u8(record.negateTriangleOffsets);
    }
    if (v >= kSparksDataScaleVersion) {
        w.f32(record.displayScale);
    }
    if (v >= kSparksDataKeepVersion) {
        w.u8(record.keepDisplayInRender);
    }
    return out;
}

namespace {

// Reads the path of length L (NUL included); false when the record cannot hold it.
bool readPath(CByteReader& r, size_t maxPathSize, std::string& path) {
    int32_t length = 0;
    // The sign is tested before the cast, since a negative length would become a huge size_t.
    if (!r.i32(length) || length < 1 || static_cast<size_t>(length) > r.remaining()) {
        return false;
    }
    std::vector<char> text(static_cast<size_t>(length));
    r.bytes(text.data(), text.size());
    const size_t n = strnlen(text.data(), text.size());
    // With maxPathSize 256, 255 characters are kept and 256 give an empty path; either way the
    // bytes are consumed and the next field lines up.
    path = n < maxPathSize ? std::string(text.data(), n) : std::string();
    return true;
}

}  // namespace

SparksDataRead decodeSparksData(const uint8_t* bytes, size_t size, ZRByteOrder order,
                                size_t maxPathSize, SparksDataRecord& out) {
    if (bytes == nullptr || size < 1) {
        return SparksDataRead::Empty;
    }
    CByteReader r(bytes, size, order);
    SparksDataRecord rec;
    // An unreadable path length thus leaves the caller's path standing, while the other settings
    // fall back to defaults.
    rec.outputPath = out.outputPath;
    r.u8(rec.version);
    const uint8_t v = rec.version;
    // Each read fails once the record has ended, leaving the field at its default.
    bool whole = readPath(r, maxPathSize, rec.outputPath);
    if (whole) {
        r.i32(rec.startFrame);
        r.i32(rec.endFrame);
        r.i32(rec.substeps);
        r.i32(rec.collisionIterations);
        if (v >= kSparksDataCollisionValueVersion) {
            r.f32(rec.collisionValue);
        }
        if (v >= kSparksDataEmissionVersion) {
            r.f32(rec.emissionPercentage);
        }
        r.u8(rec.writeWhileComputing);
        r.i32(rec.particleStep);
        r.u8(rec.alphaThreshold);
        if (v >= kSparksDataTriangleVersion) {
            r.u8(rec.triangleDisplay);
        }
        if (v >= kSparksDataNegateVersion) {
            r.u8(rec.negateTriangleOffsets);
        }
        if (v >= kSparksDataScaleVersion) {
            r.f32(rec.displayScale);
        }
        if (v >= kSparksDataKeepVersion) {
            r.u8(rec.keepDisplayInRender);
        }
        whole = r.ok();
    }
    // A truncated record still replaces the caller's settings; only the empty case returns with
    // them untouched.
    out = rec;
    return whole ? SparksDataRead::Complete : SparksDataRead::Truncated;
}
