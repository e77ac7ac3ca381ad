// CModelGeometry: a host model's vertices and triangles, transformed, bounded and normalled;
// the base of the obstacles and the geometry of the emitters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_vector.h"
#include "obstacles/zr_geom.h"
#include "obstacles/zr_host_mesh.h"
#include "saa.h"

class CModelGeometry {
public:
    // Binds to the model; holds nothing until loadGeometry.
    CModelGeometry(const SAA_Scene* scene, const SAA_Elem* element);
    CModelGeometry(const CModelGeometry&) = delete;
    CModelGeometry& operator=(const CModelGeometry&) = delete;
    virtual ~CModelGeometry();

    // (Re)loads the vertices: through a triangle capture (level 2, option 0, local space,
    // welded at 0.0001 when asked) or as the host's plain vertex list; as a float copy or as
    // the host's records; with or without the index triples. A capture that yields nothing
    // loads no vertices.
    virtual void loadGeometry(bool withTriangles, bool floatCopy, bool keepIndices, bool weld);
    // Axis-aligned box of the vertices in use, each first multiplied by the matrix when one is
    // given; min (1e34, 1e34, 1e34) and max (-1e34, -1e34, -1e34) without vertices.
    virtual void boundingBox(CVector3& min, CVector3& max, const Matrix4* matrix) const;

    // Centre = mean of the vertices (after the matrix), radiusSquared = max(0.0001, largest
    // squared distance) + 0.0001. Without vertices the centre is the model's origin (after the
    // matrix), radiusSquared 0.0002, and the result is false.
    bool boundingSphere(CVector3& centre, float& radiusSquared, float& radius,
                        const Matrix4* matrix) const;
    // Unit vertex normals from the unit normals of the triangles around each vertex; false
    // (normals untouched) when the index triples were not kept. Triples naming no vertex and
    // degenerate triangles add nothing.
    bool vertexNormals(std::vector<CVector3>& normals) const;
    // Applies the matrix to every vertex: from the untransformed vertices into a copy that
    // becomes current (keepUntransformed), or in place.
    void transformVertices(const Matrix4& m, bool keepUntransformed);
    // The untransformed vertices become current again; false after an in-place transform.
    bool resetTransform();
    // Frees everything loaded and asks the host to drop its triangle cache of the model.
    void releaseGeometry();
    // Frees the transformed copies; the untransformed vertices become current again.
    void freeTransformed();

    int32_t vertexCount() const { return numVertices_; }
    // The float vertex i in use (a float copy must be loaded).
    CVector3& vertexAt(int i) { return currentFloatData()[i]; }
    const CVector3& vertexAt(int i) const { return currentFloatData()[i]; }
    // The host record i in use (loaded without a float copy).
    SAA_DVector& hostVertexAt(int i) { return currentHostData()[i]; }
    const SAA_DVector& hostVertexAt(int i) const { return currentHostData()[i]; }
    // The index triples in use (3 x triangles entries), or null.
    const int32_t* triangleIndexList() const;
    int32_t triangleIndexCount() const;
    bool hasFloatCopy() const { return floatCopy_; }
    bool hasTriangles() const { return withTriangles_; }

    const SAA_Scene& scene() const { return scene_; }
    const SAA_Elem& element() const { return element_; }

private:
    enum class FloatSet { None, Plain, Transformed };
    enum class HostSet { None, Plain, Mesh, Transformed };
    enum class IndexSet { None, Copy, Mesh };

    CVector3* currentFloatData();
    const CVector3* currentFloatData() const;
    SAA_DVector* currentHostData();
    const SAA_DVector* currentHostData() const;
    CVector3 vertexInUse(int i) const;
    void dropMeshIndices();

    bool floatCopy_ = false;
    bool withTriangles_ = false;
    bool keepIndices_ = false;
    bool untransformedHeld_ = true;

    std::vector<CVector3> floatVertices_;
    std::vector<CVector3> transformedFloat_;
    std::vector<SAA_DVector> hostVertices_;
    std::vector<SAA_DVector> transformedHost_;
    std::unique_ptr<HostMesh> hostMesh_;
    std::vector<int32_t> indexCopy_;
    FloatSet currentFloat_ = FloatSet::None;
    HostSet currentHost_ = HostSet::None;
    IndexSet currentIndices_ = IndexSet::None;

    SAA_Scene scene_;
    SAA_Elem element_;
    int32_t numVertices_ = 0;
};
