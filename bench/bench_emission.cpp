// Cost of a source's emission in one frame: the analytic shapes whose cumulative tables are
// rebuilt in every call (the sphere's 7200 cells, the circle's 120 segments), and the object
// emitter's volume mode, whose inside test runs over every triangle for up to 100 samples
// per particle, on a closed sphere mesh and on an open sheet where every sample fails.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "particles/zr_emission_engine.h"
#include "particles/zr_spark_source.h"
#include "particles/zr_spark_state.h"
#include "particles/zr_spark_type.h"
#include "zrhost/session.h"

namespace {

// One scene with one type and one source emitting `perFrame` particles per frame.
struct EmissionScene {
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    CSparkParticleType type;
    CSparkSource source;
    SparkParticleList particles;
    int nextId = 0;

    EmissionScene() {
        resetSparkState();
        sparkTimeStep = 1.0f / 30.0f;
        session.setFrameRate(30.0f);
        SparkTypeFrameRow r;
        r.speedMax = 100.0f;
        r.lifetime = 1.0f;
        type.setFrameTable(1, std::vector<SparkTypeFrameRow>(2, r));
    }

    void setUp(const SAA_Elem& emitter, int shape, int mode, bool parentToEmitter, int perFrame) {
        const SAA_Elem own = session.createNull("source");
        if (parentToEmitter) {
            session.setParent(own, emitter);
        }
        source.scene = &scene;
        source.element = own;
        SparkSourceRecord record;
        record.emitter = emitter;
        record.shape = static_cast<uint8_t>(shape);
        record.mode = static_cast<uint8_t>(mode);
        source.applySourceRecord(record);
        setEmittedType(source, &type);
        source.prepareSourceRun(1, 2);
        SparkSourceFrameRow row;
        row.rate = 30.0f * static_cast<float>(perFrame);
        row.speed = 1.0f;
        row.spread = 0.5f;
        source.setFrameTable(1, std::vector<SparkSourceFrameRow>(2, row));
    }

    // Count, insert, emit, and drop the particles again.
    void frame() {
        type.clearFrameState();
        source.computeEmissionCount(1, 1.0f);
        const int n = type.frameCount();
        particles.insertBlanks(static_cast<size_t>(n));
        type.setFirstNewParticle(0);
        emitFromSource(source, particles, nextId, 1, false);
        particles.clear();
    }
};

void BM_AnalyticShape(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const int perFrame = static_cast<int>(state.range(2));
    EmissionScene s;
    s.setUp(s.session.createNull("emitter"), shape, mode, false, perFrame);
    for (auto _ : state) {
        s.frame();
    }
    state.SetItemsProcessed(state.iterations() * perFrame);
}
BENCHMARK(BM_AnalyticShape)
    ->ArgNames({"shape", "mode", "perFrame"})
    ->Args({SHAPE_POINT, MODE_POINTS, 1000})
    ->Args({SHAPE_CIRCLE, MODE_EDGES, 1000})
    ->Args({SHAPE_CUBE, MODE_SURFACE, 1000})
    ->Args({SHAPE_SPHERE, MODE_SURFACE, 1})
    ->Args({SHAPE_SPHERE, MODE_SURFACE, 1000});

// A closed UV sphere of about 2 x n x n triangles, or an open sheet of as many.
SAA_Elem volumeMesh(zrhost::Session& session, int n, bool closed) {
    std::vector<SAA_DVector> v;
    std::vector<std::vector<int>> polygons;
    if (closed) {
        for (int i = 0; i <= n; ++i) {
            const double phi = 3.14159265358979 * i / n;
            for (int j = 0; j < n; ++j) {
                const double theta = 2 * 3.14159265358979 * j / n;
                v.push_back({std::sin(phi) * std::cos(theta), std::cos(phi),
                             std::sin(phi) * std::sin(theta), 0});
            }
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const int a = i * n + j, b = i * n + (j + 1) % n;
                polygons.push_back({a, b, b + n});
                polygons.push_back({a, b + n, a + n});
            }
        }
    } else {
        for (int i = 0; i <= n; ++i) {
            for (int j = 0; j <= n; ++j) {
                v.push_back({double(i) / n - 0.5, 0, double(j) / n - 0.5, 0});
            }
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const int a = i * (n + 1) + j;
                polygons.push_back({a, a + 1, a + n + 2});
                polygons.push_back({a, a + n + 2, a + n + 1});
            }
        }
    }
    return session.createMesh("body", v, polygons);
}

void BM_ObjectVolume(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool closed = state.range(1) != 0;
    const int perFrame = 100;
    EmissionScene s;
    s.setUp(volumeMesh(s.session, n, closed), SHAPE_OBJECT, MODE_VOLUME, true, perFrame);
    for (auto _ : state) {
        s.frame();
    }
    state.SetItemsProcessed(state.iterations() * perFrame);
    state.counters["triangles"] = 2.0 * n * n;
}
BENCHMARK(BM_ObjectVolume)
    ->ArgNames({"n", "closed"})
    ->Args({16, 1})
    ->Args({16, 0})
    ->Args({48, 1})
    ->Args({48, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
