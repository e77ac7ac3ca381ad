// The clock and the scope timer of the simulations' step profiles.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

// Seconds of the running thread's CPU time where the platform has one, so that a loaded
// machine does not lengthen the phases; a steady wall clock elsewhere.
inline double zrProfileSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) {
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
#endif
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds the time of its scope (or until stop) to a phase's seconds, one to its calls and the
// items counted to its item total, when one is given.
class CPhaseTimer {
public:
    CPhaseTimer(double& seconds, int64_t& calls, int64_t* items = nullptr)
        : seconds_(seconds), calls_(calls), items_(items), start_(zrProfileSeconds()) {}
    ~CPhaseTimer() { stop(); }
    CPhaseTimer(const CPhaseTimer&) = delete;
    CPhaseTimer& operator=(const CPhaseTimer&) = delete;

    void count(int64_t items) { counted_ += items; }
    void stop() {
        if (stopped_) {
            return;
        }
        stopped_ = true;
        calls_ += 1;
        seconds_ += zrProfileSeconds() - start_;
        if (items_ != nullptr) {
            *items_ += counted_;
        }
    }

private:
    double& seconds_;
    int64_t& calls_;
    int64_t* items_;
    double start_;
    int64_t counted_ = 0;
    bool stopped_ = false;
};
