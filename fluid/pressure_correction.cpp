#include "fluid/pressure_correction.h"

#include <algorithm>
#include <cmath>

#include "fluid/fluid_energy_ledger.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_properties.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/liquara_operator.h"

namespace {

// DetectFlags of the fluid: thickness with proximity fall-back, crossing, oriented normal,
// contact point and obstacle velocity.
constexpr int kFluidDetectFlags = 15;
// Weight of a pilot of the slave's own type in the slave's velocity.
constexpr float kSameTypeWeight = 10.0f;
constexpr float kBuoyancy = 0.1f;
// The determinant below which the walls' moment along them is not completed.
constexpr float kLeastWallCompletion = 0.1f;

float dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool finite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void capSpeed(CFluidParticle& p) {
    const float vmax = particleMaxSpeed(p);
    const float v = p.velocity.length();
    if (v > vmax) {
        p.velocity = p.velocity * (vmax / v);
    }
}

// (d x (w / max(r2, 1e-16))) x dp. Exactly coincident points add nothing: their difference
// is zero, and zero times the infinite quotient would make the gradient not a number.
CVector3 pairTerm(const CVector3& d, float r2, float w, float dp) {
    if (!(r2 > 0.0f)) {
        return CVector3(0.0f, 0.0f, 0.0f);
    }
    return (d * (w / std::max(r2, 1e-16f))) * dp;
}

// d x (w x dp / max(r2, 1e-16)), the term of a wall point, with the same guard.
CVector3 wallPointTerm(const CVector3& d, float r2, float w, float dp) {
    if (!(r2 > 0.0f)) {
        return CVector3(0.0f, 0.0f, 0.0f);
    }
    return d * (w * dp / std::max(r2, 1e-16f));
}

void evaluateObstacles(const FluidObstacleList& obstacles, float h, float t) {
    for (const auto& o : obstacles) {
        if (o) {
            o->setSampleDuration(h);
            o->evaluateFrame(t);
        }
    }
}

// The velocity sums of a slave over the fluid pilots around it.
struct PilotSums {
    float mass = 0.0f, weight = 0.0f, g = 0.0f;
    CVector3 velocity{0.0f, 0.0f, 0.0f};
    CVector3 change{0.0f, 0.0f, 0.0f};
    bool sameType = false;
};

// The pilots' velocities, changes, masses, densities, types and states in one flat array,
// built once per slaves' pass (the pilots do not move during it).
void buildPilotMotionView(const CFluidParticleSet& pilots, FluidPilotMotionView& view) {
    const int n = pilots.slotCount();
    view.resize(static_cast<size_t>(n));
    const std::vector<int32_t>& sets = fluidSolverState().obstacleMirrorSet;
    for (int i = 0; i < n; ++i) {
        FluidPilotMotion& v = view[static_cast<size_t>(i)];
        const CFluidParticle* r = pilots.at(i);
        v.mirrorSet = static_cast<size_t>(i) < sets.size() ? sets[static_cast<size_t>(i)] : -1;
        if (!r) {
            v.state = FLUID_STATE_DISABLED_WALL;
            continue;
        }
        v.state = r->state;
        v.position = r->savedPosition;
        v.type = r->type;
        v.density = r->density;
        v.velocity = r->velocity;
        v.change = r->velocity - r->previousVelocity;
        const bool follows = r->state == FLUID_STATE_SURFACE || r->state == FLUID_STATE_FLUID;
        v.mass = follows ? particleMass(*r) : 0.0f;
    }
}

// The mirror images behind the obstacle faces near pilot r that lie inside the slave's kernel,
// each with r's velocity and change reflected in the face (relative to the face, free slip),
// weighted g. A kernel cut off by a wall held the pilots away from it above their share:
// along a wall, where the layer beside it sinks while the next rises, that carried the slaves
// up through a tank at rest.
void addMirrorImages(PilotSums& s, const CFluidParticle& q, const FluidPilotMotion& r,
                     const FluidWallMirrors& mirrors, float g, float re2) {
    for (uint8_t k = 0; k < mirrors.count; ++k) {
        const FluidWallMirror& w = mirrors.walls[k];
        const CVector3& n = w.toWall;
        const CVector3 image = r.position + n * (2.0f * dot(w.point - r.position, n));
        const CVector3 d = image - q.position;
        if (!(dot(d, d) < re2)) {
            continue;
        }
        const CVector3 u = r.velocity - w.velocity;
        s.velocity += (u - n * (2.0f * dot(u, n)) + w.velocity) * g;
        s.change += (r.change - n * (2.0f * dot(r.change, n))) * g;
        s.g += g;
    }
}

// The velocities of the pilots inside the kernel count alike, in both modes: the kernel's
// weight, without bound at a pilot, tied a slave to the nearest pilot's noise. In collision
// mode that carried the slaves upward through a block at rest; between lined walls, where the
// pilots of a tank at rest keep a jitter of a tenth of sqrt(g l0) at short sub-steps, it gave
// the slaves that jitter as their own. It counts the obstacles' mirror images too
// (addMirrorImages; collision mode alone has them). The mass sums keep the kernel's weight.
PilotSums sumPilots(const CFluidParticle& q, const FluidNeighbourList& list,
                    const FluidPilotMotionView& pilots) {
    PilotSums s;
    const int n = static_cast<int>(pilots.size());
    const FluidSolverState& state = fluidSolverState();
    const std::vector<FluidWallMirrors>& mirrors = state.obstacleMirrors;
    const float re2 = state.kernelRadius * state.kernelRadius;
    for (int m = 0; m < list.count; ++m) {
        const int j = list.slots[m];
        if (j < 0 || j >= n) {
            continue;
        }
        const FluidPilotMotion& r = pilots[static_cast<size_t>(j)];
        if (r.state != FLUID_STATE_SURFACE && r.state != FLUID_STATE_FLUID) {
            continue;
        }
        const float w = list.weights[m];
        s.mass += r.mass * w;
        s.weight += w;
        float g = w > 0.0f ? 1.0f : 0.0f;
        if (r.type == q.type) {
            g *= kSameTypeWeight;
            s.sameType = true;
        }
        s.velocity += r.velocity * g;
        s.change += r.change * g;
        s.g += g;
        if (r.mirrorSet >= 0 && static_cast<size_t>(r.mirrorSet) < mirrors.size() && g > 0.0f) {
            addMirrorImages(s, q, r, mirrors[static_cast<size_t>(r.mirrorSet)], g, re2);
        }
    }
    return s;
}

void interpolateDensityOf(CFluidParticle& q, const FluidNeighbourList& list,
                          const FluidPilotMotionView& pilots) {
    float sum = 0.0f, weights = 0.0f;
    const int n = static_cast<int>(pilots.size());
    for (int m = 0; m < list.count; ++m) {
        const int j = list.slots[m];
        if (j < 0 || j >= n || pilots[static_cast<size_t>(j)].state == FLUID_STATE_DISABLED_WALL) {
            continue;
        }
        const float w = list.weights[m];
        sum += w * pilots[static_cast<size_t>(j)].density;
        weights += w;
    }
    q.density = weights != 0.0f ? sum / weights : 0.0f;
}

// The slave's velocity from the pilots around it: mode 0 takes their interpolated velocity,
// the other modes blend it with the slave's own velocity and the pilots' change.
void followSums(CFluidParticle& q, const PilotSums& s, bool blended) {
    if (!blended) {
        q.velocity = s.g > 1e-8f ? s.velocity / s.g : s.velocity;
        return;
    }
    CVector3 v = s.velocity, dv = s.change;
    if (s.g > 1e-8f) {
        v = v / s.g;
        dv = dv / s.g;
    }
    q.velocity = (q.velocity + dv) * 0.5f + v * 0.5f;
}

// The velocity of a fluid particle at `from` that meets a wall particle at `wall`: nearer
// than the distance and approaching, it keeps `restitution` of its approach, as against a body
// of unbounded mass. The pressure alone cannot hold a particle off a lining: its weight has no
// bound as two points meet, so that the gradient either throws a close particle back at
// speed or, where the lining is free surface and carries no pressure, lets it through.
void bounceOffWallParticle(CVector3& velocity, const CVector3& from, const CVector3& wall,
                           float d2max, float restitution) {
    const CVector3 d = wall - from;
    const float r2 = dot(d, d);
    if (!(r2 < d2max) || !(r2 > 0.0f)) {
        return;
    }
    const CVector3 n = d * (1.0f / std::sqrt(r2));
    const float approach = dot(velocity, n);
    if (approach > 0.0f) {
        velocity -= n * ((1.0f + restitution) * approach);
    }
}

bool isLining(const CFluidParticle* q) {
    return q && (q->state == FLUID_STATE_WALL || q->state == FLUID_STATE_SURFACE_WALL ||
                 q->state == FLUID_STATE_ISOLATED_WALL);
}

// A slave meets the wall particles around it as the pilots do; it has no pressure of its own,
// and following the pilots that a lining stops it walked on into the lining.
void bounceSlaveOffLining(CFluidParticle& q, const FluidNeighbourList& list,
                          const CFluidParticleSet& pilots) {
    const FluidSolverState& s = fluidSolverState();
    const float distance = kPilotCollisionDistance * s.spacing;
    for (int m = 0; m < list.count; ++m) {
        const int j = list.slots[m];
        const CFluidParticle* w = j >= 0 && j < pilots.wallCount ? pilots.at(j) : nullptr;
        if (isLining(w)) {
            bounceOffWallParticle(q.velocity, q.position, w->position, distance * distance,
                                  kPilotRestitution);
        }
    }
}

// Buoyancy drift of a slave among pilots of other types, then the move; a slave given the
// lining's wall particles around it (wall-box mode) meets them before it moves.
void driftAndMove(CFluidParticle& q, const PilotSums& s, const FluidObstacleList& obstacles,
                  float h, bool collide, const FluidNeighbourList* list = nullptr,
                  const CFluidParticleSet* pilots = nullptr) {
    if (!s.sameType && s.weight > 1e-8f) {
        q.velocity +=
            fluidSolverState().gravitySum * (h * (particleMass(q) - s.mass / s.weight) * kBuoyancy);
    }
    if (list != nullptr && pilots != nullptr) {
        bounceSlaveOffLining(q, *list, *pilots);
    }
    if (collide) {
        collideWithObstacles(q, obstacles, q.position, h);
    } else {
        updateKillFlag(q);
    }
    q.position = q.position + q.velocity * h;
}

// Steps 1 to 6 of a slave's move in one (sub-)step of length h.
void moveSlave(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots,
               const FluidSearchView& view, const FluidPilotMotionView& motion, float drift,
               const FluidForceList& forces, const FluidObstacleList& obstacles, float h,
               bool blended) {
    const FluidSolverState& s = fluidSolverState();
    findNeighbours(slaves, slot, view, s.kernelRadius, s.particleGrid.get(), pilots.slotCount(),
                   drift);
    CFluidParticle* qp = slaves.at(slot);
    if (!qp) {
        return;
    }
    CFluidParticle& q = *qp;
    const FluidNeighbourList list = slaves.neighbours(slot);
    if (!blended) {
        // The kill test below removes a slave that went through a wall lining, which it can
        // tell only from the wall points around it; without them it would never fire and
        // slaves would drift into the walls.
        findWallPoints(q, s.kernelRadius, s.wallPointGrid.get());
    }
    const int count = blended ? q.fluidNeighbourCount : list.count;
    if (count < 2) {
        q.state = FLUID_STATE_ISOLATED;
    }
    interpolateDensityOf(q, list, motion);
    if (q.state > 0 && q.density < kSolverSurfaceRatio * s.referenceNumberDensity) {
        q.state = FLUID_STATE_SURFACE;
    }
    q.killFlag = 0;
    if (q.state == FLUID_STATE_ISOLATED) {
        q.acceleration.setZero();
        applyForceFields(q, forces);
        applyCoriolis(q);
        q.acceleration = q.acceleration * h;
        moveIsolatedSlave(q, obstacles, h, blended);
    } else {
        const PilotSums sums = sumPilots(q, list, motion);
        followSums(q, sums, blended);
        if (blended) {
            driftAndMove(q, sums, obstacles, h, true);
        } else {
            driftAndMove(q, sums, obstacles, h, false, &list, &pilots);
        }
    }
}

}  // namespace

void minimumPressure(const CFluidParticleSet& pilots, int i, std::vector<float>& minP) {
    const CFluidParticle* p = pilots.at(i);
    if (!p) {
        return;
    }
    minP[i] = p->pressure;
    for (int m = 0; m < pilots.neighbourCount(i); ++m) {
        const int j = pilots.neighbourAt(i, m);
        const CFluidParticle* q = pilots.at(j);
        if (!q) {
            continue;
        }
        minP[i] = std::min(minP[i], q->pressure);
        if (j >= pilots.wallCount) {
            minP[j] = std::min(minP[j], p->pressure);
        }
    }
}

void pressureGradient(const CFluidParticleSet& pilots, int i, const std::vector<float>& minP,
                      std::vector<CVector3>& grads) {
    const CFluidParticle* p = pilots.at(i);
    if (!p) {
        return;
    }
    float pw = minP[i];
    for (int m = 0; m < pilots.neighbourCount(i); ++m) {
        const int j = pilots.neighbourAt(i, m);
        const CFluidParticle* q = pilots.at(j);
        if (!q) {
            continue;
        }
        const CVector3 d = q->position - p->position;
        const float r2 = dot(d, d);
        const float w = pilots.weightAt(i, m);
        // A lining particle at the free surface carries pressure 0 in the problem, yet it is
        // wall, not air: to a free-surface pilot it mirrors the pilot's own pressure, as the
        // obstacles' walls do. As 0 it pushed less than the fluid on the pilot's other side,
        // and a film along the lining was driven into it.
        const bool lining = p->state == FLUID_STATE_SURFACE && q->state == FLUID_STATE_SURFACE_WALL;
        const float qp = lining ? p->pressure : q->pressure;
        grads[i] += pairTerm(d, r2, w, qp - minP[i]);
        if (j >= pilots.wallCount) {
            grads[j] -= pairTerm(d, r2, w, p->pressure - minP[j]);
        }
        if (q->state == FLUID_STATE_WALL) {
            pw = std::max(pw, q->pressure);
        }
    }
    // The obstacles' walls in collision mode mirror the particle: their points carry its
    // pressure plus the rise that stops its tentative motion toward them.
    const FluidSolverState& s = fluidSolverState();
    const size_t k = static_cast<size_t>(i);
    if (k < s.obstacleGradients.size() && minP[i] < p->pressure) {
        grads[i] += s.obstacleGradients[k] * (p->pressure - minP[i]);
    }
    if (k < s.obstacleFluxGradients.size()) {
        grads[i] += s.obstacleFluxGradients[k] * (particleDensity(*p) / s.timeStep);
    }
    // The points inside the walls act as neighbours that carry the wall's pressure.
    if (minP[i] < pw) {
        const float re = fluidSolverState().kernelRadius;
        const float re2 = re * re;
        for (const CVector3& wp : p->wallPoints) {
            const CVector3 d = wp - p->position;
            const float r2 = dot(d, d);
            grads[i] += wallPointTerm(d, r2, mpsWeight(r2, re2), pw - minP[i]);
        }
    }
}

void pressureDifferenceSums(const CFluidParticleSet& pilots,
                            const std::vector<FluidSymmetricTensor>& moments,
                            std::vector<CVector3>& sums) {
    const int slots = pilots.slotCount();
    sums.assign(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
    const FluidSolverState& s = fluidSolverState();
    const float re2 = s.kernelRadius * s.kernelRadius, minimumR2 = s.spacing * s.spacing;
    const auto nearWalls = [&](int k) {
        const size_t at = static_cast<size_t>(k);
        return at < moments.size() &&
               (moments[at][0] != 0.0f || moments[at][1] != 0.0f || moments[at][2] != 0.0f);
    };
    for (int i = std::max(0, static_cast<int>(pilots.wallCount)); i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (!p || p->state == FLUID_STATE_ISOLATED || p->wetCounter == 0) {
            continue;
        }
        const bool own = nearWalls(i);
        for (int m = 0; m < pilots.neighbourCount(i); ++m) {
            const int j = pilots.neighbourAt(i, m);
            const bool other = j >= pilots.wallCount && nearWalls(j);
            const CFluidParticle* q = pilots.at(j);
            if (!q || (!own && !other)) {
                continue;
            }
            const CVector3 d = q->position - p->position;
            // The same term for both partners: (p_j - p_i) d and (p_i - p_j)(-d). Unlike the
            // gradient's terms against the local minimum, a difference may pull; nearer than
            // a spacing the weight is held at a spacing's, and a pressure below 0 (which no
            // water holds) counts as 0, or pairs would pull themselves together without
            // bound and pile the fluid up in the tank's corners.
            const float r2 = std::max(dot(d, d), minimumR2);
            const float dp = std::max(q->pressure, 0.0f) - std::max(p->pressure, 0.0f);
            const CVector3 term = d * (mpsWeight(r2, re2) / r2 * dp);
            if (own) {
                sums[static_cast<size_t>(i)] += term;
            }
            if (other) {
                sums[static_cast<size_t>(j)] += term;
            }
        }
    }
}

CVector3 gradientAlongWalls(const FluidSymmetricTensor& m, const CVector3& differences,
                            float momentScale) {
    if (m[0] == 0.0f && m[1] == 0.0f && m[2] == 0.0f) {
        return CVector3(0.0f, 0.0f, 0.0f);
    }
    // What the walls' points add is c M g for the whole gradient g of the pressure's
    // variation, g = L + c M g, L the fluid's own sum: (I - c M)^-1 c M L.
    const float k = momentScale;
    const CVector3 r(k * (m[0] * differences.x + m[3] * differences.y + m[4] * differences.z),
                     k * (m[3] * differences.x + m[1] * differences.y + m[5] * differences.z),
                     k * (m[4] * differences.x + m[5] * differences.y + m[2] * differences.z));
    const float a = 1.0f - k * m[0], b = 1.0f - k * m[1], c = 1.0f - k * m[2];
    const float d = -k * m[3], e = -k * m[4], f = -k * m[5];
    const float c00 = b * c - f * f, c01 = e * f - d * c, c02 = d * f - b * e;
    const float det = a * c00 + d * c01 + e * c02;
    // Walls holding nearly the whole lattice's moment (a particle they surround): nothing is
    // known of the pressure's variation there.
    if (!(det > kLeastWallCompletion)) {
        return CVector3(0.0f, 0.0f, 0.0f);
    }
    const float c11 = a * c - e * e, c12 = d * e - a * f, c22 = a * b - d * d;
    const float inv = 1.0f / det;
    return CVector3((c00 * r.x + c01 * r.y + c02 * r.z) * inv,
                    (c01 * r.x + c11 * r.y + c12 * r.z) * inv,
                    (c02 * r.x + c12 * r.y + c22 * r.z) * inv);
}

CVector3 limitCorrection(const CVector3& du, float limit) {
    if (!finite(du)) {
        return CVector3(0.0f, 0.0f, 0.0f);
    }
    const float len = du.length();
    if (len > limit) {
        return du * (limit / len);
    }
    return du;
}

void correctAndMove(CFluidParticle& p, float dt, const CVector3& du) {
    p.velocity = p.previousVelocity + du;
    capSpeed(p);
    p.position = p.savedPosition + p.velocity * dt;
}

void applyCorrection(CFluidParticle& p, const CVector3& du) {
    const CVector3 old = p.velocity;
    p.velocity = p.previousVelocity + du;
    p.previousVelocity = old;
    capSpeed(p);
}

void advanceWithCollisions(CFluidParticle& p, const FluidObstacleList& obstacles, float h) {
    collideWithObstacles(p, obstacles, p.position, h);
    p.position = p.position + p.velocity * h;
}

int collideWithObstacles(CFluidParticle& p, const FluidObstacleList& obstacles,
                         const CVector3& start, float h) {
    if (p.age == 0) {
        return 0;
    }
    const FluidSolverState& s = fluidSolverState();
    ObstacleContacts contacts;
    const float radius = s.spacing / 2.0f;
    int responses = 0;
    const size_t count = obstacles.size();
    size_t j = 0;
    while (j < count) {
        CObstacle* o = obstacles[j].get();
        if (!o || !o->detect(kFluidDetectFlags, start, p.velocity, radius, 0, contacts) ||
            contacts.empty()) {
            ++j;
            continue;
        }
        const CVector3 end = start + p.velocity * h;
        const ObstacleContact& c = contacts.front();
        const CVector3& n = c.facingNormal;
        CVector3 u = c.moving ? p.velocity - c.surfaceVelocity : p.velocity;
        const float vn = dot(u, n);
        // A particle leaving the surface it is near needs no response.
        if (c.kind == CONTACT_PROXIMITY && vn > 0.0f) {
            ++j;
            continue;
        }
        u = (u - n * vn) * (1.0f - particleCollisionFriction(p) * c.friction);
        p.velocity = c.moving ? u + c.surfaceVelocity : u;
        if (c.kind == CONTACT_PROXIMITY) {
            const CVector3 target = c.point + n * radius;
            p.velocity += ((target - end) / h) / 10.0f;
        }
        ++responses;
        j = responses < s.collisionLimit ? 0 : j + 1;
    }
    return responses;
}

void interpolateDensity(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots) {
    CFluidParticle* q = slaves.at(slot);
    if (!q) {
        return;
    }
    FluidPilotMotionView view;
    buildPilotMotionView(pilots, view);
    interpolateDensityOf(*q, slaves.neighbours(slot), view);
}

namespace {

void follow(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots,
            const FluidObstacleList& obstacles, float h, bool collide, bool blended) {
    CFluidParticle* q = slaves.at(slot);
    if (!q) {
        return;
    }
    FluidPilotMotionView view;
    buildPilotMotionView(pilots, view);
    const PilotSums s = sumPilots(*q, slaves.neighbours(slot), view);
    followSums(*q, s, blended);
    driftAndMove(*q, s, obstacles, h, collide);
}

}  // namespace

void followPilots(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots,
                  const FluidObstacleList& obstacles, float h, bool collide) {
    follow(slaves, slot, pilots, obstacles, h, collide, false);
}

void followPilotsBlended(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots,
                         const FluidObstacleList& obstacles, float h, bool collide) {
    follow(slaves, slot, pilots, obstacles, h, collide, true);
}

void moveIsolatedSlave(CFluidParticle& q, const FluidObstacleList& obstacles, float h,
                       bool collide) {
    q.velocity += q.acceleration;
    capSpeed(q);
    if (collide) {
        collideWithObstacles(q, obstacles, q.position, h);
    } else {
        updateKillFlag(q);
    }
    q.position = q.position + q.velocity * h;
}

void collidePilotPairs(CFluidParticleSet& pilots, float distance, float restitution) {
    const int slots = pilots.slotCount();
    const int walls = std::max(0, static_cast<int>(pilots.wallCount));
    const float d2max = distance * distance;
    const auto moving = [](const CFluidParticle* q) {
        return q && (q->state == FLUID_STATE_FLUID || q->state == FLUID_STATE_SURFACE);
    };
    // Fluid pilots meet where the sub-step began; wall particles never move.
    for (int i = walls; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (!moving(p)) {
            continue;
        }
        for (int m = 0; m < pilots.neighbourCount(i); ++m) {
            const int j = pilots.neighbourAt(i, m);
            CFluidParticle* q = pilots.at(j);
            const bool wall = j < walls;
            if (wall) {
                if (isLining(q)) {
                    bounceOffWallParticle(p->velocity, p->savedPosition, q->position, d2max,
                                          restitution);
                }
                continue;
            }
            if (!moving(q)) {
                continue;
            }
            const CVector3 d = q->savedPosition - p->savedPosition;
            const float r2 = dot(d, d);
            if (!(r2 < d2max) || !(r2 > 0.0f)) {
                continue;
            }
            const CVector3 n = d * (1.0f / std::sqrt(r2));
            const float approach = dot(p->velocity - q->velocity, n);
            const float mp = particleMass(*p), mq = particleMass(*q);
            if (approach > 0.0f && mp + mq > 0.0f) {
                const float impulse = (1.0f + restitution) * approach / (mp + mq);
                p->velocity -= n * (impulse * mq);
                q->velocity += n * (impulse * mp);
            }
        }
    }
}

int correctVelocities(CFluidParticleSet& pilots, float t0, const FluidObstacleList& obstacles,
                      int mode, int substeps) {
    FluidSolverState& s = fluidSolverState();
    const float dt = s.timeStep;
    const int slots = pilots.slotCount();
    const int first = std::max(0, static_cast<int>(pilots.wallCount));
    const float C = 3.0f * dt / s.referenceNumberDensity;
    std::vector<CVector3>& grads = s.pressureGradients;
    std::vector<float>& minP = s.minimumPressures;
    grads.assign(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
    minP.assign(static_cast<size_t>(slots), 0.0f);

    for (int i = first; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (p && p->state != FLUID_STATE_ISOLATED) {
            minimumPressure(pilots, i, minP);
            grads[i].setZero();
        }
    }
    // The air the pressure row of a free-surface particle holds (mirrored pressure -p_i where
    // the fluid and the walls leave its kernel empty) is among its neighbours here too. Its
    // terms (-p_i - min) vanish when the minimum is -p_i, and every neighbour j then pushes by
    // p_j + p_i: on the lattice that holds the last layer up by g exactly, where the
    // neighbours' minimum alone held it by about half and left the rest to the layers below.
    for (int i = first; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (p && p->state == FLUID_STATE_SURFACE && p->row >= 0) {
            minP[i] = std::min(minP[i], -p->pressure);
        }
    }
    for (int i = first; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (p && p->state != FLUID_STATE_ISOLATED && p->wetCounter != 0) {
            pressureGradient(pilots, i, minP, grads);
        }
    }
    const float momentScale = 3.0f / s.referenceNumberDensity;
    std::vector<CVector3>& differences = s.pressureDifferenceSums;
    const size_t walls = std::min(s.obstacleTangentMoments.size(), static_cast<size_t>(slots));
    if (walls > 0) {
        pressureDifferenceSums(pilots, s.obstacleTangentMoments, differences);
    }
    for (int i = first; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (!p) {
            continue;
        }
        if (p->state == FLUID_STATE_ISOLATED) {
            p->swapVelocities();
        } else {
            const float f = (1.0f - particleCompressibility(*p)) * inverseDensity(*p) * C;
            if (static_cast<size_t>(i) < walls) {
                grads[i] += gradientAlongWalls(s.obstacleTangentMoments[static_cast<size_t>(i)],
                                               differences[static_cast<size_t>(i)], momentScale);
            }
            CVector3 du = grads[i] * f;
            du = limitCorrection(du, kCorrectionSpeedRatio * p->previousSpeed());
            if (mode == WALL_BOX_PARTICLES) {
                p->velocity = p->previousVelocity + du;
                capSpeed(*p);
            } else {
                applyCorrection(*p, du);
            }
        }
        if (mode != WALL_BOX_PARTICLES) {
            p->restorePosition();
        }
    }
    releaseStorage(grads);
    releaseStorage(minP);
    releaseStorage(differences);
    collidePilotPairs(pilots, kPilotCollisionDistance * s.spacing, kPilotRestitution);
    markFluidEnergy(MARK_AFTER_CORRECTION, pilots);
    if (mode == WALL_BOX_PARTICLES) {
        for (int i = first; i < slots; ++i) {
            CFluidParticle* p = pilots.at(i);
            if (p && p->state != FLUID_STATE_ISOLATED) {
                p->position = p->savedPosition + p->velocity * dt;
            }
        }
        return 0;
    }
    // A sub-step count below 1 would never move the particles: it counts as 1.
    const int n = std::max(1, substeps);
    const float h = dt / static_cast<float>(n);
    float t = t0;
    for (int step = 0; step < n; ++step) {
        evaluateObstacles(obstacles, h, t);
        for (int i = first; i < slots; ++i) {
            if (CFluidParticle* p = pilots.at(i)) {
                advanceWithCollisions(*p, obstacles, h);
            }
        }
        t += h;
    }
    return 0;
}

int moveSlaves(CFluidParticleSet& slaves, const CFluidParticleSet& pilots,
               const FluidForceList& forces, const FluidObstacleList& obstacles, int mode,
               int substeps, float t0) {
    FluidSolverState& s = fluidSolverState();
    const float dt = s.timeStep;
    // The slaves' moves leave the pilots where they are: one view serves every search.
    FluidSearchView& view = s.pilotSearchView;
    buildSearchView(pilots, view);
    FluidPilotMotionView& motion = s.pilotMotionView;
    buildPilotMotionView(pilots, motion);
    // The grid holds the pilots where the sub-step began, their saved positions.
    const float drift = savedPositionDrift(pilots);
    const int count = slaves.slotCount();
    if (mode == WALL_BOX_PARTICLES) {
        slaves.lists.clear();
        for (int i = 0; i < count; ++i) {
            // Each slave reads its list only in its own move: one list is held at a time.
            slaves.lists.dropListed();
            moveSlave(slaves, i, pilots, view, motion, drift, forces, obstacles, dt, false);
        }
        releaseStorage(view);
        releaseStorage(motion);
        slaves.removeKilled();
        return 0;
    }
    const int n = std::max(1, substeps);
    const float h = dt / static_cast<float>(n);
    float t = t0;
    if (n > 1) {
        for (const auto& o : obstacles) {
            if (o) {
                o->markRestart();
            }
        }
    }
    for (int step = 0; step < n; ++step) {
        if (n != 1) {
            evaluateObstacles(obstacles, h, t);
        }
        slaves.lists.clear();
        for (int i = 0; i < count; ++i) {
            slaves.lists.dropListed();
            moveSlave(slaves, i, pilots, view, motion, drift, forces, obstacles, h, true);
        }
        t += h;
    }
    releaseStorage(view);
    releaseStorage(motion);
    return 0;
}
