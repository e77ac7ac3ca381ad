/*
 * Runs convertToBpf and convertToZrp on small sources written into a temporary directory, then
 * reads the results back and compares particles, ids, headers, raw bytes and reported messages. A
 * test writes its source files, names them in the fixture's list in merge order, describes the
 * run, converts, and inspects both the output and the recording report. The particle generators
 * depend only on the frame number, so the expected values are computed again instead of being
 * stored. Tests that convert more than once put a new report in place first, because messages and
 * percentages pile up in it.
 */
#include "converter/tolmix_convert.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <tuple>

#include "converter/tests/tolmix_fixtures.h"
#include "framework/tests/file_faults.h"

namespace {

// Shared state of the tests. The test framework builds a new fixture for each test, so the list
// and the report start empty. The members are public because writeABC, a free function, takes the
// fixture by reference.
class Convert : public ::testing::Test {
public:
    TempDir dir;
    CRecordingReport report;
    // Order matters here: it decides which particles are seen first and so which ids they get.
    std::vector<SourceFileEntry> list;

    // Sources and outputs both go through this, so the short names in the tests are relative to
    // the temporary directory.
    std::string p(const std::string& name) const { return dir.file(name); }
    void addBpf(const std::string& name) { list.push_back(entry(p(name), kSourceBpf)); }
    void addSeq(const std::string& name) { list.push_back(entry(p(name), kSourceSequence)); }
    // The offset is added to the source frame number to get the output one: frame 3 with offset
    // 100 is written as frame 103. The output name gets the test directory in front, so an empty
    // name cannot be asked for through this helper.
    TolmixRun run(int first, int last, int step, const std::string& out, int offset = 0) {
        TolmixRun r;
        r.startFrame = first;
        r.endFrame = last;
        r.frameStep = step;
        r.frameOffset = offset;
        r.output = p(out);
        return r;
    }
};

// A: groups 0 and 2, pids 100.. (one more particle from frame 4 on), trails on the first.
std::vector<BPFParticleRecord> frameOfA(int f) {
    // x holds both the frame and the index, so a particle in the wrong place shows: the fifth
    // particle of frame 4 has x = 4 * 10 + 4 = 44.
    std::vector<BPFParticleRecord> r;
    for (int i = 0; i < (f >= 4 ? 5 : 4); ++i)
        r.push_back(bpfRecord(i % 2 ? 2 : 0, 100 + i, f * 10.0f + i, i == 0 ? 2 : 0));
    return r;
}
// B: the same particle ids as A, in group 0 only.
std::vector<BPFParticleRecord> frameOfB(int f) {
    // Negative x keeps these apart from A's although ids and group coincide: frame 2, particle 1
    // has x = -21.
    std::vector<BPFParticleRecord> r;
    for (int i = 0; i < 3; ++i)
        r.push_back(bpfRecord(0, 100 + i, -f * 10.0f - i));
    return r;
}
// C: one object of id 2, pids 0..3, a trail on the last.
SeqObject frameOfC(int f) {
    // x starts above 1000, out of reach of A's values. The object id 2 equals one of A's groups,
    // so a merge has particles of two sources in group 2.
    SeqObject o;
    o.id = 2;
    for (int i = 0; i < 4; ++i)
        o.records.push_back(zrpRecord(i, 1000.0f + f * 10 + i, i == 3 ? 1 : 0));
    // One trail list per record, in record order; the lengths must agree with the trail counts
    // given above, here 0, 0, 0 and 1.
    o.trails = {{}, {}, {}, {zrpRecord(0, 7.0f)}};
    return o;
}

// Only writes the files; each test adds the ones it wants to the list, in its own order. A is
// named without its extension and B with it, so both spellings are exercised.
void writeABC(Convert& t) {
    writeBpfSource(t.p("A"), 1, 5, 1, frameOfA);
    writeBpfSource(t.p("B.bpf"), 1, 5, 1, frameOfB);
    for (int f = 1; f <= 5; ++f)
        writeSeqFrame(t.p("C"), f, {frameOfC(f)});
}

using Key = std::tuple<int, int32_t, int32_t>;  // source, group, original particle id

TEST_F(Convert, MergesBpfFilesAndASequenceWithStableUniqueIds) {
    writeABC(*this);
    addBpf("A");
    addSeq("C.1.zrp");  // a sequence named by one of its files
    addBpf("B.bpf");
    ::mkdir(p("out").c_str(), 0755);
    // The directory "out" has to exist, since the system resolves it before it steps back through
    // "..".
    ASSERT_EQ(convertToBpf(list, run(1, 5, 1, "out/../m", 100), report), TolmixResult::Done)
        << (report.statuses.empty() ? "" : report.statuses.back().text);
    EXPECT_TRUE(report.saidDone());
    EXPECT_TRUE(report.said(kMsgInProgress, 1));
    EXPECT_EQ(report.opened, 1);
    EXPECT_EQ(report.titles,
              (std::vector<std::string>{kMsgInProgress, "Convert frame 1...", "Convert frame 2...",
                                        "Convert frame 3...", "Convert frame 4...",
                                        "Convert frame 5..."}));
    // After the leading 0 that goes with the first title, frame f of five reports (f - 1) / 4 of
    // the way: frame 2 gives 25 and frame 5 gives 100.
    EXPECT_EQ(report.percents, (std::vector<float>{0, 0, 25, 50, 75, 100}));

    BPFFile header;
    auto frames = readBpfFrames(p("out/../m"), &header);
    EXPECT_EQ(header.firstFrame, 101);
    EXPECT_EQ(header.lastFrame, 105);
    EXPECT_EQ(header.frameStep, 1);
    ASSERT_EQ(frames.size(), 5u);

    // The id each original particle got when first seen. The source index is part of the key
    // because A and B both have a particle 100 in group 0, and these must get different ids.
    std::map<Key, int32_t> ids;
    for (int f = 1; f <= 5; ++f) {
        SCOPED_TRACE(f);
        const auto& got = frames[f + 100];
        auto a = frameOfA(f), b = frameOfB(f);
        SeqObject c = frameOfC(f);
        // Must hold before the loop below, which indexes the merged records by a running position
        // without a bounds check.
        ASSERT_EQ(got.size(), a.size() + b.size() + c.records.size());
        size_t at = 0;
        // BPF sources in list order, then the sequence.
        for (int s = 0; s < 3; ++s) {
            size_t n = s == 0 ? a.size() : s == 1 ? b.size() : c.records.size();
            for (size_t i = 0; i < n; ++i, ++at) {
                const BPFParticleRecord& r = got[at];
                // A sequence has objects instead of groups; the object id, 2 for C, becomes the
                // group.
                int32_t group = s == 0 ? a[i].groupId : s == 1 ? b[i].groupId : 2;
                int32_t pid = s == 0 ? a[i].particleId : s == 1 ? b[i].particleId : c.records[i].id;
                float x = s == 0 ? a[i].x : s == 1 ? b[i].x : c.records[i].x;
                EXPECT_EQ(r.groupId, group);
                EXPECT_EQ(r.x, x);
                // emplace leaves an existing entry alone, so from the second sighting on this
                // compares with the id of the first one.
                auto it = ids.emplace(Key{s, group, pid}, r.particleId);
                EXPECT_EQ(it.first->second, r.particleId) << "id changed across frames";
                if (s == 0) {
                    EXPECT_EQ(0, std::memcmp(r.bytes8, a[i].bytes8, 4));
                    EXPECT_EQ(r.word12, a[i].word12);
                    EXPECT_EQ(r.trail.size(), a[i].trail.size());
                }
                if (s == 2) {
                    // For particles that come from a sequence the output field is expected to be
                    // zero.
                    EXPECT_EQ(r.word12, 0);
                    EXPECT_EQ(r.trail.size(), size_t(c.records[i].trailCount));
                }
            }
        }
    }
    // Unique, counted from 0 in order of first sight: A's fifth particle appears at frame 4
    // and takes the next free id there.
    std::set<int32_t> distinct;
    // The set drops repeats, so equal sizes below mean that no two particles share an id.
    for (const auto& kv : ids)
        distinct.insert(kv.second);
    EXPECT_EQ(distinct.size(), ids.size());
    EXPECT_EQ(ids.size(), 5u + 3u + 4u);
    // Twelve distinct ids counted from 0 with 11 as the largest leave no gap.
    EXPECT_EQ(*distinct.rbegin(), 11);
    EXPECT_EQ(ids.at(Key{0, 0, 104}), 11);
    EXPECT_EQ(ids.at(Key{1, 0, 100}), 4);  // B's particles after A's four of frame 1
}

TEST_F(Convert, BpfToBpfReproducesTheSource) {
    // Frames 3, 6 and 9, with trails of 0 to 3 points, so the step and uneven trail lengths have
    // to survive as well.
    writeBpfSource(p("src"), 3, 9, 3, [](int f) {
        std::vector<BPFParticleRecord> r;
        for (int i = 0; i < 6; ++i)
            r.push_back(bpfRecord(i % 3, i, f + 0.5f * i, i % 4));
        return r;
    });
    addBpf("src.bpf");
    ASSERT_EQ(convertToBpf(list, run(3, 9, 3, "copy"), report), TolmixResult::Done);
    // Ids 0..5 in order of first sight map onto themselves, so the bytes come out the same
    // apart from the header text, which names the file.
    auto in = readFile(p("src.bpf"));
    auto out = readFile(p("copy.bpf"));
    const size_t inText = p("src.bpf").size(), outText = p("copy.bpf").size();
    // Also keeps the comparison below within bounds, since std::equal takes the length from the
    // first range only.
    ASSERT_EQ(in.size() - inText, out.size() - outText);
    // Skips the 8 bytes before the name and the name itself, whose length differs between the two
    // files.
    EXPECT_TRUE(std::equal(in.begin() + 8 + inText, in.end(), out.begin() + 8 + outText));
}

TEST_F(Convert, SequenceToBpfToSequenceReproducesTheFrames) {
    auto frame = [](int f) {
        SeqObject a = frameOfC(f), b;
        b.id = 6;
        // Particle 4 follows the other object's 0 to 3, so numbering by first sight gives every
        // particle the id it already had.
        b.records = {zrpRecord(4, 3.0f * f, 2)};
        // Trail velocities do not survive BPF to frame files, so these have none.
        ZRPRecord2 t1 = zrpRecord(0, 1.0f), t2 = zrpRecord(0, 2.0f);
        t1.vx = t1.vy = t1.vz = t2.vx = t2.vy = t2.vz = 0;
        for (auto& t : a.trails)
            for (auto& e : t)
                e.vx = e.vy = e.vz = 0;
        b.trails = {{t1, t2}};
        a.records = {a.records[0], a.records[1], a.records[2], a.records[3]};
        return std::vector<SeqObject>{a, b};
    };
    for (int f = 1; f <= 3; ++f)
        writeSeqFrame(p("seq"), f, frame(f));
    addSeq("seq");
    ASSERT_EQ(convertToBpf(list, run(1, 3, 1, "mid"), report), TolmixResult::Done);
    // Without this the sequence would be merged in again beside the BPF file made from it.
    list.clear();
    addBpf("mid");
    ASSERT_EQ(convertToZrp(list, run(1, 3, 1, "back"), report), TolmixResult::Done);
    for (int f = 1; f <= 3; ++f) {
        SCOPED_TRACE(f);
        auto want = frame(f);
        // Ids were 0..3 and 4, which is also their order of first sight.
        EXPECT_EQ(readFile(p("back." + std::to_string(f) + ".zrp")),
                  readFile(p("seq." + std::to_string(f) + ".zrp")));
    }
}

TEST_F(Convert, SourcesWithOtherRangesAndStepsKeepAllTheirFrames) {
    writeBpfSource(p("odd"), 1, 9, 2,
                   [](int f) { return std::vector<BPFParticleRecord>{bpfRecord(0, 0, float(f))}; });
    // Together the two sources cover every case within frames 1 to 8: only the first at 1 and 7,
    // both at 3 and 5, only the second at 4 and 6, neither at 2 and 8.
    writeBpfSource(p("late"), 3, 6, 1,
                   [](int f) { return std::vector<BPFParticleRecord>{bpfRecord(1, 0, float(f))}; });
    addBpf("odd");
    addBpf("late");
    ASSERT_EQ(convertToBpf(list, run(1, 8, 1, "out"), report), TolmixResult::Done);
    auto frames = readBpfFrames(p("out"));
    for (int f = 1; f <= 8; ++f) {
        SCOPED_TRACE(f);
        std::vector<int32_t> groups;
        // Looking up an absent frame number yields an empty list, so a frame without particles
        // passes whether or not the file stores it.
        for (const auto& r : frames[f]) {
            groups.push_back(r.groupId);
            EXPECT_EQ(r.x, float(f));
        }
        std::vector<int32_t> want;
        if (f % 2)
            want.push_back(0);
        if (f >= 3 && f <= 6)
            want.push_back(1);
        EXPECT_EQ(groups, want);
        bool oddMissing = report.said(
            "File: " + p("odd") + ". Cannot read Frame #: " + std::to_string(f) + " !", 2);
        // The first source holds odd frames only, so exactly the even ones must be reported, and
        // the conversion still ends as done.
        EXPECT_EQ(oddMissing, f % 2 == 0);
    }
    EXPECT_TRUE(report.saidDone());
}

TEST_F(Convert, AMissingOrTruncatedFrameAddsNothingToThatFrameOnly) {
    for (int f : {1, 2, 4})
        writeSeqFrame(p("gap"), f, {frameOfC(f)});
    // A frame file cut in its records, and a BPF file cut inside frame 3.
    writeSeqFrame(p("cut"), 1, {tenParticles(9)});
    writeSeqFrame(p("cut"), 2, {tenParticles(9)});
    auto bytes = readFile(p("cut.2.zrp"));
    bytes.resize(bytes.size() - 30);
    writeFile(p("cut.2.zrp"), bytes);
    for (int f = 3; f <= 4; ++f)
        writeSeqFrame(p("cut"), f, {tenParticles(9)});
    writeBpfSource(p("trunc"), 1, 4, 1, [](int f) {
        return std::vector<BPFParticleRecord>{bpfRecord(5, 1, float(f)), bpfRecord(5, 2, 0)};
    });
    auto b = readFile(p("trunc.bpf"));
    // A frame block here takes 8 + 120 + 64 = 192 bytes. Cutting 192 + 70 removes all of frame 4
    // and leaves 122 bytes of frame 3, past the end of its first record at 68 and short of the end
    // of the second at 128.
    const size_t frameBytes = 8 + 2 * 60 + 64;
    b.resize(b.size() - frameBytes - 70);  // frame 3 ends inside its second record
    writeFile(p("trunc.bpf"), b);

    addSeq("gap");
    addSeq("cut");
    addBpf("trunc");
    ASSERT_EQ(convertToZrp(list, run(1, 4, 1, "out"), report), TolmixResult::Done);
    // The three sources use different object ids, 2, 9 and 5, so counting by id tells which source
    // contributed to a frame.
    auto count = [&](int f, int32_t id) {
        size_t n = 0;
        for (const auto& o : readSeqFrame(p("out"), f))
            if (o.id == id)
                n += o.records.size();
        return n;
    };
    for (int f = 1; f <= 4; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(count(f, 2), f == 3 ? 0u : 4u);
        EXPECT_EQ(count(f, 9), f == 2 ? 0u : 10u);
        EXPECT_EQ(count(f, 5), f <= 2 ? 2u : 0u);
    }
    auto msg = [&](const std::string& n, int f) {
        return report.said("File: " + p(n) + ". Cannot read Frame #: " + std::to_string(f) + " !",
                           2);
    };
    EXPECT_TRUE(msg("gap", 3));
    EXPECT_TRUE(msg("cut", 2));
    EXPECT_TRUE(msg("trunc", 3));
    EXPECT_TRUE(msg("trunc", 4));  // closed after the failed read, and said so again
    // A gap in a sequence does not end it: frame 4 is read normally after frame 3 was missing.
    EXPECT_FALSE(msg("gap", 4));
    // Each failed read also names its file and the reason.
    EXPECT_TRUE(report.said("Cannot read " + p("gap.3.zrp") + ": No such file or directory", 2));
    EXPECT_TRUE(report.said("Cannot read " + p("cut.2.zrp") + ": not a valid frame file", 2));
    EXPECT_TRUE(report.said("Cannot read " + p("trunc.bpf") + ": not a valid frame block", 2));
    EXPECT_TRUE(report.saidDone());
}

TEST_F(Convert, RefusesAnOutputThatNamesASource) {
    writeABC(*this);
    ::mkdir(p("sub").c_str(), 0755);
    // A hard link is the same file under an unrelated name, so comparing path text alone would not
    // catch it.
    ASSERT_EQ(::link(p("A.bpf").c_str(), p("sub/hard.bpf").c_str()), 0);
    const auto aBytes = readFile(p("A.bpf"));
    const auto cBytes = readFile(p("C.3.zrp"));
    struct Case {
        bool bpfOutput;
        std::string output;  // relative to the test directory
    } cases[] = {
        {true, "A"},  {true, "A.bpf"},    {true, "sub/../A"},  {true, "sub/hard"},
        {false, "C"}, {false, "C.2.zrp"}, {false, "sub/../C"},
    };
    addBpf("A");
    addSeq("C");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        report = CRecordingReport();
        // With offset 1 the output frames are 2 to 6, which still overlap the source frames 1 to 5
        // of C.
        TolmixRun r = run(1, 5, 1, c.output, 1);
        TolmixResult res =
            c.bpfOutput ? convertToBpf(list, r, report) : convertToZrp(list, r, report);
        EXPECT_EQ(res, TolmixResult::OutputNamesSource);
        EXPECT_TRUE(report.said(kMsgOutputIsSource, 3));
        EXPECT_FALSE(report.saidDone());
        // The refusal comes before the progress display is opened.
        EXPECT_EQ(report.opened, 0);
        EXPECT_EQ(readFile(p("A.bpf")), aBytes);
        EXPECT_EQ(readFile(p("C.3.zrp")), cBytes);
    }
    // A frame-file output that is a hard link to a frame the run reads.
    ASSERT_EQ(::link(p("C.4.zrp").c_str(), p("sub/x.5.zrp").c_str()), 0);
    report = CRecordingReport();
    // Frame 4 with offset 1 is written as x.5.zrp, which is the link to C.4.zrp. Only that one
    // output frame collides, so checking just the first would miss it.
    EXPECT_EQ(convertToZrp(list, run(1, 5, 1, "sub/x", 1), report),
              TolmixResult::OutputNamesSource);
    // Another name in the same place is fine.
    report = CRecordingReport();
    // The name begins like the source A, so this fails if only a prefix is compared.
    EXPECT_EQ(convertToBpf(list, run(1, 5, 1, "A2"), report), TolmixResult::Done);
}

TEST_F(Convert, AnUnreadableBpfSourceStopsBeforeTheOutputIsTouched) {
    writeABC(*this);
    writeFile(p("keep.bpf"), {1, 2, 3});
    // The readable sequence comes first in the list, yet the missing BPF file still has to stop
    // the run before anything is written.
    addSeq("C");
    addBpf("missing");
    EXPECT_EQ(convertToBpf(list, run(1, 5, 1, "keep"), report), TolmixResult::SourceUnreadable);
    EXPECT_TRUE(report.said(kMsgCannotReadBpf, 2));
    EXPECT_FALSE(report.saidDone());
    EXPECT_EQ(readFile(p("keep.bpf")), (std::vector<uint8_t>{1, 2, 3}));

    report = CRecordingReport();
    EXPECT_EQ(convertToZrp(list, run(1, 5, 1, "z"), report), TolmixResult::SourceUnreadable);
    // The same message has level 3 here and level 2 in the conversion to BPF.
    EXPECT_TRUE(report.said(kMsgCannotReadBpf, 3));
    // The progress reaches 100 even though the run stopped early.
    EXPECT_EQ(report.percents.back(), 100.0f);
    EXPECT_EQ(::access(p("z.1.zrp").c_str(), F_OK), -1);
}

// A file-size limit makes the system refuse writes past it, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // By default this signal ends the process. Ignored, it lets the write fail with "File too
        // large", which the converter can report. It is set before the limit so that no write
        // falls in between.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
        // limit again without privileges.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        // Lifts the limit before the signal's old handling returns, the reverse of the
        // constructor.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(Convert, AnOutputThatCannotBeWrittenIsNeverReportedDone) {
    // 400 records of 60 bytes make at least 24000 bytes a frame in the BPF file, well past the
    // limit of 8192 used below.
    writeBpfSource(p("big"), 1, 3, 1,
                   [](int) { return std::vector<BPFParticleRecord>(400, bpfRecord(0, 1, 1.0f)); });
    addBpf("big");
    // A regular file used as a directory in two of the cases, which gives "Not a directory"
    // instead of a missing path.
    writeFile(p("plain"), {5});
    struct Case {
        bool bpfOutput;
        std::string output;
        bool limit;
        const char* file;    // the file the second line names; null: no second line
        const char* reason;  // and the system's reason
    } cases[] = {
        {true, "no/such/dir/out", false, "no/such/dir/out.bpf", "No such file or directory"},
        {false, "no/such/dir/out", false, "no/such/dir/out.1.zrp", "No such file or directory"},
        {true, "plain/out", false, "plain/out.bpf", "Not a directory"},
        {false, "plain/out", false, "plain/out.1.zrp", "Not a directory"},
        {true, "", false, nullptr, nullptr},
        {false, "sub/", false, nullptr, nullptr},
        {true, std::string(300, 'x'), false, nullptr, nullptr},
        {true, "full", true, "full.bpf", "File too large"},
        {false, "full", true, "full.1.zrp", "File too large"},
    };
    // What an earlier run left under the output's name stays as it was.
    writeFile(p("full.bpf"), {1, 2, 3});
    writeFile(p("full.1.zrp"), {4, 5});
    // Taken after every file of the test exists, so any name that shows up later was left behind
    // by a failed conversion.
    const std::vector<std::string> names = folderNames(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + (c.bpfOutput ? " bpf" : " zrp"));
        report = CRecordingReport();
        TolmixRun r = run(1, 3, 1, c.output);
        if (c.output.empty())
            r.output.clear();
        TolmixResult res;
        {
            // Room for the header and a little more, not for a frame of 400 records.
            std::unique_ptr<FileSizeLimit> limit;
            // The limit holds for the whole process, so it is confined to this block and is gone
            // before the checks run.
            if (c.limit)
                limit = std::make_unique<FileSizeLimit>(8192);
            res = c.bpfOutput ? convertToBpf(list, r, report) : convertToZrp(list, r, report);
        }
        EXPECT_EQ(res, TolmixResult::OutputFailed);
        EXPECT_TRUE(report.said(kMsgCannotWrite, 3));
        EXPECT_FALSE(report.saidDone());
        if (c.file) {
            EXPECT_TRUE(report.said("Cannot write " + p(c.file) + ": " + c.reason, 3));
        } else {
            // Without a file to name, the general message must be the last thing reported.
            EXPECT_EQ(report.statuses.back().text, kMsgCannotWrite);
        }
        // No partial output and no temporary file may remain.
        EXPECT_EQ(folderNames(dir.path()), names);
        EXPECT_EQ(readFile(p("full.bpf")), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(readFile(p("full.1.zrp")), (std::vector<uint8_t>{4, 5}));
    }
}

TEST_F(Convert, TheFrameOffsetMovesEveryOutputFrame) {
    writeABC(*this);
    addBpf("A");
    addSeq("C");
    ASSERT_EQ(convertToBpf(list, run(1, 3, 1, "moved", 100), report), TolmixResult::Done);
    BPFFile b;
    ASSERT_TRUE(bpfOpen(&b, p("moved.bpf").c_str(), 1, kBPFOpenLong));
    EXPECT_EQ(b.firstFrame, 101);
    EXPECT_EQ(b.lastFrame, 103);
    bpfClose(&b);
    const auto frames = readBpfFrames(p("moved.bpf"));
    for (int f = 1; f <= 3; ++f) {
        ASSERT_EQ(frames.count(100 + f), 1u) << f;
        // A's four particles and C's four, stored frame f in output frame f + 100.
        EXPECT_EQ(frames.at(100 + f).size(), 8u) << f;
        EXPECT_EQ(frames.at(100 + f)[0].x, f * 10.0f) << f;
    }
    EXPECT_EQ(frames.count(1), 0u);

    report = CRecordingReport();
    // A negative offset: source frames 2 and 3 become output frames 1 and 2.
    ASSERT_EQ(convertToZrp(list, run(2, 3, 1, "seq", -1), report), TolmixResult::Done);
    for (int f = 2; f <= 3; ++f) {
        bool ok = false;
        const std::vector<SeqObject> objs = readSeqFrame(p("seq"), f - 1, &ok);
        ASSERT_TRUE(ok) << f;
        // Larger than any x in the sources, so an empty frame fails the check below instead of
        // passing by chance.
        float lowest = 1e9f;
        for (const SeqObject& o : objs) {
            for (const ZRPRecord2& r : o.records) {
                lowest = std::min(lowest, r.x);
            }
        }
        // A's first particle has the smallest x, because C's start above 1000. Output frame 1 must
        // therefore show 20, the value of source frame 2.
        EXPECT_EQ(lowest, f * 10.0f) << f;
    }
    // Frame 3 must exist only under its moved number.
    EXPECT_EQ(::access(p("seq.3.zrp").c_str(), F_OK), -1);
}

TEST_F(Convert, EdgesOfTheRun) {
    addSeq("none");
    std::vector<SourceFileEntry> empty;
    EXPECT_EQ(convertToBpf(empty, run(1, 1, 1, "o"), report), TolmixResult::EmptyList);
    EXPECT_TRUE(report.said(kMsgEmptyList, 1));
    // An empty list ends the run before the progress display is opened.
    EXPECT_EQ(report.opened, 0);

    // One frame: the percentage is 100, not a division by zero; an end before the start and
    // a step of 0 are taken as the start and 1.
    writeSeqFrame(p("one"), 7, {frameOfC(7)});
    list = {entry(p("one"), kSourceSequence)};
    report = CRecordingReport();
    // End 2 is before start 7, so only frame 7 is converted.
    EXPECT_EQ(convertToBpf(list, run(7, 2, 0, "o"), report), TolmixResult::Done);
    EXPECT_EQ(report.percents, (std::vector<float>{0, 100}));
    BPFFile h;
    auto frames = readBpfFrames(p("o"), &h);
    EXPECT_EQ(h.firstFrame, 7);
    EXPECT_EQ(h.lastFrame, 7);
    EXPECT_EQ(frames[7].size(), 4u);
}

}  // namespace
