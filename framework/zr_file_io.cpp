#include "framework/zr_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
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

bool CFileReader::open(const char* path, size_t bufferSize) {
    close();
    if (!path) {
        return false;
    }
    int fd = ::open(path, O_RDONLY | O_BINARY);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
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
    bufStart_ += static_cast<int64_t>(bufPos_);
    bufPos_ = bufLen_ = 0;
    if (::lseek(fd_, bufStart_, SEEK_SET) != bufStart_) {
        return false;
    }
    bufLen_ = readSome(fd_, buf_.data(), buf_.size());
    return bufLen_ > 0;
}

bool CFileReader::read(void* dst, size_t n) {
    if (fd_ < 0) {
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
        if (bufPos_ == bufLen_) {
            if (n >= buf_.size()) {
                // Large arrays go straight into the destination.
                bufStart_ += static_cast<int64_t>(bufPos_);
                bufPos_ = bufLen_ = 0;
                if (::lseek(fd_, bufStart_, SEEK_SET) != bufStart_) {
                    return false;
                }
                size_t got = readSome(fd_, out, n);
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
    if (fd_ < 0 || n < 0 || n > remaining()) {
        return false;
    }
    return seek(position() + n);
}

bool CFileReader::seek(int64_t pos) {
    if (fd_ < 0 || pos < 0 || pos > size_) {
        return false;
    }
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

bool CFileWriter::create(const char* path, size_t bufferSize) {
    close();
    failed_ = false;
    if (!path) {
        return false;
    }
    int fd = ::open(path, O_CREAT | O_TRUNC | O_WRONLY | O_BINARY, 0644);
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    buf_.assign(bufferSize > 0 ? bufferSize : kDefaultBufferSize, 0);
    used_ = 0;
    return true;
}

bool CFileWriter::write(const void* src, size_t n) {
    if (fd_ < 0 || failed_) {
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(src);
    if (used_ + n > buf_.size()) {
        if (!flush()) {
            return false;
        }
        if (n >= buf_.size()) {
            if (!writeAll(fd_, p, n)) {
                failed_ = true;
                return false;
            }
            return true;
        }
    }
    if (n > 0) {
        std::memcpy(buf_.data() + used_, p, n);
        used_ += n;
    }
    return true;
}

bool CFileWriter::writeThrough(const void* src, size_t n) {
    if (!flush()) {
        return false;
    }
    if (n > 0 && !writeAll(fd_, static_cast<const uint8_t*>(src), n)) {
        failed_ = true;
    }
    return !failed_;
}

uint8_t* CFileWriter::reserveSlow(size_t n) {
    if (fd_ < 0 || failed_ || n > buf_.size() || !flush()) {
        return nullptr;
    }
    return buf_.data();
}

bool CFileWriter::writeZeros(size_t n) {
    static const uint8_t zeros[256] = {};
    while (n > 0) {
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
        if (!writeAll(fd_, buf_.data(), used_)) {
            failed_ = true;
        }
        used_ = 0;
    }
    return !failed_;
}

bool CFileWriter::close() {
    if (fd_ < 0) {
        return false;
    }
    bool ok = flush();
    if (::close(fd_) != 0) {
        ok = false;
    }
    fd_ = -1;
    used_ = 0;
    std::vector<uint8_t>().swap(buf_);
    return ok;
}
