/*
 * Checks how integers, raw blocks and messages are kept as user data on scene elements, including
 * blocks written on a machine of the other byte order. Expected bytes are built by hand and
 * compared with what the framework stores, or planted through the session and read back through
 * the framework. The stored foreign flag, not the content, decides whether bytes are reversed.
 * Faults set on the session make a chosen host call fail, so the tests can see what a caller gets
 * when a read or a store is refused.
 */
#include "framework/zr_user_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/zr_context.h"
#include "zrhost/session.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zrhost::Session;

// The bytes of int32 values in the given order, written out by hand.
Bytes words(std::initializer_list<uint32_t> values, bool bigEndian) {
    Bytes out;
    for (uint32_t v : values) {
        // Shifts take the bytes by value, least significant first, so the result does not depend
        // on the machine: 0x01020304 gives 4, 3, 2, 1 here and is written out as 1, 2, 3, 4 for
        // big-endian.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        if (bigEndian) {
            out.insert(out.end(), {b[3], b[2], b[1], b[0]});
        } else {
            out.insert(out.end(), {b[0], b[1], b[2], b[3]});
        }
    }
    return out;
}
const bool kNativeBig = kZRNativeOrder == ZRByteOrder::Big;
// Bytes as this machine writes them, and as the other byte order would.
Bytes native(std::initializer_list<uint32_t> v) {
    return words(v, kNativeBig);
}
Bytes other(std::initializer_list<uint32_t> v) {
    return words(v, !kNativeBig);
}

// Counts the log lines that start with the function name. The added space keeps
// SAA_elementGetUserData from also matching SAA_elementGetUserDataSize, and rfind with position 0
// looks at the start of the line alone.
int callsOf(const Session& s, const std::string& function) {
    int n = 0;
    for (const std::string& line : s.callLog()) {
        n += line.rfind(function + " ", 0) == 0 ? 1 : 0;
    }
    return n;
}

// Gives each test its own session with one null element to hold the data. Members are initialised
// in the order they are declared, so the session has to stay first: the other two are made from
// it.
class UserDataTest : public ::testing::Test {
protected:
    UserDataTest() : scene(s.scene()), elem(s.createNull("holder")) {}
    Session s;
    SAA_Scene scene;
    SAA_Elem elem;
};

TEST(BlobBytes, ReadReversesForeignFieldsWithinTheirBounds) {
    const uint8_t src[] = {1, 2, 3, 4, 5};
    CByteReader cursor(src, sizeof src);
    uint8_t dst[4] = {9, 9, 9, 9};

    // A read of zero bytes succeeds and touches neither the cursor nor the target.
    EXPECT_TRUE(readBlobBytes(cursor, dst, 0, true));
    EXPECT_EQ(cursor.position(), 0u);
    EXPECT_EQ(dst[0], 9);

    EXPECT_TRUE(readBlobBytes(cursor, dst, 1, true));
    EXPECT_EQ(dst[0], 1);
    EXPECT_TRUE(readBlobBytes(cursor, dst, 2, false));
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 2)), (Bytes{2, 3}));
    EXPECT_EQ(cursor.position(), 3u);

    // Three bytes are wanted, two remain: nothing is copied and the cursor stays failed.
    dst[0] = dst[1] = dst[2] = 9;
    EXPECT_FALSE(readBlobBytes(cursor, dst, 3, true));
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 3)), (Bytes{9, 9, 9}));
    EXPECT_FALSE(cursor.ok());
    // Two bytes are still left and one would fit, but a cursor that has failed once refuses every
    // later read.
    EXPECT_FALSE(readBlobBytes(cursor, dst, 1, false));

    CByteReader whole(src + 1, 4);
    // The whole size is reversed as one field: 2, 3, 4, 5 becomes 5, 4, 3, 2. A record of several
    // fields therefore has to be read field by field, not in one call.
    EXPECT_TRUE(readBlobBytes(whole, dst, 4, true));
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 4)), (Bytes{5, 4, 3, 2}));

    Bytes out;
    CByteWriter writer(out);
    // Writing has no reversal: bytes go out in the order given, and a size of 0 adds nothing.
    putBlobBytes(writer, src, 3);
    putBlobBytes(writer, src, 0);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST_F(UserDataTest, IntegersRoundTripInTheMachinesOrder) {
    ASSERT_EQ(setIntUserData(scene, elem, ZR_KS_ID, 0x12345678), SAA_SUCCESS);
    // Starts as true so that the false below proves the flag was written.
    bool foreign = true;
    EXPECT_EQ(s.userData(elem, ZR_KS_ID, &foreign), native({0x12345678}));
    EXPECT_FALSE(foreign);
    EXPECT_EQ(getIntUserData(scene, elem, ZR_KS_ID, -1), 0x12345678);

    // A second store replaces the first.
    ASSERT_EQ(setIntUserData(scene, elem, ZR_KS_ID, -7), SAA_SUCCESS);
    EXPECT_EQ(getIntUserData(scene, elem, ZR_KS_ID, 0), -7);
    EXPECT_EQ(s.userData(elem, ZR_KS_ID).size(), 4u);
}

// A block shorter than four bytes gives the caller's default, and a longer one gives its first
// integer. The case read as own shows the flag at work: the bytes are in the other order but not
// flagged, so 0x01020304 comes back as 0x04030201.
TEST_F(UserDataTest, IntegersReadFromBlocksOfEitherOrderAndOddSizes) {
    const struct {
        const char* what;
        Bytes bytes;
        bool foreign;
        int32_t expected;
    } cases[] = {
        {"own order", native({0x01020304}), false, 0x01020304},
        {"other order", other({0x01020304}), true, 0x01020304},
        {"other order negative", other({0xFFFFFFFE}), true, -2},
        {"other order read as own", other({0x01020304}), false, 0x04030201},
        {"empty", {}, false, 99},
        {"three bytes", {1, 2, 3}, false, 99},
        {"one foreign byte", {7}, true, 99},
        {"longer block", native({5, 6}), false, 5},
    };
    for (const auto& c : cases) {
        s.setUserData(elem, ZR_LQ_SOURCE_EMIT, c.bytes, c.foreign);
        EXPECT_EQ(getIntUserData(scene, elem, ZR_LQ_SOURCE_EMIT, 99), c.expected) << c.what;
    }
    EXPECT_EQ(getIntUserData(scene, elem, ZR_LQ_CLEANED, 42), 42);  // absent

    // A real 3 is stored, so 42 can come just from the failed call. Each fault is used up by one
    // call, and the last read gets the 3 again.
    s.setUserData(elem, ZR_LQ_CLEANED, native({3}));
    s.failCall("SAA_elementGetUserData", 1);
    EXPECT_EQ(getIntUserData(scene, elem, ZR_LQ_CLEANED, 42), 42);
    s.failCall("SAA_elementGetUserDataSize", 1);
    EXPECT_EQ(getIntUserData(scene, elem, ZR_LQ_CLEANED, 42), 42);
    EXPECT_EQ(getIntUserData(scene, elem, ZR_LQ_CLEANED, 42), 3);
}

TEST_F(UserDataTest, IntegersAndForeignBlocksSurviveSaveAndLoad) {
    ASSERT_EQ(setIntUserData(scene, elem, ZR_KS_KESSET_ATTACHED, 1), SAA_SUCCESS);
    // The block is in the other order and flagged so. It reads as 804 after loading only if the
    // flag was saved along with the bytes.
    s.setUserData(elem, ZR_FORCE_TYPE_DATA, other({804}), true);
    ASSERT_TRUE(postZrMessage(scene, elem, {MSG_RERUN_FRAMES, 0, 0}));
    const std::string path = ::testing::TempDir() + "zr_user_data_test.scene";
    s.save(path);
    s.close();
    s.load(path);
    // The scene and the element are looked up again, because the earlier handles belong to the
    // scene that was closed.
    const SAA_Scene loaded = s.scene();
    const SAA_Elem holder = s.find("holder");
    EXPECT_EQ(getIntUserData(loaded, holder, ZR_KS_KESSET_ATTACHED, 0), 1);
    EXPECT_EQ(getIntUserData(loaded, holder, ZR_FORCE_TYPE_DATA, 0), 804);
    // A message is stored as three int32 words: its number, here 10009 for MSG_RERUN_FRAMES, then
    // its two arguments.
    EXPECT_EQ(s.userData(holder, ZR_MESSAGE), native({10009, 0, 0}));
    std::remove(path.c_str());
}

TEST_F(UserDataTest, BlobFetchReportsSizeAndOrder) {
    const Bytes record = other({10, 20, 30});
    s.setUserData(elem, "ZR_KS", record, true);
    bool foreign = false;
    Bytes block;
    ASSERT_TRUE(getUserDataBlob(scene, elem, foreign, block, "ZR_KS"));
    EXPECT_TRUE(foreign);
    // The block comes back exactly as stored, not reversed; the flag tells the caller which order
    // to read it in.
    EXPECT_EQ(block, record);
    // Field by field through the bounded reader in the writer's order.
    CByteReader reader(block.data(), block.size(), zrBlockOrder(foreign));
    int32_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_TRUE(reader.i32(a) && reader.i32(b) && reader.i32(c));
    EXPECT_EQ(a + b + c, 60);
    EXPECT_FALSE(reader.i32(d));

    s.setUserData(elem, "ZR_EMPTY", {}, false);
    foreign = true;
    ASSERT_TRUE(getUserDataBlob(scene, elem, foreign, block, "ZR_EMPTY"));
    EXPECT_TRUE(block.empty());
    EXPECT_FALSE(foreign);

    // Failures leave the flag unwritten and nothing held.
    foreign = true;
    block = {1};
    EXPECT_FALSE(getUserDataBlob(scene, elem, foreign, block, "ZR_ABSENT"));
    EXPECT_TRUE(foreign);
    EXPECT_TRUE(block.empty());
    // The new block is in the native order and would set the flag to false, so a flag that is
    // still true shows it was not written before the failure.
    s.setUserData(elem, "ZR_KS", native({1}), false);
    s.failCall("SAA_elementGetUserData", 1);
    EXPECT_FALSE(getUserDataBlob(scene, elem, foreign, block, "ZR_KS"));
    EXPECT_TRUE(foreign);
    EXPECT_TRUE(block.empty());
}

TEST_F(UserDataTest, RefusedStoresAreReportedAsFailures) {
    s.failCall("SAA_elementSetUserData", 1);
    // The store fails as a whole: the caller gets SAA_FAILURE and no partial record stays on the
    // element.
    EXPECT_EQ(setIntUserData(scene, elem, ZR_KS_CLEANED, 1), SAA_FAILURE);
    EXPECT_FALSE(s.hasUserData(elem, ZR_KS_CLEANED));
    // Whatever the caller makes of the status, the artist hears of the lost record.
    EXPECT_EQ(s.countStatus("Cannot store the user data ZR_KS_CLEANED", 2), 1);

    s.failCall("SAA_elementSetUserData", 1);
    EXPECT_FALSE(postZrMessage(scene, elem, {MSG_REFRESH, 0, 0}));
    EXPECT_FALSE(s.hasUserData(elem, ZR_MESSAGE));

    // An element the host does not know.
    SAA_Elem gone = s.createNull("gone");
    s.destroy(gone);
    EXPECT_EQ(setIntUserData(scene, gone, ZR_KS_CLEANED, 1), SAA_FAILURE);
    EXPECT_FALSE(postZrMessage(scene, gone, {MSG_REFRESH, 0, 0}));
}

TEST_F(UserDataTest, PostingReplacesThePendingMessageAndEvaluatesNothing) {
    // With a block already there, both posts have something to remove, which accounts for the two
    // destroy calls counted below.
    s.setUserData(elem, ZR_MESSAGE, native({0}));  // an empty mailbox
    s.setCallLog(true);
    ASSERT_TRUE(postZrMessage(scene, elem, {MSG_SOURCE_ADDED, 3, 8}));
    ASSERT_TRUE(postZrMessage(scene, elem, {MSG_SOURCE_EMITS, 3, 9}));
    // The second message is all that remains, so a sender that posts twice before the receiver
    // runs loses the first one.
    EXPECT_EQ(s.userData(elem, ZR_MESSAGE), native({10002, 3, 9}));
    EXPECT_EQ(callsOf(s, "SAA_elementDestroyUserData"), 2);
    // The sender decides whether the receiver runs now.
    EXPECT_EQ(callsOf(s, "SAA_updatelistEvalElement"), 0);
}

// The check for no element comes before any host call, in posting and in the mailbox test alike;
// the empty log proves it.
TEST_F(UserDataTest, PostingToNoElementMakesNoHostCall) {
    s.setCallLog(true);
    EXPECT_FALSE(postZrMessage(scene, zrNoElement(), {MSG_TYPE_ADDED, 1, 0}));
    EXPECT_FALSE(hasMessageMailbox(scene, zrNoElement()));
    EXPECT_TRUE(s.callLog().empty());
}

// A mailbox is any block with at least one byte. What the bytes say does not matter: zeros count
// as an empty mailbox, while a block of size 0 counts as none.
TEST_F(UserDataTest, MailboxPresence) {
    const struct {
        const char* what;
        bool stored;
        Bytes bytes;
        bool mailbox;
    } cases[] = {
        {"absent", false, {}, false},
        {"empty block", true, {}, false},
        {"4-byte zero", true, native({0}), true},
        {"12 zero bytes", true, Bytes(12, 0), true},
        {"pending message", true, native({1, 0, 0}), true},
    };
    for (const auto& c : cases) {
        // The cases share one element, so the block left by the previous case has to go first, or
        // the absent case would find it.
        if (s.hasUserData(elem, ZR_MESSAGE)) {
            s.removeUserData(elem, ZR_MESSAGE);
        }
        if (c.stored) {
            s.setUserData(elem, ZR_MESSAGE, c.bytes);
        }
        EXPECT_EQ(hasMessageMailbox(scene, elem), c.mailbox) << c.what;
    }
    // The last case left a 12-byte message in place, so the false here comes from the failed size
    // call.
    s.failCall("SAA_elementGetUserDataSize", 1);
    EXPECT_FALSE(hasMessageMailbox(scene, elem));
}

}  // namespace
