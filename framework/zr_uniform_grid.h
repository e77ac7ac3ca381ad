// CUniformGrid: a uniform grid of lazily created cells over an axis-aligned box, with a cap
// on the number of cells; used for neighbour search and triangle and edge lookup.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_vector.h"

// The mark index of an item for de-duplicating queries (mark count >= 1). Item types that
// can be de-duplicated specialise this; an index outside 0 .. mark count - 1 is never marked.
template <class T>
struct ZRGridMark {
    static int index(const T&) { return -1; }
};
template <>
struct ZRGridMark<int> {
    static int index(const int& item) { return item; }
};

template <class T>
class CUniformGrid {
public:
    using Cell = std::vector<T>;

    // A capped build keeps its cube-root cell size while the count stays within this many
    // times maxCells (the "+ 1" per axis can exceed the cap up to 2^3 times); beyond that,
    // as for flat boxes, the cells are widened until the count is within maxCells.
    static constexpr int64_t kCapSlack = 8;

    CUniformGrid() = default;
    CUniformGrid(const CVector3& min, const CVector3& max, float cellSize, int maxCells) {
        build(min, max, cellSize, maxCells);
    }
    CUniformGrid(const CUniformGrid&) = delete;
    CUniformGrid& operator=(const CUniformGrid&) = delete;
    CUniformGrid(CUniformGrid&&) = default;
    CUniformGrid& operator=(CUniformGrid&&) = default;
    ~CUniformGrid() = default;

    // Lays the grid over the box; keeps (emptied) the cells of slots that stay in use.
    // A box with NaN, infinite or inverted bounds, a cell size that is not positive or a
    // cap below 1 builds an empty grid in which inserts and queries find nothing.
    void build(const CVector3& min, const CVector3& max, float cellSize, int maxCells);

    // Stores the item in the cell of the point; the cell index, or -1 outside the grid.
    int insert(const CVector3& point, const T& item);

    // Adds the item to every cell the box touches; the number of cells visited.
    int insertBox(const CVector3& lo, const CVector3& hi, const T& item);

    // Items of the cells the box touches. With markCount < 1 an item is listed once per
    // cell that holds it, else once. A box that misses the grid leaves the list unchanged.
    int queryBox(const CVector3& lo, const CVector3& hi, std::vector<T>& out, int markCount);

    // queryBox over (c - r s, c + r s) per axis; the corners are not sorted.
    int querySphere(const CVector3& c, float r, std::vector<T>& out, int markCount, float sx,
                    float sy, float sz);

    int nx() const { return nx_; }
    int ny() const { return ny_; }
    int nz() const { return nz_; }
    int cellCount() const { return cellCount_; }
    CVector3 origin() const { return min_; }
    CVector3 maxCorner() const { return max_; }
    float cellSize() const { return cellSize_; }
    // Null when the cell was never filled or the index lies outside the grid.
    Cell* cell(int index) {
        return index >= 0 && index < cellCount_ ? cells_[index].get() : nullptr;
    }
    const Cell* cell(int index) const {
        return index >= 0 && index < cellCount_ ? cells_[index].get() : nullptr;
    }

private:
    struct Range {
        int lo[3], hi[3];
    };
    bool cellRange(const CVector3& lo, const CVector3& hi, Range& r) const;
    void setCellCount(int n);

    std::vector<std::unique_ptr<Cell>> cells_;
    CVector3 min_{0, 0, 0};
    CVector3 max_{0, 0, 0};
    float cellSize_ = 0.0f;
    int nx_ = 0, ny_ = 0, nz_ = 0;
    int cellCount_ = 0;
    // Per mark index the number of the last query that listed it: a query marks in O(found)
    // and never clears the array, so its cost does not grow with the mark count.
    std::vector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};

namespace zr_grid_detail {
// trunc(extent / c) + 1 without an undefined float-to-int conversion; huge values stay huge.
inline double axisCount(float extent, float c) {
    float q = extent / c;
    return std::trunc(static_cast<double>(q)) + 1.0;
}
inline bool finite3(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace zr_grid_detail

template <class T>
void CUniformGrid<T>::setCellCount(int n) {
    for (int i = 0; i < cellCount_; ++i) {
        if (cells_[i]) {
            cells_[i]->clear();
        }
    }
    if (n < cellCount_) {
        for (int i = n; i < cellCount_; ++i) {
            cells_[i].reset();
        }
    }
    if (static_cast<size_t>(n) > cells_.size()) {
        cells_.resize(n);
    }
    cellCount_ = n;
}

template <class T>
void CUniformGrid<T>::build(const CVector3& min, const CVector3& max, float cellSize,
                            int maxCells) {
    using zr_grid_detail::axisCount;
    float ex = max.x - min.x, ey = max.y - min.y, ez = max.z - min.z;
    bool valid = zr_grid_detail::finite3(min) && zr_grid_detail::finite3(max) && ex >= 0 &&
                 ey >= 0 && ez >= 0 && std::isfinite(ex) && std::isfinite(ey) &&
                 std::isfinite(ez) && std::isfinite(cellSize) && cellSize > 0 && maxCells >= 1;
    if (!valid) {
        min_ = max_ = CVector3(0, 0, 0);
        cellSize_ = 0.0f;
        nx_ = ny_ = nz_ = 0;
        setCellCount(0);
        return;
    }

    double cx = axisCount(ex, cellSize), cy = axisCount(ey, cellSize), cz = axisCount(ez, cellSize);
    float c = cellSize;
    if (cx * cy * cz > static_cast<double>(maxCells)) {
        c = static_cast<float>(std::pow(
            static_cast<double>((ex * ey * ez) / static_cast<float>(maxCells)), 0.333333333));
        if (!std::isfinite(c)) {
            // The float volume overflowed (or was inf x 0): take it in double instead.
            c = static_cast<float>(
                std::pow(static_cast<double>(ex) * ey * ez / maxCells, 0.333333333));
        }
        if (!(c >= 0.0001f)) {
            c = 0.0001f;
        }
        cx = axisCount(ex, c);
        cy = axisCount(ey, c);
        cz = axisCount(ez, c);
        // Flat and degenerate boxes get a cube root far below their long extents; widen the
        // cells until the count is back within the cap.
        const double limit = static_cast<double>(kCapSlack) * maxCells;
        if (cx * cy * cz > limit) {
            while (cx * cy * cz > static_cast<double>(maxCells)) {
                c *= 1.125f;
                cx = axisCount(ex, c);
                cy = axisCount(ey, c);
                cz = axisCount(ez, c);
            }
        }
    }
    if (cx * cy * cz > 2147483647.0) {  // only reachable with a cap near the int range
        min_ = max_ = CVector3(0, 0, 0);
        cellSize_ = 0.0f;
        nx_ = ny_ = nz_ = 0;
        setCellCount(0);
        return;
    }
    cellSize_ = c;
    nx_ = static_cast<int>(cx);
    ny_ = static_cast<int>(cy);
    nz_ = static_cast<int>(cz);

    float sx = (static_cast<float>(nx_) * c - ex) / 2;
    float sy = (static_cast<float>(ny_) * c - ey) / 2;
    float sz = (static_cast<float>(nz_) * c - ez) / 2;
    min_ = CVector3(min.x - sx, min.y - sy, min.z - sz);
    max_ = CVector3(max.x + sx, max.y + sy, max.z + sz);
    setCellCount(nx_ * ny_ * nz_);
}

template <class T>
int CUniformGrid<T>::insert(const CVector3& point, const T& item) {
    if (cellCount_ == 0) {
        return -1;
    }
    float v[3] = {(point.x - min_.x) / cellSize_, (point.y - min_.y) / cellSize_,
                  (point.z - min_.z) / cellSize_};
    const int n[3] = {nx_, ny_, nz_};
    int idx[3];
    for (int k = 0; k < 3; ++k) {
        // Truncation toward zero keeps anything within one cell below the corner in cell 0.
        if (!(v[k] > -1.0f && v[k] < static_cast<float>(n[k]))) {
            return -1;
        }
        idx[k] = static_cast<int>(v[k]);
        if (idx[k] >= n[k]) {
            return -1;
        }
    }
    int index = idx[0] + (idx[1] + idx[2] * ny_) * nx_;
    if (!cells_[index]) {
        cells_[index] = std::make_unique<Cell>();
    }
    cells_[index]->push_back(item);
    return index;
}

template <class T>
bool CUniformGrid<T>::cellRange(const CVector3& lo, const CVector3& hi, Range& r) const {
    if (cellCount_ == 0) {
        return false;
    }
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    const float o[3] = {min_.x, min_.y, min_.z};
    const int n[3] = {nx_, ny_, nz_};
    for (int k = 0; k < 3; ++k) {
        double i = std::trunc(static_cast<double>((l[k] - o[k]) / cellSize_));
        double j = std::trunc(static_cast<double>((h[k] - o[k]) / cellSize_));
        if (std::isnan(i) || std::isnan(j) || j < 0 || i >= n[k]) {
            return false;
        }
        r.lo[k] = i < 0 ? 0 : static_cast<int>(i);
        r.hi[k] = j > n[k] - 1 ? n[k] - 1 : static_cast<int>(j);
    }
    return true;
}

template <class T>
int CUniformGrid<T>::insertBox(const CVector3& lo, const CVector3& hi, const T& item) {
    Range r;
    if (!cellRange(lo, hi, r)) {
        return 0;
    }
    int visited = 0;
    for (int x = r.lo[0]; x <= r.hi[0]; ++x) {
        for (int y = r.lo[1]; y <= r.hi[1]; ++y) {
            for (int z = r.lo[2]; z <= r.hi[2]; ++z) {
                int index = (ny_ * z + y) * nx_ + x;
                if (!cells_[index]) {
                    cells_[index] = std::make_unique<Cell>();
                }
                cells_[index]->push_back(item);
                ++visited;
            }
        }
    }
    return visited;
}

template <class T>
int CUniformGrid<T>::queryBox(const CVector3& lo, const CVector3& hi, std::vector<T>& out,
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
    for (int x = r.lo[0]; x <= r.hi[0]; ++x) {
        for (int y = r.lo[1]; y <= r.hi[1]; ++y) {
            for (int z = r.lo[2]; z <= r.hi[2]; ++z) {
                const Cell* c = cells_[(ny_ * z + y) * nx_ + x].get();
                if (!c) {
                    continue;
                }
                for (const T& item : *c) {
                    if (marking) {
                        int m = ZRGridMark<T>::index(item);
                        if (m >= 0 && m < markCount) {
                            if (stamps_[m] == stamp_) {
                                continue;
                            }
                            stamps_[m] = stamp_;
                        }
                    }
                    out.push_back(item);
                }
            }
        }
    }
    return static_cast<int>(out.size());
}

template <class T>
int CUniformGrid<T>::querySphere(const CVector3& c, float r, std::vector<T>& out, int markCount,
                                 float sx, float sy, float sz) {
    CVector3 lo(c.x - r * sx, c.y - r * sy, c.z - r * sz);
    CVector3 hi(c.x + r * sx, c.y + r * sy, c.z + r * sz);
    return queryBox(lo, hi, out, markCount);
}
