/*
 * Reads files through a seekable buffer and writes them so that a regular file gets its final name
 * only once it is complete. The writer creates a temporary in the target's folder, collects bytes
 * in its buffer, and on close flushes, closes and renames it. A failed or discarded write removes
 * the temporary instead. Failures of both classes go into one shared error record, which
 * zrFileErrorLine turns into a message.
 */
#include "framework/zr_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef O_BINARY
// Where the system has no separate text mode the flag is missing, and 0 leaves the open flags
// unchanged.
#define O_BINARY 0
#endif

namespace {

// One record serves all readers and writers, so a later failure replaces an earlier one.
ZRFileError gLastError;
bool gHasError = false;
// Bytes that may still be written before an injected failure; -1 means no limit.
int64_t gShortWriteBudget = -1;

// Every byte or false with errno set; an injected budget makes the write come up short.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        size_t ask = n;
        // With a budget of 10 and 16 bytes to write, the first pass writes 10 and the second fails
        // with ENOSPC, as on a full disk. The budget then stays at 0, so later writes fail too
        // until zrInjectShortWrite gets a negative value.
        if (gShortWriteBudget >= 0 && static_cast<int64_t>(ask) > gShortWriteBudget) {
            ask = static_cast<size_t>(gShortWriteBudget);
            if (ask == 0) {
                errno = ENOSPC;
                return false;
            }
        }
        ssize_t w = ::write(fd, p, ask);
        // A signal interrupted the call before any byte was written, so the same piece is tried
        // again.
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            if (w == 0) {
                // A write that returns 0 sets no errno, and callers build their message from it.
                errno = EIO;
            }
            return false;
        }
        if (gShortWriteBudget >= 0) {
            gShortWriteBudget -= w;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // The slash stays with the folder, so folder plus leaf gives the path again: "a/b" splits into
    // "a/" and "b". A path without a slash has an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string leafOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mkstemp pattern for a file written under its final name: ".<leaf>.XXXXXX" in the same
// folder, the leaf cut so that the name stays within the folder's name limit (a final name
// near the limit could otherwise never be written). mkstemp keeps cut names apart.
std::string temporaryPattern(const std::string& path) {
    static const char kSuffix[] = ".XXXXXX";
    // The leading dot and the 7 characters of the suffix make 8, so a limit of 255 leaves 247 for
    // the leaf.
    const size_t fixed = 1 + sizeof kSuffix - 1;
    const std::string folder = folderOf(path);
    long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when it fails or when there is no fixed limit.
    if (nameMax <= 0) {
        nameMax = 255;
    }
    std::string leaf = leafOf(path);
    const size_t room =
        static_cast<size_t>(nameMax) > fixed ? static_cast<size_t>(nameMax) - fixed : 0;
    if (leaf.size() > room) {
        leaf.resize(room);
    }
    return folder + "." + leaf + kSuffix;
}

// Reads up to n bytes; the count read, short only at the end of the file or on an error.
size_t readSome(int fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    return got;
}
}  // namespace

const ZRFileError& zrLastFileError() {
    // The reference is to the shared record, so its contents change with the next failure or
    // clear.
    return gLastError;
}

bool zrHasFileError() {
    return gHasError;
}

void zrClearFileError() {
    gHasError = false;
    gLastError = ZRFileError();
}

void zrSetFileError(bool reading, const char* path, int err) {
    // An err of 0 means the current errno, so such a caller must not make another system call in
    // between.
    const int e = err != 0 ? err : errno;
    zrSetFileErrorReason(reading, path, e != 0 ? std::strerror(e) : "Input/output error");
}

void zrSetFileErrorReason(bool reading, const char* path, const char* reason) {
    gHasError = true;
    gLastError.reading = reading;
    gLastError.path = path ? path : "";
    gLastError.reason = reason ? reason : "";
}

std::string zrFileErrorLine() {
    if (!gHasError) {
        return std::string();
    }
    // Gives, for example, "Cannot read a/b: No such file or directory".
    return std::string(gLastError.reading ? "Cannot read " : "Cannot write ") + gLastError.path +
           ": " + gLastError.reason;
}

void zrInjectShortWrite(int64_t afterBytes) {
    gShortWriteBudget = afterBytes < 0 ? -1 : afterBytes;
}

bool zrWriteWholeFile(const char* path, const void* data, size_t n, ZRWriteKind kind) {
    CFileWriter w;
    if (!w.create(path, kind)) {
        return false;
    }
    // An empty file needs no write at all, so data may be null when n is 0. Larger data bypasses
    // the writer's buffer.
    if (n > 0 && !w.writeThrough(data, n)) {
        w.discard();
        return false;
    }
    return w.close();
}

bool CFileReader::open(const char* path, size_t bufferSize) {
    // A reader can be reused: the previous file is closed even if this open then fails.
    close();
    if (!path) {
        return false;
    }
    int fd = ::open(path, O_RDONLY | O_BINARY);
    if (fd < 0) {
        zrSetFileError(true, path, errno);
        return false;
    }
    struct stat st;
    // Opening a directory for reading can succeed, so the type is checked on the open descriptor.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(fd);
        if (S_ISDIR(st.st_mode)) {
            zrSetFileError(true, path, EISDIR);
        } else {
            zrSetFileErrorReason(true, path, e != 0 ? std::strerror(e) : "not a regular file");
        }
        return false;
    }
    fd_ = fd;
    path_ = path;
    // The size is fixed at opening; seek keeps to it even if the file grows later.
    size_ = static_cast<int64_t>(st.st_size);
    bufStart_ = 0;
    bufPos_ = bufLen_ = 0;
    buf_.resize(bufferSize > 0 ? bufferSize : kDefaultBufferSize);
    return true;
}

void CFileReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    size_ = 0;
    bufStart_ = 0;
    bufPos_ = bufLen_ = 0;
}

bool CFileReader::fill() {
    // bufStart_ is the file offset of the buffer's first byte, and the read position is bufStart_
    // + bufPos_. Adding bufPos_ moves the window to that position before the buffer is emptied.
    bufStart_ += static_cast<int64_t>(bufPos_);
    bufPos_ = bufLen_ = 0;
    // seek only changes the bookkeeping, so the descriptor's own offset may be elsewhere and must
    // be set before reading.
    if (::lseek(fd_, bufStart_, SEEK_SET) != bufStart_) {
        return false;
    }
    bufLen_ = readSome(fd_, buf_.data(), buf_.size());
    return bufLen_ > 0;
}

bool CFileReader::read(void* dst, size_t n) {
    // readSpan fails without recording anything; this wrapper adds the error record. After a
    // failure dst may be partly filled and the position has moved.
    if (readSpan(dst, n)) {
        return true;
    }
    if (fd_ >= 0) {
        zrSetFileErrorReason(true, path_.c_str(), "the file ends early");
    }
    return false;
}

bool CFileReader::readSpan(void* dst, size_t n) {
    if (fd_ < 0) {
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
        if (bufPos_ == bufLen_) {
            // With a buffer of 4096 bytes, 100 of them unread, a read of 10000 first copies the
            // 100 and then reads the other 9900 directly.
            if (n >= buf_.size()) {
                // Large arrays go straight into the destination.
                bufStart_ += static_cast<int64_t>(bufPos_);
                bufPos_ = bufLen_ = 0;
                if (::lseek(fd_, bufStart_, SEEK_SET) != bufStart_) {
                    return false;
                }
                size_t got = readSome(fd_, out, n);
                // Advancing by what really arrived keeps the position right after a short read as
                // well.
                bufStart_ += static_cast<int64_t>(got);
                return got == n;
            }
            if (!fill()) {
                return false;
            }
        }
        size_t take = bufLen_ - bufPos_ < n ? bufLen_ - bufPos_ : n;
        std::memcpy(out, buf_.data() + bufPos_, take);
        bufPos_ += take;
        out += take;
        n -= take;
    }
    return true;
}

bool CFileReader::skip(int64_t n) {
    // A skip past the end is refused as a whole and leaves the position where it was.
    if (fd_ < 0 || n < 0 || n > remaining()) {
        return false;
    }
    return seek(position() + n);
}

bool CFileReader::seek(int64_t pos) {
    if (fd_ < 0 || pos < 0 || pos > size_) {
        return false;
    }
    // The end of the buffer counts as inside: with bufStart_ 4096 and bufLen_ 1000, positions 4096
    // to 5096 keep the data, and at 5096 the next read refills. Other positions drop it, and the
    // file is not touched until then.
    if (pos >= bufStart_ && pos <= bufStart_ + static_cast<int64_t>(bufLen_)) {
        bufPos_ = static_cast<size_t>(pos - bufStart_);
    } else {
        bufStart_ = pos;
        bufPos_ = bufLen_ = 0;
    }
    return true;
}

int CFileReader::peek() {
    if (fd_ < 0) {
        return -1;
    }
    // -1 stands for the end of the file as well as for a failed read; bytes come back as 0 to 255.
    if (bufPos_ == bufLen_ && !fill()) {
        return -1;
    }
    return buf_[bufPos_];
}

int CFileReader::get() {
    int c = peek();
    if (c >= 0) {
        ++bufPos_;
    }
    return c;
}

bool CFileWriter::create(const char* path, size_t bufferSize, ZRWriteKind kind) {
    // A file still being written by this object is abandoned, not completed.
    discard();
    failed_ = false;
    errorRecorded_ = false;
    if (!path) {
        return false;
    }
    kind_ = kind;
    path_ = path;
    temp_.clear();
    int fd = -1;
    struct stat st;
    // A path that does not exist yet is not special and takes the temporary route.
    const bool special = ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
    if (special) {
        // A device or pipe has no folder entry to replace: it is written in place.
        fd = ::open(path, O_CREAT | O_TRUNC | O_WRONLY | O_BINARY, 0644);
    } else {
        const std::string temp = temporaryPattern(path_);
        // mkstemp writes the chosen name over the X characters, so it needs a writable array
        // ending in NUL.
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        fd = ::mkstemp(name.data());
        if (fd >= 0) {
            temp_.assign(name.data());
            // The temporary is made private; the file it becomes is readable as before.
            ::fchmod(fd, 0644);
        }
    }
    if (fd < 0) {
        zrSetFileError(false, path, errno);
        errorRecorded_ = true;
        // Without this an older frame of the same name would stay and pass for the one that could
        // not be written.
        if (kind_ == ZRWriteKind::SequenceFrame && !special) {
            ::unlink(path);
        }
        path_.clear();
        return false;
    }
    fd_ = fd;
    buf_.assign(bufferSize > 0 ? bufferSize : kDefaultBufferSize, 0);
    used_ = 0;
    return true;
}

bool CFileWriter::writeOut(const uint8_t* p, size_t n) {
    if (!writeAll(fd_, p, n)) {
        // Only the first error is recorded, so the message names the original cause. failed_ stays
        // set until the next create: further writes are refused and close takes its failure path.
        if (!errorRecorded_) {
            zrSetFileError(false, path_.c_str(), errno);
            errorRecorded_ = true;
        }
        failed_ = true;
        return false;
    }
    return true;
}

void CFileWriter::removeAfterFailure() {
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
    }
    // An empty temp_ means the target was opened in place, so a device or pipe is never unlinked.
    if (kind_ == ZRWriteKind::SequenceFrame && !path_.empty() && !temp_.empty()) {
        ::unlink(path_.c_str());
    }
    temp_.clear();
    path_.clear();
}

void CFileWriter::discard() {
    // Does nothing when no file is open, so create can call it unconditionally.
    if (fd_ < 0) {
        return;
    }
    ::close(fd_);
    fd_ = -1;
    used_ = 0;
    std::vector<uint8_t>().swap(buf_);
    removeAfterFailure();
}

bool CFileWriter::write(const void* src, size_t n) {
    if (fd_ < 0 || failed_) {
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(src);
    // Buffered bytes go out first to keep the order. With a 100-byte buffer holding 80, a write of
    // 50 flushes the 80 and is then buffered, while one of 300 goes straight to the file after the
    // flush.
    if (used_ + n > buf_.size()) {
        if (!flush()) {
            return false;
        }
        if (n >= buf_.size()) {
            return writeOut(p, n);
        }
    }
    if (n > 0) {
        std::memcpy(buf_.data() + used_, p, n);
        used_ += n;
    }
    return true;
}

bool CFileWriter::writeThrough(const void* src, size_t n) {
    // Earlier buffered bytes must precede these in the file; flush also turns away a closed or
    // failed writer.
    if (!flush()) {
        return false;
    }
    if (n > 0) {
        writeOut(static_cast<const uint8_t*>(src), n);
    }
    return !failed_;
}

uint8_t* CFileWriter::reserveSlow(size_t n) {
    // After the flush the whole buffer is free, so its start has room for n bytes. used_ is not
    // advanced here. A request larger than the buffer gives null without marking the writer as
    // failed.
    if (fd_ < 0 || failed_ || n > buf_.size() || !flush()) {
        return nullptr;
    }
    return buf_.data();
}

bool CFileWriter::writeZeros(size_t n) {
    static const uint8_t zeros[256] = {};
    while (n > 0) {
        // 600 zeros go out as 256, 256 and 88.
        size_t k = n < sizeof zeros ? n : sizeof zeros;
        if (!write(zeros, k)) {
            return false;
        }
        n -= k;
    }
    return true;
}

bool CFileWriter::flush() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    if (used_ > 0) {
        writeOut(buf_.data(), used_);
        // The buffer is emptied even after a failed write; failed_ keeps the loss from going
        // unnoticed.
        used_ = 0;
    }
    return !failed_;
}

bool CFileWriter::close() {
    if (fd_ < 0) {
        return false;
    }
    bool ok = !failed_ && flush();
    // The descriptor is closed even after a failed flush, but a close error is recorded only if
    // nothing failed before. It has to be known before the rename, since the system may report a
    // delayed write error only here.
    if (::close(fd_) != 0 && ok) {
        zrSetFileError(false, path_.c_str(), errno);
        errorRecorded_ = true;
        ok = false;
    }
    fd_ = -1;
    used_ = 0;
    std::vector<uint8_t>().swap(buf_);
    // The rename puts the finished file in place of an older one in a single step. A target
    // written in place has no temporary and skips it.
    if (ok && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
        zrSetFileError(false, path_.c_str(), errno);
        errorRecorded_ = true;
        ok = false;
    }
    if (!ok) {
        if (!errorRecorded_) {
            zrSetFileError(false, path_.c_str(), EIO);
        }
        removeAfterFailure();
        return false;
    }
    temp_.clear();
    path_.clear();
    return true;
}
