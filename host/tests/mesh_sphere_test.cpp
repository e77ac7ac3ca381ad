// The mesh sphere of the stand-in as a closed surface: every edge between exactly two
// triangles, each met once in either direction, every face looking away from the centre, and
// the divisions around (segments) kept apart from those from pole to pole (bands).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "saa.h"
#include "zrhost/session.h"

namespace {

struct Surface {
    std::vector<SAA_DVector> vertices;
    std::vector<int> corners;  // three per triangle
};

Surface surfaceOf(const SAA_Scene& scene, const SAA_Elem& model) {
    Surface s;
    int nv = 0, nt = 0;
    EXPECT_EQ(SAA_modelGetNbVertices(&scene, &model, &nv), SAA_SUCCESS);
    EXPECT_EQ(SAA_modelGetNbTriangles(&scene, &model, 2, 0, &nt), SAA_SUCCESS);
    s.vertices.resize(static_cast<size_t>(nv));
    SAA_modelGetVertices(&scene, &model, SAA_VERTEX_LOCAL, 0, nv, s.vertices.data());
    std::vector<SAA_Triangle> tris(static_cast<size_t>(nt));
    std::vector<SAA_CtrlVertex> cvs(3 * static_cast<size_t>(nt));
    s.corners.resize(cvs.size());
    EXPECT_EQ(SAA_modelGetTriangles(&scene, &model, 2, 0, nt, tris.data()), SAA_SUCCESS);
    EXPECT_EQ(SAA_triangleGetCtrlVertices(&scene, &model, 2, 0, nt, tris.data(), cvs.data()),
              SAA_SUCCESS);
    EXPECT_EQ(SAA_ctrlVertexGetIndices(&scene, &model, 3 * nt, cvs.data(), s.corners.data()),
              SAA_SUCCESS);
    return s;
}

TEST(MeshSphere, SixByFourIsClosedAndFacesOutward) {
    zrhost::Session session;
    const SAA_Scene scene = session.scene();
    SAA_Elem sphere;
    ASSERT_EQ(SAA_meshCreateSphere(&scene, 2.0f, 6, 4, &sphere), SAA_SUCCESS);
    EXPECT_EQ(session.vertexCount(sphere), 6 * 3 + 2);
    EXPECT_EQ(session.polygonCount(sphere), 6 * 4);
    const Surface s = surfaceOf(scene, sphere);
    // Six triangles at each pole, two for each of the 6 x 2 quads between them.
    ASSERT_EQ(s.corners.size(), 3u * (2 * 6 + 2 * 6 * 2));

    std::map<std::pair<int, int>, int> directed;
    for (size_t t = 0; t < s.corners.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            ++directed[{s.corners[t + k], s.corners[t + (k + 1) % 3]}];
        }
        // The face's normal points away from the centre, through its own middle.
        const SAA_DVector& a = s.vertices[static_cast<size_t>(s.corners[t])];
        const SAA_DVector& b = s.vertices[static_cast<size_t>(s.corners[t + 1])];
        const SAA_DVector& c = s.vertices[static_cast<size_t>(s.corners[t + 2])];
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double mx = a.x + b.x + c.x, my = a.y + b.y + c.y, mz = a.z + b.z + c.z;
        EXPECT_GT(nx * mx + ny * my + nz * mz, 0.0) << "triangle " << t / 3;
    }
    // Each edge once in either direction: two faces meet there, turning the same way.
    std::set<std::pair<int, int>> undirected;
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u)
            << edge.first << "-" << edge.second << " has no face on its other side";
        undirected.insert({std::min(edge.first, edge.second), std::max(edge.first, edge.second)});
    }
    // A closed surface of genus 0: V - E + F = 2.
    const int v = static_cast<int>(s.vertices.size());
    const int e = static_cast<int>(undirected.size());
    const int f = static_cast<int>(s.corners.size() / 3);
    EXPECT_EQ(v - e + f, 2);
}

// Distinct heights of the vertices between the poles, and the vertices at each.
std::map<long, int> rings(const Surface& s) {
    std::map<long, int> out;
    for (const SAA_DVector& p : s.vertices) {
        if (std::fabs(std::fabs(p.y) - 2.0) > 1e-6) {
            ++out[std::lround(p.y * 1e6)];
        }
    }
    return out;
}

TEST(MeshSphere, SegmentsGoAroundAndBandsFromPoleToPole) {
    struct Case {
        int segments, bands;
    };
    for (const Case c : {Case{6, 4}, Case{4, 6}}) {
        SCOPED_TRACE(std::to_string(c.segments) + " x " + std::to_string(c.bands));
        zrhost::Session session;
        const SAA_Scene scene = session.scene();
        SAA_Elem sphere;
        ASSERT_EQ(SAA_meshCreateSphere(&scene, 2.0f, c.segments, c.bands, &sphere), SAA_SUCCESS);
        EXPECT_EQ(session.vertexCount(sphere), c.segments * (c.bands - 1) + 2);
        const std::map<long, int> r = rings(surfaceOf(scene, sphere));
        EXPECT_EQ(r.size(), static_cast<size_t>(c.bands - 1));
        for (const auto& [height, count] : r) {
            EXPECT_EQ(count, c.segments) << "ring at " << height * 1e-6;
        }
    }
}

}  // namespace
