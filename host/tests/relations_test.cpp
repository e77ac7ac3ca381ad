/*
 * Checks how the SAA_ calls report relations between elements and how they edit the selection
 * list. The fixture builds a session with four nulls, and the tests relate or select them and
 * compare the results as plain integer ids. Relations are read in two steps, a count call and then
 * a fetch that reuses its handle, which query wraps. Order matters throughout: results come back
 * in the order in which things were added, so moving a create or select call changes the expected
 * lists.
 */
#include <gtest/gtest.h>

#include "saa.h"
#include "zrhost/session.h"

namespace {

std::vector<int> ids(const std::vector<SAA_Elem>& elems) {
    std::vector<int> out;
    for (const SAA_Elem& e : elems)
        out.push_back(zrhost::Session::id(e));
    return out;
}

class Relations : public ::testing::Test {
protected:
    // Must stay the first member: the scene and the four nulls below are initialised from it, and
    // members are built in declaration order.
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    SAA_Elem sim = session.createNull("sim");
    SAA_Elem floor = session.createNull("floor");
    SAA_Elem wall = session.createNull("wall");
    SAA_Elem wind = session.createNull("wind");
    int id(const SAA_Elem& e) { return zrhost::Session::id(e); }

    // Counts first, then fetches exactly that many with the handle the count call filled in. With
    // a count of 0 the fetch is skipped and the result is an empty list.
    std::vector<int> query(const SAA_Elem& e, int kind, int direction) {
        int n = -1;
        SAA_RelHandle h = 0;
        EXPECT_EQ(SAA_relationGetNbElementsExtended(&scene, &e, kind, direction, 0, &h, &n),
                  SAA_SUCCESS);
        std::vector<SAA_Elem> out(n);
        if (n > 0) {
            EXPECT_EQ(
                SAA_relationGetElementsExtended(&scene, &e, kind, direction, 0, h, n, out.data()),
                SAA_SUCCESS);
        }
        return ids(out);
    }
};

TEST_F(Relations, BothDirectionsInCreationOrderAndAnyKind) {
    // Obstacles and the force control point at the simulation's element.
    ASSERT_EQ(SAA_relationCreate(&scene, &wall, &sim, SAA_REL_OBSTACLE), SAA_SUCCESS);
    ASSERT_EQ(SAA_relationCreate(&scene, &wind, &sim, SAA_REL_FORCE_CONTROL), SAA_SUCCESS);
    ASSERT_EQ(SAA_relationCreate(&scene, &floor, &sim, SAA_REL_OBSTACLE), SAA_SUCCESS);

    EXPECT_EQ(query(sim, SAA_REL_OBSTACLE, 0), (std::vector<int>{id(wall), id(floor)}));
    EXPECT_EQ(query(sim, SAA_REL_FORCE_CONTROL, 0), (std::vector<int>{id(wind)}));
    // wind was related second, so without a kind filter it stands between the two obstacles.
    EXPECT_EQ(query(sim, SAA_REL_ANY, 0), (std::vector<int>{id(wall), id(wind), id(floor)}));
    EXPECT_EQ(query(sim, SAA_REL_OBSTACLE, 1), (std::vector<int>{}));
    EXPECT_EQ(query(floor, SAA_REL_OBSTACLE, 1), (std::vector<int>{id(sim)}));
    EXPECT_EQ(query(floor, SAA_REL_OBSTACLE, 0), (std::vector<int>{}));

    // Only 0 and 1 are directions; 2 has to fail even for a kind that matches everything.
    int n = 0;
    EXPECT_EQ(SAA_relationGetNbElementsExtended(&scene, &sim, SAA_REL_ANY, 2, 0, nullptr, &n),
              SAA_FAILURE);
    SAA_Elem out[4];
    // sim has two obstacles at this point, so a fetch of 3 has to fail.
    EXPECT_EQ(SAA_relationGetElementsExtended(&scene, &sim, SAA_REL_OBSTACLE, 0, 0, 1, 3, out),
              SAA_FAILURE);

    ASSERT_EQ(SAA_relationDestroy(&scene, &wall, &sim, SAA_REL_OBSTACLE), SAA_SUCCESS);
    EXPECT_EQ(SAA_relationDestroy(&scene, &wall, &sim, SAA_REL_OBSTACLE), SAA_FAILURE);
    EXPECT_EQ(query(sim, SAA_REL_OBSTACLE, 0), (std::vector<int>{id(floor)}));
    EXPECT_EQ(SAA_relationCreate(&scene, &wall, &sim, SAA_REL_ANY), SAA_FAILURE);
}

TEST_F(Relations, SelectionAddRemoveReplaceKeepOrder) {
    const SAA_Elem two[2] = {floor, sim};
    ASSERT_EQ(SAA_selectlistSetElements(&scene, SAA_SELECT_ADD, 2, two), SAA_SUCCESS);
    ASSERT_EQ(SAA_selectlistSetElements(&scene, SAA_SELECT_ADD, 1, &wall), SAA_SUCCESS);
    // floor is already selected: adding it again neither duplicates it nor moves it behind wall.
    ASSERT_EQ(SAA_selectlistSetElements(&scene, SAA_SELECT_ADD, 1, &floor), SAA_SUCCESS);
    EXPECT_EQ(ids(session.selection()), (std::vector<int>{id(floor), id(sim), id(wall)}));
    ASSERT_EQ(SAA_selectlistSetElements(&scene, SAA_SELECT_REMOVE, 1, &sim), SAA_SUCCESS);
    int n = 0;
    ASSERT_EQ(SAA_selectlistGetNbElements(&scene, &n), SAA_SUCCESS);
    ASSERT_EQ(n, 2);
    SAA_Elem got[2];
    ASSERT_EQ(SAA_selectlistGetElements(&scene, 2, got), SAA_SUCCESS);
    EXPECT_EQ(ids({got[0], got[1]}), (std::vector<int>{id(floor), id(wall)}));
    ASSERT_EQ(SAA_selectlistSetElements(&scene, SAA_SELECT_REPLACE, 1, &wind), SAA_SUCCESS);
    EXPECT_EQ(ids(session.selection()), (std::vector<int>{id(wind)}));
    SAA_Elem gone = session.createNull("gone");
    session.destroy(gone);
    // The valid element comes first, so a call that worked through the array before checking it
    // would leave sim selected.
    const SAA_Elem bad[2] = {sim, gone};
    EXPECT_EQ(SAA_selectlistSetElements(&scene, SAA_SELECT_ADD, 2, bad), SAA_FAILURE);
    EXPECT_EQ(ids(session.selection()), (std::vector<int>{id(wind)}));  // nothing half done
}

}  // namespace
