/*
 * Checks how models behave over time: channel curves, parent chains, blended shapes, the curve
 * calls, saving and loading, and scripts. The usual path is to set keys or shapes by frame number,
 * evaluate the element at a time in seconds, then read its state through calls that take no time
 * of their own. A read therefore reflects the latest evaluation, and a test has to evaluate again
 * before it reads another time. The frame rate links frames to seconds, so the tests with worked
 * times set it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "host/tests/test_util.h"
#include "saa.h"
#include "zrhost/script.h"
#include "zrhost/session.h"

namespace {

class ModelTime : public ::testing::Test {
protected:
    zrhost::Session session;
    // Needs session built before it. The test that closes and loads the session fetches this
    // again, because the helpers below all read it.
    SAA_Scene scene = session.scene();

    void evalAt(const SAA_Elem& e, float t) {
        ASSERT_EQ(SAA_updatelistEvalElement(&scene, &e, t), SAA_SUCCESS);
    }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. The array starts
    // at zero, so a call that fails without writing yields zeros.
    std::array<float, 3> translation(const SAA_Elem& e) {
        std::array<float, 3> v{};
        EXPECT_EQ(SAA_modelGetTranslation(&scene, &e, SAA_GLOBAL, &v[0], &v[1], &v[2]),
                  SAA_SUCCESS);
        return v;
    }
    void deformation(const SAA_Elem& e, float m[4][4]) {
        ASSERT_EQ(SAA_modelGetDeformationMatrix(&scene, &e, m), SAA_SUCCESS);
    }
};

// At 10 frames per second, frame 10 is t = 1. The ty keys blend linearly, so t = 0.25 gives 0.5.
// The tx keys are set with mode 0, which holds the earlier value: x stays 1 at t = 0.5 and becomes
// 5 only at the second key. Before the first key and after the last, both channels hold the end
// values.
TEST_F(ModelTime, ChannelKeysInterpolateAndExtrapolateAtTheEvaluatedTime) {
    session.setFrameRate(10.0f);
    const SAA_Elem box = session.createCube("box", 1.0f);
    session.setKey(box, "ty", 0, 0.0f);   // t = 0
    session.setKey(box, "ty", 10, 2.0f);  // t = 1
    session.setKey(box, "tx", 0, 1.0f, 0);
    session.setKey(box, "tx", 10, 5.0f, 0);
    struct Row {
        float t, x, y;
    } rows[] = {{0.5f, 1.0f, 1.0f},
                {0.25f, 1.0f, 0.5f},
                {1.0f, 5.0f, 2.0f},
                {-1.0f, 1.0f, 0.0f},
                {3.0f, 5.0f, 2.0f}};
    for (const Row& r : rows) {
        evalAt(box, r.t);
        const auto v = translation(box);
        EXPECT_FLOAT_EQ(v[0], r.x) << "t " << r.t;
        EXPECT_FLOAT_EQ(v[1], r.y) << "t " << r.t;
        EXPECT_FLOAT_EQ(v[2], 0.0f) << "t " << r.t;
    }
    // Linear extrapolation continues the end segment.
    session.setExtrapolation(box, "ty", 1, 1);
    // The segment climbs 2 per second, so t = 2 gives 4 and t = -0.5 gives -1.
    evalAt(box, 2.0f);
    EXPECT_FLOAT_EQ(translation(box)[1], 4.0f);
    evalAt(box, -0.5f);
    EXPECT_FLOAT_EQ(translation(box)[1], -1.0f);
}

TEST_F(ModelTime, CubicKeysFollowTheirSlopes) {
    // With one frame per second, a slope of 2 means the same per frame as per second.
    session.setFrameRate(1.0f);
    const SAA_Elem m = session.createNull("n");
    // Slopes of the line y = 2t make the cubic the line itself.
    session.setKey(m, "ry", 0, 0.0f, 2, 2.0f, 2.0f);
    session.setKey(m, "ry", 4, 8.0f, 2, 2.0f, 2.0f);
    evalAt(m, 1.0f);
    float x, y, z;
    ASSERT_EQ(SAA_modelGetRotation(&scene, &m, SAA_GLOBAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_NEAR(y, 2.0f, 1e-5f);
    // Flat slopes ease in: a quarter of the way gives 5/32 of the rise.
    session.setKey(m, "ry", 0, 0.0f, 2, 0.0f, 0.0f);
    // Keying frames 0 and 4 again has to replace the earlier keys. With flat slopes the cubic is
    // 3u^2 - 2u^3; at u = 1/4 that is 6/32 - 1/32 = 5/32, and 8 * 5/32 = 1.25 degrees.
    session.setKey(m, "ry", 4, 8.0f, 2, 0.0f, 0.0f);
    evalAt(m, 1.0f);
    ASSERT_EQ(SAA_modelGetRotation(&scene, &m, SAA_GLOBAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_NEAR(y, 8.0f * 5.0f / 32.0f, 1e-5f);
}

// The matrices are compared with memcmp, so even a last-bit difference between the two evaluations
// fails. The odd angles, the negative scale and the parent offset make rounding likely to show if
// the result depended on time.
TEST_F(ModelTime, ModelAtRestGivesBitIdenticalMatricesAtTwoTimes) {
    const SAA_Elem parent = session.createNull("p");
    const SAA_Elem box = session.createCube("box", 1.0f);
    session.setParent(box, parent);
    session.setTranslation(parent, 0.1f, 0.7f, -3.3f);
    session.setRotation(box, 12.5f, -33.0f, 71.0f);
    session.setScaling(box, 0.3f, 1.7f, -2.0f);
    // A constant curve is at rest too.
    session.setKey(box, "tz", 1, 0.25f);
    session.setKey(box, "tz", 50, 0.25f);
    float a[4][4], b[4][4];
    evalAt(box, 0.1f);
    deformation(box, a);
    evalAt(box, 1.37f);
    deformation(box, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

// Only the child is evaluated, yet the parent's animation must be brought to the same time. At t =
// 1 the parent is halfway, at y = 2, and the child adds its own offset of 1 on x, so row 3 starts
// with 1, 2.
TEST_F(ModelTime, ChildFollowsAnAnimatedParent) {
    session.setFrameRate(1.0f);
    const SAA_Elem parent = session.createNull("p");
    const SAA_Elem child = session.createCube("c", 1.0f);
    session.setParent(child, parent);
    session.setTranslation(child, 1.0f, 0.0f, 0.0f);
    session.setKey(parent, "ty", 0, 0.0f);
    session.setKey(parent, "ty", 2, 4.0f);
    evalAt(child, 1.0f);
    float m[4][4];
    deformation(child, m);
    EXPECT_FLOAT_EQ(m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(m[3][1], 2.0f);
}

TEST_F(ModelTime, ShapesBlendTheVerticesAndHoldOutsideTheirTimes) {
    session.setFrameRate(1.0f);
    const SAA_Elem sheet = session.createPlane("sheet", 2.0f, 2.0f);
    const int n = session.vertexCount(sheet);
    ASSERT_EQ(n, 4);
    std::vector<SAA_DVector> v(n);
    ASSERT_EQ(SAA_modelGetVertices(&scene, &sheet, 2, 0, n, v.data()), SAA_SUCCESS);
    std::vector<SAA_DVector> raised = v;
    for (auto& p : raised)
        p.y += 1.0;
    session.addShape(sheet, 0, v);
    session.addShape(sheet, 2, raised);
    // A shape needs as many vertices as the mesh, here 4. The refused one must leave no trace, so
    // the count below stays 2.
    EXPECT_THROW(session.addShape(sheet, 3, std::vector<SAA_DVector>(3)), zrhost::SessionError);
    int shapes = 0;
    ASSERT_EQ(SAA_modelGetNbShapes(&scene, &sheet, &shapes), SAA_SUCCESS);
    EXPECT_EQ(shapes, 2);
    for (float t : {0.5f, 1.0f, 5.0f}) {
        evalAt(sheet, t);
        std::vector<SAA_DVector> now(n);
        ASSERT_EQ(SAA_modelGetVertices(&scene, &sheet, 2, 0, n, now.data()), SAA_SUCCESS);
        // The shapes lie at t = 0 and t = 2: t = 0.5 gives a rise of 0.25, t = 1 gives 0.5, and t
        // = 5 holds the last shape at 1.
        const double rise = t >= 2.0f ? 1.0 : t / 2.0;
        for (int i = 0; i < n; ++i) {
            EXPECT_DOUBLE_EQ(now[i].y, v[i].y + rise) << "t " << t;
            EXPECT_DOUBLE_EQ(now[i].x, v[i].x);
        }
        float lo[3], hi[3];
        ASSERT_EQ(
            SAA_modelGetBoundingBox(&scene, &sheet, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]),
            SAA_SUCCESS);
        // The box must follow the blended vertices, not the original ones. The sheet starts flat
        // at y = 0, so its top equals the rise.
        EXPECT_FLOAT_EQ(hi[1], static_cast<float>(rise));
    }
}

TEST_F(ModelTime, ShapeCurveKeysAreTheShapeTimes) {
    session.setFrameRate(25.0f);
    const SAA_Elem sheet = session.createPlane("sheet", 2.0f, 2.0f);
    SAA_Elem curve{};
    // Starts true so that the check below passes only if the call really writes false. Asking for
    // a missing curve still succeeds; it is the returned element that is invalid.
    SAA_Boolean valid = SAA_TRUE;
    // No shape animation, no curve.
    ASSERT_EQ(SAA_modelGetShapeFcurve(&scene, &sheet, &curve), SAA_SUCCESS);
    ASSERT_EQ(SAA_elementIsValid(&scene, &curve, &valid), SAA_SUCCESS);
    EXPECT_FALSE(valid);

    std::vector<SAA_DVector> v(4);
    ASSERT_EQ(SAA_modelGetVertices(&scene, &sheet, 2, 0, 4, v.data()), SAA_SUCCESS);
    // Added out of order on purpose: the keys must come back sorted by time, 5/25 = 0.2 before
    // 20/25 = 0.8.
    session.addShape(sheet, 20, v);
    session.addShape(sheet, 5, v);
    ASSERT_EQ(SAA_modelGetShapeFcurve(&scene, &sheet, &curve), SAA_SUCCESS);
    int n = 0;
    ASSERT_EQ(SAA_fcurveGetNbKeys(&scene, &curve, &n), SAA_SUCCESS);
    ASSERT_EQ(n, 2);
    SAA_FcurveKey keys[2];
    SAA_Time times[2];
    ASSERT_EQ(SAA_fcurveGetKeys(&scene, &curve, 2, keys), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveKeysGetTimes(&scene, &curve, 2, keys, times), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(times[0], 5.0f / 25.0f);
    EXPECT_FLOAT_EQ(times[1], 20.0f / 25.0f);

    // Removing a shape removes its key.
    ASSERT_EQ(SAA_modelRemoveShape(&scene, &sheet, 0), SAA_SUCCESS);
    ASSERT_EQ(SAA_modelGetShapeFcurve(&scene, &sheet, &curve), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveGetNbKeys(&scene, &curve, &n), SAA_SUCCESS);
    EXPECT_EQ(n, 1);
}

TEST_F(ModelTime, ChannelCurvesThroughTheCurveCalls) {
    session.setFrameRate(1.0f);
    const SAA_Elem box = session.createCube("box", 1.0f);
    SAA_Elem curves[3];
    ASSERT_EQ(SAA_modelGetTranslationFcurves(&scene, &box, curves), SAA_SUCCESS);
    SAA_Boolean valid = SAA_TRUE;
    ASSERT_EQ(SAA_elementIsValid(&scene, &curves[1], &valid), SAA_SUCCESS);
    EXPECT_FALSE(valid);  // not animated yet

    // Set before the curves are made, because a new curve takes over the channel's value at that
    // moment. Index 1 is the y curve, so its value is 3.
    session.setScaling(box, 2.0f, 3.0f, 4.0f);
    ASSERT_EQ(SAA_modelCreateScalingFcurves(&scene, &box, curves), SAA_SUCCESS);
    ASSERT_EQ(SAA_elementIsValid(&scene, &curves[1], &valid), SAA_SUCCESS);
    EXPECT_TRUE(valid);
    float value = 0.0f;
    // A keyless curve gives the channel's value when it was made.
    ASSERT_EQ(SAA_fcurveEval(&scene, &curves[1], 7.0f, &value), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(value, 3.0f);

    SAA_FcurveKey keys[2];
    ASSERT_EQ(SAA_fcurveCreateKey(&scene, &curves[1], &keys[0]), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveCreateKey(&scene, &curves[1], &keys[1]), SAA_SUCCESS);
    // The first key gets the later time: (4, 9) and (0, 1). Between them the curve gives 1 + 8 * t
    // / 4, which is 3 at t = 1.
    const SAA_Time times[2] = {4.0f, 0.0f};
    const float values[2] = {9.0f, 1.0f};
    ASSERT_EQ(SAA_fcurveKeysSetTimes(&scene, &curves[1], 2, keys, times), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveKeysSetValues(&scene, &curves[1], 2, keys, values), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveEval(&scene, &curves[1], 1.0f, &value), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(value, 3.0f);
    int count = 0;
    ASSERT_EQ(SAA_fcurveGetNbKeys(&scene, &curves[1], &count), SAA_SUCCESS);
    ASSERT_EQ(count, 2);
    SAA_FcurveKey sorted[2];
    SAA_Time got[2];
    // Reading the keys afresh shows the order by time, not the order in which they were created.
    ASSERT_EQ(SAA_fcurveGetKeys(&scene, &curves[1], 2, sorted), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveKeysGetTimes(&scene, &curves[1], 2, sorted, got), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(got[0], 0.0f);
    EXPECT_FLOAT_EQ(got[1], 4.0f);
    // The curve has two keys, so a request for three must be refused. The array has room for only
    // two as well.
    EXPECT_NE(SAA_fcurveGetKeys(&scene, &curves[1], 3, sorted), SAA_SUCCESS);

    // The model now follows the curve: y is 1 + 8 * 2 / 4 = 5, clearly apart from the static 3.
    // The x curve has no keys, so x stays 2.
    evalAt(box, 2.0f);
    float x, y, z;
    ASSERT_EQ(SAA_modelGetScaling(&scene, &box, SAA_GLOBAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);

    // An inactive curve gives the static value; a removed key is gone.
    ASSERT_EQ(SAA_fcurveSetActive(&scene, &curves[1], SAA_FALSE), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveEval(&scene, &curves[1], 2.0f, &value), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(value, 3.0f);
    ASSERT_EQ(SAA_fcurveDestroyKey(&scene, &curves[1], &sorted[0]), SAA_SUCCESS);
    // The handle refers to a key that no longer exists, so a second removal must fail and leave
    // the other key alone.
    EXPECT_NE(SAA_fcurveDestroyKey(&scene, &curves[1], &sorted[0]), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveGetNbKeys(&scene, &curves[1], &count), SAA_SUCCESS);
    EXPECT_EQ(count, 1);
}

TEST_F(ModelTime, CurvesAndShapesSurviveSaveAndLoad) {
    session.setFrameRate(1.0f);
    const SAA_Elem sheet = session.createPlane("sheet", 2.0f, 2.0f);
    session.setKey(sheet, "rz", 0, 0.0f, 2, 0.5f, 1.5f);
    session.setKey(sheet, "rz", 4, 10.0f);
    session.setExtrapolation(sheet, "rz", 2, 1);
    std::vector<SAA_DVector> v(4);
    ASSERT_EQ(SAA_modelGetVertices(&scene, &sheet, 2, 0, 4, v.data()), SAA_SUCCESS);
    auto raised = v;
    for (auto& p : raised)
        p.y += 0.5;
    session.addShape(sheet, 0, v);
    session.addShape(sheet, 2, raised);
    // Looks the sheet up by name on each call, because it also runs after the load, when the
    // earlier element handle belongs to a closed scene. The matrix entries show the rz curve, and
    // the vertex heights show the shapes.
    auto sample = [&](float t) {
        const SAA_Elem e = session.find("sheet");
        evalAt(e, t);
        float m[4][4];
        deformation(e, m);
        std::vector<SAA_DVector> now(4);
        EXPECT_EQ(SAA_modelGetVertices(&scene, &e, 2, 0, 4, now.data()), SAA_SUCCESS);
        return std::vector<double>{m[0][0], m[0][1], m[1][0], now[0].y, now[3].y};
    };
    // One time between the keys, one after the last key and one before the first, so that the
    // extrapolation on both sides has to survive the file too.
    const std::vector<double> before[3] = {sample(1.3f), sample(5.0f), sample(-2.0f)};
    const std::string path = zrtest::tempPath("animated.scene");
    session.save(path);
    session.close();
    session.load(path);
    // Must come before the next sample, which evaluates and reads through this member.
    scene = session.scene();
    // Compared exactly, so the file has to keep every number without rounding that would show in
    // the result.
    EXPECT_EQ(sample(1.3f), before[0]);
    EXPECT_EQ(sample(5.0f), before[1]);
    EXPECT_EQ(sample(-2.0f), before[2]);
}

TEST_F(ModelTime, PlayEvaluatesAnimatedModelsAndScriptsKeyThem) {
    const std::string path = zrtest::tempPath("model_time.zrs");
    // The script does its own checking through its expect line. At 10 frames per second ty climbs
    // from 0 to 3 over frames 0 to 10, so the wanted 1.5 is the value at frame 5. The shapes move
    // vertices only and must not alter the translation.
    zrtest::writeFile(path,
                      "fps 10\n"
                      "mesh sheet plane 2 2\n"
                      "key sheet.ty 0 0\n"
                      "key sheet.ty 10 3 1\n"
                      "shape sheet 0 -1 0 -1  1 0 -1  1 0 1  -1 0 1\n"
                      "shape sheet 10 -1 1 -1  1 1 -1  1 1 1  -1 1 1\n"
                      "play 5\n"
                      "expect translation sheet 0 1.5 0\n");
    std::ostringstream out, err;
    EXPECT_EQ(zrhost::runScript(path, {}, out, err), 0) << err.str();
}

}  // namespace
