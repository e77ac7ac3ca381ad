#include "fluid/fluid_frame_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fluid/fluid_energy_ledger.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_scene_objects.h"
#include "fluid/fluid_slot_order.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_source.h"
#include "fluid/liquara_operator.h"
#include "fluid/pressure_correction.h"
#include "fluid/pressure_equation.h"
#include "fluid/wall_boxes.h"

namespace {

FluidStepProfile& theProfile() {
    static FluidStepProfile profile;
    return profile;
}

void emitSources(CLiquaraOperator& op, int frame, bool fillSources) {
    for (size_t i = 0; i < op.sources.size(); ++i) {
        CFluidSource* s = fluidSource(op, i);
        if (s != nullptr && (s->mode == SOURCE_FILL) == fillSources) {
            s->emitFluidSource(op.pilots, op.slaves, frame, op.slaveRatio, op.particleSpacing,
                               op.frameRate);
        }
    }
}

void publishStep(float dt) {
    setTimeStep(dt);
    fluidSolverState().publishedTimeStep = dt;
}

// A run takes over from the library's state only what a freshly loaded library holds, so that
// it computes the same whatever ran before it in the session: the host keeps the library
// loaded between an artist's runs. The stamp generation and the particle ids keep counting on
// purpose, so that a rerun's particles are told from the last run's.
void startRunState(CLiquaraOperator& op) {
    FluidSolverState& s = fluidSolverState();
    // The fill sources emit and the obstacles sample before the run's first step is known: with
    // no step, as in a new library. A frame ends by publishing none, but one left at a failed
    // solve keeps its sub-step.
    publishStep(0.0f);
    s.largestMass = 0.0f;
    // The wall boxes and their points of an earlier run must not act in this one.
    s.wallBoxes.clear();
    s.wallPointGrid.reset();
    for (const auto& o : op.obstacles) {
        if (o) {
            o->setSampleDuration(0.0f);
        }
    }
}

// Tables, constants, wall boxes and the fill emitters of a run that starts at this frame.
void prepareRun(CLiquaraOperator& op, int frame, float t) {
    FluidPhaseTimer timer(PHASE_PREPARATION);
    FluidSolverState& s = fluidSolverState();
    startRunState(op);
    buildRunTables(op);
    setSimulationConstants(op.particleSpacing, 1000, 1e-6, op.courantNumber, op.slaveRatio,
                           op.freeSurfaceRatio, op.speedThreshold);
    if (op.wallBoxMode != WALL_BOX_COLLISIONS) {
        evaluateObstacles(op, t);
        for (size_t j = 0; j < op.particleTypes.size(); ++j) {
            const CFluidParticleType* type = op.fluidType(j);
            for (int f = op.startFrame; type != nullptr && f <= op.endFrame; ++f) {
                const float m = type->typeMassAt(f);
                if (m > s.largestMass) {
                    s.largestMass = m;
                }
            }
        }
        makeWallBoxes(static_cast<int>(op.obstacles.size()));
        for (size_t k = 0; k < op.obstacles.size(); ++k) {
            const CObstacle* o = op.obstacles[k].get();
            const int kind = o != nullptr ? o->typeId() : -1;
            if (kind == static_cast<int>(ObstacleType::Box) ||
                kind == static_cast<int>(ObstacleType::Mesh)) {
                fillWallBox(o, static_cast<int>(k), kind);
            }
        }
        addWallBoxParticles(op.pilots);
        resolveWallBoxOverlaps(op.pilots);
        buildWallPointGrid(kFluidGridCap);
    } else {
        // The obstacles act as walls from the first sub-step on, where the run starts.
        evaluateObstacles(op, t);
    }
    emitSources(op, frame, true);
}

// Opens a new property stamp for a sub-step and closes it when the step is left, so that
// property values outside the step are never taken from a cache.
class PropertyStampScope {
public:
    PropertyStampScope() = default;
    PropertyStampScope(const PropertyStampScope&) = delete;
    PropertyStampScope& operator=(const PropertyStampScope&) = delete;
    ~PropertyStampScope() { fluidSolverState().propertyStamp = 0; }
    void next() {
        FluidSolverState& s = fluidSolverState();
        ++s.lastPropertyStamp;
        if (s.lastPropertyStamp == 0) {
            ++s.lastPropertyStamp;
        }
        s.propertyStamp = s.lastPropertyStamp;
    }
};

}  // namespace

bool buildRunTables(CLiquaraOperator& op) {
    bool built = true;
    auto refused = [&](const char* kind, const char* name) {
        char line[320];
        std::snprintf(line, sizeof line, "Cannot read the curves of %s %s", kind, name);
        op.showStatus(line, SAA_STATUS_WARNING);
        built = false;
    };
    for (size_t j = 0; j < op.particleTypes.size(); ++j) {
        CFluidParticleType* type = op.fluidType(j);
        if (type != nullptr && !type->buildFluidTypeTable(op.startFrame, op.endFrame)) {
            refused("particle type", type->name);
        }
    }
    for (size_t i = 0; i < op.sources.size(); ++i) {
        CFluidSource* src = fluidSource(op, i);
        if (src != nullptr && !src->prepareFluidSource(op.startFrame, op.endFrame)) {
            refused("source", src->name);
        }
    }
    return built;
}

FluidStepProfile& fluidStepProfile() {
    return theProfile();
}

void resetFluidStepProfile() {
    theProfile() = FluidStepProfile();
}

const char* fluidPhaseName(int phase) {
    static const char* const kNames[kFluidPhaseCount] = {"preparation", "neighbours", "forces",
                                                         "pressure",    "correction", "slaves",
                                                         "emission",    "write"};
    return phase >= 0 && phase < kFluidPhaseCount ? kNames[phase] : "";
}

FluidPhaseTimer::FluidPhaseTimer(FluidStepPhase phase)
    : CPhaseTimer(theProfile().phase[phase].seconds, theProfile().phase[phase].calls) {}

CFluidSource* fluidSource(const CLiquaraOperator& op, size_t index) {
    return index < op.sources.size() ? dynamic_cast<CFluidSource*>(op.sources[index].get())
                                     : nullptr;
}

float computeTimeStep(const CFluidParticleSet& pilots, float largest) {
    float vmax = 0.0001f;
    for (int i = pilots.wallCount; i < pilots.slotCount(); ++i) {
        const CFluidParticle* p = pilots.at(i);
        if (p == nullptr || p->state == FLUID_STATE_ISOLATED) {
            continue;
        }
        const float speed = p->velocity.length();
        if (speed >= vmax) {
            vmax = speed;
        }
    }
    const FluidSolverState& s = fluidSolverState();
    float dtC = s.courant * s.spacing / vmax;
    // The speed alone lets a fluid at rest take a whole frame as one step, in which gravity
    // moves it a sixth of a spacing and the pressure answers with a jolt: the step is also
    // bounded by the time gravity takes to move the fluid a Courant fraction of a spacing.
    const float g = s.gravitySum.length();
    if (g > 0.0f) {
        const float dtG = s.courant * std::sqrt(s.spacing / g);
        if (dtG < dtC) {
            dtC = dtG;
        }
    }
    return dtC < largest ? dtC : largest;
}

float applyFrameEndRule(float dt, float elapsed, float frameDuration, bool& lastStep) {
    lastStep = 0.8f * frameDuration < dt + elapsed;
    if (!lastStep) {
        return dt;
    }
    // A step is stretched to the frame's end by at most a quarter, the most the rule stretches
    // a frame's first step. Taking a longer rest in one step would break the Courant condition
    // the step comes from (up to a fifth of the frame at any speed): the fluid then gains
    // energy wherever it moves fast. Such a rest is stepped at the Courant length and the rule
    // is applied again to the step after it.
    const float rest = frameDuration - elapsed;
    if (rest > kLargestFrameEndStretch * dt) {
        lastStep = false;
        return dt;
    }
    return rest;
}

void setTimeStep(float dt) {
    fluidSolverState().timeStep = dt;
}

void ageFluidParticles(CFluidParticleSet& set) {
    for (int i = set.wallCount; i < set.slotCount(); ++i) {
        std::unique_ptr<CFluidParticle>& p = set.slots[static_cast<size_t>(i)];
        if (!p) {
            continue;
        }
        p->age = static_cast<uint16_t>(p->age + 1);
        if (p->age > p->lifetime) {
            p.reset();
        }
    }
}

void sumGravity(const FluidForceList& forces) {
    CVector3& sum = fluidSolverState().gravitySum;
    sum.setZero();
    for (const auto& f : forces) {
        if (f && f->kind() == FORCE_GRAVITY) {
            f->addToSum(sum);
        }
    }
}

void sumWind(const FluidForceList& forces) {
    CVector3& sum = fluidSolverState().windSum;
    sum.setZero();
    for (const auto& f : forces) {
        if (f && f->kind() == FORCE_WIND) {
            f->addToSum(sum);
        }
    }
}

void updateGravityDirection() {
    FluidSolverState& s = fluidSolverState();
    s.gravityDirection = s.gravitySum;
    s.gravityDirection.normalize(1e-8f);
}

bool stepFluidFrame(CLiquaraOperator& op, int frame) {
    if (!op.withinLimits()) {
        return false;
    }
    FluidSolverState& s = fluidSolverState();
    FluidStepProfile& profile = theProfile();
    ++profile.frames;
    profile.lastFrameSteps.clear();
    profile.lastFrameRows = 0;
    profile.lastFrameIterations = 0;
    profile.lastFrameResidual = 0.0;
    s.currentFrame = frame;
    const bool runStart = frame == op.startFrame;
    if (runStart) {
        prepareObstacles(op);
    }
    sumGravity(op.forces);
    if (op.windPresent) {
        sumWind(op.forces);
    } else {
        s.windSum.setZero();
    }
    updateGravityDirection();
    markFluidEnergy(runStart ? MARK_RUN_START : MARK_FRAME_START, op.pilots, &op.slaves);
    ageFluidParticles(op.pilots);
    ageFluidParticles(op.slaves);

    SAA_Time t = 0.0f;
    SAA_frame2Seconds(&op.scene, frame - 1, &t);
    if (runStart) {
        prepareRun(op, frame, t);
    }
    // The first step of a run is taken once the run has set its spacing and Courant number
    // and emitted its fill sources. Before, they were the last run's (or none), and a fluid at
    // rest went through its first frame in one step of the whole frame, which compresses it by
    // a larger part of a spacing the finer the spacing.
    const float T = op.frameDuration;
    float elapsed = 0.0f;
    bool lastStep = false;
    float dt = applyFrameEndRule(computeTimeStep(op.pilots, T), elapsed, T, lastStep);
    publishStep(dt);

    PropertyStampScope stamp;
    bool reorder = slotOrderDue(frame, op.startFrame);
    while (elapsed < T) {
        stamp.next();
        ++profile.substeps;
        profile.lastFrameSteps.push_back(dt);
        {
            FluidPhaseTimer timer(PHASE_NEIGHBOURS);
            // Slots in cell order keep the searches, the sums and the pressure rows of
            // neighbours close in memory; the reordering builds the grid over the new slots.
            if (reorder) {
                const auto start = std::chrono::steady_clock::now();
                // The last sub-step's lists are read by nothing before this sub-step lists
                // every slot again: emptied, they need no copy in the new order.
                op.pilots.lists.clear();
                op.slaves.lists.clear();
                reorderFluidSlots(op.pilots, op.slaves);
                ++profile.slotReorders;
                profile.slotReorderSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                reorder = false;
            } else {
                buildParticleGrid(op.pilots, kFluidGridCap);
            }
            resetParticleStates(op.pilots);
            resetParticleStates(op.slaves);
        }
        markFluidEnergy(MARK_SUBSTEP_START, op.pilots, &op.slaves);
        {
            FluidPhaseTimer timer(PHASE_FORCES);
            // Collision tests alone: the obstacles are the walls of the pressure problem.
            explicitStep(op.pilots, op.forces,
                         op.wallBoxMode == WALL_BOX_COLLISIONS ? &op.obstacles : nullptr, t);
        }
        markFluidEnergy(MARK_AFTER_EXPLICIT, op.pilots, &op.slaves);
        {
            FluidPhaseTimer timer(PHASE_PRESSURE);
            PressureSolveReport report;
            const int result = solvePressure(op.pilots, &report);
            // The densities before the move were the source's; the assembly is done with them.
            releaseStorage(s.startDensities);
            profile.factorisations += report.factorisations;
            profile.pinnedRows += report.pinnedRows;
            profile.pressureAssemblySeconds += report.assemblySeconds;
            profile.pressureFactorSeconds += report.factorSeconds;
            profile.pressureSolveSeconds += report.solveSeconds;
            if (report.solverResult >= 0) {
                ++profile.pressureSolves;
                profile.pressureRows += report.rows;
                profile.pressureRowIterations +=
                    static_cast<int64_t>(report.rows) * report.iterationsRun;
            }
            profile.lastFrameRows = std::max(profile.lastFrameRows, report.rows);
            if (report.solverResult >= 0) {
                profile.lastFrameResidual = std::max(profile.lastFrameResidual, report.residual);
            }
            if (report.solverResult == 0) {
                profile.pressureIterations += report.iterations;
                profile.lastFrameIterations += report.iterations;
            } else if (report.solverResult == 1) {
                ++profile.unconvergedSolves;
            }
            if (result != 0) {
                ++profile.failedSolves;
                return false;
            }
            // A pressure below the free surface's would pull its neighbours in, and as their
            // gradient's local minimum it would push each of them with its whole excess
            // instead of the rise over the lowest neighbour: the fluid holds none, in either
            // mode. In collision mode at short steps the negative pressures of a collapsing
            // column put energy in that the correction's old speed-gain limit held back.
            releaseTension(op.pilots);
        }
        {
            FluidPhaseTimer timer(PHASE_CORRECTION);
            correctVelocities(op.pilots, t, op.obstacles, op.wallBoxMode, op.collisionSubsteps);
        }
        markFluidEnergy(MARK_AFTER_MOVE, op.pilots, &op.slaves);
        if (op.slaves.slotCount() > 0) {
            FluidPhaseTimer timer(PHASE_SLAVES);
            moveSlaves(op.slaves, op.pilots, op.forces, op.obstacles, op.wallBoxMode,
                       op.collisionSubsteps, t);
        }
        markFluidEnergy(MARK_AFTER_SLAVES, op.pilots, &op.slaves);
        {
            FluidPhaseTimer timer(PHASE_EMISSION);
            emitSources(op, frame, false);
        }
        markFluidEnergy(MARK_SUBSTEP_END, op.pilots, &op.slaves);
        t += dt;
        elapsed += dt;
        // The step the rule stretched ends the frame, even where the float sum falls an ulp
        // short of it and would leave a vanishing step behind.
        if (lastStep) {
            elapsed = T;
        }
        dt = applyFrameEndRule(computeTimeStep(op.pilots, T), elapsed, T, lastStep);
        publishStep(dt);
        std::fprintf(stderr, "N.pilots: %d\tN.slaves: %d\n", op.pilots.slotCount(),
                     op.slaves.slotCount());
        const double percent = std::trunc(static_cast<double>(elapsed * 1.001f / T * 100.0f));
        std::fprintf(stderr, "Frame -> %d  Percentage-> %d \n", frame,
                     percent < 100.0 ? static_cast<int>(percent) : 100);
    }
    return true;
}
