// Readers of the emitting icon part: the cylinder (34 vertices, 17 edge points) and the
// sphere (one point per distinct vertex).
#pragma once

#include "explosion/zr_explosion_operator.h"

constexpr int kCylinderIconVertices = 34;
constexpr int kCylinderIconPoints = 17;
constexpr int kSphereIconVertices = 56;

// Vertex pairs (a, b) of the cylinder's emission points, in point order.
extern const int kCylinderIconPair[kCylinderIconPoints][2];

// Squared single-precision distance below 1e-4.
bool isSamePoint(const SAA_DVector& a, const SAA_DVector& b);

// x' = x m00 + y m10 + z m20 + m30 (row vector, translation in the last row).
void transformIconVertices(std::vector<SAA_DVector>& v, const SAA_Matrix m);

// The emission part at the start frame, as edges of the cylinder. A part with fewer than 34
// vertices is reported and leaves the geometry empty.
int readCylinderIcon(CExplosionOperator& op);
// The emission part at the start frame, one point per distinct vertex.
int readSphereIcon(CExplosionOperator& op);
