#include "explosion/tests/allocation_limit.h"

#include <cstdlib>
#include <new>

namespace {

std::size_t gLimit = 0;

void* allocate(std::size_t n) {
    if (gLimit != 0 && n > gLimit) {
        return nullptr;
    }
    return std::malloc(n != 0 ? n : 1);
}

void* allocateOrThrow(std::size_t n) {
    if (void* p = allocate(n)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void setAllocationLimit(std::size_t bytes) {
    gLimit = bytes;
}

// Every plain form of the replaceable allocation functions of the test program (and of the
// plug-ins it loads), so that each block is freed by the functions that made it; the aligned
// forms stay the library's.
void* operator new(std::size_t n) {
    return allocateOrThrow(n);
}
void* operator new[](std::size_t n) {
    return allocateOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
