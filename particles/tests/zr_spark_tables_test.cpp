// Frame tables of particle types and sources from the curves of their operators and
// materials, as the host gives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "particles/tests/spark_test_util.h"
#include "particles/zr_spark_source.h"
#include "particles/zr_spark_type.h"
#include "zrhost/script.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"

namespace {

// Base for tests that take their curves from a host session. The probe library and the curve
// definitions are loaded first, because the tests apply operators from them.
class SparkTableTest : public sparktest::SparkStateTest {
protected:
    zrhost::Session session;
    SAA_Scene scene = session.scene();

    void SetUp() override {
        SparkStateTest::SetUp();
        session.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        session.loadDefinitions(ZR_SPARK_CURVE_DEFINITIONS);
        // Keys are set by frame but curves are evaluated at times, so the frame rate has to be
        // fixed before a table is built.
        session.setFrameRate(10.0f);
    }
    // Creates a material and relates it to the element. Calling it twice for one element gives
    // that element two materials, which the colour test relies on.
    SAA_Elem material(const SAA_Elem& on) {
        SAA_Elem m;
        EXPECT_EQ(SAA_materialCreate(&scene, &m), SAA_SUCCESS);
        EXPECT_EQ(SAA_modelRelationCreateMat(&scene, &on, &m), SAA_SUCCESS);
        return m;
    }
};

// Between its keys MASS falls by 1 per frame: 2, 1, 0, -1, -2 for frames 1 to 5. Rows are indexed
// from 0, so row 2 is frame 3, the first one raised to the floor of 0.0001. LIFETIME climbs from 4
// to 6 over two frames and is 5 in row 1.
TEST_F(SparkTableTest, TypeRowsFollowTheCurvesWithTheirFloors) {
    const int ctx = session.apply("SparkTypeCurves");
    const SAA_Elem icon = session.icon(ctx);
    zrhost::setOperatorKey(session, ctx, "MASS", 1, 2.0f);
    zrhost::setOperatorKey(session, ctx, "MASS", 5, -2.0f);  // falls through 0
    zrhost::setOperatorKey(session, ctx, "SPEED_MIN", 1, -1.0f);
    zrhost::setOperatorKey(session, ctx, "LIFETIME", 1, 4.0f);
    zrhost::setOperatorKey(session, ctx, "LIFETIME", 3, 6.0f);
    CSparkParticleType t;
    ASSERT_TRUE(t.initFromElement(&scene, icon, 0));
    ASSERT_TRUE(t.prepareTypeRun(1, 5));
    ASSERT_EQ(t.frameRowCount(), 5);
    EXPECT_EQ(t.startFrame(), 1);
    EXPECT_FLOAT_EQ(t.frameRow(0).mass, 2.0f);
    EXPECT_FLOAT_EQ(t.frameRow(1).mass, 1.0f);
    EXPECT_FLOAT_EQ(t.frameRow(2).mass, 0.0001f);  // 0 is raised to the floor
    EXPECT_FLOAT_EQ(t.frameRow(4).mass, 0.0001f);
    EXPECT_FLOAT_EQ(t.frameRow(1).lifetime, 5.0f);
    EXPECT_FLOAT_EQ(t.frameRow(4).lifetime, 6.0f);  // constant after the last key
    // The speed has a floor of exactly 0, unlike the mass, which must stay above it.
    EXPECT_EQ(t.frameRow(0).speedMin, 0.0f);
    EXPECT_FLOAT_EQ(t.frameRow(3).speedMax, 1000.0f);  // keyless: the parameter's value
    EXPECT_FLOAT_EQ(t.frameRow(3).elasticity, 1.0f);
    EXPECT_FLOAT_EQ(t.frameRow(3).size, 0.1f);
    // Without a material: red, fully transparent, with the message.
    EXPECT_EQ(t.frameRow(2).r, 1.0f);
    EXPECT_EQ(t.frameRow(2).g, 0.0f);
    EXPECT_EQ(t.frameRow(2).alpha, 0.0f);
    // The message appears once for the whole table, not once for each of the five rows.
    EXPECT_EQ(session.countStatus("No material associated to Particle Type\n", 1), 1);
    EXPECT_EQ(t.childState(), 1);
    // An end before the start gives the start's row alone.
    ASSERT_TRUE(t.buildSparkTypeTable(4, 2));
    EXPECT_EQ(t.frameRowCount(), 1);
    EXPECT_FLOAT_EQ(t.frameRow(0).lifetime, 6.0f);
}

// Each channel is settled by itself: g has keys and follows its curve, while r and b have none and
// keep the material's static value. Alpha is 1 minus the transparency.
TEST_F(SparkTableTest, TypeColourFromTheMaterialsCurvesOrItsStaticValues) {
    const int ctx = session.apply("SparkTypeCurves");
    const SAA_Elem icon = session.icon(ctx);
    const SAA_Elem m = material(icon);
    zrhost::setMaterialColour(session, m, 0.2f, 0.4f, 0.6f, 0.25f);
    zrhost::setMaterialKey(session, m, "g", 1, 0.0f);
    zrhost::setMaterialKey(session, m, "g", 3, 1.0f);
    // The key overrides the static transparency of 0.25. Unclamped, -0.5 would give an alpha of
    // 1.5.
    zrhost::setMaterialKey(session, m, "transparency", 1, -0.5f);
    CSparkParticleType t;
    ASSERT_TRUE(t.initFromElement(&scene, icon, 0));
    ASSERT_TRUE(t.buildSparkTypeTable(1, 3));
    EXPECT_FLOAT_EQ(t.frameRow(0).r, 0.2f);
    EXPECT_NEAR(t.frameRow(0).g, 0.0f, 1e-6f);  // frame times reach the host as floats
    EXPECT_FLOAT_EQ(t.frameRow(1).g, 0.5f);
    EXPECT_FLOAT_EQ(t.frameRow(2).b, 0.6f);
    EXPECT_FLOAT_EQ(t.frameRow(2).alpha, 1.0f);  // a negative transparency counts as 0
    EXPECT_EQ(session.countStatus("No material"), 0);
    // Two materials: none is used.
    material(icon);
    ASSERT_TRUE(t.buildSparkTypeTable(1, 3));
    EXPECT_EQ(t.frameRow(1).r, 1.0f);
    EXPECT_EQ(t.frameRow(1).alpha, 0.0f);
    EXPECT_EQ(session.countStatus("Too many materials associated to Particle Type\n", 1), 1);
}

TEST_F(SparkTableTest, HostFailuresFailTheTable) {
    const int ctx = session.apply("SparkTypeCurves");
    CSparkParticleType t;
    ASSERT_TRUE(t.initFromElement(&scene, session.icon(ctx), 0));
    // One fault at a time in the host calls the build depends on. A failure in any of the four
    // must reach the caller as false, not as a table with made-up values.
    for (const char* fn : {"SAA_relationGetNbElementsExtended", "SAA_cusOperatorFcurveGet",
                           "SAA_fcurveEval", "SAA_frame2Seconds"}) {
        session.failCall(fn, 1);
        EXPECT_FALSE(t.buildSparkTypeTable(1, 4)) << fn;
        // Cleared before the next round so that each failure can be put down to the function named
        // in the message.
        session.clearFaults();
    }
    // The same object builds normally once the faults are gone, so a failed build does not spoil
    // it.
    EXPECT_TRUE(t.buildSparkTypeTable(1, 4));
    // An element that is no operator's icon has no curves.
    CSparkParticleType bare;
    ASSERT_TRUE(bare.initFromElement(&scene, session.createNull("bare"), 0));
    EXPECT_FALSE(bare.buildSparkTypeTable(1, 4));
    SAA_Elem curve;
    const SAA_Elem icon = session.icon(ctx);
    // The host refuses a curve both for the parameter UNANIMATED and for a name that does not
    // exist.
    EXPECT_NE(SAA_cusOperatorFcurveGet(&scene, &icon, "UNANIMATED", &curve), SAA_SUCCESS);
    EXPECT_NE(SAA_cusOperatorFcurveGet(&scene, &icon, "NO_SUCH", &curve), SAA_SUCCESS);
}

// Source rows are looked up by frame number, so sourceFrameRow(2) is the middle of the RATE ramp,
// (10 + 30) / 2 = 20. INHERIT_VELOCITY is a percentage on the operator and a fraction in the row:
// 50 becomes 0.5. The spread and the speed have no keys and come from the parameter values, 30
// degrees and 2.
TEST_F(SparkTableTest, SourceRowsInRadiansAndFractions) {
    const int ctx = session.apply("SparkSourceCurves");
    zrhost::setOperatorKey(session, ctx, "RATE", 1, 10.0f);
    zrhost::setOperatorKey(session, ctx, "RATE", 3, 30.0f);
    zrhost::setOperatorKey(session, ctx, "INHERIT_VELOCITY", 1, 50.0f);
    CSparkSource s;
    ASSERT_TRUE(s.initFromElement(&scene, session.icon(ctx), 0));
    // A source without an emitter is not an error: preparing succeeds and leaves the table empty.
    // The table can still be built by calling buildSparkSourceTable directly.
    EXPECT_TRUE(s.prepareSourceRun(1, 3));  // without emitter no table is built
    EXPECT_EQ(s.frameRowCount(), 0);
    ASSERT_TRUE(s.buildSparkSourceTable(1, 3));
    ASSERT_EQ(s.frameRowCount(), 3);
    EXPECT_FLOAT_EQ(s.sourceFrameRow(2).rate, 20.0f);
    EXPECT_FLOAT_EQ(s.sourceFrameRow(1).spread, 30.0f * 3.1415927f / 180.0f);
    EXPECT_FLOAT_EQ(s.sourceFrameRow(3).inheritVelocity, 0.5f);
    EXPECT_FLOAT_EQ(s.sourceFrameRow(3).speed, 2.0f);
    // The evaluation fault makes the build fail here too, even after an earlier build of the same
    // table succeeded.
    session.failCall("SAA_fcurveEval", 6);
    EXPECT_FALSE(s.buildSparkSourceTable(1, 3));
}

// Takes one source through three emitter kinds in turn. A rigid object gets a single triangle set,
// a deforming one a pair of sets, and a sphere needs neither. Every prepareSourceRun must also
// drop what the previous kind left behind, or stale geometry would be used.
TEST_F(SparkTableTest, SourceWithAnEmitterPreparesItsTableAndObjectGeometry) {
    const int ctx = session.apply("SparkSourceCurves");
    const SAA_Elem emitter = session.createCube("emitter", 2.0f);
    CSparkSource s;
    ASSERT_TRUE(s.initFromElement(&scene, session.icon(ctx), 0));
    SparkSourceRecord rec;
    rec.emitter = emitter;
    rec.shape = SHAPE_OBJECT;
    s.applySourceRecord(rec);
    ASSERT_TRUE(s.prepareSourceRun(1, 4));
    EXPECT_EQ(s.frameRowCount(), 4);
    ASSERT_NE(s.geometry(), nullptr);
    // The cube's 8 corners are already captured during preparation, since a rigid object keeps its
    // shape for the whole run.
    EXPECT_EQ(s.geometry()->vertexCount(), 8);
    EXPECT_NE(s.triangleSet(), nullptr);
    EXPECT_EQ(s.triangleSetPair(), nullptr);
    EXPECT_TRUE(s.geometryDirty);
    rec.deforming = 1;
    // Changing rec alone has no effect on the source; the record has to be applied and the run
    // prepared again.
    s.applySourceRecord(rec);
    ASSERT_TRUE(s.prepareSourceRun(1, 4));
    EXPECT_EQ(s.triangleSet(), nullptr);
    EXPECT_NE(s.triangleSetPair(), nullptr);
    EXPECT_EQ(s.geometry()->vertexCount(), 0);  // a deforming emitter is captured per frame
    rec.shape = SHAPE_SPHERE;
    s.applySourceRecord(rec);
    ASSERT_TRUE(s.prepareSourceRun(1, 4));
    EXPECT_EQ(s.geometry(), nullptr);
    EXPECT_EQ(s.triangleSetPair(), nullptr);
}

}  // namespace

namespace {

// Keys written by a session script reach a saved scene and come back with it.
TEST(SparkCurveScript, KeysOfOperatorAndMaterialCurvesSurviveASaveAndLoad) {
    const std::string dir = ::testing::TempDir();
    const std::string scenePath = dir + "spark_curves.scene";
    const std::string scriptPath = dir + "spark_curves.zrs";
    {
        std::ofstream script(scriptPath);
        // The script sets the same MASS keys as the table test, 2 at frame 1 and -2 at frame 5, so
        // the loaded scene must yield the same rows.
        script << "library ZR_Probe " << ZR_PROBE_LIBRARY << "\n"
               << "definitions " << ZR_SPARK_CURVE_DEFINITIONS << "\n"
               << "fps 10\n"
               << "apply SparkTypeCurves as t\n"
               << "opkey t.MASS 1 2\n"
               << "opkey t.MASS 5 -2\n"
               << "save " << scenePath << "\n";
    }
    std::ostringstream out, err;
    ASSERT_EQ(zrhost::runScript(scriptPath, {}, out, err), 0) << err.str();

    zrhost::Session session;
    // Library and definitions are loaded before the scene, which holds an instance of an operator
    // they provide. This session sets no frame rate of its own.
    session.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
    session.loadDefinitions(ZR_SPARK_CURVE_DEFINITIONS);
    session.load(scenePath);
    const std::vector<int> live = session.instances();
    ASSERT_EQ(live.size(), 1u);
    const SAA_Scene scene = session.scene();
    CSparkParticleType t;
    ASSERT_TRUE(t.initFromElement(&scene, session.icon(live[0]), 0));
    ASSERT_TRUE(t.buildSparkTypeTable(1, 5));
    EXPECT_FLOAT_EQ(t.frameRow(0).mass, 2.0f);
    // A small tolerance for a value interpolated between two keys after the trip through the file;
    // rows 0 and 4 are a key value and the floor.
    EXPECT_NEAR(t.frameRow(1).mass, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(t.frameRow(4).mass, 0.0001f);
    std::remove(scriptPath.c_str());
    std::remove(scenePath.c_str());
}

}  // namespace
