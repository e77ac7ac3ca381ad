/*
 * Turns a particle type's stored settings and animated curves into a table with one row per frame,
 * looks up the values for a particle's age in it, and lets dying or living particles emit
 * children. Settings are loaded first, then prepareTypeRun builds the table, and
 * evaluateTypeValues copies the chosen rows into one shared set of current values. Within a frame,
 * parents are collected first, countChildParticles adds their children to the target types'
 * counts, and emitChildParticles fills particles already placed in the list and forgets the
 * parents.
 */
#include "particles/zr_spark_type.h"

#include <cstring>
#include <utility>

#include "framework/zr_context.h"
#include "framework/zr_random.h"
#include "framework/zr_user_data.h"
#include "particles/zr_spark_emission.h"
#include "particles/zr_spark_state.h"

namespace {

const SparkTypeFrameRow kBlankRow{};

// Lowest mass buildSparkTypeTable puts in a row; a curve at 0 or below gives this instead.
constexpr float kMinTableMass = 0.0001f;
// A parent slower than this has no direction of its own.
constexpr float kParentAtRest = 1e-8f;

// The operator curves of a type, in the order they are fetched.
enum TypeCurve {
    CURVE_AIR_FRICTION,
    CURVE_COLLISION_FRICTION,
    CURVE_ELASTICITY,
    CURVE_ELECTRIC,
    CURVE_MAGNETIC,
    CURVE_MASS,
    CURVE_LIFETIME,
    CURVE_SIZE,
    CURVE_SPEED_MIN,
    CURVE_SPEED_MAX,
    kTypeCurveCount
};
// One name per TypeCurve value, in the same order: a single index serves the name, the fetched
// curve and the sampled value.
constexpr const char* kTypeCurveNames[kTypeCurveCount] = {
    "AIR_FRICTION", "COLLISION_FRICTION", "ELASTICITY", "ELECTRIC",  "MAGNETIC",
    "MASS",         "LIFETIME",           "SIZE",       "SPEED_MIN", "SPEED_MAX"};

bool ok(SAA_Status s) {
    return s == SAA_SUCCESS;
}

// The curve's value at t when the curve element is valid, else the fallback's.
bool curveOrStatic(const SAA_Scene* scene, const SAA_Elem& curve, SAA_Time t, float fallback,
                   float& value) {
    SAA_Boolean valid = SAA_FALSE;
    // A curve that is not valid is an ordinary case and takes the fallback; false is kept for a
    // failing host call.
    if (!ok(SAA_elementIsValid(scene, &curve, &valid))) {
        return false;
    }
    if (valid == SAA_FALSE) {
        value = fallback;
        return true;
    }
    return ok(SAA_fcurveEval(scene, &curve, t, &value));
}

// d placed with the row-vector matrix m: d m plus the last row.
CVector3 placeWith(const CVector3& d, const SAA_Matrix m) {
    return CVector3(d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0] + m[3][0],
                    d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1] + m[3][1],
                    d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2] + m[3][2]);
}

void identity(SAA_Matrix m) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            m[i][j] = i == j ? 1.0f : 0.0f;
        }
    }
}

}  // namespace

CSparkParticleType::CSparkParticleType() = default;

// ---- Settings ----

bool CSparkParticleType::loadSparkTypeData() {
    // The links go even if the load then fails, whereas the selectors and variations keep their
    // former values in that case.
    links_.clear();
    if (scene == nullptr) {
        return false;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(*scene, element, foreign, block, ZR_KS_PARTICLE_DATA) || block.empty()) {
        return false;
    }
    SparkParticleRecord record;
    if (!decodeSparkParticleRecord(block.data(), block.size(), zrBlockOrder(foreign), record)) {
        return false;
    }
    applyParticleRecord(record);
    return true;
}

void CSparkParticleType::applyParticleRecord(const SparkParticleRecord& record) {
    for (int i = 0; i < kSparkTimeBaseCount; ++i) {
        // Selectors are copied unchecked; evaluateTypeValues treats an unknown one as the birth
        // frame.
        timeBases_[i] = record.timeBases[i];
    }
    for (int i = 0; i < kSparkVariationCount; ++i) {
        // The two orders differ in one pair: stored position 9, the lifetime, goes to index 10,
        // and stored position 10, the mass, goes to index 9.
        variations_[kStoredVariationIndex[i]] = record.variations[i];
    }
    links_.clear();
    links_.reserve(record.links.size());
    for (const StoredEmissionLink& s : record.links) {
        // Only the target's id is taken over. The target pointer is not set here, and a link emits
        // nothing while that pointer is null.
        EmissionLink l;
        l.mode = s.mode;
        l.targetId = s.targetId;
        l.speed = s.speed;
        l.speedPercent = s.speedPercent;
        l.count = s.count;
        // The cone angle is converted once here, so emission can use it directly; the two
        // rotations are copied unchanged.
        l.coneAngle = s.coneAngle * kSparkDegreesToRadians;
        l.rotationX = s.rotationX;
        l.rotationY = s.rotationY;
        links_.push_back(l);
    }
}

// ---- Frame table ----

bool CSparkParticleType::prepareTypeRun(int startFrame, int endFrame) {
    // The child stream starts at the same state in each run, so the same sequence of emissions
    // draws the same numbers again.
    childState_ = 1;
    return buildSparkTypeTable(startFrame, endFrame);
}

void CSparkParticleType::showStatus(const char* message, int level) {
    if (statusContext_) {
        statusContext_->showStatus(message, level);
    } else {
        SAA_statusBarSet(message, level);
    }
}

bool CSparkParticleType::buildSparkTypeTable(int startFrame, int endFrame) {
    if (scene == nullptr) {
        return false;
    }
    // ---- The material: exactly one gives the colour ----
    SAA_RelHandle handle = 0;
    int materials = 0;
    // This call gives both the number of materials and the handle needed to fetch the one element
    // below. No material, or several, is reported but does not fail the build: the rows then get a
    // fixed colour.
    if (!ok(SAA_relationGetNbElementsExtended(scene, &element, SAA_REL_MATERIAL, 0, 0, &handle,
                                              &materials))) {
        return false;
    }
    bool hasMaterial = false;
    SAA_Elem material = zrNoElement();
    if (materials <= 0) {
        showStatus("No material associated to Particle Type\n", 1);
    } else if (materials > 1) {
        showStatus("Too many materials associated to Particle Type\n", 1);
    } else {
        if (!ok(SAA_relationGetElementsExtended(scene, &element, SAA_REL_MATERIAL, 0, 0, handle, 1,
                                                &material))) {
            return false;
        }
        hasMaterial = true;
    }
    // Set to no element before the host fills them in; a channel whose curve is not valid later
    // falls back to the material's static value.
    SAA_Elem diffuse[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    SAA_Elem transparency = zrNoElement();
    if (hasMaterial && (!ok(SAA_materialGetDiffuseFcurves(scene, &material, diffuse)) ||
                        !ok(SAA_materialGetTransparencyFcurve(scene, &material, &transparency)))) {
        return false;
    }
    // ---- The operator curves ----
    SAA_Elem curves[kTypeCurveCount];
    // All curves are fetched before the table is touched, so a failure up to this point leaves the
    // previous table in place.
    for (int c = 0; c < kTypeCurveCount; ++c) {
        if (!ok(SAA_cusOperatorFcurveGet(scene, &element, kTypeCurveNames[c], &curves[c]))) {
            return false;
        }
    }
    if (endFrame < startFrame) {
        endFrame = startFrame;
    }
    // Both ends count: frames 1 to 100 make 100 rows. The unsigned subtraction also holds for a
    // negative start, as -5 to 10 gives 16. Rows start blank and stay so from the point where a
    // later host call fails.
    table_.assign(static_cast<size_t>(endFrame) - static_cast<size_t>(startFrame) + 1, kBlankRow);
    startFrame_ = startFrame;
    // ---- One row per frame ----
    for (int f = startFrame; f <= endFrame; ++f) {
        SparkTypeFrameRow& row = table_[static_cast<size_t>(f - startFrame)];
        SAA_Time t = 0.0f;
        if (!ok(SAA_frame2Seconds(scene, f, &t))) {
            return false;
        }
        if (!hasMaterial) {
            // Without a single material the type is pure red with alpha 0.
            row.r = 1.0f;
            row.g = 0.0f;
            row.b = 0.0f;
            row.alpha = 0.0f;
        } else {
            float sr = 0.0f, sg = 0.0f, sb = 0.0f, st = 0.0f;
            if (!ok(SAA_materialGetDiffuse(scene, &material, &sr, &sg, &sb)) ||
                !ok(SAA_materialGetTransparency(scene, &material, &st))) {
                return false;
            }
            float tr = 0.0f;
            if (!curveOrStatic(scene, diffuse[0], t, sr, row.r) ||
                !curveOrStatic(scene, diffuse[1], t, sg, row.g) ||
                !curveOrStatic(scene, diffuse[2], t, sb, row.b) ||
                !curveOrStatic(scene, transparency, t, st, tr)) {
                return false;
            }
            // Negative transparency counts as 0, which keeps alpha from rising above 1; a
            // transparency of 0.25 gives alpha 0.75.
            if (tr < 0.0f) {
                tr = 0.0f;
            }
            row.alpha = 1.0f - tr;
        }
        float v[kTypeCurveCount];
        for (int c = 0; c < kTypeCurveCount; ++c) {
            // Unlike the material's curves, these have no static fallback: one that cannot be
            // evaluated ends the build.
            if (!ok(SAA_fcurveEval(scene, &curves[c], t, &v[c]))) {
                return false;
            }
        }
        row.airFriction = v[CURVE_AIR_FRICTION];
        row.collisionFriction = v[CURVE_COLLISION_FRICTION];
        row.elasticity = v[CURVE_ELASTICITY];
        row.electric = v[CURVE_ELECTRIC];
        row.magnetic = v[CURVE_MAGNETIC];
        // Written so that a value that is not a number fails the comparison and takes the lower
        // limit too; the speed limits below work the same way with 0.
        row.mass = v[CURVE_MASS] > kMinTableMass ? v[CURVE_MASS] : kMinTableMass;
        row.lifetime = v[CURVE_LIFETIME];
        row.size = v[CURVE_SIZE];
        row.speedMin = v[CURVE_SPEED_MIN] > 0.0f ? v[CURVE_SPEED_MIN] : 0.0f;
        row.speedMax = v[CURVE_SPEED_MAX] > 0.0f ? v[CURVE_SPEED_MAX] : 0.0f;
    }
    return true;
}

// Takes the rows as they are: the limits buildSparkTypeTable puts on mass, speeds and transparency
// are not applied here.
void CSparkParticleType::setFrameTable(int startFrame, std::vector<SparkTypeFrameRow> rows) {
    startFrame_ = startFrame;
    table_ = std::move(rows);
}

// The argument is a row index, not a frame, so callers subtract the start frame first. Indices
// outside the table give its nearest end. The reference into the table holds only until the table
// is replaced.
const SparkTypeFrameRow& CSparkParticleType::frameRow(int i) const {
    if (table_.empty()) {
        return kBlankRow;
    }
    if (i < 0) {
        i = 0;
    }
    if (i >= static_cast<int>(table_.size())) {
        i = static_cast<int>(table_.size()) - 1;
    }
    return table_[static_cast<size_t>(i)];
}

// Each property is read from one of three rows: that of the particle's birth frame, of its age, or
// of the current frame. With 100 rows from frame 1, frame 50 and an age of 10 frames give rows 39,
// 10 and 49, which are frames 40, 11 and 50. The result overwrites current_, which the whole type
// shares, so it must be evaluated again before reading values for a particle of another age.
void CSparkParticleType::evaluateTypeValues(int frame, int ageFrames) {
    // In 64 bits: an age from a corrupt particle must not overflow the row arithmetic.
    auto rowIndex = [this](long long i) {
        // For an empty table hi is -1 and the index becomes 0; frameRow then answers with the
        // blank row.
        const long long hi = static_cast<long long>(table_.size()) - 1;
        return static_cast<int>(i < 0 ? 0 : (i > hi ? (hi < 0 ? 0 : hi) : i));
    };
    const long long start = startFrame_;
    const int birth = rowIndex(static_cast<long long>(frame) - ageFrames - start);
    const int aged = rowIndex(static_cast<long long>(ageFrames) + 1 - start);
    const int now = rowIndex(static_cast<long long>(frame) - start);
    auto pick = [&](int selector) -> const SparkTypeFrameRow& {
        switch (timeBases_[selector]) {
            case SPARK_TIME_BASE_AGE:
                return frameRow(aged);
            case SPARK_TIME_BASE_CURRENT:
                return frameRow(now);
            default:
                return frameRow(birth);
        }
    };
    // One selector covers red, green and blue, so the three channels come from the same row.
    const SparkTypeFrameRow& colour = pick(SEL_COLOUR);
    current_.r = colour.r;
    current_.g = colour.g;
    current_.b = colour.b;
    current_.alpha = pick(SEL_ALPHA).alpha;
    current_.airFriction = pick(SEL_AIR_FRICTION).airFriction;
    current_.collisionFriction = pick(SEL_COLLISION_FRICTION).collisionFriction;
    current_.elasticity = pick(SEL_ELASTICITY).elasticity;
    current_.electric = pick(SEL_ELECTRIC).electric;
    current_.magnetic = pick(SEL_MAGNETIC).magnetic;
    current_.mass = pick(SEL_MASS).mass;
    // Lifetime has no selector: it comes from the birth row, the same rule by which emitFromParent
    // sets a child's lifetime.
    current_.lifetime = frameRow(birth).lifetime;
    current_.size = pick(SEL_SIZE).size;
    current_.speedMin = pick(SEL_SPEED_MIN).speedMin;
    current_.speedMax = pick(SEL_SPEED_MAX).speedMax;
}

// Converts the current colour only when it differs from the one converted last, so many particles
// sharing a colour cost one conversion. The jitter of single particles must not be written into
// the kept values.
void CSparkParticleType::currentHls(float& h, float& l, float& s) const {
    const float rgb[3] = {current_.r, current_.g, current_.b};
    // Compared bit for bit, so that a NaN colour is converted once too.
    if (!hlsValid_ || std::memcmp(rgb, hlsOf_, sizeof rgb) != 0) {
        sparkRgbToHls(rgb[0], rgb[1], rgb[2], hls_[0], hls_[1], hls_[2]);
        std::memcpy(hlsOf_, rgb, sizeof rgb);
        hlsValid_ = true;
    }
    h = hls_[0];
    l = hls_[1];
    s = hls_[2];
}

// ---- Child emission ----

void CSparkParticleType::clearFrameState() {
    frameCount_ = 0;
    newParticlesLeft_ = 0;
    deadParents_.clear();
    livingParents_.clear();
}

// Must run before emitChildParticles, which empties the parent lists, and must skip the same
// links, since the targets' counts are built from this result. 3 dead parents on a link with count
// 4 add 12.
int CSparkParticleType::countChildParticles() {
    int total = 0;
    for (const EmissionLink& link : links_) {
        if (link.target == nullptr || link.count <= 0) {
            continue;
        }
        size_t parents = 0;
        if (link.mode == LINK_AT_DEATH) {
            parents = deadParents_.size();
        } else if (link.mode == LINK_CONTINUOUS) {
            parents = livingParents_.size();
        }
        const int n = static_cast<int>(parents) * link.count;
        link.target->addToFrameCount(n);
        total += n;
    }
    return total;
}

// Fills particles that are already in the list and returns the next free id. Dead parents are read
// from kept copies, as they have left the list; living ones are found by position.
int CSparkParticleType::emitChildParticles(SparkParticleList& particles, size_t insertedInFront,
                                           int nextId, int frame) {
    for (const EmissionLink& link : links_) {
        if (link.target == nullptr || link.count <= 0) {
            continue;
        }
        if (link.mode == LINK_AT_DEATH) {
            for (const CSparkParticle& parent : deadParents_) {
                emitFromParent(link, parent, false, frame, nextId, particles);
            }
        } else if (link.mode == LINK_CONTINUOUS) {
            for (const size_t position : livingParents_) {
                // Positions were noted before new particles went in at the front: with 20
                // inserted, the parent at 5 is now at 25.
                const size_t at = position + insertedInFront;
                if (at < particles.size()) {
                    // The reference to the parent stays good during the call, because
                    // takeNewParticle hands out existing slots and never resizes the list.
                    emitFromParent(link, particles[at], true, frame, nextId, particles);
                }
            }
        }
    }
    // Cleared so that no parent emits twice, and because the positions are only right for this
    // state of the list.
    deadParents_.clear();
    livingParents_.clear();
    return nextId;
}

void CSparkParticleType::emitFromParent(const EmissionLink& link, const CSparkParticle& parent,
                                        bool living, int frame, int& nextId,
                                        SparkParticleList& particles) {
    CSparkParticleType& target = *link.target;
    CVector3 dir = parent.velocity;
    // Taken before dir is normalized, since the children's speed depends on it.
    const float speed = dir.length();
    if (speed > kParentAtRest) {
        dir.normalize(kParentAtRest);
    } else {
        // A parent at rest gives no direction: its children leave upwards.
        dir.set(0.0f, 1.0f, 0.0f);
    }
    // The link's rotation, applied in the frame whose Y axis is the parent's direction.
    SAA_Matrix align, alignInverse, rotation, m;
    SAA_Vector axis{dir.x, dir.y, dir.z};
    // The product turns into the aligned frame, rotates there and turns back. If any host call
    // fails, the identity is used and the children leave along the parent's own direction.
    if (!ok(SAA_matrixAlignWithYAxis(&axis, align)) || !ok(SAA_matrixInvert(align, alignInverse)) ||
        !ok(SAA_matrixCreateXYZRotation(link.rotationX, link.rotationY, 0.0f, rotation)) ||
        !ok(SAA_matrixMultiply(align, rotation, m)) ||
        !ok(SAA_matrixMultiply(m, alignInverse, m))) {
        identity(m);
    }
    const CVector3 d = placeWith(dir, m);
    const float dt = sparkCurrentTimeStep();
    // A share of the parent's speed plus a fixed part: 50 percent of 4 plus 1 gives 3.
    const float childSpeed = link.speedPercent * speed / 100.0f + link.speed;
    for (int k = 0; k < link.count; ++k) {
        CSparkParticle* s = target.takeNewParticle(particles);
        // The target's share for this frame is used up; the id and the random stream are not
        // advanced for children that get no slot.
        if (s == nullptr) {
            break;
        }
        // This draw gives both the seed and the moment of birth within the frame. The order of the
        // draws (u, w, then the cone direction) is part of the result: changing it changes this
        // child and those after it.
        const float u = ran0(childState_);
        const float base = target.frameRow(frame - target.startFrame_).lifetime;
        const float w = ran0(childState_);
        CSparkParticle& child = *s;
        // A draw of 0.25 gives seed 250000000. The lifetime is spread evenly around the base: base
        // 2, variation 0.5 and w = 0.75 give 2.25 seconds.
        initNewParticle(child, nextId++, &target, static_cast<int32_t>(u * 1e9f),
                        (2.0f * w - 1.0f) * target.variation(VAR_LIFETIME) + base);
        child.position = parent.position;
        child.velocity = sparkConeDirection(d, link.coneAngle, childState_) * childSpeed;
        // The child is set back by the part 1 - u of a step: with dt = 0.04 and u = 0.25 that is
        // 0.03 seconds of travel. After a full step at its velocity it has moved for only u of the
        // step from its starting point. For a living parent the parent's own motion is taken out,
        // so the child appears to leave from where the parent was at that moment.
        const CVector3 motion = living ? child.velocity - parent.velocity : child.velocity;
        child.position -= motion * dt * (1.0f - u);
        child.colour = parent.colour;
        child.size = parent.size;
    }
}

// Hands out the target's reserved particles one after another: starting at position 20 with 12
// left, it gives 20 to 31 and then null. Both fields must be set after the new particles are
// inserted and before emission. The pointer refers to the list's own slot, so it must not be kept
// across a change of the list.
CSparkParticle* CSparkParticleType::takeNewParticle(SparkParticleList& particles) {
    if (newParticlesLeft_ <= 0 || firstNewParticle_ >= particles.size()) {
        return nullptr;
    }
    --newParticlesLeft_;
    return &particles[firstNewParticle_++];
}
