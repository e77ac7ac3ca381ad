/*
 * Element-wise arithmetic and reductions on float vectors. The binary operators fill a new owning
 * vector, while the compound ones write through their left operand, so a view changes the storage
 * it views. Operations on two vectors first pass one shared length check, since element access
 * itself is unchecked.
 */
#include "sparse/mv_vector.h"

#include <cmath>

namespace {

// Also reported by operator+=, so a message naming operator+ can come from either.
const char* const kPlusText =
    "Incompatible vector lengths in +. File: mvblasf  routine: MV_Vector_float operator+  ";
const char* const kMinusText =
    "Incompatible vector lengths in -. File: mvblasf  routine: MV_Vector_float operator-  ";
const char* const kDotText = "Incompatible dimensions in dot(). File: mvblasf  routine: dot()";

// The text already holds both message and location, so it goes in as the location with a null
// message.
void requireSameLength(const MV_Vector_float& x, const MV_Vector_float& y, const char* text) {
    if (x.size() != y.size())
        zr_sparse_detail::raiseGeneric(nullptr, text);
}

}  // namespace

MV_Vector_float operator*(const float& a, const MV_Vector_float& x) {
    const unsigned n = x.size();
    // The new elements start uninitialised; the loop must write each one.
    MV_Vector_float result(n);
    for (unsigned i = 0; i < n; ++i)
        result[i] = x[i] * a;
    return result;
}

MV_Vector_float operator+(const MV_Vector_float& x, const MV_Vector_float& y) {
    requireSameLength(x, y, kPlusText);
    const unsigned n = x.size();
    MV_Vector_float result(n);
    for (unsigned i = 0; i < n; ++i)
        result[i] = x[i] + y[i];
    return result;
}

MV_Vector_float operator-(const MV_Vector_float& x, const MV_Vector_float& y) {
    requireSameLength(x, y, kMinusText);
    const unsigned n = x.size();
    MV_Vector_float result(n);
    for (unsigned i = 0; i < n; ++i)
        result[i] = x[i] - y[i];
    return result;
}

MV_Vector_float& operator+=(MV_Vector_float& x, const MV_Vector_float& y) {
    requireSameLength(x, y, kPlusText);
    const unsigned n = x.size();
    for (unsigned i = 0; i < n; ++i)
        x[i] += y[i];
    return x;
}

MV_Vector_float& operator-=(MV_Vector_float& x, const MV_Vector_float& y) {
    requireSameLength(x, y, kMinusText);
    const unsigned n = x.size();
    for (unsigned i = 0; i < n; ++i)
        x[i] -= y[i];
    return x;
}

float dot(const MV_Vector_float& x, const MV_Vector_float& y) {
    requireSameLength(x, y, kDotText);
    const unsigned n = x.size();
    const float* a = x.begin();
    const float* b = y.begin();
    // Empty vectors give 0. The order of additions affects the result: terms 1e8, 1, -1e8 sum to 0
    // in float, but 1e8, -1e8, 1 to 1.
    float sum = 0.0f;
    for (unsigned i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

float norm(const MV_Vector_float& x) {
    const float d = dot(x, x);
    return static_cast<float>(std::sqrt(static_cast<double>(d)));
}
