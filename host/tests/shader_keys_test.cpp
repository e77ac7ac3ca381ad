// A keyed colour value of a shader: each of its .r, .g and .b components has a curve of its
// own, evaluated at the current frame's time in seconds.
#include <gtest/gtest.h>

#include <string>

#include "saa.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"

namespace {

TEST(ShaderKeys, EachColourComponentHasItsOwnCurveInSeconds) {
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    SAA_Database db = 0;
    SAA_Elem material{}, shader{};
    ASSERT_EQ(SAA_databaseLoad(ZR_FAKE_SHADER_LIBRARY, &db), SAA_SUCCESS);
    ASSERT_EQ(SAA_materialCreate(&scene, &material), SAA_SUCCESS);
    ASSERT_EQ(SAA_elementMRShaderCreate(&scene, &material, db, SAA_SHADER_MATERIAL,
                                        "ZR_Erupta_shd.mat", &shader),
              SAA_SUCCESS);
    SAA_CusvalList list = 0;
    ASSERT_EQ(SAA_elementGetCustomValueList(&scene, &shader, &list), SAA_SUCCESS);
    SAA_Color declared{};
    ASSERT_EQ(SAA_cusvalGetColorValue(&scene, list, "flame_emitcol", &declared), SAA_SUCCESS);

    // Keys at 25 frames a second: red over frames 10 to 20, green over 20 to 30, blue held.
    session.setFrameRate(25.0f);
    zrhost::setShaderValueKey(session, shader, "flame_emitcol.r", 10, 0.2f);
    zrhost::setShaderValueKey(session, shader, "flame_emitcol.r", 20, 0.6f);
    zrhost::setShaderValueKey(session, shader, "flame_emitcol.g", 20, 0.1f);
    zrhost::setShaderValueKey(session, shader, "flame_emitcol.g", 30, 0.9f);
    zrhost::setShaderValueKey(session, shader, "flame_emitcol.b", 10, 0.75f, 0);
    struct Case {
        float fps;
        int frame;
        float r, g, b;
    };
    const Case cases[] = {
        {25, 15, 0.4f, 0.1f, 0.75f},
        {25, 25, 0.6f, 0.5f, 0.75f},
        // The keys stay at their times: at 50 frames a second, frame 30 is 0.6 s (frame 15
        // before).
        {50, 30, 0.4f, 0.1f, 0.75f},
        {50, 50, 0.6f, 0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, frame " + std::to_string(c.frame));
        session.setFrameRate(c.fps);
        session.setFrame(c.frame);
        SAA_Color got{};
        ASSERT_EQ(SAA_cusvalGetColorValue(&scene, list, "flame_emitcol", &got), SAA_SUCCESS);
        EXPECT_NEAR(got.r, c.r, 1e-5f);
        EXPECT_NEAR(got.g, c.g, 1e-5f);
        EXPECT_NEAR(got.b, c.b, 1e-5f);
        EXPECT_EQ(got.a, declared.a);
    }
    // A component that is not a value of the shader is refused.
    EXPECT_THROW(zrhost::setShaderValueKey(session, shader, "flame_emitcol.q", 10, 1.0f),
                 zrhost::SessionError);
}

}  // namespace
