// Lining box and mesh obstacles with particles: the lattice of a CWallBox is classified
// into wall particles (outer layer), shell points (the two layers under it) and interior,
// and where two boxes overlap one of two coincident linings is disabled. The boxes of a
// run live in the solver state's wallBoxes, one per obstacle.
#pragma once

#include "fluid/fluid_particle.h"
#include "fluid/fluid_wall_box.h"
#include "obstacles/zr_obstacle.h"

// Seed of the random stream of box i: i x 63782827 with 32-bit wrap-around.
int32_t wallBoxSeed(int index);

// The obstacle's current oriented box (a mesh's bounding box) at the spacing; an obstacle
// without a box shape leaves the box empty. The type is accepted and not used.
void initFromObstacle(CWallBox& box, const CObstacle* obstacle, int obstacleType, float spacing);
// Allocates and classifies the cells and appends a wall particle (state 2) to the pilots at
// every outer cell. False, and no cells, for a lattice too large to index or allocate.
bool buildCells(CWallBox& box, float spacing, CFluidParticleSet& pilots);
// Whether the box has a built lattice that lookups may use.
bool hasCells(const CWallBox& box);

// -margin <= (point - origin) . axis <= extent + margin on all three axes.
bool containsWithMargin(const CWallBox& box, const CVector3& point, float margin);
// Whether one of box's eight corners lies in other.
bool anyCornerInside(const CWallBox& box, const CWallBox& other, float margin);
// A cell among the eight around the point's lattice coordinate whose centre is closer than
// radius; false (outputs untouched) when none is, or when the box has no cells.
bool findCellNear(const CWallBox& box, const CVector3& point, float radius, float spacing,
                  int* cellIndex, int* code);
// Resolves doubled linings between box and other: of two coincident wall particles the one
// of box is disabled (state -13); a shell cell meeting the other's lining is dropped (-2).
void markOverlaps(CWallBox& box, CWallBox& other, float margin, float spacing,
                  CFluidParticleSet& pilots);

// The frame step's preparation of the boxes, on the solver state's wallBoxes.
// Deletes every box and makes `count` new ones with their seeds.
void makeWallBoxes(int count);
// Box k takes the obstacle's box at the solver spacing.
void fillWallBox(const CObstacle* obstacle, int k, int kind);
// Box k takes the given oriented box at the solver spacing.
void setWallBox(int k, const CVector3& origin, const CVector3& edgeA, const CVector3& edgeB,
                const CVector3& edgeC);
// Every box appends its wall particles; then every slot present counts as a wall slot.
void addWallBoxParticles(CFluidParticleSet& pilots);
// Every pair of boxes i < j whose corners touch the other (margin 0.3 x spacing) resolves
// its overlap; boxes without cells take no part.
void resolveWallBoxOverlaps(CFluidParticleSet& pilots);
