// The process-wide values of the particle system. A scene holds one particle system, so
// they live here once, and the frame driver sets them at every reset and frame.
#pragma once

#include "framework/zr_vector.h"

// Seconds per frame; set from the frame rate at every reset.
extern float sparkTimeStep;
// Seconds per collision sub-step: the time step divided by the number of sub-steps.
extern float sparkSubstepDuration;
// Contacts one particle may answer in a sub-step before the obstacle scan stops restarting.
extern int sparkCollisionIterations;
// The force sum the force applies of one particle add into.
extern CVector3 sparkForceSum;

constexpr float kSparkDefaultTimeStep = 0.0333f;
constexpr int kSparkDefaultCollisionIterations = 5;

// Back to the values before the first reset (tests; a fresh library).
void resetSparkState();
// The step the emitters, types and particles advance by: the time step of the frame.
float sparkCurrentTimeStep();
