// Writing BPF files: always big-endian binary, one empty group record, then one frame block
// per writeBpfFrame. The writer works on the same BPFFile state as the reader; bpfClose
// finishes the file and reports whether its last bytes reached the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/zr_bpf.h"
#include "framework/zr_file_io.h"

// The recordKind argument of openBpfForWrite.
enum BPFWriteKind : int { kBPFWriteShort = 0, kBPFWriteLong = 1 };

// Creates name (".bpf" added as the reader adds it; an existing file of that name is removed
// first) and writes the header: "BPFB", the file name as header text, one group record and
// first, last and step. False for a missing or empty name, a name that does not fit, a
// record kind other than 0 or 1, a file that cannot be created or a failed write (the file
// then stays as far as it was written and open until bpfClose).
bool openBpfForWrite(BPFFile* file, const char* name, int recordKind, int first, int last,
                     int step);
// One group record of 272 zero bytes.
bool writeBpfGroupRecord(BPFFile* file);
// The frame block of the records held in the state (records or shortRecords by the file's
// kind, particleCount of them). A record is written with as many trail points as it holds
// up to its trail count, and that number becomes its count, also in the state. The block is
// flushed, so false also reports bytes that could not reach the file.
bool writeBpfFrame(BPFFile* file, int frameNumber);
// One frame block written in pieces, for records that sit in several arrays: the frame
// number and count first, then the records of each append in order, then finish writes the
// trailer and flushes. finish fails unless exactly count records were appended; a failed
// piece leaves the block unfinished (the file is then not readable past it).
using BPFRecordHook = void (*)(BPFParticleRecord& record, void* context);
// The particle id an image goes out with, given its group and particle ids.
using BPFIdHook = int32_t (*)(int32_t groupId, int32_t particleId, void* context);

class CBpfFrameWriter {
public:
    CBpfFrameWriter(BPFFile& file, int frameNumber, int32_t count);
    CBpfFrameWriter(const CBpfFrameWriter&) = delete;
    CBpfFrameWriter& operator=(const CBpfFrameWriter&) = delete;

    // The first count records, settled as writeBpfFrame settles them; only arrays of the
    // file's record kind are accepted. A hook sees each record just before it is encoded,
    // so that a last change costs no pass of its own over the array.
    bool append(std::vector<BPFParticleRecord>& records, size_t count, BPFRecordHook hook = nullptr,
                void* context = nullptr);
    bool append(std::vector<BPFShortParticleRecord>& records, size_t count);
    // Every image of a loaded frame, of the file's record size, with the bytes the encoder
    // would write: the words brought to the file's order, the particle id from the hook when
    // given, the unused bytes 0. The images are changed so in place (their order becomes the
    // file's), then go out piece by piece; images that do not hold together (a trail count
    // below 0 or past the bytes) or cannot be written fail and are dropped.
    bool append(BPFFrameImages& images, BPFIdHook newId = nullptr, void* context = nullptr);
    // The same with newId(groupId, particleId) giving each image's particle id, inlined.
    template <class NewId>
    bool appendImages(BPFFrameImages& images, NewId newId);
    // One 60-byte record with the trail points given beside it: as many as it claims up to
    // points, and that number is the count it claims.
    bool append(const BPFParticleFields& record, const BPFTrailPoint* trail, size_t points) {
        size_t n = record.trailCount < 1 || !trail ? 0 : static_cast<size_t>(record.trailCount);
        n = n < points ? n : points;
        const size_t bytes = kBPFLongRecordSize + n * kBPFTrailPointSize;
        uint8_t* p = nullptr;
        if (ok_ && file_.recordKind == kBPFLongRecords && written_ < declared_ &&
            (p = file_.writer.reserve(bytes)) != nullptr) {
            encodeRecord(record, trail, n, p);
            file_.writer.commit(bytes);
            ++written_;
            return true;
        }
        return appendSpilled(record, trail, n);
    }
    // count 60-byte records without trail points, record i made by make(i, fields) from
    // zeroed fields (its trail count is written 0), encoded straight into the file's buffer.
    template <class Make>
    bool appendEach(size_t count, Make make);
    bool finish();

private:
    static void encodeRecord(const BPFParticleFields& r, const BPFTrailPoint* trail, size_t n,
                             uint8_t* p) {
        bpfEncodeParticle(r, ZRByteOrder::Big, p);
        zrPutI32(p + 52, static_cast<int32_t>(n), ZRByteOrder::Big);
        for (size_t k = 0; k < n; ++k) {
            bpfEncodePoint(trail[k], ZRByteOrder::Big,
                           p + kBPFLongRecordSize + k * kBPFTrailPointSize);
        }
    }
    bool appendSpilled(const BPFParticleFields& record, const BPFTrailPoint* trail, size_t n);
    bool beginImages(const BPFFrameImages& images);
    bool dropImages(BPFFrameImages& images);
    bool writePiece(const uint8_t* from, const uint8_t* to);
    bool beginEach(size_t count);

    BPFFile& file_;
    const int32_t declared_;
    int64_t written_ = 0;
    bool ok_ = false;
    bool finished_ = false;
};

// One field, unchanged, or byte-reversed when swap is set (then only 4-byte fields).
bool writeBpfField(CFileWriter& out, const void* data, size_t length, bool swap);

template <class NewId>
bool CBpfFrameWriter::appendImages(BPFFrameImages& images, NewId newId) {
    if (!beginImages(images)) {
        return false;
    }
    constexpr ZRByteOrder kOut = ZRByteOrder::Big;
    const size_t size = images.recordSize;
    const bool swap = images.order != kOut;
    const size_t trailAt = bpfTrailCountOffset(size);
    const size_t unusedAt = size - 4;
    uint8_t* p = images.data();
    uint8_t* const end = p + images.size();
    // Each piece goes out as soon as it is made, while the file's copy finds it in cache.
    uint8_t* piece = p;
    for (int32_t i = 0; i < images.count; ++i) {
        if (static_cast<size_t>(p - piece) >= kBPFImagePiece) {
            if (!writePiece(piece, p)) {
                return dropImages(images);
            }
            piece = p;
        }
        if (static_cast<size_t>(end - p) < size) {
            return dropImages(images);
        }
        if (swap) {
            bpfSwapImage(p, size);
        }
        zrPutI32(p + 4, newId(zrGetI32(p, kOut), zrGetI32(p + 4, kOut)), kOut);
        std::memset(p + unusedAt, 0, 4);
        const int32_t t = zrGetI32(p + trailAt, kOut);
        p += size;
        if (t > 0) {
            const size_t points = static_cast<size_t>(t);
            if (static_cast<size_t>(end - p) / kBPFTrailPointSize < points) {
                return dropImages(images);
            }
            if (swap) {
                bpfSwapPointImages(p, points);
            }
            p += points * kBPFTrailPointSize;
        } else if (t < 0) {
            return dropImages(images);
        }
    }
    if (!writePiece(piece, p)) {
        return dropImages(images);
    }
    images.order = kOut;
    written_ += images.count;
    return true;
}

template <class Make>
bool CBpfFrameWriter::appendEach(size_t count, Make make) {
    if (!beginEach(count)) {
        return false;
    }
    constexpr size_t kRun = 1024;  // records reserved at a time, well within the buffer
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kRun ? count - done : kRun;
        uint8_t* p = file_.writer.reserve(n * kBPFLongRecordSize);
        if (!p) {
            return ok_ = false;
        }
        for (size_t i = 0; i < n; ++i, p += kBPFLongRecordSize) {
            BPFParticleFields fields;
            make(done + i, fields);
            fields.trailCount = 0;
            bpfEncodeParticle(fields, ZRByteOrder::Big, p);
        }
        file_.writer.commit(n * kBPFLongRecordSize);
        done += n;
        written_ += static_cast<int64_t>(n);
    }
    return ok_;
}
