// Animation curves, model channel curves and shape animation.
#include <cmath>
#include <limits>

#include "host/src/model_time.h"
#include "host/src/saa_call.h"

using zrhost::Curve;
using zrhost::CurveKey;
using zrhost::Element;
using zrhost::Host;
using zrhost::Model;
using zrhost::resolve;

namespace {

// Check word that keyRecord writes into w[2] and keyIndices compares, so a zeroed or unfilled key
// record is refused instead of being taken for a key.
constexpr int32_t kKeyCheck = 0x4B455931;

// Null both when the record resolves to no element and when the element holds no curve, so callers
// need a single test. The element keeps ownership of the curve.
zrhost::Curve* resolveCurve(Host& host, const SAA_Scene* scene, const SAA_Elem* curve) {
    Element* e = resolve(host, scene, curve);
    return e ? e->curve.get() : nullptr;
}

// Names a key by curve id and serial, not by position, so the record still finds its key after a
// sort or after other keys are erased. If serials 4 and 7 swap places, indexOf(4) gives 1 instead
// of 0 and the record needs no change.
SAA_FcurveKey keyRecord(const Curve& c, int curveId, const CurveKey& k) {
    (void)c;
    SAA_FcurveKey r{};
    r.w[0] = curveId;
    r.w[1] = k.serial;
    r.w[2] = kKeyCheck;
    return r;
}

// The keys the records name, in record order; false when one names no key of the curve.
bool keyIndices(const Curve& c, const SAA_Elem* curve, int count, const SAA_FcurveKey* keys,
                std::vector<int>& out) {
    // A null array is accepted only together with a count of 0. The curve record is read in the
    // loop below without a test, so callers must have resolved it first.
    if (count < 0 || (count > 0 && !keys))
        return false;
    for (int i = 0; i < count; ++i) {
        // The curve id must match as well: a key record taken from another curve is refused even
        // if this curve has a key with the same serial.
        if (keys[i].w[0] != curve->w[SAA_ELEM_ID_WORD] || keys[i].w[2] != kKeyCheck)
            return false;
        const int k = c.indexOf(keys[i].w[1]);
        if (k < 0)
            return false;
        // Duplicates are kept: two records naming one key put its index in the list twice, so out
        // stays parallel to the caller's arrays.
        out.push_back(k);
    }
    return true;
}

// Shared body of the per-key getters. The caller folds its output pointer tests into outOk, and
// get receives the record's position and the key it names. All records are resolved before the
// first get, so a bad one fails the call with no output written.
template <class Get>
SAA_Status getKeyField(const char* name, const SAA_Scene* scene, const SAA_Elem* curve, int count,
                       const SAA_FcurveKey* keys, bool outOk, Get get) {
    return zrhost::guardedCall(name, [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        std::vector<int> idx;
        if (!c || !outOk || !keyIndices(*c, curve, count, keys, idx))
            return SAA_FAILURE;
        // Output slot i belongs to keys[i], whatever the order of the keys on the curve.
        for (int i = 0; i < count; ++i)
            get(i, c->keys[idx[i]]);
        return SAA_SUCCESS;
    });
}

// Shared body of the per-key setters, the counterpart of getKeyField. The call is all or nothing:
// one bad record, or inOk false, returns failure before any key has changed.
template <class Set>
SAA_Status setKeyField(const char* name, const SAA_Scene* scene, const SAA_Elem* curve, int count,
                       const SAA_FcurveKey* keys, bool inOk, Set set) {
    return zrhost::guardedCall(name, [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        std::vector<int> idx;
        if (!c || !inOk || !keyIndices(*c, curve, count, keys, idx))
            return SAA_FAILURE;
        // The indices refer to the key order at the time of the lookup, so sorting has to wait
        // until the loop is done; otherwise later indices could hit the wrong keys. When a key is
        // named twice, the later value wins.
        for (int i = 0; i < count; ++i)
            set(i, c->keys[idx[i]]);
        // Restores time order after a setter moved keys. SAA_fcurveCreateKey depends on it, since
        // it takes the last key in the list as the latest.
        c->sortKeys();
        return SAA_SUCCESS;
    });
}

// Shared body of the model channel functions. Channels are numbered in threes: group 0 is
// translation, 1 rotation, 2 scaling, so group 1 covers channels 3, 4 and 5. The create flag is
// passed on for each of the three.
SAA_Status channelCurves(const char* name, const SAA_Scene* scene, const SAA_Elem* model, int group,
                         bool create, SAA_Elem out[3]) {
    return zrhost::guardedCall(name, [&](Host& host) -> SAA_Status {
        Element* e = resolve(host, scene, model);
        if (!e || !e->model || !out)
            return SAA_FAILURE;
        for (int k = 0; k < 3; ++k) {
            const int channel = group * 3 + k;
            // Has to run before the id is read on the next line, so that a curve made by this call
            // is the one reported.
            zrhost::channelCurve(host.scene(), e->id, channel, create);
            const int id = e->model->channelCurves[channel];
            // A channel whose id names no curve yields the none record and the call still
            // succeeds, so callers must look at each of the three records, not just the status.
            const Element* ce = zrhost::curveOf(host.scene(), id) ? host.scene().find(id) : nullptr;
            out[k] = ce ? ce->record() : zrhost::noneRecord();
        }
        return SAA_SUCCESS;
    });
}

}  // namespace

extern "C" {

SAA_Status SAA_fcurveEval(const SAA_Scene* scene, const SAA_Elem* curve, SAA_Time t, float* value) {
    return zrhost::guardedCall("SAA_fcurveEval", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || !value)
            return SAA_FAILURE;
        *value = static_cast<float>(c->evaluate(t));
        return SAA_SUCCESS;
    });
}

// Reads the setting of the curve as a whole; the keys carry their own, read with
// SAA_fcurveKeysGetInterpolations.
SAA_Status SAA_fcurveGetInterpolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                      int* interpolation) {
    return zrhost::guardedCall("SAA_fcurveGetInterpolation", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || !interpolation)
            return SAA_FAILURE;
        *interpolation = c->interpolation;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_fcurveSetInterpolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                      int interpolation) {
    return zrhost::guardedCall("SAA_fcurveSetInterpolation", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c)
            return SAA_FAILURE;
        // Changes only the curve's setting; the interpolation stored in each key stays as it was.
        c->interpolation = interpolation;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_fcurveGetExtrapolation(const SAA_Scene* scene, const SAA_Elem* curve, int* pre,
                                      int* post) {
    return zrhost::guardedCall("SAA_fcurveGetExtrapolation", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || !pre || !post)
            return SAA_FAILURE;
        *pre = c->preExtrapolation;
        *post = c->postExtrapolation;
        return SAA_SUCCESS;
    });
}

// Sets both ends together. To change just one, read the pair with SAA_fcurveGetExtrapolation and
// pass the other value back.
SAA_Status SAA_fcurveSetExtrapolation(const SAA_Scene* scene, const SAA_Elem* curve, int pre,
                                      int post) {
    return zrhost::guardedCall("SAA_fcurveSetExtrapolation", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c)
            return SAA_FAILURE;
        c->preExtrapolation = pre;
        c->postExtrapolation = post;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_fcurveGetActive(const SAA_Scene* scene, const SAA_Elem* curve, SAA_Boolean* active) {
    return zrhost::guardedCall("SAA_fcurveGetActive", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || !active)
            return SAA_FAILURE;
        *active = c->active ? SAA_TRUE : SAA_FALSE;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_fcurveSetActive(const SAA_Scene* scene, const SAA_Elem* curve, SAA_Boolean active) {
    return zrhost::guardedCall("SAA_fcurveSetActive", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c)
            return SAA_FAILURE;
        // Any value other than SAA_FALSE switches the curve on, and SAA_fcurveGetActive then
        // reports SAA_TRUE.
        c->active = active != SAA_FALSE;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_fcurveGetActivationFcurve(const SAA_Scene* scene, const SAA_Elem* curve,
                                         SAA_Elem* activation) {
    return zrhost::guardedCall("SAA_fcurveGetActivationFcurve", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || !activation)
            return SAA_FAILURE;
        // The stored id is checked to be a curve before the element is looked up. With no such
        // curve the caller gets the none record and success, not a failure.
        const Element* a = zrhost::curveOf(host.scene(), c->activationId)
                               ? host.scene().find(c->activationId)
                               : nullptr;
        *activation = a ? a->record() : zrhost::noneRecord();
        return SAA_SUCCESS;
    });
}

// The count is the largest that SAA_fcurveGetKeys accepts, so call this first to size the record
// array.
SAA_Status SAA_fcurveGetNbKeys(const SAA_Scene* scene, const SAA_Elem* curve, int* count) {
    return zrhost::guardedCall("SAA_fcurveGetNbKeys", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || !count)
            return SAA_FAILURE;
        *count = static_cast<int>(c->keys.size());
        return SAA_SUCCESS;
    });
}

// Fills records for the first count keys in curve order. On a curve of five keys, asking for 3
// gives the first three, while asking for 6 fails with nothing written.
SAA_Status SAA_fcurveGetKeys(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                             SAA_FcurveKey* keys) {
    return zrhost::guardedCall("SAA_fcurveGetKeys", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || count < 0 || static_cast<size_t>(count) > c->keys.size() || (count && !keys))
            return SAA_FAILURE;
        for (int i = 0; i < count; ++i)
            keys[i] = keyRecord(*c, curve->w[SAA_ELEM_ID_WORD], c->keys[i]);
        return SAA_SUCCESS;
    });
}

// As in the other per-key getters, a null output array passes when count is 0, since nothing would
// be written to it.
SAA_Status SAA_fcurveKeysGetTimes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                  const SAA_FcurveKey* keys, SAA_Time* out) {
    return getKeyField("SAA_fcurveKeysGetTimes", scene, curve, count, keys, out || !count,
                       [&](int i, const CurveKey& k) { out[i] = static_cast<SAA_Time>(k.time); });
}

SAA_Status SAA_fcurveKeysGetValues(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, float* out) {
    return getKeyField("SAA_fcurveKeysGetValues", scene, curve, count, keys, out || !count,
                       [&](int i, const CurveKey& k) { out[i] = k.value; });
}

// Reads the value stored in each key, which is separate from the curve's own in
// SAA_fcurveGetInterpolation.
SAA_Status SAA_fcurveKeysGetInterpolations(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, int* out) {
    return getKeyField("SAA_fcurveKeysGetInterpolations", scene, curve, count, keys, out || !count,
                       [&](int i, const CurveKey& k) { out[i] = k.interpolation; });
}

// Both arrays are required unless count is 0: first receives the incoming slopes and second the
// outgoing ones.
SAA_Status SAA_fcurveKeysGetSlopes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, float* first, float* second) {
    return getKeyField("SAA_fcurveKeysGetSlopes", scene, curve, count, keys,
                       (first && second) || !count, [&](int i, const CurveKey& k) {
                           first[i] = k.slopeIn;
                           second[i] = k.slopeOut;
                       });
}

SAA_Status SAA_fcurveKeysGetSlopeTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                       const SAA_FcurveKey* keys, int* out) {
    return getKeyField("SAA_fcurveKeysGetSlopeTypes", scene, curve, count, keys, out || !count,
                       [&](int i, const CurveKey& k) { out[i] = k.slopeType; });
}

SAA_Status SAA_fcurveKeysGetKeyTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                     const SAA_FcurveKey* keys, int* out) {
    return getKeyField("SAA_fcurveKeysGetKeyTypes", scene, curve, count, keys, out || !count,
                       [&](int i, const CurveKey& k) { out[i] = k.keyType; });
}

// Moves keys in time. With keys at 0, 1 and 2, moving the first to 5 leaves the order 1, 2, 5;
// records the caller already holds stay good because they go by serial.
SAA_Status SAA_fcurveKeysSetTimes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                  const SAA_FcurveKey* keys, const SAA_Time* times) {
    // Starts false for a null array with a nonzero count, which also keeps the loop below from
    // reading it.
    bool finite = times || !count;
    // One NaN or infinite time rejects the whole call before any key moves: NaN compares false
    // with everything, so it has no place in a time order. A negative count skips the loop and is
    // refused later by keyIndices.
    for (int i = 0; finite && i < count; ++i)
        finite = std::isfinite(times[i]);
    return setKeyField("SAA_fcurveKeysSetTimes", scene, curve, count, keys, finite,
                       [&](int i, CurveKey& k) { k.time = times[i]; });
}

SAA_Status SAA_fcurveKeysSetValues(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, const float* values) {
    return setKeyField("SAA_fcurveKeysSetValues", scene, curve, count, keys, values || !count,
                       [&](int i, CurveKey& k) { k.value = values[i]; });
}

SAA_Status SAA_fcurveKeysSetInterpolations(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, const int* interpolations) {
    return setKeyField("SAA_fcurveKeysSetInterpolations", scene, curve, count, keys,
                       interpolations || !count,
                       [&](int i, CurveKey& k) { k.interpolation = interpolations[i]; });
}

// Neither side can be set alone; to keep one, read it with SAA_fcurveKeysGetSlopes and pass it
// back.
SAA_Status SAA_fcurveKeysSetSlopes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                   const SAA_FcurveKey* keys, const float* first,
                                   const float* second) {
    return setKeyField("SAA_fcurveKeysSetSlopes", scene, curve, count, keys,
                       (first && second) || !count, [&](int i, CurveKey& k) {
                           k.slopeIn = first[i];
                           k.slopeOut = second[i];
                       });
}

SAA_Status SAA_fcurveKeysSetSlopeTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                       const SAA_FcurveKey* keys, const int* slopeTypes) {
    return setKeyField("SAA_fcurveKeysSetSlopeTypes", scene, curve, count, keys,
                       slopeTypes || !count,
                       [&](int i, CurveKey& k) { k.slopeType = slopeTypes[i]; });
}

SAA_Status SAA_fcurveKeysSetKeyTypes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                     const SAA_FcurveKey* keys, const int* keyTypes) {
    return setKeyField("SAA_fcurveKeysSetKeyTypes", scene, curve, count, keys, keyTypes || !count,
                       [&](int i, CurveKey& k) { k.keyType = keyTypes[i]; });
}

// Adds a key at a time the function picks and returns its record, to be passed to the
// SAA_fcurveKeysSet functions. If the last key is at 2.5 the new one lands at 3.5; on an empty
// curve it lands at 0.
SAA_Status SAA_fcurveCreateKey(const SAA_Scene* scene, const SAA_Elem* curve, SAA_FcurveKey* key) {
    return zrhost::guardedCall("SAA_fcurveCreateKey", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        if (!c || !key)
            return SAA_FAILURE;
        // A new key goes one second after the last, holding the curve's value there; the
        // caller then sets what it wants.
        const double t = c->keys.empty() ? 0.0 : c->keys.back().time + 1.0;
        // Evaluated before the key is inserted, so the value is the one the curve gives without
        // it.
        const float v = static_cast<float>(c->evaluate(t));
        // The key starts linear with flat slopes. setKey returns its serial, which is turned back
        // into a position to build the record.
        const int serial = c->setKey(t, v, zrhost::kInterpLinear, 0.0f, 0.0f);
        *key = keyRecord(*c, curve->w[SAA_ELEM_ID_WORD], c->keys[c->indexOf(serial)]);
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_fcurveDestroyKey(const SAA_Scene* scene, const SAA_Elem* curve,
                                const SAA_FcurveKey* key) {
    return zrhost::guardedCall("SAA_fcurveDestroyKey", [&](Host& host) -> SAA_Status {
        Curve* c = resolveCurve(host, scene, curve);
        std::vector<int> idx;
        // The count of 1 makes keyIndices refuse a null key pointer, and success guarantees that
        // idx holds one entry.
        if (!c || !keyIndices(*c, curve, 1, key, idx))
            return SAA_FAILURE;
        // Later keys move down one place but keep their order, so no sort is needed, and their
        // records still resolve by serial.
        c->keys.erase(c->keys.begin() + idx[0]);
        return SAA_SUCCESS;
    });
}

// Covers channels 0 to 2. With create off, an axis that has no curve comes back as the none
// record.
SAA_Status SAA_modelGetTranslationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                          SAA_Elem out[3]) {
    return channelCurves("SAA_modelGetTranslationFcurves", scene, model, 0, false, out);
}

SAA_Status SAA_modelGetRotationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                       SAA_Elem out[3]) {
    return channelCurves("SAA_modelGetRotationFcurves", scene, model, 1, false, out);
}

SAA_Status SAA_modelGetScalingFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                      SAA_Elem out[3]) {
    return channelCurves("SAA_modelGetScalingFcurves", scene, model, 2, false, out);
}

// Same channels 3 to 5 as the getter above, but with create on, asking for curves where the model
// has none.
SAA_Status SAA_modelCreateRotationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                          SAA_Elem out[3]) {
    return channelCurves("SAA_modelCreateRotationFcurves", scene, model, 1, true, out);
}

// Channels 6 to 8, with create on.
SAA_Status SAA_modelCreateScalingFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                         SAA_Elem out[3]) {
    return channelCurves("SAA_modelCreateScalingFcurves", scene, model, 2, true, out);
}

// The count is also the upper limit for SAA_modelRemoveShape, whose valid indices run from 0 to
// count - 1.
SAA_Status SAA_modelGetNbShapes(const SAA_Scene* scene, const SAA_Elem* model, int* count) {
    return zrhost::guardedCall("SAA_modelGetNbShapes", [&](Host& host) -> SAA_Status {
        Model* m = zrhost::resolveModel(host, scene, model);
        if (!m || !count)
            return SAA_FAILURE;
        *count = static_cast<int>(m->shapes.size());
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_modelAddShape(const SAA_Scene* scene, const SAA_Elem* model, SAA_Time t, int count,
                             const SAA_DVector* vertices) {
    return zrhost::guardedCall("SAA_modelAddShape", [&](Host& host) -> SAA_Status {
        Model* m = zrhost::resolveModel(host, scene, model);
        if (!m || count < 0 || (count && !vertices))
            return SAA_FAILURE;
        // Copies the caller's array, so addShape works on its own vector. A count of 0 gives an
        // empty one, even from a null pointer.
        const std::vector<SAA_DVector> v(vertices, vertices + count);
        // Whether the shape fits the model is decided by addShape; its refusal becomes
        // SAA_FAILURE.
        return zrhost::addShape(*m, t, v) ? SAA_SUCCESS : SAA_FAILURE;
    });
}

// Removes by position, so later shapes move down: after removing index 1 of three, the former
// index 2 is index 1. To remove several, go from the highest index to the lowest.
SAA_Status SAA_modelRemoveShape(const SAA_Scene* scene, const SAA_Elem* model, int index) {
    return zrhost::guardedCall("SAA_modelRemoveShape", [&](Host& host) -> SAA_Status {
        Model* m = zrhost::resolveModel(host, scene, model);
        if (!m || index < 0 || static_cast<size_t>(index) >= m->shapes.size())
            return SAA_FAILURE;
        m->shapes.erase(m->shapes.begin() + index);
        return SAA_SUCCESS;
    });
}

}  // extern "C"
