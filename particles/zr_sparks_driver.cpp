#include "particles/zr_sparks_driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "framework/zr_frame_file.h"
#include "framework/zr_user_data.h"
#include "obstacles/zr_obstacle.h"
#include "particles/zr_emission_engine.h"
#include "particles/zr_spark_state.h"
#include "particles/zr_sparks_limits.h"
#include "particles/zr_sparks_messages.h"
#include "particles/zr_sparks_profile.h"

namespace {

constexpr float kDefaultFrameRate = 30.0f;
constexpr char kObjectName[] = "Pro";

void showWorking(CSparksOperator& op, int frame) {
    if (frame % 10 == 0) {
        char text[64];
        std::snprintf(text, sizeof text, kSparksWorkingFormat, frame);
        op.showStatus(text, SAA_STATUS_INFO);
    }
}

// The elements related to the operator's element by kind; empty when the host refuses.
std::vector<SAA_Elem> relatedElements(CSparksOperator& op, int kind) {
    SAA_RelHandle handle = 0;
    int count = 0;
    if (SAA_relationGetNbElementsExtended(&op.scene, &op.icon, kind, 0, 0, &handle, &count) !=
            SAA_SUCCESS ||
        count <= 0) {
        return {};
    }
    std::vector<SAA_Elem> out(static_cast<size_t>(count));
    if (SAA_relationGetElementsExtended(&op.scene, &op.icon, kind, 0, 0, handle, count,
                                        out.data()) != SAA_SUCCESS) {
        return {};
    }
    return out;
}

// Removes the blanks no emission filled; they have no type and no place in the frame. They
// lie at the end of their type's block; the last type's block is the front one, so going
// from the first type to the last leaves the positions still to visit where they are.
void dropUnfilledParticles(CSparksOperator& op) {
    for (size_t j = 0; j < op.particleTypes.size(); ++j) {
        CSparkParticleType& type = op.sparkType(j);
        const int left = type.newParticlesLeft();
        if (left > 0) {
            op.particles.erase(type.firstNewParticle(), static_cast<size_t>(left));
        }
    }
}

// Ages every particle in list order and closes the gaps of the dead as it goes, so that the
// position a living parent is noted with is the one it keeps.
void ageParticles(CSparksOperator& op) {
    SparkParticleList& particles = op.particles;
    const size_t n = particles.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        CSparkParticle& p = particles[i];
        if (ageParticle(p, kept)) {
            if (kept != i) {
                particles[kept] = p;
            }
            ++kept;
        }
    }
    particles.truncate(kept);
}

// The integration pass. Sub-steps without obstacles only move a particle along its move
// velocity, which depends on nothing but the particle: then they run here, particle by
// particle, sparing a pass over the whole list per sub-step (movingSubsteps; 0 leaves them to
// the collision pass).
void integrate(CSparksOperator& op, int frame, int movingSubsteps) {
    const float dt = sparkTimeStep;
    bool haveAge = false;
    int lastAge = 0;
    op.particles.forEach([&](CSparkParticle& p) {
        const int k = ageInFrames(p);
        if (!haveAge || k != lastAge) {
            haveAge = true;
            lastAge = k;
            for (size_t j = 0; j < op.particleTypes.size(); ++j) {
                op.sparkType(j).evaluateTypeValues(frame, k);
            }
        }
        updateParticleColourAndSize(p);
        sparkForceSum = CVector3(0.0f, 0.0f, 0.0f);
        const CVector3 old = p.position;
        // The birth fraction blends the velocity before and after this frame's forces.
        const float b = 1.0f - static_cast<float>(p.seed) / 1000000000.0f;
        p.position += p.velocity * (dt * b);
        applyForces(p, op.sparkForces);
        const float s = dt / sparkMass(p);
        p.velocity += sparkForceSum * s;
        p.velocity = p.velocity * (sparkAirFriction(p) * s + 1.0f);
        const double vx = p.velocity.x, vy = p.velocity.y, vz = p.velocity.z;
        double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
        if (!(speed > 1e-8)) {
            speed = 1e-8;
        }
        const float minSpeed = sparkSpeedMin(p);
        const float maxSpeed = sparkSpeedMax(p);
        if (minSpeed > speed) {
            p.velocity = p.velocity * static_cast<float>(minSpeed / speed);
        } else if (maxSpeed < speed) {
            p.velocity = p.velocity * static_cast<float>(maxSpeed / speed);
        }
        p.position += p.velocity * ((1.0f - b) * dt);
        p.moveVelocity = (p.position - old) / dt;
        p.position = old;
        for (int step = 0; step < movingSubsteps; ++step) {
            p.moveWithCollisions(op.obstacles);
        }
    });
}

}  // namespace

void setTimeStep(const float* step) {
    sparkTimeStep = *step;
}

void updateObstacles(CSparksOperator& op, float seconds) {
    for (auto& o : op.obstacles) {
        o->evaluateFrame(seconds);
    }
}

void prepareObstacles(CSparksOperator& op) {
    for (auto& o : op.obstacles) {
        o->prepare(op.startFrame);
    }
}

void updateForces(CSparksOperator& op, int frame) {
    for (auto& f : op.sparkForces) {
        f->update(frame);
    }
}

void collectSparkForces(CSparksOperator& op) {
    op.sparkForces.clear();
    for (int kind :
         {static_cast<int>(SAA_REL_GRAVITY), static_cast<int>(SAA_REL_GRAVITY_CONTROL)}) {
        for (const SAA_Elem& e : relatedElements(op, kind)) {
            op.sparkForces.push_back(std::make_unique<CSparkGravity>(&op.scene, e));
        }
    }
    for (const SAA_Elem& e : relatedElements(op, SAA_REL_FORCE_CONTROL)) {
        const int32_t kind = getIntUserData(op.scene, e, ZR_FORCE_TYPE_DATA, -1);
        if (kind == -1) {
            op.sparkForces.push_back(std::make_unique<CSparkWind>(&op.scene, e));
        } else if (kind == 1) {
            op.sparkForces.push_back(std::make_unique<CSparkMagnetic>(&op.scene, e));
        } else {
            op.sparkForces.push_back(std::make_unique<CSparkElectric>(&op.scene, e));
        }
    }
}

bool resetSparksSimulation(CSparksOperator& op) {
    op.framesKept = 0;
    relinkEmissionLinks(op);
    op.lastComputedFrame = kSparksNoFrame;
    op.lastShownFrame = kSparksNoFrame;
    op.particles.clear();
    op.nextParticleId = 0;
    float fps = kDefaultFrameRate;
    if (SAA_sceneGetPlayCtrlFrameRate(&op.scene, &fps) != SAA_SUCCESS) {
        // The run's time step follows from it: a rate the host refuses is no rate of the scene.
        fps = kDefaultFrameRate;
        char line[128];
        std::snprintf(line, sizeof line,
                      "Cannot read the frame rate: the particle system computes with %g frames "
                      "a second",
                      static_cast<double>(fps));
        op.showStatus(line, SAA_STATUS_WARNING);
    }
    // A rate that is not a positive number would make every time step meaningless.
    if (!(fps > 0.0f) || !std::isfinite(fps)) {
        fps = kDefaultFrameRate;
    }
    const float step = 1.0f / fps;
    setTimeStep(&step);
    op.viewer.reset(true);
    // Settings outside the limits would size the tables past any memory.
    if (!op.withinLimits()) {
        return false;
    }
    sparkCollisionIterations = op.collisionIterations;
    collectSparkForces(op);
    op.deleteObstacles();
    const int substeps = op.substeps < 1 ? 1 : op.substeps;
    collectObstacles(&op.scene, &op.icon, OneSidedRule::FromRecord, op.collisionValue,
                     sparkTimeStep / static_cast<float>(substeps), op.obstacles);
    bool tables = true;
    for (size_t j = 0; j < op.particleTypes.size(); ++j) {
        op.sparkType(j).setStatusContext(&op);
        tables = op.sparkType(j).prepareTypeRun(op.startFrame, op.endFrame) && tables;
    }
    for (size_t i = 0; i < op.sources.size(); ++i) {
        tables = op.sparkSource(i).prepareSourceRun(op.startFrame, op.endFrame) && tables;
    }
    // A table cut short would give its rows' blanks to every frame after the failed read.
    if (!tables) {
        op.showStatus(kSparksUnreadCurvesMessage, SAA_STATUS_WARNING);
        op.membersPending = 1;
        return false;
    }
    return true;
}

namespace {

// The host failures the forces and obstacles met so far.
int controlFailures(const CSparksOperator& op) {
    int n = 0;
    for (const auto& f : op.sparkForces) {
        n += f->hostFailures;
    }
    for (const auto& o : op.obstacles) {
        n += o->hostFailures;
    }
    return n;
}

// A control or obstacle read the host refused gave this frame another frame's field or the
// identity: said, and the run starts anew at the next update. When that update was already
// a second try, the frame is computed as read.
bool controlsRead(CSparksOperator& op, int frame, int failuresBefore) {
    if (controlFailures(op) == failuresBefore) {
        return true;
    }
    char text[200];
    std::snprintf(text, sizeof text, kSparksUnreadControlFormat, frame);
    op.showStatus(text, SAA_STATUS_WARNING);
    if (op.readRetried) {
        return true;
    }
    op.membersPending = 1;
    op.readRetried = 1;
    return false;
}

}  // namespace

bool stepSparksFrame(CSparksOperator& op, int frame) {
    const float dt = sparkTimeStep;
    const int failuresBefore = controlFailures(op);
    if (frame == op.startFrame) {
        prepareObstacles(op);
    }
    updateForces(op, frame);
    if (!controlsRead(op, frame, failuresBefore)) {
        return false;
    }
    for (size_t j = 0; j < op.particleTypes.size(); ++j) {
        op.sparkType(j).clearFrameState();
    }

    ++sparksStepProfile().frames;
    // Ageing: the dead leave the list (their types keep copies for child emission).
    {
        SparksPhaseTimer timer(SPARKS_PHASE_AGEING);
        timer.count(static_cast<int64_t>(op.particles.size()));
        ageParticles(op);
    }

    // Counting: each count also lands in the frame count of the type receiving it.
    long total = 0;
    {
        SparksPhaseTimer timer(SPARKS_PHASE_COUNTING);
        for (size_t i = 0; i < op.sources.size(); ++i) {
            CSparkSource& source = op.sparkSource(i);
            total += source.computeEmissionCount(frame, op.emissionPercentage);
            if (source.emissionRefused()) {
                char text[400];
                std::snprintf(text, sizeof text, kSparksTooManyParticlesFormat,
                              source.namedElementName(), kSparksMaxNewParticles, frame);
                op.showStatus(text, SAA_STATUS_ERROR);
            }
        }
        for (size_t j = 0; j < op.particleTypes.size(); ++j) {
            total += op.sparkType(j).countChildParticles();
        }
    }

    // Emission into blank blocks at the front, one block per type; a later type's block
    // lies in front of the earlier ones.
    if (total > 0) {
        SparksPhaseTimer timer(SPARKS_PHASE_EMISSION);
        timer.count(total);
        // All blocks go in at once: the block of type j starts behind the blocks of the
        // types after it.
        size_t blanks = 0;
        for (size_t j = 0; j < op.particleTypes.size(); ++j) {
            const int n = op.sparkType(j).frameCount();
            blanks += n > 0 ? static_cast<size_t>(n) : 0;
        }
        op.particles.insertBlanks(blanks);
        size_t behind = blanks;
        for (size_t j = 0; j < op.particleTypes.size(); ++j) {
            CSparkParticleType& type = op.sparkType(j);
            const int n = type.frameCount();
            if (n > 0) {
                behind -= static_cast<size_t>(n);
                type.setFirstNewParticle(behind);
            } else {
                type.setFirstNewParticle(op.particles.size());
            }
        }
        for (size_t i = 0; i < op.sources.size(); ++i) {
            emitFromSource(op.sparkSource(i), op.particles, op.nextParticleId, frame, op.isQuiet());
        }
        for (size_t j = 0; j < op.particleTypes.size(); ++j) {
            op.nextParticleId =
                op.sparkType(j).emitChildParticles(op.particles, blanks, op.nextParticleId, frame);
        }
        dropUnfilledParticles(op);
    }

    const int substeps = op.substeps < 1 ? 1 : op.substeps;
    sparkSubstepDuration = dt / static_cast<float>(substeps);
    const bool moveInIntegration = op.obstacles.empty();
    {
        SparksPhaseTimer timer(SPARKS_PHASE_INTEGRATION);
        timer.count(static_cast<int64_t>(op.particles.size()));
        integrate(op, frame, moveInIntegration ? substeps : 0);
    }

    // Collision sub-steps from the start of the frame.
    SparksPhaseTimer timer(SPARKS_PHASE_COLLISIONS);
    SAA_Time t = 0.0f;
    SAA_frame2Seconds(&op.scene, frame - 1, &t);
    for (int k = 0; k < substeps; ++k) {
        updateObstacles(op, t);
        if (!controlsRead(op, frame, failuresBefore)) {
            return false;
        }
        if (!moveInIntegration) {
            op.particles.forEach([&](CSparkParticle& p) { p.moveWithCollisions(op.obstacles); });
        }
        timer.count(static_cast<int64_t>(op.particles.size()));
        t += sparkSubstepDuration;
    }
    return true;
}

void advanceToFrame(CSparksOperator& op, int current) {
    if (!op.withinLimits()) {
        return;
    }
    LiveParticleSource source = op.liveSource();
    if (current > op.lastComputedFrame && op.framesKept) {
        // Said when the message was lost: the members read since have no run to go on from.
        return;
    }
    if (current > op.lastComputedFrame) {
        int i = op.lastComputedFrame < op.startFrame ? op.startFrame : op.lastComputedFrame + 1;
        for (; i <= current && i <= op.endFrame; ++i) {
            showWorking(op, i);
            if (!stepSparksFrame(op, i)) {
                // Said there; the next update computes the run again.
                return;
            }
            // A frame that cannot be written is reported there; computing goes on.
            if (op.writeWhileComputing) {
                runSparksFrames(op, true, i, 1);
            }
            SparksPhaseTimer timer(SPARKS_PHASE_DISPLAY);
            op.viewer.showFrame(i, false, &source);
        }
        op.lastComputedFrame = current;
        op.viewer.showFrame(current, true, &source);
        op.lastShownFrame = current;
    } else if (current != op.lastShownFrame) {
        op.viewer.showFrame(current, true, &source);
        op.lastShownFrame = current;
    }
}

bool buildSparksFrame(CSparksOperator& op, int frameNumber, ZRPFrame& frame) {
    if (!zrpFrameInit(&frame, op.outputPath, 2, frameNumber)) {
        return false;
    }
    std::vector<ZRPObject*> objects;
    for (size_t j = 0; j < op.particleTypes.size(); ++j) {
        CSparkParticleType& type = op.sparkType(j);
        ZRPObject* object = zrpFrameAddObject(&frame, type.id, kObjectName);
        if (object == nullptr) {
            return false;
        }
        object->count = 0;
        type.setGroupIndex(static_cast<int>(j));
        objects.push_back(object);
    }
    for (const CSparkParticle& p : op.particles) {
        if (p.type != nullptr) {
            ++objects[static_cast<size_t>(p.type->groupIndex())]->count;
        }
    }
    for (ZRPObject* object : objects) {
        if (object->count > 0) {
            object->records2 = static_cast<ZRPRecord2*>(
                std::calloc(static_cast<size_t>(object->count), sizeof(ZRPRecord2)));
            if (object->records2 == nullptr) {
                object->count = 0;
                return false;
            }
        }
        object->count = 0;
    }
    for (const CSparkParticle& p : op.particles) {
        if (p.type == nullptr) {
            continue;
        }
        ZRPObject* object = objects[static_cast<size_t>(p.type->groupIndex())];
        ZRPRecord2& r = object->records2[object->count++];
        r.id = p.particleId;
        r.trailCount = 0;
        r.x = p.position.x;
        r.y = p.position.y;
        r.z = p.position.z;
        r.vx = p.velocity.x;
        r.vy = p.velocity.y;
        r.vz = p.velocity.z;
        r.size = p.size;
        r.r = p.colour.r;
        r.g = p.colour.g;
        r.b = p.colour.b;
        r.a = p.colour.a;
    }
    return true;
}

bool runSparksFrames(CSparksOperator& op, bool writeOnly, int first, int count) {
    if (!op.withinLimits()) {
        op.showStatus(op.limitsBreach.c_str(), SAA_STATUS_ERROR);
        return false;
    }
    LiveParticleSource source = op.liveSource();
    if (writeOnly) {
        count = 1;
    } else if (!resetSparksSimulation(op)) {
        // Said where the run could not be prepared; no frame is written from it.
        return false;
    }
    for (int i = first; i < first + count; ++i) {
        if (!writeOnly) {
            showWorking(op, i);
            if (!stepSparksFrame(op, i)) {
                return false;
            }
            op.viewer.showFrame(i, false, &source);
            op.lastShownFrame = i;
            op.lastComputedFrame = i;
        }
        SparksPhaseTimer timer(SPARKS_PHASE_WRITE);
        ZRPFrame frame{};
        zrClearFileError();
        bool ok = buildSparksFrame(op, i, frame);
        if (ok && op.kessetAttached) {
            // The frame saver wants the edited display saved; the evaluation that moving the
            // play control causes must return at once, and the caller's guard stays as it was.
            const uint8_t wasBusy = op.busy;
            op.busy = 1;
            SAA_sceneSetPlayCtrlCurrentFrame(&op.scene, i);
            op.busy = wasBusy;
            op.viewer.showFrame(i, true, &source);
            // Each displayed vertex goes back to the particle it was drawn from.
            op.viewer.setEditSource(&source);
            ok = op.viewer.saveEditedFrame(op.outputPath, i, &frame, ZRWriteKind::SequenceFrame);
            op.viewer.setEditSource(nullptr);
        } else if (ok) {
            ok = zrpFrameWrite(&frame, ZRWriteKind::SequenceFrame);
        }
        if (!ok) {
            // A frame of this run that could not be written leaves no file of its number,
            // so an older run's frame cannot pass for it.
            char name[kZRPBaseSize];
            ZRPFrame named{};
            if (zrpFrameInit(&named, op.outputPath, 2, i) &&
                zrpFrameFileName(&named, name, sizeof name)) {
                std::remove(name);
                if (!zrHasFileError()) {
                    zrSetFileErrorReason(false, name, "the frame could not be built");
                }
            }
            zrpFrameFree(&frame);
            op.showStatus(kSparksCannotSaveMessage, SAA_STATUS_ERROR);
            op.showStatus(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
            return false;
        }
        zrpFrameFree(&frame);
    }
    return true;
}
