// Hand-wired pilot sets for the pressure tests: particles placed one by one, half lists and
// weights given directly, rows numbered as the explicit step numbers them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_particle.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/tests/fluid_test_support.h"

namespace presstest {

inline CFluidParticle& addParticle(CFluidParticleSet& set, CFluidParticleType* type,
                                   const CVector3& pos, int8_t state, float density) {
    if (state == FLUID_STATE_WALL || state == FLUID_STATE_SURFACE_WALL) {
        set.addWallParticle(11, pos, state);
    } else {
        set.addFluidParticle(type, 7, 1000, pos, CVector3(0, 0, 0), state, true, 1);
    }
    CFluidParticle& p = *set.slots.back();
    p.density = density;
    return p;
}

// Slot i lists slot j (j < i) with weight w.
inline void link(CFluidParticleSet& set, int i, int j, float w) {
    fluidtest::appendToList(set, i, j, w);
}

// Rows in slot order over the positive states; the free surface is a zero-pressure
// neighbour, everything else takes no part.
inline int numberRows(CFluidParticleSet& set) {
    set.rowCount = 0;
    for (auto& p : set.slots) {
        if (!p) {
            continue;
        }
        if (p->state > 0) {
            p->row = set.rowCount++;
        } else if (p->state == FLUID_STATE_SURFACE || p->state == FLUID_STATE_SURFACE_WALL) {
            p->row = kFluidSurfaceRow;
        } else {
            p->row = kFluidNoRow;
        }
    }
    return set.rowCount;
}

// Half lists by distance (independent of the grid search), with the kernel's weights.
inline void wireByDistance(CFluidParticleSet& set) {
    const float re = fluidSolverState().kernelRadius;
    fluidtest::ListEntries all(static_cast<size_t>(set.slotCount()));
    for (int i = 0; i < set.slotCount(); ++i) {
        for (int j = 0; j < i; ++j) {
            const float d2 = squaredDistance(set.slots[i]->position, set.slots[j]->position);
            if (d2 <= re * re) {
                all[static_cast<size_t>(i)].push_back({j, mpsWeight(d2, re * re)});
            }
        }
    }
    fluidtest::setLists(set, all);
}

}  // namespace presstest
