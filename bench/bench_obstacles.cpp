// Geometry set-up costs of the collision engine: welding a mesh captured with one vertex per
// face corner (against the plain pairwise weld, whose cost grows with the square of the
// vertex count), the convexity test and the inside test of closed meshes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "obstacles/zr_host_mesh.h"
#include "obstacles/zr_triangle_set.h"

namespace {

// An n x n grid of quads on a sphere-like height field, each quad with its own four corners
// (as a host that splits vertices at hard edges gives it), two triangles per quad.
HostMesh perCornerSheet(int n) {
    HostMesh mesh;
    auto vertex = [n](int i, int j) {
        double x = double(i) / n, z = double(j) / n;
        return SAA_DVector{x, 0.2 * std::sin(6.0 * x) * std::cos(5.0 * z), z, 0};
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            int base = static_cast<int>(mesh.vertices.size());
            mesh.vertices.push_back(vertex(i, j));
            mesh.vertices.push_back(vertex(i + 1, j));
            mesh.vertices.push_back(vertex(i + 1, j + 1));
            mesh.vertices.push_back(vertex(i, j + 1));
            mesh.indices.insert(mesh.indices.end(),
                                {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    mesh.vertexCount = static_cast<int32_t>(mesh.vertices.size());
    mesh.triangleCount = static_cast<int32_t>(mesh.indices.size() / 3);
    mesh.polygonSizes.assign(mesh.triangleCount, 3);
    return mesh;
}

// The weld's map computed by comparing every pair, for the ratio.
int pairwiseWeldCount(const std::vector<SAA_DVector>& v, double tol) {
    std::vector<int> map(v.size(), -1);
    int representatives = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (map[i] != -1) {
            continue;
        }
        map[i] = static_cast<int>(i);
        ++representatives;
        for (size_t j = i + 1; j < v.size(); ++j) {
            if (std::fabs(v[j].x - v[i].x) < tol && std::fabs(v[j].y - v[i].y) < tol &&
                std::fabs(v[j].z - v[i].z) < tol) {
                map[j] = static_cast<int>(i);
            }
        }
    }
    return representatives;
}

void BM_WeldHostMesh(benchmark::State& state) {
    const HostMesh source = perCornerSheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HostMesh mesh = source;
        benchmark::DoNotOptimize(weldHostMesh(&mesh, 0.0001f));
        benchmark::DoNotOptimize(mesh.vertexCount);
    }
    state.counters["vertices"] = static_cast<double>(source.vertexCount);
}
BENCHMARK(BM_WeldHostMesh)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_PairwiseWeldReference(benchmark::State& state) {
    const HostMesh source = perCornerSheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(pairwiseWeldCount(source.vertices, double(0.0001f)));
    }
    state.counters["vertices"] = static_cast<double>(source.vertexCount);
}
BENCHMARK(BM_PairwiseWeldReference)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// A closed latitude-longitude sphere (convex) of about 2 x rings x segments triangles.
HostMesh sphere(int rings, int segments) {
    HostMesh mesh;
    mesh.vertices.push_back(SAA_DVector{0, 0, 1, 0});
    for (int r = 1; r < rings; ++r) {
        double theta = 3.14159265358979 * r / rings;
        for (int s = 0; s < segments; ++s) {
            double phi = 6.28318530717959 * s / segments;
            mesh.vertices.push_back(SAA_DVector{std::sin(theta) * std::cos(phi),
                                                std::sin(theta) * std::sin(phi), std::cos(theta),
                                                0});
        }
    }
    mesh.vertices.push_back(SAA_DVector{0, 0, -1, 0});
    const int south = static_cast<int>(mesh.vertices.size()) - 1;
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s) {
        mesh.indices.insert(mesh.indices.end(), {0, at(1, s), at(1, s + 1)});
        mesh.indices.insert(mesh.indices.end(), {south, at(rings - 1, s + 1), at(rings - 1, s)});
    }
    for (int r = 1; r < rings - 1; ++r) {
        for (int s = 0; s < segments; ++s) {
            mesh.indices.insert(mesh.indices.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            mesh.indices.insert(mesh.indices.end(), {at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    }
    mesh.vertexCount = static_cast<int32_t>(mesh.vertices.size());
    mesh.triangleCount = static_cast<int32_t>(mesh.indices.size() / 3);
    return mesh;
}

void BM_IsConvexSphere(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CTriangleSet set;
    set.buildFromGeometry(sphere(n, 2 * n));
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.isConvex());
    }
    state.counters["triangles"] = set.numTriangles();
}
BENCHMARK(BM_IsConvexSphere)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_IsInsideMeshSphere(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CTriangleSet set;
    set.buildFromGeometry(sphere(n, 2 * n));
    float t = 0;
    for (auto _ : state) {
        t += 0.001f;
        benchmark::DoNotOptimize(set.isInsideMesh(CVector3(0.3f * std::sin(t), 0.2f, 0.1f), 0));
    }
    state.counters["triangles"] = set.numTriangles();
}
BENCHMARK(BM_IsInsideMeshSphere)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
