// Materials, shader databases, shaders with their declared custom values, the dodecahedron.
#include <string>

#include <gtest/gtest.h>

#include "saa.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"

namespace {

// Gives each test a session with the shader database loaded and one material, the element that the
// shaders are attached to. The session is declared first because scene is initialised from it.
class ShadingTest : public ::testing::Test {
protected:
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    SAA_Database db = 0;
    SAA_Elem material{};

    // A failed assertion here keeps the test body from running, so the tests can rely on db and
    // material being valid.
    void SetUp() override {
        ASSERT_EQ(SAA_databaseLoad(ZR_FAKE_SHADER_LIBRARY, &db), SAA_SUCCESS);
        ASSERT_EQ(SAA_materialCreate(&scene, &material), SAA_SUCCESS);
    }
};

TEST_F(ShadingTest, DatabasesAreExistingFoldersLoadedOnce) {
    SAA_Database again = 0;
    EXPECT_EQ(SAA_databaseLoad(ZR_FAKE_SHADER_LIBRARY, &again), SAA_SUCCESS);
    // Loading the same folder twice gives the same handle, not a second database.
    EXPECT_EQ(again, db);
    EXPECT_EQ(SAA_databaseLoad(ZR_FAKE_SHADER_LIBRARY "/missing", &again), SAA_FAILURE);
}

// Follows shaders through their whole life: creation from the folder of their kind, typed access
// to the declared values, save and load, and removal with the material. The steps build on each
// other, so the later counts depend on exactly one material and one volume shader having been
// made.
TEST_F(ShadingTest, ShadersComeFromTheKindFolderWithTheirDeclaredValues) {
    SAA_Elem mat{}, vol{}, none{};
    ASSERT_EQ(SAA_elementMRShaderCreate(&scene, &material, db, SAA_SHADER_MATERIAL,
                                        "ZR_Erupta_shd.mat", &mat),
              SAA_SUCCESS);
    ASSERT_EQ(SAA_elementMRShaderCreate(&scene, &material, db, SAA_SHADER_VOLUME,
                                        "ZR_Erupta_shd.vol", &vol),
              SAA_SUCCESS);
    // The .mat file is not in the volume folder.
    EXPECT_EQ(SAA_elementMRShaderCreate(&scene, &material, db, SAA_SHADER_VOLUME,
                                        "ZR_Erupta_shd.mat", &none),
              SAA_FAILURE);
    int n = 0;
    // The failed creation above must not count, and the volume shader is counted under its own
    // kind, which leaves 1.
    ASSERT_EQ(SAA_elementMRShaderGetNb(&scene, &material, SAA_SHADER_MATERIAL, &n), SAA_SUCCESS);
    EXPECT_EQ(n, 1);
    SAA_Elem got{};
    // Shaders are numbered from 1 here: the only one is number 1.
    ASSERT_EQ(SAA_elementMRShaderGet(&scene, &material, SAA_SHADER_MATERIAL, 1, &got), SAA_SUCCESS);
    EXPECT_EQ(got.w[2], mat.w[2]);

    SAA_CusvalList list = 0;
    ASSERT_EQ(SAA_elementGetCustomValueList(&scene, &mat, &list), SAA_SUCCESS);
    SAA_Color c{};
    ASSERT_EQ(SAA_cusvalGetColorValue(&scene, list, "sparks_emitcol", &c), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(c.r, 0.4f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    int steps = 0;
    ASSERT_EQ(SAA_cusvalGetIntValue(&scene, list, "ray_steps", &steps), SAA_SUCCESS);
    EXPECT_EQ(steps, 32);
    // A declared value keeps its type.
    EXPECT_EQ(SAA_cusvalSetFloatValue(&scene, list, "ray_steps", 1.0f), SAA_FAILURE);

    // The path has 15 characters, and the length leaves out the terminating null, so a caller
    // needs a buffer of length + 1.
    ASSERT_EQ(SAA_cusvalSetStringValue(&scene, list, "filename", "/out/shot.1.zrp"), SAA_SUCCESS);
    int length = 0;
    ASSERT_EQ(SAA_cusvalGetStringLength(&scene, list, "filename", &length), SAA_SUCCESS);
    EXPECT_EQ(length, 15);
    // Deliberately too small: 8 bytes hold 7 characters and the null. The call succeeds with the
    // text cut to "/out/sh", so success alone does not mean that the whole string was copied.
    char buf[8];
    ASSERT_EQ(SAA_cusvalGetStringValue(&scene, list, "filename", sizeof buf, buf), SAA_SUCCESS);
    EXPECT_STREQ(buf, "/out/sh");

    // Shaders and their values survive save and load.
    const std::string file = std::string(TEST_TMP_DIR) + "/shading.scene";
    session.save(file);
    session.close();
    session.load(file);
    // Only the scene is fetched again. The material and the value list obtained before the save go
    // on working, which shows that they still name the same elements after the load.
    scene = session.scene();
    ASSERT_EQ(SAA_cusvalGetStringValue(&scene, list, "filename", sizeof buf, buf), SAA_SUCCESS);
    EXPECT_STREQ(buf, "/out/sh");
    ASSERT_EQ(SAA_cusvalGetColorValue(&scene, list, "sparks_emitcol", &c), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(c.r, 0.4f);
    ASSERT_EQ(SAA_elementMRShaderGetNb(&scene, &material, SAA_SHADER_VOLUME, &n), SAA_SUCCESS);
    EXPECT_EQ(n, 1);

    // The shaders go with their material.
    ASSERT_EQ(SAA_elementDestroy(&scene, &material), SAA_SUCCESS);
    EXPECT_FALSE(session.exists(mat));
    EXPECT_FALSE(session.exists(vol));
    // The list belonged to a destroyed shader, so using it has to fail.
    EXPECT_EQ(SAA_cusvalGetIntValue(&scene, list, "ray_steps", &steps), SAA_FAILURE);
}

TEST_F(ShadingTest, ShaderValueCurvesAreMadeOnRequestEvaluatedPerFrameAndSaved) {
    SAA_Elem mat{};
    ASSERT_EQ(SAA_elementMRShaderCreate(&scene, &material, db, SAA_SHADER_MATERIAL,
                                        "ZR_Erupta_shd.mat", &mat),
              SAA_SUCCESS);
    SAA_CusvalList list = 0;
    ASSERT_EQ(SAA_elementGetCustomValueList(&scene, &mat, &list), SAA_SUCCESS);
    // Not animated yet: the get succeeds with a record that names no element.
    SAA_Elem curve{};
    SAA_Boolean valid = SAA_TRUE;
    // Success here only means that the value exists. A caller has to test the returned element
    // with SAA_elementIsValid to learn whether there is a curve, while an unknown name fails
    // outright.
    ASSERT_EQ(SAA_cusvalFcurveGet(&scene, list, "turb_scale", &curve), SAA_SUCCESS);
    ASSERT_EQ(SAA_elementIsValid(&scene, &curve, &valid), SAA_SUCCESS);
    EXPECT_FALSE(valid);
    EXPECT_EQ(SAA_cusvalFcurveGet(&scene, list, "no_such_value", &curve), SAA_FAILURE);
    EXPECT_EQ(SAA_cusvalFcurveCreate(&scene, list, "filename", &curve), SAA_FAILURE);  // text

    // A user keys the value at frames 10 and 20 (25 fps); the host evaluates it per frame.
    session.setFrameRate(25.0f);
    // The first key makes the curve and the second extends it. Frame 15 lies halfway between them,
    // so the value is 2 + 0.5 * (4 - 2) = 3.
    zrhost::setShaderValueKey(session, mat, "turb_scale", 10, 2.0f);
    zrhost::setShaderValueKey(session, mat, "turb_scale", 20, 4.0f);
    ASSERT_EQ(SAA_cusvalFcurveGet(&scene, list, "turb_scale", &curve), SAA_SUCCESS);
    ASSERT_EQ(SAA_elementIsValid(&scene, &curve, &valid), SAA_SUCCESS);
    EXPECT_TRUE(valid);
    float v = 0.0f;
    session.setFrame(15);
    ASSERT_EQ(SAA_cusvalGetFloatValue(&scene, list, "turb_scale", &v), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(v, 3.0f);
    // Beyond the last key the curve holds its final value, 4.
    session.setFrame(30);
    ASSERT_EQ(SAA_cusvalGetFloatValue(&scene, list, "turb_scale", &v), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(v, 4.0f);

    // A plug-in makes the curve of one colour component and writes a key itself.
    SAA_Elem red{};
    ASSERT_EQ(SAA_cusvalFcurveCreate(&scene, list, "flame_emitcol.r", &red), SAA_SUCCESS);
    SAA_FcurveKey key{};
    // The key has to exist before a value can be written to it, since SAA_fcurveKeysSetValues
    // takes the key that this call fills in.
    ASSERT_EQ(SAA_fcurveCreateKey(&scene, &red, &key), SAA_SUCCESS);
    const float half = 0.5f;
    ASSERT_EQ(SAA_fcurveKeysSetValues(&scene, &red, 1, &key, &half), SAA_SUCCESS);
    SAA_Color c{};
    ASSERT_EQ(SAA_cusvalGetColorValue(&scene, list, "flame_emitcol", &c), SAA_SUCCESS);
    // With a single key the curve has the same value at any time, so the current frame does not
    // matter here.
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.g, 0.5f);  // the declared value; green is not animated

    const std::string file = std::string(TEST_TMP_DIR) + "/shader_curves.scene";
    session.save(file);
    session.close();
    session.load(file);
    scene = session.scene();
    // Set explicitly so that the check does not rest on the frame stored in the file. Getting 3
    // again needs both keys and the frame rate to have survived.
    session.setFrame(15);
    ASSERT_EQ(SAA_cusvalGetFloatValue(&scene, list, "turb_scale", &v), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(v, 3.0f);
    SAA_Elem again{};
    ASSERT_EQ(SAA_cusvalFcurveGet(&scene, list, "turb_scale", &again), SAA_SUCCESS);
    // The curve keeps its identity through the file; a new curve with the same keys would not be
    // enough.
    EXPECT_EQ(again.w[2], curve.w[2]);
}

TEST_F(ShadingTest, MaterialsRelateToModelsAndKeepTheirShadingModel) {
    SAA_Elem mesh{};
    ASSERT_EQ(SAA_meshCreateDodecahedron(&scene, 10.0f, &mesh), SAA_SUCCESS);
    EXPECT_EQ(session.vertexCount(mesh), 20);
    EXPECT_EQ(session.polygonCount(mesh), 12);
    SAA_DVector v[20];
    // The size passed in is the radius: every corner lies 10 from the origin, so its squared
    // length is 100.
    ASSERT_EQ(SAA_modelGetVertices(&scene, &mesh, SAA_VERTEX_LOCAL, 0, 20, v), SAA_SUCCESS);
    for (const SAA_DVector& p : v)
        EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 100.0, 1e-9);
    // Twelve flat pentagons, wound counter-clockwise seen from outside; every corner in three.
    SAA_Polygon polys[12];
    // Twelve faces with five corners each make 60 entries. Polygons lead to control vertices and
    // these to vertex indices, and corner k of face f ends up at idx[5 * f + k].
    SAA_CtrlVertex cvs[60];
    int idx[60];
    ASSERT_EQ(SAA_meshGetPolygons(&scene, &mesh, 2, 0, 12, polys), SAA_SUCCESS);
    ASSERT_EQ(SAA_polygonGetCtrlVertices(&scene, &mesh, 12, polys, cvs), SAA_SUCCESS);
    ASSERT_EQ(SAA_ctrlVertexGetIndices(&scene, &mesh, 60, cvs, idx), SAA_SUCCESS);
    int uses[20] = {};
    for (int f = 0; f < 12; ++f) {
        const SAA_DVector* c[5];
        for (int k = 0; k < 5; ++k) {
            ++uses[idx[5 * f + k]];
            c[k] = &v[idx[5 * f + k]];
        }
        for (int k = 0; k < 5; ++k) {
            // Takes three corners in a row, wrapping around, so each of the five corners is tested
            // as the middle one.
            const SAA_DVector &a = *c[k], &b = *c[(k + 1) % 5], &d = *c[(k + 2) % 5];
            const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
            const double e2[3] = {d.x - b.x, d.y - b.y, d.z - b.z};
            // The cross product of two successive edges points outward if the winding is
            // counter-clockwise seen from outside. The solid is centred on the origin, so outward
            // means a positive dot product with the corner b.
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            EXPECT_GT(n[0] * b.x + n[1] * b.y + n[2] * b.z, 0.0) << "face " << f;
        }
    }
    // 60 face corners shared among 20 vertices give 3 each; an unused or doubled vertex would show
    // up as another count.
    for (int u : uses)
        EXPECT_EQ(u, 3);

    ASSERT_EQ(SAA_modelRelationCreateMat(&scene, &mesh, &material), SAA_SUCCESS);
    const std::vector<SAA_Elem> related = session.related(mesh, SAA_REL_MATERIAL, 0);
    ASSERT_EQ(related.size(), 1u);
    EXPECT_EQ(related[0].w[2], material.w[2]);
    EXPECT_EQ(SAA_materialSetShadingModel(&scene, &material, SAA_SHADING_VERTEX_COLOURS),
              SAA_SUCCESS);
    // The mesh is a valid element but not a material, so the call has to fail.
    EXPECT_EQ(SAA_materialSetShadingModel(&scene, &mesh, SAA_SHADING_VERTEX_COLOURS), SAA_FAILURE);
    // The starting values differ from the expected ones, so a getter that reported success without
    // writing would be noticed.
    float r = 0, g = 0, b = 0, t = 1;
    ASSERT_EQ(SAA_materialGetDiffuse(&scene, &material, &r, &g, &b), SAA_SUCCESS);
    ASSERT_EQ(SAA_materialGetTransparency(&scene, &material, &t), SAA_SUCCESS);
    EXPECT_EQ(r + g + b, 3.0f);
    EXPECT_EQ(t, 0.0f);
}

}  // namespace
