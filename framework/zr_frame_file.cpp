/*
 * Reads, writes, converts and frees frames of particle records, one file per frame number. A frame
 * owns a linked list of malloc'ed objects, each with an array of the frame's record type and, for
 * type 2, optional trails. A file holds a short header, then each object's header and records, and
 * for type 2 all trails after the last object, so reader and writer both make a second pass over
 * the list. Files are written little-endian and read in either order. A read resets the list
 * without freeing it, and a failed read leaves a partial frame that zrpFrameFree can release.
 */
#include "framework/zr_frame_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/zr_bytes.h"
#include "framework/zr_file_io.h"
#include "framework/zr_path.h"

namespace {

constexpr uint32_t kNaNPattern = 0xFFC00000u;
// Records are encoded, and read and decoded, by chunks of about this many bytes: larger than
// the file writer's own buffer, so that each chunk goes to the file in one write (smaller
// chunks measured slower for the number of writes), and small enough that a chunk just read
// is decoded from the processor's caches rather than from memory.
constexpr size_t kChunkBytes = 1 << 20;

// ---- record layouts ----------------------------------------------------------------------

void decode(const uint8_t* p, ZRByteOrder o, ZRPRecord0& r) {
    // The offsets here are the file format. Every decode has an encode with the same offsets, and
    // the two must change together with fileSize and the zrpSwapRecords functions. Colours are
    // single bytes and have no byte order.
    r.x = zrGetF32(p, o);
    r.y = zrGetF32(p + 4, o);
    r.z = zrGetF32(p + 8, o);
    r.r = p[12];
    r.g = p[13];
    r.b = p[14];
    r.a = p[15];
}
void decode(const uint8_t* p, ZRByteOrder o, ZRPRecord1& r) {
    r.x = zrGetF32(p, o);
    r.y = zrGetF32(p + 4, o);
    r.z = zrGetF32(p + 8, o);
    for (int i = 0; i < 4; ++i) {
        r.values[i] = zrGetF32(p + 12 + 4 * i, o);
    }
    r.r = p[28];
    r.g = p[29];
    r.b = p[30];
    r.a = p[31];
}
void decode(const uint8_t* p, ZRByteOrder o, ZRPRecord2& r) {
    r.id = zrGetI32(p, o);
    r.trailCount = zrGetI32(p + 4, o);
    r.x = zrGetF32(p + 8, o);
    r.y = zrGetF32(p + 12, o);
    r.z = zrGetF32(p + 16, o);
    r.vx = zrGetF32(p + 20, o);
    r.vy = zrGetF32(p + 24, o);
    r.vz = zrGetF32(p + 28, o);
    r.size = zrGetF32(p + 32, o);
    r.r = p[36];
    r.g = p[37];
    r.b = p[38];
    r.a = p[39];
}
void decode(const uint8_t* p, ZRByteOrder o, ZRPRecord3& r) {
    r.id = zrGetI32(p, o);
    // Four separate bytes, copied as they stand whatever the file's byte order; encode and
    // zrpSwapRecords3 treat them the same way.
    std::memcpy(r.state, p + 4, 4);
    r.x = zrGetF32(p + 8, o);
    r.y = zrGetF32(p + 12, o);
    r.z = zrGetF32(p + 16, o);
    r.vx = zrGetF32(p + 20, o);
    r.vy = zrGetF32(p + 24, o);
    r.vz = zrGetF32(p + 28, o);
    r.size = zrGetF32(p + 32, o);
    r.r = p[36];
    r.g = p[37];
    r.b = p[38];
    r.a = p[39];
    r.age = zrGetI16(p + 40, o);
    r.lifetime = zrGetI16(p + 42, o);
    r.seed = zrGetI32(p + 44, o);
}

constexpr ZRByteOrder kLE = ZRByteOrder::Little;

void encode(const ZRPRecord0& r, uint8_t* p) {
    zrPutF32(p, r.x, kLE);
    zrPutF32(p + 4, r.y, kLE);
    zrPutF32(p + 8, r.z, kLE);
    p[12] = r.r;
    p[13] = r.g;
    p[14] = r.b;
    p[15] = r.a;
}
void encode(const ZRPRecord1& r, uint8_t* p) {
    zrPutF32(p, r.x, kLE);
    zrPutF32(p + 4, r.y, kLE);
    zrPutF32(p + 8, r.z, kLE);
    for (int i = 0; i < 4; ++i) {
        zrPutF32(p + 12 + 4 * i, r.values[i], kLE);
    }
    p[28] = r.r;
    p[29] = r.g;
    p[30] = r.b;
    p[31] = r.a;
}
// Takes the trail count apart from the record, so the writer can store 0 for a record whose trail
// entries are missing without changing the caller's data.
void encode2(const ZRPRecord2& r, int32_t trailCount, uint8_t* p) {
    zrPutI32(p, r.id, kLE);
    zrPutI32(p + 4, trailCount, kLE);
    zrPutF32(p + 8, r.x, kLE);
    zrPutF32(p + 12, r.y, kLE);
    zrPutF32(p + 16, r.z, kLE);
    zrPutF32(p + 20, r.vx, kLE);
    zrPutF32(p + 24, r.vy, kLE);
    zrPutF32(p + 28, r.vz, kLE);
    zrPutF32(p + 32, r.size, kLE);
    p[36] = r.r;
    p[37] = r.g;
    p[38] = r.b;
    p[39] = r.a;
}
void encode(const ZRPRecord2& r, uint8_t* p) {
    encode2(r, r.trailCount, p);
}
void encode(const ZRPRecord3& r, uint8_t* p) {
    zrPutI32(p, r.id, kLE);
    std::memcpy(p + 4, r.state, 4);
    zrPutF32(p + 8, r.x, kLE);
    zrPutF32(p + 12, r.y, kLE);
    zrPutF32(p + 16, r.z, kLE);
    zrPutF32(p + 20, r.vx, kLE);
    zrPutF32(p + 24, r.vy, kLE);
    zrPutF32(p + 28, r.vz, kLE);
    zrPutF32(p + 32, r.size, kLE);
    p[36] = r.r;
    p[37] = r.g;
    p[38] = r.b;
    p[39] = r.a;
    zrPutI16(p + 40, r.age, kLE);
    zrPutI16(p + 42, r.lifetime, kLE);
    zrPutI32(p + 44, r.seed, kLE);
}

// Declared without a body, so a record type that has no size of its own below fails to build
// instead of being read with a wrong length.
template <class R>
constexpr size_t fileSize();
template <>
constexpr size_t fileSize<ZRPRecord0>() {
    return 16;
}
template <>
constexpr size_t fileSize<ZRPRecord1>() {
    return 32;
}
template <>
constexpr size_t fileSize<ZRPRecord2>() {
    // Two ints, seven floats and four colour bytes: 8 + 28 + 4 = 40.
    return 40;
}
template <>
constexpr size_t fileSize<ZRPRecord3>() {
    // The 40 bytes of type 2, with state in the place of the trail count, then two shorts and an
    // int: 40 + 4 + 4 = 48.
    return 48;
}

// ---- the NaN pattern ----------------------------------------------------------------------

bool isNaNPattern(float f) {
    // Compares bits, because a NaN is unequal even to itself. Only this exact pattern matches; any
    // other NaN passes through unchanged.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u == kNaNPattern;
}

// A record holding the NaN pattern in any of its floats has all of them zeroed. One test of
// all floats rather than a branch each: almost no record holds one.
void clearNaN(ZRPRecord0& r) {
    if (isNaNPattern(r.x) | isNaNPattern(r.y) | isNaNPattern(r.z)) {
        r.x = r.y = r.z = 0.0f;
    }
}
void clearNaN(ZRPRecord1& r) {
    bool hit = isNaNPattern(r.x) | isNaNPattern(r.y) | isNaNPattern(r.z);
    for (float v : r.values) {
        hit = hit | isNaNPattern(v);
    }
    if (hit) {
        r.x = r.y = r.z = 0.0f;
        for (float& v : r.values) {
            v = 0.0f;
        }
    }
}
template <class R>
void clearNaN7(R& p) {
    if (isNaNPattern(p.x) | isNaNPattern(p.y) | isNaNPattern(p.z) | isNaNPattern(p.vx) |
        isNaNPattern(p.vy) | isNaNPattern(p.vz) | isNaNPattern(p.size)) {
        // Ids, colours and the remaining integer fields keep their values, so the record stays in
        // the array and the count does not change.
        p.x = p.y = p.z = p.vx = p.vy = p.vz = p.size = 0.0f;
    }
}
void clearNaN(ZRPRecord2& r) {
    clearNaN7(r);
}
void clearNaN(ZRPRecord3& r) {
    clearNaN7(r);
}

template <class R>
void clearNaN(R* r, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        clearNaN(r[i]);
    }
}

// What a read of type-2 records learns of their trail counts on the way, so that no second
// pass over the records is needed.
struct TrailCounts {
    bool negative = false;
    bool any = false;
};
// Record types without trails land here and cost nothing; for ZRPRecord2 the plain overload below
// is the better match.
template <class R>
void noteTrails(const R&, TrailCounts&) {}
void noteTrails(const ZRPRecord2& r, TrailCounts& t) {
    t.negative = t.negative | (r.trailCount < 0);
    t.any = t.any | (r.trailCount != 0);
}

// Reads n records of file size S into a new malloc'ed array, bounded by the file; null on
// a short file or a failed allocation. The bytes land in the array by chunks, each decoded
// record by record in place while it is still in the cache (each record's memory is as long
// as its file image); the same pass clears the NaN pattern (when asked) and notes the trail
// counts.
template <class R>
R* readRecords(CFileReader& in, ZRByteOrder order, int32_t n, bool clearNaNs,
               TrailCounts* trails = nullptr) {
    constexpr size_t S = fileSize<R>();
    static_assert(sizeof(R) == S, "in-place decoding needs the file's record length");
    // The product is taken in 64 bits, so no int32 count can overflow it. Checking against the
    // bytes left keeps a damaged count from asking for a huge allocation.
    if (n < 1 || static_cast<int64_t>(n) * static_cast<int64_t>(S) > in.remaining()) {
        return nullptr;
    }
    // Comes from malloc because freeTrails and zrpFreeObject release these arrays with std::free.
    R* out = static_cast<R*>(std::malloc(S * static_cast<size_t>(n)));
    if (!out) {
        return nullptr;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    // Whole records only: for 40-byte records a chunk holds 1048576 / 40 = 26214 of them, so 60000
    // records are read as 26214, 26214 and 7572.
    constexpr size_t perChunk = kChunkBytes / S;
    TrailCounts seen;
    for (size_t done = 0; done < static_cast<size_t>(n);) {
        const size_t k = std::min(static_cast<size_t>(n) - done, perChunk);
        if (!in.read(bytes + S * done, S * k)) {
            std::free(out);
            return nullptr;
        }
        for (size_t i = done; i < done + k; ++i) {
            // Decoded into a local and stored afterwards, because out[i] occupies the very bytes
            // being decoded: writing its fields directly could overwrite input not yet read.
            R r;
            decode(bytes + S * i, order, r);
            if (clearNaNs) {
                clearNaN(r);
            }
            // Noted after decoding, since the sign and value of a count mean nothing while its
            // bytes are still in file order.
            noteTrails(r, seen);
            out[i] = r;
        }
        done += k;
    }
    if (trails) {
        *trails = seen;
    }
    return out;
}

template <class R>
bool writeRecords(CFileWriter& out, const R* records, int32_t n, std::vector<uint8_t>& scratch) {
    constexpr size_t S = fileSize<R>();
    const size_t perChunk = kChunkBytes / S;
    // The buffer is shared by all calls of one zrpFrameWrite, so after it has grown to a full
    // chunk even many short trails cause no further allocation.
    scratch.resize(perChunk * S);
    for (int32_t done = 0; done < n;) {
        size_t k =
            static_cast<size_t>(n - done) < perChunk ? static_cast<size_t>(n - done) : perChunk;
        uint8_t* bytes = scratch.data();
        for (size_t i = 0; i < k; ++i) {
            const R r = records[done + i];
            encode(r, bytes + i * S);
        }
        if (!out.write(scratch.data(), k * S)) {
            return false;
        }
        done += static_cast<int32_t>(k);
    }
    return true;
}

// The trail count a record is written with: only entries that exist are written.
int32_t writtenTrailCount(const ZRPObject* o, int32_t i) {
    // The same test decides the count stored in the record and the entries written later. If the
    // two ever differed, the reader would take the following trails from the wrong bytes.
    const ZRPRecord2& r = o->records2[i];
    return r.trailCount > 0 && o->trails && o->trails[i] ? r.trailCount : 0;
}

bool writeType2Records(CFileWriter& out, const ZRPObject* o, std::vector<uint8_t>& scratch) {
    // The object's fields read once: the encoded bytes could otherwise alias them.
    const ZRPRecord2* records = o->records2;
    ZRPRecord2* const* trails = o->trails;
    const int32_t count = o->count;
    const size_t perChunk = kChunkBytes / 40;
    for (int32_t done = 0; done < count;) {
        size_t k = static_cast<size_t>(count - done) < perChunk ? static_cast<size_t>(count - done)
                                                                : perChunk;
        // Grows only to what this object needs and never shrinks, so a frame of few particles does
        // not pay for a full chunk here.
        if (scratch.size() < k * 40) {
            scratch.resize(k * 40);
        }
        uint8_t* bytes = scratch.data();
        for (size_t i = 0; i < k; ++i) {
            const int32_t idx = done + static_cast<int32_t>(i);
            const ZRPRecord2 r = records[idx];
            // As writtenTrailCount: only entries that exist are written.
            const int32_t trail = r.trailCount > 0 && trails && trails[idx] ? r.trailCount : 0;
            encode2(r, trail, bytes + i * 40);
        }
        if (!out.write(bytes, k * 40)) {
            return false;
        }
        done += static_cast<int32_t>(k);
    }
    return true;
}

void freeTrails(ZRPObject* o) {
    // Walks the entries by count, so it has to run while count still matches the array; entries
    // without a trail are null, which free accepts.
    if (o->trails) {
        for (int32_t i = 0; i < o->count; ++i) {
            std::free(o->trails[i]);
        }
        std::free(o->trails);
        o->trails = nullptr;
    }
}

// After a failed read: records whose trail entries were not read claim none.
void dropMissingTrails(ZRPFrame* frame) {
    for (ZRPObject* o = frame->firstObject; o; o = o->next) {
        if (!o->records2) {
            continue;
        }
        for (int32_t i = 0; i < o->count; ++i) {
            // Restores the rule that a nonzero trailCount has an entry behind it, so code that
            // walks the trails of a partly read frame does not follow a null pointer. Trails that
            // did arrive stay.
            if (!o->trails || !o->trails[i]) {
                o->records2[i].trailCount = 0;
            }
        }
    }
}

ZRPObject* newObject(int id, const char* name) {
    // Zeroed memory gives count 0, null arrays and a null next, so a new object can be linked or
    // freed at once. It also terminates the name, of which at most kZRPNameSize - 1 characters are
    // copied.
    ZRPObject* o = static_cast<ZRPObject*>(std::calloc(1, sizeof(ZRPObject)));
    if (o) {
        o->id = id;
        if (name) {
            std::memcpy(o->name, name, strnlen(name, kZRPNameSize - 1));
        }
    }
    return o;
}

bool readFrameBody(ZRPFrame* frame, CFileReader& in) {
    uint8_t head[2];
    if (!in.read(head, 2)) {
        return false;
    }
    // The first byte is 0 for big-endian, and any other value is taken as little-endian;
    // zrpFrameWrite stores 1. Every multi-byte value after it follows this order.
    const ZRByteOrder order = head[0] == 0 ? ZRByteOrder::Big : ZRByteOrder::Little;
    const int type = head[1];
    if (type > 3) {
        return false;
    }
    frame->recordType = type;

    uint8_t buf[kZRPNameSize + 8];
    int64_t objects;
    // Type 0 has a compact header: one byte for the number of objects and one for each id, and no
    // names. The other types use 32-bit integers.
    if (type == 0) {
        if (!in.read(buf, 1)) {
            return false;
        }
        objects = buf[0];
    } else {
        if (!in.read(buf, 4)) {
            return false;
        }
        objects = zrGetI32(buf, order);
    }
    if (objects <= 0) {
        return true;
    }
    // The smallest object is a bare header: 5 bytes for type 0 (id byte and count), name, id and
    // count for the others. With 100 bytes left a type-0 file can hold at most 20 objects, and a
    // larger number is refused before anything is allocated.
    const int64_t minObjectBytes = type == 0 ? 5 : kZRPNameSize + 8;
    if (objects > in.remaining() / minObjectBytes) {
        return false;
    }

    ZRPObject** tail = &frame->firstObject;
    while (*tail) {
        tail = &(*tail)->next;
    }
    // Trail counts of each object with type-2 records, in the objects' order.
    std::vector<TrailCounts> trailCounts;
    for (int64_t k = 0; k < objects; ++k) {
        char name[kZRPNameSize] = {};
        int32_t id, count;
        if (type == 0) {
            if (!in.read(buf, 5)) {
                return false;
            }
            id = buf[0];
            count = zrGetI32(buf + 1, order);
        } else {
            if (!in.read(buf, kZRPNameSize + 8)) {
                return false;
            }
            // A field without a terminator is cut at 31 characters.
            size_t len = strnlen(reinterpret_cast<const char*>(buf), kZRPNameSize - 1);
            std::memcpy(name, buf, len);
            id = zrGetI32(buf + kZRPNameSize, order);
            count = zrGetI32(buf + kZRPNameSize + 4, order);
        }
        // Appended through a local tail: a file may hold very many (empty) objects.
        ZRPObject* o = newObject(id, name);
        if (!o) {
            return false;
        }
        *tail = o;
        // Linked in before its records are read, so when a later step fails the object already
        // belongs to the frame and is freed with it.
        tail = &o->next;
        ++frame->objectCount;
        if (count <= 0) {
            continue;  // no records
        }
        switch (type) {
            case 0:
                o->records0 = readRecords<ZRPRecord0>(in, order, count, true);
                if (!o->records0)
                    return false;
                break;
            case 1:
                o->records1 = readRecords<ZRPRecord1>(in, order, count, true);
                if (!o->records1)
                    return false;
                break;
            case 2:
                // One entry for each object that gets records2, in list order; the trail pass
                // below relies on that to pair them up. The pointer to the new entry is used only
                // during this call, so later growth of the vector does no harm.
                trailCounts.emplace_back();
                o->records2 = readRecords<ZRPRecord2>(in, order, count, true, &trailCounts.back());
                if (!o->records2)
                    return false;
                break;
            default:
                o->records3 = readRecords<ZRPRecord3>(in, order, count, true);
                if (!o->records3)
                    return false;
                break;
        }
        // Set only once the records are in place, so after a failed read the object has count 0
        // and no loop over it touches a missing array.
        o->count = count;
    }

    if (type != 2) {
        return true;
    }
    // The trails stand behind the records of all objects, ordered by object and then by record, so
    // this pass cannot be merged into the loop above.
    size_t next = 0;
    for (ZRPObject* o = frame->firstObject; o; o = o->next) {
        if (!o->records2) {
            continue;
        }
        const TrailCounts seen = trailCounts[next++];
        if (seen.negative) {
            return false;  // never written by this system; the file is not ours
        }
        if (!seen.any) {
            continue;
        }
        // Zeroed, so records without a trail keep a null entry and a read that stops half-way can
        // still be freed. Counts 0, 3, 2 leave entry 0 null and take three records for entry 1,
        // then two for entry 2.
        o->trails = static_cast<ZRPRecord2**>(
            std::calloc(static_cast<size_t>(o->count), sizeof(ZRPRecord2*)));
        if (!o->trails) {
            return false;
        }
        for (int32_t i = 0; i < o->count; ++i) {
            int32_t n = o->records2[i].trailCount;
            if (n != 0) {
                // Trail entries are kept as stored: the NaN pattern is not cleared in them, and
                // their own trail counts are not followed.
                o->trails[i] = readRecords<ZRPRecord2>(in, order, n, false);
                if (!o->trails[i]) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

// Refuses a bad type or a base name that does not fit with its terminator, before changing the
// frame. The object list is overwritten, not freed, so the frame may come in uninitialised, but
// one that still holds objects has to go through zrpFrameFree first.
bool zrpFrameInit(ZRPFrame* frame, const char* baseName, int recordType, int frameNumber) {
    if (!frame || !baseName || recordType < 0 || recordType > 3) {
        return false;
    }
    size_t len = strnlen(baseName, kZRPBaseSize);
    if (len >= static_cast<size_t>(kZRPBaseSize)) {
        return false;
    }
    std::memmove(frame->baseName, baseName, len);  // the name may be the frame's own
    frame->baseName[len] = '\0';
    frame->frameNumber = frameNumber;
    frame->objectCount = 0;
    frame->recordType = recordType;
    frame->firstObject = nullptr;
    return true;
}

// Appends an empty object and returns it; the frame keeps ownership. The caller fills count and
// the array that matches the frame's recordType, using malloc'ed memory since zrpFreeObject calls
// std::free. Each call walks the whole list to its end.
ZRPObject* zrpFrameAddObject(ZRPFrame* frame, int id, const char* name) {
    if (!frame) {
        return nullptr;
    }
    ZRPObject* o = newObject(id, name);
    if (!o) {
        return nullptr;
    }
    ZRPObject** tail = &frame->firstObject;
    while (*tail) {
        tail = &(*tail)->next;
    }
    *tail = o;
    ++frame->objectCount;
    return o;
}

// Cuts the name at the second dot from the end, or at the only one: "smoke.0012.zrp" and
// "smoke.zrp" both become "smoke", and "smoke" stays. Dots in folder names do not count, because
// the scan stops at the first separator it meets.
void zrpStripFrameSuffix(char* name) {
    if (!name) {
        return;
    }
    size_t len = std::strlen(name);
    // Names under four characters are left as they are, so "a.b" stays "a.b".
    if (len < 4) {
        return;
    }
    size_t cut = 0;
    int dots = 0;
    // Index 0 is not examined, so a name that starts with a dot is not cut to nothing, and the
    // unsigned index cannot wrap below zero.
    for (size_t i = len - 1; i >= 1; --i) {
        char c = name[i];
        if (c == '/' || c == '\\') {
            break;
        }
        if (c == '.') {
            cut = i;
            if (++dots == 2) {
                break;
            }
        }
    }
    if (dots > 0) {
        name[cut] = '\0';
    }
}

void zrpStripFrameSuffix(ZRPFrame* frame) {
    if (frame) {
        zrpStripFrameSuffix(frame->baseName);
    }
}

bool zrpFrameFileName(const ZRPFrame* frame, char* out, size_t outSize) {
    if (!frame || !out || outSize == 0) {
        return false;
    }
    char base[kZRPBaseSize];
    size_t len = strnlen(frame->baseName, kZRPBaseSize);
    if (len >= static_cast<size_t>(kZRPBaseSize)) {
        out[0] = '\0';
        return false;
    }
    // Works on a copy, since the frame is const here. The extra byte is the terminator, which the
    // length check above has shown to be there.
    std::memcpy(base, frame->baseName, len + 1);
    zrpStripFrameSuffix(base);
    size_t size = outSize < static_cast<size_t>(kZRPBaseSize) ? outSize : kZRPBaseSize;
    // The number is printed without padding, so base "smoke.0001.zrp" with frame number 12 gives
    // "smoke.12.zrp".
    return zrFormatPath(out, size, "%s.%i.%s", base, frame->frameNumber, "zrp");
}

bool zrpFrameWrite(ZRPFrame* frame, ZRWriteKind kind) {
    if (!frame || frame->recordType < 0 || frame->recordType > 3) {
        zrSetFileError(false, frame ? frame->baseName : "", EINVAL);
        return false;
    }
    const int type = frame->recordType;
    // The name comes from the uncut base: the cut is not idempotent ("a.b.7.zrp" -> "a.b"
    // -> "a"), so the base must be cut exactly once.
    char fileName[kZRPBaseSize];
    if (!zrpFrameFileName(frame, fileName, sizeof fileName)) {
        zrSetFileError(false, frame->baseName, ENAMETOOLONG);
        return false;
    }
    zrpStripFrameSuffix(frame);

    // Everything that would make the file wrong is refused before the file is touched.
    int64_t objects = 0;
    for (const ZRPObject* o = frame->firstObject; o; o = o->next) {
        ++objects;
        // Type 0 stores the id in a single byte, so a larger one would be cut silently: 256 would
        // come back as 0.
        if (type == 0 && (o->id < 0 || o->id > 255)) {
            zrSetFileError(false, fileName, EINVAL);
            return false;
        }
        // A count without its array would promise records that cannot follow. Only the array of
        // the frame's own type is looked at.
        if (o->count > 0) {
            const void* arr = type == 0   ? static_cast<const void*>(o->records0)
                              : type == 1 ? static_cast<const void*>(o->records1)
                              : type == 2 ? static_cast<const void*>(o->records2)
                                          : static_cast<const void*>(o->records3);
            if (!arr) {
                zrSetFileError(false, fileName, EINVAL);
                return false;
            }
        }
    }
    if ((type == 0 && objects > kZRPMaxType0Objects) || objects > 0x7FFFFFFF) {
        zrSetFileError(false, fileName, EINVAL);
        return false;
    }

    CFileWriter out;
    if (!out.create(fileName, kind)) {
        return false;
    }
    std::vector<uint8_t> head;
    CByteWriter w(head, ZRByteOrder::Little);
    w.u8(1);
    w.u8(static_cast<uint8_t>(type));
    if (type == 0) {
        w.u8(static_cast<uint8_t>(objects));
    } else {
        w.i32(static_cast<int32_t>(objects));
    }
    if (!out.write(head.data(), head.size())) {
        out.discard();
        return false;
    }

    std::vector<uint8_t> scratch;
    for (const ZRPObject* o = frame->firstObject; o; o = o->next) {
        // w appends to head, so clearing head starts the next object's header while its memory is
        // reused.
        head.clear();
        if (type != 0) {
            // Copied into a zeroed field, so every stored name is terminated and no leftover bytes
            // behind the terminator reach the file.
            uint8_t name[kZRPNameSize] = {};
            std::memcpy(name, o->name, strnlen(o->name, kZRPNameSize - 1));
            w.bytes(name, kZRPNameSize);
            w.i32(o->id);
        } else {
            w.u8(static_cast<uint8_t>(o->id));
        }
        // A negative count is written as 0, which the reader takes as an object without records.
        const int32_t count = o->count > 0 ? o->count : 0;
        w.i32(count);
        bool ok = out.write(head.data(), head.size());
        if (ok && count > 0) {
            switch (type) {
                case 0:
                    ok = writeRecords(out, o->records0, count, scratch);
                    break;
                case 1:
                    ok = writeRecords(out, o->records1, count, scratch);
                    break;
                case 2:
                    ok = writeType2Records(out, o, scratch);
                    break;
                default:
                    ok = writeRecords(out, o->records3, count, scratch);
                    break;
            }
        }
        if (!ok) {
            out.discard();
            return false;
        }
    }

    // Starts only after every object's records are out, and in the same object and record order in
    // which readFrameBody looks for the trails.
    if (type == 2) {
        for (const ZRPObject* o = frame->firstObject; o; o = o->next) {
            if (!o->trails || o->count <= 0) {
                continue;
            }
            for (int32_t i = 0; i < o->count; ++i) {
                int32_t n = writtenTrailCount(o, i);
                if (n > 0 && !writeRecords(out, o->trails[i], n, scratch)) {
                    out.discard();
                    return false;
                }
            }
        }
    }
    // Success depends on this result: buffered bytes may still fail to reach the file, and the
    // final name appears only when close has renamed the temporary.
    return out.close();
}

// Fills the frame from its file. On failure the objects read so far stay in the list, so the
// caller has to call zrpFrameFree in that case too. The type 0 given to zrpFrameInit is a
// placeholder until the file's own type is known.
bool zrpFrameRead(ZRPFrame* frame, const char* baseName, int frameNumber) {
    if (!zrpFrameInit(frame, baseName, 0, frameNumber)) {
        zrSetFileError(true, baseName ? baseName : "", ENAMETOOLONG);
        return false;
    }
    char fileName[kZRPBaseSize];
    if (!zrpFrameFileName(frame, fileName, sizeof fileName)) {
        zrSetFileError(true, baseName, ENAMETOOLONG);
        return false;
    }
    zrpStripFrameSuffix(frame);
    CFileReader in;
    if (!in.open(fileName)) {
        return false;
    }
    // Cleared so that an error still recorded afterwards is known to come from this read; an older
    // one would suppress the reason set below.
    zrClearFileError();
    bool ok = readFrameBody(frame, in);
    in.close();
    if (!ok) {
        // A refused type, count or trail records nothing itself and gets its reason here, while a
        // reason from the reader is kept.
        if (!zrHasFileError()) {
            zrSetFileErrorReason(true, fileName, "not a valid frame file");
        }
        if (frame->recordType == 2) {
            dropMissingTrails(frame);
        }
        return false;
    }
    return true;  // the NaN pattern was cleared as the records were read
}

// Replaces an object's type-3 records by type-2 ones, dropping state, age, lifetime and seed. An
// object without records3 counts as done, so it can be called on every object of a frame.
bool zrpConvertRecords(ZRPObject* o) {
    if (!o) {
        return false;
    }
    if (!o->records3) {
        return true;
    }
    // Has to precede the new records, all of which claim no trail.
    freeTrails(o);
    if (o->count >= 1) {
        ZRPRecord2* r2 = static_cast<ZRPRecord2*>(
            std::malloc(sizeof(ZRPRecord2) * static_cast<size_t>(o->count)));
        // The type-3 records are released only after the new array is filled, so a failed
        // allocation leaves them in place.
        if (!r2) {
            return false;
        }
        for (int32_t i = 0; i < o->count; ++i) {
            const ZRPRecord3& s = o->records3[i];
            ZRPRecord2& d = r2[i];
            d.id = s.id;
            d.trailCount = 0;
            d.x = s.x;
            d.y = s.y;
            d.z = s.z;
            d.vx = s.vx;
            d.vy = s.vy;
            d.vz = s.vz;
            d.size = s.size;
            d.r = s.r;
            d.g = s.g;
            d.b = s.b;
            d.a = s.a;
        }
        std::free(o->records2);
        o->records2 = r2;
    }
    std::free(o->records3);
    o->records3 = nullptr;
    return true;
}

bool zrpFrameLoad(ZRPFrame* frame, const char* baseName, int frameNumber) {
    if (!zrpFrameRead(frame, baseName, frameNumber)) {
        return false;
    }
    if (frame->recordType == 3) {
        for (ZRPObject* o = frame->firstObject; o; o = o->next) {
            if (!zrpConvertRecords(o)) {
                return false;
            }
        }
        // Changed only when every object is converted. If one fails the frame still says type 3
        // with some objects already holding records2; zrpFreeObject frees all four arrays whatever
        // the type, so such a frame can still be released.
        frame->recordType = 2;
    }
    return true;
}

// Empties an object but neither unlinks nor frees the object itself; zrpFrameFree and
// zrpRemoveObject do that. Pointers are nulled, so a second call does nothing more.
bool zrpFreeObject(ZRPObject* o) {
    if (!o) {
        return false;
    }
    // Comes before count is set to 0, since the number of trail entries is known only from it.
    freeTrails(o);
    std::free(o->records0);
    std::free(o->records1);
    std::free(o->records2);
    std::free(o->records3);
    o->records0 = nullptr;
    o->records1 = nullptr;
    o->records2 = nullptr;
    o->records3 = nullptr;
    o->count = 0;
    std::memset(o->name, 0, sizeof o->name);
    return true;
}

bool zrpFrameFree(ZRPFrame* frame) {
    if (!frame) {
        return false;
    }
    ZRPObject* o = frame->firstObject;
    while (o) {
        // Taken before the object is freed, as its next pointer is gone afterwards.
        ZRPObject* next = o->next;
        zrpFreeObject(o);
        std::free(o);
        o = next;
    }
    frame->firstObject = nullptr;
    frame->objectCount = 0;
    return true;
}

bool zrpRemoveObject(ZRPFrame* frame, ZRPObject* object) {
    if (!frame || !object) {
        return false;
    }
    // Walks the links rather than the objects, so removing the first one needs no special case.
    // The object is compared by address only, so one that is not in this frame is left alone and
    // gives false.
    for (ZRPObject** link = &frame->firstObject; *link; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            zrpFreeObject(object);
            std::free(object);
            if (frame->objectCount > 0) {
                --frame->objectCount;
            }
            return true;
        }
    }
    return false;
}

// Clears the records of the frame's own type for frames that were filled in memory; zrpFrameRead
// already does this on the way in. Trail entries are not visited.
bool zrpClearNaN(ZRPFrame* frame) {
    if (!frame) {
        return false;
    }
    for (ZRPObject* o = frame->firstObject; o; o = o->next) {
        if (o->count < 1) {
            continue;
        }
        switch (frame->recordType) {
            case 0:
                if (o->records0) {
                    clearNaN(o->records0, o->count);
                }
                break;
            case 1:
                if (o->records1) {
                    clearNaN(o->records1, o->count);
                }
                break;
            case 2:
                if (o->records2) {
                    clearNaN(o->records2, o->count);
                }
                break;
            default:
                if (o->records3) {
                    clearNaN(o->records3, o->count);
                }
                break;
        }
    }
    return true;
}

int zrpCountVisible(const ZRPFrame* frame, const ZRPObject* object, int step,
                    uint8_t alphaThreshold) {
    if (!frame || !object || object->count < 1) {
        return 0;
    }
    if (alphaThreshold == 0) {
        // Counts indices 0, step, 2 * step and so on without a loop: 10 records with step 3 give 9
        // / 3 + 1 = 4, namely 0, 3, 6 and 9. Steps of 1 or less take every record, which also
        // keeps 0 out of the division.
        return step <= 1 ? object->count : (object->count - 1) / step + 1;
    }
    int n = 0;
    zrp_detail::forEachSelected(frame, object, step, alphaThreshold,
                                [&](const zrp_detail::ParticleRef&) {
                                    ++n;
                                    return true;
                                });
    return n;
}

// Reverses four bytes in place, so 11 22 33 44 becomes 44 33 22 11 and a second call restores it.
// Working on bytes means a swapped float is never loaded as a number, which could alter it.
void swapWord(void* word) {
    uint8_t* p = static_cast<uint8_t*>(word);
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

void swapShort(void* word) {
    uint8_t* p = static_cast<uint8_t*>(word);
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

void zrpSwapRecords0(ZRPRecord0* r, int count) {
    // A null array is accepted and does nothing. The colour bytes are left alone, here and in the
    // other three.
    for (int i = 0; r && i < count; ++i) {
        swapWord(&r[i].x);
        swapWord(&r[i].y);
        swapWord(&r[i].z);
    }
}

void zrpSwapRecords1(ZRPRecord1* r, int count) {
    for (int i = 0; r && i < count; ++i) {
        swapWord(&r[i].x);
        swapWord(&r[i].y);
        swapWord(&r[i].z);
        for (float& v : r[i].values) {
            swapWord(&v);
        }
    }
}

namespace {
// The seven floats that types 2 and 3 have in common; their integers differ and are swapped by the
// callers.
template <class R>
void swapSeven(R& r) {
    swapWord(&r.x);
    swapWord(&r.y);
    swapWord(&r.z);
    swapWord(&r.vx);
    swapWord(&r.vy);
    swapWord(&r.vz);
    swapWord(&r.size);
}
}  // namespace

void zrpSwapRecords2(ZRPRecord2* r, int count) {
    for (int i = 0; r && i < count; ++i) {
        swapWord(&r[i].id);
        swapWord(&r[i].trailCount);
        swapSeven(r[i]);
    }
}

void zrpSwapRecords3(ZRPRecord3* r, int count) {
    for (int i = 0; r && i < count; ++i) {
        swapWord(&r[i].id);
        swapSeven(r[i]);
        // Two separate 16-bit values: swapping them together as one word would also exchange age
        // and lifetime.
        swapShort(&r[i].age);
        swapShort(&r[i].lifetime);
        swapWord(&r[i].seed);
    }
}
