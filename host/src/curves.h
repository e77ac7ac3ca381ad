// Animation curves of the stand-in: keys sorted by time, evaluated between keys by the left
// key's interpolation and outside them by the curve's extrapolation.
#pragma once

#include <vector>

namespace zrhost {

enum CurveInterpolation { kInterpConstant = 0, kInterpLinear = 1, kInterpCubic = 2 };
enum CurveExtrapolation { kExtrapConstant = 0, kExtrapLinear = 1, kExtrapCycle = 2 };

struct CurveKey {
    int serial = 0;     // stable across re-sorting; the key records name keys by it
    double time = 0.0;  // seconds
    float value = 0.0f;
    int interpolation = kInterpLinear;
    float slopeIn = 0.0f;   // value units per second, on the left of the key
    float slopeOut = 0.0f;  // on the right
    int slopeType = 0;
    int keyType = 0;
};

struct Curve {
    int ownerId = -1;            // the element the curve animates
    int channel = -1;            // model channel 0 .. 8 (translation, rotation, scaling; x, y, z)
    std::vector<CurveKey> keys;  // sorted by time
    int interpolation = kInterpLinear;
    int preExtrapolation = kExtrapConstant;
    int postExtrapolation = kExtrapConstant;
    bool active = true;
    int activationId = -1;
    // What an inactive or keyless curve evaluates to: the channel's value when the curve was
    // made.
    float staticValue = 0.0f;
    int nextSerial = 1;

    // Adds a key, or replaces the one within 1e-8 s of that time; returns its serial.
    int setKey(double time, float value, int interpolation, float slopeIn, float slopeOut);
    // Index of the key of that serial, or -1.
    int indexOf(int serial) const;
    void sortKeys();
    double evaluate(double t) const;
};

}  // namespace zrhost
