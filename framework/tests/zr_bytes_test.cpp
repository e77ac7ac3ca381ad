/*
 * Checks fixed byte layouts against the integer and float helpers, then against the bounded reader
 * and the appending writer. Known bytes are decoded and values encoded in little and big order.
 * The reader is driven past the end of its buffer, where a refused read must leave both its
 * position and the output variable alone. The writer's bytes finally go back through a reader,
 * which needs the same byte order to return the values.
 */
#include "framework/zr_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(ZRBytes, FieldsInBothOrders) {
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(zrGetU32(b, ZRByteOrder::Little), 0x04030201u);
    EXPECT_EQ(zrGetU32(b, ZRByteOrder::Big), 0x01020304u);
    EXPECT_EQ(zrGetU16(b, ZRByteOrder::Little), 0x0201);
    EXPECT_EQ(zrGetU16(b, ZRByteOrder::Big), 0x0102);
    // All four bytes are -2 as 32 bits and the last two, FF FE, are -2 as 16 bits, so both reads
    // must keep the sign.
    const uint8_t m[] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(zrGetI32(m, ZRByteOrder::Big), -2);
    EXPECT_EQ(zrGetI16(m + 2, ZRByteOrder::Big), -2);
    const uint8_t one[] = {0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(zrGetF32(one, ZRByteOrder::Big), 1.0f);

    uint8_t out[4];
    zrPutI32(out, -2, ZRByteOrder::Little);
    EXPECT_EQ(0, std::memcmp(out, "\xFE\xFF\xFF\xFF", 4));
    zrPutF32(out, 1.0f, ZRByteOrder::Big);
    EXPECT_EQ(0, std::memcmp(out, one, 4));
    zrPutI16(out, 0x1234, ZRByteOrder::Big);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x34);
}

TEST(ZRBytes, ReaderIsBoundedByWhatRemains) {
    const uint8_t b[] = {1, 0, 0, 0, 0xAA, 0xBB, 7};
    CByteReader r(b, sizeof b);
    int32_t v = 0;
    ASSERT_TRUE(r.i32(v));
    EXPECT_EQ(v, 1);
    uint16_t s = 0;
    r.setOrder(ZRByteOrder::Big);
    ASSERT_TRUE(r.u16(s));
    EXPECT_EQ(s, 0xAABB);
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_FALSE(r.i32(v));  // only one byte left: nothing consumed, reader failed
    EXPECT_EQ(v, 1);
    EXPECT_EQ(r.remaining(), 1u);
    uint8_t c = 0;
    EXPECT_FALSE(r.u8(c));  // the failure sticks
    EXPECT_FALSE(r.ok());

    // Exactly what remains can be read; one byte more cannot.
    for (size_t start = 0; start <= 3; ++start) {
        CByteReader edge(b, sizeof b);
        ASSERT_TRUE(edge.skip(start));
        int32_t w = 0;
        EXPECT_EQ(edge.i32(w), start + 4 <= sizeof b) << start;
    }
    uint8_t all[sizeof b + 1];
    EXPECT_TRUE(CByteReader(b, sizeof b).bytes(all, sizeof b));
    EXPECT_FALSE(CByteReader(b, sizeof b).bytes(all, sizeof b + 1));

    // The cast yields the largest size_t, which must be refused like any other count above seven.
    CByteReader big(b, sizeof b);
    EXPECT_FALSE(big.skip(static_cast<size_t>(-1)));
    CByteReader empty(nullptr, 0);
    EXPECT_TRUE(empty.bytes(nullptr, 0));
    EXPECT_FALSE(empty.u8(c));
}

TEST(ZRBytes, WriterAppendsInItsOrder) {
    std::vector<uint8_t> out;
    CByteWriter w(out, ZRByteOrder::Big);
    w.u8(9);
    w.i32(0x01020304);
    w.i16(-1);
    w.f32(1.0f);
    w.zeros(2);
    w.bytes("ab", 2);
    // Field sizes 1 + 4 + 2 + 4 + 2 + 2 give 15 bytes with no padding; 1.0f is 3F 80 00 00.
    const std::vector<uint8_t> want = {9, 1, 2, 3, 4, 0xFF, 0xFF, 0x3F, 0x80, 0, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(out, want);
    CByteReader r(out.data(), out.size(), ZRByteOrder::Big);
    uint8_t u;
    int32_t i;
    int16_t s;
    float f;
    ASSERT_TRUE(r.u8(u) && r.i32(i) && r.i16(s) && r.f32(f));
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(f, 1.0f);
}

}  // namespace
