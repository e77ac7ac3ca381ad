// Buffered binary files under the formats: a reader that knows the file's size, so every
// count can be bounded by what the file can still hold, and a writer that reports any
// short write. Every file is written under a temporary name in its own folder and renamed
// over its final name only once every byte reached it, so no reader ever sees half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kDefaultBufferSize = 1 << 16;

// What a failed write leaves under the final name.
enum class ZRWriteKind {
    // A single file (scene, settings, picture, merged output): the previous file stays.
    Replace,
    // A frame of a sequence being computed: no file of that number stays, since an older
    // run's frame would be taken for this run's.
    SequenceFrame,
};

// The last failed file operation of this library: the file and the system's reason.
struct ZRFileError {
    bool reading = false;
    std::string path;
    std::string reason;
};
const ZRFileError& zrLastFileError();
bool zrHasFileError();
void zrClearFileError();
// Records a failure; err is an errno value (0 takes the current errno).
void zrSetFileError(bool reading, const char* path, int err);
void zrSetFileErrorReason(bool reading, const char* path, const char* reason);
// The status line for the last failure: "Cannot write <file>: <reason>" (or "Cannot read").
std::string zrFileErrorLine();

// Writes a whole file from memory as CFileWriter does; false (error recorded) on failure.
bool zrWriteWholeFile(const char* path, const void* data, size_t n,
                      ZRWriteKind kind = ZRWriteKind::Replace);

// Test support: after n more bytes reach any file, writes of this library come up short
// with "No space left on device"; -1 turns it off.
void zrInjectShortWrite(int64_t afterBytes);

class CFileReader {
public:
    CFileReader() = default;
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;
    ~CFileReader() { close(); }

    // Opens read-only and notes the size; false (the error recorded) when the file cannot be
    // opened. Large
    // sequential reads may ask for a larger buffer.
    bool open(const char* path, size_t bufferSize = kDefaultBufferSize);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    int64_t size() const { return size_; }
    int64_t position() const { return bufStart_ + static_cast<int64_t>(bufPos_); }
    int64_t remaining() const { return size_ - position(); }

    // Exactly n bytes or false (the error recorded); a failed read leaves the position
    // unspecified.
    bool read(void* dst, size_t n);
    // Steps n bytes forward; false (position unchanged) when fewer remain.
    bool skip(int64_t n);
    // Absolute position within 0 .. size.
    bool seek(int64_t pos);
    // The next byte, or -1 at the end; get consumes it.
    int peek();
    int get();

    const std::string& path() const { return path_; }

private:
    bool fill();
    bool readSpan(void* dst, size_t n);

    int fd_ = -1;
    std::string path_;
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
    ~CFileWriter() { discard(); }

    // Starts the file for binary writing with permission 0644, under a temporary name in
    // the same folder (a device or other non-regular file is written in place); the buffer
    // holds bufferSize bytes. On failure the error is recorded and, for a sequence frame,
    // the final name is removed.
    bool create(const char* path, size_t bufferSize = kDefaultBufferSize,
                ZRWriteKind kind = ZRWriteKind::Replace);
    bool create(const char* path, ZRWriteKind kind) {
        return create(path, kDefaultBufferSize, kind);
    }
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    const std::string& path() const { return path_; }

    // Buffered; false once any write has failed (the failure sticks until close).
    bool write(const void* src, size_t n);
    bool writeZeros(size_t n);
    // What the buffer holds, then n bytes straight from src: for pieces that were just made
    // in the caller's memory and would only be copied once more into the buffer.
    bool writeThrough(const void* src, size_t n);
    bool flush();
    // Flushes, closes and renames the file over its final name; false (nothing renamed, the
    // temporary removed, the error recorded) when any write since create failed.
    bool close();
    // Gives the file up: the temporary is removed as after a failed write. The destructor
    // discards a file that was never closed, so an early return leaves no partial file.
    void discard();
    // Marks the file failed, as a short write would (for a caller that finds its own data
    // wrong half-way).
    void fail() { failed_ = true; }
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
    bool writeOut(const uint8_t* p, size_t n);
    void removeAfterFailure();

    int fd_ = -1;
    bool failed_ = false;
    bool errorRecorded_ = false;
    ZRWriteKind kind_ = ZRWriteKind::Replace;
    std::string path_;          // the final name
    std::string temp_;          // empty when writing in place
    std::vector<uint8_t> buf_;  // the whole buffer; the first used_ bytes wait to be written
    size_t used_ = 0;
};
