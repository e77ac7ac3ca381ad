// The explicit half of a sub-step on the pilots: neighbours, isolated and free-surface
// marks, densities, the explicit accelerations, the tentative move, removal of particles
// that went through a wall, densities at the tentative positions and the pressure rows.
#pragma once

#include <memory>
#include <vector>

#include "fluid/fluid_particle.h"
#include "framework/zr_force_field.h"

using FluidForceList = std::vector<std::unique_ptr<CForceField>>;
class CObstacle;
using FluidObstacleList = std::vector<std::unique_ptr<CObstacle>>;

// Free-surface and isolated states back to fluid or wall, densities to 0.
void resetParticleStates(CFluidParticleSet& set);
// Runs the explicit step over the pilots; 0. With walls (collision mode) the obstacles count
// as walls in the densities and the pressure gradient (obstacle_walls.h), sampled at time t
// when they were never sampled before; without, no obstacle acts in the pressure problem.
int explicitStep(CFluidParticleSet& pilots, const FluidForceList& forces,
                 const FluidObstacleList* walls = nullptr, float t = 0.0f);

// The stages, each on the particle in one slot of the pilots. Pair terms are computed once,
// from the list of the particle in the higher slot, and applied to both partners.
void markConnections(CFluidParticleSet& pilots, int slot, std::vector<unsigned char>& connected);
void computeDensity(CFluidParticleSet& pilots, int slot);
void computeTypeDensity(CFluidParticleSet& pilots, int slot);
// For every fluid pilot with a density below `limit` and at least kSurroundedDensityRatio n0,
// the sum over the points within re (the pilots its lists pair it with and its wall points) of
// the unit vector toward the point times its weight, over n0: 0 where the neighbours surround
// the particle, 1/4 where a half-space is empty. Every other slot gets 0.
void neighbourImbalance(const CFluidParticleSet& pilots, float limit, std::vector<CVector3>& sums);
void markSurface(CFluidParticleSet& pilots, int slot, float limit, int neighbours = -1,
                 int lone = -1);
void applyForceFields(CFluidParticle& p, const FluidForceList& forces);
void applyViscosity(CFluidParticleSet& pilots, int slot);
void applyTension(CFluidParticleSet& pilots, int slot, float limit);
void accumulateNeighbourMass(CFluidParticleSet& pilots, int slot, std::vector<float>& massSum,
                             std::vector<float>& weightSum);
void applyCoriolis(CFluidParticle& p);
void applySurfaceWind(CFluidParticle& p, float windStrength);
// Set when the particle is nearer to a point inside a wall than to any wall particle.
void updateKillFlag(CFluidParticle& p);
// Tentative velocity (capped at SPEED_MAX) into previousVelocity, then the move; the
// acceleration is already multiplied by dt.
void tentativeMove(CFluidParticle& p, float dt);
// Numbers the pressure rows (fluid, wall and free-surface particles) in slot order; returns
// the row count.
int numberPressureRows(CFluidParticleSet& pilots);

// Fraction of n0 below which a particle is at the free surface in the solver.
constexpr float kSolverSurfaceRatio = 0.98f;
// The imbalance (see neighbourImbalance) below which a particle is surrounded: half of what a
// neighbourhood with one half-space empty gives (1/4 for a uniform fluid; 0.20 for the top
// layer of the starting lattice, 0.003 for the layer under it).
constexpr float kSurroundedImbalance = 0.125f;
// The fraction of n0 a surrounded particle holds at least: midway between a neighbourhood with
// one half-space empty (1/2) and a full one, so that a sparse particle between a few neighbours
// (a splash, a chain) stays free surface however they balance.
constexpr float kSurroundedDensityRatio = 0.75f;
