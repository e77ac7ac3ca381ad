/*
 * Converts the two settings records to and from their stored bytes, field by field. Nothing in the
 * bytes names a field, so each encoder and its decoder must handle the same fields in the same
 * order and width. The decoders check the size first, fill a local record and hand it over only at
 * the end, so a failed call leaves the caller's record as it was.
 */
#include "particles/zr_spark_records.h"

std::vector<uint8_t> encodeSparkParticleRecord(const SparkParticleRecord& record,
                                               ZRByteOrder order) {
    std::vector<uint8_t> out;
    CByteWriter w(out, order);
    // The current version is written whatever record.version holds, because the layout below
    // belongs to that version.
    w.u8(kSparkParticleRecordVersion);
    w.u8(kSparkTimeBaseCount);
    w.bytes(record.timeBases, kSparkTimeBaseCount);
    for (float v : record.variations) {
        w.f32(v);
    }
    // The number of links precedes them, so those with a positive count are tallied first; both
    // loops must skip the same links.
    int32_t n = 0;
    for (const StoredEmissionLink& l : record.links) {
        n += l.count > 0 ? 1 : 0;
    }
    w.i32(n);
    for (const StoredEmissionLink& l : record.links) {
        if (l.count <= 0) {
            continue;
        }
        w.i32(l.mode);
        w.i32(l.targetId);
        w.f32(l.speed);
        w.f32(l.speedPercent);
        w.i32(l.count);
        w.f32(l.coneAngle);
        w.f32(l.rotationX);
        w.f32(l.rotationY);
    }
    return out;
}

bool decodeSparkParticleRecord(const uint8_t* bytes, size_t size, ZRByteOrder order,
                               SparkParticleRecord& out) {
    if (bytes == nullptr || size < kSparkParticleRecordHeadSize) {
        return false;
    }
    CByteReader r(bytes, size, order);
    SparkParticleRecord rec;
    r.u8(rec.version);
    r.u8(rec.timeBaseCount);
    r.bytes(rec.timeBases, kSparkTimeBaseCount);
    for (float& v : rec.variations) {
        r.f32(v);
    }
    int32_t n = 0;
    if (rec.version >= 2 && r.i32(n) && n > 0) {
        // The stored number is limited by the bytes present before anything is allocated: 5 links
        // announced with 70 bytes left give 70 / 32 = 2.
        const size_t whole = r.remaining() / kStoredEmissionLinkSize;
        const size_t count = static_cast<size_t>(n) < whole ? static_cast<size_t>(n) : whole;
        rec.links.resize(count);
        for (StoredEmissionLink& l : rec.links) {
            r.i32(l.mode);
            r.i32(l.targetId);
            r.f32(l.speed);
            r.f32(l.speedPercent);
            r.i32(l.count);
            r.f32(l.coneAngle);
            r.f32(l.rotationX);
            r.f32(l.rotationY);
        }
    }
    out = std::move(rec);
    return true;
}

std::vector<uint8_t> encodeSparkSourceRecord(const SparkSourceRecord& record, ZRByteOrder order) {
    std::vector<uint8_t> out;
    CByteWriter w(out, order);
    w.u8(kSparkSourceRecordVersion);
    for (int32_t word : record.emitter.w) {
        w.i32(word);
    }
    w.u8(record.shape);
    w.u8(record.mode);
    w.u8(record.subMode);
    w.u8(record.deforming);
    w.f32(record.inheritVelocity);
    w.f32(record.rate);
    w.f32(record.speed);
    w.f32(record.spread);
    return out;
}

bool decodeSparkSourceRecord(const uint8_t* bytes, size_t size, ZRByteOrder order,
                             SparkSourceRecord& out) {
    // The fixed layout is 1 version byte, 5 words, 4 single bytes and 4 floats: 1 + 20 + 4 + 16 =
    // 41.
    if (bytes == nullptr || size < kSparkSourceRecordSize) {
        return false;
    }
    CByteReader r(bytes, size, order);
    SparkSourceRecord rec;
    r.u8(rec.version);
    for (int32_t& word : rec.emitter.w) {
        r.i32(word);
    }
    r.u8(rec.shape);
    r.u8(rec.mode);
    r.u8(rec.subMode);
    r.u8(rec.deforming);
    r.f32(rec.inheritVelocity);
    r.f32(rec.rate);
    r.f32(rec.speed);
    r.f32(rec.spread);
    out = rec;
    return true;
}
