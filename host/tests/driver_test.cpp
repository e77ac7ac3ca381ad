// The driver's console and its reader of particle files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "framework/zr_bpf_writer.h"
#include "framework/zr_frame_file.h"
#include "host/driver/console.h"
#include "host/driver/frame_dump.h"
#include "host/tests/test_util.h"

namespace {

using zrhost::StatusLine;
using zrhost::StreamConsole;

// A progress of two steps with a warning in between, as a plug-in shows them.
std::string show(bool terminal, int minLevel, bool progress) {
    std::ostringstream out;
    {
        // The inner block destroys the console before the text is read, so whatever it writes at
        // its end is part of the result.
        StreamConsole c(out, terminal, minLevel, progress);
        c.progressOpened(4);
        c.progress(4, "Convert frame 1...", 0.0f);
        c.progress(4, "Convert frame 1...", 0.2f);  // the same whole percentage: nothing new
        c.progress(7, "Another dialog", 10.0f);     // not the open one
        // The message brings its own line break, yet the expected text has just one after it. The
        // 2 is the level, printed as a warning; the later message has level 1 and is printed as
        // info.
        c.status(StatusLine{1, "Disk nearly full\n", 2, 1});
        c.progress(4, "Convert frame 2...", 50.0f);
        c.progressClosed(4);
        c.status(StatusLine{2, "Conversion Done!", 1, 1});
    }
    return out.str();
}

// Plays the same events to four consoles and compares the output byte for byte. The least level
// decides which status lines appear: 1 shows both, 2 shows just the warning and 3 shows neither.
// On a terminal, a carriage return followed by the escape sequence that erases to the end of the
// line lets new text replace the old.
TEST(Console, ShowsStatusAndProgressAsAHostDoes) {
    struct Case {
        const char* name;
        bool terminal;
        int minLevel;
        bool progress;
        const char* shown;
    } cases[] = {
        {"plain", false, 1, true,
         "progress: Convert frame 1... 0%\n"
         "status 2 warning: Disk nearly full\n"
         "progress: Convert frame 2... 50%\n"
         "status 1 info: Conversion Done!\n"},
        // One line drawn over: a status line clears it, stands on its own and the progress
        // is drawn again below it; the closed dialog ends its line.
        {"terminal", true, 1, true,
         "\r\033[KConvert frame 1... 0%"
         "\r\033[Kstatus 2 warning: Disk nearly full\nConvert frame 1... 0%"
         "\r\033[KConvert frame 2... 50%\n"
         "status 1 info: Conversion Done!\n"},
        {"quiet", true, 3, false, ""},
        {"warnings", false, 2, false, "status 2 warning: Disk nearly full\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(c.terminal, c.minLevel, c.progress), c.shown) << c.name;
}

// Returns the report as text. Exceptions from the reader pass through, which the test of refused
// files depends on.
std::string dump(const std::string& path) {
    std::ostringstream out;
    zrhost::dumpParticleFile(path, out);
    return out.str();
}

TEST(FrameDump, FrameFileObjectsBoundsAndSpeeds) {
    const std::string base = zrtest::tempPath("dump_sparks");
    ZRPFrame frame{};
    // Record type 2 and frame 7 are given here; the writer adds the frame number and the extension
    // to the base name, which gives the path read below.
    ASSERT_TRUE(zrpFrameInit(&frame, base.c_str(), 2, 7));
    ZRPObject* a = zrpFrameAddObject(&frame, 3, "Embers");
    // The count and the array are set by hand and must agree, here two records for a count of 2.
    a->count = 2;
    a->records2 = static_cast<ZRPRecord2*>(calloc(2, sizeof(ZRPRecord2)));
    // Position (-1, 2, 0.5) and velocity (3, 0, 4) give a speed of 5, the square root of 9 + 16.
    // The next record is at (4, -3, 0) and moves at speed 1. Taking the least and greatest of each
    // axis gives the bounds -1 -3 0 to 4 2 0.5.
    a->records2[0] = {1, 0, -1.0f, 2.0f, 0.5f, 3.0f, 0.0f, 4.0f, 0.1f, 255, 0, 0, 255};
    a->records2[1] = {2, 0, 4.0f, -3.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.1f, 255, 0, 0, 255};
    // An object without particles still gets its line in the report and counts as one of the two
    // objects.
    zrpFrameAddObject(&frame, 5, "Empty");
    ASSERT_TRUE(zrpFrameWrite(&frame));
    zrpFrameFree(&frame);
    const std::string path = base + ".7.zrp";
    EXPECT_EQ(dump(path), "frame file " + path +
                              ": frame 7, record type 2, 2 objects\n"
                              "  object 3 \"Embers\": 2 particles\n"
                              "  object 5 \"Empty\": 0 particles\n"
                              "bounds -1 -3 0 .. 4 2 0.5\n"
                              "speed 1 .. 5\n"
                              "particles 2\n");
}

TEST(FrameDump, BpfFileRangeGroupsAndLastFrame) {
    const std::string path = zrtest::tempPath("dump_merged.bpf");
    BPFFile file;
    bpfInit(&file, 0);
    ASSERT_TRUE(openBpfForWrite(&file, path.c_str(), kBPFWriteLong, 10, 12, 2));
    // Frames 10 and 12 are written, matching the first frame, last frame and step given when the
    // file was opened.
    for (int f = 10; f <= 12; f += 2) {
        // Frame 10 gets one particle and frame 12 three, so the expected count of 3 shows that the
        // report describes the last frame and not the sum of 4. assign replaces all the records,
        // so nothing set for the first frame carries over.
        file.records.assign(f == 10 ? 1 : 3, BPFParticleRecord{});
        for (size_t i = 0; i < file.records.size(); ++i) {
            // In frame 12 the first particle is in group 0 and the other two in group 2; group 1
            // has no particles and no line. With i from 0 to 2, x runs from 0 to 2 and the speed
            // from 0 to 4.
            file.records[i].groupId = i == 0 ? 0 : 2;
            file.records[i].x = static_cast<float>(i);
            file.records[i].vy = static_cast<float>(i) * 2.0f;
        }
        // The count is kept apart from the vector and has to be brought up to date before each
        // frame is written.
        file.particleCount = static_cast<int32_t>(file.records.size());
        ASSERT_TRUE(writeBpfFrame(&file, f));
    }
    // The file is closed before dump opens it by name, so that the reader finds it complete.
    ASSERT_TRUE(bpfClose(&file));
    EXPECT_EQ(dump(path), "BPF file " + path +
                              ": frames 10 to 12 step 2, 60-byte records, big-endian\n"
                              "frame 12: 3 particles\n"
                              "  group 0: 1 particles\n"
                              "  group 2: 2 particles\n"
                              "bounds 0 0 0 .. 2 0 0\n"
                              "speed 0 .. 4\n"
                              "particles 3\n");
}

// Covers three ways to fail: a file that is absent, one whose content is not valid, and a name
// that does not tell what to read. The whole message is compared, so the path and the reason are
// both checked.
TEST(FrameDump, RefusesWhatItCannotReadWithTheReadersReason) {
    // The first 12 bytes of a valid frame file of type 2, then nothing.
    const std::string cut = zrtest::tempPath("dump_cut");
    {
        ZRPFrame frame{};
        ASSERT_TRUE(zrpFrameInit(&frame, cut.c_str(), 2, 4));
        ZRPObject* a = zrpFrameAddObject(&frame, 3, "Embers");
        a->count = 1;
        a->records2 = static_cast<ZRPRecord2*>(calloc(1, sizeof(ZRPRecord2)));
        ASSERT_TRUE(zrpFrameWrite(&frame));
        zrpFrameFree(&frame);
        const std::string whole = zrtest::readFile(cut + ".4.zrp");
        // Replacing a properly written file with its own beginning keeps the name and the first
        // fields genuine, so the reader has to notice the missing rest.
        zrtest::writeFile(cut + ".4.zrp", whole.substr(0, 12));
    }
    // Both junk files have names that would be accepted, so it is their content that must be
    // refused.
    zrtest::writeFile(zrtest::tempPath("dump_junk.2.zrp"), std::string(64, '\x7f'));
    zrtest::writeFile(zrtest::tempPath("dump_junk.bpf"), "BPFX and more");
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {zrtest::tempPath("absent.3.zrp"), "cannot read the frame file " +
                                               zrtest::tempPath("absent.3.zrp") +
                                               ": No such file or directory"},
        {cut + ".4.zrp", "cannot read the frame file " + cut + ".4.zrp: not a valid frame file"},
        {zrtest::tempPath("dump_junk.2.zrp"), "cannot read the frame file " +
                                                  zrtest::tempPath("dump_junk.2.zrp") +
                                                  ": not a valid frame file"},
        {zrtest::tempPath("absent.bpf"), "cannot read the BPF file " +
                                             zrtest::tempPath("absent.bpf") +
                                             ": No such file or directory"},
        {zrtest::tempPath("dump_junk.bpf"), "cannot read the BPF file " +
                                                zrtest::tempPath("dump_junk.bpf") +
                                                ": not a valid BPF file"},
        {zrtest::tempPath("noframe.zrp"),
         zrtest::tempPath("noframe.zrp") + " is not named <base>.<frame>.zrp"},
        {zrtest::tempPath("scene.txt"),
         zrtest::tempPath("scene.txt") + " is neither a frame file (.zrp) nor a BPF file (.bpf)"},
    };
    for (const Case& c : cases) {
        try {
            dump(c.path);
            // Reached when dump returns normally, which is a failure here; without this line a
            // file that was read by mistake would pass unnoticed.
            ADD_FAILURE() << c.path << " was read";
        } catch (const std::runtime_error& e) {
            // One side is a std::string, so the characters are compared and not the pointers.
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
