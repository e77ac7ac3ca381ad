#include "particles/zr_spark_particle_list.h"

#include <algorithm>
#include <iterator>

namespace {

// Room left in front after a move: half the list more, so that the moves of a list that
// gains and loses particles at a steady rate cost a constant per new particle.
size_t roomFor(size_t inserted, size_t live) {
    return inserted + live / 2 + 64;
}

}  // namespace

void SparkParticleList::clear() {
    std::vector<CSparkParticle>().swap(slots_);
    head_ = 0;
}

void SparkParticleList::insertBlanks(size_t n) {
    if (n == 0) {
        return;
    }
    if (head_ >= n) {
        head_ -= n;
        std::fill(slots_.begin() + static_cast<std::ptrdiff_t>(head_),
                  slots_.begin() + static_cast<std::ptrdiff_t>(head_ + n), CSparkParticle());
        return;
    }
    const size_t live = size();
    const size_t room = roomFor(n, live);
    if (slots_.capacity() >= room + live) {
        // The buffer holds it: slide the list to the back of it.
        const size_t oldHead = head_;
        slots_.resize(room + live);
        std::move_backward(slots_.begin() + static_cast<std::ptrdiff_t>(oldHead),
                           slots_.begin() + static_cast<std::ptrdiff_t>(oldHead + live),
                           slots_.end());
        std::fill(slots_.begin() + static_cast<std::ptrdiff_t>(room - n),
                  slots_.begin() + static_cast<std::ptrdiff_t>(room), CSparkParticle());
    } else {
        std::vector<CSparkParticle> moved;
        moved.reserve(room + live);
        moved.resize(room);  // blanks, the new ones at its end
        moved.insert(moved.end(), std::make_move_iterator(begin()), std::make_move_iterator(end()));
        slots_.swap(moved);
    }
    head_ = room - n;
}

void SparkParticleList::erase(size_t first, size_t count) {
    const size_t live = size();
    if (first >= live || count == 0) {
        return;
    }
    count = std::min(count, live - first);
    const auto from = slots_.begin() + static_cast<std::ptrdiff_t>(head_ + first);
    if (first < live - first - count) {
        // Fewer in front: those move back and the room in front grows.
        std::move_backward(slots_.begin() + static_cast<std::ptrdiff_t>(head_), from,
                           from + static_cast<std::ptrdiff_t>(count));
        head_ += count;
    } else {
        std::move(from + static_cast<std::ptrdiff_t>(count), slots_.end(), from);
        slots_.resize(slots_.size() - count);
    }
}

void SparkParticleList::truncate(size_t n) {
    if (n < size()) {
        slots_.resize(head_ + n);
    }
}
