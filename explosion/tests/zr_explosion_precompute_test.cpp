// The icon readers, the precompute's run tables on a stand-in scene, the force controls and
// fans found through their relations, and one precompute followed by the frame loop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "explosion/tests/allocation_limit.h"
#include "explosion/zr_explosion_controls.h"
#include "explosion/zr_explosion_curves.h"
#include "explosion/zr_explosion_frames.h"
#include "explosion/zr_explosion_icon.h"
#include "explosion/zr_explosion_precompute.h"
#include "framework/zr_context.h"
#include "zrhost/session.h"
#include "zrhost/session_elements.h"

namespace {

TEST(ExplosionWeights, QuantisedToThousandthsWithFloor) {
    // 1.0 stays; 0.9999 -> 1.0; 2.5 stays; 0 -> 0.001; 0.02 < 1% of 2.5 -> 0.001.
    float w[5] = {1.0f, 0.9999f, 2.5f, 0.0f, 0.02f};
    // The sum returned is that of the weights after rounding, 1 + 1 + 2.5 + 0.001 + 0.001 = 4.502.
    // The weights as given add up to 4.5199, which the tolerance would reject.
    const float sum = quantiseExplosionWeights(w, 5);
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_FLOAT_EQ(w[1], 1.0f);
    EXPECT_FLOAT_EQ(w[2], 2.5f);
    EXPECT_FLOAT_EQ(w[3], 0.001f);
    EXPECT_FLOAT_EQ(w[4], 0.001f);
    EXPECT_NEAR(sum, 4.502f, 1e-5f);
}

// The canonical cylinder: octagon of radius 1 in y = 0 around vertex 0, vertex 1 = (0, 2, 0).
std::vector<SAA_DVector> cylinderVertices(float height = 1, float radius = 1) {
    // Indices 0 and 1 are the ends of the axis, the other 32 are eight groups of four, one group
    // for each side. This fill leaves vertex 0 at the origin, and vertex 1 stays at y = 2 whatever
    // height is passed.
    std::vector<SAA_DVector> v(34, SAA_DVector{0, 0, 0, 0});
    v[1] = {0, 2, 0, 0};
    for (int j = 0; j < 8; ++j) {
        const double a0 = j * M_PI / 4, a1 = (j + 1) * M_PI / 4;
        // Side j fills indices 4j + 2 to 4j + 5: offsets 3 and 4 are its lower and upper corner at
        // the first angle, 2 and 5 those at the second. Neighbouring sides repeat a corner: side 0
        // ends at 45 degrees, where side 1 begins. Side 7 ends at index 33, the last one.
        v[4 * j + 3] = {radius * std::cos(a0), 0, -radius * std::sin(a0), 0};
        v[4 * j + 4] = {radius * std::cos(a0), height, -radius * std::sin(a0), 0};
        v[4 * j + 2] = {radius * std::cos(a1), 0, -radius * std::sin(a1), 0};
        v[4 * j + 5] = {radius * std::cos(a1), height, -radius * std::sin(a1), 0};
    }
    return v;
}

std::vector<CVector3> asVectors(const std::vector<SAA_DVector>& v) {
    std::vector<CVector3> out;
    for (const auto& p : v) {
        out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    }
    return out;
}

// Success is a null pointer, failure a message. The mode tells what is left of the lower face: 0
// an area, 1 a line, 2 a point.
TEST(ExplosionCylinderFrame, ModesAndFailures) {
    std::vector<CVector3> dir, start;
    std::vector<float> len;
    EmissionFaceFrame face;
    ASSERT_EQ(cylinderIconFrame(asVectors(cylinderVertices()), dir, len, start, face), nullptr);
    EXPECT_EQ(face.mode, 0);
    EXPECT_NEAR(face.normal.y, 1.0f, 1e-5f);
    // Entry 16 is the axis, from the origin to y = 2, hence length 2 although the walls are 1
    // high.
    EXPECT_NEAR(len[16], 2.0f, 1e-6f);
    EXPECT_NEAR(dir[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(start[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(face.edge1.length(), 2.0f, 1e-4f);  // the octagon's extent across

    // Face collapsed onto a line along x.
    auto line = cylinderVertices();
    // Only the lower corners lose their z. They still spread over x from -1 to 1, so the face
    // keeps one extent and the second edge becomes zero.
    for (int j = 0; j < 8; ++j) {
        line[4 * j + 3].z = 0;
        line[4 * j + 2].z = 0;
    }
    ASSERT_EQ(cylinderIconFrame(asVectors(line), dir, len, start, face), nullptr);
    EXPECT_EQ(face.mode, 1);
    EXPECT_FLOAT_EQ(face.edge2.length(), 0.0f);

    // Face collapsed to its centre.
    auto point = cylinderVertices(1, 0);
    ASSERT_EQ(cylinderIconFrame(asVectors(point), dir, len, start, face), nullptr);
    EXPECT_EQ(face.mode, 2);

    // Everything on one spot.
    std::vector<CVector3> flat(34, CVector3(0, 0, 0));
    EXPECT_STREQ(cylinderIconFrame(flat, dir, len, start, face),
                 "The upper and lower points of the cylinder concide");
}

// Gives each test a host session with the curve operator applied and an operator filled by hand,
// as no dialog or scene load does it here. Tests add the emission part and the icon type before
// they evaluate.
class ExplosionSceneTest : public ::testing::Test {
protected:
    zrhost::Session session;
    CExplosionOperator op;

    void SetUp() override {
        resetExplosionProcessState();
        session.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        session.loadDefinitions(ZR_ERUPTA_CURVE_DEFINITIONS);
        session.setFrameRate(25.0f);
        const int ctx = session.apply("EruptaCurves");
        op.scene = session.scene();
        op.iconElement = session.icon(ctx);
        op.frameRate = 25.0f;
        // Frames 1 to 4 make four entries in a table kept by frame, with index 0 standing for
        // frame 1.
        op.startFrame = 1;
        op.endFrame = 4;
        op.verbose = 0;
        op.SEED = 3;
        op.BOMBSTEPPART = 100;
        op.gravityControl = zrNoElement();
        op.windControl = zrNoElement();
        op.fireLight = zrNoElement();
        op.iconParts = {zrNoElement(), zrNoElement(), zrNoElement(), zrNoElement()};
        op.PHASE_ACTIVE = {1, 0, 0};
    }
    SAA_Elem curve(const char* name) {
        // The curve starts as no element, so a failed lookup is reported by the expectation and
        // the caller gets an element that names nothing.
        SAA_Elem c = zrNoElement();
        EXPECT_EQ(SAA_cusOperatorFcurveGet(&op.scene, &op.iconElement, name, &c), SAA_SUCCESS);
        return c;
    }
    // A curve through (frame a, va) and (frame b, vb), linear, extrapolated linearly.
    void line(const char* name, float a, float va, float b, float vb) {
        CurveSnapshot s;
        s.curve = curve(name);
        // Existing keys go first, or they would bend the line between the two new ones. A failed
        // ASSERT leaves this helper only; the calling test runs on.
        ASSERT_EQ(destroyCurveKeys(&op.scene, s), 0);
        // Keys are placed in seconds, so frame 50 at 25 frames per second lies at 2.0.
        ASSERT_EQ(appendCurveKey(&op.scene, s, a / 25.0f, va), 0);
        ASSERT_EQ(appendCurveKey(&op.scene, s, b / 25.0f, vb), 0);
        SAA_fcurveSetExtrapolation(&op.scene, &s.curve, 1, 1);
    }
    // F2: 8 unit positions x 7 copies.
    SAA_Elem sphere() {
        std::vector<SAA_DVector> v;
        for (int c = 0; c < 7; ++c) {
            for (int s = 0; s < 8; ++s) {
                // The three low bits of s choose the signs, which gives the corners of a cube. As
                // 0.57735 is 1 / sqrt(3), each corner is at distance 1 from the centre. Copy c of
                // corner s has index 8c + s.
                v.push_back({(s & 1) ? 0.57735 : -0.57735, (s & 2) ? 0.57735 : -0.57735,
                             (s & 4) ? 0.57735 : -0.57735, 0});
            }
        }
        return session.createMesh("EmissionSphere", v, {});
    }
};

TEST_F(ExplosionSceneTest, SphereIconGivesEqualWeightsAndRates) {
    op.emissionPart = sphere();
    session.setTranslation(op.emissionPart, 0, 0, 0);
    session.setKey(op.emissionPart, "tx", 1, 0);
    session.setKey(op.emissionPart, "tx", 3, 2);  // 1 unit per frame
    // Index 3 is the first copy of position 3, and 49 is the seventh copy of position 1.
    session.tagVertices(op.emissionPart, {3, 8 * 6 + 1});
    op.ICON_TYPE = ICON_SPHERE;
    readSphereIcon(op);
    ASSERT_EQ(op.icon.pointCount(), 8);
    EXPECT_EQ(op.icon.tags[1], 1);  // the last copy of position 1 is tagged
    EXPECT_EQ(op.icon.tags[3], 0);  // an earlier copy's tag does not count
    line("SPARKS_S_RATE", 1, 50, 2, 50);
    line("SPARKS_SPEED", 1, 2, 2, 2);
    line("SPARKS_S_LIFE", 1, 1, 2, 1);
    line("SPARKS_SIZE", 0, 0, 100, 1);
    line("SPARKS_RED", 0, 0, 100, 1);
    op.kind[KIND_SPARKS].CTRL_RGBA = 1;  // over life
    op.kind[KIND_SPARKS].ASI_FRAME = 3;
    ASSERT_EQ(evaluateExplosionCurves(op, 1), 1);
    const ExplosionRunTables& T = op.run;
    // A reference into the operator, not a copy: the second evaluation below changes what it
    // shows, so later checks read op.run directly.
    ASSERT_EQ(T.points.size(), 8u);
    for (int j = 0; j < 8; ++j) {
        EXPECT_FLOAT_EQ(T.pointWeight[j], 1.0f);
        // The curve gives 50 per second: 2 per frame at 25 frames per second, shared by eight
        // equal points, 0.25 each.
        EXPECT_NEAR(T.points[j].rate[0][0], 50.0f / 25.0f / 8.0f, 1e-6f);
        EXPECT_FLOAT_EQ(T.points[j].speed[0][0], 2.0f);
        EXPECT_NEAR(T.points[j].direction[0].length(), 1.0f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(T.weightSum[0], 8.0f);
    // A life of 1 second is held as 25 frames.
    EXPECT_FLOAT_EQ(T.kind[0].streamLife[0], 25.0f);
    EXPECT_NEAR(T.kind[0].size[1], 0.02f, 1e-6f);  // SIZE at frame 2
    // Over life: 1000 samples at host frames s/10, whatever the start.
    ASSERT_EQ(T.kind[0].colour.size(), 1000u);
    // Sample 500 lies at frame 50 of a line that rises from 0 to 1 over 100 frames, hence 0.5.
    EXPECT_NEAR(T.kind[0].colour[500][0], 0.5f, 1e-5f);
    // By frame alpha: F entries.
    EXPECT_EQ(T.kind[0].alpha.size(), 4u);
    EXPECT_TRUE(T.kind[1].colour.empty());  // inactive kind: no tables
    EXPECT_NEAR(T.iconVelocity[0].x, 25.0f, 1e-3f);
    EXPECT_NEAR(T.iconVelocity[1].x, 25.0f, 1e-3f);
    EXPECT_NEAR(T.iconVelocity[3].x, T.iconVelocity[2].x, 1e-6f);  // the last copies
    // With ASI_FRAME at 3 this is (3.3333 - 1) * 3 = 7.
    EXPECT_FLOAT_EQ(T.rampConstant[0], (1.0f / 0.3f - 1.0f) * 3);
    EXPECT_FLOAT_EQ(T.gravity[0].length(), 0.0f);  // no control found
    EXPECT_EQ(op.lastComputedFrame, 0);
    EXPECT_EQ(explosionUpdateGate, 1);

    // Colour by frame reads the range's own frames.
    op.kind[KIND_SPARKS].CTRL_RGBA = 0;
    ASSERT_EQ(evaluateExplosionCurves(op, 1), 1);
    ASSERT_EQ(op.run.kind[0].colour.size(), 4u);
    EXPECT_NEAR(op.run.kind[0].colour[2][0], 0.03f, 1e-6f);  // frame 3

    // And one headless frame loop over the run.
    ExplosionSimulation sim;
    std::string base = ::testing::TempDir() + "erupta_pre";
    std::snprintf(op.frameBase, sizeof op.frameBase, "%s", base.c_str());
    EXPECT_EQ(simulateExplosionFrames(op, sim, 4), EXPLOSION_FRAMES_OK);
    EXPECT_EQ(op.lastComputedFrame, 4);
    EXPECT_GT(sim.streams[0].size(), 0);
}

// Tables that cannot be had are said at level 3 and none is kept: the run is computed at a
// later update.
TEST_F(ExplosionSceneTest, TablesThatCannotBeAllocatedAreSaid) {
    op.emissionPart = sphere();
    op.ICON_TYPE = ICON_SPHERE;
    readSphereIcon(op);
    ASSERT_EQ(op.icon.pointCount(), 8);
    op.endFrame = op.startFrame + 9999;  // 120 kB for each point's directions
    session.clearStatusLog();
    {
        // The limit ends with this block, so that the status checks and the second evaluation can
        // allocate again.
        AllocationLimit limit(100000);
        EXPECT_EQ(evaluateExplosionCurves(op, 1), 0);
    }
    EXPECT_EQ(session.countStatus("Can't allocate memory", SAA_STATUS_ERROR), 1);
    EXPECT_TRUE(op.run.points.empty());
    EXPECT_EQ(explosionUpdateGate, 1);
    op.endFrame = op.startFrame + 3;
    EXPECT_EQ(evaluateExplosionCurves(op, 1), 1);
    EXPECT_EQ(op.run.points.size(), 8u);
}

TEST_F(ExplosionSceneTest, ControlsFoundThroughTheirRelations) {
    // Related like the real wind control but one letter short of its name, so it must be passed
    // over. Of the two that do match, ZR_Wind_main, which was related first, is expected.
    SAA_Elem wrong = session.createNull("ZR_Win");
    SAA_Elem wind = session.createNull("ZR_Wind_main");
    SAA_Elem wind2 = session.createNull("ZR_Wind");
    SAA_Elem grav = session.createNull("ZR_Gravity");
    SAA_Elem fan = session.createNull("Fan");
    session.relate(wrong, 804, op.iconElement);
    session.relate(wind, 804, op.iconElement);
    session.relate(wind2, 804, op.iconElement);
    session.relate(grav, 802, op.iconElement);
    session.relate(fan, 805, op.iconElement);
    session.setScaling(wind, 1, 4, 1);
    session.setRotation(wind, 0, 0, 90);
    session.setScaling(grav, 1, -910, 1);
    session.setKey(grav, "ry", 1, 0);
    session.setKey(grav, "ry", 10, 30);
    readForceControlCurves(op);
    ASSERT_EQ(op.windFound, 1);
    ASSERT_EQ(op.gravityFound, 1);
    EXPECT_EQ(zrhost::Session::id(op.windControl), zrhost::Session::id(wind));
    // The rotation of the gravity control is the one animated channel, and it has index 6. The 77
    // written next shows whether the following read leaves such a channel alone.
    EXPECT_EQ(op.controlCurveCount, 1);
    EXPECT_EQ(op.controlCurveFlag[6], 1);
    op.controlValue[6] = 77;
    readForceControlValues(op);
    EXPECT_FLOAT_EQ(op.controlValue[0], 4.0f);
    EXPECT_FLOAT_EQ(op.controlValue[3], 90.0f);
    EXPECT_FLOAT_EQ(op.controlValue[4], -910.0f);
    EXPECT_FLOAT_EQ(op.controlValue[6], 77.0f);  // animated: kept
    op.controlValue[0] = 6.0f;
    applyForceControlValues(op);
    EXPECT_FLOAT_EQ(session.scaling(wind, false)[1], 6.0f);

    // Gravity and wind vectors of the precompute.
    op.emissionPart = sphere();
    op.ICON_TYPE = ICON_SPHERE;
    readSphereIcon(op);
    session.setKey(grav, "ry", 1, 0);
    ASSERT_EQ(evaluateExplosionCurves(op, 1), 1);
    // The control's Y scaling of -910 becomes -9.1, a hundredth of it, and points along Y because
    // the rotation is 0 at frame 1.
    EXPECT_NEAR(op.run.gravity[0].y, -9.1f, 1e-4f);
    // The wind's X axis turned 90 degrees about Z, times its strength 6.
    EXPECT_NEAR(op.run.wind[0].length(), 6.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(op.run.wind[0].y), 6.0f, 1e-4f);

    ExplosionSimulation sim;
    gatherExplosionFans(op, sim);
    ASSERT_EQ(sim.fans.size(), 1u);
}

TEST_F(ExplosionSceneTest, CylinderIconReadAndSampledInsideTheFace) {
    op.emissionPart = session.createMesh("EmissionCylinnder", cylinderVertices(), {});
    op.ICON_TYPE = ICON_CYLINDER;
    readCylinderIcon(op);
    ASSERT_EQ(op.icon.pointCount(), 17);
    EXPECT_FLOAT_EQ(op.icon.directions[16][1], 2.0f);
    ASSERT_EQ(evaluateExplosionCurves(op, 1), 1);
    EXPECT_EQ(op.run.faceFrame[0].mode, 0);
    EXPECT_TRUE(insideEmissionFacets(op, 0, CVector3(0, 0, 0)));
    // This point is 0.95 * sqrt(2) = 1.34 from the axis, beyond the radius of 1, although each
    // coordinate alone is below 1.
    EXPECT_FALSE(insideEmissionFacets(op, 0, CVector3(0.95f, 0, 0.95f)));
    for (int m = 0; m < 20; ++m) {
        const CVector3 x = sampleEmissionPoint(op, 0, 0, 0, false);
        // The octagon's corners lie on the unit circle, so a point inside the octagon can't be
        // farther out than 1.
        EXPECT_LE(std::hypot(x.x, x.z), 1.0f + 1e-5f);
    }

    // A part with too few vertices cannot emit.
    op.emissionPart =
        session.createMesh("Short", std::vector<SAA_DVector>(33, SAA_DVector{0, 0, 0, 0}), {});
    readCylinderIcon(op);
    EXPECT_EQ(op.icon.pointCount(), 0);
    EXPECT_EQ(evaluateExplosionCurves(op, 1), 0);
    EXPECT_EQ(explosionUpdateGate, 1);
}

TEST_F(ExplosionSceneTest, HostEmissionIconReadsAsCylinderAndSphere) {
    const SAA_Elem icon = zrhost::createEmissionIcon(session, "burst");
    const std::vector<SAA_Elem> parts = session.children(icon);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(session.name(parts[0]), "EmissionCylinnder");
    EXPECT_EQ(session.name(parts[1]), "EmissionSphere");
    session.setTranslation(icon, 10, 0, 0);  // the readers take world positions

    op.emissionPart = parts[0];
    op.ICON_TYPE = ICON_CYLINDER;
    readCylinderIcon(op);
    ASSERT_EQ(op.icon.pointCount(), 17);
    EXPECT_FLOAT_EQ(op.icon.directions[16][1], 2.0f);
    EXPECT_EQ(session.countStatus("The cylinder icon has been uncorrectly modified."), 0);
    ASSERT_EQ(evaluateExplosionCurves(op, 1), 1);
    EXPECT_EQ(op.run.faceFrame[0].mode, 0);
    EXPECT_TRUE(insideEmissionFacets(op, 0, CVector3(10, 0, 0)));

    op.emissionPart = parts[1];
    op.ICON_TYPE = ICON_SPHERE;
    readSphereIcon(op);
    // Seven rings of eight, the pole rings each one point.
    ASSERT_EQ(op.icon.pointCount(), 42);
    EXPECT_EQ(session.countStatus("The sphere icon has been uncorrectly modified."), 0);
    // Directions are taken from the sphere's centre, so they keep length 1 although the icon
    // stands at x = 10.
    for (int j = 0; j < 42; ++j) {
        const auto& d = op.icon.directions[static_cast<size_t>(j)];
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0f, 1e-5f) << j;
    }
}

}  // namespace
