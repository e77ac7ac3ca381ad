/*
 * Turns the run's tables into frames in two passes. The first emits, sheds and frees, which
 * settles how many records each output group needs; the second moves the survivors and fills those
 * records. What carries over between frames is the stream lists and the operator's random state,
 * emission carry and last computed frame, so frames have to be computed in order. The loop
 * collides with whatever gatherExplosionObstacles last collected. A failure that spoils the
 * carried state asks for a recompute through the operator, while a frame that only misses its file
 * does not.
 */
#include "explosion/zr_explosion_frames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "explosion/zr_explosion_fans.h"
#include "explosion/zr_explosion_profile.h"
#include "explosion/zr_explosion_random.h"
#include "framework/zr_cumulative.h"
#include "framework/zr_random.h"

namespace {

// A frame of this run that was not saved leaves no file of its number (an older run's frame
// would pass for it), and the second line says which file and why: once for each frame of a
// run, however often a later update tries it again.
void frameNotSaved(CExplosionOperator& op, const char* base, int frame) {
    ZRPFrame named{};
    char name[kZRPBaseSize];
    if (base && zrpFrameInit(&named, base, 2, frame) &&
        zrpFrameFileName(&named, name, sizeof name)) {
        std::remove(name);
        // A reason already recorded by the failed step is more precise, so this general one is
        // only a fallback. Callers clear the file error before the step for that purpose.
        if (!zrHasFileError()) {
            zrSetFileErrorReason(false, name, "the frame could not be built");
        }
    }
    if (!op.unsavedFrames.insert(frame).second) {
        return;
    }
    explosionStatus("Cannot save zrp file\n", 1, op.verbose);
    explosionFileErrorStatus();
}

// Clamps the index, so a table holds its end values outside its range: with 5 entries, index 9
// reads entry 4 and index -3 reads entry 0. Null comes back only for an empty table, and callers
// choose their own default.
template <typename T>
const T* entry(const std::vector<T>& t, int index) {
    if (t.empty()) {
        return nullptr;
    }
    index = std::max(0, std::min(index, static_cast<int>(t.size()) - 1));
    return &t[static_cast<size_t>(index)];
}

float sizeAt(const CExplosionOperator& op, int g, int index) {
    const float* v = entry(op.run.kind[g].size, index);
    return v ? *v : 0.0f;
}

// The four bytes mean two things. With lmin at or below zero they are red, green, blue and alpha,
// and density is ignored. Otherwise the first three are hue, lightness and saturation, and density
// scales the lightness before conversion: a byte of 51 is 0.2, and density 2 makes it 0.4.
// Lightness is capped at 1.
void writeColour(ZRPRecord2& rec, const std::array<uint8_t, 4>& c, float lmin, float density) {
    if (lmin <= 0) {
        rec.r = c[0];
        rec.g = c[1];
        rec.b = c[2];
    } else {
        const float l = std::max(0.0f, std::min(c[1] / 255.0f * density, 1.0f));
        float r = 0, g = 0, b = 0;
        explosionHlsToRgb(c[0] / 255.0f, l, c[2] / 255.0f, r, g, b);
        rec.r = static_cast<uint8_t>(std::max(0.0f, std::min(r, 1.0f)) * 255.0f);
        rec.g = static_cast<uint8_t>(std::max(0.0f, std::min(g, 1.0f)) * 255.0f);
        rec.b = static_cast<uint8_t>(std::max(0.0f, std::min(b, 1.0f)) * 255.0f);
    }
    rec.a = c[3];
}

void fillRecord(ZRPRecord2& rec, int32_t id, const CVector3& p, const CVector3& v, float size) {
    rec.id = id;
    rec.trailCount = 0;
    rec.x = p.x;
    rec.y = p.y;
    rec.z = p.z;
    rec.vx = v.x;
    rec.vy = v.y;
    rec.vz = v.z;
    rec.size = size;
}

// Frees the frame on whichever path leaves the loop body, early returns included. live is set only
// once zrpFrameInit has succeeded.
struct FrameGuard {
    ZRPFrame frame{};
    bool live = false;
    ~FrameGuard() {
        if (live) {
            zrpFrameFree(&frame);
        }
    }
};

// Throws the new streams of kind k at index i.
void emitStreams(CExplosionOperator& op, ExplosionStreamList& list, int k, int i,
                 std::vector<float>& C) {
    const size_t n = op.run.points.size();
    C.assign(n + 1, 0.0f);
    for (size_t j = 0; j < n; ++j) {
        const float* w = entry(op.run.points[j].rate[k], i);
        // C holds running sums with a leading zero: rates 2 and 3 give 0, 2, 5. The last entry is
        // the total rate T, and a missing table counts as rate 0.
        C[j + 1] = C[j] + (w ? *w : 0.0f);
    }
    const float T = C[n];
    const ExplosionKindParameters& P = op.kind[k];
    int32_t& s0 = op.randomState[k][STREAM_COUNT];
    // The fraction left from the last frame is added so that low rates still emit. Without jitter,
    // a rate of 2.4 throws 2 streams and carries 0.4, then 2.8 throws 2 and carries 0.8, then 3.2
    // throws 3. A negative sum is raised to zero below, so no debt is carried on.
    float x = (1.0f - 2.0f * ran0(s0)) * P.S_RATE_J + op.emissionCarry[k] + T;
    x = std::max(x, 0.0f);
    // A rate from a damaged curve must not hold the loop for ever.
    x = std::min(x, 1e6f);
    const int N = static_cast<int>(x);
    op.emissionCarry[k] = x - static_cast<float>(N);
    // SMOOTH is the share of streams placed without regard to the point rates: 0.25 of 10
    // truncates to 2, leaving 8 for the weighted draw. The clamp keeps both loop counts from going
    // negative.
    const int Nu = std::max(0, std::min(static_cast<int>(P.SMOOTH * N), N));
    const int Nw = N - Nu;
    for (int m = 0; m < Nu; ++m) {
        const CVector3 b = sampleEmissionPoint(op, k, 0, i, false);
        createExplosionStream(op, list, k, i, b);
    }
    for (int m = 0; m < Nw; ++m) {
        // A draw over the total lands in a point's span in proportion to that point's rate: with
        // sums 0, 2, 5 a y of 3 lies in the second span, which covers three fifths of the range.
        const float y = ran0(s0) * T;
        const int j = findCumulativeIndex(y, C.data(), static_cast<int>(n + 1));
        const CVector3 b = sampleEmissionPoint(op, k, j, i, true);
        createExplosionStream(op, list, k, i, b);
    }
}

void failRun(CExplosionOperator& op, int reached) {
    // Taking the maximum means a failure never moves the last computed frame backwards; going back
    // to the start is left to the recompute request.
    op.lastComputedFrame = std::max(op.lastComputedFrame, reached);
    op.recomputeRequest = 1;
}

}  // namespace

void integrateWithObstacles(const CExplosionOperator& op, CVector3& v, CVector3& p, float dt,
                            int16_t collisionSwitch) {
    if (collisionSwitch == 0 || op.obstacles.empty()) {
        p += v * dt;
        return;
    }
    const int N = obstacleSubstepCount();
    // Without a hit the sub-steps add up to the same v * dt as the plain step.
    const float h = dt / static_cast<float>(N);
    const size_t count = op.obstacles.size();
    for (int m = 0; m < N; ++m) {
        int hits = 0;
        for (size_t j = 0; j < count; ++j) {
            if (op.obstacles[j]->collide(m, p, v, 1.0f, 1.0f)) {
                ++hits;
                // A hit may have changed the velocity or position, so obstacles already passed are
                // tested again from the first. The hit count is per sub-step; once it reaches the
                // limit the scan just runs on to the end, which keeps two obstacles facing each
                // other from holding the loop for ever.
                if (hits < obstacleRestartLimit) {
                    j = static_cast<size_t>(-1);  // the loop's ++ starts again at 0
                }
            }
        }
        p += v * h;
    }
}

std::array<float, 4> explosionFireLightEntry(const CExplosionOperator& op, const ZRPObject* flame) {
    std::array<float, 4> out{0, 0, 0, 0};
    if (!op.PHASE_ACTIVE[KIND_FLAME] || !(op.LIGHT_EMISSION > 0) || !flame || flame->count <= 0 ||
        !flame->records2) {
        return out;
    }
    const int n = flame->count;
    double sr = 0, sg = 0, sb = 0, sa = 0;
    // Starting the bounds inverted lets the first record replace them.
    float lo[3] = {3.4028235e37f, 3.4028235e37f, 3.4028235e37f};
    float hi[3] = {-3.4028235e37f, -3.4028235e37f, -3.4028235e37f};
    for (int m = 0; m < n; ++m) {
        const ZRPRecord2& r = flame->records2[m];
        sr += r.r;
        sg += r.g;
        sb += r.b;
        sa += r.a;
        const float p[3] = {r.x, r.y, r.z};
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c]);
            hi[c] = std::max(hi[c], p[c]);
        }
    }
    // Dividing by count times 255 turns the byte sums into means between 0 and 1.
    const double d = static_cast<double>(n) * 255.0;
    const float mr = static_cast<float>(sr / d), mg = static_cast<float>(sg / d),
                mb = static_cast<float>(sb / d), ma = static_cast<float>(sa / d);
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    float e;
    // The estimate below divides by the volume of the box around the flame records, so a box thin
    // on some side, as with a single record, or an enormous one takes the maximum instead.
    // Otherwise, 100 records with exponent 1 in a unit box give 100 / 1000 = 0.1.
    if (dx < 0.2f || dy < 0.2f || dz < 0.2f || std::max(dx, std::max(dy, dz)) >= 1e12f) {
        e = op.LIGHT_EMISSION_MAX;
    } else {
        e = static_cast<float>(std::pow(static_cast<double>(n), op.lightExponent) /
                               (static_cast<double>(dx) * dy * dz * 1000.0));
    }
    e = std::max(0.0f, std::min(e, 1000.0f));
    // Mean alpha weights the estimate: e of 10 and alpha 0.5 give a = 0.5. This a is returned as
    // the light value without the limits applied to s, which scales only the colour.
    const float a = e * 10.0f / 100.0f * ma;
    float s = op.LIGHT_EMISSION * a;
    s = std::max(s, op.LIGHT_EMISSION_MIN);
    // The maximum is applied last, so it wins if the two limits cross.
    s = std::min(s, op.LIGHT_EMISSION_MAX);
    out = {mr * s, mg * s, mb * s, a};
    return out;
}

int simulateExplosionFrames(CExplosionOperator& op, ExplosionSimulation& sim, int current) {
    // Table indices count from the start frame: with start 10 and last computed 14, first is 5,
    // which is frame 15. A last computed frame of start - 1 begins the run at index 0.
    const int first = op.lastComputedFrame - op.startFrame + 1;
    // The tables end with the range: no frame past them can be computed.
    const int last = std::min(current - op.startFrame, op.run.frameCount - 1);
    if (first > last || !(op.frameRate > 0)) {
        return EXPLOSION_FRAMES_OK;
    }
    const float fps = op.frameRate;
    const float dt = 1.0f / fps;
    std::vector<float> C;
    int result = EXPLOSION_FRAMES_OK;
    for (int i = first; i <= last; ++i) {
        const int frame = op.startFrame + i;
        // Counted afresh for each frame and checked after the motion pass, before anything is
        // written.
        op.hostFaults = 0;
        ++explosionStepProfile().frames;
        ExplosionPhaseTimer obstacleTimer(EXPLOSION_PHASE_OBSTACLES);
        if (!op.obstacles.empty()) {
            SAA_Time t = 0;
            // Obstacles get the time of the previous frame, where the step dt of this frame
            // begins; the fans below are sampled at the frame itself.
            explosionQuery(op, SAA_frame2Seconds(&op.scene, frame - 1, &t));
            for (auto& o : op.obstacles) {
                o->evaluateFrame(t);
            }
        }
        for (auto& fan : sim.fans) {
            if (!fan->update(frame)) {
                ++op.hostFaults;
            }
        }
        obstacleTimer.stop();

        // Stream pass.
        ExplosionPhaseTimer streamTimer(EXPLOSION_PHASE_STREAMS);
        // Counts are per output group, not per kind: a stream of kind 0 with output group 1 and 5
        // particles adds 5 to group 1, and its own record, if it has one, to group 0. That is why
        // this pass has to finish for every kind before any record is allocated.
        std::array<int, kExplosionKinds> count{0, 0, 0};
        for (int k = 0; k < kExplosionKinds; ++k) {
            if (!op.PHASE_ACTIVE[k]) {
                continue;
            }
            const ExplosionKindParameters& P = op.kind[k];
            ExplosionStreamList& list = sim.streams[k];
            emitStreams(op, list, k, i, C);
            for (ExplosionStream* s = list.head; s;) {
                const int n = updateStreamColour(op, *s, k, i);
                if (P.EMISS_TYPE != EMIT_STREAM_ITSELF) {
                    for (int m = 0; m < n; ++m) {
                        if (createExplosionParticle(op, *s, k, i) == 2) {
                            // The lists are incomplete at this point, so they are dropped and the
                            // run is asked to start over.
                            freeExplosionStreams(sim);
                            failRun(op, frame - 1);
                            return EXPLOSION_PARTICLE_ALLOCATION;
                        }
                    }
                    for (ExplosionParticle* p = s->particles; p;) {
                        // Dead particles go before the count is taken, so no record is reserved
                        // for them. The free call returns the next particle, which keeps the walk
                        // valid.
                        p = p->age >= p->life ? freeExplosionParticle(*s, p) : p->next;
                    }
                }
                // A stream at the end of its life is removed uncounted, so particles it still
                // holds get no record either.
                if (s->age < s->life) {
                    count[s->outputGroup] += s->particleCount;
                    if (P.EMISS_TYPE != EMIT_OWN_GROUP) {
                        count[k] += 1;
                    }
                    s = s->next;
                } else {
                    s = freeExplosionStream(list, s);
                }
            }
        }

        streamTimer.count(int64_t(count[0]) + count[1] + count[2]);
        streamTimer.stop();

        // Frame set-up.
        ExplosionPhaseTimer motionTimer(EXPLOSION_PHASE_MOTION);
        motionTimer.count(int64_t(count[0]) + count[1] + count[2]);
        FrameGuard fg;
        zrClearFileError();
        if (!zrpFrameInit(&fg.frame, op.frameBase, 2, frame)) {
            zrSetFileError(false, op.frameBase, ENAMETOOLONG);
            frameNotSaved(op, op.frameBase, frame);
            failRun(op, frame - 1);
            return EXPLOSION_FRAME_NOT_WRITTEN;
        }
        fg.live = true;
        std::array<ZRPObject*, kExplosionKinds> group{};
        bool allocated = true;
        for (int k = 0; k < kExplosionKinds; ++k) {
            // Every kind gets its object, even when inactive or empty, so that the group index
            // always equals the kind.
            group[k] = zrpFrameAddObject(&fg.frame, k, kExplosionKindName[k]);
            if (!group[k]) {
                allocated = false;
                break;
            }
            group[k]->count = count[k];
            if (count[k] > 0) {
                group[k]->records2 = static_cast<ZRPRecord2*>(
                    std::calloc(static_cast<size_t>(count[k]), sizeof(ZRPRecord2)));
                allocated = allocated && group[k]->records2;
            }
        }
        if (!allocated) {
            frameNotSaved(op, op.frameBase, frame);
            failRun(op, frame - 1);
            return EXPLOSION_FRAME_NOT_WRITTEN;
        }
        std::array<int, kExplosionKinds> at{0, 0, 0};
        // Hands out a group's records in order. The cursor is shared because several kinds may
        // write to one group, and null past the count keeps a write inside the allocation. Nothing
        // is created or freed during the motion pass, so the counts still hold.
        auto nextRecord = [&](int g) -> ZRPRecord2* {
            return at[g] < count[g] ? &group[g]->records2[at[g]++] : nullptr;
        };

        // Motion pass.
        for (int k = 0; k < kExplosionKinds; ++k) {
            if (!op.PHASE_ACTIVE[k]) {
                continue;
            }
            const ExplosionKindParameters& P = op.kind[k];
            const CVector3* G = entry(op.run.gravity, i);
            const CVector3* W = entry(op.run.wind, i);
            const CVector3 zero(0, 0, 0);
            for (ExplosionStream* s = sim.streams[k].head; s; s = s->next) {
                const float q = streamForwardSpeed(op, *s, k, i);
                const CVector3 v = moveExplosionStream(op, G ? *G : zero, W ? *W : zero, k, q, *s,
                                                       dt, i, sim.fans);
                streamCentre(*s);
                CVector3 p = s->position;
                // Works on copies: the unchanged v and the old position are needed below to find
                // the contact direction and the real displacement.
                CVector3 w = v;
                integrateWithObstacles(op, w, p, dt, op.streamCollisions);
                if (op.streamCollisions != 0 && !op.obstacles.empty()) {
                    // The change of velocity gives the contact direction, and drift pointing
                    // against it is removed. If v (0, -2, 0) comes back as (0, 1, 0), the
                    // direction is (0, 1, 0), and a drift of (1, -4, 0) becomes (1, 0, 0).
                    const CVector3 d = w - v;
                    const float len = d.length();
                    if (len > 0) {
                        const CVector3 nrm = d / len;
                        const float e = nrm.x * s->driftVelocity.x + nrm.y * s->driftVelocity.y +
                                        nrm.z * s->driftVelocity.z;
                        if (e < 0) {
                            s->driftVelocity -= e * nrm;
                        }
                    }
                }
                // Taken from the distance really covered, so collisions are included: 0.2 units at
                // 25 frames per second gives 5. The particles are carried along with this same
                // velocity.
                const CVector3 recordVelocity = (p - s->position) * fps;
                s->position = p;
                const int cr = P.CTRL_RADIUS;
                if (P.EMISS_TYPE != EMIT_OWN_GROUP) {
                    if (ZRPRecord2* rec = nextRecord(k)) {
                        const float size = cr == 0              ? sizeAt(op, k, i)
                                           : cr == 1 || cr == 2 ? sizeAt(op, k, s->age)
                                                                : s->size;
                        fillRecord(*rec, s->id, s->position, recordVelocity, size);
                        writeColour(*rec, s->ownColour, P.LMIN, 1.0f);
                    }
                }
                if (P.EMISS_TYPE != EMIT_STREAM_ITSELF) {
                    const int g = s->outputGroup;
                    for (ExplosionParticle* pp = s->particles; pp; pp = pp->next) {
                        updateParticleColour(op, *s, k, *pp);
                        CVector3 u = moveExplosionParticle(op, k, *pp, q, dt);
                        if (s->rigidSpinRate != 0) {
                            const CVector3 r = pp->position - s->centre;
                            const CVector3 r2 = explosionTurn(r, s->rotation);
                            // The turn about the stream centre is expressed as a velocity; the
                            // step over dt turns it back into the offset r2 - r. Going through the
                            // velocity lets the spin take part in collisions.
                            u += (r2 - r) * fps;
                            pp->direction = explosionTurn(pp->direction, s->rotation);
                            pp->perpendicular = explosionTurn(pp->perpendicular, s->rotation);
                        }
                        u = (u + recordVelocity) * P.SCIA_COEFF;
                        integrateWithObstacles(op, u, pp->position, dt, op.particleCollisions);
                        // The age goes up before the record is filled, so a size looked up by
                        // particle age uses the new age, while the stream's age goes up only after
                        // all its particles are done.
                        pp->age += 1;
                        if (ZRPRecord2* rec = nextRecord(g)) {
                            const float size = cr == 0   ? sizeAt(op, g, i)
                                               : cr == 1 ? sizeAt(op, g, s->age)
                                               : cr == 2 ? sizeAt(op, g, pp->age)
                                                         : pp->size;
                            fillRecord(*rec, pp->id, pp->position, u, size);
                            // The lightness setting comes from the output group's kind, not from
                            // the kind of the stream.
                            writeColour(*rec, pp->colour, op.kind[g].LMIN, pp->densityFactor);
                        }
                    }
                }
                s->age += 1;
            }
        }

        motionTimer.stop();
        // The streams moved with what the host refused to give: the frame is not written,
        // and the run starts again from the start frame at the next update.
        if (op.hostFaults != 0) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "The host refused a query while frame %d was computed: the run is "
                          "computed again at the next update",
                          frame);
            SAA_statusBarSet(line, SAA_STATUS_WARNING);
            failRun(op, frame - 1);
            return EXPLOSION_HOST_REFUSED;
        }
        ExplosionPhaseTimer writeTimer(EXPLOSION_PHASE_WRITE);
        writeTimer.count(int64_t(count[0]) + count[1] + count[2]);
        // The streams are this run's whatever the disk did: the run goes on, and the frame
        // stays without its file until a recompute.
        zrClearFileError();
        if (!zrpFrameWrite(&fg.frame, ZRWriteKind::SequenceFrame)) {
            frameNotSaved(op, op.frameBase, frame);
            // Stays set to the end, so one unsaved frame is reported even if later ones are
            // written.
            result = EXPLOSION_FRAME_UNSAVED;
        }
        std::fprintf(stderr, "Frame=%d N_Sparks=%d N_Smoke=%d N_Fire=%d\n", frame, count[0],
                     count[1], count[2]);
        if (i % 10 == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Working on frame  %d", i);
            explosionStatus(text, 1, op.verbose);
        }
        if (i >= 0 && static_cast<size_t>(i) < op.run.fireLight.size()) {
            // Has to be done inside the loop body, while the guard still holds the records.
            op.run.fireLight[static_cast<size_t>(i)] =
                explosionFireLightEntry(op, group[KIND_FLAME]);
        }
        op.lastComputedFrame = std::max(op.lastComputedFrame, frame);
    }
    // When current lies past the tables, this marks the remainder as done. With start 1, 100 table
    // frames and current 120, the loop stops at frame 100, and a later call for 130 finds first
    // 120 beyond last 99 and returns at once.
    op.lastComputedFrame = std::max(op.lastComputedFrame, current);
    return result;
}

int gatherExplosionObstacles(CExplosionOperator& op) {
    op.obstacles.clear();
    // The list stays empty when stream collisions are off, so particles take the plain step as
    // well.
    if (op.streamCollisions == 0) {
        return 0;
    }
    explosionStatus("Getting obstacles", 1, op.verbose);
    const float sampleTime = op.frameRate > 0 ? 1.0f / op.frameRate : 0.0f;
    {
        ExplosionGateClosed gate;
        collectObstacles(&op.scene, &op.iconElement, OneSidedRule::Always, op.COLLISION_ANTICIPY,
                         sampleTime, op.obstacles);
    }
    for (auto& o : op.obstacles) {
        o->prepare(op.startFrame);
    }
    return static_cast<int>(op.obstacles.size());
}

// Loads the end frame and writes it back under another number. The write receives only the frame,
// so base name and number are replaced in it first.
int freezeLastFrame(const char* base, int end, int f, CExplosionOperator& op) {
    ZRPFrame frame{};
    zrClearFileError();
    if (!base || !zrpFrameLoad(&frame, base, end) || frame.recordType != 2) {
        zrpFrameFree(&frame);
        // The read failure has its own key in the set of unsaved frames, so it is announced once
        // rather than for every frame held.
        if (op.unsavedFrames.insert(kFreezeSourceUnread).second) {
            explosionStatus("Cannot read last zrp file\n", 1, op.verbose);
            explosionFileErrorStatus();
        }
        return 1;
    }
    int result = 0;
    std::snprintf(frame.baseName, sizeof frame.baseName, "%s", base);
    frame.frameNumber = f;
    frame.recordType = 2;
    zrClearFileError();
    if (!zrpFrameWrite(&frame, ZRWriteKind::SequenceFrame)) {
        frameNotSaved(op, base, f);
        result = 1;
    }
    zrpFrameFree(&frame);
    return result;
}
