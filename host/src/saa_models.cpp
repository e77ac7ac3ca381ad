// Models: hierarchy, visibility, bounds, transforms, matrices, vertices, polygons, creation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/src/matrix.h"
#include "host/src/saa_call.h"

using zrhost::Element;
using zrhost::Host;
using zrhost::Model;
using zrhost::resolve;
using zrhost::resolveModel;

namespace {

// Picks one of a model's three transform channels. The numeric values matter: getChannel and
// setChannel cast them to an index into parts[3][3], so Translation must stay 0, Rotation 1 and
// Scaling 2, matching the order in which decompose is handed parts[0], parts[1] and parts[2].
enum class Channel { Translation, Rotation, Scaling };

// Returns a pointer into the model itself, so writing through it changes the local channel
// directly. Scaling is the default branch, which means a newly added enum value would silently
// land on scaling until it gets its own case.
float* channelOf(Model& m, Channel c) {
    switch (c) {
        case Channel::Translation:
            return m.translation;
        case Channel::Rotation:
            return m.rotation;
        default:
            return m.scaling;
    }
}

// Shared body of the three channel getters. Local mode reads the stored values; global mode on a
// model with a parent rebuilds them from the accumulated matrix. The outputs are written only
// after every check has passed, so a failed call leaves them as they were.
SAA_Status getChannel(Host& host, const SAA_Scene* scene, const SAA_Elem* model, int mode,
                      Channel c, float* x, float* y, float* z) {
    Element* e = resolve(host, scene, model);
    // An element can resolve and still carry no model, so both are tested before e->model is
    // dereferenced.
    if (!e || !e->model || !x || !y || !z || (mode != SAA_LOCAL && mode != SAA_GLOBAL))
        return SAA_FAILURE;
    Model& m = *e->model;
    const float* v = channelOf(m, c);
    // Row 0 holds translation, row 1 rotation and row 2 scaling. It is declared outside the branch
    // because v may point into it when the results are copied out.
    float parts[3][3];
    // A top-level model's global values are its own channels, exactly.
    if (mode == SAA_GLOBAL && host.scene().model(m.parent)) {
        float g[4][4];
        host.scene().globalMatrix(e->id, g);
        // decompose takes scaling, rotation, translation in that order, hence the reversed row
        // numbers. For Channel::Rotation the cast gives 1, and parts[1] is the row that received
        // the rotation.
        zrhost::decompose(g, parts[2], parts[1], parts[0]);
        v = parts[static_cast<int>(c)];
    }
    *x = v[0];
    *y = v[1];
    *z = v[2];
    return SAA_SUCCESS;
}

// Shared body of the three channel setters. A local write touches one channel. A global write on a
// child can alter all three local channels, because the requested world value is solved back
// through the parent's rotation and scale.
SAA_Status setChannel(Host& host, const SAA_Scene* scene, const SAA_Elem* model, int mode,
                      Channel c, float x, float y, float z) {
    Element* e = resolve(host, scene, model);
    if (!e || !e->model || (mode != SAA_LOCAL && mode != SAA_GLOBAL))
        return SAA_FAILURE;
    Model& m = *e->model;
    zrhost::Scene& s = host.scene();
    // A model whose parent id finds no model has no outer transform, so its global and local
    // values coincide and both modes can store directly.
    if (mode == SAA_LOCAL || !s.model(m.parent)) {
        float* v = channelOf(m, c);
        v[0] = x;
        v[1] = y;
        v[2] = z;
        return SAA_SUCCESS;
    }
    // A global value of a child: change it in the global transform, then solve the local
    // channels against the parent's global matrix.
    float g[4][4], parts[3][3];
    s.globalMatrix(e->id, g);
    // The whole global transform is split up so that the two channels the caller did not name keep
    // their current world values when the matrix is composed again.
    zrhost::decompose(g, parts[2], parts[1], parts[0]);
    float* v = parts[static_cast<int>(c)];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    float wanted[4][4], parent[4][4], parentInverse[4][4], local[4][4];
    zrhost::composeTransform(parts[2], parts[1], parts[0], wanted);
    s.globalMatrix(m.parent, parent);
    // A parent matrix with no inverse, such as one with a zero scale on an axis, has no local
    // solution. Returning here comes before any write to m, so the model keeps its old transform.
    if (!zrhost::invert(parent, parentInverse))
        return SAA_FAILURE;
    // Points are row vectors, so global = local * parent and therefore local = global *
    // inverse(parent); swapping the operands would give a different result. With an unrotated,
    // unscaled parent at x = 10 and a wanted global x of 15, the local x comes out as 5.
    zrhost::multiply(wanted, parentInverse, local);
    // Decomposes straight into the model's own channels, replacing all three at once.
    zrhost::decompose(local, m.scaling, m.rotation, m.translation);
    return SAA_SUCCESS;
}

// Checks a polygon description before it reaches setGeometry, which does no checking of its own.
// Sizes are walked first because their sum tells how many indices may be read: sizes {3, 4} mean
// exactly 7 entries. Zero polygons pass with null sizes and indices. The vertex pointer is not an
// argument here, so callers test it themselves.
bool validPolygons(int nVertices, int nPolygons, const int* sizes, const int* indices) {
    if (nVertices < 0 || nPolygons < 0 || (nPolygons > 0 && !sizes))
        return false;
    long corners = 0;
    for (int p = 0; p < nPolygons; ++p) {
        // Each polygon needs at least one corner. A zero or negative size would also make the
        // running positions in firstCorner repeat or go backwards.
        if (sizes[p] < 1)
            return false;
        corners += sizes[p];
        if (corners > std::numeric_limits<int>::max())
            return false;
    }
    // Reached with a positive total only when there is at least one polygon, so null indices are
    // acceptable just for a mesh without polygons.
    if (corners > 0 && !indices)
        return false;
    // Each index must name an existing vertex: with 8 vertices the valid range is 0 to 7. With no
    // vertices at all, any corner fails.
    for (long i = 0; i < corners; ++i)
        if (indices[i] < 0 || indices[i] >= nVertices)
            return false;
    return true;
}

// Replaces the whole geometry of a model. Input must already have passed validPolygons and the
// vertex pointer test. Polygons are stored as a list of sizes plus one flat index list, so sizes
// {3, 4} own index positions 0-2 and 3-6.
void setGeometry(Model& m, int nVertices, const SAA_DVector* vertices, int nPolygons,
                 const int* sizes, const int* indices) {
    m.vertices.assign(vertices, vertices + nVertices);
    m.polygonSizes.assign(sizes, sizes + nPolygons);
    long corners = 0;
    for (int p = 0; p < nPolygons; ++p)
        corners += sizes[p];
    m.polygonIndices.assign(indices, indices + corners);
    // Tags run parallel to the vertices and colours parallel to the corners, so both lose their
    // meaning once the geometry is replaced. Empty lists stand for the defaults: untagged, and no
    // colours set yet.
    m.tags.clear();
    m.cornerColours.clear();
}

// Position of polygon p's first corner in the index list.
long firstCorner(const Model& m, int p) {
    long pos = 0;
    for (int i = 0; i < p; ++i)
        pos += m.polygonSizes[i];
    return pos;
}

// Copies the 16 floats and returns success, so a caller can end with it in one statement. Because
// memcpy is used, the source must not overlap the destination; callers pass a local array.
SAA_Status copyMatrix(const float src[4][4], SAA_Matrix out) {
    std::memcpy(out, src, sizeof(float) * 16);
    return SAA_SUCCESS;
}

}  // namespace

extern "C" {

// Reads the type stored when the model was created, the same value SAA_meshEdit tests before it
// accepts new geometry.
SAA_Status SAA_modelGetType(const SAA_Scene* scene, const SAA_Elem* model, int* type) {
    return zrhost::guardedCall("SAA_modelGetType", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        Model* m = resolveModel(host, scene, model);
        if (!m || !type)
            return SAA_FAILURE;
        *type = m->type;
        return SAA_SUCCESS;
    });
}

// Reports the parent's record. A model without a parent is a failure rather than a success with an
// empty answer.
SAA_Status SAA_modelGetParent(const SAA_Scene* scene, const SAA_Elem* model, SAA_Elem* parent) {
    return zrhost::guardedCall("SAA_modelGetParent",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!parent)
                                       return SAA_FAILURE;
                                   *parent = zrhost::noneRecord();
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m)
                                       return SAA_FAILURE;
                                   Element* p = host.scene().find(m->parent);
                                   if (!p)
                                       return SAA_FAILURE;
                                   *parent = p->record();
                                   return SAA_SUCCESS;
                               });
}

// Needs two existing elements; detaching is done with SAA_modelCutParent, not by passing an empty
// parent here. The scene makes the final decision, and its refusal is passed on as a failure.
SAA_Status SAA_modelSetParent(const SAA_Scene* scene, const SAA_Elem* child,
                              const SAA_Elem* parent) {
    return zrhost::guardedCall(
        "SAA_modelSetParent", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* c = resolve(host, scene, child);
            Element* p = resolve(host, scene, parent);
            if (!c || !p)
                return SAA_FAILURE;
            return host.scene().setParent(c->id, p->id) ? SAA_SUCCESS : SAA_FAILURE;
        });
}

// Detaches the model from its parent through the scene, by id, rather than editing the parent
// field here, because the link is held on both sides: as the parent id and in the parent's
// children list.
SAA_Status SAA_modelCutParent(const SAA_Scene* scene, const SAA_Elem* model) {
    return zrhost::guardedCall("SAA_modelCutParent",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, model);
                                   if (!e || !e->model)
                                       return SAA_FAILURE;
                                   host.scene().cutParent(e->id);
                                   return SAA_SUCCESS;
                               });
}

// Counts direct children only, not deeper descendants. The result is the largest count
// SAA_modelGetChildren accepts.
SAA_Status SAA_modelGetNbChildren(const SAA_Scene* scene, const SAA_Elem* model, int* count) {
    return zrhost::guardedCall("SAA_modelGetNbChildren",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m || !count)
                                       return SAA_FAILURE;
                                   *count = static_cast<int>(m->children.size());
                                   return SAA_SUCCESS;
                               });
}

// Fills out with the records of the first count direct children, in stored order. Asking for fewer
// than exist is allowed, asking for more fails before anything is written, and a count of 0
// succeeds even with a null out.
SAA_Status SAA_modelGetChildren(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                SAA_Elem* out) {
    return zrhost::guardedCall("SAA_modelGetChildren",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m || count < 0 || (count > 0 && !out) ||
                                       static_cast<size_t>(count) > m->children.size())
                                       return SAA_FAILURE;
                                   // The children list holds ids, so each one is looked up in the
                                   // scene to obtain its record.
                                   for (int i = 0; i < count; ++i)
                                       out[i] = host.scene().find(m->children[i])->record();
                                   return SAA_SUCCESS;
                               });
}

// Hands the whole subtree to the scene for removal. The id is passed, and e is not used after the
// call.
SAA_Status SAA_modelDestroyBranch(const SAA_Scene* scene, const SAA_Elem* model) {
    return zrhost::guardedCall("SAA_modelDestroyBranch",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, model);
                                   if (!e || !e->model)
                                       return SAA_FAILURE;
                                   host.scene().destroyBranch(e->id);
                                   return SAA_SUCCESS;
                               });
}

// Reports the model's own flag only. Ancestors are not consulted, so a visible node under a hidden
// parent still answers SAA_TRUE.
SAA_Status SAA_modelGetNodeVisibility(const SAA_Scene* scene, const SAA_Elem* model,
                                      SAA_Boolean* visible) {
    return zrhost::guardedCall("SAA_modelGetNodeVisibility",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m || !visible)
                                       return SAA_FAILURE;
                                   *visible = m->nodeVisible ? SAA_TRUE : SAA_FALSE;
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_modelSetNodeVisibility(const SAA_Scene* scene, const SAA_Elem* model,
                                      SAA_Boolean visible) {
    return zrhost::guardedCall("SAA_modelSetNodeVisibility",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m)
                                       return SAA_FAILURE;
                                   // Any nonzero value counts as visible, so the stored flag stays
                                   // a plain true or false.
                                   m->nodeVisible = visible != 0;
                                   return SAA_SUCCESS;
                               });
}

// Applies one visibility value to the model and to all its descendants, overwriting whatever each
// node had before. Earlier per-node settings are not remembered, so hiding and then showing a
// branch makes every node in it visible.
SAA_Status SAA_modelSetBranchVisibility(const SAA_Scene* scene, const SAA_Elem* model,
                                        SAA_Boolean visible) {
    return zrhost::guardedCall(
        "SAA_modelSetBranchVisibility", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, model);
            if (!e || !e->model)
                return SAA_FAILURE;
            // An explicit stack of ids replaces recursion, so a deep hierarchy does not use up the
            // call stack.
            std::vector<int> pending{e->id};
            while (!pending.empty()) {
                Model* m = host.scene().model(pending.back());
                // The id must be popped before the children are appended; afterwards back() would
                // be one of the children.
                pending.pop_back();
                // An id without a model is skipped, and the rest of the branch is still processed.
                if (!m)
                    continue;
                m->nodeVisible = visible != 0;
                pending.insert(pending.end(), m->children.begin(), m->children.end());
            }
            return SAA_SUCCESS;
        });
}

// Computes the box of the model's own vertices in the coordinates they are stored in: no matrix is
// applied and children are left out. A model without vertices yields a box of all zeros and still
// succeeds.
SAA_Status SAA_modelGetBoundingBox(const SAA_Scene* scene, const SAA_Elem* model, float* minX,
                                   float* minY, float* minZ, float* maxX, float* maxY,
                                   float* maxZ) {
    return zrhost::guardedCall(
        "SAA_modelGetBoundingBox", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Model* m = resolveModel(host, scene, model);
            if (!m || !minX || !minY || !minZ || !maxX || !maxY || !maxZ)
                return SAA_FAILURE;
            double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            for (size_t i = 0; i < m->vertices.size(); ++i) {
                const double p[3] = {m->vertices[i].x, m->vertices[i].y, m->vertices[i].z};
                for (int k = 0; k < 3; ++k) {
                    // The first vertex replaces the zero start values. Otherwise the origin would
                    // always be inside the box: x values 2 and 5 must give 2 to 5, not 0 to 5.
                    lo[k] = i == 0 ? p[k] : std::min(lo[k], p[k]);
                    hi[k] = i == 0 ? p[k] : std::max(hi[k], p[k]);
                }
            }
            *minX = static_cast<float>(lo[0]);
            *minY = static_cast<float>(lo[1]);
            *minZ = static_cast<float>(lo[2]);
            *maxX = static_cast<float>(hi[0]);
            *maxY = static_cast<float>(hi[1]);
            *maxZ = static_cast<float>(hi[2]);
            return SAA_SUCCESS;
        });
}

// Returns the transform as a 4x4 matrix with the translation in the last row. Global mode includes
// the ancestors, local mode only the model's own channels.
SAA_Status SAA_modelGetMatrix(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                              SAA_Matrix m) {
    return zrhost::guardedCall(
        "SAA_modelGetMatrix", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, model);
            if (!e || !e->model || !m || (mode != SAA_LOCAL && mode != SAA_GLOBAL))
                return SAA_FAILURE;
            float r[4][4];
            if (mode == SAA_GLOBAL)
                host.scene().globalMatrix(e->id, r);
            else
                host.scene().localMatrix(e->id, r);
            return copyMatrix(r, m);
        });
}

// Gives the same matrix as SAA_modelGetMatrix in global mode; there is no mode argument and no
// separate deformation is stored on the model.
SAA_Status SAA_modelGetDeformationMatrix(const SAA_Scene* scene, const SAA_Elem* model,
                                         SAA_Matrix m) {
    return zrhost::guardedCall("SAA_modelGetDeformationMatrix",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, model);
                                   if (!e || !e->model || !m)
                                       return SAA_FAILURE;
                                   float r[4][4];
                                   host.scene().globalMatrix(e->id, r);
                                   return copyMatrix(r, m);
                               });
}

// The three getters below differ only in the channel they name; checks, mode handling and global
// decomposition live in getChannel.
SAA_Status SAA_modelGetTranslation(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                   float* x, float* y, float* z) {
    return zrhost::guardedCall(
        "SAA_modelGetTranslation", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            return getChannel(host, scene, model, mode, Channel::Translation, x, y, z);
        });
}

SAA_Status SAA_modelGetRotation(const SAA_Scene* scene, const SAA_Elem* model, int mode, float* x,
                                float* y, float* z) {
    return zrhost::guardedCall(
        "SAA_modelGetRotation", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            return getChannel(host, scene, model, mode, Channel::Rotation, x, y, z);
        });
}

SAA_Status SAA_modelGetScaling(const SAA_Scene* scene, const SAA_Elem* model, int mode, float* x,
                               float* y, float* z) {
    return zrhost::guardedCall(
        "SAA_modelGetScaling", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            return getChannel(host, scene, model, mode, Channel::Scaling, x, y, z);
        });
}

// Sets an absolute translation, not an offset. Both flags are accepted and ignored, here and in
// the rotation and scaling setters, so their values have no influence on the result.
SAA_Status SAA_modelSetTranslation(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                   int flag1, int flag2, float x, float y, float z) {
    return zrhost::guardedCall(
        "SAA_modelSetTranslation", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            (void)flag1;
            (void)flag2;
            return setChannel(host, scene, model, mode, Channel::Translation, x, y, z);
        });
}

SAA_Status SAA_modelSetRotation(const SAA_Scene* scene, const SAA_Elem* model, int mode, int flag1,
                                int flag2, float x, float y, float z) {
    return zrhost::guardedCall(
        "SAA_modelSetRotation", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            (void)flag1;
            (void)flag2;
            return setChannel(host, scene, model, mode, Channel::Rotation, x, y, z);
        });
}

// In global mode a scaling that is fine by itself can still be refused, when the parent's matrix
// has no inverse.
SAA_Status SAA_modelSetScaling(const SAA_Scene* scene, const SAA_Elem* model, int mode, int flag1,
                               int flag2, float x, float y, float z) {
    return zrhost::guardedCall(
        "SAA_modelSetScaling", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            (void)flag1;
            (void)flag2;
            return setChannel(host, scene, model, mode, Channel::Scaling, x, y, z);
        });
}

// Combines scaling by multiplication, despite the name: a stored 2 with a factor of 3 becomes 6,
// and a factor of 1 leaves an axis alone. It works on the local channel only and never looks at
// the parent.
SAA_Status SAA_modelAddScaling(const SAA_Scene* scene, const SAA_Elem* model, float fx, float fy,
                               float fz) {
    return zrhost::guardedCall("SAA_modelAddScaling",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m)
                                       return SAA_FAILURE;
                                   m->scaling[0] *= fx;
                                   m->scaling[1] *= fy;
                                   m->scaling[2] *= fz;
                                   return SAA_SUCCESS;
                               });
}

// Fails on a matrix that has no inverse.
SAA_Status SAA_matrixInvert(const SAA_Matrix m, SAA_Matrix inverse) {
    return zrhost::guardedCall("SAA_matrixInvert", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        (void)host;
        if (!m || !inverse)
            return SAA_FAILURE;
        // Inverting into a local array lets m and inverse be the same matrix, and keeps the output
        // unchanged when the inversion fails.
        float r[4][4];
        if (!zrhost::invert(m, r))
            return SAA_FAILURE;
        return copyMatrix(r, inverse);
    });
}

// The answer goes into equal; the returned status only says whether the comparison could be made.
// Different matrices therefore give success with SAA_FALSE.
SAA_Status SAA_matrixIsEqual(const SAA_Matrix a, const SAA_Matrix b, float tolerance,
                             SAA_Boolean* equal) {
    return zrhost::guardedCall("SAA_matrixIsEqual", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        (void)host;
        if (!a || !b || !equal)
            return SAA_FAILURE;
        *equal = zrhost::nearlyEqual(a, b, tolerance) ? SAA_TRUE : SAA_FALSE;
        return SAA_SUCCESS;
    });
}

// Builds the matrix directly in the caller's array. Like the other matrix functions here, it
// depends only on its arguments and reads nothing from the scene.
SAA_Status SAA_matrixCreateXYZRotation(float rx, float ry, float rz, SAA_Matrix m) {
    return zrhost::guardedCall("SAA_matrixCreateXYZRotation",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   (void)host;
                                   if (!m)
                                       return SAA_FAILURE;
                                   zrhost::rotationXYZ(rx, ry, rz, m);
                                   return SAA_SUCCESS;
                               });
}

// Composes a matrix with the same helper setChannel uses, so channel values passed here follow the
// same conventions as those of a model.
SAA_Status SAA_matrixCreateTransformations(const SAA_Vector* scaling, const SAA_Vector* rotation,
                                           const SAA_Vector* translation, SAA_Matrix m) {
    return zrhost::guardedCall(
        "SAA_matrixCreateTransformations", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            (void)host;
            if (!scaling || !rotation || !translation || !m)
                return SAA_FAILURE;
            // The helper takes plain float arrays, so the vector fields are copied over one by one
            // instead of relying on the struct's layout.
            const float s[3] = {scaling->x, scaling->y, scaling->z};
            const float r[3] = {rotation->x, rotation->y, rotation->z};
            const float t[3] = {translation->x, translation->y, translation->z};
            zrhost::composeTransform(s, r, t, m);
            return SAA_SUCCESS;
        });
}

SAA_Status SAA_matrixCreateAxisRotation(const SAA_Vector* axis, float angle, SAA_Matrix m) {
    return zrhost::guardedCall(
        "SAA_matrixCreateAxisRotation", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            (void)host;
            if (!axis || !m)
                return SAA_FAILURE;
            const float a[3] = {axis->x, axis->y, axis->z};
            // The helper can reject its input, and that result becomes the status. The caller must
            // check it before using m.
            return zrhost::axisRotation(a, angle, m) ? SAA_SUCCESS : SAA_FAILURE;
        });
}

// Unlike SAA_matrixCreateAxisRotation, this has no failure path beyond null pointers, because the
// helper reports no result.
SAA_Status SAA_matrixAlignWithYAxis(const SAA_Vector* direction, SAA_Matrix m) {
    return zrhost::guardedCall("SAA_matrixAlignWithYAxis",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   (void)host;
                                   if (!direction || !m)
                                       return SAA_FAILURE;
                                   const float d[3] = {direction->x, direction->y, direction->z};
                                   zrhost::alignWithYAxis(d, m);
                                   return SAA_SUCCESS;
                               });
}

// Operand order matters. With row vectors the left matrix takes effect first, which is how
// setChannel combines a child's matrix with its parent's.
SAA_Status SAA_matrixMultiply(const SAA_Matrix a, const SAA_Matrix b, SAA_Matrix out) {
    return zrhost::guardedCall("SAA_matrixMultiply",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   (void)host;
                                   if (!a || !b || !out)
                                       return SAA_FAILURE;
                                   zrhost::multiply(a, b, out);
                                   return SAA_SUCCESS;
                               });
}

// The count bounds the ranges accepted by the vertex and tag functions below, and it changes when
// SAA_meshEdit replaces the geometry.
SAA_Status SAA_modelGetNbVertices(const SAA_Scene* scene, const SAA_Elem* model, int* count) {
    return zrhost::guardedCall("SAA_modelGetNbVertices",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m || !count)
                                       return SAA_FAILURE;
                                   *count = static_cast<int>(m->vertices.size());
                                   return SAA_SUCCESS;
                               });
}

// Copies a range of vertices, either as stored or moved into world space. Both local kinds return
// the stored values unchanged. An empty range is valid, including one that starts exactly at the
// end of the list.
SAA_Status SAA_modelGetVertices(const SAA_Scene* scene, const SAA_Elem* model, int kind, int start,
                                int count, SAA_DVector* out) {
    return zrhost::guardedCall(
        "SAA_modelGetVertices", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, model);
            if (!e || !e->model || start < 0 || count < 0 || (count > 0 && !out))
                return SAA_FAILURE;
            const auto& v = e->model->vertices;
            // Adding as size_t avoids signed overflow when start and count are both large. The
            // casts are sound only because negative values were rejected above.
            if (static_cast<size_t>(start) + static_cast<size_t>(count) > v.size())
                return SAA_FAILURE;
            if (kind != SAA_VERTEX_LOCAL_BASE && kind != SAA_VERTEX_WORLD &&
                kind != SAA_VERTEX_LOCAL)
                return SAA_FAILURE;
            // Filled once, and only for world space; the loop reads it under the same condition,
            // so it is never used unset.
            float g[4][4];
            if (kind == SAA_VERTEX_WORLD)
                host.scene().globalMatrix(e->id, g);
            for (int i = 0; i < count; ++i) {
                SAA_DVector p = v[start + i];
                if (kind == SAA_VERTEX_WORLD) {
                    // The originals are saved because p is overwritten in place; without them p.y
                    // would be computed from the already transformed p.x.
                    const double x = p.x, y = p.y, z = p.z;
                    // Row vector times matrix, with the translation taken from row 3. For a pure
                    // translation by (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
                    p.x = x * g[0][0] + y * g[1][0] + z * g[2][0] + g[3][0];
                    p.y = x * g[0][1] + y * g[1][1] + z * g[2][1] + g[3][1];
                    p.z = x * g[0][2] + y * g[1][2] + z * g[2][2] + g[3][2];
                }
                out[i] = p;
            }
            return SAA_SUCCESS;
        });
}

// Overwrites existing positions in local coordinates. It cannot add vertices: the range must fit
// in the current list, so polygons, tags and corner colours all stay matched. Growing or shrinking
// a mesh goes through SAA_meshEdit.
SAA_Status SAA_modelSetVertices(const SAA_Scene* scene, const SAA_Elem* model, int start, int count,
                                const SAA_DVector* vertices) {
    return zrhost::guardedCall(
        "SAA_modelSetVertices", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Model* m = resolveModel(host, scene, model);
            if (!m || start < 0 || count < 0 || (count > 0 && !vertices) ||
                static_cast<size_t>(start) + static_cast<size_t>(count) > m->vertices.size())
                return SAA_FAILURE;
            std::copy(vertices, vertices + count, m->vertices.begin() + start);
            return SAA_SUCCESS;
        });
}

// Reads the flags of the first count vertices. The tag list may be shorter than the vertex list,
// as it is after new geometry is set, and a missing entry reads as SAA_FALSE.
SAA_Status SAA_modelGetVerticesTagged(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                      SAA_Boolean* tags) {
    return zrhost::guardedCall(
        "SAA_modelGetVerticesTagged", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Model* m = resolveModel(host, scene, model);
            if (!m || count < 0 || (count > 0 && !tags) ||
                static_cast<size_t>(count) > m->vertices.size())
                return SAA_FAILURE;
            for (int i = 0; i < count; ++i)
                tags[i] = static_cast<size_t>(i) < m->tags.size() ? m->tags[i] : SAA_FALSE;
            return SAA_SUCCESS;
        });
}

// Sets the flags of the first count vertices. Vertices beyond count keep the tags they had, so
// clearing every tag needs a full-length array of false values.
SAA_Status SAA_modelSetVerticesTagged(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                      const SAA_Boolean* tags) {
    return zrhost::guardedCall("SAA_modelSetVerticesTagged",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Model* m = resolveModel(host, scene, model);
                                   if (!m || count < 0 || (count > 0 && !tags) ||
                                       static_cast<size_t>(count) > m->vertices.size())
                                       return SAA_FAILURE;
                                   // Brings the list up to one entry per vertex before indexing;
                                   // it is empty after setGeometry. Entries that already exist
                                   // keep their value, new ones start untagged.
                                   m->tags.resize(m->vertices.size(), SAA_FALSE);
                                   // Nonzero input is reduced to SAA_TRUE, so the stored tags hold
                                   // just the two values.
                                   for (int i = 0; i < count; ++i)
                                       m->tags[i] = tags[i] ? SAA_TRUE : SAA_FALSE;
                                   return SAA_SUCCESS;
                               });
}

// Describes a range of polygons as small records that the caller later hands to
// SAA_polygonGetCtrlVertices. The records are copies, not references, so they do not follow later
// changes to the geometry. The kind argument has no effect.
SAA_Status SAA_meshGetPolygons(const SAA_Scene* scene, const SAA_Elem* model, int kind, int start,
                               int count, SAA_Polygon* out) {
    return zrhost::guardedCall(
        "SAA_meshGetPolygons", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            (void)kind;
            Element* e = resolve(host, scene, model);
            if (!e || !e->model || start < 0 || count < 0 || (count > 0 && !out))
                return SAA_FAILURE;
            const Model& m = *e->model;
            if (static_cast<size_t>(start) + static_cast<size_t>(count) > m.polygonSizes.size())
                return SAA_FAILURE;
            // Computed once for the start of the range and then advanced by each size. With sizes
            // {3, 4, 3} and start 1, the records carry positions 3 and 7.
            long pos = firstCorner(m, start);
            for (int i = 0; i < count; ++i) {
                SAA_Polygon& p = out[i];
                // Zeroes the whole record so that words not assigned below have a defined value.
                std::memset(&p, 0, sizeof(p));
                // Word 0 is the owning element's id and word 1 the polygon's index; the next
                // function uses both to validate the record. Words 2 and 3 hold the first corner
                // position and the corner count.
                p.w[0] = e->id;
                p.w[1] = start + i;
                p.w[2] = static_cast<int32_t>(pos);
                p.w[3] = m.polygonSizes[start + i];
                pos += m.polygonSizes[start + i];
            }
            return SAA_SUCCESS;
        });
}

// Expands polygons into one record per corner, laid end to end in the order the polygons are
// given. The argument count is a number of polygons, so out must have room for the sum of their
// sizes: a triangle and a quad need 7 records. A polygon listed twice is expanded twice.
SAA_Status SAA_polygonGetCtrlVertices(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                      const SAA_Polygon* polys, SAA_CtrlVertex* out) {
    return zrhost::guardedCall(
        "SAA_polygonGetCtrlVertices", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, model);
            if (!e || !e->model || count < 0 || (count > 0 && (!polys || !out)))
                return SAA_FAILURE;
            const Model& m = *e->model;
            // Records are collected here first, so a bad polygon later in the list fails the call
            // without having touched out.
            std::vector<SAA_CtrlVertex> corners;
            for (int i = 0; i < count; ++i) {
                const int p = polys[i].w[1];
                // Rejects records made for another element and indices outside the current polygon
                // list. Only words 0 and 1 are read; position and size are taken afresh from the
                // model.
                if (polys[i].w[0] != e->id || p < 0 ||
                    static_cast<size_t>(p) >= m.polygonSizes.size())
                    return SAA_FAILURE;
                const long first = firstCorner(m, p);
                for (int k = 0; k < m.polygonSizes[p]; ++k) {
                    SAA_CtrlVertex cv;
                    std::memset(&cv, 0, sizeof(cv));
                    // Words 0 to 3 are the element id, polygon index, corner number within the
                    // polygon, and vertex index. With sizes {3, 4}, corner 2 of polygon 1 gets
                    // position 3 + 2 = 5 in word 4, which is the key SAA_ctrlVertexSetColors uses.
                    cv.w[0] = e->id;
                    cv.w[1] = p;
                    cv.w[2] = k;
                    cv.w[3] = m.polygonIndices[first + k];
                    cv.w[4] = static_cast<int32_t>(first + k);  // position in the corner list
                    corners.push_back(cv);
                }
            }
            std::copy(corners.begin(), corners.end(), out);
            return SAA_SUCCESS;
        });
}

// Extracts the vertex index from each corner record. It comes from the record itself, not from the
// model, so it reflects the geometry at the time the record was produced.
SAA_Status SAA_ctrlVertexGetIndices(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                    const SAA_CtrlVertex* cvs, int* indices) {
    return zrhost::guardedCall(
        "SAA_ctrlVertexGetIndices", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, model);
            if (!e || !e->model || count < 0 || (count > 0 && (!cvs || !indices)))
                return SAA_FAILURE;
            for (int i = 0; i < count; ++i) {
                // The id ties a record to its element. A mismatch stops the loop, and entries
                // written for earlier records remain in indices.
                if (cvs[i].w[0] != e->id)
                    return SAA_FAILURE;
                indices[i] = cvs[i].w[3];
            }
            return SAA_SUCCESS;
        });
}

// Assigns colours per polygon corner rather than per vertex, so two polygons sharing a vertex can
// show different colours there. If the same corner appears twice, the later colour wins.
SAA_Status SAA_ctrlVertexSetColors(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                   const SAA_CtrlVertex* cvs, const SAA_Color* colours) {
    return zrhost::guardedCall(
        "SAA_ctrlVertexSetColors", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, model);
            if (!e || !e->model || count < 0 || (count > 0 && (!cvs || !colours)))
                return SAA_FAILURE;
            Model& m = *e->model;
            const size_t corners = m.polygonIndices.size();
            // All records are checked before any colour is stored, so one bad record leaves the
            // model's colours unchanged.
            for (int i = 0; i < count; ++i)
                if (cvs[i].w[0] != e->id || cvs[i].w[4] < 0 ||
                    static_cast<size_t>(cvs[i].w[4]) >= corners)
                    return SAA_FAILURE;
            // The list is empty until colours are first set. Corners not named by the caller start
            // as opaque white, while colours from earlier calls are kept.
            m.cornerColours.resize(corners, SAA_Color{1.0f, 1.0f, 1.0f, 1.0f});
            for (int i = 0; i < count; ++i)
                m.cornerColours[cvs[i].w[4]] = colours[i];
            return SAA_SUCCESS;
        });
}

// Replaces a mesh's vertices and polygons as a whole, keeping its identity, transform and place in
// the hierarchy. Other model types are refused. Existing tags and corner colours are dropped, and
// polygon or corner records obtained earlier describe the old geometry.
SAA_Status SAA_meshEdit(const SAA_Scene* scene, const SAA_Elem* model, int nVertices,
                        const SAA_DVector* vertices, int nPolygons, const int* polygonSizes,
                        const int* indices) {
    return zrhost::guardedCall("SAA_meshEdit", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        Model* m = resolveModel(host, scene, model);
        if (!m || m->type != SAA_MODEL_MESH || (nVertices > 0 && !vertices) ||
            !validPolygons(nVertices, nPolygons, polygonSizes, indices))
            return SAA_FAILURE;
        setGeometry(*m, nVertices, vertices, nPolygons, polygonSizes, indices);
        return SAA_SUCCESS;
    });
}

// Creates a model of type SAA_MODEL_NULL. There is no element to resolve yet, so the scene record
// is checked directly, as in the two mesh creators.
SAA_Status SAA_nullCreate(const SAA_Scene* scene, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_nullCreate", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !out)
            return SAA_FAILURE;
        *out = host.scene().createModel(SAA_MODEL_NULL).record();
        return SAA_SUCCESS;
    });
}

// Creates a mesh from the same kind of description SAA_meshEdit takes. An empty mesh is allowed:
// zero counts with null arrays pass the checks.
SAA_Status SAA_meshCreate(const SAA_Scene* scene, int nVertices, const SAA_DVector* vertices,
                          int nPolygons, const int* polygonSizes, const int* indices,
                          SAA_Elem* out) {
    return zrhost::guardedCall("SAA_meshCreate", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !out || (nVertices > 0 && !vertices) ||
            !validPolygons(nVertices, nPolygons, polygonSizes, indices))
            return SAA_FAILURE;
        // Created only after all input has been validated, so a rejected description does not
        // leave an empty model behind in the scene.
        Element& e = host.scene().createModel(SAA_MODEL_MESH);
        setGeometry(*e.model, nVertices, vertices, nPolygons, polygonSizes, indices);
        *out = e.record();
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_meshCreateCube(const SAA_Scene* scene, float size, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_meshCreateCube",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   // Written as !(size > 0) rather than size <= 0 so that NaN,
                                   // which fails every comparison, is rejected together with zero
                                   // and negative sizes.
                                   if (!zrhost::sceneRecordOk(scene) || !out || !(size > 0.0f))
                                       return SAA_FAILURE;
                                   Element& e = host.scene().createModel(SAA_MODEL_MESH);
                                   zrhost::makeCube(*e.model, size);
                                   *out = e.record();
                                   return SAA_SUCCESS;
                               });
}

}  // extern "C"
