// The fluid solver's process-wide state: constants, the kernel constants derived from the
// particle spacing, the time step, force sums, the bucket grids and wall boxes, and the
// particle id counter. The solver works on one fluid operator per process, so every solver
// stage reads this one record; tests start from a clean record through the reset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_uniform_grid.h"
#include "framework/zr_vector.h"

class CWallBox;
struct FluidEnergyLedger;

// One slot of a searched set as the neighbour search reads it (fluid_neighbours.h).
struct FluidSearchPoint {
    CVector3 position;
    int32_t state;
};
using FluidSearchView = std::vector<FluidSearchPoint>;

class CFluidParticleType;
struct PressureSystem;
// One pilot slot as the slaves' interpolation reads it (pressure_correction.cpp).
struct FluidPilotMotion {
    CVector3 position;  // where the sub-step began (the slaves' search grid)
    CVector3 velocity;
    CVector3 change;  // velocity - previousVelocity
    float mass;
    float density;
    const CFluidParticleType* type;
    int32_t state;      // a null slot reads as a disabled wall
    int32_t mirrorSet;  // its entry in FluidSolverState::obstacleMirrors, -1 for none
};
using FluidPilotMotionView = std::vector<FluidPilotMotion>;

// Frames between two reorderings of the slots by grid cell (fluid_slot_order.h), counted from
// a run's start frame, which reorders; 0 keeps the slots in the order the particles joined.
constexpr int32_t kFluidSlotOrderInterval = 1;

// The pressure equation's source corrects, besides the compression of the sub-step's own
// tentative move, the density error the fluid already carries over a relaxation time of
// kDensityErrorRelaxation free-fall times of a spacing, sqrt(l0 / 9.81): a sub-step of dt
// takes the fraction dt / time of it (all of it when dt is longer). Taken whole in every
// sub-step, a density error of lattice disorder, a splash or fluid piled on a wall became a
// velocity of order error / dt, larger the shorter the step, and the fluid gained energy.
constexpr float kDensityErrorRelaxation = 0.4f;

// The (at most three) obstacle faces near a pilot as planes: a point of the face, the unit
// vector from the fluid toward it and the face's velocity there. A slave's velocity takes the
// pilots' mirror images behind them, as the wall's side of the fluid.
struct FluidWallMirror {
    CVector3 point{0.0f, 0.0f, 0.0f};
    CVector3 toWall{0.0f, 0.0f, 0.0f};
    CVector3 velocity{0.0f, 0.0f, 0.0f};
};
struct FluidWallMirrors {
    std::array<FluidWallMirror, 3> walls{};
    uint8_t count = 0;
};

// A symmetric 3 x 3 tensor: xx, yy, zz, xy, xz, yz.
using FluidSymmetricTensor = std::array<float, 6>;

struct FluidSolverState {
    FluidSolverState();
    FluidSolverState(const FluidSolverState&) = delete;
    FluidSolverState& operator=(const FluidSolverState&) = delete;
    FluidSolverState(FluidSolverState&&) noexcept;
    FluidSolverState& operator=(FluidSolverState&&) noexcept;
    ~FluidSolverState();

    // Constants, set by setSimulationConstants.
    float kernelRadius = 2.1f;          // re = 2.1 x spacing
    float spacing = 1.0f;               // particle spacing l0
    float surfaceRatio = 0.98f;         // free-surface density ratio of the frame output
    float outputSpeedThreshold = 2.0f;  // speed from which a thin particle is written as surface
    double cgTolerance = 1e-8;
    float courant = 0.2f;
    int32_t cgMaxIterations = 1000;

    // Derived from the spacing.
    float referenceNumberDensity = 0.0f;  // n0
    float lambda = 0.0f;                  // 3 re^2 / 15
    float poissonScale = 0.0f;            // lambda n0 / 6
    float lambdaSixth = 0.0f;             // lambda / 6
    float densityScale = 0.0f;            // 3 n0 / (8 pi re^3)

    // Time.
    float timeStep = 0.0f;           // the current sub-step
    float publishedTimeStep = 0.0f;  // the same step as the emitters and the scene see it
    int32_t currentFrame = 0;        // frame whose type rows the property values read

    // Force sums of the current frame.
    CVector3 gravitySum{0.0f, 0.0f, 0.0f};
    CVector3 windSum{0.0f, 0.0f, 0.0f};
    CVector3 gravityDirection{0.0f, 0.0f, 0.0f};

    float largestMass = 0.0f;  // MASS of every wall particle
    int32_t particleIdCounter = 0;
    // Non-zero while a sub-step runs, and new for every sub-step: property values that depend
    // only on the particle and the frame are kept under it. Zero outside the step, where
    // every value is computed afresh.
    uint32_t propertyStamp = 0;
    uint32_t lastPropertyStamp = 0;  // the latest stamp given; a reset keeps it
    int32_t collisionLimit = 5;
    int32_t slotOrderInterval = kFluidSlotOrderInterval;

    // Empty entries are left where a particle set's destruction deleted a box.
    std::vector<std::unique_ptr<CWallBox>> wallBoxes;
    std::unique_ptr<CUniformGrid<int>> particleGrid;        // pilot slot indices
    std::unique_ptr<CUniformGrid<CVector3>> wallPointGrid;  // fixed points inside the walls
    // Working buffers of the step. The pressure system keeps its arrays' capacity from one
    // sub-step to the next; each per-slot array below lives only within the phase that fills
    // it and is given back when the phase is done (releaseStorage).
    FluidSearchView pilotSearchView;       // the pilots as the searches of one pass read them
    FluidPilotMotionView pilotMotionView;  // the pilots as the slaves' pass reads them
    std::unique_ptr<PressureSystem> pressureSystem;  // the pressure solve's arrays
    std::vector<unsigned char> connectionMarks;      // per pilot slot: in a neighbour relation
    std::vector<CVector3> neighbourImbalances;       // per pilot slot: see neighbourImbalance
    std::vector<unsigned char> imbalanceMarks;       // per pilot slot: its imbalance is asked
    std::vector<float> neighbourMassSums;            // per pilot slot: buoyancy's sums
    std::vector<float> neighbourWeightSums;
    std::vector<CVector3> pressureGradients;  // per pilot slot, of the correction
    std::vector<float> minimumPressures;
    std::vector<CVector3> pressureDifferenceSums;  // per pilot slot, near obstacles
    // Per pilot slot in collision mode: the neighbours over both halves of the lists, and the
    // last of them (the lone one when there is one).
    std::vector<int> neighbourTotals;
    std::vector<int> loneNeighbours;
    // Per pilot slot, within one sub-step: the number density before the tentative move
    // (the source of the pressure equation takes the move's change of it), and what the
    // obstacles add as walls in collision mode (obstacle_walls.h; their density also at the
    // positions before the move, for the density error); empty when none act.
    std::vector<float> startDensities;
    std::vector<float> obstacleDensities;
    std::vector<float> obstacleStartDensities;
    std::vector<CVector3> obstacleGradients;
    std::vector<float> obstacleFluxes;
    std::vector<CVector3> obstacleFluxGradients;
    // The obstacle faces within reach of a fluid or free-surface pilot, one entry for each
    // pilot that has any (most have none), and per pilot slot its entry or -1.
    std::vector<FluidWallMirrors> obstacleMirrors;
    std::vector<int32_t> obstacleMirrorSet;
    // Per pilot slot: the second moment sum d d^T w / |d|^2 of the points behind the walls,
    // along the walls (obstacleWallTangentMoment); what the gradient misses of the pressure's
    // variation along a wall.
    std::vector<FluidSymmetricTensor> obstacleTangentMoments;
    // The relaxation time of the density error in free-fall times of a spacing
    // (kDensityErrorRelaxation); tests and measurements may change it.
    float densityErrorRelaxation = kDensityErrorRelaxation;
    // Where a benchmark accounts the energy of each phase (fluid_energy_ledger.h); not owned,
    // null in every normal run.
    FluidEnergyLedger* energyLedger = nullptr;
};

// The one solver state of this library.
FluidSolverState& fluidSolverState();
// Back to the values of a freshly loaded library: grids and wall boxes deleted, the id
// counter at 0. Tests call it between cases.
void resetFluidSolverState();
// The step the emitters and the scene see: the one the solver last published.
float fluidCurrentTimeStep();

// Fills the constants and recomputes n0 and the derived constants. The slave ratio is taken
// for the callers' sake and not kept.
void setSimulationConstants(float spacing, int maxIterations, double tolerance, float courant,
                            float slaveRatio, float surfaceRatio, float speedThreshold);
// n0 over the lattice -3..3 (centre left out) at the current spacing and kernel radius.
void referenceDensity();
void resetParticleIdCounter();
// The fraction of the carried density error that a sub-step of length dt corrects.
float densityErrorRelaxation(float dt);
