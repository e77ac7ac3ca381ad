/*
 * Packs the two membership records into byte blocks, unpacks them again, and gives ids to members
 * that have none. Each decoder reads the fields in the order its encoder writes them, so the two
 * must change together. Decoding fills local values and hands them to the caller only after the
 * last read has succeeded.
 */
#include "framework/zr_member_lists.h"

#include <algorithm>
#include <limits>

#include "framework/zr_bytes.h"
#include "framework/zr_user_data.h"

namespace {

// The stored length counts the NUL: "abc" is written as 4 and then four bytes. A 300-byte name is
// cut to 254 and stored with 255, the largest length readName takes.
void putName(CByteWriter& w, const std::string& name) {
    const size_t n = std::min(name.size(), kZRMaxMemberName);
    w.i32(static_cast<int32_t>(n + 1));
    w.bytes(name.data(), n);
    w.u8(0);
}

bool readName(CByteReader& r, std::string& name) {
    int32_t length = 0;
    // The length is held against the bytes left before a string is sized by it.
    if (!r.i32(length) || length < 1 || static_cast<size_t>(length) > kZRMaxMemberName + 1 ||
        static_cast<size_t>(length) > r.remaining()) {
        return false;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!r.bytes(&bytes[0], bytes.size()) || bytes.back() != '\0') {
        return false;
    }
    // Stops at the first NUL, so a name with a NUL inside comes back shorter than its stored
    // length.
    name.assign(bytes.c_str());
    return true;
}

// A count is plausible when the block could hold that many of the smallest entry.
bool readCount(CByteReader& r, size_t smallestEntry, int32_t& count) {
    // Bounds the resize that follows in decodeMemberLists: with 40 bytes left and 13 per entry, a
    // count of 3 passes and 4 is refused.
    return r.i32(count) && count >= 0 &&
           static_cast<size_t>(count) <= r.remaining() / smallestEntry;
}

}  // namespace

std::vector<uint8_t> encodeMemberLists(const MemberLists& lists) {
    std::vector<uint8_t> out;
    CByteWriter w(out, kZRNativeOrder);
    w.i32(static_cast<int32_t>(lists.sources.size()));
    for (const MemberListSource& s : lists.sources) {
        w.i32(s.id);
        putName(w, s.name);
        w.i32(s.emittedTypeId);
    }
    w.i32(static_cast<int32_t>(lists.types.size()));
    for (const MemberListType& t : lists.types) {
        w.i32(t.id);
        putName(w, t.name);
    }
    return out;
}

bool decodeMemberLists(const std::vector<uint8_t>& block, bool foreign, MemberLists& out) {
    CByteReader r(block.data(), block.size(), zrBlockOrder(foreign));
    MemberLists lists;
    int32_t count = 0;
    // A source entry takes at least 13 bytes (id, length, NUL, emitted id), a type 9.
    if (!readCount(r, 13, count)) {
        return false;
    }
    lists.sources.resize(static_cast<size_t>(count));
    for (MemberListSource& s : lists.sources) {
        if (!r.i32(s.id) || !readName(r, s.name) || !r.i32(s.emittedTypeId)) {
            return false;
        }
    }
    if (!readCount(r, 9, count)) {
        return false;
    }
    lists.types.resize(static_cast<size_t>(count));
    for (MemberListType& t : lists.types) {
        if (!r.i32(t.id) || !readName(r, t.name)) {
            return false;
        }
    }
    out = std::move(lists);
    return true;
}

std::vector<uint8_t> encodeNextIds(int32_t nextSource, int32_t nextType) {
    std::vector<uint8_t> out;
    CByteWriter w(out, kZRNativeOrder);
    w.i32(nextSource);
    w.i32(nextType);
    return out;
}

bool decodeNextIds(const std::vector<uint8_t>& block, bool foreign, int32_t& nextSource,
                   int32_t& nextType) {
    CByteReader r(block.data(), block.size(), zrBlockOrder(foreign));
    int32_t s = 0, t = 0;
    if (!r.i32(s) || !r.i32(t)) {
        return false;
    }
    nextSource = s;
    nextType = t;
    return true;
}

int32_t zrAssignMemberIds(std::vector<int32_t>& ids) {
    // In 64 bits: the id after a stored 2^31 - 1 does not exist and must not wrap.
    int64_t largest = 0;
    int64_t smallest = std::numeric_limits<int32_t>::max();
    bool any = false;
    for (int32_t id : ids) {
        if (id >= 0) {
            largest = std::max<int64_t>(largest, id);
            smallest = std::min<int64_t>(smallest, id);
            any = true;
        }
    }
    if (!any) {
        // With no id in use the bound moves past the last int32, so that 2^31 - 1 does not count
        // as taken.
        smallest = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    const int64_t none = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    // With 3 and 5 in use the ids given are 0, 1, 2 and then 6; the gap at 4 stays unused.
    int64_t next = smallest > 0 ? 0 : largest + 1;
    for (int32_t& id : ids) {
        // Negative ids other than -1 are neither counted as used above nor replaced here.
        if (id == -1 && next < none) {
            id = static_cast<int32_t>(next++);
            // Jumping as soon as the gap is full keeps the returned id free as well: 2, -1, -1
            // becomes 2, 0, 1 and returns 3.
            if (next == smallest) {
                next = largest + 1;
            }
        }
    }
    return next < none ? static_cast<int32_t>(next) : -1;
}
