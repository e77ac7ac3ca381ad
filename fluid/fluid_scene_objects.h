// The fluid operator's reset and its scene objects: the force fields of the force controls
// and the obstacles of the models related to the fluid's element, made anew at every reset.
#pragma once

#include "fluid/fluid_membership.h"

class CLiquaraOperator;

// Forgets every computed frame, empties the particle sets, reads the frame rate, resets the
// display and rebuilds the forces and obstacles from the element's relations. True.
bool collectSceneObjects(CLiquaraOperator& op);
// Every force evaluates its control at the frame.
void updateForces(CLiquaraOperator& op, int frame);
// Every obstacle takes its samples of the step starting at t (seconds).
void evaluateObstacles(CLiquaraOperator& op, float t);
// Every obstacle is set up for a new run.
void prepareObstacles(CLiquaraOperator& op);

// What the membership code does for the fluid: its sources are CFluidSource objects loaded
// from their records, and a reset collects the scene objects again.
FluidMemberActions fluidMemberActions();
