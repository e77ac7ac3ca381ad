/*
 * Finds, for a fluid particle, the particles and wall points within a radius by looking through
 * the buckets of uniform grids. The grids live in the shared solver state and have to be filled
 * beforehand: one holds slot numbers of a particle set, the other shell points inside the wall
 * boxes. A pass flattens the searched set into a view; each search then opens the slot's list,
 * appends slot numbers and weights cell by cell, and closes it. Weights can be refreshed later at
 * new positions without searching again. Nearest distances kept on a particle are squared, with -1
 * for nothing found.
 */
#include "fluid/fluid_neighbours.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_wall_box.h"

namespace {

// The tests for min and max are separate, not chained with else, because the first point has to
// set both: from bounds of 1e38 and -1e38, an x of 2 makes both 2. A NaN coordinate fails its
// comparisons and leaves the bounds alone.
void include(CVector3& min, CVector3& max, const CVector3& p) {
    if (p.x < min.x)
        min.x = p.x;
    if (p.y < min.y)
        min.y = p.y;
    if (p.z < min.z)
        min.z = p.z;
    if (p.x > max.x)
        max.x = p.x;
    if (p.y > max.y)
        max.y = p.y;
    if (p.z > max.z)
        max.z = p.z;
}

}  // namespace

void particleBounds(const CFluidParticleSet& set, CVector3& min, CVector3& max) {
    min.set(1e38f, 1e38f, 1e38f);
    max.set(-1e38f, -1e38f, -1e38f);
    for (const auto& p : set.slots) {
        if (p) {
            include(min, max, p->position);
        }
    }
}

void wallBoxBounds(CVector3& min, CVector3& max) {
    const FluidSolverState& s = fluidSolverState();
    if (s.wallBoxes.empty()) {
        min.set(0.0f, 0.0f, 0.0f);
        max.set(0.01f, 0.01f, 0.01f);
        return;
    }
    min.set(1e38f, 1e38f, 1e38f);
    max.set(-1e38f, -1e38f, -1e38f);
    for (const auto& box : s.wallBoxes) {
        // A list holding nothing but null entries leaves the bounds inverted, unlike an empty
        // list.
        if (!box) {
            continue;
        }
        CVector3 o, a, b, c;
        box->boxEdges(o, a, b, c);
        // The edges may point either way along an axis, so no corner can be taken for the smallest
        // or largest; all eight sums of o with the edges are included.
        include(min, max, o);
        include(min, max, o + a);
        include(min, max, o + b);
        include(min, max, o + c);
        include(min, max, o + a + b);
        include(min, max, o + a + c);
        include(min, max, o + b + c);
        include(min, max, o + a + b + c);
    }
}

void buildParticleGrid(const CFluidParticleSet& set, int cap) {
    FluidSolverState& s = fluidSolverState();
    CVector3 min, max;
    particleBounds(set, min, max);
    if (!s.particleGrid) {
        s.particleGrid = std::make_unique<CUniformGrid<int>>();
    }
    // An empty set gives inverted bounds, which build as a grid without cells.
    s.particleGrid->build(min, max, s.kernelRadius, cap);
    // Inserting in another order would make searchInto miss neighbours, as it leaves a cell at the
    // first slot at or past its limit.
    for (int i = 0; i < set.slotCount(); ++i) {
        if (const CFluidParticle* p = set.slots[i].get()) {
            s.particleGrid->insert(p->position, i);
        }
    }
}

void buildWallPointGrid(int cap) {
    FluidSolverState& s = fluidSolverState();
    CVector3 min, max;
    wallBoxBounds(min, max);
    const float re = s.kernelRadius;
    // Grown by a radius on each side, so a point on a box face lies a full radius inside the
    // grid's bounds.
    min.set(min.x - re, min.y - re, min.z - re);
    max.set(max.x + re, max.y + re, max.z + re);
    if (!s.wallPointGrid) {
        s.wallPointGrid = std::make_unique<CUniformGrid<CVector3>>();
    }
    s.wallPointGrid->build(min, max, re, cap);
    // The product of the counts is formed in 64 bits, as the cast applies to its first factor:
    // 2000 cells along each edge make 8,000,000,000, which a 32-bit int cannot hold.
    for (const auto& box : s.wallBoxes) {
        // Boxes that were never built have no cells to look at.
        if (!box || static_cast<int64_t>(box->cells.size()) !=
                        static_cast<int64_t>(box->countA) * box->countB * box->countC) {
            continue;
        }
        for (int i = 0; i < box->countA; ++i) {
            for (int j = 0; j < box->countB; ++j) {
                for (int k = 0; k < box->countC; ++k) {
                    if (box->cellCode(i, j, k) == WALL_CELL_SHELL) {
                        // The point itself is the stored value, so findWallPoints can measure and
                        // copy it without going back to the box.
                        s.wallPointGrid->insert(box->cellPoint(i, j, k, s.spacing),
                                                box->cellPoint(i, j, k, s.spacing));
                    }
                }
            }
        }
    }
}

void buildSearchView(const CFluidParticleSet& set, FluidSearchView& view) {
    const int n = set.slotCount();
    // One entry per slot, empty ones included, so that a slot number taken from the grid indexes
    // the view directly.
    view.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        FluidSearchPoint& v = view[static_cast<size_t>(i)];
        if (const CFluidParticle* q = set.at(i)) {
            v.position = q->position;
            v.state = q->state;
        } else {
            v.position = CVector3(0.0f, 0.0f, 0.0f);
            v.state = FLUID_STATE_DISABLED_WALL;
        }
    }
}

// Flattens the searched set on each call, at a cost that grows with its slots. A pass over many
// slots should build the view once and call the other overload.
int findNeighbours(CFluidParticleSet& owner, int slot, const CFluidParticleSet& searched, float re,
                   const CUniformGrid<int>* grid, int limit, float drift) {
    FluidSearchView view;
    buildSearchView(searched, view);
    return findNeighbours(owner, slot, view, re, grid, limit, drift);
}

// Takes the largest move along one axis, not the length, to match the per-axis margin in
// searchInto: a pilot moved by (0.1, -0.3, 0.2) gives 0.3. NaN needs its own test because std::max
// would pass over it and report too small a drift.
float savedPositionDrift(const CFluidParticleSet& pilots) {
    float drift = 0.0f;
    for (const auto& slot : pilots.slots) {
        if (const CFluidParticle* q = slot.get()) {
            const CVector3 d = q->position - q->savedPosition;
            // A coordinate that is not a number makes the drift unknown.
            if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z)) {
                return kFluidDriftUnknown;
            }
            drift = std::max({drift, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
        }
    }
    return drift;
}

namespace {

// Nothing here leaves out p itself. When p belongs to the searched set, a limit at or below its
// own slot keeps it out; otherwise it is found at distance 0, if the view holds its current
// position, and listed with weight 1e30.
int searchInto(CFluidParticle& p, FluidNeighbourLists& lists, const FluidSearchView& searched,
               float re, const CUniformGrid<int>* grid, int limit, float drift) {
    // Reset before the early return, so that a search without a usable grid does not leave the
    // values of an earlier one.
    p.wallParticleDistance = -1.0f;
    p.fluidNeighbourCount = 0;
    float nearest = 1e7f;
    FluidCellRange r;
    if (!grid || !searchCellRange(*grid, p.position, re, r)) {
        return 0;
    }
    const float re2 = re * re;
    const int nx = grid->nx(), ny = grid->ny();
    // Slots at or beyond the view's end hold no particle of the searched set.
    const int end = std::min(limit, static_cast<int>(searched.size()));
    const FluidSearchPoint* points = searched.data();
    const CVector3 x = p.position;
    int found = 0;
    // A cell of the range whose box lies beyond re of x holds nothing to list: on average a
    // quarter of the 27 cells. The gap to the box, per axis and cell, is shrunk by the drift
    // of the searched particles and by a margin far above the rounding of the cell a
    // particle was put in and of its computed distance (a thousandth of a cell, more far
    // from the origin), so that no pair the distance test would list is ever skipped.
    float gap[3][3] = {};
    const float c = grid->cellSize();
    const CVector3 o = grid->origin();
    const float px[3] = {x.x, x.y, x.z}, base[3] = {o.x, o.y, o.z};
    for (int k = 0; k < 3; ++k) {
        // The table has room for three cells per axis, enough for a radius of one cell size, where
        // the range spans the particle's cell and its two neighbours. The second condition stops
        // the fill for a wider range.
        for (int i = r.lo[k]; i <= r.hi[k] && i - r.lo[k] < 3; ++i) {
            const float lo = base[k] + c * static_cast<float>(i);
            const float hi = lo + c;
            const float margin =
                drift + 1e-3f * c +
                8.0f * FLT_EPSILON * (std::fabs(px[k]) + std::fabs(lo) + std::fabs(hi));
            // With cells of size 1 from origin 0, no drift and px at 1.4, cell 2 spans 2 to 3: the
            // raw gap is 0.6, the margin about 0.001, and the table gets about 0.359. Within the
            // cell's own span the gap is 0.
            float d = px[k] < lo ? lo - px[k] : (px[k] > hi ? px[k] - hi : 0.0f);
            d = d > margin ? d - margin : 0.0f;
            gap[k][i - r.lo[k]] = d * d;
        }
    }
    // Without pruning the table is not read, which matters because a range wider than three cells
    // would index past it. The default infinite drift turns pruning off as well.
    const bool prune =
        drift < c && r.hi[0] - r.lo[0] < 3 && r.hi[1] - r.lo[1] < 3 && r.hi[2] - r.lo[2] < 3;
    for (int ix = r.lo[0]; ix <= r.hi[0]; ++ix) {
        for (int iy = r.lo[1]; iy <= r.hi[1]; ++iy) {
            // Squared gaps add up over the axes, so a column whose x and y parts already exceed
            // re2 is skipped whole. With re 1 and 0.359 on each axis, two give 0.718 and pass,
            // while the third makes 1.077 and skips the corner cell.
            const float gxy = prune ? gap[0][ix - r.lo[0]] + gap[1][iy - r.lo[1]] : 0.0f;
            if (gxy > re2) {
                continue;
            }
            for (int iz = r.lo[2]; iz <= r.hi[2]; ++iz) {
                if (prune && gxy + gap[2][iz - r.lo[2]] > re2) {
                    continue;
                }
                // x runs fastest in the cell index: with 10 cells each in x and y, cell (2, 3, 1)
                // is 2 + 10 * (3 + 10 * 1) = 132.
                const CUniformGrid<int>::Cell* cell = grid->cell(ix + nx * (iy + ny * iz));
                if (!cell) {
                    continue;
                }
                // The grid takes the slots in ascending order, so a cell lists them ascending:
                // the first slot at or beyond the limit ends the cell.
                for (int v : *cell) {
                    if (v >= end) {
                        break;
                    }
                    if (v < 0) {
                        continue;
                    }
                    const FluidSearchPoint& q = points[v];
                    if (q.state == FLUID_STATE_DISABLED_WALL) {
                        continue;
                    }
                    const float d2 = squaredDistance(q.position, x);
                    if (d2 <= re2) {
                        // The radius is inclusive: at d2 equal to re2 the particle is listed with
                        // weight 0. At half the radius d2 is re2 / 4 and the weight is 4 - 1 = 3.
                        lists.append(v, mpsWeight(d2, re2));
                        ++found;
                        if (q.state == FLUID_STATE_FLUID || q.state == FLUID_STATE_SURFACE) {
                            ++p.fluidNeighbourCount;
                        }
                        // A wall particle no pilot is near is still the lining: a slave
                        // there that counted only the others was nearer a dummy point than
                        // to any wall particle and was removed in mid-air.
                        if (d2 < nearest &&
                            (q.state == FLUID_STATE_WALL || q.state == FLUID_STATE_SURFACE_WALL ||
                             q.state == FLUID_STATE_ISOLATED_WALL)) {
                            p.wallParticleDistance = d2;
                            nearest = d2;
                        }
                    }
                }
            }
        }
    }
    return found;
}

}  // namespace

// The list is opened and closed even for an empty slot or a disabled wall, so that the slot still
// gets its list, with no entries, in its turn.
int findNeighbours(CFluidParticleSet& owner, int slot, const FluidSearchView& searched, float re,
                   const CUniformGrid<int>* grid, int limit, float drift) {
    CFluidParticle* p = owner.at(slot);
    FluidNeighbourLists& lists = owner.lists;
    lists.open(slot);
    int found = 0;
    if (p && p->state != FLUID_STATE_DISABLED_WALL) {
        found = searchInto(*p, lists, searched, re, grid, limit, drift);
    }
    lists.close();
    return found;
}

// Without a grid the distance is reset although the list is not. With one, the list is cleared
// before the range is computed, so a NaN position ends with an empty list.
void findWallPoints(CFluidParticle& p, float re, const CUniformGrid<CVector3>* grid) {
    p.wallPointDistance = -1.0f;
    float nearest = 100000.0f;
    if (!grid) {
        return;
    }
    p.wallPoints.clear();
    FluidCellRange r;
    if (!searchCellRange(*grid, p.position, re, r)) {
        return;
    }
    const float re2 = re * re;
    const int nx = grid->nx(), ny = grid->ny();
    for (int ix = r.lo[0]; ix <= r.hi[0]; ++ix) {
        for (int iy = r.lo[1]; iy <= r.hi[1]; ++iy) {
            for (int iz = r.lo[2]; iz <= r.hi[2]; ++iz) {
                const CUniformGrid<CVector3>::Cell* cell = grid->cell(ix + nx * (iy + ny * iz));
                if (!cell) {
                    continue;
                }
                for (const CVector3& w : *cell) {
                    const float d2 = squaredDistance(w, p.position);
                    // Points are listed in grid order, not by distance, so the nearest is tracked
                    // separately.
                    if (d2 <= re2) {
                        p.wallPoints.push_back(w);
                        if (d2 < nearest) {
                            p.wallPointDistance = d2;
                            nearest = d2;
                        }
                    }
                }
            }
        }
    }
}

// The pairs stay as the last search found them: one that moved beyond re gets weight 0 but remains
// listed, and a particle that has since come within re is not added.
void recomputeWeights(CFluidParticleSet& owner, int slot, const CFluidParticleSet& searched,
                      float re) {
    const CFluidParticle* p = owner.at(slot);
    if (!p) {
        return;
    }
    const float re2 = re * re;
    FluidNeighbourList l = owner.neighbours(slot);
    for (int k = 0; k < l.count; ++k) {
        // An entry whose particle is gone keeps its old weight.
        if (const CFluidParticle* q = searched.at(l.slots[k])) {
            l.weights[k] = mpsWeight(squaredDistance(q->position, p->position), re2);
        }
    }
}
