// A host session with the ZR_Sparks library loaded, for the tests of the operators that join
// the particle system. The particle system is either the library's own or one that only
// keeps its mailbox, so that a test can read what the members post and set the member
// records they read.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/zr_member_lists.h"
#include "framework/zr_user_data.h"
#include "zrhost/session.h"

namespace membertest {

inline MailboxMessage decodeMessage(const std::vector<uint8_t>& bytes) {
    MailboxMessage m;
    if (bytes.size() >= kMailboxMessageSize) {
        std::memcpy(&m.code, bytes.data(), 4);
        std::memcpy(&m.arg1, bytes.data() + 4, 4);
        std::memcpy(&m.arg2, bytes.data() + 8, 4);
    } else if (bytes.size() >= 4) {
        std::memcpy(&m.code, bytes.data(), 4);
    }
    return m;
}

inline int32_t intData(const zrhost::Session& s, const SAA_Elem& e, const std::string& key) {
    const std::vector<uint8_t> bytes = s.userData(e, key);
    int32_t v = INT32_MIN;
    if (bytes.size() == 4) {
        std::memcpy(&v, bytes.data(), 4);
    }
    return v;
}

inline std::vector<uint8_t> intBytes(int32_t v) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &v, 4);
    return bytes;
}

class MemberSessionTest : public ::testing::Test {
protected:
    zrhost::Session s;
    std::string folder;

    MemberSessionTest() {
        s.loadLibrary("ZR_Sparks", ZR_SPARKS_LIBRARY);
        s.loadDefinitions(ZR_SPARKS_DEFINITIONS);
        s.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(ZR_MEMBER_TMP) + "/" + info->test_suite_name() + "_" + info->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        folder += "/";
        ::setenv("ZR_PARTICLE_PATH", folder.c_str(), 1);
        s.setFrameRate(30.0f);
        s.setRange(1, 100);
        s.setFrame(1);
    }
    ~MemberSessionTest() override {
        s.close();
        ::unsetenv("ZR_PARTICLE_PATH");
        // Later tests of this process get the library's own particle system again.
        s.loadDefinitions(ZR_SPARKS_DEFINITIONS);
    }

    // ---- The mailbox-only particle system ----

    // Applies it with the next-id record {nextSource, nextType} and member lists.
    int applyMailboxSparks(int32_t nextSource, int32_t nextType, const MemberLists& lists = {}) {
        s.loadDefinitions(ZR_MAILBOX_SPARKS_DEFINITIONS);
        const int ctx = s.apply("ZR_Sparks");
        s.setUserData(s.icon(ctx), "ZR_KS_NEXT_ID", encodeNextIds(nextSource, nextType));
        s.setUserData(s.icon(ctx), "ZR_KS", encodeMemberLists(lists));
        clearMailbox(ctx);
        return ctx;
    }
    MailboxMessage mailbox(int ctx) const {
        return decodeMessage(s.userData(s.icon(ctx), ZR_MESSAGE));
    }
    void clearMailbox(int ctx) { s.setUserData(s.icon(ctx), ZR_MESSAGE, intBytes(0)); }
    void expectMessage(int ctx, int32_t code, int32_t arg1, int32_t arg2) const {
        const MailboxMessage m = mailbox(ctx);
        EXPECT_EQ(m.code, code);
        EXPECT_EQ(m.arg1, arg1);
        EXPECT_EQ(m.arg2, arg2);
    }

    // ---- The library's own particle system ----

    // Applied and confirmed over frames 1 to frames, writing every frame.
    int applySparks(int frames = 10) {
        const int ctx = s.apply("ZR_Sparks");
        s.set(ctx, 14, "1");
        s.set(ctx, 15, std::to_string(frames));
        s.set(ctx, 22, "1");
        s.ok(ctx);
        return ctx;
    }
    MemberLists memberLists(int sparksCtx) const {
        bool foreign = false;
        const std::vector<uint8_t> bytes = s.userData(s.icon(sparksCtx), "ZR_KS", &foreign);
        MemberLists lists;
        EXPECT_TRUE(decodeMemberLists(bytes, foreign, lists));
        return lists;
    }

    // ---- Members ----

    int applyType() {
        const int ctx = s.apply("ZR_SparksParticle");
        s.ok(ctx);
        return ctx;
    }
    // A source of the shape emitting the list entry (-1: none).
    int applySource(int shape, int mode = 0, int entry = 0) {
        const int ctx = s.apply("ZR_SparksSource");
        s.set(ctx, 16, std::to_string(shape));
        s.set(ctx, 17, std::to_string(mode));
        if (entry >= 0) {
            s.pick(ctx, 15, {entry});
        }
        s.ok(ctx);
        return ctx;
    }
};

}  // namespace membertest
