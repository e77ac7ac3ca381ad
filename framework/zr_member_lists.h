// The records of the membership protocol between a simulation's main operator and its
// sources and particle types: the member lists and the next-id record, stored as user data
// on the main operator's element, and the giving of member ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Longest member name: the name field holds 254 characters and the NUL.
constexpr size_t kZRMaxMemberName = 254;

struct MemberListSource {
    int32_t id = -1;
    std::string name;
    int32_t emittedTypeId = -1;
};

struct MemberListType {
    int32_t id = -1;
    std::string name;
};

// Sources first, then particle types: per source i32 id, i32 name length + 1, the name and
// its NUL, i32 emitted type id; per type i32 id, i32 name length + 1, the name and its NUL.
struct MemberLists {
    std::vector<MemberListSource> sources;
    std::vector<MemberListType> types;
};

// The record in this machine's byte order; names longer than a name field are cut to it.
std::vector<uint8_t> encodeMemberLists(const MemberLists& lists);
// Reads a record written in the other byte order when foreign. A count the block cannot
// hold, a name length outside 1 to 255 or beyond the block, a name without its NUL or a
// short block refuses the whole record (false, out untouched).
bool decodeMemberLists(const std::vector<uint8_t>& block, bool foreign, MemberLists& out);

// The next-id record: i32 next source id, i32 next particle-type id.
constexpr size_t kZRNextIdRecordSize = 8;
std::vector<uint8_t> encodeNextIds(int32_t nextSource, int32_t nextType);
// False for a block shorter than the record.
bool decodeNextIds(const std::vector<uint8_t>& block, bool foreign, int32_t& nextSource,
                   int32_t& nextType);

// Gives every id of -1 the next free one: from 0 while below the smallest used id, then
// after the largest. Returns the next id to give, or -1 once none is left (after a stored
// 2^31 - 1); ids that found none stay -1.
int32_t zrAssignMemberIds(std::vector<int32_t>& ids);
