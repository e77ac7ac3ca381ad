// The clock of the fluid's step profile and of its pressure solve's split: the framework's
// profile clock, so that the three simulations time their phases alike.
#pragma once

#include "framework/zr_phase_timer.h"

inline double fluidProfileSeconds() {
    return zrProfileSeconds();
}
