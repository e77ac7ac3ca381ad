/*
 * Creates fluid and wall particles, holds them in numbered slots, empties slots, spreads wetness
 * and keeps the compressed neighbour lists. The add methods build a particle and pass it to
 * append, which numbers its arrival. Wall particles must fill the slots below wallCount, because
 * the removals and the wetness pass start there. New ids come from a counter in the shared solver
 * state, which also owns the wall boxes and wall-point grid. Wetness reads the lists of the last
 * search, so it must run while their slot numbers still hold.
 */
#include "fluid/fluid_particle.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "fluid/fluid_properties.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"
#include "fluid/fluid_wall_box.h"
#include "framework/zr_random.h"

// wetCounter takes the parameter, not wetLimit, which is declared after it and still unset at that
// point. The saved position and previous velocity start equal to the current ones.
CFluidParticle::CFluidParticle(const CVector3& pos, const CVector3& vel, int8_t st,
                               CFluidParticleType* t, int32_t sd, uint16_t life, int32_t ident,
                               bool wetFlag, uint8_t limit)
    : acceleration(0.0f, 0.0f, 0.0f),
      savedPosition(pos),
      previousVelocity(vel),
      state(st),
      wetCounter(wetFlag ? limit : 0),
      wetLimit(limit),
      type(t),
      lifetime(life),
      seed(sd) {
    position = pos;
    velocity = vel;
    particleId = ident;
    colour.clear();
    size = 0.0f;
}

// A limit of 1 with the wet flag gives counter 1 of 1, so a wall can wet its neighbours at once.
CFluidParticle::CFluidParticle(const CVector3& pos, int8_t st, int32_t sd, int32_t ident)
    : CFluidParticle(pos, CVector3(0.0f, 0.0f, 0.0f), st, nullptr, sd, kWallLifetime, ident, true,
                     1) {}

float CFluidParticle::particleMass() {
    return ::particleMass(*this);
}
float CFluidParticle::particleAirFriction() {
    return ::particleAirFriction(*this);
}
float CFluidParticle::particleElectric() {
    return ::particleElectric(*this);
}
float CFluidParticle::particleMagnetic() {
    return ::particleMagnetic(*this);
}

// The boxes and grid are shared, so destroying one set drops them for every set. wallBoxes keeps
// its length, with null entries.
CFluidParticleSet::~CFluidParticleSet() {
    slots.clear();
    FluidSolverState& s = fluidSolverState();
    for (std::unique_ptr<CWallBox>& box : s.wallBoxes) {
        box.reset();
    }
    s.wallPointGrid.reset();
}

void CFluidParticleSet::reset(int n) {
    slots.clear();
    // A negative n cast to size_t would be a huge request and make reserve throw.
    if (n > 0) {
        slots.reserve(static_cast<size_t>(n));
    }
    wallCount = 0;
    arrivals = 0;
    lists.clear();
}

// A null particle also uses up an arrival number: if the second of three fails, the others hold 0
// and 2.
int CFluidParticleSet::append(std::unique_ptr<CFluidParticle> p) {
    if (p) {
        p->arrival = arrivals;
    }
    ++arrivals;
    slots.push_back(std::move(p));
    return 0;
}

int CFluidParticleSet::addFluidParticle(CFluidParticleType* type, int32_t seed, uint16_t lifetime,
                                        const CVector3& position, const CVector3& velocity,
                                        int8_t state, bool wetFlag, uint8_t wetLimit) {
    FluidSolverState& s = fluidSolverState();
    std::unique_ptr<CFluidParticle> p(new (std::nothrow) CFluidParticle(
        position, velocity, state, type, seed, lifetime, s.particleIdCounter, wetFlag, wetLimit));
    s.particleIdCounter = ran0Seed(s.particleIdCounter, 1);
    return append(std::move(p));
}

int CFluidParticleSet::addRestoredParticle(CFluidParticleType* type, int32_t seed,
                                           uint16_t lifetime, uint16_t age,
                                           const CVector3& position, const CVector3& velocity,
                                           int8_t state, int32_t id) {
    std::unique_ptr<CFluidParticle> p(new (std::nothrow) CFluidParticle(
        position, velocity, state, type, seed, lifetime, id, true, 1));
    if (p) {
        p->age = age;
    }
    FluidSolverState& s = fluidSolverState();
    // The largest id of a file cannot push the counter round to negative ids.
    if (id != INT32_MAX && id + 1 > s.particleIdCounter) {
        // With the counter at 10, id 14 lifts it to 15, while id 3 leaves it alone.
        s.particleIdCounter = id + 1;
    }
    return append(std::move(p));
}

int CFluidParticleSet::addAgedParticle(CFluidParticleType* type, int32_t seed, uint16_t lifetime,
                                       uint16_t age, const CVector3& position,
                                       const CVector3& velocity, int8_t state, bool wetFlag,
                                       uint8_t wetLimit) {
    addFluidParticle(type, seed, lifetime, position, velocity, state, wetFlag, wetLimit);
    // The new particle is in the last slot, which is null if its allocation failed.
    if (CFluidParticle* p = slots.back().get()) {
        p->age = age;
    }
    return 0;
}

// Does not raise wallCount; the caller has to keep it in step.
int CFluidParticleSet::addWallParticle(int32_t seed, const CVector3& position, int8_t state) {
    FluidSolverState& s = fluidSolverState();
    std::unique_ptr<CFluidParticle> p(
        new (std::nothrow) CFluidParticle(position, state, seed, s.particleIdCounter));
    s.particleIdCounter = ran0Seed(s.particleIdCounter, 1);
    return append(std::move(p));
}

void CFluidParticleSet::removeKilled() {
    for (int i = wallCount; i < slotCount(); ++i) {
        if (slots[i] && slots[i]->killFlag) {
            slots[i].reset();
        }
    }
}

void CFluidParticleSet::removeByType(const CFluidParticleType* type) {
    for (int i = wallCount; i < slotCount(); ++i) {
        if (slots[i] && slots[i]->type == type) {
            slots[i].reset();
        }
    }
}

void CFluidParticleSet::removeByTypeId(int id) {
    for (int i = wallCount; i < slotCount(); ++i) {
        if (slots[i] && slots[i]->type && slots[i]->type->namedElementId() == id) {
            slots[i].reset();
        }
    }
}

// A particle with limit 3 needs three calls to become fully wet. With limit 1 it is full at once
// and can wet higher slots in the same pass.
void CFluidParticleSet::updateWetness() {
    for (int i = wallCount; i < slotCount(); ++i) {
        CFluidParticle* p = slots[i].get();
        if (!p) {
            continue;
        }
        if (p->wetCounter == 0) {
            const int n = neighbourCount(i);
            for (int k = 0; k < n; ++k) {
                const CFluidParticle* q = at(neighbourAt(i, k));
                if (q && q->wetCounter == q->wetLimit && q->state != FLUID_STATE_ISOLATED &&
                    q->state != FLUID_STATE_SURFACE) {
                    p->wetCounter = 1;
                    break;
                }
            }
        } else if (p->wetCounter < p->wetLimit) {
            ++p->wetCounter;
        }
    }
}

// Sizes are read before clearing because fitCapacity needs empty vectors. After 1000 entries, a
// capacity from 1000 to 1650 is kept; otherwise 1100 is reserved.
void FluidNeighbourLists::clear() {
    // The next pass lists about as many entries as the last one.
    const size_t entries = slots_.size(), lists = starts_.size();
    slots_.clear();
    weights_.clear();
    starts_.clear();
    fitCapacity(slots_, entries);
    fitCapacity(weights_, entries);
    fitCapacity(starts_, lists);
    starts_.push_back(0);
    zeroStarts_ = 1;
}

// starts_ keeps its length, so the next slot can still be opened. After slot 0 lists 5 entries,
// {0, 5} becomes {0, 0}. zeroStarts_ spares rewriting earlier zeros on each call.
void FluidNeighbourLists::dropListed() {
    slots_.clear();
    weights_.clear();
    zeroStarts_ = std::min(zeroStarts_, starts_.size());
    for (size_t k = zeroStarts_; k < starts_.size(); ++k) {
        starts_[k] = 0;
    }
    zeroStarts_ = starts_.size();
}

void FluidNeighbourLists::open(int slot) {
    if (slot < 0) {
        return;
    }
    const size_t s = static_cast<size_t>(slot);
    // Reopening slot 1 of {0, 2, 5, 9} leaves {0, 2} and the first 2 entries, so slot 0 keeps its
    // list.
    if (starts_.size() > s + 1) {
        const int32_t b = starts_[s];
        starts_.resize(s + 1);
        zeroStarts_ = std::min(zeroStarts_, starts_.size());
        slots_.resize(static_cast<size_t>(b));
        weights_.resize(static_cast<size_t>(b));
    }
    const int32_t end = static_cast<int32_t>(slots_.size());
    // Skipped slots start and end at the same entry, which makes their lists empty.
    while (starts_.size() < s + 1) {
        starts_.push_back(end);
    }
}
