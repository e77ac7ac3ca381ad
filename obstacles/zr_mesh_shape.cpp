/*
 * Answers nearest-triangle and edge queries on a mesh shape, and fills the grids that narrow those
 * queries to a few candidates. The grids store ids, not geometry: a triangle index, or an edge id
 * equal to 3 * triangle + corner. A query turns the ids back into corners of the shape it is
 * called on, so grid and shape must number their triangles alike. A grid is first sized by
 * buildMeshGrid, then filled, then queried.
 */
#include "obstacles/zr_mesh_shape.h"

#include <algorithm>
#include <cmath>

// Averages over valid triangles only. With none it returns 0, which buildGrid accepts as "no size
// known".
float CMeshShape::averageTriangleSize() const {
    double sum = 0.0;
    int64_t count = 0;
    for (int32_t i = 0; i < numTriangles(); ++i) {
        const CTriangleShape& tri = triangleAt(i);
        if (tri.isValid()) {
            sum += tri.meanSpread();
            ++count;
        }
    }
    return count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
}

// Returns the distance of the nearest valid triangle. On a miss it returns the starting limit,
// slightly above radius (2.0002 for radius 2), and leaves point, normal and index untouched. Pass
// inverse only when the grid lies in model space; the distances themselves are measured from the
// untransformed p.
float CMeshShape::nearestTriangleHit(const CVector3& p, CVector3& point, CVector3& normal,
                                     int32_t& index, float radius, bool wantNormal,
                                     TriangleGrid* grid, const Matrix4* inverse, float sx, float sy,
                                     float sz) const {
    // The small margin lets a triangle at exactly radius pass the strict comparison below. A
    // radius of 0 gets no margin, so a distance of 0 does not pass.
    float best = radius * 1.0001f;
    const int32_t n = numTriangles();
    // This scratch list belongs to the shape and is overwritten by each call, so calls on one
    // shape must not overlap even though the method is const.
    std::vector<int>& listed = candidates_;
    listed.clear();
    if (grid) {
        if (inverse) {
            // The grid lies in the model's own space: the radius is scaled into it per axis.
            grid->querySphere(transformPoint(p, *inverse), best, listed, n, std::fabs(sx),
                              std::fabs(sy), std::fabs(sz));
        } else {
            grid->querySphere(p, best, listed, n, 1.0f, 1.0f, 1.0f);
        }
    }
    const int32_t candidates = grid ? static_cast<int32_t>(listed.size()) : n;
    // While this is -1 the tie rule is off, so a triangle exactly at the starting limit is not
    // taken.
    int32_t found = -1;
    for (int32_t k = 0; k < candidates; ++k) {
        int32_t i = grid ? listed[k] : k;
        if (i < 0 || i >= n) {
            continue;
        }
        const CTriangleShape& tri = triangleAt(i);
        if (!tri.isValid()) {
            continue;
        }
        CVector3 q, m;
        // The limit shrinks with each hit. Results go to q and m first, so a losing candidate
        // cannot overwrite the caller's point and normal.
        float d = tri.closestPointOnTriangle(p, q, m, best, wantNormal);
        // Ties go to the lower index, so that every candidate order gives the same answer.
        if (d < best || (d == best && found >= 0 && i < found)) {
            best = d;
            found = i;
            point = q;
            if (wantNormal) {
                normal = m;
            }
        }
    }
    if (found >= 0) {
        index = found;
    }
    return best;
}

// End points come from this shape's present corners, not from the boxes in the grid. The grid
// query alone selects by box; no edge is tested against it here.
void CMeshShape::crossingEdges(std::vector<MeshEdge>& out, EdgeGrid& grid, const CVector3& lo,
                               const CVector3& hi) const {
    std::vector<EdgeGridItem> items;
    const int32_t n = numTriangles();
    // Counted in 64 bits because 3 * n passes the int range from 715827883 triangles on; out is
    // then left empty.
    const int64_t markCount = 3 * static_cast<int64_t>(n);
    out.clear();
    if (markCount <= 0 || markCount > 2147483647) {
        return;
    }
    grid.queryBox(lo, hi, items, static_cast<int>(markCount));
    out.reserve(items.size());
    for (const EdgeGridItem& item : items) {
        if (item.edgeId < 0 || item.edgeId >= markCount) {
            continue;
        }
        const CTriangleShape& tri = triangleAt(item.edgeId / 3);
        if (!tri.isValid()) {
            continue;
        }
        // Edge 7 is triangle 2, corner 1, running to corner 2; edge 8 runs from corner 2 back to
        // corner 0.
        const int c = item.edgeId % 3;
        CVector3 corners[3];
        tri.cornerPoints(corners);
        out.push_back(MeshEdge{corners[c], corners[(c + 1) % 3], item.edgeId, item.twin});
    }
}

void CMeshShape::buildEdgeList(std::vector<std::pair<int32_t, int32_t>>& edges) const {
    edges.clear();
    edges.reserve(3 * static_cast<size_t>(numTriangles()));
    for (int32_t t = 0; t < numTriangles(); ++t) {
        const CTriangleShape& tri = triangleAt(t);
        if (!tri.isValid()) {
            // An invalid triangle still takes three places, so that a position in the list remains
            // the edge id.
            edges.insert(edges.end(), 3, {-1, -1});
            continue;
        }
        const int32_t* v = tri.vertexIds;
        edges.emplace_back(v[0], v[1]);
        edges.emplace_back(v[1], v[2]);
        edges.emplace_back(v[2], v[0]);
    }
}

// Gives each edge the id of its twin, -1 for none, or -2 when an earlier edge already stands for
// it. One extra element at the end holds the last id that is not -2, or -1 for no edges. Triangles
// (0,1,2) and (2,1,3) give -1, 3, -1, -2, -1, -1, then 5.
void pairTwinEdges(const std::vector<std::pair<int32_t, int32_t>>& edges, int32_t vertexCount,
                   std::vector<int32_t>& twins) {
    struct Entry {
        int32_t other;
        int32_t edge;
    };
    const int32_t v = std::max<int32_t>(vertexCount, 0);
    std::vector<std::vector<Entry>> lists(static_cast<size_t>(v));
    twins.assign(edges.size(), -1);
    int32_t last = -1;
    for (size_t k = 0; k < edges.size(); ++k) {
        const int32_t e = static_cast<int32_t>(k);
        const int32_t a = edges[k].first, b = edges[k].second;
        if (a < 0 || a >= v || b < 0 || b >= v) {
            last = e;  // names no vertex: a border edge of its own
            continue;
        }
        const std::vector<Entry>& listA = lists[a];
        auto it = std::find_if(listA.begin(), listA.end(),
                               [b](const Entry& entry) { return entry.other == b; });
        if (it != listA.end()) {
            // When a third triangle shares the edge, the first edge's twin is replaced by the
            // newest one and the later ones all stay -2.
            twins[it->edge] = e;
            twins[k] = -2;
        } else {
            // Listed under both ends, since a neighbour may run along the same edge in the
            // opposite direction.
            lists[a].push_back({b, e});
            lists[b].push_back({a, e});
            last = e;
        }
    }
    twins.push_back(last);
}

namespace {
template <class Grid>
void buildGrid(Grid& grid, const CVector3& lo, const CVector3& hi, float cellSize,
               int64_t maxCells) {
    float c = cellSize;
    // Written as a negation so that NaN also takes this branch.
    if (!(c > 0.0f) || !std::isfinite(c)) {
        // No valid triangle gives a size: one cell over the whole box is enough.
        c = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        if (!(c > 0.0f) || !std::isfinite(c)) {
            c = 1.0f;
        }
    }
    grid.build(lo, hi, c, maxCells);
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spread into
// the box.
void growBox(CVector3& lo, CVector3& hi, const CVector3& p) {
    lo.set(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
    hi.set(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
}
}  // namespace

// The cap grows with the triangle count, but never falls below the fixed cap used for edge grids.
// The product is taken in 64 bits before clamping.
int64_t meshTriangleGridCap(int32_t triangles) {
    return std::clamp<int64_t>(static_cast<int64_t>(triangles) * kMeshGridCellsPerTriangle,
                               kMeshGridMaxCells, kMeshGridCellCeiling);
}

void buildMeshGrid(TriangleGrid& grid, const CVector3& lo, const CVector3& hi, float cellSize,
                   int32_t triangles) {
    buildGrid(grid, lo, hi, cellSize, meshTriangleGridCap(triangles));
}

void buildMeshGrid(EdgeGrid& grid, const CVector3& lo, const CVector3& hi, float cellSize) {
    buildGrid(grid, lo, hi, cellSize, kMeshGridMaxCells);
}

// With a previous shape, each box covers the triangle in both samples, and so any straight motion
// of its corners between them. A triangle spanning x 0 to 1 that moves to 3 to 4 is entered as 0
// to 4.
void fillTriangleGrid(TriangleGrid& grid, const CMeshShape& shape, const CMeshShape* previous) {
    const int32_t n = shape.numTriangles();
    for (int32_t i = 0; i < n; ++i) {
        const CTriangleShape& tri = shape.triangleAt(i);
        const CTriangleShape* before =
            previous && i < previous->numTriangles() ? &previous->triangleAt(i) : nullptr;
        const bool validNow = tri.isValid();
        const bool validBefore = before && before->isValid();
        // Validity in either sample is enough to enter the triangle.
        if (!validNow && !validBefore) {
            continue;
        }
        CVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        CVector3 c[3];
        if (tri.hasCorners()) {
            tri.cornerPoints(c);
            for (const CVector3& p : c) {
                growBox(lo, hi, p);
            }
        }
        if (before && before->hasCorners()) {
            before->cornerPoints(c);
            for (const CVector3& p : c) {
                growBox(lo, hi, p);
            }
        }
        // The box starts inverted and stays so when no corners were added; such a triangle is not
        // entered.
        if (lo.x <= hi.x) {
            grid.insertBox(lo, hi, i);
        }
    }
}

// Enters each shared edge once, under its first id and with its twin's id, so a query does not
// meet it again through the neighbour. vertexCount must exceed the vertex ids in use: an edge
// naming a vertex beyond it is never paired.
void fillEdgeGrid(EdgeGrid& grid, const CMeshShape& shape, int32_t vertexCount) {
    std::vector<std::pair<int32_t, int32_t>> edges;
    std::vector<int32_t> twins;
    shape.buildEdgeList(edges);
    pairTwinEdges(edges, vertexCount, twins);
    // The extra element always exists, so back() is valid for an empty mesh too; it is then -1 and
    // the loop does not run.
    const int32_t last = twins.back();
    for (int32_t e = 0; e <= last; ++e) {
        if (twins[e] == -2) {
            continue;
        }
        const CTriangleShape& tri = shape.triangleAt(e / 3);
        if (!tri.isValid() || edges[e].first < 0) {
            continue;
        }
        CVector3 c[3];
        tri.cornerPoints(c);
        const CVector3& a = c[e % 3];
        const CVector3& b = c[(e % 3 + 1) % 3];
        CVector3 lo(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
        CVector3 hi(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
        grid.insertBox(lo, hi, EdgeGridItem{e, twins[e]});
    }
}
