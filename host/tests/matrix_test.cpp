/*
 * Checks the SAA matrix calls against values worked out by hand and against each other. Elements
 * are built through the session's setters and read back through the SAA calls, which ties the
 * channels, the composed global matrix and the decomposed values together. Matrices act on row
 * vectors, so translation sits in row 3 and a chain of transformations reads left to right, from
 * child to parent. Computed values are compared within a tolerance, while matrices that must agree
 * in every bit go through memcmp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "saa.h"
#include "zrhost/session.h"

namespace {

using M4 = float[4][4];

// The wanted values run row by row: element 13 is m[3][1], the y translation. want must hold at
// least 16 entries, since the index is not checked.
void expectNear(const M4 m, const std::vector<float>& want, float tol = 1e-6f) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i / 4][i % 4], want[i], tol) << "element " << i;
}

// p' = p M for a point.
std::vector<double> apply(const M4 m, double x, double y, double z) {
    // The point has an implied w of 1, so row 3 is added whole. The fourth column is left out,
    // which is right only for affine matrices.
    return {x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0],
            x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
            x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]};
}

class Matrices : public ::testing::Test {
protected:
    zrhost::Session session;
    // Initialised from session, so it must stay declared after it: members are built in
    // declaration order. GoogleTest makes a new fixture for each test, so no elements carry over
    // between tests.
    SAA_Scene scene = session.scene();

    // A failed ASSERT leaves only this helper, so the test itself goes on with whatever m holds.
    void global(const SAA_Elem& e, M4 m) {
        ASSERT_EQ(SAA_modelGetMatrix(&scene, &e, SAA_GLOBAL, m), SAA_SUCCESS);
    }
};

// Rotations of a quarter turn about each axis, by hand in the row-vector convention.
TEST_F(Matrices, QuarterTurnsAboutEachAxis) {
    struct Case {
        float rx, ry, rz;
        std::vector<float> want;
    } cases[] = {
        {90, 0, 0, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},    // y -> z
        {0, 90, 0, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},    // x -> -z
        {0, 0, 90, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},    // x -> y
        {90, 90, 0, {0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1}},  // X first, then Y
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rx << " " << c.ry << " " << c.rz);
        M4 m;
        ASSERT_EQ(SAA_matrixCreateXYZRotation(c.rx, c.ry, c.rz, m), SAA_SUCCESS);
        expectNear(m, c.want);
        // The same angles now go through an element's channels, which must give the same matrix as
        // the bare rotation call.
        const SAA_Elem e = session.createNull("r");
        session.setRotation(e, c.rx, c.ry, c.rz);
        M4 g;
        global(e, g);
        expectNear(g, c.want);
    }
}

// Row 0 is the x axis scaled by 2 and turned onto +y, (0, 2, 0); row 1 is y scaled by 3 and turned
// onto -x, (-3, 0, 0). Rotating before scaling would swap the 2 and the 3. Translation comes last,
// so it stays 5, 6, 7.
TEST_F(Matrices, ScaledRotatedTranslatedIsSRT) {
    const SAA_Elem e = session.createNull("m");
    session.setScaling(e, 2, 3, 4);
    session.setRotation(e, 0, 0, 90);
    session.setTranslation(e, 5, 6, 7);
    M4 m;
    global(e, m);
    expectNear(m, {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
    M4 local;
    ASSERT_EQ(SAA_modelGetMatrix(&scene, &e, SAA_LOCAL, local), SAA_SUCCESS);
    // Without a parent, local and global must agree bit for bit.
    EXPECT_EQ(std::memcmp(local, m, sizeof(m)), 0);
}

TEST_F(Matrices, ChildGlobalIsLocalTimesParentGlobal) {
    const SAA_Elem parent = session.createNull("parent");
    session.setTranslation(parent, 10, 0, 0);
    session.setRotation(parent, 0, 0, 90);
    session.setScaling(parent, 2, 2, 2);
    const SAA_Elem child = session.createNull("child");
    session.setParent(child, parent);
    session.setTranslation(child, 1, 0, 0);
    session.setScaling(child, 1, 3, 1);

    M4 g;
    global(child, g);
    // The child's origin: (1, 0, 0) scaled by 2, turned onto +y, moved by 10 on x.
    expectNear(g, {0, 2, 0, 0, -6, 0, 0, 0, 0, 0, 2, 0, 10, 2, 0, 1}, 1e-5f);
    float x, y, z;
    ASSERT_EQ(SAA_modelGetTranslation(&scene, &child, SAA_GLOBAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_NEAR(x, 10, 1e-5);
    EXPECT_NEAR(y, 2, 1e-5);
    // The scales multiply along the chain, so y is 3 * 2 = 6. The parent scales uniformly, so its
    // rotation brings no shear into the decomposition.
    ASSERT_EQ(SAA_modelGetScaling(&scene, &child, SAA_GLOBAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_NEAR(x, 2, 1e-5);
    EXPECT_NEAR(y, 6, 1e-5);
    EXPECT_NEAR(z, 2, 1e-5);
    ASSERT_EQ(SAA_modelGetRotation(&scene, &child, SAA_GLOBAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_NEAR(z, 90, 1e-4);
    ASSERT_EQ(SAA_modelGetTranslation(&scene, &child, SAA_LOCAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_EQ(x, 1.0f);

    // Setting a global value solves the local channel against the parent.
    ASSERT_EQ(SAA_modelSetTranslation(&scene, &child, SAA_GLOBAL, 1, 1, 10, 4, 0), SAA_SUCCESS);
    ASSERT_EQ(SAA_modelGetTranslation(&scene, &child, SAA_LOCAL, &x, &y, &z), SAA_SUCCESS);
    EXPECT_NEAR(x, 2, 1e-5);
    EXPECT_NEAR(y, 0, 1e-5);

    // World vertices go through the same matrix.
    const SAA_Elem mesh = session.createMesh("pt", {{0, 1, 0, 0}}, {{0}});
    session.setParent(mesh, parent);
    SAA_DVector v;
    // Local (0, 1, 0) doubles to (0, 2, 0), turns to (-2, 0, 0) and moves by 10 to x = 8.
    ASSERT_EQ(SAA_modelGetVertices(&scene, &mesh, SAA_VERTEX_WORLD, 0, 1, &v), SAA_SUCCESS);
    EXPECT_NEAR(v.x, 8, 1e-5);
    EXPECT_NEAR(v.y, 0, 1e-5);
    ASSERT_EQ(SAA_modelGetVertices(&scene, &mesh, SAA_VERTEX_LOCAL, 0, 1, &v), SAA_SUCCESS);
    EXPECT_EQ(v.y, 1.0);
}

// Obstacles compare matrices of two times with all 16 floats: a model at rest must give the
// same bits, and the bits that the transformation call gives for its channels.
TEST_F(Matrices, BitIdenticalAtRest) {
    const SAA_Elem e = session.createNull("rest");
    session.setScaling(e, 1.25f, 0.5f, 3.0f);
    session.setRotation(e, 33.3f, -12.7f, 71.9f);
    session.setTranslation(e, 0.1f, -2.2f, 7.7f);
    M4 a, b, d, made;
    global(e, a);
    global(e, b);
    ASSERT_EQ(SAA_modelGetDeformationMatrix(&scene, &e, d), SAA_SUCCESS);
    SAA_Vector s, r, t;
    // The element has no parent, so the global reads return its own channels.
    ASSERT_EQ(SAA_modelGetScaling(&scene, &e, SAA_GLOBAL, &s.x, &s.y, &s.z), SAA_SUCCESS);
    ASSERT_EQ(SAA_modelGetRotation(&scene, &e, SAA_GLOBAL, &r.x, &r.y, &r.z), SAA_SUCCESS);
    ASSERT_EQ(SAA_modelGetTranslation(&scene, &e, SAA_GLOBAL, &t.x, &t.y, &t.z), SAA_SUCCESS);
    ASSERT_EQ(SAA_matrixCreateTransformations(&s, &r, &t, made), SAA_SUCCESS);
    EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
    EXPECT_EQ(std::memcmp(a, d, sizeof(a)), 0);
    EXPECT_EQ(std::memcmp(a, made, sizeof(a)), 0);
}

TEST_F(Matrices, InvertMultiplyAndCompare) {
    M4 m, inv, product, id;
    const SAA_Vector s{2, 0.5f, 4}, r{10, 20, 30}, t{1, 2, 3};
    ASSERT_EQ(SAA_matrixCreateTransformations(&s, &r, &t, m), SAA_SUCCESS);
    ASSERT_EQ(SAA_matrixInvert(m, inv), SAA_SUCCESS);
    ASSERT_EQ(SAA_matrixMultiply(m, inv, product), SAA_SUCCESS);
    ASSERT_EQ(SAA_matrixCreateXYZRotation(0, 0, 0, id), SAA_SUCCESS);
    SAA_Boolean equal = 0;
    ASSERT_EQ(SAA_matrixIsEqual(product, id, 0.0001f, &equal), SAA_SUCCESS);
    EXPECT_TRUE(equal);
    // The shift is ten times the tolerance, so the comparison has to turn false; equal still holds
    // true from the call before.
    product[3][0] += 0.001f;
    ASSERT_EQ(SAA_matrixIsEqual(product, id, 0.0001f, &equal), SAA_SUCCESS);
    EXPECT_FALSE(equal);

    // A zero scale on y flattens space, so the matrix has no inverse and the call must report
    // that.
    const SAA_Vector flat{1, 0, 1};
    ASSERT_EQ(SAA_matrixCreateTransformations(&flat, &r, &t, m), SAA_SUCCESS);
    EXPECT_EQ(SAA_matrixInvert(m, inv), SAA_FAILURE);
}

TEST_F(Matrices, AxisRotationAndAlignment) {
    M4 a, b;
    // The axis has length 5 on purpose: only its direction may count, so the result equals a plain
    // quarter turn about z.
    const SAA_Vector z{0, 0, 5};
    ASSERT_EQ(SAA_matrixCreateAxisRotation(&z, 90, a), SAA_SUCCESS);
    ASSERT_EQ(SAA_matrixCreateXYZRotation(0, 0, 90, b), SAA_SUCCESS);
    expectNear(a, std::vector<float>(&b[0][0], &b[0][0] + 16));
    const SAA_Vector zero{0, 0, 0};
    EXPECT_EQ(SAA_matrixCreateAxisRotation(&zero, 90, a), SAA_FAILURE);

    // The alignment turns the direction onto +Y.
    for (const SAA_Vector& d :
         {SAA_Vector{1, 2, 3}, SAA_Vector{0, -1, 0}, SAA_Vector{0, 4, 0}, SAA_Vector{-1, 0, 0}}) {
        // The length must survive as well: (1, 2, 3) has to land on (0, 3.742, 0). For (0, -1, 0)
        // the cross product with Y vanishes, so that half turn has no unique axis.
        M4 m;
        ASSERT_EQ(SAA_matrixAlignWithYAxis(&d, m), SAA_SUCCESS);
        const double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
        const auto p = apply(m, d.x, d.y, d.z);
        EXPECT_NEAR(p[0], 0, 1e-5);
        EXPECT_NEAR(p[1], len, 1e-5);
        EXPECT_NEAR(p[2], 0, 1e-5);
    }
    M4 m;
    // Unlike the axis rotation, a zero direction succeeds here and gives the identity, checked
    // with no tolerance.
    ASSERT_EQ(SAA_matrixAlignWithYAxis(&zero, m), SAA_SUCCESS);
    expectNear(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
}

}  // namespace
