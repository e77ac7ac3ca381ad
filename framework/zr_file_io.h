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
    // What the buffer holds, then n bytes straight from src: for pieces that were just made
    // in the caller's memory and would only be copied once more into the buffer.
    bool writeThrough(const void* src, size_t n);
    bool flush();
    // Flushes and closes; false when any write since create failed.
    bool close();
    bool failed() const { return failed_; }

    // Room for n bytes at the end of the buffer, flushing first when needed, for the caller
    // to encode into and then commit; null once a write has failed or when n is larger than
    // the buffer. Saves the copy through write for records encoded one by one.
    uint8_t* reserve(size_t n) {
        if (fd_ >= 0 && !failed_ && used_ + n <= buf_.size()) {
            return buf_.data() + used_;
        }
        return reserveSlow(n);
    }
    void commit(size_t n) { used_ += n; }

private:
    uint8_t* reserveSlow(size_t n);

    int fd_ = -1;
    bool failed_ = false;
    std::vector<uint8_t> buf_;  // the whole buffer; the first used_ bytes wait to be written
    size_t used_ = 0;
};
