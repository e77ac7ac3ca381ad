#include "obstacles/zr_triangle_set.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "obstacles/zr_host_mesh.h"
#include "obstacles/zr_model_geometry.h"
#include "obstacles/zr_triangle_grid.h"

namespace {

// Twice the signed area of (origin, u, v) in the y-z plane. Swapping u and v negates the
// result exactly, so two triangles that share an edge see the same value with opposite signs.
inline double edgeFunction(double uy, double uz, double vy, double vz) {
    return uy * vz - uz * vy;
}

// Whether the ray origin counts as inside the edge with value w and direction (dy, dz), for a
// triangle oriented positively. On the edge itself the answer is that of the origin moved by
// one fixed, infinitely small offset, so that of two triangles sharing the edge exactly one
// counts it, and of the triangles around a shared vertex exactly one counts it.
inline bool coversEdge(double w, double dy, double dz) {
    if (w != 0.0) {
        return w > 0.0;
    }
    return dz > 0.0 || (dz == 0.0 && dy > 0.0);
}

void tripleCorner(const SAA_DVector& v, double out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

void CTriangleSet::resize(int n) {
    crossingsStale_ = true;
    triangles_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    for (auto& t : triangles_) {
        t.initInvalid(0, 0, 0);
    }
}

bool CTriangleSet::isInsideMesh(const CVector3& p, float /*margin*/) const {
    const double px = p.x, py = p.y, pz = p.z;
    int crossings = 0;
    for (const CTriangleShape& tri : triangles_) {
        if (!tri.hasCorners()) {
            continue;
        }
        CVector3 c[3];
        tri.cornerPoints(c);
        double x[3], y[3], z[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = static_cast<double>(c[k].x) - px;
            y[k] = static_cast<double>(c[k].y) - py;
            z[k] = static_cast<double>(c[k].z) - pz;
        }
        // w[k] belongs to the edge opposite corner k, running from corner k+1 to corner k+2.
        double w[3] = {edgeFunction(y[1], z[1], y[2], z[2]), edgeFunction(y[2], z[2], y[0], z[0]),
                       edgeFunction(y[0], z[0], y[1], z[1])};
        double dy[3] = {y[2] - y[1], y[0] - y[2], y[1] - y[0]};
        double dz[3] = {z[2] - z[1], z[0] - z[2], z[1] - z[0]};
        double area = w[0] + w[1] + w[2];
        if (!(area != 0.0) || !std::isfinite(area)) {
            continue;  // seen edge-on from the ray, or not finite
        }
        if (area < 0.0) {
            for (int k = 0; k < 3; ++k) {
                w[k] = -w[k];
                dy[k] = -dy[k];
                dz[k] = -dz[k];
            }
            area = -area;
        }
        if (!coversEdge(w[0], dy[0], dz[0]) || !coversEdge(w[1], dy[1], dz[1]) ||
            !coversEdge(w[2], dy[2], dz[2])) {
            continue;
        }
        double hitX = (w[0] * x[0] + w[1] * x[1] + w[2] * x[2]) / area;
        if (hitX > 0.0) {
            ++crossings;
        }
    }
    return (crossings & 1) != 0;
}

bool CTriangleSet::buildFromMesh(const CModelGeometry& geometry) {
    int32_t n = geometry.triangleIndexCount();
    const int32_t* idx = geometry.triangleIndexList();
    if (n <= 0 || idx == nullptr) {
        return false;
    }
    int32_t count = n / 3;
    crossingsStale_ = true;
    triangles_.resize(static_cast<size_t>(count));
    int32_t nv = geometry.vertexCount();
    bool useFloat = geometry.hasFloatCopy();
    for (int32_t i = 0; i < count; ++i) {
        int32_t a = idx[3 * i], b = idx[3 * i + 1], c = idx[3 * i + 2];
        CTriangleShape& tri = triangles_[i];
        if (a < 0 || a >= nv || b < 0 || b >= nv || c < 0 || c >= nv) {
            tri.initInvalid(a, b, c);
            continue;
        }
        if (useFloat) {
            tri.initTriangleChecked(geometry.vertexAt(a), geometry.vertexAt(b),
                                    geometry.vertexAt(c), a, b, c);
        } else {
            double pa[3], pb[3], pc[3];
            tripleCorner(geometry.hostVertexAt(a), pa);
            tripleCorner(geometry.hostVertexAt(b), pb);
            tripleCorner(geometry.hostVertexAt(c), pc);
            tri.initTriangleDouble(pa, pb, pc, a, b, c);
        }
    }
    return true;
}

bool CTriangleSet::buildFromGeometry(const HostMesh& mesh) {
    if (mesh.triangleCount <= 0) {
        return false;
    }
    size_t count = static_cast<size_t>(mesh.triangleCount);
    crossingsStale_ = true;
    triangles_.resize(count);
    size_t nv = mesh.vertices.size();
    for (size_t i = 0; i < count; ++i) {
        CTriangleShape& tri = triangles_[i];
        if (3 * i + 2 >= mesh.indices.size()) {
            tri.initInvalid(0, 0, 0);
            continue;
        }
        int32_t a = mesh.indices[3 * i], b = mesh.indices[3 * i + 1], c = mesh.indices[3 * i + 2];
        if (a < 0 || static_cast<size_t>(a) >= nv || b < 0 || static_cast<size_t>(b) >= nv ||
            c < 0 || static_cast<size_t>(c) >= nv) {
            tri.initInvalid(a, b, c);
            continue;
        }
        double pa[3], pb[3], pc[3];
        tripleCorner(mesh.vertices[a], pa);
        tripleCorner(mesh.vertices[b], pb);
        tripleCorner(mesh.vertices[c], pc);
        tri.initTriangleDouble(pa, pb, pc, a, b, c);
    }
    return true;
}

float CTriangleSet::nearestRayHit(const CVector3& p, const CVector3& d, int32_t& index) const {
    float best = 1e30f;
    for (int32_t i = 0; i < numTriangles(); ++i) {
        const CTriangleShape& tri = triangles_[i];
        if (!tri.isValid()) {
            continue;
        }
        float t = tri.frontRayParameter(p, d);
        if (t > 0.0f && t < best && tri.isInsideTriangle(p + t * d, 0.01f)) {
            best = t;
            index = i;
        }
    }
    return best < 1e30f ? best : -1.0f;
}

void CTriangleSet::refreshCrossings() const {
    crossings_.assign(triangles_.size() + 1, CrossingRecord{});
    for (size_t i = 0; i < triangles_.size(); ++i) {
        const CTriangleShape& t = triangles_[i];
        if (!t.isValid()) {
            continue;  // the zero record
        }
        CrossingRecord& c = crossings_[i];
        c.nx = t.normal.x;
        c.ny = t.normal.y;
        c.nz = t.normal.z;
        c.planeOffset = t.planeOffset;
        c.ox = t.origin.x;
        c.oy = t.origin.y;
        c.oz = t.origin.z;
        c.cosAngle = t.cosAngle;
        c.ux = t.uAxis.x;
        c.uy = t.uAxis.y;
        c.uz = t.uAxis.z;
        c.divU = t.sinSquared * t.lengthU;
        c.vx = t.vAxis.x;
        c.vy = t.vAxis.y;
        c.vz = t.vAxis.z;
        c.divV = t.sinSquared * t.lengthV;
    }
    crossingsStale_ = false;
}

// The same operations in the same order as CPlaneShape::segmentCrossing followed by
// CTriangleShape::isInsideTriangle, so that every bit of the answer agrees.
float CTriangleSet::recordCrossing(const CrossingRecord& c, const CVector3& p, const CVector3& d,
                                   bool oneSided, float margin) {
    const float b = d.x * c.nx + d.y * c.ny + d.z * c.nz;
    if (oneSided) {
        if (!(b <= -1e-6f)) {
            return -1.0f;
        }
    } else if (!(std::fabs(b) >= 1e-7f)) {
        return -1.0f;
    }
    const float t = (c.planeOffset - (c.nx * p.x + c.ny * p.y + c.nz * p.z)) / b;
    if (!(t >= -0.0001f && t <= 1.00001f)) {
        return -1.0f;
    }
    if (!(t >= 0.0f)) {
        return -1.0f;
    }
    const float rx = (p.x + d.x * t) - c.ox;
    const float ry = (p.y + d.y * t) - c.oy;
    const float rz = (p.z + d.z * t) - c.oz;
    const float e = rx * c.ux + ry * c.uy + rz * c.uz;
    const float f = rx * c.vx + ry * c.vy + rz * c.vz;
    const float s = (e - c.cosAngle * f) / c.divU;
    const float u = (f - c.cosAngle * e) / c.divV;
    return s >= -margin && s <= 1.0f + margin && u >= -margin && s + u <= 1.0f + margin ? t : -1.0f;
}

void CTriangleSet::offerCrossings(const CrossingRecord* records, const int* candidates,
                                  size_t count, const CVector3& p, const CVector3& d, bool oneSided,
                                  float margin, NearestCrossing& best) {
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
    const __m128 dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y), dz = _mm_set1_ps(d.z);
    const __m128 low = _mm_set1_ps(-margin), high = _mm_set1_ps(1.0f + margin);
    const __m128 zero = _mm_setzero_ps(), tEnd = _mm_set1_ps(1.00001f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 facing = _mm_set1_ps(oneSided ? -1e-6f : 1e-7f);
    for (size_t k = 0; k < count; k += 4) {
        const int* c = candidates + k;
        const float* r[4] = {&records[c[0]].nx, &records[c[1]].nx, &records[c[2]].nx,
                             &records[c[3]].nx};
        // Four records turned into lanes: row j of the transposed block holds field j.
        __m128 nx = _mm_load_ps(r[0]), ny = _mm_load_ps(r[1]), nz = _mm_load_ps(r[2]),
               offset = _mm_load_ps(r[3]);
        _MM_TRANSPOSE4_PS(nx, ny, nz, offset);
        const __m128 b =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, nx), _mm_mul_ps(dy, ny)), _mm_mul_ps(dz, nz));
        __m128 ok =
            oneSided ? _mm_cmple_ps(b, facing) : _mm_cmpge_ps(_mm_andnot_ps(sign, b), facing);
        const __m128 t = _mm_div_ps(
            _mm_sub_ps(offset, _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, px), _mm_mul_ps(ny, py)),
                                          _mm_mul_ps(nz, pz))),
            b);
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmple_ps(t, tEnd)));
        if (_mm_movemask_ps(ok) == 0) {
            continue;
        }
        __m128 ox = _mm_load_ps(r[0] + 4), oy = _mm_load_ps(r[1] + 4), oz = _mm_load_ps(r[2] + 4),
               cosAngle = _mm_load_ps(r[3] + 4);
        _MM_TRANSPOSE4_PS(ox, oy, oz, cosAngle);
        __m128 ux = _mm_load_ps(r[0] + 8), uy = _mm_load_ps(r[1] + 8), uz = _mm_load_ps(r[2] + 8),
               divU = _mm_load_ps(r[3] + 8);
        _MM_TRANSPOSE4_PS(ux, uy, uz, divU);
        __m128 vx = _mm_load_ps(r[0] + 12), vy = _mm_load_ps(r[1] + 12),
               vz = _mm_load_ps(r[2] + 12), divV = _mm_load_ps(r[3] + 12);
        _MM_TRANSPOSE4_PS(vx, vy, vz, divV);
        const __m128 rx = _mm_sub_ps(_mm_add_ps(px, _mm_mul_ps(dx, t)), ox);
        const __m128 ry = _mm_sub_ps(_mm_add_ps(py, _mm_mul_ps(dy, t)), oy);
        const __m128 rz = _mm_sub_ps(_mm_add_ps(pz, _mm_mul_ps(dz, t)), oz);
        const __m128 e =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, ux), _mm_mul_ps(ry, uy)), _mm_mul_ps(rz, uz));
        const __m128 f =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, vx), _mm_mul_ps(ry, vy)), _mm_mul_ps(rz, vz));
        const __m128 s = _mm_div_ps(_mm_sub_ps(e, _mm_mul_ps(cosAngle, f)), divU);
        const __m128 u = _mm_div_ps(_mm_sub_ps(f, _mm_mul_ps(cosAngle, e)), divV);
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(s, low), _mm_cmple_ps(s, high)));
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(u, low), _mm_cmple_ps(_mm_add_ps(s, u), high)));
        int hits = _mm_movemask_ps(ok);
        if (hits == 0) {
            continue;
        }
        alignas(16) float ts[4];
        _mm_store_ps(ts, t);
        for (int j = 0; j < 4; ++j) {
            if (hits >> j & 1) {
                best.offer(ts[j], c[j]);
            }
        }
    }
#else
    for (size_t k = 0; k < count; ++k) {
        best.offer(recordCrossing(records[candidates[k]], p, d, oneSided, margin), candidates[k]);
    }
#endif
}

namespace {
// std::fmin and std::fmax without the library call, a NaN giving way to the other value as
// there; which zero of two comes back does not matter to the grid's cell range.
inline float lesser(float a, float b) {
    return b < a || a != a ? b : a;
}
inline float greater(float a, float b) {
    return b > a || a != a ? b : a;
}
}  // namespace

float CTriangleSet::segmentHit(const CVector3& p, const CVector3& d, bool oneSided, int32_t& index,
                               CTriangleGrid* grid, const CVector3* a, const CVector3* b) const {
    const int32_t n = numTriangles();
    std::vector<int>& listed = candidates_;
    listed.clear();
    const bool fromGrid = b != nullptr && grid != nullptr && a != nullptr;
    CVector3 lo, hi;
    if (fromGrid) {
        // The two ends may come from a matrix and need not be ordered per axis.
        lo.set(lesser(a->x, b->x), lesser(a->y, b->y), lesser(a->z, b->z));
        hi.set(greater(a->x, b->x), greater(a->y, b->y), greater(a->z, b->z));
    }
    if (fromGrid && !convex_) {
        // The nearest crossing, ties to the lower index, depends neither on the order of the
        // candidates nor on repeats: the grid's cells are read straight, with the compact
        // copy of the triangles.
        if (crossingsStale_ || crossings_.size() != triangles_.size() + 1) {
            refreshCrossings();
        }
        const CrossingRecord* records = crossings_.data();
        // The candidates first and their records fetched together, so that the reads of
        // several cells and triangles wait for memory at once rather than one after another.
        // An index outside the set reads the zero record, which nothing crosses.
        // A short query keeps its candidates on the stack; more go to the reused list.
        constexpr size_t kLocal = 64;
        int local[kLocal + 3];
        size_t count = 0;
        grid->visitBox(lo, hi, [&](int i) {
            const int j = static_cast<uint32_t>(i) < static_cast<uint32_t>(n) ? i : n;
            if (count < kLocal) {
                local[count++] = j;
            } else {
                listed.push_back(j);
            }
        });
        int* taken = local;
        if (!listed.empty()) {
            listed.insert(listed.end(), local, local + count);
            count = listed.size();
            listed.resize((count + 3) & ~size_t(3), n);
            taken = listed.data();
        } else {
            for (size_t k = count; k < ((count + 3) & ~size_t(3)); ++k) {
                local[k] = n;
            }
        }
        for (size_t k = 0; k < count; ++k) {
            __builtin_prefetch(records + taken[k]);
        }
        count = (count + 3) & ~size_t(3);
        NearestCrossing best;
        offerCrossings(records, taken, count, p, d, oneSided, 0.01f, best);
        if (best.index < 0) {
            return -1.0f;
        }
        index = best.index;
        return best.t;
    }
    if (fromGrid) {
        grid->queryBox(lo, hi, listed, n);
    }
    const int32_t candidates = fromGrid ? static_cast<int32_t>(listed.size()) : n;

    if (!convex_) {
        float best = -1.0f;
        int32_t bestIndex = -1;
        for (int32_t k = 0; k < candidates; ++k) {
            int32_t i = fromGrid ? listed[k] : k;
            if (i < 0 || i >= n || !triangles_[i].isValid()) {
                continue;
            }
            float h = triangles_[i].crossingHit(p, d, oneSided, 0.01f);
            if (!(h >= 0.0f)) {
                continue;
            }
            if (bestIndex < 0 || h < best || (h == best && i < bestIndex)) {
                best = h;
                bestIndex = i;
            }
        }
        if (bestIndex < 0) {
            return -1.0f;
        }
        index = bestIndex;
        return best;
    }

    // A convex surface: the entry is the last plane the motion enters.
    float best = -1.0f;
    int32_t chosen = -1;
    for (int32_t k = 0; k < candidates; ++k) {
        int32_t i = fromGrid ? listed[k] : k;
        if (i < 0 || i >= n || !triangles_[i].isValid()) {
            continue;
        }
        float h = triangles_[i].crossingHit(p, d, oneSided, 0.01f);
        if (h >= 0.0f && h > best) {
            if (h > 1.0f) {
                return -1.0f;
            }
            best = h;
            chosen = i;
            index = i;
        }
    }
    if (chosen >= 0 && best > 0.0f && triangles_[chosen].isInsideTriangle(p + best * d, 0.01f)) {
        return best;
    }
    return -1.0f;
}

namespace {
struct PointBits {
    uint32_t x, y, z;
    bool operator==(const PointBits& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PointBitsHash {
    size_t operator()(const PointBits& p) const {
        uint64_t h = p.x * 0x9E3779B97F4A7C15ull;
        h ^= (p.y + 0x7F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
        h ^= (p.z + 0x1CE4E5B9ull) * 0x94D049BB133111EBull;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};
PointBits bitsOf(const CVector3& v) {
    PointBits b;
    std::memcpy(&b.x, &v.x, sizeof(float));
    std::memcpy(&b.y, &v.y, sizeof(float));
    std::memcpy(&b.z, &v.z, sizeof(float));
    return b;
}
}  // namespace

bool CTriangleSet::isConvex() {
    // Every distinct corner against every plane: the same answer as every corner of every
    // other triangle, with each shared corner tested once.
    std::vector<CVector3> points;
    std::unordered_set<PointBits, PointBitsHash> seen;
    for (const CTriangleShape& tri : triangles_) {
        if (!tri.isValid()) {
            continue;
        }
        CVector3 c[3];
        tri.cornerPoints(c);
        for (const CVector3& v : c) {
            if (seen.insert(bitsOf(v)).second) {
                points.push_back(v);
            }
        }
    }
    convex_ = true;
    for (const CTriangleShape& tri : triangles_) {
        if (!tri.isValid()) {
            continue;
        }
        for (const CVector3& v : points) {
            if (!(tri.signedDistance(v) <= 0.0001f)) {
                convex_ = false;
                return false;
            }
        }
    }
    return true;
}

bool CTriangleSet::triangleWeights(float* weights) const {
    if (triangles_.empty() || weights == nullptr) {
        return false;
    }
    for (size_t i = 0; i < triangles_.size(); ++i) {
        weights[i] = triangles_[i].triangleWeight();
    }
    return true;
}
