#include "fluid/obstacle_walls.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_solver_state.h"
#include "obstacles/zr_box_shape.h"
#include "obstacles/zr_geom.h"
#include "obstacles/zr_obstacle.h"

namespace {

// The tables run over s = kTableStart .. re / l0 (re = 2.1 l0) in steps of 1 / kTableSteps.
constexpr double kReduced = 2.1;  // re / l0
constexpr double kTableStart = 0.25;
constexpr int kTableSteps = 100;
constexpr int kTableSize = static_cast<int>((kReduced - kTableStart) * kTableSteps) + 2;

// Proximity only: the distance of the position itself from the surface, the closest point
// and the normal there.
constexpr int kWallDetectFlags =
    DETECT_THICKNESS | DETECT_ORIENT_NORMAL | DETECT_POINT_VELOCITY | DETECT_END_POINT;

struct WallTables {
    std::array<float, kTableSize> density{};
    std::array<float, kTableSize> gradient{};  // sum of y w / r^2
    std::array<float, kTableSize> moment{};    // sum of y w
    std::array<float, kTableSize> normal{};    // sum of y^2 w / r^2
    std::array<float, kTableSize> tangent{};   // sum of x^2 w / r^2, x along the wall
    WallTables() {
        const double re2 = kReduced * kReduced;
        for (int t = 0; t < kTableSize; ++t) {
            const double s = kTableStart + static_cast<double>(t) / kTableSteps;
            double z = 0.0, g = 0.0, ym = 0.0, nn = 0.0, tt = 0.0;
            // Layers m behind the first, lattice points (i, k) within each layer.
            for (int m = 0; m <= 3; ++m) {
                const double y = s + m;
                for (int i = -3; i <= 3; ++i) {
                    for (int k = -3; k <= 3; ++k) {
                        const double r2 = y * y + i * i + k * k;
                        if (r2 > 0.0 && r2 <= re2) {
                            const double w = re2 / r2 - 1.0;
                            z += w;
                            g += y * w / r2;
                            ym += y * w;
                            nn += y * y * w / r2;
                            tt += i * i * w / r2;
                        }
                    }
                }
            }
            density[static_cast<size_t>(t)] = static_cast<float>(z);
            gradient[static_cast<size_t>(t)] = static_cast<float>(g);
            moment[static_cast<size_t>(t)] = static_cast<float>(ym);
            normal[static_cast<size_t>(t)] = static_cast<float>(nn);
            tangent[static_cast<size_t>(t)] = static_cast<float>(tt);
        }
    }
};

// The points behind two walls at right angles (the quadrant along their edge): for first
// layers at s1 and s2 spacings, the sum of w and of y1 w / r^2 (the part along the first
// wall's normal), on a grid of kEdgeSteps per spacing.
constexpr int kEdgeSteps = 20;
constexpr int kEdgeSize = static_cast<int>((kReduced - kTableStart) * kEdgeSteps) + 2;
constexpr float kRightAngleCosine = 0.5f;
// The first layer's distance in spacings beyond which a wall is left out of the moment along
// the walls.
constexpr float kCuttingLayer = 1.5f;

struct EdgeTables {
    std::vector<float> density, gradient, along;  // [i1 * kEdgeSize + i2]
    EdgeTables()
        : density(static_cast<size_t>(kEdgeSize * kEdgeSize)),
          gradient(static_cast<size_t>(kEdgeSize * kEdgeSize)),
          along(static_cast<size_t>(kEdgeSize * kEdgeSize)) {
        const double re2 = kReduced * kReduced;
        for (int a = 0; a < kEdgeSize; ++a) {
            for (int b = 0; b < kEdgeSize; ++b) {
                const double s1 = kTableStart + static_cast<double>(a) / kEdgeSteps;
                const double s2 = kTableStart + static_cast<double>(b) / kEdgeSteps;
                double z = 0.0, g = 0.0, e = 0.0;
                for (int m1 = 0; m1 <= 3; ++m1) {
                    for (int m2 = 0; m2 <= 3; ++m2) {
                        const double y1 = s1 + m1, y2 = s2 + m2;
                        for (int k = -3; k <= 3; ++k) {
                            const double r2 = y1 * y1 + y2 * y2 + k * k;
                            if (r2 > 0.0 && r2 <= re2) {
                                const double w = re2 / r2 - 1.0;
                                z += w;
                                g += y1 * w / r2;
                                e += k * k * w / r2;
                            }
                        }
                    }
                }
                const size_t at = static_cast<size_t>(a * kEdgeSize + b);
                density[at] = static_cast<float>(z);
                gradient[at] = static_cast<float>(g);
                along[at] = static_cast<float>(e);
            }
        }
    }
};

const EdgeTables& edgeTables() {
    static const EdgeTables t;
    return t;
}

float lookUpEdge(const std::vector<float>& table, float s1, float s2) {
    if (!(s1 < static_cast<float>(kReduced)) || !(s2 < static_cast<float>(kReduced))) {
        return 0.0f;
    }
    float u = (s1 - static_cast<float>(kTableStart)) * static_cast<float>(kEdgeSteps);
    float v = (s2 - static_cast<float>(kTableStart)) * static_cast<float>(kEdgeSteps);
    u = u < 0.0f ? 0.0f : u;
    v = v < 0.0f ? 0.0f : v;
    const int i = static_cast<int>(u), j = static_cast<int>(v);
    if (i >= kEdgeSize - 1 || j >= kEdgeSize - 1) {
        return 0.0f;
    }
    const float fu = u - static_cast<float>(i), fv = v - static_cast<float>(j);
    const auto at = [&](int a, int b) { return table[static_cast<size_t>(a * kEdgeSize + b)]; };
    return (at(i, j) * (1.0f - fv) + at(i, j + 1) * fv) * (1.0f - fu) +
           (at(i + 1, j) * (1.0f - fv) + at(i + 1, j + 1) * fv) * fu;
}

const WallTables& tables() {
    static const WallTables t;
    return t;
}

float lookUp(const std::array<float, kTableSize>& table, float s) {
    if (!(s < static_cast<float>(kReduced))) {
        return 0.0f;  // also a distance that is not a number
    }
    float u = (s - static_cast<float>(kTableStart)) * static_cast<float>(kTableSteps);
    if (u < 0.0f) {
        u = 0.0f;
    }
    const int i = static_cast<int>(u);
    if (i >= kTableSize - 1) {
        return 0.0f;
    }
    const float f = u - static_cast<float>(i);
    return table[static_cast<size_t>(i)] * (1.0f - f) + table[static_cast<size_t>(i) + 1] * f;
}

// False when the point lies farther than margin outside the obstacle's box; obstacles
// without a box (plane, sphere) are always tested.
bool nearBox(const CObstacle& o, const CVector3& p, float margin) {
    const CBoxShape* b = o.currentShape();
    if (b == nullptr || !b->valid) {
        return true;
    }
    const CVector3 r = p - b->origin;
    for (int k = 0; k < 3; ++k) {
        const float d = r.x * b->axes[k].x + r.y * b->axes[k].y + r.z * b->axes[k].z;
        if (d < -margin || d > b->extents[k] + margin) {
            return false;
        }
    }
    return true;
}

// True when the point lies deeper than depth inside the obstacle's box (box kind only).
bool insideBox(const CObstacle& o, const CVector3& p, float depth) {
    const CBoxShape* b = o.currentShape();
    if (b == nullptr || !b->valid || o.typeId() != static_cast<int>(ObstacleType::Box)) {
        return false;
    }
    return nearBox(o, p, -depth);
}

// A wall near one particle: the distance of its first layer in spacings, the same taken as at
// least one spacing (as the wall pushes), and the unit vector toward it.
struct NearWall {
    float s, sPush;
    CVector3 toWall;
};

// The walls' second moment along them, over the directions along every wall near the particle,
// where the fluid's neighbours lie on both sides and their sum is a centred one: the plane of
// one wall, the edge of two walls at about a right angle (the points behind both counted
// once), nothing in a corner. Completing the one-sided sums across a wall as well piled the
// fluid into the tank's corners. Taken as from half a spacing, as the wall pushes: nearer, the
// wall would hold most of the lattice's moment and the completion would multiply noise.
FluidSymmetricTensor tangentMoment(const std::vector<NearWall>& all) {
    FluidSymmetricTensor t{};
    // A wall whose first layer lies farther than kCuttingLayer spacings holds under 2 % of
    // the lattice's moment: it neither counts nor limits the directions, or the second layer
    // of a shallow tank's end wall, a spacing above the floor, would count as in a corner.
    NearWall kept[3];
    size_t count = 0;
    for (const NearWall& w : all) {
        if (w.sPush <= kCuttingLayer) {
            if (count == 3) {
                return t;
            }
            kept[count++] = w;
        }
    }
    const NearWall* near = kept;
    const auto add = [&t](float m, const CVector3& n, bool along) {
        // along: m e e^T for the edge direction e; otherwise m (I - n n^T).
        const float sign = along ? 1.0f : -1.0f;
        const float base = along ? 0.0f : m;
        t[0] += base + sign * m * n.x * n.x;
        t[1] += base + sign * m * n.y * n.y;
        t[2] += base + sign * m * n.z * n.z;
        t[3] += sign * m * n.x * n.y;
        t[4] += sign * m * n.x * n.z;
        t[5] += sign * m * n.y * n.z;
    };
    if (count == 1) {
        add(obstacleWallTangentMoment(near[0].sPush), near[0].toWall, false);
    } else if (count == 2) {
        const CVector3& a = near[0].toWall;
        const CVector3& b = near[1].toWall;
        CVector3 e(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        const float cosine = a.x * b.x + a.y * b.y + a.z * b.z;
        const float len = e.length();
        if (std::fabs(cosine) <= kRightAngleCosine && len > 1e-6f) {
            const float sa = near[0].sPush, sb = near[1].sPush;
            add(obstacleWallTangentMoment(sa) + obstacleWallTangentMoment(sb) -
                    obstacleEdgeTangentMoment(sa, sb),
                e * (1.0f / len), true);
        }
    }
    return t;
}

// The image of x behind a face: x mirrored in the face's plane (a point already behind the
// face stays where it is, so the image moves on continuously as it crosses).
CVector3 reflect(const FluidWallMirror& f, const CVector3& x) {
    const float h = dot3(f.point - x, f.toWall);
    return h > 0.0f ? x + f.toWall * (2.0f * h) : x;
}

bool rightAngle(const FluidWallMirror& a, const FluidWallMirror& b) {
    return std::fabs(dot3(a.toWall, b.toWall)) <= kRightAngleCosine;
}

// The weight at a of x's images behind the faces near a: one behind each face, one behind
// each pair of faces at about a right angle (the quadrant along their edge) and one behind
// three (a corner). Images nearer than a quarter spacing weigh as from a quarter spacing,
// where the lattice of the walls' tables stops as well.
float imageWeights(const FluidWallMirrors& faces, const CVector3& a, const CVector3& x, float re2,
                   float nearest2) {
    const auto weight = [&](const CVector3& y) {
        const CVector3 d = y - a;
        return mpsWeight(std::max(dot3(d, d), nearest2), re2);
    };
    float sum = 0.0f;
    const int n = faces.count;
    for (int k = 0; k < n; ++k) {
        const CVector3 yk = reflect(faces.walls[k], x);
        sum += weight(yk);
        for (int l = k + 1; l < n; ++l) {
            if (!rightAngle(faces.walls[k], faces.walls[l])) {
                continue;
            }
            const CVector3 ykl = reflect(faces.walls[l], yk);
            sum += weight(ykl);
            for (int m = l + 1; m < n; ++m) {
                if (rightAngle(faces.walls[k], faces.walls[m]) &&
                    rightAngle(faces.walls[l], faces.walls[m])) {
                    sum += weight(reflect(faces.walls[m], ykl));
                }
            }
        }
    }
    return sum;
}

}  // namespace

float obstacleWallDensity(float s) {
    return lookUp(tables().density, s);
}

float obstacleEdgeDensity(float s1, float s2) {
    return lookUpEdge(edgeTables().density, s1, s2);
}

float obstacleEdgeTangentMoment(float s1, float s2) {
    return lookUpEdge(edgeTables().along, s1, s2);
}

float obstacleWallGradient(float s) {
    return lookUp(tables().gradient, s);
}

float obstacleEdgeGradient(float s1, float s2) {
    return lookUpEdge(edgeTables().gradient, s1, s2);
}

float obstacleWallMoment(float s) {
    return lookUp(tables().moment, s);
}

float obstacleWallNormalSum(float s) {
    return lookUp(tables().normal, s);
}

float obstacleWallTangentMoment(float s) {
    return lookUp(tables().tangent, s);
}

void clearObstacleWalls() {
    FluidSolverState& s = fluidSolverState();
    s.obstacleDensities.clear();
    s.obstacleStartDensities.clear();
    s.obstacleGradients.clear();
    s.obstacleFluxes.clear();
    s.obstacleFluxGradients.clear();
    s.obstacleMirrors.clear();
    s.obstacleMirrorSet.clear();
    s.obstacleTangentMoments.clear();
}

void computeObstacleWalls(const CFluidParticleSet& pilots, const FluidObstacleList& obstacles,
                          float t, bool withGradient) {
    FluidSolverState& s = fluidSolverState();
    const int slots = pilots.slotCount();
    s.obstacleDensities.assign(static_cast<size_t>(slots), 0.0f);
    s.obstacleStartDensities.clear();
    if (withGradient) {
        s.obstacleGradients.assign(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
        s.obstacleFluxes.assign(static_cast<size_t>(slots), 0.0f);
        s.obstacleFluxGradients.assign(static_cast<size_t>(slots), CVector3(0.0f, 0.0f, 0.0f));
        s.obstacleMirrors.clear();
        s.obstacleMirrorSet.assign(static_cast<size_t>(slots), -1);
        s.obstacleTangentMoments.assign(static_cast<size_t>(slots), FluidSymmetricTensor{});
    }
    const float l0 = s.spacing;
    // Beyond re - l0 / 2 from the surface the wall's first layer lies beyond re.
    const float reach = s.kernelRadius - 0.5f * l0;
    if (obstacles.empty() || !(l0 > 0.0f) || !(reach > 0.0f)) {
        return;
    }
    for (const auto& o : obstacles) {
        if (o && !o->evaluated) {
            o->evaluateFrame(t);
        }
    }
    ObstacleContacts contacts;
    const float inverseL0 = 1.0f / l0;
    std::vector<NearWall> near;
    // At the tentative positions: the faces within re of each pilot that takes a density
    // from them, for the images, and which pilots have any face within re (only their images
    // can reach another pilot's kernel: an image lies the distances of both from the face
    // away, at least).
    const float re = s.kernelRadius;
    const float detectReach = withGradient ? re : reach;
    std::vector<FluidWallMirrors> faces;
    std::vector<int32_t> faceSet(static_cast<size_t>(slots), -1);
    std::vector<unsigned char> nearFace(static_cast<size_t>(slots), 0);
    FluidWallMirrors own;
    for (int i = pilots.wallCount; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        // Free-surface particles are rows of the pressure problem like the fluid's: the wall
        // holds them off with the same terms.
        if (p == nullptr || !holdsPressureRow(p->state)) {
            continue;
        }
        float density = 0.0f, flux = 0.0f;
        CVector3 gradient(0.0f, 0.0f, 0.0f), fluxGradient(0.0f, 0.0f, 0.0f);
        FluidSymmetricTensor tangent{};
        near.clear();
        own.count = 0;
        for (const auto& o : obstacles) {
            // A particle inside a box obstacle is left to the collisions, which put it out.
            if (!o || !nearBox(*o, p->position, detectReach + o->thickness) ||
                insideBox(*o, p->position, 1e-4f * l0) ||
                !o->detect(kWallDetectFlags, p->position, p->position, detectReach, 0, contacts) ||
                contacts.empty() || contacts.front().kind != CONTACT_PROXIMITY) {
                continue;
            }
            const ObstacleContact& c = contacts.front();
            const float d = c.distance - c.thickness;
            const float sWall = d * inverseL0 + 0.5f;
            // Toward the wall: to the closest point, or against the surface normal when the
            // particle sits on the surface.
            CVector3 toWall = c.point - p->position;
            const float len = toWall.length();
            if (len > 1e-6f * l0) {
                toWall = toWall * (1.0f / len);
            } else {
                toWall = c.normal * -1.0f;
            }
            if (withGradient && own.count < own.walls.size()) {
                own.walls[own.count++] = {c.point - toWall * c.thickness, toWall,
                                          CVector3(0.0f, 0.0f, 0.0f)};
            }
            if (d > reach) {
                continue;  // the wall's first layer lies beyond re: only its images count
            }
            near.push_back({sWall, std::max(sWall, 1.0f), toWall});
            if (!withGradient) {
                density += obstacleWallDensity(sWall);
            } else {
                int32_t& set = s.obstacleMirrorSet[static_cast<size_t>(i)];
                if (set < 0) {
                    set = static_cast<int32_t>(s.obstacleMirrors.size());
                    s.obstacleMirrors.emplace_back();
                }
                FluidWallMirrors& mirrors = s.obstacleMirrors[static_cast<size_t>(set)];
                if (mirrors.count < mirrors.walls.size()) {
                    // The fluid's side of the face lies the obstacle's thickness off it.
                    mirrors.walls[mirrors.count++] = {
                        c.point - toWall * c.thickness, toWall,
                        c.moving ? c.surfaceVelocity : CVector3(0.0f, 0.0f, 0.0f)};
                }
            }
            if (withGradient) {
                // Nearer than half a spacing the wall pushes as from half a spacing: the
                // collisions keep the particle off the surface, and the wall's weights grow
                // without bound there, which would throw it off faster than it came.
                const float sPush = std::max(sWall, 1.0f);
                gradient += toWall * (obstacleWallGradient(sPush) * inverseL0);
                // The tentative velocity toward the wall, relative to the wall: the mirror's
                // pressure rises by rho / dt times it per unit of depth, so that the wall
                // stops exactly that motion; a particle leaving the wall is not pulled back.
                const CVector3 u =
                    c.moving ? p->previousVelocity - c.surfaceVelocity : p->previousVelocity;
                const float un = u.x * toWall.x + u.y * toWall.y + u.z * toWall.z;
                if (un > 0.0f) {
                    flux += un * obstacleWallMoment(sPush) * l0;
                    fluxGradient += toWall * (un * obstacleWallNormalSum(sPush));
                }
            }
        }
        nearFace[static_cast<size_t>(i)] = own.count > 0 ? 1 : 0;
        // Two walls meeting at about a right angle (a tank's edge or corner) both count the
        // points behind both of them: those are taken once (the images behind both faces are
        // one set).
        for (size_t a = 0; a < near.size(); ++a) {
            for (size_t b = a + 1; b < near.size(); ++b) {
                const CVector3& na = near[a].toWall;
                const CVector3& nb = near[b].toWall;
                const float cosine = na.x * nb.x + na.y * nb.y + na.z * nb.z;
                if (std::fabs(cosine) > kRightAngleCosine) {
                    continue;
                }
                if (!withGradient) {
                    density -= obstacleEdgeDensity(near[a].s, near[b].s);
                } else {
                    const float sa = near[a].sPush, sb = near[b].sPush;
                    gradient -= na * (obstacleEdgeGradient(sa, sb) * inverseL0);
                    gradient -= nb * (obstacleEdgeGradient(sb, sa) * inverseL0);
                }
            }
        }
        if (withGradient) {
            tangent = tangentMoment(near);
        }
        s.obstacleDensities[static_cast<size_t>(i)] = density;
        if (own.count > 0) {
            faceSet[static_cast<size_t>(i)] = static_cast<int32_t>(faces.size());
            faces.push_back(own);
        }
        if (withGradient) {
            s.obstacleGradients[static_cast<size_t>(i)] = gradient;
            s.obstacleFluxes[static_cast<size_t>(i)] = flux;
            s.obstacleFluxGradients[static_cast<size_t>(i)] = fluxGradient;
            s.obstacleTangentMoments[static_cast<size_t>(i)] = tangent;
        }
    }
    if (faces.empty()) {
        return;
    }
    // The walls' number density at the tentative positions, which the pressure equation's
    // source corrects: the images of the particle's neighbours and of the particle itself
    // behind the faces near it, so that the wall's side of the kernel holds the fluid as it
    // stands, sheared or staggered along the wall. A fixed lattice there read a layer that
    // slid into a staggered packing along a wall as compressed or stretched by the distance
    // alone, and the correction drove the fluid up in tanks a few layers deep. For a plane
    // face every pilot whose image lies within re of the particle is its neighbour.
    const float re2 = re * re;
    const float nearest2 = 0.0625f * l0 * l0;
    std::vector<float>& density = s.obstacleDensities;
    std::vector<float>& startDensity = s.obstacleStartDensities;
    startDensity.assign(static_cast<size_t>(slots), 0.0f);
    // The same images at the positions before the move, for the density error.
    auto addImages = [&](int32_t k, const FluidWallMirrors& f, const CFluidParticle& a,
                         const CFluidParticle& b) {
        const size_t at = static_cast<size_t>(k);
        density[at] += imageWeights(f, a.position, b.position, re2, nearest2);
        startDensity[at] += imageWeights(f, a.savedPosition, b.savedPosition, re2, nearest2);
    };
    for (int i = 0; i < slots; ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (p == nullptr || nearFace[static_cast<size_t>(i)] == 0) {
            continue;
        }
        const int32_t fi = faceSet[static_cast<size_t>(i)];
        if (fi >= 0) {
            addImages(i, faces[static_cast<size_t>(fi)], *p, *p);
        }
        const int count = pilots.neighbourCount(i);
        for (int m = 0; m < count; ++m) {
            const int32_t j = pilots.neighbourAt(i, m);
            const CFluidParticle* q = pilots.at(j);
            if (q == nullptr) {
                continue;
            }
            if (fi >= 0) {
                addImages(i, faces[static_cast<size_t>(fi)], *p, *q);
            }
            const int32_t fj = faceSet[static_cast<size_t>(j)];
            if (fj >= 0) {
                addImages(j, faces[static_cast<size_t>(fj)], *q, *p);
            }
        }
    }
}
