// Byte-level encoding of stored records and files: every field is read and written with an
// explicit size and byte order, and every read is bounded by what remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

enum class ZRByteOrder { Little, Big };

// Decoding and encoding of single fields at a raw position the caller has bounded.
inline uint16_t zrGetU16(const uint8_t* p, ZRByteOrder o) {
    return o == ZRByteOrder::Little ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                                    : static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t zrGetU32(const uint8_t* p, ZRByteOrder o) {
#if defined(__BYTE_ORDER__) && \
    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
    // One load and at most one byte reversal: the compiler keeps whole words in registers
    // where the shifts of single bytes would be pieced together through memory.
    constexpr ZRByteOrder host =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ZRByteOrder::Little : ZRByteOrder::Big;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return o == host ? v : __builtin_bswap32(v);
#else
    if (o == ZRByteOrder::Little) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    }
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
#endif
}
inline int16_t zrGetI16(const uint8_t* p, ZRByteOrder o) {
    return static_cast<int16_t>(zrGetU16(p, o));
}
inline int32_t zrGetI32(const uint8_t* p, ZRByteOrder o) {
    return static_cast<int32_t>(zrGetU32(p, o));
}
inline float zrGetF32(const uint8_t* p, ZRByteOrder o) {
    uint32_t u = zrGetU32(p, o);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline void zrPutU16(uint8_t* p, uint16_t v, ZRByteOrder o) {
    if (o == ZRByteOrder::Little) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    } else {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
}
inline void zrPutU32(uint8_t* p, uint32_t v, ZRByteOrder o) {
#if defined(__BYTE_ORDER__) && \
    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
    constexpr ZRByteOrder host =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ZRByteOrder::Little : ZRByteOrder::Big;
    if (o != host) {
        v = __builtin_bswap32(v);
    }
    std::memcpy(p, &v, 4);
#else
    if (o == ZRByteOrder::Little) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    } else {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }
#endif
}
inline void zrPutI16(uint8_t* p, int16_t v, ZRByteOrder o) {
    zrPutU16(p, static_cast<uint16_t>(v), o);
}
inline void zrPutI32(uint8_t* p, int32_t v, ZRByteOrder o) {
    zrPutU32(p, static_cast<uint32_t>(v), o);
}
inline void zrPutF32(uint8_t* p, float v, ZRByteOrder o) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    zrPutU32(p, u, o);
}

// Reads fields from a byte span. A read that does not fit in what remains fails, consumes
// nothing and leaves the reader failed; later reads fail too.
class CByteReader {
public:
    CByteReader(const void* data, size_t size, ZRByteOrder order = ZRByteOrder::Little)
        : p_(static_cast<const uint8_t*>(data)), size_(size), order_(order) {}

    ZRByteOrder order() const { return order_; }
    void setOrder(ZRByteOrder o) { order_ = o; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool ok() const { return ok_; }

    bool bytes(void* dst, size_t n) {
        if (!take(n)) {
            return false;
        }
        if (n) {
            std::memcpy(dst, p_ + pos_ - n, n);
        }
        return true;
    }
    bool skip(size_t n) { return take(n); }
    bool u8(uint8_t& v) {
        if (!take(1)) {
            return false;
        }
        v = p_[pos_ - 1];
        return true;
    }
    bool u16(uint16_t& v) { return field(2) && (v = zrGetU16(p_ + pos_ - 2, order_), true); }
    bool i16(int16_t& v) { return field(2) && (v = zrGetI16(p_ + pos_ - 2, order_), true); }
    bool u32(uint32_t& v) { return field(4) && (v = zrGetU32(p_ + pos_ - 4, order_), true); }
    bool i32(int32_t& v) { return field(4) && (v = zrGetI32(p_ + pos_ - 4, order_), true); }
    bool f32(float& v) { return field(4) && (v = zrGetF32(p_ + pos_ - 4, order_), true); }

private:
    bool take(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    bool field(size_t n) { return take(n); }

    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
    ZRByteOrder order_;
    bool ok_ = true;
};

// Appends fields to a byte vector in the chosen order.
class CByteWriter {
public:
    explicit CByteWriter(std::vector<uint8_t>& out, ZRByteOrder order = ZRByteOrder::Little)
        : out_(out), order_(order) {}

    ZRByteOrder order() const { return order_; }
    size_t size() const { return out_.size(); }

    void bytes(const void* src, size_t n) {
        const uint8_t* s = static_cast<const uint8_t*>(src);
        out_.insert(out_.end(), s, s + n);
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { zrPutU16(grow(2), v, order_); }
    void i16(int16_t v) { zrPutI16(grow(2), v, order_); }
    void u32(uint32_t v) { zrPutU32(grow(4), v, order_); }
    void i32(int32_t v) { zrPutI32(grow(4), v, order_); }
    void f32(float v) { zrPutF32(grow(4), v, order_); }

private:
    uint8_t* grow(size_t n) {
        out_.resize(out_.size() + n);
        return out_.data() + out_.size() - n;
    }

    std::vector<uint8_t>& out_;
    ZRByteOrder order_;
};
