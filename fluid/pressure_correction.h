// The second half of a sub-step: the pressures become a velocity correction of every fluid
// pilot, limited and applied, the pilots move (from their saved positions, or in collision
// sub-steps against the scene obstacles), and the slaves follow the pilots around them.
#pragma once

#include <memory>
#include <vector>

#include "fluid/fluid_explicit.h"
#include "fluid/fluid_particle.h"
#include "fluid/fluid_solver_state.h"
#include "obstacles/zr_obstacle.h"

using FluidObstacleList = std::vector<std::unique_ptr<CObstacle>>;

// The correction of a particle may not exceed this multiple of its tentative speed.
constexpr float kCorrectionSpeedRatio = 1.2f;

// In collision mode two fluid pilots nearer than this fraction of the spacing that still
// approach each other collide, keeping this fraction of their approach speed. Without walls
// of particles the collisions push the pilots at a tank's edges onto one line, and the
// pressure gradient, whose weight has no bound as two particles meet, threw them apart at
// several metres a second.
constexpr float kPilotCollisionDistance = 0.8f;
constexpr float kPilotRestitution = 0.2f;

// Corrects and moves the pilots from slot wallCount on. Mode 0 moves them from their saved
// positions with the corrected velocity; any other mode restores the saved positions and
// advances them in `substeps` collision sub-steps from time t0. 0.
int correctVelocities(CFluidParticleSet& pilots, float t0, const FluidObstacleList& obstacles,
                      int mode, int substeps);
// Moves the slaves by the pilots' velocities around them (ballistically without pilots). 0.
int moveSlaves(CFluidParticleSet& slaves, const CFluidParticleSet& pilots,
               const FluidForceList& forces, const FluidObstacleList& obstacles, int mode,
               int substeps, float t0);

// The stages, on one particle. minP and grads are indexed by pilot slot; pair terms are
// applied to both partners from the list of the particle in the higher slot.
void minimumPressure(const CFluidParticleSet& pilots, int slot, std::vector<float>& minP);
void pressureGradient(const CFluidParticleSet& pilots, int slot, const std::vector<float>& minP,
                      std::vector<CVector3>& grads);
// Collision mode, near obstacles: the mirror walls' points carry the pressure's variation along
// the walls as the fluid around the particle shows it. Taken as the particle's own pressure
// there, a layer along a vertical wall missed part of the hydrostatic rise below it, sank
// along the wall while the middle of a tank at rest rose, and the slaves the middle carried
// up gained energy. sums[i] := the fluid's sum (p_j - p_i)(x_j - x_i) w(r) / r^2 over the
// pairs of the gradient (those of pilots not isolated and wet), r the pair's distance taken
// as at least a spacing, for the slots whose wall moment
// (FluidSolverState::obstacleTangentMoments) is not 0; 0 for the others.
void pressureDifferenceSums(const CFluidParticleSet& pilots,
                            const std::vector<FluidSymmetricTensor>& moments,
                            std::vector<CVector3>& sums);
// What the walls' points add to the gradient along the walls: with their moment M, the
// fluid's sum L and momentScale c = 3 / n0, (I - c M)^-1 c M L; 0 where I - c M is nearly
// singular (walls on every side).
CVector3 gradientAlongWalls(const FluidSymmetricTensor& moment, const CVector3& differences,
                            float momentScale);
// du scaled down to the length limit when longer; a correction that is not a finite vector
// (an overflow near two coincident particles) is dropped.
CVector3 limitCorrection(const CVector3& du, float limit);
void correctAndMove(CFluidParticle& p, float dt, const CVector3& du);
void applyCorrection(CFluidParticle& p, const CVector3& du);
// Every pair of fluid pilots (from the neighbour lists) nearer than distance and approaching
// exchanges momentum along the line between them, keeping `restitution` of the approach
// speed: an inelastic collision, which conserves momentum and only takes kinetic energy.
void collidePilotPairs(CFluidParticleSet& pilots, float distance, float restitution);
void advanceWithCollisions(CFluidParticle& p, const FluidObstacleList& obstacles, float h);
// The friction response of the particle's velocity to the obstacles it meets moving from
// start over h; particles in their first frame pass through. The number of responses.
int collideWithObstacles(CFluidParticle& p, const FluidObstacleList& obstacles,
                         const CVector3& start, float h);
// The slave in slot `slot` of slaves, over its list of pilots.
void interpolateDensity(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots);
void followPilots(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots,
                  const FluidObstacleList& obstacles, float h, bool collide);
void followPilotsBlended(CFluidParticleSet& slaves, int slot, const CFluidParticleSet& pilots,
                         const FluidObstacleList& obstacles, float h, bool collide);
void moveIsolatedSlave(CFluidParticle& q, const FluidObstacleList& obstacles, float h,
                       bool collide);
