#include "framework/zr_cumulative.h"

#include <cmath>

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

void CCumulativeGuide::build(const float* c, int n) {
    c_.assign(c, c + (n > 0 && c ? n : 0));
    start_.clear();
    low_ = scale_ = 0.0;
    if (n < 3) {
        return;
    }
    const double lo = c_.front(), hi = c_.back();
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) {
        return;
    }
    const int buckets = n;
    low_ = lo;
    scale_ = static_cast<double>(buckets) / (hi - lo);
    start_.resize(static_cast<size_t>(buckets) + 1);
    for (int b = 0; b <= buckets; ++b) {
        const float v = static_cast<float>(lo + (hi - lo) * b / buckets);
        start_[static_cast<size_t>(b)] = findCumulativeIndex(v, c_.data(), n);
    }
}

int CCumulativeGuide::find(float x) const {
    const int n = static_cast<int>(c_.size());
    // Outside (first, last] (NaN included) the plain search gives its own answers.
    if (start_.empty() || !(x > c_.front()) || !(x <= c_.back())) {
        return findCumulativeIndex(x, c_.data(), n);
    }
    const double t = (static_cast<double>(x) - low_) * scale_;
    const int last = static_cast<int>(start_.size()) - 2;
    const int b = t < 0.0 ? 0 : (t >= static_cast<double>(last) ? last : static_cast<int>(t));
    // Inside, the answer is the one i with c[i] < x <= c[i + 1]. The bucket bounds it;
    // rounding may put it just outside them, and the plain search then finds it.
    int lo = start_[static_cast<size_t>(b)];
    int hi = start_[static_cast<size_t>(b) + 1];
    hi = hi < n - 2 ? hi : n - 2;
    if (lo <= hi && c_[static_cast<size_t>(lo)] < x && x <= c_[static_cast<size_t>(hi) + 1]) {
        while (lo < hi) {
            const int mid = lo + (hi - lo + 1) / 2;
            if (c_[static_cast<size_t>(mid)] < x) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    }
    return findCumulativeIndex(x, c_.data(), n);
}
