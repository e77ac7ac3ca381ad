#include <gtest/gtest.h>

#include "saa.h"
#include "zrhost/session.h"

namespace {

class Faults : public ::testing::Test {
protected:
    zrhost::Session session;
    SAA_Scene scene = session.scene();

    SAA_Status frameRate(float* fps) { return SAA_sceneGetPlayCtrlFrameRate(&scene, fps); }
};

TEST_F(Faults, NthCallOfTheNamedFunctionFailsOnlyOnce) {
    session.failCall("SAA_sceneGetPlayCtrlFrameRate", 2);
    float fps = -1;
    int frame = 0;
    EXPECT_EQ(frameRate(&fps), SAA_SUCCESS);
    EXPECT_EQ(SAA_sceneGetPlayCtrlCurrentFrame(&scene, &frame), SAA_SUCCESS);  // not counted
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
    EXPECT_EQ(SAA_modelGetDeformationMatrix(&scene, &e, m), SAA_SUCCESS);
    session.clearFaults();
    EXPECT_EQ(SAA_modelGetMatrix(&scene, &e, 1, m), SAA_SUCCESS);
}

TEST_F(Faults, CallLogRecordsNamesAndStatuses) {
    session.setCallLog(true);
    session.failCall("SAA_statusBarSet", 1);
    SAA_statusBarSet("lost", SAA_STATUS_INFO);
    SAA_statusBarSet("shown", SAA_STATUS_WARNING);
    EXPECT_EQ(session.callLog(),
              (std::vector<std::string>{"SAA_statusBarSet 95", "SAA_statusBarSet 0"}));
    EXPECT_EQ(session.countStatus("lost"), 0);
    EXPECT_EQ(session.countStatus("shown", SAA_STATUS_WARNING), 1);
    EXPECT_EQ(session.countStatus("shown", SAA_STATUS_ERROR), 0);
    SAA_errorSetFilter(5);
    EXPECT_EQ(session.errorFilters(), (std::vector<int>{5}));
}

}  // namespace
