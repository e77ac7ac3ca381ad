// Elements, names, copying, user data, selection and relations.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/src/saa_call.h"

using zrhost::Element;
using zrhost::Host;
using zrhost::Model;
using zrhost::resolve;

namespace {

// Implements C entry points that read and change the host's scene: element attributes, copies,
// user data, selection and relations. Each body runs inside guardedCall, which hands it the Host;
// element arguments go through resolve, and a null result usually ends in SAA_FAILURE. The
// selection and the relations hold element ids, which are turned back into records for the caller.
// Lists take two calls, one for the count and one to fill an array the caller has sized. Both
// relation list calls use relatedTo, which builds the list anew each time.
bool relatedTo(Host& host, const SAA_Scene* scene, const SAA_Elem* elem, int kind, int direction,
               std::vector<SAA_Elem>& out) {
    Element* e = resolve(host, scene, elem);
    // Only directions 0 and 1 are accepted. A refusal leaves out untouched, so false means "bad
    // arguments" while true with nothing appended means "no relations".
    if (!e || (direction != 0 && direction != 1))
        return false;
    // The result of find is used without a test, so an id held by a relation must name an element
    // that is still in the scene. Records are appended, so callers start from an empty vector.
    for (int id : host.scene().related(e->id, kind, direction))
        out.push_back(host.scene().find(id)->record());
    return true;
}

}  // namespace

extern "C" {

SAA_Status SAA_elementGetChapter(const SAA_Scene* scene, const SAA_Elem* elem, int* chapter) {
    return zrhost::guardedCall("SAA_elementGetChapter",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !chapter)
                                       return SAA_FAILURE;
                                   *chapter = e->chapter;
                                   return SAA_SUCCESS;
                               });
}

// Separates a bad call from a negative answer: a bad scene record or a null pointer gives
// SAA_FAILURE, while an element that does not resolve gives SAA_SUCCESS with SAA_FALSE in valid.
SAA_Status SAA_elementIsValid(const SAA_Scene* scene, const SAA_Elem* elem, SAA_Boolean* valid) {
    return zrhost::guardedCall("SAA_elementIsValid",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene) || !elem || !valid)
                                       return SAA_FAILURE;
                                   *valid = resolve(host, scene, elem) ? SAA_TRUE : SAA_FALSE;
                                   return SAA_SUCCESS;
                               });
}

// The length counts the characters of the name without a terminator, so "cube" gives 4 and an
// unnamed element gives 0.
SAA_Status SAA_elementGetNameLength(const SAA_Scene* scene, const SAA_Elem* elem, int* length) {
    return zrhost::guardedCall("SAA_elementGetNameLength",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !length)
                                       return SAA_FAILURE;
                                   *length = static_cast<int>(e->name.size());
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_elementGetName(const SAA_Scene* scene, const SAA_Elem* elem, int bufSize,
                              char* buf) {
    return zrhost::guardedCall(
        "SAA_elementGetName", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, elem);
            // The && binds tighter than the ?:, so copyText runs only for a resolved element, and
            // its result alone then decides the status.
            return e && zrhost::copyText(e->name, bufSize, buf) ? SAA_SUCCESS : SAA_FAILURE;
        });
}

// Same contract as SAA_elementGetNameLength, applied to the prefix, which is stored apart from the
// name and is not counted in the name's length.
SAA_Status SAA_elementGetPrefixLength(const SAA_Scene* scene, const SAA_Elem* elem, int* length) {
    return zrhost::guardedCall("SAA_elementGetPrefixLength",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !length)
                                       return SAA_FAILURE;
                                   *length = static_cast<int>(e->prefix.size());
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_elementGetPrefix(const SAA_Scene* scene, const SAA_Elem* elem, int bufSize,
                                char* buf) {
    return zrhost::guardedCall(
        "SAA_elementGetPrefix", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* e = resolve(host, scene, elem);
            return e && zrhost::copyText(e->prefix, bufSize, buf) ? SAA_SUCCESS : SAA_FAILURE;
        });
}

SAA_Status SAA_elementGetRevision(const SAA_Scene* scene, const SAA_Elem* elem, int* revision) {
    return zrhost::guardedCall("SAA_elementGetRevision",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !revision)
                                       return SAA_FAILURE;
                                   *revision = e->revision;
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_elementSetName(const SAA_Scene* scene, const SAA_Elem* elem, const char* name) {
    return zrhost::guardedCall("SAA_elementSetName",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !name)
                                       return SAA_FAILURE;
                                   // The text is copied into the element's own string, so the
                                   // caller keeps its buffer. Nothing here checks that the name is
                                   // unique or non-empty, and the prefix and revision stay as they
                                   // were.
                                   e->name = name;
                                   return SAA_SUCCESS;
                               });
}

// Two different records count as equal when they resolve to the same Element object, so the
// comparison is of identity and not of names or contents. equal is set to SAA_FALSE before
// resolving, so a call that fails on a or b still leaves a defined value behind.
SAA_Status SAA_elementIsEqual(const SAA_Scene* scene, const SAA_Elem* a, const SAA_Elem* b,
                              SAA_Boolean* equal) {
    return zrhost::guardedCall("SAA_elementIsEqual",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!equal)
                                       return SAA_FAILURE;
                                   *equal = SAA_FALSE;
                                   Element* ea = resolve(host, scene, a);
                                   Element* eb = resolve(host, scene, b);
                                   if (!ea || !eb)
                                       return SAA_FAILURE;
                                   *equal = ea == eb ? SAA_TRUE : SAA_FALSE;
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_elementDestroy(const SAA_Scene* scene, const SAA_Elem* elem) {
    return zrhost::guardedCall("SAA_elementDestroy",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e)
                                       return SAA_FAILURE;
                                   // The element is named by id here, and e is not touched after
                                   // this call because the object it points to may be gone.
                                   host.scene().destroy(e->id);
                                   return SAA_SUCCESS;
                               });
}

// Copies models only; an element without a model part is refused. The copy record is written last,
// once everything else is done, so src is still intact when its id is read again after
// createModel.
SAA_Status SAA_elementCopy(const SAA_Scene* scene, const SAA_Elem* src, SAA_Elem* copy) {
    return zrhost::guardedCall("SAA_elementCopy", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        Element* e = resolve(host, scene, src);
        if (!e || !e->model || !copy)
            return SAA_FAILURE;
        zrhost::Scene& s = host.scene();
        // Geometry, transform, wire settings and materials come along; user data and
        // children do not, and the copy sits under the template's parent.
        Element& c = s.createModel(e->model->type);
        // createModel adds an element to the scene, so the pointer is looked up again by id before
        // anything is read through it. References to the template's model must therefore be taken
        // after this line, not before.
        e = s.find(src->w[SAA_ELEM_ID_WORD]);
        Model& cm = *c.model;
        const Model& em = *e->model;
        // The copy gets the same name and prefix as the template, so the two can be told apart by
        // id but not by name.
        c.name = e->name;
        c.prefix = e->prefix;
        c.revision = e->revision;
        c.wireColour = e->wireColour;
        c.wireType = e->wireType;
        // Each transform part is an array of three components, copied one by one. A new field in
        // Model has to be added to this list by hand, or copies will carry its default value.
        std::copy(em.translation, em.translation + 3, cm.translation);
        std::copy(em.rotation, em.rotation + 3, cm.rotation);
        std::copy(em.scaling, em.scaling + 3, cm.scaling);
        cm.vertices = em.vertices;
        cm.polygonSizes = em.polygonSizes;
        cm.polygonIndices = em.polygonIndices;
        cm.tags = em.tags;
        cm.cornerColours = em.cornerColours;
        cm.nodeVisible = em.nodeVisible;
        // A template without a parent leaves the copy as createModel made it, since
        // SAA_ELEM_NONE_ID is not an element that could be passed to setParent.
        if (em.parent != SAA_ELEM_NONE_ID)
            s.setParent(c.id, em.parent);
        // The size is fixed before the loop because the loop appends to the same vector; entries
        // added for the copy are not visited.
        const size_t n = s.relations.size();
        for (size_t i = 0; i < n; ++i) {
            // Taken by value, since push_back may move the vector's storage and leave a reference
            // dangling.
            const zrhost::Relation r = s.relations[i];
            // In a material relation the material is first and the model second. With material 9
            // on template 5 and a copy numbered 12, the entry {9, 5} adds {9, 12}, so both models
            // share the one material and no new material is made.
            if (r.kind == SAA_REL_MATERIAL && r.second == e->id)
                s.relations.push_back({r.first, c.id, SAA_REL_MATERIAL});
        }
        *copy = c.record();
        return SAA_SUCCESS;
    });
}

// Takes no scene record, so the value goes straight to the host's scene without the record check
// made elsewhere. Any int is stored as it is.
SAA_Status SAA_copyFlagSet(int flags) {
    return zrhost::guardedCall("SAA_copyFlagSet", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        host.scene().copyFlags = flags;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_elementSetWireColor(const SAA_Scene* scene, const SAA_Elem* elem, int colour) {
    return zrhost::guardedCall("SAA_elementSetWireColor",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e)
                                       return SAA_FAILURE;
                                   e->wireColour = colour;
                                   return SAA_SUCCESS;
                               });
}

// Unlike SAA_elementSetWireColor, which takes any element, this needs one with a model part,
// though the value itself is kept on the Element. The type is not range-checked.
SAA_Status SAA_modelSetWireType(const SAA_Scene* scene, const SAA_Elem* model, int type) {
    return zrhost::guardedCall("SAA_modelSetWireType",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, model);
                                   if (!e || !e->model)
                                       return SAA_FAILURE;
                                   e->wireType = type;
                                   return SAA_SUCCESS;
                               });
}

// Gives the size a caller needs before SAA_elementGetUserData. A key that is absent is a failure,
// whereas a key stored with no bytes succeeds with size 0, so the two cases can be told apart.
SAA_Status SAA_elementGetUserDataSize(const SAA_Scene* scene, const SAA_Elem* elem, const char* key,
                                      int* size) {
    return zrhost::guardedCall("SAA_elementGetUserDataSize",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !key || !size)
                                       return SAA_FAILURE;
                                   auto it = e->userData.find(key);
                                   if (it == e->userData.end())
                                       return SAA_FAILURE;
                                   *size = static_cast<int>(it->second.bytes.size());
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_elementGetUserData(const SAA_Scene* scene, const SAA_Elem* elem, const char* key,
                                  int size, void* buf, SAA_Boolean* foreign) {
    return zrhost::guardedCall("SAA_elementGetUserData",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !key || size < 0)
                                       return SAA_FAILURE;
                                   auto it = e->userData.find(key);
                                   if (it == e->userData.end())
                                       return SAA_FAILURE;
                                   const zrhost::Blob& blob = it->second;
                                   // The buffer may be larger than the data but not smaller, and
                                   // there is no partial copy. For a blob of 10 bytes, size 9
                                   // fails, while size 16 writes 10 bytes and leaves the last 6
                                   // alone.
                                   if (static_cast<size_t>(size) < blob.bytes.size())
                                       return SAA_FAILURE;
                                   // buf may be null when the blob is empty, as nothing is copied
                                   // then. Skipping memcpy also matters because it must not be
                                   // given a null pointer, even for zero bytes.
                                   if (!blob.bytes.empty()) {
                                       if (!buf)
                                           return SAA_FAILURE;
                                       std::memcpy(buf, blob.bytes.data(), blob.bytes.size());
                                   }
                                   // The foreign flag is optional; a caller that does not need it
                                   // passes null.
                                   if (foreign)
                                       *foreign = blob.foreign ? SAA_TRUE : SAA_FALSE;
                                   return SAA_SUCCESS;
                               });
}

// Stores a copy of the caller's bytes under key, replacing any earlier blob of that key. The
// buffer must come from malloc or a matching allocator, since it is released with free, and the
// caller must not use or free it after the call.
SAA_Status SAA_elementSetUserData(const SAA_Scene* scene, const SAA_Elem* elem, const char* key,
                                  int size, int flag, void* buf) {
    // The host owns the buffer from here on, whatever the outcome, faults included.
    struct Release {
        void* p;
        // The guard lives outside the guarded body, so it runs after guardedCall has returned and
        // the bytes have been copied. Early failure returns take the same path, and free accepts
        // the null buffer of an empty blob.
        ~Release() { std::free(p); }
    } release{buf};
    return zrhost::guardedCall("SAA_elementSetUserData",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   (void)flag;
                                   Element* e = resolve(host, scene, elem);
                                   // A null buffer is allowed only with size 0, which stores an
                                   // empty blob and still creates the key. The size must not be
                                   // negative because it is added to a pointer below.
                                   if (!e || !key || size < 0 || (size > 0 && !buf))
                                       return SAA_FAILURE;
                                   const uint8_t* bytes = static_cast<const uint8_t*>(buf);
                                   zrhost::Blob blob;
                                   blob.bytes.assign(bytes, bytes + size);
                                   // The whole Blob is replaced, so its foreign flag goes back to
                                   // the default along with the new bytes.
                                   e->userData[key] = std::move(blob);
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_elementDestroyUserData(const SAA_Scene* scene, const SAA_Elem* elem,
                                      const char* key) {
    return zrhost::guardedCall("SAA_elementDestroyUserData",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   Element* e = resolve(host, scene, elem);
                                   if (!e || !key)
                                       return SAA_FAILURE;
                                   // erase returns the number of entries removed, 0 or 1 here, so
                                   // destroying a key that is not there reports a failure.
                                   return e->userData.erase(key) ? SAA_SUCCESS : SAA_FAILURE;
                               });
}

SAA_Status SAA_selectlistGetNbElements(const SAA_Scene* scene, int* count) {
    return zrhost::guardedCall("SAA_selectlistGetNbElements",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene) || !count)
                                       return SAA_FAILURE;
                                   *count = static_cast<int>(host.scene().selection.size());
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_selectlistGetElements(const SAA_Scene* scene, int count, SAA_Elem* out) {
    return zrhost::guardedCall(
        "SAA_selectlistGetElements", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            const zrhost::Scene& s = host.scene();
            // count may be smaller than the selection, which gives the first count elements in
            // selection order. Asking for more than there are fails before anything is written,
            // and count 0 accepts a null out.
            if (!zrhost::sceneRecordOk(scene) || count < 0 || (count > 0 && !out) ||
                static_cast<size_t>(count) > s.selection.size())
                return SAA_FAILURE;
            for (int i = 0; i < count; ++i)
                out[i] = s.find(s.selection[i])->record();
            return SAA_SUCCESS;
        });
}

// Works in two passes: first all records are resolved to ids, then the selection is changed. One
// bad element therefore fails the call with the old selection intact, even in replace mode.
SAA_Status SAA_selectlistSetElements(const SAA_Scene* scene, int mode, int count,
                                     const SAA_Elem* elems) {
    return zrhost::guardedCall(
        "SAA_selectlistSetElements", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            if (!zrhost::sceneRecordOk(scene) || count < 0 || (count > 0 && !elems))
                return SAA_FAILURE;
            if (mode != SAA_SELECT_REMOVE && mode != SAA_SELECT_ADD && mode != SAA_SELECT_REPLACE)
                return SAA_FAILURE;
            std::vector<int> ids;
            for (int i = 0; i < count; ++i) {
                Element* e = resolve(host, scene, &elems[i]);
                if (!e)
                    return SAA_FAILURE;
                ids.push_back(e->id);
            }
            std::vector<int>& sel = host.scene().selection;
            // Replace is a clear followed by an add, so replacing with count 0 empties the
            // selection.
            if (mode == SAA_SELECT_REPLACE)
                sel.clear();
            for (int id : ids) {
                // Looking up each id first keeps the selection free of duplicates and in order of
                // arrival. With {3, 5} selected, adding {5, 7, 7} gives {3, 5, 7}; removing {5, 8}
                // from that gives {3, 7}, and the missing 8 is passed over.
                auto it = std::find(sel.begin(), sel.end(), id);
                if (mode == SAA_SELECT_REMOVE) {
                    if (it != sel.end())
                        sel.erase(it);
                } else if (it == sel.end()) {
                    sel.push_back(id);
                }
            }
            return SAA_SUCCESS;
        });
}

SAA_Status SAA_relationGetNbElementsExtended(const SAA_Scene* scene, const SAA_Elem* elem, int kind,
                                             int direction, int option, SAA_RelHandle* handle,
                                             int* count) {
    return zrhost::guardedCall(
        "SAA_relationGetNbElementsExtended", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            (void)option;
            std::vector<SAA_Elem> related;
            if (!count || !relatedTo(host, scene, elem, kind, direction, related))
                return SAA_FAILURE;
            *count = static_cast<int>(related.size());
            // The handle is a fixed value and holds no state, so there is nothing to release.
            // SAA_relationGetElementsExtended ignores it and runs the query again from its own
            // arguments.
            if (handle)
                *handle = 1;
            return SAA_SUCCESS;
        });
}

SAA_Status SAA_relationGetElementsExtended(const SAA_Scene* scene, const SAA_Elem* elem, int kind,
                                           int direction, int option, SAA_RelHandle handle,
                                           int count, SAA_Elem* out) {
    return zrhost::guardedCall("SAA_relationGetElementsExtended",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   (void)option;
                                   (void)handle;
                                   std::vector<SAA_Elem> related;
                                   // The list is rebuilt here, so it reflects the relations at
                                   // this moment and not at the time of the count call. If some
                                   // were removed in between, the old count is too large and the
                                   // call fails without writing to out.
                                   if (count < 0 || (count > 0 && !out) ||
                                       !relatedTo(host, scene, elem, kind, direction, related) ||
                                       static_cast<size_t>(count) > related.size())
                                       return SAA_FAILURE;
                                   std::copy(related.begin(), related.begin() + count, out);
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_relationCreate(const SAA_Scene* scene, const SAA_Elem* first, const SAA_Elem* second,
                              int kind) {
    return zrhost::guardedCall(
        "SAA_relationCreate", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* a = resolve(host, scene, first);
            Element* b = resolve(host, scene, second);
            if (!a || !b)
                return SAA_FAILURE;
            // relate decides whether this pair and kind are acceptable, and its refusal is passed
            // on as SAA_FAILURE. The order of first and second matters, as SAA_relationDestroy
            // matches it exactly.
            return host.scene().relate(a->id, b->id, kind) ? SAA_SUCCESS : SAA_FAILURE;
        });
}

SAA_Status SAA_relationDestroy(const SAA_Scene* scene, const SAA_Elem* first,
                               const SAA_Elem* second, int kind) {
    return zrhost::guardedCall(
        "SAA_relationDestroy", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* a = resolve(host, scene, first);
            Element* b = resolve(host, scene, second);
            if (!a || !b)
                return SAA_FAILURE;
            auto& rel = host.scene().relations;
            const size_t before = rel.size();
            // Removes each matching entry, so SAA_REL_ANY can drop several relations of different
            // kinds between the pair at once. The pair is ordered: destroying (a, b) leaves (b, a)
            // in place.
            rel.erase(std::remove_if(rel.begin(), rel.end(),
                                     [&](const zrhost::Relation& r) {
                                         return r.first == a->id && r.second == b->id &&
                                                (kind == SAA_REL_ANY || r.kind == kind);
                                     }),
                      rel.end());
            // The vector shrinks only if something matched, so a pair without such a relation is
            // reported as a failure.
            return rel.size() < before ? SAA_SUCCESS : SAA_FAILURE;
        });
}

SAA_Status SAA_modelRelationCreateMat(const SAA_Scene* scene, const SAA_Elem* model,
                                      const SAA_Elem* material) {
    return zrhost::guardedCall(
        "SAA_modelRelationCreateMat", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            Element* m = resolve(host, scene, model);
            Element* mat = resolve(host, scene, material);
            if (!m || !m->model || !mat || mat->chapter != SAA_CHAPTER_MATERIAL)
                return SAA_FAILURE;
            // The arguments arrive as model, material but are stored with the material first.
            // SAA_elementCopy relies on that order when it looks for the template as the second
            // member.
            return host.scene().relate(mat->id, m->id, SAA_REL_MATERIAL) ? SAA_SUCCESS
                                                                         : SAA_FAILURE;
        });
}

}  // extern "C"
