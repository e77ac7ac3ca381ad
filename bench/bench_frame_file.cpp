// Writing and reading a type-2 frame of one million particles, against a plain write and
// read of the same number of bytes to the same disk; prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

void BM_FrameFileWriteRead(benchmark::State& state) {
    ZRPFrame frame;
    fillFrame(frame);
    for (auto _ : state) {
        if (!zrpFrameWrite(&frame)) {
            state.SkipWithError("write failed");
            break;
        }
        ZRPFrame back;
        if (!zrpFrameRead(&back, benchBase().c_str(), 1)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(back.firstObject->records2);
        zrpFrameFree(&back);
    }
    zrpFrameFree(&frame);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes) * 2);
}

void BM_PlainWriteRead(benchmark::State& state) {
    std::vector<char> bytes(kFileBytes, 7);
    std::string path = benchBase() + ".plain";
    for (auto _ : state) {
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
        if (!ok) {
            state.SkipWithError("plain i/o failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes) * 2);
}

BENCHMARK(BM_FrameFileWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteRead)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of each run so that main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    RepetitionMedians medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                seconds[r.benchmark_name()] =
                    medians.add(r.benchmark_name(), r.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove((benchBase() + ".1.zrp").c_str());
    std::remove((benchBase() + ".plain").c_str());
    auto frame = reporter.seconds.find("BM_FrameFileWriteRead");
    auto plain = reporter.seconds.find("BM_PlainWriteRead");
    if (frame != reporter.seconds.end() && plain != reporter.seconds.end() && plain->second > 0) {
        std::printf("frame file / plain write+read of %d particles: ratio %.2f (goal 1.1)\n",
                    kParticles, frame->second / plain->second);
    }
    return 0;
}
