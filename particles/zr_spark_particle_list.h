// SparkParticleList: the particle system's particles in one block of memory, in list order
// (newest first), without an allocation per particle.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "particles/zr_spark_particle.h"

// The particles sit in a ring buffer: new ones go in front of the first, the dead leave
// mostly from the end, so a list that gains and loses particles at a steady rate moves none
// of them; only a list that outgrows the buffer moves, once, into one twice as large.
// Removal keeps the order of those that stay. Positions are indices from the front:
// inserting n particles at the front adds n to the position of every older one.
class SparkParticleList {
public:
    template <typename List, typename Particle>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CSparkParticle;
        using difference_type = std::ptrdiff_t;
        using pointer = Particle*;
        using reference = Particle&;

        Iterator() = default;
        Iterator(List* list, size_t position) : list_(list), position_(position) {}
        reference operator*() const { return (*list_)[position_]; }
        pointer operator->() const { return &(*list_)[position_]; }
        reference operator[](difference_type k) const {
            return (*list_)[position_ + static_cast<size_t>(k)];
        }
        Iterator& operator++() {
            ++position_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++position_;
            return was;
        }
        Iterator& operator--() {
            --position_;
            return *this;
        }
        Iterator& operator+=(difference_type k) {
            position_ += static_cast<size_t>(k);
            return *this;
        }
        Iterator operator+(difference_type k) const {
            return Iterator(list_, position_ + static_cast<size_t>(k));
        }
        difference_type operator-(const Iterator& other) const {
            return static_cast<difference_type>(position_) -
                   static_cast<difference_type>(other.position_);
        }
        bool operator==(const Iterator& other) const { return position_ == other.position_; }
        bool operator!=(const Iterator& other) const { return position_ != other.position_; }
        bool operator<(const Iterator& other) const { return position_ < other.position_; }
        size_t position() const { return position_; }

    private:
        List* list_ = nullptr;
        size_t position_ = 0;
    };
    using iterator = Iterator<SparkParticleList, CSparkParticle>;
    using const_iterator = Iterator<const SparkParticleList, const CSparkParticle>;

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, count_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count_); }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    CSparkParticle& operator[](size_t i) { return slots_[slot(i)]; }
    const CSparkParticle& operator[](size_t i) const { return slots_[slot(i)]; }
    CSparkParticle& front() { return (*this)[0]; }
    CSparkParticle& back() { return (*this)[count_ - 1]; }

    // Calls visit for every particle in list order, over the buffer's one or two runs.
    template <typename Visit>
    void forEach(Visit visit) {
        const size_t first = slots_.size() - head_ < count_ ? slots_.size() - head_ : count_;
        CSparkParticle* p = slots_.data() + head_;
        for (size_t i = 0; i < first; ++i) {
            visit(p[i]);
        }
        p = slots_.data();
        for (size_t i = 0; i < count_ - first; ++i) {
            visit(p[i]);
        }
    }

    // Empties the list and gives its memory back.
    void clear();
    // Appends a copy behind the oldest particle.
    void push_back(const CSparkParticle& p);
    // Puts n blank (default-constructed) particles at the front.
    void insertBlanks(size_t n);
    // Removes count particles from position first on; the others keep their order.
    void erase(size_t first, size_t count);
    // Keeps the first n particles. A buffer left less than a quarter full is halved (as often
    // as it takes), so that the memory of a burst goes back once it has died out.
    void truncate(size_t n) {
        if (n < count_) {
            count_ = n;
            size_t half = slots_.size();
            while (half > kSmallestBuffer && count_ < half / 4) {
                half /= 2;
            }
            if (half != slots_.size()) {
                moveTo(half);
            }
        }
    }
    // The slots of the buffer, particles or room for them.
    size_t capacity() const { return slots_.size(); }
    // Removes every particle the predicate holds for; the others keep their order.
    template <typename Predicate>
    void removeIf(Predicate remove) {
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i) {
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
    size_t slot(size_t i) const {
        const size_t s = head_ + i;
        return s < slots_.size() ? s : s - slots_.size();
    }
    static constexpr size_t kSmallestBuffer = 64;
    // Moves the particles into a buffer of at least the given size, the first at its start.
    void grow(size_t atLeast);
    // Moves the particles into a buffer of that size (at least their number).
    void moveTo(size_t capacity);

    std::vector<CSparkParticle> slots_;  // every slot a particle; those outside the list unused
    size_t head_ = 0;                    // the slot of the first particle
    size_t count_ = 0;
};
