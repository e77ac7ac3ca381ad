// The dam break's energy table: a column of fluid collapsing in a closed tank of box
// obstacles, frame by frame, for both obstacle modes (collision tests; wall boxes), at two
// spacings and three inverse Courant numbers. Per frame: kinetic and potential energy per
// unit mass (potential above the floor), their sum, the largest speed, the particles outside
// the tank, the particles removed so far, the most pressure rows of a sub-step, the solver's
// iterations and its largest residual. A water-like run loses energy after the impact on the
// far wall; a gain there is a fault.
//
// Short mode by default: the coarse spacing at inverse Courant 5, both modes, 50 frames.
// --dam_full runs every combination (spacings 0.1 and 0.05; inverse Courant 5, 10 and 20).
// --dam_every=N prints every N-th frame (default 5); the summary line of each run follows.
// --dam_frames=N sets the frames of each run (default 50); --dam_mode=M, --dam_spacing=S and
// --dam_inverse=C keep only the runs of the full table that match, for parallel jobs;
// --dam_write=DIR writes every frame file there, so that two builds can be compared byte by
// byte. --dam_order=N reorders the slots by grid cell every N frames (0 never; by default the
// solver's interval).
// Google Benchmark's own flags (as the test runner passes them) are accepted and ignored.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fluid/tests/dam_break_scene.h"

namespace {

// Where the runs write their frame files ("" writes none), for comparing the bytes of two
// builds: <dir>/<mode>_<spacing>_<inverse>.<frame>.zrp.
std::string g_writeDir;
int g_slotOrderInterval = -1;  // the solver's own when negative

struct RunSummary {
    double e1 = 0.0, potential1 = 0.0;
    int impactFrame = -1;
    double impactEnergy = 0.0;
    double worstRise = 0.0;  // largest E(f) - min E over frames so far, from the impact on
    double lastEnergy = 0.0;
    double largestSpeed = 0.0;
    int worstOutside = 0;
    int kills = 0, particles = 0;
    double seconds = 0.0;
};

const char* modeName(int mode) {
    return mode == WALL_BOX_PARTICLES ? "wall boxes" : "collisions";
}

RunSummary runDamBreak(float spacing, float inverseCourant, int mode, int frames, int every) {
    dambreak::DamBreakGeometry g;
    g.spacing = spacing;
    dambreak::DamBreakSettings s;
    s.inverseCourant = inverseCourant;
    s.wallBoxMode = mode;
    s.frames = frames;
    resetFluidSolverState();
    resetObstacleSubsteps();
    resetFluidStepProfile();
    RunSummary sum;
    const auto start = std::chrono::steady_clock::now();
    {
        zrhost::Session session;
        CLiquaraOperator op;
        char name[64];
        std::snprintf(name, sizeof name, "%d_%g_%g", mode, spacing, inverseCourant);
        const std::string base = ((g_writeDir.empty() ? std::filesystem::temp_directory_path()
                                                      : std::filesystem::path(g_writeDir)) /
                                  name)
                                     .string();
        dambreak::DamBreakScene scene(session, op, g, s, ZR_PROBE_LIBRARY,
                                      ZR_FLUID_CURVE_DEFINITIONS, base);
        std::printf("\n%s, spacing %.3g, inverse Courant %.3g: %d pilots in the column\n",
                    modeName(mode), spacing, inverseCourant, g.pilots());
        std::printf("%5s %9s %9s %9s %8s %7s %6s %6s %7s %9s\n", "frame", "kinetic", "potential",
                    "total", "vmax", "outside", "kills", "rows", "iters", "residual");
        double minSoFar = 1e300;
        for (int f = 1; f <= frames; ++f) {
            if (g_slotOrderInterval >= 0) {
                fluidSolverState().slotOrderInterval = g_slotOrderInterval;
            }
            scene.runFrame(f, !g_writeDir.empty());
            const dambreak::FrameEnergy e = dambreak::energyOfSets(op, g);
            const FluidStepProfile& p = fluidStepProfile();
            if (f == 1) {
                sum.e1 = e.total();
                sum.potential1 = e.potential;
                sum.particles = e.particles;
            }
            minSoFar = std::min(minSoFar, e.total());
            // The front has reached the far wall when a particle lies within a spacing of it.
            for (const CFluidParticleSet* set : {&op.pilots, &op.slaves}) {
                for (int i = set->wallCount; sum.impactFrame < 0 && i < set->slotCount(); ++i) {
                    const CFluidParticle* q = set->at(i);
                    if (q && q->position.x >= g.tankLength - g.spacing) {
                        sum.impactFrame = f;
                        sum.impactEnergy = e.total();
                    }
                }
            }
            if (sum.impactFrame > 0) {
                sum.worstRise = std::max(sum.worstRise, e.total() - minSoFar);
            }
            sum.largestSpeed = std::max(sum.largestSpeed, e.largestSpeed);
            sum.worstOutside = std::max(sum.worstOutside, e.outside);
            sum.kills = sum.particles - e.particles;
            sum.lastEnergy = e.total();
            if (f == 1 || f % every == 0 || f == frames) {
                std::printf("%5d %9.4f %9.4f %9.4f %8.3f %7d %6d %6d %7lld %9.2g\n", f, e.kinetic,
                            e.potential, e.total(), e.largestSpeed, e.outside, sum.kills,
                            p.lastFrameRows, static_cast<long long>(p.lastFrameIterations),
                            p.lastFrameResidual);
            }
        }
        op.pilots.reset(0);
        op.slaves.reset(0);
    }
    resetFluidSolverState();
    sum.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "summary: E(1) %.4f (potential %.4f), impact at frame %d with E %.4f, largest "
        "rise after it %.4f (%.3f of the potential part), E(%d) %.4f, vmax %.3f, "
        "outside at most %d, kills %d of %d, %.1f s\n",
        sum.e1, sum.potential1, sum.impactFrame, sum.impactEnergy, sum.worstRise,
        sum.potential1 > 0 ? sum.worstRise / sum.potential1 : 0.0, frames, sum.lastEnergy,
        sum.largestSpeed, sum.worstOutside, sum.kills, sum.particles, sum.seconds);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    int every = 5, frames = 50;
    int onlyMode = -1;  // the full table's runs one at a time, for parallel jobs
    float onlySpacing = 0.0f, onlyInverse = 0.0f;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dam_full") == 0) {
            full = true;
        } else if (std::strncmp(argv[i], "--dam_every=", 12) == 0) {
            every = std::max(1, std::atoi(argv[i] + 12));
        } else if (std::strncmp(argv[i], "--dam_frames=", 13) == 0) {
            frames = std::max(2, std::atoi(argv[i] + 13));
        } else if (std::strncmp(argv[i], "--dam_write=", 12) == 0) {
            g_writeDir = argv[i] + 12;
        } else if (std::strncmp(argv[i], "--dam_order=", 12) == 0) {
            g_slotOrderInterval = std::max(0, std::atoi(argv[i] + 12));
        } else if (std::strncmp(argv[i], "--dam_mode=", 11) == 0) {
            onlyMode = std::atoi(argv[i] + 11);
        } else if (std::strncmp(argv[i], "--dam_spacing=", 14) == 0) {
            onlySpacing = static_cast<float>(std::atof(argv[i] + 14));
        } else if (std::strncmp(argv[i], "--dam_inverse=", 14) == 0) {
            onlyInverse = static_cast<float>(std::atof(argv[i] + 14));
        } else if (std::strncmp(argv[i], "--benchmark_", 12) != 0) {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 1;
        }
    }
    // The step's progress lines are not part of the table.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        return 1;
    }
    const std::vector<float> spacings =
        full ? std::vector<float>{0.1f, 0.05f} : std::vector<float>{0.1f};
    const std::vector<float> inverses =
        full ? std::vector<float>{5.0f, 10.0f, 20.0f} : std::vector<float>{5.0f};
    std::vector<std::string> lines;
    for (int mode : {WALL_BOX_COLLISIONS, WALL_BOX_PARTICLES}) {
        for (float l0 : spacings) {
            for (float inv : inverses) {
                if ((onlyMode >= 0 && mode != onlyMode) ||
                    (onlySpacing > 0.0f && l0 != onlySpacing) ||
                    (onlyInverse > 0.0f && inv != onlyInverse)) {
                    continue;
                }
                const RunSummary r = runDamBreak(l0, inv, mode, frames, every);
                char buf[256];
                std::snprintf(buf, sizeof buf,
                              "%-10s %7.3g %5.3g %8.4f %6d %8.4f %8.3f %8.4f %7.3f %7d %5d %7.1f",
                              modeName(mode), l0, inv, r.e1, r.impactFrame, r.impactEnergy,
                              r.potential1 > 0 ? r.worstRise / r.potential1 : 0.0, r.lastEnergy,
                              r.largestSpeed, r.worstOutside, r.kills, r.seconds);
                lines.push_back(buf);
            }
        }
    }
    std::printf("\n%-10s %7s %5s %8s %6s %8s %8s %8s %7s %7s %5s %7s\n", "mode", "spacing", "invC",
                "E(1)", "impact", "E(imp)", "rise/PE", "E(last)", "vmax", "outside", "kills",
                "seconds");
    for (const std::string& l : lines) {
        std::printf("%s\n", l.c_str());
    }
    return 0;
}
