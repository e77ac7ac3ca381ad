// Particle-step segments against closed meshes of 1k to 262k triangles through the mesh
// obstacle's triangle grid, beside the same segments through Embree (when installed). Both
// sides are two-sided and single-threaded, ours scans every grid candidate for the nearest
// crossing, and the Embree scene is committed outside the timing. After the runs a table
// prints the cost per query (CPU time, the median of the repetitions), the grid's size and
// candidates per query, the ratio ours / Embree and the hits compared away from the edges'
// tolerance band, and from segment/alternated, which runs both sides in turn in every
// iteration, the median of the per-iteration ratios. For alternated runs use
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_median.h"
#include "framework/zr_uniform_grid.h"
#include "obstacles/tests/mesh_test_util.h"
#include "obstacles/zr_mesh_shape.h"

#ifdef ZR_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

struct Size {
    int nu, nv;  // 2 nu nv triangles
};
const Size kSizes[] = {{32, 16}, {64, 32}, {128, 64}, {256, 128}, {512, 256}};
const int kSegments = 8192;
const int kFullScanSamples = 256;  // segments also answered by a scan of every triangle

struct Segment {
    CVector3 start, step, end;
};

struct Scene {
    int triangles = 0;
    HostMesh mesh;
    CMeshShape shape;
    TriangleGrid grid;
    // The previous triangle grid: dense, capped at kMeshGridMaxCells cells.
    CUniformGrid<int> dense;
    float cell = 0.0f;
    std::vector<Segment> segments;
    double candidatesPerQuery = 0.0;
    double buildSeconds = 0.0;
#ifdef ZR_HAVE_EMBREE
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
#endif
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() {
#ifdef ZR_HAVE_EMBREE
        if (scene)
            rtcReleaseScene(scene);
        if (device)
            rtcReleaseDevice(device);
#endif
    }
};

// A torus of ring radius 3 and tube radius 1; segments start within a cell of its surface,
// in every direction, each half the mean triangle size long (shorter than a grid cell).
std::unique_ptr<Scene> makeScene(const Size& size) {
    auto s = std::make_unique<Scene>();
    s->mesh = meshtest::torus(3.0f, 1.0f, size.nu, size.nv);
    s->triangles = s->mesh.triangleCount;
    s->shape.buildFromGeometry(s->mesh);
    CVector3 lo, hi;
    meshtest::bounds(s->mesh, lo, hi);
    s->cell = s->shape.averageTriangleSize();
    // The grid's build and the first query (which packs the grid and makes the triangles'
    // compact copy) stay outside the timing, as Embree's commit does; their time is reported.
    const auto built = std::chrono::steady_clock::now();
    buildMeshGrid(s->grid, lo, hi, s->cell, s->triangles);
    fillTriangleGrid(s->grid, s->shape, nullptr);
    {
        int32_t j = -1;
        const CVector3 a = s->mesh.vertices.empty() ? CVector3(0, 0, 0) : lo, d(0, 0, 0);
        s->shape.segmentHit(a, d, false, j, &s->grid, &a, &a);
    }
    s->buildSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count();
    s->dense.build(lo, hi, s->cell, kMeshGridMaxCells);
    for (int32_t i = 0; i < s->shape.numTriangles(); ++i) {
        CVector3 c[3];
        s->shape.triangleAt(i).cornerPoints(c);
        CVector3 tlo = c[0], thi = c[0];
        for (const CVector3& q : c) {
            tlo.set(std::fmin(tlo.x, q.x), std::fmin(tlo.y, q.y), std::fmin(tlo.z, q.z));
            thi.set(std::fmax(thi.x, q.x), std::fmax(thi.y, q.y), std::fmax(thi.z, q.z));
        }
        s->dense.insertBox(tlo, thi, i);
    }

    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    const float pi = 3.14159265f;
    for (int k = 0; k < kSegments; ++k) {
        const float u = 2 * pi * next(), v = 2 * pi * next();
        const float r = 1.0f + (next() - 0.5f) * 2.0f * s->cell;
        const float w = 3.0f + r * std::cos(v);
        CVector3 p(w * std::cos(u), r * std::sin(v), w * std::sin(u));
        CVector3 d(next() - 0.5f, next() - 0.5f, next() - 0.5f);
        float len = d.length();
        if (len < 1e-3f) {
            d = CVector3(1, 0, 0);
            len = 1.0f;
        }
        d = d * (0.5f * s->cell / len);
        s->segments.push_back({p, d, p + d});
    }

#ifdef ZR_HAVE_EMBREE
    s->device = rtcNewDevice("threads=1");
    s->scene = rtcNewScene(s->device);
    RTCGeometry geom = rtcNewGeometry(s->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0,
                                                            RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                            s->mesh.vertices.size()));
    for (size_t i = 0; i < s->mesh.vertices.size(); ++i) {
        vb[3 * i] = static_cast<float>(s->mesh.vertices[i].x);
        vb[3 * i + 1] = static_cast<float>(s->mesh.vertices[i].y);
        vb[3 * i + 2] = static_cast<float>(s->mesh.vertices[i].z);
    }
    unsigned* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), s->triangles));
    for (size_t i = 0; i < s->mesh.indices.size(); ++i) {
        ib[i] = static_cast<unsigned>(s->mesh.indices[i]);
    }
    rtcCommitGeometry(geom);
    rtcAttachGeometry(s->scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(s->scene);
#endif
    return s;
}

std::map<int, std::unique_ptr<Scene>>& scenes() {
    static std::map<int, std::unique_ptr<Scene>> all;
    return all;
}

Scene& sceneFor(int index) {
    auto& all = scenes();
    auto it = all.find(index);
    if (it == all.end()) {
        it = all.emplace(index, makeScene(kSizes[index])).first;
    }
    return *it->second;
}

float oursHit(Scene& s, const Segment& g, int32_t& triangle) {
    return s.shape.segmentHit(g.start, g.step, false, triangle, &s.grid, &g.start, &g.end);
}

// The nearest crossing among the previous grid's candidates, ties to the lower index, as the
// mesh shape answers a segment on a surface that is not convex.
float denseHit(Scene& s, const Segment& g, int32_t& triangle, std::vector<int>& listed,
               int64_t* candidates) {
    CVector3 lo(std::fmin(g.start.x, g.end.x), std::fmin(g.start.y, g.end.y),
                std::fmin(g.start.z, g.end.z));
    CVector3 hi(std::fmax(g.start.x, g.end.x), std::fmax(g.start.y, g.end.y),
                std::fmax(g.start.z, g.end.z));
    listed.clear();
    s.dense.queryBox(lo, hi, listed, s.shape.numTriangles());
    if (candidates) {
        *candidates += static_cast<int64_t>(listed.size());
    }
    float best = -1.0f;
    int32_t bestIndex = -1;
    for (int i : listed) {
        const CTriangleShape& t = s.shape.triangleAt(i);
        if (!t.isValid()) {
            continue;
        }
        const float h = t.crossingHit(g.start, g.step, false, 0.01f);
        if (h >= 0.0f && (bestIndex < 0 || h < best || (h == best && i < bestIndex))) {
            best = h;
            bestIndex = i;
        }
    }
    if (bestIndex >= 0) {
        triangle = bestIndex;
    }
    return bestIndex >= 0 ? best : -1.0f;
}

void BM_Dense(benchmark::State& state, int index) {
    Scene& s = sceneFor(index);
    std::vector<int> listed;
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Segment& g : s.segments) {
            int32_t j = -1;
            hits += denseHit(s, g, j, listed, nullptr) >= 0.0f;
        }
    }
    benchmark::DoNotOptimize(hits);
    int64_t candidates = 0;
    int differ = 0;
    for (const Segment& g : s.segments) {
        int32_t a = -1, b = -1;
        const float before = denseHit(s, g, a, listed, &candidates);
        const float now = oursHit(s, g, b);
        differ += before != now || (now >= 0.0f && a != b);
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
    state.counters["candidates"] = static_cast<double>(candidates) / kSegments;
    state.counters["cells"] = s.dense.cellCount();
    state.counters["differ"] = differ;
}

#ifdef ZR_HAVE_EMBREE
float embreeHit(Scene& s, const Segment& g, int32_t& triangle) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray.org_x = g.start.x;
    rh.ray.org_y = g.start.y;
    rh.ray.org_z = g.start.z;
    rh.ray.dir_x = g.step.x;
    rh.ray.dir_y = g.step.y;
    rh.ray.dir_z = g.step.z;
    rh.ray.tnear = 0.0f;
    rh.ray.tfar = 1.0f;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.flags = 0;
    rh.ray.time = 0.0f;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(s.scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
        return -1.0f;
    }
    triangle = static_cast<int32_t>(rh.hit.primID);
    return rh.ray.tfar;
}
#endif

void BM_Ours(benchmark::State& state, int index) {
    Scene& s = sceneFor(index);
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Segment& g : s.segments) {
            int32_t j = -1;
            hits += oursHit(s, g, j) >= 0.0f;
        }
    }
    benchmark::DoNotOptimize(hits);
    // Candidates per query, measured outside the timing.
    std::vector<int> listed;
    int64_t candidates = 0, visits = 0;
    for (const Segment& g : s.segments) {
        CVector3 lo(std::fmin(g.start.x, g.end.x), std::fmin(g.start.y, g.end.y),
                    std::fmin(g.start.z, g.end.z));
        CVector3 hi(std::fmax(g.start.x, g.end.x), std::fmax(g.start.y, g.end.y),
                    std::fmax(g.start.z, g.end.z));
        listed.clear();
        s.grid.queryBox(lo, hi, listed, s.shape.numTriangles());
        candidates += static_cast<int64_t>(listed.size());
        s.grid.visitBox(lo, hi, [&visits](int) { ++visits; });
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
    state.counters["triangles"] = s.triangles;
    state.counters["cells"] = s.grid.cellCount();
    state.counters["cell_size"] = s.grid.cellSize();
    state.counters["triangle_size"] = s.cell;
    state.counters["candidates"] = static_cast<double>(candidates) / kSegments;
    state.counters["visits"] = static_cast<double>(visits) / kSegments;
    state.counters["build_ms"] = s.buildSeconds * 1e3;
    state.counters["packed_MB"] = static_cast<double>(s.grid.packedBytes()) / (1 << 20);
    state.counters["cells_per_triangle"] =
        static_cast<double>(s.grid.storedEntries()) / static_cast<double>(s.triangles);
    // The grid governs only speed: every sampled segment gets the same hit fraction and
    // triangle as from a scan of every triangle.
    int differ = 0;
    for (int k = 0; k < kFullScanSamples; ++k) {
        const Segment& g = s.segments[static_cast<size_t>(k) * (kSegments / kFullScanSamples)];
        int32_t a = -1, b = -1;
        const float viaGrid = oursHit(s, g, a);
        const float full = s.shape.segmentHit(g.start, g.step, false, b, nullptr, nullptr, nullptr);
        differ += viaGrid != full || (full >= 0.0f && a != b);
    }
    state.counters["full_scan_differ"] = differ;
}

#ifdef ZR_HAVE_EMBREE
void BM_Embree(benchmark::State& state, int index) {
    Scene& s = sceneFor(index);
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Segment& g : s.segments) {
            int32_t j = -1;
            hits += embreeHit(s, g, j) >= 0.0f;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kSegments);

    // Both sides must agree (the same triangle, the hit points within 2e-5) wherever a hit
    // lies clear of a triangle's edges (ours widens triangles by a 0.01 margin) and of the
    // segment's ends.
    int compared = 0, agreed = 0, crossings = 0;
    for (const Segment& g : s.segments) {
        int32_t a = -1, b = -1;
        const float ta = oursHit(s, g, a), tb = embreeHit(s, g, b);
        auto clear = [&](float t, int32_t j) {
            return t > 1e-3f && t < 0.999f &&
                   s.shape.triangleAt(j).isInsideTriangle(g.start + t * g.step, -0.02f);
        };
        if ((ta >= 0 && !clear(ta, a)) || (tb >= 0 && !clear(tb, b))) {
            continue;
        }
        ++compared;
        crossings += ta >= 0;
        if ((ta < 0 && tb < 0) ||
            (ta >= 0 && tb >= 0 && a == b && std::fabs(ta - tb) * g.step.length() < 2e-5f)) {
            ++agreed;
        }
    }
    state.counters["compared"] = compared;
    state.counters["disagreed"] = compared - agreed;
    state.counters["crossings"] = crossings;
}
#endif

#ifdef ZR_HAVE_EMBREE
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Per size, the ratio ours / Embree of each iteration.
std::map<int, std::vector<double>>& alternatedRatios() {
    static std::map<int, std::vector<double>> all;
    return all;
}

// Both sides in every iteration, in turn (ours first in even iterations), each timed on its
// own in the thread's CPU time, so that both meet the same load and the same caches; the
// table prints the median of the per-iteration ratios.
void BM_Alternated(benchmark::State& state, int index) {
    Scene& s = sceneFor(index);
    int64_t hits = 0, k = 0;
    std::vector<double>& ratios = alternatedRatios()[index];
    auto ours = [&]() {
        const double t0 = threadSeconds();
        for (const Segment& g : s.segments) {
            int32_t j = -1;
            hits += oursHit(s, g, j) >= 0.0f;
        }
        return threadSeconds() - t0;
    };
    auto embree = [&]() {
        const double t0 = threadSeconds();
        for (const Segment& g : s.segments) {
            int32_t j = -1;
            hits += embreeHit(s, g, j) >= 0.0f;
        }
        return threadSeconds() - t0;
    };
    for (auto _ : state) {
        double a, b;
        if (k % 2 == 0) {
            a = ours();
            b = embree();
        } else {
            b = embree();
            a = ours();
        }
        if (b > 0) {
            ratios.push_back(a / b);
        }
        ++k;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kSegments * 2);
}
#endif

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Medians of the repetitions: CPU time per query (on a loaded machine the wall time also
    // counts the waits for the processor) and the counters.
    std::map<std::string, double> nsPerQuery;
    std::map<std::string, std::map<std::string, double>> counters;
    RepetitionMedians medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const double seconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = run.benchmark_name();
            nsPerQuery[name] = medians.add(name, seconds * 1e9 / kSegments);
            for (const auto& [key, counter] : run.counters)
                counters[name][key] = medians.add(name + "#" + key, counter.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printTable() const {
        std::printf("\nprevious grid (dense, capped at %d cells) / this grid:\n",
                    kMeshGridMaxCells);
        std::printf("%9s %10s %11s %9s %8s %12s\n", "triangles", "cells", "candidates", "ns",
                    "speedup", "hits differ");
        for (size_t i = 0; i < std::size(kSizes); ++i) {
            const std::string dense = "segment/previous/" + std::to_string(i);
            const std::string ours = "segment/ours/" + std::to_string(i);
            auto d = nsPerQuery.find(dense);
            auto o = nsPerQuery.find(ours);
            if (d == nsPerQuery.end() || o == nsPerQuery.end())
                continue;
            const auto& c = counters.at(dense);
            std::printf("%9.0f %10.0f %11.1f %9.1f %8.2f %6.0f of %d\n",
                        counters.at(ours).at("triangles"), c.at("cells"), c.at("candidates"),
                        d->second, d->second / o->second, c.at("differ"), kSegments);
        }
        std::printf("\n%9s %9s %8s %10s %11s %9s %9s %10s %11s %7s %s\n", "triangles", "tri size",
                    "cells", "cell", "candidates", "vs scan", "build ms", "ours ns", "embree ns",
                    "ratio", "hits compared");
        for (size_t i = 0; i < std::size(kSizes); ++i) {
            const std::string ours = "segment/ours/" + std::to_string(i);
            const std::string embree = "segment/embree/" + std::to_string(i);
            auto o = nsPerQuery.find(ours);
            if (o == nsPerQuery.end())
                continue;
            const auto& c = counters.at(ours);
            std::printf("%9.0f %9.4f %8.0f %10.4f %11.1f %4.0f/%-4d %9.1f %10.1f",
                        c.at("triangles"), c.at("triangle_size"), c.at("cells"), c.at("cell_size"),
                        c.at("candidates"), c.at("full_scan_differ"), kFullScanSamples,
                        c.at("build_ms"), o->second);
            auto e = nsPerQuery.find(embree);
            if (e != nsPerQuery.end()) {
                const auto& ce = counters.at(embree);
                std::printf(" %11.1f %7.2f %.0f (%.0f crossings), %.0f disagree", e->second,
                            o->second / e->second, ce.at("compared"), ce.at("crossings"),
                            ce.at("disagreed"));
            }
            std::printf("\n");
        }
#ifdef ZR_HAVE_EMBREE
        std::printf("\nours / Embree, both sides in turn in every iteration (CPU time):\n");
        std::printf("%9s %11s %8s %8s %8s\n", "triangles", "iterations", "median", "lowest",
                    "highest");
        for (const auto& [index, ratios] : alternatedRatios()) {
            if (ratios.empty()) {
                continue;
            }
            std::printf("%9d %11zu %8.2f %8.2f %8.2f\n", 2 * kSizes[index].nu * kSizes[index].nv,
                        ratios.size(), RepetitionMedians::median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
        }
#endif
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        benchmark::RegisterBenchmark(("segment/previous/" + std::to_string(i)).c_str(), BM_Dense,
                                     static_cast<int>(i))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("segment/ours/" + std::to_string(i)).c_str(), BM_Ours,
                                     static_cast<int>(i))
            ->Unit(benchmark::kMicrosecond);
#ifdef ZR_HAVE_EMBREE
        benchmark::RegisterBenchmark(("segment/embree/" + std::to_string(i)).c_str(), BM_Embree,
                                     static_cast<int>(i))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("segment/alternated/" + std::to_string(i)).c_str(),
                                     BM_Alternated, static_cast<int>(i))
            ->Unit(benchmark::kMicrosecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    scenes().clear();
    return 0;
}
