// The fluid's neighbour search against nanoflann's kd-tree radius search (when installed) on
// the same points: a lattice at the particle spacing, the lattice jittered by a tenth of a
// spacing, and the jittered lattice with its slots shuffled. Ours is timed with its grid
// build, nanoflann with its tree build; both find every neighbour of every point within the
// kernel radius (the particle itself included). Before timing, the pairs are compared: they
// must agree apart from pairs at exactly the kernel radius, which ours keeps and nanoflann
// drops (its test is strict). Ours runs in the points' own slot order (sorted:0) and with the
// slots reordered by grid cell first, as the frame step reorders them (sorted:1); the sort is
// timed with the search, and every repetition starts from the points' own order.
//
// Short mode: 46^3 (97 336) points. --search_full adds 100^3 (1 000 000) points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_median.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_slot_order.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"

#ifdef ZR_HAVE_NANOFLANN
#include <nanoflann.hpp>
#endif

namespace {

constexpr float kSpacing = 0.05f;

enum PointSet { LATTICE = 0, JITTERED = 1, SHUFFLED = 2 };

std::vector<CVector3> makePoints(int n, int kind) {
    std::vector<CVector3> pts;
    pts.reserve(static_cast<size_t>(n) * n * n);
    std::mt19937 random(4242u);
    std::uniform_real_distribution<float> jitter(-0.05f * kSpacing, 0.05f * kSpacing);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                CVector3 x(kSpacing * i, kSpacing * j, kSpacing * k);
                if (kind != LATTICE) {
                    x = x + CVector3(jitter(random), jitter(random), jitter(random));
                }
                pts.push_back(x);
            }
        }
    }
    if (kind == SHUFFLED) {
        for (size_t q = pts.size(); q > 1; --q) {
            std::swap(pts[q - 1], pts[random() % q]);
        }
    }
    return pts;
}

// The points as fluid pilots, searched the way a slave searches them (every slot).
struct OurSearch {
    CFluidParticleType type;
    CFluidParticleSet pilots;
    FluidSearchView view;

    explicit OurSearch(const std::vector<CVector3>& pts) {
        resetFluidSolverState();
        setSimulationConstants(kSpacing, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
        FluidTypeFrameRow row;
        row[COL_MASS] = 1.0f;
        type.rows.assign(1, row);
        for (const CVector3& x : pts) {
            pilots.addFluidParticle(&type, 1, 1000, x, CVector3(0, 0, 0), FLUID_STATE_FLUID, true,
                                    1);
        }
    }
    ~OurSearch() {
        pilots.reset(0);
        resetFluidSolverState();
    }
    // Grid (slots reordered by cell when sorted) and every point's list; the number of pairs
    // found.
    size_t run(bool sorted) {
        if (sorted) {
            reorderFluidSlots(pilots, noSlaves);
        } else {
            buildParticleGrid(pilots, kFluidGridCap);
        }
        buildSearchView(pilots, view);
        const FluidSolverState& s = fluidSolverState();
        size_t pairs = 0;
        pilots.lists.clear();
        for (int i = 0; i < pilots.slotCount(); ++i) {
            pairs += static_cast<size_t>(findNeighbours(
                pilots, i, view, s.kernelRadius, s.particleGrid.get(), pilots.slotCount(), 0.0f));
        }
        return pairs;
    }
    // The points back in their own slots (a particle's arrival is its point's index) and
    // without lists, as nanoflann takes them: the reordering then has no list to map.
    void restoreOrder() {
        std::sort(pilots.slots.begin(), pilots.slots.end(),
                  [](const auto& a, const auto& b) { return a->arrival < b->arrival; });
        pilots.lists.clear();
    }
    // The point of the particle in a slot.
    uint32_t pointOf(int slot) const { return static_cast<uint32_t>(pilots.at(slot)->arrival); }

    CFluidParticleSet noSlaves;
};

#ifdef ZR_HAVE_NANOFLANN
struct Cloud {
    const std::vector<CVector3>* pts;
    size_t kdtree_get_point_count() const { return pts->size(); }
    float kdtree_get_pt(size_t i, size_t d) const {
        const CVector3& p = (*pts)[i];
        return d == 0 ? p.x : d == 1 ? p.y : p.z;
    }
    template <class B>
    bool kdtree_get_bbox(B&) const {
        return false;
    }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud,
                                                 3, uint32_t>;

size_t nanoflannPairs(const std::vector<CVector3>& pts, float re2,
                      std::vector<std::vector<uint32_t>>* lists) {
    Cloud cloud{&pts};
    Tree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    std::vector<std::pair<uint32_t, float>> found;
    nanoflann::SearchParams params;
    params.sorted = false;
    size_t pairs = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const float q[3] = {pts[i].x, pts[i].y, pts[i].z};
        pairs += tree.radiusSearch(q, re2, found, params);
        if (lists) {
            std::vector<uint32_t>& l = (*lists)[i];
            for (const auto& f : found) {
                l.push_back(f.first);
            }
            std::sort(l.begin(), l.end());
        }
    }
    return pairs;
}
#endif

// Pairs of ours that nanoflann lacks or has extra, other than pairs at exactly re^2.
void comparePairs(benchmark::State& state, const std::vector<CVector3>& pts, bool sorted) {
#ifdef ZR_HAVE_NANOFLANN
    OurSearch ours(pts);
    ours.run(sorted);
    const float re = fluidSolverState().kernelRadius, re2 = re * re;
    std::vector<std::vector<uint32_t>> theirs(pts.size());
    nanoflannPairs(pts, re2, &theirs);
    size_t mismatches = 0, boundary = 0;
    for (int slot = 0; slot < ours.pilots.slotCount(); ++slot) {
        const size_t i = ours.pointOf(slot);
        std::vector<uint32_t> mine;
        for (int k = 0; k < ours.pilots.neighbourCount(slot); ++k) {
            mine.push_back(ours.pointOf(ours.pilots.neighbourAt(slot, k)));
        }
        std::sort(mine.begin(), mine.end());
        std::vector<uint32_t> diff;
        std::set_symmetric_difference(mine.begin(), mine.end(), theirs[i].begin(), theirs[i].end(),
                                      std::back_inserter(diff));
        for (uint32_t j : diff) {
            if (squaredDistance(pts[j], pts[i]) == re2) {
                ++boundary;
            } else {
                ++mismatches;
            }
        }
    }
    state.counters["pairs_at_re"] = static_cast<double>(boundary);
    state.counters["mismatches"] = static_cast<double>(mismatches);
    if (mismatches != 0) {
        state.SkipWithError("the searches disagree on pairs inside the radius");
    }
#else
    (void)state;
    (void)pts;
    (void)sorted;
#endif
}

void BM_OurSearch(benchmark::State& state) {
    const std::vector<CVector3> pts =
        makePoints(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const bool sorted = state.range(2) != 0;
    comparePairs(state, pts, sorted);
    OurSearch ours(pts);
    size_t pairs = 0;
    ours.restoreOrder();
    for (auto _ : state) {
        pairs = ours.run(sorted);
        if (sorted) {
            state.PauseTiming();
            ours.restoreOrder();
            state.ResumeTiming();
        }
    }
    state.counters["points"] = static_cast<double>(pts.size());
    state.counters["pairs"] = static_cast<double>(pairs);
}

#ifdef ZR_HAVE_NANOFLANN
void BM_NanoflannSearch(benchmark::State& state) {
    const std::vector<CVector3> pts =
        makePoints(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    resetFluidSolverState();
    setSimulationConstants(kSpacing, 1000, 1e-6, 0.2f, 1.0f, 0.98f, 2.0f);
    const float re = fluidSolverState().kernelRadius;
    size_t pairs = 0;
    for (auto _ : state) {
        pairs = nanoflannPairs(pts, re * re, nullptr);
    }
    state.counters["points"] = static_cast<double>(pts.size());
    state.counters["pairs"] = static_cast<double>(pairs);
    resetFluidSolverState();
}
#endif

void registerSize(int n) {
    for (int kind : {LATTICE, JITTERED, SHUFFLED}) {
        for (int sorted : {0, 1}) {
            benchmark::RegisterBenchmark("BM_OurSearch", BM_OurSearch)
                ->ArgNames({"n", "set", "sorted"})
                ->Args({n, kind, sorted})
                ->Unit(benchmark::kMillisecond);
        }
#ifdef ZR_HAVE_NANOFLANN
        benchmark::RegisterBenchmark("BM_NanoflannSearch", BM_NanoflannSearch)
            ->ArgNames({"n", "set"})
            ->Args({n, kind})
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

// Keeps every repetition's CPU time and prints, per point set, the medians of both sides and
// their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RepetitionMedians medians;
    std::map<std::string, double> seconds;
    std::map<std::string, double> pairs, mismatches, atRadius;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) {
                continue;
            }
            const std::string name = r.run_name.str();
            seconds[name] = medians.add(
                name, r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
            auto take = [&](const char* key, std::map<std::string, double>& into) {
                auto it = r.counters.find(key);
                if (it != r.counters.end()) {
                    into[name] = it->second.value;
                }
            };
            take("pairs", pairs);
            take("mismatches", mismatches);
            take("pairs_at_re", atRadius);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printTable() const {
        static const char* const kSets[] = {"lattice", "jittered", "shuffled"};
        std::printf("\n%9s %-9s %6s %10s %10s %14s %7s %11s %9s\n", "points", "set", "sorted",
                    "ours ms", "nanoflann", "pairs", "ratio", "mismatches", "at re");
        for (const auto& [name, ours] : seconds) {
            const std::string prefix = "BM_OurSearch/";
            if (name.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            const std::string args = name.substr(prefix.size());
            int n = 0, set = 0, sorted = 0;
            if (std::sscanf(args.c_str(), "n:%d/set:%d/sorted:%d", &n, &set, &sorted) != 3 ||
                set < 0 || set > 2) {
                continue;
            }
            // The reference side has no slot order of its own, so both of ours compare to its one
            // run.
            const auto other = seconds.find("BM_NanoflannSearch/n:" + std::to_string(n) +
                                            "/set:" + std::to_string(set));
            const auto count = pairs.find(name);
            std::printf("%9.0f %-9s %6d %10.1f", double(n) * n * n, kSets[set], sorted, ours * 1e3);
            if (other != seconds.end()) {
                const auto mis = mismatches.find(name);
                const auto re = atRadius.find(name);
                std::printf(" %10.1f %14.0f %7.2f %11.0f %9.0f", other->second * 1e3,
                            count != pairs.end() ? count->second : 0.0, ours / other->second,
                            mis != mismatches.end() ? mis->second : 0.0,
                            re != atRadius.end() ? re->second : 0.0);
            }
            std::printf("\n");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--search_full") == 0) {
            full = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    registerSize(46);
    if (full) {
        registerSize(100);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
