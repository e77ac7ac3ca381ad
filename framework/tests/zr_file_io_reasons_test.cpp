// The writer's temporary names and renames, and the reasons a failed file operation gives.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/tests/file_faults.h"
#include "framework/tests/test_bytes.h"
#include "framework/zr_file_io.h"

namespace {

const char* kindName(ZRWriteKind kind) {
    return kind == ZRWriteKind::Replace ? "replace" : "frame";
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& data, ZRWriteKind kind) {
    return zrWriteWholeFile(path.c_str(), data.data(), data.size(), kind);
}

TEST(CFileIoNames, LeafNamesUpToTheLimitAreWrittenOverTheirOldFile) {
    const std::vector<uint8_t> old{1, 2, 3};
    const std::vector<uint8_t> now{4, 5, 6, 7};
    // File names on common Linux file systems end at 255 bytes, so a leaf of 250 leaves room for
    // only 5 more. A temporary name formed by simply lengthening the leaf would be refused for the
    // longest cases.
    for (const size_t length : {5u, 247u, 248u, 250u, 255u}) {
        for (const ZRWriteKind kind : {ZRWriteKind::Replace, ZRWriteKind::SequenceFrame}) {
            TempDir dir;
            // The length counts the 4 bytes of the extension: 5 gives "n.zrp", and 255 gives 251
            // letters plus ".zrp".
            const std::string leaf = std::string(length - 4, 'n') + ".zrp";
            const std::string path = dir.file(leaf);
            writeFile(path, old);
            zrClearFileError();
            EXPECT_TRUE(writeBytes(path, now, kind))
                << length << " " << kindName(kind) << ": " << zrFileErrorLine();
            EXPECT_EQ(readFile(path), now) << length << " " << kindName(kind);
            // The leaf being the sole name left also proves that the temporary is gone.
            EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{leaf})
                << length << " " << kindName(kind);
        }
    }
}

TEST(CFileIoNames, TwoLongNamesSharingTheirStartGetTheirOwnTemporaries) {
    TempDir dir;
    // Both names are 255 bytes long and differ only in the last one, so temporaries named after a
    // shortened leaf alone would collide.
    const std::string a = dir.file(std::string(254, 'x') + "a");
    const std::string b = dir.file(std::string(254, 'x') + "b");
    CFileWriter wa;
    CFileWriter wb;
    // Both writers are open before either closes, so their temporaries must exist side by side.
    // Closing in the opposite order then shows that neither writer renames the other's data.
    ASSERT_TRUE(wa.create(a.c_str()));
    ASSERT_TRUE(wb.create(b.c_str()));
    ASSERT_TRUE(wa.write("A", 1));
    ASSERT_TRUE(wb.write("B", 1));
    ASSERT_TRUE(wb.close());
    ASSERT_TRUE(wa.close());
    EXPECT_EQ(readFile(a), std::vector<uint8_t>{'A'});
    EXPECT_EQ(readFile(b), std::vector<uint8_t>{'B'});
    EXPECT_EQ(folderNames(dir.path()).size(), 2u);
}

// The temporary of an open writer (the one name in the folder that is not keep).
std::string temporaryBeside(const std::string& folder, const std::string& keep) {
    // Yields the first name other than keep, whether or not keep itself is present. An empty
    // result means there is no such name, which the caller has to check before using the path.
    for (const std::string& n : folderNames(folder)) {
        if (n != keep) {
            return folder + "/" + n;
        }
    }
    return std::string();
}

TEST(CFileIoRename, AFailedRenameKeepsWhatHoldsTheNameAndRemovesTheTemporary) {
    for (const ZRWriteKind kind : {ZRWriteKind::Replace, ZRWriteKind::SequenceFrame}) {
        SCOPED_TRACE(kindName(kind));
        // The final name became a folder holding a file while the frame was written.
        {
            TempDir dir;
            const std::string path = dir.file("out.3.zrp");
            CFileWriter w;
            ASSERT_TRUE(w.create(path.c_str(), kind));
            ASSERT_TRUE(w.write("new", 3));
            // The folder is made only after create() has succeeded, so the failure comes from
            // putting the finished file in place during close().
            ASSERT_TRUE(std::filesystem::create_directory(path));
            writeFile(path + "/kept", {9});
            zrClearFileError();
            EXPECT_FALSE(w.close());
            EXPECT_EQ(zrFileErrorLine(), "Cannot write " + path + ": Is a directory");
            // This holds for both kinds: even a sequence frame, which otherwise gives up its older
            // file on failure, must not remove a folder or what it contains.
            EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"out.3.zrp"});
            EXPECT_EQ(readFile(path + "/kept"), std::vector<uint8_t>{9});
        }
        // The temporary was taken away under the writer: the old file stays as it was.
        {
            TempDir dir;
            const std::string path = dir.file("scene.zrd");
            writeFile(path, {1, 2});
            CFileWriter w;
            ASSERT_TRUE(w.create(path.c_str(), kind));
            ASSERT_TRUE(w.write("new", 3));
            const std::string temp = temporaryBeside(dir.path(), "scene.zrd");
            ASSERT_FALSE(temp.empty());
            // Unlinking removes only the name. The writer's open descriptor stays valid, so its
            // data can still be written out and the missing name is first noticed at the rename.
            ASSERT_EQ(::unlink(temp.c_str()), 0);
            zrClearFileError();
            EXPECT_FALSE(w.close());
            EXPECT_EQ(zrFileErrorLine(), "Cannot write " + path + ": No such file or directory");
            // The kinds differ here: a failed Replace keeps the bytes {1, 2}, while a failed
            // sequence frame leaves nothing under the final name.
            if (kind == ZRWriteKind::Replace) {
                EXPECT_EQ(readFile(path), (std::vector<uint8_t>{1, 2}));
                EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"scene.zrd"});
            } else {
                EXPECT_TRUE(folderNames(dir.path()).empty());
            }
        }
    }
}

// Runs body in a child that may open no file at all, so the temporary cannot be made while
// the old file can still be removed; the child's exit code, or -1.
int runWithoutFileDescriptors(const std::function<int()>& body) {
    // The limit is lowered in a forked child because a lowered hard limit cannot normally be
    // raised again, and the parent still has to open files to check the result.
    const pid_t pid = fork();
    if (pid == 0) {
        struct rlimit rl;
        rl.rlim_cur = 0;
        rl.rlim_max = 0;
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
            // _exit skips exit handlers and the flushing of stdio buffers inherited from the
            // parent, which could otherwise print the test output twice. The value 100 stays apart
            // from the 0, 1 and 2 that the body below returns.
            _exit(100);
        }
        _exit(body());
    }
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    // A child ended by a signal has no exit code, so it is reported as -1, just like a failed fork
    // or wait.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(CFileIoRename, ATemporaryThatCannotBeMadeRemovesOnlyASequenceFramesOlderFile) {
    for (const ZRWriteKind kind : {ZRWriteKind::Replace, ZRWriteKind::SequenceFrame}) {
        SCOPED_TRACE(kindName(kind));
        TempDir dir;
        const std::string path = dir.file("run.12.zrp");
        writeFile(path, {5, 5});
        // The recorded error lives in the child's memory and is lost when it exits, so the text is
        // compared there. Result 1 means create() unexpectedly succeeded, and 2 means the reason
        // was a different one.
        const int rc = runWithoutFileDescriptors([&] {
            zrClearFileError();
            CFileWriter w;
            if (w.create(path.c_str(), kind)) {
                return 1;
            }
            return zrFileErrorLine() == "Cannot write " + path + ": Too many open files" ? 0 : 2;
        });
        EXPECT_EQ(rc, 0);
        if (kind == ZRWriteKind::Replace) {
            EXPECT_EQ(readFile(path), (std::vector<uint8_t>{5, 5}));
        } else {
            EXPECT_TRUE(folderNames(dir.path()).empty());
        }
    }
}

TEST(CFileIoReasons, EachFailureGivesItsOwnReason) {
    TempDir dir;
    writeFile(dir.file("short.bin"), {1, 2, 3});
    CFileReader r;
    zrClearFileError();
    EXPECT_FALSE(r.open(dir.file("absent.bin").c_str()));
    EXPECT_EQ(zrFileErrorLine(),
              "Cannot read " + dir.file("absent.bin") + ": No such file or directory");
    // The error is not cleared between these failures, so each check also shows that a newer
    // failure replaces the older line.
    EXPECT_FALSE(r.open(dir.path().c_str()));
    EXPECT_EQ(zrFileErrorLine(), "Cannot read " + dir.path() + ": Is a directory");
    ASSERT_TRUE(r.open(dir.file("short.bin").c_str()));
    uint8_t four[4];
    // The file holds 3 bytes and 4 are asked for. No system call fails in that case, so the reason
    // is a text of its own and not one taken from errno.
    EXPECT_FALSE(r.read(four, 4));
    EXPECT_EQ(zrFileErrorLine(), "Cannot read " + dir.file("short.bin") + ": the file ends early");

    // A reason the caller passes wins over what errno holds from an earlier call.
    errno = ENOSPC;
    // The first argument selects the wording: false gives "Cannot write" and true gives "Cannot
    // read".
    zrSetFileError(false, "a.zrp", ENAMETOOLONG);
    EXPECT_EQ(zrFileErrorLine(), "Cannot write a.zrp: File name too long");
    errno = ENOENT;
    zrSetFileErrorReason(true, "b.zrb", "the icon does not match");
    EXPECT_EQ(zrFileErrorLine(), "Cannot read b.zrb: the icon does not match");
    errno = EACCES;
    // A code of 0 means that no reason was passed, so the current errno, here EACCES, supplies it.
    zrSetFileError(true, "c.zrb", 0);
    EXPECT_EQ(zrFileErrorLine(), "Cannot read c.zrb: Permission denied");
    zrClearFileError();
    EXPECT_EQ(zrFileErrorLine(), "");
}

}  // namespace
