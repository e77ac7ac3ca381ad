// Procedural meshes for the mesh shape and mesh obstacle tests and the mesh benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/zr_vector.h"
#include "obstacles/zr_geom.h"
#include "obstacles/zr_host_mesh.h"

namespace meshtest {

// A closed torus about the y axis: nu segments around the ring, nv around the tube,
// 2 nu nv triangles sharing nu nv vertices, outward facing. bump (0 for none) moves each
// vertex along the tube's normal by bump x a value in [-1, 1] drawn from seed.
inline HostMesh torus(float ringRadius, float tubeRadius, int nu, int nv, float bump = 0.0f,
                      uint32_t seed = 1) {
    HostMesh m;
    const double pi = 3.14159265358979323846;
    uint32_t state = seed;
    for (int i = 0; i < nu; ++i) {
        double u = 2 * pi * i / nu;
        for (int j = 0; j < nv; ++j) {
            double v = 2 * pi * j / nv;
            double r = tubeRadius;
            if (bump != 0.0f) {
                state = state * 1664525u + 1013904223u;
                r += bump * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
            }
            double w = ringRadius + r * std::cos(v);
            m.vertices.push_back({w * std::cos(u), r * std::sin(v), w * std::sin(u), 1.0});
        }
    }
    auto id = [nu, nv](int i, int j) { return ((i % nu) * nv) + (j % nv); };
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            m.indices.insert(m.indices.end(), {a, d, c, a, c, b});
        }
    }
    m.vertexCount = static_cast<int32_t>(m.vertices.size());
    m.triangleCount = static_cast<int32_t>(m.indices.size() / 3);
    m.polygonSizes.assign(m.triangleCount, 3);
    return m;
}

// A unit cube (0..1 on every axis) of 8 shared vertices and 12 outward-facing triangles.
inline HostMesh cube() {
    HostMesh m;
    for (int k = 0; k < 8; ++k) {
        m.vertices.push_back({double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1), 1.0});
    }
    // Faces -x, +x, -y, +y, -z, +z as two triangles each, counter-clockwise from outside.
    const int32_t idx[36] = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                             2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    m.indices.assign(idx, idx + 36);
    m.vertexCount = 8;
    m.triangleCount = 12;
    m.polygonSizes.assign(12, 3);
    return m;
}

// A flat square floor in the plane y = 0 from (0, 0, 0) to (size, 0, size), n x n quads.
inline HostMesh floor(float size, int n) {
    HostMesh m;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            m.vertices.push_back({size * i / n, 0.0, size * j / n, 1.0});
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            int a = i * (n + 1) + j, b = a + 1, c = a + n + 2, d = a + n + 1;
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    }
    m.vertexCount = static_cast<int32_t>(m.vertices.size());
    m.triangleCount = static_cast<int32_t>(m.indices.size() / 3);
    m.polygonSizes.assign(m.triangleCount, 3);
    return m;
}

// The mesh with every vertex multiplied by the matrix.
inline HostMesh transformed(const HostMesh& in, const Matrix4& mat) {
    HostMesh m = in;
    for (SAA_DVector& v : m.vertices) {
        CVector3 p = transformPoint(CVector3(float(v.x), float(v.y), float(v.z)), mat);
        v = {p.x, p.y, p.z, 1.0};
    }
    return m;
}

// Local axis-aligned bounds of the mesh's vertices.
inline void bounds(const HostMesh& m, CVector3& lo, CVector3& hi) {
    lo.set(1e30f, 1e30f, 1e30f);
    hi.set(-1e30f, -1e30f, -1e30f);
    for (const SAA_DVector& v : m.vertices) {
        lo.set(std::fmin(lo.x, float(v.x)), std::fmin(lo.y, float(v.y)),
               std::fmin(lo.z, float(v.z)));
        hi.set(std::fmax(hi.x, float(v.x)), std::fmax(hi.y, float(v.y)),
               std::fmax(hi.z, float(v.z)));
    }
}

}  // namespace meshtest
