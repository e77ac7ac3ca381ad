/*
 * Converts obstacle records between packed bytes and ObstacleRecord. Decoder and encoder must take
 * the fields in the same order, since only the leading version byte tells where each one lies.
 */
#include "properties/obstacle_record.h"

bool decodeObstacleRecord(const uint8_t* bytes, size_t size, ZRByteOrder order,
                          ObstacleRecord& out) {
    // Drops whatever the caller's record held, so an empty or cut record cannot show values from
    // an earlier decode.
    out = ObstacleRecord();
    if (size == 0) {
        return true;
    }
    CByteReader in(bytes, size, order);
    uint8_t version = 1;
    in.u8(version);
    const bool second = version >= 2;
    // A version byte of 7 becomes 2 and 0 becomes 1, so a rewrite uses the layout read here.
    out.version = second ? 2 : 1;
    // Each field is written only when it is there, so a cut record keeps the defaults of
    // what it lacks instead of half-read values.
    float friction = out.friction;
    float bounce = out.bounce;
    float reserved = out.reserved;
    uint8_t oneSided = out.oneSided;
    uint8_t type = out.type;
    uint8_t deformable = out.deformable;
    if (in.f32(friction)) {
        out.friction = friction;
    }
    if (in.f32(bounce)) {
        out.bounce = bounce;
    }
    // Read before type because these five bytes move it from offset 9 to 14.
    if (second) {
        if (in.f32(reserved)) {
            out.reserved = reserved;
        }
        if (in.u8(oneSided)) {
            out.oneSided = oneSided;
        }
    }
    if (in.u8(type)) {
        out.type = type;
    }
    if (in.u8(deformable)) {
        out.deformable = deformable;
    }
    return in.ok();
}

std::vector<uint8_t> encodeObstacleRecord(const ObstacleRecord& record, ZRByteOrder order) {
    const bool second = record.version >= 2;
    std::vector<uint8_t> bytes;
    bytes.reserve(second ? kObstacleRecordV2Size : kObstacleRecordV1Size);
    CByteWriter out(bytes, order);
    out.u8(second ? 2 : 1);
    out.f32(record.friction);
    out.f32(record.bounce);
    if (second) {
        out.f32(record.reserved);
        out.u8(record.oneSided);
    }
    // Type and deformable end both layouts, completing 11 or 16 bytes.
    out.u8(record.type);
    out.u8(record.deformable);
    return bytes;
}
