// HostMesh: the triangles, vertices and index triples captured from a host model, and the
// weld and closed-surface test that work on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "saa.h"

struct HostMesh {
    SAA_Scene scene{};
    SAA_Elem element{};
    std::vector<SAA_CtrlVertex> ctrlVertices;  // three per triangle, as the host gave them
    std::vector<SAA_DVector> vertices;
    std::vector<int32_t> polygonSizes;  // 3 per triangle
    std::vector<int32_t> indices;       // vertex index triple of every triangle
    int32_t triangleCount = 0;
    int32_t vertexCount = 0;
};

// The model's triangulation at (level, option); in world space when worldSpace is 1. Every
// index lies in 0 .. vertexCount - 1 (the host's others become 0); a capture without
// vertices has no triangles. Null for a model that is no triangle mesh (types 1, 2, 4, 10),
// when a host call fails or memory runs out.
std::unique_ptr<HostMesh> captureHostMesh(const SAA_Scene* scene, const SAA_Elem* element,
                                          int level, int option, int worldSpace);

// Releases the mesh; null is ignored.
void freeHostMesh(std::unique_ptr<HostMesh>& mesh);

// Merges every vertex into the last earlier representative whose x, y and z each lie within
// tolerance, drops triangles that collapse and renumbers the vertices in order. Triangles
// whose triple names no vertex are dropped too. The control vertices are left as they were.
// 0 on success; 95 ("Cannot alloc memory" on the status bar) when memory runs out, the mesh
// then unchanged.
int weldHostMesh(HostMesh* mesh, float tolerance);

// Welds the mesh (captured in world space when *mesh is null) at 0.0001 and tells whether
// every edge of every triangle is also used, the other way round, by some triangle.
// 0 on success; 95 when the capture yields nothing or memory runs out.
int buildVertexRings(const SAA_Scene* scene, const SAA_Elem* element,
                     std::unique_ptr<HostMesh>& mesh, int16_t& closed);
