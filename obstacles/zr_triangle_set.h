// CTriangleSet: the triangles of a model with inside, ray, segment and convexity tests.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zr_vector.h"
#include "obstacles/zr_flat_shapes.h"
#include "obstacles/zr_large_pages.h"

class CTriangleGrid;
class CModelGeometry;
struct HostMesh;

class CTriangleSet {
public:
    CTriangleSet() = default;
    CTriangleSet(const CTriangleSet&) = default;
    CTriangleSet& operator=(const CTriangleSet&) = default;
    virtual ~CTriangleSet() = default;

    // Whether p lies inside the closed surface: the parity of the crossings of the ray from p
    // along +x. A ray through a shared edge or vertex counts one crossing there. The margin
    // is accepted for the callers' sake; the crossing rule does not widen triangles.
    virtual bool isInsideMesh(const CVector3& p, float margin) const;
    // One triangle per index triple of the geometry's vertices in use; false without triples.
    // A triple naming a vertex that does not exist gives an invalid triangle.
    virtual bool buildFromMesh(const CModelGeometry& geometry);
    // One triangle per index triple of the captured mesh; false without triangles.
    virtual bool buildFromGeometry(const HostMesh& mesh);
    // Nearest front-facing hit of the ray p + t d (t > 0) with margin 0.01; -1 without one.
    virtual float nearestRayHit(const CVector3& p, const CVector3& d, int32_t& index) const;
    // Crossing of the segment p .. p + d. The candidates are the triangles whose grid cells
    // meet the box spanned by a and b when b is given, else all. Without the convex flag the
    // nearest crossing wins (ties to the lower index), so grid and full answers agree.
    virtual float segmentHit(const CVector3& p, const CVector3& d, bool oneSided, int32_t& index,
                             CTriangleGrid* grid, const CVector3* a, const CVector3* b) const;
    // Whether no corner of a valid triangle lies more than 0.0001 in front of the plane of
    // another; the result is kept in convex.
    virtual bool isConvex();

    // A triangle to change: the set's compact copy of the crossing data is made again at the
    // next grid query, so the reference must not be kept across one.
    CTriangleShape& changeTriangle(int i) {
        crossingsStale_ = true;
        return triangles_[i];
    }
    const CTriangleShape& triangleAt(int i) const { return triangles_[i]; }
    int32_t numTriangles() const { return static_cast<int32_t>(triangles_.size()); }
    bool convex() const { return convex_; }
    // Sets the convex flag found for the same triangles elsewhere (another pose of one model).
    void setConvex(bool value) { convex_ = value; }

    // Twice the area of every triangle into weights (numTriangles entries); false when the set
    // holds no triangles.
    bool triangleWeights(float* weights) const;

    // Makes the set hold n triangles, all invalid until initialised.
    void resize(int n);

private:
    // What the crossing test of a segment reads of a triangle, in one cache line: the plane,
    // the frame and the two divisors of the triangle coordinates (sinSquared x lengthU and
    // sinSquared x lengthV). An invalid triangle has a zero normal, which no segment crosses.
    struct alignas(64) CrossingRecord {
        float nx, ny, nz, planeOffset;
        float ox, oy, oz, cosAngle;
        float ux, uy, uz, divU;
        float vx, vy, vz, divV;
    };
    // The nearest crossing so far of a grid query, ties to the lower index.
    struct NearestCrossing {
        float t = -1.0f;
        int32_t index = -1;
        void offer(float h, int32_t i) {
            if (h >= 0.0f && (index < 0 || h < t || (h == t && i < index))) {
                t = h;
                index = i;
            }
        }
    };
    // The records of the triangles, and one zero record after them (index numTriangles) that
    // pads a batch of candidates and stands for an index outside the set.
    void refreshCrossings() const;
    // crossingHit of the triangle behind the record, with its margin.
    static float recordCrossing(const CrossingRecord& c, const CVector3& p, const CVector3& d,
                                bool oneSided, float margin);
    // The candidates' records tested four at a time, each lane with recordCrossing's
    // operations in its order; the count is a multiple of four.
    static void offerCrossings(const CrossingRecord* records, const int* candidates, size_t count,
                               const CVector3& p, const CVector3& d, bool oneSided, float margin,
                               NearestCrossing& best);

    std::vector<CTriangleShape> triangles_;
    mutable ZRLargeVector<CrossingRecord> crossings_;
    mutable bool crossingsStale_ = true;
    bool convex_ = false;
    mutable std::vector<int> candidates_;  // reused by segmentHit's grid queries
};
