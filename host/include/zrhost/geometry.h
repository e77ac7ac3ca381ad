// How the stand-in hands out a model's triangulation, for tests of geometry capture.
#pragma once

#include "saa.h"

#define ZRHOST_GEOMETRY_API __attribute__((visibility("default")))

namespace zrhost {

// Shared: the triangulation's vertices are the model's vertices and triangles share them.
// PerCorner: one vertex per polygon corner (a cube gives 24), as a host that splits vertices
// at hard edges does.
enum class TriangleVertexMode { Shared, PerCorner };

// Sets the mode of a model of the current scene (Shared until set).
ZRHOST_GEOMETRY_API bool setTriangleVertexMode(const SAA_Elem& model, TriangleVertexMode mode);

// Makes the control vertex of (triangle, corner) report vertexIndex instead of its own, as a
// host with a broken triangulation might; cleared with the scene.
ZRHOST_GEOMETRY_API bool setBadTriangleIndex(const SAA_Elem& model, int triangle, int corner,
                                             int vertexIndex);

// Times SAA_modelClearTriangles was called for the model in the current scene.
ZRHOST_GEOMETRY_API int triangleCacheClears(const SAA_Elem& model);

}  // namespace zrhost
