/*
 * Owns the single solver state and derives the kernel constants from the particle spacing.
 * setSimulationConstants must run before the derived values are read, and again after a change of
 * spacing; the other functions read or reset the same record.
 */
#include "fluid/fluid_solver_state.h"

#include <cmath>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_wall_box.h"
#include "fluid/pressure_equation.h"

// Defaulted here rather than in the header, where the wall box and pressure system are only
// declared: their unique_ptr members need the complete types to delete them.
FluidSolverState::FluidSolverState() = default;
FluidSolverState::FluidSolverState(FluidSolverState&&) noexcept = default;
FluidSolverState& FluidSolverState::operator=(FluidSolverState&&) noexcept = default;
FluidSolverState::~FluidSolverState() = default;

namespace {

FluidSolverState& theState() {
    static FluidSolverState state;
    return state;
}

}  // namespace

FluidSolverState& fluidSolverState() {
    return theState();
}

void resetFluidSolverState() {
    // The stamp generation keeps counting, so that no particle kept across the reset takes a
    // value cached before it.
    const uint32_t stamp = theState().lastPropertyStamp;
    theState() = FluidSolverState();
    theState().lastPropertyStamp = stamp;
}

float fluidCurrentTimeStep() {
    return theState().publishedTimeStep;
}

float densityErrorRelaxation(float dt) {
    const FluidSolverState& s = theState();
    // A spacing of 0.0981 gives 0.4 x sqrt(0.01) = 0.04 s, so a sub-step of 0.01 corrects a
    // quarter of the error.
    const float time = s.densityErrorRelaxation * std::sqrt(s.spacing / 9.81f);
    if (!(time > 0.0f) || !(dt < time)) {
        return 1.0f;
    }
    return dt / time;
}

void referenceDensity() {
    FluidSolverState& s = theState();
    const float l0 = s.spacing;
    const float re2 = s.kernelRadius * s.kernelRadius;
    float n0 = 0.0f;
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j) {
            for (int k = -3; k <= 3; ++k) {
                const float d2 = static_cast<float>(i * i + j * j + k * k) * (l0 * l0);
                // Leaves out the centre. At a radius of 2.1 spacings the limit is 4.41 squared
                // spacings, which takes in 32 lattice points, none more than 2 steps away on an
                // axis.
                if (d2 > 0.0f && d2 <= re2) {
                    n0 += mpsWeight(d2, re2);
                }
            }
        }
    }
    s.referenceNumberDensity = n0;
}

void setSimulationConstants(float spacing, int maxIterations, double tolerance, float courant,
                            float /*slaveRatio*/, float surfaceRatio, float speedThreshold) {
    FluidSolverState& s = theState();
    s.cgMaxIterations = maxIterations;
    s.cgTolerance = tolerance;
    s.courant = courant;
    s.spacing = spacing;
    s.surfaceRatio = surfaceRatio;
    s.outputSpeedThreshold = speedThreshold;
    // Needed before referenceDensity, which reads the radius and spacing from the state; the
    // scales below in turn need its n0.
    s.kernelRadius = 2.1f * spacing;
    referenceDensity();
    const float re = 2.1f * spacing;
    s.kernelRadius = re;
    s.lambda = 3.0f * re * re / 15.0f;
    s.poissonScale = s.lambda * s.referenceNumberDensity / 6.0f;
    s.lambdaSixth = s.lambda / 6.0f;
    s.densityScale = s.referenceNumberDensity * 3.0f * 1.0f / (25.132742f * re * re * re);
}

void resetParticleIdCounter() {
    theState().particleIdCounter = 0;
}
