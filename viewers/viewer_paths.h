// The path a new viewer or frame-saver dialog starts with.
#pragma once

#include "saa.h"

// Sets text item `item` to the folder named by ZR_PARTICLE_PATH followed by "Sparks", the
// base the particle system writes by default; leaves the item alone when the variable is unset.
void showDefaultSequencePath(SAA_CustomContext ctx, int item);
