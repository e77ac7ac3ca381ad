// Links the cores of every library into one program and resets each, as a process that loads
// them all would: each library's process-wide values must be its own.
#include <cstdio>

#include "all_headers.h"

int main() {
    resetFluidSolverState();
    resetParticleIdCounter();
    resetFluidStepProfile();
    resetSparkState();
    resetSparksStepProfile();
    resetExplosionProcessState();
    resetExplosionStepProfile();
    resetObstacleSubsteps();
    resetOutputFolderNotes();
    // Each library reads back its own step, not the other's.
    if (fluidCurrentTimeStep() != 0.0f || sparkCurrentTimeStep() != kSparkDefaultTimeStep) {
        std::printf("a core reads another core's time step\n");
        return 1;
    }
    std::printf("every core reset\n");
    return 0;
}
