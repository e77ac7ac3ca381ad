/*
 * Reads BPF particle files block by block through two function pointers: bpfSelectIo picks plain
 * byte access or CR LF folding from the first byte-order decision. bpfOpen parses the header,
 * settles byte order and record size, and leaves the position at the first frame block. From there
 * currentIndex, frameStarts and the reader's position move together: a load or a skip ends at the
 * next block's start, and a failure inside a block goes back to its start. bpfSeekFrame relies on
 * this, jumping to known block offsets and skipping over blocks not passed yet. Loading fills
 * either decoded records or stored images; the decode, encode and swap functions at the end work
 * on memory alone.
 */
#include "framework/zr_bpf.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "framework/zr_frame_file.h"
#include "framework/zr_path.h"

namespace {

// ---- the two storages --------------------------------------------------------------------

bool rawRead(BPFFile& f, void* dst, size_t n) {
    return f.reader.read(dst, n);
}

bool rawSkip(BPFFile& f, int64_t n) {
    return f.reader.skip(n);
}

// The next logical byte of text-mode storage: CR LF stands for LF, a lone CR stays.
int textByte(CFileReader& in) {
    int c = in.get();
    // The LF is consumed only after peek has confirmed it, so the bytes 13 13 10 come out as 13,
    // then 10.
    if (c == 13 && in.peek() == 10) {
        c = in.get();
    }
    return c;
}

// Fills dst with n folded bytes, which may take more than n bytes from the file. Requests above
// the window are refused, so longer reads go through readLong. After a failure dst may be partly
// filled and the position has moved; callers that need the old position must seek back.
bool textRead(BPFFile& f, void* dst, size_t n) {
    if (n > kBPFTextWindow) {
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i) {
        int c = textByte(f.reader);
        if (c < 0) {
            return false;
        }
        out[i] = static_cast<uint8_t>(c);
    }
    return true;
}

// Counts folded bytes, so it has to step through them one by one: a plain seek by n would stop one
// byte short for every CR LF pair on the way.
bool textSkip(BPFFile& f, int64_t n) {
    if (n < 0 || n > static_cast<int64_t>(kBPFTextWindow)) {
        return false;
    }
    for (int64_t i = 0; i < n; ++i) {
        if (textByte(f.reader) < 0) {
            return false;
        }
    }
    return true;
}

// Trail points and trailers may be longer than the text-mode window: skip in pieces.
bool skipLong(BPFFile& f, int64_t n) {
    if (n < 0) {
        return false;
    }
    if (!f.textMode) {
        return f.skip(f, n);
    }
    while (n > 0) {
        // Twenty trail points are 640 bytes, which text mode passes as one piece of 512 and one of
        // 128.
        int64_t piece = n < static_cast<int64_t>(kBPFTextWindow) ? n : kBPFTextWindow;
        if (!f.skip(f, piece)) {
            return false;
        }
        n -= piece;
    }
    return true;
}

// Uses the byte order in force at the time of the call, so swap must be decided first. v is left
// untouched when the read fails.
bool readI32(BPFFile& f, int32_t& v) {
    uint8_t b[4];
    if (!f.read(f, b, 4)) {
        return false;
    }
    v = zrGetI32(b, f.order());
    return true;
}

// ---- frame grid --------------------------------------------------------------------------

bool isOpenForReading(const BPFFile& f) {
    // The pointers are set by bpfSelectIo and cleared by bpfClose, so a file that is open for
    // writing only, or closed, fails this test.
    return f.reader.isOpen() && f.read && f.skip;
}

// Block index of a frame of the grid, or -1 when it lies off the grid or outside the range.
int64_t frameIndex(const BPFFile& f, int frame) {
    if (frame < f.firstFrame || frame > f.lastFrame) {
        return -1;
    }
    // The difference is taken in 64 bits because two int32 frame numbers can lie further apart
    // than an int32 holds. With first 1, last 10 and step 3, frame 7 gives 6 / 3 = block 2, while
    // frame 8 leaves a remainder and gives -1. bpfOpen keeps frameStep at 1 or more, so the
    // division is defined.
    int64_t d = static_cast<int64_t>(frame) - f.firstFrame;
    return d % f.frameStep == 0 ? d / f.frameStep : -1;
}

// currentIndex is what the seeking logic goes by. After the last block it stands one past the
// grid, where the frame number can exceed an int32, hence the clamp on currentFrame.
void setCurrent(BPFFile& f, int64_t index) {
    f.currentIndex = index;
    int64_t frame = f.firstFrame + index * static_cast<int64_t>(f.frameStep);
    f.currentFrame = frame > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frame);
}

// After a block was passed: note where the next one starts.
void passedBlock(BPFFile& f) {
    setCurrent(f, f.currentIndex + 1);
    // frameStarts has no gaps: entry k is the offset of block k. An offset is added only when the
    // next block is the first one not yet listed, so passing a known block again adds nothing. The
    // position must already be behind the trailer.
    if (static_cast<size_t>(f.currentIndex) == f.frameStarts.size()) {
        f.frameStarts.push_back(f.reader.position());
    }
}

// Back to the start of the current block after a failure inside it.
void rewindBlock(BPFFile& f) {
    if (f.currentIndex >= 0 && static_cast<size_t>(f.currentIndex) < f.frameStarts.size() &&
        f.reader.seek(f.frameStarts[f.currentIndex])) {
        return;
    }
    // Without a usable offset for the current block, position and index both return to the first
    // block, so that they still agree.
    f.reader.seek(f.dataOffset);
    setCurrent(f, 0);
}

size_t recordSize(const BPFFile& f) {
    return f.recordKind == kBPFLongRecords ? kBPFLongRecordSize : kBPFShortRecordSize;
}

// Checks a count from the file against the bytes left before memory is taken or a loop is run for
// it. Dividing the remainder avoids overflow in count * size. In text mode folding only shortens
// the data, so a count that fails here could not be satisfied there either.
bool fits(const BPFFile& f, int64_t count, size_t size) {
    return count <= f.reader.remaining() / static_cast<int64_t>(size);
}

template <class R>
bool readRecords(BPFFile& f, std::vector<R>& out, int32_t n, size_t size) {
    // n has passed fits() in readBlock, so a corrupt count cannot ask for more records than the
    // file could hold.
    out.resize(static_cast<size_t>(n));
    // Sized for the longer record so that one buffer serves both instantiations; only size bytes
    // of it are filled.
    uint8_t buf[kBPFLongRecordSize];
    uint8_t point[kBPFTrailPointSize];
    for (R& r : out) {
        if (!f.read(f, buf, size)) {
            return false;
        }
        if constexpr (std::is_same_v<R, BPFParticleRecord>) {
            bpfDecodeParticle(buf, f.order(), r);
        } else {
            bpfDecodeShortParticle(buf, f.order(), r);
        }
        int32_t t = r.trailCount;
        if (f.keepTrails) {
            // A count of zero or below has no points behind it in the file. It is stored as 0 so
            // that trailCount matches the empty trail.
            if (t < 1) {
                r.trailCount = 0;
                continue;
            }
            if (!fits(f, t, kBPFTrailPointSize)) {
                return false;
            }
            r.trail.resize(static_cast<size_t>(t));
            for (BPFTrailPoint& p : r.trail) {
                if (!f.read(f, point, kBPFTrailPointSize)) {
                    return false;
                }
                bpfDecodePoint(point, f.order(), p);
            }
        } else {
            if (t > 0 && !skipLong(f, static_cast<int64_t>(t) * kBPFTrailPointSize)) {
                return false;
            }
            // The points were stepped over, so the record must not claim to have any.
            r.trailCount = 0;
        }
    }
    return true;
}

// n bytes of any length: text-mode storage is read window by window.
bool readLong(BPFFile& f, uint8_t* dst, size_t n) {
    if (!f.textMode) {
        return f.read(f, dst, n);
    }
    // The destination advances with each window: 1200 bytes arrive as 512, 512 and 176.
    while (n > 0) {
        const size_t piece = n < kBPFTextWindow ? n : kBPFTextWindow;
        if (!f.read(f, dst, piece)) {
            return false;
        }
        dst += piece;
        n -= piece;
    }
    return true;
}

// Records from index `from` on, one at a time, each followed by its trail points; the image
// of record `from` is already the last one held when headerHeld is set.
bool readImagesOneByOne(BPFFile& f, int32_t from, int32_t n, bool headerHeld) {
    BPFFrameImages& im = f.images;
    const size_t size = im.recordSize;
    const size_t trailAt = bpfTrailCountOffset(size);
    for (int32_t i = from; i < n; ++i) {
        // A held record's bytes have already been read from the file; reading again would take its
        // trail for a record.
        if (!(headerHeld && i == from)) {
            uint8_t* room = im.grow(size);
            if (!room || !f.read(f, room, size)) {
                return false;
            }
        }
        // The record is the last thing in the buffer here, so its start is size bytes before the
        // end. The pointer is computed after grow, which may have moved the buffer, and must not
        // be used after the grow for the points below.
        uint8_t* const trailWord = im.data() + im.size() - size + trailAt;
        const int32_t t = zrGetI32(trailWord, im.order);
        if (t < 1 || !f.keepTrails) {
            if (t > 0 && !skipLong(f, static_cast<int64_t>(t) * kBPFTrailPointSize)) {
                return false;
            }
            // Whoever walks the images steps from one to the next by recordSize plus 32 bytes per
            // counted point, so a count without kept points must become 0.
            zrPutI32(trailWord, 0, im.order);
            continue;
        }
        if (!fits(f, t, kBPFTrailPointSize)) {
            return false;
        }
        const size_t points = static_cast<size_t>(t) * kBPFTrailPointSize;
        uint8_t* room = im.grow(points);
        if (!room || !readLong(f, room, points)) {
            return false;
        }
        im.hasTrails = true;
    }
    return true;
}

// The n records of a block as images. Binary storage is read in one piece while no record
// has trail points; from the first that has, record by record.
bool readImages(BPFFile& f, int32_t n, size_t size) {
    BPFFrameImages& im = f.images;
    im.clear();
    im.recordSize = size;
    im.order = f.order();
    const size_t trailAt = bpfTrailCountOffset(size);
    // For 1000 records of 60 bytes this is 60000 bytes, without any room for trails.
    const size_t all = static_cast<size_t>(n) * size;  // bounded by the file's size
    if (f.textMode) {
        // The room for the records is taken once; trail points may add to it.
        if (!im.grow(all)) {
            return false;
        }
        // Only the used size goes back to zero; the room just taken, the record size and the byte
        // order stay. The records are then appended from the start without a reallocation unless
        // trail points need more.
        im.clear();
        if (!readImagesOneByOne(f, 0, n, false)) {
            return false;
        }
        im.count = n;
        return true;
    }
    uint8_t* const start = im.grow(all);
    if (!start) {
        return false;
    }
    // Whole records per piece, so that each piece is checked as soon as it is read.
    const size_t perPiece = kBPFImagePiece / size;
    uint8_t* p = start;
    for (int32_t i = 0; i < n;) {
        // With 60-byte records a piece is 262144 / 60 = 4369 records; with 52-byte records it is
        // 5041. The last piece takes what is left.
        const int32_t k =
            static_cast<size_t>(n - i) < perPiece ? n - i : static_cast<int32_t>(perPiece);
        if (!f.reader.read(p, static_cast<size_t>(k) * size)) {
            return false;
        }
        for (const int32_t last = i + k; i < last; ++i, p += size) {
            const int32_t t = zrGetI32(p + trailAt, im.order);
            if (t > 0) {
                // What follows this record is its trail, not the next record.
                const int64_t after =
                    static_cast<int64_t>(last - 1 - i) * static_cast<int64_t>(size);
                // Record i stays as the last image held, and the bytes read beyond it are given
                // back to the file. If i is 9 in a first piece of 100 records of 60 bytes, the
                // buffer shrinks to 600 bytes and the position goes back by 90 * 60 = 5400, to the
                // first trail point of record 9.
                im.shrink(static_cast<size_t>(i + 1) * size);
                if (!f.reader.seek(f.reader.position() - after) ||
                    !readImagesOneByOne(f, i, n, true)) {
                    return false;
                }
                im.count = n;
                return true;
            }
            // A negative count has no points behind it, so the next record follows directly and
            // the piece stays valid; only the word is normalised.
            if (t < 0) {
                zrPutI32(p + trailAt, 0, im.order);
            }
        }
    }
    // The count is set once all images are in place. After a failure the buffer may hold part of a
    // block, which loadFrame drops.
    im.count = n;
    return true;
}

// Expects the position at a block's start and the previous frame already freed. The tag is read
// only to get past it, and a block with n of 0 or less goes straight to its trailer. Failures
// return at once; loadFrame frees the partial data and moves back.
bool readBlock(BPFFile& f, bool asImages) {
    int32_t tag, n;
    if (!readI32(f, tag) || !readI32(f, n)) {
        return false;
    }
    if (n > 0) {
        const size_t size = recordSize(f);
        if (!fits(f, n, size)) {
            return false;
        }
        bool ok = asImages                          ? readImages(f, n, size)
                  : f.recordKind == kBPFLongRecords ? readRecords(f, f.records, n, size)
                                                    : readRecords(f, f.shortRecords, n, size);
        if (!ok) {
            return false;
        }
        f.particleCount = n;
    }
    return skipLong(f, kBPFTrailerSize);
}

// Steps over the records of one block; the trail count is the word at trailOffset.
bool skipRecords(BPFFile& f, int32_t n, size_t size, size_t trailOffset) {
    uint8_t buf[kBPFLongRecordSize];
    for (int32_t i = 0; i < n; ++i) {
        if (!f.read(f, buf, size)) {
            return false;
        }
        // The records are read, not jumped over, because this word tells how far away the next
        // record is.
        int32_t t = zrGetI32(buf + trailOffset, f.order());
        if (t > 0 && !skipLong(f, static_cast<int64_t>(t) * kBPFTrailPointSize)) {
            return false;
        }
    }
    return true;
}

// ---- group images ------------------------------------------------------------------------

// The next image byte: folded in text-mode storage only.
int imageByte(BPFFile& f) {
    return f.textMode ? textByte(f.reader) : f.reader.get();
}

// Walks one packed row without storing it. A code below 128 is followed by code + 1 literal bytes;
// a higher one is followed by a single byte to repeat. For a row of 8 bytes, code 3 with four
// literals and then code 131 with one byte give 4 + 4 = 8. A code that would run over the row's
// end fails, since rows must end exactly on a code boundary.
bool rleSkipRow(BPFFile& f, int32_t rowLength) {
    int32_t produced = 0;
    while (produced < rowLength) {
        int c = imageByte(f);
        if (c < 0) {
            return false;
        }
        int32_t n;
        if (c < 128) {
            n = c + 1;
            if (produced + n > rowLength) {
                return false;
            }
            for (int32_t i = 0; i < n; ++i) {
                if (imageByte(f) < 0) {
                    return false;
                }
            }
        } else {
            if (c == 128) {
                int hi = imageByte(f);
                int lo = imageByte(f);
                if (hi < 0 || lo < 0) {
                    return false;
                }
                // Code 128 puts the run length in two more bytes, high byte first whatever the
                // file's byte order: 1 and 44 make 300.
                n = (hi << 8) | lo;
                if (n == 0) {
                    return false;  // a run of nothing never ends a row
                }
            } else {
                // Codes 129 to 255 stand for runs of 2 to 128.
                n = c - 127;
            }
            if (produced + n > rowLength || imageByte(f) < 0) {
                return false;
            }
        }
        produced += n;
    }
    return true;
}

}  // namespace

// Appends n bytes and returns their start. A reallocation makes every pointer taken from data() or
// an earlier grow invalid. When memory runs out the old buffer and sizes are unchanged.
uint8_t* BPFFrameImages::grow(size_t n) {
    if (n > capacity_ - used_) {
        if (n > SIZE_MAX / 2 - used_) {
            return nullptr;
        }
        const size_t want = used_ + n;
        // At least doubling keeps the copying low when trails are appended piece by piece. With
        // capacity 600, 540 used and 100 wanted, the new room is 1200, not 640.
        const size_t room = want > 2 * capacity_ ? want : 2 * capacity_;
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[room]);
        if (!bigger) {
            return nullptr;
        }
        // An empty buffer may have no allocation at all, and memcpy must not be given a null
        // pointer.
        if (used_ > 0) {
            std::memcpy(bigger.get(), bytes_.get(), used_);
        }
        bytes_ = std::move(bigger);
        capacity_ = room;
    }
    uint8_t* p = bytes_.get() + used_;
    used_ += n;
    return p;
}

BPFFile::~BPFFile() {
    bpfClose(this);
}

// Resets fields only: it closes no stream, so bpfClose must come first on a file in use. The path
// is left alone, which lets bpfOpen reopen it when given no name.
void bpfInit(BPFFile* f, int keepTrails) {
    if (!f) {
        return;
    }
    f->shortRecords.clear();
    f->records.clear();
    f->images.clear();
    f->particleCount = 0;
    f->recordKind = kBPFShortRecords;
    f->keepTrails = keepTrails ? 1 : 0;
    f->descriptor = -1;
    f->swap = -1;
    f->textMode = 0;
    f->read = nullptr;
    f->skip = nullptr;
    f->firstFrame = f->lastFrame = 0;
    f->frameStep = 1;
    f->currentFrame = 0;
    f->currentIndex = 0;
    f->fileSize = 0;
    f->dataOffset = 0;
    f->frameStarts.clear();
}

bool bpfBuildPath(const char* name, char* out, size_t outSize) {
    if (!name || !out) {
        return false;
    }
    size_t size = outSize < static_cast<size_t>(kBPFPathSize) ? outSize : kBPFPathSize;
    std::string n(name);  // the name may be the output buffer itself
    // The comparison is case-sensitive, so "a.BPF" becomes "a.BPF.bpf".
    bool hasExtension = n.size() >= 4 && n.compare(n.size() - 4, 4, ".bpf") == 0;
    return zrFormatPath(out, size, hasExtension ? "%s" : "%s.bpf", n.c_str());
}

// value is the word read as little-endian; outside low to high it is taken as byte-reversed. A
// length of 80 stored big-endian reads as 1342177280, far above 1024, and sets swap to 1.
void bpfCheckOrder(BPFFile* f, int32_t value, int32_t low, int32_t high) {
    if (f) {
        f->swap = value < low || value > high ? 1 : 0;
    }
}

bool bpfSelectIo(BPFFile* f, int32_t headerLength) {
    if (!f || !f->reader.isOpen()) {
        return false;
    }
    // A swap value decided earlier is kept; only -1 lets the header length decide.
    if (f->swap == -1) {
        bpfCheckOrder(f, headerLength, 1, 1024);
    }
    f->textMode = f->swap == 0 ? 1 : 0;
    f->read = f->textMode ? textRead : rawRead;
    f->skip = f->textMode ? textSkip : rawSkip;
    f->shortRecords.clear();
    f->records.clear();
    f->images.clear();
    f->particleCount = 0;
    f->dataOffset = 0;
    return true;
}

bool bpfSkipGroupRecord(BPFFile* f) {
    if (!f || !isOpenForReading(*f)) {
        return false;
    }
    uint8_t g[kBPFGroupRecordSize];
    if (!f->read(*f, g, sizeof g)) {
        return false;
    }
    // The image size stands at bytes 260 and 264 of the record. Unless both are positive no image
    // follows, and the position is already at the next record.
    int32_t width = zrGetI32(g + 260, f->order());
    int32_t height = zrGetI32(g + 264, f->order());
    if (width <= 0 || height <= 0) {
        return true;
    }
    if (width > 8191) {
        return false;  // the row length would not fit its 16 bits
    }
    for (int32_t row = 0; row < height; ++row) {
        if (!rleSkipRow(*f, width * 4)) {
            return false;
        }
    }
    return true;
}

// Reads the first block that has records as if they were 52 bytes long and judges the trail counts
// found. In a 60-byte record, offset 44 holds the float vz: 1.0 reads as 1065353216 and proves the
// long kind, while 0.0 reads as a plausible 0 and leaves it to the records after it. A file of
// empty blocks counts as short. The position ends up somewhere inside the blocks, so the caller
// must seek back.
bool bpfDetectRecordSize(BPFFile* f) {
    if (!f || !isOpenForReading(*f)) {
        return false;
    }
    f->recordKind = kBPFShortRecords;
    uint8_t buf[kBPFShortRecordSize];
    // The 64-bit counter keeps the step past a lastFrame near INT32_MAX from overflowing.
    for (int64_t frame = f->firstFrame; frame <= f->lastFrame; frame += f->frameStep) {
        int32_t tag, n;
        if (!readI32(*f, tag) || !readI32(*f, n)) {
            return false;
        }
        if (n <= 0) {
            if (!skipLong(*f, kBPFTrailerSize)) {
                return false;
            }
            continue;
        }
        if (!fits(*f, n, kBPFShortRecordSize)) {
            return false;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (!f->read(*f, buf, sizeof buf)) {
                return false;
            }
            int32_t t = zrGetI32(buf + 44, f->order());
            if (t < 0 || t > 65535) {
                f->recordKind = kBPFLongRecords;
                return true;
            }
            if (!skipLong(*f, static_cast<int64_t>(t) * kBPFTrailPointSize)) {
                return false;
            }
        }
        return true;
    }
    return true;
}

bool bpfOpen(BPFFile* f, const char* name, int keepTrails, int kind) {
    if (!f) {
        return false;
    }
    // The name is copied before anything is reset, since it may point into this very object.
    std::string given = name ? name : std::string(f->path, strnlen(f->path, kBPFPathSize));
    // Closing comes before bpfInit, which would otherwise clear the state of a stream still open.
    bpfClose(f);
    bpfInit(f, keepTrails);
    char path[kBPFPathSize];
    if (!bpfBuildPath(given.c_str(), path, sizeof path)) {
        return false;
    }
    std::memcpy(f->path, path, sizeof path);
    if (!f->reader.open(f->path, kBPFReadBufferSize)) {
        return false;
    }
    f->descriptor = f->reader.descriptor();
    f->fileSize = f->reader.size();

    auto fail = [f]() {
        bpfClose(f);
        return false;
    };
    uint8_t b[12];
    if (!f->reader.read(b, 4) || std::memcmp(b, "BPFB", 4) != 0) {
        return fail();
    }
    // The header length is read raw; its value decides storage and byte order.
    if (!f->reader.read(b, 4)) {
        return fail();
    }
    f->swap = -1;
    f->recordKind = kBPFShortRecords;
    if (!bpfSelectIo(f, zrGetI32(b, ZRByteOrder::Little))) {
        return fail();
    }
    int32_t headerLength = zrGetI32(b, f->order());
    if (headerLength < 0 || !f->skip(*f, headerLength)) {
        return fail();
    }

    // The group count decides the byte order again; a zero word reads alike in both orders
    // and keeps the first decision.
    if (!f->read(*f, b, 4)) {
        return fail();
    }
    // The word is tested raw, before any order is applied. A new decision changes only swap; the
    // storage mode and the read and skip functions stay as the header length chose them.
    if (zrGetU32(b, ZRByteOrder::Little) != 0) {
        bpfCheckOrder(f, zrGetI32(b, ZRByteOrder::Little), 0, 1024);
    }
    int32_t groups = zrGetI32(b, f->order());
    if (groups < 0 || !fits(*f, groups, kBPFGroupRecordSize)) {
        return fail();
    }
    for (int32_t i = 0; i < groups; ++i) {
        if (!bpfSkipGroupRecord(f)) {
            return fail();
        }
    }

    if (!f->read(*f, b, 12)) {
        return fail();
    }
    f->firstFrame = zrGetI32(b, f->order());
    f->lastFrame = zrGetI32(b + 4, f->order());
    f->frameStep = zrGetI32(b + 8, f->order());
    if (f->frameStep < 1) {
        f->frameStep = 1;
    }
    f->dataOffset = f->reader.position();
    // The first block's offset is known from here on, so frameStarts is never empty while frames
    // are being sought.
    f->frameStarts.assign(1, f->dataOffset);
    setCurrent(*f, 0);

    if (kind == kBPFOpenShort) {
        f->recordKind = kBPFShortRecords;
    } else if (kind == kBPFOpenLong) {
        f->recordKind = kBPFLongRecords;
    } else {
        // Detection has moved the position, while currentIndex still says block 0; the seek makes
        // them agree again.
        if (!bpfDetectRecordSize(f) || !f->reader.seek(f->dataOffset)) {
            return fail();
        }
    }
    return true;
}

bool bpfSkipFrame(BPFFile* f) {
    if (!f || !isOpenForReading(*f)) {
        return false;
    }
    const size_t size = recordSize(*f);
    const size_t trailOffset = f->recordKind == kBPFLongRecords ? 52 : 44;
    int32_t tag, n;
    bool ok = readI32(*f, tag) && readI32(*f, n);
    if (ok && n > 0) {
        ok = fits(*f, n, size) && skipRecords(*f, n, size, trailOffset);
    }
    ok = ok && skipLong(*f, kBPFTrailerSize);
    if (!ok) {
        rewindBlock(*f);
        return false;
    }
    passedBlock(*f);
    return true;
}

bool bpfSeekFrame(BPFFile* f, int frame) {
    if (!f || !isOpenForReading(*f)) {
        return false;
    }
    int64_t k = frameIndex(*f, frame);
    if (k < 0) {
        return false;
    }
    // The position already stands at this block's start, so nothing has to move.
    if (k == f->currentIndex) {
        return true;
    }
    // Go to the nearest block start already known at or before the frame, then skip on.
    int64_t known = static_cast<int64_t>(f->frameStarts.size()) - 1;
    // With offsets known for blocks 0 to 3, the current block 1 and k = 6, this seeks to block 3
    // and skips 3, 4 and 5. Standing at the last known block already, it just skips on.
    int64_t from = k < known ? k : known;
    if (k < f->currentIndex || f->currentIndex < from) {
        if (!f->reader.seek(f->frameStarts[from])) {
            return false;
        }
        setCurrent(*f, from);
    }
    while (f->currentIndex < k) {
        if (!bpfSkipFrame(f)) {
            return false;
        }
    }
    return true;
}

namespace {

bool loadFrame(BPFFile* f, int frame, bool asImages) {
    if (!f) {
        return false;
    }
    // The previous frame is dropped even when the request turns out to be off the grid, so a
    // failed call never leaves old records behind.
    bpfFreeFrame(f);
    if (!isOpenForReading(*f) || frameIndex(*f, frame) < 0) {
        return false;
    }
    const bool hadError = zrHasFileError();
    // A block that cannot be reached or does not parse says so when no read failed on the way.
    auto invalid = [&]() {
        // An error recorded earlier, or by a read on the way, is more specific and is not
        // overwritten.
        if (!hadError && !zrHasFileError()) {
            zrSetFileErrorReason(true, f->path, "not a valid frame block");
        }
        return false;
    };
    if (!bpfSeekFrame(f, frame)) {
        return invalid();
    }
    if (!readBlock(*f, asImages)) {
        // Freeing and rewinding come before the error is reported, so the caller can retry this
        // frame or ask for another.
        bpfFreeFrame(f);
        rewindBlock(*f);
        return invalid();
    }
    passedBlock(*f);
    return true;
}

}  // namespace

bool bpfReadFrame(BPFFile* f, int frame) {
    return loadFrame(f, frame, false);
}

bool bpfReadFrameImages(BPFFile* f, int frame) {
    return loadFrame(f, frame, true);
}

// Clearing keeps the outer arrays, but each record's own trail vector is destroyed with it and is
// allocated anew for the next frame.
void bpfFreeFrame(BPFFile* f) {
    if (!f) {
        return;
    }
    // Frame after frame needs about the same room; giving it back each time would make every
    // frame fault its pages in again.
    f->shortRecords.clear();
    f->records.clear();
    f->images.clear();
    f->particleCount = 0;
}

bool bpfClose(BPFFile* f) {
    if (!f) {
        return false;
    }
    bpfFreeFrame(f);
    // clear() keeps a vector's capacity; swapping with an empty temporary gives the memory back.
    std::vector<BPFShortParticleRecord>().swap(f->shortRecords);
    std::vector<BPFParticleRecord>().swap(f->records);
    f->images.release();
    bool ok = true;
    if (f->reader.isOpen()) {
        f->reader.close();
    }
    if (f->writer.isOpen()) {
        // Closing the writer can fail, so its result is the one returned. With no writer open, as
        // on a second call, the result is true.
        ok = f->writer.close();
    }
    f->descriptor = -1;
    f->read = nullptr;
    f->skip = nullptr;
    f->frameStarts.clear();
    return ok;
}

// ---- record images -----------------------------------------------------------------------

void bpfDecodeParticle(const uint8_t* p, ZRByteOrder o, BPFParticleRecord& r) {
    r.groupId = zrGetI32(p, o);
    r.particleId = zrGetI32(p + 4, o);
    std::memcpy(r.bytes8, p + 8, 4);
    r.word12 = zrGetI32(p + 12, o);
    r.size = zrGetF32(p + 16, o);
    r.word20 = zrGetI32(p + 20, o);
    r.x = zrGetF32(p + 24, o);
    r.y = zrGetF32(p + 28, o);
    r.z = zrGetF32(p + 32, o);
    r.vx = zrGetF32(p + 36, o);
    r.vy = zrGetF32(p + 40, o);
    r.vz = zrGetF32(p + 44, o);
    r.r = p[48];
    r.g = p[49];
    r.b = p[50];
    r.a = p[51];
    r.trailCount = zrGetI32(p + 52, o);
    r.trail.clear();
}

void bpfDecodeShortParticle(const uint8_t* p, ZRByteOrder o, BPFShortParticleRecord& r) {
    for (int i = 0; i < 10; ++i) {
        r.words[i] = zrGetU32(p + 4 * i, o);
    }
    std::memcpy(r.bytes40, p + 40, 4);
    r.trailCount = zrGetI32(p + 44, o);
    // The points are read separately, so a reused record must not keep those of its last use.
    r.trail.clear();
}

void bpfEncodeShortParticle(const BPFShortParticleRecord& r, ZRByteOrder o, uint8_t* p) {
    for (int i = 0; i < 10; ++i) {
        zrPutU32(p + 4 * i, r.words[i], o);
    }
    std::memcpy(p + 40, r.bytes40, 4);
    // The count comes from the field, not from trail.size(), so the two must agree before the
    // points are written after it.
    zrPutI32(p + 44, r.trailCount, o);
    std::memset(p + 48, 0, 4);
}

void bpfDecodePoint(const uint8_t* p, ZRByteOrder o, BPFTrailPoint& t) {
    t.x = zrGetF32(p, o);
    t.y = zrGetF32(p + 4, o);
    t.z = zrGetF32(p + 8, o);
    t.vx = zrGetF32(p + 12, o);
    t.vy = zrGetF32(p + 16, o);
    t.vz = zrGetF32(p + 20, o);
    t.size = zrGetF32(p + 24, o);
    t.r = p[28];
    t.g = p[29];
    t.b = p[30];
    t.a = p[31];
}

void bpfEncodePoint(const BPFTrailPoint& t, ZRByteOrder o, uint8_t* p) {
    zrPutF32(p, t.x, o);
    zrPutF32(p + 4, t.y, o);
    zrPutF32(p + 8, t.z, o);
    zrPutF32(p + 12, t.vx, o);
    zrPutF32(p + 16, t.vy, o);
    zrPutF32(p + 20, t.vz, o);
    zrPutF32(p + 24, t.size, o);
    p[28] = t.r;
    p[29] = t.g;
    p[30] = t.b;
    p[31] = t.a;
}

// Reverses the record's own words only; its trail points need bpfSwapPoint. Single-byte fields
// have no order and stay as they are.
void bpfSwapParticle(BPFParticleRecord* r) {
    if (!r) {
        return;
    }
    swapWord(&r->groupId);
    swapWord(&r->particleId);
    swapWord(&r->word12);
    swapWord(&r->size);
    swapWord(&r->word20);
    swapWord(&r->x);
    swapWord(&r->y);
    swapWord(&r->z);
    swapWord(&r->vx);
    swapWord(&r->vy);
    swapWord(&r->vz);
    swapWord(&r->trailCount);
}

void bpfSwapShortParticle(BPFShortParticleRecord* r) {
    if (!r) {
        return;
    }
    for (uint32_t& w : r->words) {
        swapWord(&w);
    }
    swapWord(&r->trailCount);
}

void bpfSwapPoint(BPFTrailPoint* p) {
    if (!p) {
        return;
    }
    swapWord(&p->x);
    swapWord(&p->y);
    swapWord(&p->z);
    swapWord(&p->vx);
    swapWord(&p->vy);
    swapWord(&p->vz);
    swapWord(&p->size);
}

void bpfSwapGroupRecord(uint8_t* g) {
    if (g) {
        swapWord(g);
        swapWord(g + 260);
        swapWord(g + 264);
    }
}

// Any size other than 60 is handled as the 52-byte layout. The trail count is reversed too, so
// code that steps through images by their counts must read each one in the old order before
// swapping it.
void bpfSwapImage(uint8_t* p, size_t size) {
    if (!p) {
        return;
    }
    if (size == kBPFLongRecordSize) {
        for (size_t at : {0, 4, 12, 16, 20, 24, 28, 32, 36, 40, 44, 52}) {
            swapWord(p + at);
        }
    } else {
        for (size_t at = 0; at < 40; at += 4) {
            swapWord(p + at);
        }
        swapWord(p + 44);
    }
}

void bpfSwapPointImages(uint8_t* p, size_t points) {
    for (size_t k = 0; p && k < points; ++k, p += kBPFTrailPointSize) {
        // The words end at byte 28; the four colour bytes after them are single bytes and stay in
        // place.
        for (size_t at = 0; at < 28; at += 4) {
            swapWord(p + at);
        }
    }
}
