// Lookup in a cumulative weight table, shared by every emitter that picks a part by weight.
#pragma once

// The index i with c[i] < x <= c[i + 1] in a cumulative table c[0] = 0 <= ... <= c[n - 1];
// n - 2 above the last entry. Any input (NaN included) gives an index in 0 .. n - 2, 0 for a
// table of fewer than 2 entries, and the search always ends.
int findCumulativeIndex(float x, const float* c, int n);
