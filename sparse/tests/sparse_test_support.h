// Helpers shared by the sparse algebra tests: error expectations and dense references.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/zr_error.h"
#include "sparse/sparse_matrix.h"

// What a CZRError must carry. Either text may be null, which matches only an error whose own text
// is null.
struct ErrorTexts {
    int code;
    const char* message;  // null: absent
    const char* location;
};

// Runs f and checks that it raises CZRError with exactly these code and texts.
template <typename F>
::testing::AssertionResult raises(F&& f, const ErrorTexts& expected) {
    // An exception of another type is not caught here and passes on to the caller. Returning
    // normally counts as a failure.
    try {
        f();
    } catch (const CZRError& e) {
        // Two nulls match, and a null never matches a text. The first condition settles that, so
        // neither pointer is null once the strings are compared. Contents are compared because
        // equal literals may have different addresses.
        auto same = [](const char* a, const char* b) {
            return (a == nullptr) == (b == nullptr) && (a == nullptr || std::string(a) == b);
        };
        if (e.code() == expected.code && same(e.message(), expected.message) &&
            same(e.location(), expected.location))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "raised code " << e.code() << " message \""
               << (e.message() ? e.message() : "<absent>") << "\" location \""
               << (e.location() ? e.location() : "<absent>") << "\"";
    }
    return ::testing::AssertionFailure() << "nothing raised";
}

// Row-major dense matrix with the sum of duplicate triplets.
struct Dense {
    int rows = 0;
    int cols = 0;
    std::vector<double> a;
    // There is no bounds check: a must already hold rows * cols elements. In a 3 x 4 matrix, (2,
    // 1) is a[2 * 4 + 1] = a[9].
    double& at(int i, int j) { return a[static_cast<size_t>(i) * cols + j]; }
    double at(int i, int j) const { return a[static_cast<size_t>(i) * cols + j]; }
};

// Entry p is (r[p], c[p], v[p]), and add keeps the three vectors equally long. It does not touch
// rows or cols, so whoever fills the object sets those. Order and duplicates are kept.
struct Triplets {
    int rows = 0;
    int cols = 0;
    std::vector<int> r;
    std::vector<int> c;
    std::vector<float> v;
    void add(int i, int j, float value) {
        r.push_back(i);
        c.push_back(j);
        v.push_back(value);
    }
    Coord_Mat_float coord() const {
        return Coord_Mat_float(rows, cols, static_cast<int>(v.size()), v.data(), r.data(), c.data(),
                               0);
    }
    Dense dense() const {
        Dense d{rows, cols, std::vector<double>(static_cast<size_t>(rows) * cols, 0.0)};
        for (size_t p = 0; p < v.size(); ++p)
            d.at(r[p], c[p]) += v[p];
        return d;
    }
};

// Solves d x = b by Gaussian elimination with partial pivoting, in double.
inline std::vector<double> denseSolve(Dense d, std::vector<double> b) {
    // Both arguments are copies, so elimination may overwrite them. d must be square and
    // nonsingular, since the code divides by each pivot as it finds it.
    const int n = d.rows;
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(d.at(i, k)) > std::abs(d.at(pivot, k)))
                pivot = i;
        for (int j = 0; j < n; ++j)
            std::swap(d.at(k, j), d.at(pivot, j));
        std::swap(b[k], b[pivot]);
        for (int i = k + 1; i < n; ++i) {
            const double f = d.at(i, k) / d.at(k, k);
            for (int j = k; j < n; ++j)
                d.at(i, j) -= f * d.at(k, j);
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    // Back substitution runs from the last row up, so each x[j] with j > i is already known.
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j)
            s -= d.at(i, j) * x[j];
        x[i] = s / d.at(i, i);
    }
    return x;
}

// 7-point Laplacian on a k x k x k grid (negated, so positive definite), as triplets.
inline Triplets poisson3d(int k) {
    Triplets t;
    const int n = k * k * k;
    t.rows = t.cols = n;
    auto id = [k](int x, int y, int z) { return (z * k + y) * k + x; };
    for (int z = 0; z < k; ++z)
        for (int y = 0; y < k; ++y)
            for (int x = 0; x < k; ++x) {
                const int i = id(x, y, z);
                // The diagonal goes in first, so columns do not ascend: for k = 3, centre row 13
                // lists 13, 12, 14, 10, 16, 4, 22. At the grid's edge a missing neighbour is left
                // out while the diagonal stays 6.
                t.add(i, i, 6.0f);
                if (x > 0)
                    t.add(i, id(x - 1, y, z), -1.0f);
                if (x + 1 < k)
                    t.add(i, id(x + 1, y, z), -1.0f);
                if (y > 0)
                    t.add(i, id(x, y - 1, z), -1.0f);
                if (y + 1 < k)
                    t.add(i, id(x, y + 1, z), -1.0f);
                if (z > 0)
                    t.add(i, id(x, y, z - 1), -1.0f);
                if (z + 1 < k)
                    t.add(i, id(x, y, z + 1), -1.0f);
            }
    return t;
}
