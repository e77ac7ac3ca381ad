// Lookup in a cumulative weight table, shared by every emitter that picks a part by weight.
#pragma once

// The index i with c[i] < x <= c[i + 1] in a cumulative table c[0] = 0 <= ... <= c[n - 1];
// n - 2 above the last entry. Any input (NaN included) gives an index in 0 .. n - 2, 0 for a
// table of fewer than 2 entries, and the search always ends.
int findCumulativeIndex(float x, const float* c, int n);

#include <vector>

// A guide over a cumulative table for draws in expected constant time: find returns exactly
// what findCumulativeIndex returns for the same table and input. The table is copied.
class CCumulativeGuide {
public:
    void build(const float* c, int n);
    int find(float x) const;
    const std::vector<float>& table() const { return c_; }
    bool empty() const { return c_.empty(); }

private:
    std::vector<float> c_;
    std::vector<int> start_;  // per bucket, the answer at its lower bound
    double low_ = 0.0, scale_ = 0.0;
};
