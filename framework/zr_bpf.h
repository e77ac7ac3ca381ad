// BPF particle files: a whole animation in one file, read here frame by frame with
// byte-order and record-size detection. BPFFile and bpfClose also serve the writer.
//
// Layout (offsets after CR LF folding in little-endian files): "BPFB", i32 L, L bytes of
// text, i32 K, K group records of 272 bytes (each followed by a run-length image when its
// width and height are positive), i32 first, last, step, then one block per frame: i32 tag,
// i32 N, N particle records each followed by its trail points, and a 64-byte trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/zr_bytes.h"
#include "framework/zr_file_io.h"

constexpr size_t kBPFLongRecordSize = 60;
constexpr size_t kBPFShortRecordSize = 52;
constexpr size_t kBPFTrailPointSize = 32;
constexpr size_t kBPFGroupRecordSize = 272;
constexpr size_t kBPFTrailerSize = 64;
constexpr int kBPFPathSize = 260;
// Buffer of the writer: whole frames pass through it, so it is large.
constexpr size_t kBPFBufferSize = 1 << 20;
// Buffer of the reader: frame images are read past it in large pieces, so what the buffer
// holds beyond a block's head is copied once more for nothing; records read one by one still
// cost a system call per 64 KiB only.
constexpr size_t kBPFReadBufferSize = 1 << 16;
// Frame images are read this many bytes at a time, each piece checked while it is in cache.
constexpr size_t kBPFImagePiece = 1 << 18;
// Text-mode storage is read at most this many bytes at a time.
constexpr size_t kBPFTextWindow = 512;

// The record-kind field of BPFFile.
enum BPFRecordKind : int32_t { kBPFShortRecords = 0, kBPFLongRecords = 1 };
// The kind argument of bpfOpen.
enum BPFOpenKind : int { kBPFOpenDetect = 0, kBPFOpenShort = 1, kBPFOpenLong = 2 };

struct BPFTrailPoint {  // 32 bytes in the file
    float x, y, z;
    float vx, vy, vz;  // three values that only the converter carries over
    float size;
    uint8_t r, g, b, a;
};

// The fields of the 60-byte record.
struct BPFParticleFields {
    int32_t groupId = 0;
    int32_t particleId = 0;
    uint8_t bytes8[4] = {};  // never byte-reversed
    int32_t word12 = 0;      // not interpreted
    float size = 0;
    int32_t word20 = 0;  // not interpreted
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    int32_t trailCount = 0;
};

// The 60-byte record; the trail points live beside it in memory, never in the file.
struct BPFParticleRecord : BPFParticleFields {
    std::vector<BPFTrailPoint> trail;
};

// The 52-byte record, accepted on reading.
struct BPFShortParticleRecord {
    uint32_t words[10] = {};  // not interpreted by this system
    uint8_t bytes40[4] = {};  // never byte-reversed
    int32_t trailCount = 0;
    std::vector<BPFTrailPoint> trail;
};

// A frame's records as the file stores them, for passing records from file to file without
// decoding: count images of recordSize bytes in the given byte order, each followed by its
// kept trail points (32 bytes each) as in the file. The trail count word of every image
// holds the number of points that follow it: 0 when trails are not kept or the file's count
// is below 1. Bytes that mean nothing in the file are carried as read.
class BPFFrameImages {
public:
    int32_t count = 0;
    size_t recordSize = kBPFLongRecordSize;
    ZRByteOrder order = ZRByteOrder::Big;
    bool hasTrails = false;  // some image is followed by trail points

    BPFFrameImages() = default;
    BPFFrameImages(const BPFFrameImages&) = delete;
    BPFFrameImages& operator=(const BPFFrameImages&) = delete;

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return used_; }
    // n more bytes at the end, their content unspecified (frame after frame, the room is
    // filled by the read without being cleared first); null when memory runs out.
    uint8_t* grow(size_t n);
    void shrink(size_t n) {
        if (n < used_) {
            used_ = n;
        }
    }
    // Drops the images; the room stays for the next frame.
    void clear() {
        used_ = 0;
        count = 0;
        hasTrails = false;
    }
    void release() {
        clear();
        bytes_.reset();
        capacity_ = 0;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

// Offset of the trail count word in a record image of that size.
constexpr size_t bpfTrailCountOffset(size_t recordSize) {
    return recordSize == kBPFLongRecordSize ? 52 : 44;
}

struct BPFFile;
using BPFReadFunction = bool (*)(BPFFile& file, void* dst, size_t n);
using BPFSkipFunction = bool (*)(BPFFile& file, int64_t n);

struct BPFFile {
    char path[kBPFPathSize] = {};
    int32_t descriptor = -1;  // -1 when closed
    int32_t firstFrame = 0, lastFrame = 0, frameStep = 1;
    int32_t swap = -1;     // -1 undecided, 0 little-endian fields, 1 big-endian fields
    int32_t textMode = 0;  // 1: stored as a text-mode writer stores it (CR LF for LF)
    int32_t recordKind = kBPFShortRecords;
    int32_t keepTrails = 0;
    int32_t currentFrame = 0;  // the frame the file position stands at
    BPFReadFunction read = nullptr;
    BPFSkipFunction skip = nullptr;
    int32_t particleCount = 0;  // of the loaded frame; equals the loaded array's size
    int64_t fileSize = 0;
    std::vector<BPFShortParticleRecord> shortRecords;
    std::vector<BPFParticleRecord> records;
    BPFFrameImages images;  // the frame as stored, when loaded by bpfReadFrameImages
    int64_t dataOffset = 0;

    // The open streams: the reader's, or the writer's.
    CFileReader reader;
    CFileWriter writer;
    // File offsets of the frame blocks passed so far (block k = first + k step).
    std::vector<int64_t> frameStarts;
    int64_t currentIndex = 0;

    BPFFile() = default;
    BPFFile(const BPFFile&) = delete;
    BPFFile& operator=(const BPFFile&) = delete;
    ~BPFFile();

    ZRByteOrder order() const { return swap == 1 ? ZRByteOrder::Big : ZRByteOrder::Little; }
};

// No arrays, record kind 52-byte, keep trails stored, descriptor -1.
void bpfInit(BPFFile* file, int keepTrails);
// Opens name (null: the file's path) with ".bpf" added unless it ends in exactly ".bpf",
// and reads the header; kind 1: 52-byte records, 2: 60-byte records, other: detect.
bool bpfOpen(BPFFile* file, const char* name, int keepTrails, int kind);
// Loads one frame of the step grid (and its trail points when kept). A failed read leaves
// no frame loaded and the position at that frame's start, ready for another read.
bool bpfReadFrame(BPFFile* file, int frame);
// The same frame loaded as record images into file->images, records left empty; the same
// bounds and the same failure behaviour as bpfReadFrame.
bool bpfReadFrameImages(BPFFile* file, int frame);
bool bpfSeekFrame(BPFFile* file, int frame);
bool bpfSkipFrame(BPFFile* file);
// Drops the loaded records and images; their arrays keep their room for the next frame.
void bpfFreeFrame(BPFFile* file);
// Frees the frame and its arrays and closes the reader or the writer; false only when the writer's
// last bytes could not be written.
bool bpfClose(BPFFile* file);

void bpfCheckOrder(BPFFile* file, int32_t value, int32_t low, int32_t high);
bool bpfSelectIo(BPFFile* file, int32_t headerLength);
bool bpfDetectRecordSize(BPFFile* file);
bool bpfSkipGroupRecord(BPFFile* file);

// The file name for a BPF name; false when it would not fit kBPFPathSize.
bool bpfBuildPath(const char* name, char* out, size_t outSize);

// Record images in a given byte order; bytes that mean nothing in the file are written 0.
inline void bpfEncodeParticle(const BPFParticleFields& r, ZRByteOrder o, uint8_t* p) {
    zrPutI32(p, r.groupId, o);
    zrPutI32(p + 4, r.particleId, o);
    std::memcpy(p + 8, r.bytes8, 4);
    zrPutI32(p + 12, r.word12, o);
    zrPutF32(p + 16, r.size, o);
    zrPutI32(p + 20, r.word20, o);
    zrPutF32(p + 24, r.x, o);
    zrPutF32(p + 28, r.y, o);
    zrPutF32(p + 32, r.z, o);
    zrPutF32(p + 36, r.vx, o);
    zrPutF32(p + 40, r.vy, o);
    zrPutF32(p + 44, r.vz, o);
    p[48] = r.r;
    p[49] = r.g;
    p[50] = r.b;
    p[51] = r.a;
    zrPutI32(p + 52, r.trailCount, o);
    std::memset(p + 56, 0, 4);
}
void bpfEncodeShortParticle(const BPFShortParticleRecord& r, ZRByteOrder order, uint8_t* out52);
void bpfEncodePoint(const BPFTrailPoint& p, ZRByteOrder order, uint8_t* out32);
void bpfDecodeParticle(const uint8_t* in60, ZRByteOrder order, BPFParticleRecord& r);
void bpfDecodeShortParticle(const uint8_t* in52, ZRByteOrder order, BPFShortParticleRecord& r);
void bpfDecodePoint(const uint8_t* in32, ZRByteOrder order, BPFTrailPoint& p);

// In-memory reversal of the words the format swaps.
void bpfSwapParticle(BPFParticleRecord* r);
void bpfSwapShortParticle(BPFShortParticleRecord* r);
void bpfSwapPoint(BPFTrailPoint* p);
void bpfSwapGroupRecord(uint8_t* record272);
// The same reversal on a record image of recordSize bytes, and on trail point images.
void bpfSwapImage(uint8_t* image, size_t recordSize);
void bpfSwapPointImages(uint8_t* points, size_t count);
