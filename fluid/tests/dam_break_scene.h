// The dam break as an artist builds it: a column of fluid twice as high as it is wide, at rest
// against one end of a closed tank of six box obstacles, a cube source in fill mode, gravity
// 9.81 and the fluid dialog's defaults. The same tank serves both obstacle modes: collision
// tests (what the dialog chooses) and wall boxes (reached through a loaded settings record).
// Shared by the tests and the benchmarks, so it depends on the host stand-in only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fluid/fluid_frame_file.h"
#include "fluid/fluid_frame_step.h"
#include "fluid/fluid_parameters.h"
#include "fluid/fluid_scene_objects.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_source.h"
#include "fluid/fluid_type.h"
#include "fluid/liquara_operator.h"
#include "framework/zr_bytes.h"
#include "framework/zr_frame_file.h"
#include "framework/zr_user_data.h"
#include "obstacles/zr_obstacle.h"
#include "zrhost/session.h"

namespace dambreak {

constexpr float kGravity = 9.81f;

// The scene's sizes in metres; the slabs are three spacings thick, so that a wall box has its
// lining, two dummy layers and an interior.
struct DamBreakGeometry {
    float spacing = 0.1f;
    float columnWidth = 1.0f;   // along x, against the wall at x = 0
    float columnHeight = 2.0f;  // along y, on the floor at y = 0
    float columnDepth = 0.6f;   // along z
    float tankLength = 4.0f;    // inner x: 0 .. tankLength
    float lidHeight = 3.0f;     // inner y: 0 .. lidHeight
    // Inner z: the column's depth with two spacings of room on each side of its lattice.
    float tankDepth() const { return columnDepth + 3.0f * spacing; }
    // Lattice points of the column per axis.
    int pointsAcross(float extent) const { return static_cast<int>(std::lround(extent / spacing)); }
    int pilots() const {
        return pointsAcross(columnWidth) * pointsAcross(columnHeight) * pointsAcross(columnDepth);
    }
};

// The loaded settings of the fluid element as the dialog's defaults leave them.
struct DamBreakSettings {
    float inverseCourant = 5.0f;
    int32_t wallBoxMode = WALL_BOX_COLLISIONS;
    int frames = 50;
};

// The energy of one frame per unit mass, averaged over its particles (pilots and slaves).
struct FrameEnergy {
    int particles = 0;
    double kinetic = 0.0;    // mean of |v|^2 / 2
    double potential = 0.0;  // mean of g (y - floor)
    double largestSpeed = 0.0;
    int outside = 0;  // beyond the tank's inner box grown by half a spacing
    double total() const { return kinetic + potential; }
};

class EnergySum {
public:
    explicit EnergySum(const DamBreakGeometry& g) : g_(g) {}
    void add(float x, float y, float z, float vx, float vy, float vz) {
        const double v2 = double(vx) * vx + double(vy) * vy + double(vz) * vz;
        e_.kinetic += 0.5 * v2;
        e_.potential += double(kGravity) * y;
        e_.largestSpeed = std::max(e_.largestSpeed, std::sqrt(v2));
        const float m = 0.5f * g_.spacing;
        const bool inside = x >= -m && x <= g_.tankLength + m && y >= -m && y <= g_.lidHeight + m &&
                            z >= -m && z <= g_.tankDepth() + m;
        e_.outside += inside ? 0 : 1;
        ++e_.particles;
    }
    FrameEnergy result() const {
        FrameEnergy e = e_;
        if (e.particles > 0) {
            e.kinetic /= e.particles;
            e.potential /= e.particles;
        }
        return e;
    }

private:
    DamBreakGeometry g_;
    FrameEnergy e_;
};

// The energy of the particles the fluid holds now, as its frame file would list them.
inline FrameEnergy energyOfSets(const CLiquaraOperator& op, const DamBreakGeometry& g) {
    EnergySum sum(g);
    for (const CFluidParticleSet* set : {&op.pilots, &op.slaves}) {
        for (int i = set->wallCount; i < set->slotCount(); ++i) {
            if (const CFluidParticle* p = set->at(i)) {
                sum.add(p->position.x, p->position.y, p->position.z, p->velocity.x, p->velocity.y,
                        p->velocity.z);
            }
        }
    }
    return sum.result();
}

// Every record of a stored frame; empty when it cannot be read.
inline std::vector<ZRPRecord3> frameRecords(const std::string& base, int frame) {
    std::vector<ZRPRecord3> out;
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    if (!zrpFrameRead(&f, base.c_str(), frame)) {
        return out;
    }
    for (const ZRPObject* o = f.firstObject; o; o = o->next) {
        for (int i = 0; i < o->count; ++i) {
            out.push_back(o->records3[i]);
        }
    }
    zrpFrameFree(&f);
    return out;
}

inline FrameEnergy energyOfRecords(const std::vector<ZRPRecord3>& records,
                                   const DamBreakGeometry& g) {
    EnergySum sum(g);
    for (const ZRPRecord3& r : records) {
        sum.add(r.x, r.y, r.z, r.vx, r.vy, r.vz);
    }
    return sum.result();
}

// The scene in a session: the curve holders of the type and the source come from the probe
// library's definitions, as in the fluid's other scene tests.
class DamBreakScene {
public:
    DamBreakScene(zrhost::Session& session, CLiquaraOperator& op, const DamBreakGeometry& g,
                  const DamBreakSettings& settings, const std::string& probeLibrary,
                  const std::string& curveDefinitions, const std::string& outputBase)
        : session_(session), op_(op), g_(g) {
        session.loadLibrary("ZR_Probe", probeLibrary);
        session.loadDefinitions(curveDefinitions);
        session.setFrameRate(25.0f);
        op.scene = session.scene();
        op.icon = session.createNull("Liquara");
        op.frameRate = 25.0f;
        op.frameDuration = 1.0f / 25.0f;
        buildTank();
        addGravity();
        addColumn();
        applySettings(settings, outputBase);
    }

    const DamBreakGeometry& geometry() const { return g_; }

    // What the frame driver does per frame, without the display; false when a frame could
    // not be written.
    bool runFrame(int f, bool write) {
        updateForces(op_, f);
        op_.pilots.updateWetness();
        stepFluidFrame(op_, f);
        return !write || writeFluidFrameFile(op_, f);
    }

private:
    zrhost::Session& session_;
    CLiquaraOperator& op_;
    DamBreakGeometry g_;

    // A rigid box obstacle spanning lo .. hi with the obstacle dialog's defaults (friction 1,
    // bounce 1, box), slightly larger than whole cells so that trunc(extent / l0) is stable.
    void addSlab(const std::string& name, float x0, float y0, float z0, float x1, float y1,
                 float z1) {
        const float m = 0.001f;
        x1 += m;
        y1 += m;
        z1 += m;
        const SAA_Elem e = session_.createCube(name, 1.0f);
        session_.setScaling(e, x1 - x0, y1 - y0, z1 - z0);
        session_.setTranslation(e, (x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
        std::vector<uint8_t> rec;
        CByteWriter w(rec, kZRNativeOrder);
        w.u8(1);
        w.f32(1.0f);  // friction
        w.f32(1.0f);  // bounce
        w.u8(static_cast<uint8_t>(ObstacleType::Box));
        w.u8(0);
        session_.setUserData(e, kObstacleDataKey, rec);
        session_.relate(e, SAA_REL_OBSTACLE, op_.icon);
    }
    // Floor and lid cover the whole tank; the end walls stand between them over the full
    // depth; the side walls close the length between the end walls.
    void buildTank() {
        const float t = 3.0f * g_.spacing, L = g_.tankLength, H = g_.lidHeight, D = g_.tankDepth();
        addSlab("Floor", -t, -t, -t, L + t, 0.0f, D + t);
        addSlab("Lid", -t, H, -t, L + t, H + t, D + t);
        addSlab("Left", -t, 0.0f, -t, 0.0f, H, D + t);
        addSlab("Right", L, 0.0f, -t, L + t, H, D + t);
        addSlab("Front", 0.0f, 0.0f, -t, L, H, 0.0f);
        addSlab("Back", 0.0f, 0.0f, D, L, H, D + t);
    }
    void addGravity() {
        const SAA_Elem c = session_.createNull("Gravity");
        session_.setScaling(c, 1.0f, -100.0f * kGravity, 1.0f);
        session_.relate(c, SAA_REL_GRAVITY, op_.icon);
    }
    // One particle type with the type dialog's defaults and one cube source in fill mode
    // whose lattice starts two spacings from the floor and the walls.
    void addColumn() {
        const int typeCtx = session_.apply("FluidTypeCurves");
        auto type = std::make_unique<CFluidParticleType>();
        type->initFromElement(&op_.scene, session_.icon(typeCtx), 0);
        for (uint8_t& b : type->timeBase) {
            b = FLUID_TIME_BASE_CURRENT;
        }
        CFluidParticleType* water = type.get();
        op_.particleTypes.push_back(std::move(type));

        const float l0 = g_.spacing;
        const auto half = [&](float extent) { return 0.5f * (g_.pointsAcross(extent) - 1) * l0; };
        const float sx = half(g_.columnWidth), sy = half(g_.columnHeight),
                    sz = half(g_.columnDepth);
        const SAA_Elem emitter = session_.createNull("Column");
        session_.setScaling(emitter, sx, sy, sz);
        session_.setTranslation(emitter, 2.0f * l0 + sx, 2.0f * l0 + sy, 2.0f * l0 + sz);

        const int srcCtx = session_.apply("FluidSourceCurves");
        const SAA_Elem icon = session_.icon(srcCtx);
        std::vector<uint8_t> rec(41, 0);
        rec[0] = 1;
        for (int i = 0; i < 5; ++i) {
            zrPutI32(&rec[1 + 4 * i], emitter.w[i], kZRNativeOrder);
        }
        rec[21] = SOURCE_CUBE;
        rec[22] = SOURCE_FILL;
        rec[23] = 1;
        session_.setUserData(icon, ZR_LQ_SOURCE_DATA, rec);
        auto src = std::make_unique<CFluidSource>();
        src->initFromElement(&op_.scene, icon, 0);
        src->loadFluidSourceData();
        setEmittedType(*src, water);
        op_.sources.push_back(std::move(src));
    }
    // The dialog's defaults, then the record of the fluid element read back as a loaded
    // scene reads it: the only way to wall boxes, which the dialog never selects.
    void applySettings(const DamBreakSettings& s, const std::string& outputBase) {
        op_.startFrame = 1;
        op_.endFrame = s.frames;
        op_.particleSpacing = g_.spacing;
        op_.slaveRatio = 1.0f;
        op_.courantNumber = courantFromInverse(s.inverseCourant);
        op_.collisionSubsteps = 1;
        op_.collisionIterations = 5;
        op_.obstacleMargin = 0.0f;
        op_.freeSurfaceRatio = 0.98f;
        op_.speedThreshold = 2.0f;
        op_.wallBoxMode = s.wallBoxMode;
        std::strncpy(op_.outputPath, outputBase.c_str(), sizeof op_.outputPath - 1);
        session_.setUserData(op_.icon, ZR_LQ_DATA, encodeLiquaraData(op_, kZRNativeOrder));
        op_.wallBoxMode = -1;
        readLiquaraData(op_);
        collectSceneObjects(op_);
    }
};

}  // namespace dambreak
