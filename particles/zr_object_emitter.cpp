/*
 * Emits the particles of a source from the model it hangs under. emitFromObject picks one of two
 * paths: a rigid emitter uses one captured geometry and moves its points with m0 and m1, while a
 * deforming one pairs a triangle set of the frame's start with one of its end. Both then split by
 * mode into points, surface or volume. Apart from rigid points, which go to emitFromPoints, the
 * samplers find one spot at t0 and t1, blend an axis, derive a velocity from it and hand
 * everything to finishSampled. Random numbers come from the stream in e.state(), so the order of
 * draws shapes the result.
 */
#include "particles/zr_object_emitter.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "framework/zr_random.h"
#include "obstacles/zr_model_geometry.h"
#include "obstacles/zr_triangle_set.h"
#include "saa.h"

namespace {

// Samples of the bounding box tried for a point inside the mesh before the last is taken.
constexpr int kInsideTries = 100;

bool acceptsAsParent(int type) {
    return type == SAA_MODEL_MESH || type == SAA_MODEL_PATCH || type == SAA_MODEL_NURBS ||
           type == SAA_MODEL_SUBDIVISION;
}

// Builds the set from the geometry's current vertices; a geometry without triangles leaves
// the set empty rather than holding the triangles of another moment.
void rebuildSet(CTriangleSet& set, const CModelGeometry& geometry) {
    if (!set.buildFromMesh(geometry)) {
        set = CTriangleSet();
    }
}

// The turn of the emitter's rotation from t0 to t1, for directions known at t0.
void rotationDelta(const EmissionFrame& e, Matrix4& delta) {
    // Undoing the rotation of t0 and then applying that of t1 leaves only the difference: an
    // emitter at 30 degrees at t0 and 50 at t1 gives a turn of 20.
    Matrix4 inverse;
    setIdentity(inverse);
    setIdentity(delta);
    SAA_matrixInvert(e.r0, inverse);
    SAA_matrixMultiply(inverse, e.r1, delta);
}

// The triangle weights and their cumulative table; false when no triangle can be picked.
bool triangleTable(const CTriangleSet& set, std::vector<float>& weights, std::vector<float>& c) {
    const int n = set.numTriangles();
    if (n < 1) {
        return false;
    }
    // The table has one entry more than there are triangles and starts at 0, so triangle i owns
    // the span from c[i] to c[i + 1]. Weights 2, 0, 6 give 0, 2, 2, 8: the second triangle has an
    // empty span.
    weights.assign(static_cast<size_t>(n), 0.0f);
    if (!set.triangleWeights(weights.data())) {
        return false;
    }
    c.assign(static_cast<size_t>(n) + 1, 0.0f);
    for (int i = 0; i < n; ++i) {
        c[i + 1] = c[i] + weights[i];
    }
    // An infinite or NaN weight carries through to the last sum, so testing that one entry covers
    // the whole table.
    return c.back() > 0.0f && std::isfinite(c.back());
}

// Needs a table that triangleTable accepted. With the table 0, 2, 2, 8 a draw of 0.5 gives x = 4,
// which lies in the span of triangle 2.
int pickTriangle(EmissionFrame& e, const std::vector<float>& c) {
    const float x = ran0(e.state()) * c.back();
    return findCumulativeIndex(x, c.data(), static_cast<int>(c.size()));
}

// Barycentric parameters of a uniform point of a triangle: a square folded along its diagonal.
void drawTriangleParams(EmissionFrame& e, float& a, float& b) {
    a = ran0(e.state());
    b = ran0(e.state());
    if (a + b > 1.0f) {
        // Mirrors a point of the far half back into the triangle: 0.75 and 0.5 add up to 1.25 and
        // become 0.25 and 0.5.
        a = 1.0f - a;
        b = 1.0f - b;
    }
}

// A point of the bounding box tried against the mesh at t0; the last try when none falls
// inside (an open mesh).
CVector3 drawInsidePoint(EmissionFrame& e, const CTriangleSet& set, const CVector3& lo,
                         const CVector3& hi, CVector3& q0) {
    CVector3 p(0, 0, 0);
    for (int tries = 0; tries < kInsideTries; ++tries) {
        // Each try takes three numbers from the stream in the order z, y, x. Changing that order
        // would give different points for the same seed.
        p.z = lo.z + ran0(e.state()) * (hi.z - lo.z);
        p.y = lo.y + ran0(e.state()) * (hi.y - lo.y);
        p.x = lo.x + ran0(e.state()) * (hi.x - lo.x);
        // The box is local to the emitter, but the set was built from vertices transformed with
        // m0, so the point must be placed with m0 before the test. The caller gets both forms: q0
        // placed, and the local p as the result.
        q0 = place(p, e.m0);
        if (set.isInsideMesh(q0, 0.0f)) {
            break;
        }
    }
    return p;
}

void boundingBox(const EmissionFrame& e, CVector3& lo, CVector3& hi) {
    // The corners start at zero so that they hold defined values even if the query writes nothing;
    // each try would then yield the local origin.
    lo.setZero();
    hi.setZero();
    const SAA_Elem emitter = e.source->emitterElement();
    SAA_modelGetBoundingBox(e.scene, &emitter, &lo.x, &lo.y, &lo.z, &hi.x, &hi.y, &hi.z);
}

// ---- Deforming emitter ----

void emitDeformingVertices(EmissionFrame& e, const CTriangleSet& start, const CTriangleSet& end) {
    // Every corner of every triangle, so a vertex counts once per triangle it belongs to.
    std::vector<CVector3> p0, p1;
    std::vector<int> triangleOf;
    for (int t = 0; t < start.numTriangles(); ++t) {
        const CTriangleShape& a = start.triangleAt(t);
        // Indexing the end set with t relies on emitDeforming having checked that both sets hold
        // the same number of triangles.
        const CTriangleShape& b = end.triangleAt(t);
        // A triple that named no vertex has no corners to emit from.
        if (!a.hasCorners() || !b.hasCorners()) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            CVector3 c0, c1;
            a.cornerPoint(k, c0);
            b.cornerPoint(k, c1);
            p0.push_back(c0);
            p1.push_back(c1);
            // The three lists grow together, so index i names one corner at both ends and the
            // triangle whose normals it uses.
            triangleOf.push_back(t);
        }
    }
    const int n = static_cast<int>(p0.size());
    if (n == 0) {
        return;
    }
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        SampledBirth b;
        b.f = drawBirth(e, b.seed);
        int i = static_cast<int>(ran0(e.state()) * static_cast<float>(n));
        // The clamp keeps the index valid should the float product round up to n. With n = 6 and a
        // draw of 0.5 the index is 3, the fourth corner collected.
        i = i < 0 ? 0 : (i >= n ? n - 1 : i);
        b.spread = drawSpread(e);
        b.speed = drawSpeed(e);
        CVector3 axis;
        if (e.subModeNormal()) {
            const int t = triangleOf[i];
            axis = blendAxis(b.f, start.triangleAt(t).normal, end.triangleAt(t).normal, e.a1);
        } else {
            axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        }
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        finishSampled(e, b, p0[i], p1[i], v, axis);
    }
}

void emitDeformingSurface(EmissionFrame& e, const CTriangleSet& start, const CTriangleSet& end) {
    std::vector<float> weights, c;
    // The weights come from the start set alone, so a triangle that grows or shrinks during the
    // frame keeps the chance it had at the start.
    if (!triangleTable(start, weights, c)) {
        return;
    }
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const int j = pickTriangle(e, c);
        float pa = 0.0f, pb = 0.0f;
        drawTriangleParams(e, pa, pb);
        CVector3 q0(0, 0, 0), q1(0, 0, 0);
        // The same parameters are used in both sets, so the point stays on the same spot of its
        // triangle while the mesh deforms.
        start.triangleAt(j).paramsToWorld(q0, pa, pb, 0.0f);
        if (!end.triangleAt(j).paramsToWorld(q1, pa, pb, 0.0f)) {
            // Degenerate at the frame's end: the point stays where it was.
            q1 = q0;
        }
        CVector3 axis;
        if (e.subModeNormal()) {
            axis = blendAxis(b.f, start.triangleAt(j).normal, end.triangleAt(j).normal, e.a1);
        } else {
            axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        }
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        finishSampled(e, b, q0, q1, v, axis);
    }
}

// Only the start mesh is consulted. The local point found inside it is placed again with m1 for
// the frame's end, so the volume sample follows the emitter's matrices and not the deformation.
void emitDeformingVolume(EmissionFrame& e, const CTriangleSet& start) {
    CVector3 lo, hi;
    boundingBox(e, lo, hi);
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        CVector3 q0(0, 0, 0);
        const CVector3 p = drawInsidePoint(e, start, lo, hi, q0);
        finishSampled(e, b, q0, place(p, e.m1), v, axis);
    }
}

void emitDeforming(EmissionFrame& e, CModelGeometry& geometry) {
    CSparkSource& source = *e.source;
    std::array<CTriangleSet, 2>* pair = source.triangleSetPair();
    if (pair == nullptr) {
        return;
    }
    const SAA_Elem emitter = source.emitterElement();
    // The first frame after a reset has no previous end to start from: capture t0 too.
    if (source.geometryDirty) {
        // The element is evaluated at t0 before its geometry is loaded. The result goes into the
        // second set because the swap below turns that one into the start.
        SAA_updatelistEvalElement(e.scene, &emitter, e.t0);
        geometry.loadGeometry(true, false, true, false);
        source.geometryDirty = false;
        geometry.transformVertices(e.m0, false);
        rebuildSet((*pair)[1], geometry);
    }
    // The end of the previous frame becomes the start of this one, so a running source evaluates
    // its model once per frame. The old start set is then overwritten with the shape at t1.
    std::swap((*pair)[0], (*pair)[1]);
    SAA_updatelistEvalElement(e.scene, &emitter, e.t1);
    geometry.loadGeometry(true, false, true, false);
    geometry.transformVertices(e.m1, false);
    rebuildSet((*pair)[1], geometry);

    const CTriangleSet& start = (*pair)[0];
    const CTriangleSet& end = (*pair)[1];
    // The mesh changed its topology within the frame: no triangle has a counterpart.
    if (start.numTriangles() != end.numTriangles()) {
        return;
    }
    switch (source.mode()) {
        case MODE_POINTS:
            emitDeformingVertices(e, start, end);
            break;
        // Edge mode emits nothing, here and on the rigid path.
        case MODE_EDGES:
            break;
        case MODE_SURFACE:
            emitDeformingSurface(e, start, end);
            geometry.freeTransformed();
            break;
        // Every mode not named above is handled as volume.
        default:
            emitDeformingVolume(e, start);
            geometry.freeTransformed();
            break;
    }
    geometry.releaseGeometry();
}

// ---- Rigid emitter ----

void emitRigidVertices(EmissionFrame& e, CModelGeometry& geometry) {
    const int n = geometry.vertexCount();
    if (n <= 0 || !geometry.hasFloatCopy()) {
        return;
    }
    if (!e.subModeNormal()) {
        // The points go over as a pointer to the first vertex and a count, so they must lie next
        // to each other in memory. Null normals select emission without them.
        emitFromPoints(e, n, &geometry.vertexAt(0), nullptr, nullptr);
        return;
    }
    geometry.transformVertices(e.m0, true);
    std::vector<CVector3> normals0;
    const bool haveNormals = geometry.vertexNormals(normals0);
    // The transform served only the normals. It is dropped and reset before emitFromPoints reads
    // the vertices, so that both branches hand over points in the same state.
    geometry.freeTransformed();
    geometry.resetTransform();
    // Normals are matched to vertices by index, so a list of another length cannot be used and the
    // points are emitted without normals.
    if (!haveNormals || normals0.size() != static_cast<size_t>(n)) {
        emitFromPoints(e, n, &geometry.vertexAt(0), nullptr, nullptr);
        return;
    }
    // The normals are known at t0; at t1 they have turned with the emitter.
    Matrix4 delta;
    rotationDelta(e, delta);
    std::vector<CVector3> normals1(normals0.size());
    for (size_t i = 0; i < normals0.size(); ++i) {
        normals1[i] = place(normals0[i], delta);
    }
    emitFromPoints(e, n, &geometry.vertexAt(0), normals0.data(), normals1.data());
}

void emitRigidSurface(EmissionFrame& e, CModelGeometry& geometry, CTriangleSet& set) {
    // The set is rebuilt on each call because it holds the triangles as placed at t0, and the
    // weights are taken from those placed triangles.
    geometry.transformVertices(e.m0, true);
    rebuildSet(set, geometry);
    std::vector<float> weights, c;
    if (triangleTable(set, weights, c)) {
        Matrix4 inverse0, delta;
        setIdentity(inverse0);
        SAA_matrixInvert(e.m0, inverse0);
        rotationDelta(e, delta);
        for (int k = 0; k < e.count && e.roomLeft(); ++k) {
            const SampledBirth b = beginSampled(e);
            const int j = pickTriangle(e, c);
            float pa = 0.0f, pb = 0.0f;
            drawTriangleParams(e, pa, pb);
            const CTriangleShape& tri = set.triangleAt(j);
            CVector3 q0(0, 0, 0);
            tri.paramsToWorld(q0, pa, pb, 0.0f);
            // The sampled point is already placed for t0, so it goes back to local coordinates
            // before m1 places it for t1. If the emitter slides from x = 10 to x = 12, a point at
            // 11 is 1 locally and ends at 13.
            const CVector3 q1 = place(place(q0, inverse0), e.m1);
            CVector3 axis;
            if (e.subModeNormal()) {
                axis = blendAxis(b.f, tri.normal, place(tri.normal, delta), e.a1);
            } else {
                axis = blendAxis(b.f, e.a0, e.a1, e.a1);
            }
            const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
            finishSampled(e, b, q0, q1, v, axis);
        }
    }
    geometry.freeTransformed();
}

void emitRigidVolume(EmissionFrame& e, CModelGeometry& geometry, CTriangleSet& set) {
    geometry.transformVertices(e.m0, true);
    rebuildSet(set, geometry);
    CVector3 lo, hi;
    boundingBox(e, lo, hi);
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        CVector3 q0(0, 0, 0);
        const CVector3 p = drawInsidePoint(e, set, lo, hi, q0);
        // No inverse is needed here, unlike in emitRigidSurface, because drawInsidePoint returns
        // the local point.
        const CVector3 q1 = place(p, e.m1);
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        finishSampled(e, b, q0, q1, v, axis);
    }
    geometry.freeTransformed();
}

void emitRigid(EmissionFrame& e, CModelGeometry& geometry) {
    CTriangleSet* set = e.source->triangleSet();
    switch (e.source->mode()) {
        case MODE_POINTS:
            emitRigidVertices(e, geometry);
            break;
        case MODE_EDGES:
            break;
        case MODE_SURFACE:
            // Surface and volume need the set for picking or testing points; without one the
            // source emits nothing in these modes.
            if (set != nullptr) {
                emitRigidSurface(e, geometry, *set);
            }
            break;
        default:
            if (set != nullptr) {
                emitRigidVolume(e, geometry, *set);
            }
            break;
    }
}

}  // namespace

void checkObjectParent(CSparkSource& source) {
    if (source.scene == nullptr) {
        return;
    }
    SAA_Elem parent = zrNoElement();
    // The result of the type query is not tested, so the start value is one meant to match no
    // accepted type and leads to the rejection below.
    int type = -1;
    if (SAA_modelGetParent(source.scene, &source.element, &parent) != SAA_SUCCESS) {
        source.clearEmitterElement();
        return;
    }
    SAA_modelGetType(source.scene, &parent, &type);
    if (!acceptsAsParent(type)) {
        source.clearEmitterElement();
    }
}

void emitFromObject(EmissionFrame& e) {
    CModelGeometry* geometry = e.source->geometry();
    if (geometry == nullptr) {
        return;
    }
    if (e.source->deforming()) {
        emitDeforming(e, *geometry);
    } else {
        emitRigid(e, *geometry);
    }
}
