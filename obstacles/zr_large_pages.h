// ZRLargePageAllocator: an allocator for the collision engine's large lookup arrays (the
// triangle grid's tables, the triangles' crossing data). A query touches them at scattered
// places, so with small pages nearly every touch of a large mesh's tables is also a miss of
// the address translation cache; blocks from 512 KiB on are rounded up to whole 2 MiB pages,
// aligned to them and offered to the system for large pages (at most four times the room of
// the smallest such block). Smaller blocks come from operator new as usual. The contents and
// every result are the same either way: only the speed differs.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

// A large page, and the bytes from which a block is aligned for large pages and rounded up
// to whole ones.
constexpr size_t kZRLargePageBytes = size_t(1) << 21;
constexpr size_t kZRLargePageFrom = size_t(1) << 19;
// Alignment of the smaller blocks: a cache line, enough for every element type kept here.
constexpr size_t kZRSmallBlockAlignment = 64;

void* zrAllocateLarge(size_t bytes);
void zrFreeLarge(void* p, size_t bytes);

template <class T>
struct ZRLargePageAllocator {
    using value_type = T;
    ZRLargePageAllocator() noexcept = default;
    template <class U>
    ZRLargePageAllocator(const ZRLargePageAllocator<U>&) noexcept {}

    static_assert(alignof(T) <= kZRSmallBlockAlignment, "over-aligned element");
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(zrAllocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { zrFreeLarge(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const ZRLargePageAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const ZRLargePageAllocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using ZRLargeVector = std::vector<T, ZRLargePageAllocator<T>>;
