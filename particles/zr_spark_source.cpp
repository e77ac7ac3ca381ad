/*
 * Keeps a source operator's settings, samples its four animated curves into one row per frame, and
 * turns the rate into a whole number of particles. Settings come first, because prepareSourceRun
 * depends on the emitter and shape they name; it restarts the random stream and the carry and then
 * builds the table. computeEmissionCount reads that table, and its carry and random state link
 * each call to the one before, so an extra or skipped call changes the counts that follow.
 */
#include "particles/zr_spark_source.h"

#include <cmath>
#include <utility>

#include "framework/zr_random.h"
#include "framework/zr_user_data.h"
#include "particles/zr_spark_state.h"
#include "particles/zr_spark_type.h"
#include "particles/zr_sparks_limits.h"

namespace {

const SparkSourceFrameRow kBlankSourceRow{};

// The index ties name, curve and sampled value together in buildSparkSourceTable, so a new order
// here needs new row assignments there.
constexpr const char* kSourceCurveNames[4] = {"SPREAD", "RATE", "INHERIT_VELOCITY", "SPEED"};

// Counts at and above this are not representable as an int; a rate so large is a fault of
// the scene, not a request.
constexpr float kCountLimit = 2147483520.0f;

bool ok(SAA_Status s) {
    return s == SAA_SUCCESS;
}

}  // namespace

CSparkSource::CSparkSource() : emitter_(zrNoElement()) {}

// The cast is unchecked, so emittedType must be a CSparkParticleType or null; computeEmissionCount
// tests for null.
CSparkParticleType* CSparkSource::emittedSparkType() const {
    return static_cast<CSparkParticleType*>(emittedType);
}

// ---- Settings ----

bool CSparkSource::loadSparkSourceData() {
    if (scene == nullptr) {
        return false;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(*scene, element, foreign, block, ZR_KS_SOURCE_DATA) || block.empty()) {
        return false;
    }
    SparkSourceRecord record;
    if (!decodeSparkSourceRecord(block.data(), block.size(), zrBlockOrder(foreign), record)) {
        return false;
    }
    applySourceRecord(record);
    return true;
}

void CSparkSource::applySourceRecord(const SparkSourceRecord& record) {
    emitter_ = record.emitter;
    shape_ = record.shape;
    mode_ = record.mode;
    subMode_ = record.subMode;
    deforming_ = record.deforming != 0;
    variations_[SVAR_INHERIT_VELOCITY] = record.inheritVelocity;
    variations_[SVAR_RATE] = record.rate;
    variations_[SVAR_SPEED] = record.speed;
    // Degrees to radians, the unit of the row's spread: 90 becomes about 1.571.
    variations_[SVAR_SPREAD] = record.spread * 0.017453292f;
}

void CSparkSource::clearSourceVariations() {
    for (float& v : variations_) {
        v = 0.0f;
    }
}

// ---- Run preparation ----

void CSparkSource::releaseEmitterGeometry() {
    triangleSet_.reset();
    triangleSetPair_.reset();
    geometry_.reset();
}

bool CSparkSource::prepareSourceRun(int startFrame, int endFrame) {
    // Starting from the same carry and random state lets a repeated run with the same settings
    // emit the same counts.
    emissionCarry_ = 0.0f;
    generatorState_ = 1;
    if (!hasEmitter()) {
        return true;
    }
    if (shape_ == SHAPE_OBJECT && scene != nullptr) {
        SAA_Time t = 0.0f;
        SAA_frame2Seconds(scene, startFrame, &t);
        SAA_updatelistEvalElement(scene, &emitter_, t);
        // Just one of the two triangle holders exists afterwards; one of the right kind left by an
        // earlier run is reused.
        if (deforming_) {
            if (!triangleSetPair_) {
                triangleSetPair_ = std::make_unique<std::array<CTriangleSet, 2>>();
            }
            triangleSet_.reset();
        } else {
            if (!triangleSet_) {
                triangleSet_ = std::make_unique<CTriangleSet>();
            }
            triangleSetPair_.reset();
        }
        geometry_ = std::make_unique<CModelGeometry>(scene, &emitter_);
        // A rigid emitter's geometry is loaded once, here; for a deforming one only the object is
        // made at this point.
        if (!deforming_) {
            geometry_->loadGeometry(true, true, true, true);
        }
        geometryDirty = true;
    } else {
        releaseEmitterGeometry();
    }
    return buildSparkSourceTable(startFrame, endFrame);
}

bool CSparkSource::buildSparkSourceTable(int startFrame, int endFrame) {
    if (scene == nullptr) {
        return false;
    }
    SAA_Elem curves[4];
    for (int c = 0; c < 4; ++c) {
        if (!ok(SAA_cusOperatorFcurveGet(scene, &element, kSourceCurveNames[c], &curves[c]))) {
            return false;
        }
    }
    if (endFrame < startFrame) {
        endFrame = startFrame;
    }
    // Both ends count, so frames 1 to 100 make 100 rows. The old table stays until every curve has
    // been fetched; a failure further down leaves the remaining rows blank.
    table_.assign(static_cast<size_t>(endFrame) - static_cast<size_t>(startFrame) + 1,
                  kBlankSourceRow);
    startFrame_ = startFrame;
    for (int f = startFrame; f <= endFrame; ++f) {
        SAA_Time t = 0.0f;
        float v[4];
        if (!ok(SAA_frame2Seconds(scene, f, &t))) {
            return false;
        }
        for (int c = 0; c < 4; ++c) {
            if (!ok(SAA_fcurveEval(scene, &curves[c], t, &v[c]))) {
                return false;
            }
        }
        SparkSourceFrameRow& row = table_[static_cast<size_t>(f - startFrame)];
        row.spread = v[0] * 3.1415927f / 180.0f;
        row.rate = v[1];
        row.inheritVelocity = v[2] / 100.0f;
        row.speed = v[3];
    }
    return true;
}

void CSparkSource::setFrameTable(int startFrame, std::vector<SparkSourceFrameRow> rows) {
    startFrame_ = startFrame;
    table_ = std::move(rows);
}

const SparkSourceFrameRow& CSparkSource::sourceFrameRow(int frame) const {
    if (table_.empty()) {
        return kBlankSourceRow;
    }
    const long long hi = static_cast<long long>(table_.size()) - 1;
    // With 5 rows from frame 10, frame 7 gives -3 and is moved to row 0, and frame 20 gives 10 and
    // is moved to row 4. The 64-bit subtraction cannot overflow.
    long long i = static_cast<long long>(frame) - startFrame_;
    i = i < 0 ? 0 : (i > hi ? hi : i);
    return table_[static_cast<size_t>(i)];
}

// ---- Emission count ----

int CSparkSource::computeEmissionCount(int frame, float percentage) {
    CSparkParticleType* type = emittedSparkType();
    emissionRefused_ = false;
    if (type == nullptr || !hasEmitter()) {
        frameCount_ = 0;
        return 0;
    }
    // One number is drawn even when the rate has no variation, so changing the variation does not
    // shift the stream.
    const float r = ran0(generatorState_);
    const float rate = (1.0f - 2.0f * r) * variations_[SVAR_RATE] + sourceFrameRow(frame).rate;
    const float n = sparkCurrentTimeStep() * rate * percentage + emissionCarry_;
    if (!std::isfinite(n)) {
        // A rate that is not a number emits nothing and leaves no carry behind.
        emissionCarry_ = 0.0f;
        frameCount_ = 0;
        return 0;
    }
    // Rounds to the nearest whole number and carries the difference: 3.33 particles per frame give
    // 3, 4, 3 with carries 0.33, -0.34, -0.01, so rounding errors do not add up.
    const float rounded = n + 0.5f;
    int count;
    if (rounded >= kCountLimit) {
        count = static_cast<int>(kCountLimit);
    } else if (rounded <= -kCountLimit) {
        count = -static_cast<int>(kCountLimit);
    } else {
        count = static_cast<int>(rounded);
    }
    emissionCarry_ = n - static_cast<float>(count);
    emissionRefused_ = count > kSparksMaxNewParticles;
    if (emissionRefused_) {
        // Nothing of such a frame is emitted, and nothing of it is carried into the next.
        emissionCarry_ = 0.0f;
        frameCount_ = 0;
        return 0;
    }
    // A negative rate can make the count negative; the type's frame count must not be lowered by
    // it.
    frameCount_ = count < 0 ? 0 : count;
    type->addToFrameCount(frameCount_);
    return frameCount_;
}
