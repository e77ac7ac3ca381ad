/*
 * Tests scene elements through the SAA calls of a plug-in and the Session methods of the host,
 * often making something on one side and checking it on the other. It covers ids, names, the model
 * tree, meshes and lights, together with the records and arguments that must be refused. Where a
 * test saves, closes and loads the session, it takes the scene record anew before making further
 * SAA calls. Element records made before the save are used again afterwards, since ids must
 * survive it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/tests/test_util.h"
#include "saa.h"
#include "zrhost/session.h"
#include "zrhost/session_lights.h"

namespace {

// The test framework builds a new fixture for each test, so no test sees the elements of another.
class Elements : public ::testing::Test {
protected:
    zrhost::Session session;
    // Members are initialised in the order they are declared, so session has to stay above scene.
    SAA_Scene scene = session.scene();
};

TEST_F(Elements, IdsAreNeverReusedAndSurviveSaveAndLoad) {
    const SAA_Elem a = session.createNull("a");
    const SAA_Elem b = session.createCube("b", 2.0f);
    session.destroy(a);
    // Made after a is gone: if freed ids were handed out again, this element could get the id of
    // a. It must be greater than the id of b instead.
    SAA_Elem c;
    ASSERT_EQ(SAA_nullCreate(&scene, &c), SAA_SUCCESS);
    EXPECT_NE(zrhost::Session::id(c), zrhost::Session::id(a));
    EXPECT_GT(zrhost::Session::id(c), zrhost::Session::id(b));

    // A record kept by a plug-in (inside user data, say) must name the same element after a
    // save and load.
    const std::string path = zrtest::tempPath("ids.scene");
    session.save(path);
    session.close();
    session.load(path);
    // The record from before the close is replaced, so that the calls below address the loaded
    // scene.
    scene = session.scene();
    SAA_Boolean valid = 0;
    ASSERT_EQ(SAA_elementIsValid(&scene, &c, &valid), SAA_SUCCESS);
    EXPECT_TRUE(valid);
    // Asking about a destroyed element is a valid question: the call succeeds and the answer is
    // false.
    ASSERT_EQ(SAA_elementIsValid(&scene, &a, &valid), SAA_SUCCESS);
    EXPECT_FALSE(valid);
    EXPECT_EQ(session.name(b), "b");
    SAA_Elem d;
    ASSERT_EQ(SAA_nullCreate(&scene, &d), SAA_SUCCESS);
    // The numbering goes on from the highest id in the file instead of starting over.
    EXPECT_EQ(zrhost::Session::id(d), zrhost::Session::id(c) + 1);
}

TEST_F(Elements, NamesPrefixRevisionAndChapter) {
    const SAA_Elem e = session.createNull("");
    // At 300 characters the name would show a cut at 255, the usual limit of a 256-byte buffer.
    const std::string longName(300, 'n');
    ASSERT_EQ(SAA_elementSetName(&scene, &e, longName.c_str()), SAA_SUCCESS);
    session.setPrefix(e, "pre");
    session.setRevision(e, 4);

    int length = 0, revision = 0, chapter = 0;
    ASSERT_EQ(SAA_elementGetNameLength(&scene, &e, &length), SAA_SUCCESS);
    EXPECT_EQ(length, 300);
    char small[8];
    std::memset(small, 'x', sizeof(small));
    // Eight bytes take seven characters and the terminator. As with dialog text, a size of 0
    // fails.
    ASSERT_EQ(SAA_elementGetName(&scene, &e, sizeof(small), small), SAA_SUCCESS);
    EXPECT_STREQ(small, "nnnnnnn");  // cut to the buffer, terminated
    EXPECT_NE(SAA_elementGetName(&scene, &e, 0, small), SAA_SUCCESS);

    ASSERT_EQ(SAA_elementGetPrefixLength(&scene, &e, &length), SAA_SUCCESS);
    EXPECT_EQ(length, 3);
    // Exactly the prefix length of 3 plus the terminator, so nothing is cut.
    char prefix[4];
    ASSERT_EQ(SAA_elementGetPrefix(&scene, &e, sizeof(prefix), prefix), SAA_SUCCESS);
    EXPECT_STREQ(prefix, "pre");
    ASSERT_EQ(SAA_elementGetRevision(&scene, &e, &revision), SAA_SUCCESS);
    EXPECT_EQ(revision, 4);
    ASSERT_EQ(SAA_elementGetChapter(&scene, &e, &chapter), SAA_SUCCESS);
    EXPECT_EQ(chapter, SAA_CHAPTER_MODEL);
}

TEST_F(Elements, BadRecordsFail) {
    const SAA_Elem e = session.createNull("e");
    SAA_Elem noCheck = e;
    // A record is recognised by more than its id: with word 4 cleared it is refused although its
    // id is still right.
    noCheck.w[4] = 0;
    SAA_Elem none = e;
    none.w[2] = SAA_ELEM_NONE_ID;
    SAA_Scene badScene = scene;
    badScene.w[0] = 0;
    // An unlikely starting value shows that the three refused calls did not write to it.
    int chapter = -7;
    EXPECT_EQ(SAA_elementGetChapter(&scene, &noCheck, &chapter), SAA_FAILURE);
    EXPECT_EQ(SAA_elementGetChapter(&scene, &none, &chapter), SAA_FAILURE);
    EXPECT_EQ(SAA_elementGetChapter(&badScene, &e, &chapter), SAA_FAILURE);
    EXPECT_EQ(chapter, -7);
    SAA_Boolean equal = 1;
    EXPECT_EQ(SAA_elementIsEqual(&scene, &e, &none, &equal), SAA_FAILURE);
    // Unlike the chapter, this result is written on failure: equal started as 1 and is now false,
    // so a caller who ignores the status does not take the two for equal.
    EXPECT_FALSE(equal);
    ASSERT_EQ(SAA_elementIsEqual(&scene, &e, &e, &equal), SAA_SUCCESS);
    EXPECT_TRUE(equal);
}

TEST_F(Elements, DestroyingAModelHandsItsChildrenToItsParent) {
    const SAA_Elem root = session.createNull("root");
    const SAA_Elem first = session.createNull("first");
    const SAA_Elem mid = session.createNull("mid");
    const SAA_Elem last = session.createNull("last");
    const SAA_Elem c1 = session.createNull("c1");
    const SAA_Elem c2 = session.createNull("c2");
    for (const SAA_Elem& e : {first, mid, last})
        session.setParent(e, root);
    session.setParent(c1, mid);
    session.setParent(c2, mid);
    // Both the model to be destroyed and one of its children are selected, so that one of the two
    // must remain selected.
    session.select({mid, c1});
    session.relate(mid, SAA_REL_OBSTACLE, root);

    ASSERT_EQ(SAA_elementDestroy(&scene, &mid), SAA_SUCCESS);
    std::vector<int> order;
    for (const SAA_Elem& c : session.children(root))
        order.push_back(zrhost::Session::id(c));
    // The children take the place of mid between its neighbours, in their own order: first, mid,
    // last becomes first, c1, c2, last.
    EXPECT_EQ(order, (std::vector<int>{zrhost::Session::id(first), zrhost::Session::id(c1),
                                       zrhost::Session::id(c2), zrhost::Session::id(last)}));
    EXPECT_EQ(zrhost::Session::id(session.parent(c2)), zrhost::Session::id(root));
    EXPECT_EQ(session.selection().size(), 1u);
    // The relation was made from mid to root; destroying one end must remove it from the other as
    // well.
    EXPECT_TRUE(session.related(root, SAA_REL_ANY, 0).empty());

    // Destroying the branch removes root and the four models now under it, where destroying root
    // alone would have kept them.
    ASSERT_EQ(SAA_modelDestroyBranch(&scene, &root), SAA_SUCCESS);
    EXPECT_EQ(session.modelCount(), 0);
}

TEST_F(Elements, TopLevelModelHasNoParentAndParentingRefusesCycles) {
    const SAA_Elem a = session.createNull("a");
    const SAA_Elem b = session.createNull("b");
    // Starts as a real element to show that the failing call overwrites it with the record that
    // stands for no element.
    SAA_Elem parent = a;
    EXPECT_EQ(SAA_modelGetParent(&scene, &a, &parent), SAA_FAILURE);
    EXPECT_EQ(parent.w[SAA_ELEM_ID_WORD], SAA_ELEM_NONE_ID);
    ASSERT_EQ(SAA_modelSetParent(&scene, &b, &a), SAA_SUCCESS);
    // b is already under a, so putting a under b would close a loop and a walk up the parents
    // would not end.
    EXPECT_EQ(SAA_modelSetParent(&scene, &a, &b), SAA_FAILURE);
    ASSERT_EQ(SAA_modelGetParent(&scene, &b, &parent), SAA_SUCCESS);
    EXPECT_EQ(zrhost::Session::id(parent), zrhost::Session::id(a));
    int n = 0;
    ASSERT_EQ(SAA_modelGetNbChildren(&scene, &a, &n), SAA_SUCCESS);
    EXPECT_EQ(n, 1);
    SAA_Elem kids[2];
    EXPECT_EQ(SAA_modelGetChildren(&scene, &a, 2, kids), SAA_FAILURE);  // more than there are
    // Makes b a top-level model again, so a has no children left.
    ASSERT_EQ(SAA_modelCutParent(&scene, &b), SAA_SUCCESS);
    EXPECT_EQ(session.children(a).size(), 0u);
}

TEST_F(Elements, MeshesRejectIndicesOutOfRange) {
    const SAA_DVector v[1] = {{0, 0, 0, 0}};
    const int sizes[1] = {2};
    const int idx[2] = {0, 1};  // one vertex, but index 1
    SAA_Elem out;
    // The polygon has two corners but there is one vertex, so index 1 is outside. No model may
    // remain after the refusal.
    EXPECT_EQ(SAA_meshCreate(&scene, 1, v, 1, sizes, idx, &out), SAA_FAILURE);
    EXPECT_EQ(session.modelCount(), 0);
    const SAA_Elem cube = session.createCube("c", 2.0f);
    // The same bad data is refused on an existing mesh, which keeps its eight vertices.
    EXPECT_EQ(SAA_meshEdit(&scene, &cube, 1, v, 1, sizes, idx), SAA_FAILURE);
    EXPECT_EQ(session.vertexCount(cube), 8);

    float lo[3], hi[3];
    ASSERT_EQ(
        SAA_modelGetBoundingBox(&scene, &cube, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]),
        SAA_SUCCESS);
    // A cube of edge 2 is centred on the origin, so each axis runs from -1 to 1.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(lo[k], -1.0f);
        EXPECT_EQ(hi[k], 1.0f);
    }
}

TEST_F(Elements, PolygonCornersAndColours) {
    // Two triangles share the edge between vertices 1 and 2, so there are four vertices but six
    // corners.
    const SAA_Elem m = session.createMesh(
        "tri2", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}}, {{0, 1, 2}, {1, 3, 2}});
    SAA_Polygon polys[2];
    ASSERT_EQ(SAA_meshGetPolygons(&scene, &m, 2, 0, 2, polys), SAA_SUCCESS);
    SAA_CtrlVertex cvs[6];
    ASSERT_EQ(SAA_polygonGetCtrlVertices(&scene, &m, 2, polys, cvs), SAA_SUCCESS);
    int indices[6];
    ASSERT_EQ(SAA_ctrlVertexGetIndices(&scene, &m, 6, cvs, indices), SAA_SUCCESS);
    // Corners are listed polygon by polygon: vertices 1 and 2 appear twice, once for each triangle
    // that uses them.
    EXPECT_EQ(std::vector<int>(indices, indices + 6), (std::vector<int>{0, 1, 2, 1, 3, 2}));
    SAA_Color colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // Starting at the fourth corner colours the second triangle alone, with one colour for each
    // corner.
    EXPECT_EQ(SAA_ctrlVertexSetColors(&scene, &m, 3, cvs + 3, colours), SAA_SUCCESS);
}

TEST_F(Elements, MeshSphereHasItsRingsPolesPolygonsAndBounds) {
    SAA_Elem sphere;
    ASSERT_EQ(SAA_meshCreateSphere(&scene, 10.0f, 8, 8, &sphere), SAA_SUCCESS);
    // divU x (divV - 1) + 2 vertices; divU triangles at each pole, quads between the rings.
    EXPECT_EQ(session.vertexCount(sphere), 58);
    // The poles have 8 triangles each and the six bands between the seven rings have 8 quads each:
    // 16 + 48 = 64.
    EXPECT_EQ(session.polygonCount(sphere), 8 * 8);
    float lo[3], hi[3];
    ASSERT_EQ(
        SAA_modelGetBoundingBox(&scene, &sphere, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]),
        SAA_SUCCESS);
    EXPECT_FLOAT_EQ(hi[1], 10.0f);
    EXPECT_FLOAT_EQ(lo[1], -10.0f);
    // The poles lie on the y axis and are compared closely; a point on a ring gets a wider
    // tolerance for the rounding of its position.
    EXPECT_NEAR(hi[0], 10.0f, 1e-5f);
    int triangles = 0;
    ASSERT_EQ(SAA_modelGetNbTriangles(&scene, &sphere, 2, 0, &triangles), SAA_SUCCESS);
    // The 16 pole triangles count once and the 48 quads twice, which makes 112.
    EXPECT_EQ(triangles, 2 * 8 + 2 * 8 * 6);

    const std::string path = zrtest::tempPath("sphere.scene");
    session.save(path);
    session.close();
    session.load(path);
    scene = session.scene();
    EXPECT_EQ(session.vertexCount(sphere), 58);

    SAA_Elem none;
    // A radius of zero is refused, and so are two divisions around the sphere and one from pole to
    // pole, which enclose no volume.
    EXPECT_EQ(SAA_meshCreateSphere(&scene, 0.0f, 8, 8, &none), SAA_FAILURE);
    EXPECT_EQ(SAA_meshCreateSphere(&scene, 1.0f, 2, 8, &none), SAA_FAILURE);
    EXPECT_EQ(SAA_meshCreateSphere(&scene, 1.0f, 8, 1, &none), SAA_FAILURE);
}

TEST_F(Elements, LightsKeepTypeColourAndRelationsAcrossSaveAndLoad) {
    const SAA_Elem part = session.createNull("part");
    SAA_Elem light;
    ASSERT_EQ(SAA_lightCreate(&scene, SAA_LIGHT_POINT, &light), SAA_SUCCESS);
    EXPECT_EQ(light.w[0], SAA_CHAPTER_LIGHT);
    ASSERT_EQ(SAA_elementSetName(&scene, &light, "fire"), SAA_SUCCESS);
    // Quarters, halves and eighths are exact in binary, so the colour can be compared for equality
    // after the load.
    ASSERT_EQ(SAA_lightSetColor(&scene, &light, 0.25f, 0.5f, 0.125f), SAA_SUCCESS);
    ASSERT_EQ(SAA_relationCreate(&scene, &light, &part, SAA_REL_LIGHT_CONSTRAINT), SAA_SUCCESS);
    EXPECT_EQ(SAA_lightSetColor(&scene, &part, 1, 1, 1), SAA_FAILURE);  // not a light

    const std::string path = zrtest::tempPath("light.scene");
    session.save(path);
    session.close();
    session.load(path);
    // The light is looked up by name in the loaded scene, and its id is compared with the old
    // record further down.
    const SAA_Elem back = session.find("fire");
    EXPECT_EQ(zrhost::lightType(session, back), SAA_LIGHT_POINT);
    EXPECT_EQ(zrhost::lightColour(session, back), (zrhost::Triple{0.25f, 0.5f, 0.125f}));
    // The relation was made from the light to the part and is looked up here from the part, so it
    // must be found from either end.
    const auto related = session.related(session.find("part"), SAA_REL_LIGHT_CONSTRAINT, 0);
    ASSERT_EQ(related.size(), 1u);
    EXPECT_EQ(zrhost::Session::id(related[0]), zrhost::Session::id(light));

    // Destroyed, it takes its relation with it.
    session.destroy(back);
    EXPECT_TRUE(session.related(session.find("part"), SAA_REL_LIGHT_CONSTRAINT, 0).empty());
}

}  // namespace
