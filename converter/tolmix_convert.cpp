#include "converter/tolmix_convert.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "framework/zr_bpf_writer.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    va_list b;
    va_copy(b, a);
    int n = std::vsnprintf(nullptr, 0, fmt, a);
    va_end(a);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), fmt, b);
        out.resize(static_cast<size_t>(n));
    }
    va_end(b);
    return out;
}

std::string entryPath(const SourceFileEntry& e) {
    return std::string(e.path, strnlen(e.path, sizeof e.path));
}

// ---- telling names apart -----------------------------------------------------------------

using FileId = std::pair<dev_t, ino_t>;

bool fileId(const std::string& path, FileId& id) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return false;
    }
    id = {st.st_dev, st.st_ino};
    return true;
}

// Two names of one file even when the file does not exist yet: the same last component in
// the same directory (by identity, so "./a" and "a" agree), else the same text.
bool sameName(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    auto split = [](const std::string& p, std::string& dir, std::string& leaf) {
        size_t cut = p.find_last_of("/\\");
        dir = cut == std::string::npos ? "." : (cut == 0 ? p.substr(0, 1) : p.substr(0, cut));
        leaf = cut == std::string::npos ? p : p.substr(cut + 1);
    };
    std::string da, la, db, lb;
    split(a, da, la);
    split(b, db, lb);
    FileId ia, ib;
    return la == lb && fileId(da, ia) && fileId(db, ib) && ia == ib;
}

std::string sequenceBase(const std::string& path) {
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    zrpStripFrameSuffix(buf.data());
    return std::string(buf.data());
}

std::string frameFileName(const std::string& base, int64_t frame) {
    return format("%s.%lld.%s", base.c_str(), static_cast<long long>(frame), "zrp");
}

std::string bpfFileName(const std::string& name) {
    char path[kBPFPathSize];
    return bpfBuildPath(name.c_str(), path, sizeof path) ? std::string(path) : std::string();
}

struct Frames {
    int64_t first, last, step;
};

// True when writing the output could overwrite a source: by name, or by identity with any
// file a source reads.
bool outputNamesSource(const std::vector<SourceFileEntry>& sources, const Frames& fr,
                       int64_t offset, bool bpfOutput, const std::string& output) {
    std::set<FileId> read;
    FileId id;
    for (const SourceFileEntry& e : sources) {
        const std::string path = entryPath(e);
        if (e.kind == kSourceBpf) {
            const std::string file = bpfFileName(path);
            if (bpfOutput && sameName(file, output)) {
                return true;
            }
            if (fileId(file, id)) {
                read.insert(id);
            }
        } else {
            const std::string base = sequenceBase(path);
            if (!bpfOutput && sameName(base, output)) {
                return true;
            }
            for (int64_t f = fr.first; f <= fr.last; f += fr.step) {
                if (fileId(frameFileName(base, f), id)) {
                    read.insert(id);
                }
            }
        }
    }
    if (bpfOutput) {
        return fileId(output, id) && read.count(id);
    }
    for (int64_t f = fr.first; f <= fr.last; f += fr.step) {
        if (fileId(frameFileName(output, f + offset), id) && read.count(id)) {
            return true;
        }
    }
    return false;
}

// ---- one conversion ----------------------------------------------------------------------

class CConversion {
public:
    CConversion(const std::vector<SourceFileEntry>& entries, const TolmixRun& run,
                CTolmixReport& report, bool bpfOutput)
        : entries_(entries), run_(run), report_(report), bpfOutput_(bpfOutput) {
        frames_.first = run.startFrame;
        frames_.last = run.endFrame < run.startFrame ? run.startFrame : run.endFrame;
        frames_.step = run.frameStep < 1 ? 1 : run.frameStep;
    }
    ~CConversion() { closeAll(); }
    CConversion(const CConversion&) = delete;
    CConversion& operator=(const CConversion&) = delete;

    TolmixResult run();

private:
    TolmixResult fail(TolmixResult result, const char* message, int level) {
        closeAll();
        report_.status(message, level);
        // The second line says which file and why, when a file operation was the cause.
        if (zrHasFileError()) {
            report_.status(zrFileErrorLine().c_str(), level);
        }
        return result;
    }
    bool prepareOutput();
    // The frame's warning, then the file and the system's reason when a read failed.
    void cannotReadFrame(const char* name, int frame) {
        report_.status(format(kMsgCannotReadFrame, name, frame).c_str(), 2);
        if (zrHasFileError()) {
            report_.status(zrFileErrorLine().c_str(), 2);
        }
    }
    void loadFrame(int64_t f);
    bool mergeFrame(int64_t f);
    void closeAll() {
        for (auto& s : bpf_) {
            bpfClose(&s->file);
        }
        for (auto& s : zrp_) {
            zrpFrameFree(&s->frame);
        }
        if (output_.writer.isOpen()) {
            // An output that did not run to its end is given up: the old file stays.
            output_.writer.discard();
            bpfClose(&output_);
        }
    }

    const std::vector<SourceFileEntry>& entries_;
    const TolmixRun& run_;
    CTolmixReport& report_;
    const bool bpfOutput_;
    Frames frames_{};
    std::string outputName_;  // the BPF file, or the frame-file base
    BpfSources bpf_;
    ZrpSources zrp_;
    BPFFile output_;
    int32_t nextParticleId_ = 0;
};

// The output name is usable for every frame of the run.
bool CConversion::prepareOutput() {
    // A name without its last part would write hidden files named only by their suffix.
    if (run_.output.empty() || run_.output.size() >= kZRMaxPath ||
        zrIsPathSeparator(run_.output.back())) {
        return false;
    }
    const int64_t offset = run_.frameOffset;
    if (frames_.first + offset < INT32_MIN || frames_.last + offset > INT32_MAX) {
        return false;
    }
    if (bpfOutput_) {
        outputName_ = bpfFileName(run_.output);
        return !outputName_.empty();
    }
    outputName_ = sequenceBase(run_.output);
    if (outputName_.empty()) {
        return false;
    }
    // The longest file names are those of the first and the last frame.
    for (int64_t f : {frames_.first, frames_.last}) {
        if (frameFileName(outputName_, f + offset).size() >= static_cast<size_t>(kZRPBaseSize)) {
            return false;
        }
    }
    return true;
}

void CConversion::loadFrame(int64_t f) {
    const int frame = static_cast<int>(f);
    for (auto& s : zrp_) {
        zrpFrameFree(&s->frame);
        zrClearFileError();
        if (!zrpFrameLoad(&s->frame, s->name, frame)) {
            cannotReadFrame(s->name, frame);
            zrpFrameFree(&s->frame);
        }
    }
    for (auto& s : bpf_) {
        BPFFile& b = s->file;
        bool onGrid = b.reader.isOpen() && f >= b.firstFrame && f <= b.lastFrame &&
                      (f - b.firstFrame) % b.frameStep == 0;
        // A BPF output takes the records as stored; a frame-file output needs them decoded.
        zrClearFileError();
        if (onGrid && (bpfOutput_ ? bpfReadFrameImages(&b, frame) : bpfReadFrame(&b, frame))) {
            continue;
        }
        cannotReadFrame(s->name, frame);
        if (onGrid) {
            bpfClose(&b);  // a file that fails inside its own range is not trusted again
        } else {
            bpfFreeFrame(&b);  // another frame of it may still come
        }
    }
}

bool CConversion::mergeFrame(int64_t f) {
    const int out = static_cast<int>(f + run_.frameOffset);
    if (bpfOutput_) {
        return mergeFrameToBpf(bpf_, zrp_, output_, out, nextParticleId_);
    }
    if (run_.bySource) {
        return mergeFrameBySource(bpf_, zrp_, outputName_.c_str(), out);
    }
    return mergeFrameByGroupId(bpf_, zrp_, outputName_.c_str(), out, nextParticleId_);
}

TolmixResult CConversion::run() {
    zrClearFileError();
    if (entries_.empty()) {
        report_.status(kMsgEmptyList, 1);
        return TolmixResult::EmptyList;
    }
    if (!prepareOutput()) {
        return fail(TolmixResult::OutputFailed, kMsgCannotWrite, 3);
    }
    // Nothing is opened, let alone created, before the output is known to be no source.
    if (outputNamesSource(entries_, frames_, run_.frameOffset, bpfOutput_, outputName_)) {
        return fail(TolmixResult::OutputNamesSource, kMsgOutputIsSource, 3);
    }
    for (const SourceFileEntry& e : entries_) {
        const std::string path = entryPath(e);
        if (e.kind == kSourceBpf) {
            bpf_.push_back(std::make_unique<CBpfMergeSource>(path.c_str()));
        } else {
            zrp_.push_back(std::make_unique<CZrpMergeSource>(path.c_str()));
        }
    }
    nextParticleId_ = 0;

    report_.status(kMsgInProgress, 1);
    report_.progressOpen();
    report_.progressTitle(kMsgInProgress);
    report_.progressPercent(0.0f);

    for (auto& s : bpf_) {
        if (!bpfOpen(&s->file, s->name, 1, kBPFOpenLong)) {
            if (!bpfOutput_) {
                report_.progressPercent(100.0f);
            }
            return fail(TolmixResult::SourceUnreadable, kMsgCannotReadBpf, bpfOutput_ ? 2 : 3);
        }
    }
    // Every source is open before the output replaces whatever had its name.
    zrClearFileError();
    if (bpfOutput_ && !openBpfForWrite(&output_, outputName_.c_str(), kBPFWriteLong,
                                       static_cast<int>(frames_.first + run_.frameOffset),
                                       static_cast<int>(frames_.last + run_.frameOffset),
                                       static_cast<int>(frames_.step))) {
        return fail(TolmixResult::OutputFailed, kMsgCannotWrite, 3);
    }

    const int64_t span = frames_.last - frames_.first;
    for (int64_t f = frames_.first; f <= frames_.last; f += frames_.step) {
        loadFrame(f);
        report_.progressTitle(format(kMsgConvertFrame, static_cast<int>(f)).c_str());
        report_.progressPercent(
            span > 0 ? static_cast<float>(100.0 * double(f - frames_.first) / double(span))
                     : 100.0f);
        zrClearFileError();
        if (!mergeFrame(f)) {
            return fail(TolmixResult::OutputFailed, kMsgCannotWrite, 3);
        }
        for (auto& s : zrp_) {
            zrpFrameFree(&s->frame);
        }
    }

    for (auto& s : bpf_) {
        bpfClose(&s->file);
    }
    zrClearFileError();
    if (bpfOutput_ && !bpfClose(&output_)) {
        return fail(TolmixResult::OutputFailed, kMsgCannotWrite, 3);
    }
    report_.status(kMsgDone, 1);
    return TolmixResult::Done;
}

}  // namespace

TolmixResult convertToBpf(const std::vector<SourceFileEntry>& sources, const TolmixRun& run,
                          CTolmixReport& report) {
    CConversion c(sources, run, report, true);
    return c.run();
}

TolmixResult convertToZrp(const std::vector<SourceFileEntry>& sources, const TolmixRun& run,
                          CTolmixReport& report) {
    CConversion c(sources, run, report, false);
    return c.run();
}
