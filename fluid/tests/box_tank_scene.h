// A closed tank of six box obstacles with a block of fluid at rest against its floor and one
// end wall, built as an artist builds it: the slabs' records written by the obstacle editor
// (friction 0, bounce 0, box), gravity 9.81, one particle type with its dialog's defaults, a
// cube source in fill mode and the fluid dialog's defaults. The column collapse (a block
// narrower than the tank) and the tank at rest filled to its walls (a block as wide and deep
// as the tank) are both this scene. Shared by the tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fluid/tests/dam_break_scene.h"

namespace boxtank {

// Sizes in metres. The tank's inside runs from the origin to (length, height, depth); its
// slabs are three spacings thick, so that a wall box has its lining, two dummy layers and an
// interior. The block starts at the floor and the wall at x = 0.
struct TankGeometry {
    float spacing = 0.1f;
    float length = 4.0f, height = 3.0f, depth = 0.4f;  // inner tank
    float blockWidth = 1.0f, blockHeight = 2.0f;       // along x and y; its depth is the tank's
    int32_t wallBoxMode = WALL_BOX_COLLISIONS;
    // Where the fluid's volume ends at an obstacle: collision tests keep a particle's centre
    // half a spacing from a face, so the volume reaches the face; wall boxes line the faces
    // with particles, whose volume takes half a spacing of the tank on every side.
    float wallOffset() const { return wallBoxMode == WALL_BOX_PARTICLES ? 0.5f * spacing : 0.0f; }
    // Lattice points of the block along an axis whose room for the fluid is extent, at most
    // as many as fit between the walls: rounded to the nearest, a spacing that does not divide
    // the room put the last layer inside a wall's collision distance.
    int points(float extent, float inner) const {
        const float w = wallOffset();
        const int fit = static_cast<int>(std::floor((inner - 2.0f * w) / spacing + 1e-3f));
        return std::min(fit, static_cast<int>(std::lround(extent / spacing)));
    }
    int nx() const { return points(blockWidth, length); }
    int ny() const { return points(blockHeight, height); }
    int nz() const { return points(depth, depth); }
    int pilots() const { return nx() * ny() * nz(); }
    // The free surface as the frames measure it (the pilots' 95th percentile of y, the rank
    // k = 0.95 (N - 1) of N, plus half a spacing, above the floor the fluid stands on) over the
    // block as filled: the layer that rank falls in, whose top is the block's top only while
    // the top layer holds more than 5 % of the pilots. A deep column reads lower than its top
    // before it moves (36 layers: 1.8 layers lower).
    double filledSurface() const {
        const int perLayer = nx() * nz();
        if (perLayer <= 0 || ny() <= 0) {
            return 0.0;
        }
        const long long k = static_cast<long long>(0.95 * static_cast<double>(pilots() - 1));
        return (static_cast<double>(k / perLayer) + 1.0) * spacing;
    }
    // The same sizes as the energy sums of the dam break read them (inner tank).
    dambreak::DamBreakGeometry energyGeometry() const {
        dambreak::DamBreakGeometry g;
        g.spacing = spacing;
        g.tankLength = length;
        g.lidHeight = height;
        g.columnDepth = depth - 3.0f * spacing;  // so that tankDepth() is the tank's depth
        return g;
    }
};

// A tank of inner length x height x depth holding a block blockWidth x blockHeight across its
// depth, in the given obstacle mode.
inline TankGeometry tankOf(float spacing, float length, float height, float depth, float blockWidth,
                           float blockHeight, int mode) {
    TankGeometry g;
    g.spacing = spacing;
    g.length = length;
    g.height = height;
    g.depth = depth;
    g.blockWidth = blockWidth;
    g.blockHeight = blockHeight;
    g.wallBoxMode = mode;
    return g;
}

struct TankSettings {
    float inverseCourant = 5.0f;
    int frames = 50;
};

class TankScene {
public:
    // False from ok() when the editor did not leave the records the scene asks for.
    TankScene(zrhost::Session& session, CLiquaraOperator& op, const TankGeometry& g,
              const TankSettings& settings, const std::string& probeLibrary,
              const std::string& curveDefinitions, const std::string& commonLibrary,
              const std::string& commonDefinitions, const std::string& outputBase)
        : session_(session), op_(op), g_(g) {
        session.loadLibrary("ZR_Probe", probeLibrary);
        session.loadDefinitions(curveDefinitions);
        session.loadLibrary("ZR_Common", commonLibrary);
        session.loadDefinitions(commonDefinitions);
        session.setFrameRate(25.0f);
        op.scene = session.scene();
        op.icon = session.createNull("Liquara");
        op.frameRate = 25.0f;
        op.frameDuration = 1.0f / 25.0f;
        buildTank();
        editObstacles();
        addGravity();
        addBlock();
        applySettings(settings, outputBase);
    }

    bool ok() const { return ok_; }
    const TankGeometry& geometry() const { return g_; }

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
    TankGeometry g_;
    std::vector<SAA_Elem> slabs_;
    bool ok_ = true;

    // A cube model spanning lo .. hi, slightly larger than whole cells so that trunc(extent /
    // l0) is stable, related to the fluid as its obstacle.
    void addSlab(const std::string& name, float x0, float y0, float z0, float x1, float y1,
                 float z1) {
        const float m = 0.001f;
        x1 += m;
        y1 += m;
        z1 += m;
        const SAA_Elem e = session_.createCube(name, 1.0f);
        session_.setScaling(e, x1 - x0, y1 - y0, z1 - z0);
        session_.setTranslation(e, (x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
        session_.relate(e, SAA_REL_OBSTACLE, op_.icon);
        slabs_.push_back(e);
    }
    // Floor and lid cover the whole tank; the end walls stand between them over the full
    // depth; the side walls close the length between the end walls.
    void buildTank() {
        const float t = 3.0f * g_.spacing, L = g_.length, H = g_.height, D = g_.depth;
        addSlab("Floor", -t, -t, -t, L + t, 0.0f, D + t);
        addSlab("Lid", -t, H, -t, L + t, H + t, D + t);
        addSlab("Left", -t, 0.0f, -t, 0.0f, H, D + t);
        addSlab("Right", L, 0.0f, -t, L + t, H, D + t);
        addSlab("Front", 0.0f, 0.0f, -t, L, H, 0.0f);
        addSlab("Back", 0.0f, 0.0f, D, L, H, D + t);
    }
    // Every slab a rigid box without friction or bounce, written one after the other from
    // the obstacle editor opened on the selected slabs, whose Next button steps through them.
    void editObstacles() {
        session_.select(slabs_);
        const int ctx = session_.apply("ZR_ObstacleProperties");
        const int friction = session_.itemId(ctx, "friction");
        const int bounce = session_.itemId(ctx, "bounce");
        const int type = session_.itemId(ctx, "type");
        const int apply = session_.itemId(ctx, "apply");
        const int next = session_.itemId(ctx, "next");
        for (size_t i = 0; i < slabs_.size(); ++i) {
            session_.set(ctx, friction, "0");
            session_.set(ctx, bounce, "0");
            session_.set(ctx, type, std::to_string(static_cast<int>(ObstacleType::Box)));
            session_.press(ctx, apply);
            session_.press(ctx, next);
        }
        session_.ok(ctx);
        // Version 1, friction 0, bounce 0, box, rigid.
        std::vector<uint8_t> want;
        CByteWriter w(want, kZRNativeOrder);
        w.u8(1);
        w.f32(0.0f);
        w.f32(0.0f);
        w.u8(static_cast<uint8_t>(ObstacleType::Box));
        w.u8(0);
        for (const SAA_Elem& e : slabs_) {
            ok_ = ok_ && session_.userData(e, kObstacleDataKey) == want;
        }
    }
    void addGravity() {
        const SAA_Elem c = session_.createNull("Gravity");
        session_.setScaling(c, 1.0f, -100.0f * dambreak::kGravity, 1.0f);
        session_.relate(c, SAA_REL_GRAVITY, op_.icon);
    }
    // One particle type with the type dialog's defaults and one cube source in fill mode
    // whose lattice fills the block, its first points half a spacing inside the fluid's room.
    void addBlock() {
        const int typeCtx = session_.apply("FluidTypeCurves");
        auto type = std::make_unique<CFluidParticleType>();
        type->initFromElement(&op_.scene, session_.icon(typeCtx), 0);
        for (uint8_t& b : type->timeBase) {
            b = FLUID_TIME_BASE_CURRENT;
        }
        CFluidParticleType* water = type.get();
        op_.particleTypes.push_back(std::move(type));

        const float l0 = g_.spacing, first = g_.wallOffset() + 0.5f * l0;
        const auto half = [&](int n) { return 0.5f * static_cast<float>(n - 1) * l0; };
        const float sx = half(g_.nx()), sy = half(g_.ny()), sz = half(g_.nz());
        const SAA_Elem emitter = session_.createNull("Block");
        session_.setScaling(emitter, sx, sy, sz);
        session_.setTranslation(emitter, first + sx, first + sy, first + sz);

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
    // scene reads it, which carries the obstacle mode.
    void applySettings(const TankSettings& s, const std::string& outputBase) {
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
        op_.wallBoxMode = g_.wallBoxMode;
        std::strncpy(op_.outputPath, outputBase.c_str(), sizeof op_.outputPath - 1);
        session_.setUserData(op_.icon, ZR_LQ_DATA, encodeLiquaraData(op_, kZRNativeOrder));
        op_.wallBoxMode = -1;
        readLiquaraData(op_);
        collectSceneObjects(op_);
    }
};

}  // namespace boxtank
