// Primitive models the plug-ins create: spline squares and circles, patch and polygon-mesh
// spheres. The host's own surface and curve evaluation is not modelled: a spline keeps its
// control points as vertices without polygons, a patch sphere is the tessellation of its
// spans into quads (triangles at the poles), as a mesh sphere is.
#include <cmath>

#include "host/src/saa_call.h"

using zrhost::Element;
using zrhost::Host;
using zrhost::Model;

namespace {

void clearGeometry(Model& m) {
    m.vertices.clear();
    m.polygonSizes.clear();
    m.polygonIndices.clear();
    m.tags.clear();
    m.cornerColours.clear();
}

// Control points of a closed curve in the local x-z plane, in the order they are joined.
void setCurvePoints(Model& m, const double (*points)[2], int count) {
    clearGeometry(m);
    for (int i = 0; i < count; ++i) {
        m.vertices.push_back({points[i][0], 0.0, points[i][1], 0.0});
    }
}

// A sphere of segments around and bands from pole to pole: one vertex per pole and one ring
// of segments vertices between two bands, segments x (bands - 1) + 2 vertices in all.
void makeSphere(Model& m, float radius, int segments, int bands) {
    const double pi = std::acos(-1.0);
    clearGeometry(m);
    m.vertices.push_back({0.0, radius, 0.0, 0.0});
    for (int b = 1; b < bands; ++b) {
        const double theta = pi * b / bands;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2.0 * pi * s / segments;
            m.vertices.push_back({radius * std::sin(theta) * std::cos(phi),
                                  radius * std::cos(theta),
                                  -radius * std::sin(theta) * std::sin(phi), 0.0});
        }
    }
    const int south = static_cast<int>(m.vertices.size());
    m.vertices.push_back({0.0, -radius, 0.0, 0.0});
    auto ring = [segments](int band, int s) { return 1 + (band - 1) * segments + s % segments; };
    // Corners counter-clockwise seen from outside.
    for (int s = 0; s < segments; ++s) {
        m.polygonSizes.push_back(3);
        m.polygonIndices.insert(m.polygonIndices.end(), {0, ring(1, s), ring(1, s + 1)});
    }
    for (int b = 1; b + 1 < bands; ++b) {
        for (int s = 0; s < segments; ++s) {
            m.polygonSizes.push_back(4);
            m.polygonIndices.insert(m.polygonIndices.end(), {ring(b, s), ring(b + 1, s),
                                                             ring(b + 1, s + 1), ring(b, s + 1)});
        }
    }
    for (int s = 0; s < segments; ++s) {
        m.polygonSizes.push_back(3);
        m.polygonIndices.insert(m.polygonIndices.end(),
                                {south, ring(bands - 1, s + 1), ring(bands - 1, s)});
    }
}

// Longitude segments and latitude bands of a patch sphere from its span counts: each span
// is split in two, with at least three segments and two bands.
void makePatchSphere(Model& m, float radius, int spansU, int spansV) {
    makeSphere(m, radius, spansU < 2 ? 3 : 2 * spansU, spansV < 1 ? 2 : 2 * spansV);
}

// Bound on the divisions of a mesh sphere, so that a wrong count cannot ask for millions
// of vertices.
constexpr int kMaxSphereDivisions = 1024;

}  // namespace

extern "C" {

SAA_Status SAA_patchCreateSphere(const SAA_Scene* scene, int a, int b, float radius, int c, int d,
                                 SAA_Elem* out) {
    return zrhost::guardedCall("SAA_patchCreateSphere", [&](Host& host) -> SAA_Status {
        // The first two numbers are the surface's degrees, which a tessellation ignores.
        (void)a;
        (void)b;
        if (!zrhost::sceneRecordOk(scene) || !out || !(radius > 0.0f) || c < 0 || d < 0 || c > 64 ||
            d > 64)
            return SAA_FAILURE;
        Element& e = host.scene().createModel(SAA_MODEL_PATCH);
        makePatchSphere(*e.model, radius, c, d);
        *out = e.record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_meshCreateSphere(const SAA_Scene* scene, float radius, int divU, int divV,
                                SAA_Elem* out) {
    return zrhost::guardedCall("SAA_meshCreateSphere", [&](Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !out || !(radius > 0.0f) || !std::isfinite(radius) ||
            divU < 3 || divV < 2 || divU > kMaxSphereDivisions || divV > kMaxSphereDivisions)
            return SAA_FAILURE;
        Element& e = host.scene().createModel(SAA_MODEL_MESH);
        makeSphere(*e.model, radius, divU, divV);
        *out = e.record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_splineCreateSquare(const SAA_Scene* scene, float size, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_splineCreateSquare", [&](Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !out || !(size > 0.0f))
            return SAA_FAILURE;
        const double h = size / 2.0;
        const double points[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        Element& e = host.scene().createModel(SAA_MODEL_SPLINE);
        setCurvePoints(*e.model, points, 4);
        *out = e.record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_splineCreateCircle(const SAA_Scene* scene, int a, float radius, int c,
                                  SAA_Elem* out) {
    return zrhost::guardedCall("SAA_splineCreateCircle", [&](Host& host) -> SAA_Status {
        // The first number is the curve's degree; c is its number of control points.
        (void)a;
        if (!zrhost::sceneRecordOk(scene) || !out || !(radius > 0.0f) || c < 3 || c > 256)
            return SAA_FAILURE;
        const double pi = std::acos(-1.0);
        double points[256][2];
        for (int i = 0; i < c; ++i) {
            points[i][0] = radius * std::cos(2.0 * pi * i / c);
            points[i][1] = -radius * std::sin(2.0 * pi * i / c);
        }
        Element& e = host.scene().createModel(SAA_MODEL_SPLINE);
        setCurvePoints(*e.model, points, c);
        *out = e.record();
        return SAA_SUCCESS;
    });
}

}  // extern "C"
