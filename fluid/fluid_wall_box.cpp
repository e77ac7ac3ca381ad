#include "fluid/fluid_wall_box.h"

#include <cmath>

CWallBox::CWallBox(int32_t s) : seed(s) {}

int wallCellCount(float extent, float spacing) {
    const double q = std::trunc(static_cast<double>(extent / spacing));
    if (!(q >= 0.0)) {
        return 1;
    }
    // A box the cell array could never hold gets a count its owner will refuse to build.
    return q >= 2147483646.0 ? 2147483647 : static_cast<int>(q) + 1;
}

int CWallBox::initFromEdges(const CVector3& o, const CVector3& a, const CVector3& b,
                            const CVector3& c, float spacing) {
    auto len = [](const CVector3& v) {
        return static_cast<float>(
            std::sqrt(static_cast<double>(v.x * v.x + v.y * v.y + v.z * v.z)));
    };
    origin = o;
    edgeA = a;
    edgeB = b;
    edgeC = c;
    extentA = len(a);
    extentB = len(b);
    extentC = len(c);
    // A flat box keeps a zero axis on its thin side rather than 0 x infinity.
    auto unit = [](const CVector3& v, float l) {
        return l > 0.0f ? v * (1.0f / l) : CVector3(0.0f, 0.0f, 0.0f);
    };
    axisA = unit(a, extentA);
    axisB = unit(b, extentB);
    axisC = unit(c, extentC);
    countA = wallCellCount(extentA, spacing);
    countB = wallCellCount(extentB, spacing);
    countC = wallCellCount(extentC, spacing);
    return countC;
}

CVector3 CWallBox::cellPoint(int i, int j, int k, float h) const {
    const float fi = static_cast<float>(i), fj = static_cast<float>(j), fk = static_cast<float>(k);
    return CVector3(origin.x + h * (fi * axisA.x + fj * axisB.x + fk * axisC.x),
                    origin.y + h * (fi * axisA.y + fj * axisB.y + fk * axisC.y),
                    origin.z + h * (fi * axisA.z + fj * axisB.z + fk * axisC.z));
}
