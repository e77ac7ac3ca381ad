/*
 * Lines each obstacle's oriented box with wall particles laid out on a lattice of cells. A box is
 * created with its seed, given its geometry and cell counts, built into cells by buildCells, and
 * only then compared with the other boxes. A cell holds one int: a particle slot when it is 0 or
 * more, otherwise a negative class, and codeState turns either into one comparable value. Overlap
 * handling removes no particle but changes its state, so the slot numbers in the cells stay valid.
 * Boxes and spacing come from fluidSolverState().
 */
#include "fluid/wall_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "fluid/fluid_solver_state.h"
#include "framework/zr_random.h"
#include "obstacles/zr_box_shape.h"

namespace {

constexpr uint32_t kBoxSeedStep = 63782827u;
// A fraction of the spacing: at 0.1 the margin is 0.03. It widens the corner test and is also the
// radius for matching cells.
constexpr float kOverlapMargin = 0.3f;
// Cells one box may hold (a gigabyte of codes): a lining beyond this is refused rather
// than left to exhaust memory.
constexpr int64_t kMaxWallBoxCells = int64_t(1) << 28;

float dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

int64_t latticeSize(const CWallBox& box) {
    if (box.countA <= 0 || box.countB <= 0 || box.countC <= 0) {
        return 0;
    }
    return int64_t(box.countA) * box.countB * box.countC;
}

// 0 on the outer layer, 1 deep inside, 2 on the two layers under the outer one.
int layerClass(int x, int n) {
    // With n = 8, positions 0 and 7 give 0, positions 3 and 4 give 1, and 1, 2, 5 and 6 give 2. An
    // axis needs at least 7 cells to have a deep position.
    if (x == 0 || x == n - 1) {
        return 0;
    }
    if (2 < x && x < n - 3) {
        return 1;
    }
    return 2;
}

// The lattice coordinate of a box coordinate, clamped to [0, top] before it becomes an int.
int latticeCoordinate(float t, float h, int top) {
    const double c = std::trunc(static_cast<double>(t / h));
    // The negated comparison also sends NaN to 0. The upper clamp works on the double, because
    // converting an out-of-range value to int is undefined.
    if (!(c > 0.0)) {
        return 0;
    }
    return c > top ? top : static_cast<int>(c);
}

// The state of the wall particle a code names, or the code itself for cells without one.
int codeState(int code, const CFluidParticleSet& pilots, CFluidParticle** particle) {
    *particle = nullptr;
    if (code < 0) {
        return code;
    }
    *particle = pilots.at(code);
    // A cell whose particle could not be made behaves as interior.
    return *particle ? static_cast<int>((*particle)->state) : static_cast<int>(WALL_CELL_INTERIOR);
}

CWallBox* boxAt(int k) {
    FluidSolverState& s = fluidSolverState();
    if (k < 0 || static_cast<size_t>(k) >= s.wallBoxes.size()) {
        return nullptr;
    }
    return s.wallBoxes[static_cast<size_t>(k)].get();
}

}  // namespace

int32_t wallBoxSeed(int index) {
    // Multiplied as unsigned because signed overflow is undefined. Index 34 gives 2168616118,
    // which comes out as -2126351178.
    return static_cast<int32_t>(static_cast<uint32_t>(index) * kBoxSeedStep);
}

void initFromObstacle(CWallBox& box, const CObstacle* obstacle, int /*obstacleType*/,
                      float spacing) {
    const CBoxShape* shape = obstacle ? obstacle->currentShape() : nullptr;
    if (!shape || !shape->valid) {
        return;
    }
    box.origin = shape->origin;
    box.axisA = shape->axes[0];
    box.axisB = shape->axes[1];
    box.axisC = shape->axes[2];
    box.extentA = shape->extents[0];
    box.extentB = shape->extents[1];
    box.extentC = shape->extents[2];
    box.edgeA = box.axisA * box.extentA;
    box.edgeB = box.axisB * box.extentB;
    box.edgeC = box.axisC * box.extentC;
    box.countA = wallCellCount(box.extentA, spacing);
    box.countB = wallCellCount(box.extentB, spacing);
    box.countC = wallCellCount(box.extentC, spacing);
}

bool hasCells(const CWallBox& box) {
    const int64_t n = latticeSize(box);
    // The comparison ties the cells to the current counts: once new geometry changes the lattice
    // size, the old cells no longer count as built.
    return n > 0 && static_cast<int64_t>(box.cells.size()) == n;
}

bool buildCells(CWallBox& box, float h, CFluidParticleSet& pilots) {
    box.cells.clear();
    box.cells.shrink_to_fit();
    const int64_t size = latticeSize(box);
    if (size > kMaxWallBoxCells) {
        return false;
    }
    try {
        box.cells.assign(static_cast<size_t>(size), WALL_CELL_INTERIOR);
    } catch (const std::bad_alloc&) {
        box.cells.clear();
        return false;
    }
    // Advances with k fastest, then j, then i. It has to agree with box.elementIndex, through
    // which findCellNear reads the same cells, and fits an int because size is capped at 2^28.
    int e = 0;
    for (int i = 0; i < box.countA; ++i) {
        const int ci = layerClass(i, box.countA);
        for (int j = 0; j < box.countB; ++j) {
            const int cj = layerClass(j, box.countB);
            for (int k = 0; k < box.countC; ++k, ++e) {
                // The product is 0 when any axis is on its outer layer and 1 only when all three
                // are deep; 2, 4 and 8 mean shell. An 8 x 8 x 8 box gets 296 wall, 208 shell and 8
                // interior cells.
                const int c = ci * cj * layerClass(k, box.countC);
                if (c == 0) {
                    const float u = ran0(box.seed);
                    const int32_t seed = static_cast<int32_t>(u * 1e9f);
                    pilots.addWallParticle(seed, box.cellPoint(i, j, k, h), FLUID_STATE_WALL);
                    // The particle just added is in the last slot, so the code must be taken
                    // before anything else is appended.
                    box.cells[e] = pilots.slotCount() - 1;
                } else if (c == 1) {
                    box.cells[e] = WALL_CELL_INTERIOR;
                } else {
                    box.cells[e] = WALL_CELL_SHELL;
                }
            }
        }
    }
    return true;
}

bool containsWithMargin(const CWallBox& box, const CVector3& point, float m) {
    const CVector3 d = point - box.origin;
    const float a = dot(d, box.axisA), b = dot(d, box.axisB), c = dot(d, box.axisC);
    return -m <= a && a <= box.extentA + m && -m <= b && b <= box.extentB + m && -m <= c &&
           c <= box.extentC + m;
}

// Looks one way only. A small box wholly within a large one has its corners inside, but not the
// reverse, which is why resolveWallBoxOverlaps asks both ways.
bool anyCornerInside(const CWallBox& box, const CWallBox& other, float m) {
    const CVector3& o = box.origin;
    const CVector3 corners[8] = {o,
                                 o + box.edgeA,
                                 o + box.edgeB,
                                 o + box.edgeC,
                                 o + box.edgeA + box.edgeB,
                                 o + box.edgeA + box.edgeC,
                                 o + box.edgeB + box.edgeC,
                                 o + box.edgeA + box.edgeB + box.edgeC};
    for (const CVector3& c : corners) {
        if (containsWithMargin(other, c, m)) {
            return true;
        }
    }
    return false;
}

bool findCellNear(const CWallBox& box, const CVector3& p, float r, float h, int* cellIndex,
                  int* code) {
    if (!hasCells(box)) {
        return false;
    }
    const CVector3 d = p - box.origin;
    // Thin axes (one cell) clamp to their only cell; neighbours beyond the lattice are skipped.
    const int i = latticeCoordinate(dot(d, box.axisA), h, std::max(box.countA - 2, 0));
    // The base stops at count - 2 so that its +1 neighbour is still a cell: with 10 cells, a point
    // past the end gets base 8 and neighbour 9.
    const int j = latticeCoordinate(dot(d, box.axisB), h, std::max(box.countB - 2, 0));
    const int k = latticeCoordinate(dot(d, box.axisC), h, std::max(box.countC - 2, 0));
    static const int offsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const float r2 = r * r;
    // Takes the first cell in offset order that is closer than r, which need not be the nearest.
    for (const auto& o : offsets) {
        const int ci = i + o[0], cj = j + o[1], ck = k + o[2];
        if (ci >= box.countA || cj >= box.countB || ck >= box.countC) {
            continue;
        }
        const CVector3 q = box.cellPoint(ci, cj, ck, h) - p;
        if (dot(q, q) < r2) {
            const int e = box.elementIndex(ci, cj, ck);
            *cellIndex = e;
            *code = box.cells[static_cast<size_t>(e)];
            return true;
        }
    }
    return false;
}

void markOverlaps(CWallBox& box, CWallBox& other, float m, float h, CFluidParticleSet& pilots) {
    if (!hasCells(box) || !hasCells(other)) {
        return;
    }
    int e = 0;
    for (int i = 0; i < box.countA; ++i) {
        for (int j = 0; j < box.countB; ++j) {
            for (int k = 0; k < box.countC; ++k, ++e) {
                int oe = 0, oc = 0;
                if (!findCellNear(other, box.cellPoint(i, j, k, h), m, h, &oe, &oc)) {
                    continue;
                }
                CFluidParticle* op = nullptr;
                CFluidParticle* tp = nullptr;
                const int os = codeState(oc, pilots, &op);
                const int ts = codeState(box.cells[e], pilots, &tp);
                // A priority list in which at most one partner yields per pair: a live wall
                // particle of box, then one of other, then a shell cell of box, then one of other.
                // The empty branches end the chain where box's cell has already yielded, so that
                // the other's cell remains as the lining.
                if (ts == FLUID_STATE_WALL) {
                    tp->state = FLUID_STATE_DISABLED_WALL;
                } else if (ts == FLUID_STATE_DISABLED_WALL) {
                } else if (os == FLUID_STATE_WALL) {
                    op->state = FLUID_STATE_DISABLED_WALL;
                } else if (ts == WALL_CELL_SHELL) {
                    box.cells[e] = WALL_CELL_DROPPED;
                } else if (ts == WALL_CELL_DROPPED) {
                } else if (os == WALL_CELL_SHELL) {
                    other.cells[static_cast<size_t>(oe)] = WALL_CELL_DROPPED;
                }
            }
        }
    }
}

void makeWallBoxes(int count) {
    FluidSolverState& s = fluidSolverState();
    s.wallBoxes.clear();
    for (int i = 0; i < count; ++i) {
        s.wallBoxes.push_back(std::make_unique<CWallBox>(wallBoxSeed(i)));
    }
}

void fillWallBox(const CObstacle* obstacle, int k, int kind) {
    if (CWallBox* box = boxAt(k)) {
        initFromObstacle(*box, obstacle, kind, fluidSolverState().spacing);
    }
}

void setWallBox(int k, const CVector3& origin, const CVector3& edgeA, const CVector3& edgeB,
                const CVector3& edgeC) {
    if (CWallBox* box = boxAt(k)) {
        box->initFromEdges(origin, edgeA, edgeB, edgeC, fluidSolverState().spacing);
    }
}

void addWallBoxParticles(CFluidParticleSet& pilots) {
    FluidSolverState& s = fluidSolverState();
    // Entries a destroyed particle set left empty have nothing to add.
    for (auto& box : s.wallBoxes) {
        if (box) {
            // The result is not checked: a box whose lattice was refused has no cells, and
            // resolveWallBoxOverlaps passes over it.
            buildCells(*box, s.spacing, pilots);
        }
    }
    // Takes in slots filled before this call too, so particles of another kind must be appended
    // afterwards.
    pilots.wallCount = pilots.slotCount();
}

void resolveWallBoxOverlaps(CFluidParticleSet& pilots) {
    FluidSolverState& s = fluidSolverState();
    const float h = s.spacing;
    const float m = kOverlapMargin * h;
    const size_t n = s.wallBoxes.size();
    // Boxes without cells (planes, spheres, empty entries) would contain every point.
    for (size_t i = 0; i < n; ++i) {
        CWallBox* a = s.wallBoxes[i].get();
        if (!a || !hasCells(*a)) {
            continue;
        }
        // Starting at i + 1 handles each pair once. The lower-indexed box goes first, so of two
        // live wall particles its own is disabled.
        for (size_t j = i + 1; j < n; ++j) {
            CWallBox* b = s.wallBoxes[j].get();
            if (!b || !hasCells(*b)) {
                continue;
            }
            if (anyCornerInside(*a, *b, m) || anyCornerInside(*b, *a, m)) {
                markOverlaps(*a, *b, m, h, pilots);
            }
        }
    }
}
