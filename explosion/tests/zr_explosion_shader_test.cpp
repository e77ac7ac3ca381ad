/*
 * Exercises attaching shaders to the material of an explosion's shading sphere and moving values
 * between that shader and the operator. The fixture builds a scene with one cube and one material,
 * and the operator carries the library folder and file name into loadExplosionShader, which leaves
 * the resulting link in it. Reading and writing values then work on the operator's materialShader,
 * so a load has to come first. Failures show up in the operator's fields and in the status
 * messages counted by the session.
 */
#include "explosion/zr_explosion_shader.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "explosion/zr_explosion_params.h"
#include "explosion/zr_explosion_shading.h"
#include "framework/zr_path.h"
#include "saa.h"
#include "zrhost/session.h"

namespace {

class ExplosionShaderTest : public ::testing::Test {
protected:
    zrhost::Session session;
    CExplosionOperator op;
    SAA_Elem material{};

    // The defaults go in first so that the scene and paths set afterwards stand. The sphere gets
    // exactly one material, because loading refuses a sphere with two.
    void SetUp() override {
        initExplosionDefaults(op);
        op.scene = session.scene();
        ASSERT_EQ(SAA_meshCreateCube(&op.scene, 1.0f, &op.shadingSphere), SAA_SUCCESS);
        ASSERT_EQ(SAA_materialCreate(&op.scene, &material), SAA_SUCCESS);
        ASSERT_EQ(SAA_modelRelationCreateMat(&op.scene, &op.shadingSphere, &material), SAA_SUCCESS);
        std::snprintf(op.shaderLibraryFolder, kExplosionPathSize, "%s%cMATERIAL_SHADERS",
                      ZR_FAKE_SHADER_LIBRARY, kZRPathSeparator);
        std::snprintf(op.shaderFileName, kExplosionPathSize, "%s", kExplosionDefaultShader);
    }
    // The count starts at -1, so a query that fails without writing it cannot pass for the 0 or 1
    // the tests expect.
    int shaders(int kind) {
        int n = -1;
        SAA_elementMRShaderGetNb(&op.scene, &material, kind, &n);
        return n;
    }
};

TEST_F(ExplosionShaderTest, LoadAttachesBothShadersOnceAndSetsTheLink) {
    loadExplosionShader(op);
    EXPECT_EQ(op.shaderLink, SHADER_LINK_OWN);
    EXPECT_EQ(shaders(SAA_SHADER_MATERIAL), 1);
    EXPECT_EQ(shaders(SAA_SHADER_VOLUME), 1);
    // Loading again replaces the shaders rather than adding to them.
    loadExplosionShader(op);
    EXPECT_EQ(shaders(SAA_SHADER_MATERIAL), 1);
    EXPECT_EQ(shaders(SAA_SHADER_VOLUME), 1);

    // Another shader of the library: link 2.
    std::snprintf(op.shaderFileName, kExplosionPathSize, "%s", "ZR_Sparks_shd.mat");
    loadExplosionShader(op);
    EXPECT_EQ(op.shaderLink, SHADER_LINK_OTHER);
    EXPECT_EQ(shaders(SAA_SHADER_MATERIAL), 1);
}

TEST_F(ExplosionShaderTest, LoadFailures) {
    std::snprintf(op.shaderFileName, kExplosionPathSize, "%s", "Nothing.mat");
    loadExplosionShader(op);
    EXPECT_EQ(op.shaderLink, SHADER_LINK_NONE);
    // A failed load puts its error text in the name field, so the name has to be set again before
    // the next attempt.
    EXPECT_STREQ(op.shaderFileName, kExplosionShaderNotFound);
    EXPECT_EQ(session.countStatus("Can't load Nothing.mat\n"), 1);
    // The volume shader's name is derived from the material shader's, so one bad name is reported
    // twice.
    EXPECT_EQ(session.countStatus("Can't load Nothing.vol\n"), 1);
    EXPECT_EQ(shaders(SAA_SHADER_MATERIAL), 0);

    std::snprintf(op.shaderFileName, kExplosionPathSize, "%s", kExplosionDefaultShader);
    op.shaderLibraryFolder[0] = '\0';
    loadExplosionShader(op);
    EXPECT_EQ(op.shaderLink, SHADER_LINK_NONE);
    EXPECT_STREQ(op.shaderFileName, kExplosionLibraryNotFound);
    EXPECT_EQ(session.countStatus("Can't find database \n"), 1);

    std::snprintf(op.shaderLibraryFolder, kExplosionPathSize, "%s%cmissing%cMATERIAL_SHADERS",
                  ZR_FAKE_SHADER_LIBRARY, kZRPathSeparator, kZRPathSeparator);
    std::snprintf(op.shaderFileName, kExplosionPathSize, "%s", kExplosionDefaultShader);
    loadExplosionShader(op);
    EXPECT_EQ(op.shaderLink, SHADER_LINK_NONE);
    // The message names the parent folder, because the trailing MATERIAL_SHADERS is cut off to get
    // the database.
    EXPECT_EQ(session.countStatus(std::string("Can't load database ") + ZR_FAKE_SHADER_LIBRARY +
                                  kZRPathSeparator + "missing"),
              1);
}

TEST_F(ExplosionShaderTest, TwoMaterialsTouchNoShader) {
    SAA_Elem second{};
    // With the fixture's material the sphere now has two, and loading gives up with a message
    // instead of choosing one.
    ASSERT_EQ(SAA_materialCreate(&op.scene, &second), SAA_SUCCESS);
    ASSERT_EQ(SAA_modelRelationCreateMat(&op.scene, &op.shadingSphere, &second), SAA_SUCCESS);
    loadExplosionShader(op);
    EXPECT_EQ(session.countStatus("Too many materials associated to shading sphere \n"), 1);
    EXPECT_EQ(shaders(SAA_SHADER_MATERIAL), 0);
}

TEST_F(ExplosionShaderTest, ValuesTravelBothWaysAndGlobalIsTheOppositeOfLocal) {
    // No shader yet: the list cannot be had and nothing changes.
    op.shaderValue[0] = 0.9f;
    // 0.9 differs from the shader's default of 0.4, so a failed read that still wrote the slot
    // would be noticed.
    EXPECT_NE(readExplosionShaderValues(op), SAA_SUCCESS);
    EXPECT_EQ(op.shaderValue[0], 0.9f);

    loadExplosionShader(op);
    ASSERT_EQ(readExplosionShaderValues(op), SAA_SUCCESS);
    // The shader's declared defaults.
    EXPECT_FLOAT_EQ(op.shaderValue[0], 0.4f);   // sparks_emitcol.r
    EXPECT_FLOAT_EQ(op.shaderValue[15], 0.1f);  // flame_emitcol.b
    EXPECT_FLOAT_EQ(op.shaderValue[11], 1.0f);  // smoke_density
    EXPECT_EQ(op.shaderInt[0], 32);
    EXPECT_EQ(op.SHADER_PHASES_ID, (PerKind<int32_t>{0, 1, 2}));
    EXPECT_EQ(op.COORD_SYSTEM, 1);

    // Each float gets its own value, so swapped slots would show. Slot 6 becomes 0.07 and slot 9
    // becomes 0.10, which come back below as the red and alpha of smoke_emitcol.
    for (int i = 0; i < kExplosionShaderFloats; ++i)
        op.shaderValue[i] = 0.01f * (i + 1);
    op.shaderInt = {7, 8, 9};
    op.SHADER_EMITRGB = {1, 0, 1};
    op.SHADER_EMITALPH = {0, 1, 0};
    op.SHADER_PHASES_ID = {2, 0, 1};
    op.COORD_SYSTEM = 0;
    ASSERT_EQ(writeExplosionShaderValues(op), SAA_SUCCESS);

    SAA_CusvalList list = 0;
    ASSERT_EQ(SAA_elementGetCustomValueList(&op.scene, &op.materialShader, &list), SAA_SUCCESS);
    // 5 is neither state, so a call that reports success without writing would fail the checks.
    SAA_Boolean local = 5, global = 5;
    ASSERT_EQ(SAA_cusvalGetStateValue(&op.scene, list, "local", &local), SAA_SUCCESS);
    ASSERT_EQ(SAA_cusvalGetStateValue(&op.scene, list, "global", &global), SAA_SUCCESS);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(global, 1);
    SAA_Color c{};
    ASSERT_EQ(SAA_cusvalGetColorValue(&op.scene, list, "smoke_emitcol", &c), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(c.r, 0.07f);
    EXPECT_FLOAT_EQ(c.a, 0.10f);

    // This operator shares only the scene and the shader with op, so matching values must have
    // passed through the shader. Its COORD_SYSTEM starts at 1 to prove that the 0 was read.
    CExplosionOperator back;
    back.scene = op.scene;
    back.materialShader = op.materialShader;
    back.COORD_SYSTEM = 1;
    ASSERT_EQ(readExplosionShaderValues(back), SAA_SUCCESS);
    EXPECT_EQ(back.shaderValue, op.shaderValue);
    EXPECT_EQ(back.shaderInt, op.shaderInt);
    EXPECT_EQ(back.SHADER_EMITRGB, op.SHADER_EMITRGB);
    EXPECT_EQ(back.SHADER_EMITALPH, op.SHADER_EMITALPH);
    EXPECT_EQ(back.SHADER_PHASES_ID, op.SHADER_PHASES_ID);
    EXPECT_EQ(back.COORD_SYSTEM, 0);

    op.COORD_SYSTEM = 1;
    ASSERT_EQ(writeExplosionShaderValues(op), SAA_SUCCESS);
    // The list fetched before this second write still shows the new state.
    ASSERT_EQ(SAA_cusvalGetStateValue(&op.scene, list, "global", &global), SAA_SUCCESS);
    EXPECT_EQ(global, 0);
}

}  // namespace
