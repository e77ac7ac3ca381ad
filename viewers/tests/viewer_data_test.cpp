// ViewerData against records laid out by hand from the format, in both versions and both
// byte orders, and records that must be refused.
#include "viewers/viewer_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"

namespace {

// Checks the viewer's settings record against bytes put together by hand. sampleSettings() and
// sampleBytes() describe the same settings, one as a struct and one as a record, so a change to
// the layout has to be made in both. Encoding must give exactly those bytes, and decoding must
// give back the struct, which expectSettings() compares. Refused records must leave the caller's
// settings as they were.
ViewerSettings sampleSettings() {
    ViewerSettings s;
    s.startFrame = -3;
    s.endFrame = 250;
    s.frameStep = 2;
    s.frameOffset = -7;
    s.displayStep = 5;
    s.alphaThreshold = 128;
    s.displayTriangles = 1;
    s.displayCache = 1;
    s.displayColours = 0;
    s.displaySizes = 1;
    s.displayFlipSize = 0;
    s.sourceKind = kViewerBpfFile;
    s.rangeFromFile = 1;
    s.displaySize = 0.375f;
    s.renderVisible = 1;
    s.sequencePath = "shots/A.bpf";
    return s;
}

// The record of the sample settings as the layout lists it.
std::vector<uint8_t> sampleBytes(bool big, unsigned version, bool withRenderVisible) {
    TestBytes t(big);
    const std::string path = "shots/A.bpf";
    // The stored length counts the closing zero: 11 characters give 12.
    t.u8(version).i32(static_cast<int32_t>(path.size() + 1)).text(path).u8(0);
    t.i32(-3).i32(250).i32(2).i32(-7).i32(5);
    t.u8(128).u8(1).u8(1).u8(0).u8(1).u8(0);
    // The source kind takes four bytes although it is a small choice, and kViewerBpfFile is
    // expected to be stored as 2.
    t.i32(2).u8(1).f32(0.375f);
    if (withRenderVisible) {
        t.u8(1);
    }
    return t.b;
}

// Compares field by field, so a new setting goes unchecked until it is added here. The size can be
// compared exactly because 0.375 has an exact float value.
void expectSettings(const ViewerSettings& a, const ViewerSettings& b) {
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
    EXPECT_EQ(a.sourceKind, b.sourceKind);
    EXPECT_EQ(a.rangeFromFile, b.rangeFromFile);
    EXPECT_EQ(a.displaySize, b.displaySize);
    EXPECT_EQ(a.renderVisible, b.renderVisible);
    EXPECT_EQ(a.sequencePath, b.sequencePath);
}

TEST(ViewerData, WritesVersionTwoFieldByFieldInEitherOrder) {
    for (bool big : {false, true}) {
        const std::vector<uint8_t> bytes =
            encodeViewerData(sampleSettings(), big ? ZRByteOrder::Big : ZRByteOrder::Little);
        EXPECT_EQ(bytes, sampleBytes(big, 2, true)) << (big ? "big" : "little");
        // Fixed part: version 1, path length 4, five integers 20, six single bytes 6, source kind
        // 4, range flag 1, size 4 and render flag 1, in all 41. The path with its zero adds 12.
        EXPECT_EQ(bytes.size(), 41u + 12u);
    }
}

TEST(ViewerData, ReadsBothVersionsInBothOrders) {
    for (bool big : {false, true}) {
        const ZRByteOrder order = big ? ZRByteOrder::Big : ZRByteOrder::Little;
        ViewerSettings v2;
        const std::vector<uint8_t> b2 = sampleBytes(big, 2, true);
        ASSERT_TRUE(decodeViewerData(b2.data(), b2.size(), order, v2));
        expectSettings(v2, sampleSettings());

        // Version 1 ends before renderVisible, which then reads as off.
        ViewerSettings v1;
        // Set beforehand, so the test fails if the decoder merely leaves the field alone.
        v1.renderVisible = 1;
        const std::vector<uint8_t> b1 = sampleBytes(big, 1, false);
        ASSERT_TRUE(decodeViewerData(b1.data(), b1.size(), order, v1));
        ViewerSettings expected = sampleSettings();
        expected.renderVisible = 0;
        expectSettings(v1, expected);
    }
}

// A record marked 7 with the version 2 layout must be read in full, including renderVisible.
TEST(ViewerData, VersionsAboveOneReadAsTwo) {
    ViewerSettings s;
    const std::vector<uint8_t> b = sampleBytes(false, 7, true);
    ASSERT_TRUE(decodeViewerData(b.data(), b.size(), ZRByteOrder::Little, s));
    EXPECT_EQ(s.renderVisible, 1);
}

TEST(ViewerData, RecordsThatDoNotHoldTheirFieldsAreRefusedWholly) {
    // The 36 zeros fill all the fields that follow the path in version 2, so the path or its
    // length is what makes such a record unacceptable.
    auto withLength = [](int32_t length, const std::string& text) {
        TestBytes t;
        t.u8(2).i32(length).text(text).zeros(36);
        return t.b;
    };
    std::vector<uint8_t> v2Short = sampleBytes(false, 2, true);
    v2Short.pop_back();  // renderVisible missing
    std::vector<uint8_t> v1Short = sampleBytes(false, 1, false);
    v1Short.pop_back();
    // With the closing zero this makes 260 bytes, the longest accepted length; the case above it
    // uses 261.
    const std::string path259(259, 'p');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"version only", {2}},
        {"version two without its last byte", v2Short},
        {"version one without its last byte", v1Short},
        {"zero path length", withLength(0, "")},
        {"negative path length", withLength(-5, "")},
        {"path length past the field", withLength(261, std::string(261, 'p'))},
        {"path length past the record", withLength(60, "abc")},
        {"path without its zero", withLength(3, "abc")},
    };
    for (const Case& c : cases) {
        // Starts from known values rather than defaults, so a decoder that stores some fields
        // before refusing is caught by the comparison below.
        ViewerSettings s = sampleSettings();
        EXPECT_FALSE(decodeViewerData(c.bytes.data(), c.bytes.size(), ZRByteOrder::Little, s))
            << c.what;
        expectSettings(s, sampleSettings());
    }
    // The longest path that fits is taken.
    std::vector<uint8_t> longest = withLength(260, path259 + std::string(1, '\0'));
    ViewerSettings s;
    ASSERT_TRUE(decodeViewerData(longest.data(), longest.size(), ZRByteOrder::Little, s));
    EXPECT_EQ(s.sequencePath, path259);
}

}  // namespace
