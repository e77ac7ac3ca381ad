#include "fluid/fluid_slot_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_wall_box.h"

namespace {

// Fine cells per grid cell along an axis.
constexpr uint64_t kFineCells = 3;

// The live slots [first, last) appended to order by fine cell, then by position, then by
// arrival: particles at one point alone keep the order they joined in, and the order does not
// depend on it otherwise (a run restarted from its frame file, whose particles joined in the
// file's order, takes the slots the run itself had). Fine cells hold
// about one particle, so the order is close to the lexicographic order of the positions:
// every particle then has about half of its neighbours in lower slots, as in a lattice, which
// keeps the factorisation of the pressure rows as cheap and as good as in a lattice. Whole
// grid cells as the key would give the particles at a cell's lower faces few lower
// neighbours and those at its upper faces many: more work and more iterations.
void sortRange(const CFluidParticleSet& set, const CUniformGrid<int>& grid, int first, int last,
               std::vector<int32_t>& order) {
    struct Entry {
        uint64_t key;
        uint32_t bits[3];  // the position's bits: a total order, not a numeric one
        int64_t arrival;
        int32_t slot;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(std::max(0, last - first)));
    for (int i = first; i < last; ++i) {
        if (const CFluidParticle* p = set.at(i)) {
            Entry e{fineCellKey(grid, p->position), {0, 0, 0}, p->arrival, i};
            std::memcpy(&e.bits[0], &p->position.x, sizeof(uint32_t));
            std::memcpy(&e.bits[1], &p->position.y, sizeof(uint32_t));
            std::memcpy(&e.bits[2], &p->position.z, sizeof(uint32_t));
            entries.push_back(e);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key) {
            return a.key < b.key;
        }
        for (int k = 0; k < 3; ++k) {
            if (a.bits[k] != b.bits[k]) {
                return a.bits[k] < b.bits[k];
            }
        }
        return a.arrival < b.arrival;
    });
    for (const Entry& e : entries) {
        order.push_back(e.slot);
    }
}

static_assert(std::is_nothrow_move_assignable<CFluidParticle>::value &&
                  std::is_nothrow_move_constructible<CFluidParticle>::value,
              "the reordering moves particles between records without copying their lists");

// Moves the particles into the slots of order; map receives the new slot of every old slot
// (-1 for a slot that was null). The records themselves are taken in ascending address order
// and the particles moved between them along the cycles of the permutation, so that the
// passes of the step, which walk the slots, walk memory forward whatever order the records
// were allocated in, and no record is allocated or freed.
void permute(CFluidParticleSet& set, const std::vector<int32_t>& order, int32_t wallCount,
             std::vector<int32_t>& map) {
    const size_t n = order.size();
    map.assign(set.slots.size(), -1);
    // (record, new slot of its particle), sorted by address.
    std::vector<std::pair<CFluidParticle*, int32_t>> records(n);
    for (size_t k = 0; k < n; ++k) {
        map[static_cast<size_t>(order[k])] = static_cast<int32_t>(k);
        records[k] = {set.slots[static_cast<size_t>(order[k])].get(), static_cast<int32_t>(k)};
    }
    const auto byAddress = [](const auto& a, const auto& b) {
        return std::less<CFluidParticle*>()(a.first, b.first);
    };
    if (!std::is_sorted(records.begin(), records.end(), byAddress)) {
        std::sort(records.begin(), records.end(), byAddress);
    }
    // source[k]: the record whose particle goes into the k-th record.
    std::vector<int32_t> source(n);
    for (size_t r = 0; r < n; ++r) {
        source[static_cast<size_t>(records[r].second)] = static_cast<int32_t>(r);
    }
    std::vector<std::unique_ptr<CFluidParticle>> owned;
    owned.reserve(n);
    std::vector<unsigned char> done(n, 0);
    for (size_t first = 0; first < n; ++first) {
        if (done[first] || source[first] == static_cast<int32_t>(first)) {
            continue;
        }
        CFluidParticle held(std::move(*records[first].first));
        size_t k = first;
        for (;;) {
            done[k] = 1;
            const size_t from = static_cast<size_t>(source[k]);
            if (from == first) {
                *records[k].first = std::move(held);
                break;
            }
            *records[k].first = std::move(*records[from].first);
            k = from;
        }
    }
    for (auto& slot : set.slots) {
        slot.release();  // every live record is owned again below, in address order
    }
    for (size_t k = 0; k < n; ++k) {
        owned.emplace_back(records[k].first);
    }
    set.slots.swap(owned);
    set.wallCount = wallCount;
}

// The set's lists (of its last search, indexed by its old slots) moved to the new slots of
// order, each entry mapped to the pilot's new slot; an entry naming a slot that held no
// particle names no slot after the mapping.
void mapLists(CFluidParticleSet& set, const std::vector<int32_t>& order,
              const std::vector<int32_t>& pilotMap) {
    if (set.lists.entryCount() == 0) {
        set.lists.clear();  // nothing to move; the arrays keep their capacity for the next pass
        return;
    }
    const int32_t n = static_cast<int32_t>(pilotMap.size());
    FluidNeighbourLists moved;
    moved.clear();
    for (size_t k = 0; k < order.size(); ++k) {
        moved.open(static_cast<int>(k));
        const FluidNeighbourList l = set.lists.list(order[k]);
        for (int m = 0; m < l.count; ++m) {
            const int32_t j = l.slots[m];
            moved.append(j >= 0 && j < n ? pilotMap[static_cast<size_t>(j)] : -1, l.weights[m]);
        }
        moved.close();
    }
    set.lists = std::move(moved);
}

void mapWallCells(const std::vector<int32_t>& pilotMap) {
    const int n = static_cast<int>(pilotMap.size());
    for (auto& box : fluidSolverState().wallBoxes) {
        if (!box) {
            continue;
        }
        for (int& code : box->cells) {
            if (code >= 0) {
                // A cell whose wall particle could not be made behaves as interior already.
                code = code < n && pilotMap[static_cast<size_t>(code)] >= 0
                           ? pilotMap[static_cast<size_t>(code)]
                           : static_cast<int>(WALL_CELL_INTERIOR);
            }
        }
    }
}

void renumberRows(CFluidParticleSet& set) {
    int32_t rows = 0;
    for (auto& slot : set.slots) {
        if (CFluidParticle* p = slot.get()) {
            if (p->row >= 0) {
                p->row = rows++;
            }
        }
    }
    set.rowCount = rows;
}

}  // namespace

uint64_t fineCellKey(const CUniformGrid<int>& grid, const CVector3& x) {
    const CVector3 o = grid.origin();
    const float c = grid.cellSize() / static_cast<float>(kFineCells);
    const uint64_t n[3] = {static_cast<uint64_t>(grid.nx()) * kFineCells,
                           static_cast<uint64_t>(grid.ny()) * kFineCells,
                           static_cast<uint64_t>(grid.nz()) * kFineCells};
    const float v[3] = {(x.x - o.x) / c, (x.y - o.y) / c, (x.z - o.z) / c};
    uint64_t key = 0;
    for (int k = 0; k < 3; ++k) {
        if (std::isnan(v[k])) {
            return UINT64_MAX;
        }
        const float top = static_cast<float>(n[k] - 1);
        const float f = v[k] < 0.0f ? 0.0f : (v[k] > top ? top : std::trunc(v[k]));
        key = key * n[k] + static_cast<uint64_t>(f);
    }
    return key;
}

bool slotOrderDue(int frame, int startFrame) {
    const int64_t interval = fluidSolverState().slotOrderInterval;
    return interval > 0 && (static_cast<int64_t>(frame) - startFrame) % interval == 0;
}

void cellSlotOrder(const CFluidParticleSet& set, const CUniformGrid<int>& grid,
                   std::vector<int32_t>& order, int32_t& wallCount) {
    order.clear();
    const int walls = std::min(std::max(0, static_cast<int>(set.wallCount)), set.slotCount());
    sortRange(set, grid, 0, walls, order);
    wallCount = static_cast<int32_t>(order.size());
    sortRange(set, grid, walls, set.slotCount(), order);
}

void reorderFluidSlots(CFluidParticleSet& pilots, CFluidParticleSet& slaves) {
    FluidSolverState& s = fluidSolverState();
    // The grid over the pilots' bounds, as buildParticleGrid makes it, filled only once the
    // slots are in their new order.
    CVector3 min, max;
    particleBounds(pilots, min, max);
    if (!s.particleGrid) {
        s.particleGrid = std::make_unique<CUniformGrid<int>>();
    }
    s.particleGrid->build(min, max, s.kernelRadius, kFluidGridCap);
    std::vector<int32_t> pilotOrder, slaveOrder, pilotMap, slaveMap;
    int32_t walls = 0;
    cellSlotOrder(pilots, *s.particleGrid, pilotOrder, walls);
    permute(pilots, pilotOrder, walls, pilotMap);
    cellSlotOrder(slaves, *s.particleGrid, slaveOrder, walls);
    permute(slaves, slaveOrder, walls, slaveMap);
    mapLists(pilots, pilotOrder, pilotMap);
    mapLists(slaves, slaveOrder, pilotMap);
    mapWallCells(pilotMap);
    renumberRows(pilots);
    for (int i = 0; i < pilots.slotCount(); ++i) {
        s.particleGrid->insert(pilots.slots[static_cast<size_t>(i)]->position, i);
    }
}

void joinOrder(const CFluidParticleSet& set, std::vector<int32_t>& order) {
    order.clear();
    bool sorted = true;
    int64_t last = INT64_MIN;
    for (int i = 0; i < set.slotCount(); ++i) {
        if (const CFluidParticle* p = set.at(i)) {
            sorted = sorted && p->arrival > last;
            last = p->arrival;
            order.push_back(i);
        }
    }
    if (!sorted) {
        std::sort(order.begin(), order.end(),
                  [&set](int32_t a, int32_t b) { return set.at(a)->arrival < set.at(b)->arrival; });
    }
}
