/*
 * Adds keys to animation curves and works out a curve's value at any time. evaluate() depends on
 * the time order that setKey() and sortKeys() keep: it takes the outer keys from the ends of the
 * list and finds the segment by binary search. A time outside the keys is either answered at once
 * or folded back into their range, and segmentValue() then blends the two neighbouring keys.
 */
#include "host/src/curves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zrhost/session.h"

namespace zrhost {

// A replaced key keeps its serial, slopeType and keyType, so records that name it stay valid.
int Curve::setKey(double time, float value, int interp, float slopeIn, float slopeOut) {
    for (CurveKey& k : keys) {
        if (std::fabs(k.time - time) <= 1e-8) {
            k.value = value;
            k.interpolation = interp;
            k.slopeIn = slopeIn;
            k.slopeOut = slopeOut;
            return k.serial;
        }
    }
    // Tested before the increment below, which would otherwise overflow.
    if (nextSerial >= std::numeric_limits<int>::max())
        throw SessionError("the curve has given every key serial: no key can be added");
    CurveKey k;
    k.serial = nextSerial++;
    k.time = time;
    k.value = value;
    k.interpolation = interp;
    k.slopeIn = slopeIn;
    k.slopeOut = slopeOut;
    keys.push_back(k);
    sortKeys();
    return k.serial;
}

int Curve::indexOf(int serial) const {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].serial == serial)
            return static_cast<int>(i);
    }
    return -1;
}

void Curve::sortKeys() {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
}

namespace {

// Value on the segment from key a to key b at t, a.time <= t <= b.time.
double segmentValue(const CurveKey& a, const CurveKey& b, double t) {
    const double h = b.time - a.time;
    // Keys at the same time give h = 0, which must not reach the division below.
    if (a.interpolation == kInterpConstant || !(h > 0.0))
        return t < b.time ? a.value : b.value;
    const double s = (t - a.time) / h;
    if (a.interpolation == kInterpCubic) {
        const double s2 = s * s, s3 = s2 * s;
        // Cubic Hermite blend. Slopes are per second, hence the factor h. At s = 0.5 the weights
        // are 0.5, h/8, 0.5 and -h/8.
        return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * h * a.slopeOut +
               (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * h * b.slopeIn;
    }
    // Written so that equal key values give that value exactly.
    return a.value + (static_cast<double>(b.value) - a.value) * s;
}

}  // namespace

double Curve::evaluate(double t) const {
    if (!active || keys.empty())
        return staticValue;
    const CurveKey& first = keys.front();
    const CurveKey& last = keys.back();
    if (keys.size() == 1)
        return first.value;
    const double span = last.time - first.time;
    if (t < first.time) {
        // With keys from 2 to 5, t = 1 becomes 5 - fmod(4, 3) = 4.
        if (preExtrapolation == kExtrapCycle && span > 0.0)
            t = last.time - std::fmod(last.time - t, span);
        else if (preExtrapolation == kExtrapLinear) {
            const CurveKey& b = keys[1];
            const double slope = (b.value - first.value) / (b.time - first.time);
            return first.value + slope * (t - first.time);
        } else
            return first.value;
    } else if (t > last.time) {
        if (postExtrapolation == kExtrapCycle && span > 0.0)
            t = first.time + std::fmod(t - first.time, span);
        else if (postExtrapolation == kExtrapLinear) {
            const CurveKey& a = keys[keys.size() - 2];
            const double slope = (last.value - a.value) / (last.time - a.time);
            return last.value + slope * (t - last.time);
        } else
            return last.value;
    }
    // The segment whose left key is the last one at or before t.
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](double v, const CurveKey& k) { return v < k.time; });
    // Happens when t is exactly the last key's time.
    if (it == keys.end())
        return last.value;
    if (it == keys.begin())
        return first.value;
    return segmentValue(*(it - 1), *it, t);
}

}  // namespace zrhost
