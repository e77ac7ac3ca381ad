/*
 * Checks the BPF writer by comparing whole files with expected bytes and by reading them back
 * through the BPF reader. Test records come from record() and point(), whose values are derived
 * from small integers so that a swapped field or a lost record shows up. They go out through
 * writeBpfFrame, which takes a frame from the BPFFile state, or through CBpfFrameWriter, which
 * declares a count first and is then fed records, stored images or made fields. Expected bytes are
 * built independently with TestBytes in big-endian order. A file is opened, given its frames and
 * closed before its content is examined.
 */
#include "framework/zr_bpf_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"

namespace {

// Gives a point that depends only on k, so a test can build the same point again for its expected
// bytes. The float members differ from one another for the same k in most cases, which makes
// exchanged fields visible.
BPFTrailPoint point(int k) {
    BPFTrailPoint p;
    p.x = 1.5f * k;
    p.y = -2.0f * k;
    p.z = 0.25f + k;
    p.vx = 10.0f + k;
    p.vy = 11.0f + k;
    p.vz = 12.0f + k;
    p.size = 0.5f * k;
    // The cast wraps for large k, which the long-trail tests reach: k = 300 gives 0x10 + 300 =
    // 316, stored as 60.
    p.r = static_cast<uint8_t>(0x10 + k);
    p.g = 0x0A;  // bytes that a text-mode reader would fold must stay as they are
    p.b = 0x0D;
    p.a = static_cast<uint8_t>(0xF0 + k);
    return p;
}

// Builds a record with exactly trail points, and a trailCount that agrees with them. Tests that
// need a disagreement change trailCount afterwards. Point numbers start at 10 * k, so trails of
// neighbouring records overlap in value once a trail has more than ten points.
BPFParticleRecord record(int k, int trail) {
    BPFParticleRecord r;
    r.groupId = k % 2;
    // The two high bytes are 0x0D and 0x0A, the pair a text-mode reader would fold, so an id also
    // proves that binary content survives.
    r.particleId = 0x0D0A0000 + k;
    r.bytes8[0] = 0xAA;
    r.bytes8[1] = 0xBB;
    r.bytes8[2] = 0xCC;
    r.bytes8[3] = static_cast<uint8_t>(k);
    r.word12 = 0x11223344;
    r.size = 0.125f * k;
    r.word20 = -7 - k;
    r.x = float(k);
    r.y = -float(k);
    r.z = 3.0f;
    r.vx = 0.5f;
    r.vy = 1.0f + k;
    r.vz = 2.0f;
    r.r = 1;
    r.g = 2;
    r.b = 3;
    r.a = static_cast<uint8_t>(200 + k);
    for (int i = 0; i < trail; ++i) {
        r.trail.push_back(point(10 * k + i));
    }
    r.trailCount = trail;
    return r;
}

// The 60-byte record and its points as the layout writes them, big-endian.
// In the order of t; slot is what the unused last word holds (0 where this system writes).
void appendRecord(TestBytes& t, const BPFParticleRecord& r, int32_t trailCount, uint8_t slot = 0) {
    // The caller passes trailCount separately from r.trailCount so that it can state the count
    // expected in the file. A positive value must not exceed r.trail.size(); a negative one is
    // stored as it is and adds no points. The fixed part is 8 + 4 + 12 + 24 + 4 + 8 = 60 bytes
    // with the trail count at offset 52, and each point adds 32 bytes.
    t.i32(r.groupId).i32(r.particleId);
    for (uint8_t c : r.bytes8)
        t.u8(c);
    t.i32(r.word12).f32(r.size).i32(r.word20);
    t.f32(r.x).f32(r.y).f32(r.z).f32(r.vx).f32(r.vy).f32(r.vz);
    t.u8(r.r).u8(r.g).u8(r.b).u8(r.a);
    t.i32(trailCount).u8(slot).u8(slot).u8(slot).u8(slot);
    for (int32_t i = 0; i < trailCount; ++i) {
        const BPFTrailPoint& p = r.trail[static_cast<size_t>(i)];
        t.f32(p.x).f32(p.y).f32(p.z).f32(p.vx).f32(p.vy).f32(p.vz).f32(p.size);
        t.u8(p.r).u8(p.g).u8(p.b).u8(p.a);
    }
}

// Floats are compared exactly because a round trip moves their bits and does no arithmetic. The
// ASSERT on the trail sizes keeps the loop from indexing past b.trail, but it leaves only this
// function; the calling test goes on.
void expectSameRecord(const BPFParticleRecord& a, const BPFParticleRecord& b) {
    EXPECT_EQ(a.groupId, b.groupId);
    EXPECT_EQ(a.particleId, b.particleId);
    EXPECT_EQ(0, std::memcmp(a.bytes8, b.bytes8, 4));
    EXPECT_EQ(a.word12, b.word12);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.word20, b.word20);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.vx, b.vx);
    EXPECT_EQ(a.vy, b.vy);
    EXPECT_EQ(a.vz, b.vz);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.trailCount, b.trailCount);
    ASSERT_EQ(a.trail.size(), b.trail.size());
    for (size_t k = 0; k < a.trail.size(); ++k) {
        const BPFTrailPoint& p = a.trail[k];
        const BPFTrailPoint& q = b.trail[k];
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.y, q.y);
        EXPECT_EQ(p.z, q.z);
        EXPECT_EQ(p.vx, q.vx);
        EXPECT_EQ(p.vy, q.vy);
        EXPECT_EQ(p.vz, q.vz);
        EXPECT_EQ(p.size, q.size);
        // Compares four colour bytes at once, which relies on r, g, b and a lying next to each
        // other in BPFTrailPoint.
        EXPECT_EQ(0, std::memcmp(&p.r, &q.r, 4));
    }
}

// Googletest constructs the fixture anew for each test, so tests may reuse the same file names
// without meeting in one TempDir object.
class BpfWriter : public ::testing::Test {
protected:
    TempDir dir;
};

// Pins the layout without help from the reader: a mistake shared by writer and reader would pass a
// round trip but fails here.
TEST_F(BpfWriter, WritesTheLayoutByteForByte) {
    const std::string name = dir.file("shot");
    const std::string path = name + ".bpf";
    BPFFile f;
    // The last three numbers are the first frame, the last frame and the step, so the frames due
    // are 101 and 103.
    ASSERT_TRUE(openBpfForWrite(&f, name.c_str(), kBPFWriteLong, 101, 103, 2));
    EXPECT_EQ(std::string(f.path), path);

    std::vector<BPFParticleRecord> frame1 = {record(0, 0), record(1, 2)};
    f.records = frame1;
    f.particleCount = 2;
    ASSERT_TRUE(writeBpfFrame(&f, 101));
    // Count 0: only the tag, the count and the trailer.
    f.records.clear();
    f.particleCount = 0;
    ASSERT_TRUE(writeBpfFrame(&f, 103));
    ASSERT_TRUE(bpfClose(&f));

    TestBytes t(true);
    t.text("BPFB").i32(static_cast<int32_t>(path.size())).text(path);
    // The word 1 is followed by a block of 272 zero bytes and then by the frame range. Each frame
    // then starts with its number and its count and ends with 64 zero bytes.
    t.i32(1).zeros(272).i32(101).i32(103).i32(2);
    t.i32(101).i32(2);
    appendRecord(t, frame1[0], 0);
    appendRecord(t, frame1[1], 2);
    t.zeros(64);
    t.i32(103).i32(0).zeros(64);
    EXPECT_EQ(readFile(path), t.b);
}

// The ending is compared with regard to case: "anim.bpf" is kept, while "anim.BPF" still gets
// ".bpf" added. Opening with the same given name must lead the reader to the same file.
TEST_F(BpfWriter, NamesFollowTheReadersRule) {
    struct Case {
        const char* given;
        const char* file;
    } cases[] = {{"anim", "anim.bpf"},
                 {"anim.bpf", "anim.bpf"},
                 {"anim.BPF", "anim.BPF.bpf"},
                 {"ab", "ab.bpf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        BPFFile f;
        ASSERT_TRUE(openBpfForWrite(&f, dir.file(c.given).c_str(), kBPFWriteLong, 1, 1, 1));
        EXPECT_EQ(std::string(f.path), dir.file(c.file));
        EXPECT_TRUE(bpfClose(&f));
        BPFFile r;
        EXPECT_TRUE(bpfOpen(&r, dir.file(c.given).c_str(), 0, kBPFOpenLong));
        EXPECT_EQ(r.swap, 1);  // the reader takes the file as big-endian
    }
}

// Refused calls must leave the state usable: the same f is opened successfully further down, after
// several failures.
TEST_F(BpfWriter, RefusesWhatItCannotWrite) {
    BPFFile f;
    EXPECT_FALSE(openBpfForWrite(&f, nullptr, kBPFWriteLong, 1, 1, 1));
    EXPECT_FALSE(openBpfForWrite(&f, "", kBPFWriteLong, 1, 1, 1));
    // 2 is not a record kind the writer accepts, so the call must fail although the path is good.
    EXPECT_FALSE(openBpfForWrite(&f, dir.file("a").c_str(), 2, 1, 1, 1));
    EXPECT_FALSE(openBpfForWrite(&f, dir.file("no/such/dir/a").c_str(), kBPFWriteLong, 1, 1, 1));
    // The final name with its ".bpf" must fit the path field with its terminator.
    std::string longName = dir.file(std::string(260 - dir.path().size() - 1 - 4, 'x'));
    EXPECT_FALSE(openBpfForWrite(&f, longName.c_str(), kBPFWriteLong, 1, 1, 1));
    // One character decides. Before this the full name has 256 characters, and ".bpf" makes 260
    // with no room for the terminator; now it has 255, giving 259 and the terminator in a field of
    // 260.
    longName.pop_back();
    EXPECT_TRUE(openBpfForWrite(&f, longName.c_str(), kBPFWriteLong, 1, 1, 1));
    EXPECT_TRUE(bpfClose(&f));

    // Without an open file, and with a count the state does not hold.
    BPFFile closed;
    EXPECT_FALSE(writeBpfGroupRecord(&closed));
    EXPECT_FALSE(writeBpfFrame(&closed, 1));
    ASSERT_TRUE(openBpfForWrite(&f, dir.file("b").c_str(), kBPFWriteLong, 1, 1, 1));
    f.records = {record(0, 0)};
    // One record is held but two are claimed, so the frame is refused. The file stays open, and
    // the next call on it succeeds.
    f.particleCount = 2;
    EXPECT_FALSE(writeBpfFrame(&f, 1));
    f.particleCount = -3;  // a negative count writes an empty frame
    EXPECT_TRUE(writeBpfFrame(&f, 1));
    EXPECT_EQ(f.particleCount, 0);
    EXPECT_TRUE(bpfClose(&f));
}

// The old content is much longer than the new file, so anything left of it would show in the size.
TEST_F(BpfWriter, ReplacesAnExistingFileWhole) {
    const std::string path = dir.file("old.bpf");
    writeFile(path, std::vector<uint8_t>(100000, 0x5A));
    BPFFile f;
    ASSERT_TRUE(openBpfForWrite(&f, path.c_str(), kBPFWriteLong, 1, 1, 1));
    ASSERT_TRUE(writeBpfFrame(&f, 1));
    ASSERT_TRUE(bpfClose(&f));
    // The terms are the tag, the name's length, the name, the word 1, the zero block, the three
    // range words, then the frame's number and count and its trailer. With no records held,
    // nothing comes between count and trailer.
    EXPECT_EQ(readFile(path).size(), 4 + 4 + path.size() + 4 + 272 + 12 + 8 + 64);
}

// Covers a negative first frame, a step above 1 and frames of different sizes, including an empty
// one between filled ones.
TEST_F(BpfWriter, WhatItWritesReadsBackIdentically) {
    const std::string name = dir.file("trip");
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, -4, 8, 3));
    std::vector<std::vector<BPFParticleRecord>> frames;
    for (int f = -4; f <= 8; f += 3) {
        std::vector<BPFParticleRecord> recs;
        // Frames -4, -1, 2, 5 and 8 get 1, 0, 3, 2 and 1 records: for frame 2, (2 + 5) % 4 = 3.
        for (int k = 0; k < (f + 5) % 4; ++k) {
            recs.push_back(record(f * 10 + k, k * 9));  // up to 27 points
        }
        frames.push_back(recs);
        w.records = recs;
        w.particleCount = static_cast<int32_t>(recs.size());
        ASSERT_TRUE(writeBpfFrame(&w, f));
    }
    ASSERT_TRUE(bpfClose(&w));

    // The reader must reach the same result whether it is told the record kind or has to find it
    // out from the file.
    for (int kind : {kBPFOpenLong, kBPFOpenDetect}) {
        SCOPED_TRACE(kind);
        BPFFile r;
        ASSERT_TRUE(bpfOpen(&r, name.c_str(), 1, kind));
        EXPECT_EQ(r.recordKind, kBPFLongRecords);
        EXPECT_EQ(r.firstFrame, -4);
        EXPECT_EQ(r.lastFrame, 8);
        EXPECT_EQ(r.frameStep, 3);
        // Backwards as well as forwards.
        for (int i : {0, 1, 2, 3, 4, 2, 0}) {
            // Index i stands for frame -4 + 3 * i, so i = 2 asks for frame 2. Going back and
            // repeating indices shows that a read does not depend on the one before it.
            ASSERT_TRUE(bpfReadFrame(&r, -4 + 3 * i));
            ASSERT_EQ(r.records.size(), frames[i].size());
            for (size_t k = 0; k < frames[i].size(); ++k) {
                expectSameRecord(r.records[k], frames[i][k]);
            }
        }
        // -3 lies inside the range but not on the step from -4, so there is no such frame.
        EXPECT_FALSE(bpfReadFrame(&r, -3));
    }
}

TEST_F(BpfWriter, ShortRecordsRoundTripAndAreDetected) {
    const std::string name = dir.file("short");
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteShort, 1, 2, 1));
    std::vector<BPFShortParticleRecord> recs(3);
    for (int k = 0; k < 3; ++k) {
        // Records are 16 apart and use ten consecutive values each, so no word value occurs twice
        // in the frame. The high bytes again include 0x0A.
        for (int i = 0; i < 10; ++i)
            recs[k].words[i] = 0x0A0B0C00u + 16 * k + i;
        std::memcpy(recs[k].bytes40, "\x01\x0a\x0d\xff", 4);
        for (int i = 0; i < k; ++i)
            recs[k].trail.push_back(point(i));
        recs[k].trailCount = k;
    }
    w.shortRecords = recs;
    w.particleCount = 3;
    ASSERT_TRUE(writeBpfFrame(&w, 1));
    // The three records are still in shortRecords here; particleCount alone decides that the
    // second frame is empty.
    w.particleCount = 0;
    ASSERT_TRUE(writeBpfFrame(&w, 2));
    ASSERT_TRUE(bpfClose(&w));

    BPFFile r;
    ASSERT_TRUE(bpfOpen(&r, name.c_str(), 1, kBPFOpenDetect));
    EXPECT_EQ(r.recordKind, kBPFShortRecords);
    ASSERT_TRUE(bpfReadFrame(&r, 1));
    ASSERT_EQ(r.shortRecords.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(r.shortRecords[k].words[i], recs[k].words[i]);
        EXPECT_EQ(0, std::memcmp(r.shortRecords[k].bytes40, recs[k].bytes40, 4));
        ASSERT_EQ(r.shortRecords[k].trail.size(), static_cast<size_t>(k));
        for (int i = 0; i < k; ++i)
            EXPECT_EQ(r.shortRecords[k].trail[i].vy, recs[k].trail[i].vy);
    }
    ASSERT_TRUE(bpfReadFrame(&r, 2));
    EXPECT_EQ(r.particleCount, 0);
}

// The written count is the smaller of the record's count and the points it holds, and 0 when the
// count is negative. Writing the larger number would make a reader take the following record's
// bytes for points.
TEST_F(BpfWriter, TrailCountFollowsThePointsHeld) {
    struct Case {
        int32_t count;
        int points;
        int32_t written;
    } cases[] = {{5, 0, 0}, {5, 2, 2}, {-1, 3, 0}, {2, 3, 2}, {3, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.points);
        const std::string name = dir.file("t");
        BPFFile w;
        ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 2, 1));
        // The points are made first and the count is overwritten after, which is how the two come
        // to disagree.
        BPFParticleRecord r = record(1, c.points);
        r.trailCount = c.count;
        w.records = {r, record(2, 1)};
        w.particleCount = 2;
        ASSERT_TRUE(writeBpfFrame(&w, 1));
        // The adjustment is also made in the caller's record, not just in the file.
        EXPECT_EQ(w.records[0].trailCount, c.written);
        ASSERT_TRUE(writeBpfFrame(&w, 2));  // the next frame still starts where it should
        ASSERT_TRUE(bpfClose(&w));
        BPFFile rd;
        ASSERT_TRUE(bpfOpen(&rd, name.c_str(), 1, kBPFOpenLong));
        ASSERT_TRUE(bpfReadFrame(&rd, 1));
        EXPECT_EQ(rd.records[0].trailCount, c.written);
        // The second record can only be recognised if the reader skipped exactly the points
        // written for the first one.
        EXPECT_EQ(rd.records[1].particleId, record(2, 1).particleId);
        EXPECT_EQ(rd.records[1].trail.size(), 1u);
        EXPECT_TRUE(bpfReadFrame(&rd, 2));
    }
}

// Swapping is defined for 4 bytes only; other sizes are accepted when no swap is asked for. The
// refused 2-byte call must write nothing, which the seven bytes expected at the end prove.
TEST(BpfField, SwapsOnlyWholeWords) {
    TempDir dir;
    const std::string path = dir.file("f");
    CFileWriter out;
    ASSERT_TRUE(out.create(path.c_str()));
    const uint8_t word[4] = {1, 2, 3, 4};
    EXPECT_TRUE(writeBpfField(out, word, 4, true));
    EXPECT_TRUE(writeBpfField(out, word, 3, false));
    EXPECT_FALSE(writeBpfField(out, word, 2, true));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{4, 3, 2, 1, 1, 2, 3}));
}

// A file-size limit makes the system refuse writes past it, as a full disk would.
class FileSizeLimit {
public:
    // SIGXFSZ ends the process by default, so it is ignored before the limit is set; a write past
    // the limit then fails with an error instead. Only the soft limit is lowered, because an
    // unprivileged process could not raise a lowered hard limit again.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Undoes the steps in reverse, so the limit is lifted before the signal gets its former
    // handling back. The limit applies to the whole process, hence objects of this class should
    // live in a small scope.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(BpfWriter, ReportsAFrameThatCannotReachTheDisk) {
    const std::string name = dir.file("full");
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 1, 1));
    {
        FileSizeLimit limit(4096);
        // 200 records of 60 bytes with one 32-byte point each make 18400 bytes, well past the 4096
        // allowed.
        w.records.assign(200, record(1, 1));
        w.particleCount = 200;
        EXPECT_FALSE(writeBpfFrame(&w, 1));
        // The close belongs inside the limit's scope: it too must report the failure, so a caller
        // that looks only at the close still learns of it.
        EXPECT_FALSE(bpfClose(&w));
    }
}

}  // namespace

namespace {

// Runs three frames against their declared counts: one record too many, one too few, and an exact
// match. Only the last may finish successfully.
TEST_F(BpfWriter, AFrameInPiecesReadsAsOneAndMustHoldItsCount) {
    const std::string name = dir.file("pieces");
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 2, 1));
    std::vector<BPFParticleRecord> first = {record(1, 1), record(2, 0)};
    std::vector<BPFParticleRecord> second = {record(3, 2), record(4, 0), record(5, 0)};
    {
        CBpfFrameWriter frame(w, 1, 3);
        EXPECT_TRUE(frame.append(first, 2));
        // 2 records are in and 2 more would make 4 of 3. Once an append has been refused, finish
        // fails as well.
        EXPECT_FALSE(frame.append(second, 2));  // one more than the block declared
        EXPECT_FALSE(frame.finish());
    }
    ASSERT_TRUE(bpfClose(&w));

    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 2, 1));
    {
        CBpfFrameWriter frame(w, 1, 3);
        EXPECT_TRUE(frame.append(first, 2));
        EXPECT_FALSE(frame.finish());  // one short
    }
    ASSERT_TRUE(bpfClose(&w));

    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 2, 1));
    {
        CBpfFrameWriter frame(w, 1, 4);
        EXPECT_TRUE(frame.append(first, 2));
        // second holds three records but only the first two are asked for, so record(5, 0) must
        // not reach the file and 2 + 2 meets the declared 4.
        EXPECT_TRUE(frame.append(second, 2));
        EXPECT_TRUE(frame.finish());
    }
    ASSERT_TRUE(bpfClose(&w));
    BPFFile r;
    ASSERT_TRUE(bpfOpen(&r, name.c_str(), 1, kBPFOpenLong));
    ASSERT_TRUE(bpfReadFrame(&r, 1));
    ASSERT_EQ(r.records.size(), 4u);
    expectSameRecord(r.records[0], first[0]);
    expectSameRecord(r.records[2], second[0]);
    expectSameRecord(r.records[3], second[1]);
    EXPECT_FALSE(bpfReadFrame(&r, 2));  // no block was written for it
}

}  // namespace

namespace {

// The long trail takes 40000 * 32 = 1280000 bytes. The short records on either side show that what
// comes before and after it keeps its place.
TEST_F(BpfWriter, ATrailLongerThanTheBufferIsWrittenWhole) {
    const std::string name = dir.file("long");
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 1, 1));
    // 40 000 points are more than the file's buffer holds at once.
    const std::vector<BPFParticleRecord> recs = {record(1, 1), record(2, 40000), record(3, 2)};
    w.records = recs;
    w.particleCount = 3;
    ASSERT_TRUE(writeBpfFrame(&w, 1));
    ASSERT_TRUE(bpfClose(&w));
    BPFFile r;
    ASSERT_TRUE(bpfOpen(&r, name.c_str(), 1, kBPFOpenLong));
    ASSERT_TRUE(bpfReadFrame(&r, 1));
    ASSERT_EQ(r.records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        expectSameRecord(r.records[i], recs[i]);
    }
}

}  // namespace

namespace {

// A one-frame source in either order (little-endian stored as a text-mode writer stores it),
// its records given as their stored bytes.
std::string writeSource(const std::string& path, bool big, int32_t count,
                        const std::vector<uint8_t>& records) {
    // The name ends in a newline on purpose, and the word after it is 0 instead of 1, in which
    // case the 272-byte block is left out. The file holds frame 1 alone.
    TestBytes t(big);
    t.i32(4).text("src\n").i32(0).i32(1).i32(1).i32(1).i32(1).i32(count).raw(records).zeros(64);
    std::vector<uint8_t> out = {'B', 'P', 'F', 'B'};
    for (size_t i = 0; i < t.b.size(); ++i) {
        // A text-mode writer puts 13 before each 10, even inside numbers, so the stored bytes no
        // longer lie at their plain offsets. Index i does not count the tag; the first four bytes
        // it covers are the name's length, which is left alone.
        if (!big && i >= 4 && t.b[i] == 10)
            out.push_back(13);
        out.push_back(t.b[i]);
    }
    writeFile(path, out);
    return path;
}

// The 52-byte record: ten words, four bytes, the trail count and the unused word.
void appendShort(TestBytes& t, int k, int32_t trailCount, uint8_t slot) {
    // Every word carries 0x0A and 0x0D in its high bytes, so the little-endian source gets
    // inserted bytes in each of them. Points are not added here; the caller appends them with
    // appendPoints.
    for (int i = 0; i < 10; ++i)
        t.u32(0x0A0D0000u + 0x100u * k + i);
    t.u8(0x0A).u8(0x0D).u8(3).u8(k).i32(trailCount).u8(slot).u8(slot).u8(slot).u8(slot);
}

void appendPoints(TestBytes& t, const BPFParticleRecord& r, int32_t n) {
    // n must not exceed r.trail.size(). A count of 0 or less adds nothing.
    for (int32_t i = 0; i < n; ++i) {
        const BPFTrailPoint& p = r.trail[static_cast<size_t>(i)];
        t.f32(p.x).f32(p.y).f32(p.z).f32(p.vx).f32(p.vy).f32(p.vz).f32(p.size);
        t.u8(p.r).u8(p.g).u8(p.b).u8(p.a);
    }
}

// Here path is the final name with its ".bpf", since that is the text the writer stores. The
// result ends where the first frame's number would start.
std::vector<uint8_t> headerBytes(const std::string& path, int first, int last, int step) {
    TestBytes t(true);
    t.text("BPFB").i32(static_cast<int32_t>(path.size())).text(path);
    t.i32(1).zeros(272).i32(first).i32(last).i32(step);
    return t.b;
}

// Runs both byte orders with both record kinds. Source and expected bytes are built side by side:
// the source keeps the odd count and the 0xEE bytes, while the expected output has the count
// raised to 0, the unused word zeroed and the id changed.
TEST_F(BpfWriter, ImagesGoOutAsTheEncoderWritesThem) {
    // Records with and without points, one whose count is below 0; every stored unused word
    // holds 0xEE; ids go out changed by a hook that sees the group too.
    std::vector<BPFParticleRecord> recs = {record(0, 0), record(1, 2), record(2, 0), record(3, 1)};
    const int32_t stored[] = {0, 2, -3, 1};
    // The group takes part in the result, so a hook called with the wrong group is noticed: group
    // 1 and id 0x0D0A0001 give 0x1A140003.
    auto newId = [](int32_t group, int32_t id) { return id * 2 + group; };
    for (bool big : {true, false}) {
        for (bool isLong : {true, false}) {
            SCOPED_TRACE(testing::Message() << "big " << big << " long " << isLong);
            TestBytes src(big);
            TestBytes want(true);
            // The source frame is number 1 but goes out as 5, as the number comes from the
            // CBpfFrameWriter and not from the images.
            want.i32(5).i32(4);
            for (int k = 0; k < 4; ++k) {
                const int32_t written = stored[k] > 0 ? stored[k] : 0;
                BPFParticleRecord out = recs[k];
                out.particleId = newId(out.groupId, out.particleId);
                if (isLong) {  // with the points
                    appendRecord(src, recs[k], stored[k], 0xEE);
                    appendRecord(want, out, written);
                    // appendRecord has already added the points for both sides; going on to the
                    // appendPoints calls below would add them twice.
                    continue;
                } else {
                    appendShort(src, k, stored[k], 0xEE);
                    TestBytes img(true);
                    appendShort(img, k, written, 0);
                    {
                        // The short record's second word is what the hook changes.
                        const uint32_t w1 = 0x0A0D0000u + 0x100u * k + 1;
                        // For short records the hook is given the first word as group and the
                        // second as id. For k = 0 that is 2 * 0x0A0D0001 + 0x0A0D0000 =
                        // 0x1E270002.
                        const uint32_t w0 = 0x0A0D0000u + 0x100u * k;
                        const uint32_t changed = static_cast<uint32_t>(
                            newId(static_cast<int32_t>(w0), static_cast<int32_t>(w1)));
                        TestBytes w(true);
                        w.u32(changed);
                        // Replaces bytes 4 to 7, the second word, with the changed value in
                        // big-endian order.
                        std::copy(w.b.begin(), w.b.end(), img.b.begin() + 4);
                    }
                    want.raw(img.b);
                }
                appendPoints(src, recs[k], stored[k] > 0 ? stored[k] : 0);
                appendPoints(want, recs[k], written);
            }
            want.zeros(64);
            const std::string source = writeSource(dir.file("src.bpf"), big, 4, src.b);

            BPFFile in;
            ASSERT_TRUE(bpfOpen(&in, source.c_str(), 1, isLong ? kBPFOpenLong : kBPFOpenShort));
            ASSERT_TRUE(bpfReadFrameImages(&in, 1));
            const std::string name = dir.file("out");
            BPFFile w;
            ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), isLong ? kBPFWriteLong : kBPFWriteShort,
                                        5, 5, 1));
            {
                CBpfFrameWriter frame(w, 5, 4);
                EXPECT_TRUE(frame.appendImages(in.images, newId));
                EXPECT_TRUE(frame.finish());
            }
            ASSERT_TRUE(bpfClose(&w));
            // Appending leaves the images themselves in big-endian order, even when the source was
            // little-endian. A caller must not go on assuming the order they were read in.
            EXPECT_EQ(in.images.order, ZRByteOrder::Big);
            std::vector<uint8_t> file = headerBytes(name + ".bpf", 5, 5, 1);
            file.insert(file.end(), want.b.begin(), want.b.end());
            EXPECT_EQ(readFile(name + ".bpf"), file);

            // Without a hook the ids stay; the images, now big-endian, go out once more alike.
            ASSERT_TRUE(bpfReadFrameImages(&in, 1));
            ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), isLong ? kBPFWriteLong : kBPFWriteShort,
                                        5, 5, 1));
            {
                CBpfFrameWriter frame(w, 5, 4);
                EXPECT_TRUE(frame.append(in.images));
                EXPECT_TRUE(frame.finish());
            }
            ASSERT_TRUE(bpfClose(&w));
            BPFFile back;
            ASSERT_TRUE(bpfOpen(&back, name.c_str(), 1, isLong ? kBPFOpenLong : kBPFOpenShort));
            ASSERT_TRUE(bpfReadFrame(&back, 5));
            if (isLong) {
                ASSERT_EQ(back.records.size(), 4u);
                for (int k = 0; k < 4; ++k) {
                    BPFParticleRecord r = recs[k];
                    // The source's count of -3 comes back as 0, so the expected record is brought
                    // to the same form before comparing.
                    r.trailCount = stored[k] > 0 ? stored[k] : 0;
                    r.trail.resize(static_cast<size_t>(r.trailCount));
                    expectSameRecord(back.records[k], r);
                }
            } else {
                ASSERT_EQ(back.shortRecords.size(), 4u);
                // Record 3, word 1 without a hook: 0x0A0D0000 + 0x300 + 1.
                EXPECT_EQ(back.shortRecords[3].words[1], 0x0A0D0301u);
                EXPECT_EQ(back.shortRecords[1].trail.size(), 2u);
            }
        }
    }
}

// Uses the record path as the reference for the image path: the same data goes out both ways and
// the files must agree. Points on every 997th record, 13 in all, shift the later records away from
// multiples of 60 bytes.
TEST_F(BpfWriter, ALargeFrameOfImagesGoesOutAsItsRecordsWould) {
    // Far more bytes than one piece, points here and there.
    std::vector<BPFParticleRecord> recs;
    for (int k = 0; k < 12000; ++k)
        recs.push_back(record(k, k % 997 == 0 ? 3 : 0));
    const std::string source = dir.file("big");
    {
        BPFFile w;
        ASSERT_TRUE(openBpfForWrite(&w, source.c_str(), kBPFWriteLong, 1, 1, 1));
        w.records = recs;
        w.particleCount = static_cast<int32_t>(recs.size());
        ASSERT_TRUE(writeBpfFrame(&w, 1));
        ASSERT_TRUE(bpfClose(&w));
    }
    auto newId = [](int32_t group, int32_t id) { return (id ^ 0x5555) + group; };
    BPFFile in;
    ASSERT_TRUE(bpfOpen(&in, source.c_str(), 1, kBPFOpenLong));
    ASSERT_TRUE(bpfReadFrameImages(&in, 1));
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, dir.file("a").c_str(), kBPFWriteLong, 1, 1, 1));
    {
        CBpfFrameWriter frame(w, 1, 12000);
        EXPECT_TRUE(frame.appendImages(in.images, newId));
        EXPECT_TRUE(frame.finish());
    }
    ASSERT_TRUE(bpfClose(&w));
    // The ids are changed only now, after the source file was written with the old ones, so the
    // hook and this loop each apply newId once.
    for (BPFParticleRecord& r : recs)
        r.particleId = newId(r.groupId, r.particleId);
    ASSERT_TRUE(openBpfForWrite(&w, dir.file("b").c_str(), kBPFWriteLong, 1, 1, 1));
    w.records = recs;
    w.particleCount = static_cast<int32_t>(recs.size());
    ASSERT_TRUE(writeBpfFrame(&w, 1));
    ASSERT_TRUE(bpfClose(&w));
    std::vector<uint8_t> a = readFile(dir.file("a.bpf")), b = readFile(dir.file("b.bpf"));
    // Sizes must match before std::equal runs, since it is given no end for b and would read past
    // it.
    ASSERT_EQ(a.size(), b.size());
    // The header text names each file; all else agrees.
    const size_t head = 8 + dir.file("a.bpf").size();
    EXPECT_TRUE(std::equal(a.begin() + head, a.end(), b.begin() + head));
}

TEST_F(BpfWriter, RecordsMadeInRunsGoOutWithoutPoints) {
    // More records than one run reserves; the maker's trail count is not written.
    std::vector<BPFParticleRecord> recs;
    for (int k = 0; k < 2500; ++k)
        recs.push_back(record(k, 0));
    const std::string name = dir.file("runs");
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 1, 1));
    {
        CBpfFrameWriter frame(w, 1, 2501);
        EXPECT_TRUE(frame.appendEach(recs.size(), [&](size_t i, BPFParticleFields& f) {
            EXPECT_EQ(f.particleId, 0);  // every record starts from zeroed fields
            f = recs[i];
            // Set to a wrong value on purpose: records made this way have no points, so the file
            // must show a count of 0.
            f.trailCount = 9;
        }));
        // 2500 of 2501 are written, so one more would fit but two do not. The call is refused as a
        // whole, and the byte comparison below shows that nothing of it was written.
        EXPECT_FALSE(frame.appendEach(2, [](size_t, BPFParticleFields&) {}));  // one too many
    }
    ASSERT_TRUE(bpfClose(&w));
    TestBytes want(true);
    // The declared count is in the file from the start, so it reads 2501 although 2500 records
    // follow. The missing finish also means there is no trailer.
    want.i32(1).i32(2501);
    for (const BPFParticleRecord& r : recs)
        appendRecord(want, r, 0);
    std::vector<uint8_t> file = headerBytes(name + ".bpf", 1, 1, 1);
    file.insert(file.end(), want.b.begin(), want.b.end());
    EXPECT_EQ(readFile(name + ".bpf"), file);

    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteShort, 1, 1, 1));
    CBpfFrameWriter shortFrame(w, 1, 1);
    // The maker fills the fields of the long record, so a file of short records refuses it.
    EXPECT_FALSE(shortFrame.appendEach(1, [](size_t, BPFParticleFields&) {}));
}

// Images can be altered between reading and writing, so the writer checks them against their own
// length, the declared count and the file's record size.
TEST_F(BpfWriter, ImagesThatDoNotHoldTogetherAreRefused) {
    const std::string source = dir.file("src.bpf");
    {
        BPFFile w;
        ASSERT_TRUE(openBpfForWrite(&w, source.c_str(), kBPFWriteLong, 1, 1, 1));
        w.records = {record(0, 0), record(1, 2), record(2, 0)};
        w.particleCount = 3;
        ASSERT_TRUE(writeBpfFrame(&w, 1));
        ASSERT_TRUE(bpfClose(&w));
    }
    struct Case {
        const char* what;
        int32_t declared;
        int kind;
        // Offsets for the spoilers: record 0 has no points, so record 1 starts at 60 and its count
        // lies at 60 + 52. The images take 244 bytes; raising that count from 2 to 3 moves the
        // next record to byte 216, leaving 28 bytes where 60 are needed.
        void (*spoil)(BPFFrameImages&);
    } cases[] = {
        {"as read", 3, kBPFWriteLong, [](BPFFrameImages&) {}},
        {"count below 0", 3, kBPFWriteLong,
         [](BPFFrameImages& im) { zrPutI32(im.data() + 52, -1, im.order); }},
        {"points past the bytes", 3, kBPFWriteLong,
         [](BPFFrameImages& im) { zrPutI32(im.data() + 60 + 52, 3, im.order); }},
        {"records past the bytes", 3, kBPFWriteLong, [](BPFFrameImages& im) { im.shrink(100); }},
        {"more than declared", 2, kBPFWriteLong, [](BPFFrameImages&) {}},
        {"another record size", 3, kBPFWriteShort, [](BPFFrameImages&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BPFFile in;
        ASSERT_TRUE(bpfOpen(&in, source.c_str(), 1, kBPFOpenLong));
        ASSERT_TRUE(bpfReadFrameImages(&in, 1));
        c.spoil(in.images);
        BPFFile w;
        ASSERT_TRUE(openBpfForWrite(&w, dir.file("out").c_str(), c.kind, 1, 1, 1));
        // The first letter alone does not pick the good case, as "another record size" starts with
        // 'a' too; the kind excludes it. A new failing case with a matching count and kind needs a
        // name that does not start with 'a'.
        const bool good = c.declared == 3 && c.kind == kBPFWriteLong && c.what[0] == 'a';
        CBpfFrameWriter frame(w, 1, c.declared);
        EXPECT_EQ(frame.append(in.images), good);
        EXPECT_EQ(frame.finish(), good);
        ASSERT_TRUE(bpfClose(&w));
    }
}

// The points come from the pointer and number given, not from the record. The written count is the
// smaller of r.trailCount and the number given, and 0 for a negative count or a null pointer:
// count 3 with 2 given writes 2.
TEST_F(BpfWriter, ARecordGoesOutWithTheTrailGivenBesideIt) {
    std::vector<BPFTrailPoint> points;
    for (int i = 0; i < 40000; ++i)  // more than the file's buffer holds at once
        points.push_back(point(i));
    struct Case {
        int32_t count;
        size_t given;
        bool null;
        int32_t written;
    } cases[] = {{0, 3, false, 0}, {-2, 3, false, 0}, {3, 2, false, 2},
                 {2, 3, false, 2}, {2, 3, true, 0},   {40000, 40000, false, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.given << " " << c.null);
        const std::string name = dir.file("one");
        BPFFile w;
        ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, 1, 1, 1));
        BPFParticleRecord r = record(4, 0);
        r.trailCount = c.count;
        r.trail = {point(99)};  // not looked at
        {
            CBpfFrameWriter frame(w, 1, 2);
            EXPECT_TRUE(frame.append(r, c.null ? nullptr : points.data(), c.given));
            // The second record follows directly, so a wrong number of points for the first would
            // displace its bytes in the comparison.
            EXPECT_TRUE(frame.append(record(5, 0), nullptr, 0));
            EXPECT_FALSE(frame.append(record(6, 0), nullptr, 0));  // past the declared count
        }
        ASSERT_TRUE(bpfClose(&w));
        TestBytes want(true);
        want.i32(1).i32(2);
        BPFParticleRecord expect = r;
        expect.trail.assign(points.begin(), points.begin() + c.written);
        // Expects the adjusted count in the record as well as the shortened trail, since r still
        // carries the count from the case.
        appendRecord(want, expect, c.written);
        appendRecord(want, record(5, 0), 0);
        std::vector<uint8_t> file = headerBytes(name + ".bpf", 1, 1, 1);
        file.insert(file.end(), want.b.begin(), want.b.end());
        EXPECT_EQ(readFile(name + ".bpf"), file);  // no trailer: the block was not finished
    }
}

}  // namespace
