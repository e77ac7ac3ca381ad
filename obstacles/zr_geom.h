// Small vector and matrix helpers shared by the collision shapes and the model geometry.
#pragma once

#include <cmath>

#include "framework/zr_vector.h"

// A 4x4 float matrix in the host's row-vector convention: p' = (x, y, z, 1) times the matrix,
// translation in the last row. Same type as the host's SAA_Matrix.
using Matrix4 = float[4][4];

inline float dot3(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline float lengthSquared3(const CVector3& a) {
    return dot3(a, a);
}

inline bool isFinite3(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The point times the matrix, single precision.
inline CVector3 transformPoint(const CVector3& p, const Matrix4& m) {
    return CVector3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                    p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                    p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

inline void setIdentity(Matrix4& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
}
