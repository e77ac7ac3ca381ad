// Fixture of the emission tests: a scene at 30 frames per second with an emitter model, the
// source's own element, one particle type and one source, and a frame step that counts,
// inserts the blanks and emits as the frame driver does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/zr_random.h"
#include "obstacles/zr_geom.h"
#include "particles/zr_emission_engine.h"
#include "particles/zr_spark_source.h"
#include "particles/zr_spark_state.h"
#include "particles/zr_spark_type.h"
#include "zrhost/session.h"

namespace emittest {

constexpr float kFps = 30.0f;
constexpr float kDt = 1.0f / kFps;

// The source's values at every frame: spread (radians), particles per frame, inherited
// fraction, speed.
struct SourceValues {
    float spread = 0.0f;
    float perFrame = 1.0f;
    float inherit = 0.0f;
    float speed = 0.0f;
};

// The particle type's speed limits and lifetime at every frame.
struct TypeValues {
    float speedMin = 0.0f;
    float speedMax = 1000.0f;
    float lifetime = 2.0f;
};

class EmissionTest : public ::testing::Test {
protected:
    static constexpr int kFrames = 20;

    zrhost::Session session;
    SAA_Scene scene = session.scene();
    SAA_Elem emitter{};
    SAA_Elem own{};
    CSparkParticleType type;
    CSparkSource source;
    SparkParticleList particles;
    int nextId = 100;

    void SetUp() override {
        resetSparkState();
        sparkTimeStep = kDt;
        session.setFrameRate(kFps);
        session.setRange(1, kFrames);
        emitter = session.createNull("emitter");
        own = session.createNull("source");
        setTypeValues(TypeValues());
        source.scene = &scene;
        source.element = own;
        setEmittedType(source, &type);
    }
    void TearDown() override { resetSparkState(); }

    void setTypeValues(const TypeValues& v, float lifetimeVariation = 0.0f) {
        SparkTypeFrameRow r;
        r.speedMin = v.speedMin;
        r.speedMax = v.speedMax;
        r.lifetime = v.lifetime;
        type.setFrameTable(1, std::vector<SparkTypeFrameRow>(kFrames, r));
        type.variations()[VAR_LIFETIME] = lifetimeVariation;
    }

    // Emitter, shape, mode and sub-mode as the source record gives them; variations in the
    // record's units (spread in degrees).
    void setSource(const SAA_Elem& from, int shape, int mode, int subMode, bool deforming = false,
                   float spreadVar = 0.0f, float rateVar = 0.0f, float inheritVar = 0.0f,
                   float speedVar = 0.0f) {
        SparkSourceRecord record;
        record.emitter = from;
        record.shape = static_cast<uint8_t>(shape);
        record.mode = static_cast<uint8_t>(mode);
        record.subMode = static_cast<uint8_t>(subMode);
        record.deforming = deforming ? 1 : 0;
        record.spread = spreadVar;
        record.rate = rateVar;
        record.inheritVelocity = inheritVar;
        record.speed = speedVar;
        source.applySourceRecord(record);
    }

    void setSourceValues(const SourceValues& v) {
        SparkSourceFrameRow r;
        r.spread = v.spread;
        r.rate = v.perFrame * kFps;
        r.inheritVelocity = v.inherit;
        r.speed = v.speed;
        source.setFrameTable(1, std::vector<SparkSourceFrameRow>(kFrames, r));
    }

    // What a reset does to the source (its table is this test's, kept across).
    void prepare() {
        std::vector<SparkSourceFrameRow> rows;
        for (int f = 1; f <= kFrames; ++f) {
            rows.push_back(source.sourceFrameRow(f));
        }
        source.prepareSourceRun(1, kFrames);
        source.setFrameTable(1, rows);
    }

    // One frame: count, insert the blanks in front, emit. The particles the frame made, in
    // list order; unfilled blanks are removed as the frame driver removes them.
    std::vector<CSparkParticle> emitFrame(int frame, bool quiet = false) {
        type.clearFrameState();
        type.frameCount() = 0;
        source.computeEmissionCount(frame, 1.0f);
        const int n = type.frameCount();
        particles.insertBlanks(static_cast<size_t>(n));
        type.setFirstNewParticle(0);
        emitFromSource(source, particles, nextId, frame, quiet);
        std::vector<CSparkParticle> made(particles.begin(), particles.begin() + n);
        const int left = type.newParticlesLeft();
        particles.erase(type.firstNewParticle(), static_cast<size_t>(left));
        made.resize(made.size() - static_cast<size_t>(left));
        return made;
    }

    Matrix4& worldMatrix(const SAA_Elem& e, Matrix4& m) {
        const zrhost::Matrix g = session.matrix(e, true);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                m[r][c] = g[4 * r + c];
            }
        }
        return m;
    }
    // The point in the model's own coordinates.
    CVector3 toLocal(const SAA_Elem& e, const CVector3& p) {
        Matrix4 m, inverse;
        worldMatrix(e, m);
        EXPECT_EQ(SAA_matrixInvert(m, inverse), SAA_SUCCESS);
        return transformPoint(p, inverse);
    }
};

inline float birthFraction(const CSparkParticle& p) {
    return static_cast<float>(p.seed) / 1.0e9f;
}

inline CVector3 unit(const CVector3& v) {
    return v * (1.0f / v.length());
}

inline void expectNear(const CVector3& v, const CVector3& w, float tol) {
    EXPECT_NEAR(v.x, w.x, tol);
    EXPECT_NEAR(v.y, w.y, tol);
    EXPECT_NEAR(v.z, w.z, tol);
}

}  // namespace emittest
