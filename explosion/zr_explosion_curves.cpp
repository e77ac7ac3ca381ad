/*
 * Copies animation curves between the host scene and memory, edits their keys in place, and
 * carries an explosion's curves over when its time scale, length scale or start frame changes. The
 * key operations share one routine that gets a field of the keys, changes it and sets it back, and
 * the rescale and shift functions are built from them. Their factors come from
 * explosionCurveRescale, which compares the operator's current settings with its OLD ones, so the
 * OLD values must still describe the curves' present state when these functions run. Slopes are
 * stored apart from times and values, so each rescale has to correct them too: by the value factor
 * divided by the time factor.
 */
#include "explosion/zr_explosion_curves.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/zr_context.h"

CurveSnapshot::CurveSnapshot() {
    curve.w[2] = -1;
}

// Gives the per-key arrays one common length, with keyCount equal to it; a negative n counts as 0.
// assign overwrites old contents with zeros, so nothing read earlier survives a resize, not even
// the host keys.
void CurveSnapshot::resize(int n) {
    const size_t k = static_cast<size_t>(n < 0 ? 0 : n);
    times.assign(k, 0.0f);
    values.assign(k, 0.0f);
    keyInterpolation.assign(k, 0);
    secondSlope.assign(k, 0.0f);
    firstSlope.assign(k, 0.0f);
    slopeType.assign(k, 0);
    keyType.assign(k, 0);
    hostKeys.assign(k, SAA_FcurveKey{});
    keyCount = static_cast<int>(k);
}

// Unlike freeCurveSnapshot, this also forgets which curve the snapshot belongs to and resets its
// interpolation, extrapolation and active flag.
void initCurveSnapshot(CurveSnapshot& s) {
    s.curve = SAA_Elem{};
    s.curve.w[2] = -1;
    s.reserved = -1;
    s.resize(0);
    s.interpolation = s.preExtrapolation = s.postExtrapolation = 0;
    s.active = 1;
    s.activation.reset();
}

// Drops the keys and the whole activation chain but keeps the curve handle and the curve-wide
// settings, so the snapshot can be read again for the same curve.
int freeCurveSnapshot(CurveSnapshot& s) {
    s.resize(0);
    s.activation.reset();
    return 0;
}

// A host call that fails counts as an invalid curve here. Callers that must tell a refusal from a
// missing curve use explosionCurveState.
bool curveIsValid(const SAA_Scene* scene, const SAA_Elem& curve) {
    SAA_Boolean valid = SAA_FALSE;
    return SAA_elementIsValid(scene, &curve, &valid) == SAA_SUCCESS && valid;
}

// Three answers: 1 for a valid curve, 0 for none, -1 when the host would not judge it. Testing the
// result as a plain boolean would take -1 for a valid curve.
int explosionCurveState(CExplosionOperator& op, const SAA_Elem& curve) {
    SAA_Boolean valid = SAA_FALSE;
    if (!explosionQuery(op, SAA_elementIsValid(&op.scene, &curve, &valid))) {
        return -1;
    }
    return valid ? 1 : 0;
}

namespace {

// Reads the curve named by s.curve, which the caller sets first, then follows its activation curve
// by recursion. depth counts the levels already entered. A curve that is merely invalid gives
// success and leaves the snapshot's contents as they were.
int readSnapshotAt(const SAA_Scene* scene, CurveSnapshot& s, int depth) {
    SAA_Boolean valid = SAA_FALSE;
    int st = SAA_elementIsValid(scene, &s.curve, &valid);
    if (st != SAA_SUCCESS || !valid)
        return st;
    SAA_Boolean active = SAA_TRUE;
    int count = 0;
    // Each chain of calls stops at the first non-zero status and leaves that status in st for the
    // return.
    if ((st = SAA_fcurveGetInterpolation(scene, &s.curve, &s.interpolation)) ||
        (st = SAA_fcurveGetExtrapolation(scene, &s.curve, &s.preExtrapolation,
                                         &s.postExtrapolation)) ||
        (st = SAA_fcurveGetActive(scene, &s.curve, &active)) ||
        (st = SAA_fcurveGetNbKeys(scene, &s.curve, &count)))
        return st;
    s.active = active;
    // A curve without keys ends here, before its activation curve is looked at, but its curve-wide
    // settings have been read.
    if (count <= 0) {
        s.resize(0);
        return 0;
    }
    // The host key buffer is allocated by itself first, so that running out of memory for it gives
    // its own code, while the other arrays give SAA_FAILURE.
    try {
        s.hostKeys.assign(static_cast<size_t>(count), SAA_FcurveKey{});
    } catch (const std::bad_alloc&) {
        return kCurveKeyBufferFailure;
    }
    try {
        s.resize(count);
    } catch (const std::bad_alloc&) {
        return SAA_FAILURE;
    }
    // k points into hostKeys, so it is taken after resize, and hostKeys must keep its storage
    // until the last call below. SAA_fcurveGetKeys has to come first in the chain: the calls after
    // it look up their field through the keys it fills in.
    const SAA_FcurveKey* k = s.hostKeys.data();
    if ((st = SAA_fcurveGetKeys(scene, &s.curve, count, s.hostKeys.data())) ||
        (st = SAA_fcurveKeysGetTimes(scene, &s.curve, count, k, s.times.data())) ||
        (st = SAA_fcurveKeysGetValues(scene, &s.curve, count, k, s.values.data())) ||
        (st = SAA_fcurveKeysGetInterpolations(scene, &s.curve, count, k,
                                              s.keyInterpolation.data())) ||
        (st = SAA_fcurveKeysGetSlopes(scene, &s.curve, count, k, s.firstSlope.data(),
                                      s.secondSlope.data())) ||
        (st = SAA_fcurveKeysGetSlopeTypes(scene, &s.curve, count, k, s.slopeType.data())) ||
        (st = SAA_fcurveKeysGetKeyTypes(scene, &s.curve, count, k, s.keyType.data())))
        return st;

    // The depth limit ends the recursion even if activation curves refer to each other in a
    // circle. At most kCurveActivationDepth snapshots are chained, counting the first. Failing to
    // get an activation curve is not an error; the snapshot is then complete without one.
    SAA_Elem activation = zrNoElement();
    if (depth + 1 < kCurveActivationDepth &&
        SAA_fcurveGetActivationFcurve(scene, &s.curve, &activation) == SAA_SUCCESS &&
        curveIsValid(scene, activation)) {
        try {
            s.activation = std::make_unique<CurveSnapshot>();
        } catch (const std::bad_alloc&) {
            return SAA_FAILURE;
        }
        // The nested read finds its curve through this field, so it must be set before the call.
        s.activation->curve = activation;
        return readSnapshotAt(scene, *s.activation, depth + 1);
    }
    return 0;
}

}  // namespace

int readCurveSnapshot(const SAA_Scene* scene, CurveSnapshot& s) {
    return readSnapshotAt(scene, s, 0);
}

// Looks for a key less than tol away from time. Gives 1 when there is one, whether or not remove
// asks for its destruction, and 0 when there is none or the keys cannot be read. Another status
// comes from a failed destroy. With remove false it is a plain test for a key.
int removeCurveKeyAt(const SAA_Scene* scene, const SAA_Elem& curve, float time, float tol,
                     bool remove) {
    if (!curveIsValid(scene, curve))
        return 0;
    int count = 0;
    if (SAA_fcurveGetNbKeys(scene, &curve, &count) != SAA_SUCCESS || count <= 0)
        return 0;
    std::vector<SAA_FcurveKey> keys(static_cast<size_t>(count));
    std::vector<SAA_Time> times(static_cast<size_t>(count));
    if (SAA_fcurveGetKeys(scene, &curve, count, keys.data()) != SAA_SUCCESS ||
        SAA_fcurveKeysGetTimes(scene, &curve, count, keys.data(), times.data()) != SAA_SUCCESS)
        return 0;
    // Searches from the last key back and stops at the first match, so if several keys lie within
    // tol, one call removes just the latest in the host's order.
    for (int i = count - 1; i >= 0; --i) {
        if (std::fabs(times[static_cast<size_t>(i)] - time) < tol) {
            if (remove) {
                const int st = SAA_fcurveDestroyKey(scene, &curve, &keys[static_cast<size_t>(i)]);
                if (st != SAA_SUCCESS)
                    return st;
            }
            return 1;
        }
    }
    return 0;
}

// Merges the snapshot into the curve: keys at other times stay. For an exact copy the caller
// clears the curve first with destroyCurveKeys. An invalid curve or a snapshot without keys is
// success with nothing written, and the activation chain is skipped as well.
int writeCurveSnapshot(const SAA_Scene* scene, const CurveSnapshot& s) {
    SAA_Boolean valid = SAA_FALSE;
    int st = SAA_elementIsValid(scene, &s.curve, &valid);
    if (st != SAA_SUCCESS)
        return st;
    if (!valid || s.keyCount < 1)
        return 0;
    if ((st = SAA_fcurveSetInterpolation(scene, &s.curve, s.interpolation)) ||
        (st = SAA_fcurveSetExtrapolation(scene, &s.curve, s.preExtrapolation,
                                         s.postExtrapolation)) ||
        (st = SAA_fcurveSetActive(scene, &s.curve, s.active ? SAA_TRUE : SAA_FALSE)))
        return st;
    for (size_t i = 0; i < static_cast<size_t>(s.keyCount); ++i) {
        // Clears the place for the new key, so that writing the same snapshot twice does not pile
        // up keys at one time. 0 (nothing there) and 1 (one removed) are both fine; other values
        // are host errors. Of two snapshot keys closer than the tolerance, the later one replaces
        // the earlier.
        st = removeCurveKeyAt(scene, s.curve, s.times[i], kCurveKeyTolerance, true);
        if (st != 0 && st != 1)
            return st;
        // The key is created blank and then filled field by field, one key per call. An error on
        // the way returns at once, leaving the keys written so far in the scene.
        SAA_FcurveKey key{};
        if ((st = SAA_fcurveCreateKey(scene, &s.curve, &key)) ||
            (st = SAA_fcurveKeysSetTimes(scene, &s.curve, 1, &key, &s.times[i])) ||
            (st = SAA_fcurveKeysSetValues(scene, &s.curve, 1, &key, &s.values[i])) ||
            (st = SAA_fcurveKeysSetInterpolations(scene, &s.curve, 1, &key,
                                                  &s.keyInterpolation[i])) ||
            (st = SAA_fcurveKeysSetSlopes(scene, &s.curve, 1, &key, &s.firstSlope[i],
                                          &s.secondSlope[i])) ||
            (st = SAA_fcurveKeysSetSlopeTypes(scene, &s.curve, 1, &key, &s.slopeType[i])) ||
            (st = SAA_fcurveKeysSetKeyTypes(scene, &s.curve, 1, &key, &s.keyType[i])))
            return st;
    }
    // The recursion needs no depth limit: each snapshot owns the next one, so the chain is finite.
    return s.activation ? writeCurveSnapshot(scene, *s.activation) : 0;
}

// Destroys the keys the curve has in the scene now, not those recorded in the snapshot; of s, just
// the curve handles are used. An invalid curve is passed over, but its activation chain is still
// visited.
int destroyCurveKeys(const SAA_Scene* scene, const CurveSnapshot& s) {
    if (curveIsValid(scene, s.curve)) {
        int count = 0;
        int st = SAA_fcurveGetNbKeys(scene, &s.curve, &count);
        if (st != SAA_SUCCESS)
            return st;
        if (count > 0) {
            std::vector<SAA_FcurveKey> keys;
            try {
                keys.resize(static_cast<size_t>(count));
            } catch (const std::bad_alloc&) {
                return SAA_FAILURE;
            }
            // The full list of keys is fetched before the first one is destroyed, so the loop does
            // not depend on how the host renumbers the rest.
            if ((st = SAA_fcurveGetKeys(scene, &s.curve, count, keys.data())))
                return st;
            for (const SAA_FcurveKey& k : keys) {
                if ((st = SAA_fcurveDestroyKey(scene, &s.curve, &k)))
                    return st;
            }
        }
    }
    return s.activation ? destroyCurveKeys(scene, *s.activation) : 0;
}

// Sets time and value and leaves the key's other fields as the host creates them. It does not look
// for a key already at that time; removeCurveKeyAt does that. An invalid curve is success with no
// key added.
int appendCurveKey(const SAA_Scene* scene, const CurveSnapshot& s, float time, float value) {
    if (!curveIsValid(scene, s.curve))
        return 0;
    SAA_FcurveKey key{};
    int st;
    if ((st = SAA_fcurveCreateKey(scene, &s.curve, &key)) ||
        (st = SAA_fcurveKeysSetTimes(scene, &s.curve, 1, &key, &time)) ||
        (st = SAA_fcurveKeysSetValues(scene, &s.curve, 1, &key, &value)))
        return st;
    return 0;
}

// ---- Key operations ----

namespace {

// Tells editKeys which field to fetch and write back; the other fields of the keys are left alone.
enum class KeyField { Times, Values, Slopes };

// Gets the keys and one field of every key, changes it with f, sets it back.
template <typename F>
int editKeys(const SAA_Scene* scene, const SAA_Elem& curve, KeyField field, F f) {
    int count = 0;
    int st = SAA_fcurveGetNbKeys(scene, &curve, &count);
    if (st != SAA_SUCCESS)
        return st;
    if (count <= 0)
        return 0;  // nothing to change
    // a holds the times, the values or the first slopes; b is filled just for slopes, which come
    // in pairs.
    std::vector<SAA_FcurveKey> keys(static_cast<size_t>(count));
    std::vector<float> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
    if ((st = SAA_fcurveGetKeys(scene, &curve, count, keys.data())))
        return st;
    switch (field) {
        case KeyField::Times:
            if ((st = SAA_fcurveKeysGetTimes(scene, &curve, count, keys.data(), a.data())))
                return st;
            for (float& t : a)
                t = f(t);
            return SAA_fcurveKeysSetTimes(scene, &curve, count, keys.data(), a.data());
        case KeyField::Values:
            if ((st = SAA_fcurveKeysGetValues(scene, &curve, count, keys.data(), a.data())))
                return st;
            for (float& v : a)
                v = f(v);
            return SAA_fcurveKeysSetValues(scene, &curve, count, keys.data(), a.data());
        case KeyField::Slopes:
            if ((st = SAA_fcurveKeysGetSlopes(scene, &curve, count, keys.data(), a.data(),
                                              b.data())))
                return st;
            // Both slopes of a key get the same change, or the curve would bend at keys where it
            // was smooth.
            for (size_t i = 0; i < a.size(); ++i) {
                a[i] = f(a[i]);
                b[i] = f(b[i]);
            }
            return SAA_fcurveKeysSetSlopes(scene, &curve, count, keys.data(), a.data(), b.data());
    }
    // Reached just for a field value outside the enum; each case above returns by itself.
    return SAA_FAILURE;
}

}  // namespace

// Moving every key by the same amount leaves the slopes right, so they need no correction here,
// nor in offsetKeyValues.
int shiftKeyTimes(const SAA_Scene* scene, const SAA_Elem& curve, float d) {
    return editKeys(scene, curve, KeyField::Times, [d](float t) { return t + d; });
}
int offsetKeyValues(const SAA_Scene* scene, const SAA_Elem& curve, float d) {
    return editKeys(scene, curve, KeyField::Values, [d](float v) { return v + d; });
}
// Leaves the slopes as they were. A caller that wants the same curve shape must also scale them,
// as retime does.
int scaleKeyValues(const SAA_Scene* scene, const SAA_Elem& curve, float k) {
    return editKeys(scene, curve, KeyField::Values, [k](float v) { return v * k; });
}
// p is the value that stays put. With k = 2 and p = 1, a value of 5 becomes 1 + (5 - 1) * 2 = 9,
// and 1 stays 1.
int scaleKeyValuesAbout(const SAA_Scene* scene, const SAA_Elem& curve, float k, float p) {
    return editKeys(scene, curve, KeyField::Values, [k, p](float v) { return p + (v - p) * k; });
}
// The key at time p stays and the others move away from it for k above 1, or towards it for k
// below 1. Slopes then need a further factor of 1 / k.
int scaleKeyTimesAbout(const SAA_Scene* scene, const SAA_Elem& curve, float k, float p) {
    return editKeys(scene, curve, KeyField::Times, [k, p](float t) { return p + (t - p) * k; });
}
// For a curve whose values grow by V and times by T, k is V / T: values doubled over four times
// the time make slopes half as steep.
int scaleKeySlopes(const SAA_Scene* scene, const SAA_Elem& curve, float k) {
    return editKeys(scene, curve, KeyField::Slopes, [k](float s) { return s * k; });
}

// ---- Rescaling and shifting ----

CurveRescale explosionCurveRescale(const CExplosionOperator& op) {
    // T and L are ratios of new to old, so 1 means unchanged; t0 is the current start in seconds
    // and dt the move of the start in seconds. TSCALE going from 1 to 2 gives T = 2.
    CurveRescale r;
    // Old scales from a parameter file can be 0; they are clamped like the live ones.
    const float oldT = op.OLDTSCALE < 1e-4f ? 1e-4f : op.OLDTSCALE;
    // The clamp keeps the division finite: an old scale of 0 counts as 0.0001, so LSCALE = 1 gives
    // L = 10000.
    const float oldL = op.OLDLSCALE < 1e-4f ? 1e-4f : op.OLDLSCALE;
    r.T = op.TSCALE / oldT;
    r.L = op.LSCALE / oldL;
    // Without a positive frame rate, t0 and dt keep the values CurveRescale starts with.
    if (op.frameRate > 0) {
        // Dividing by the rate turns frames into seconds. At 25 frames per second, a start moved
        // from frame 10 to frame 30 gives t0 = 1.2 and dt = 0.8.
        r.t0 = static_cast<float>(op.startFrame) / op.frameRate;
        // In 64 bits: an old start from a stored block may lie anywhere in the int range.
        r.dt = static_cast<float>(int64_t(op.startFrame) - op.OLDSTARTFRAME) / op.frameRate;
    }
    return r;
}

// Looks a curve up on the icon by the kind's prefix joined with the suffix. False covers both a
// missing curve and a host refusal, and curve may be used just after true.
bool explosionOperatorCurve(CExplosionOperator& op, int kind, const char* suffix, SAA_Elem& curve) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", kExplosionKindPrefix[kind], suffix);
    curve = zrNoElement();
    // A curve the host refuses to give or to judge is no unanimated parameter: its default
    // would be computed in its place.
    if (!explosionQuery(op, SAA_cusOperatorFcurveGet(&op.scene, &op.iconElement, name, &curve))) {
        return false;
    }
    return explosionCurveState(op, curve) > 0;
}

// Here a failure at any step simply means that the value is not animated, in contrast to
// explosionOperatorCurve.
bool shaderValueCurve(CExplosionOperator& op, const char* name, SAA_Elem& curve) {
    SAA_CusvalList list = 0;
    curve = zrNoElement();
    return SAA_elementGetCustomValueList(&op.scene, &op.materialShader, &list) == SAA_SUCCESS &&
           SAA_cusvalFcurveGet(&op.scene, list, name, &curve) == SAA_SUCCESS &&
           curveIsValid(&op.scene, curve);
}

// Rebuilds the flags and their count from the scene, so curves added or deleted since the last
// call are noticed. The curves themselves are not kept; callers fetch them again by name.
int findShaderCurves(CExplosionOperator& op) {
    op.shaderCurveCount = 0;
    for (int i = 0; i < kExplosionShaderFloats; ++i) {
        SAA_Elem c;
        op.shaderCurveFlag[static_cast<size_t>(i)] =
            shaderValueCurve(op, kExplosionShaderFloatName[i], c) ? 1 : 0;
        op.shaderCurveCount += op.shaderCurveFlag[static_cast<size_t>(i)];
    }
    return 0;
}

namespace {

// Times scaled about t0 and slopes by k.
int retime(const SAA_Scene* sc, const SAA_Elem& c, const CurveRescale& r, float slope) {
    // Both steps run even if the first fails, and the first error is the one returned. A slope
    // factor of 1 saves a round trip to the host.
    int st = scaleKeyTimesAbout(sc, c, r.T, r.t0);
    if (slope != 1.0f) {
        const int s2 = scaleKeySlopes(sc, c, slope);
        st = st ? st : s2;
    }
    return st;
}

}  // namespace

// For each parameter the values get the factor of its unit and retime gets that factor divided by
// T. Colours and rates of change thus differ just in these two numbers. Moving the curves to a new
// start is left to shiftExplosionCurves.
int scaleExplosionCurves(CExplosionOperator& op) {
    explosionStatus("Scaling fcurves", 1, op.verbose);
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    const float T = r.T, L = r.L;
    int st = 0;
    for (int k = 0; k < kExplosionKinds; ++k) {
        const ExplosionKindParameters& p = op.kind[static_cast<size_t>(k)];
        SAA_Elem c;
        for (int col = 0; col < 4; ++col) {
            // Colour and alpha curves are stretched just when their control is 0; otherwise their
            // keys stay as they are. Values are not scaled, so the slope factor is 1 / T.
            const bool follows = col < COLOUR_ALPHA ? p.CTRL_RGBA == 0 : p.CTRL_ALPHA == 0;
            if (follows && explosionOperatorCurve(op, k, kExplosionColourSuffix[col], c))
                st = retime(sc, c, r, 1 / T);
        }
        // A speed is length over time, hence L / T for the values and L / T² for the slopes. With
        // L = 2 and T = 4, a speed of 10 becomes 5 and its slopes shrink to an eighth.
        if (explosionOperatorCurve(op, k, "SPEED", c)) {
            scaleKeyValues(sc, c, L / T);
            st = retime(sc, c, r, L / (T * T));
        }
        // Rates count per unit of time, so stretching time by T divides them by T, which keeps the
        // total number emitted.
        for (const char* rate : {"S_RATE", "P_RATE"}) {
            if (explosionOperatorCurve(op, k, rate, c)) {
                scaleKeyValues(sc, c, 1 / T);
                st = retime(sc, c, r, 1 / (T * T));
            }
        }
        if (explosionOperatorCurve(op, k, "BUOYANCY", c))
            st = retime(sc, c, r, 1 / T);
        // With control 1 the values are durations and scale by T; otherwise they are points in
        // time and scale about the start. With T = 2 and t0 = 1, a value of 3 becomes 6 as a
        // duration but 1 + (3 - 1) * 2 = 5 as a time.
        if (explosionOperatorCurve(op, k, "S_LIFE", c)) {
            if (p.CTRL_STR_LIFE == 1)
                scaleKeyValues(sc, c, T);
            else
                scaleKeyValuesAbout(sc, c, T, r.t0);
            st = retime(sc, c, r, 1.0f);
        }
        // As for S_LIFE, but controls 1 and 3 both hold durations. Values and times both grow by
        // T, so the slopes stay as they are.
        if (explosionOperatorCurve(op, k, "P_LIFE", c)) {
            if (p.CTRL_PAR_LIFE == 1 || p.CTRL_PAR_LIFE == 3)
                scaleKeyValues(sc, c, T);
            else
                scaleKeyValuesAbout(sc, c, T, r.t0);
            st = retime(sc, c, r, 1.0f);
        }
        // A size is a length: values by L, slopes by L / T.
        if (explosionOperatorCurve(op, k, "SIZE", c)) {
            scaleKeyValues(sc, c, L);
            st = retime(sc, c, r, L / T);
        }
    }
    // Shader curves are touched just when the shader link is SHADER_LINK_OWN. The flags are
    // refreshed first, because the loop relies on them.
    if (op.shaderLink == SHADER_LINK_OWN) {
        findShaderCurves(op);
        for (int i = 0; i < kExplosionShaderFloats; ++i) {
            SAA_Elem c;
            const char* name = kExplosionShaderFloatName[i];
            if (!op.shaderCurveFlag[static_cast<size_t>(i)] || !shaderValueCurve(op, name, c))
                continue;
            // timeshift is a time and grows with T, leaving its slopes unchanged. turb_scale goes
            // by 1 / L, the inverse of a length. Other shader values keep their size and are just
            // retimed.
            if (std::strcmp(name, "timeshift") == 0) {
                scaleKeyValues(sc, c, T);
                st = retime(sc, c, r, 1.0f);
            } else if (std::strcmp(name, "turb_scale") == 0) {
                scaleKeyValues(sc, c, 1 / L);
                st = retime(sc, c, r, 1 / (L * T));
            } else {
                st = retime(sc, c, r, 1 / T);
            }
        }
    }
    return st;
}

// Moves curves by dt when the start frame changes. A plain shift leaves slopes alone, so no
// correction follows.
int shiftExplosionCurves(CExplosionOperator& op) {
    explosionStatus("Shifting fcurves", 1, op.verbose);
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    int st = 0;
    for (int k = 0; k < kExplosionKinds; ++k) {
        const ExplosionKindParameters& p = op.kind[static_cast<size_t>(k)];
        SAA_Elem c;
        // times moves the keys along the time axis; values moves what they hold, which is right
        // just where the value is itself a point in time. With neither set, the host is not asked
        // for the curve.
        auto shift = [&](const char* suffix, bool times, bool values) {
            if ((times || values) && explosionOperatorCurve(op, k, suffix, c)) {
                if (times)
                    st = shiftKeyTimes(sc, c, r.dt);
                if (values)
                    st = offsetKeyValues(sc, c, r.dt);
            }
        };
        for (int col = 0; col < COLOUR_ALPHA; ++col)
            shift(kExplosionColourSuffix[col], p.CTRL_RGBA == 0, false);
        shift("ALPHA", p.CTRL_ALPHA == 0, false);
        shift("SPEED", p.CTRL_SPEED == 0, false);
        shift("S_RATE", true, false);
        shift("P_RATE", p.CTRL_PAR_RATE == 0, false);
        shift("BUOYANCY", true, false);
        // Lifetimes are the one case where values shift too. Under control 0 the values are points
        // in time, so a start moved by 0.8 seconds moves them by 0.8 as well; durations must not
        // move.
        shift("S_LIFE", true, p.CTRL_STR_LIFE == 0);
        // The four controls combine two choices: 0 and 1 shift the key times, 0 and 2 shift the
        // values, and 3 leaves the curve alone.
        shift("P_LIFE", p.CTRL_PAR_LIFE == 0 || p.CTRL_PAR_LIFE == 1,
              p.CTRL_PAR_LIFE == 0 || p.CTRL_PAR_LIFE == 2);
        shift("SIZE", p.CTRL_RADIUS == 0 || p.CTRL_RADIUS == 3, false);
    }
    if (op.shaderLink == SHADER_LINK_OWN) {
        findShaderCurves(op);
        for (int i = 0; i < kExplosionShaderFloats; ++i) {
            SAA_Elem c;
            if (op.shaderCurveFlag[static_cast<size_t>(i)] &&
                shaderValueCurve(op, kExplosionShaderFloatName[i], c))
                st = shiftKeyTimes(sc, c, r.dt);
        }
    }
    return st;
}

// Scales the emission part along axes 0 and 2 by L, through the curve where an axis is animated
// and through the static scaling where it is not. Axis 1 is left unchanged.
int rescaleIconScalingCurves(CExplosionOperator& op) {
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    SAA_Elem scaling[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    int st = SAA_modelGetScalingFcurves(sc, &op.emissionPart, scaling);
    if (!explosionQuery(op, st))
        return st;
    // Both axes are judged before either changes: a curve the host will not judge is neither
    // scaled nor taken as absent (which would scale the static value instead), and the run's
    // next attempt then scales both from the same values.
    const int state[3] = {explosionCurveState(op, scaling[0]), 0,
                          explosionCurveState(op, scaling[2])};
    if (state[0] < 0 || state[2] < 0) {
        return SAA_FAILURE;
    }
    for (int axis : {0, 2}) {
        const SAA_Elem& c = scaling[axis];
        if (state[axis] > 0) {
            scaleKeyValues(sc, c, r.L);
            retime(sc, c, r, r.L / r.T);
            st = shiftKeyTimes(sc, c, r.dt);
        } else {
            // The factor goes to this axis alone; the 1.0f entries keep the others as they are,
            // since the loop treats each axis by itself.
            st = SAA_modelAddScaling(sc, &op.emissionPart, axis == 0 ? r.L : 1.0f, 1.0f,
                                     axis == 2 ? r.L : 1.0f);
        }
    }
    return st;
}

// Strength is read from the control's second scaling axis and direction from its rotation, so
// strength gets a factor while rotation is just retimed.
int rescaleControlCurves(CExplosionOperator& op) {
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    int st = 0;
    struct Control {
        bool found;
        SAA_Elem* model;
        float G;
    };
    // Gravity is an acceleration, L / T², and wind a speed, L / T. With L = 2 and T = 2, gravity
    // is halved and wind keeps its strength.
    const Control controls[2] = {{op.gravityFound != 0, &op.gravityControl, r.L / (r.T * r.T)},
                                 {op.windFound != 0, &op.windControl, r.L / r.T}};
    for (const Control& ctl : controls) {
        if (!ctl.found)
            continue;
        SAA_Elem scaling[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_Elem rotation[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_modelGetScalingFcurves(sc, ctl.model, scaling);
        SAA_modelGetRotationFcurves(sc, ctl.model, rotation);
        // A state of -1 matches neither branch below, so a strength curve the host will not judge
        // is left alone and the static scaling is not changed in its place.
        const int state = explosionCurveState(op, scaling[1]);
        if (state > 0) {
            scaleKeyValues(sc, scaling[1], ctl.G);
            st = retime(sc, scaling[1], r, ctl.G / r.T);
        } else if (state == 0) {
            st = SAA_modelAddScaling(sc, ctl.model, 1.0f, ctl.G, 1.0f);
        }
        for (const SAA_Elem& c : rotation) {
            if (explosionCurveState(op, c) > 0)
                st = retime(sc, c, r, 1 / r.T);
        }
    }
    return st;
}

// Shifts the same curves that rescaleControlCurves retimes: the strength curve and the three
// rotations. Strengths and angles are not times, so their values stay.
int shiftControlCurves(CExplosionOperator& op) {
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    int st = 0;
    const std::pair<bool, SAA_Elem*> controls[2] = {{op.gravityFound != 0, &op.gravityControl},
                                                    {op.windFound != 0, &op.windControl}};
    for (const auto& [found, model] : controls) {
        if (!found)
            continue;
        SAA_Elem curves[4] = {zrNoElement(), zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_Elem scaling[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_modelGetScalingFcurves(sc, model, scaling);
        // Fills entries 1 to 3; entry 0 takes the strength curve, so one loop handles all four.
        SAA_modelGetRotationFcurves(sc, model, curves + 1);
        curves[0] = scaling[1];
        for (const SAA_Elem& c : curves) {
            if (explosionCurveState(op, c) > 0)
                st = shiftKeyTimes(sc, c, r.dt);
        }
    }
    return st;
}

// Covers the static turb_scale and timeshift, using the same factors scaleExplosionCurves applies
// to their curves.
int rescaleShaderTurbulence(CExplosionOperator& op) {
    const CurveRescale r = explosionCurveRescale(op);
    const SAA_Scene* sc = &op.scene;
    SAA_CusvalList list = 0;
    int st = SAA_elementGetCustomValueList(sc, &op.materialShader, &list);
    if (st != SAA_SUCCESS)
        return st;
    struct Scaled {
        const char* name;
        float factor;
    };
    for (const Scaled& s : {Scaled{"turb_scale", 1 / r.L}, Scaled{"timeshift", r.T}}) {
        SAA_Elem c;
        // An animated value is left to its curve; scaling the static number as well would have no
        // place in it.
        if (shaderValueCurve(op, s.name, c))
            continue;
        float v = 0;
        if ((st = SAA_cusvalGetFloatValue(sc, list, s.name, &v)) != SAA_SUCCESS)
            continue;
        v *= s.factor;
        // Keeps the operator's own copy of the value in step with the one set on the shader below.
        for (int i = 0; i < kExplosionShaderFloats; ++i) {
            if (std::strcmp(kExplosionShaderFloatName[i], s.name) == 0)
                op.shaderValue[static_cast<size_t>(i)] = v;
        }
        st = SAA_cusvalSetFloatValue(sc, list, s.name, v);
    }
    return st;
}
