// CMeshShape: one time sample of a mesh obstacle (its triangles in world space with their
// bounds), the edge records and their pairing into shared edges, and the triangle and edge
// grids that narrow each query to the triangles near it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/zr_uniform_grid.h"
#include "framework/zr_vector.h"
#include "obstacles/zr_box_shape.h"
#include "obstacles/zr_geom.h"
#include "obstacles/zr_sphere_shape.h"
#include "obstacles/zr_triangle_grid.h"
#include "obstacles/zr_triangle_set.h"

// One edge of a triangle: edge id 3 t + c runs from corner c of triangle t to corner c + 1
// (corner 2 to corner 0).
struct MeshEdge {
    CVector3 start;
    CVector3 end;
    int32_t edgeId;
    int32_t twin;  // pairing value of pairTwinEdges
};

// An entry of an edge grid: a shared edge enters once, with its first edge id and its
// pairing value.
struct EdgeGridItem {
    int32_t edgeId;
    int32_t twin;
};

// Edge grids de-duplicate by edge id (mark count 3 x triangles).
template <>
struct ZRGridMark<EdgeGridItem> {
    static int index(const EdgeGridItem& item) { return item.edgeId; }
};

using TriangleGrid = CTriangleGrid;
using EdgeGrid = CUniformGrid<EdgeGridItem>;

// Cells of every edge grid of a mesh obstacle at most, and of a triangle grid of a small
// mesh.
constexpr int kMeshGridMaxCells = 100000;
// Laid-out cells per triangle a triangle grid may take beyond that. The triangle grid stores
// only the cells a triangle touches, so cells of the triangles' own size cost memory in
// proportion to the surface, and the candidates per query stay flat as meshes grow. Only
// speed depends on it: a query answers the nearest crossing whatever the grid.
constexpr int64_t kMeshGridCellsPerTriangle = 1024;
constexpr int64_t kMeshGridCellCeiling = int64_t(1) << 40;

// The cell cap of a triangle grid over that many triangles.
int64_t meshTriangleGridCap(int32_t triangles);

// The sphere and box parts bound the sample (filled by the mesh obstacle for every sample it
// builds); the box part is what currentShape hands out.
class CMeshShape : public CTriangleSet, public CSphereShape, public CBoxShape {
public:
    CMeshShape() = default;
    CMeshShape(const CMeshShape&) = default;
    CMeshShape& operator=(const CMeshShape&) = default;
    ~CMeshShape() override = default;

    // Mean spread of the valid triangles, 0 without one: the cell size of the grids.
    float averageTriangleSize() const;

    // Distance from p to the nearest valid triangle within radius, with the closest point,
    // (wantNormal) the outward normal there and the triangle index; radius x 1.0001 when none
    // is nearer, the outputs then untouched. Candidates come from the grid when given: around
    // p x inverse with the radius scaled per axis by (sx, sy, sz) when a matrix is given,
    // else around p; without a grid every triangle is a candidate. The nearest wins, ties to
    // the lower index.
    float nearestTriangleHit(const CVector3& p, CVector3& point, CVector3& normal, int32_t& index,
                             float radius, bool wantNormal, TriangleGrid* grid,
                             const Matrix4* inverse, float sx, float sy, float sz) const;

    // The edges of valid triangles whose grid cells meet the box (lo, hi), in grid order.
    void crossingEdges(std::vector<MeshEdge>& out, EdgeGrid& grid, const CVector3& lo,
                       const CVector3& hi) const;

    // Three vertex pairs per triangle (entry 3 t + c is edge 3 t + c); an invalid triangle
    // gives (-1, -1) three times, so that it pairs with nothing.
    void buildEdgeList(std::vector<std::pair<int32_t, int32_t>>& edges) const;

    // True when the bounds parts were filled for this sample (box and sphere).
    bool hasBounds() const { return valid && boundsSet; }
    bool boundsSet = false;

private:
    mutable std::vector<int> candidates_;
};

// Pairs the edges that join the same two vertices, in either direction: per edge the id of
// its later partner (first of a pair), -1 (no later partner) or -2 (the later one of a
// pair), followed by the id of the last edge that is not -2 (-1 when none). An edge naming a
// vertex outside 0 .. vertexCount - 1 pairs with nothing.
void pairTwinEdges(const std::vector<std::pair<int32_t, int32_t>>& edges, int32_t vertexCount,
                   std::vector<int32_t>& twins);

// Builds the grid over (lo, hi) with the cell size and the mesh grids' cap; a cell size that
// is not positive (a mesh without valid triangles) takes the box's largest extent, or 1.
// A triangle grid's cap is meshTriangleGridCap of the mesh's triangle count.
void buildMeshGrid(TriangleGrid& grid, const CVector3& lo, const CVector3& hi, float cellSize,
                   int32_t triangles = 0);
void buildMeshGrid(EdgeGrid& grid, const CVector3& lo, const CVector3& hi, float cellSize);

// Inserts every triangle of the shape: with a previous sample the box of both samples'
// corners (where either triangle is valid), so that a triangle is found anywhere it passed;
// without one the box of each valid triangle.
void fillTriangleGrid(TriangleGrid& grid, const CMeshShape& shape, const CMeshShape* previous);

// Inserts every edge of a valid triangle once per shared edge, with its pairing value.
void fillEdgeGrid(EdgeGrid& grid, const CMeshShape& shape, int32_t vertexCount);
