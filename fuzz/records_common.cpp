/*
 * Keeps ObstacleRecord behind two functions that take only bytes, a version and a byte order;
 * decoding discards its result.
 */
#include "fuzz/records_common.h"

#include "properties/obstacle_record.h"

namespace zrfuzz {

void decodeCommonObstacleRecord(const uint8_t* bytes, size_t size, ZRByteOrder order) {
    ObstacleRecord r;
    decodeObstacleRecord(bytes, size, order, r);
}

std::vector<uint8_t> commonObstacleRecord(uint8_t version, ZRByteOrder order) {
    ObstacleRecord r;
    r.version = version;
    return encodeObstacleRecord(r, order);
}

}  // namespace zrfuzz
