// CTriangleGrid: the mesh obstacle's triangle lookup, a uniform grid whose cells are the
// triangles' own size however large the mesh, kept sparse: only the cells a triangle touches
// are stored, in a hash table, so memory follows the surface and not the bounding volume.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zr_vector.h"

class CTriangleGrid {
public:
    // A build keeps its cell size while the laid-out count stays within this many times the
    // cap, as the dense grid does; the mesh obstacle's cap is large, since only the cells
    // that hold a triangle cost memory.
    static constexpr int64_t kCapSlack = 8;
    // A triangle whose box spans more cells than this is kept in one list that every query
    // takes whole, so that one huge triangle among small ones cannot fill memory.
    static constexpr int64_t kMaxCellsPerItem = 4096;
    // The packed grid also keeps a direct index from laid-out cell to stored cell (4 bytes a
    // cell), so that queries need no hash lookups, while it takes at most 32 MiB and at most
    // 64 entries per stored cell beyond the first 4 Mi cells.
    static constexpr int64_t kDirectIndexCells = int64_t(1) << 22;
    static constexpr int64_t kDirectIndexCeiling = int64_t(1) << 23;
    static constexpr int64_t kDirectIndexPerStoredCell = 64;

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
    // queryBox over (c - r s, c + r s) per axis.
    int querySphere(const CVector3& c, float r, std::vector<int>& out, int markCount, float sx,
                    float sy, float sz);

    // Cells laid out (most of them never stored) and cells that hold an item.
    int64_t cellCount() const { return nx_ * ny_ * nz_; }
    int64_t storedCells() const { return cellTotal_; }
    float cellSize() const { return cellSize_; }
    CVector3 origin() const { return min_; }

private:
    struct Range {
        int64_t lo[3], hi[3];
    };
    bool cellRange(const CVector3& lo, const CVector3& hi, Range& r) const;
    int64_t key(int64_t x, int64_t y, int64_t z) const { return (z * ny_ + y) * nx_ + x; }
    // The stored cell of the key, or -1.
    int32_t findCell(int64_t key) const;
    int32_t addCell(int64_t key);
    void grow();
    void clear();
    // Moves the filled cells into one array, cell after cell, for the queries.
    void pack();

    struct Slot {
        int64_t key;
        int32_t cell;  // -1: empty
    };
    CVector3 min_{0, 0, 0};
    float cellSize_ = 0.0f;
    int64_t nx_ = 0, ny_ = 0, nz_ = 0;
    // Open addressing over the stored cells.
    std::vector<Slot> slots_;
    // While filling: the items per cell; packed: cell c holds items_[begin_[c] .. begin_[c+1]).
    std::vector<std::vector<int>> cells_;
    std::vector<int> items_;
    std::vector<int32_t> begin_;
    std::vector<int32_t> direct_;  // laid-out cell -> stored cell (-1), when small enough
    int32_t cellTotal_ = 0;
    bool packed_ = true;
    std::vector<int> oversized_;
    std::vector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};
