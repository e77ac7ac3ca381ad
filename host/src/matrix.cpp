/*
 * Builds, combines, inverts and takes apart 4x4 transforms that act on row vectors. Angles enter
 * and leave in degrees, while products and trigonometry run in double precision and are narrowed
 * to float at the end. Composing and decomposing are two directions of one layout: both rest on
 * the entries that rotationRows lays out, so a change of sign or order there must be mirrored in
 * decompose. Results go into arrays the caller owns, and nothing is kept between calls.
 */
#include "host/src/matrix.h"

#include <cmath>
#include <cstring>

namespace zrhost {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;

// Rx Ry Rz in row-vector form, in double precision.
void rotationRows(double rx, double ry, double rz, double r[3][3]) {
    const double cx = std::cos(rx * kDegToRad), sx = std::sin(rx * kDegToRad);
    const double cy = std::cos(ry * kDegToRad), sy = std::sin(ry * kDegToRad);
    const double cz = std::cos(rz * kDegToRad), sz = std::sin(rz * kDegToRad);
    // Row i is where axis i lands: with rz = 90 and the other angles 0, row 0 is about (0, 1, 0),
    // so X turns onto Y.
    r[0][0] = cy * cz;
    r[0][1] = cy * sz;
    r[0][2] = -sy;
    r[1][0] = sx * sy * cz - cx * sz;
    r[1][1] = sx * sy * sz + cx * cz;
    r[1][2] = sx * cy;
    r[2][0] = cx * sy * cz + sx * sz;
    r[2][1] = cx * sy * sz - sx * cz;
    r[2][2] = cx * cy;
}

}  // namespace

void identity(Mat4 m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = i == j ? 1.0f : 0.0f;
}

void composeTransform(const float scaling[3], const float rotation[3], const float translation[3],
                      Mat4 m) {
    double r[3][3];
    rotationRows(rotation[0], rotation[1], rotation[2], r);
    // Scaling comes before rotation, so each factor multiplies a whole row: scaling (2, 1, 1) with
    // rz = 90 gives a first row of about (0, 2, 0).
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i][j] = static_cast<float>(scaling[i] * r[i][j]);
        m[i][3] = 0.0f;
    }
    m[3][0] = translation[0];
    m[3][1] = translation[1];
    m[3][2] = translation[2];
    m[3][3] = 1.0f;
}

void rotationXYZ(float rx, float ry, float rz, Mat4 m) {
    const float s[3] = {1.0f, 1.0f, 1.0f};
    const float r[3] = {rx, ry, rz};
    const float t[3] = {0.0f, 0.0f, 0.0f};
    composeTransform(s, r, t, m);
}

// With row vectors the product applies a first and b second.
void multiply(const Mat4 a, const Mat4 b, Mat4 out) {
    // Writing straight into out would overwrite entries that later rows still read when out is one
    // of the inputs.
    float result[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<double>(a[i][k]) * b[k][j];
            result[i][j] = static_cast<float>(sum);
        }
    }
    std::memcpy(out, result, sizeof(result));
}

// Reduces the 4x8 block [m | I] until its left half is the identity, which leaves the inverse in
// the right half. out is written only on success, and it may be m itself because m is copied
// first.
bool invert(const Mat4 m, Mat4 out) {
    double a[4][8];
    double largest = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
            largest = std::fmax(largest, std::fabs(a[i][j]));
        }
    }
    // An all-zero matrix fails the first test and an infinite entry the second.
    if (!(largest > 0.0) || !std::isfinite(largest))
        return false;
    // Gauss-Jordan with partial pivoting; a pivot this small relative to the matrix means
    // the rows are dependent.
    const double tiny = largest * 1e-12;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        if (std::fabs(a[pivot][col]) <= tiny)
            return false;
        if (pivot != col)
            for (int j = 0; j < 8; ++j)
                std::swap(a[pivot][j], a[col][j]);
        // The pivot is copied because the loop overwrites a[col][col] with 1 on its way.
        const double p = a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] /= p;
        // Clearing the column above as well as below the pivot makes a back-substitution pass
        // unnecessary.
        for (int row = 0; row < 4; ++row) {
            if (row == col || a[row][col] == 0.0)
                continue;
            const double f = a[row][col];
            for (int j = 0; j < 8; ++j)
                a[row][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = static_cast<float>(a[i][j + 4]);
    return true;
}

// The tolerance is an absolute difference per entry. The negated test makes a NaN on either side
// count as unequal.
bool nearlyEqual(const Mat4 a, const Mat4 b, float tolerance) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a[i][j] - b[i][j]) <= tolerance))
                return false;
    return true;
}

// The axis may have any non-zero length, since it is normalised here; on false m is left
// untouched.
bool axisRotation(const float axis[3], float angleDegrees, Mat4 m) {
    const double len =
        std::sqrt(static_cast<double>(axis[0]) * axis[0] + static_cast<double>(axis[1]) * axis[1] +
                  static_cast<double>(axis[2]) * axis[2]);
    if (!(len > 0.0))
        return false;
    const double k[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
    const double c = std::cos(angleDegrees * kDegToRad), s = std::sin(angleDegrees * kDegToRad);
    const double t = 1.0 - c;
    // Column form c I + s [k]x + t k k^T, stored transposed for row vectors.
    const double col[3][3] = {
        {c + t * k[0] * k[0], t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1]},
        {t * k[1] * k[0] + s * k[2], c + t * k[1] * k[1], t * k[1] * k[2] - s * k[0]},
        {t * k[2] * k[0] - s * k[1], t * k[2] * k[1] + s * k[0], c + t * k[2] * k[2]}};
    identity(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = static_cast<float>(col[j][i]);
    return true;
}

// Makes the rotation that carries direction onto +Y. Direction (1, 0, 0) gives the axis (0, 0, 1)
// and 90 degrees; a zero direction leaves the identity.
void alignWithYAxis(const float direction[3], Mat4 m) {
    identity(m);
    const double len = std::sqrt(static_cast<double>(direction[0]) * direction[0] +
                                 static_cast<double>(direction[1]) * direction[1] +
                                 static_cast<double>(direction[2]) * direction[2]);
    if (!(len > 0.0))
        return;
    const double d[3] = {direction[0] / len, direction[1] / len, direction[2] / len};
    // Axis d x Y turns d onto Y by the angle between them.
    const double axis[3] = {-d[2], 0.0, d[0]};
    const double sinA = std::sqrt(axis[0] * axis[0] + axis[2] * axis[2]);
    const double cosA = d[1];
    // Parallel to Y the cross product vanishes and cannot be divided by sinA, so the two cases are
    // settled by the sign of cosA.
    if (sinA < 1e-12) {
        if (cosA > 0.0)
            return;
        m[1][1] = -1.0f;  // straight down: half a turn about X
        m[2][2] = -1.0f;
        return;
    }
    const float axisF[3] = {static_cast<float>(axis[0] / sinA), 0.0f,
                            static_cast<float>(axis[2] / sinA)};
    axisRotation(axisF, static_cast<float>(std::atan2(sinA, cosA) * kRadToDeg), m);
}

void decompose(const Mat4 m, float scaling[3], float rotation[3], float translation[3]) {
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        const double len = std::sqrt(static_cast<double>(m[i][0]) * m[i][0] +
                                     static_cast<double>(m[i][1]) * m[i][1] +
                                     static_cast<double>(m[i][2]) * m[i][2]);
        scaling[i] = static_cast<float>(len);
        // A zero-length row has no direction, so the matching identity row stands in and the
        // division by zero is avoided.
        for (int j = 0; j < 3; ++j)
            r[i][j] = len > 0.0 ? m[i][j] / len : (i == j ? 1.0 : 0.0);
        translation[i] = m[3][i];
    }
    // Inverse of rotationRows: r[0][2] = -sin(ry).
    const double sy = std::fmax(-1.0, std::fmin(1.0, -r[0][2]));
    double rx, ry, rz;
    // Within about 0.003 degrees of +-90 the cosine of ry is too small for the other two angles to
    // be read apart.
    if (std::fabs(sy) < 1.0 - 1e-9) {
        ry = std::asin(sy);
        // Both arguments carry the factor cos(ry), which is positive here because asin stays
        // within +-90 degrees, so it cancels.
        rx = std::atan2(r[1][2], r[2][2]);
        rz = std::atan2(r[0][1], r[0][0]);
    } else {
        // Gimbal lock: only rx - rz (or rx + rz) is defined; put it all in rx.
        ry = sy > 0.0 ? kPi / 2 : -kPi / 2;
        rz = 0.0;
        rx = std::atan2(-r[2][1], r[1][1]);
    }
    rotation[0] = static_cast<float>(rx * kRadToDeg);
    rotation[1] = static_cast<float>(ry * kRadToDeg);
    rotation[2] = static_cast<float>(rz * kRadToDeg);
}

}  // namespace zrhost
