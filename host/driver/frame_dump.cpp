/*
 * Prints a text summary of a particle file, picking the reader by the name's ending. A .zrp file
 * is one frame and is listed object by object; of a .bpf file only the last stored frame is read.
 * Positions and velocities go into an Extent, which prints the bounds and speed range ahead of the
 * closing total. The readers leave their reason for a failure in shared state, so it is cleared
 * before each read, and a failure releases the frame or file before it is thrown as a
 * runtime_error.
 */
#include "host/driver/frame_dump.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "framework/zr_bpf.h"
#include "framework/zr_frame_file.h"

namespace zrhost {
namespace {

// Bounds and speeds of the particles seen so far.
class Extent {
public:
    void add(float x, float y, float z) {
        const float p[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            // The first point sets both bounds; starting from the zeros in the fields would pull
            // the origin in, and x values 2 and 5 would give 0 .. 5. fmin and fmax pass over a NaN
            // when the other value is a number.
            low_[i] = count_ ? std::fmin(low_[i], p[i]) : p[i];
            high_[i] = count_ ? std::fmax(high_[i], p[i]) : p[i];
        }
        ++count_;
    }
    void addSpeed(float vx, float vy, float vz) {
        // The squares are summed in double, where large float velocities don't overflow. A
        // velocity of 3, 4, 0 gives 5.
        const double s = std::sqrt(double(vx) * vx + double(vy) * vy + double(vz) * vz);
        slow_ = speeds_ ? std::fmin(slow_, s) : s;
        fast_ = speeds_ ? std::fmax(fast_, s) : s;
        ++speeds_;
    }
    void print(std::ostream& out) const {
        char line[256];
        if (count_) {
            std::snprintf(line, sizeof line, "bounds %g %g %g .. %g %g %g\n", low_[0], low_[1],
                          low_[2], high_[0], high_[1], high_[2]);
            out << line;
        }
        // Speeds have a count of their own because some record types add positions only. With no
        // particles at all, nothing is printed.
        if (speeds_) {
            std::snprintf(line, sizeof line, "speed %g .. %g\n", slow_, fast_);
            out << line;
        } else if (count_) {
            out << "speed not stored\n";
        }
    }

private:
    long count_ = 0;
    long speeds_ = 0;
    float low_[3] = {}, high_[3] = {};
    double slow_ = 0, fast_ = 0;
};

// The reason the readers record for the plug-ins, as ": <reason>"; a reader that opened the
// file and records nothing found its content wrong.
std::string readReason(const char* otherwise) {
    // Only meaningful if the caller cleared the file error before reading; otherwise the reason
    // could come from an earlier file.
    if (!zrHasFileError() || zrLastFileError().reason.empty())
        return std::string(": ") + otherwise;
    return ": " + zrLastFileError().reason;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The length is compared first, since the unsigned subtraction would wrap for a name shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void dumpFrameFile(const std::string& path, std::ostream& out) {
    // "<base>.<frame>.zrp": the reader takes the base and the number apart.
    const std::string stem = path.substr(0, path.size() - 4);
    // For "a/Smoke.12.zrp" the stem is "a/Smoke.12", which splits into the base "a/Smoke" and
    // frame 12. The caller has already matched the four characters cut off above.
    const size_t dot = stem.rfind('.');
    char* end = nullptr;
    const long number =
        dot == std::string::npos ? 0 : std::strtol(stem.c_str() + dot + 1, &end, 10);
    // The missing dot must be tested first, as end is still null then. The other tests refuse an
    // empty number, trailing characters such as "12b", and values beyond a million either way,
    // which keeps the cast to int below exact.
    if (dot == std::string::npos || dot + 1 == stem.size() || *end != '\0' || number < -1000000 ||
        number > 1000000)
        throw std::runtime_error(path + " is not named <base>.<frame>.zrp");
    ZRPFrame frame{};
    zrClearFileError();
    const bool ok = zrpFrameRead(&frame, stem.substr(0, dot).c_str(), static_cast<int>(number));
    if (!ok) {
        zrpFrameFree(&frame);
        throw std::runtime_error("cannot read the frame file " + path +
                                 readReason("not a valid frame file"));
    }
    out << "frame file " << path << ": frame " << frame.frameNumber << ", record type "
        << frame.recordType << ", " << frame.objectCount
        << (frame.objectCount == 1 ? " object\n" : " objects\n");
    Extent extent;
    long total = 0;
    for (const ZRPObject* o = frame.firstObject; o; o = o->next) {
        // A negative count from the file is treated as 0, so it neither lowers the total nor
        // enters the loop.
        const int n = o->count > 0 ? o->count : 0;
        out << "  object " << o->id << " \"" << o->name << "\": " << n << " particles\n";
        total += n;
        for (int i = 0; i < n; ++i) {
            switch (frame.recordType) {
                case 0:
                    // An object without the array for its type still counts towards the total but
                    // adds nothing to the bounds.
                    if (o->records0)
                        extent.add(o->records0[i].x, o->records0[i].y, o->records0[i].z);
                    break;
                case 1:
                    if (o->records1)
                        extent.add(o->records1[i].x, o->records1[i].y, o->records1[i].z);
                    break;
                case 2:
                    if (o->records2) {
                        const ZRPRecord2& r = o->records2[i];
                        extent.add(r.x, r.y, r.z);
                        extent.addSpeed(r.vx, r.vy, r.vz);
                    }
                    break;
                default:
                    if (o->records3) {
                        const ZRPRecord3& r = o->records3[i];
                        extent.add(r.x, r.y, r.z);
                        extent.addSpeed(r.vx, r.vy, r.vz);
                    }
                    break;
            }
        }
    }
    zrpFrameFree(&frame);
    extent.print(out);
    out << "particles " << total << '\n';
}

void dumpBpfFile(const std::string& path, std::ostream& out) {
    BPFFile file;
    bpfInit(&file, 0);
    zrClearFileError();
    // Every writer of this system writes 60-byte records, and so the viewer reads them.
    if (!bpfOpen(&file, path.c_str(), 0, kBPFOpenLong)) {
        bpfClose(&file);
        throw std::runtime_error("cannot read the BPF file " + path +
                                 readReason("not a valid BPF file"));
    }
    const int first = file.firstFrame, last = file.lastFrame, step = file.frameStep;
    const bool longRecords = file.recordKind == kBPFLongRecords;
    out << "BPF file " << path << ": frames " << first << " to " << last << " step " << step << ", "
        << (longRecords ? kBPFLongRecordSize : kBPFShortRecordSize) << "-byte records, "
        << (file.order() == ZRByteOrder::Big ? "big" : "little") << "-endian\n";
    // Leaves before the division below, which a step of 0 would break; such a file is reported as
    // holding no particles and isn't an error.
    if (step < 1 || last < first) {
        bpfClose(&file);
        out << "particles 0\n";
        return;
    }
    // lastFrame need not fall on a step, so it is rounded down to one that does: first 1, last 6,
    // step 2 gives 1 + 5 / 2 * 2 = 5.
    const int lastStored = first + (last - first) / step * step;
    if (!bpfReadFrame(&file, lastStored)) {
        bpfClose(&file);
        throw std::runtime_error("cannot read frame " + std::to_string(lastStored) + " of " + path +
                                 readReason("not a valid frame block"));
    }
    Extent extent;
    std::map<int32_t, long> groups;
    // Groups, bounds and speeds are gathered from long records only; a file of short records gets
    // just its particle total. The map lists the groups in order of id.
    if (longRecords) {
        for (const BPFParticleRecord& r : file.records) {
            ++groups[r.groupId];
            extent.add(r.x, r.y, r.z);
            extent.addSpeed(r.vx, r.vy, r.vz);
        }
    }
    // Taken before the close, after which the file's fields are no longer used.
    const long total = file.particleCount;
    bpfClose(&file);
    out << "frame " << lastStored << ": " << total << " particles\n";
    for (const auto& g : groups)
        out << "  group " << g.first << ": " << g.second << " particles\n";
    extent.print(out);
    out << "particles " << total << '\n';
}

}  // namespace

void dumpParticleFile(const std::string& path, std::ostream& out) {
    // The endings are compared exactly, so ".BPF" in capitals falls through to the error.
    if (endsWith(path, ".bpf"))
        return dumpBpfFile(path, out);
    if (endsWith(path, ".zrp"))
        return dumpFrameFile(path, out);
    throw std::runtime_error(path + " is neither a frame file (.zrp) nor a BPF file (.bpf)");
}

}  // namespace zrhost
