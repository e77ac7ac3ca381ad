// CVector3: the 3-float value type of positions, velocities, forces and directions.
#pragma once

#include <cmath>

class CVector3 {
public:
    float x, y, z;

    // Left unset so that large particle arrays cost nothing to create.
    CVector3() = default;
    CVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    ~CVector3() = default;
    CVector3(const CVector3&) = default;
    CVector3& operator=(const CVector3&) = default;

    void set(float ax, float ay, float az) {
        x = ax;
        y = ay;
        z = az;
    }
    CVector3& clear() {
        x = y = z = 0.0f;
        return *this;
    }
    void setZero() { x = y = z = 0.0f; }

    // Sum and root in double, so that large components do not overflow the square.
    float length() const {
        double dx = x, dy = y, dz = z;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // Vectors not longer than eps are left as they are (no division by a tiny length).
    void normalize(float eps) {
        float len = length();
        if (std::fabs(len) > eps) {
            x /= len;
            y /= len;
            z /= len;
        }
    }

    CVector3& operator+=(const CVector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    CVector3& operator-=(const CVector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    CVector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    CVector3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    bool operator!=(const CVector3& o) const { return x != o.x || y != o.y || z != o.z; }
    CVector3 operator-(const CVector3& o) const { return CVector3(x - o.x, y - o.y, z - o.z); }
    CVector3 operator+(const CVector3& o) const { return CVector3(x + o.x, y + o.y, z + o.z); }
    CVector3 cross(const CVector3& o) const {
        return CVector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
};

inline CVector3 operator*(float s, const CVector3& v) {
    return CVector3(v.x * s, v.y * s, v.z * s);
}
inline CVector3 operator*(const CVector3& v, float s) {
    return CVector3(v.x * s, v.y * s, v.z * s);
}
inline CVector3 operator/(const CVector3& v, float s) {
    return CVector3(v.x / s, v.y / s, v.z / s);
}
