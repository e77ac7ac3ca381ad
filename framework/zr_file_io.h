// Buffered binary files under the formats: a reader that knows the file's size, so every
// count can be bounded by what the file can still hold, and a writer that reports any
// short write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kDefaultBufferSize = 1 << 16;

class CFileReader {
public:
    CFileReader() = default;
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;
    ~CFileReader() { close(); }

    // Opens read-only and notes the size; false when the file cannot be opened. Large
    // sequential reads may ask for a larger buffer.
    bool open(const char* path, size_t bufferSize = kDefaultBufferSize);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    int64_t size() const { return size_; }
    int64_t position() const { return bufStart_ + static_cast<int64_t>(bufPos_); }
    int64_t remaining() const { return size_ - position(); }

    // Exactly n bytes or false; a failed read leaves the position unspecified.
    bool read(void* dst, size_t n);
    // Steps n bytes forward; false (position unchanged) when fewer remain.
    bool skip(int64_t n);
    // Absolute position within 0 .. size.
    bool seek(int64_t pos);
    // The next byte, or -1 at the end; get consumes it.
    int peek();
    int get();

private:
    bool fill();

    int fd_ = -1;
    int64_t size_ = 0;
    int64_t bufStart_ = 0;  // file offset of buf_[0]
    size_t bufPos_ = 0;
    size_t bufLen_ = 0;
    std::vector<uint8_t> buf_;
};

class CFileWriter {
public:
    CFileWriter() = default;
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;
    ~CFileWriter() { close(); }

    // Creates (or truncates) the file for binary writing with permission 0644; the buffer
    // holds bufferSize bytes.
    bool create(const char* path, size_t bufferSize = kDefaultBufferSize);
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    // Buffered; false once any write has failed (the failure sticks until close).
    bool write(const void* src, size_t n);
    bool writeZeros(size_t n);
    bool flush();
    // Flushes and closes; false when any write since create failed.
    bool close();
    bool failed() const { return failed_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    size_t capacity_ = kDefaultBufferSize;
    std::vector<uint8_t> buf_;
};
