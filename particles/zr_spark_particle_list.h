// SparkParticleList: the particle system's particles in one block of memory, in list order
// (newest first), without an allocation per particle.
#pragma once

#include <cstddef>
#include <vector>

#include "particles/zr_spark_particle.h"

// The live particles occupy the end of one buffer; the room kept in front of the first one
// takes each frame's new particles, so an insertion moves no older particle until that room
// is used up, and then the whole list moves once into a buffer with new room. Removal keeps
// the order of those that stay. Positions are indices from the front: inserting n particles
// at the front adds n to the position of every older one.
class SparkParticleList {
public:
    using iterator = CSparkParticle*;
    using const_iterator = const CSparkParticle*;

    iterator begin() { return slots_.data() + head_; }
    iterator end() { return slots_.data() + slots_.size(); }
    const_iterator begin() const { return slots_.data() + head_; }
    const_iterator end() const { return slots_.data() + slots_.size(); }

    size_t size() const { return slots_.size() - head_; }
    bool empty() const { return size() == 0; }
    CSparkParticle& operator[](size_t i) { return slots_[head_ + i]; }
    const CSparkParticle& operator[](size_t i) const { return slots_[head_ + i]; }
    CSparkParticle& front() { return slots_[head_]; }
    CSparkParticle& back() { return slots_.back(); }

    // Empties the list and gives its memory back.
    void clear();
    // Appends a copy behind the oldest particle.
    void push_back(const CSparkParticle& p) { slots_.push_back(p); }
    // Puts n blank (default-constructed) particles at the front.
    void insertBlanks(size_t n);
    // Removes count particles from position first on; the others keep their order.
    void erase(size_t first, size_t count);
    // Keeps the first n particles.
    void truncate(size_t n);
    // Removes every particle the predicate holds for; the others keep their order.
    template <typename Predicate>
    void removeIf(Predicate remove) {
        size_t kept = 0;
        for (size_t i = 0; i < size(); ++i) {
            if (!remove((*this)[i])) {
                if (kept != i) {
                    (*this)[kept] = (*this)[i];
                }
                ++kept;
            }
        }
        truncate(kept);
    }

private:
    std::vector<CSparkParticle> slots_;
    size_t head_ = 0;  // slots before it are room for new particles
};
