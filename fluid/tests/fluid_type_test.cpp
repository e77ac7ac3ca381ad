#include "fluid/fluid_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/zr_user_data.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"
#include "zrhost/session_elements.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putFloat(Bytes& out, float v, bool bigEndian) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    if (bigEndian) {
        out.insert(out.end(), {b[3], b[2], b[1], b[0]});
    } else {
        out.insert(out.end(), {b[0], b[1], b[2], b[3]});
    }
}

// The 81-byte record written out by hand: time bases 10 + i, and variation value 100 + k
// for the k-th stored float, so each float's column is visible.
Bytes handRecord(bool bigEndian) {
    Bytes out = {1, 15};
    for (uint8_t i = 0; i < 15; ++i) {
        out.push_back(uint8_t(10 + i));
    }
    for (int k = 0; k < 16; ++k) {
        putFloat(out, 100.0f + float(k), bigEndian);
    }
    return out;
}

const bool kNativeBig = kZRNativeOrder == ZRByteOrder::Big;

// The column each stored float lands in: colour, opacity, the four forces, then LIFETIME
// before MASS, SIZE, and the last four.
void expectStoredColumns(const CFluidParticleType& t) {
    const int columns[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 14, 15, 16, 17};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(t.variation[columns[k]], 100.0f + float(k)) << "stored float " << k;
    }
    EXPECT_EQ(t.variation[COL_SPEED_MIN], 0.0f);
    EXPECT_EQ(t.variation[COL_SPEED_MAX], 0.0f);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(t.timeBase[i], 10 + i);
    }
}

TEST(FluidTypeRecord, ReadsTheHandBuiltLayoutInEitherByteOrder) {
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign);
        const Bytes rec = handRecord(foreign ? !kNativeBig : kNativeBig);
        ASSERT_EQ(rec.size(), kFluidTypeRecordSize);
        CFluidParticleType t;
        ASSERT_TRUE(decodeFluidTypeRecord(rec.data(), rec.size(), foreign, t));
        expectStoredColumns(t);
    }
}

TEST(FluidTypeRecord, WriterProducesTheSameBytes) {
    CFluidParticleType t;
    const Bytes rec = handRecord(kNativeBig);
    ASSERT_TRUE(decodeFluidTypeRecord(rec.data(), rec.size(), false, t));
    EXPECT_EQ(encodeFluidTypeRecord(t.timeBase, t.variation), rec);
}

// Version and count are not tested; a count that disagrees with the layout changes nothing.
TEST(FluidTypeRecord, OtherVersionsAndCountsUseTheSameLayout) {
    Bytes rec = handRecord(kNativeBig);
    rec[0] = 7;
    rec[1] = 200;
    CFluidParticleType t;
    ASSERT_TRUE(decodeFluidTypeRecord(rec.data(), rec.size(), false, t));
    expectStoredColumns(t);
}

TEST(FluidTypeRecord, ShortRecordKeepsWhatItHasAndZeroesTheRest) {
    const Bytes full = handRecord(kNativeBig);
    struct Case {
        size_t size;
        int timeBases;  // complete time-base bytes present
        int floats;     // complete floats present
    };
    const Case cases[] = {{1, 0, 0}, {2, 0, 0}, {9, 7, 0}, {17, 15, 0}, {23, 15, 1}, {61, 15, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CFluidParticleType t;
        t.variation[COL_MASS] = 55.0f;  // older values do not survive a new record
        t.timeBase[14] = 9;
        ASSERT_TRUE(decodeFluidTypeRecord(full.data(), c.size, false, t));
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(t.timeBase[i], i < c.timeBases ? 10 + i : 0) << i;
        }
        const int columns[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 14, 15, 16, 17};
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(t.variation[columns[k]], k < c.floats ? 100.0f + float(k) : 0.0f) << k;
        }
    }
}

TEST(FluidTypeRecord, EmptyRecordLeavesTheTypeAlone) {
    CFluidParticleType t;
    t.variation[COL_MASS] = 3.0f;
    const uint8_t none[1] = {0};
    EXPECT_FALSE(decodeFluidTypeRecord(none, 0, false, t));
    EXPECT_FALSE(decodeFluidTypeRecord(nullptr, 5, false, t));
    EXPECT_EQ(t.variation[COL_MASS], 3.0f);
}

TEST(FluidType, ConstructionAndFrameRows) {
    CFluidParticleType t;
    EXPECT_EQ(t.namedElementId(), -1);
    EXPECT_EQ(t.tableStart, 1);
    EXPECT_TRUE(t.rows.empty());
    EXPECT_EQ(t.outputGroup(), 0);
    t.setOutputGroup(3);
    EXPECT_EQ(t.outputGroup(), 3);
    // No table yet: zeros, never a read outside the rows.
    EXPECT_EQ(t.typeMassAt(5), 0.0f);

    t.tableStart = 10;
    t.rows.resize(3);
    for (int r = 0; r < 3; ++r) {
        t.rows[r][COL_MASS] = 1.0f + float(r);
    }
    struct Case {
        int frame;
        float mass;
    };
    // Frames before or after the table read its nearest row.
    for (const Case& c : {Case{10, 1}, Case{11, 2}, Case{12, 3}, Case{9, 1}, Case{1, 1},
                          Case{13, 3}, Case{INT32_MAX, 3}, Case{INT32_MIN, 1}}) {
        EXPECT_EQ(t.typeMassAt(c.frame), c.mass) << c.frame;
    }
    FluidTypeFrameRow row = t.rows[0];
    clearFrameRow(row);
    for (float v : row.v) {
        EXPECT_EQ(v, 0.0f);
    }
}

class FluidTypeHostTest : public ::testing::Test {
protected:
    FluidTypeHostTest() : scene(s.scene()), elem(s.createNull("water")) {
        type.initFromElement(&scene, elem, 0);
    }
    zrhost::Session s;
    SAA_Scene scene;
    SAA_Elem elem;
    CFluidParticleType type;
};

TEST_F(FluidTypeHostTest, LoadReadsTheElementsRecordInItsByteOrder) {
    EXPECT_FALSE(type.loadFluidTypeData());  // no record
    s.setUserData(elem, ZR_LQ_PARTICLE_DATA, handRecord(!kNativeBig), true);
    ASSERT_TRUE(type.loadFluidTypeData());
    expectStoredColumns(type);
}

// The material messages are information; a curve the host cannot give stops the build
// before any row is made.
TEST_F(FluidTypeHostTest, BuildStopsAtAMissingCurveBeforeTouchingRows) {
    const SAA_Elem m1 = zrhost::createElementOfChapter(s, "m1", SAA_CHAPTER_MATERIAL);
    const SAA_Elem m2 = zrhost::createElementOfChapter(s, "m2", SAA_CHAPTER_MATERIAL);
    s.relate(m1, SAA_REL_MATERIAL, elem);
    s.relate(m2, SAA_REL_MATERIAL, elem);
    type.tableStart = 4;
    type.rows.resize(2);
    type.rows[1][COL_MASS] = 8.0f;
    s.failEveryCall("SAA_cusOperatorFcurveGet");
    EXPECT_FALSE(type.buildFluidTypeTable(1, 50));
    EXPECT_EQ(s.countStatus("Too many materials associated to Particle Type\n", 1), 1);
    EXPECT_EQ(type.tableStart, 4);
    ASSERT_EQ(type.rows.size(), 2u);
    EXPECT_EQ(type.rows[1][COL_MASS], 8.0f);

    s.unrelate(m1, SAA_REL_MATERIAL, elem);
    s.unrelate(m2, SAA_REL_MATERIAL, elem);
    EXPECT_FALSE(type.buildFluidTypeTable(1, 50));
    EXPECT_EQ(s.countStatus("No material associated to Particle Type\n", 1), 1);
    // An empty range builds nothing.
    EXPECT_FALSE(type.buildFluidTypeTable(5, 4));
}

// A type operator with a material: colour from the diffuse curves where the material has
// them, else its static colour; opacity from the clamped transparency; the column floors.
TEST(FluidTypeTable, MaterialColoursTransparencyClampAndColumnFloors) {
    zrhost::Session s;
    s.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
    s.loadDefinitions(ZR_FLUID_CURVE_DEFINITIONS);
    s.setFrameRate(25.0f);
    const int ctx = s.apply("FluidTypeCurves");
    SAA_Scene scene = s.scene();
    CFluidParticleType type;
    ASSERT_TRUE(type.initFromElement(&scene, s.icon(ctx), 0));
    SAA_Elem material{};
    ASSERT_EQ(SAA_materialCreate(&scene, &material), SAA_SUCCESS);
    s.relate(material, SAA_REL_MATERIAL, s.icon(ctx));
    zrhost::setMaterialColour(s, material, 0.2f, 0.4f, 0.6f, 1.5f);
    zrhost::setMaterialKey(s, material, "r", 1, 0.9f);
    zrhost::setMaterialKey(s, material, "r", 3, 0.5f);
    struct Floor {
        const char* curve;
        float keyed;
        int column;
        float stored;
    };
    const Floor floors[] = {
        {"MASS", 0.0f, COL_MASS, 0.0001f},         {"SPEED_MIN", -3.0f, COL_SPEED_MIN, 0.0f},
        {"SPEED_MAX", -1.0f, COL_SPEED_MAX, 0.0f}, {"VISCOSITY", -0.5f, COL_VISCOSITY, 0.0f},
        {"TENSION", -2.0f, COL_TENSION, 0.0f},     {"CORIOLIS", -1.0f, COL_CORIOLIS, -1.0f},
        {"ELECTRIC", -4.0f, COL_ELECTRIC, -4.0f},
    };
    for (const Floor& f : floors) {
        zrhost::setOperatorKey(s, ctx, f.curve, 1, f.keyed);
    }

    ASSERT_TRUE(type.buildFluidTypeTable(1, 3));
    ASSERT_EQ(type.rows.size(), 3u);
    const float reds[] = {0.9f, 0.7f, 0.5f};
    for (int r = 0; r < 3; ++r) {
        EXPECT_FLOAT_EQ(type.rows[r][COL_RED], reds[r]) << r;
        EXPECT_EQ(type.rows[r][COL_GREEN], 0.4f);  // no green curve: the static colour
        EXPECT_EQ(type.rows[r][COL_BLUE], 0.6f);
        EXPECT_EQ(type.rows[r][COL_OPACITY], 0.0f);  // transparency 1.5 counts as 1
        for (const Floor& f : floors) {
            EXPECT_EQ(type.rows[r][f.column], f.stored) << f.curve;
        }
    }
    EXPECT_EQ(s.countStatus("associated to Particle Type"), 0);

    zrhost::setMaterialKey(s, material, "transparency", 1, -0.2f);
    ASSERT_TRUE(type.buildFluidTypeTable(2, 2));
    ASSERT_EQ(type.rows.size(), 1u);
    EXPECT_EQ(type.rows[0][COL_OPACITY], 1.0f);  // below 0 counts as 0
    EXPECT_FLOAT_EQ(type.rows[0][COL_RED], 0.7f);
}

}  // namespace
