/*
 * Samples birth positions on unit shapes and hands each particle to the engine's shared steps. The
 * entry point picks one emitter function from the source's shape and mode. The fixed points go
 * straight to emitFromPoints, while the sampled shapes loop over beginSampled, an axis,
 * coneVelocity, a local point q and finishLocal. Edges, faces, circle segments and sphere cells
 * are picked by weight from a cumulative table. Random draws advance the generator state held by
 * the source, so the number and order of draws decide the particles that follow.
 */
#include "particles/zr_emitter_shapes.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/zr_random.h"
#include "saa.h"

namespace {

// Least weight of an edge or face. It keeps a collapsed part's weight above zero, because pickPart
// divides by it.
constexpr float kPartFloor = 1e-4f;
constexpr double kScaleFloor = 1e-4;
// Angle step of the circle's segments and of the sphere's cells: pi / 60.
constexpr float kStep = 0.05235988f;
// With steps of pi / 60, 120 segments or azimuth cells make a full turn of 2 pi, and 60 polar
// cells run from pole to pole, pi. Changing kStep means changing these three counts with it.
constexpr int kCircleSegments = 120;
constexpr int kSphereAzimuthCells = 120;
constexpr int kSpherePolarCells = 60;

const CVector3 kUnitY(0, 1, 0);

// The unit shapes span -1 to 1 on their axes, so a side is 2 long before the emitter's matrix is
// applied. Line, square and circle lie in the plane y = 0.
const CVector3 kPointPoints[1] = {{0, 0, 0}};
const CVector3 kLinePoints[2] = {{-1, 0, 0}, {1, 0, 0}};
const CVector3 kSquareCorners[4] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
const CVector3 kCirclePoints[4] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
const CVector3 kCubeCorners[8] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                  {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
const CVector3 kSpherePoints[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                   {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};

const int kSquareEdges[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
// The order of these edges is shared with kCubeEdgeNormals: the part index picked for an edge is
// also the index of its normal.
const int kCubeEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Edge normals in units of k = sqrt(2) / 2.
const float kCubeEdgeNormals[12][3] = {{0, -1, -1}, {1, -1, 0}, {0, -1, 1}, {-1, -1, 0},
                                       {0, 1, -1},  {1, 1, 0},  {0, 1, 1},  {-1, 1, 0},
                                       {-1, 0, -1}, {1, 0, -1}, {1, 0, 1},  {-1, 0, 1}};
// Faces as corner A and its neighbours B and C.
const int kCubeFaces[6][3] = {{0, 1, 3}, {4, 7, 5}, {0, 4, 1}, {3, 2, 7}, {4, 0, 7}, {5, 6, 1}};
// Outward normals, in the order of kCubeFaces, since one face index selects from both tables.
const CVector3 kCubeFaceNormals[6] = {{0, -1, 0}, {0, 1, 0},  {0, 0, -1},
                                      {0, 0, 1},  {-1, 0, 0}, {1, 0, 0}};

float halfSqrt2() {
    return static_cast<float>(std::sqrt(2.0)) / 2.0f;
}
float thirdSqrt3() {
    return static_cast<float>(std::sqrt(3.0)) / 3.0f;
}

// Maps a draw from 0..1 onto 1..-1: 0 gives 1, 0.25 gives 0.5 and 1 gives -1.
float symmetric(EmissionFrame& e) {
    return 1.0f - 2.0f * ran0(e.state());
}

// The emitter's world scaling, each factor positive and at least 1e-4.
void emitterScaling(EmissionFrame& e, float& sx, float& sy, float& sz) {
    // Starting at 1 leaves the unit scaling in place if the call writes nothing.
    sx = sy = sz = 1.0f;
    const SAA_Elem emitter = e.source->emitterElement();
    SAA_modelGetScaling(e.scene, &emitter, SAA_GLOBAL, &sx, &sy, &sz);
    for (float* s : {&sx, &sy, &sz}) {
        *s = std::fabs(*s);
        // The negated comparison also catches NaN, which would pass a plain "less than" test. The
        // weight formulas divide by terms built from these factors, so none may be zero.
        if (!(static_cast<double>(*s) > kScaleFloor)) {
            *s = kPartFloor;
        }
    }
}

// The cumulative table of the weights (n weights, n + 1 entries).
std::vector<float> cumulative(const std::vector<float>& weights) {
    std::vector<float> c(weights.size() + 1, 0.0f);
    // Entry i is the sum of the weights before part i, and the last entry is the total: weights 2,
    // 1, 1 give 0, 2, 3, 4.
    for (size_t i = 0; i < weights.size(); ++i) {
        c[i + 1] = c[i] + weights[i];
    }
    return c;
}

// Edge lengths of the corners placed at t0, a vanishing edge weighing 1e-4.
std::vector<float> edgeWeights(const EmissionFrame& e, const CVector3* corners,
                               const int (*edges)[2], int n) {
    std::vector<float> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Lengths are measured in the world, so a stretched edge gets more particles. A square
        // scaled by 3 along x has edges 6, 2, 6, 2, and its first edge receives 6 of every 16
        // particles on average.
        const float length =
            (place(corners[edges[i][0]], e.m0) - place(corners[edges[i][1]], e.m0)).length();
        w[i] = length > kPartFloor ? length : kPartFloor;
    }
    return w;
}

// Picks a part in proportion to its weight: the part and the fraction h along it.
int pickPart(EmissionFrame& e, const std::vector<float>& w, const std::vector<float>& c, float& h) {
    // One draw yields both the part and the place along it. With the table 0, 2, 3, 4 a draw of
    // 0.625 gives x = 2.5, which lies in part 1, and h = (2.5 - 2) / 1 = 0.5.
    const float x = ran0(e.state()) * c.back();
    const int part = findCumulativeIndex(x, c.data(), static_cast<int>(c.size()));
    h = (x - c[part]) / w[part];
    return part;
}

// Places the local point with the matrices of both ends of the frame, so that finishSampled knows
// the path the point travelled during the frame.
void finishLocal(EmissionFrame& e, const SampledBirth& b, const CVector3& q, const CVector3& v,
                 const CVector3& axis) {
    finishSampled(e, b, place(q, e.m0), place(q, e.m1), v, axis);
}

// ---- Mode 0: the shape's fixed points ----

void emitShapePoints(EmissionFrame& e) {
    switch (e.source->shape()) {
        case SHAPE_POINT:
            emitFromPoints(e, 1, kPointPoints, nullptr, nullptr);
            break;
        case SHAPE_LINE:
            emitFromPoints(e, 2, kLinePoints, nullptr, nullptr);
            break;
        case SHAPE_SQUARE:
            emitFromPoints(e, 4, kSquareCorners, nullptr, nullptr);
            break;
        case SHAPE_CIRCLE:
            emitFromPoints(e, 4, kCirclePoints, nullptr, nullptr);
            break;
        case SHAPE_CUBE:
            if (e.subModeNormal()) {
                // A corner such as (1, 1, 1) is sqrt(3) long, so multiplying by sqrt(3) / 3 makes
                // the axis a unit vector.
                const float k3 = thirdSqrt3();
                CVector3 axes0[8], axes1[8];
                for (int i = 0; i < 8; ++i) {
                    // Axes use the rotation matrices rather than m0 and m1, so the emitter's
                    // scaling and translation do not bend or lengthen them.
                    axes0[i] = place(kCubeCorners[i] * k3, e.r0);
                    axes1[i] = place(kCubeCorners[i] * k3, e.r1);
                }
                emitFromPoints(e, 8, kCubeCorners, axes0, axes1);
            } else {
                emitFromPoints(e, 8, kCubeCorners, nullptr, nullptr);
            }
            break;
        case SHAPE_SPHERE:
            if (e.subModeNormal()) {
                CVector3 axes0[6], axes1[6];
                for (int i = 0; i < 6; ++i) {
                    axes0[i] = place(kSpherePoints[i], e.r0);
                    axes1[i] = place(kSpherePoints[i], e.r1);
                }
                emitFromPoints(e, 6, kSpherePoints, axes0, axes1);
            } else {
                emitFromPoints(e, 6, kSpherePoints, nullptr, nullptr);
            }
            break;
        default:
            break;
    }
}

// ---- Line, square, circle ----

void emitLineSegment(EmissionFrame& e) {
    // Room is tested before beginSampled, so no random draws are spent on a particle that has no
    // blank to go into. The other sampling loops do the same.
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        // The last argument is the fallback for axes that cancel out: with a0 = (0, 1, 0), a1 =
        // (0, -1, 0) and f = 0.5 the blend is zero, and a1 is used.
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        const float x = symmetric(e);
        finishLocal(e, b, CVector3(x, 0, 0), v, axis);
    }
}

void emitSquareEdges(EmissionFrame& e) {
    // Weights and table are built once per call from the placement at t0; a change of scaling
    // within the frame does not alter them.
    const std::vector<float> w = edgeWeights(e, kSquareCorners, kSquareEdges, 4);
    const std::vector<float> c = cumulative(w);
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        float h = 0.0f;
        const int edge = pickPart(e, w, c, h);
        const CVector3& a = kSquareCorners[kSquareEdges[edge][0]];
        const CVector3& bb = kSquareCorners[kSquareEdges[edge][1]];
        finishLocal(e, b, a + (bb - a) * h, v, axis);
    }
}

void emitSquareSurface(EmissionFrame& e) {
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        // Each coordinate is drawn in its own statement because C++ does not fix the order in
        // which function arguments are evaluated; drawing inside the constructor call could swap x
        // and z.
        const float z = symmetric(e);
        const float x = symmetric(e);
        finishLocal(e, b, CVector3(x, 0, z), v, axis);
    }
}

void emitCircumference(EmissionFrame& e) {
    float sx, sy, sz;
    emitterScaling(e, sx, sy, sz);
    std::vector<float> w(kCircleSegments);
    for (int i = 0; i < kCircleSegments; ++i) {
        // Only sx and sz matter, as the circle has no extent along y.
        w[i] = circleSegmentWeight(i, sx, sz);
    }
    const std::vector<float> c = cumulative(w);
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        float h = 0.0f;
        const int i = pickPart(e, w, c, h);
        // The fraction h spreads points within the segment: i = 30 with h = 0 gives pi / 2, the
        // local point (0, 0, 1).
        const float theta = (static_cast<float>(i) + h) * kStep;
        finishLocal(e, b, CVector3(std::cos(theta), 0, std::sin(theta)), v, axis);
    }
}

void emitDisc(EmissionFrame& e) {
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        // Points are drawn in the square until one falls in the unit disc, which keeps the density
        // even without any trigonometry. Starting d at 2 forces the first pass. About pi / 4 of
        // the tries succeed, so the number of draws per particle varies.
        float x = 0.0f, z = 0.0f, d = 2.0f;
        while (d > 1.0f) {
            z = symmetric(e);
            x = symmetric(e);
            d = x * x + z * z;
        }
        finishLocal(e, b, CVector3(x, 0, z), v, axis);
    }
}

// ---- Cube ----

void emitCubeEdges(EmissionFrame& e) {
    const std::vector<float> w = edgeWeights(e, kCubeCorners, kCubeEdges, 12);
    const std::vector<float> c = cumulative(w);
    const float k2 = halfSqrt2();
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        float h = 0.0f;
        // The edge is picked before the velocity, unlike on the square, because in the normal
        // sub-mode the axis depends on the edge.
        const int edge = pickPart(e, w, c, h);
        CVector3 axis;
        if (e.subModeNormal()) {
            const float* n = kCubeEdgeNormals[edge];
            // Each edge normal has two components of size 1, so its length is sqrt(2), and k2
            // brings it to 1.
            const CVector3 normal(n[0] * k2, n[1] * k2, n[2] * k2);
            axis = blendAxis(b.f, place(normal, e.r0), place(normal, e.r1), e.a1);
        } else {
            axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        }
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        const CVector3& a = kCubeCorners[kCubeEdges[edge][0]];
        const CVector3& bb = kCubeCorners[kCubeEdges[edge][1]];
        finishLocal(e, b, a + (bb - a) * h, v, axis);
    }
}

void emitCubeFaces(EmissionFrame& e) {
    std::vector<float> w(6);
    for (int j = 0; j < 6; ++j) {
        const CVector3 a = place(kCubeCorners[kCubeFaces[j][0]], e.m0);
        const CVector3 bb = place(kCubeCorners[kCubeFaces[j][1]], e.m0);
        const CVector3 cc = place(kCubeCorners[kCubeFaces[j][2]], e.m0);
        // The cross product of two sides gives the area of the whole parallelogram, not of a
        // triangle: an unscaled face weighs 2 * 2 = 4.
        const float area = (bb - a).cross(cc - a).length();
        w[j] = area > kPartFloor ? area : kPartFloor;
    }
    const std::vector<float> c = cumulative(w);
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        // Only the face index is used from this pick; h is needed just to satisfy pickPart, and
        // the place on the face takes two draws of its own.
        float h = 0.0f;
        const int j = pickPart(e, w, c, h);
        CVector3 axis;
        if (e.subModeNormal()) {
            // The face normal at t1 doubles as the fallback, so a blend that cancels out still
            // leaves along the face's own normal rather than the source axis.
            const CVector3 n1 = place(kCubeFaceNormals[j], e.r1);
            axis = blendAxis(b.f, place(kCubeFaceNormals[j], e.r0), n1, n1);
        } else {
            axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        }
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        const float s = ran0(e.state());
        const float t = ran0(e.state());
        const CVector3& a = kCubeCorners[kCubeFaces[j][0]];
        const CVector3& bb = kCubeCorners[kCubeFaces[j][1]];
        const CVector3& cc = kCubeCorners[kCubeFaces[j][2]];
        // This equals A + s (B - A) + t (C - A), so s + t may exceed 1 and the full face is
        // covered. On face 0, s = t = 1 gives (1, -1, 1), the corner opposite A.
        finishLocal(e, b, (1.0f - s - t) * a + s * bb + t * cc, v, axis);
    }
}

void emitCubeVolume(EmissionFrame& e) {
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const CVector3 axis = blendAxis(b.f, e.a0, e.a1, e.a1);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        const float z = symmetric(e);
        const float y = symmetric(e);
        const float x = symmetric(e);
        finishLocal(e, b, CVector3(x, y, z), v, axis);
    }
}

// ---- Sphere ----

// Normal direction: from the emitter's origin to the point at t0.
CVector3 sphereAxis(EmissionFrame& e, float f, const CVector3& q) {
    if (e.subModeNormal()) {
        // Subtracting the placed origin removes the translation and leaves the radial direction.
        // It includes the emitter's scaling, and f plays no part in this branch.
        const CVector3 c0 = place(CVector3(0, 0, 0), e.m0);
        // A ball point within 1e-4 of the centre in world units has no usable direction and takes
        // the x axis.
        return unitOr(place(q, e.m0) - c0, CVector3(1, 0, 0));
    }
    return blendAxis(f, e.a0, e.a1, e.a1);
}

void emitSphereSurface(EmissionFrame& e) {
    float sx, sy, sz;
    emitterScaling(e, sx, sy, sz);
    CSparkSource::SphereTable& table = e.source->sphereTable;
    const float scaling[3] = {sx, sy, sz}, built[3] = {table.sx, table.sy, table.sz};
    // The table is kept on the source and rebuilt only when the scaling changes, which saves
    // computing 7200 weights per call. Comparing bytes is exact here because emitterScaling
    // returns neither NaN nor negative zero.
    if (!table.built || std::memcmp(scaling, built, sizeof scaling) != 0) {
        std::vector<float> w(kSphereAzimuthCells * kSpherePolarCells);
        for (int i = 0; i < kSphereAzimuthCells; ++i) {
            for (int j = 0; j < kSpherePolarCells; ++j) {
                // Cells are stored azimuth by azimuth, 60 polar cells each. The split of the cell
                // index below relies on this layout.
                w[kSpherePolarCells * i + j] = sphereCellWeight(i, j, sx, sy, sz);
            }
        }
        const std::vector<float> c = cumulative(w);
        table.cells.build(c.data(), static_cast<int>(c.size()));
        table.sx = sx;
        table.sy = sy;
        table.sz = sz;
        table.built = true;
    }
    const float total = table.cells.table().back();
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        const float x = ran0(e.state()) * total;
        const int cell = table.cells.find(x);
        // Undoes the flat index: cell 125 gives i = 2 and j = 125 - 120 = 5.
        const int i = cell / kSpherePolarCells;
        const int j = cell - kSpherePolarCells * i;
        // Two further draws scatter the point inside its cell. Azimuth is drawn before polar
        // angle.
        const float theta = (static_cast<float>(i) + ran0(e.state())) * kStep;
        const float phi = (static_cast<float>(j) + ran0(e.state())) * kStep;
        const CVector3 q(std::sin(phi) * std::cos(theta), std::cos(phi),
                         std::sin(phi) * std::sin(theta));
        // The axis can depend on the point, so q must be known before the velocity is drawn;
        // emitBall follows the same order.
        const CVector3 axis = sphereAxis(e, b.f, q);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        finishLocal(e, b, q, v, axis);
    }
}

void emitBall(EmissionFrame& e) {
    for (int k = 0; k < e.count && e.roomLeft(); ++k) {
        const SampledBirth b = beginSampled(e);
        // Rejection as for the disc, but from the cube: about pi / 6 of the tries succeed, so
        // roughly two rounds of three draws are needed per particle.
        float x = 0.0f, y = 0.0f, z = 0.0f, d = 2.0f;
        while (d > 1.0f) {
            z = symmetric(e);
            y = symmetric(e);
            x = symmetric(e);
            d = x * x + y * y + z * z;
        }
        const CVector3 q(x, y, z);
        const CVector3 axis = sphereAxis(e, b.f, q);
        const CVector3 v = coneVelocity(e, axis, b.spread, b.speed);
        finishLocal(e, b, q, v, axis);
    }
}

}  // namespace

float circleSegmentWeight(int i, float sx, float sz) {
    const float theta = static_cast<float>(i) * kStep + kStep / 2.0f;
    const float a = sx * std::sin(theta);
    const float b = sz * std::cos(theta);
    // With equal scaling s the root is s and each segment weighs s * kStep, so the choice is
    // uniform. The scaling must be positive, since zero for both factors would divide by zero.
    return sx * sz / std::sqrt(a * a + b * b) * kStep;
}

float sphereCellWeight(int i, int j, float sx, float sy, float sz) {
    const float theta = static_cast<float>(i) * kStep + kStep / 2.0f;
    const float phi = static_cast<float>(j) * kStep + kStep / 2.0f;
    const float sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    const float sinTheta = std::sin(theta), cosTheta = std::cos(theta);
    const float x2 = sx * sx, y2 = sy * sy, z2 = sz * sz;
    // The squared radius of the scaled sphere towards the cell, times the cell's solid angle:
    // cells near the poles cover less of the surface and weigh less.
    const float radius2 =
        x2 * y2 * z2 /
        (y2 * sinPhi * sinPhi * (x2 * sinTheta * sinTheta + z2 * cosTheta * cosTheta) +
         x2 * z2 * cosPhi * cosPhi);
    // With equal scaling s, radius2 is s * s and only sinPhi varies between cells. The constant
    // factors do not affect the choice, because pickings are made in proportion to the table's
    // total.
    return radius2 * sinPhi * kStep * kStep / 2.0f;
}

void emitFromAnalyticShape(EmissionFrame& e) {
    const uint8_t shape = e.source->shape();
    const uint8_t mode = e.source->mode();
    // Points mode is settled here for all shapes. The switch below has no case for the point
    // shape, which therefore emits in this mode alone.
    if (mode == MODE_POINTS) {
        emitShapePoints(e);
        return;
    }
    switch (shape) {
        case SHAPE_LINE:
            if (mode == MODE_EDGES) {
                emitLineSegment(e);
            }
            break;
        case SHAPE_SQUARE:
            if (mode == MODE_EDGES) {
                emitSquareEdges(e);
            } else if (mode == MODE_SURFACE) {
                emitSquareSurface(e);
            }
            break;
        case SHAPE_CIRCLE:
            if (mode == MODE_EDGES) {
                emitCircumference(e);
            } else if (mode == MODE_SURFACE) {
                emitDisc(e);
            }
            break;
        case SHAPE_CUBE:
            if (mode == MODE_EDGES) {
                emitCubeEdges(e);
            } else if (mode == MODE_SURFACE) {
                emitCubeFaces(e);
            } else {
                // Any mode other than points, edges and surface fills the volume.
                emitCubeVolume(e);
            }
            break;
        case SHAPE_SPHERE:
            // A sphere has no edges.
            if (mode == MODE_SURFACE) {
                emitSphereSurface(e);
            } else if (mode != MODE_EDGES) {
                // Edge mode is excluded explicitly, as otherwise it would fall through to the
                // ball.
                emitBall(e);
            }
            break;
        default:
            break;
    }
}
