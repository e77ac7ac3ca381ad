/*
 * Copies a host model's triangulation into a HostMesh, merges vertices that lie close together and
 * tests whether the surface is closed. captureHostMesh asks the host for triangles, vertices,
 * control vertices and index triples in that order and gives up at the first failing call.
 * weldHostMesh maps each vertex to a representative through a hash of cells, then rewrites
 * vertices and triangles together. buildVertexRings captures a mesh if it is given none, welds it,
 * and looks up each edge in the opposite direction. The closed test needs the weld first, because
 * it compares vertex numbers and not positions.
 */
#include "obstacles/zr_host_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace {

// Larger triangle counts would overflow the index count (three per triangle).
constexpr int32_t kMaxTriangles = std::numeric_limits<int32_t>::max() / 3;

bool isMeshType(int type) {
    return type == 1 || type == 2 || type == 4 || type == 10;
}

void reportNoMemory() {
    SAA_statusBarSet("Cannot alloc memory", SAA_STATUS_ERROR);
}

// Fills a new mesh step by step; each early return drops the partly filled mesh through the
// unique_ptr, so a caller gets a whole mesh or null. Allocation errors are not caught here but in
// captureHostMesh.
std::unique_ptr<HostMesh> capture(const SAA_Scene* scene, const SAA_Elem* element, int level,
                                  int option, int worldSpace) {
    auto mesh = std::make_unique<HostMesh>();
    mesh->scene = *scene;
    mesh->element = *element;

    int type = -1;
    if (SAA_modelGetType(scene, element, &type) != SAA_SUCCESS || !isMeshType(type)) {
        return nullptr;
    }

    int triangleCount = 0;
    if (SAA_modelGetNbTriangles(scene, element, level, option, &triangleCount) != SAA_SUCCESS ||
        triangleCount < 0 || triangleCount > kMaxTriangles) {
        return nullptr;
    }
    std::vector<SAA_Triangle> triangles(static_cast<size_t>(triangleCount));
    if (triangleCount > 0 && SAA_modelGetTriangles(scene, element, level, option, triangleCount,
                                                   triangles.data()) != SAA_SUCCESS) {
        return nullptr;
    }

    int vertexCount = 0;
    if (SAA_modelGetNbTriVertices(scene, element, level, option, &vertexCount) != SAA_SUCCESS ||
        vertexCount < 0) {
        return nullptr;
    }
    mesh->vertices.resize(static_cast<size_t>(vertexCount));
    if (vertexCount > 0 && SAA_modelGetTriVertices(scene, element, level, option, vertexCount,
                                                   mesh->vertices.data()) != SAA_SUCCESS) {
        return nullptr;
    }
    // Without vertices no index can name one.
    if (vertexCount == 0) {
        triangleCount = 0;
    }
    mesh->vertexCount = vertexCount;
    mesh->triangleCount = triangleCount;
    mesh->polygonSizes.assign(static_cast<size_t>(triangleCount), 3);

    // Fits an int because triangleCount was checked against kMaxTriangles, which is the largest
    // int divided by three.
    const int cornerCount = 3 * triangleCount;
    mesh->ctrlVertices.resize(static_cast<size_t>(cornerCount));
    mesh->indices.assign(static_cast<size_t>(cornerCount), 0);
    if (triangleCount > 0) {
        if (SAA_triangleGetCtrlVertices(scene, element, level, 0, triangleCount, triangles.data(),
                                        mesh->ctrlVertices.data()) != SAA_SUCCESS) {
            return nullptr;
        }
        // A failed index query would leave the triples undefined: no mesh rather than a wrong one.
        if (SAA_ctrlVertexGetIndices(scene, element, cornerCount, mesh->ctrlVertices.data(),
                                     mesh->indices.data()) != SAA_SUCCESS) {
            return nullptr;
        }
        for (int32_t& index : mesh->indices) {
            if (index < 0 || index >= vertexCount) {
                index = 0;
            }
        }
    }

    // Only the value 1 asks for world space; with any other the vertices stay as the host gave
    // them. Level 2 takes the deformation matrix, the other levels the global model matrix.
    if (worldSpace == 1) {
        SAA_Matrix m;
        SAA_Status status = level == 2 ? SAA_modelGetDeformationMatrix(scene, element, m)
                                       : SAA_modelGetMatrix(scene, element, SAA_GLOBAL, m);
        if (status != SAA_SUCCESS) {
            return nullptr;
        }
        SAA_Matrix identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        SAA_Boolean equal = SAA_FALSE;
        if (SAA_matrixIsEqual(m, identity, 0.0001f, &equal) != SAA_SUCCESS) {
            return nullptr;
        }
        // A matrix that the host finds equal to the identity at 0.0001 leaves the vertices
        // untouched, bit for bit.
        if (!equal) {
            for (SAA_DVector& v : mesh->vertices) {
                // The old coordinates are copied first, since v.x is overwritten before the rows
                // for y and z need it.
                double x = v.x, y = v.y, z = v.z;
                v.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
                v.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
                v.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
            }
        }
    }
    return mesh;
}

// Cell coordinates of the weld's hash: cells twice the tolerance wide, so that two vertices
// within the tolerance lie in the same or in neighbouring cells.
struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
// Mixes the three coordinates with unsigned arithmetic, where overflow wraps in a defined way. Two
// keys with the same hash cost only time, because the map still compares all three coordinates.
struct CellKeyHash {
    size_t operator()(const CellKey& k) const {
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.y) * 0xBF58476D1CE4E5B9ull + (h >> 29);
        h ^= static_cast<uint64_t>(k.z) * 0x94D049BB133111EBull + (h >> 31);
        return static_cast<size_t>(h);
    }
};

int64_t cellOf(double v, double cell) {
    // Far-away coordinates share an end cell; the exact comparison still decides.
    double c = std::floor(v / cell);
    // Well below the int64_t maximum of about 9.2e18, so that the cast is defined and the
    // neighbour search can add or subtract 1 without overflow.
    const double limit = 4.0e18;
    if (c > limit) {
        return static_cast<int64_t>(limit);
    }
    if (c < -limit) {
        return static_cast<int64_t>(-limit);
    }
    return static_cast<int64_t>(c);
}

// map[j] := the last representative i < j within the tolerance on all three axes, or j itself
// when there is none; representatives are the vertices that map to themselves.
void weldMap(const std::vector<SAA_DVector>& v, double tol, std::vector<int32_t>& map) {
    const size_t n = v.size();
    map.resize(n);
    // Written as a negation so that a NaN tolerance also ends here. Each vertex then represents
    // itself and nothing is merged.
    if (!(tol > 0.0)) {
        for (size_t j = 0; j < n; ++j) {
            map[j] = static_cast<int32_t>(j);
        }
        return;
    }
    // With tol 0.0001 the cells are 0.0002 wide: x = 0.00019 falls in cell 0 and x = 0.00021 in
    // cell 1, yet they are only 0.00002 apart. Hence the search over the 27 cells around home.
    const double cell = 2.0 * tol;
    std::unordered_map<CellKey, std::vector<int32_t>, CellKeyHash> cells;
    cells.reserve(n);
    // Vertices are compared with representatives only, so merging does not run along a chain. With
    // a tolerance of 1 and x = 0, 0.6 and 1.2, the second joins the first, while the third is 1.2
    // away from it and stays on its own.
    for (size_t j = 0; j < n; ++j) {
        const SAA_DVector& p = v[j];
        map[j] = static_cast<int32_t>(j);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            continue;  // never within any tolerance of anything
        }
        CellKey home{cellOf(p.x, cell), cellOf(p.y, cell), cellOf(p.z, cell)};
        int32_t found = -1;
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find({home.x + dx, home.y + dy, home.z + dz});
                    if (it == cells.end()) {
                        continue;
                    }
                    for (int32_t i : it->second) {
                        const SAA_DVector& q = v[i];
                        // Keeping the largest index makes the result independent of the order in
                        // which cells are visited. The comparisons are strict: vertices exactly
                        // tol apart stay separate.
                        if (i > found && std::fabs(p.x - q.x) < tol && std::fabs(p.y - q.y) < tol &&
                            std::fabs(p.z - q.z) < tol) {
                            found = i;
                        }
                    }
                }
            }
        }
        if (found >= 0) {
            map[j] = found;
        } else {
            // Only a vertex that found no partner is entered, which keeps merged vertices from
            // becoming targets for later ones.
            cells[home].push_back(static_cast<int32_t>(j));
        }
    }
}

}  // namespace

// Guards capture: null arguments, a failed allocation and a vector length beyond the limit all end
// as a null mesh, without a status bar message.
std::unique_ptr<HostMesh> captureHostMesh(const SAA_Scene* scene, const SAA_Elem* element,
                                          int level, int option, int worldSpace) {
    if (scene == nullptr || element == nullptr) {
        return nullptr;
    }
    try {
        return capture(scene, element, level, option, worldSpace);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

void freeHostMesh(std::unique_ptr<HostMesh>& mesh) {
    mesh.reset();
}

// Builds the new vertices, indices and sizes in local vectors and swaps them in at the end. The
// swaps allocate nothing, so running out of memory earlier leaves the mesh as it was.
int weldHostMesh(HostMesh* mesh, float tolerance) {
    if (mesh == nullptr) {
        return SAA_FAILURE;
    }
    try {
        const std::vector<SAA_DVector>& vertices = mesh->vertices;
        const int32_t nv = static_cast<int32_t>(vertices.size());
        std::vector<int32_t> map;
        weldMap(vertices, static_cast<double>(tolerance), map);

        // Surviving triangles: three distinct welded corners, each naming a vertex.
        const size_t triangleCount = std::min(static_cast<size_t>(std::max(mesh->triangleCount, 0)),
                                              mesh->indices.size() / 3);
        std::vector<char> keep(triangleCount, 0);
        size_t kept = 0;
        for (size_t t = 0; t < triangleCount; ++t) {
            int32_t a = mesh->indices[3 * t], b = mesh->indices[3 * t + 1],
                    c = mesh->indices[3 * t + 2];
            if (a < 0 || a >= nv || b < 0 || b >= nv || c < 0 || c >= nv) {
                continue;
            }
            a = map[a];
            b = map[b];
            c = map[c];
            if (a != b && b != c && a != c) {
                keep[t] = 1;
                ++kept;
            }
        }

        std::vector<SAA_DVector> newVertices;
        std::vector<int32_t> newIndex(static_cast<size_t>(nv));
        // Numbers the representatives in their old order. With map = {0, 1, 0, 3} the vertices 0,
        // 1 and 3 survive as 0, 1 and 2, and newIndex becomes {0, 1, 0, 2}.
        for (int32_t k = 0; k < nv; ++k) {
            if (map[k] == k) {
                newIndex[k] = static_cast<int32_t>(newVertices.size());
                SAA_DVector v = vertices[k];
                v.w = 0.0;
                newVertices.push_back(v);
            } else {
                newIndex[k] = newIndex[map[k]];  // representatives come first
            }
        }
        std::vector<int32_t> newIndices;
        newIndices.reserve(3 * kept);
        for (size_t t = 0; t < triangleCount; ++t) {
            if (keep[t]) {
                for (int c = 0; c < 3; ++c) {
                    newIndices.push_back(newIndex[mesh->indices[3 * t + c]]);
                }
            }
        }
        std::vector<int32_t> newSizes(kept, 3);

        // The counts are set together with the vectors they describe. After this point a
        // triangle's position in indices may differ from its position in ctrlVertices, which keeps
        // the dropped triangles.
        mesh->vertices.swap(newVertices);
        mesh->indices.swap(newIndices);
        mesh->polygonSizes.swap(newSizes);
        mesh->triangleCount = static_cast<int32_t>(kept);
        mesh->vertexCount = static_cast<int32_t>(mesh->vertices.size());
        return SAA_SUCCESS;
    } catch (const std::bad_alloc&) {
        reportNoMemory();
        return SAA_FAILURE;
    }
}

// Welds the caller's mesh in place, or leaves the captured one in mesh for the caller to keep. The
// value of closed is written only once the rings are built, so on failure it holds what it held
// before.
int buildVertexRings(const SAA_Scene* scene, const SAA_Elem* element,
                     std::unique_ptr<HostMesh>& mesh, int16_t& closed) {
    if (!mesh) {
        mesh = captureHostMesh(scene, element, 2, 0, 1);
        if (!mesh) {
            return SAA_FAILURE;
        }
    }
    int status = weldHostMesh(mesh.get(), 0.0001f);
    if (status != SAA_SUCCESS) {
        return status;
    }
    try {
        const size_t nv = mesh->vertices.size();
        const size_t nt = static_cast<size_t>(mesh->triangleCount);
        const std::vector<int32_t>& idx = mesh->indices;
        // Ring of v: the corner after v in every triangle that uses v.
        std::vector<size_t> start(nv + 1, 0);
        // Counts go one place too high, so that the running sum turns start[v] .. start[v + 1]
        // into the range of v's ring. The single triangle 0, 1, 2 gives start = {0, 1, 2, 3} and
        // ring = {1, 2, 0}.
        for (size_t k = 0; k < 3 * nt; ++k) {
            ++start[idx[k] + 1];
        }
        for (size_t v = 0; v < nv; ++v) {
            start[v + 1] += start[v];
        }
        std::vector<int32_t> ring(3 * nt);
        // A moving write position per vertex; start itself must stay intact for the search below.
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (size_t t = 0; t < nt; ++t) {
            for (int c = 0; c < 3; ++c) {
                ring[fill[idx[3 * t + c]]++] = idx[3 * t + (c + 1) % 3];
            }
        }
        // This triangle runs along the edge from previous to v, so some triangle must run from v
        // to previous, which means that previous is in v's ring. In the single triangle 0, 1, 2,
        // corner 0 has previous 2 but its ring holds only 1: open. A mesh without triangles counts
        // as closed.
        closed = 1;
        for (size_t t = 0; t < nt && closed; ++t) {
            for (int c = 0; c < 3; ++c) {
                int32_t v = idx[3 * t + c];
                int32_t previous = idx[3 * t + (c + 2) % 3];
                bool found = false;
                for (size_t r = start[v]; r < start[v + 1]; ++r) {
                    if (ring[r] == previous) {
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    closed = 0;
                    break;
                }
            }
        }
        return SAA_SUCCESS;
    } catch (const std::bad_alloc&) {
        reportNoMemory();
        return SAA_FAILURE;
    }
}
