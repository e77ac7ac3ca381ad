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
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    {
        CFileWriter w;
        ASSERT_TRUE(w.create(path.c_str()));
        ASSERT_TRUE(w.write(data.data(), 10));
        ASSERT_TRUE(w.write(data.data() + 10, 100000));  // larger than the buffer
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
    ASSERT_TRUE(r.read(got.data(), 3));
    ASSERT_TRUE(r.read(got.data() + 3, 69997));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    EXPECT_EQ(r.position(), 70000);
    EXPECT_EQ(r.peek(), want[70000]);
    EXPECT_EQ(r.get(), want[70000]);
    ASSERT_TRUE(r.skip(100000));
    EXPECT_EQ(r.get(), want[170001]);
    ASSERT_TRUE(r.seek(5));
    EXPECT_EQ(r.get(), want[5]);
    EXPECT_FALSE(r.skip(r.remaining() + 1));
    EXPECT_EQ(r.position(), 6);
    ASSERT_TRUE(r.seek(r.size() - 2));
    uint8_t tail[4];
    EXPECT_FALSE(r.read(tail, 4));  // short at the end
    ASSERT_TRUE(r.seek(r.size()));
    EXPECT_EQ(r.get(), -1);
    EXPECT_FALSE(r.seek(r.size() + 1));
    EXPECT_FALSE(r.seek(-1));
}

TEST(CFileIo, CreateTruncatesAndFailuresAreReported) {
    TempDir dir;
    std::string path = dir.file("t.bin");
    writeFile(path, std::vector<uint8_t>(100, 0xAB));
    CFileWriter w;
    ASSERT_TRUE(w.create(path.c_str()));
    ASSERT_TRUE(w.write("xy", 2));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'x', 'y'}));

    EXPECT_FALSE(w.create(dir.file("missing/dir/f").c_str()));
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
        EXPECT_FALSE(wrote && full.close());
    }
#endif
}

}  // namespace
