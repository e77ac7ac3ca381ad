// The particle system's settings record against bytes laid out by hand, in every version and
// both byte orders, and records that end early or hold a path that cannot be taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "particles/tests/spark_test_util.h"
#include "particles/zr_sparks_data.h"

namespace {

using sparktest::Bytes;

// Each value must differ from the record's default where a test expects a default after a short or
// older read; the particle step of 2 against the default 1 is such a case. The floats are exact in
// binary, so they can be compared with plain equality after a round trip.
SparksDataRecord sample(uint8_t version) {
    SparksDataRecord r;
    r.version = version;
    r.outputPath = "/tmp/run/Sparks";
    r.startFrame = 5;
    r.endFrame = 44;
    r.substeps = 3;
    r.collisionIterations = 7;
    r.collisionValue = 0.25f;
    r.emissionPercentage = 0.5f;
    r.writeWhileComputing = 1;
    r.particleStep = 2;
    r.alphaThreshold = 9;
    r.triangleDisplay = 1;
    r.negateTriangleOffsets = 1;
    r.displayScale = 2.5f;
    r.keepDisplayInRender = 1;
    return r;
}

// The record of that version written out from the layout, field by field.
std::vector<uint8_t> handBuilt(const SparksDataRecord& r, bool big) {
    // The layout is repeated here by hand rather than taken from the encoder, so a mistake shared
    // by encoder and decoder still shows up as a byte difference.
    Bytes b(big);
    b.u8(r.version);
    // The stored length counts the closing zero byte: the 15 characters of the sample path give
    // 16.
    b.i32(static_cast<int32_t>(r.outputPath.size() + 1));
    for (char c : r.outputPath) {
        b.u8(c);
    }
    b.u8(0);
    b.i32(r.startFrame);
    b.i32(r.endFrame);
    b.i32(r.substeps);
    b.i32(r.collisionIterations);
    // These two floats sit in the middle of the record, so they shift everything behind them: with
    // the sample path, the write switch is at offset 37 in version 1, 41 in version 2 and 45 from
    // version 3 on.
    if (r.version >= 2) {
        b.f32(r.collisionValue);
    }
    if (r.version >= 3) {
        b.f32(r.emissionPercentage);
    }
    b.u8(r.writeWhileComputing);
    b.i32(r.particleStep);
    b.u8(r.alphaThreshold);
    // From version 4 on, new fields are only appended, so the offsets of the earlier ones stay as
    // they are in version 3.
    if (r.version >= 4) {
        b.u8(r.triangleDisplay);
    }
    if (r.version >= 5) {
        b.u8(r.negateTriangleOffsets);
    }
    if (r.version >= 6) {
        b.f32(r.displayScale);
    }
    if (r.version >= 7) {
        b.u8(r.keepDisplayInRender);
    }
    return b.data;
}

// Expectations rather than assertions, so one run lists every field that differs. A field added to
// the record has to be added here, in the sample and in the hand-built layout, or its loss goes
// unnoticed.
void expectFields(const SparksDataRecord& got, const SparksDataRecord& want) {
    EXPECT_EQ(got.version, want.version);
    EXPECT_EQ(got.outputPath, want.outputPath);
    EXPECT_EQ(got.startFrame, want.startFrame);
    EXPECT_EQ(got.endFrame, want.endFrame);
    EXPECT_EQ(got.substeps, want.substeps);
    EXPECT_EQ(got.collisionIterations, want.collisionIterations);
    EXPECT_EQ(got.collisionValue, want.collisionValue);
    EXPECT_EQ(got.emissionPercentage, want.emissionPercentage);
    EXPECT_EQ(got.writeWhileComputing, want.writeWhileComputing);
    EXPECT_EQ(got.particleStep, want.particleStep);
    EXPECT_EQ(got.alphaThreshold, want.alphaThreshold);
    EXPECT_EQ(got.triangleDisplay, want.triangleDisplay);
    EXPECT_EQ(got.negateTriangleOffsets, want.negateTriangleOffsets);
    EXPECT_EQ(got.displayScale, want.displayScale);
    EXPECT_EQ(got.keepDisplayInRender, want.keepDisplayInRender);
}

TEST(SparksData, EveryVersionInBothOrdersMatchesTheLayoutAndReadsBackWithDefaults) {
    for (int version = 1; version <= 7; ++version) {
        for (bool big : {false, true}) {
            SCOPED_TRACE("version " + std::to_string(version) + (big ? " big" : " little"));
            const SparksDataRecord r = sample(static_cast<uint8_t>(version));
            const std::vector<uint8_t> bytes = handBuilt(r, big);
            const ZRByteOrder order = big ? ZRByteOrder::Big : ZRByteOrder::Little;
            EXPECT_EQ(encodeSparksData(r, order), bytes);

            // A fresh record for each pass, so a value left from the previous version cannot pass
            // for a default.
            SparksDataRecord got;
            ASSERT_EQ(decodeSparksData(bytes.data(), bytes.size(), order, 260, got),
                      SparksDataRead::Complete);
            // What the version lacks takes the defaults.
            SparksDataRecord want = r;
            // The expected record starts as the full sample and loses what its version cannot
            // store: for version 3 both floats stay, while the triangle, scale and render fields
            // fall back to defaults.
            const SparksDataRecord defaults;
            if (version < 2)
                want.collisionValue = defaults.collisionValue;
            if (version < 3)
                want.emissionPercentage = defaults.emissionPercentage;
            if (version < 4)
                want.triangleDisplay = defaults.triangleDisplay;
            if (version < 5)
                want.negateTriangleOffsets = defaults.negateTriangleOffsets;
            if (version < 6)
                want.displayScale = defaults.displayScale;
            if (version < 7)
                want.keepDisplayInRender = defaults.keepDisplayInRender;
            expectFields(got, want);
        }
    }
    const SparksDataRecord r = sample(7);
    // The fixed part of version 7 is 5 bytes for version and length, 16 for four integers, 8 for
    // two floats, 6 for switch, step and threshold, and 7 for the later fields: 42. Version 1
    // lacks the floats and the later fields, which leaves 27.
    EXPECT_EQ(encodeSparksData(r, ZRByteOrder::Little).size(), 42 + r.outputPath.size() + 1);
    EXPECT_EQ(handBuilt(sample(1), false).size(), 27 + r.outputPath.size() + 1);
}

TEST(SparksData, ALaterVersionIsReadWithTheFieldsOfSeven) {
    SparksDataRecord r = sample(7);
    std::vector<uint8_t> bytes = handBuilt(r, false);
    // Only the version byte changes; the body keeps the version 7 layout.
    bytes[0] = 9;
    SparksDataRecord got;
    ASSERT_EQ(decodeSparksData(bytes.data(), bytes.size(), ZRByteOrder::Little, 260, got),
              SparksDataRead::Complete);
    // The version is handed back as stored, not lowered to 7.
    r.version = 9;
    expectFields(got, r);
}

TEST(SparksData, ReadingStopsAtTheEndOfTheRecord) {
    const SparksDataRecord r = sample(7);
    const std::vector<uint8_t> bytes = handBuilt(r, true);
    SparksDataRecord got;
    // No bytes at all is reported differently from a record that breaks off.
    EXPECT_EQ(decodeSparksData(bytes.data(), 0, ZRByteOrder::Big, 260, got), SparksDataRead::Empty);
    // Cut inside the particle step: the frames and sub-steps are there, the rest defaults.
    const size_t cut = 5 + r.outputPath.size() + 1 + 16 + 8 + 1 + 2;
    ASSERT_EQ(decodeSparksData(bytes.data(), cut, ZRByteOrder::Big, 260, got),
              SparksDataRead::Truncated);
    EXPECT_EQ(got.outputPath, r.outputPath);
    EXPECT_EQ(got.endFrame, 44);
    EXPECT_EQ(got.emissionPercentage, 0.5f);
    EXPECT_EQ(got.writeWhileComputing, 1);
    // The record stores 2, but only two of the four bytes are present, so the partial integer is
    // dropped.
    EXPECT_EQ(got.particleStep, 1);
    EXPECT_EQ(got.displayScale, 1.0f);
    // Exactly the record reads whole; one byte less does not.
    EXPECT_EQ(decodeSparksData(bytes.data(), bytes.size() - 1, ZRByteOrder::Big, 260, got),
              SparksDataRead::Truncated);
    // The missing last byte is this very switch, stored as 1.
    EXPECT_EQ(got.keepDisplayInRender, 0);
}

TEST(SparksData, APathLengthThatDoesNotFitTheRecordOrTheBufferIsNotTaken) {
    const std::string longPath(300, 'p');
    SparksDataRecord r = sample(7);
    r.outputPath = longPath;
    const std::vector<uint8_t> longBytes = handBuilt(r, false);
    // A stored path of 300 characters fits the record but not a 260-byte buffer: it is read
    // over, and the fields behind it are still found.
    SparksDataRecord got;
    // A starting value that tells a path that was cleared from one that was left alone.
    got.outputPath = "kept";
    ASSERT_EQ(decodeSparksData(longBytes.data(), longBytes.size(), ZRByteOrder::Little, 260, got),
              SparksDataRead::Complete);
    EXPECT_EQ(got.outputPath, "");
    EXPECT_EQ(got.startFrame, 5);
    // The last field comes out right only if exactly 301 path bytes were skipped.
    EXPECT_EQ(got.keepDisplayInRender, 1);

    // Zero leaves no room for the closing zero byte, a negative length is meaningless, and 1000
    // runs past the 58-byte record.
    for (int32_t length : {0, -4, 1000}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes = handBuilt(sample(7), false);
        // The length follows the single version byte, hence offset 1.
        zrPutI32(bytes.data() + 1, length, ZRByteOrder::Little);
        SparksDataRecord g;
        g.outputPath = "kept";
        EXPECT_EQ(decodeSparksData(bytes.data(), bytes.size(), ZRByteOrder::Little, 260, g),
                  SparksDataRead::Truncated);
        EXPECT_EQ(g.outputPath, "kept");
        // The bytes hold 5, but without a usable length the start of the next field is unknown, so
        // reading ends and the default stays.
        EXPECT_EQ(g.startFrame, 1);
    }
}

}  // namespace
