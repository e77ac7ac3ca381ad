// Writing and reading a type-2 frame of one million particles, against a plain write and
// read of the same number of bytes to the same disk; prints the ratio of the two.
//
// Both sides run in every iteration, in turn (frame first in even iterations, plain first in
// odd ones), and each starts from the same state: neither output file exists and the file
// system holds no dirty pages (both files are removed and the file system synced outside the
// timing). Each side's write+read is timed on its own, in wall time and in the thread's CPU
// time (user and system); the table gives the medians of every iteration of every repetition
// and the median of the per-iteration ratios. For a steady figure on a loaded machine use
//   --benchmark_min_time=2 --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_median.h"
#include "framework/zr_frame_file.h"

namespace {

constexpr int kParticles = 1000000;
constexpr size_t kFileBytes = 6 + 40 + 40 + size_t(kParticles) * 40;

std::string benchBase() {
    static const std::string base =
        (std::filesystem::temp_directory_path() / ("zr_bench_frame_" + std::to_string(getpid())))
            .string();
    return base;
}
std::string framePath() {
    return benchBase() + ".1.zrp";
}
std::string plainPath() {
    return benchBase() + ".plain";
}

void fillFrame(ZRPFrame& frame) {
    zrpFrameInit(&frame, benchBase().c_str(), 2, 1);
    ZRPObject* o = zrpFrameAddObject(&frame, 0, "Pro");
    o->count = kParticles;
    o->records2 = static_cast<ZRPRecord2*>(std::calloc(kParticles, sizeof(ZRPRecord2)));
    for (int i = 0; i < kParticles; ++i) {
        ZRPRecord2& r = o->records2[i];
        r.id = i;
        r.x = 0.001f * i;
        r.y = 1.0f;
        r.z = -0.5f * i;
        r.vx = r.vy = r.vz = 0.25f;
        r.size = 0.1f;
        r.r = r.g = r.b = r.a = 200;
    }
}

bool frameWriteRead(ZRPFrame& frame) {
    if (!zrpFrameWrite(&frame)) {
        return false;
    }
    ZRPFrame back;
    if (!zrpFrameRead(&back, benchBase().c_str(), 1)) {
        return false;
    }
    benchmark::DoNotOptimize(back.firstObject->records2);
    zrpFrameFree(&back);
    return true;
}

bool plainWriteRead(const std::vector<char>& bytes) {
    const std::string path = plainPath();
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ok = fd >= 0 && close(fd) == 0 && ok;
    // Like any reader of the file, the plain read needs fresh memory for what it reads.
    char* in = static_cast<char*>(std::malloc(kFileBytes));
    fd = open(path.c_str(), O_RDONLY);
    ok = ok && in && fd >= 0 && read(fd, in, kFileBytes) == ssize_t(kFileBytes);
    if (fd >= 0) {
        close(fd);
    }
    benchmark::DoNotOptimize(in);
    std::free(in);
    return ok;
}

// Both outputs gone and their pages written out, so that each side writes new files into
// the same page cache state.
void settle() {
    std::remove(framePath().c_str());
    std::remove(plainPath().c_str());
    const int dir = open(std::filesystem::temp_directory_path().c_str(), O_RDONLY);
    if (dir >= 0) {
        syncfs(dir);
        close(dir);
    }
}

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Times {
    std::vector<double> wall, cpu;
};
Times gFrame, gPlain;
std::vector<double> gWallRatio, gCpuRatio;

template <class F>
bool timed(F&& run, Times& into, double& wall, double& cpu) {
    settle();
    const double c0 = threadSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    const bool ok = run();
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    cpu = threadSeconds() - c0;
    into.wall.push_back(wall);
    into.cpu.push_back(cpu);
    return ok;
}

void BM_FrameAgainstPlain(benchmark::State& state) {
    ZRPFrame frame;
    fillFrame(frame);
    std::vector<char> bytes(kFileBytes, 7);
    int64_t k = 0;
    for (auto _ : state) {
        double fw = 0, fc = 0, pw = 0, pc = 0;
        bool ok;
        if (k % 2 == 0) {
            ok = timed([&] { return frameWriteRead(frame); }, gFrame, fw, fc) &&
                 timed([&] { return plainWriteRead(bytes); }, gPlain, pw, pc);
        } else {
            ok = timed([&] { return plainWriteRead(bytes); }, gPlain, pw, pc) &&
                 timed([&] { return frameWriteRead(frame); }, gFrame, fw, fc);
        }
        if (!ok) {
            state.SkipWithError("i/o failed");
            break;
        }
        gWallRatio.push_back(fw / pw);
        gCpuRatio.push_back(fc / pc);
        state.SetIterationTime(fw + pw);
        ++k;
    }
    zrpFrameFree(&frame);
    settle();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes) * 4);
}

BENCHMARK(BM_FrameAgainstPlain)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gWallRatio.empty()) {
        return 0;
    }
    auto ms = [](const std::vector<double>& v) { return 1e3 * RepetitionMedians::median(v); };
    std::printf("\nwrite+read of %d particles, medians of %zu alternated iterations:\n", kParticles,
                gWallRatio.size());
    std::printf("%6s %10s %10s %16s %18s\n", "time", "frame ms", "plain ms", "ratio of medians",
                "median of ratios");
    std::printf("%6s %10.1f %10.1f %16.3f %18.3f\n", "wall", ms(gFrame.wall), ms(gPlain.wall),
                ms(gFrame.wall) / ms(gPlain.wall), RepetitionMedians::median(gWallRatio));
    std::printf("%6s %10.1f %10.1f %16.3f %18.3f\n", "cpu", ms(gFrame.cpu), ms(gPlain.cpu),
                ms(gFrame.cpu) / ms(gPlain.cpu), RepetitionMedians::median(gCpuRatio));
    std::printf(
        "frame file / plain write+read: ratio %.2f (median of ratios, wall time; goal 1.1)\n",
        RepetitionMedians::median(gWallRatio));
    return 0;
}
