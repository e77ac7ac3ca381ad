// The clock of the step's profile: the running thread's CPU time where the platform has one,
// so that a loaded machine does not lengthen the phases; a steady wall clock elsewhere.
#pragma once

#include <chrono>
#include <ctime>

inline double fluidProfileSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) {
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
#endif
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
