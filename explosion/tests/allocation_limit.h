// Test support: operator new refuses blocks larger than a limit, as when memory runs out, so
// that the paths taken when a run's tables cannot be had can be shown.
#pragma once

#include <cstddef>

// 0 (the default) lifts the limit.
void setAllocationLimit(std::size_t bytes);

// Sets the limit for its lifetime.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes) { setAllocationLimit(bytes); }
    ~AllocationLimit() { setAllocationLimit(0); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};
