// CTriangleGrid: the mesh obstacle's triangle lookup, a uniform grid whose cells are the
// triangles' own size however large the mesh, kept sparse: only the cells a triangle touches
// are stored, in a hash table, so memory follows the surface and not the bounding volume.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zr_vector.h"
#include "obstacles/zr_large_pages.h"

class CTriangleGrid {
public:
    // A build keeps its cell size while the laid-out count stays within this many times the
    // cap, as the dense grid does; the mesh obstacle's cap is large, since only the cells
    // that hold a triangle cost memory.
    static constexpr int64_t kCapSlack = 8;
    // A triangle whose box spans more cells than this is kept in one list that every query
    // takes whole, so that one huge triangle among small ones cannot fill memory.
    static constexpr int64_t kMaxCellsPerItem = 4096;
    // Packed, the cells are read by bricks of 4 x 4 x 4: a brick that holds an item keeps the
    // places of its 64 cells' items in one block followed by the items, so the few cells a
    // short query touches are read from one place. The bricks are
    // found through a direct index (4 bytes a brick) while it takes at most 32 MiB, else
    // through a hash table.
    static constexpr int kBrickShift = 2;
    static constexpr int64_t kBrickIndexCeiling = int64_t(1) << 23;

    CTriangleGrid() = default;
    CTriangleGrid(const CTriangleGrid&) = delete;
    CTriangleGrid& operator=(const CTriangleGrid&) = delete;

    // Lays the grid over the box with the cell size, widened only when the laid-out count
    // would pass kCapSlack x maxCells. A box with NaN, infinite or inverted bounds, a cell
    // size that is not positive or a cap below 1 builds an empty grid that finds nothing.
    void build(const CVector3& min, const CVector3& max, float cellSize, int64_t maxCells);
    // Adds the item to every cell the box touches; the number of cells visited.
    int insertBox(const CVector3& lo, const CVector3& hi, int item);
    // Items of the cells the box touches, each once when markCount >= 1 (items 0 ..
    // markCount - 1), in cell order (x, then y, then z) and insertion order within a cell,
    // after the oversized items. A box that misses the grid leaves the list unchanged.
    int queryBox(const CVector3& lo, const CVector3& hi, std::vector<int>& out, int markCount);
    // Calls visit(item) for the items queryBox lists, without removing repeats: an item in
    // several of the cells comes once per cell. For callers whose answer depends neither on
    // the order nor on repeats, which then need no marks.
    template <class Visit>
    void visitBox(const CVector3& lo, const CVector3& hi, Visit&& visit);
    // queryBox over (c - r s, c + r s) per axis.
    int querySphere(const CVector3& c, float r, std::vector<int>& out, int markCount, float sx,
                    float sy, float sz);

    // Cells laid out (most of them never stored) and cells that hold an item.
    int64_t cellCount() const { return nx_ * ny_ * nz_; }
    int64_t storedCells() const { return cellTotal_; }
    // Entries of items in the stored cells (an item in several cells counts in each).
    int64_t storedEntries() const;
    float cellSize() const { return cellSize_; }
    CVector3 origin() const { return min_; }

private:
    struct Range {
        int64_t lo[3], hi[3];
    };
    bool cellRange(const CVector3& lo, const CVector3& hi, Range& r) const;
    int64_t key(int64_t x, int64_t y, int64_t z) const { return (z * ny_ + y) * nx_ + x; }
    // The finaliser of splitmix64: every bit of the key reaches the low bits the table uses.
    static uint64_t mix(int64_t key) {
        uint64_t h = static_cast<uint64_t>(key);
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }
    // Packed: the items of the cell are first .. last; false for a cell not stored.
    bool cellItems(int64_t x, int64_t y, int64_t z, const int*& first, const int*& last) const;
    // Packed: the brick's block, or null for a brick without items. Cell c of the brick
    // holds block[65 + block[c]] .. block[65 + block[c + 1]].
    const int32_t* brickBlock(int64_t bx, int64_t by, int64_t bz) const;
    static int brickCell(int64_t x, int64_t y, int64_t z) {
        constexpr int64_t m = (1 << kBrickShift) - 1;
        return static_cast<int>((x & m) | (y & m) << kBrickShift | (z & m) << (2 * kBrickShift));
    }
    int32_t addCell(int64_t key);
    void grow();
    void clear();
    // Moves the filled cells into one array, brick after brick, for the queries.
    void pack();

    struct Slot {
        int64_t key;
        int32_t cell;  // -1: empty
    };
    CVector3 min_{0, 0, 0};
    float cellSize_ = 0.0f;
    int64_t nx_ = 0, ny_ = 0, nz_ = 0;
    // Open addressing over the stored cells.
    ZRLargeVector<Slot> slots_;
    // The items that came since the last pack, per stored cell; cells packed before keep
    // their earlier items in bricks_.
    std::vector<std::vector<int>> cells_;
    int32_t packedCells_ = 0;
    // Packed: bricks per axis, the brick index (brick -> its block in bricks_, -1) or the
    // hash table of the stored bricks, and the blocks, each 65 places and the brick's items.
    int64_t bx_ = 0, by_ = 0, bz_ = 0;
    ZRLargeVector<int32_t> brickIndex_;
    ZRLargeVector<Slot> brickSlots_;
    ZRLargeVector<int32_t> bricks_;
    int32_t cellTotal_ = 0;
    bool packed_ = true;
    std::vector<int> oversized_;
    ZRLargeVector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};

inline const int32_t* CTriangleGrid::brickBlock(int64_t bx, int64_t by, int64_t bz) const {
    const int64_t b = (bz * by_ + by) * bx_ + bx;
    int32_t stored = -1;
    if (!brickIndex_.empty()) {
        stored = brickIndex_[static_cast<size_t>(b)];
    } else if (!brickSlots_.empty()) {
        const size_t m = brickSlots_.size() - 1;
        for (size_t i = mix(b) & m;; i = (i + 1) & m) {
            const Slot& slot = brickSlots_[i];
            if (slot.cell < 0 || slot.key == b) {
                stored = slot.cell;
                break;
            }
        }
    }
    return stored < 0 ? nullptr : bricks_.data() + static_cast<size_t>(stored);
}

inline bool CTriangleGrid::cellItems(int64_t x, int64_t y, int64_t z, const int*& first,
                                     const int*& last) const {
    const int32_t* block = brickBlock(x >> kBrickShift, y >> kBrickShift, z >> kBrickShift);
    if (!block) {
        return false;
    }
    const int c = brickCell(x, y, z);
    first = block + 65 + block[c];
    last = block + 65 + block[c + 1];
    return first < last;
}

template <class Visit>
void CTriangleGrid::visitBox(const CVector3& lo, const CVector3& hi, Visit&& visit) {
    Range r;
    if (!cellRange(lo, hi, r)) {
        return;
    }
    for (int item : oversized_) {
        visit(item);
    }
    if (!packed_) {
        pack();
    }
    if (cellTotal_ == 0) {
        return;
    }
    for (int64_t x = r.lo[0]; x <= r.hi[0]; ++x) {
        for (int64_t y = r.lo[1]; y <= r.hi[1]; ++y) {
            for (int64_t z = r.lo[2]; z <= r.hi[2]; ++z) {
                const int *first, *last;
                if (!cellItems(x, y, z, first, last)) {
                    continue;
                }
                for (const int* j = first; j < last; ++j) {
                    visit(*j);
                }
            }
        }
    }
}
