// An optional account of where the fluid's mechanical energy goes within a sub-step: the
// change of E = |v|^2 / 2 + phi(x) per unit mass, summed over the live fluid particles, across
// each phase of the step. A benchmark attaches a ledger to the solver state; without one
// (the default) the marks return at once, and nothing the solver computes or writes depends
// on whether a ledger is attached.
#pragma once

#include <array>
#include <vector>

#include "fluid/fluid_particle.h"
#include "fluid/fluid_solver_state.h"
#include "framework/zr_vector.h"

enum FluidEnergyPhase : int {
    ENERGY_EXPLICIT = 0,  // pilots' kinetic part: gravity, viscosity and the other forces
    ENERGY_CORRECTION,    // pilots' kinetic part: the pressure correction with its limits
    ENERGY_COLLISION,     // pilots' kinetic part: the obstacles' responses (collision mode)
    ENERGY_POTENTIAL,     // pilots' potential part: their move over the sub-step
    ENERGY_SLAVES,        // slaves' kinetic and potential parts: their whole move
    ENERGY_REMOVED,       // particles deleted: through a wall, or past their lifetime
    ENERGY_EMITTED,       // particles the continuous sources added
    kFluidEnergyPhaseCount
};
using FluidEnergyRow = std::array<double, kFluidEnergyPhaseCount>;

// Sums over particles of the change of the energy per unit mass; divide by a particle count
// for the mean change of a particle.
struct FluidEnergyLedger {
    CVector3 gravity{0.0f, -9.81f, 0.0f};       // phi(x) = -gravity . x
    FluidEnergyRow substep{};                   // the last sub-step stepped
    FluidEnergyRow frame{};                     // the frame being stepped, or the last one
    FluidEnergyRow run{};                       // everything since the run's start frame
    std::vector<FluidEnergyRow> frameSubsteps;  // every sub-step of the current frame
    int64_t substeps = 0;
    // The energy and the count of the particles at the run's first sub-step, after the fill.
    double runStartEnergy = 0.0;
    int64_t runStartParticles = 0;
    // Working sums between the marks of one sub-step.
    bool hasEnd = false;  // endEnergy holds the last sub-step's end (false at a run's start)
    double endEnergy = 0.0, startEnergy = 0.0, slavesStart = 0.0, afterMoveEnergy = 0.0;
    double tentativeKinetic = 0.0, correctedKinetic = 0.0, startPotential = 0.0;
};

// The points of a step at which a ledger takes its sums.
enum FluidEnergyMark : int {
    MARK_FRAME_START = 0,   // before the ageing of a frame; clears the frame's sums
    MARK_RUN_START,         // the same, at a run's start frame: nothing before it is counted
    MARK_SUBSTEP_START,     // before the explicit step
    MARK_AFTER_EXPLICIT,    // tentative velocities in previousVelocity, start at savedPosition
    MARK_AFTER_CORRECTION,  // corrected velocities, before any collision move
    MARK_AFTER_MOVE,        // the pilots moved to the sub-step's end
    MARK_AFTER_SLAVES,      // the slaves moved
    MARK_SUBSTEP_END        // after the continuous emission
};

void recordFluidEnergy(FluidEnergyLedger& ledger, FluidEnergyMark mark,
                       const CFluidParticleSet& pilots, const CFluidParticleSet* slaves);

// Takes the mark's sums when a ledger is attached to the solver state.
inline void markFluidEnergy(FluidEnergyMark mark, const CFluidParticleSet& pilots,
                            const CFluidParticleSet* slaves = nullptr) {
    if (FluidEnergyLedger* ledger = fluidSolverState().energyLedger) {
        recordFluidEnergy(*ledger, mark, pilots, slaves);
    }
}

const char* fluidEnergyPhaseName(int phase);
