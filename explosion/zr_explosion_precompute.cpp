/*
 * Samples the animated scene once per frame into the run tables, so that the simulation can read
 * numbers instead of querying the scene. evaluateExplosionCurves drives it: it sizes the tables,
 * takes the icon's directions and lengths, turns the lengths into weights, derives rates, speeds,
 * forces, lifetimes and colours from the curves, and finally seeds the random state and remakes
 * the fire light. The order matters, since the rates need the finished weights and the weights
 * need the geometry. A step that fails ends the evaluation with 0, which can leave the tables
 * partly filled.
 */
#include "explosion/zr_explosion_precompute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "explosion/zr_explosion_curves.h"
#include "explosion/zr_explosion_icon.h"
#include "explosion/zr_explosion_random.h"
#include "explosion/zr_explosion_streams.h"
#include "framework/zr_context.h"

namespace {

CVector3 toVector(const SAA_DVector& v) {
    return CVector3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// An operator without the curve yields the fallback. The callers here pass 0, so a missing curve
// reads as zero.
float curveAt(CExplosionOperator& op, int k, const char* suffix, SAA_Time t, float fallback) {
    SAA_Elem c;
    float value = fallback;
    if (explosionOperatorCurve(op, k, suffix, c)) {
        explosionQuery(op, SAA_fcurveEval(&op.scene, &c, t, &value));
    }
    return value;
}

// Curves are sampled in seconds: frame 50 at 25 frames per second is time 2.
// evaluateExplosionCurves checks that the rate is positive before anything here divides by it.
SAA_Time frameTime(CExplosionOperator& op, float frame) {
    return static_cast<SAA_Time>(frame / op.frameRate);
}

// The part's vertices in world space at t, and its world translation.
void evaluatePart(CExplosionOperator& op, SAA_Time t, std::vector<SAA_DVector>& v, CVector3& c) {
    // The element has to be evaluated at t first, because the model queries below take no time
    // argument.
    explosionQuery(op, SAA_updatelistEvalElement(&op.scene, &op.emissionPart, t));
    int count = 0;
    explosionQuery(op, SAA_modelGetNbVertices(&op.scene, &op.emissionPart, &count));
    v.assign(std::max(count, 0), SAA_DVector{0, 0, 0, 0});
    if (count > 0) {
        explosionQuery(op, SAA_modelGetVertices(&op.scene, &op.emissionPart, SAA_VERTEX_LOCAL, 0,
                                                count, v.data()));
    }
    SAA_Matrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    explosionQuery(op, SAA_modelGetMatrix(&op.scene, &op.emissionPart, SAA_GLOBAL, m));
    transformIconVertices(v, m);
    float x = 0, y = 0, z = 0;
    explosionQuery(op,
                   SAA_modelGetTranslation(&op.scene, &op.emissionPart, SAA_GLOBAL, &x, &y, &z));
    c.set(x, y, z);
}

// Row r of the control's rotation at t times its Y scaling.
CVector3 controlAxis(CExplosionOperator& op, const SAA_Elem& control, SAA_Time t, int row) {
    explosionQuery(op, SAA_updatelistEvalElement(&op.scene, &control, t));
    float sx = 0, sy = 0, sz = 0, rx = 0, ry = 0, rz = 0;
    explosionQuery(op, SAA_modelGetScaling(&op.scene, &control, SAA_LOCAL, &sx, &sy, &sz));
    explosionQuery(op, SAA_modelGetRotation(&op.scene, &control, SAA_LOCAL, &rx, &ry, &rz));
    SAA_Matrix R = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    explosionQuery(op, SAA_matrixCreateXYZRotation(rx, ry, rz, R));
    // The Y scaling alone sets the strength, the rotation only the direction. Gravity reads row 1
    // and wind row 0, so an unrotated gravity control with Y scaling 981 gives (0, 9.81, 0) after
    // the caller's factor of 0.01.
    return CVector3(sy * R[row][0], sy * R[row][1], sy * R[row][2]);
}

// Returns false so that a caller can report the fault and give up in one statement.
bool failIcon(CExplosionOperator& op, const char* text) {
    explosionStatus("Warning!", 3, op.verbose);
    explosionStatus(text, 3, op.verbose);
    return false;
}

// Fills direction, raw length and centre for each frame. The number of points is read from
// run.points, so the tables must already be allocated for this icon and frame range.
bool iconGeometry(CExplosionOperator& op, int F) {
    ExplosionRunTables& run = op.run;
    const int n = static_cast<int>(run.points.size());
    std::vector<SAA_DVector> v;
    CVector3 c;
    {
        // The operator keeps a single rotation, the one at the start frame; it is not tracked over
        // the run.
        float rx = 0, ry = 0, rz = 0;
        explosionQuery(op, SAA_updatelistEvalElement(&op.scene, &op.emissionPart,
                                                     frameTime(op, op.startFrame)));
        explosionQuery(
            op, SAA_modelGetRotation(&op.scene, &op.emissionPart, SAA_GLOBAL, &rx, &ry, &rz));
        op.ROTATION = {rx, ry, rz};
    }
    for (int i = 0; i < F; ++i) {
        evaluatePart(op, frameTime(op, static_cast<float>(op.startFrame + i)), v, c);
        // An icon without emission points has no weights (data() of an empty table).
        float* w = run.pointWeight.data() + static_cast<size_t>(i) * n;
        if (op.ICON_TYPE == ICON_CYLINDER) {
            // Too few vertices would make the fixed indices of cylinderIconFrame run past the end.
            // Extra vertices are ignored.
            if (static_cast<int>(v.size()) < kCylinderIconVertices) {
                return failIcon(op, "The cylinder shape has been wrongly modified");
            }
            std::vector<CVector3> cv(kCylinderIconVertices);
            for (int m = 0; m < kCylinderIconVertices; ++m) {
                cv[m] = toVector(v[m]);
            }
            std::vector<CVector3> dir, start;
            std::vector<float> len;
            // The result is a fault text, or null when the frame could be built.
            if (const char* fault = cylinderIconFrame(cv, dir, len, start, run.faceFrame[i])) {
                return failIcon(op, fault);
            }
            run.iconCentre[i] = c;
            for (int j = 0; j < n && j < kCylinderIconPoints; ++j) {
                EmissionPoint& p = run.points[j];
                p.direction[i] = dir[j];
                p.segmentStart[i] = start[j];
                w[j] = len[j];
                // The reference length of a cylinder segment is its length in the first frame, so
                // later stretching can be measured against it.
                if (i == 0) {
                    p.referenceLength = len[j];
                }
            }
            continue;
        }
        run.iconCentre[i] = c;
        const int count = static_cast<int>(v.size());
        int p = 0;
        // Of coinciding vertices only the last is kept: A, B, A gives the points B, A. The bound
        // on p matters when animation separates vertices that coincided earlier. If instead fewer
        // distinct vertices remain than points, the leftover points keep what the tables held
        // before.
        for (int a = 0; a < count && p < n; ++a) {
            bool later = false;
            for (int b = a + 1; b < count && !later; ++b) {
                later = isSamePoint(v[a], v[b]);
            }
            if (later) {
                continue;
            }
            CVector3 d = toVector(v[a]) - c;
            const float len = d.length();
            // A vertex on the centre has no direction; its tiny vector is kept as it is rather
            // than divided by almost zero.
            if (len > 1e-7f) {
                d = (1.0f / len) * d;
            }
            run.points[p].direction[i] = d;
            w[p] = len;
            ++p;
        }
    }
    // The reference length of a sphere point is its direction as the icon was read.
    if (op.ICON_TYPE != ICON_CYLINDER) {
        for (int j = 0; j < n; ++j) {
            const auto& d = op.icon.directions[j];
            run.points[j].referenceLength = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
    }
    return true;
}

void colourTables(CExplosionOperator& op, int k, int F) {
    ExplosionKindTables& t = op.run.kind[k];
    const ExplosionKindParameters& P = op.kind[k];
    // Over a life, ten samples cover one curve frame: sample 237 reads frame 23.7. Otherwise there
    // is one sample per scene frame, counted from the start frame.
    auto frameOf = [&](int s, bool overLife) {
        return overLife ? static_cast<float>(s / 10) + static_cast<float>(s % 10) / 10.0f
                        : static_cast<float>(op.startFrame + s);
    };
    const bool rgbLife = P.CTRL_RGBA != 0, alphaLife = P.CTRL_ALPHA != 0;
    // Colour and alpha choose their sampling separately, so the two tables can differ in length
    // and need separate indices.
    t.colour.assign(rgbLife ? kExplosionLifeSamples : F, {0, 0, 0});
    t.alpha.assign(alphaLife ? kExplosionLifeSamples : F, 0);
    for (size_t s = 0; s < t.colour.size(); ++s) {
        const SAA_Time time = frameTime(op, frameOf(static_cast<int>(s), rgbLife));
        auto& e = t.colour[s];
        for (int c = 0; c < 3; ++c) {
            e[c] = curveAt(op, k, kExplosionColourSuffix[c], time, 0);
        }
        // With LMIN above 0 the three entries hold hue, lightness and saturation instead of red,
        // green and blue. A reader of the table has to test the same condition.
        if (P.LMIN > 0) {
            float h = 0, l = 0, sat = 0;
            explosionRgbToHls(e[0], e[1], e[2], h, l, sat);
            e = {h, l, sat};
        }
    }
    for (size_t s = 0; s < t.alpha.size(); ++s) {
        const SAA_Time time = frameTime(op, frameOf(static_cast<int>(s), alphaLife));
        t.alpha[s] = curveAt(op, k, kExplosionColourSuffix[COLOUR_ALPHA], time, 0);
    }
}

}  // namespace

// Turns raw lengths into weights in steps of 0.001 and returns their sum. Weights under 1% of the
// largest drop to 0, and whatever is below 1 is raised by one step after truncation, so no weight
// ends at 0. Lengths 2, 0.5 and 0.01 become 2, 0.501 and 0.001, with sum 2.502. With at least one
// point the sum is therefore positive, and it can serve as a divisor.
float quantiseExplosionWeights(float* w, int n) {
    float M = 0;
    for (int j = 0; j < n; ++j) {
        M = std::max(M, w[j]);
    }
    float sum = 0;
    for (int j = 0; j < n; ++j) {
        if (w[j] < M * 0.01f) {
            w[j] = 0;
        }
        // Truncated in float, held within what any icon can span: a vertex far out (or one
        // no number holds) must not overflow an int conversion.
        const float x =
            std::isfinite(w[j]) ? std::min(std::max(w[j], 0.0f) * 1000.0f, 1e12f) : 0.0f;
        float q = std::trunc(x);
        if (q < 1000.0f) {
            q += 1.0f;
        }
        w[j] = q / 1000.0f;
        sum += w[j];
    }
    return sum;
}

// Derives the emitting face and the segments of a cylinder icon from its vertices. The vertices
// are taken by value because the rim is flattened below. The caller must supply at least
// kCylinderIconVertices of them.
const char* cylinderIconFrame(std::vector<CVector3> v, std::vector<CVector3>& direction,
                              std::vector<float>& length, std::vector<CVector3>& segmentStart,
                              EmissionFaceFrame& face) {
    // Vertex index of rim point j: 3, 7, up to 31. The modulo makes j = 8 return to 3, which
    // closes the ring.
    auto T = [](int j) { return 4 * (j % 8) + 3; };
    CVector3 sum(0, 0, 0), centre(0, 0, 0), m7(0, 0, 0);
    int counted = 0;
    for (int j = 0; j < 8; ++j) {
        // Each triangle of vertex 0 and two neighbouring rim points gives one normal. Triangles
        // without area are left out of the average.
        CVector3 m = (v[T(j)] - v[0]).cross(v[T(j + 1)] - v[0]);
        const float len = m.length();
        if (len > 0) {
            m = (1.0f / len) * m;
            sum += m;
            ++counted;
        }
        if (j == 7) {
            // The last triangle's normal is kept for the second axis of the face; it is zero when
            // the face has collapsed, and mode 1 then uses only the first axis.
            m7 = m;
        }
        centre += v[T(j)];
    }
    centre = 0.125f * centre;
    CVector3 N;
    // Mode 0 is a face with area, 1 a face collapsed to a line, 2 a face collapsed to a point.
    uint8_t mode = 0;
    if (counted > 0) {
        N = (1.0f / static_cast<float>(counted)) * sum;
    } else {
        // Without a face normal the axis has to come from a segment: the search runs from the last
        // pair down to the first whose ends differ.
        int s = -1;
        for (int p = kCylinderIconPoints - 1; p >= 0 && s < 0; --p) {
            const CVector3 d = v[kCylinderIconPair[p][1]] - v[kCylinderIconPair[p][0]];
            if (d.length() > 1e-8f) {
                s = p;
            }
        }
        if (s < 0) {
            return "The upper and lower points of the cylinder concide";
        }
        const CVector3 seg = v[kCylinderIconPair[s][1]] - v[kCylinderIconPair[s][0]];
        mode = 2;
        N = seg;
        for (int j = 0; j < 8; ++j) {
            const CVector3 e = v[T(j)] - v[0];
            if (e.length() > 1e-8f) {
                // The double cross product is the part of seg perpendicular to e, scaled by the
                // square of e's length. The normal is thus square to the line and leans as close
                // to the axis as it can.
                N = e.cross(seg).cross(e);
                mode = 1;
                break;
            }
        }
    }
    // Written as a negation so that a NaN length is refused along with a zero one. A segment
    // parallel to the collapsed line also ends here, its cross product being zero.
    if (!(N.length() > 1e-8f)) {
        return "The cylinder shape has been wrongly modified";
    }
    N = (1.0f / N.length()) * N;
    int farthest = -1;
    float far = -1;
    for (int j = 0; j < 8; ++j) {
        CVector3& p = v[T(j)];
        // Moves the rim point into the plane through the centre with normal N. This must come
        // before the segments are built, since they read the same vertices and should start from
        // the flattened face.
        p -= dot3(p - centre, N) * N;
        const float d = (p - centre).length();
        if (d > far) {
            far = d;
            farthest = T(j);
        }
    }
    direction.assign(kCylinderIconPoints, CVector3(0, 0, 0));
    length.assign(kCylinderIconPoints, 0);
    segmentStart.assign(kCylinderIconPoints, CVector3(0, 0, 0));
    for (int j = 0; j < kCylinderIconPoints; ++j) {
        const CVector3& a = v[kCylinderIconPair[j][0]];
        CVector3 d = v[kCylinderIconPair[j][1]] - a;
        const float len = d.length();
        if (len > 1e-7f) {
            d = (1.0f / len) * d;
        }
        direction[j] = d;
        length[j] = len;
        segmentStart[j] = a;
    }
    face = EmissionFaceFrame();
    face.normal = N;
    face.mode = mode;
    // A point has no extent: the origin is enough and the edges keep their initial values.
    if (mode == 2) {
        face.origin = centre;
        return nullptr;
    }
    // Reached when no distance compared greater than -1, which happens if the coordinates are not
    // numbers.
    if (farthest < 0) {
        return "The cylinder shape has been wrongly modified";
    }
    CVector3 u = v[farthest] - centre;
    if (u.length() > 1e-7f) {
        u = (1.0f / u.length()) * u;
    }
    // u lies in the face and points to its farthest rim point; the cross product with the face
    // normal gives the in-plane direction across it.
    const CVector3 w = u.cross(m7);
    // The extents along u and w form a rectangle around the rim, stored as one corner and two
    // edges. A regular octagon of radius 1 spans -1 to 1 both ways, giving the corner centre - u -
    // w and edges of length 2.
    float minU = 1e8f, maxU = -1e8f, minW = 1e8f, maxW = -1e8f;
    for (int j = 0; j < 8; ++j) {
        const CVector3 d = v[T(j)] - centre;
        minU = std::min(minU, dot3(d, u));
        maxU = std::max(maxU, dot3(d, u));
        minW = std::min(minW, dot3(d, w));
        maxW = std::max(maxW, dot3(d, w));
    }
    if (mode == 0) {
        face.origin = centre + minU * u + minW * w;
        face.edge1 = (maxU - minU) * u;
        face.edge2 = (maxW - minW) * w;
    } else {
        // A collapsed face needs only the one edge along the line.
        face.origin = centre + minU * u;
        face.edge1 = (maxU - minU) * u;
    }
    return nullptr;
}

void removeFireLight(CExplosionOperator& op) {
    // The light this operator made goes even when no relation names it (LIGHT_CONSTRAIN off),
    // or every recompute would leave one more light in the scene.
    SAA_Boolean valid = SAA_FALSE;
    // The name is checked as well as validity, so an element that no longer carries the fire
    // light's name is left alone.
    if (zrNamesElement(op.fireLight) &&
        SAA_elementIsValid(&op.scene, &op.fireLight, &valid) == SAA_SUCCESS && valid) {
        char name[256] = {};
        SAA_elementGetName(&op.scene, &op.fireLight, sizeof name, name);
        if (std::strcmp(name, kExplosionFireLightName) == 0) {
            SAA_elementDestroy(&op.scene, &op.fireLight);
        }
    }
    op.fireLight = zrNoElement();
    // Second pass, through the relations of both icon parts: it finds fire lights that
    // op.fireLight does not name.
    for (int part = 0; part < 2; ++part) {
        const SAA_Elem& icon = op.iconParts[part];
        SAA_RelHandle handle{};
        int count = 0;
        if (SAA_relationGetNbElementsExtended(&op.scene, &icon, kExplosionRelFireLight, 1, 0,
                                              &handle, &count) != SAA_SUCCESS ||
            count <= 0) {
            continue;
        }
        std::vector<SAA_Elem> lights(count, zrNoElement());
        if (SAA_relationGetElementsExtended(&op.scene, &icon, kExplosionRelFireLight, 1, 0, handle,
                                            count, lights.data()) != SAA_SUCCESS) {
            continue;
        }
        for (const SAA_Elem& l : lights) {
            char name[256] = {};
            SAA_elementGetName(&op.scene, &l, sizeof name, name);
            if (std::strcmp(name, kExplosionFireLightName) == 0) {
                // The relation is destroyed first, while both of its ends still exist.
                SAA_relationDestroy(&op.scene, &icon, &l, kExplosionRelFireLight);
                SAA_elementDestroy(&op.scene, &l);
            }
        }
    }
}

namespace {

// The run's tables for F frames of n points; false, after the level-3 line, when memory for
// them cannot be had (the run is then computed at a later update).
bool allocateRunTables(CExplosionOperator& op, int F, int n) {
    ExplosionRunTables& run = op.run;
    try {
        run.clear();
        run.frameCount = F;
        run.points.assign(n, EmissionPoint());
        for (EmissionPoint& p : run.points) {
            p.direction.assign(F, CVector3(0, 0, 0));
            // Only cylinder points have a start of their own, so for other icons this table stays
            // empty.
            if (op.ICON_TYPE == ICON_CYLINDER) {
                p.segmentStart.assign(F, CVector3(0, 0, 0));
            }
            for (int k = 0; k < kExplosionKinds; ++k) {
                // Tables of switched-off kinds stay empty; code that indexes them must test
                // PHASE_ACTIVE first.
                if (op.PHASE_ACTIVE[k]) {
                    p.speed[k].assign(F, 0);
                    p.rate[k].assign(F, 0);
                }
            }
        }
        // One block with a row per frame: point j of frame i is at i * n + j, so with 10 points,
        // point 3 of frame 2 is entry 23.
        run.pointWeight.assign(static_cast<size_t>(F) * n, 0);
        run.weightSum.assign(F, 0);
        run.iconCentre.assign(F, CVector3(0, 0, 0));
        run.gravity.assign(F, CVector3(0, 0, 0));
        run.wind.assign(F, CVector3(0, 0, 0));
        run.iconVelocity.assign(F, CVector3(0, 0, 0));
        run.faceFrame.assign(op.ICON_TYPE == ICON_CYLINDER ? F : 0, EmissionFaceFrame());
        run.fireLight.assign(F, {0, 0, 0, 0});
        for (int k = 0; k < kExplosionKinds; ++k) {
            if (op.PHASE_ACTIVE[k]) {
                ExplosionKindTables& t = run.kind[k];
                for (auto* v :
                     {&t.buoyancy, &t.streamLife, &t.particleRate, &t.particleLife, &t.size}) {
                    v->assign(F, 0);
                }
            }
        }

    } catch (const std::bad_alloc&) {
        // Releases whatever was allocated before the failure, so no half-sized tables remain.
        run.clear();
        SAA_statusBarSet("Can't allocate memory", SAA_STATUS_ERROR);
        return false;
    }
    return true;
}

}  // namespace

// Returns 1 when the tables are complete and 0 otherwise. With allocate at 0 the existing tables
// are refilled, which requires that they were made for the same frame range, icon and active
// kinds.
short evaluateExplosionCurves(CExplosionOperator& op, short allocate) {
    explosionStatus("Evaluating fcurves", 1, op.verbose);
    const int F = op.endFrame - op.startFrame + 1;
    // No time line to sample: nothing could be simulated from these tables.
    if (F < 1 || !(op.frameRate > 0)) {
        return 0;
    }
    {
        // The gate object lives to the end of this block, so its destructor has run before the
        // fire light is removed and created below.
        ExplosionGateClosed gate;
        op.runFrameCount = F;
        op.tableFrameCount = F;
        ExplosionRunTables& run = op.run;
        const int n = op.ICON_TYPE == ICON_CYLINDER ? kCylinderIconPoints : op.icon.pointCount();
        if (op.ICON_TYPE == ICON_CYLINDER && op.icon.pointCount() < kCylinderIconPoints) {
            failIcon(op, "The cylinder shape has been wrongly modified");
            return 0;
        }
        if (allocate && !allocateRunTables(op, F, n)) {
            return 0;
        }
        // One before the start means that no frame of this run has been simulated yet.
        op.lastComputedFrame = op.startFrame - 1;
        if (!iconGeometry(op, F)) {
            return 0;
        }
        for (int i = 0; i < F; ++i) {
            run.weightSum[i] =
                quantiseExplosionWeights(run.pointWeight.data() + static_cast<size_t>(i) * n, n);
        }
        const float fps = op.frameRate;
        for (int i = 0; i < F; ++i) {
            const SAA_Time t = frameTime(op, static_cast<float>(op.startFrame + i));
            for (int k = 0; k < kExplosionKinds; ++k) {
                if (!op.PHASE_ACTIVE[k]) {
                    continue;
                }
                // The floor keeps the stream rate above zero even where the curve is missing or
                // negative.
                const float sRate = std::max(curveAt(op, k, "S_RATE", t, 0), 1e-4f);
                const float speed = curveAt(op, k, "SPEED", t, 0);
                const float S = run.weightSum[i];
                for (int j = 0; j < n; ++j) {
                    const float w = run.pointWeight[static_cast<size_t>(i) * n + j];
                    // Streams per frame for this point, growing with the square of its weight. A
                    // curve value of 100 at 25 frames per second and weights 1 and 3 (S = 4) give
                    // 4 * 1 / 4 = 1 and 4 * 9 / 4 = 9. The test on S prevents a division by zero.
                    run.points[j].rate[k][i] = S > 0 ? sRate / fps * (w * w) / S : 0.0f;
                    run.points[j].speed[k][i] = speed * w;
                }
            }
        }
        CVector3 previous(0, 0, 0);
        for (int i = 0; i < F; ++i) {
            const SAA_Time t = frameTime(op, static_cast<float>(op.startFrame + i));
            if (op.gravityFound) {
                run.gravity[i] = 0.01f * controlAxis(op, op.gravityControl, t, 1);
            }
            if (op.windFound) {
                run.wind[i] = controlAxis(op, op.windControl, t, 0);
            }
            for (int k = 0; k < kExplosionKinds; ++k) {
                if (!op.PHASE_ACTIVE[k]) {
                    continue;
                }
                ExplosionKindTables& kt = run.kind[k];
                kt.buoyancy[i] = curveAt(op, k, "BUOYANCY", t, 0);
                // Turns a rate per second into one per frame and applies BOMBSTEPPART as a
                // percentage: 50 at 25 frames per second with 200 gives 4.
                kt.particleRate[i] = curveAt(op, k, "P_RATE", t, 0) / fps *
                                     static_cast<float>(op.BOMBSTEPPART) / 100.0f;
                // Lifetimes are curves in seconds but tables in frames: 2 seconds at 25 frames per
                // second become 50.
                kt.streamLife[i] = curveAt(op, k, "S_LIFE", t, 0) * fps;
                kt.particleLife[i] = curveAt(op, k, "P_LIFE", t, 0) * fps;
                kt.size[i] = curveAt(op, k, "SIZE", t, 0);
            }
            explosionQuery(op, SAA_updatelistEvalElement(&op.scene, &op.emissionPart, t));
            float x = 0, y = 0, z = 0;
            explosionQuery(
                op, SAA_modelGetTranslation(&op.scene, &op.emissionPart, SAA_GLOBAL, &x, &y, &z));
            const CVector3 here(x, y, z);
            if (i >= 1) {
                // The velocity of a frame is the way to the next one, in units per second, so it
                // can only be stored once the next position is known.
                run.iconVelocity[i - 1] = fps * (here - previous);
            }
            previous = here;
        }
        // The last frame has no successor and repeats the velocity before it. A run of a single
        // frame keeps the value already in its table, zero after an allocation.
        if (F >= 2) {
            run.iconVelocity[F - 1] = run.iconVelocity[F - 2];
        }
        for (int k = 0; k < kExplosionKinds; ++k) {
            if (op.PHASE_ACTIVE[k]) {
                colourTables(op, k, F);
            }
        }
    }
    for (int k = 0; k < kExplosionKinds; ++k) {
        // An ASI_FRAME of 30 gives a constant of 70, the value for which 30 / (30 + 70) is 0.3. It
        // is set for switched-off kinds too.
        op.run.rampConstant[k] = (1.0f / 0.3f - 1.0f) * op.kind[k].ASI_FRAME;
    }
    seedExplosionRandom(op);
    // Comes before the test, so switching off the flame or its emission also removes the light of
    // the previous evaluation.
    removeFireLight(op);
    if (op.PHASE_ACTIVE[KIND_FLAME] && op.LIGHT_EMISSION > 0) {
        op.fireLight = zrNoElement();
        if (SAA_lightCreate(&op.scene, SAA_LIGHT_POINT, &op.fireLight) == SAA_SUCCESS) {
            SAA_elementSetName(&op.scene, &op.fireLight, kExplosionFireLightName);
            // Without the relation, op.fireLight is the only way removeFireLight can find this
            // light again.
            if (op.LIGHT_CONSTRAIN) {
                SAA_relationCreate(&op.scene, &op.emissionPart, &op.fireLight,
                                   kExplosionRelFireLight);
            }
        }
    }
    return 1;
}
