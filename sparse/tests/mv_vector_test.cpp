/*
 * Pins down how the float and int vectors own, resize, assign and combine their elements. The
 * tests build small vectors from literal arrays, act on them, then compare whole contents through
 * elements() or the underlying array directly. Owners and views are checked separately, because an
 * owner may change its storage while a view has to stay on the array it was given. Refused
 * operations go through raises with the code and exact text expected, so rewording a message
 * breaks these tests. No state passes from one test to another.
 */
#include "sparse/mv_vector.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sparse_test_support.h"

namespace {

// Copies the range out so that one comparison covers both length and values. An empty vector may
// have a null begin(), which still gives a valid empty range.
std::vector<float> elements(const MV_Vector_float& v) {
    return std::vector<float>(v.begin(), v.begin() + v.size());
}

TEST(MVVector, ConstructorsOwnTheirElements) {
    MV_Vector_float empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(empty.isView());

    MV_Vector_float filled(3, 2.5f);
    EXPECT_EQ(elements(filled), (std::vector<float>{2.5f, 2.5f, 2.5f}));

    float source[3] = {1.0f, 2.0f, 3.0f};
    MV_Vector_float copied(source, 3);
    // Changed after construction: a vector that had kept the pointer would now read 9 in its first
    // element.
    source[0] = 9.0f;
    EXPECT_EQ(elements(copied), (std::vector<float>{1.0f, 2.0f, 3.0f}));

    // A copy of a view owns new storage.
    MV_Vector_float view = makeVectorView(source, 3);
    EXPECT_TRUE(view.isView());
    MV_Vector_float copy(view);
    EXPECT_FALSE(copy.isView());
    // Written through the copy only, so source[1] still being 2 proves the storage is separate.
    copy(1) = -1.0f;
    EXPECT_EQ(source[1], 2.0f);

    const int ints[2] = {4, 5};
    MV_Vector_int iv(ints, 2);
    EXPECT_EQ(iv(0), 4);
    EXPECT_EQ(iv(1), 5);
    MV_Vector_int zeros(0u, 7);
    EXPECT_EQ(zeros.size(), 0u);
}

// The view dies at the end of the inner block while the std::vector still owns the array. A view
// that released it would cause a second release later.
TEST(MVVector, DestroyingAViewLeavesTheStorage) {
    std::vector<float> storage{1.0f, 2.0f};
    { MV_Vector_float view = makeVectorView(storage.data(), 2); }
    EXPECT_EQ(storage, (std::vector<float>{1.0f, 2.0f}));
}

TEST(MVVector, NewsizeKeepsElementsOnlyAtTheSameLength) {
    MV_Vector_float v(3, 1.5f);
    float* before = v.begin();
    v.newsize(3);
    EXPECT_EQ(v.begin(), before);
    EXPECT_EQ(elements(v), (std::vector<float>{1.5f, 1.5f, 1.5f}));
    // Only the size is checked after a real change of length; callers can't count on the old
    // elements.
    v.newsize(5);
    EXPECT_EQ(v.size(), 5u);
    v.newsize(0);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.begin(), nullptr);
}

TEST(MVVector, ViewsRefuseResizingAndNonConformantAssignment) {
    float storage[4] = {0, 1, 2, 3};
    MV_Vector_float view = makeVectorView(storage, 4);
    EXPECT_TRUE(raises([&] { view.newsize(2); },
                       {1, nullptr,
                        "MV_Vector::newsize can't operator on references. File mvvf routine: "
                        "MV_Vector_float::newsize"}));
    MV_Vector_float other(3, 0.0f);
    EXPECT_TRUE(raises([&] { view = other; },
                       {1, nullptr,
                        "MV_VectorRef::operator=  non-conformant assignment. File mvvf "
                        "routine: MV_Vector_float::newsize"}));
    EXPECT_EQ(storage[0], 0.0f);

    int istorage[2] = {1, 2};
    MV_Vector_int iview = makeVectorView(istorage, 2);
    EXPECT_TRUE(raises([&] { iview.newsize(3); },
                       {1, nullptr,
                        "MV_Vector::newsize can't operator on references. File mvvi routine: "
                        "MV_Vector_int::newsize"}));
    MV_Vector_int ione(1u, 0);
    EXPECT_TRUE(raises([&] { iview = ione; },
                       {1, nullptr,
                        "MV_VectorRef::operator=  non-conformant assignment. File mvvi "
                        "routine: MV_Vector_int::operator="}));
}

TEST(MVVector, AssignmentIntoAnOwnerTakesTheSourceLength) {
    MV_Vector_float target(2, 0.0f);
    const float values[4] = {1, 2, 3, 4};
    target = MV_Vector_float(values, 4);
    EXPECT_EQ(elements(target), (std::vector<float>{1, 2, 3, 4}));
    // Self-assignment must not drop the elements before reading them.
    target = target;
    EXPECT_EQ(elements(target), (std::vector<float>{1, 2, 3, 4}));

    // A view onto the owner's own storage stays readable while the owner resizes.
    MV_Vector_float inner = makeVectorView(target.begin() + 1, 2);
    // The target shrinks from 4 to 2 elements while its source is its own elements 1 and 2.
    // Releasing or overwriting them before they are copied would lose the 2 and 3.
    target = inner;
    EXPECT_EQ(elements(target), (std::vector<float>{2, 3}));
}

// Copies between views of one array behave as memmove in every arrangement.
TEST(MVVector, ViewAssignmentHandlesOverlap) {
    // Offsets and length count elements of the ten-element array below; the furthest range ends at
    // 5 + 4 = 9.
    struct Case {
        int source;
        int target;
        int length;
    };
    const Case cases[] = {
        {0, 1, 4},  // target above the source, overlapping
        {5, 0, 4},  // source after the target, apart
        {1, 0, 4},  // target below the source, overlapping
        {0, 5, 4},  // source before the target, apart
        {2, 2, 4},  // the same range
    };
    for (const Case& c : cases) {
        std::vector<float> a(10);
        for (int i = 0; i < 10; ++i)
            a[i] = static_cast<float>(i);
        // Built in a second array, so overlap can't disturb it. For {0, 1, 4} it starts 0 0 1 2 3
        // 5, whereas a plain ascending copy in place would give 0 0 0 0 0 5. Comparing all ten
        // elements also catches writes outside the target.
        std::vector<float> expected = a;
        for (int i = 0; i < c.length; ++i)
            expected[c.target + i] = a[c.source + i];
        MV_Vector_float source = makeVectorView(a.data() + c.source, c.length);
        MV_Vector_float target = makeVectorView(a.data() + c.target, c.length);
        target = source;
        EXPECT_EQ(a, expected) << "source " << c.source << " target " << c.target;
    }
}

// The inputs are multiples of 0.25, so sums and products are exact in float and can be compared
// without a tolerance. Adding y and subtracting it again returns x for the same reason.
TEST(MVVector, ArithmeticIsElementWise) {
    const float xs[3] = {1.0f, -2.0f, 0.5f};
    const float ys[3] = {4.0f, 0.25f, -3.0f};
    MV_Vector_float x(xs, 3);
    MV_Vector_float y(ys, 3);
    EXPECT_EQ(elements(x + y), (std::vector<float>{5.0f, -1.75f, -2.5f}));
    EXPECT_EQ(elements(x - y), (std::vector<float>{-3.0f, -2.25f, 3.5f}));
    EXPECT_EQ(elements(2.0f * x), (std::vector<float>{2.0f, -4.0f, 1.0f}));
    MV_Vector_float z(x);
    z += y;
    EXPECT_EQ(elements(z), elements(x + y));
    z -= y;
    EXPECT_EQ(elements(z), elements(x));
    EXPECT_EQ(dot(x, y), 4.0f - 0.5f - 1.5f);
    const float ts[2] = {3.0f, 4.0f};
    EXPECT_EQ(norm(MV_Vector_float(ts, 2)), 5.0f);

    MV_Vector_float empty;
    EXPECT_EQ(dot(empty, empty), 0.0f);
    EXPECT_EQ(norm(empty), 0.0f);
    EXPECT_EQ((empty + empty).size(), 0u);
}

TEST(MVVector, DotAccumulatesInFloatInOrder) {
    // Exact sum 2, pairwise float sum 0; sequential float rounding loses the first 1.
    const float xs[4] = {1e8f, 1.0f, -1e8f, 1.0f};
    MV_Vector_float x(xs, 4);
    MV_Vector_float ones(4, 1.0f);
    // Floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8; subtracting 1e8 gives 0 and the
    // last 1 gives 1. A double accumulator would return 2 and fail here.
    EXPECT_EQ(dot(x, ones), 1.0f);
}

TEST(MVVector, MismatchedLengthsRaise) {
    MV_Vector_float three(3, 1.0f);
    MV_Vector_float four(4, 1.0f);
    const char* plus =
        "Incompatible vector lengths in +. File: mvblasf  routine: MV_Vector_float operator+  ";
    const char* minus =
        "Incompatible vector lengths in -. File: mvblasf  routine: MV_Vector_float operator-  ";
    const char* dotText = "Incompatible dimensions in dot(). File: mvblasf  routine: dot()";
    // std::function lets lambdas of different types share one table. They capture the vectors by
    // reference, so += and -= act on the same three that is checked at the end.
    struct Case {
        std::function<void()> run;
        const char* location;
    };
    const Case cases[] = {
        {[&] { three + four; }, plus},        {[&] { three += four; }, plus},
        {[&] { three - four; }, minus},       {[&] { three -= four; }, minus},
        {[&] { dot(three, four); }, dotText},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(raises(c.run, {1, nullptr, c.location}));
    // A refused operation has to leave its left operand's length and values as they were.
    EXPECT_EQ(elements(three), (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

}  // namespace
