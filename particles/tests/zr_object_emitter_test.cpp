/*
 * Checks emission from a model's own geometry: its vertices, edges, surface and volume, both for
 * rigid emitters, whose geometry is loaded at a reset, and for deforming ones, which follow the
 * mesh from frame to frame. The fixture hangs the source under a model, writes the settings and
 * resets. Each test then emits frames in ascending order and compares births with the model's
 * local space, its areas or its animated shapes. Many cases run both kinds, since the two may
 * weigh the same mesh differently.
 */
#include "particles/zr_object_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "particles/tests/emission_test_util.h"
#include "zrhost/session_elements.h"
#include "zrhost/session_geometry.h"

namespace {

using emittest::birthFraction;
using emittest::EmissionTest;
using emittest::expectNear;
using emittest::kDt;
using emittest::unit;

constexpr float kTol = 2e-4f;

bool near(float a, float b) {
    return std::fabs(a - b) <= kTol;
}

class ObjectTest : public EmissionTest {
protected:
    SAA_Elem body{};

    // The source hangs under the model and emits from it; a reset follows, which loads a
    // rigid emitter's geometry.
    void emitFromModel(const SAA_Elem& model, int mode, int subMode, bool deforming, float perFrame,
                       float speed = 0.0f) {
        body = model;
        session.cutParent(own);
        session.setParent(own, model);
        setSource(model, SHAPE_OBJECT, mode, subMode, deforming);
        setSourceValues({0.0f, perFrame, 0.0f, speed});
        prepare();
    }
    // The hexagon of radius 1 in the x-z plane as a fan of six triangles around its centre
    // (vertex 0).
    SAA_Elem fan() {
        std::vector<SAA_DVector> v = {{0, 0, 0, 0}};
        for (int k = 0; k < 6; ++k) {
            const double a = k * 3.14159265358979 / 3;
            v.push_back({std::cos(a), 0, std::sin(a), 0});
        }
        std::vector<std::vector<int>> polygons;
        for (int k = 0; k < 6; ++k) {
            // The modulo closes the ring: the last triangle is {0, 1, 6}. Naming the next rim
            // vertex before the current one makes the right-handed normals point along +y.
            polygons.push_back({0, 1 + (k + 1) % 6, 1 + k});
        }
        return session.createMesh("fan", v, polygons);
    }
};

TEST_F(ObjectTest, SourceNeedsAMeshParentUntilItsSettingsAreReadAgain) {
    const SAA_Elem cube = session.createCube("cube", 2.0f);
    const SAA_Elem empty = session.createNull("null");
    const SAA_Elem spline = zrhost::createModelOfType(session, "spline", SAA_MODEL_SPLINE);
    // The cast gives the list a single element type; a bare nullptr next to the pointers would not
    // let it be deduced.
    for (const SAA_Elem* parent : {static_cast<const SAA_Elem*>(nullptr), &empty, &spline}) {
        session.cutParent(own);
        if (parent != nullptr) {
            session.setParent(own, *parent);
        }
        setSource(cube, SHAPE_OBJECT, MODE_SURFACE, DIRECTION_SOURCE_AXIS);
        setSourceValues({0.0f, 5.0f, 0.0f, 0.0f});
        prepare();
        EXPECT_TRUE(emitFrame(1).empty());
        EXPECT_FALSE(source.hasEmitter());
        // A proper parent now changes nothing until the record is read again.
        session.cutParent(own);
        // The missing mesh parent was noted at the reset, so the source stays without an emitter,
        // and even a direct request for a count yields 0, until the reset in emitFromModel further
        // down.
        session.setParent(own, cube);
        EXPECT_TRUE(emitFrame(2).empty());
        EXPECT_EQ(source.computeEmissionCount(3, 1.0f), 0);
    }
    emitFromModel(cube, MODE_SURFACE, DIRECTION_SOURCE_AXIS, false, 5.0f);
    EXPECT_EQ(emitFrame(1).size(), 5u);
}

TEST_F(ObjectTest, RigidCubeSurfaceSharesFollowTheWorldAreas) {
    struct Case {
        float sx;
        bool deforming;
        double xFace, otherFace;
    } cases[] = {{1.0f, false, 1.0 / 6, 1.0 / 6},
                 {2.0f, false, 0.1, 0.2},
                 {1.0f, true, 1.0 / 6, 1.0 / 6},
                 {2.0f, true, 0.1, 0.2}};
    const SAA_Elem cube = session.createCube("cube", 2.0f);
    session.setTranslation(cube, 3, 1, -2);
    session.setRotation(cube, 10, 30, 0);
    for (const Case& c : cases) {
        session.setScaling(cube, c.sx, 1, 1);
        const int n = 6000;
        emitFromModel(cube, MODE_SURFACE, DIRECTION_SOURCE_AXIS, c.deforming, n);
        int hits[3] = {0, 0, 0};
        const std::vector<CSparkParticle> made = emitFrame(1);
        ASSERT_EQ(made.size(), static_cast<size_t>(n));
        for (const CSparkParticle& p : made) {
            const CVector3 q = toLocal(cube, p.position);
            const bool x = near(std::fabs(q.x), 1), y = near(std::fabs(q.y), 1),
                       z = near(std::fabs(q.z), 1);
            ASSERT_TRUE(x || y || z) << q.x << " " << q.y << " " << q.z;
            // Opposite faces share a counter, hence twice the face share below. At scale 2 the x
            // pair holds 8 of 40 units of area, or 0.2. The z pair needs no check of its own,
            // because the three counts add up to n.
            ++hits[x ? 0 : (y ? 1 : 2)];
        }
        EXPECT_NEAR(hits[0] / double(n), 2 * c.xFace, 0.03) << c.sx << " " << c.deforming;
        EXPECT_NEAR(hits[1] / double(n), 2 * c.otherFace, 0.03) << c.sx << " " << c.deforming;
    }
}

TEST_F(ObjectTest, VerticesCountOncePerVertexRigidAndOncePerCornerDeforming) {
    // The centre of the fan belongs to all six triangles, each rim vertex to two.
    struct Case {
        bool deforming;
        double centreShare;
    } cases[] = {{false, 1.0 / 7}, {true, 6.0 / 18}};
    const SAA_Elem model = fan();
    session.setTranslation(model, 0, 2, 0);
    for (const Case& c : cases) {
        const int n = 7000;
        emitFromModel(model, MODE_POINTS, DIRECTION_SOURCE_AXIS, c.deforming, n);
        int centre = 0;
        for (const CSparkParticle& p : emitFrame(1)) {
            const CVector3 q = toLocal(model, p.position);
            ASSERT_TRUE(near(q.y, 0));
            const float r = q.length();
            ASSERT_TRUE(near(r, 0) || near(r, 1));
            centre += near(r, 0) ? 1 : 0;
        }
        EXPECT_NEAR(centre / double(n), c.centreShare, 0.02) << c.deforming;
    }
}

TEST_F(ObjectTest, VolumeFillsClosedMeshesAndFallsBackToTheBoxOfOpenOnes) {
    const SAA_Elem cube = session.createCube("cube", 2.0f);
    session.setTranslation(cube, 5, 0, 0);
    session.setRotation(cube, 0, 45, 0);
    const SAA_Elem sheet = session.createPlane("sheet", 4.0f, 2.0f);
    for (bool deforming : {false, true}) {
        emitFromModel(cube, MODE_VOLUME, DIRECTION_SOURCE_AXIS, deforming, 300);
        for (const CSparkParticle& p : emitFrame(1)) {
            const CVector3 q = toLocal(cube, p.position);
            // Strict bounds without a tolerance: volume births have to lie truly inside, not on a
            // face.
            ASSERT_TRUE(std::fabs(q.x) < 1 && std::fabs(q.y) < 1 && std::fabs(q.z) < 1);
        }
        // A sheet has no inside: every particle ends on the last sample of its flat box.
        emitFromModel(sheet, MODE_VOLUME, DIRECTION_SOURCE_AXIS, deforming, 50);
        const std::vector<CSparkParticle> made = emitFrame(2);
        // Finding no inside must not reduce the number of particles.
        ASSERT_EQ(made.size(), 50u);
        for (const CSparkParticle& p : made) {
            ASSERT_TRUE(near(p.position.y, 0) && std::fabs(p.position.x) <= 2 &&
                        std::fabs(p.position.z) <= 1);
        }
    }
}

TEST_F(ObjectTest, RigidNormalsTurnWithTheEmitterWithinTheFrame) {
    // The cube turns a quarter about y over frame 1; without spread every particle leaves
    // along its face normal, blended from t0 to t1 by its birth fraction.
    const SAA_Elem cube = session.createCube("cube", 2.0f);
    session.setKey(cube, "ry", 0, 0.0f);
    session.setKey(cube, "ry", 1, 90.0f);
    Matrix4 quarter;
    ASSERT_EQ(SAA_matrixCreateXYZRotation(0, 90, 0, quarter), SAA_SUCCESS);
    const CVector3 faces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    emitFromModel(cube, MODE_SURFACE, DIRECTION_NORMAL, false, 300, 1.0f);
    int turned = 0;
    for (const CSparkParticle& p : emitFrame(1)) {
        const float f = birthFraction(p);
        float best = 1e9f;
        for (const CVector3& n : faces) {
            // A fraction of 1 gives the normal at the start of the frame and 0 the fully turned
            // one. At 0.5 the +x normal points halfway between the two, 45 degrees from each.
            const CVector3 expected = unit(f * n + (1.0f - f) * transformPoint(n, quarter));
            // A particle does not tell which face bore it, so it is held against all six and the
            // closest direction counts.
            best = std::fmin(best, (p.velocity - expected).length());
        }
        EXPECT_LT(best, 1e-3f);
        // The top and bottom normals do not change in a turn about y, and births close to fraction
        // 1 have hardly turned. The count leaves both out, which proves that the test really saw
        // turned normals: with births spread evenly about 180 of 300 qualify.
        turned += f < 0.9f && std::fabs(p.velocity.y) < 0.5f ? 1 : 0;
    }
    EXPECT_GT(turned, 100);
}

TEST_F(ObjectTest, DeformingSurfaceFollowsItsShapesWithinAndAcrossFrames) {
    // A sheet rising from y = 0 at frame 0 to y = 3 at frame 1 and staying there.
    const SAA_Elem sheet = session.createPlane("sheet", 2.0f, 2.0f);
    std::vector<SAA_DVector> v = zrhost::meshVertices(session, sheet);
    session.addShape(sheet, 0, v);
    for (SAA_DVector& p : v) {
        p.y = 3;
    }
    session.addShape(sheet, 1, v);
    session.addShape(sheet, 2, v);
    emitFromModel(sheet, MODE_SURFACE, DIRECTION_SOURCE_AXIS, true, 100);
    for (int frame = 1; frame <= 2; ++frame) {
        const std::vector<CSparkParticle> made = emitFrame(frame);
        ASSERT_EQ(made.size(), 100u);
        for (const CSparkParticle& p : made) {
            // During frame 1 the sheet rises, so a fraction of 0.25 means birth at height 2.25. In
            // frame 2 it rests at 3; starting again from the shape of frame 0 would put births
            // lower.
            const float y = frame == 1 ? 3.0f * (1.0f - birthFraction(p)) : 3.0f;
            EXPECT_NEAR(p.position.y, y, 1e-4f);
        }
    }
}

TEST_F(ObjectTest, DeformingEmitterSkipsTheFrameItsTopologyChanges) {
    const SAA_Elem sheet = session.createPlane("sheet", 2.0f, 2.0f);
    emitFromModel(sheet, MODE_SURFACE, DIRECTION_SOURCE_AXIS, true, 10);
    EXPECT_EQ(emitFrame(1).size(), 10u);
    // The new mesh has another set of vertices, so there is no matching earlier shape to blend
    // from in frame 2. By frame 3 both ends of the interval have the new topology, and emission
    // resumes without a reset.
    zrhost::editMesh(session, sheet, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}, {{0, 1, 2}});
    EXPECT_TRUE(emitFrame(2).empty());
    EXPECT_EQ(emitFrame(3).size(), 10u);
}

TEST_F(ObjectTest, EmittersWithNothingToPickEmitNothing) {
    // Every triangle degenerate, or no polygon at all.
    const SAA_Elem flat = session.createMesh(
        "flat", {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    // A single vertex and no polygon. How many particles this yields is left open below; whatever
    // comes out must have a finite position, as a division by a zero total would not give.
    const SAA_Elem bare = session.createMesh("bare", {{1, 1, 1, 0}}, {});
    for (bool deforming : {false, true}) {
        emitFromModel(flat, MODE_SURFACE, DIRECTION_SOURCE_AXIS, deforming, 10);
        EXPECT_TRUE(emitFrame(1).empty());
        for (int mode : {MODE_POINTS, MODE_SURFACE, MODE_VOLUME}) {
            emitFromModel(bare, mode, DIRECTION_SOURCE_AXIS, deforming, 10);
            for (const CSparkParticle& p : emitFrame(1)) {
                EXPECT_TRUE(std::isfinite(p.position.x));
            }
        }
        // All four vertices coincide, so the edges have no length, just as the triangles have no
        // area.
        emitFromModel(flat, MODE_EDGES, DIRECTION_SOURCE_AXIS, deforming, 10);
        EXPECT_TRUE(emitFrame(1).empty());
    }
}

}  // namespace
