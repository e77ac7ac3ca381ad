/*
 * Checks the BPF reader and record codec against file images assembled byte by byte. A test fills
 * a FileLayout, often through gridFile and rec, changes the fields it is about, and Bpf::put
 * writes it out through bpfImage. The file is then read as decoded records or as raw images, and
 * the result is compared with the same layout by expectFrameMatches or expectedImages. Override
 * counts let a file state a number that its contents do not back up. Both byte orders and both
 * record sizes, 60 and 52 bytes, go through the same builders.
 */
#include "framework/zr_bpf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"

namespace {

// ---- BPF images built from the layout ----------------------------------------------------

struct Pt {
    // A stored point is 32 bytes: seven floats, of which 0 is x, 1 is y, 5 is velocity z and 6 is
    // the size, then four colour bytes.
    float f[7];
    uint8_t rgba[4];
};

// Holds the content of both record sizes at once, and putRecord picks from it: the long form uses
// the named fields, the short one words, while rgba, the trail and its count serve both. The bytes
// of b8 and of w12 all differ, so a wrong order shows up.
struct Rec {
    // 60-byte fields, or for 52-byte records words[0..9] and the colour bytes at 40.
    int32_t group = 0, pid = 0;
    uint8_t b8[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    int32_t w12 = 0x11223344, w20 = -5;
    float size = 0.5f, pos[3] = {1, 2, 3}, vel[3] = {4, 5, 6};
    uint8_t rgba[4] = {1, 2, 3, 4};
    uint32_t words[10] = {};
    std::vector<Pt> trail;
    int32_t trailCountOverride = INT32_MIN;  // a count that disagrees with the points
};

struct Frm {
    int32_t tag;
    std::vector<Rec> recs;
    // INT32_MIN stands for no override, so that 0 and other negative counts can still be written
    // on purpose.
    int32_t nOverride = INT32_MIN;
};

// The stored range comes from first, last and step and is not derived from frames, so a test that
// changes one has to keep the other in line or mean the mismatch.
struct FileLayout {
    bool big = true;
    bool longRecords = true;
    std::string text = "anim.bpf";
    std::vector<std::vector<uint8_t>> groups;  // whole group records with their images
    int32_t first = 1, last = 1, step = 1;
    std::vector<Frm> frames;
};

std::vector<uint8_t> groupRecord(bool big, int32_t w, int32_t h, const std::vector<uint8_t>& img) {
    TestBytes t(big);
    // The fixed part is 4 + 252 + 4 + 4 + 4 + 4 = 272 bytes, and the image follows it directly.
    t.i32(7).zeros(252).u8(0x12).u8(0x34).u8(0x56).u8(0x78).i32(w).i32(h).zeros(4);
    return t.raw(img).b;
}

int32_t storedTrailCount(const Rec& r) {
    return r.trailCountOverride != INT32_MIN ? r.trailCountOverride : int32_t(r.trail.size());
}

// One record as stored with trail count tc, and its points when withPoints.
void putRecord(TestBytes& t, const Rec& r, bool longRecords, int32_t tc, bool withPoints) {
    // The long form adds up to 60 bytes, with velocity z at offset 44 and the trail count at 52;
    // the short one to 52 bytes, with the trail count at 44. The detection tests play on that
    // shared offset 44.
    if (longRecords) {
        t.i32(r.group).i32(r.pid);
        for (uint8_t c : r.b8)
            t.u8(c);
        t.i32(r.w12).f32(r.size).i32(r.w20);
        for (float v : r.pos)
            t.f32(v);
        for (float v : r.vel)
            t.f32(v);
        for (uint8_t c : r.rgba)
            t.u8(c);
        // The last four bytes get a filler other than zero, so a raw image that does not carry
        // them over unchanged fails the comparison.
        t.i32(tc).u8(0xEE).u8(0xEE).u8(0xEE).u8(0xEE);
    } else {
        for (uint32_t w : r.words)
            t.u32(w);
        for (uint8_t c : r.rgba)
            t.u8(c);
        t.i32(tc).u8(0xEE).u8(0xEE).u8(0xEE).u8(0xEE);
    }
    // Writes the points that exist, not tc of them, which is how a stored count can disagree with
    // its data.
    for (size_t k = 0; withPoints && k < r.trail.size(); ++k) {
        for (float v : r.trail[k].f)
            t.f32(v);
        for (uint8_t c : r.trail[k].rgba)
            t.u8(c);
    }
}

std::vector<uint8_t> bpfImage(const FileLayout& s) {
    TestBytes t(s.big);
    t.i32(static_cast<int32_t>(s.text.size())).text(s.text);
    t.i32(static_cast<int32_t>(s.groups.size()));
    for (const auto& g : s.groups)
        t.raw(g);
    t.i32(s.first).i32(s.last).i32(s.step);
    for (const Frm& f : s.frames) {
        t.i32(f.tag).i32(f.nOverride != INT32_MIN ? f.nOverride : int32_t(f.recs.size()));
        for (const Rec& r : f.recs) {
            putRecord(t, r, s.longRecords, storedTrailCount(r), true);
        }
        t.zeros(64);
    }
    // Magic and header length are stored as they are; a little-endian file stores the rest
    // as a text-mode writer does, every LF as CR LF.
    std::vector<uint8_t> out = {'B', 'P', 'F', 'B'};
    // The first four bytes of t are the header length, and i >= 4 leaves them alone: a length of
    // 10 stays 0A 00 00 00, while a later count of 10 is stored as 0D 0A 00 00 00. A CR already in
    // the data is copied as it is.
    for (size_t i = 0; i < t.b.size(); ++i) {
        if (!s.big && i >= 4 && t.b[i] == 10)
            out.push_back(13);
        out.push_back(t.b[i]);
    }
    return out;
}

// Derives the telling values from k, so that a record read from the wrong place does not match.
// rec(2) has group 2, id 1002, size 0.5 and position 2, -2, and its words run from 0x03000000 to
// 0x03000009.
Rec rec(int k, int trail = 0) {
    Rec r;
    r.group = k % 3;
    r.pid = 1000 + k;
    r.size = 0.25f * k;
    r.pos[0] = float(k);
    r.pos[1] = -float(k);
    // The added 1 keeps velocity z away from 0. In a 60-byte record it lies where a 52-byte one
    // has its trail count, and a float of 1 or more read as an int is far above 65535, which lets
    // detection tell the sizes apart.
    r.vel[2] = 0.125f * k + 1;
    r.rgba[3] = static_cast<uint8_t>(k);
    for (int i = 0; i < 10; ++i)
        r.words[i] = 0x01000000u * (k + 1) + i;
    for (int i = 0; i < trail; ++i) {
        Pt p;
        for (int j = 0; j < 7; ++j)
            p.f[j] = 100.0f * k + 10.0f * i + j;
        for (int j = 0; j < 4; ++j)
            p.rgba[j] = static_cast<uint8_t>(40 + i + j);
        r.trail.push_back(p);
    }
    return r;
}

// Frames first, first + step, ... with (frame % 3) records each; particle k of frame f has
// trails of k points.
FileLayout gridFile(bool big, bool longRecords, int first, int last, int step) {
    FileLayout s;
    s.big = big;
    s.longRecords = longRecords;
    s.first = first, s.last = last, s.step = step;
    for (int f = first; f <= last; f += (step < 1 ? 1 : step)) {
        Frm fr{f, {}};
        // Frame 10 has 10 % 3 + 1 = 2 records, made from 100 and 101, and frame 12 has one. The
        // first record of a frame carries no points.
        for (int k = 0; k < f % 3 + 1; ++k)
            fr.recs.push_back(rec(f * 10 + k, k));
        s.frames.push_back(fr);
    }
    return s;
}

void expectFrameMatches(const BPFFile& f, const Frm& want, bool keepTrails) {
    ASSERT_EQ(f.particleCount, static_cast<int>(want.recs.size()));
    for (size_t i = 0; i < want.recs.size(); ++i) {
        const Rec& w = want.recs[i];
        // When trails are not kept the reader must report 0 points although the file holds them,
        // so the expected length is switched here.
        size_t trail = keepTrails ? w.trail.size() : 0;
        if (f.recordKind == kBPFLongRecords) {
            ASSERT_EQ(f.records.size(), want.recs.size());
            const BPFParticleRecord& r = f.records[i];
            EXPECT_EQ(r.groupId, w.group);
            EXPECT_EQ(r.particleId, w.pid);
            EXPECT_EQ(0, std::memcmp(r.bytes8, w.b8, 4));
            EXPECT_EQ(r.word12, w.w12);
            EXPECT_EQ(r.word20, w.w20);
            EXPECT_EQ(r.size, w.size);
            EXPECT_EQ(r.x, w.pos[0]);
            EXPECT_EQ(r.y, w.pos[1]);
            EXPECT_EQ(r.vz, w.vel[2]);
            EXPECT_EQ(r.a, w.rgba[3]);
            EXPECT_EQ(r.trailCount, static_cast<int>(trail));
            ASSERT_EQ(r.trail.size(), trail);
            for (size_t k = 0; k < trail; ++k) {
                EXPECT_EQ(r.trail[k].x, w.trail[k].f[0]);
                EXPECT_EQ(r.trail[k].vz, w.trail[k].f[5]);
                EXPECT_EQ(r.trail[k].size, w.trail[k].f[6]);
                EXPECT_EQ(r.trail[k].b, w.trail[k].rgba[2]);
            }
        } else {
            ASSERT_EQ(f.shortRecords.size(), want.recs.size());
            const BPFShortParticleRecord& r = f.shortRecords[i];
            for (int k = 0; k < 10; ++k)
                EXPECT_EQ(r.words[k], w.words[k]);
            EXPECT_EQ(r.bytes40[3], w.rgba[3]);
            EXPECT_EQ(r.trailCount, static_cast<int>(trail));
            ASSERT_EQ(r.trail.size(), trail);
            for (size_t k = 0; k < trail; ++k)
                EXPECT_EQ(r.trail[k].y, w.trail[k].f[1]);
        }
    }
}

class Bpf : public ::testing::Test {
protected:
    TempDir dir;
    std::string put(const FileLayout& s, const std::string& name = "anim.bpf") {
        writeFile(dir.file(name), bpfImage(s));
        return dir.file(name);
    }
};

TEST_F(Bpf, ReadsEveryOrderAndRecordSizeWithAndWithoutTrails) {
    for (bool big : {true, false}) {
        for (bool longRecords : {true, false}) {
            for (int kind : {kBPFOpenDetect, longRecords ? kBPFOpenLong : kBPFOpenShort}) {
                for (int keep : {1, 0}) {
                    SCOPED_TRACE(testing::Message() << "big " << big << " long " << longRecords
                                                    << " kind " << kind << " keep " << keep);
                    FileLayout s = gridFile(big, longRecords, 10, 50, 5);
                    std::string path = put(s);
                    BPFFile f;
                    ASSERT_TRUE(bpfOpen(&f, path.c_str(), keep, kind));
                    EXPECT_EQ(f.swap, big ? 1 : 0);
                    EXPECT_EQ(f.textMode, big ? 0 : 1);
                    EXPECT_EQ(f.recordKind, longRecords ? kBPFLongRecords : kBPFShortRecords);
                    EXPECT_EQ(f.firstFrame, 10);
                    EXPECT_EQ(f.lastFrame, 50);
                    EXPECT_EQ(f.frameStep, 5);
                    EXPECT_EQ(f.currentFrame, 10);
                    // In order, then backwards and out of order.
                    for (int frame : {10, 15, 20, 40, 15, 50, 10, 45}) {
                        SCOPED_TRACE(frame);
                        ASSERT_TRUE(bpfReadFrame(&f, frame));
                        expectFrameMatches(f, s.frames[(frame - 10) / 5], keep);
                    }
                    // 22 lies between two steps, 55 after the range and 5 before it. The refusals
                    // must also clear the particles of frame 45, read just before.
                    EXPECT_FALSE(bpfReadFrame(&f, 22));
                    EXPECT_FALSE(bpfReadFrame(&f, 55));
                    EXPECT_FALSE(bpfReadFrame(&f, 5));
                    EXPECT_EQ(f.particleCount, 0);
                    EXPECT_TRUE(bpfClose(&f));
                    EXPECT_EQ(f.descriptor, -1);
                }
            }
        }
    }
}

// The images a frame loads as: the stored records in the file's order (text-mode storage
// folded), the trail count 0 where it is below 1 or points are not kept, points only when kept.
std::vector<uint8_t> expectedImages(const FileLayout& s, const Frm& f, bool keep) {
    TestBytes t(s.big);
    for (const Rec& r : f.recs) {
        const int32_t tc = storedTrailCount(r);
        putRecord(t, r, s.longRecords, keep && tc > 0 ? tc : 0, keep);
    }
    return t.b;
}

TEST_F(Bpf, ImagesHoldTheRecordsAsStored) {
    for (bool big : {true, false}) {
        for (bool longRecords : {true, false}) {
            for (int keep : {1, 0}) {
                SCOPED_TRACE(testing::Message()
                             << "big " << big << " long " << longRecords << " keep " << keep);
                FileLayout s = gridFile(big, longRecords, 1, 7, 1);
                // Records without points after one with points, counts below 0, a trail past
                // the text-mode window, bytes that text-mode storage folds.
                s.frames[3].recs = {rec(1), rec(2), rec(3, 2), rec(4), rec(5, 1)};
                s.frames[3].recs[1].trailCountOverride = -7;
                s.frames[4].recs = {rec(6), rec(7, 20)};
                s.frames[4].recs[0].pid = 0x0D0A0D0A;
                // In the 52-byte form all ten words of rec(9) have 0x0A as their top byte, so
                // short records meet the folding too, as pid makes the long ones do.
                s.frames[5].recs = {rec(8), rec(9)};
                s.frames[5].recs[1].trailCountOverride = -1;
                // More records than one piece of reading holds, points only in a later piece.
                s.frames[6].recs.assign(11000, rec(10));
                s.frames[6].recs[5000].trailCountOverride = -2;
                // 11000 records of 60 bytes are 660000 bytes, and the three points here move
                // everything after them by 96 bytes.
                s.frames[6].recs[9000] = rec(11, 3);
                BPFFile f;
                ASSERT_TRUE(
                    bpfOpen(&f, put(s).c_str(), keep, longRecords ? kBPFOpenLong : kBPFOpenShort));
                for (int frame : {1, 2, 3, 4, 5, 6, 7, 2, 5, 4, 7}) {
                    SCOPED_TRACE(frame);
                    const Frm& want = s.frames[frame - 1];
                    ASSERT_TRUE(bpfReadFrameImages(&f, frame));
                    // Each way of reading must drop the result of the other: an image read leaves
                    // no decoded records, and bpfReadFrame below leaves no images.
                    EXPECT_TRUE(f.records.empty());
                    EXPECT_TRUE(f.shortRecords.empty());
                    EXPECT_EQ(f.particleCount, int32_t(want.recs.size()));
                    const BPFFrameImages& im = f.images;
                    EXPECT_EQ(im.count, int32_t(want.recs.size()));
                    EXPECT_EQ(im.recordSize, longRecords ? 60u : 52u);
                    EXPECT_EQ(im.order, big ? ZRByteOrder::Big : ZRByteOrder::Little);
                    const std::vector<uint8_t> bytes = expectedImages(s, want, keep);
                    ASSERT_EQ(im.size(), bytes.size());
                    EXPECT_EQ(0, std::memcmp(im.data(), bytes.data(), bytes.size()));
                    bool points = false;
                    for (const Rec& r : want.recs)
                        points = points || (keep && storedTrailCount(r) > 0);
                    EXPECT_EQ(im.hasTrails, points);
                    // The same frame decoded reads alike.
                    ASSERT_TRUE(bpfReadFrame(&f, frame));
                    EXPECT_EQ(f.images.count, 0);
                    EXPECT_EQ(f.images.size(), 0u);
                }
                EXPECT_FALSE(bpfReadFrameImages(&f, 8));
                EXPECT_EQ(f.images.count, 0);
                EXPECT_EQ(f.particleCount, 0);
            }
        }
    }
}

TEST_F(Bpf, LittleEndianTextModeStorageFoldsCrLf) {
    FileLayout s;
    s.big = false;
    s.text = "a\r\nb";  // a CR LF inside the header text is skipped like any byte
    s.frames = {Frm{1, {}}};
    for (int k = 0; k < 10; ++k)
        s.frames[0].recs.push_back(rec(k, 0));  // N = 10 = LF
    Rec& r = s.frames[0].recs[3];
    r.pid = 0x0D0A0D0A;  // LF and a lone CR inside an int
    // The bytes 0A 0D 0D 0A are stored as 0D 0A 0D 0D 0D 0A. Reading may remove only the CR
    // directly before an LF, so the two lone CRs have to come back.
    std::memcpy(&r.pos[0], "\x0a\x0d\x0d\x0a", 4);
    r.b8[0] = 0x0A, r.b8[1] = 0x0D;
    r.trail.push_back(Pt{{1, 2, 3, 4, 5, 6, 7}, {10, 13, 10, 13}});
    std::string path = put(s);
    std::vector<uint8_t> stored = readFile(path);
    // The big-endian twin holds the same content without added CRs, so a larger file proves that
    // there is something to fold.
    ASSERT_GT(stored.size(), bpfImage([&] {
                                 FileLayout b = s;
                                 b.big = true;
                                 return b;
                             }())
                                 .size());  // the storage really holds extra CRs
    BPFFile f;
    ASSERT_TRUE(bpfOpen(&f, path.c_str(), 1, kBPFOpenLong));
    ASSERT_TRUE(bpfReadFrame(&f, 1));
    expectFrameMatches(f, s.frames[0], true);
    EXPECT_EQ(f.records[3].particleId, 0x0D0A0D0A);
    EXPECT_EQ(f.records[3].trail[0].g, 13);
    EXPECT_EQ(f.records[3].bytes8[1], 0x0D);
    uint32_t bits;
    // Compared by its bits. 0x0A0D0D0A is the same in both byte orders, so this checks the folding
    // alone.
    std::memcpy(&bits, &f.records[3].x, 4);
    EXPECT_EQ(bits, 0x0A0D0D0Au);
}

TEST_F(Bpf, BigEndianFilesAreReadByteForByte) {
    FileLayout s;
    s.frames = {Frm{1, {rec(1, 1)}}};
    // Stored big-endian, this id is 0D 0A 0D 0A. Folding would drop two bytes and shift everything
    // after them, so later fields would fail as well if the file were read as text.
    s.frames[0].recs[0].pid = 0x0D0A0D0A;
    s.frames[0].recs[0].b8[0] = 0x0D, s.frames[0].recs[0].b8[1] = 0x0A;
    s.frames[0].recs[0].trail[0].rgba[0] = 0x0D, s.frames[0].recs[0].trail[0].rgba[1] = 0x0A;
    BPFFile f;
    ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), 1, kBPFOpenLong));
    ASSERT_TRUE(bpfReadFrame(&f, 1));
    expectFrameMatches(f, s.frames[0], true);
    EXPECT_EQ(f.records[0].trail[0].g, 0x0A);
}

TEST_F(Bpf, ManyTrailPointsSkipInPiecesInTextMode) {
    FileLayout s = gridFile(false, true, 1, 2, 1);
    s.frames[0].recs = {rec(1, 40)};  // 1280 bytes of points, past the text window
    for (int keep : {0, 1}) {
        BPFFile f;
        ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), keep, kBPFOpenDetect));
        ASSERT_TRUE(bpfReadFrame(&f, 2));  // skips frame 1 with its long trail
        expectFrameMatches(f, s.frames[1], keep);
        ASSERT_TRUE(bpfReadFrame(&f, 1));
        expectFrameMatches(f, s.frames[0], keep);
        ASSERT_TRUE(bpfReadFrame(&f, 2));
    }
}

TEST_F(Bpf, RecordSizeDetection) {
    // A 60-byte file whose first records have velocity z = +0.0: the 52-byte windows read
    // trail count 0 there and go on; the next window meets a float far above 65535.
    FileLayout zeroVz;
    zeroVz.frames = {Frm{1, {}}};
    for (int k = 0; k < 3; ++k) {
        Rec r = rec(k);
        r.vel[2] = 0.0f;
        // The second 52-byte window starts at byte 52 and has its count at 52 + 44 = 96, which is
        // offset 36 of the second 60-byte record: velocity x. There 1.0f reads as 0x3F800000 and
        // rules the short size out.
        r.vel[0] = 1.0f;
        zeroVz.frames[0].recs.push_back(r);
    }
    // Its word at offset 44 holds 65536, one more than any trail count.
    FileLayout tooManyPoints;
    tooManyPoints.frames = {Frm{1, {rec(1)}}};
    const uint32_t justPast = 65536;
    std::memcpy(&tooManyPoints.frames[0].recs[0].vel[2], &justPast, 4);
    const struct {
        const char* what;
        FileLayout layout;
        int32_t kind;
    } cases[] = {
        {"60-byte", gridFile(true, true, 1, 4, 1), kBPFLongRecords},
        {"52-byte", gridFile(true, false, 1, 4, 1), kBPFShortRecords},
        {"52-byte little-endian", gridFile(false, false, 1, 4, 1), kBPFShortRecords},
        {"velocity z zero", zeroVz, kBPFLongRecords},
        {"velocity z just past a trail count", tooManyPoints, kBPFLongRecords},
        {"no particles",
         [] {
             FileLayout s;
             s.first = 1, s.last = 3;
             // With no record in any frame there is nothing to tell the sizes apart, and the
             // 52-byte kind is the expected answer.
             s.frames = {Frm{1, {}}, Frm{2, {}}, Frm{3, {}}};
             return s;
         }(),
         kBPFShortRecords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileLayout s = c.layout;
        // An empty first frame is stepped over.
        if (s.frames.size() > 1 && std::string(c.what) != "no particles")
            s.frames[0].recs.clear();
        BPFFile f;
        ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), 1, kBPFOpenDetect));
        EXPECT_EQ(f.recordKind, c.kind);
        EXPECT_EQ(f.currentFrame, s.first);
        ASSERT_TRUE(bpfReadFrame(&f, s.last));  // positioned back at the data offset
        expectFrameMatches(f, s.frames.back(), true);
    }
}

TEST_F(Bpf, GroupImagesAreSkippedExactly) {
    // Rows of width 3 (12 bytes): a literal run, a counted run and a short run.
    const std::vector<uint8_t> rows = {
        0x03, 0x0A, 0x0D, 0x0A, 0x0D,                 // 4 literals with LF and a lone CR
        0x80, 0x00, 0x06, 0x0A,                       // 6 times LF, counted
        0x81, 0x05,                                   // 2 times 5
        0x82, 0x0A,                                   // 3 times LF
        0x08, 1,    2,    3,    4,    5, 6, 7, 8, 9,  // 9 literals
    };
    // The codes fill two rows of 12 bytes exactly: 4 + 6 + 2, then 3 + 9. A code below 0x80 is
    // followed by code + 1 literals, 0x80 by a two-byte count with the high byte first, and a
    // higher code repeats the next byte code - 0x7F times.
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        FileLayout s = gridFile(big, true, 1, 2, 1);
        // A group of zero width or height has no image bytes, so the reader must go straight on to
        // the next group or the frame index.
        s.groups = {groupRecord(big, 3, 2, rows), groupRecord(big, 0, 5, {}),
                    groupRecord(big, 4, 0, {})};
        BPFFile f;
        ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), 1, kBPFOpenDetect));
        EXPECT_EQ(f.recordKind, kBPFLongRecords);
        ASSERT_TRUE(bpfReadFrame(&f, 2));
        expectFrameMatches(f, s.frames[1], true);
    }
    // Width 1 makes a row of 4 bytes, and the first three cases ask for 5. In the zero-count case
    // the run after it, 0x83, would fill the row exactly, so only the empty run can cause the
    // refusal. 8192 x 4 = 32768 = 0x8000 also matches its counted run, which leaves the width as
    // the reason.
    const struct {
        const char* what;
        int32_t w, h;
        std::vector<uint8_t> img;
    } bad[] = {
        {"literal past the row", 1, 1, {0x04, 1, 2, 3, 4, 5}},
        {"run past the row", 1, 1, {0x84, 7}},
        {"counted run past the row", 1, 1, {0x80, 0x00, 0x05, 7}},
        {"count of zero", 1, 1, {0x80, 0x00, 0x00, 7, 0x83, 7}},
        {"image ends early", 2, 2, {0x87, 7}},
        {"too wide", 8192, 1, {0x80, 0x80, 0x00, 7}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        FileLayout s = gridFile(true, true, 1, 1, 1);
        s.frames.clear();  // the image runs into the frame index when it overruns
        s.first = 1, s.last = 0;
        s.groups = {groupRecord(true, c.w, c.h, c.img)};
        BPFFile f;
        // Opened with a fixed record size, so that the failure cannot come from detection.
        EXPECT_FALSE(bpfOpen(&f, put(s).c_str(), 1, kBPFOpenLong));
        EXPECT_EQ(f.descriptor, -1);
    }
}

TEST_F(Bpf, NamesGetTheExtensionUnlessTheyEndInIt) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {{"anim", "anim.bpf"},
                 {"anim.bpf", "anim.bpf"},
                 {"anim.BPF", "anim.BPF.bpf"},
                 {"ab", "ab.bpf"},
                 {".bpf", ".bpf"}};
    for (const auto& c : cases) {
        char out[kBPFPathSize];
        ASSERT_TRUE(bpfBuildPath(c.name, out, sizeof out));
        EXPECT_STREQ(out, c.file);
    }
    char out[kBPFPathSize];
    // 255 characters, 4 for the extension and the terminator make 260 bytes and fit; one more does
    // not. The third name already ends in .bpf, but at 264 characters it is refused as well.
    EXPECT_TRUE(bpfBuildPath(std::string(255, 'a').c_str(), out, sizeof out));
    EXPECT_FALSE(bpfBuildPath(std::string(256, 'a').c_str(), out, sizeof out));
    EXPECT_FALSE(bpfBuildPath(std::string(260, 'a').append(".bpf").c_str(), out, sizeof out));

    FileLayout s = gridFile(true, true, 1, 1, 1);
    put(s, "anim.bpf");
    BPFFile f;
    EXPECT_TRUE(bpfOpen(&f, dir.file("anim").c_str(), 0, kBPFOpenLong));
    EXPECT_EQ(std::string(f.path), dir.file("anim.bpf"));
    // Reopening by the stored path.
    EXPECT_TRUE(bpfOpen(&f, nullptr, 0, kBPFOpenLong));
    EXPECT_FALSE(bpfOpen(&f, dir.file("anim.BPF").c_str(), 0, kBPFOpenLong));
    EXPECT_FALSE(bpfOpen(&f, dir.file("missing").c_str(), 0, kBPFOpenLong));
}

TEST_F(Bpf, StepZeroReadsAsOne) {
    FileLayout s = gridFile(true, true, 3, 5, 1);
    // Only the stored step changes; the frames were laid out one apart, which is what a step of 0
    // has to mean.
    s.step = 0;
    BPFFile f;
    ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), 0, kBPFOpenLong));
    EXPECT_EQ(f.frameStep, 1);
    EXPECT_TRUE(bpfReadFrame(&f, 4));
    FileLayout two = gridFile(true, true, 3, 7, 2);
    ASSERT_TRUE(bpfOpen(&f, put(two).c_str(), 0, kBPFOpenLong));
    EXPECT_FALSE(bpfReadFrame(&f, 4));
    EXPECT_TRUE(bpfReadFrame(&f, 5));
}

TEST_F(Bpf, HostileHeadersAreRefused) {
    auto header = [](bool big) {
        TestBytes t(big);
        t.text("BPFB");
        return t;
    };
    FileLayout good = gridFile(true, true, 1, 1, 1);
    // The group count case supplies 272 bytes, the fixed part of a single group, against a claim
    // of 1000000. The last case ends after one of the three numbers of the frame index.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", TestBytes().text("BPFX").i32(1).text("a").i32(0).i32(1).i32(1).i32(1).b},
        {"empty file", {}},
        {"negative header length", header(true).i32(-8).b},
        {"header length past the file", header(true).i32(100000).text("abc").b},
        {"little-endian header text over 512",
         header(false).i32(600).zeros(600).i32(0).i32(1).i32(1).i32(1).b},
        {"negative group count", header(true).i32(2000).zeros(2000).i32(-1).b},
        {"group count past the file", header(true).i32(2000).zeros(2000).i32(1000000).zeros(272).b},
        {"short frame index", header(true).i32(2000).zeros(2000).i32(0).i32(1).b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("bad.bpf"), c.bytes);
        BPFFile f;
        EXPECT_FALSE(bpfOpen(&f, dir.file("bad").c_str(), 0, kBPFOpenLong));
        EXPECT_EQ(f.descriptor, -1);
    }
    // A header text up to 512 bytes is fine in a little-endian file.
    FileLayout le = gridFile(false, true, 1, 1, 1);
    le.text = std::string(512, 't');
    BPFFile f;
    EXPECT_TRUE(bpfOpen(&f, put(le).c_str(), 0, kBPFOpenLong));
}

TEST_F(Bpf, CountsBeyondTheFileFailTheFrameOnly) {
    FileLayout s = gridFile(true, true, 1, 3, 1);
    // 500000000 records of 60 bytes would be 30 GB, so the count has to be held against what the
    // file can contain.
    s.frames[1].nOverride = 500000000;  // frame 2 claims far more records than the file holds
    // Read from where the failure stopped, its first record would pass for an empty block.
    s.frames[1].recs[0].group = 7;
    s.frames[1].recs[0].pid = 0;
    s.frames[2].recs[0].trailCountOverride = 100000000;
    s.frames[2].recs[0].trail.clear();
    BPFFile f;
    ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), 1, kBPFOpenLong));
    EXPECT_FALSE(bpfReadFrame(&f, 2));
    EXPECT_EQ(f.particleCount, 0);
    EXPECT_TRUE(f.records.empty());
    EXPECT_FALSE(bpfReadFrame(&f, 2));  // the same failure again, from the frame's start
    ASSERT_TRUE(bpfReadFrame(&f, 1));
    expectFrameMatches(f, s.frames[0], true);
    EXPECT_FALSE(bpfReadFrame(&f, 3));  // cannot be reached past the bad frame
    ASSERT_TRUE(bpfReadFrame(&f, 1));

    // As images, the same.
    ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), 1, kBPFOpenLong));
    EXPECT_FALSE(bpfReadFrameImages(&f, 2));
    EXPECT_EQ(f.images.count, 0);
    EXPECT_EQ(f.particleCount, 0);
    EXPECT_FALSE(bpfReadFrameImages(&f, 2));
    ASSERT_TRUE(bpfReadFrameImages(&f, 1));
    EXPECT_EQ(f.images.count, int32_t(s.frames[0].recs.size()));

    // With the bad count only in a trail: the frame fails, its neighbours read.
    FileLayout t = gridFile(true, true, 1, 3, 1);
    // Here the record count of frame 2 is right and only a trail count is not: 100000000 points of
    // 32 bytes.
    t.frames[1].recs[0].trailCountOverride = 100000000;
    t.frames[1].recs[0].trail.clear();
    for (bool images : {false, true}) {
        ASSERT_TRUE(bpfOpen(&f, put(t).c_str(), 1, kBPFOpenLong));
        EXPECT_FALSE(images ? bpfReadFrameImages(&f, 2) : bpfReadFrame(&f, 2));
        EXPECT_EQ(f.images.count, 0);
        ASSERT_TRUE(bpfReadFrame(&f, 1));
        expectFrameMatches(f, t.frames[0], true);
    }
}

TEST_F(Bpf, NegativeCountsMeanEmpty) {
    FileLayout s = gridFile(true, true, 1, 2, 1);
    // The records are cleared too, so that the count of -4 is followed at once by the frame's
    // closing zeros and frame 2 begins where a reader that takes -4 as none expects it. Detection
    // has to step over this frame as well.
    s.frames[0].nOverride = -4;
    s.frames[0].recs.clear();
    s.frames[1].recs = {rec(1)};
    s.frames[1].recs[0].trailCountOverride = -3;
    BPFFile f;
    ASSERT_TRUE(bpfOpen(&f, put(s).c_str(), 1, kBPFOpenDetect));
    ASSERT_TRUE(bpfReadFrame(&f, 1));
    EXPECT_EQ(f.particleCount, 0);
    ASSERT_TRUE(bpfReadFrame(&f, 2));
    ASSERT_EQ(f.particleCount, 1);
    EXPECT_EQ(f.records[0].trailCount, 0);
    EXPECT_TRUE(f.records[0].trail.empty());
}

TEST_F(Bpf, TruncatedFilesFailWithoutLeavingAFrame) {
    for (bool big : {true, false}) {
        FileLayout s = gridFile(big, true, 1, 3, 1);
        std::vector<uint8_t> full = bpfImage(s);
        int opened = 0;
        // Each length short of the full file is tried. At one byte short only the zeros closing
        // frame 3 are cut, and a read must fail even then.
        for (size_t len = 0; len < full.size(); ++len) {
            SCOPED_TRACE(testing::Message() << "big " << big << " length " << len);
            writeFile(dir.file("cut.bpf"), std::vector<uint8_t>(full.begin(), full.begin() + len));
            BPFFile f;
            if (!bpfOpen(&f, dir.file("cut.bpf").c_str(), 1, kBPFOpenDetect)) {
                EXPECT_EQ(f.descriptor, -1);
                continue;
            }
            ++opened;
            for (bool images : {false, true}) {
                bool all = true;
                for (int frame = 1; frame <= 3; ++frame) {
                    if (!(images ? bpfReadFrameImages(&f, frame) : bpfReadFrame(&f, frame))) {
                        all = false;
                        EXPECT_EQ(f.particleCount, 0);
                        EXPECT_TRUE(f.records.empty());
                        EXPECT_EQ(f.images.count, 0);
                        EXPECT_EQ(f.images.size(), 0u);
                    }
                }
                EXPECT_FALSE(all);
            }
        }
        // Makes sure the reads above were tried at all, which they would not be if opening refused
        // each cut file.
        EXPECT_GT(opened, 0);
    }
}

TEST(BpfRecords, EncodeWritesTheLayoutAndZeroesTheMemorySlot) {
    BPFParticleRecord r;
    r.groupId = 0x01020304;
    r.bytes8[0] = 0xAA;
    r.bytes8[3] = 0xDD;
    r.x = 1.0f;
    r.r = 9;
    r.trailCount = 2;
    uint8_t out[60];
    // The fill shows which bytes the encoder writes: 56 to 59 must come out as 0 and not stay
    // 0x55.
    std::memset(out, 0x55, sizeof out);
    bpfEncodeParticle(r, ZRByteOrder::Big, out);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[3], 0x04);
    EXPECT_EQ(out[8], 0xAA);
    EXPECT_EQ(out[11], 0xDD);
    // Offset 24 is x, and 1.0f is 3F 80 00 00 in big-endian order. Offset 55 is the low byte of
    // the trail count that starts at 52.
    EXPECT_EQ(out[24], 0x3F);
    EXPECT_EQ(out[25], 0x80);
    EXPECT_EQ(out[48], 9);
    EXPECT_EQ(out[55], 2);
    for (int i = 56; i < 60; ++i)
        EXPECT_EQ(out[i], 0);
    BPFParticleRecord back;
    bpfDecodeParticle(out, ZRByteOrder::Big, back);
    EXPECT_EQ(back.groupId, r.groupId);
    EXPECT_EQ(back.x, 1.0f);
    // Swapping reverses the group id in place, 0x01020304 to 0x04030201, and must leave the byte
    // fields and colours alone.
    bpfSwapParticle(&back);
    EXPECT_EQ(back.groupId, 0x04030201);
    EXPECT_EQ(back.bytes8[0], 0xAA);
    EXPECT_EQ(back.r, 9);
}

}  // namespace
