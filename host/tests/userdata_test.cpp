/*
 * Checks how keyed byte blocks are stored on a scene element, read back, replaced and destroyed,
 * through the SAA_ C calls and the session's own accessors. The fixture is built anew for every
 * test, so each has its own session holding one element, "holder". Data goes in through store as a
 * malloc'd copy and comes back in two steps: ask for the size, then read into a buffer of the
 * caller's. Outputs start with values the call should not produce, which tells a written result
 * from an untouched one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/tests/test_util.h"
#include "saa.h"
#include "zrhost/session.h"

namespace {

class UserData : public ::testing::Test {
protected:
    // Declared first because scene and elem are initialised from it, and members are built in
    // declaration order.
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    SAA_Elem elem = session.createNull("holder");

    // The host takes the buffer on every store; the sanitizer build reports a leak or a
    // double free if it does not.
    SAA_Status store(const char* key, const std::vector<uint8_t>& bytes) {
        // An empty vector is passed as null with size 0, because malloc(0) may return either null
        // or a pointer.
        void* buf = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (!bytes.empty())
            std::memcpy(buf, bytes.data(), bytes.size());
        return SAA_elementSetUserData(&scene, &elem, key, static_cast<int>(bytes.size()), 0, buf);
    }
};

TEST_F(UserData, StoredBlockReadsBackByteForByte) {
    ASSERT_EQ(store("ZR_MESSAGE", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}), SAA_SUCCESS);
    int size = 0;
    ASSERT_EQ(SAA_elementGetUserDataSize(&scene, &elem, "ZR_MESSAGE", &size), SAA_SUCCESS);
    // Has to stop the test on a mismatch: size is passed on as the capacity of the 12-byte buf.
    ASSERT_EQ(size, 12);
    uint8_t buf[12];
    // Starts non-zero so that the check for 0 below proves the read wrote it.
    SAA_Boolean foreign = 7;
    ASSERT_EQ(SAA_elementGetUserData(&scene, &elem, "ZR_MESSAGE", size, buf, &foreign),
              SAA_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 12),
              (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(foreign, 0);
    // A smaller buffer than the block is refused rather than overrun.
    EXPECT_EQ(SAA_elementGetUserData(&scene, &elem, "ZR_MESSAGE", 4, buf, &foreign), SAA_FAILURE);
    // Storing again replaces the block.
    ASSERT_EQ(store("ZR_MESSAGE", {0, 0, 0, 0}), SAA_SUCCESS);
    ASSERT_EQ(SAA_elementGetUserDataSize(&scene, &elem, "ZR_MESSAGE", &size), SAA_SUCCESS);
    EXPECT_EQ(size, 4);
}

TEST_F(UserData, AbsentKeyFailsAndLeavesSizeUnwritten) {
    int size = -123;
    EXPECT_EQ(SAA_elementGetUserDataSize(&scene, &elem, "ZR_OBSTACLE_DATA", &size), SAA_FAILURE);
    EXPECT_EQ(size, -123);
    uint8_t buf[4];
    EXPECT_EQ(SAA_elementGetUserData(&scene, &elem, "ZR_OBSTACLE_DATA", 4, buf, nullptr),
              SAA_FAILURE);
    EXPECT_EQ(SAA_elementDestroyUserData(&scene, &elem, "ZR_OBSTACLE_DATA"), SAA_FAILURE);
}

TEST_F(UserData, EmptyBlockReadsAsSizeZero) {
    // An empty block is not an absent key: the size query succeeds with 0 here, while it fails for
    // a key never stored.
    ASSERT_EQ(store("ZR_OBSTACLE_DATA", {}), SAA_SUCCESS);
    int size = -1;
    ASSERT_EQ(SAA_elementGetUserDataSize(&scene, &elem, "ZR_OBSTACLE_DATA", &size), SAA_SUCCESS);
    EXPECT_EQ(size, 0);
    // Gives the zero-length read a real address to receive.
    uint8_t one;
    SAA_Boolean foreign = 1;
    EXPECT_EQ(SAA_elementGetUserData(&scene, &elem, "ZR_OBSTACLE_DATA", 0, &one, &foreign),
              SAA_SUCCESS);
    EXPECT_EQ(foreign, 0);
    ASSERT_EQ(SAA_elementDestroyUserData(&scene, &elem, "ZR_OBSTACLE_DATA"), SAA_SUCCESS);
    EXPECT_FALSE(session.hasUserData(elem, "ZR_OBSTACLE_DATA"));
}

TEST_F(UserData, FailedStoresStillTakeTheBuffer) {
    SAA_Elem gone = session.createNull("gone");
    session.destroy(gone);
    void* buf = std::malloc(8);
    EXPECT_EQ(SAA_elementSetUserData(&scene, &gone, "K", 8, 0, buf), SAA_FAILURE);
    // Every failing call needs a fresh allocation, since the previous one already took its buffer
    // and passing it again would free it twice.
    buf = std::malloc(8);
    EXPECT_EQ(SAA_elementSetUserData(&scene, &elem, nullptr, 8, 0, buf), SAA_FAILURE);
    buf = std::malloc(8);
    EXPECT_EQ(SAA_elementSetUserData(&scene, &elem, "K", -1, 0, buf), SAA_FAILURE);
    session.failCall("SAA_elementSetUserData", 1);
    EXPECT_EQ(store("K", {1, 2, 3}), SAA_FAILURE);
    EXPECT_FALSE(session.hasUserData(elem, "K"));
    // The forced failure covers one call, so the same store now succeeds.
    EXPECT_EQ(store("K", {1, 2, 3}), SAA_SUCCESS);
}

// Blocks of the other byte order: set by the session, and from a scene file of a machine of
// the other order, where every block of the file reads as foreign unless it was foreign there.
TEST_F(UserData, OtherByteOrderIsReportedToTheReader) {
    session.setUserData(elem, "ZR_KS_ID", {0, 0, 0, 5}, true);
    SAA_Boolean foreign = 0;
    uint8_t buf[4];
    ASSERT_EQ(SAA_elementGetUserData(&scene, &elem, "ZR_KS_ID", 4, buf, &foreign), SAA_SUCCESS);
    EXPECT_NE(foreign, 0);

    const std::string path = zrtest::tempPath("order.scene");
    session.setUserData(elem, "NATIVE", {1, 2});
    session.save(path);
    std::string text = zrtest::readFile(path);
    const std::string native = std::string("byteorder ") + "little";
    const size_t at = text.find(native);
    ASSERT_NE(at, std::string::npos) << "these tests assume a little-endian machine";
    // Only the declared order changes, not the block bytes. Both blocks therefore read back the
    // same bytes with their flags swapped: NATIVE becomes foreign and ZR_KS_ID stops being so.
    zrtest::writeFile(path, text.replace(at, native.size(), "byteorder big"));
    session.load(path);
    const SAA_Elem again = session.find("holder");
    // Starts false for the first check and is true before the second, so each needs a fresh write.
    bool f = false;
    EXPECT_EQ(session.userData(again, "NATIVE", &f), (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(f);
    EXPECT_EQ(session.userData(again, "ZR_KS_ID", &f), (std::vector<uint8_t>{0, 0, 0, 5}));
    EXPECT_FALSE(f);
}

}  // namespace
