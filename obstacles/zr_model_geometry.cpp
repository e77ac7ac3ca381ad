/*
 * Loads a host model's vertices, with index triples on request, and answers bounds, normals and
 * transforms from whichever buffer is current. Three selectors, for float vertices, host records
 * and indices, name that buffer, and the float one wins when both vertex selectors are set.
 * loadGeometry chooses the storage and frees the vertex buffers it does not use. transformVertices
 * then fills a second copy or overwrites in place, and resetTransform and freeTransformed switch
 * back by changing selectors. Before the first load the vertex count is 0 and every selector is
 * None, so the queries see an empty model.
 */
#include "obstacles/zr_model_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

template <class T>
void freeArray(std::vector<T>& v) {
    // clear() would keep the capacity; swapping with an empty temporary gives the memory back as
    // soon as the temporary dies.
    std::vector<T>().swap(v);
}

CVector3 toFloat(const SAA_DVector& v) {
    return CVector3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// Writes x, y and z only. The fourth component of the record keeps its value, so a caller filling
// a new record must copy the source record first.
void storePoint(SAA_DVector& out, const CVector3& p) {
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
}

}  // namespace

CModelGeometry::CModelGeometry(const SAA_Scene* scene, const SAA_Elem* element) {
    if (scene != nullptr) {
        scene_ = *scene;
    } else {
        scene_ = SAA_Scene{};
    }
    if (element != nullptr) {
        element_ = *element;
    } else {
        element_ = SAA_Elem{};
        element_.w[SAA_ELEM_ID_WORD] = SAA_ELEM_NONE_ID;
    }
}

CModelGeometry::~CModelGeometry() = default;

CVector3* CModelGeometry::currentFloatData() {
    switch (currentFloat_) {
        case FloatSet::Plain:
            return floatVertices_.data();
        case FloatSet::Transformed:
            return transformedFloat_.data();
        default:
            return nullptr;
    }
}

const CVector3* CModelGeometry::currentFloatData() const {
    // The non-const overload only reads the selector and hands out a pointer, so the cast changes
    // nothing and the switch exists once.
    return const_cast<CModelGeometry*>(this)->currentFloatData();
}

SAA_DVector* CModelGeometry::currentHostData() {
    switch (currentHost_) {
        case HostSet::Plain:
            return hostVertices_.data();
        case HostSet::Mesh:
            return hostMesh_ ? hostMesh_->vertices.data() : nullptr;
        case HostSet::Transformed:
            return transformedHost_.data();
        default:
            return nullptr;
    }
}

const SAA_DVector* CModelGeometry::currentHostData() const {
    return const_cast<CModelGeometry*>(this)->currentHostData();
}

// Tries the float buffer, then the host records converted to float, and gives the origin when
// neither is current. The index is not checked: callers keep it within 0 .. numVertices_ - 1.
CVector3 CModelGeometry::vertexInUse(int i) const {
    if (const CVector3* f = currentFloatData()) {
        return f[i];
    }
    if (const SAA_DVector* h = currentHostData()) {
        return toFloat(h[i]);
    }
    return CVector3(0, 0, 0);
}

// An empty list gives null as well, so callers need only one test. The pointer refers to storage
// owned here and does not outlive the next load or release.
const int32_t* CModelGeometry::triangleIndexList() const {
    switch (currentIndices_) {
        case IndexSet::Copy:
            return indexCopy_.empty() ? nullptr : indexCopy_.data();
        case IndexSet::Mesh:
            return hostMesh_ && !hostMesh_->indices.empty() ? hostMesh_->indices.data() : nullptr;
        default:
            return nullptr;
    }
}

int32_t CModelGeometry::triangleIndexCount() const {
    switch (currentIndices_) {
        case IndexSet::Copy:
            return static_cast<int32_t>(indexCopy_.size());
        case IndexSet::Mesh:
            return hostMesh_ ? static_cast<int32_t>(hostMesh_->indices.size()) : 0;
        default:
            return 0;
    }
}

void CModelGeometry::dropMeshIndices() {
    if (currentIndices_ == IndexSet::Mesh) {
        currentIndices_ = IndexSet::None;
    }
}

// The flags are stored because later calls depend on them: transformVertices and resetTransform
// pick their buffers by them, and vertexNormals refuses to work without kept triples.
void CModelGeometry::loadGeometry(bool withTriangles, bool floatCopy, bool keepIndices, bool weld) {
    withTriangles_ = withTriangles;
    floatCopy_ = floatCopy;
    keepIndices_ = keepIndices;
    untransformedHeld_ = true;

    if (withTriangles) {
        // The old mesh goes before the new capture, so two meshes are never held together, and the
        // index selector stops naming it.
        hostMesh_.reset();
        dropMeshIndices();
        hostMesh_ = captureHostMesh(&scene_, &element_, 2, 0, 0);
        if (!hostMesh_) {
            // Nothing to read from: an empty geometry rather than stale vertices.
            numVertices_ = 0;
            currentFloat_ = FloatSet::None;
            currentHost_ = HostSet::None;
            currentIndices_ = IndexSet::None;
            freeArray(floatVertices_);
            freeArray(transformedFloat_);
            freeArray(hostVertices_);
            freeArray(transformedHost_);
            return;
        }
        if (weld) {
            weldHostMesh(hostMesh_.get(), 0.0001f);
        }
        // Counted after the weld, so that the count matches the vertices the weld left.
        numVertices_ = static_cast<int32_t>(hostMesh_->vertices.size());
        if (floatCopy) {
            floatVertices_.resize(numVertices_);
            for (int32_t i = 0; i < numVertices_; ++i) {
                floatVertices_[i] = toFloat(hostMesh_->vertices[i]);
            }
            currentFloat_ = FloatSet::Plain;
            currentHost_ = HostSet::None;
            // The triples must be copied out here, because the mesh that owns them is released
            // just below.
            if (keepIndices) {
                indexCopy_ = hostMesh_->indices;
                currentIndices_ = IndexSet::Copy;
            } else {
                currentIndices_ = IndexSet::None;
            }
            hostMesh_.reset();
            freeArray(transformedFloat_);
            freeArray(hostVertices_);
            freeArray(transformedHost_);
        } else {
            currentHost_ = HostSet::Mesh;
            currentFloat_ = FloatSet::None;
            if (keepIndices) {
                currentIndices_ = IndexSet::Mesh;
            } else {
                currentIndices_ = IndexSet::None;
                freeArray(hostMesh_->indices);
            }
            freeArray(floatVertices_);
            freeArray(transformedFloat_);
            freeArray(hostVertices_);
            freeArray(transformedHost_);
        }
        return;
    }

    // The plain vertex list; a failed query leaves zero vertices or zero-filled records.
    int count = 0;
    SAA_modelGetNbVertices(&scene_, &element_, &count);
    // A negative count would become a huge size_t in the assign below.
    if (count < 0) {
        count = 0;
    }
    hostVertices_.assign(static_cast<size_t>(count), SAA_DVector{0, 0, 0, 0});
    if (count > 0) {
        SAA_modelGetVertices(&scene_, &element_, SAA_VERTEX_LOCAL, 0, count, hostVertices_.data());
    }
    numVertices_ = count;
    // Triples that lived in the captured mesh go with it; an index copy stays.
    dropMeshIndices();
    hostMesh_.reset();
    if (floatCopy) {
        floatVertices_.resize(numVertices_);
        for (int32_t i = 0; i < numVertices_; ++i) {
            floatVertices_[i] = toFloat(hostVertices_[i]);
        }
        currentFloat_ = FloatSet::Plain;
        currentHost_ = HostSet::None;
        freeArray(transformedFloat_);
        freeArray(hostVertices_);
        freeArray(transformedHost_);
    } else {
        currentHost_ = HostSet::Plain;
        currentFloat_ = FloatSet::None;
        freeArray(floatVertices_);
        freeArray(transformedFloat_);
        freeArray(transformedHost_);
    }
}

// The box starts inside out, so the first vertex sets both corners: x = 3 gives fmin(1e34, 3) = 3
// and fmax(-1e34, 3) = 3. Both functions ignore a NaN operand, so a NaN coordinate does not spread
// into the box.
void CModelGeometry::boundingBox(CVector3& min, CVector3& max, const Matrix4* matrix) const {
    min.set(1e34f, 1e34f, 1e34f);
    max.set(-1e34f, -1e34f, -1e34f);
    for (int32_t i = 0; i < numVertices_; ++i) {
        CVector3 v = vertexInUse(i);
        if (matrix != nullptr) {
            v = transformPoint(v, *matrix);
        }
        min.set(std::fmin(min.x, v.x), std::fmin(min.y, v.y), std::fmin(min.z, v.z));
        max.set(std::fmax(max.x, v.x), std::fmax(max.y, v.y), std::fmax(max.z, v.z));
    }
}

// Takes two passes, one for the mean and one for the largest distance from it. Vertices at x = 0
// and x = 2 give centre 1, largest squared distance 1, radiusSquared 1.0001 and radius about
// 1.00005. The sphere encloses the vertices but need not be the smallest that does.
bool CModelGeometry::boundingSphere(CVector3& centre, float& radiusSquared, float& radius,
                                    const Matrix4* matrix) const {
    radiusSquared = 0.0001f;
    if (numVertices_ <= 0) {
        // The model's origin, so that no division by zero leaves a NaN centre.
        centre.set(0, 0, 0);
        if (matrix != nullptr) {
            centre = transformPoint(centre, *matrix);
        }
        radiusSquared += 0.0001f;
        radius = std::sqrt(radiusSquared);
        return false;
    }
    // The transformed points are kept for the second pass, which saves multiplying each vertex by
    // the matrix twice.
    std::vector<CVector3> points(static_cast<size_t>(numVertices_));
    CVector3 sum(0, 0, 0);
    for (int32_t i = 0; i < numVertices_; ++i) {
        points[i] = matrix != nullptr ? transformPoint(vertexInUse(i), *matrix) : vertexInUse(i);
        sum += points[i];
    }
    centre = sum / static_cast<float>(numVertices_);
    for (const CVector3& p : points) {
        float d2 = lengthSquared3(p - centre);
        if (d2 > radiusSquared) {
            radiusSquared = d2;
        }
    }
    radiusSquared += 0.0001f;
    radius = std::sqrt(radiusSquared);
    return true;
}

bool CModelGeometry::vertexNormals(std::vector<CVector3>& normals) const {
    if (!keepIndices_) {
        return false;
    }
    normals.assign(static_cast<size_t>(numVertices_), CVector3(0, 0, 0));
    const int32_t* idx = triangleIndexList();
    // The division drops an incomplete triple at the end of the list.
    const int32_t triples = idx != nullptr ? triangleIndexCount() / 3 : 0;
    for (int32_t t = 0; t < triples; ++t) {
        int32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        if (a < 0 || a >= numVertices_ || b < 0 || b >= numVertices_ || c < 0 ||
            c >= numVertices_) {
            continue;
        }
        CVector3 va = vertexInUse(a);
        CVector3 n = (vertexInUse(b) - va).cross(vertexInUse(c) - va);
        float len = n.length();
        // The length of the cross product is twice the triangle's area, so areas up to 0.00005 are
        // skipped. Dividing by it gives each remaining triangle the same weight, whatever its
        // size.
        if (len > 0.0001f) {
            n /= len;
            normals[a] += n;
            normals[b] += n;
            normals[c] += n;
        }
    }
    for (CVector3& n : normals) {
        n.normalize(1e-8f);
    }
    return true;
}

// With keepUntransformed each call starts from the untransformed buffer, so a second call replaces
// the first; in place the calls accumulate. Moving a vertex at x = 0 by 1 twice gives 1 the first
// way and 2 the second. An in-place call also makes resetTransform refuse.
void CModelGeometry::transformVertices(const Matrix4& m, bool keepUntransformed) {
    untransformedHeld_ = keepUntransformed;
    const size_t n = static_cast<size_t>(numVertices_);
    if (keepUntransformed && floatCopy_) {
        transformedFloat_.resize(n);
        for (size_t i = 0; i < n && i < floatVertices_.size(); ++i) {
            transformedFloat_[i] = transformPoint(floatVertices_[i], m);
        }
        currentFloat_ = FloatSet::Transformed;
        return;
    }
    if (keepUntransformed) {
        const std::vector<SAA_DVector>* source = &hostVertices_;
        if (withTriangles_) {
            // Stands in as an empty source when no mesh was captured, so the copy gets size 0 and
            // the loop does not run.
            static const std::vector<SAA_DVector> kNone;
            source = hostMesh_ ? &hostMesh_->vertices : &kNone;
        }
        transformedHost_.resize(std::min(n, source->size()));
        for (size_t i = 0; i < transformedHost_.size(); ++i) {
            // The whole record is copied first, because storePoint leaves the fourth component
            // alone.
            transformedHost_[i] = (*source)[i];
            storePoint(transformedHost_[i], transformPoint(toFloat((*source)[i]), m));
        }
        currentHost_ = HostSet::Transformed;
        return;
    }
    if (CVector3* f = currentFloatData()) {
        for (size_t i = 0; i < n; ++i) {
            f[i] = transformPoint(f[i], m);
        }
    } else if (SAA_DVector* h = currentHostData()) {
        for (size_t i = 0; i < n; ++i) {
            storePoint(h[i], transformPoint(toFloat(h[i]), m));
        }
    }
}

// Only moves a selector; no vertex is copied, and the transformed buffer stays allocated for the
// next transformVertices.
bool CModelGeometry::resetTransform() {
    if (!untransformedHeld_) {
        return false;
    }
    if (floatCopy_) {
        currentFloat_ = FloatSet::Plain;
    } else if (withTriangles_) {
        currentHost_ = hostMesh_ ? HostSet::Mesh : HostSet::None;
    } else {
        currentHost_ = HostSet::Plain;
    }
    return true;
}

// Buffers, selectors and the count are reset together, so that no selector names freed storage and
// loops over the vertices run zero times. The load flags keep their values.
void CModelGeometry::releaseGeometry() {
    hostMesh_.reset();
    freeArray(floatVertices_);
    freeArray(transformedFloat_);
    freeArray(hostVertices_);
    freeArray(transformedHost_);
    freeArray(indexCopy_);
    currentFloat_ = FloatSet::None;
    currentHost_ = HostSet::None;
    currentIndices_ = IndexSet::None;
    numVertices_ = 0;
    SAA_modelClearTriangles(&scene_, &element_);
}

void CModelGeometry::freeTransformed() {
    freeArray(transformedFloat_);
    freeArray(transformedHost_);
    // Never leave a freed copy current.
    if (currentFloat_ == FloatSet::Transformed) {
        currentFloat_ = FloatSet::Plain;
    }
    if (currentHost_ == HostSet::Transformed) {
        currentHost_ =
            withTriangles_ ? (hostMesh_ ? HostSet::Mesh : HostSet::None) : HostSet::Plain;
    }
}
