// The obstacle record against byte images written out from its layout by hand.
#include "properties/obstacle_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/tests/test_bytes.h"

namespace {

TestBytes v1(bool big, float friction, float bounce, unsigned type, unsigned deformable) {
    TestBytes t(big);
    t.u8(1).f32(friction).f32(bounce).u8(type).u8(deformable);
    return t;
}

TestBytes v2(bool big, unsigned version, float friction, float bounce, float reserved,
             unsigned oneSided, unsigned type, unsigned deformable) {
    TestBytes t(big);
    t.u8(version).f32(friction).f32(bounce).f32(reserved).u8(oneSided).u8(type).u8(deformable);
    return t;
}

ZRByteOrder orderOf(bool big) {
    return big ? ZRByteOrder::Big : ZRByteOrder::Little;
}

void expectRecord(const ObstacleRecord& r, int version, float friction, float bounce,
                  float reserved, int oneSided, int type, int deformable) {
    EXPECT_EQ(r.version, version);
    EXPECT_EQ(r.friction, friction);
    EXPECT_EQ(r.bounce, bounce);
    EXPECT_EQ(r.reserved, reserved);
    EXPECT_EQ(r.oneSided, oneSided);
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.deformable, deformable);
}

TEST(ObstacleRecord, ReadsBothVersionsInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ObstacleRecord r;
        TestBytes a = v1(big, 0.5f, 0.25f, OBSTACLE_MESH, 1);
        ASSERT_EQ(a.b.size(), kObstacleRecordV1Size);
        EXPECT_TRUE(decodeObstacleRecord(a.b.data(), a.b.size(), orderOf(big), r));
        expectRecord(r, 1, 0.5f, 0.25f, 0.0f, 1, OBSTACLE_MESH, 1);

        // The version-2 fields sit between bounce and type; reading them as version 1 would
        // take the first byte of the reserved float for the type.
        TestBytes b = v2(big, 2, 0.75f, 0.125f, 7.0f, 0, OBSTACLE_SPHERE, 1);
        ASSERT_EQ(b.b.size(), kObstacleRecordV2Size);
        EXPECT_TRUE(decodeObstacleRecord(b.b.data(), b.b.size(), orderOf(big), r));
        expectRecord(r, 2, 0.75f, 0.125f, 7.0f, 0, OBSTACLE_SPHERE, 1);

        // Later versions begin with the version-2 layout.
        TestBytes c = v2(big, 9, 0.5f, 0.5f, -1.0f, 1, OBSTACLE_PLANE, 0);
        EXPECT_TRUE(decodeObstacleRecord(c.b.data(), c.b.size(), orderOf(big), r));
        expectRecord(r, 2, 0.5f, 0.5f, -1.0f, 1, OBSTACLE_PLANE, 0);
    }
}

TEST(ObstacleRecord, EmptyAndCutRecordsKeepTheDefaultsOfWhatTheyLack) {
    ObstacleRecord r;
    r.friction = 9.0f;
    EXPECT_TRUE(decodeObstacleRecord(nullptr, 0, ZRByteOrder::Little, r));
    expectRecord(r, 1, 1.0f, 1.0f, 0.0f, 1, OBSTACLE_BOX, 0);

    // Version and friction only.
    TestBytes a = v1(false, 0.5f, 0.25f, OBSTACLE_MESH, 1);
    EXPECT_FALSE(decodeObstacleRecord(a.b.data(), 5, ZRByteOrder::Little, r));
    expectRecord(r, 1, 0.5f, 1.0f, 0.0f, 1, OBSTACLE_BOX, 0);

    // Half a bounce float is no bounce.
    EXPECT_FALSE(decodeObstacleRecord(a.b.data(), 7, ZRByteOrder::Little, r));
    expectRecord(r, 1, 0.5f, 1.0f, 0.0f, 1, OBSTACLE_BOX, 0);

    // A version-2 record cut after its one-sided flag.
    TestBytes b = v2(false, 2, 0.75f, 0.125f, 7.0f, 0, OBSTACLE_SPHERE, 1);
    EXPECT_FALSE(decodeObstacleRecord(b.b.data(), 14, ZRByteOrder::Little, r));
    expectRecord(r, 2, 0.75f, 0.125f, 7.0f, 0, OBSTACLE_BOX, 0);
}

TEST(ObstacleRecord, WritesTheLayoutOfItsVersion) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ObstacleRecord r;
        r.friction = 0.5f;
        r.bounce = 0.2f;
        r.type = OBSTACLE_MESH;
        r.deformable = 1;
        EXPECT_EQ(encodeObstacleRecord(r, orderOf(big)), v1(big, 0.5f, 0.2f, 3, 1).b);

        r.version = 2;
        r.reserved = 3.5f;
        r.oneSided = 0;
        EXPECT_EQ(encodeObstacleRecord(r, orderOf(big)), v2(big, 2, 0.5f, 0.2f, 3.5f, 0, 3, 1).b);

        // A record read from a later version is written back as the layout it was read in.
        r.version = 7;
        EXPECT_EQ(encodeObstacleRecord(r, orderOf(big)), v2(big, 2, 0.5f, 0.2f, 3.5f, 0, 3, 1).b);
    }
}

}  // namespace
