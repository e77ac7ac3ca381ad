// Matrix and transform arithmetic of the host: row vectors (p' = p M), translation
// in row 3, R = Rx Ry Rz from angles in degrees, local = S R T.
#pragma once

namespace zrhost {

using Mat4 = float[4][4];

void identity(Mat4 m);
// The one routine behind model matrices and SAA_matrixCreateTransformations.
void composeTransform(const float scaling[3], const float rotation[3], const float translation[3],
                      Mat4 m);
void rotationXYZ(float rx, float ry, float rz, Mat4 m);
void multiply(const Mat4 a, const Mat4 b, Mat4 out);  // out may alias a or b
bool invert(const Mat4 m, Mat4 out);                  // false when singular
bool nearlyEqual(const Mat4 a, const Mat4 b, float tolerance);
bool axisRotation(const float axis[3], float angleDegrees, Mat4 m);  // false for a zero axis
void alignWithYAxis(const float direction[3], Mat4 m);
// Scaling (row lengths, positive), rotation angles and translation of S R T.
void decompose(const Mat4 m, float scaling[3], float rotation[3], float translation[3]);

}  // namespace zrhost
