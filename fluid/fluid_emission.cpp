/*
 * Makes a source's new particles for one time step. The emitter's placement is sampled at the
 * start and end of the step, then pilots are laid on a regular lattice in the emitter's local
 * space and slaves are scattered at random over the same shape. Both pass through emitParticle,
 * which draws direction, speed, place and lifetime. The draws advance the source's own seed, so
 * their number and order shape every later particle. Sheets also keep two carries on the source
 * that link one call to the next.
 */
#include "fluid/fluid_emission.h"

#include <cmath>
#include <cstdio>

#include "fluid/fluid_properties.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_source.h"
#include "framework/zr_context.h"
#include "framework/zr_random.h"

namespace {

// A perpendicular exists for any axis that is not zero; this many failures mean it is.
constexpr int kPerpendicularAttempts = 1000;

// Placement at one time. The rotation is built from the angles alone, so that translation and
// scaling stay out of the emission axis.
struct EmitterSample {
    SAA_Matrix matrix;    // global
    SAA_Matrix rotation;  // from the global rotation
};

void identityMatrix(SAA_Matrix m) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            m[i][j] = i == j ? 1.0f : 0.0f;
        }
    }
}

void copyMatrix(const SAA_Matrix from, SAA_Matrix to) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            to[i][j] = from[i][j];
        }
    }
}

// Evaluates the model at t and reads what emission needs; a refused call keeps what the
// sample held before, and the answer is then false.
bool sampleModel(const SAA_Scene* scene, const SAA_Elem& model, SAA_Time t, EmitterSample& s,
                 bool withMatrix) {
    bool read = true;
    SAA_updatelistEvalElement(scene, &model, t);
    if (withMatrix) {
        // Read into a local first, so that a refused call cannot disturb what the sample held.
        SAA_Matrix m;
        if (SAA_modelGetMatrix(scene, &model, SAA_GLOBAL, m) == SAA_SUCCESS) {
            copyMatrix(m, s.matrix);
        } else {
            read = false;
        }
    }
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;
    SAA_Matrix r;
    if (SAA_modelGetRotation(scene, &model, SAA_GLOBAL, &rx, &ry, &rz) == SAA_SUCCESS &&
        SAA_matrixCreateXYZRotation(rx, ry, rz, r) == SAA_SUCCESS) {
        copyMatrix(r, s.rotation);
    } else {
        read = false;
    }
    return read;
}

// Row vector times matrix, translation row included.
CVector3 emitterPoint(const CVector3& p, const SAA_Matrix m) {
    return CVector3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                    p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                    p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

// The emission axis (0, 1, 0) turned by a rotation matrix.
CVector3 emissionAxis(const SAA_Matrix r) {
    return CVector3(r[1][0], r[1][1], r[1][2]);
}

// Zero counts as positive, so a speed of 0 below the minimum becomes +minimum.
float signOf(float v) {
    return v < 0.0f ? -1.0f : 1.0f;
}

bool isMeshLikeType(int type) {
    return type == 1 || type == 2 || type == 4 || type == 10;
}

// One lattice axis: count, step and first point.
struct LatticeAxis {
    int64_t count = 0;
    float step = 0.0f;
    float first = 0.0f;
};

// Centres the points on 0. Spacing 0.6 under scaling 1 gives 4 points with step 0.6, from -0.9 to
// 0.9.
LatticeAxis latticeAxis(float spacing, float scaling) {
    LatticeAxis a;
    a.count = emitterLatticeCount(spacing, scaling);
    a.step = spacing / scaling;
    a.first = -static_cast<float>(a.count - 1) * a.step / 2.0f;
    return a;
}

// Counts a float as a number of particles to make: truncated, 0 for anything unusable.
int64_t particleCount(float n) {
    // Written as a negated test so that NaN also ends here; 2.9 becomes 2.
    if (!(n >= 1.0f)) {
        return 0;
    }
    // Converting a huge float to an integer is undefined, so one above the limit is returned,
    // which emitSlaves refuses.
    if (n >= static_cast<float>(kMaxEmittedPerCall) + 1.0f) {
        return kMaxEmittedPerCall + 1;
    }
    return static_cast<int64_t>(n);
}

// What one call of the emitter knows.
struct EmissionContext {
    CFluidSource* source;
    CFluidParticleType* type;
    const FluidSourceFrameRow* srow;
    const FluidTypeFrameRow* trow;
    // Comes from the row that the type's speed time base selects, so it can differ from the
    // maximum in trow.
    float vmax;
    float dt;
    float frameRate;
    bool inheritOn;
    // Emission axes at the start and at the end of the step.
    CVector3 axis0, axis1;
    EmitterSample s0, s1;
};

// Pilot has an upper limit only and also serves the slaves of sheets; CubeSlave holds the speed
// between the row's minimum and maximum.
enum class SpeedRule { Pilot, CubeSlave };
enum class SlaveShape { None, Square, Circle, Cube };

// Limits the drawn speed before it gets a direction. The length of the final velocity is limited
// again by limitVelocity.
float limitSpeed(float s, SpeedRule rule, const EmissionContext& c) {
    if (rule == SpeedRule::Pilot) {
        return s > c.vmax ? c.vmax * signOf(s) : s;
    }
    const float smin = (*c.trow)[COL_SPEED_MIN], smax = (*c.trow)[COL_SPEED_MAX];
    if (std::fabs(s) < smin) {
        return smin * signOf(s);
    }
    return s > smax ? smax * signOf(s) : s;
}

// Runs after the inherited velocity is added, so a fast emitter cannot push a particle past the
// limit. The direction is kept: length 10 under a vmax of 4 is scaled by 0.4.
void limitVelocity(CVector3& v, const CVector3& axis, SpeedRule rule, const EmissionContext& c) {
    const float len = v.length();
    if (rule == SpeedRule::Pilot) {
        if (len > c.vmax) {
            v = v * (c.vmax / len);
        }
        return;
    }
    const float smin = (*c.trow)[COL_SPEED_MIN], smax = (*c.trow)[COL_SPEED_MAX];
    if (len > smax) {
        v = v * (smax / len);
    } else if (len < smin) {
        // A velocity near zero has no usable direction and would make the quotient explode, so the
        // axis supplies the direction.
        v = len <= 0.000001f ? axis * smin : v * (smin / len);
    }
}

// The random point of a slave in the emitter's local space.
CVector3 slavePoint(SlaveShape shape, int32_t& seed) {
    CVector3 p(0.0f, 0.0f, 0.0f);
    switch (shape) {
        case SlaveShape::Square:
            p.z = 1.0f - 2.0f * ran0(seed);
            p.x = 1.0f - 2.0f * ran0(seed);
            break;
        case SlaveShape::Circle:
            // Points outside the unit circle are drawn again, which keeps the disc evenly filled;
            // the number of draws therefore varies from particle to particle.
            do {
                p.z = 1.0f - 2.0f * ran0(seed);
                p.x = 1.0f - 2.0f * ran0(seed);
            } while (p.x * p.x + p.z * p.z > 1.0f);
            break;
        case SlaveShape::Cube:
            p.z = 1.0f - 2.0f * ran0(seed);
            p.y = 1.0f - 2.0f * ran0(seed);
            p.x = 1.0f - 2.0f * ran0(seed);
            break;
        case SlaveShape::None:
            break;
    }
    return p;
}

// Makes one particle; a pilot's local point is given, a slave draws its own.
void emitParticle(EmissionContext& c, CFluidParticleSet& set, CVector3 local, SlaveShape slave,
                  SpeedRule rule) {
    CFluidSource& src = *c.source;
    int32_t& seed = src.seed;
    const CVector3& var = src.variations;
    // One draw serves as the particle's place in time within the step, 1 being its start and 0 its
    // end, and also as the source of its own seed: 0.25 gives 250000000, and values up to 1 fit 32
    // bits.
    const float w = ran0(seed);
    const int32_t particleSeed = static_cast<int32_t>(std::trunc(w * 1000000000.0f));
    // The variation goes both ways, so the sum can fall below zero: spread 0.2, variation 0.5 and
    // a draw of 0.9 give -0.2, held at 0.
    float spread = c.srow->spread + (1.0f - 2.0f * ran0(seed)) * var.x;
    if (spread < 0.0f) {
        spread = 0.0f;
    }
    float speed = c.srow->speed + (1.0f - 2.0f * ran0(seed)) * var.z;
    speed = limitSpeed(speed, rule, c);
    // Blends the axis to the particle's moment. Two nearly opposite axes can cancel out, and then
    // the end axis is used, since a vector near zero cannot be normalised.
    CVector3 axis = w * c.axis0 + (1.0f - w) * c.axis1;
    if (axis.length() > 0.0001f) {
        axis.normalize(0.0f);
    } else {
        axis = c.axis1;
    }
    CVector3 dir;
    fluidConeDirection(axis, spread, seed, dir);
    CVector3 v = dir * speed;
    // Drawn after the direction; moving it would change the sequence of random numbers.
    if (slave != SlaveShape::None) {
        local = slavePoint(slave, seed);
    }
    // The same local point under both placements, so its displacement includes the emitter's
    // turning and scaling as well as its travel.
    const CVector3 p0 = emitterPoint(local, c.s0.matrix);
    const CVector3 p1 = emitterPoint(local, c.s1.matrix);
    if (c.inheritOn) {
        float k = c.srow->inherit + (1.0f - 2.0f * ran0(seed)) * var.y;
        if (k < 0.0f) {
            k = 0.0f;
        }
        // Without a time step the emitter has no velocity to pass on.
        if (c.dt > 0.0f) {
            // A point that moved 0.2 in a step of 0.04 with a factor of 0.5 adds a speed of 2.5.
            v += (p1 - p0) / c.dt * k;
        }
    }
    limitVelocity(v, axis, rule, c);
    CVector3 position = p0;
    if (slave == SlaveShape::Square || slave == SlaveShape::Circle) {
        // The particle leaves the emitter (1 - w) dt into the step. It is set back by that much
        // travel, so that a full step at v brings it w dt past its birth place. With w 0.25 and dt
        // 0.04 it is set back 0.03 v and ends 0.01 v ahead.
        position = w * p0 + (1.0f - w) * p1 - v * (1.0f - w) * c.dt;
    }
    const float life =
        (*c.trow)[COL_LIFETIME] + (2.0f * ran0(seed) - 1.0f) * c.type->variation[COL_LIFETIME];
    const uint16_t lifetime = emittedLifetime(life, c.frameRate);
    set.addFluidParticle(c.type, particleSeed, lifetime, position, v, FLUID_STATE_FLUID, true, 1);
}

void emitSlaves(EmissionContext& c, CFluidParticleSet& slaves, int64_t count, SlaveShape shape,
                SpeedRule rule) {
    // An oversized request is dropped whole, not cut to the limit.
    if (count > kMaxEmittedPerCall) {
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        emitParticle(c, slaves, CVector3(0.0f, 0.0f, 0.0f), shape, rule);
    }
}

// The emitter's scaling; a scaling the host refuses is no scaling of 1 (a cube source would
// fill a whole unit cube): said, and false, so that nothing is emitted from it this time.
bool readScaling(const SAA_Scene* scene, const CFluidSource& src, float& sx, float& sy, float& sz) {
    sx = sy = sz = 1.0f;
    if (SAA_modelGetScaling(scene, &src.emitter, SAA_GLOBAL, &sx, &sy, &sz) != SAA_SUCCESS) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "Cannot read the scaling of the emitter of %s: it emits nothing this time",
                      src.name);
        SAA_statusBarSet(line, SAA_STATUS_WARNING);
        return false;
    }
    // The lattice divides the spacing by these values, so they must be positive and not zero.
    sx = emitterScaling(sx);
    sy = emitterScaling(sy);
    sz = emitterScaling(sz);
    return true;
}

// Square (flat = false) and circle (flat = true): one pilot layer whenever the fluid has
// advanced past the last one, and slaves in proportion to the volume swept.
void emitSheet(EmissionContext& c, CFluidParticleSet& pilots, CFluidParticleSet& slaves,
               bool circle, float slaveRatio, float l0, const SAA_Scene* scene) {
    CFluidSource& src = *c.source;
    if (src.mode != SOURCE_CONTINUOUS) {
        return;
    }
    float sx, sy, sz;
    if (!readScaling(scene, src, sx, sy, sz)) {
        return;
    }
    // The nominal speed of the sheet, without the variation or inherited velocity of single
    // particles.
    const float vL = c.srow->speed < c.vmax ? c.srow->speed : c.vmax;
    // Distance the fluid has advanced beyond the point where the next layer is due. With l0 0.1
    // and 0.04 per step from 0, a layer is made at 0.04 and the carry drops to -0.06; the next
    // step reaches -0.02 and makes none, the one after reaches 0.02 and makes one.
    src.layerCarry += vL * c.dt;
    if (src.layerCarry > 0.0f) {
        // A square layer starts ahead of the emitter by the overshoot, divided by sy because the
        // point is in local units; a circle starts in its own plane.
        const float y = circle ? 0.0f : src.layerCarry / sy;
        src.layerCarry -= l0;
        const LatticeAxis ax = latticeAxis(l0, sx), az = latticeAxis(l0, sz);
        if (ax.count * az.count <= kMaxEmittedPerCall) {
            for (int64_t i = 0; i < ax.count; ++i) {
                for (int64_t k = 0; k < az.count; ++k) {
                    const float x = ax.first + static_cast<float>(i) * ax.step;
                    const float z = az.first + static_cast<float>(k) * az.step;
                    // The lattice covers the enclosing square, so its corners are cut here. The
                    // test is in local units, so unequal scaling gives an ellipse.
                    if (circle && x * x + z * z > 1.0f) {
                        continue;
                    }
                    emitParticle(c, pilots, CVector3(x, y, z), SlaveShape::None, SpeedRule::Pilot);
                }
            }
        }
    }
    const float cube = l0 * l0 * l0;
    // Volume swept in the step divided by the volume of one lattice cell. The local extent is [-1,
    // 1], hence an area of 4 sx sz for the square and pi sx sz for the circle. An advance of 0.04
    // with scalings of 1 and l0 0.1 gives about 160.
    const float n = circle ? vL * c.dt * sx * sz * 3.1415927f / cube + src.slaveCarry
                           : vL * c.dt * 4.0f * sx * sz / cube + src.slaveCarry;
    src.slaveCarry = n - std::trunc(n);
    emitSlaves(c, slaves, particleCount(n * slaveRatio),
               circle ? SlaveShape::Circle : SlaveShape::Square, SpeedRule::Pilot);
}

void emitCube(EmissionContext& c, CFluidParticleSet& pilots, CFluidParticleSet& slaves,
              float slaveRatio, float l0, const SAA_Scene* scene, SAA_Time t0) {
    CFluidSource& src = *c.source;
    // Sampling left the scene evaluated at t1; the scaling has to belong to the same time as the
    // start matrix that places the particles.
    SAA_updatelistEvalElement(scene, &src.emitter, t0);
    float sx, sy, sz;
    if (!readScaling(scene, src, sx, sy, sz)) {
        return;
    }
    const LatticeAxis ax = latticeAxis(l0, sx), ay = latticeAxis(l0, sy), az = latticeAxis(l0, sz);
    const int64_t total = ax.count * ay.count * az.count;
    if (total <= kMaxEmittedPerCall) {
        for (int64_t i = 0; i < ax.count; ++i) {
            for (int64_t j = 0; j < ay.count; ++j) {
                for (int64_t k = 0; k < az.count; ++k) {
                    const CVector3 local(ax.first + static_cast<float>(i) * ax.step,
                                         ay.first + static_cast<float>(j) * ay.step,
                                         az.first + static_cast<float>(k) * az.step);
                    emitParticle(c, pilots, local, SlaveShape::None, SpeedRule::Pilot);
                }
            }
        }
    }
    const float n = slaveRatio * static_cast<float>(ax.count) * static_cast<float>(ay.count) *
                    static_cast<float>(az.count);
    // When the lattice is over the limit the slaves are left out too, so the cube emits both sets
    // or neither.
    emitSlaves(c, slaves, total <= kMaxEmittedPerCall ? particleCount(n) : 0, SlaveShape::Cube,
               SpeedRule::CubeSlave);
}

}  // namespace

void fluidPerpendicular(const CVector3& a, int32_t& seed, CVector3& out) {
    CVector3 w(0.0f, 0.0f, 0.0f), p(0.0f, 0.0f, 0.0f);
    // Takes the cross product of the axis with a random vector. A draw almost parallel to the axis
    // gives a product near zero and is repeated; the bound ends the loop for an axis that can
    // never pass the test.
    for (int attempt = 0; attempt < kPerpendicularAttempts; ++attempt) {
        w.x = 2.0f * ran0(seed) - 1.0f;
        w.y = 2.0f * ran0(seed) - 1.0f;
        w.z = 2.0f * ran0(seed) - 1.0f;
        p = CVector3(a.y * w.z - a.z * w.y, a.z * w.x - a.x * w.z, a.x * w.y - a.y * w.x);
        if (p.length() > 0.0000001f) {
            p.normalize(0.0000001f);
            out = p;
            return;
        }
    }
    w.normalize(0.0000001f);
    out = w;
}

void fluidConeDirection(const CVector3& a, float& spread, int32_t& seed, CVector3& out) {
    CVector3 p;
    fluidPerpendicular(a, seed, p);
    // The area of a cone's cap grows roughly with the square of the angle, so the root spreads
    // directions evenly instead of crowding them at the axis. A draw of 0.25 gives half the
    // spread.
    const float angle = std::sqrt(ran0(seed)) * spread;
    spread = angle;
    // Has unit length because a and p are unit vectors at right angles.
    out = std::cos(angle) * a + std::sin(angle) * p;
}

int64_t emitterLatticeCount(float spacing, float scaling) {
    const float step = spacing / scaling;
    // The extent is 2; the small excess keeps the last point when rounding falls just short. Step
    // 0.5 gives 5.002, so 5 points.
    const float n = 2.001f / step + 1.0f;
    if (!(step > 0.0f) || !(n >= 1.0f)) {
        return 0;
    }
    // Beyond this no lattice can be emitted; the caller refuses it whole.
    if (n >= static_cast<float>(kMaxEmittedPerCall) + 1.0f) {
        return kMaxEmittedPerCall + 1;
    }
    return static_cast<int64_t>(n);
}

float emitterScaling(float s) {
    const float a = std::fabs(s);
    // NaN fails the comparison and also becomes 0.0001.
    return a > 0.0001f ? a : 0.0001f;
}

uint16_t emittedLifetime(float seconds, float frameRate) {
    // 2.5 seconds at 25 frames per second are 62.5, stored as 62; 4000 seconds would be 100000 and
    // are held at 65535. NaN gives 0.
    const double frames = std::trunc(static_cast<double>(seconds * frameRate));
    if (!(frames > 0.0)) {
        return 0;
    }
    return frames >= 65535.0 ? 65535 : static_cast<uint16_t>(frames);
}

void CFluidSource::emitFluidSource(CFluidParticleSet& pilots, CFluidParticleSet& slaves, int frame,
                                   float slaveRatio, float spacing, float frameRate) {
    // 1. Preamble.
    if (shape == SOURCE_PARENT && scene != nullptr) {
        SAA_Elem parent = zrNoElement();
        int type = -1;
        if (SAA_modelGetParent(scene, &element, &parent) != SAA_SUCCESS ||
            SAA_modelGetType(scene, &parent, &type) != SAA_SUCCESS || !isMeshLikeType(type)) {
            // Clearing the member makes the check below end the call; it stays cleared afterwards.
            emitter = zrNoElement();
        }
    }
    CFluidParticleType* type = fluidEmittedType();
    if (type == nullptr || !zrNamesElement(emitter) || scene == nullptr) {
        return;
    }
    EmissionContext c;
    c.source = this;
    c.type = type;
    c.dt = fluidCurrentTimeStep();
    c.frameRate = frameRate;
    SAA_Time t0 = 0.0f;
    // The step starts at the time of the previous frame, and t1 lies one time step later.
    SAA_frame2Seconds(scene, frame - 1, &t0);
    const SAA_Time t1 = t0 + c.dt;
    identityMatrix(c.s0.matrix);
    identityMatrix(c.s0.rotation);
    bool placed = sampleModel(scene, emitter, t0, c.s0, true);
    // Copied before the second sample, so a refused read at t1 leaves the emitter at rest instead
    // of at the origin.
    c.s1 = c.s0;
    // The call stands left of && so that it runs even after an earlier failure.
    placed = sampleModel(scene, emitter, t1, c.s1, true) && placed;
    // With reference 0 the axis follows the source's own element, otherwise the emitter. Only the
    // rotation is needed, so no matrix is read.
    if (directionReference == 0) {
        EmitterSample own0, own1;
        identityMatrix(own0.matrix);
        identityMatrix(own0.rotation);
        placed = sampleModel(scene, element, t0, own0, false) && placed;
        own1 = own0;
        placed = sampleModel(scene, element, t1, own1, false) && placed;
        c.axis0 = emissionAxis(own0.rotation);
        c.axis1 = emissionAxis(own1.rotation);
    } else {
        c.axis0 = emissionAxis(c.s0.rotation);
        c.axis1 = emissionAxis(c.s1.rotation);
    }
    // The particles would start where the emitter was at the sample before, or at the origin.
    if (!placed) {
        char line[320];
        std::snprintf(line, sizeof line, "Cannot read the placement of the emitter of %s", name);
        SAA_statusBarSet(line, SAA_STATUS_WARNING);
    }
    c.srow = &rowAt(frame);
    c.trow = &type->rowOfFrame(frame);
    c.vmax = type->rowOfFrame(timeBaseFrame(type->timeBase[TB_SPEED_MAX], frame, 0))[COL_SPEED_MAX];
    // Variation alone is enough, as a base of 0 can still draw a positive factor. When off,
    // emitParticle also skips that random draw.
    c.inheritOn = c.srow->inherit > 0.0f || variations.y > 0.0f;

    switch (shape) {
        case SOURCE_SQUARE:
            emitSheet(c, pilots, slaves, false, slaveRatio, spacing, scene);
            break;
        case SOURCE_CIRCLE:
            emitSheet(c, pilots, slaves, true, slaveRatio, spacing, scene);
            break;
        case SOURCE_CUBE:
            emitCube(c, pilots, slaves, slaveRatio, spacing, scene, t0);
            break;
        default:
            break;
    }
}
