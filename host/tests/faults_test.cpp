/*
 * Tests the faults that a session can inject into SAA calls, and its records of what was called. A
 * fault is set on the session by function name, after which the SAA call is made as a plug-in
 * would make it and returns SAA_FAILURE without a real cause. The last test goes through a table
 * of calls and checks that each can be made to fail this way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "saa.h"
#include "zrhost/session.h"

namespace {

class Faults : public ::testing::Test {
protected:
    zrhost::Session session;
    SAA_Scene scene = session.scene();

    // Shortens the call that the first test repeats; the fault is still matched by the name of the
    // SAA function inside.
    SAA_Status frameRate(float* fps) { return SAA_sceneGetPlayCtrlFrameRate(&scene, fps); }
};

TEST_F(Faults, NthCallOfTheNamedFunctionFailsOnlyOnce) {
    // Counting starts here and takes in just the named function: its first call works, the second
    // fails and the third works again.
    session.failCall("SAA_sceneGetPlayCtrlFrameRate", 2);
    float fps = -1;
    int frame = 0;
    EXPECT_EQ(frameRate(&fps), SAA_SUCCESS);
    EXPECT_EQ(SAA_sceneGetPlayCtrlCurrentFrame(&scene, &frame), SAA_SUCCESS);  // not counted
    // Reset so that a value left by the successful call cannot be mistaken for one written by the
    // failing call.
    fps = -1;
    EXPECT_EQ(frameRate(&fps), SAA_FAILURE);
    EXPECT_EQ(fps, -1.0f);  // a failed call writes nothing
    EXPECT_EQ(frameRate(&fps), SAA_SUCCESS);
    EXPECT_EQ(fps, 30.0f);
}

TEST_F(Faults, EveryCallFailsUntilCleared) {
    session.failEveryCall("SAA_modelGetMatrix");
    const SAA_Elem e = session.createNull("e");
    float m[4][4];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SAA_modelGetMatrix(&scene, &e, 1, m), SAA_FAILURE);
    // A function with a similar name is not affected, and the fault lasts through any number of
    // calls until it is cleared.
    EXPECT_EQ(SAA_modelGetDeformationMatrix(&scene, &e, m), SAA_SUCCESS);
    session.clearFaults();
    EXPECT_EQ(SAA_modelGetMatrix(&scene, &e, 1, m), SAA_SUCCESS);
}

TEST_F(Faults, CallLogRecordsNamesAndStatuses) {
    session.setCallLog(true);
    session.failCall("SAA_statusBarSet", 1);
    SAA_statusBarSet("lost", SAA_STATUS_INFO);
    SAA_statusBarSet("shown", SAA_STATUS_WARNING);
    // A failed call is logged too, with its status after the name: 95 for the injected failure and
    // 0 for success.
    EXPECT_EQ(session.callLog(),
              (std::vector<std::string>{"SAA_statusBarSet 95", "SAA_statusBarSet 0"}));
    // The failed call had no effect, so its text never reached the status bar.
    EXPECT_EQ(session.countStatus("lost"), 0);
    EXPECT_EQ(session.countStatus("shown", SAA_STATUS_WARNING), 1);
    EXPECT_EQ(session.countStatus("shown", SAA_STATUS_ERROR), 0);
    SAA_errorSetFilter(5);
    EXPECT_EQ(session.errorFilters(), (std::vector<int>{5}));
}

TEST_F(Faults, FailuresReachTheCallersOfTheExplosionsHostCalls) {
    session.loadLibrary("ZR_HostTest", TEST_PLUGIN_A);
    session.loadDefinitions(TEST_DEFINITIONS);
    // The custom value calls below need the context of an applied operator that has SPEED and
    // COUNT, so the plug-in and its definitions are loaded first.
    const int ctx = session.apply("ZR_TestOp");
    session.ok(ctx);
    const SAA_Elem model = session.createPlane("m", 1.0f, 1.0f);
    SAA_Elem out{};
    SAA_Elem light{};
    ASSERT_EQ(SAA_lightCreate(&scene, SAA_LIGHT_POINT, &light), SAA_SUCCESS);
    // Each name must match the function its lambda calls, since the fault is set by that name. The
    // lambdas capture by reference and share out, whose content is not checked.
    const std::vector<std::pair<const char*, std::function<SAA_Status()>>> calls = {
        {"SAA_meshCreateSphere", [&] { return SAA_meshCreateSphere(&scene, 1, 8, 8, &out); }},
        {"SAA_lightCreate", [&] { return SAA_lightCreate(&scene, SAA_LIGHT_POINT, &out); }},
        {"SAA_lightSetColor", [&] { return SAA_lightSetColor(&scene, &light, 1, 0, 0); }},
        {"SAA_cusvalFcurveGet", [&] { return SAA_cusvalFcurveGet(&scene, ctx, "SPEED", &out); }},
        {"SAA_cusvalFcurveCreate",
         [&] { return SAA_cusvalFcurveCreate(&scene, ctx, "COUNT", &out); }},
        {"SAA_modelGetShapeFcurve", [&] { return SAA_modelGetShapeFcurve(&scene, &model, &out); }},
        {"SAA_fcurveAddCallback",
         [&] {
             return SAA_fcurveAddCallback(
                 ctx, "SPEED", [](SAA_CustomContext, void*) { return 0; }, nullptr);
         }},
    };
    for (const auto& [name, call] : calls) {
        // The call is first shown to succeed with the same arguments, so the failure after it can
        // be put down to the fault alone.
        EXPECT_EQ(call(), SAA_SUCCESS) << name;
        session.failCall(name, 1);
        EXPECT_EQ(call(), SAA_FAILURE) << name;
        // Leaves no fault pending for the next entry of the table.
        session.clearFaults();
    }
}

}  // namespace
