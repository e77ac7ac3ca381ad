/*
 * Defines the shared values of the particle system; resetSparkState repeats the starting values
 * given here, so the two must be changed together.
 */
#include "particles/zr_spark_state.h"

float sparkTimeStep = kSparkDefaultTimeStep;
float sparkSubstepDuration = 0.0f;
int sparkCollisionIterations = kSparkDefaultCollisionIterations;
CVector3 sparkForceSum{0.0f, 0.0f, 0.0f};

void resetSparkState() {
    sparkTimeStep = kSparkDefaultTimeStep;
    sparkSubstepDuration = 0.0f;
    sparkCollisionIterations = kSparkDefaultCollisionIterations;
    sparkForceSum.clear();
}

float sparkCurrentTimeStep() {
    return sparkTimeStep;
}
