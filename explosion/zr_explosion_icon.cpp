/*
 * Reads the emission part's vertices at the start frame and reduces them to the icon's direction
 * vectors and tags. Both readers clear the icon, evaluate the part, fetch local vertices and move
 * them to world space, then derive the directions. The cylinder relies on a fixed table of vertex
 * pairs and fails when vertices are lacking; the sphere accepts whatever number it finds and drops
 * coinciding points.
 */
#include "explosion/zr_explosion_icon.h"

// Each row gives the start and end vertex of one direction, and the row order is the order of the
// resulting directions and tags. The rows use every index from 0 to 33 once.
const int kCylinderIconPair[kCylinderIconPoints][2] = {
    {3, 4}, {7, 8},   {11, 12}, {15, 16}, {19, 20}, {23, 24}, {27, 28}, {31, 32}, {2, 5},
    {6, 9}, {10, 13}, {14, 17}, {18, 21}, {22, 25}, {26, 29}, {30, 33}, {0, 1},
};

bool isSamePoint(const SAA_DVector& a, const SAA_DVector& b) {
    const float dx = static_cast<float>(a.x) - static_cast<float>(b.x);
    const float dy = static_cast<float>(a.y) - static_cast<float>(b.y);
    const float dz = static_cast<float>(a.z) - static_cast<float>(b.z);
    // Compares the squared distance, so points closer than 0.01 are the same: 0.006 apart gives
    // 0.000036 and matches, 0.02 gives 0.0004 and does not.
    return dx * dx + dy * dy + dz * dz < 1e-4f;
}

void transformIconVertices(std::vector<SAA_DVector>& v, const SAA_Matrix m) {
    for (SAA_DVector& p : v) {
        // The coordinates are copied first because p is overwritten while the later sums still
        // need them. Points are row vectors, with the translation in row 3.
        const double x = p.x, y = p.y, z = p.z;
        p.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
        p.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
        p.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    }
}

namespace {

// Evaluates the part at the start frame with the gate closed; the part's vertex count.
int evaluatePartAtStart(CExplosionOperator& op) {
    {
        ExplosionGateClosed gate;
        SAA_UpdateList list{};
        SAA_updatelistGet(&op.scene, &list);
        SAA_Time t = 0;
        explosionQuery(op, SAA_frame2Seconds(&op.scene, op.startFrame, &t));
        explosionQuery(op, SAA_updatelistEvalElement(&op.scene, &op.emissionPart, t));
    }
    int count = 0;
    explosionQuery(op, SAA_modelGetNbVertices(&op.scene, &op.emissionPart, &count));
    // A negative count becomes 0, so callers can size arrays with it.
    return count > 0 ? count : 0;
}

void warnModified(CExplosionOperator& op, const char* line) {
    explosionStatus("Warning!!!!", 1, op.verbose);
    explosionStatus(line, 1, op.verbose);
    explosionStatus("Unpredictable results may arise.", 1, op.verbose);
}

}  // namespace

int readCylinderIcon(CExplosionOperator& op) {
    op.icon.clear();
    int count = evaluatePartAtStart(op);
    if (count != kCylinderIconVertices) {
        warnModified(op, "The cylinder icon has been uncorrectly modified.");
        // Surplus vertices are only cut off after the warning, and reading continues.
        count = std::min(count, kCylinderIconVertices);
    }
    op.NB_VERTICES = count;
    // The pairs reach vertex 33: a smaller part has no usable edges.
    if (count < kCylinderIconVertices) {
        return SAA_FAILURE;
    }
    std::vector<SAA_Boolean> tags(count, 0);
    explosionQuery(op, SAA_modelGetVerticesTagged(&op.scene, &op.emissionPart, count, tags.data()));
    op.icon.vertices.assign(count, SAA_DVector{0, 0, 0, 0});
    explosionQuery(op, SAA_modelGetVertices(&op.scene, &op.emissionPart, SAA_VERTEX_LOCAL, 0, count,
                                            op.icon.vertices.data()));
    SAA_Matrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const int status = SAA_modelGetMatrix(&op.scene, &op.emissionPart, SAA_GLOBAL, m);
    explosionQuery(op, status);
    transformIconVertices(op.icon.vertices, m);
    // Two vertices make one entry: 34 vertices give the 17 rows of the pair table.
    const int n = count / 2;
    op.icon.directions.assign(n, {0, 0, 0, 0});
    op.icon.tags.assign(n, 0);
    for (int i = 0; i < n && i < kCylinderIconPoints; ++i) {
        const SAA_DVector& a = op.icon.vertices[kCylinderIconPair[i][0]];
        const SAA_DVector& b = op.icon.vertices[kCylinderIconPair[i][1]];
        op.icon.directions[i] = {static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y),
                                 static_cast<float>(b.z - a.z), 0};
        // A direction takes its tag from the end vertex of its pair; a tag on the start vertex has
        // no effect.
        op.icon.tags[i] = tags[kCylinderIconPair[i][1]];
    }
    return status;
}

int readSphereIcon(CExplosionOperator& op) {
    op.icon.clear();
    const int count = evaluatePartAtStart(op);
    if (count != kSphereIconVertices) {
        warnModified(op, "The sphere icon has been uncorrectly modified.");
    }
    op.NB_VERTICES = count;
    op.icon.vertices.assign(count, SAA_DVector{0, 0, 0, 0});
    std::vector<SAA_Boolean> tags(count, 0);
    if (count > 0) {
        explosionQuery(op, SAA_modelGetVertices(&op.scene, &op.emissionPart, SAA_VERTEX_LOCAL, 0,
                                                count, op.icon.vertices.data()));
        explosionQuery(op,
                       SAA_modelGetVerticesTagged(&op.scene, &op.emissionPart, count, tags.data()));
    }
    // A vertex counts only if no later one coincides with it, so the last of a group of duplicates
    // stands for the group: if 0, 5 and 9 coincide, only 9 counts.
    auto counts = [&](int i) {
        for (int j = i + 1; j < count; ++j) {
            if (isSamePoint(op.icon.vertices[i], op.icon.vertices[j])) {
                return false;
            }
        }
        return true;
    };
    int n = 0;
    for (int i = 0; i < count; ++i) {
        n += counts(i) ? 1 : 0;
    }
    // Points the second walk does not reach stay zero.
    op.icon.directions.assign(n, {0, 0, 0, 0});
    op.icon.tags.assign(n, 0);
    SAA_Matrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    int status = SAA_modelGetMatrix(&op.scene, &op.emissionPart, SAA_GLOBAL, m);
    explosionQuery(op, status);
    transformIconVertices(op.icon.vertices, m);
    int p = 0;
    // The number n was found on local points, whereas this walk tests world points, and scaling
    // can change which ones coincide. Points 0.005 apart are one locally but two at scale 10, so
    // the bound on p keeps the writes inside the arrays.
    for (int i = 0; i < count && p < n; ++i) {
        if (!counts(i)) {
            continue;
        }
        float tx = 0, ty = 0, tz = 0;
        status = SAA_modelGetTranslation(&op.scene, &op.emissionPart, SAA_GLOBAL, &tx, &ty, &tz);
        explosionQuery(op, status);
        const SAA_DVector& v = op.icon.vertices[i];
        // The direction runs from the part's world position to the vertex and keeps its length.
        op.icon.directions[p] = {static_cast<float>(v.x - tx), static_cast<float>(v.y - ty),
                                 static_cast<float>(v.z - tz), 0};
        op.icon.tags[p] = tags[i] ? 1 : 0;
        ++p;
    }
    return status;
}
