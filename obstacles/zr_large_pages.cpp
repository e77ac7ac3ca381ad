#include "obstacles/zr_large_pages.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void* zrAllocateLarge(size_t bytes) {
    if (bytes < kZRLargePageFrom) {
        return ::operator new(bytes, std::align_val_t(kZRSmallBlockAlignment));
    }
    // Whole large pages, so that the last one is not shared with other data.
    const size_t rounded = (bytes + kZRLargePageBytes - 1) / kZRLargePageBytes * kZRLargePageBytes;
    void* p = std::aligned_alloc(kZRLargePageBytes, rounded);
    if (!p) {
        throw std::bad_alloc();
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: a system without large pages keeps small ones.
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void zrFreeLarge(void* p, size_t bytes) {
    if (!p) {
        return;
    }
    if (bytes < kZRLargePageFrom) {
        ::operator delete(p, std::align_val_t(kZRSmallBlockAlignment));
        return;
    }
    std::free(p);
}
