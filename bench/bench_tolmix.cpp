// Merging two BPF files and one frame-file sequence into one BPF file with stable ids,
// against a plain copy of the same number of bytes through a 1 MiB buffer on the same disk;
// prints the ratio and the peak memory of a conversion at two frame counts.
//
// Short mode by default (5 frames of 10 000 particles per source). With --tolmix_full the
// sources hold 50 frames of 100 000 particles each, which needs about 2 GB of scratch disk;
// add --benchmark_repetitions=5 for the median of five runs of each side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "converter/tolmix_convert.h"
#include "framework/zr_bpf_writer.h"

namespace {

int g_frames = 5;
int g_particles = 10000;

std::string scratch(const std::string& name) {
    static const std::string dir =
        (std::filesystem::temp_directory_path() / ("zr_bench_tolmix_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

class CQuietReport : public CTolmixReport {
public:
    bool failed = false;
    void status(const char*, int level) override { failed = failed || level >= 2; }
    void progressOpen() override {}
    void progressTitle(const char*) override {}
    void progressPercent(float) override {}
};

bool writeBpfSource(const std::string& name, int group) {
    BPFFile w;
    if (!openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, g_frames, 1)) {
        return false;
    }
    for (int f = 1; f <= g_frames; ++f) {
        w.records.resize(size_t(g_particles));
        for (int i = 0; i < g_particles; ++i) {
            BPFParticleRecord& r = w.records[size_t(i)];
            r.groupId = group;
            r.particleId = i;
            r.size = 0.1f;
            r.x = 0.01f * i + f;
            r.y = float(group);
            r.z = -0.5f * i;
            r.vx = r.vy = r.vz = 0.25f;
            r.r = r.g = r.b = r.a = 200;
        }
        w.particleCount = g_particles;
        if (!writeBpfFrame(&w, f)) {
            return false;
        }
    }
    return bpfClose(&w);
}

bool writeSequence(const std::string& base) {
    for (int f = 1; f <= g_frames; ++f) {
        ZRPFrame frame;
        std::memset(&frame, 0, sizeof frame);
        zrpFrameInit(&frame, base.c_str(), 2, f);
        ZRPObject* o = zrpFrameAddObject(&frame, 7, "Pro");
        o->records2 =
            static_cast<ZRPRecord2*>(std::calloc(size_t(g_particles), sizeof(ZRPRecord2)));
        o->count = g_particles;
        for (int i = 0; i < g_particles; ++i) {
            ZRPRecord2& r = o->records2[i];
            r.id = i;
            r.x = 0.02f * i;
            r.y = float(f);
            r.size = 0.1f;
            r.a = 255;
        }
        bool ok = zrpFrameWrite(&frame);
        zrpFrameFree(&frame);
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::vector<SourceFileEntry> sources() {
    std::vector<SourceFileEntry> list(3);
    std::snprintf(list[0].path, sizeof list[0].path, "%s", scratch("a.bpf").c_str());
    list[0].kind = kSourceBpf;
    std::snprintf(list[1].path, sizeof list[1].path, "%s", scratch("b.bpf").c_str());
    list[1].kind = kSourceBpf;
    std::snprintf(list[2].path, sizeof list[2].path, "%s", scratch("seq").c_str());
    list[2].kind = kSourceSequence;
    return list;
}

TolmixRun runOf(int frames) {
    TolmixRun run;
    run.startFrame = 1;
    run.endFrame = frames;
    run.output = scratch("merged.bpf");
    return run;
}

int64_t fileBytes(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : int64_t(n);
}

int64_t inputBytes() {
    int64_t n = fileBytes(scratch("a.bpf")) + fileBytes(scratch("b.bpf"));
    for (int f = 1; f <= g_frames; ++f) {
        n += fileBytes(scratch("seq." + std::to_string(f) + ".zrp"));
    }
    return n;
}

void BM_TolmixMergeToBpf(benchmark::State& state) {
    const auto list = sources();
    const TolmixRun run = runOf(g_frames);
    for (auto _ : state) {
        CQuietReport report;
        if (convertToBpf(list, run, report) != TolmixResult::Done || report.failed) {
            state.SkipWithError("conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            (inputBytes() + fileBytes(scratch("merged.bpf"))));
}

// How the plain copy meets the previous copy: removed first (a new file), truncated and
// written again as cp does, or replaced by a temporary renamed over it as the converter
// writes its output. On ext4 the last two make the file system write the data out (at the
// close or at the rename), which a new file does not wait for.
enum class CopyMode { NewFile, Overwrite, Replace };

// Reads every source byte and writes as many bytes as the merged file holds.
void plainCopy(benchmark::State& state, CopyMode mode) {
    const bool replace = mode == CopyMode::Replace;
    std::vector<std::string> inputs = {scratch("a.bpf"), scratch("b.bpf")};
    for (int f = 1; f <= g_frames; ++f) {
        inputs.push_back(scratch("seq." + std::to_string(f) + ".zrp"));
    }
    const int64_t outBytes = fileBytes(scratch("merged.bpf"));
    std::vector<char> buf(1 << 20);
    const std::string out = scratch("plain.out");
    const std::string temp = scratch(".plain.out.tmp");
    for (auto _ : state) {
        if (mode == CopyMode::NewFile) {
            ::unlink(out.c_str());
        }
        const std::string& target = replace ? temp : out;
        int wfd = ::open(target.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        bool ok = wfd >= 0;
        int64_t written = 0;
        for (const std::string& in : inputs) {
            int rfd = ::open(in.c_str(), O_RDONLY);
            ok = ok && rfd >= 0;
            ssize_t n;
            while (ok && (n = ::read(rfd, buf.data(), buf.size())) > 0) {
                // The merged file is larger than its sources: bytes go out at the rate they
                // come in, and the rest after the last read.
                ok = ::write(wfd, buf.data(), size_t(n)) == n;
                written += n;
            }
            if (rfd >= 0) {
                ::close(rfd);
            }
        }
        while (ok && written < outBytes) {
            size_t k = size_t(std::min<int64_t>(int64_t(buf.size()), outBytes - written));
            ok = ::write(wfd, buf.data(), k) == ssize_t(k);
            written += int64_t(k);
        }
        ok = wfd >= 0 && ::close(wfd) == 0 && ok;
        if (ok && replace) {
            ok = std::rename(temp.c_str(), out.c_str()) == 0;
        }
        if (!ok) {
            state.SkipWithError("plain copy failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (inputBytes() + outBytes));
}

void BM_PlainCopy(benchmark::State& state) {
    plainCopy(state, CopyMode::NewFile);
}
void BM_PlainCopyOverwritten(benchmark::State& state) {
    plainCopy(state, CopyMode::Overwrite);
}
void BM_PlainCopyReplaced(benchmark::State& state) {
    plainCopy(state, CopyMode::Replace);
}

BENCHMARK(BM_TolmixMergeToBpf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyOverwritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyReplaced)->Unit(benchmark::kMillisecond);

// Keeps the wall and the CPU time of every repetition so that main can print the ratios of
// the medians (on a loaded machine the wall time also counts the waits for the processor).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds, cpuSeconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                seconds[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
                cpuSeconds[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name, bool cpu = false) const {
        const auto& all = cpu ? cpuSeconds : seconds;
        auto it = all.find(name);
        if (it == all.end() || it->second.empty()) {
            return -1;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// The peak resident memory of one conversion of the first frames, in its own process so
// that nothing else the benchmark holds counts; -1 on failure.
long peakKiB(int frames) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        CQuietReport report;
        TolmixRun run = runOf(frames);
        run.output = scratch("peak.bpf");
        bool ok = convertToBpf(sources(), run, report) == TolmixResult::Done;
        _exit(ok && !report.failed ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // Our own flag goes before the benchmark library sees the arguments.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tolmix_full") == 0) {
            g_frames = 50;
            g_particles = 100000;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!writeBpfSource(scratch("a.bpf"), 0) || !writeBpfSource(scratch("b.bpf"), 1) ||
        !writeSequence(scratch("seq"))) {
        std::fprintf(stderr, "cannot write the sources in %s\n", scratch("").c_str());
        std::filesystem::remove_all(scratch(""));
        return 1;
    }
    // One run first, so that the copy has the merged file's size to match.
    {
        CQuietReport report;
        convertToBpf(sources(), runOf(g_frames), report);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const int fewer = g_frames / 5 > 0 ? g_frames / 5 : 1;
    const long peakFew = peakKiB(fewer);
    const long peakAll = peakKiB(g_frames);
    std::filesystem::remove_all(scratch(""));

    std::printf("merge of 2 BPF files + 1 sequence, %d frames x %d particles each:\n", g_frames,
                g_particles);
    const char* references[][2] = {
        {"BM_PlainCopy", "a plain copy into a new file"},
        {"BM_PlainCopyOverwritten", "a plain copy truncating the previous one"},
        {"BM_PlainCopyReplaced", "a plain copy renamed over the previous one"}};
    for (const auto& ref : references) {
        const double merge = reporter.median("BM_TolmixMergeToBpf");
        const double copy = reporter.median(ref[0]);
        const double mergeCpu = reporter.median("BM_TolmixMergeToBpf", true);
        const double copyCpu = reporter.median(ref[0], true);
        if (merge > 0 && copy > 0 && mergeCpu > 0 && copyCpu > 0) {
            std::printf("  / %s: ratio %.2f wall, %.2f CPU (goal 1.5)\n", ref[1], merge / copy,
                        mergeCpu / copyCpu);
        }
    }
    std::printf("peak memory of a conversion: %.1f MiB over %d frames, %.1f MiB over %d frames\n",
                peakFew / 1024.0, fewer, peakAll / 1024.0, g_frames);
    return 0;
}
