#include "fluid/fluid_explicit.h"

#include <cmath>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_properties.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/obstacle_walls.h"

void resetParticleStates(CFluidParticleSet& set) {
    for (auto& slot : set.slots) {
        CFluidParticle* p = slot.get();
        if (!p) {
            continue;
        }
        if (p->state == FLUID_STATE_SURFACE_WALL || p->state == FLUID_STATE_ISOLATED_WALL) {
            p->state = FLUID_STATE_WALL;
        } else if (p->state == FLUID_STATE_SURFACE || p->state == FLUID_STATE_ISOLATED) {
            p->state = FLUID_STATE_FLUID;
        }
        p->density = 0.0f;
    }
}

void markConnections(CFluidParticleSet& pilots, int slot, std::vector<unsigned char>& connected) {
    CFluidParticle* p = pilots.at(slot);
    if (!p || (p->state != FLUID_STATE_FLUID && p->state != FLUID_STATE_WALL)) {
        return;
    }
    const int n = pilots.neighbourCount(slot);
    for (int k = 0; k < n; ++k) {
        const int32_t j = pilots.neighbourAt(slot, k);
        const CFluidParticle* q = pilots.at(j);
        if (!q || (p->state == FLUID_STATE_WALL && q->state != FLUID_STATE_FLUID)) {
            continue;
        }
        connected[j] = 1;
        connected[slot] = 1;
    }
}

void computeDensity(CFluidParticleSet& pilots, int slot) {
    CFluidParticle* p = pilots.at(slot);
    if (!p) {
        return;
    }
    const FluidNeighbourList list = pilots.neighbours(slot);
    const int n = list.count;
    // Free-surface particles are rows of the pressure problem too: their own density counts.
    auto counts = [](const CFluidParticle* q) { return holdsPressureRow(q->state); };
    if (!counts(p)) {
        for (int k = 0; k < n; ++k) {
            CFluidParticle* q = pilots.at(list.slots[k]);
            if (q && counts(q)) {
                q->density += list.weights[k];
            }
        }
        return;
    }
    p->density = 0.0f;
    for (int k = 0; k < n; ++k) {
        CFluidParticle* q = pilots.at(list.slots[k]);
        if (!q) {
            continue;
        }
        p->density += list.weights[k];
        if (counts(q)) {
            q->density += list.weights[k];
        }
    }
    const FluidSolverState& s = fluidSolverState();
    const float re2 = s.kernelRadius * s.kernelRadius;
    for (const CVector3& w : p->wallPoints) {
        p->density += mpsWeight(squaredDistance(p->position, w), re2);
    }
    if (static_cast<size_t>(slot) < s.obstacleDensities.size()) {
        p->density += s.obstacleDensities[static_cast<size_t>(slot)];
    }
}

void computeTypeDensity(CFluidParticleSet& pilots, int slot) {
    CFluidParticle* p = pilots.at(slot);
    if (!p) {
        return;
    }
    p->typeDensity = 0.0f;
    const FluidNeighbourList list = pilots.neighbours(slot);
    const int n = list.count;
    for (int k = 0; k < n; ++k) {
        CFluidParticle* q = pilots.at(list.slots[k]);
        if (!q || q->type != p->type) {
            continue;
        }
        if (p->state > 0) {
            p->typeDensity += list.weights[k];
            if (q->state > 0) {
                q->typeDensity += list.weights[k];
            }
        } else if (q->state > 0) {
            q->typeDensity += list.weights[k];
        }
    }
    if (p->state > 0) {
        const FluidSolverState& s = fluidSolverState();
        const float re2 = s.kernelRadius * s.kernelRadius;
        for (const CVector3& w : p->wallPoints) {
            p->typeDensity += mpsWeight(squaredDistance(p->position, w), re2);
        }
        if (static_cast<size_t>(slot) < s.obstacleDensities.size()) {
            p->typeDensity += s.obstacleDensities[static_cast<size_t>(slot)];
        }
    }
}

namespace {

// A fluid particle that the density test alone would make free surface, yet dense enough to be
// surrounded: only its neighbours' imbalance decides.
bool mayBeSurrounded(const CFluidParticle* p, float limit) {
    const float n0 = fluidSolverState().referenceNumberDensity;
    return p && p->state == FLUID_STATE_FLUID && p->density < limit &&
           p->density >= kSurroundedDensityRatio * n0;
}

}  // namespace

void neighbourImbalance(const CFluidParticleSet& pilots, float limit, std::vector<CVector3>& sums) {
    const int slots = pilots.slotCount();
    sums.assign(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
    FluidSolverState& s = fluidSolverState();
    const float re2 = s.kernelRadius * s.kernelRadius;
    // Only the few particles the test asks about need their sums: a pair is weighed when one
    // of its two is such a particle.
    std::vector<unsigned char>& asked = s.imbalanceMarks;
    asked.assign(static_cast<size_t>(slots), 0);
    for (int i = 0; i < slots; ++i) {
        asked[static_cast<size_t>(i)] = mayBeSurrounded(pilots.at(i), limit) ? 1 : 0;
    }
    const auto unit = [](const CVector3& d) {
        const float r = d.length();
        return r > 0.0f ? d * (1.0f / r) : CVector3(0.0f, 0.0f, 0.0f);
    };
    for (int i = 0; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (!p) {
            continue;
        }
        for (int m = 0; m < pilots.neighbourCount(i); ++m) {
            const int j = pilots.neighbourAt(i, m);
            const CFluidParticle* q = pilots.at(j);
            const bool forI = asked[static_cast<size_t>(i)] != 0;
            const bool forJ = asked[static_cast<size_t>(j)] != 0;
            if (!q || !(forI || forJ)) {
                continue;
            }
            const CVector3 e = unit(q->position - p->position) * pilots.weightAt(i, m);
            if (forI) {
                sums[static_cast<size_t>(i)] += e;
            }
            if (forJ) {
                sums[static_cast<size_t>(j)] -= e;
            }
        }
        if (asked[static_cast<size_t>(i)] != 0) {
            for (const CVector3& w : p->wallPoints) {
                sums[static_cast<size_t>(i)] +=
                    unit(w - p->position) * mpsWeight(squaredDistance(p->position, w), re2);
            }
        }
    }
    releaseStorage(asked);
    for (CVector3& v : sums) {
        v = v * (1.0f / s.referenceNumberDensity);
    }
}

void markSurface(CFluidParticleSet& pilots, int slot, float limit, int neighbours, int lone) {
    CFluidParticle* pp = pilots.at(slot);
    if (!pp) {
        return;
    }
    CFluidParticle& p = *pp;
    bool surface = p.density < limit;
    // A fluid particle short of density but surrounded on every side lies inside the fluid: as free
    // surface its pressure would drop to 0 among neighbours that carry the hydrostatic
    // pressure of their depth, which throws them at it (as a row of the pressure problem its
    // mirrored air holds minus that pressure, and the correction throws it into the gap). Within
    // reach of an obstacle in collision mode, whose wall adds density but no points to weigh,
    // the density decides.
    const FluidSolverState& s = fluidSolverState();
    const size_t k = static_cast<size_t>(slot);
    const bool nearObstacle = k < s.obstacleDensities.size() && s.obstacleDensities[k] > 0.0f;
    if (surface && !nearObstacle && k < s.neighbourImbalances.size() &&
        mayBeSurrounded(&p, limit)) {
        surface = !(s.neighbourImbalances[k].length() < kSurroundedImbalance);
    }
    if (neighbours < 0) {
        neighbours = pilots.neighbourCount(slot);
        lone = neighbours == 1 ? pilots.neighbourAt(slot, 0) : -1;
    }
    if (!surface && neighbours == 1) {
        const CFluidParticle* q = pilots.at(lone);
        surface = q && q->state > 0;
    }
    if (!surface) {
        return;
    }
    if (p.state == FLUID_STATE_FLUID) {
        p.state = FLUID_STATE_SURFACE;
    } else if (p.state == FLUID_STATE_WALL) {
        p.state = FLUID_STATE_SURFACE_WALL;
    }
}

void applyForceFields(CFluidParticle& p, const FluidForceList& forces) {
    for (const auto& f : forces) {
        if (f) {
            f->apply(p);
        }
    }
}

void applyViscosity(CFluidParticleSet& pilots, int slot) {
    CFluidParticle* p = pilots.at(slot);
    if (!p) {
        return;
    }
    const float c = viscosityCoefficient(*p);
    if (!(c > 0.0f)) {
        return;
    }
    const FluidNeighbourList list = pilots.neighbours(slot);
    const int n = list.count;
    for (int k = 0; k < n; ++k) {
        CFluidParticle* q = pilots.at(list.slots[k]);
        if (!q) {
            continue;
        }
        const float cw = c * list.weights[k];
        const CVector3 d = (q->previousVelocity - p->previousVelocity) * cw;
        p->acceleration += d;
        if (q->state == FLUID_STATE_SURFACE || q->state == FLUID_STATE_FLUID) {
            q->acceleration -= d;
        }
    }
}

void applyTension(CFluidParticleSet& pilots, int slot, float limit) {
    CFluidParticle* p = pilots.at(slot);
    if (!p) {
        return;
    }
    const float t = particleTension(*p);
    if (!(t > 0.0f)) {
        return;
    }
    const float l0 = fluidSolverState().spacing;
    const float l02 = l0 * l0;
    const FluidNeighbourList list = pilots.neighbours(slot);
    const int n = list.count;
    for (int k = 0; k < n; ++k) {
        CFluidParticle* q = pilots.at(list.slots[k]);
        if (!q || q->type != p->type || !(q->typeDensity < limit)) {
            continue;
        }
        const CVector3 d = q->position - p->position;
        const float f = (d.x * d.x + d.y * d.y + d.z * d.z) / l02;
        if (f > 1e-8f) {
            const CVector3 pull = d * (t / f);
            p->acceleration += pull;
            q->acceleration -= pull;
        }
    }
}

void accumulateNeighbourMass(CFluidParticleSet& pilots, int slot, std::vector<float>& massSum,
                             std::vector<float>& weightSum) {
    CFluidParticle* p = pilots.at(slot);
    if (!p) {
        return;
    }
    const float mi = particleMass(*p);
    const FluidNeighbourList list = pilots.neighbours(slot);
    const int n = list.count;
    for (int k = 0; k < n; ++k) {
        const int j = list.slots[k];
        CFluidParticle* q = j >= pilots.wallCount ? pilots.at(j) : nullptr;
        if (!q) {
            continue;
        }
        const float w = list.weights[k];
        massSum[slot] += particleMass(*q) * w;
        weightSum[slot] += w;
        massSum[j] += w * mi;
        weightSum[j] += w;
    }
}

void applyCoriolis(CFluidParticle& p) {
    const float c = particleCoriolis(p);
    if (std::fabs(c) > 0.0f) {
        const CVector3 omega = fluidSolverState().gravityDirection * c;
        p.acceleration += omega.cross(p.velocity);
    }
}

void applySurfaceWind(CFluidParticle& p, float windStrength) {
    const float a = particleAirFriction(p);
    if (a > 0.0001f) {
        p.acceleration += fluidSolverState().windSum * (a * windStrength);
    }
}

void updateKillFlag(CFluidParticle& p) {
    p.killFlag = p.wallPointDistance >= 0.0f && p.wallParticleDistance >= 0.0f &&
                         p.wallPointDistance < p.wallParticleDistance
                     ? 1
                     : 0;
}

void tentativeMove(CFluidParticle& p, float dt) {
    p.previousVelocity = p.velocity + p.acceleration;
    const float v = p.previousVelocity.length();
    const float vmax = particleMaxSpeed(p);
    if (v > vmax) {
        p.previousVelocity = p.previousVelocity * (vmax / v);
    }
    p.savedPosition = p.position;
    p.position = p.position + p.previousVelocity * dt;
}

int numberPressureRows(CFluidParticleSet& pilots) {
    pilots.rowCount = 0;
    for (auto& slot : pilots.slots) {
        CFluidParticle* p = slot.get();
        if (!p) {
            continue;
        }
        if (p->state == FLUID_STATE_SURFACE) {
            // Its row holds the air beyond it (assemblePressureSystem), so it has one even
            // without neighbours.
            p->row = pilots.rowCount++;
        } else if (p->state <= 0) {
            p->row = p->state < FLUID_STATE_DISABLED_WALL ? kFluidSurfaceRow : kFluidNoRow;
            p->pressure = 0.0f;
        } else if (p->density <= 0.0001f) {
            p->state =
                p->state == FLUID_STATE_FLUID ? FLUID_STATE_ISOLATED : FLUID_STATE_ISOLATED_WALL;
            p->row = kFluidNoRow;
            p->pressure = 0.0f;
        } else {
            p->row = pilots.rowCount++;
        }
    }
    return pilots.rowCount;
}

int explicitStep(CFluidParticleSet& pilots, const FluidForceList& forces,
                 const FluidObstacleList* walls, float t) {
    FluidSolverState& s = fluidSolverState();
    const float re = s.kernelRadius;
    const float limit = kSolverSurfaceRatio * s.referenceNumberDensity;
    const float dt = s.timeStep;
    const int slots = pilots.slotCount();
    const CUniformGrid<int>* grid = s.particleGrid.get();
    const CUniformGrid<CVector3>* wallGrid = s.wallPointGrid.get();

    // 1. Half lists: every pilot lists only neighbours in lower slots.
    FluidSearchView& view = s.pilotSearchView;
    buildSearchView(pilots, view);
    pilots.lists.clear();
    for (int i = 0; i < slots; ++i) {
        findNeighbours(pilots, i, view, re, grid, i, 0.0f);  // the grid was just built
    }
    releaseStorage(view);

    // 2. Particles in no neighbour relation are isolated.
    std::vector<unsigned char>& connected = s.connectionMarks;
    connected.assign(static_cast<size_t>(slots), 0);
    for (int i = 0; i < slots; ++i) {
        markConnections(pilots, i, connected);
    }
    for (int i = 0; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (p && !connected[i]) {
            if (p->state == FLUID_STATE_WALL) {
                p->state = FLUID_STATE_ISOLATED_WALL;
            } else if (p->state == FLUID_STATE_FLUID) {
                p->state = FLUID_STATE_ISOLATED;
            }
        }
    }
    releaseStorage(connected);

    // 3. Densities, and the same-type densities that surface tension needs; in collision
    // mode the obstacles count as walls.
    if (walls != nullptr) {
        computeObstacleWalls(pilots, *walls, t, false);
    } else {
        clearObstacleWalls();
    }
    for (int i = 0; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (!p) {
            continue;
        }
        if (p->state > 0) {
            findWallPoints(*p, re, wallGrid);
        }
        computeDensity(pilots, i);
        if (i >= pilots.wallCount && particleTension(*p) > 0.0f) {
            computeTypeDensity(pilots, i);
        }
    }

    // The densities before the move, for the source of the pressure equation: what the
    // particles of the pressure problem give (an obstacle's wall acts through its condition).
    std::vector<float>& start = s.startDensities;
    start.assign(static_cast<size_t>(slots), 0.0f);
    for (int i = 0; i < slots; ++i) {
        if (const CFluidParticle* p = pilots.at(i)) {
            const size_t k = static_cast<size_t>(i);
            start[k] =
                p->density - (k < s.obstacleDensities.size() ? s.obstacleDensities[k] : 0.0f);
        }
    }

    // 4. Free surface. In collision mode the rule of a lone neighbour counts the particle's
    // whole neighbourhood: its list holds only the neighbours in lower slots, and without
    // wall particles in the lowest slots the second slot (in the corner of a tank, once the
    // slots are in cell order) had one neighbour there and was free surface wherever it was.
    std::vector<int>& totals = s.neighbourTotals;
    std::vector<int>& lone = s.loneNeighbours;
    if (walls != nullptr) {
        totals.assign(static_cast<size_t>(slots), 0);
        lone.assign(static_cast<size_t>(slots), -1);
        for (int i = 0; i < slots; ++i) {
            if (!pilots.at(i)) {
                continue;
            }
            for (int m = 0; m < pilots.neighbourCount(i); ++m) {
                const int j = pilots.neighbourAt(i, m);
                ++totals[static_cast<size_t>(i)];
                lone[static_cast<size_t>(i)] = j;
                if (j >= 0 && j < slots) {
                    ++totals[static_cast<size_t>(j)];
                    lone[static_cast<size_t>(j)] = i;
                }
            }
        }
    }
    // Between lined walls every wall is points the imbalance weighs; the obstacles' walls of
    // collision mode are not, and near them the density test stands alone (markSurface).
    neighbourImbalance(pilots, limit, s.neighbourImbalances);
    for (int i = 0; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (p && p->state > 0) {
            if (walls != nullptr) {
                markSurface(pilots, i, limit, totals[static_cast<size_t>(i)],
                            lone[static_cast<size_t>(i)]);
            } else {
                markSurface(pilots, i, limit);
            }
        }
    }
    releaseStorage(totals);
    releaseStorage(lone);
    releaseStorage(s.neighbourImbalances);

    // 5. and 6. Explicit accelerations of the fluid pilots.
    const float windStrength = s.windSum.length();
    for (int i = pilots.wallCount; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (!p) {
            continue;
        }
        p->acceleration.setZero();
        applyForceFields(*p, forces);
        const int8_t st = p->state;
        if (st != FLUID_STATE_ISOLATED) {
            applyViscosity(pilots, i);
            if (p->typeDensity < limit) {
                applyTension(pilots, i, limit);
            }
        }
        applyCoriolis(*p);
        if (windStrength > 0.0001f && (st == FLUID_STATE_SURFACE || st == FLUID_STATE_ISOLATED)) {
            applySurfaceWind(*p, windStrength);
        }
    }

    // 7. Buoyancy against the weighted mean MASS of the fluid neighbours.
    std::vector<float>& massSum = s.neighbourMassSums;
    std::vector<float>& weightSum = s.neighbourWeightSums;
    massSum.assign(static_cast<size_t>(slots), 0.0f);
    weightSum.assign(static_cast<size_t>(slots), 0.0f);
    for (int i = pilots.wallCount; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (p && p->state != FLUID_STATE_ISOLATED) {
            accumulateNeighbourMass(pilots, i, massSum, weightSum);
        }
    }
    for (int i = pilots.wallCount; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (p && p->state != FLUID_STATE_ISOLATED && weightSum[i] > 0.0f) {
            const float b = (particleMass(*p) - massSum[i] / weightSum[i]) * 0.1f;
            p->acceleration += s.gravitySum * b;
        }
    }
    releaseStorage(massSum);
    releaseStorage(weightSum);

    // 8. Kill test and tentative move.
    for (int i = pilots.wallCount; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (!p) {
            continue;
        }
        if (p->state == FLUID_STATE_ISOLATED) {
            p->killFlag = 0;
        } else {
            updateKillFlag(*p);
        }
        p->acceleration *= dt;
        tentativeMove(*p, dt);
    }

    // 9. Particles that went through a wall.
    pilots.removeKilled();

    // 10. Densities at the tentative positions over the lists of step 1, with the walls the
    // obstacles make there.
    if (walls != nullptr) {
        computeObstacleWalls(pilots, *walls, t, true);
    }
    for (int i = 0; i < slots; ++i) {
        CFluidParticle* p = pilots.at(i);
        if (!p) {
            continue;
        }
        if (holdsPressureRow(p->state)) {
            findWallPoints(*p, re, wallGrid);
        }
        recomputeWeights(pilots, i, pilots, re);
        computeDensity(pilots, i);
    }

    // 11. Pressure rows.
    numberPressureRows(pilots);
    return 0;
}
