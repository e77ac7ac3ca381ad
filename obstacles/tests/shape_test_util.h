// Matrices and small checks shared by the shape tests.
#pragma once

#include <cmath>

#include "framework/zr_vector.h"
#include "obstacles/zr_geom.h"

namespace shapetest {

// Scaling, then rotations about x, y and z (degrees), then translation, in the row-vector
// convention (a point times the matrix).
inline void makeTransform(Matrix4& m, const CVector3& s, const CVector3& degrees,
                          const CVector3& t) {
    const double k = 3.14159265358979323846 / 180.0;
    double cx = std::cos(degrees.x * k), sx = std::sin(degrees.x * k);
    double cy = std::cos(degrees.y * k), sy = std::sin(degrees.y * k);
    double cz = std::cos(degrees.z * k), sz = std::sin(degrees.z * k);
    double rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    double ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    double rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    double a[3][3], r[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            a[i][j] = rx[i][0] * ry[0][j] + rx[i][1] * ry[1][j] + rx[i][2] * ry[2][j];
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = a[i][0] * rz[0][j] + a[i][1] * rz[1][j] + a[i][2] * rz[2][j];
        }
    }
    const double scale[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] = static_cast<float>(scale[i] * r[i][j]);
        }
        m[i][3] = 0.0f;
    }
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    m[3][3] = 1.0f;
}

inline float distance(const CVector3& a, const CVector3& b) {
    return (a - b).length();
}

// A small deterministic generator for the random-point tables.
struct Lcg {
    uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
    float range(float lo, float hi) { return lo + (hi - lo) * next(); }
};

}  // namespace shapetest
