// KessetData against records laid out byte by byte, in both byte orders.
#include <gtest/gtest.h>

#include "framework/tests/test_bytes.h"
#include "viewers/kesset_data.h"

namespace {

// The record of the settings below, written field by field.
std::vector<uint8_t> handRecord(bool big) {
    // The fields follow in the order of the record. A path is its length, counting the closing
    // zero, and then its characters: "in/Spark" has 8, so 9 is written.
    TestBytes t(big);
    t.u8(1).u8(1);
    t.i32(9).text("in/Spark").u8(0);
    t.i32(11).text("out/Edited").u8(0);
    t.i32(3).i32(12).i32(3).i32(-2).i32(2);
    // In order: alphaThreshold, displayTriangles, displayCache, displayColours, displaySizes and
    // displayFlipSize; displaySize and renderVisible come after them.
    t.u8(128).u8(1).u8(0).u8(1).u8(0).u8(1);
    t.f32(2.5f).u8(1);
    return t.b;
}

KessetSettings handSettings() {
    KessetSettings s;
    s.attached = 1;
    s.sequencePath = "in/Spark";
    s.outputBase = "out/Edited";
    s.startFrame = 3;
    s.endFrame = 12;
    s.frameStep = 3;
    s.frameOffset = -2;
    s.displayStep = 2;
    s.alphaThreshold = 128;
    s.displayTriangles = 1;
    s.displayCache = 0;
    s.displayColours = 1;
    s.displaySizes = 0;
    s.displayFlipSize = 1;
    s.displaySize = 2.5f;
    s.renderVisible = 1;
    return s;
}

// Compared field by field so that a failure names the field. A new setting has to be added here,
// in handRecord and in handSettings.
void expectSame(const KessetSettings& a, const KessetSettings& b) {
    EXPECT_EQ(a.attached, b.attached);
    EXPECT_EQ(a.sequencePath, b.sequencePath);
    EXPECT_EQ(a.outputBase, b.outputBase);
    EXPECT_EQ(a.startFrame, b.startFrame);
    EXPECT_EQ(a.endFrame, b.endFrame);
    EXPECT_EQ(a.frameStep, b.frameStep);
    EXPECT_EQ(a.frameOffset, b.frameOffset);
    EXPECT_EQ(a.displayStep, b.displayStep);
    EXPECT_EQ(a.alphaThreshold, b.alphaThreshold);
    EXPECT_EQ(a.displayTriangles, b.displayTriangles);
    EXPECT_EQ(a.displayCache, b.displayCache);
    EXPECT_EQ(a.displayColours, b.displayColours);
    EXPECT_EQ(a.displaySizes, b.displaySizes);
    EXPECT_EQ(a.displayFlipSize, b.displayFlipSize);
    EXPECT_EQ(a.displaySize, b.displaySize);
    EXPECT_EQ(a.renderVisible, b.renderVisible);
}

TEST(KessetDataTest, WritesAndReadsTheRecordInBothByteOrders) {
    for (bool big : {false, true}) {
        const ZRByteOrder order = big ? ZRByteOrder::Big : ZRByteOrder::Little;
        const std::vector<uint8_t> bytes = handRecord(big);
        // The fixed part is 41 bytes: 2 leading bytes, two path lengths (8), five integers (20),
        // six single bytes, a float and a last byte (5). The paths add 9 and 11.
        EXPECT_EQ(bytes.size(), 41u + 9u + 11u);
        EXPECT_EQ(encodeKessetData(handSettings(), order), bytes) << big;
        KessetSettings read;
        ASSERT_TRUE(decodeKessetData(bytes.data(), bytes.size(), order, read)) << big;
        expectSame(read, handSettings());
    }
}

TEST(KessetDataTest, EmptyPathsTakeOneByteEach) {
    const KessetSettings s;
    const std::vector<uint8_t> bytes = encodeKessetData(s, ZRByteOrder::Little);
    ASSERT_EQ(bytes.size(), 43u);
    // Starts from other values, so a field the decoder passed over shows up wherever it differs
    // from the default.
    KessetSettings read = handSettings();
    ASSERT_TRUE(decodeKessetData(bytes.data(), bytes.size(), ZRByteOrder::Little, read));
    expectSame(read, s);
}

TEST(KessetDataTest, RefusesTruncatedRecordsAndBadPathLengths) {
    const std::vector<uint8_t> whole = handRecord(false);
    // Every shorter record is refused, the last byte (renderVisible) included.
    for (size_t n = 0; n < whole.size(); ++n) {
        KessetSettings read = handSettings();
        // The record holds 3 here, so 77 surviving shows that a refused record did not get as far
        // as changing the start frame.
        read.startFrame = 77;
        EXPECT_FALSE(decodeKessetData(whole.data(), n, ZRByteOrder::Little, read)) << n;
        EXPECT_EQ(read.startFrame, 77) << n;
    }
    struct Case {
        int32_t length;
        bool terminated;
    };
    // In turn: no room for the zero, a negative length, one more than the 260 bytes allowed, a
    // path without its zero, and a length beyond the end of the data.
    for (const Case c : {Case{0, true}, Case{-1, true}, Case{261, true}, Case{9, false},
                         Case{100000, true}}) {
        TestBytes t(false);
        t.u8(1).u8(0).i32(c.length);
        // Writes at most 300 characters, so the length of 100000 claims far more than the record
        // holds.
        for (int32_t i = 0; i < 300 && i < c.length; ++i) {
            t.u8(c.terminated && i == c.length - 1 ? 0 : 'a');
        }
        // An empty second path and 40 zeros, more than the 31 bytes still due, complete the
        // record, so only the first path can be the reason for refusal.
        t.i32(1).u8(0).zeros(40);
        KessetSettings read;
        EXPECT_FALSE(decodeKessetData(t.b.data(), t.b.size(), ZRByteOrder::Little, read))
            << c.length;
    }
    // The longest path that fits: 259 characters and the zero.
    KessetSettings longest;
    longest.outputBase.assign(259, 'x');
    const std::vector<uint8_t> bytes = encodeKessetData(longest, ZRByteOrder::Big);
    KessetSettings read;
    ASSERT_TRUE(decodeKessetData(bytes.data(), bytes.size(), ZRByteOrder::Big, read));
    EXPECT_EQ(read.outputBase, longest.outputBase);
}

}  // namespace
