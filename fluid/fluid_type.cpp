/*
 * Keeps a particle type's per-frame values and converts its variations and time bases to and from
 * a byte record. The encoder and the decoder walk the same column list, so a record reads back in
 * the order it was written. The table build collects the material and all curves first, then fills
 * one row per frame with colour, opacity and fourteen curve values. Frame lookups rely on the rows
 * and tableStart that the build leaves behind.
 */
#include "fluid/fluid_type.h"

#include <cmath>

#include "framework/zr_bytes.h"
#include "framework/zr_context.h"
#include "framework/zr_user_data.h"

// The order is binding: name i feeds column COL_AIR_FRICTION + i, so MASS at index 5 lands in
// column 9. Moving a name without its column would swap values silently.
const char* const kFluidTypeCurveNames[14] = {"AIR_FRICTION", "COLLISION_FRICTION",
                                              "ELASTICITY",   "ELECTRIC",
                                              "MAGNETIC",     "MASS",
                                              "LIFETIME",     "SIZE",
                                              "SPEED_MIN",    "SPEED_MAX",
                                              "VISCOSITY",    "TENSION",
                                              "CORIOLIS",     "COMPRESSIBILITY"};

void clearFrameRow(FluidTypeFrameRow& row) {
    for (float& x : row.v) {
        x = 0.0f;
    }
}

std::vector<uint8_t> encodeFluidTypeRecord(const uint8_t timeBase[kFluidTimeBaseCount],
                                           const FluidTypeFrameRow& variation) {
    // The size comes to 1 + 1 + 15 + 16 x 4 = 81 bytes. The minimum and maximum speed columns are
    // not in the column list, so their variations are not stored.
    std::vector<uint8_t> out;
    CByteWriter w(out, kZRNativeOrder);
    w.u8(1);
    w.u8(kFluidTimeBaseCount);
    w.bytes(timeBase, kFluidTimeBaseCount);
    for (int c : kFluidTypeRecordColumns) {
        w.f32(variation[c]);
    }
    return out;
}

bool decodeFluidTypeRecord(const uint8_t* data, size_t size, bool foreign,
                           CFluidParticleType& type) {
    if (data == nullptr || size < 1) {
        return false;
    }
    // Both locals start as zeros, which is what fields beyond a short record's end keep; a zero
    // time base means FLUID_TIME_BASE_BIRTH. Columns missing from the record, such as the speed
    // limits, also end up 0 in the type's variation.
    uint8_t timeBase[kFluidTimeBaseCount] = {};
    FluidTypeFrameRow variation;
    CByteReader r(data, size, zrBlockOrder(foreign));
    uint8_t version = 0, count = 0;
    r.u8(version);
    r.u8(count);
    // Byte by byte, so that a record cut inside the time bases keeps the bytes it has.
    for (uint8_t& b : timeBase) {
        r.u8(b);
    }
    for (int c : kFluidTypeRecordColumns) {
        r.f32(variation[c]);
    }
    for (int i = 0; i < kFluidTimeBaseCount; ++i) {
        type.timeBase[i] = timeBase[i];
    }
    type.variation = variation;
    return true;
}

bool CFluidParticleType::loadFluidTypeData() {
    if (scene == nullptr) {
        return false;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(*scene, element, foreign, block, ZR_LQ_PARTICLE_DATA)) {
        return false;
    }
    return decodeFluidTypeRecord(block.data(), block.size(), foreign, *this);
}

const FluidTypeFrameRow& CFluidParticleType::rowOfFrame(int64_t frame) const {
    static const FluidTypeFrameRow kZeroRow;
    if (rows.empty()) {
        return kZeroRow;
    }
    // With tableStart 10 and three rows, frame 11 reads row 1, while frame 20 gives index 10 and
    // falls back to the last row.
    const int64_t index = frame - tableStart;
    if (index <= 0) {
        return rows.front();
    }
    if (index >= static_cast<int64_t>(rows.size())) {
        return rows.back();
    }
    return rows[static_cast<size_t>(index)];
}

float CFluidParticleType::typeMassAt(int frame) const {
    // A built row holds at least 0.0001 here because of the mass floor, but a type without a table
    // yields 0, so a caller that divides by the mass must allow for that.
    return rowOfFrame(frame)[COL_MASS];
}

namespace {

void showTypeStatus(const char* text) {
    SAA_statusBarSet(text, SAA_STATUS_INFO);
}

// The floors the table applies to a curve's value of column c.
float limitColumn(int c, float value) {
    // The negated comparison also catches NaN, which fails every ordered test and so becomes the
    // floor instead of reaching the table.
    if (c == COL_MASS) {
        return !(value > 0.0001f) ? 0.0001f : value;
    }
    if (c == COL_SPEED_MIN || c == COL_SPEED_MAX || c == COL_VISCOSITY || c == COL_TENSION) {
        return !(value > 0.0f) ? 0.0f : value;
    }
    return value;
}

}  // namespace

bool CFluidParticleType::buildFluidTypeTable(int first, int last) {
    if (scene == nullptr || last < first) {
        return false;
    }
    // 1. The material: exactly one, or none with a message.
    SAA_RelHandle handle = 0;
    int count = 0;
    if (SAA_relationGetNbElementsExtended(scene, &element, SAA_REL_MATERIAL, 0, 0, &handle,
                                          &count) != SAA_SUCCESS) {
        return false;
    }
    // Zero or several materials is not an error: the flag stays false, the message is shown and
    // the build goes on with fixed colours.
    bool haveMaterial = false;
    SAA_Elem material = zrNoElement();
    if (count <= 0) {
        showTypeStatus("No material associated to Particle Type\n");
    } else if (count > 1) {
        showTypeStatus("Too many materials associated to Particle Type\n");
    } else {
        if (SAA_relationGetElementsExtended(scene, &element, SAA_REL_MATERIAL, 0, 0, handle, 1,
                                            &material) != SAA_SUCCESS) {
            return false;
        }
        haveMaterial = true;
    }

    // 2. and 3. Every curve before any row is touched.
    SAA_Elem diffuse[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    SAA_Elem transparency = zrNoElement();
    // Without a material the short circuit skips both queries, and the curve elements stay unset.
    if (haveMaterial &&
        (SAA_materialGetDiffuseFcurves(scene, &material, diffuse) != SAA_SUCCESS ||
         SAA_materialGetTransparencyFcurve(scene, &material, &transparency) != SAA_SUCCESS)) {
        return false;
    }
    SAA_Elem curves[14];
    for (int i = 0; i < 14; ++i) {
        if (SAA_cusOperatorFcurveGet(scene, &element, kFluidTypeCurveNames[i], &curves[i]) !=
            SAA_SUCCESS) {
            return false;
        }
    }

    // 4. New rows start as zeros; rows already there keep their values.
    rows.resize(static_cast<size_t>(last) - static_cast<size_t>(first) + 1);
    // Set together with the resize, since row r stands for frame tableStart + r; a later failure
    // in the loop leaves this pairing intact.
    tableStart = first;

    // 5. One row per frame.
    for (int f = first; f <= last; ++f) {
        FluidTypeFrameRow& row = rows[static_cast<size_t>(f - first)];
        SAA_Time t = 0.0f;
        if (SAA_frame2Seconds(scene, f, &t) != SAA_SUCCESS) {
            return false;
        }
        if (!haveMaterial) {
            // The fallback is pure red with opacity 0.
            row[COL_RED] = 1.0f;
            row[COL_GREEN] = 0.0f;
            row[COL_BLUE] = 0.0f;
            row[COL_OPACITY] = 0.0f;
        } else {
            float rgb[3] = {0, 0, 0};
            // The material's constant colour is read again for each frame as the base; a channel
            // with its own curve then overwrites its component, so animated and constant channels
            // can mix.
            if (SAA_materialGetDiffuse(scene, &material, &rgb[0], &rgb[1], &rgb[2]) !=
                SAA_SUCCESS) {
                return false;
            }
            for (int c = 0; c < 3; ++c) {
                if (zrNamesElement(diffuse[c]) &&
                    SAA_fcurveEval(scene, &diffuse[c], t, &rgb[c]) != SAA_SUCCESS) {
                    return false;
                }
                row[c] = rgb[c];
            }
            float tr = 0.0f;
            // An animated transparency comes from its curve, otherwise from the material's
            // constant; one status check covers both paths.
            const SAA_Status st = zrNamesElement(transparency)
                                      ? SAA_fcurveEval(scene, &transparency, t, &tr)
                                      : SAA_materialGetTransparency(scene, &material, &tr);
            if (st != SAA_SUCCESS) {
                return false;
            }
            // Clamping to 0 to 1 keeps the opacity in range: a transparency of 1.5 gives opacity
            // 0. The negated test below also sends NaN to 0, which makes the particle opaque.
            if (tr > 1.0f) {
                tr = 1.0f;
            } else if (!(tr >= 0.0f)) {
                tr = 0.0f;
            }
            row[COL_OPACITY] = 1.0f - tr;
        }
        for (int i = 0; i < 14; ++i) {
            float value = 0.0f;
            if (SAA_fcurveEval(scene, &curves[i], t, &value) != SAA_SUCCESS) {
                return false;
            }
            // The floors apply to the stored value only, so a MASS curve at -2 is written as
            // 0.0001 while the curve itself stays as it is.
            row[COL_AIR_FRICTION + i] = limitColumn(COL_AIR_FRICTION + i, value);
        }
    }
    return true;
}
