/*
 * Checks a vector of three floats: its memory layout, arithmetic, cross product, length and
 * normalising. Inputs are mostly small whole numbers whose results a float holds exactly, so
 * components are compared without tolerance.
 */
#include "framework/zr_vector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <type_traits>

namespace {

void expectVec(const CVector3& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// Checked while compiling: a change that adds a member, padding or a non-trivial constructor stops
// the build.
TEST(CVector3, LayoutIsThreePackedFloats) {
    static_assert(sizeof(CVector3) == 3 * sizeof(float));
    static_assert(std::is_trivially_copyable_v<CVector3>);
    static_assert(std::is_trivially_default_constructible_v<CVector3>);
    static_assert(std::is_standard_layout_v<CVector3>);
}

TEST(CVector3, ArithmeticIsComponentWise) {
    CVector3 a(1, 2, 3), b(4, -5, 6);
    expectVec(a + b, 5, -3, 9);
    expectVec(a - b, -3, 7, -3);
    expectVec(2.0f * a, 2, 4, 6);
    expectVec(a * 2.0f, 2, 4, 6);
    expectVec(b / 2.0f, 2, -2.5f, 3);
    CVector3 c = a;
    expectVec(c += b, 5, -3, 9);
    expectVec(c -= b, 1, 2, 3);
    expectVec(c *= 3.0f, 3, 6, 9);
    // Each step undoes an earlier one, so c equals a again for the comparison below.
    expectVec(c /= 3.0f, 1, 2, 3);
    EXPECT_FALSE(c != a);
    c.z = 3.5f;
    EXPECT_TRUE(c != a);
    c.set(7, 8, 9);
    expectVec(c, 7, 8, 9);
    expectVec(c.clear(), 0, 0, 0);
    c.set(1, 1, 1);
    c.setZero();
    expectVec(c, 0, 0, 0);
}

TEST(CVector3, CrossFollowsRightHandRule) {
    expectVec(CVector3(1, 0, 0).cross(CVector3(0, 1, 0)), 0, 0, 1);
    expectVec(CVector3(0, 1, 0).cross(CVector3(1, 0, 0)), 0, 0, -1);
    // 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    expectVec(CVector3(1, 2, 3).cross(CVector3(4, 5, 6)), -3, 6, -3);
}

TEST(CVector3, LengthIsTakenInDouble) {
    EXPECT_EQ(CVector3(3, 4, 12).length(), 13.0f);
    // The square of 1e20 overflows a float; in double it does not.
    EXPECT_FLOAT_EQ(CVector3(1e20f, 0, 0).length(), 1e20f);
    // The squares, about 1e-59, would become 0 in a float.
    EXPECT_FLOAT_EQ(CVector3(3e-30f, 4e-30f, 0).length(), 5e-30f);
}

TEST(CVector3, NormalizeLeavesShortVectorsUnchanged) {
    CVector3 v(3, 0, 4);
    v.normalize(1e-6f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    CVector3 shortOne(0.3f, 0, 0.4f);  // length 0.5 (rounded), not above eps 0.5
    // The limit equals the length itself, so normalising needs a length strictly greater than it.
    shortOne.normalize(shortOne.length());
    expectVec(shortOne, 0.3f, 0, 0.4f);

    CVector3 zero(0, 0, 0);
    // Even with a limit of 0 the strict test stops a division by zero.
    zero.normalize(0.0f);
    expectVec(zero, 0, 0, 0);
}

}  // namespace
