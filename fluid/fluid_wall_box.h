// CWallBox: an obstacle's oriented box divided into a lattice of cells at the particle
// spacing. The outer layer holds wall particles, the two layers under it give the fixed
// points of the neighbour search, deeper cells are plain interior. This header holds the
// lattice and its lookups; the obstacle code builds the cells and resolves overlaps.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zr_vector.h"

// Codes of a cell; codes of 0 and above are the pilot slot of the cell's wall particle.
enum WallCellCode : int {
    WALL_CELL_INTERIOR = -1,
    WALL_CELL_DROPPED = -2,  // shell cell another box's lining already covers
    WALL_CELL_SHELL = -3,    // its centre is a fixed neighbour point
};

class CWallBox {
public:
    // Every vector, count and extent 0, no cells.
    explicit CWallBox(int32_t seed);
    CWallBox(const CWallBox&) = default;
    CWallBox& operator=(const CWallBox&) = default;
    ~CWallBox() = default;

    // Extents from the edges' lengths (root taken in double), unit axes, and the counts.
    // Returns countC.
    int initFromEdges(const CVector3& o, const CVector3& a, const CVector3& b, const CVector3& c,
                      float spacing);
    // origin + h (i axisA + j axisB + k axisC), in single precision.
    CVector3 cellPoint(int i, int j, int k, float spacing) const;
    void cellCounts(int& a, int& b, int& c) const {
        a = countA;
        b = countB;
        c = countC;
    }
    int cellCount() const { return countA * countB * countC; }
    int elementIndex(int i, int j, int k) const { return (countB * i + j) * countC + k; }
    // The caller keeps the indices within the lattice.
    int& cellCode(int i, int j, int k) { return cells[elementIndex(i, j, k)]; }
    int& cellCodeAt(int index) { return cells[index]; }
    void boxEdges(CVector3& o, CVector3& a, CVector3& b, CVector3& c) const {
        o = origin;
        a = edgeA;
        b = edgeB;
        c = edgeC;
    }
    void boxAxes(CVector3& o, CVector3& a, CVector3& b, int& na, int& nb) const {
        o = origin;
        a = axisA;
        b = axisB;
        na = countA;
        nb = countB;
    }

    CVector3 origin{0, 0, 0};
    CVector3 edgeA{0, 0, 0}, edgeB{0, 0, 0}, edgeC{0, 0, 0};
    CVector3 axisA{0, 0, 0}, axisB{0, 0, 0}, axisC{0, 0, 0};
    int countA = 0, countB = 0, countC = 0;
    // countA x countB x countC codes once built; empty before.
    std::vector<int> cells;
    float extentA = 0.0f, extentB = 0.0f, extentC = 0.0f;
    int32_t seed;
};

// Cells along an edge of that extent: trunc(extent / spacing) + 1, bounded for extents the
// int range cannot count (a degenerate obstacle must not wrap the count).
int wallCellCount(float extent, float spacing);
