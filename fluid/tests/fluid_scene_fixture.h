// Scenes of the fluid tests in the host stand-in: particle types and sources bound to
// operators whose curves the tests key, emitter models, source records written out byte by
// byte, and the tank of slab obstacles the end-to-end runs fill.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_source.h"
#include "fluid/fluid_type.h"
#include "fluid/liquara_operator.h"
#include "framework/zr_bytes.h"
#include "framework/zr_user_data.h"
#include "obstacles/zr_obstacle.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"

namespace fluidtest {

// A fresh directory per test, removed with its files afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = testing::TempDir() + "zrfluid_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* d = mkdtemp(buf.data());
        EXPECT_NE(d, nullptr);
        path_ = d ? d : "";
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ec);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            out.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return out;
}

// A frame file of records of type 3 split into its particle ids (in record order) and the
// rest of its bytes with every id set to 0: what a run computes apart from the labels it
// gives, compared as written (the frame reader would clear values it finds not a number).
// Empty when the bytes are not such a file.
struct FrameWithoutIds {
    std::vector<int32_t> ids;
    std::vector<uint8_t> rest;
};
inline FrameWithoutIds splitIds(std::vector<uint8_t> bytes) {
    FrameWithoutIds out;
    auto int32At = [&bytes](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) |
                                    static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                    static_cast<uint32_t>(bytes[at + 2]) << 16 |
                                    static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    // Header: version and record type bytes, the object count; per object a 32-byte name,
    // its id and record count, then 48-byte records whose first field is the particle id.
    if (bytes.size() < 6 || bytes[1] != 3) {
        return out;
    }
    size_t at = 6;
    for (int32_t o = 0, objects = int32At(2); o < objects; ++o) {
        if (at + 40 > bytes.size()) {
            return {};
        }
        const int32_t count = int32At(at + 36);
        at += 40;
        if (count < 0 || bytes.size() - at < 48u * static_cast<size_t>(count)) {
            return {};
        }
        for (int32_t r = 0; r < count; ++r, at += 48) {
            out.ids.push_back(int32At(at));
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), uint8_t{0});
        }
    }
    if (at != bytes.size()) {
        return {};
    }
    out.rest = std::move(bytes);
    return out;
}

// The source record as the source operator stores it: 41 bytes in the given order.
struct SourceRecord {
    SAA_Elem emitter;
    uint8_t shape = SOURCE_CUBE;
    uint8_t mode = SOURCE_FILL;
    uint8_t reference = 1;
    uint8_t deforming = 0;
    float inheritVariation = 0.0f;
    float speedVariation = 0.0f;
    float spreadVariation = 0.0f;  // degrees
};

inline std::vector<uint8_t> sourceRecordBytes(const SourceRecord& r,
                                              ZRByteOrder order = kZRNativeOrder) {
    std::vector<uint8_t> out(41, 0);
    out[0] = 1;
    for (int i = 0; i < 5; ++i) {
        zrPutI32(&out[1 + 4 * i], r.emitter.w[i], order);
    }
    out[21] = r.shape;
    out[22] = r.mode;
    out[23] = r.reference;
    out[24] = r.deforming;
    zrPutF32(&out[25], r.inheritVariation, order);
    zrPutF32(&out[29], r.speedVariation, order);
    zrPutF32(&out[33], r.spreadVariation, order);
    return out;
}

// A session with the operators whose curves the types and sources read, and a fluid
// operator bound to a null of the scene, as the fluid's own element.
class FluidSceneTest : public testing::Test {
protected:
    zrhost::Session session;
    CLiquaraOperator op;

    void SetUp() override {
        resetFluidSolverState();
        resetObstacleSubsteps();
        session.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        session.loadDefinitions(ZR_FLUID_CURVE_DEFINITIONS);
        session.setFrameRate(25.0f);
        op.scene = session.scene();
        op.icon = session.createNull("Liquara");
        op.frameRate = 25.0f;
        op.frameDuration = 1.0f / 25.0f;
    }
    void TearDown() override {
        op.pilots.reset(0);
        op.slaves.reset(0);
        resetFluidSolverState();
    }

    // A particle type of the fluid; its curves keep the definition's values unless keyed.
    CFluidParticleType* addType(int* ctxOut = nullptr) {
        const int ctx = session.apply("FluidTypeCurves");
        auto t = std::make_unique<CFluidParticleType>();
        EXPECT_TRUE(t->initFromElement(&op.scene, session.icon(ctx),
                                       static_cast<int>(op.particleTypes.size())));
        for (uint8_t& b : t->timeBase) {
            b = FLUID_TIME_BASE_CURRENT;
        }
        CFluidParticleType* raw = t.get();
        op.particleTypes.push_back(std::move(t));
        if (ctxOut) {
            *ctxOut = ctx;
        }
        return raw;
    }
    // A source of the fluid emitting the type, loaded from its record.
    CFluidSource* addSource(const SourceRecord& record, CFluidParticleType* type,
                            int* ctxOut = nullptr) {
        const int ctx = session.apply("FluidSourceCurves");
        const SAA_Elem icon = session.icon(ctx);
        session.setUserData(icon, ZR_LQ_SOURCE_DATA, sourceRecordBytes(record));
        auto s = std::make_unique<CFluidSource>();
        EXPECT_TRUE(s->initFromElement(&op.scene, icon, static_cast<int>(op.sources.size())));
        EXPECT_TRUE(s->loadFluidSourceData());
        setEmittedType(*s, type);
        CFluidSource* raw = s.get();
        op.sources.push_back(std::move(s));
        if (ctxOut) {
            *ctxOut = ctx;
        }
        return raw;
    }
    // A null emitter with its global placement.
    SAA_Elem emitterModel(const std::string& name, float sx, float sy, float sz, float tx = 0,
                          float ty = 0, float tz = 0) {
        const SAA_Elem e = session.createNull(name);
        session.setScaling(e, sx, sy, sz);
        session.setTranslation(e, tx, ty, tz);
        return e;
    }
    // A rigid box obstacle of the fluid spanning lo .. hi, with its settings record.
    void addSlab(const std::string& name, float x0, float y0, float z0, float x1, float y1,
                 float z1) {
        const SAA_Elem m = session.createCube(name, 1.0f);
        session.setScaling(m, x1 - x0, y1 - y0, z1 - z0);
        session.setTranslation(m, (x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
        std::vector<uint8_t> rec;
        CByteWriter w(rec, kZRNativeOrder);
        w.u8(1);
        w.f32(0.2f);  // friction
        w.f32(0.0f);  // bounce
        w.u8(static_cast<uint8_t>(ObstacleType::Box));
        w.u8(0);
        session.setUserData(m, kObstacleDataKey, rec);
        session.relate(m, SAA_REL_OBSTACLE, op.icon);
    }
    // A gravity control pulling with g along -y.
    void addGravity(float g) {
        const SAA_Elem c = session.createNull("Gravity");
        session.setScaling(c, 1.0f, -100.0f * g, 1.0f);
        session.relate(c, SAA_REL_GRAVITY, op.icon);
    }
};

}  // namespace fluidtest
