// Fixtures of the fluid tests: a clean solver state at a chosen spacing, particle types
// whose tables are filled directly, and small particle sets.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "fluid/fluid_particle.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"

namespace fluidtest {

// A clean solver state with the constants the frame step would set.
inline void setUpSolver(float spacing, float dt) {
    resetFluidSolverState();
    setSimulationConstants(spacing, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
    fluidSolverState().timeStep = dt;
    fluidSolverState().publishedTimeStep = dt;
    fluidSolverState().currentFrame = 1;
}

// A type whose table holds `frames` rows from frame `start`, every row equal to `row`.
inline std::unique_ptr<CFluidParticleType> makeType(const FluidTypeFrameRow& row, int start = 1,
                                                    int frames = 1) {
    auto t = std::make_unique<CFluidParticleType>();
    t->tableStart = start;
    t->rows.assign(static_cast<size_t>(frames), row);
    for (uint8_t& b : t->timeBase) {
        b = FLUID_TIME_BASE_CURRENT;
    }
    return t;
}

// Plain water: MASS 1, SPEED_MAX 20, everything else 0.
inline FluidTypeFrameRow waterRow() {
    FluidTypeFrameRow r;
    r[COL_MASS] = 1.0f;
    r[COL_SPEED_MAX] = 20.0f;
    r[COL_LIFETIME] = 1000.0f;
    return r;
}

inline void addFluid(CFluidParticleSet& set, CFluidParticleType* type, const CVector3& p,
                     const CVector3& v = CVector3(0, 0, 0), int32_t seed = 7) {
    set.addFluidParticle(type, seed, 1000, p, v, FLUID_STATE_FLUID, true, 1);
}

// Neighbour lists given directly: per slot its (neighbour slot, weight) entries.
using ListEntries = std::vector<std::vector<std::pair<int32_t, float>>>;

inline ListEntries listsOf(const CFluidParticleSet& set) {
    ListEntries all(static_cast<size_t>(set.slotCount()));
    for (int i = 0; i < set.slotCount(); ++i) {
        for (int k = 0; k < set.neighbourCount(i); ++k) {
            all[static_cast<size_t>(i)].push_back({set.neighbourAt(i, k), set.weightAt(i, k)});
        }
    }
    return all;
}

inline void setLists(CFluidParticleSet& set, const ListEntries& all) {
    set.lists.clear();
    for (size_t i = 0; i < all.size(); ++i) {
        set.lists.open(static_cast<int>(i));
        for (const auto& e : all[i]) {
            set.lists.append(e.first, e.second);
        }
        set.lists.close();
    }
}

// The slots of slot i's list, in list order.
inline std::vector<int32_t> listSlots(const CFluidParticleSet& set, int i) {
    std::vector<int32_t> out;
    for (int k = 0; k < set.neighbourCount(i); ++k) {
        out.push_back(set.neighbourAt(i, k));
    }
    return out;
}

// Slot i lists slot j with weight w after its other entries; the other lists stay.
inline void appendToList(CFluidParticleSet& set, int i, int32_t j, float w) {
    ListEntries all = listsOf(set);
    if (all.size() <= static_cast<size_t>(i)) {
        all.resize(static_cast<size_t>(i) + 1);
    }
    all[static_cast<size_t>(i)].push_back({j, w});
    setLists(set, all);
}

}  // namespace fluidtest
