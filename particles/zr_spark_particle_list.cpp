/*
 * Edits the ring buffer behind the particle list; growing and shrinking both go through moveTo,
 * which lays the particles out afresh with the first in slot 0.
 */
#include "particles/zr_spark_particle_list.h"

#include <algorithm>

void SparkParticleList::clear() {
    // Swapping with an empty vector gives the memory back, where vector::clear would keep the
    // capacity.
    std::vector<CSparkParticle>().swap(slots_);
    head_ = 0;
    count_ = 0;
}

void SparkParticleList::grow(size_t atLeast) {
    size_t capacity = slots_.size() < kSmallestBuffer ? kSmallestBuffer : slots_.size();
    while (capacity < atLeast) {
        capacity *= 2;
    }
    moveTo(capacity);
}

void SparkParticleList::moveTo(size_t capacity) {
    std::vector<CSparkParticle> moved(capacity < count_ ? count_ : capacity);
    for (size_t i = 0; i < count_; ++i) {
        moved[i] = (*this)[i];
    }
    slots_.swap(moved);
    head_ = 0;
}

void SparkParticleList::push_back(const CSparkParticle& p) {
    if (count_ == slots_.size()) {
        grow(count_ + 1);
    }
    // Counted first, because back() addresses position count_ - 1.
    ++count_;
    back() = p;
}

void SparkParticleList::insertBlanks(size_t n) {
    if (n == 0) {
        return;
    }
    if (count_ + n > slots_.size()) {
        grow(count_ + n);
    }
    // The head steps back n slots and wraps: from slot 2 of 64, 5 blanks start at slot 61.
    head_ = head_ >= n ? head_ - n : head_ + slots_.size() - n;
    count_ += n;
    // Slots outside the list may still hold old particles, so each new one is overwritten.
    const CSparkParticle blank;
    for (size_t i = 0; i < n; ++i) {
        (*this)[i] = blank;
    }
}

void SparkParticleList::erase(size_t first, size_t count) {
    if (first >= count_ || count == 0) {
        return;
    }
    count = std::min(count, count_ - first);
    if (first < count_ - first - count) {
        // Fewer in front: those move back by count and the front moves with them.
        for (size_t i = first; i-- > 0;) {
            (*this)[i + count] = (*this)[i];
        }
        head_ = slot(count);
    } else {
        for (size_t i = first + count; i < count_; ++i) {
            (*this)[i - count] = (*this)[i];
        }
    }
    count_ -= count;
}
