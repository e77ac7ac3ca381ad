/*
 * Writes big-endian particle files: openBpfForWrite puts out the header and leaves the file open
 * in the BPFFile, and a CBpfFrameWriter then adds one block of frame number, record count, records
 * and trailer. The block writer must be constructed, fed through append and ended by finish, with
 * no other write to the file in between. Its ok_ stays false after a first failure, so later calls
 * on it fail too. writeBpfFrame runs that whole sequence for the records held in the file state.
 */
#include "framework/zr_bpf_writer.h"

#include <cerrno>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The templates in the header name ZRByteOrder::Big themselves, so changing the order only here
// would mix two orders in one file.
constexpr ZRByteOrder kWriteOrder = ZRByteOrder::Big;

bool isOpenForWriting(const BPFFile& f) {
    return f.writer.isOpen();
}

bool writeI32(BPFFile& f, int32_t v) {
    uint8_t b[4];
    zrPutI32(b, v, kWriteOrder);
    return f.writer.write(b, 4);
}

// The number of trail points a record is written with; the record then claims exactly that.
template <class R>
size_t settleTrailCount(R& r) {
    // A negative count becomes 0 before the cast, which would turn -1 into a huge size. A count of
    // 5 with 3 points held settles at 3.
    size_t n = r.trailCount < 1 ? 0 : static_cast<size_t>(r.trailCount);
    if (n > r.trail.size()) {
        n = r.trail.size();
    }
    r.trailCount = static_cast<int32_t>(n);
    return n;
}

// Encodes each record with its trail points straight into the file's buffer, so that the
// bytes are written once and the file sees large writes rather than one per field.
template <class R, class Encode>
bool writeRecords(BPFFile& f, std::vector<R>& records, size_t count, size_t size, Encode encode) {
    std::vector<uint8_t> spill;  // for a record whose trail is longer than the buffer
    for (size_t i = 0; i < count; ++i) {
        R& r = records[i];
        // Settled before the size is taken, so that the reserved bytes, the encoded count and the
        // points that follow agree. Whatever encode calls must therefore leave trailCount and
        // trail alone.
        const size_t points = settleTrailCount(r);
        const size_t bytes = size + points * kBPFTrailPointSize;
        uint8_t* p = f.writer.reserve(bytes);
        const bool spilled = p == nullptr;
        if (spilled) {
            // A null from reserve can also mean a failed or closed file; only a record too long
            // for the buffer goes on to the spill.
            if (f.writer.failed() || !f.writer.isOpen()) {
                return false;
            }
            spill.resize(bytes);
            p = spill.data();
        }
        encode(r, p);
        p += size;
        for (size_t k = 0; k < points; ++k, p += kBPFTrailPointSize) {
            bpfEncodePoint(r.trail[k], kWriteOrder, p);
        }
        if (!spilled) {
            f.writer.commit(bytes);
        } else if (!f.writer.write(spill.data(), bytes)) {
            return false;
        }
    }
    return !f.writer.failed();
}

}  // namespace

bool writeBpfField(CFileWriter& out, const void* data, size_t length, bool swap) {
    if (!data) {
        return false;
    }
    if (!swap) {
        return out.write(data, length);
    }
    if (length != 4) {
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t reversed[4] = {p[3], p[2], p[1], p[0]};
    return out.write(reversed, 4);
}

bool openBpfForWrite(BPFFile* f, const char* name, int recordKind, int first, int last, int step) {
    if (!f) {
        return false;
    }
    bpfClose(f);
    bpfInit(f, 0);
    f->swap = 1;  // big-endian fields, binary storage
    // Cleared before name is read, so name must not point into f->path: it would look empty and be
    // refused.
    std::memset(f->path, 0, sizeof f->path);
    if (!name || !name[0] || (recordKind != kBPFWriteShort && recordKind != kBPFWriteLong)) {
        return false;
    }
    char path[kBPFPathSize];
    if (!bpfBuildPath(name, path, sizeof path)) {
        zrSetFileError(false, name, ENAMETOOLONG);
        return false;
    }
    std::memcpy(f->path, path, sizeof path);

    // The file is written under a temporary name and renamed over the old one when closed,
    // so a file that shares its data with another name is left alone, and a failed run
    // leaves the previous file.
    if (!f->writer.create(f->path, kBPFBufferSize, ZRWriteKind::Replace)) {
        return false;
    }
    f->descriptor = f->writer.descriptor();
    f->recordKind = recordKind == kBPFWriteLong ? kBPFLongRecords : kBPFShortRecords;
    f->firstFrame = first;
    f->lastFrame = last;
    f->frameStep = step;

    // The length leaves out the terminator, and so does the text. A path of 5 characters makes a
    // header of 4 + 4 + 5 + 4 + 272 + 12 = 301 bytes.
    const int32_t textLength = static_cast<int32_t>(std::strlen(f->path));
    return f->writer.write("BPFB", 4) && writeI32(*f, textLength) &&
           f->writer.write(f->path, static_cast<size_t>(textLength)) && writeI32(*f, 1) &&
           writeBpfGroupRecord(f) && writeI32(*f, first) && writeI32(*f, last) &&
           writeI32(*f, step);
}

bool writeBpfGroupRecord(BPFFile* f) {
    if (!f || !isOpenForWriting(*f)) {
        return false;
    }
    return f->writer.writeZeros(kBPFGroupRecordSize);
}

bool writeBpfFrame(BPFFile* f, int frameNumber) {
    if (!f || !isOpenForWriting(*f)) {
        return false;
    }
    if (f->particleCount < 0) {
        f->particleCount = 0;
    }
    const size_t count = static_cast<size_t>(f->particleCount);
    const bool isLong = f->recordKind == kBPFLongRecords;
    const size_t held = isLong ? f->records.size() : f->shortRecords.size();
    // Refused before the frame writer exists, because its constructor already writes the frame
    // number and count.
    if (count > held) {
        return false;
    }
    CBpfFrameWriter frame(*f, frameNumber, f->particleCount);
    bool ok = isLong ? frame.append(f->records, count) : frame.append(f->shortRecords, count);
    // finish stands first so that it runs even after a failed append; it then writes no trailer
    // and returns false.
    return frame.finish() && ok;
}

// A negative count is declared as 0, and such a block needs no append before finish. A failed
// write here shows only in the results of later calls.
CBpfFrameWriter::CBpfFrameWriter(BPFFile& file, int frameNumber, int32_t count)
    : file_(file), declared_(count < 0 ? 0 : count) {
    ok_ = isOpenForWriting(file_) && writeI32(file_, frameNumber) && writeI32(file_, declared_);
}

bool CBpfFrameWriter::append(std::vector<BPFParticleRecord>& records, size_t count,
                             BPFRecordHook hook, void* context) {
    // With 10 declared and 8 written, a count of 3 exceeds the remaining 2 and is refused before
    // any of its bytes go out.
    if (!ok_ || file_.recordKind != kBPFLongRecords || count > records.size() ||
        static_cast<int64_t>(count) > static_cast<int64_t>(declared_) - written_) {
        return ok_ = false;
    }
    ok_ = writeRecords(file_, records, count, kBPFLongRecordSize,
                       [hook, context](BPFParticleRecord& r, uint8_t* out) {
                           if (hook) {
                               hook(r, context);
                           }
                           bpfEncodeParticle(r, kWriteOrder, out);
                       });
    written_ += static_cast<int64_t>(count);
    return ok_;
}

bool CBpfFrameWriter::append(std::vector<BPFShortParticleRecord>& records, size_t count) {
    if (!ok_ || file_.recordKind != kBPFShortRecords || count > records.size() ||
        static_cast<int64_t>(count) > static_cast<int64_t>(declared_) - written_) {
        return ok_ = false;
    }
    ok_ = writeRecords(file_, records, count, kBPFShortRecordSize,
                       [](const BPFShortParticleRecord& r, uint8_t* out) {
                           bpfEncodeShortParticle(r, kWriteOrder, out);
                       });
    written_ += static_cast<int64_t>(count);
    return ok_;
}

bool CBpfFrameWriter::append(BPFFrameImages& images, BPFIdHook newId, void* context) {
    if (!newId) {
        return appendImages(images, [](int32_t, int32_t particleId) { return particleId; });
    }
    return appendImages(images, [newId, context](int32_t groupId, int32_t particleId) {
        return newId(groupId, particleId, context);
    });
}

// Checks the whole batch against what is left of the block up front; appendImages raises written_
// only once the last piece is out.
bool CBpfFrameWriter::beginImages(const BPFFrameImages& images) {
    const size_t size =
        file_.recordKind == kBPFLongRecords ? kBPFLongRecordSize : kBPFShortRecordSize;
    if (!ok_ || images.count < 0 || images.recordSize != size ||
        static_cast<int64_t>(images.count) > static_cast<int64_t>(declared_) - written_) {
        return ok_ = false;
    }
    return true;
}

bool CBpfFrameWriter::beginEach(size_t count) {
    if (!ok_ || file_.recordKind != kBPFLongRecords ||
        count > static_cast<uint64_t>(static_cast<int64_t>(declared_) - written_)) {
        return ok_ = false;
    }
    return true;
}

bool CBpfFrameWriter::dropImages(BPFFrameImages& images) {
    // A failure can leave some images swapped and others not, so the batch is emptied rather than
    // handed back in mixed order.
    images.clear();
    return ok_ = false;
}

bool CBpfFrameWriter::writePiece(const uint8_t* from, const uint8_t* to) {
    return ok_ = from == to || file_.writer.writeThrough(from, static_cast<size_t>(to - from));
}

bool CBpfFrameWriter::appendSpilled(const BPFParticleFields& r, const BPFTrailPoint* trail,
                                    size_t points) {
    // The inline append comes here whenever its fast path fails, so its conditions are tested
    // again to tell a refused record from one that is merely too long.
    if (!ok_ || file_.recordKind != kBPFLongRecords || written_ >= declared_ ||
        file_.writer.failed() || !file_.writer.isOpen()) {
        return ok_ = false;
    }
    // Only a record whose trail is longer than the buffer comes here: it goes out on its own.
    std::vector<uint8_t> spill(kBPFLongRecordSize + points * kBPFTrailPointSize);
    encodeRecord(r, trail, points, spill.data());
    if (!file_.writer.write(spill.data(), spill.size())) {
        return ok_ = false;
    }
    ++written_;
    return ok_;
}

bool CBpfFrameWriter::finish() {
    if (finished_) {
        return false;
    }
    // Set even when the trailer then fails, so a second call returns false whatever the first one
    // gave.
    finished_ = true;
    // A block whose count disagrees with its records would misplace every later frame, so
    // the trailer is written only after exactly the declared records.
    ok_ = ok_ && written_ == declared_ && file_.writer.writeZeros(kBPFTrailerSize) &&
          file_.writer.flush();
    return ok_;
}
