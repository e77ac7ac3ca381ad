// The fluid's kernel and its neighbour searches over the two bucket grids of the solver
// state: pilot slots, rebuilt every sub-step, and the fixed points inside the wall boxes.
#pragma once

#include <vector>

#include <cmath>

#include "fluid/fluid_particle.h"
#include "fluid/fluid_solver_state.h"
#include "framework/zr_uniform_grid.h"
#include "framework/zr_vector.h"

// Cell cap of both grids as the frame step builds them.
constexpr int kFluidGridCap = 1000000;

// The kernel in squared distances: re2 / r2 - 1 within the radius, 0 beyond it, and 1e30
// for two particles at one point.
inline float mpsWeight(float r2, float re2) {
    if (r2 > re2) {
        return 0.0f;
    }
    if (r2 > 0.0f) {
        return re2 / r2 - 1.0f;
    }
    return 1e30f;
}

inline float squaredDistance(const CVector3& a, const CVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Bounds of every particle of the set (walls included); min above max for an empty set.
void particleBounds(const CFluidParticleSet& set, CVector3& min, CVector3& max);
// Bounds of the wall boxes' corners; a small box at the origin without boxes.
void wallBoxBounds(CVector3& min, CVector3& max);

// Rebuilds the pilot grid over the set with cell size re; an empty set leaves it empty.
void buildParticleGrid(const CFluidParticleSet& set, int cap);
// Rebuilds the wall-point grid from the shell cells of the wall boxes.
void buildWallPointGrid(int cap);

// How far, along any axis, a searched particle may lie from where the grid put it: 0 when
// the grid was built over the particles where they are now; unknown (no cell is skipped)
// by default.
constexpr float kFluidDriftUnknown = INFINITY;

// Lists the particles of the searched set within re of the particle in slot `slot` of
// `owner` whose slot is below limit, in grid order, with their weights, as that slot's list
// in the owner's lists; disabled walls neither search (their list stays empty) nor are found.
// A pass searches the owner's slots in ascending order. Returns the number listed. Cells
// whose box, grown by drift, lies beyond re are skipped: they hold no particle to list.
int findNeighbours(CFluidParticleSet& owner, int slot, const CFluidParticleSet& searched, float re,
                   const CUniformGrid<int>* grid, int limit, float drift = kFluidDriftUnknown);

// The searched set as the search reads its candidates: per slot the position and the state,
// one flat array instead of a particle each. A null slot reads as a disabled wall, which the
// search skips alike. Built before each pass of searches over a set that no search of the
// pass moves; the buffer keeps its capacity between passes.
void buildSearchView(const CFluidParticleSet& set, FluidSearchView& view);
// The same search over a view of the searched set.
int findNeighbours(CFluidParticleSet& owner, int slot, const FluidSearchView& searched, float re,
                   const CUniformGrid<int>* grid, int limit, float drift = kFluidDriftUnknown);
// The largest distance along an axis between a pilot and its saved position: during the
// slaves' pass, how far the pilots moved since the sub-step's grid was built over them.
float savedPositionDrift(const CFluidParticleSet& pilots);
// Lists the wall points within re of p; without a grid the list stays as it was.
void findWallPoints(CFluidParticle& p, float re, const CUniformGrid<CVector3>* grid);
// New weights for the list of slot `slot` of owner at the current positions; the list
// itself stays.
void recomputeWeights(CFluidParticleSet& owner, int slot, const CFluidParticleSet& searched,
                      float re);

// The cells a search around x visits, clamped onto the grid: false when the grid has none.
struct FluidCellRange {
    int lo[3], hi[3];
};
template <class T>
bool searchCellRange(const CUniformGrid<T>& grid, const CVector3& x, float re, FluidCellRange& r) {
    const int n[3] = {grid.nx(), grid.ny(), grid.nz()};
    if (grid.cellCount() == 0) {
        return false;
    }
    const CVector3 o = grid.origin();
    const float c = grid.cellSize();
    const float p[3] = {x.x, x.y, x.z}, base[3] = {o.x, o.y, o.z};
    for (int k = 0; k < 3; ++k) {
        const double lo = std::trunc(static_cast<double>((p[k] - re - base[k]) / c));
        const double hi = std::trunc(static_cast<double>((p[k] + re - base[k]) / c));
        // A position that is not a number searches nowhere.
        if (std::isnan(lo) || std::isnan(hi)) {
            return false;
        }
        const double top = n[k] - 1;
        r.lo[k] = static_cast<int>(lo < 0.0 ? 0.0 : (lo > top ? top : lo));
        r.hi[k] = static_cast<int>(hi < 0.0 ? 0.0 : (hi > top ? top : hi));
    }
    return true;
}
