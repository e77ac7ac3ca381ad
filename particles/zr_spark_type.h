// CSparkParticleType: the simulation's view of one particle-type operator: a per-frame table
// of its animated properties, its variations and time bases, its child-emission links and
// the per-frame bookkeeping of child emission.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zr_simulation.h"
#include "particles/zr_spark_particle.h"
#include "particles/zr_spark_particle_list.h"
#include "particles/zr_spark_records.h"
#include "saa.h"

class CZRContext;

// The animated values of a type at one frame.
struct SparkTypeFrameRow {
    float r = 0.0f, g = 0.0f, b = 0.0f, alpha = 0.0f;
    float airFriction = 0.0f;
    float collisionFriction = 0.0f;
    float elasticity = 0.0f;
    float electric = 0.0f;
    float magnetic = 0.0f;
    float mass = 0.0f;
    float lifetime = 0.0f;
    float size = 0.0f;
    float speedMin = 0.0f;
    float speedMax = 0.0f;
};

// Run-time variation indices.
enum SparkVariation {
    VAR_HUE = 0,
    VAR_LIGHTNESS = 1,
    VAR_SATURATION = 2,
    VAR_ALPHA = 3,
    VAR_AIR_FRICTION = 4,
    VAR_COLLISION_FRICTION = 5,
    VAR_ELASTICITY = 6,
    VAR_ELECTRIC = 7,
    VAR_MAGNETIC = 8,
    VAR_MASS = 9,
    VAR_LIFETIME = 10,
    VAR_SIZE = 11
};

// The frame a property is read at for a particle.
enum SparkTimeBase : uint8_t {
    SPARK_TIME_BASE_BIRTH = 0,
    SPARK_TIME_BASE_AGE = 1,
    SPARK_TIME_BASE_CURRENT = 2
};

// The property group each time-base selector governs.
enum SparkTimeBaseSelector {
    SEL_COLOUR = 0,
    SEL_ALPHA = 1,
    SEL_AIR_FRICTION = 2,
    SEL_COLLISION_FRICTION = 3,
    SEL_ELASTICITY = 4,
    SEL_ELECTRIC = 5,
    SEL_MAGNETIC = 6,
    SEL_MASS = 7,
    SEL_SIZE = 8,
    SEL_SPEED_MIN = 9,
    SEL_SPEED_MAX = 10
};

enum EmissionLinkMode : int32_t { LINK_AT_DEATH = 0, LINK_CONTINUOUS = 1 };

struct EmissionLink {
    int32_t mode = LINK_AT_DEATH;
    int32_t targetId = -1;
    float speed = 0.0f;
    float speedPercent = 0.0f;
    int32_t count = 0;
    float coneAngle = 0.0f;  // radians
    float rotationX = 0.0f;  // degrees, as the host's rotation matrices take them
    float rotationY = 0.0f;
    CSparkParticleType* target = nullptr;  // resolved by the particle system; not owned
};

constexpr float kSparkDegreesToRadians = 0.017453292f;

class CSparkParticleType : public CNamedElement {
public:
    CSparkParticleType();
    // Holds positions into the particle system's list.
    CSparkParticleType(const CSparkParticleType&) = delete;
    CSparkParticleType& operator=(const CSparkParticleType&) = delete;
    ~CSparkParticleType() override = default;

    // Reads ZR_KS_PARTICLE_DATA of the type's element. The links are emptied first; false
    // when the record is absent, empty or too short, selectors and variations then unchanged.
    bool loadSparkTypeData();
    // Takes selectors, variations and links from a decoded record (cone angles to radians).
    void applyParticleRecord(const SparkParticleRecord& record);

    // childState := 1, then the table.
    bool prepareTypeRun(int startFrame, int endFrame);
    // One row per frame from start to end from the type's material and operator curves.
    // False at a host failure; an end before the start is taken as the start.
    bool buildSparkTypeTable(int startFrame, int endFrame);
    // Replaces the table (the frame driver's tests, and types without curves).
    void setFrameTable(int startFrame, std::vector<SparkTypeFrameRow> rows);

    // Fills the current values for a particle of that age at the frame. Row indices outside
    // the table are taken at its nearest end; an empty table gives a blank row.
    void evaluateTypeValues(int frame, int ageFrames);

    void clearFrameState();
    void addDeadParent(const CSparkParticle& particle) { deadParents_.push_back(particle); }
    // position: where the parent stands in the list once the ageing pass has ended.
    void addLivingParent(size_t position) { livingParents_.push_back(position); }
    bool hasContinuousLinks() const { return continuous_; }
    void setContinuousLinks(bool on) { continuous_ = on; }

    // Adds parents x count of every link to its target's frame count; the children of all
    // links. Links without target, with a count below 1 or a mode other than 0 and 1 count
    // nothing.
    int countChildParticles();
    int& frameCount() { return frameCount_; }
    void addToFrameCount(int n) { frameCount_ += n; }
    // The frame driver has just inserted frameCount blank particles for this type, the first
    // at position; emission fills them in order through takeNewParticle.
    void setFirstNewParticle(size_t position) {
        firstNewParticle_ = position;
        newParticlesLeft_ = frameCount_ > 0 ? frameCount_ : 0;
    }
    // The list position of the next blank of this type.
    size_t firstNewParticle() const { return firstNewParticle_; }
    // The next blank particle of this type and a step past it; null when the block is used
    // up, so an emitter asking for more than was counted never writes into another type's
    // block.
    CSparkParticle* takeNewParticle(SparkParticleList& particles);
    // Blanks of the block not filled yet; the frame driver removes them after emission.
    int newParticlesLeft() const { return newParticlesLeft_; }
    // Fills this type's children into the particles pre-inserted for their targets and
    // empties both parent lists; returns the next particle id. insertedInFront: the blanks
    // put in front of the list since the ageing pass noted the living parents' positions.
    int emitChildParticles(SparkParticleList& particles, size_t insertedInFront, int nextId,
                           int frame);

    std::vector<EmissionLink>& emissionLinks() { return links_; }
    const std::vector<EmissionLink>& emissionLinks() const { return links_; }
    void setGroupIndex(int index) { groupIndex_ = index; }
    int groupIndex() const { return groupIndex_; }
    // Row i of the table (i = frame - start frame), bounded like evaluateTypeValues.
    const SparkTypeFrameRow& frameRow(int i) const;
    int frameRowCount() const { return static_cast<int>(table_.size()); }
    int startFrame() const { return startFrame_; }
    float* variations() { return variations_; }
    const float* variations() const { return variations_; }
    float variation(int i) const { return variations_[i]; }
    uint8_t* timeBases() { return timeBases_; }
    const uint8_t* timeBases() const { return timeBases_; }
    SparkTypeFrameRow& currentValues() { return current_; }
    const SparkTypeFrameRow& currentValues() const { return current_; }
    // The HLS form of the current colour, converted again only when that colour changed.
    void currentHls(float& h, float& l, float& s) const;
    int32_t& childState() { return childState_; }
    const std::vector<CSparkParticle>& deadParents() const { return deadParents_; }
    const std::vector<size_t>& livingParents() const { return livingParents_; }

    // Where the material messages go; without one they go straight to the status bar.
    void setStatusContext(CZRContext* context) { statusContext_ = context; }

private:
    void showStatus(const char* message, int level);
    // Fills count children of one parent along one link.
    void emitFromParent(const EmissionLink& link, const CSparkParticle& parent, bool living,
                        int frame, int& nextId, SparkParticleList& particles);

    int32_t childState_ = 1;
    std::vector<CSparkParticle> deadParents_;
    std::vector<size_t> livingParents_;
    std::vector<EmissionLink> links_;
    bool continuous_ = false;
    SparkTypeFrameRow current_;
    mutable float hlsOf_[3] = {};  // the colour hls_ was converted from
    mutable float hls_[3] = {};
    mutable bool hlsValid_ = false;
    std::vector<SparkTypeFrameRow> table_;
    float variations_[kSparkVariationCount] = {};
    int startFrame_ = 1;
    uint8_t timeBases_[kSparkTimeBaseCount] = {};
    int frameCount_ = 0;
    size_t firstNewParticle_ = 0;
    int newParticlesLeft_ = 0;
    int groupIndex_ = 0;
    CZRContext* statusContext_ = nullptr;
};
