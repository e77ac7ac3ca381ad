// The scene obstacles as walls of the pressure problem when the fluid collides with them
// (no wall particles line them). Before the move a particle near an obstacle counts, in its
// number density, the particles a wall of the fluid's own lattice would put behind the
// obstacle's surface, so the layers along the obstacles are no free surface; at the tentative
// positions, where the pressure equation's source takes the density, it counts the fluid's
// mirror image behind the faces instead, which follows the fluid's arrangement along them.
// The pressure problem takes the wall with the condition that it stops the motion toward it:
// it holds the fluid up and neither sucks nor pushes otherwise.
#pragma once

#include <memory>
#include <vector>

#include "fluid/fluid_particle.h"

class CObstacle;
using FluidObstacleList = std::vector<std::unique_ptr<CObstacle>>;

// The number density that a flat wall of lattice points adds to a particle whose distance
// from the wall's first layer is s spacings (the first layer lies half a spacing behind the
// surface, where the fluid's lattice would continue); 0 from s = re / l0 on, and s is taken
// as at least a quarter spacing.
float obstacleWallDensity(float s);
// Over the same points: the normal component of the gradient sum (x_w - x) w / |x_w - x|^2,
// in units of 1 / spacing, the sum of y w (in spacings) and of y^2 w / r^2, y the depth of a
// point behind the particle along the wall's normal; they weigh the wall's pressure rise.
float obstacleWallGradient(float s);
float obstacleWallMoment(float s);
float obstacleWallNormalSum(float s);
// Over the same points: the sum of x^2 w / r^2, x a point's offset along one direction in the
// wall's plane; the share of the gradient's moment (n0 / 3 along every direction over a whole
// lattice) that the wall's points hold along the wall.
float obstacleWallTangentMoment(float s);
// Over the points behind two walls at right angles whose first layers lie s1 and s2 spacings
// away, which both walls count: the number density, and the gradient sum's component along
// the first wall's normal, in units of 1 / spacing.
float obstacleEdgeDensity(float s1, float s2);
float obstacleEdgeGradient(float s1, float s2);
// Over the same points: the sum of x^2 w / r^2, x along the edge.
float obstacleEdgeTangentMoment(float s1, float s2);

// Fills, for every fluid and free-surface pilot, the number density the obstacles add at its
// current position (the solver state's obstacleDensities) and, when withGradient is set (at
// the tentative positions), what the walls give the pressure problem. Without withGradient
// the density is the walls' lattice (obstacleWallDensity, the points behind two walls at a
// right angle counted once): the free-surface test asks whether the wall closes the
// particle's kernel, which a layer lifted a little off the wall does not change, while its
// mirror image, twice as far, would read it as a gap. With withGradient it is the weight of
// the images, behind the faces within re, of the particle and of its neighbours in the lists
// (behind one face, behind two at about a right angle, behind three in a corner), each
// neighbour mirrored in the particle's own faces; obstacleStartDensities holds the same images
// taken at the positions before the move (savedPosition), in the same faces. A wall's points mirror
// the particle: they carry its pressure plus rho / dt times the tentative velocity toward the wall
// (relative to it) times their depth, the condition that the wall stops that motion and neither
// pulls nor pushes otherwise. obstacleGradients holds the sum over the obstacles of
// obstacleWallGradient / l0 times n, the unit vector toward the obstacle (times the particle's
// pressure above its local minimum, what the mirror adds to the gradient); obstacleFluxes the sum
// over the obstacles of u_n obstacleWallMoment l0 (times rho / dt, what the walls add to the row's
// Laplacian), obstacleFluxGradients the sum of u_n obstacleWallNormalSum n (times rho / dt,
// what the rise adds to the gradient), obstacleTangentMoments the sum over the obstacles of
// obstacleWallTangentMoment over the directions along every obstacle near the particle (the
// plane of one, the edge of two at about a right angle, none in a corner): the mirror's
// points carry the pressure's variation
// along the wall as the fluid around the particle does, so the gradient along a wall is the
// fluid's own sum divided by what the fluid's points hold of the lattice's moment (see
// correctVelocities). The obstacles are
// taken as last sampled; one that was never sampled is sampled at t first. Every other slot
// gets 0.
void computeObstacleWalls(const CFluidParticleSet& pilots, const FluidObstacleList& obstacles,
                          float t, bool withGradient);
// Empties the arrays: no obstacle acts in the pressure problem (wall-box mode, tests).
void clearObstacleWalls();
