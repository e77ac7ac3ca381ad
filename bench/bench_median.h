// Medians of a benchmark's repetitions, for reporters that print their own tables: every
// repetition adds its value, and the table reads the median of the repetitions so far, so
// that --benchmark_repetitions=N prints medians rather than the last repetition.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class RepetitionMedians {
public:
    // Adds one repetition's value under key and returns the median of every value of key.
    double add(const std::string& key, double value) {
        std::vector<double>& v = values_[key];
        v.push_back(value);
        return median(v);
    }

    static double median(std::vector<double> v) {
        if (v.empty()) {
            return 0.0;
        }
        std::sort(v.begin(), v.end());
        const size_t h = v.size() / 2;
        return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
    }

private:
    std::map<std::string, std::vector<double>> values_;
};
