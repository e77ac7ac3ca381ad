/*
 * Checks how new members get their ids, and how the member lists and next ids become bytes and are
 * read back. Ids are worked out on a plain vector in which -1 stands for a member without one. The
 * record tests build their bytes by hand, so encoder and decoder are held to a written layout and
 * not merely to each other. A refused record must leave the caller's lists as they were.
 */
#include "framework/zr_member_lists.h"

#include <vector>

#include <gtest/gtest.h>

#include "framework/tests/test_bytes.h"

namespace {

TEST(MemberListsTest, IdsFillTheGapBelowTheSmallestThenFollowTheLargest) {
    struct Case {
        std::vector<int32_t> ids;
        std::vector<int32_t> given;
        int32_t next;
    };
    // In {3, 7, -1, -1} the ids below 3 are free, so the new members get 0 and 1 and the next is
    // 2. In {0, 5, -1, -1} nothing lies below 0, and the hole between 0 and 5 is not used:
    // numbering goes on at 6.
    const std::vector<Case> cases = {
        {{-1, -1, -1}, {0, 1, 2}, 3},
        {{3, 7, -1, -1}, {3, 7, 0, 1}, 2},
        {{0, 5, -1, -1}, {0, 5, 6, 7}, 8},
        {{0, 1, 2, -1}, {0, 1, 2, 3}, 4},
        {{2, -1, -1, -1}, {2, 0, 1, 3}, 4},  // the gap is full: continue after the largest
        {{3, 7}, {3, 7}, 0},                 // nothing to give: next still below the smallest
        {{0, 5}, {0, 5}, 6},
        {{}, {}, 0},
        // Past a stored 2^31 - 1 no id is left: nothing wraps negative.
        {{0, 2147483647, -1}, {0, 2147483647, -1}, -1},
        {{0, 2147483646, -1, -1}, {0, 2147483646, 2147483647, -1}, -1},
        {{2147483647, -1}, {2147483647, 0}, 1},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids = c.ids;
        EXPECT_EQ(zrAssignMemberIds(ids), c.next);
        EXPECT_EQ(ids, c.given);
    }
}

// The record built field by field from its layout, in either byte order.
TestBytes listsBytes(bool big) {
    TestBytes b(big);
    b.u32(1).u32(4).u32(4).text("src").u8(0).u32(9);
    b.u32(2).u32(9).u32(3).text("ab").u8(0).u32(12).u32(5).text("type").u8(0);
    return b;
}

TEST(MemberListsTest, RecordsMatchTheLayoutInBothByteOrders) {
    MemberLists lists;
    lists.sources.push_back({4, "src", 9});
    lists.types.push_back({9, "ab"});
    lists.types.push_back({12, "type"});
    const std::vector<uint8_t> encoded = encodeMemberLists(lists);
    EXPECT_EQ(encoded, listsBytes(false).b);
    // Two counts, three numbers per source, two per type, and the names with their NULs: 48 bytes.
    EXPECT_EQ(encoded.size(), 8u + 12u * 1 + 8u * 2 + 4 + 3 + 5);

    for (bool foreign : {false, true}) {
        MemberLists read;
        ASSERT_TRUE(decodeMemberLists(listsBytes(foreign).b, foreign, read));
        ASSERT_EQ(read.sources.size(), 1u);
        EXPECT_EQ(read.sources[0].id, 4);
        EXPECT_EQ(read.sources[0].name, "src");
        EXPECT_EQ(read.sources[0].emittedTypeId, 9);
        ASSERT_EQ(read.types.size(), 2u);
        EXPECT_EQ(read.types[1].id, 12);
        EXPECT_EQ(read.types[1].name, "type");
    }

    int32_t s = 0, t = 0;
    EXPECT_TRUE(decodeNextIds(encodeNextIds(3, 7), false, s, t));
    EXPECT_EQ(s, 3);
    EXPECT_EQ(t, 7);
    // Four bytes hold one of the two ids, so the record is too short.
    EXPECT_FALSE(decodeNextIds({1, 0, 0, 0}, false, s, t));
}

TEST(MemberListsTest, CorruptRecordsAreRefusedWhole) {
    const std::vector<TestBytes> corrupt = {
        TestBytes().u32(1).u32(4).u32(300).zeros(300).u32(9).u32(0),         // length > name field
        TestBytes().u32(1).u32(4).u32(200).text("src").u8(0).u32(9).u32(0),  // beyond the block
        TestBytes().u32(0).u32(0x10000000),                                  // count > block
        TestBytes().u32(0xFFFFFFFF).u32(0),                                  // negative count
        TestBytes().u32(1).u32(4).u32(0).u32(9).u32(0),                      // empty name field
        TestBytes().u32(1).u32(4).u32(3).text("src").u32(9).u32(0),          // no NUL
        TestBytes().u32(1).u32(4).u32(4).text("src").u8(0).u32(9),           // short block
        TestBytes().u32(0),
    };
    for (size_t i = 0; i < corrupt.size(); ++i) {
        MemberLists read;
        // An entry put in beforehand shows whether a refusal cleared or partly filled the output.
        read.types.push_back({1, "kept"});
        EXPECT_FALSE(decodeMemberLists(corrupt[i].b, false, read)) << "case " << i;
        ASSERT_EQ(read.types.size(), 1u);
        EXPECT_EQ(read.types[0].name, "kept");
    }
}

}  // namespace
