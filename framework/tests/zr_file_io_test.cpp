/*
 * Exercises whole-file writing and reading through CFileWriter and CFileReader, first in normal
 * use and then under failures. A writer collects its data in a temporary, and close() puts it
 * under the final name, so a result counts only once close() has returned true. The fault tests
 * write a known pattern through writePattern() and then check the file's bytes, the names left in
 * the folder and the recorded error line. On failure a Replace keeps the older file, while a
 * sequence frame removes it.
 */
#include "framework/zr_file_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"

namespace {

TEST(CFileIo, WriterThenReaderAcrossBufferBoundaries) {
    TempDir dir;
    std::string path = dir.file("data.bin");
    std::vector<uint8_t> data(200000);
    // The product alone repeats every 256 bytes. The shifted term adds 1 per 512 bytes, so index 0
    // holds 0 and index 512 holds 1, and a block landing 512 bytes off is noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    {
        CFileWriter w;
        ASSERT_TRUE(w.create(path.c_str()));
        ASSERT_TRUE(w.write(data.data(), 10));
        ASSERT_TRUE(w.write(data.data() + 10, 100000));  // larger than the buffer
        // The pieces add up to the full size: 10 + 100000 + 99974 + 16 zeros = 200000.
        ASSERT_TRUE(w.write(data.data() + 100010, 99990 - 16));
        ASSERT_TRUE(w.writeZeros(16));
        ASSERT_TRUE(w.close());
    }
    std::vector<uint8_t> want = data;
    std::fill(want.end() - 16, want.end(), 0);
    EXPECT_EQ(readFile(path), want);

    CFileReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    EXPECT_EQ(r.size(), 200000);
    std::vector<uint8_t> got(70000);
    // The short first read puts the large one at offset 3, so it does not start on a buffer
    // boundary.
    ASSERT_TRUE(r.read(got.data(), 3));
    ASSERT_TRUE(r.read(got.data() + 3, 69997));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    EXPECT_EQ(r.position(), 70000);
    // peek() leaves the position alone, so get() returns the same byte and moves to 70001;
    // skipping 100000 from there lands on 170001.
    EXPECT_EQ(r.peek(), want[70000]);
    EXPECT_EQ(r.get(), want[70000]);
    ASSERT_TRUE(r.skip(100000));
    EXPECT_EQ(r.get(), want[170001]);
    ASSERT_TRUE(r.seek(5));
    EXPECT_EQ(r.get(), want[5]);
    // A refused skip must not move the reader: get() at 5 left it at 6, and there it stays.
    EXPECT_FALSE(r.skip(r.remaining() + 1));
    EXPECT_EQ(r.position(), 6);
    ASSERT_TRUE(r.seek(r.size() - 2));
    uint8_t tail[4];
    EXPECT_FALSE(r.read(tail, 4));  // short at the end
    // The end itself is a valid position, where get() gives -1. One past it or a negative offset
    // is refused.
    ASSERT_TRUE(r.seek(r.size()));
    EXPECT_EQ(r.get(), -1);
    EXPECT_FALSE(r.seek(r.size() + 1));
    EXPECT_FALSE(r.seek(-1));
}

TEST(CFileIo, CreateTruncatesAndFailuresAreReported) {
    TempDir dir;
    std::string path = dir.file("t.bin");
    // The old content is longer than the new, so leftover bytes would show if the file were not
    // cut to 2.
    writeFile(path, std::vector<uint8_t>(100, 0xAB));
    CFileWriter w;
    ASSERT_TRUE(w.create(path.c_str()));
    ASSERT_TRUE(w.write("xy", 2));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'x', 'y'}));

    EXPECT_FALSE(w.create(dir.file("missing/dir/f").c_str()));
    // The writer was reused after a successful close, and its failed create() leaves it with
    // nothing to write to.
    EXPECT_FALSE(w.write("a", 1));
    CFileReader r;
    EXPECT_FALSE(r.open(dir.file("nothing").c_str()));
    EXPECT_FALSE(r.open(dir.path().c_str()));  // a folder is not a file
    uint8_t b;
    EXPECT_FALSE(r.read(&b, 1));

#ifdef __linux__
    // A full device: the short write shows up at the latest when the file is closed.
    CFileWriter full;
    if (full.create("/dev/full")) {
        bool wrote = full.write("abc", 3);
        // Buffering may delay the error, so either call may report it; what must not happen is
        // that both succeed.
        EXPECT_FALSE(wrote && full.close());
    }
#endif
}

}  // namespace

#include <sys/stat.h>

#include "framework/tests/file_faults.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    return v;
}

// Writes n pattern bytes in pieces (small ones through the buffer, then one past it).
bool writePattern(const std::string& path, size_t n, ZRWriteKind kind) {
    const std::vector<uint8_t> data = pattern(n);
    CFileWriter w;
    if (!w.create(path.c_str(), kind)) {
        return false;
    }
    // For n below 100 the first write takes everything and the second has length zero.
    const size_t head = std::min<size_t>(n, 100);
    bool ok = w.write(data.data(), head) && w.write(data.data() + head, n - head);
    // close() stands first so that it runs even after a failed write; with the operands swapped,
    // && would skip it.
    return w.close() && ok;
}

TEST(CFileIoFaults, AShortWriteLeavesTheOldFileOrNoneAndNoTemporary) {
    struct Case {
        int64_t after;
        ZRWriteKind kind;
    };
    const std::vector<uint8_t> old(50, 0x5A);
    // The limits all lie below the 100000 bytes written, from the very first byte to 99999, one
    // short of the end. Late failures must be handled as strictly as early ones.
    for (const Case c : {Case{0, ZRWriteKind::Replace}, Case{10, ZRWriteKind::Replace},
                         Case{70000, ZRWriteKind::Replace}, Case{0, ZRWriteKind::SequenceFrame},
                         Case{99999, ZRWriteKind::SequenceFrame}}) {
        TempDir dir;
        const std::string path = dir.file("f.7.zrp");
        writeFile(path, old);
        zrClearFileError();
        {
            // The fault lasts only for this block, so the repeated write further down runs without
            // it.
            ShortWriteAfter fault(c.after);
            EXPECT_FALSE(writePattern(path, 100000, c.kind)) << c.after;
        }
        if (c.kind == ZRWriteKind::Replace) {
            EXPECT_EQ(readFile(path), old) << c.after;
            EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"f.7.zrp"});
        } else {
            EXPECT_TRUE(folderNames(dir.path()).empty()) << c.after;
        }
        EXPECT_EQ(zrFileErrorLine(), "Cannot write " + path + ": No space left on device");

        // Without the fault the same write replaces the file whole.
        ASSERT_TRUE(writePattern(path, 100000, c.kind));
        EXPECT_EQ(readFile(path), pattern(100000));
        EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"f.7.zrp"});
    }
}

TEST(CFileIoFaults, ARealShortWriteUnderAFileSizeLimitKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("scene.zrd");
    const std::vector<uint8_t> old(40, 0x33);
    writeFile(path, old);
    // The limit of 4096 lies well below the 20000 bytes written. Result 1 means the write wrongly
    // succeeded, and 2 means another reason was recorded.
    const int rc = runWithFileSizeLimit(4096, [&] {
        if (writePattern(path, 20000, ZRWriteKind::Replace)) {
            return 1;
        }
        return zrFileErrorLine() == "Cannot write " + path + ": File too large" ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"scene.zrd"});
}

TEST(CFileIoFaults, AFolderThroughARegularFileNamesTheFileAndTheReason) {
    TempDir dir;
    writeFile(dir.file("plain"), {1, 2, 3});
    const std::string path = dir.file("plain/out.1.zrp");
    zrClearFileError();
    // A failed sequence frame removes its older file, so this also checks that the file standing
    // in the folder's place is not mistaken for it.
    EXPECT_FALSE(writePattern(path, 10, ZRWriteKind::SequenceFrame));
    EXPECT_EQ(zrFileErrorLine(), "Cannot write " + path + ": Not a directory");
    EXPECT_EQ(readFile(dir.file("plain")), (std::vector<uint8_t>{1, 2, 3}));

    CFileReader r;
    EXPECT_FALSE(r.open(path.c_str()));
    EXPECT_EQ(zrFileErrorLine(), "Cannot read " + path + ": Not a directory");
}

TEST(CFileIoFaults, ReplacingGivesANewFileAndLeavesSharedDataAlone) {
    TempDir dir;
    const std::string path = dir.file("out.bpf");
    const std::string other = dir.file("other.bpf");
    writeFile(path, {9, 9});
    // A hard link gives the same file a second name. Writing in place would change both, whereas
    // renaming a new file over one name leaves the other with the old bytes.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_TRUE(writePattern(path, 300, ZRWriteKind::Replace));
    EXPECT_EQ(readFile(path), pattern(300));
    EXPECT_EQ(readFile(other), (std::vector<uint8_t>{9, 9}));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A rename keeps the temporary's mode, and mkstemp, for one, creates files as 0600, so the
    // final mode needs its own check.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(CFileIoFaults, AFileNeverClosedOrDiscardedIsNotLeftBehind) {
    TempDir dir;
    const std::string path = dir.file("half.zri");
    writeFile(path, {7});
    {
        // Leaving the scope without close() must discard the temporary and not publish it.
        CFileWriter w;
        ASSERT_TRUE(w.create(path.c_str()));
        ASSERT_TRUE(w.write("abc", 3));
    }
    CFileWriter w;
    ASSERT_TRUE(w.create(path.c_str()));
    ASSERT_TRUE(w.write("abc", 3));
    // The writes succeeded, so only fail() can make the following close() refuse.
    w.fail();
    EXPECT_FALSE(w.close());
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{7}));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"half.zri"});
}

}  // namespace
