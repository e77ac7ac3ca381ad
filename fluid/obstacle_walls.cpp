#include "fluid/obstacle_walls.h"

#include <array>
#include <cmath>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "obstacles/zr_box_shape.h"
#include "obstacles/zr_obstacle.h"

namespace {

// The tables run over s = kTableStart .. re / l0 (re = 2.1 l0) in steps of 1 / kTableSteps.
constexpr double kReduced = 2.1;  // re / l0
constexpr double kTableStart = 0.25;
constexpr int kTableSteps = 100;
constexpr int kTableSize = static_cast<int>((kReduced - kTableStart) * kTableSteps) + 2;

// Proximity only: the distance of the position itself from the surface, the closest point
// and the normal there.
constexpr int kWallDetectFlags =
    DETECT_THICKNESS | DETECT_ORIENT_NORMAL | DETECT_POINT_VELOCITY | DETECT_END_POINT;

struct WallTables {
    std::array<float, kTableSize> density{};
    std::array<float, kTableSize> gradient{};
    std::array<float, kTableSize> moment{};  // sum of y w
    std::array<float, kTableSize> normal{};  // sum of y^2 w / r^2
    WallTables() {
        const double re2 = kReduced * kReduced;
        for (int t = 0; t < kTableSize; ++t) {
            const double s = kTableStart + static_cast<double>(t) / kTableSteps;
            double z = 0.0, g = 0.0, ym = 0.0, nn = 0.0;
            // Layers m behind the first, lattice points (i, k) within each layer.
            for (int m = 0; m <= 3; ++m) {
                const double y = s + m;
                for (int i = -3; i <= 3; ++i) {
                    for (int k = -3; k <= 3; ++k) {
                        const double r2 = y * y + i * i + k * k;
                        if (r2 > 0.0 && r2 <= re2) {
                            const double w = re2 / r2 - 1.0;
                            z += w;
                            g += y * w / r2;
                            ym += y * w;
                            nn += y * y * w / r2;
                        }
                    }
                }
            }
            density[static_cast<size_t>(t)] = static_cast<float>(z);
            gradient[static_cast<size_t>(t)] = static_cast<float>(g);
            moment[static_cast<size_t>(t)] = static_cast<float>(ym);
            normal[static_cast<size_t>(t)] = static_cast<float>(nn);
        }
    }
};

const WallTables& tables() {
    static const WallTables t;
    return t;
}

float lookUp(const std::array<float, kTableSize>& table, float s) {
    if (!(s < static_cast<float>(kReduced))) {
        return 0.0f;  // also a distance that is not a number
    }
    float u = (s - static_cast<float>(kTableStart)) * static_cast<float>(kTableSteps);
    if (u < 0.0f) {
        u = 0.0f;
    }
    const int i = static_cast<int>(u);
    if (i >= kTableSize - 1) {
        return 0.0f;
    }
    const float f = u - static_cast<float>(i);
    return table[static_cast<size_t>(i)] * (1.0f - f) + table[static_cast<size_t>(i) + 1] * f;
}

// False when the point lies farther than margin outside the obstacle's box; obstacles
// without a box (plane, sphere) are always tested.
bool nearBox(const CObstacle& o, const CVector3& p, float margin) {
    const CBoxShape* b = o.currentShape();
    if (b == nullptr || !b->valid) {
        return true;
    }
    const CVector3 r = p - b->origin;
    for (int k = 0; k < 3; ++k) {
        const float d = r.x * b->axes[k].x + r.y * b->axes[k].y + r.z * b->axes[k].z;
        if (d < -margin || d > b->extents[k] + margin) {
            return false;
        }
    }
    return true;
}

// True when the point lies deeper than depth inside the obstacle's box (box kind only).
bool insideBox(const CObstacle& o, const CVector3& p, float depth) {
    const CBoxShape* b = o.currentShape();
    if (b == nullptr || !b->valid || o.typeId() != static_cast<int>(ObstacleType::Box)) {
        return false;
    }
    return nearBox(o, p, -depth);
}

}  // namespace

float obstacleWallDensity(float s) {
    return lookUp(tables().density, s);
}

float obstacleWallGradient(float s) {
    return lookUp(tables().gradient, s);
}

float obstacleWallMoment(float s) {
    return lookUp(tables().moment, s);
}

float obstacleWallNormalSum(float s) {
    return lookUp(tables().normal, s);
}

void clearObstacleWalls() {
    FluidSolverState& s = fluidSolverState();
    s.obstacleDensities.clear();
    s.obstacleGradients.clear();
    s.obstacleFluxes.clear();
    s.obstacleFluxGradients.clear();
}

void computeObstacleWalls(const CFluidParticleSet& pilots, const FluidObstacleList& obstacles,
                          float t, bool withGradient) {
    FluidSolverState& s = fluidSolverState();
    const int slots = pilots.slotCount();
    s.obstacleDensities.assign(static_cast<size_t>(slots), 0.0f);
    if (withGradient) {
        s.obstacleGradients.assign(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
        s.obstacleFluxes.assign(static_cast<size_t>(slots), 0.0f);
        s.obstacleFluxGradients.assign(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
    }
    const float l0 = s.spacing;
    // Beyond re - l0 / 2 from the surface the wall's first layer lies beyond re.
    const float reach = s.kernelRadius - 0.5f * l0;
    if (obstacles.empty() || !(l0 > 0.0f) || !(reach > 0.0f)) {
        return;
    }
    for (const auto& o : obstacles) {
        if (o && !o->evaluated) {
            o->evaluateFrame(t);
        }
    }
    ObstacleContacts contacts;
    const float inverseL0 = 1.0f / l0;
    for (int i = pilots.wallCount; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (p == nullptr || p->state <= 0) {
            continue;
        }
        float density = 0.0f, flux = 0.0f;
        CVector3 gradient(0.0f, 0.0f, 0.0f), fluxGradient(0.0f, 0.0f, 0.0f);
        for (const auto& o : obstacles) {
            // A particle inside a box obstacle is left to the collisions, which put it out.
            if (!o || !nearBox(*o, p->position, reach + o->thickness) ||
                insideBox(*o, p->position, 1e-4f * l0) ||
                !o->detect(kWallDetectFlags, p->position, p->position, reach, 0, contacts) ||
                contacts.empty() || contacts.front().kind != CONTACT_PROXIMITY) {
                continue;
            }
            const ObstacleContact& c = contacts.front();
            const float d = c.distance - c.thickness;
            const float sWall = d * inverseL0 + 0.5f;
            density += obstacleWallDensity(sWall);
            if (withGradient) {
                // Toward the wall: to the closest point, or against the surface normal when
                // the particle sits on the surface.
                CVector3 toWall = c.point - p->position;
                const float len = toWall.length();
                if (len > 1e-6f * l0) {
                    toWall = toWall * (1.0f / len);
                } else {
                    toWall = c.normal * -1.0f;
                }
                gradient += toWall * (obstacleWallGradient(sWall) * inverseL0);
                // The tentative velocity toward the wall, relative to the wall: the mirror's
                // pressure rises by rho / dt times it per unit of depth, so that the wall
                // stops exactly that motion; a particle leaving the wall is not pulled back.
                const CVector3 u =
                    c.moving ? p->previousVelocity - c.surfaceVelocity : p->previousVelocity;
                const float un = u.x * toWall.x + u.y * toWall.y + u.z * toWall.z;
                if (un > 0.0f) {
                    flux += un * obstacleWallMoment(sWall) * l0;
                    fluxGradient += toWall * (un * obstacleWallNormalSum(sWall));
                }
            }
        }
        s.obstacleDensities[static_cast<size_t>(i)] = density;
        if (withGradient) {
            s.obstacleGradients[static_cast<size_t>(i)] = gradient;
            s.obstacleFluxes[static_cast<size_t>(i)] = flux;
            s.obstacleFluxGradients[static_cast<size_t>(i)] = fluxGradient;
        }
    }
}
