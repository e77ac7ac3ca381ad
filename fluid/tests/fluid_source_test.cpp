#include "fluid/fluid_source.h"

#include <gtest/gtest.h>

#include "fluid/tests/fluid_scene_fixture.h"

namespace {

using fluidtest::SourceRecord;
using fluidtest::sourceRecordBytes;

SAA_Elem someElement() {
    SAA_Elem e;
    for (int i = 0; i < 5; ++i) {
        e.w[i] = 0x01020304 * (i + 1);
    }
    return e;
}

// The record as the source operator writes it, byte by byte in either order.
TEST(FluidSourceRecord, ReadsTheFieldsInEitherByteOrder) {
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign);
        const ZRByteOrder order = zrBlockOrder(foreign);
        std::vector<uint8_t> b(41, 0);
        b[0] = 7;  // any version is read
        const SAA_Elem e = someElement();
        for (int i = 0; i < 5; ++i) {
            zrPutI32(&b[1 + 4 * i], e.w[i], order);
        }
        b[21] = SOURCE_CIRCLE;
        b[22] = SOURCE_FILL;
        b[23] = 0;
        b[24] = 1;
        zrPutF32(&b[25], 0.25f, order);  // inherited-velocity variation
        zrPutF32(&b[29], 3.0f, order);   // speed variation
        zrPutF32(&b[33], 90.0f, order);  // spread variation, degrees
        CFluidSource s;
        ASSERT_TRUE(decodeFluidSourceRecord(b.data(), b.size(), foreign, s));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(s.emitter.w[i], e.w[i]);
        }
        EXPECT_EQ(s.shape, SOURCE_CIRCLE);
        EXPECT_EQ(s.mode, SOURCE_FILL);
        EXPECT_EQ(s.directionReference, 0);
        EXPECT_EQ(s.deforming, 1);
        EXPECT_FLOAT_EQ(s.variations.x, 1.5707963f);
        EXPECT_FLOAT_EQ(s.variations.y, 0.25f);
        EXPECT_FLOAT_EQ(s.variations.z, 3.0f);
    }
}

// A record cut short is never read past its end: it counts as absent and changes nothing,
// while the 37 bytes the fields need are enough.
TEST(FluidSourceRecord, ShortRecordsChangeNothing) {
    SourceRecord rec;
    rec.emitter = someElement();
    rec.shape = SOURCE_CUBE;
    rec.spreadVariation = 10.0f;
    const std::vector<uint8_t> full = sourceRecordBytes(rec);
    for (size_t size : {size_t{0}, size_t{1}, size_t{21}, size_t{25}, size_t{36}}) {
        SCOPED_TRACE(size);
        CFluidSource s;
        s.shape = SOURCE_NO_GEOMETRY;
        EXPECT_FALSE(decodeFluidSourceRecord(full.data(), size, false, s));
        EXPECT_EQ(s.shape, SOURCE_NO_GEOMETRY);
        EXPECT_FALSE(zrNamesElement(s.emitter));
        EXPECT_EQ(s.variations.x, 0.0f);
    }
    CFluidSource s;
    ASSERT_TRUE(decodeFluidSourceRecord(full.data(), 37, false, s));
    EXPECT_EQ(s.shape, SOURCE_CUBE);
    EXPECT_FLOAT_EQ(s.variations.x, 10.0f * 0.017453292f);
}

class FluidSourceScene : public fluidtest::FluidSceneTest {};

TEST_F(FluidSourceScene, LoadsTheRecordOfItsElement) {
    const int ctx = session.apply("FluidSourceCurves");
    const SAA_Elem icon = session.icon(ctx);
    CFluidSource s;
    ASSERT_TRUE(s.initFromElement(&op.scene, icon, 3));
    EXPECT_FALSE(s.loadFluidSourceData());  // no record yet
    SourceRecord rec;
    rec.emitter = session.createNull("Emitter");
    rec.shape = SOURCE_SQUARE;
    rec.mode = SOURCE_CONTINUOUS;
    rec.speedVariation = 2.5f;
    // Written in the other byte order: every field comes back reversed.
    const ZRByteOrder other =
        kZRNativeOrder == ZRByteOrder::Little ? ZRByteOrder::Big : ZRByteOrder::Little;
    session.setUserData(icon, ZR_LQ_SOURCE_DATA, sourceRecordBytes(rec, other), true);
    ASSERT_TRUE(s.loadFluidSourceData());
    EXPECT_EQ(s.emitter.w[SAA_ELEM_ID_WORD], rec.emitter.w[SAA_ELEM_ID_WORD]);
    EXPECT_FLOAT_EQ(s.variations.z, 2.5f);
    session.setUserData(icon, ZR_LQ_SOURCE_DATA, std::vector<uint8_t>(30, 0));
    EXPECT_FALSE(s.loadFluidSourceData());
    EXPECT_FLOAT_EQ(s.variations.z, 2.5f);
}

TEST_F(FluidSourceScene, TableFollowsTheCurvesInRadiansAndFractions) {
    int ctx = 0;
    SourceRecord rec;
    rec.emitter = session.createNull("Emitter");
    CFluidSource* s = addSource(rec, nullptr, &ctx);
    zrhost::setOperatorKey(session, ctx, "SPREAD", 1, 45.0f);
    zrhost::setOperatorKey(session, ctx, "INHERIT_VELOCITY", 1, 50.0f);
    zrhost::setOperatorKey(session, ctx, "SPEED", 1, 2.0f);
    zrhost::setOperatorKey(session, ctx, "SPEED", 100, 101.0f);
    ASSERT_TRUE(s->prepareFluidSource(1, 100));
    ASSERT_EQ(s->rows.size(), 100u);
    EXPECT_EQ(s->tableStart, 1);
    EXPECT_FLOAT_EQ(s->rowAt(1).spread, 0.7853982f);
    EXPECT_FLOAT_EQ(s->rowAt(1).inherit, 0.5f);
    EXPECT_FLOAT_EQ(s->rowAt(1).speed, 2.0f);
    EXPECT_FLOAT_EQ(s->rowAt(51).speed, 52.0f);
    EXPECT_EQ(&s->rowAt(100), &s->rows[99]);
    // Frames outside the run read the nearest row.
    EXPECT_EQ(&s->rowAt(0), &s->rows[0]);
    EXPECT_EQ(&s->rowAt(250), &s->rows[99]);
}

// Without an emitter the table stays as it was, but the stream and carries start over; two
// sources prepared alike draw the same numbers.
TEST_F(FluidSourceScene, PreparationResetsTheStreamAndCarries) {
    SourceRecord rec;
    rec.emitter = session.createNull("Emitter");
    CFluidSource* a = addSource(rec, nullptr);
    ASSERT_TRUE(a->prepareFluidSource(1, 10));
    a->seed = 99;
    a->slaveCarry = 0.7f;
    a->layerCarry = 0.3f;
    a->emitter = zrNoElement();
    EXPECT_TRUE(a->prepareFluidSource(1, 50));
    EXPECT_EQ(a->rows.size(), 10u);
    EXPECT_EQ(a->seed, 1);
    EXPECT_EQ(a->slaveCarry, 0.0f);
    EXPECT_EQ(a->layerCarry, -0.0001f);
}

TEST_F(FluidSourceScene, MissingCurvesLeaveTheTable) {
    // The source's element is a plain model: it has no operator curves.
    CFluidSource s;
    ASSERT_TRUE(s.initFromElement(&op.scene, session.createNull("Plain"), 0));
    s.emitter = session.createNull("Emitter");
    s.rows.resize(3);
    EXPECT_FALSE(s.prepareFluidSource(1, 10));
    EXPECT_EQ(s.rows.size(), 3u);
}

}  // namespace
