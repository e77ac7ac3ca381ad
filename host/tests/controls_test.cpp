// Force controls created by plug-ins.
#include <gtest/gtest.h>

#include "zrhost/session.h"

namespace {

using zrhost::Session;

TEST(Controls, GravityAndWindControlsAreModelsOfTheControlTypeThatKeepTheirKind) {
    Session s;
    const SAA_Scene scene = s.scene();
    // These two kinds are accepted; the next test shows 1, the value between them, refused.
    for (int kind : {0, 2}) {
        SAA_Elem c;
        ASSERT_EQ(SAA_dynamicControlCreate(&scene, kind, &c), SAA_SUCCESS);
        EXPECT_TRUE(s.exists(c));
        // The kind can be read from word 1 of the element record itself, without another call.
        EXPECT_EQ(c.w[1], kind);
        int type = -1;
        ASSERT_EQ(SAA_modelGetType(&scene, &c, &type), SAA_SUCCESS);
        EXPECT_EQ(type, SAA_MODEL_DYNAMIC_CONTROL);
    }
    EXPECT_EQ(s.modelCount(), 2);

    // The kind survives a save and a load.
    const std::string file = std::string(TEST_TMP_DIR) + "/controls.scene";
    s.save(file);
    s.close();
    s.load(file);
    // Element 2 is the control made second, with kind 2. Its record comes from the loaded session,
    // so the kind must have been in the file.
    EXPECT_EQ(s.element(2).w[1], 2);
}

TEST(Controls, UnknownKindsAndBadArgumentsFail) {
    Session s;
    const SAA_Scene scene = s.scene();
    SAA_Elem c;
    EXPECT_EQ(SAA_dynamicControlCreate(&scene, 1, &c), SAA_FAILURE);
    EXPECT_EQ(SAA_dynamicControlCreate(&scene, -1, &c), SAA_FAILURE);
    EXPECT_EQ(SAA_dynamicControlCreate(&scene, 2, nullptr), SAA_FAILURE);
    SAA_Scene stale = scene;
    // Clearing the first word of a copy spoils the scene record while the original stays usable.
    stale.w[0] = 0;
    EXPECT_EQ(SAA_dynamicControlCreate(&stale, 2, &c), SAA_FAILURE);
    // A refused call must not leave a half-made model behind.
    EXPECT_EQ(s.modelCount(), 0);
}

}  // namespace
