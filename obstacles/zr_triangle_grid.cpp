#include "obstacles/zr_triangle_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// trunc(extent / c) + 1 without an undefined float-to-int conversion; huge values stay huge.
double axisCount(float extent, float c) {
    return std::trunc(static_cast<double>(extent / c)) + 1.0;
}

bool finite3(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

void CTriangleGrid::clear() {
    slots_.assign(slots_.empty() ? 1024 : std::min<size_t>(slots_.size(), size_t(1) << 20),
                  Slot{0, -1});
    cells_.clear();
    items_.clear();
    begin_.assign(1, 0);
    brickIndex_.clear();
    brickSlots_.clear();
    brickBlocks_.clear();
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
    if (!valid) {
        min_ = CVector3(0, 0, 0);
        cellSize_ = 0.0f;
        nx_ = ny_ = nz_ = 0;
        return;
    }
    float c = cellSize;
    double cx = axisCount(ex, c), cy = axisCount(ey, c), cz = axisCount(ez, c);
    const double limit = static_cast<double>(kCapSlack) * static_cast<double>(maxCells);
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

bool CTriangleGrid::cellRange(const CVector3& lo, const CVector3& hi, Range& r) const {
    if (cellSize_ <= 0.0f) {
        return false;
    }
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    const float o[3] = {min_.x, min_.y, min_.z};
    const int64_t n[3] = {nx_, ny_, nz_};
    for (int k = 0; k < 3; ++k) {
        const double i = std::trunc(static_cast<double>((l[k] - o[k]) / cellSize_));
        const double j = std::trunc(static_cast<double>((h[k] - o[k]) / cellSize_));
        if (std::isnan(i) || std::isnan(j) || j < 0 || i >= static_cast<double>(n[k])) {
            return false;
        }
        r.lo[k] = i < 0 ? 0 : static_cast<int64_t>(i);
        r.hi[k] = j > static_cast<double>(n[k] - 1) ? n[k] - 1 : static_cast<int64_t>(j);
    }
    return true;
}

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

int32_t CTriangleGrid::addCell(int64_t k) {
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

void CTriangleGrid::pack() {
    // Cells made after an earlier pack keep their items in cells_ from that cell on.
    const size_t firstNew = begin_.size() - 1;
    bx_ = (nx_ + (1 << kBrickShift) - 1) >> kBrickShift;
    by_ = (ny_ + (1 << kBrickShift) - 1) >> kBrickShift;
    bz_ = (nz_ + (1 << kBrickShift) - 1) >> kBrickShift;
    // The stored cells are numbered again brick after brick, so that the items of a brick's
    // cells lie side by side: (brick, cell in the brick) per stored cell, in that order.
    std::vector<std::pair<int64_t, int32_t>> order;
    order.reserve(static_cast<size_t>(cellTotal_));
    for (const Slot& slot : slots_) {
        if (slot.cell >= 0) {
            const int64_t x = slot.key % nx_, y = slot.key / nx_ % ny_, z = slot.key / nx_ / ny_;
            const int64_t brick =
                ((z >> kBrickShift) * by_ + (y >> kBrickShift)) * bx_ + (x >> kBrickShift);
            order.emplace_back(brick * 64 + brickCell(x, y, z), slot.cell);
        }
    }
    std::sort(order.begin(), order.end());
    std::vector<int32_t> renamed(static_cast<size_t>(cellTotal_), -1);
    ZRLargeVector<int> items;
    items.reserve(items_.size());
    ZRLargeVector<int32_t> begin(static_cast<size_t>(cellTotal_) + 1, 0);
    for (size_t r = 0; r < order.size(); ++r) {
        const size_t c = static_cast<size_t>(order[r].second);
        renamed[c] = static_cast<int32_t>(r);
        begin[r] = static_cast<int32_t>(items.size());
        if (c < firstNew) {
            items.insert(items.end(), items_.begin() + begin_[c], items_.begin() + begin_[c + 1]);
        }
        if (c < cells_.size()) {
            items.insert(items.end(), cells_[c].begin(), cells_[c].end());
        }
    }
    begin[cellTotal_] = static_cast<int32_t>(items.size());
    for (Slot& slot : slots_) {
        if (slot.cell >= 0) {
            slot.cell = renamed[static_cast<size_t>(slot.cell)];
        }
    }
    items_.swap(items);
    begin_.swap(begin);
    cells_.clear();

    // One block of 65 places per brick that holds a cell: block[c] is where the items of
    // cell c of the brick begin, block[64] where the brick's items end.
    brickBlocks_.clear();
    std::vector<std::pair<int64_t, int32_t>> bricks;  // (brick, stored brick)
    for (size_t r = 0; r < order.size();) {
        const int64_t brick = order[r].first / 64;
        const int32_t stored = static_cast<int32_t>(bricks.size());
        bricks.emplace_back(brick, stored);
        const size_t at = brickBlocks_.size();
        brickBlocks_.resize(at + 65);
        size_t q = r;
        for (int c = 0; c <= 64; ++c) {
            while (q < order.size() && order[q].first / 64 == brick && order[q].first % 64 < c) {
                ++q;
            }
            brickBlocks_[at + static_cast<size_t>(c)] = begin_[q];
        }
        r = q;
        while (r < order.size() && order[r].first / 64 == brick) {
            ++r;
        }
    }
    brickIndex_.clear();
    brickSlots_.clear();
    const int64_t brickCount = bx_ * by_ * bz_;
    if (brickCount <= kBrickIndexCeiling) {
        brickIndex_.assign(static_cast<size_t>(brickCount), -1);
        for (const auto& b : bricks) {
            brickIndex_[static_cast<size_t>(b.first)] = b.second;
        }
    } else {
        size_t size = 1024;
        while (size < 2 * bricks.size() + 2) {
            size *= 2;
        }
        brickSlots_.assign(size, Slot{0, -1});
        const size_t m = size - 1;
        for (const auto& b : bricks) {
            size_t i = mix(b.first) & m;
            while (brickSlots_[i].cell >= 0) {
                i = (i + 1) & m;
            }
            brickSlots_[i] = Slot{b.first, b.second};
        }
    }
    packed_ = true;
}

int CTriangleGrid::insertBox(const CVector3& lo, const CVector3& hi, int item) {
    Range r;
    if (!cellRange(lo, hi, r)) {
        return 0;
    }
    const int64_t span =
        (r.hi[0] - r.lo[0] + 1) * (r.hi[1] - r.lo[1] + 1) * (r.hi[2] - r.lo[2] + 1);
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
    if (!cellRange(lo, hi, r)) {
        return 0;
    }
    out.clear();
    const bool marking = markCount >= 1;
    if (marking) {
        if (stamps_.size() < static_cast<size_t>(markCount)) {
            stamps_.resize(markCount, 0);
        }
        if (++stamp_ == 0) {  // the counter wrapped: older stamps could match again
            std::fill(stamps_.begin(), stamps_.end(), 0u);
            stamp_ = 1;
        }
    }
    auto take = [&](int item) {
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
                int32_t first, last;
                if (!cellItems(x, y, z, first, last)) {
                    continue;
                }
                for (int32_t j = first; j < last; ++j) {
                    take(items_[static_cast<size_t>(j)]);
                }
            }
        }
    }
    return static_cast<int>(out.size());
}

int CTriangleGrid::querySphere(const CVector3& c, float r, std::vector<int>& out, int markCount,
                               float sx, float sy, float sz) {
    const CVector3 lo(c.x - r * sx, c.y - r * sy, c.z - r * sz);
    const CVector3 hi(c.x + r * sx, c.y + r * sy, c.z + r * sz);
    return queryBox(lo, hi, out, markCount);
}
