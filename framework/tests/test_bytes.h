// Test-only byte images written out from the file layouts, independent of the framework's
// own encoder so that a shared mistake cannot hide.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Builds a byte image through chained calls that append to b; big, set at construction, decides
// the order of multi-byte numbers. Bytes are picked by shifts, so the image does not depend on the
// host's byte order.
struct TestBytes {
    bool big = false;
    std::vector<uint8_t> b;

    explicit TestBytes(bool bigEndian = false) : big(bigEndian) {}
    TestBytes& u8(unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    TestBytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    TestBytes& text(const std::string& s) {
        for (char c : s) {
            b.push_back(static_cast<uint8_t>(c));
        }
        return *this;
    }
    TestBytes& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // 0x11223344 is stored as 11 22 33 44 when big and as 44 33 22 11 otherwise.
    TestBytes& u32(uint32_t v) {
        uint8_t x[4] = {uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t((v >> 16) & 0xFF),
                        uint8_t(v >> 24)};
        if (big) {
            b.insert(b.end(), {x[3], x[2], x[1], x[0]});
        } else {
            b.insert(b.end(), {x[0], x[1], x[2], x[3]});
        }
        return *this;
    }
    TestBytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    TestBytes& i16(int16_t v) {
        uint16_t u = static_cast<uint16_t>(v);
        if (big) {
            b.insert(b.end(), {uint8_t(u >> 8), uint8_t(u & 0xFF)});
        } else {
            b.insert(b.end(), {uint8_t(u & 0xFF), uint8_t(u >> 8)});
        }
        return *this;
    }
    TestBytes& f32(float f) {
        uint32_t u;
        // Copies the bits unchanged, so a float made from an arbitrary bit pattern survives; 1.0f
        // becomes 0x3F800000.
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    // A name field: the text, then zeros up to n bytes.
    TestBytes& name(const std::string& s, size_t n) {
        // s must not be longer than n: the difference below is unsigned and would wrap to a huge
        // count.
        text(s);
        return zeros(n - s.size());
    }
};

// A fresh directory per test, removed with its files afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = testing::TempDir() + "zrfw_XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable, terminated
        // copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* d = mkdtemp(buf.data());
        EXPECT_NE(d, nullptr);
        path_ = d ? d : "";
    }
    ~TempDir() {
        // The error_code form reports a failed removal without throwing from the destructor. An
        // empty path_ means no directory was made, and nothing is removed.
        std::error_code ec;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ec);
        }
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this function only, so the calling test goes on with the
    // failure recorded.
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!f) {
        return out;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    std::fclose(f);
    return out;
}
