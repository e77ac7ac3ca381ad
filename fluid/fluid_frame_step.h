// One frame of the fluid: ageing, the preparation of a run at its start frame, and the
// sub-steps whose length follows the Courant condition until the frame's time is used up.
// Every phase of a step is timed and counted in the step profile, so that a benchmark can
// report where the time of a run goes.
#pragma once

#include <cstdint>
#include <vector>

#include "fluid/fluid_clock.h"
#include "fluid/fluid_explicit.h"
#include "fluid/fluid_particle.h"

class CLiquaraOperator;
class CFluidSource;

// Computes frame F; false when a pressure solve failed and the rest of the frame was
// skipped.
bool stepFluidFrame(CLiquaraOperator& op, int frame);

// Courant step over the non-isolated pilots (speeds floored at 0.0001), at most largest.
float computeTimeStep(const CFluidParticleSet& pilots, float largest);
// A step that would end beyond 80 % of the frame ends exactly at its end when that stretches
// it by at most kLargestFrameEndStretch (or shortens it); lastStep tells whether it does.
constexpr float kLargestFrameEndStretch = 1.25f;
float applyFrameEndRule(float dt, float elapsed, float frameDuration, bool& lastStep);
void setTimeStep(float dt);
// One frame older; particles past their lifetime are deleted (wall slots never age).
void ageFluidParticles(CFluidParticleSet& set);
// The directions of the gravity fields, and of the wind fields, summed.
void sumGravity(const FluidForceList& forces);
void sumWind(const FluidForceList& forces);
void updateGravityDirection();

// The per-frame tables of every particle type and source for the operator's range. A table
// the host's curves, material or times cannot fill is said with the member's name, its frames
// then computed from the rows it has; false when any was.
bool buildRunTables(CLiquaraOperator& op);

// The fluid's own view of an entry of the operator's source list; null for another kind.
CFluidSource* fluidSource(const CLiquaraOperator& op, size_t index);

// ---- Profile ----

enum FluidStepPhase : int {
    PHASE_PREPARATION = 0,  // tables, constants, wall boxes and fill emitters of a run
    PHASE_NEIGHBOURS,       // bucket grid and state reset
    PHASE_FORCES,           // the explicit step with its neighbour lists
    PHASE_PRESSURE,         // assembly and solve of the pressure equation
    PHASE_CORRECTION,       // pressure correction and the pilots' move with collisions
    PHASE_SLAVES,           // the slaves' move with collisions
    PHASE_EMISSION,         // continuous emitters
    PHASE_WRITE,            // frame files
    kFluidPhaseCount
};

struct FluidPhaseTiming {
    int64_t calls = 0;
    double seconds = 0.0;
};

struct FluidStepProfile {
    FluidPhaseTiming phase[kFluidPhaseCount];
    int64_t frames = 0;
    int64_t substeps = 0;
    int64_t pressureIterations = 0;  // of converged solves
    int64_t factorisations = 0;
    int64_t pinnedRows = 0;
    int64_t unconvergedSolves = 0;
    int64_t failedSolves = 0;         // solves that raised an error and ended their frame
    int64_t slotReorders = 0;         // reorderings of the slots by grid cell
    double slotReorderSeconds = 0.0;  // their share of the neighbours phase
    // The pressure phase split: assembly, incomplete-LU builds with the repair, and the
    // conjugate gradient, with the rows and the rows times iterations it ran over.
    double pressureAssemblySeconds = 0.0;
    double pressureFactorSeconds = 0.0;
    double pressureSolveSeconds = 0.0;
    int64_t pressureSolves = 0;
    int64_t pressureRows = 0;
    int64_t pressureRowIterations = 0;
    // The sub-step lengths of the last frame stepped.
    std::vector<float> lastFrameSteps;
    // The pressure solves of the last frame stepped: the most rows of one solve, the
    // iterations of its converged solves, the largest residual any solve reached.
    int lastFrameRows = 0;
    int64_t lastFrameIterations = 0;
    double lastFrameResidual = 0.0;
};

// The one profile of this library, and its reset (tests, benchmarks).
FluidStepProfile& fluidStepProfile();
void resetFluidStepProfile();
const char* fluidPhaseName(int phase);

// Adds the time of its scope to a phase.
class FluidPhaseTimer : public CPhaseTimer {
public:
    explicit FluidPhaseTimer(FluidStepPhase phase);
};
