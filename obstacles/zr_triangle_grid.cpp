/*
 * Sparse uniform grid that answers which items may touch a box. build sets the cell layout,
 * insertBox appends items to hashed cells, and the first query after an insertion calls pack,
 * which merges the new items into compact blocks, one per brick of 4 x 4 x 4 cells. Each brick
 * also gets a list that stores its items once or a few times with masks of the cells they fill.
 * Items covering too many cells stay in oversized_ and are offered to each query whose box meets
 * the grid. Queries return candidates by cell, not exact overlaps.
 */
#include "obstacles/zr_triangle_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// trunc(extent / c) + 1 without an undefined float-to-int conversion; huge values stay huge.
double axisCount(float extent, float c) {
    return std::trunc(static_cast<double>(extent / c)) + 1.0;
}

// std::trunc of a float quotient, as a double, without the library call: floats from 2^23
// on are whole already, and a NaN stays one.
inline double truncated(float v) {
    return std::fabs(v) < 8388608.0f ? static_cast<double>(static_cast<int32_t>(v))
                                     : static_cast<double>(v);
}

bool finite3(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

// The slot table keeps its size for the next build, up to 2^20 slots, and starts at 1024. Its size
// has to stay a power of two because hashes are reduced with a mask of size - 1.
void CTriangleGrid::clear() {
    slots_.assign(slots_.empty() ? 1024 : std::min<size_t>(slots_.size(), size_t(1) << 20),
                  Slot{0, -1});
    cells_.clear();
    packedCells_ = 0;
    brickIndex_.clear();
    brickSlots_.clear();
    bricks_.clear();
    listIndex_.clear();
    lists_.clear();
    cellTotal_ = 0;
    packed_ = true;
    oversized_.clear();
}

void CTriangleGrid::build(const CVector3& min, const CVector3& max, float cellSize,
                          int64_t maxCells) {
    clear();
    const float ex = max.x - min.x, ey = max.y - min.y, ez = max.z - min.z;
    const bool valid = finite3(min) && finite3(max) && ex >= 0 && ey >= 0 && ez >= 0 &&
                       std::isfinite(ex) && std::isfinite(ey) && std::isfinite(ez) &&
                       std::isfinite(cellSize) && cellSize > 0 && maxCells >= 1;
    // A bad box or cell size leaves a grid with zero cells on each axis.
    if (!valid) {
        min_ = CVector3(0, 0, 0);
        cellSize_ = 0.0f;
        nx_ = ny_ = nz_ = 0;
        return;
    }
    float c = cellSize;
    double cx = axisCount(ex, c), cy = axisCount(ey, c), cz = axisCount(ez, c);
    const double limit = static_cast<double>(kCapSlack) * static_cast<double>(maxCells);
    // The cells grow by an eighth at a time until their number fits the cap. The counts are
    // doubles, so a huge product is compared correctly before anything is converted to an integer.
    while (cx * cy * cz > limit) {
        c *= 1.125f;
        cx = axisCount(ex, c);
        cy = axisCount(ey, c);
        cz = axisCount(ez, c);
    }
    cellSize_ = c;
    nx_ = static_cast<int64_t>(cx);
    ny_ = static_cast<int64_t>(cy);
    nz_ = static_cast<int64_t>(cz);
    // Centred on the box, as the dense grid lays its cells.
    const float sx = (static_cast<float>(nx_) * c - ex) / 2;
    const float sy = (static_cast<float>(ny_) * c - ey) / 2;
    const float sz = (static_cast<float>(nz_) * c - ez) / 2;
    min_ = CVector3(min.x - sx, min.y - sy, min.z - sz);
}

// Turns box corners into inclusive cell ranges clipped to the grid. On false, r may be partly
// written.
bool CTriangleGrid::cellRangeWide(const CVector3& lo, const CVector3& hi, Range& r) const {
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    const float o[3] = {min_.x, min_.y, min_.z};
    const int64_t n[3] = {nx_, ny_, nz_};
    for (int k = 0; k < 3; ++k) {
        const double i = truncated((l[k] - o[k]) / cellSize_);
        const double j = truncated((h[k] - o[k]) / cellSize_);
        // The tests come before the integer conversion, so NaN and huge values never reach it.
        // Truncation goes toward zero: an upper quotient of -0.5 becomes 0 and still touches the
        // first cell, while -1 or less misses.
        if (std::isnan(i) || std::isnan(j) || j < 0 || i >= static_cast<double>(n[k])) {
            return false;
        }
        r.lo[k] = i < 0 ? 0 : static_cast<int64_t>(i);
        r.hi[k] = j > static_cast<double>(n[k] - 1) ? n[k] - 1 : static_cast<int64_t>(j);
    }
    return true;
}

// Each key is placed again because the wider mask changes its slot. Cell numbers move along
// unchanged, so indices into cells_ stay valid.
void CTriangleGrid::grow() {
    ZRLargeVector<Slot> slots(slots_.size() * 2, Slot{0, -1});
    const size_t m = slots.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.cell < 0) {
            continue;
        }
        size_t i = mix(slot.key) & m;
        while (slots[i].cell >= 0) {
            i = (i + 1) & m;
        }
        slots[i] = slot;
    }
    slots_.swap(slots);
}

// Finds the number of the cell with key k or gives it the next free one. It does not extend
// cells_; insertBox does that.
int32_t CTriangleGrid::addCell(int64_t k) {
    // Keeps the table at most half full, so probing always meets an empty slot and ends. With 1024
    // slots it grows once 512 cells are stored. This must come before the mask is taken.
    if (2 * (static_cast<size_t>(cellTotal_) + 1) > slots_.size()) {
        grow();
    }
    const size_t m = slots_.size() - 1;
    size_t i = mix(k) & m;
    while (slots_[i].cell >= 0) {
        if (slots_[i].key == k) {
            return slots_[i].cell;
        }
        i = (i + 1) & m;
    }
    slots_[i] = Slot{k, cellTotal_};
    ++cellTotal_;
    return slots_[i].cell;
}

namespace {

// The x, y and z masks of the cells of a brick, cell c = x | y << 2 | z << 4.
unsigned projection(uint64_t cells, int axis) {
    unsigned m = 0;
    for (int c = 0; c < 64; ++c) {
        if ((cells >> c & 1) != 0) {
            // Cell 27 = 3 | 2 << 2 | 1 << 4 sets bit 3 in the x mask, bit 2 in the y mask and bit
            // 1 in the z mask.
            m |= 1u << (c >> (2 * axis) & 3);
        }
    }
    return m;
}

}  // namespace

// Appends the list of one brick: the entry count, the 12-bit masks packed two to a word, then the
// item numbers. Sorting held brings the cells of an item together.
void CTriangleGrid::appendList(std::vector<std::pair<int32_t, int>>& held,
                               ZRLargeVector<int32_t>& lists) {
    std::sort(held.begin(), held.end());
    // Per item the cells it holds in the brick, then its entries.
    std::vector<std::pair<int32_t, unsigned>> entries;
    for (size_t i = 0; i < held.size();) {
        const int32_t item = held[i].first;
        uint64_t cells = 0;
        for (; i < held.size() && held[i].first == item; ++i) {
            cells |= uint64_t(1) << held[i].second;
        }
        const unsigned mx = projection(cells, 0), my = projection(cells, 1),
                       mz = projection(cells, 2);
        // The cells always lie within the product of their three masks, so equal counts mean they
        // fill it and one entry is exact. Cells 0, 1, 4 and 5 give 2 * 2 * 1 = 4 and one entry,
        // 0x133. Cells 0, 1 and 4 do not fill it and are split into the x rows 0x113 and 0x121.
        if (__builtin_popcountll(cells) ==
            __builtin_popcount(mx) * __builtin_popcount(my) * __builtin_popcount(mz)) {
            entries.emplace_back(item, mx | my << 4 | mz << 8);
            continue;
        }
        for (int row = 0; row < 16; ++row) {  // y | z << 2
            const unsigned xs = static_cast<unsigned>(cells >> (4 * row) & 0xF);
            if (xs != 0) {
                entries.emplace_back(item, xs | (1u << (row & 3)) << 4 | (1u << (row >> 2)) << 8);
            }
        }
    }
    // The masks are padded to a multiple of eight with zeros, which match no cell. Three entries
    // take 1 + 4 + 3 = 8 words. The zero fill also matters because the masks are combined with OR.
    const size_t m = entries.size(), padded = (m + 7) & ~size_t(7);
    const size_t at = lists.size();
    lists.resize(at + 1 + padded / 2 + m, 0);
    lists[at] = static_cast<int32_t>(m);
    for (size_t k = 0; k < m; ++k) {
        uint32_t word = static_cast<uint32_t>(lists[at + 1 + k / 2]);
        word |= (k & 1) != 0 ? entries[k].second << 16 : entries[k].second;
        lists[at + 1 + k / 2] = static_cast<int32_t>(word);
        lists[at + 1 + padded / 2 + k] = entries[k].first;
    }
}

// Rearranges the lists so that those of 2 x 2 x 2 neighbouring bricks lie together behind eight
// places. listIndex_ gives the start of a group, or -1 for an empty one. The offsets in bricks
// refer to the old order and no longer fit lists afterwards.
void CTriangleGrid::groupLists(const std::vector<Brick>& bricks, ZRLargeVector<int32_t>& lists) {
    gx_ = (bx_ + 1) >> 1;
    gy_ = (by_ + 1) >> 1;
    const int64_t gz = (bz_ + 1) >> 1;
    // The bricks in the order of their groups, each list moved behind its group's places.
    std::vector<std::pair<int64_t, size_t>> order;  // (group, brick)
    order.reserve(bricks.size());
    for (size_t i = 0; i < bricks.size(); ++i) {
        const int64_t b = bricks[i].brick;
        const int64_t x = b % bx_, y = b / bx_ % by_, z = b / bx_ / by_;
        order.emplace_back(((z >> 1) * gy_ + (y >> 1)) * gx_ + (x >> 1), i);
    }
    std::sort(order.begin(), order.end());
    ZRLargeVector<int32_t> grouped;
    grouped.reserve(lists.size() + 8 * bricks.size());
    listIndex_.assign(static_cast<size_t>(gx_ * gy_ * gz), -1);
    for (size_t r = 0; r < order.size();) {
        const int64_t g = order[r].first;
        const size_t at = grouped.size();
        listIndex_[static_cast<size_t>(g)] = static_cast<int32_t>(at);
        grouped.resize(at + 8, -1);
        for (; r < order.size() && order[r].first == g; ++r) {
            const Brick& b = bricks[order[r].second];
            const int64_t x = b.brick % bx_, y = b.brick / bx_ % by_, z = b.brick / bx_ / by_;
            // Brick (3,2,1) belongs to group (1,1,0) and takes place 1 | 0 | 4 = 5 in it.
            const int k = static_cast<int>((x & 1) | (y & 1) << 1 | (z & 1) << 2);
            // The offset counts from the start of the group and must be taken before the list is
            // appended.
            grouped[at + static_cast<size_t>(k)] = static_cast<int32_t>(grouped.size() - at);
            const int32_t* list = lists.data() + b.list;
            const int32_t m = list[0];
            // This length has to match the layout written by appendList.
            grouped.insert(grouped.end(), list, list + 1 + ((m + 7) & ~7) / 2 + m);
        }
    }
    lists.swap(grouped);
}

// Rebuilds the blocks from the previous ones plus the items waiting in cells_. The old blocks must
// stay in place until all cells have been copied.
void CTriangleGrid::pack() {
    bx_ = (nx_ + (1 << kBrickShift) - 1) >> kBrickShift;
    by_ = (ny_ + (1 << kBrickShift) - 1) >> kBrickShift;
    bz_ = (nz_ + (1 << kBrickShift) - 1) >> kBrickShift;
    // Per stored cell (brick, cell in the brick), its number and its laid-out position, in
    // brick order.
    struct Entry {
        int64_t place;
        int32_t cell;
        int64_t x, y, z;
        bool operator<(const Entry& o) const { return place < o.place; }
    };
    std::vector<Entry> order;
    order.reserve(static_cast<size_t>(cellTotal_));
    for (const Slot& slot : slots_) {
        if (slot.cell >= 0) {
            const int64_t x = slot.key % nx_, y = slot.key / nx_ % ny_, z = slot.key / nx_ / ny_;
            const int64_t brick =
                ((z >> kBrickShift) * by_ + (y >> kBrickShift)) * bx_ + (x >> kBrickShift);
            order.push_back({brick * 64 + brickCell(x, y, z), slot.cell, x, y, z});
        }
    }
    std::sort(order.begin(), order.end());

    // One block per brick that holds a cell: 65 places, then the items of its cells in
    // cell order, each cell's earlier items (from the previous pack) before its new ones.
    ZRLargeVector<int32_t> blocks;
    ZRLargeVector<int32_t> lists;
    std::vector<Brick> bricks;
    std::vector<std::pair<int32_t, int>> held;  // (item, cell in the brick)
    for (size_t r = 0; r < order.size();) {
        const int64_t brick = order[r].place / 64;
        const size_t at = blocks.size();
        held.clear();
        blocks.resize(at + 65, 0);
        int next = 0;  // cells of the brick whose place is set
        for (; r < order.size() && order[r].place / 64 == brick; ++r) {
            const Entry& e = order[r];
            const int c = static_cast<int>(e.place % 64);
            const int32_t here = static_cast<int32_t>(blocks.size() - at - 65);
            // Place c is where the items of cell c start, and place c + 1 is where they end. If
            // only cells 2 and 5 hold items, 3 and 1 of them, places 0 to 2 are 0, places 3 to 5
            // are 3 and the rest are 4.
            for (; next <= c; ++next) {
                blocks[at + static_cast<size_t>(next)] = here;
            }
            const size_t from = blocks.size();
            const int *first, *last;
            // Cells numbered from packedCells_ up were added since the last pack and have no
            // earlier items.
            if (static_cast<int32_t>(e.cell) < packedCells_ &&
                cellItems(e.x, e.y, e.z, first, last)) {
                blocks.insert(blocks.end(), first, last);
            }
            const size_t id = static_cast<size_t>(e.cell);
            // cells_ reaches only as far as the highest cell filled since the last pack, so older
            // cells may lie beyond its end.
            if (id < cells_.size()) {
                blocks.insert(blocks.end(), cells_[id].begin(), cells_[id].end());
            }
            for (size_t j = from; j < blocks.size(); ++j) {
                held.emplace_back(blocks[j], c);
            }
        }
        const int32_t end = static_cast<int32_t>(blocks.size() - at - 65);
        for (; next <= 64; ++next) {
            blocks[at + static_cast<size_t>(next)] = end;
        }
        bricks.push_back({brick, static_cast<int32_t>(at), static_cast<int32_t>(lists.size())});
        appendList(held, lists);
    }
    bricks_.swap(blocks);
    lists_.swap(lists);
    cells_.clear();
    packedCells_ = cellTotal_;

    brickIndex_.clear();
    brickSlots_.clear();
    listIndex_.clear();
    const int64_t brickCount = bx_ * by_ * bz_;
    // A small grid gets a direct table with one place per brick. A larger one gets a hash table of
    // the bricks in use, whose slots also hold the list offset because the lists are not grouped
    // there.
    if (brickCount <= kBrickIndexCeiling) {
        brickIndex_.assign(static_cast<size_t>(brickCount), -1);
        for (const Brick& b : bricks) {
            brickIndex_[static_cast<size_t>(b.brick)] = b.block;
        }
        groupLists(bricks, lists_);
    } else {
        size_t size = 1024;
        // Leaves at least half the slots free, so probing ends: 511 bricks fit in 1024 slots,
        // while 512 need 2048.
        while (size < 2 * bricks.size() + 2) {
            size *= 2;
        }
        brickSlots_.assign(size, Slot{0, -1});
        const size_t m = size - 1;
        for (const Brick& b : bricks) {
            size_t i = mix(b.brick) & m;
            while (brickSlots_[i].cell >= 0) {
                i = (i + 1) & m;
            }
            brickSlots_[i] = Slot{b.brick, b.block, b.list};
        }
    }
    packed_ = true;
}

// Counts an item once for each cell entry, including entries not yet packed. Oversized items are
// not counted.
int64_t CTriangleGrid::storedEntries() const {
    // A block holds 65 places, the last of them its count of items, then the items.
    int64_t n = 0;
    for (size_t at = 0; at < bricks_.size(); at += 65 + static_cast<size_t>(bricks_[at + 64])) {
        n += bricks_[at + 64];
    }
    for (const std::vector<int>& c : cells_) {
        n += static_cast<int64_t>(c.size());
    }
    return n;
}

int CTriangleGrid::insertBox(const CVector3& lo, const CVector3& hi, int item) {
    Range r;
    if (!cellRange(lo, hi, r)) {
        return 0;
    }
    const int64_t span =
        (r.hi[0] - r.lo[0] + 1) * (r.hi[1] - r.lo[1] + 1) * (r.hi[2] - r.lo[2] + 1);
    // Oversized items are not spread over cells, which bounds the work and memory per item. The
    // return value is still the number of cells covered, capped to fit an int.
    if (span > kMaxCellsPerItem) {
        oversized_.push_back(item);
        return static_cast<int>(std::min<int64_t>(span, INT32_MAX));
    }
    packed_ = false;
    for (int64_t x = r.lo[0]; x <= r.hi[0]; ++x) {
        for (int64_t y = r.lo[1]; y <= r.hi[1]; ++y) {
            for (int64_t z = r.lo[2]; z <= r.hi[2]; ++z) {
                const size_t c = static_cast<size_t>(addCell(key(x, y, z)));
                if (c >= cells_.size()) {
                    cells_.resize(c + 1);
                }
                cells_[c].push_back(item);
            }
        }
    }
    return static_cast<int>(span);
}

int CTriangleGrid::queryBox(const CVector3& lo, const CVector3& hi, std::vector<int>& out,
                            int markCount) {
    Range r;
    // A box outside the grid returns 0 before out is cleared, so callers must rely on the count
    // and not on the contents of out.
    if (!cellRange(lo, hi, r)) {
        return 0;
    }
    out.clear();
    const bool marking = markCount >= 1;
    if (marking) {
        // An item counts as seen when its stamp equals the current one, so raising stamp_ forgets
        // the previous query without clearing the array. New stamps are 0, which stamp_ never is
        // during a query.
        if (stamps_.size() < static_cast<size_t>(markCount)) {
            stamps_.resize(markCount, 0);
        }
        if (++stamp_ == 0) {  // the counter wrapped: older stamps could match again
            std::fill(stamps_.begin(), stamps_.end(), 0u);
            stamp_ = 1;
        }
    }
    auto take = [&](int item) {
        // Without marking, or for numbers outside 0 .. markCount - 1, an item appears once for
        // each cell that holds it.
        if (marking && item >= 0 && item < markCount) {
            if (stamps_[item] == stamp_) {
                return;
            }
            stamps_[item] = stamp_;
        }
        out.push_back(item);
    };
    for (int item : oversized_) {
        take(item);
    }
    if (!packed_) {
        pack();
    }
    if (cellTotal_ == 0) {
        return static_cast<int>(out.size());
    }
    for (int64_t x = r.lo[0]; x <= r.hi[0]; ++x) {
        for (int64_t y = r.lo[1]; y <= r.hi[1]; ++y) {
            for (int64_t z = r.lo[2]; z <= r.hi[2]; ++z) {
                const int *first, *last;
                if (!cellItems(x, y, z, first, last)) {
                    continue;
                }
                for (const int* j = first; j < last; ++j) {
                    take(*j);
                }
            }
        }
    }
    return static_cast<int>(out.size());
}

// Queries the box around the sphere, with the radius scaled per axis: r = 2 and sx = 0.5 reach 1
// to each side in x. Items near the corners of the box can be returned although they lie outside
// the sphere.
int CTriangleGrid::querySphere(const CVector3& c, float r, std::vector<int>& out, int markCount,
                               float sx, float sy, float sz) {
    const CVector3 lo(c.x - r * sx, c.y - r * sy, c.z - r * sz);
    const CVector3 hi(c.x + r * sx, c.y + r * sy, c.z + r * sz);
    return queryBox(lo, hi, out, markCount);
}
