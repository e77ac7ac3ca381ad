// The scene obstacles as walls of the pressure problem when the fluid collides with them
// (no wall particles line them). A particle near an obstacle counts, in its number density,
// the particles a wall of the fluid's own lattice would put behind the obstacle's surface,
// and the pressure gradient takes that wall as a mirror carrying the particle's own pressure:
// the wall neither sucks nor pushes in the pressure equation and holds the fluid up in the
// correction, so the layers along the obstacles are no free surface.
#pragma once

#include <memory>
#include <vector>

#include "fluid/fluid_particle.h"

class CObstacle;
using FluidObstacleList = std::vector<std::unique_ptr<CObstacle>>;

// The number density that a flat wall of lattice points adds to a particle whose distance
// from the wall's first layer is s spacings (the first layer lies half a spacing behind the
// surface, where the fluid's lattice would continue), and the normal component of the
// gradient sum (x_w - x) w / |x_w - x|^2 over those points, in units of 1 / spacing. Both are
// 0 from s = re / l0 on; s is taken as at least a quarter spacing.
float obstacleWallDensity(float s);
float obstacleWallGradient(float s);
// Over the same points: the sum of y w (in spacings) and of y^2 w / r^2, y the depth of a
// point behind the particle along the wall's normal; they weigh the mirror's pressure rise.
float obstacleWallMoment(float s);
float obstacleWallNormalSum(float s);

// Fills, for every fluid pilot of state above 0, the number density the obstacles add at its
// current position (the solver state's obstacleDensities) and, when withGradient is set (at
// the tentative positions), what the mirror walls give the pressure problem. A wall's points
// carry the particle's pressure plus rho / dt times the tentative velocity toward the wall
// times their depth (the condition that the wall stops that motion): obstacleGradients holds
// the sum over the obstacles of obstacleWallGradient / l0 times the unit vector n toward the
// obstacle (the gradient per unit of the particle's pressure above its local minimum),
// obstacleFluxes the sum of u_n obstacleWallMoment l0 (times rho / dt, what the walls add to
// the row's Laplacian) and obstacleFluxGradients the sum of u_n obstacleWallNormalSum n
// (times rho / dt, what they add to the gradient). The obstacles are taken as last sampled;
// one that was never sampled is sampled at t first. Every other slot gets 0.
void computeObstacleWalls(const CFluidParticleSet& pilots, const FluidObstacleList& obstacles,
                          float t, bool withGradient);
// Empties both arrays: no obstacle acts in the pressure problem (wall-box mode, tests).
void clearObstacleWalls();
