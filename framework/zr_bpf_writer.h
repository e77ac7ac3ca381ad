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
    // file's), then go out in one write; images that do not hold together (a trail count
    // below 0 or past the bytes) fail and are dropped.
    bool append(BPFFrameImages& images, BPFIdHook newId = nullptr, void* context = nullptr);
    // One 60-byte record with the trail points given beside it: as many as it claims up to
    // points (its trail vector is not looked at), and that number is the count it claims.
    bool append(const BPFParticleRecord& record, const BPFTrailPoint* trail, size_t points);
    bool finish();

private:
    BPFFile& file_;
    const int32_t declared_;
    int64_t written_ = 0;
    bool ok_ = false;
    bool finished_ = false;
};

// One field, unchanged, or byte-reversed when swap is set (then only 4-byte fields).
bool writeBpfField(CFileWriter& out, const void* data, size_t length, bool swap);
