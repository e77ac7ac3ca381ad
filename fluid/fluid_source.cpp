/*
 * Restores an emitter's settings from its stored record and turns three animated curves into a
 * table read by frame number. Loading passes the stored block to the decoder, which fills the
 * emitter, the shape and the variations. Preparing resets the carries and the seed, then builds
 * the table only if the emitter names an element, so the emitter must be set before that call. The
 * lookup depends on rows and tableStart belonging to the same build.
 */
#include "fluid/fluid_source.h"

#include "framework/zr_bytes.h"
#include "framework/zr_context.h"
#include "framework/zr_user_data.h"

CFluidSource::CFluidSource() : emitter(zrNoElement()) {}

bool decodeFluidSourceRecord(const uint8_t* data, size_t size, bool foreign, CFluidSource& source) {
    // A short record would be read past its end; it counts as absent.
    if (data == nullptr || size < kFluidSourceRecordReadSize) {
        return false;
    }
    CByteReader r(data, size, zrBlockOrder(foreign));
    // Everything is read into locals first, so a failed read returns before the source has
    // changed; the read order is the record's layout.
    uint8_t version = 0;
    r.u8(version);
    SAA_Elem emitter;
    for (int32_t& word : emitter.w) {
        r.i32(word);
    }
    uint8_t shape = 0, mode = 0, reference = 0, deforming = 0;
    r.u8(shape);
    r.u8(mode);
    r.u8(reference);
    r.u8(deforming);
    float inherit = 0.0f, speed = 0.0f, spread = 0.0f;
    r.f32(inherit);
    r.f32(speed);
    r.f32(spread);
    if (!r.ok()) {
        return false;
    }
    source.emitter = emitter;
    source.shape = shape;
    source.mode = mode;
    source.directionReference = reference;
    source.deforming = deforming;
    source.variations.y = inherit;
    source.variations.z = speed;
    // The record stores spread last and in degrees, while variations keeps it first and in
    // radians: 90 becomes about 1.5708.
    source.variations.x = spread * 0.017453292f;
    return true;
}

bool CFluidSource::loadFluidSourceData() {
    if (scene == nullptr) {
        return false;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(*scene, element, foreign, block, ZR_LQ_SOURCE_DATA)) {
        return false;
    }
    return decodeFluidSourceRecord(block.data(), block.size(), foreign, *this);
}

bool CFluidSource::prepareFluidSource(int startFrame, int endFrame) {
    slaveCarry = 0.0f;
    layerCarry = -0.0001f;
    seed = 1;
    // No emitter counts as success, not as a failed build.
    if (!zrNamesElement(emitter)) {
        return true;
    }
    return buildFluidSourceTable(startFrame, endFrame);
}

bool CFluidSource::buildFluidSourceTable(int startFrame, int endFrame) {
    if (scene == nullptr || endFrame < startFrame) {
        return false;
    }
    static const char* const kNames[3] = {"SPREAD", "INHERIT_VELOCITY", "SPEED"};
    SAA_Elem curves[3];
    // All three curves are fetched before the resize, so a missing one cannot leave the table half
    // changed.
    for (int i = 0; i < 3; ++i) {
        if (SAA_cusOperatorFcurveGet(scene, &element, kNames[i], &curves[i]) != SAA_SUCCESS) {
            return false;
        }
    }
    // New rows start as zeros, so a build cut short leaves defined values.
    rows.resize(static_cast<size_t>(static_cast<int64_t>(endFrame) - startFrame + 1));
    tableStart = startFrame;
    for (int f = startFrame; f <= endFrame; ++f) {
        SAA_Time t = 0.0f;
        SAA_frame2Seconds(scene, f, &t);
        float value[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i) {
            if (SAA_fcurveEval(scene, &curves[i], t, &value[i]) != SAA_SUCCESS) {
                return false;
            }
        }
        FluidSourceFrameRow& row = rows[static_cast<size_t>(f - startFrame)];
        // Spread goes from degrees to radians and inherit from percent to a fraction, so 50 on the
        // curve gives 0.5.
        row.spread = value[0] * 3.1415927f / 180.0f;
        row.inherit = value[1] / 100.0f;
        row.speed = value[2];
    }
    return true;
}

const FluidSourceFrameRow& CFluidSource::rowAt(int frame) const {
    static const FluidSourceFrameRow kZeroRow;
    if (rows.empty()) {
        return kZeroRow;
    }
    // The 64-bit subtraction cannot overflow for extreme frames. With tableStart 1 and 100 rows,
    // frame 150 gives index 149 and reads the last row.
    const int64_t index = static_cast<int64_t>(frame) - tableStart;
    if (index <= 0) {
        return rows.front();
    }
    if (index >= static_cast<int64_t>(rows.size())) {
        return rows.back();
    }
    return rows[static_cast<size_t>(index)];
}

CFluidParticleType* CFluidSource::fluidEmittedType() const {
    // The cast also gives null when the emitted type is some other class.
    return dynamic_cast<CFluidParticleType*>(emittedType);
}
