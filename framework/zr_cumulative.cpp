#include "framework/zr_cumulative.h"

int findCumulativeIndex(float x, const float* c, int n) {
    if (n < 2 || c == nullptr) {
        return 0;
    }
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (x > c[mid]) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (x > c[lo]) {
        return lo;
    }
    // Only an x at or below the first entry (or NaN) gets here; keep it a valid part.
    return hi < n - 1 ? hi : n - 2;
}
