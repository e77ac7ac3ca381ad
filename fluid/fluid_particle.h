// CFluidParticle, the particle of the fluid solver, and CFluidParticleSet, the slot
// container of the pilots (wall particles first) and of the slaves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_force_field.h"
#include "framework/zr_particle.h"
#include "framework/zr_vector.h"

class CFluidParticleType;

// Particle states. Positive states and the fluid's free surface take part in the pressure
// equation (the free surface with the air mirrored beyond it); a wall particle at the free
// surface is a zero-pressure neighbour; the isolated and disabled states are left out.
enum FluidState : int8_t {
    FLUID_STATE_FLUID = 1,
    FLUID_STATE_WALL = 2,
    FLUID_STATE_ISOLATED = -11,
    FLUID_STATE_ISOLATED_WALL = -12,
    FLUID_STATE_DISABLED_WALL = -13,  // never reset, never searched
    FLUID_STATE_SURFACE = -14,
    FLUID_STATE_SURFACE_WALL = -15,
};

// Whether a particle state holds a row of the pressure equation.
constexpr bool holdsPressureRow(int8_t state) {
    return state > 0 || state == FLUID_STATE_SURFACE;
}

// Pressure rows of particles without one.
constexpr int32_t kFluidNoRow = -1;
constexpr int32_t kFluidSurfaceRow = -2;  // a zero-pressure neighbour
constexpr uint16_t kWallLifetime = 65535;

class CFluidParticle : public CParticle, public ForceTarget {
public:
    // An emitted or restored particle; wetFlag set starts it fully wet.
    CFluidParticle(const CVector3& position, const CVector3& velocity, int8_t state,
                   CFluidParticleType* type, int32_t seed, uint16_t lifetime, int32_t id,
                   bool wetFlag, uint8_t wetLimit);
    // A wall particle: at rest, no type, never ages, wet.
    CFluidParticle(const CVector3& position, int8_t state, int32_t seed, int32_t id);
    CFluidParticle(const CFluidParticle&) = default;
    CFluidParticle& operator=(const CFluidParticle&) = default;
    // Moves keep the lists' storage: the reordering of the slots moves particles between
    // records.
    CFluidParticle(CFluidParticle&&) noexcept = default;
    CFluidParticle& operator=(CFluidParticle&&) noexcept = default;
    ~CFluidParticle() override = default;

    // What the force fields see.
    const CVector3& forcePosition() const override { return position; }
    const CVector3& forceVelocity() const override { return velocity; }
    CVector3& particleAccel() override { return acceleration; }
    float particleMass() override;
    float particleAirFriction() override;
    float particleElectric() override;
    float particleMagnetic() override;

    // The display size, written with the output colour; the framework's size field.
    float& particleSize() { return size; }
    float particleSize() const { return size; }

    // The velocity (true) or the tentative velocity (false).
    CVector3& velocityOf(bool current) { return current ? velocity : previousVelocity; }
    void setVelocityOf(bool current, const CVector3& v) { velocityOf(current) = v; }
    float particleSpeed() const { return velocity.length(); }
    float previousSpeed() const { return previousVelocity.length(); }
    void restorePosition() { position = savedPosition; }
    void swapVelocities() {
        const CVector3 v = velocity;
        velocity = previousVelocity;
        previousVelocity = v;
    }

    CVector3 acceleration;
    CVector3 savedPosition;
    CVector3 previousVelocity;
    float pressure = 0.0f;
    float density = 0.0f;
    float typeDensity = 0.0f;
    float wallPointDistance = -1.0f;     // squared; -1 when no wall point is within re
    float wallParticleDistance = -1.0f;  // squared; -1 when no wall neighbour
    std::vector<CVector3> wallPoints;
    int8_t state;
    int32_t row = kFluidNoRow;
    int32_t fluidNeighbourCount = 0;
    uint8_t killFlag = 0;
    uint8_t wetCounter;
    uint8_t wetLimit;
    CFluidParticleType* type;  // not owned; null for wall particles
    uint16_t age = 0;
    uint16_t lifetime;
    int32_t seed;
    // Property values as the current sub-step drew them (the step's property stamp tells
    // which sub-step): they depend only on the particle and the frame, yet the step asks for
    // some of them once per pair, so each is drawn at most once per sub-step.
    struct PropertyCache {
        uint32_t stamp = 0;
        uint8_t held = 0;  // which of the values below belong to the stamp
        float mass = 0.0f;
        float viscosity = 0.0f;  // as drawn, before the surface factor and the floor
        float tension = 0.0f;
    };
    mutable PropertyCache cache;
    // The particles that joined its set before it: the order of the frame files, which the
    // reordering of the slots by cell leaves as it was.
    int64_t arrival = 0;
};

// One particle's neighbour list: slots of the searched set in grid order, with the kernel
// weight of each. A view into its set's lists, valid until the set's next search.
struct FluidNeighbourList {
    const int32_t* slots = nullptr;
    float* weights = nullptr;
    int count = 0;

    int size() const { return count; }
    int32_t slotAt(int k) const { return slots[k]; }
    float weightAt(int k) const { return weights[k]; }
};

// Makes v hold room for n elements and a tenth more without reallocating while it is filled,
// nor keeping much more than that from an earlier, larger use. A new allocation is made while
// v is empty, so nothing is copied and the old block is freed first.
template <class T>
void fitCapacity(std::vector<T>& v, size_t n) {
    const size_t want = n + n / 10;
    if (v.capacity() < n || v.capacity() > want + want / 2) {
        std::vector<T>().swap(v);
        v.reserve(want);
    }
}

// Gives an array's storage back once the phase that uses it is done. The step's per-slot
// arrays live only within their phase, so that none of them is held beside the pressure
// system, which keeps its arrays from one sub-step to the next; allocating them again in each
// sub-step costs little beside the phase that fills them.
template <class T>
void releaseStorage(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// The neighbour lists of every slot of a set in one compressed array, in slot order: the
// list of slot i holds entries starts[i] .. starts[i + 1] - 1. A pass of searches lists the
// slots in ascending order; the arrays keep their capacity from one pass to the next.
class FluidNeighbourLists {
public:
    // Starts a pass: every list is empty until its slot is listed again.
    void clear();
    // Opens the list of slot i, which the pass lists next: every slot between the last one
    // listed and i gets an empty list. A slot at or below the last one listed starts the pass
    // again from it, emptying the lists above it.
    void open(int slot);
    void append(int32_t neighbour, float weight) {
        slots_.push_back(neighbour);
        weights_.push_back(weight);
    }
    // Closes the open list.
    void close() { starts_.push_back(static_cast<int32_t>(slots_.size())); }
    // Empties every list listed so far, keeping the arrays' capacity: a pass that reads each
    // list only right after its search holds one list at a time instead of all of them.
    void dropListed();

    // The list of a slot; empty for a slot not listed in this pass.
    FluidNeighbourList list(int slot) {
        FluidNeighbourList l;
        if (slot >= 0 && static_cast<size_t>(slot) + 1 < starts_.size()) {
            const int32_t b = starts_[static_cast<size_t>(slot)];
            l.slots = slots_.data() + b;
            l.weights = weights_.data() + b;
            l.count = starts_[static_cast<size_t>(slot) + 1] - b;
        }
        return l;
    }
    int count(int slot) const {
        return slot >= 0 && static_cast<size_t>(slot) + 1 < starts_.size()
                   ? starts_[static_cast<size_t>(slot) + 1] - starts_[static_cast<size_t>(slot)]
                   : 0;
    }
    int32_t slotAt(int slot, int k) const {
        return slots_[static_cast<size_t>(starts_[static_cast<size_t>(slot)] + k)];
    }
    float weightAt(int slot, int k) const {
        return weights_[static_cast<size_t>(starts_[static_cast<size_t>(slot)] + k)];
    }
    // Entries of every list, and the bytes the arrays hold (their capacity).
    size_t entryCount() const { return slots_.size(); }
    size_t bytesHeld() const {
        return starts_.capacity() * sizeof(int32_t) + slots_.capacity() * sizeof(int32_t) +
               weights_.capacity() * sizeof(float);
    }

private:
    std::vector<int32_t> starts_{0};
    std::vector<int32_t> slots_;
    std::vector<float> weights_;
    size_t zeroStarts_ = 1;  // leading starts known to be 0, so that each is emptied once
};

class CFluidParticleSet {
public:
    CFluidParticleSet() = default;
    explicit CFluidParticleSet(int reserve) { slots.reserve(reserve); }
    CFluidParticleSet(const CFluidParticleSet&) = delete;
    CFluidParticleSet& operator=(const CFluidParticleSet&) = delete;
    // Deletes the particles, then the wall boxes and the wall-point grid of the solver
    // state, which live as long as the fluid's particle sets.
    ~CFluidParticleSet();

    // Deletes every particle; the slot vector keeps a capacity of n.
    void reset(int n);

    // Each returns 0. A particle that cannot be allocated leaves a null slot that still
    // counts. New particles take their id from the solver's counter.
    int addFluidParticle(CFluidParticleType* type, int32_t seed, uint16_t lifetime,
                         const CVector3& position, const CVector3& velocity, int8_t state,
                         bool wetFlag, uint8_t wetLimit);
    // Keeps the stored id and lifts the id counter above it.
    int addRestoredParticle(CFluidParticleType* type, int32_t seed, uint16_t lifetime, uint16_t age,
                            const CVector3& position, const CVector3& velocity, int8_t state,
                            int32_t id);
    int addAgedParticle(CFluidParticleType* type, int32_t seed, uint16_t lifetime, uint16_t age,
                        const CVector3& position, const CVector3& velocity, int8_t state,
                        bool wetFlag, uint8_t wetLimit);
    int addWallParticle(int32_t seed, const CVector3& position, int8_t state);

    // Removals null the slot and keep every other slot index; they never touch walls.
    void removeKilled();
    void removeByType(const CFluidParticleType* type);
    void removeByTypeId(int id);

    // A dry particle becomes wet at its first fully wet, non-isolated, non-surface
    // neighbour; a particle on its way counts up to its limit.
    void updateWetness();

    int slotCount() const { return static_cast<int>(slots.size()); }
    int particleCount() const { return slotCount(); }
    // Null for an empty slot or an index outside the set.
    CFluidParticle* at(int slot) const {
        return slot >= 0 && slot < slotCount() ? slots[slot].get() : nullptr;
    }

    // The neighbour list of a slot (empty when the slot was not listed by the last search).
    FluidNeighbourList neighbours(int slot) { return lists.list(slot); }
    int neighbourCount(int slot) const { return lists.count(slot); }
    int32_t neighbourAt(int slot, int k) const { return lists.slotAt(slot, k); }
    float weightAt(int slot, int k) const { return lists.weightAt(slot, k); }

    std::vector<std::unique_ptr<CFluidParticle>> slots;
    int32_t wallCount = 0;
    int32_t rowCount = 0;
    int64_t arrivals = 0;       // particles that joined the set, the next one's arrival
    FluidNeighbourLists lists;  // of the last search of this set's particles

private:
    int append(std::unique_ptr<CFluidParticle> p);
};

// The solver's uses of the shared particle-count accessor.
inline int particleCount(const CFluidParticleSet& set) {
    return set.slotCount();
}
