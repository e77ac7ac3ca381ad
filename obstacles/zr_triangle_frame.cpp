// The frame inverse asks the host, so that it answers singular frames as the host does.
#include "obstacles/zr_flat_shapes.h"
#include "saa.h"

bool CTriangleShape::frameMatrixInverse(const Matrix4& frame, Matrix4& out) const {
    if (!valid) {
        return false;
    }
    return SAA_matrixInvert(frame, out) == SAA_SUCCESS;
}
