// CTriangleGrid: the mesh obstacle's triangle lookup, a uniform grid whose cells are the
// triangles' own size however large the mesh, kept sparse: only the cells a triangle touches
// are stored, in a hash table, so memory follows the surface and not the bounding volume.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/zr_vector.h"
#include "obstacles/zr_large_pages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // For visitBox each stored brick also keeps a list of its items, each once with the
    // cells it holds there as three masks of 4 bits (x, y and z within the brick), so that a
    // query reads one short list per brick instead of the places and items of every cell.
    // An item whose cells in the brick are not all the combinations of its masks (an item
    // inserted twice) gets one entry per row of cells along x.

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
    // Calls visit(item) for the items queryBox lists, in no set order and with repeats (an
    // item may come once per brick of 4 x 4 x 4 cells it shares with the box). For callers
    // whose answer depends neither on the order nor on repeats, which then need no marks.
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
    // Bytes of the packed tables: the cells' blocks, the bricks' lists and their indexes.
    int64_t packedBytes() const {
        return static_cast<int64_t>(
            4 * (bricks_.size() + lists_.size() + brickIndex_.size() + listIndex_.size()) +
            sizeof(Slot) * brickSlots_.size());
    }
    float cellSize() const { return cellSize_; }
    CVector3 origin() const { return min_; }

private:
    struct Range {
        int64_t lo[3], hi[3];
    };
    // The cells the box touches, clamped to the grid; false when it misses the grid. Cell
    // positions below 2^23 are taken in integers; larger ones, and NaN, in cellRangeWide.
    bool cellRange(const CVector3& lo, const CVector3& hi, Range& r) const;
    bool cellRangeWide(const CVector3& lo, const CVector3& hi, Range& r) const;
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
    // Packed: the brick's list is the count m, then the masks (x | y << 4 | z << 8), two to
    // a word (entry 2i in the low half of word i) and padded with zeros to a multiple of
    // eight, then the m items. With the direct index the lists of each group of 2 x 2 x 2
    // bricks are kept together after eight places (the start of brick k's list from the
    // group's start, -1 for none), so that the index is eight times smaller and stays in the
    // caches; brickGroup gives the group's start (null: no list) and which of the eight the
    // brick is, or -1 when the start is the brick's own list (the hash table's case).
    const int32_t* brickGroup(int64_t bx, int64_t by, int64_t bz, int& which) const;
    static const int32_t* groupList(const int32_t* group, int which) {
        if (which < 0) {
            return group;
        }
        return group[which] < 0 ? nullptr : group + group[which];
    }
    static int brickCell(int64_t x, int64_t y, int64_t z) {
        constexpr int64_t m = (1 << kBrickShift) - 1;
        return static_cast<int>((x & m) | (y & m) << kBrickShift | (z & m) << (2 * kBrickShift));
    }
    int32_t addCell(int64_t key);
    void grow();
    void clear();
    // Moves the filled cells into one array, brick after brick, for the queries, and makes
    // the bricks' lists.
    void pack();
    struct Brick {
        int64_t brick;
        int32_t block, list;
    };
    // Regroups the lists of the bricks (in lists) by groups of 2 x 2 x 2 bricks and makes
    // the direct index of the groups.
    void groupLists(const std::vector<Brick>& bricks, ZRLargeVector<int32_t>& lists);
    // Appends the list of a brick whose cells hold the (item, cell in the brick) pairs.
    static void appendList(std::vector<std::pair<int32_t, int>>& held,
                           ZRLargeVector<int32_t>& lists);

    struct Slot {
        int64_t key;
        int32_t cell;      // -1: empty
        int32_t list = 0;  // a brick's list in lists_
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
    // Packed: group of 2 x 2 x 2 bricks -> its lists in lists_ (-1: none) beside the direct
    // index, groups per axis, and the lists.
    ZRLargeVector<int32_t> listIndex_;
    int64_t gx_ = 0, gy_ = 0;
    ZRLargeVector<int32_t> lists_;
    int32_t cellTotal_ = 0;
    bool packed_ = true;
    std::vector<int> oversized_;
    ZRLargeVector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};

inline bool CTriangleGrid::cellRange(const CVector3& lo, const CVector3& hi, Range& r) const {
    if (cellSize_ <= 0.0f) {
        return false;
    }
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    const float o[3] = {min_.x, min_.y, min_.z};
    const int64_t n[3] = {nx_, ny_, nz_};
    for (int k = 0; k < 3; ++k) {
        const float a = (l[k] - o[k]) / cellSize_, b = (h[k] - o[k]) / cellSize_;
        if (!(std::fabs(a) < 8388608.0f && std::fabs(b) < 8388608.0f)) {
            return cellRangeWide(lo, hi, r);
        }
        const int64_t i = static_cast<int32_t>(a), j = static_cast<int32_t>(b);
        if (j < 0 || i >= n[k]) {
            return false;
        }
        r.lo[k] = i < 0 ? 0 : i;
        r.hi[k] = j > n[k] - 1 ? n[k] - 1 : j;
    }
    return true;
}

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

inline const int32_t* CTriangleGrid::brickGroup(int64_t bx, int64_t by, int64_t bz,
                                                int& which) const {
    int32_t stored = -1;
    which = -1;
    if (!listIndex_.empty()) {
        stored = listIndex_[static_cast<size_t>(((bz >> 1) * gy_ + (by >> 1)) * gx_ + (bx >> 1))];
        which = static_cast<int>((bx & 1) | (by & 1) << 1 | (bz & 1) << 2);
    } else if (!brickSlots_.empty()) {
        const int64_t b = (bz * by_ + by) * bx_ + bx;
        const size_t m = brickSlots_.size() - 1;
        for (size_t i = mix(b) & m;; i = (i + 1) & m) {
            const Slot& slot = brickSlots_[i];
            if (slot.cell < 0 || slot.key == b) {
                stored = slot.cell < 0 ? -1 : slot.list;
                break;
            }
        }
    }
    return stored < 0 ? nullptr : lists_.data() + static_cast<size_t>(stored);
}

namespace zr_triangle_grid_detail {
// The bits of cells lo .. hi (grid cells) that lie in the brick starting at cell b0.
inline unsigned axisMask(int64_t lo, int64_t hi, int64_t b0) {
    const int64_t l = lo > b0 ? lo - b0 : 0, h = hi < b0 + 3 ? hi - b0 : 3;
    return (2u << h) - (1u << l);
}
// Calls visit(item) for every entry of the brick's list that shares a cell with the mask q.
template <class Visit>
inline void visitList(const int32_t* list, unsigned q, Visit& visit) {
    const int32_t m = list[0];
    const int32_t padded = (m + 7) & ~7;
    const int32_t* items = list + 1 + padded / 2;
#if defined(__SSE2__)
    // Little-endian: lane j of the 16-bit lanes is mask j.
    const int32_t* masks = list + 1;
    const __m128i query = _mm_set1_epi16(static_cast<short>(q));
    const __m128i zero = _mm_setzero_si128();
    const __m128i mx = _mm_set1_epi16(0x00F), my = _mm_set1_epi16(0x0F0),
                  mz = _mm_set1_epi16(0xF00);
    for (int32_t k = 0; k < padded; k += 8) {
        const __m128i v =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + k / 2)), query);
        const __m128i miss = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(v, mx), zero),
                                                       _mm_cmpeq_epi16(_mm_and_si128(v, my), zero)),
                                          _mm_cmpeq_epi16(_mm_and_si128(v, mz), zero));
        unsigned hits = ~static_cast<unsigned>(_mm_movemask_epi8(miss)) & 0x5555u;
        while (hits != 0) {
            const int lane = __builtin_ctz(hits) >> 1;
            visit(items[k + lane]);
            hits &= hits - 1;
        }
    }
#else
    for (int32_t k = 0; k < m; ++k) {
        const uint32_t word = static_cast<uint32_t>(list[1 + k / 2]);
        const unsigned v = ((k & 1) != 0 ? word >> 16 : word & 0xFFFFu) & q;
        if ((v & 0x00Fu) != 0 && (v & 0x0F0u) != 0 && (v & 0xF00u) != 0) {
            visit(items[k]);
        }
    }
#endif
}
}  // namespace zr_triangle_grid_detail

template <class Visit>
void CTriangleGrid::visitBox(const CVector3& lo, const CVector3& hi, Visit&& visit) {
    using zr_triangle_grid_detail::axisMask;
    using zr_triangle_grid_detail::visitList;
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
    // The lists of a few bricks are looked up first and fetched together, so that their
    // reads wait for memory at once.
    constexpr int kAhead = 8;
    const int32_t* groups[kAhead];
    int which[kAhead];
    unsigned masks[kAhead];
    int waiting = 0;
    auto flush = [&]() {
        for (int i = 0; i < waiting; ++i) {
            if (const int32_t* list = groupList(groups[i], which[i])) {
                visitList(list, masks[i], visit);
            }
        }
        waiting = 0;
    };
    constexpr int s = kBrickShift;
    for (int64_t bz = r.lo[2] >> s; bz <= r.hi[2] >> s; ++bz) {
        const unsigned mz = axisMask(r.lo[2], r.hi[2], bz << s) << 8;
        for (int64_t by = r.lo[1] >> s; by <= r.hi[1] >> s; ++by) {
            const unsigned my = axisMask(r.lo[1], r.hi[1], by << s) << 4;
            for (int64_t bx = r.lo[0] >> s; bx <= r.hi[0] >> s; ++bx) {
                int k;
                const int32_t* group = brickGroup(bx, by, bz, k);
                if (!group) {
                    continue;
                }
                if (waiting == kAhead) {
                    flush();
                }
                // A group's places and its first lists share its first lines.
                __builtin_prefetch(group + 16);
                __builtin_prefetch(group + 32);
                groups[waiting] = group;
                which[waiting] = k;
                masks[waiting] = axisMask(r.lo[0], r.hi[0], bx << s) | my | mz;
                ++waiting;
            }
        }
    }
    flush();
}
