/*
 * Checks the byte codecs of the particle-type record and the source record against bytes assembled
 * by hand. The builders lay out a record one value at a time in the chosen byte order; the tests
 * decode those bytes and compare fields, or encode a filled record and compare the whole byte
 * vector. Since the expected bytes do not come from the encoder, a mistake made alike in reading
 * and writing still shows. Shortened and odd records pin down which input is refused, and that a
 * refusal leaves the output record as it was.
 */
#include "particles/zr_spark_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "particles/tests/spark_test_util.h"

namespace {

using sparktest::Bytes;

// The particle-type record of the layout, written out field by field: selectors 0, 1, 2, ...,
// variations 0.5, 1.5, ... and the given links.
Bytes particleBytes(bool big, int version, int countByte, int linkCount,
                    const std::vector<StoredEmissionLink>& links) {
    // The version, count byte and linkCount go out as given and are not compared with
    // links.size(), so a caller can build a record whose counts and bytes disagree.
    Bytes b(big);
    b.u8(version);
    b.u8(countByte);
    for (int i = 0; i < 11; ++i) {
        b.u8(i % 3);
    }
    for (int i = 0; i < 12; ++i) {
        b.f32(0.5f + i);
    }
    // Below version 2 the record ends after the variations, at 1 + 1 + 11 + 12 * 4 = 61 bytes.
    // From version 2 on the link count brings it to 65, and each link adds eight four-byte values,
    // 32 bytes.
    if (version >= 2) {
        b.i32(linkCount);
        for (const StoredEmissionLink& l : links) {
            b.i32(l.mode);
            b.i32(l.targetId);
            b.f32(l.speed);
            b.f32(l.speedPercent);
            b.i32(l.count);
            b.f32(l.coneAngle);
            b.f32(l.rotationX);
            b.f32(l.rotationY);
        }
    }
    return b;
}

// The eight values all differ, so two fields swapped in reading or writing cannot go unnoticed.
const StoredEmissionLink kLinkA{1, 7, 2.5f, 50.0f, 3, 30.0f, 10.0f, -20.0f};
const StoredEmissionLink kLinkB{0, 2, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f};

void expectLink(const StoredEmissionLink& got, const StoredEmissionLink& want) {
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.targetId, want.targetId);
    // Exact comparison holds for the floats because they only pass through as bytes, without
    // arithmetic.
    EXPECT_EQ(got.speed, want.speed);
    EXPECT_EQ(got.speedPercent, want.speedPercent);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.coneAngle, want.coneAngle);
    EXPECT_EQ(got.rotationX, want.rotationX);
    EXPECT_EQ(got.rotationY, want.rotationY);
}

TEST(SparkRecords, ParticleRecordReadsHandBuiltBytesInBothOrders) {
    for (bool big : {false, true}) {
        const Bytes b = particleBytes(big, 2, 11, 2, {kLinkA, kLinkB});
        ASSERT_EQ(b.data.size(), 65u + 64u);
        SparkParticleRecord r;
        ASSERT_TRUE(decodeSparkParticleRecord(b.data.data(), b.data.size(), b.order(), r));
        EXPECT_EQ(r.version, 2);
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(r.timeBases[i], i % 3);
        }
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(r.variations[i], 0.5f + i);
        }
        ASSERT_EQ(r.links.size(), 2u);
        expectLink(r.links[0], kLinkA);
        expectLink(r.links[1], kLinkB);
    }
}

TEST(SparkRecords, ParticleRecordWritesTheLayoutAndDropsLinksWithoutChildren) {
    SparkParticleRecord r;
    for (int i = 0; i < 11; ++i) {
        r.timeBases[i] = static_cast<uint8_t>(i % 3);
    }
    for (int i = 0; i < 12; ++i) {
        r.variations[i] = 0.5f + i;
    }
    // A link of count 0 between two real ones: the encoder has to leave it out, close the gap and
    // write a link count of 2, not 3.
    StoredEmissionLink none = kLinkB;
    none.count = 0;
    r.links = {kLinkA, none, kLinkB};
    for (bool big : {false, true}) {
        const Bytes want = particleBytes(big, 2, 11, 2, {kLinkA, kLinkB});
        const Bytes b(big);
        // The expected bytes carry version 2 and count byte 11, though the test sets neither on
        // the record. Here b is empty and only names the byte order.
        EXPECT_EQ(encodeSparkParticleRecord(r, b.order()), want.data) << big;
    }
    r.links = {none};
    const Bytes empty = particleBytes(false, 2, 11, 0, {});
    EXPECT_EQ(encodeSparkParticleRecord(r, ZRByteOrder::Little), empty.data);
    EXPECT_EQ(empty.data.size(), 65u);
}

TEST(SparkRecords, ParticleRecordOfOlderVersionsOddCountsAndShortBytes) {
    // The cuts sit around two borders, the end of the variations at 61 bytes and the end of the
    // link count at 65. Keeping 60 bytes loses part of the last variation and fails; 63 loses only
    // part of the link count and passes without links; 65 + 32 + 31 leaves the second link one
    // byte short, so just the first is kept.
    struct Row {
        const char* name;
        Bytes bytes;
        size_t cut;  // bytes kept, 0 = all
        bool ok;
        size_t links;
    } rows[] = {
        {"version 1 has no links", particleBytes(false, 1, 11, 0, {}), 0, true, 0},
        {"version 0 likewise", particleBytes(false, 0, 11, 0, {}), 0, true, 0},
        {"count byte ignored", particleBytes(false, 2, 5, 1, {kLinkA}), 0, true, 1},
        {"count byte 200", particleBytes(true, 2, 200, 1, {kLinkA}), 0, true, 1},
        {"link count beyond the bytes", particleBytes(false, 2, 11, 3, {kLinkA}), 0, true, 1},
        {"huge link count", particleBytes(true, 2, 11, 0x7fffffff, {kLinkA, kLinkB}), 0, true, 2},
        {"negative link count", particleBytes(false, 2, 11, -4, {kLinkA}), 0, true, 0},
        {"cut in a link", particleBytes(false, 2, 11, 2, {kLinkA, kLinkB}), 65 + 32 + 31, true, 1},
        {"cut in the link count", particleBytes(false, 2, 11, 1, {kLinkA}), 63, true, 0},
        {"cut in the variations", particleBytes(false, 2, 11, 0, {}), 60, false, 0},
        {"version byte only", particleBytes(false, 2, 11, 0, {}), 1, false, 0},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bytes = r.bytes.data;
        if (r.cut) {
            bytes.resize(r.cut);
        }
        SparkParticleRecord out;
        // Marks that no row produces: the stored selector is 4 % 3 = 1 and at most two links are
        // expected. A successful decode must replace both marks, a refused one must leave both
        // standing.
        out.timeBases[4] = 99;
        out.links.resize(5);
        EXPECT_EQ(decodeSparkParticleRecord(bytes.data(), bytes.size(), r.bytes.order(), out), r.ok)
            << r.name;
        if (r.ok) {
            EXPECT_EQ(out.timeBases[4], 1) << r.name;
            EXPECT_EQ(out.variations[11], 11.5f) << r.name;
            EXPECT_EQ(out.links.size(), r.links) << r.name;
            if (r.links) {
                expectLink(out.links[0], kLinkA);
            }
        } else {
            EXPECT_EQ(out.timeBases[4], 99) << r.name;
            EXPECT_EQ(out.links.size(), 5u) << r.name;
        }
    }
    SparkParticleRecord out;
    EXPECT_FALSE(decodeSparkParticleRecord(nullptr, 0, ZRByteOrder::Little, out));
}

// The source record has a fixed size: 1 version byte, five words, four single bytes and four
// floats, 1 + 20 + 4 + 16 = 41. The word 0x01020304 has four different bytes, so a wrong byte
// order shows at once.
Bytes sourceBytes(bool big, int version) {
    Bytes b(big);
    b.u8(version);
    for (int32_t w : {0x5AA00001, 3, 42, -7, 0x01020304}) {
        b.i32(w);
    }
    b.u8(6);  // object
    b.u8(2);  // surface
    b.u8(1);  // along the normal
    b.u8(1);  // deforming
    b.f32(10.0f);
    b.f32(5.0f);
    b.f32(2.0f);
    b.f32(45.0f);
    return b;
}

TEST(SparkRecords, SourceRecordInBothOrdersAnyVersionAndShort) {
    for (bool big : {false, true}) {
        // The version does not steer the decoding: each of the three is read with the same layout
        // and handed back unchanged.
        for (int version : {1, 0, 9}) {
            const Bytes b = sourceBytes(big, version);
            ASSERT_EQ(b.data.size(), 41u);
            SparkSourceRecord r;
            ASSERT_TRUE(decodeSparkSourceRecord(b.data.data(), b.data.size(), b.order(), r));
            EXPECT_EQ(r.version, version);
            EXPECT_EQ(r.emitter.w[0], 0x5AA00001);
            EXPECT_EQ(r.emitter.w[2], 42);
            EXPECT_EQ(r.emitter.w[3], -7);
            EXPECT_EQ(r.emitter.w[4], 0x01020304);
            EXPECT_EQ(r.shape, SHAPE_OBJECT);
            EXPECT_EQ(r.mode, MODE_SURFACE);
            EXPECT_EQ(r.subMode, DIRECTION_NORMAL);
            EXPECT_EQ(r.deforming, 1);
            EXPECT_EQ(r.inheritVelocity, 10.0f);
            EXPECT_EQ(r.rate, 5.0f);
            EXPECT_EQ(r.speed, 2.0f);
            EXPECT_EQ(r.spread, 45.0f);
            // Encoding is compared for version 1 alone; for 0 and 9 nothing is asserted about the
            // bytes written back.
            if (version == 1) {
                EXPECT_EQ(encodeSparkSourceRecord(r, b.order()), b.data);
            }
        }
    }
    Bytes b = sourceBytes(false, 1);
    SparkSourceRecord r;
    r.shape = 3;
    // One byte less than the full 41 is refused, and the shape set beforehand survives.
    EXPECT_FALSE(decodeSparkSourceRecord(b.data.data(), 40, b.order(), r));
    EXPECT_EQ(r.shape, 3);
}

}  // namespace
