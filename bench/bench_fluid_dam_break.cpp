// The fluid's energy against its obstacles, frame by frame, in two scenes of a closed tank of
// box obstacles (friction 0, bounce 0, written by the obstacle editor) and both obstacle modes
// (collision tests, what the dialog chooses; wall boxes, reached through a loaded settings
// record):
//  - column: a column 1 wide and 2 high (n^2 = 2) against the end wall of a tank 4 x 3 x 0.4,
//    2 s; its surge front (the 99.5th percentile of x plus half a spacing, from the wall)
//    against Martin & Moyce (1952) for T = t sqrt(2 g / a) in [1, 3.1];
//  - tank: a block of water at rest filling the bottom 0.8 of a tank 1 x 1.2 x 0.6, 5 s.
// Per frame: the mean energy per unit mass E = |v|^2 / 2 + g y (y above the floor) of the
// particles, and its change in each phase of the step (the step's energy ledger): explicit
// step (gravity, viscosity), pressure correction, collision response, potential part, the
// slaves' move, particles removed and emitted; the largest speed and the fastest 0.1 %, the
// particles at the speed cap, those lost, and the front or the free surface; the mean heights
// of the pilots and of the slaves (above the floor the fluid stands on); the pressure
// solves' most rows, the sub-steps, the solver's iterations and its largest residual. Each run
// ends with its figures against the goals of a water-like run, each passed or failed.
//
// Short mode by default (what CI runs): the column at spacing 0.1 and inverse Courant 5 in
// both modes, 8 frames. --dam_full runs every combination: both scenes, both modes, spacings
// 0.1 and 0.05, inverse Courant 5 and 20.
// --dam_scene=column|tank, --dam_mode=0|1 (wall boxes | collisions), --dam_spacing=S and
// --dam_inverse=C choose the runs (a spacing or inverse Courant number given replaces the
// table's list), for parallel jobs; --dam_frames=N sets the frames of every run (defaults 50
// and 125); --dam_every=N prints every N-th frame (default 1); --dam_substeps=F prints the
// phases of each sub-step of frame F (its length in the t column); --dam_write=DIR writes every
// frame file there as <scene>_<mode>_<spacing>_<inverse>.<frame>.zrp, the numbers' points
// written as "p"; --dam_order=N reorders the slots by grid cell every N frames (0 never; by
// default the solver's interval); --dam_geometry=L,H,D,bw,bh runs the chosen scene's goals in
// another tank of the same kind: inner tank length, height and depth, and the block's width
// (along x, from the end wall) and height, the block filling the tank's depth (a tank at rest
// filled to its walls has bw = L), e.g. --dam_scene=tank --dam_geometry=1.5,1,0.4,1.5,0.6;
// the column's front is held to Martin & Moyce's n^2 = 2, so its block wants bh = 2 bw.
// --dam_column=a,L[,H,D] runs another column of the kind, a shorter form for the column: width a
// (height 2 a) in a tank of length L, height H and depth D (by default the column's 3 and 0.4);
// --dam_geometry, when given, takes precedence.
// Google Benchmark's own flags (as the test runner passes them) are accepted and ignored.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fluid/fluid_energy_ledger.h"
#include "fluid/fluid_properties.h"
#include "fluid/tests/box_tank_scene.h"

namespace {

constexpr double kG = dambreak::kGravity;

// Martin & Moyce (1952), collapse of a column with n^2 = 2: the surge front Z = x / a at the
// dimensionless time T = t sqrt(2 g / a), a the column's width.
struct FrontPoint {
    double T, Z;
};
constexpr FrontPoint kMartinMoyce[] = {{0.41, 1.11}, {0.84, 1.22}, {1.19, 1.44}, {1.43, 1.67},
                                       {1.63, 1.89}, {1.83, 2.11}, {1.98, 2.33}, {2.20, 2.56},
                                       {2.32, 2.78}, {2.51, 3.00}, {2.65, 3.22}, {2.83, 3.44},
                                       {2.98, 3.67}, {3.11, 3.89}};
constexpr double kFrontFirstT = 1.0, kFrontLastT = 3.1;

enum SceneKind { SCENE_COLUMN = 0, SCENE_TANK };

struct Options {
    std::string writeDir;  // "" writes no frame files
    int slotOrderInterval = -1;
    int every = 1;
    int frames = 0;            // the scene's own when 0
    int substepFrame = 0;      // the frame whose sub-steps are printed one by one (0 none)
    bool ownGeometry = false;  // --dam_geometry replaces both scenes' tanks
    float geometry[5] = {};    // L, H, D, bw, bh
    // The column and its tank (--dam_column); 0 keeps the scene's own.
    float columnWidth = 0.0f, tankLength = 0.0f, tankHeight = 0.0f, tankDepth = 0.0f;
};
Options g_options;

const char* modeName(int mode) {
    return mode == WALL_BOX_PARTICLES ? "wall boxes" : "collisions";
}
const char* modeWord(int mode) {
    return mode == WALL_BOX_PARTICLES ? "wallboxes" : "collisions";
}
const char* sceneName(int scene) {
    return scene == SCENE_TANK ? "tank" : "column";
}

// A number for a file name: the frame-file naming ends the base name at its first point.
std::string fileNumber(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', 'p');
    return s;
}

double percentile(std::vector<double>& v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    const size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// What one frame holds, over every fluid particle (pilots and slaves, as the frame file).
struct FrameStats {
    dambreak::FrameEnergy energy;  // means per particle
    double fastest = 0.0;          // the speed only 0.1 % of the particles exceed
    double meanSpeed = 0.0;
    int atCap = 0;                        // particles at their type's largest speed
    double frontX = 0.0;                  // 99.5th percentile of x
    double surfaceY = 0.0;                // 95th percentile of the pilots' y
    double pilotsY = 0.0, slavesY = 0.0;  // the mean heights of the pilots and of the slaves
};

FrameStats frameStats(const CLiquaraOperator& op, const boxtank::TankGeometry& g) {
    FrameStats st;
    st.energy = dambreak::energyOfSets(op, g.energyGeometry());
    std::vector<double> speeds, xs, ys;
    double speedSum = 0.0, heights[2] = {0.0, 0.0};
    int counts[2] = {0, 0};
    for (const CFluidParticleSet* set : {&op.pilots, &op.slaves}) {
        for (int i = set->wallCount; i < set->slotCount(); ++i) {
            const CFluidParticle* p = set->at(i);
            if (!p) {
                continue;
            }
            const double v = p->velocity.length();
            speeds.push_back(v);
            speedSum += v;
            xs.push_back(p->position.x);
            heights[set == &op.slaves] += p->position.y;
            ++counts[set == &op.slaves];
            if (set == &op.pilots) {
                ys.push_back(p->position.y);
            }
            st.atCap += v >= 0.999 * particleMaxSpeed(*p) ? 1 : 0;
        }
    }
    st.meanSpeed = speeds.empty() ? 0.0 : speedSum / static_cast<double>(speeds.size());
    st.fastest = percentile(speeds, 0.999);
    st.frontX = percentile(xs, 0.995);
    st.surfaceY = percentile(ys, 0.95);
    st.pilotsY = counts[0] > 0 ? heights[0] / counts[0] : 0.0;
    st.slavesY = counts[1] > 0 ? heights[1] / counts[1] : 0.0;
    return st;
}

// One goal of a run, as printed and tallied.
struct Goal {
    std::string text;
    bool pass = false;
};

struct RunResult {
    std::string name;
    std::string row;          // scene, mode, spacing and inverse Courant number, short
    FluidEnergyRow phases{};  // the phases' changes of the mean E, summed over the frames
    std::string figures;      // the goals' figures in a line
    std::vector<Goal> goals;
    double seconds = 0.0;
    bool pass() const {
        return std::all_of(goals.begin(), goals.end(), [](const Goal& g) { return g.pass; });
    }
};

Goal goal(bool pass, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
Goal goal(bool pass, const char* fmt, ...) {
    char buf[320];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return Goal{buf, pass};
}

boxtank::TankGeometry sceneGeometry(int scene, int mode, float spacing) {
    boxtank::TankGeometry g;
    g.spacing = spacing;
    g.wallBoxMode = mode;
    if (g_options.ownGeometry) {
        g.length = g_options.geometry[0];
        g.height = g_options.geometry[1];
        g.depth = g_options.geometry[2];
        g.blockWidth = g_options.geometry[3];
        g.blockHeight = g_options.geometry[4];
    } else if (scene == SCENE_TANK) {
        g.length = 1.0f;
        g.height = 1.2f;
        g.depth = 0.6f;
        g.blockWidth = 1.0f;
        g.blockHeight = 0.8f;
    } else {
        g.length = 4.0f;
        g.height = 3.0f;
        g.depth = 0.4f;
        g.blockWidth = 1.0f;
        g.blockHeight = 2.0f;
        if (g_options.columnWidth > 0.0f) {
            g.blockWidth = g_options.columnWidth;
            g.blockHeight = 2.0f * g_options.columnWidth;
            g.length = g_options.tankLength;
        }
        if (g_options.tankHeight > 0.0f) {
            g.height = g_options.tankHeight;
        }
        if (g_options.tankDepth > 0.0f) {
            g.depth = g_options.tankDepth;
        }
    }
    return g;
}

RunResult runScene(int scene, int mode, float spacing, float inverseCourant) {
    const boxtank::TankGeometry g = sceneGeometry(scene, mode, spacing);
    boxtank::TankSettings s;
    s.inverseCourant = inverseCourant;
    s.frames = g_options.frames > 0 ? g_options.frames : (scene == SCENE_TANK ? 125 : 50);
    const int frames = s.frames;
    const double l0 = spacing, w = g.wallOffset();
    // The column as built, a whole number of spacings wide and high: a spacing that does not
    // divide the asked width builds a narrower (or lower) column, and the front is that
    // column's.
    const double columnWidth = g.nx() * l0, columnHeight = g.ny() * l0;
    const double fps = 25.0;

    RunResult result;
    char name[96];
    std::snprintf(name, sizeof name, "%s, %s, spacing %g, inverse Courant %g", sceneName(scene),
                  modeName(mode), spacing, inverseCourant);
    result.name = name;
    if (g_options.ownGeometry) {
        std::snprintf(name, sizeof name, ", tank %g x %g x %g, block %g x %g", g.length, g.height,
                      g.depth, g.blockWidth, g.blockHeight);
        result.name += name;
    } else if (scene == SCENE_COLUMN && g_options.columnWidth > 0.0f) {
        std::snprintf(name, sizeof name, ", column %g x %g in a tank %g x %g x %g", g.blockWidth,
                      g.blockHeight, g.length, g.height, g.depth);
        result.name += name;
    }
    std::snprintf(name, sizeof name, "%-6s %-10s %4g %3g", sceneName(scene), modeName(mode),
                  spacing, inverseCourant);
    result.row = name;
    resetFluidSolverState();
    resetObstacleSubsteps();
    resetFluidStepProfile();
    const auto start = std::chrono::steady_clock::now();

    std::vector<FrameStats> stats;
    FluidEnergyLedger ledger;
    ledger.gravity = CVector3(0.0f, -dambreak::kGravity, 0.0f);
    FluidEnergyRow runMeans{};
    double e0 = 0.0;
    int n0 = 0;
    bool built = true;
    {
        zrhost::Session session;
        CLiquaraOperator op;
        const std::string file = std::string(sceneName(scene)) + "_" + modeWord(mode) + "_" +
                                 fileNumber(spacing) + "_" + fileNumber(inverseCourant);
        const std::string base =
            ((g_options.writeDir.empty() ? std::filesystem::temp_directory_path()
                                         : std::filesystem::path(g_options.writeDir)) /
             file)
                .string();
        boxtank::TankScene tank(session, op, g, s, ZR_PROBE_LIBRARY, ZR_FLUID_CURVE_DEFINITIONS,
                                ZR_COMMON_LIBRARY, ZR_COMMON_DEFINITIONS, base);
        built = tank.ok();
        fluidSolverState().energyLedger = &ledger;
        std::printf("\n%s: %d pilots (%d x %d x %d)%s\n", result.name.c_str(), g.pilots(), g.nx(),
                    g.ny(), g.nz(),
                    built ? "" : " -- the obstacle editor did not write the records asked");
        std::printf(
            "%5s %6s %8s | %9s %9s %9s %9s %9s %8s %8s | %7s %7s %5s %5s %7s %7s %7s | %5s "
            "%4s %6s %8s\n",
            "frame", "t", "E", "explicit", "correct", "collide", "potential", "slaves", "removed",
            "emitted", "vmax", "v99.9", "@cap", "lost", scene == SCENE_TANK ? "surface" : "front",
            "ypilot", "yslave", "rows", "subs", "iters", "residual");
        for (int f = 1; f <= frames && built; ++f) {
            if (g_options.slotOrderInterval >= 0) {
                fluidSolverState().slotOrderInterval = g_options.slotOrderInterval;
            }
            tank.runFrame(f, !g_options.writeDir.empty());
            const FrameStats st = frameStats(op, g);
            if (f == 1) {
                n0 = static_cast<int>(ledger.runStartParticles);
                e0 = n0 > 0 ? ledger.runStartEnergy / n0 : 0.0;
            }
            stats.push_back(st);
            const double n = std::max(1, st.energy.particles);
            for (int k = 0; k < kFluidEnergyPhaseCount; ++k) {
                runMeans[k] += ledger.frame[k] / n;
            }
            const int lost = n0 - st.energy.particles + st.energy.outside;
            const double shown = scene == SCENE_TANK ? st.surfaceY + 0.5 * l0 - w
                                                     : (st.frontX + 0.5 * l0 - w) / columnWidth;
            if (f == g_options.substepFrame) {
                const std::vector<float>& steps = fluidStepProfile().lastFrameSteps;
                for (size_t k = 0; k < ledger.frameSubsteps.size(); ++k) {
                    const FluidEnergyRow& r = ledger.frameSubsteps[k];
                    std::printf(
                        "%5s %6.4f %8s | %+9.4f %+9.4f %+9.4f %+9.4f %+9.4f %+8.4f %+8.4f |"
                        " sub-step %zu\n",
                        "", k < steps.size() ? steps[k] : 0.0f, "", r[ENERGY_EXPLICIT] / n,
                        r[ENERGY_CORRECTION] / n, r[ENERGY_COLLISION] / n, r[ENERGY_POTENTIAL] / n,
                        r[ENERGY_SLAVES] / n, r[ENERGY_REMOVED] / n, r[ENERGY_EMITTED] / n, k + 1);
                }
            }
            if (f == 1 || f % g_options.every == 0 || f == frames) {
                std::printf(
                    "%5d %6.2f %8.4f | %+9.4f %+9.4f %+9.4f %+9.4f %+9.4f %+8.4f %+8.4f | %7.3f "
                    "%7.3f %5d %5d %7.3f %7.4f %7.4f | %5d %4zu %6lld %8.2g\n",
                    f, f / fps, st.energy.total(), ledger.frame[ENERGY_EXPLICIT] / n,
                    ledger.frame[ENERGY_CORRECTION] / n, ledger.frame[ENERGY_COLLISION] / n,
                    ledger.frame[ENERGY_POTENTIAL] / n, ledger.frame[ENERGY_SLAVES] / n,
                    ledger.frame[ENERGY_REMOVED] / n, ledger.frame[ENERGY_EMITTED] / n,
                    st.energy.largestSpeed, st.fastest, st.atCap, lost, shown, st.pilotsY - w,
                    st.slavesY - w, fluidStepProfile().lastFrameRows,
                    fluidStepProfile().lastFrameSteps.size(),
                    static_cast<long long>(fluidStepProfile().lastFrameIterations),
                    fluidStepProfile().lastFrameResidual);
            }
        }
        fluidSolverState().energyLedger = nullptr;
        op.pilots.reset(0);
        op.slaves.reset(0);
    }
    resetFluidSolverState();
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!built || stats.empty()) {
        result.goals.push_back(goal(false, "scene not built"));
        return result;
    }
    std::printf(
        "%5s %6s %8s | %+9.4f %+9.4f %+9.4f %+9.4f %+9.4f %+8.4f %+8.4f | per unit mass, "
        "summed over the frames\n",
        "run", "", "", runMeans[ENERGY_EXPLICIT], runMeans[ENERGY_CORRECTION],
        runMeans[ENERGY_COLLISION], runMeans[ENERGY_POTENTIAL], runMeans[ENERGY_SLAVES],
        runMeans[ENERGY_REMOVED], runMeans[ENERGY_EMITTED]);
    result.phases = runMeans;

    // E's largest rise above its running minimum, the start included.
    double minSoFar = e0, rise = 0.0, largest = 0.0, fastest = 0.0;
    int riseFrame = 0, worstCap = 0, firstCap = 0, worstOutside = 0;
    for (size_t i = 0; i < stats.size(); ++i) {
        const double e = stats[i].energy.total();
        minSoFar = std::min(minSoFar, e);
        if (e - minSoFar > rise) {
            rise = e - minSoFar;
            riseFrame = static_cast<int>(i) + 1;
        }
        largest = std::max(largest, stats[i].energy.largestSpeed);
        fastest = std::max(fastest, stats[i].fastest);
        worstCap = std::max(worstCap, stats[i].atCap);
        if (firstCap == 0 && stats[i].atCap > 0) {
            firstCap = static_cast<int>(i) + 1;
        }
        worstOutside = std::max(worstOutside, stats[i].energy.outside);
    }
    const int removed = n0 - stats.back().energy.particles;
    const Goal lost = goal(removed == 0 && worstOutside == 0,
                           "lost: %d of %d removed, at most %d outside the tank (goal: none)",
                           removed, n0, worstOutside);

    if (scene == SCENE_TANK) {
        const double h = g.blockHeight, scale = std::sqrt(kG * h);
        result.goals.push_back(goal(rise <= 0.02 * e0,
                                    "E rise above its running minimum: %.4f = %.2f %% of E(0) "
                                    "%.4f, at frame %d (goal: at most 2 %%)",
                                    rise, e0 > 0 ? 100.0 * rise / e0 : 0.0, e0, riseFrame));
        result.goals.push_back(goal(largest < 0.5 * scale,
                                    "largest speed %.3f m/s = %.3f sqrt(g h) (goal: below 0.5)",
                                    largest, largest / scale));
        double lastSecond = 0.0;
        int counted = 0;
        for (size_t i = stats.size() > 25 ? stats.size() - 25 : 0; i < stats.size(); ++i) {
            lastSecond += stats[i].meanSpeed;
            ++counted;
        }
        lastSecond /= std::max(1, counted);
        result.goals.push_back(goal(lastSecond < 0.03 * scale,
                                    "mean speed over the last second %.4f m/s = %.4f sqrt(g h) "
                                    "(goal: below 0.03)",
                                    lastSecond, lastSecond / scale));
        // The free surface: the pilots' 95th percentile of y plus half a spacing, above the
        // floor the fluid stands on, at the end against the same measure of the block as
        // filled (its top while the column is under 20 layers deep).
        const double startSurface = g.filledSurface();
        const double endSurface = stats.back().surfaceY + 0.5 * l0 - w;
        const double allowed = std::max(0.05 * startSurface, 0.5 * l0);
        result.goals.push_back(goal(std::fabs(endSurface - startSurface) <= allowed,
                                    "free surface %.3f at the end, %.3f at the start: %+.1f %% "
                                    "(goal: within %.3f)",
                                    endSurface, startSurface,
                                    100.0 * (endSurface / startSurface - 1.0), allowed));
        result.goals.push_back(lost);
        char fig[160];
        std::snprintf(fig, sizeof fig,
                      "rise %.1f%%, vmax %.2f, mean %.4f, surface %+.1f%%, lost %d",
                      e0 > 0 ? 100.0 * rise / e0 : 0.0, largest / scale, lastSecond / scale,
                      100.0 * (endSurface / startSurface - 1.0), removed + worstOutside);
        result.figures = fig;
        return result;
    }

    // The column: the front at Martin & Moyce's times, linearly between the frames (the front
    // of time 0 is the column's width).
    const double a = columnWidth, timeScale = std::sqrt(2.0 * kG / a);
    std::vector<double> zs{1.0}, ts{0.0};
    for (size_t i = 0; i < stats.size(); ++i) {
        ts.push_back(static_cast<double>(i + 1) / fps);
        zs.push_back((stats[i].frontX + 0.5 * l0 - w) / a);
    }
    double worstFront = 0.0;
    int compared = 0;
    std::string line = "front against Martin & Moyce, T:Z(err %):";
    for (const FrontPoint& m : kMartinMoyce) {
        const double t = m.T / timeScale;
        if (m.T < kFrontFirstT || m.T > kFrontLastT || t > ts.back()) {
            continue;
        }
        const size_t k =
            static_cast<size_t>(std::upper_bound(ts.begin(), ts.end(), t) - ts.begin());
        const size_t j = std::min(k, ts.size() - 1);
        const double u = j > 0 ? (t - ts[j - 1]) / (ts[j] - ts[j - 1]) : 0.0;
        const double z = j > 0 ? zs[j - 1] + u * (zs[j] - zs[j - 1]) : zs[0];
        const double err = z / m.Z - 1.0;
        worstFront = std::max(worstFront, std::fabs(err));
        ++compared;
        char buf[48];
        std::snprintf(buf, sizeof buf, " %.2f:%.2f(%+.1f)", m.T, z, 100.0 * err);
        line += buf;
    }
    std::printf("%s\n", line.c_str());
    result.goals.push_back(goal(compared > 0 && worstFront <= 0.15,
                                "front: largest error %.1f %% over %d of Martin & Moyce's times "
                                "in [1, 3.1] (goal: within 15 %%)",
                                100.0 * worstFront, compared));
    result.goals.push_back(goal(rise <= 0.05 * e0,
                                "E rise above its running minimum: %.4f = %.2f %% of E(0) "
                                "%.4f, at frame %d (goal: at most 5 %%)",
                                rise, e0 > 0 ? 100.0 * rise / e0 : 0.0, e0, riseFrame));
    const double bound = 2.0 * std::sqrt(2.0 * kG * columnHeight);
    result.goals.push_back(goal(fastest < bound,
                                "fastest 0.1 %%: %.3f m/s at most (goal: below 2 sqrt(2 g H) = "
                                "%.3f)",
                                fastest, bound));
    result.goals.push_back(goal(worstCap == 0,
                                "at the speed cap: at most %d particles, first at frame %d "
                                "(goal: none)",
                                worstCap, firstCap));
    result.goals.push_back(lost);
    char fig[160];
    char front[32] = "none";  // the run ended before Martin & Moyce's first time
    if (compared > 0) {
        std::snprintf(front, sizeof front, "%.1f%%", 100.0 * worstFront);
    }
    std::snprintf(fig, sizeof fig, "front %s, rise %.1f%%, v99.9 %.2f, cap %d, lost %d", front,
                  e0 > 0 ? 100.0 * rise / e0 : 0.0, fastest, worstCap, removed + worstOutside);
    result.figures = fig;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    int onlyScene = -1, onlyMode = -1;
    float onlySpacing = 0.0f, onlyInverse = 0.0f;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--dam_full") == 0) {
            full = true;
        } else if (std::strncmp(arg, "--dam_every=", 12) == 0) {
            g_options.every = std::max(1, std::atoi(arg + 12));
        } else if (std::strncmp(arg, "--dam_frames=", 13) == 0) {
            g_options.frames = std::max(2, std::atoi(arg + 13));
        } else if (std::strncmp(arg, "--dam_substeps=", 15) == 0) {
            g_options.substepFrame = std::max(0, std::atoi(arg + 15));
        } else if (std::strncmp(arg, "--dam_write=", 12) == 0) {
            g_options.writeDir = arg + 12;
        } else if (std::strncmp(arg, "--dam_order=", 12) == 0) {
            g_options.slotOrderInterval = std::max(0, std::atoi(arg + 12));
        } else if (std::strncmp(arg, "--dam_geometry=", 15) == 0) {
            float* v = g_options.geometry;
            char tail = 0;
            if (std::sscanf(arg + 15, "%f,%f,%f,%f,%f%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &tail) != 5 ||
                !std::all_of(v, v + 5, [](float x) { return x > 0.0f && x < 100.0f; }) ||
                v[3] > v[0] || v[4] > v[1]) {
                std::fprintf(stderr,
                             "--dam_geometry wants L,H,D,bw,bh, the block inside the tank\n");
                return 1;
            }
            g_options.ownGeometry = true;
        } else if (std::strncmp(arg, "--dam_column=", 13) == 0) {
            Options& o = g_options;
            const int read = std::sscanf(arg + 13, "%f,%f,%f,%f", &o.columnWidth, &o.tankLength,
                                         &o.tankHeight, &o.tankDepth);
            // The column must fit its tank: 2 a high, and a plus a spacing's room to run.
            if (read < 2 || !(o.columnWidth > 0.0f) || !(o.tankLength > o.columnWidth) ||
                (read >= 3 && !(o.tankHeight > 2.0f * o.columnWidth)) ||
                (read >= 4 && !(o.tankDepth > 0.0f))) {
                std::fprintf(stderr, "--dam_column=a,L[,H,D] wants 0 < a < L, H > 2 a, D > 0\n");
                return 1;
            }
            if (read < 3) {
                o.tankHeight = 0.0f;
            }
            if (read < 4) {
                o.tankDepth = 0.0f;
            }
        } else if (std::strncmp(arg, "--dam_scene=", 12) == 0) {
            onlyScene = std::strcmp(arg + 12, "tank") == 0     ? SCENE_TANK
                        : std::strcmp(arg + 12, "column") == 0 ? SCENE_COLUMN
                                                               : -2;
            if (onlyScene == -2) {
                std::fprintf(stderr, "unknown scene %s\n", arg + 12);
                return 1;
            }
        } else if (std::strncmp(arg, "--dam_mode=", 11) == 0) {
            onlyMode = std::atoi(arg + 11);
        } else if (std::strncmp(arg, "--dam_spacing=", 14) == 0) {
            onlySpacing = static_cast<float>(std::atof(arg + 14));
        } else if (std::strncmp(arg, "--dam_inverse=", 14) == 0) {
            onlyInverse = static_cast<float>(std::atof(arg + 14));
        } else if (std::strncmp(arg, "--benchmark_", 12) != 0) {
            std::fprintf(stderr, "unknown argument %s\n", arg);
            return 1;
        }
    }
    // The step's progress lines are not part of the table.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        return 1;
    }
    const bool any =
        full || onlyScene >= 0 || onlyMode >= 0 || onlySpacing > 0.0f || onlyInverse > 0.0f;
    if (!any && g_options.frames == 0) {
        g_options.frames = 8;  // the short mode: the collapse's first third of a second
    }
    std::vector<int> scenes =
        any ? std::vector<int>{SCENE_COLUMN, SCENE_TANK} : std::vector<int>{SCENE_COLUMN};
    std::vector<float> spacings = any ? std::vector<float>{0.1f, 0.05f} : std::vector<float>{0.1f};
    std::vector<float> inverses = any ? std::vector<float>{5.0f, 20.0f} : std::vector<float>{5.0f};
    if (onlySpacing > 0.0f) {
        spacings = {onlySpacing};
    }
    if (onlyInverse > 0.0f) {
        inverses = {onlyInverse};
    }
    std::vector<RunResult> results;
    for (int scene : scenes) {
        for (int mode : {WALL_BOX_COLLISIONS, WALL_BOX_PARTICLES}) {
            for (float l0 : spacings) {
                for (float inv : inverses) {
                    if ((onlyScene >= 0 && scene != onlyScene) ||
                        (onlyMode >= 0 && mode != onlyMode)) {
                        continue;
                    }
                    RunResult r = runScene(scene, mode, l0, inv);
                    for (const Goal& gl : r.goals) {
                        std::printf("  %s %s\n", gl.pass ? "pass" : "FAIL", gl.text.c_str());
                    }
                    std::printf("  %.1f s\n", r.seconds);
                    std::fflush(stdout);
                    results.push_back(std::move(r));
                }
            }
        }
    }
    // The runs side by side: the phases' changes of the mean E over the run, the goals'
    // figures (tank: speeds in sqrt(g h); lost: removed and outside) and the goals passed.
    std::printf("\n%-26s %9s %9s %9s %9s %9s %8s %7s  %s\n", "run", "explicit", "correct",
                "collide", "potential", "slaves", "removed", "seconds", "figures, goals passed");
    for (const RunResult& r : results) {
        const long passed =
            std::count_if(r.goals.begin(), r.goals.end(), [](const Goal& gl) { return gl.pass; });
        std::printf("%-26s %+9.3f %+9.3f %+9.3f %+9.3f %+9.3f %+8.3f %7.1f  %s; %ld of %zu%s\n",
                    r.row.c_str(), r.phases[ENERGY_EXPLICIT], r.phases[ENERGY_CORRECTION],
                    r.phases[ENERGY_COLLISION], r.phases[ENERGY_POTENTIAL], r.phases[ENERGY_SLAVES],
                    r.phases[ENERGY_REMOVED], r.seconds, r.figures.c_str(), passed, r.goals.size(),
                    r.pass() ? "" : "  FAIL");
    }
    return 0;
}
