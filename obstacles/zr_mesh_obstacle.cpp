/*
 * Tests moving points and segments against a host triangle mesh over the sub-steps of a frame.
 * prepare sizes the per-sample arrays and loads the model, evaluateFrame then builds a world-space
 * shape for the samples it needs, and detect, collide, proximity and sweptTest read those shapes.
 * A rigid model keeps one triangle grid in its own space, while a deformable one has a world-space
 * grid per sample. Interval i runs from sample i to i + 1 and is tested against the shape and grid
 * of i + 1. The flags restart, reloadGeometry and noCarry and the index lastSample decide what one
 * evaluation takes over from the one before.
 */
#include "obstacles/zr_mesh_obstacle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "obstacles/zr_host_mesh.h"
#include "obstacles/zr_segments.h"

namespace {

float determinant3(const Matrix4& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Compares bits, not values: the smallest change counts, and 0.0 differs from -0.0. For the reuse
// of a shape such a difference costs no more than a rebuild.
bool sameMatrix(const Matrix4& a, const Matrix4& b) {
    return std::memcmp(&a[0][0], &b[0][0], sizeof(Matrix4)) == 0;
}

void copyMatrix(const Matrix4& from, Matrix4& to) {
    std::copy(&from[0][0], &from[0][0] + 16, &to[0][0]);
}

// A mirroring matrix turns the triangles' winding: their normals are turned back so that the
// model keeps its own outside.
void keepOrientation(CMeshShape& shape, const Matrix4& m) {
    // The determinant of the upper 3x3 part is negative exactly when the matrix mirrors. The
    // negated test also leaves the shape alone when the determinant is NaN.
    if (!(determinant3(m) < 0.0f)) {
        return;
    }
    for (int32_t i = 0; i < shape.numTriangles(); ++i) {
        CTriangleShape& tri = shape.changeTriangle(i);
        tri.normal = -1.0f * tri.normal;
        // Offset and normal change sign together, so they still describe the same plane.
        tri.planeOffset = -tri.planeOffset;
    }
}

// Accepts the two points in any order on each axis. lo is written before a and b are read for hi,
// so the outputs must not be the same objects as the inputs.
void boxOf(const CVector3& a, const CVector3& b, CVector3& lo, CVector3& hi) {
    lo.set(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
    hi.set(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
}

CVector3 unitOr(CVector3 v) {
    v.normalize(1e-8f);
    return v;
}

}  // namespace

CMeshObstacle::CMeshObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction_,
                             float bounce_, float thickness_, bool deformable_, bool oneSided_,
                             float obstacleValue, float sampleTime, bool edgeGridsOn_,
                             bool firstSampleShape_)
    : CObstacle(scene, element, friction_, bounce_, thickness_, deformable_, oneSided_,
                obstacleValue, sampleTime, firstSampleShape_) {
    isSupportedModel();
    captureTriangles = true;
    // A deformable model's samples are later checked against this count: evaluateFrame gives up
    // when a loaded sample has a different number of triangles.
    int count = 0;
    if (SAA_modelGetNbTriangles(scene, element, 2, 0, &count) == SAA_SUCCESS) {
        triangleCount = count;
    }
    isMoving = false;
    kind = 3;
    edgeGridsOn = edgeGridsOn_;
    fitSamples(storedSubsteps);
}

CMeshObstacle::~CMeshObstacle() = default;

// Sizes the per-sample arrays for n sub-steps, which have n + 1 ends: 4 sub-steps need 5 shapes.
// Arrays that already fit keep their objects. Triangle grids exist in one form at a time, per
// sample for a deformable model or a single one for a rigid model.
void CMeshObstacle::fitSamples(int n) {
    const size_t count = static_cast<size_t>(n) + 1;
    if (sampleShapes.size() != count) {
        sampleShapes.clear();
        for (size_t k = 0; k < count; ++k) {
            sampleShapes.push_back(std::make_unique<CMeshShape>());
        }
        shapeMatrices_.assign(count, SampleMatrix());
    }
    // Cleared even when the sizes fit, because prepare may load other vertices under an unchanged
    // matrix, and buildRigidSample would otherwise keep the old triangles.
    shapeBuilt_.assign(count, 0);
    if (deformable) {
        triangleGrid.reset();
        if (sampleTriangleGrids.size() != count) {
            sampleTriangleGrids.clear();
            for (size_t k = 0; k < count; ++k) {
                sampleTriangleGrids.push_back(std::make_unique<TriangleGrid>());
            }
        }
    } else {
        sampleTriangleGrids.clear();
        if (!triangleGrid) {
            triangleGrid = std::make_unique<TriangleGrid>();
        }
    }
    if (!edgeGridsOn) {
        edgeGrids.clear();
    } else if (edgeGrids.size() != count) {
        edgeGrids.clear();
        for (size_t k = 0; k < count; ++k) {
            edgeGrids.push_back(std::make_unique<EdgeGrid>());
        }
    }
    // Keeps the index inside the arrays after the number of sub-steps has shrunk.
    if (lastSample > n) {
        lastSample = n;
    }
}

// Moves a shape together with the matrix it was built from and its built flag; separated, they
// would let buildRigidSample skip a shape that belongs to another matrix. Edge grids are left out,
// because a rigid model has its only filled one in slot 0. The deformable path swaps those itself.
void CMeshObstacle::swapSamples(int a, int b) {
    if (a == b) {
        return;
    }
    std::swap(sampleShapes[a], sampleShapes[b]);
    std::swap(shapeMatrices_[a], shapeMatrices_[b]);
    std::swap(shapeBuilt_[a], shapeBuilt_[b]);
    if (!sampleTriangleGrids.empty()) {
        std::swap(sampleTriangleGrids[a], sampleTriangleGrids[b]);
    }
}

// Must run before evaluateFrame, and again after the deformable switch or the number of sub-steps
// changes. For a rigid model it does the work that does not depend on time: grid, closedness and
// convexity. For a deformable one it only stores the vertices to compare with later.
int CMeshObstacle::prepare(int frame) {
    CObstacle::prepare(frame);
    const int n = obstacleSubstepCount();
    storedSubsteps = n;
    // Geometry loaded for the other mode is dropped before fitSamples exchanges the grids.
    if (lastDeformable != deformable) {
        releaseGeometry();
        lastDeformable = deformable;
    }
    fitSamples(n);

    if (!deformable) {
        loadGeometry(captureTriangles, true, true, false);
        int count = 0;
        if (SAA_modelGetNbTriangles(&scene(), &element(), 2, 0, &count) == SAA_SUCCESS) {
            triangleCount = count;
        }
        std::unique_ptr<HostMesh> welded;
        int16_t closed = 0;
        // The welded copy serves this one question and is discarded on return. A failed capture or
        // weld counts as an open surface.
        closedSurface = buildVertexRings(&scene(), &element(), welded, closed) == 0 && closed == 1;

        // A temporary shape in the model's own space. It fills the grids and answers the convexity
        // question; the world-space shapes come from buildRigidSample.
        CMeshShape model;
        if (!model.buildFromMesh(*this)) {
            model.resize(0);
        }
        const float cell = model.averageTriangleSize();
        // The host's box and the loaded vertices' box together, so that every captured
        // triangle lies inside the grid.
        float b[6] = {0, 0, 0, 0, 0, 0};
        if (SAA_modelGetBoundingBox(&scene(), &element(), &b[0], &b[1], &b[2], &b[3], &b[4],
                                    &b[5]) != SAA_SUCCESS) {
            ++hostFailures;
        }
        CVector3 lo, hi;
        boundingBox(lo, hi, nullptr);
        // The loaded vertices' box counts only if there are vertices; otherwise the host's box is
        // used alone.
        if (vertexCount() > 0) {
            modelMin_.set(std::fmin(lo.x, b[0]), std::fmin(lo.y, b[1]), std::fmin(lo.z, b[2]));
            modelMax_.set(std::fmax(hi.x, b[3]), std::fmax(hi.y, b[4]), std::fmax(hi.z, b[5]));
        } else {
            modelMin_.set(b[0], b[1], b[2]);
            modelMax_.set(b[3], b[4], b[5]);
        }
        buildMeshGrid(*triangleGrid, modelMin_, modelMax_, cell, model.numTriangles());
        fillTriangleGrid(*triangleGrid, model, nullptr);
        if (edgeGridsOn) {
            buildMeshGrid(*edgeGrids[0], modelMin_, modelMax_, cell);
            fillEdgeGrid(*edgeGrids[0], model);
        }
        // Convexity is a property of the model: found once here, given to every sample.
        modelConvex_ = closedSurface && model.isConvex();
        // Kept for buildRigidSample, which sets bounds only for a model that has vertices.
        modelVertexCount_ = vertexCount();
    } else {
        int count = 0;
        SAA_modelGetNbVertices(&scene(), &element(), &count);
        hostVertexCount = std::max(count, 0);
        // The vertices at this moment are the base against which evaluateFrame looks for a
        // deformation.
        hostVertices.assign(static_cast<size_t>(hostVertexCount), SAA_DVector{0, 0, 0, 0});
        newHostVertices.assign(static_cast<size_t>(hostVertexCount), SAA_DVector{0, 0, 0, 0});
        if (hostVertexCount > 0) {
            SAA_modelGetVertices(&scene(), &element(), SAA_VERTEX_LOCAL, 0, hostVertexCount,
                                 hostVertices.data());
        }
    }
    // Together these make the next evaluateFrame build from the new geometry and take over no
    // sample from earlier evaluations.
    reloadGeometry = true;
    restart = true;
    meshValid = true;
    return 0;
}

// The leading :: selects the free function. Without it the name would find this member again and
// the call would never end.
void CMeshObstacle::fillTriangleGrid(TriangleGrid& grid, const CMeshShape& shape,
                                     const CMeshShape* previous) {
    ::fillTriangleGrid(grid, shape, previous);
}

// Reads the vertex count of the loaded geometry, which is why evaluateFrame calls it before
// releaseGeometry.
void CMeshObstacle::fillEdgeGrid(EdgeGrid& grid, const CMeshShape& shape) {
    ::fillEdgeGrid(grid, shape, vertexCount());
}

// Expects the loaded vertices to be in world space already, and returns their box in lo and hi for
// the caller's grids. sampleMatrices[k] must be set beforehand too, since its sign decides whether
// the normals are turned.
void CMeshObstacle::buildWorldSample(int k, CVector3& lo, CVector3& hi) {
    CMeshShape& s = *sampleShapes[k];
    if (!s.buildFromMesh(*this)) {
        s.resize(0);
    }
    keepOrientation(s, sampleMatrices[k].m);
    boundingBox(lo, hi, nullptr);
    Matrix4 identity;
    setIdentity(identity);
    if (vertexCount() > 0) {
        // The corners are world coordinates already, hence the identity in place of the sample's
        // matrix.
        s.initFromCorners(lo, hi, identity);
        s.boundsSet = boundingSphere(s.centre, s.radiusSquared, s.radius, nullptr);
    } else {
        s.valid = false;
        s.boundsSet = false;
    }
    // This shape did not come from buildRigidSample, so its matrix record says nothing about it
    // and must not allow a reuse.
    shapeBuilt_[k] = 0;
}

// Builds sample k of a rigid model from the vertices that prepare loaded. An object at rest passes
// the same matrix each time, and the shape from the earlier evaluation is then kept.
void CMeshObstacle::buildRigidSample(int k) {
    const Matrix4& m = sampleMatrices[k].m;
    if (shapeBuilt_[k] && !reloadGeometry && sameMatrix(shapeMatrices_[k].m, m)) {
        return;  // the same triangles as the last build from this matrix
    }
    CMeshShape& s = *sampleShapes[k];
    // Unlike the deformable path, nothing is loaded again between samples, so the loaded vertices
    // have to serve the next sample too; freeTransformed below ends the use of the transformed
    // ones.
    transformVertices(m, true);
    if (!s.buildFromMesh(*this)) {
        s.resize(0);
    }
    keepOrientation(s, m);
    if (modelVertexCount_ > 0) {
        // The box takes the model's corners and the matrix, so it turns with the model and is not
        // fitted anew to the world axes.
        s.initFromCorners(modelMin_, modelMax_, m);
        s.boundsSet = boundingSphere(s.centre, s.radiusSquared, s.radius, nullptr);
    } else {
        s.valid = false;
        s.boundsSet = false;
    }
    freeTransformed();
    // An affine map keeps a convex body convex, so the answer found once in prepare holds for each
    // sample.
    s.setConvex(modelConvex_);
    copyMatrix(m, shapeMatrices_[k].m);
    shapeBuilt_[k] = 1;
    ++rebuiltShapes;
}

// Builds the shapes and grids for the sub-steps that start at t0. Returns 0 on success and 4 when
// prepare has to run first or a sample's triangle count does not match; meshValid is then false
// and the tests report nothing.
int CMeshObstacle::evaluateFrame(float t0) {
    // The grids and the loaded geometry follow the deformable switch only through prepare.
    if (lastDeformable != deformable ||
        sampleShapes.size() != static_cast<size_t>(storedSubsteps) + 1) {
        meshValid = false;
        return 4;
    }
    VisibilityGuard shown(scene(), element());
    const int n = storedSubsteps;
    rebuiltShapes = 0;
    int first = 0;
    // The first sample of this evaluation is the last one the previous evaluation built.
    const int carried = std::clamp(lastSample, 1, n);
    // The old last sample moves into slot 0, and first = 1 keeps the deforming loop from building
    // it again. With noCarry slot 0 is used as it stands. A rigid model without edge grids skips
    // the swap, since its crossing tests read only the shape at the end of an interval.
    if (!restart) {
        if (deformable) {
            if (!noCarry) {
                swapSamples(0, carried);
                if (edgeGridsOn) {
                    std::swap(edgeGrids[0], edgeGrids[carried]);
                }
            }
            first = 1;
        } else if (edgeGridsOn && !noCarry) {
            swapSamples(0, carried);
        }
    }

    Matrix4 m;
    if (deformable) {
        // Reads the vertices as they are at the end of the last sub-step. They are local
        // coordinates, so a model that merely moves does not count as changed.
        evaluateAt(t0 + static_cast<float>(n) * sampleDuration, m);
        int count = 0;
        SAA_modelGetNbVertices(&scene(), &element(), &count);
        verticesChanged = false;
        if (count != hostVertexCount) {
            hostVertexCount = std::max(count, 0);
            hostVertices.assign(static_cast<size_t>(hostVertexCount), SAA_DVector{0, 0, 0, 0});
            newHostVertices.assign(static_cast<size_t>(hostVertexCount), SAA_DVector{0, 0, 0, 0});
            verticesChanged = true;
        }
        if (hostVertexCount > 0) {
            SAA_modelGetVertices(&scene(), &element(), SAA_VERTEX_LOCAL, 0, hostVertexCount,
                                 newHostVertices.data());
        }
        for (int32_t v = 0; v < hostVertexCount && !verticesChanged; ++v) {
            const SAA_DVector& a = hostVertices[v];
            const SAA_DVector& b = newHostVertices[v];
            // The negated comparisons make a NaN coordinate count as a change. Differences below
            // 0.0001 on all three axes do not.
            if (!(std::fabs(a.x - b.x) < 0.0001) || !(std::fabs(a.y - b.y) < 0.0001) ||
                !(std::fabs(a.z - b.z) < 0.0001)) {
                verticesChanged = true;
            }
        }
        // The newest vertices become the base for the next evaluation. Without a change the old
        // base stays, so slow drift adds up until it passes the threshold.
        if (verticesChanged) {
            std::swap(hostVertices, newHostVertices);
        }
    }

    // Loads the geometry at the time last given to evaluateAt. The count must match because
    // triangle j of one sample is paired with triangle j of the next.
    auto loadSample = [this]() {
        loadGeometry(captureTriangles, false, true, false);
        return triangleIndexCount() / 3 == triangleCount;
    };

    if (deforming()) {
        isStatic = false;
        // Matrices are set for all samples, the carried one included; only the loading and
        // building below is skipped for it.
        for (int k = 0; k <= n; ++k) {
            evaluateAt(t0 + static_cast<float>(k) * sampleDuration, m);
            copyMatrix(m, sampleMatrices[k].m);
            setIdentity(sampleInverses[k].m);
            sampleInvertible[k] = 1;  // the deforming tests carry through triangles
            if (k < first) {
                continue;
            }
            if (!loadSample()) {
                releaseGeometry();
                meshValid = false;
                return 4;
            }
            transformVertices(m, false);
            CVector3 bmin, bmax;
            buildWorldSample(k, bmin, bmax);
            const float cell = sampleShapes[k]->averageTriangleSize();
            // Grid k must cover the triangles at both ends of its sub-step. If the box spans x 0
            // to 1 at sample k - 1 and 0.5 to 1.5 at sample k, the grid spans 0 to 1.5. Slot 0
            // gets no triangle grid, as no interval ends there.
            CVector3 lo = bmin, hi = bmax;
            if (k > 0) {
                lo.set(std::fmin(bmin.x, previousMin.x), std::fmin(bmin.y, previousMin.y),
                       std::fmin(bmin.z, previousMin.z));
                hi.set(std::fmax(bmax.x, previousMax.x), std::fmax(bmax.y, previousMax.y),
                       std::fmax(bmax.z, previousMax.z));
                buildMeshGrid(*sampleTriangleGrids[k], lo, hi, cell,
                              sampleShapes[k]->numTriangles());
                fillTriangleGrid(*sampleTriangleGrids[k], *sampleShapes[k],
                                 sampleShapes[k - 1].get());
            }
            // Stores this sample's own box, not the joined one, or the boxes would grow from
            // sample to sample. The last one also serves the next evaluation, whose loop starts at
            // sample 1.
            previousMin = bmin;
            previousMax = bmax;
            if (edgeGridsOn) {
                buildMeshGrid(*edgeGrids[k], lo, hi, cell);
                fillEdgeGrid(*edgeGrids[k], *sampleShapes[k]);
            }
            releaseGeometry();
        }
        lastSample = n;
    } else {
        Matrix4 m0, m1;
        evaluateAt(t0, m0);
        evaluateAt(t0 + static_cast<float>(n) * sampleDuration, m1);
        // Motion is judged by the matrices at the two ends of the evaluation. At rest, samples 0
        // and 1 are enough for the tests; in motion with n = 4, samples 0 to 4 are set.
        isMoving = !sameMatrix(m0, m1);
        isStatic = !isMoving;
        const int last = isMoving ? n : 1;
        SAA_Vector scale{1, 1, 1};
        CVector3 bmin = previousMin, bmax = previousMax;
        for (int k = 0; k <= last; ++k) {
            evaluateAt(t0 + static_cast<float>(k) * sampleDuration, m);
            setSample(k, m);
            // The shape of sample 0 matters only to sweptTest, which needs edge grids. Without
            // them its matrix is still set, but no triangles are built for it.
            const bool build = k > 0 || (edgeGridsOn && reloadGeometry);
            if (deformable) {
                if (!build) {
                    continue;
                }
                if (!loadSample()) {
                    releaseGeometry();
                    meshValid = false;
                    return 4;
                }
                // The deformable model did not change its form this time, but its grids lie in
                // world space and must follow the motion, so each sample is loaded and built
                // again.
                transformVertices(m, false);
                buildWorldSample(k, bmin, bmax);
                const float cell = sampleShapes[k]->averageTriangleSize();
                if (k > 0) {
                    buildMeshGrid(*sampleTriangleGrids[k], bmin, bmax, cell,
                                  sampleShapes[k]->numTriangles());
                    fillTriangleGrid(*sampleTriangleGrids[k], *sampleShapes[k], nullptr);
                }
                if (edgeGridsOn) {
                    buildMeshGrid(*edgeGrids[k], bmin, bmax, cell);
                    fillEdgeGrid(*edgeGrids[k], *sampleShapes[k]);
                }
                releaseGeometry();
            } else {
                if (k == last) {
                    SAA_modelGetScaling(&scene(), &element(), 1, &scale.x, &scale.y, &scale.z);
                }
                if (build) {
                    buildRigidSample(k);
                }
            }
        }
        if (deformable) {
            // Kept because the next evaluation may find the model deforming and then joins its
            // first box with this one.
            previousMin = bmin;
            previousMax = bmax;
        } else {
            // A world distance in the model's own space, per axis; the magnitude, so that a
            // mirrored model's query box keeps its corners in order.
            const double s[3] = {scale.x, scale.y, scale.z};
            double inv[3];
            for (int a = 0; a < 3; ++a) {
                // A scale of -2 gives 0.5, so a world radius of 0.1 becomes 0.05 in the model. The
                // floor of 1e-8 keeps the quotient finite for a scale of zero.
                inv[a] = 1.0 / std::max(std::fabs(s[a]), 1e-8);
            }
            inverseScale.set(static_cast<float>(inv[0]), static_cast<float>(inv[1]),
                             static_cast<float>(inv[2]));
        }
        lastSample = last;
    }
    // Reached only on success. After an early return the flags stay as they were, and the next
    // evaluation still knows that it has to start anew.
    restart = false;
    reloadGeometry = false;
    noCarry = false;
    evaluated = true;
    return 0;
}

// Finds the nearest crossing with triangles that change between samples i and i + 1. The start
// point is written in triangle j's local coordinates at i and put back at i + 1, which takes out
// the triangle's own motion. If a triangle shifts from z = 0 to z = 1 while the point goes from
// 0.5 to 0.8, the carried start is 1.5; with motionFactor 1 the path from 1.5 to 0.8 meets z = 1
// at t = 0.5 / 0.7, about 0.71.
float CMeshObstacle::deformingCrossing(int i, int32_t& triangle, CVector3& carried,
                                       CVector3& motion) {
    const CMeshShape& e = *sampleShapes[i];
    const CMeshShape& f = *sampleShapes[i + 1];
    relativeMotion = (segmentEnd - segmentStart) * motionFactor;
    CVector3 lo, hi;
    // The query uses the path before carrying, because the carried start differs for each
    // triangle. The grid was filled with the triangles of both samples to match.
    boxOf(segmentStart, segmentStart + relativeMotion, lo, hi);
    const int32_t n = std::min(e.numTriangles(), f.numTriangles());
    candidates_.clear();
    sampleTriangleGrids[i + 1]->queryBox(lo, hi, candidates_, n);
    float best = -1.0f;
    triangle = -1;
    for (int j : candidates_) {
        if (j < 0 || j >= n) {
            continue;
        }
        const CTriangleShape& te = e.triangleAt(j);
        const CTriangleShape& tf = f.triangleAt(j);
        if (!te.isValid() || !tf.isValid()) {
            continue;
        }
        CVector3 local, start;
        te.worldToLocal(local, segmentStart);
        tf.localToWorld(start, local);
        const CVector3 d = (segmentEnd - start) * motionFactor;
        const float t = tf.crossingHit(start, d, oneSided, 0.01f);
        // The nearest crossing wins (ties to the lower index), whatever the grid's order.
        if (t >= 0.0f && (triangle < 0 || t < best || (t == best && j < triangle))) {
            best = t;
            triangle = j;
            carried = start;
            motion = d;
        }
    }
    // Without a hit the result is -1 and triangle is -1 as well; carried and motion are then left
    // as the caller had them.
    return triangle >= 0 ? best : -1.0f;
}

// For a shape that only moves, one carried start fits all triangles. carryPoint must come first,
// because the lines below read carriedStart and relativeMotion.
float CMeshObstacle::rigidCrossing(int i, int32_t& triangle) {
    carryPoint(i);
    const CMeshShape& s = *sampleShapes[i + 1];
    const CVector3 end = carriedStart + relativeMotion;
    if (deformable) {
        return s.segmentHit(carriedStart, relativeMotion, oneSided, triangle,
                            sampleTriangleGrids[i + 1].get(), &carriedStart, &end);
    }
    // The rigid grid lies in the model's own space.
    const CVector3 a = transformPoint(carriedStart, sampleInverses[i + 1].m);
    const CVector3 b = transformPoint(end, sampleInverses[i + 1].m);
    return s.segmentHit(carriedStart, relativeMotion, oneSided, triangle, triangleGrid.get(), &a,
                        &b);
}

// Looks for crossings first and turns to proximity when there is none and beginDetect allowed the
// fallback. beginDetect must run before anything else here, since the segment, the usable radius
// and the last entry of contacts are taken as it leaves them.
bool CMeshObstacle::detect(int flags, const CVector3& position, const CVector3& second,
                           float radius, int sample, ObstacleContacts& contacts) {
    if (!meshValid) {
        return false;
    }
    bool fallBack = false;
    radius = beginDetect(flags, position, second, radius, contacts, fallBack);
    const int i = testInterval(sample);
    if (i < 0) {
        return false;
    }
    const float dt = sampleDuration;
    const bool velocityOk = dt > 0.0f && std::isfinite(dt);

    if (deforming()) {
        contacts.back().moving = 2;
        if (flags & DETECT_CROSSING) {
            const CMeshShape& e = *sampleShapes[i];
            const CMeshShape& f = *sampleShapes[i + 1];
            // Every crossing when asked, nearest first; else only the nearest.
            std::vector<std::pair<float, int32_t>> hits;
            // Repeats the test of deformingCrossing but keeps each hit. The pairs sort by fraction
            // and then by triangle index, so the order does not depend on the grid.
            if (flags & DETECT_ALL_CROSSINGS) {
                relativeMotion = (segmentEnd - segmentStart) * motionFactor;
                CVector3 lo, hi;
                boxOf(segmentStart, segmentStart + relativeMotion, lo, hi);
                const int32_t n = std::min(e.numTriangles(), f.numTriangles());
                candidates_.clear();
                sampleTriangleGrids[i + 1]->queryBox(lo, hi, candidates_, n);
                for (int j : candidates_) {
                    if (j < 0 || j >= n || !e.triangleAt(j).isValid() ||
                        !f.triangleAt(j).isValid()) {
                        continue;
                    }
                    CVector3 local, start;
                    e.triangleAt(j).worldToLocal(local, segmentStart);
                    f.triangleAt(j).localToWorld(start, local);
                    const float t = f.triangleAt(j).crossingHit(
                        start, (segmentEnd - start) * motionFactor, oneSided, 0.01f);
                    if (t >= 0.0f) {
                        hits.emplace_back(t, j);
                    }
                }
                std::sort(hits.begin(), hits.end());
            } else {
                int32_t j = -1;
                CVector3 carried, motion;
                const float t = deformingCrossing(i, j, carried, motion);
                if (t >= 0.0f) {
                    hits.emplace_back(t, j);
                }
            }
            // Copied before the first hit is written, so that further contacts start from the same
            // preset fields and carry nothing over from the hit before.
            const ObstacleContact blank = contacts.back();
            for (size_t h = 0; h < hits.size(); ++h) {
                if (h > 0) {
                    contacts.push_back(blank);
                }
                const float t = hits[h].first;
                const int32_t j = hits[h].second;
                const CTriangleShape& te = e.triangleAt(j);
                const CTriangleShape& tf = f.triangleAt(j);
                CVector3 local;
                // Each triangle carries the start point differently, so start and motion are
                // computed again for this hit before the point and the facing normal use them.
                te.worldToLocal(local, segmentStart);
                tf.localToWorld(carriedStart, local);
                relativeMotion = (segmentEnd - carriedStart) * motionFactor;
                ObstacleContact& c = contacts.back();
                c.surfaceIndex = j;
                c.hitFraction = t;
                c.sample = i;
                c.kind = CONTACT_CROSSING;
                if (flags & DETECT_ORIENT_NORMAL) {
                    c.normal = tf.normal;
                    // The facing normal points against the motion. For a normal of (0, 0, 1) and a
                    // motion of (0, 0, 2) the product is 2, and the result is (0, 0, -1). A
                    // product of zero keeps the normal.
                    c.facingNormal =
                        dot3(c.normal, relativeMotion) > 0 ? -1.0f * c.normal : c.normal;
                }
                if (flags & (DETECT_POINT_VELOCITY | DETECT_POINT)) {
                    c.point = carriedStart + t * relativeMotion;
                    if (flags & DETECT_POINT_VELOCITY) {
                        CVector3 back, q;
                        // Finds where the same spot of the triangle was at sample i. A contact at
                        // z = 1 whose spot was at z = 0, with dt = 0.02, moves at 50 along z. An
                        // unusable sample duration gives zero velocity.
                        tf.worldToLocal(back, c.point);
                        te.localToWorld(q, back);
                        c.surfaceVelocity = velocityOk ? (c.point - q) / dt : CVector3(0, 0, 0);
                    }
                }
            }
            if (!hits.empty()) {
                return true;
            }
        }
        return fallBack ? proximity(radius, contacts) : false;
    }

    int32_t j = -1;
    // If no crossing was asked for, -1 leads straight to the proximity fallback.
    const float t = (flags & DETECT_CROSSING) ? rigidCrossing(i, j) : -1.0f;
    if (t < 0.0f) {
        return fallBack ? proximity(radius, contacts) : false;
    }
    const CTriangleShape& tri = sampleShapes[i + 1]->triangleAt(j);
    ObstacleContact& c = contacts.back();
    c.surfaceIndex = j;
    c.hitFraction = t;
    c.sample = i;
    c.kind = CONTACT_CROSSING;
    if (flags & DETECT_ORIENT_NORMAL) {
        c.normal = tri.normal;
        c.facingNormal = dot3(c.normal, relativeMotion) > 0 ? -1.0f * c.normal : c.normal;
    }
    if (flags & (DETECT_POINT_VELOCITY | DETECT_POINT)) {
        c.point = carriedStart + t * relativeMotion;
        if (flags & DETECT_POINT_VELOCITY) {
            c.surfaceVelocity = pointVelocity(c.point, i);
        }
    }
    return true;
}

// Looks for the nearest triangle around the end of the segment, in the shape of sample 1 whatever
// interval was asked for, and fills the last contact. That contact is changed only when a triangle
// is accepted.
bool CMeshObstacle::proximity(float radius, ObstacleContacts& contacts) {
    if (contacts.empty() || sampleShapes.size() < 2) {
        return false;
    }
    ObstacleContact& c = contacts.back();
    // Slightly under the radius, so a triangle right at the limit is not taken: a radius of 2
    // accepts distances up to 1.99998.
    const float limit = 0.99999f * radius;
    const bool wantNormal = (detectFlags & DETECT_ORIENT_NORMAL) != 0;
    const CMeshShape& s = *sampleShapes[1];
    // A rigid model's grid can be reached only through the inverse matrix of sample 1.
    if (!deformable && !sampleInvertible[1]) {
        return false;
    }
    int32_t j = -1;
    CVector3 point = c.point, normal = c.normal;
    float d;
    if (deformable) {
        d = s.nearestTriangleHit(segmentEnd, point, normal, j, radius, wantNormal,
                                 sampleTriangleGrids[1].get(), nullptr, 1, 1, 1);
    } else {
        // The grid lies in model space, so the point needs the inverse matrix and the radius a
        // factor for each axis. The deformable call above passes no matrix and factors of 1, its
        // grid being in world space.
        d = s.nearestTriangleHit(segmentEnd, point, normal, j, radius, wantNormal,
                                 triangleGrid.get(), &sampleInverses[1].m, inverseScale.x,
                                 inverseScale.y, inverseScale.z);
    }
    if (limit < d || j < 0) {
        return false;
    }
    c.point = point;
    if (wantNormal) {
        c.normal = normal;
        // Points from the surface to the tested point, whereas a crossing's facing normal is
        // chosen by the direction of motion.
        c.facingNormal = unitOr(segmentEnd - c.point);
    }
    c.distance = d;
    c.surfaceIndex = j;
    c.sample = 0;
    c.kind = CONTACT_PROXIMITY;
    if (detectFlags & DETECT_POINT_VELOCITY) {
        const float dt = sampleDuration;
        if (deforming()) {
            CVector3 local, q;
            s.triangleAt(j).worldToLocal(local, c.point);
            sampleShapes[0]->triangleAt(j).localToWorld(q, local);
            c.surfaceVelocity =
                dt > 0.0f && std::isfinite(dt) ? (c.point - q) / dt : CVector3(0, 0, 0);
        } else {
            c.surfaceVelocity = pointVelocity(c.point, 0);
        }
    }
    return true;
}

// Changes the velocity for the nearest crossing in the interval and returns true; with no crossing
// it returns false before any reflection. Unlike detect it has no proximity fallback.
bool CMeshObstacle::collide(int sample, const CVector3& position, CVector3& velocity,
                            float frictionScale, float bounceScale) {
    if (!meshValid) {
        return false;
    }
    float ft = 0.0f, fn = 0.0f;
    beginCollide(position, velocity, frictionScale, bounceScale, ft, fn);
    const int i = testInterval(sample);
    if (i < 0) {
        return false;
    }
    int32_t j = -1;
    if (deforming()) {
        CVector3 carried, motion;
        if (deformingCrossing(i, j, carried, motion) < 0.0f) {
            return false;
        }
        // deformingCrossing returns the carried start and motion as outputs. They are stored in
        // the members first because carryVelocity takes no arguments.
        carriedStart = carried;
        relativeMotion = motion;
        responseNormal = sampleShapes[i + 1]->triangleAt(j).normal;
        surfaceVelocity = carryVelocity();
        reflectVelocityMoving(velocity, ft, fn);
        return true;
    }
    if (rigidCrossing(i, j) < 0.0f) {
        return false;
    }
    responseNormal = sampleShapes[i + 1]->triangleAt(j).normal;
    // A model at rest takes the simpler reflection, for which no surface velocity is set.
    if (isMoving) {
        surfaceVelocity = carryVelocity();
        reflectVelocityMoving(velocity, ft, fn);
    } else {
        reflectVelocity(velocity, ft, fn);
    }
    return true;
}

// A changed deformable switch does not reach the grids here. Until prepare has run, evaluateFrame
// sees that it differs from lastDeformable and returns 4.
void CMeshObstacle::setParameters(float newFriction, float newBounce, float newThickness,
                                  bool newDeformable, bool newOneSided, float obstacleValue) {
    CObstacle::setParameters(newFriction, newBounce, newThickness, newDeformable, newOneSided,
                             obstacleValue);
    captureTriangles = true;
}

// Coordinates are relative to triangle item at the end of the interval: sample 0 reads shape 1,
// and with 5 shapes the samples 0 to 3 are accepted. An index out of range returns false and
// leaves world untouched.
bool CMeshObstacle::surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int item) {
    if (sample < 0 || sample + 1 >= static_cast<int>(sampleShapes.size())) {
        return false;
    }
    const CMeshShape& s = *sampleShapes[sample + 1];
    if (item < 0 || item >= s.numTriangles()) {
        return false;
    }
    s.triangleAt(item).localToWorld(world, surface);
    return true;
}

// Inverse of surfaceToWorld with the same shape and the same range checks, so a point stored with
// a triangle can be found again at another sample.
bool CMeshObstacle::worldToSurface(CVector3& surface, const CVector3& world, int sample, int item) {
    if (sample < 0 || sample + 1 >= static_cast<int>(sampleShapes.size())) {
        return false;
    }
    const CMeshShape& s = *sampleShapes[sample + 1];
    if (item < 0 || item >= s.numTriangles()) {
        return false;
    }
    s.triangleAt(item).worldToLocal(surface, world);
    return true;
}

// The pointer stays the obstacle's own. It should not be kept across prepare or evaluateFrame,
// which may replace or exchange the shapes. A mesh without vertices gives null, as its shape is
// marked invalid.
const CBoxShape* CMeshObstacle::currentShape() const {
    if (!evaluated || lastSample < 0 || lastSample >= static_cast<int>(sampleShapes.size())) {
        return nullptr;
    }
    const CMeshShape& s = *sampleShapes[lastSample];
    return s.valid ? static_cast<const CBoxShape*>(&s) : nullptr;
}

// Tests a segment that goes from a0, a1 at sample 0 to b0, b1 at sample 1 against the mesh edges.
// It collects the edges near both positions, picks one that changed sides or else the nearest
// within reach, and derives velocity and normal from it. Once an edge is chosen, b1 is overwritten
// with that edge's direction, even if the final answer is false.
bool CMeshObstacle::sweptTest(const double a0[3], const double a1[3], const CVector3& b0,
                              CVector3& b1, float& frictionOut, CVector3& normalOut,
                              CVector3& velocityOut, float radius) {
    // The test works on the edge grid; without one (no simulation builds it) nothing is found.
    if (!edgeGridsOn || edgeGrids.empty() || !meshValid || !evaluated || sampleShapes.size() < 2) {
        return false;
    }
    const CMeshShape& s0 = *sampleShapes[0];
    const CMeshShape& s1 = *sampleShapes[1];
    const float r = radius * 1.0001f;
    float nearDist = r, best = 1e34f;
    bool found = false, crossed = false;
    int nearEdge = -1, nearTie = -1, crossEdge = -1, crossTie = -1;
    CVector3 nearPoint(0, 0, 0), crossPoint(0, 0, 0);

    // Reach: the end position must come near the bounds of sample 1.
    if (!s1.hasBounds()) {
        return false;
    }
    const float len = (b0 - b1).length();
    // A segment that touches a box edge with its middle at 45 degrees has each end len / (2 *
    // sqrt(2)) beyond a face. With len = 2 and r = 0.1 the margin is about 0.81.
    const float boxMargin = len / (2.0f * std::sqrt(2.0f)) + r;
    if (!s1.isInside(b0, boxMargin) && !s1.isInside(b1, boxMargin)) {
        return false;
    }
    // If one end touches the sphere and the segment runs along the tangent, the other end is
    // sqrt(len^2 + radius^2) from the centre. For radius 3 and len 4 that is 5, so the margin is 2
    // plus r.
    const float sphereMargin = std::sqrt(len * len + s1.radiusSquared) - s1.radius + r;
    if (!s1.containsWithMargin(b0, sphereMargin) && !s1.containsWithMargin(b1, sphereMargin)) {
        return false;
    }
    frictionOut = friction;

    const CVector3 fa0(static_cast<float>(a0[0]), static_cast<float>(a0[1]),
                       static_cast<float>(a0[2]));
    const CVector3 fa1(static_cast<float>(a1[0]), static_cast<float>(a1[1]),
                       static_cast<float>(a1[2]));
    // Subtracted in double before narrowing, so a short segment far from the origin keeps its
    // direction.
    CVector3 dA(static_cast<float>(a1[0] - a0[0]), static_cast<float>(a1[1] - a0[1]),
                static_cast<float>(a1[2] - a0[2]));
    dA.normalize(1e-8f);
    CVector3 dB = b1 - b0;
    dB.normalize(1e-8f);
    EdgeGrid& grid = *edgeGrids[0];
    auto listEdges = [&](const CVector3& p, const CVector3& q, int sample,
                         std::vector<MeshEdge>& out) {
        CVector3 lo, hi;
        boxOf(p, q, lo, hi);
        lo = lo - CVector3(radius, radius, radius);
        hi = hi + CVector3(radius, radius, radius);
        if (!deformable) {
            // The edge grid lies in the model's own space.
            CVector3 l = transformPoint(lo, sampleInverses[sample].m);
            CVector3 h = transformPoint(hi, sampleInverses[sample].m);
            boxOf(l, h, lo, hi);
        }
        s1.crossingEdges(out, grid, lo, hi);
    };
    listEdges(fa0, fa1, 0, startEdges_);
    listEdges(b0, b1, 1, endEdges_);

    // An edge id is three times the triangle plus the corner it starts from: edge 7 belongs to
    // triangle 2 and runs from corner 1 to corner 2. Ids that do not exist in both shapes are
    // skipped below.
    const int32_t edgeCount = 3 * std::min(s0.numTriangles(), s1.numTriangles());
    // The table only grows and is not cleared here; the test relies on the states having been
    // reset at the end of the previous one.
    if (edgeStates_.size() < static_cast<size_t>(edgeCount)) {
        edgeStates_.resize(static_cast<size_t>(edgeCount));
    }
    // With no edges listed, lowest stays above highest and the scan below does not run.
    int lowest = 1000000000, highest = -1;
    for (size_t k = 0; k < startEdges_.size(); ++k) {
        const int e = startEdges_[k].edgeId;
        if (e >= edgeCount) {
            continue;
        }
        edgeStates_[e].state = 1;
        edgeStates_[e].startPos = static_cast<int32_t>(k);
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
    }
    for (size_t k = 0; k < endEdges_.size(); ++k) {
        const int e = endEdges_[k].edgeId;
        if (e >= edgeCount) {
            continue;
        }
        // State 1 means listed at the start, 2 at the end and 3 at both. This needs each id at
        // most once in endEdges_: adding 2 twice would clear the bit again.
        edgeStates_[e].state = static_cast<uint8_t>(edgeStates_[e].state + 2);
        edgeStates_[e].endPos = static_cast<int32_t>(k);
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
    }

    // Going through the ids in ascending order makes the choice between equal distances
    // independent of the grid's order.
    for (int e = lowest; e <= highest; ++e) {
        const uint8_t state = edgeStates_[e].state;
        if (state == 0) {
            continue;
        }
        const int t = e / 3, c = e % 3;
        bool okA = false, okB = false;
        CVector3 diffA, pairA[2], diffB, pairB[2];
        float sA = 0.0f;
        if (state & 1) {
            const CTriangleShape& tri = s0.triangleAt(t);
            if (tri.isValid()) {
                CVector3 corners[3];
                tri.cornerPoints(corners);
                const CVector3 p = corners[c], pEnd = corners[(c + 1) % 3];
                okA = closestPointsOfSegments(dA, unitOr(pEnd - p), a0, p, a1, pEnd, diffA, pairA);
            }
        }
        if (state & 2) {
            const CTriangleShape& tri = s1.triangleAt(t);
            if (tri.isValid()) {
                CVector3 corners[3];
                tri.cornerPoints(corners);
                const CVector3 p = corners[c], pEnd = corners[(c + 1) % 3];
                okB = closestPointsOfSegments(dB, unitOr(pEnd - p), b0, p, b1, pEnd, diffB, pairB);
            }
        }
        CVector3 nA(0, 0, 0);
        if (okA) {
            sA = diffA.length();
            nA = unitOr(pairA[0] - pairA[1]);
            // Distances within 0.01 percent of the best count as a tie. With nearDist = 1, an edge
            // at 0.9 replaces the best, one at 1.00005 is noted as the tie and one at 1.0002 is
            // ignored. A tie matters later, when the normal needs a second triangle.
            if (nearDist * 1.0001f > sA) {
                if (std::fabs(sA - nearDist) < nearDist * 0.0001f) {
                    nearTie = e;
                } else {
                    found = true;
                    nearEdge = e;
                    nearTie = -1;
                    nearPoint = pairA[1];
                }
                nearDist = sA;
            }
        }
        // A change of sides can be judged only for an edge measured at both samples. Among such
        // edges the distance at sample 0 decides, and it is not limited by the radius, as best
        // starts at 1e34.
        if (okA && okB) {
            const CVector3 nB = unitOr(pairB[0] - pairB[1]);
            // The edge lay on opposite sides of the segment at the two samples.
            if (dot3(nA, nB) < 0.0f && best * 1.0001f > sA) {
                if (std::fabs(sA - best) < best * 0.0001f) {
                    crossTie = e;
                } else {
                    crossed = true;
                    crossEdge = e;
                    crossTie = -1;
                    crossPoint = pairA[1];
                }
                best = sA;
            }
        }
    }

    // Choice, then the table is left clean for the next test.
    int chosen = -1, tie = -1;
    CVector3 point(0, 0, 0);
    // An edge that changed sides takes precedence over a nearer one that did not.
    if (crossed) {
        chosen = crossEdge;
        tie = crossTie;
        point = crossPoint;
    } else if (found) {
        chosen = nearEdge;
        tie = nearTie;
        point = nearPoint;
    }
    uint8_t chosenState = 0;
    int32_t startPos = 0, endPos = 0;
    if (chosen >= 0) {
        // Copied now, because the loops below reset the state.
        chosenState = edgeStates_[chosen].state;
        startPos = edgeStates_[chosen].startPos;
        endPos = edgeStates_[chosen].endPos;
    }
    // Resets only the entries this test has touched, which is cheaper than clearing the table for
    // a large mesh.
    for (const MeshEdge& edge : startEdges_) {
        if (edge.edgeId < edgeCount) {
            edgeStates_[edge.edgeId].state = 0;
        }
    }
    for (const MeshEdge& edge : endEdges_) {
        if (edge.edgeId < edgeCount) {
            edgeStates_[edge.edgeId].state = 0;
        }
    }
    if (chosen < 0) {
        return false;
    }
    const int t = chosen / 3, c = chosen % 3;
    const float dt = sampleDuration;
    const bool durationOk = dt > 0.0f && std::isfinite(dt);

    // Velocity of the surface at the chosen point.
    velocityOut = CVector3(0, 0, 0);
    if (deformable) {
        CVector3 local, q;
        // The point lies on the edge at sample 0, so it is carried forward through its triangle
        // and the velocity is q - point. In detect the contact lies at the later sample and the
        // difference is reversed.
        s0.triangleAt(t).worldToLocal(local, point);
        s1.triangleAt(t).localToWorld(q, local);
        if (durationOk) {
            velocityOut = (q - point) / dt;
        }
    } else if (isMoving && durationOk) {
        // A rigid model needs no triangle for this: out of world space with the inverse of sample
        // 0, back with the matrix of sample 1.
        const CVector3 q =
            transformPoint(transformPoint(point, sampleInverses[0].m), sampleMatrices[1].m);
        velocityOut = (q - point) / dt;
    }

    // Normal: the mean of the two triangles that share the edge.
    const bool fromStart = chosenState == 1;
    const CMeshShape& shape = fromStart ? s0 : s1;
    int32_t w = fromStart ? startEdges_[startPos].twin : endEdges_[endPos].twin;
    const CTriangleShape& tri = shape.triangleAt(t);
    normalOut = tri.normal;
    CVector3 corners[3];
    tri.cornerPoints(corners);
    CVector3 edgeDir = corners[c] - corners[(c + 1) % 3];
    const float edgeLen = edgeDir.length();
    // An edge shorter than this is not divided by its length, which avoids a division by zero.
    if (edgeLen > 1e-7f) {
        edgeDir = edgeDir / edgeLen;
    }
    // Without a positive twin, the edge that tied for distance supplies the second triangle. If
    // there is none either, the normal of the edge's own triangle stands.
    if (w <= 0) {
        w = tie;
    }
    if (w >= 0 && w / 3 < shape.numTriangles()) {
        // The sum is normalized: (0, 0, 1) and (1, 0, 0) give about (0.707, 0, 0.707).
        normalOut = unitOr(normalOut + shape.triangleAt(w / 3).normal);
    }

    // A change of sides is accepted at once, without asking which way the segment moves.
    if (crossed) {
        b1 = edgeDir;
        return true;
    }
    // An edge near the segment holds it only while the segment does not move away from it.
    CVector3 v(0, 0, 0);
    if (durationOk) {
        // Velocity of the segment's middle: if both ends move by 0.1 in dt = 0.02, this is 0.2 / 2
        // / 0.02 = 5. It must be computed before b1 is overwritten below.
        v = ((b0 + b1) - (fa0 + fa1)) / 2.0f / dt;
    }
    const CVector3 u = unitOr(v - velocityOut);
    b1 = edgeDir;
    // Compares the direction of the relative motion with the normal. Motion along the surface or
    // into it keeps the contact, and so does a separating part below 0.01.
    return !(dot3(u, normalOut) >= 0.01f);
}
