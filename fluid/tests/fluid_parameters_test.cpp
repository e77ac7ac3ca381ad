/*
 * Checks how the operator's saved settings get through a binary record and back, and how raw
 * dialog items turn into usable settings. Expected records are assembled by hand, so an encoder
 * and decoder that share a mistake cannot hide it. Records are decoded from plain byte vectors
 * first, then through a host session that stores them on the operator's icon. The change checks
 * compare an operator with its own snapshot, which has to be taken before the edits.
 */
#include "fluid/fluid_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/zr_user_data.h"
#include "zrhost/session.h"

namespace {

// Bytes written out from the record's layout, apart from the encoder under test.
struct Bytes {
    bool big;
    std::vector<uint8_t> b;
    explicit Bytes(bool bigEndian) : big(bigEndian) {}
    Bytes& u8(unsigned v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Big-endian order starts at shift 24 and steps down, little-endian starts at 0 and
            // steps up: 0x01020304 becomes 01 02 03 04 or 04 03 02 01.
            const int shift = big ? 24 - 8 * i : 8 * i;
            b.push_back(uint8_t(v >> shift));
        }
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(uint32_t(v)); }
    Bytes& f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    Bytes& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        // The terminating NUL is part of the stored path, so the length written before it must be
        // size() + 1.
        b.push_back(0);
        return *this;
    }
};

const bool kNativeBig = kZRNativeOrder == ZRByteOrder::Big;

// A record of the given version: path "/tmp/run/Flow", start 5, end 64, substeps 3,
// iterations 7, margin 0.25, reserved 0.5, step 2, alpha 40, triangles 1, flip 0, size 1.5,
// visible 1, then per version spacing 0.05, slaves 2, courant 0.25, mode 2, cache 0.
Bytes record(int version, bool big) {
    Bytes r(big);
    const std::string path = "/tmp/run/Flow";
    r.u8(version).i32(int32_t(path.size() + 1)).text(path);
    r.i32(5).i32(64).i32(3).i32(7).f32(0.25f).f32(0.5f).i32(2);
    r.u8(40).u8(1).u8(0).f32(1.5f).u8(1);
    // Later versions only append fields, so the checks are cumulative: the bytes after the path
    // number 36 for version 1, 48 for 2, 52 for 3 and 53 for 4.
    if (version >= 2) {
        r.f32(0.05f).f32(2.0f).f32(0.25f);
    }
    if (version >= 3) {
        r.i32(2);
    }
    if (version >= 4) {
        r.u8(0);
    }
    return r;
}

TEST(LiquaraData, ReadsEveryVersionInBothByteOrders) {
    for (bool big : {false, true}) {
        for (int version = 1; version <= 4; ++version) {
            SCOPED_TRACE("version " + std::to_string(version) + (big ? " big" : " little"));
            const Bytes r = record(version, big);
            CLiquaraOperator op;
            ASSERT_TRUE(decodeLiquaraData(r.b, big != kNativeBig, op));
            EXPECT_STREQ(op.outputPath, "/tmp/run/Flow");
            EXPECT_EQ(op.startFrame, 5);
            EXPECT_EQ(op.endFrame, 64);
            EXPECT_EQ(op.collisionSubsteps, 3);
            EXPECT_EQ(op.collisionIterations, 7);
            EXPECT_FLOAT_EQ(op.obstacleMargin, 0.25f);
            EXPECT_FLOAT_EQ(op.reservedRatio, 0.5f);
            EXPECT_EQ(op.displayStep, 2);
            EXPECT_EQ(op.alphaThreshold, 40);
            EXPECT_EQ(op.displayTriangles, 1);
            EXPECT_EQ(op.displayFlipSize, 0);
            EXPECT_FLOAT_EQ(op.displaySize, 1.5f);
            EXPECT_EQ(op.renderVisible, 1);
            // Fields that a version lacks must keep the operator's defaults: a version 1 record
            // leaves the spacing at 1.0 and the courant number at 0.2.
            EXPECT_FLOAT_EQ(op.particleSpacing, version >= 2 ? 0.05f : 1.0f);
            EXPECT_FLOAT_EQ(op.slaveRatio, version >= 2 ? 2.0f : 1.0f);
            EXPECT_FLOAT_EQ(op.courantNumber, version >= 2 ? 0.25f : 0.2f);
            EXPECT_EQ(op.wallBoxMode, version >= 3 ? 2 : WALL_BOX_PARTICLES);
            EXPECT_EQ(op.displayCache, version >= 4 ? 0 : 1);
        }
    }
}

TEST(LiquaraData, WritesVersionFourByteForByte) {
    CLiquaraOperator op;
    ASSERT_TRUE(decodeLiquaraData(record(4, kNativeBig).b, false, op));
    for (bool big : {false, true}) {
        const std::vector<uint8_t> written =
            encodeLiquaraData(op, big ? ZRByteOrder::Big : ZRByteOrder::Little);
        EXPECT_EQ(written, record(4, big).b);
        // The fixed part is 58 bytes: 1 for the version, 4 for the path length and 53 after the
        // path. With the 14-byte path the record is 72 bytes.
        EXPECT_EQ(written.size(), std::strlen(op.outputPath) + 1 + 58);
    }
}

TEST(LiquaraData, RefusesRecordsThatCannotHoldTheirFields) {
    const std::vector<uint8_t> full = record(4, kNativeBig).b;
    const size_t pathEnd = 5 + 14;
    const size_t firstVersionEnd = pathEnd + 36;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The longest cut is 54 bytes, one short of the end of the version 1 fields at 55. Those
    // fields are the minimum, even for a record marked version 4.
    for (size_t n : {size_t(0), size_t(1), size_t(4), size_t(10), pathEnd, firstVersionEnd - 1}) {
        cases.push_back({"truncated", std::vector<uint8_t>(full.begin(), full.begin() + n)});
    }
    auto withLength = [&](int32_t length) {
        std::vector<uint8_t> b = full;
        Bytes l(kNativeBig);
        l.i32(length);
        std::copy(l.b.begin(), l.b.end(), b.begin() + 1);
        return b;
    };
    cases.push_back({"length 0", withLength(0)});
    cases.push_back({"negative length", withLength(-3)});
    // The length 72 would fit the operator's 260-byte buffer, but only 67 bytes follow the length
    // field, so the bound of the block has to catch it.
    cases.push_back({"length beyond the block", withLength(int32_t(full.size()))});
    cases.push_back({"length 261", withLength(261)});
    std::vector<uint8_t> noNul = full;
    // The length of 14 still fits, so a length check alone would let this path through.
    noNul[pathEnd - 1] = 'x';
    cases.push_back({"path without its NUL", noNul});
    // A path of 261 bytes in a block that holds it: more than the operator's buffer.
    Bytes longPath(kNativeBig);
    longPath.u8(4).i32(261).text(std::string(260, 'a'));
    // A version 4 record needs 53 bytes after the path; 58 are supplied, so running out of data
    // cannot be the cause of the refusal.
    longPath.b.insert(longPath.b.end(), 58, 0);
    cases.push_back({"path longer than the buffer", longPath.b});

    for (const Case& c : cases) {
        // A fresh operator per case shows that a refused record leaves the defaults in place, not
        // a half-filled operator.
        CLiquaraOperator op;
        EXPECT_FALSE(decodeLiquaraData(c.bytes, false, op)) << c.what;
        EXPECT_STREQ(op.outputPath, "./Liquara") << c.what;
        EXPECT_EQ(op.startFrame, 1) << c.what;
    }

    // A full 260-byte field is taken; a block that ends inside later fields keeps defaults.
    Bytes widest(kNativeBig);
    widest.u8(1).i32(260).text(std::string(259, 'p'));
    widest.b.insert(widest.b.end(), 36, 0);
    CLiquaraOperator op;
    ASSERT_TRUE(decodeLiquaraData(widest.b, false, op));
    EXPECT_EQ(std::strlen(op.outputPath), 259u);
    // The cut at 61 bytes holds the whole spacing but just two bytes of the slave ratio. The
    // spacing still comes out as 1.0, not 0.05, so the version 2 fields are taken together or not
    // at all.
    std::vector<uint8_t> shortFour(full.begin(), full.begin() + firstVersionEnd + 6);
    ASSERT_TRUE(decodeLiquaraData(shortFour, false, op));
    EXPECT_FLOAT_EQ(op.particleSpacing, 1.0f);
    EXPECT_EQ(op.wallBoxMode, WALL_BOX_PARTICLES);
    EXPECT_EQ(op.displayCache, 1);
}

class LiquaraDataStore : public ::testing::Test {
protected:
    LiquaraDataStore() {
        op.scene = s.scene();
        op.icon = s.createNull("fluid");
    }
    zrhost::Session s;
    CLiquaraOperator op;
};

TEST_F(LiquaraDataStore, SavedSettingsComeBackOnLoad) {
    std::strcpy(op.outputPath, "/data/pour");
    op.startFrame = 3;
    op.endFrame = 12;
    op.particleSpacing = 0.1f;
    op.wallBoxMode = 2;
    op.displayCache = 1;
    ASSERT_TRUE(writeLiquaraData(op));
    EXPECT_EQ(s.userData(op.icon, ZR_LQ_DATA).size(), std::strlen("/data/pour") + 1 + 58);

    CLiquaraOperator loaded;
    loaded.scene = op.scene;
    loaded.icon = op.icon;
    ASSERT_TRUE(readLiquaraData(loaded));
    EXPECT_EQ(encodeLiquaraData(loaded, kZRNativeOrder), encodeLiquaraData(op, kZRNativeOrder));

    // A block the host reports as written in the other order is reversed field by field.
    const bool otherBig = !kNativeBig;
    // The last argument marks the block as being in the other order. Without the swap the path
    // length 14 would read as 0x0E000000 and the load would fail.
    s.setUserData(op.icon, ZR_LQ_DATA, record(2, otherBig).b, true);
    ASSERT_TRUE(readLiquaraData(loaded));
    EXPECT_EQ(loaded.endFrame, 64);
    EXPECT_FLOAT_EQ(loaded.particleSpacing, 0.05f);
}

TEST_F(LiquaraDataStore, FailuresAreReported) {
    // Absent, empty or refused records fail the load with the message.
    EXPECT_FALSE(readLiquaraData(op));
    s.setUserData(op.icon, ZR_LQ_DATA, {});
    EXPECT_FALSE(readLiquaraData(op));
    s.setUserData(op.icon, ZR_LQ_DATA, {4, 1, 0});
    EXPECT_FALSE(readLiquaraData(op));
    EXPECT_EQ(s.countStatus("Can't allocate memory and read user data", 3), 3);

    // A store the host refuses loses the settings: the save must fail.
    s.failCall("SAA_elementSetUserData", 1);
    // The refusal covers one call, so the retry on the next line succeeds.
    EXPECT_FALSE(writeLiquaraData(op));
    EXPECT_TRUE(writeLiquaraData(op));
}

TEST(LiquaraDialogRules, ItemsBecomeSettings) {
    // The count includes the start frame, so the end is start + count - 1: 1 + 100 - 1 = 100.
    // Counts of 0 and below give start + 1 instead.
    EXPECT_EQ(endFrameFromCount(1, 100), 100);
    EXPECT_EQ(endFrameFromCount(5, 1), 5);
    EXPECT_EQ(endFrameFromCount(5, 0), 6);
    EXPECT_EQ(endFrameFromCount(5, -3), 6);
    EXPECT_EQ(atLeastOne(0), 1);
    EXPECT_EQ(atLeastOne(-4), 1);
    EXPECT_EQ(atLeastOne(3), 3);
    EXPECT_EQ(alphaFromItem(300), 255);
    EXPECT_EQ(alphaFromItem(-1), 0);
    EXPECT_EQ(alphaFromItem(128), 128);
    EXPECT_FLOAT_EQ(freeSurfaceRatioFromItem(150.0f), 1.0f);
    EXPECT_FLOAT_EQ(freeSurfaceRatioFromItem(-5.0f), 0.0f);
    EXPECT_FLOAT_EQ(freeSurfaceRatioFromItem(98.0f), 0.98f);
    // Percent items are divided by 100 and limited to 1.0, but unlike the free surface ratio this
    // one has a floor of 0.01, so it never reaches zero.
    EXPECT_FLOAT_EQ(reservedRatioFromItem(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(reservedRatioFromItem(250.0f), 1.0f);
    EXPECT_FLOAT_EQ(reservedRatioFromItem(40.0f), 0.4f);
    // The inverse of 0.5 is 2, which is limited to 1.0. Infinity would give 0 and NaN would
    // spread, so both are mapped to 1.0 as well.
    EXPECT_FLOAT_EQ(courantFromInverse(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(courantFromInverse(5.0f), 0.2f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(courantFromInverse(inf), 1.0f);
    EXPECT_FLOAT_EQ(courantFromInverse(nan), 1.0f);
    for (float bad : {0.0f, -0.05f, inf, -inf, nan}) {
        EXPECT_FALSE(acceptableSpacing(bad)) << bad;
    }
    EXPECT_TRUE(acceptableSpacing(0.05f));
}

TEST(LiquaraDialogRules, ChangesAreFoundAgainstTheSnapshot) {
    CLiquaraOperator op;
    takeSettingsSnapshot(op);
    // Starting from true proves that the call writes the flag even when nothing changed.
    bool full = true;
    EXPECT_FALSE(displaySettingsChanged(op, full));
    EXPECT_FALSE(full);
    EXPECT_FALSE(simulationSettingsChanged(op));
    EXPECT_FALSE(outputPathChanged(op));

    // Size alone changes the display, not the simulation, and asks for no full rebuild.
    op.displaySize = 2.0f;
    EXPECT_TRUE(displaySettingsChanged(op, full));
    EXPECT_FALSE(full);
    EXPECT_FALSE(simulationSettingsChanged(op));
    // Step and threshold ask for a full rebuild.
    op.displayStep = 4;
    EXPECT_TRUE(displaySettingsChanged(op, full));
    EXPECT_TRUE(full);

    takeSettingsSnapshot(op);
    struct Edit {
        const char* what;
        void (*apply)(CLiquaraOperator&);
    };
    const Edit edits[] = {
        {"spacing", [](CLiquaraOperator& o) { o.particleSpacing = 0.05f; }},
        {"end", [](CLiquaraOperator& o) { o.endFrame = 50; }},
        {"path", [](CLiquaraOperator& o) { std::strcpy(o.outputPath, "./Other"); }},
        {"mode", [](CLiquaraOperator& o) { o.wallBoxMode = 0; }},
        {"speed", [](CLiquaraOperator& o) { o.speedThreshold = 3.0f; }},
        {"surface", [](CLiquaraOperator& o) { o.freeSurfaceRatio = 0.9f; }},
        {"reserved", [](CLiquaraOperator& o) { o.reservedRatio = 0.5f; }},
    };
    for (const Edit& e : edits) {
        // One edit at a time on a fresh operator, so a field that the comparison forgot cannot
        // hide behind another change.
        CLiquaraOperator changed;
        takeSettingsSnapshot(changed);
        e.apply(changed);
        EXPECT_TRUE(simulationSettingsChanged(changed)) << e.what;
        EXPECT_FALSE(displaySettingsChanged(changed, full)) << e.what;
        takeSettingsSnapshot(changed);
        EXPECT_FALSE(simulationSettingsChanged(changed)) << e.what;
    }
}

}  // namespace
