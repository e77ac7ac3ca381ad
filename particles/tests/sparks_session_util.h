// A host session with the ZR_Sparks library loaded and stand-in member operators, and the
// steps a user takes with a particle system: apply it, add types and sources, play, read the
// frame files it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/tests/file_faults.h"
#include "framework/zr_frame_file.h"
#include "framework/zr_user_data.h"
#include "particles/zr_spark_records.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"

namespace sparktest {

using ::runWithFileSizeLimit;

// Runs body in a child process whose address space may grow by at most extra bytes over
// what it uses now; the child's exit code, or -1.
inline int runWithMemoryLimit(size_t extra, const std::function<int()>& body) {
    // RLIM_INFINITY leaves the file size unlimited, so the helper serves here for its child
    // process alone; the address-space limit is set inside that child and the calling process
    // keeps its own.
    return runWithFileSizeLimit(RLIM_INFINITY, [&] {
        // The status file is read word by word up to the VmSize key, whose value is in kilobytes,
        // hence the factor 1024. Without the key used stays 0, which the check below treats as a
        // failure.
        size_t used = 0;
        std::ifstream status("/proc/self/status");
        std::string key;
        while (status >> key) {
            if (key == "VmSize:") {
                status >> used;
                used *= 1024;
                break;
            }
        }
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        // The soft limit alone is lowered, so liftMemoryLimit can raise it again up to the
        // untouched hard limit. With 200 MiB in use and extra at 16 MiB, allocations that would
        // take the process past 216 MiB fail.
        rl.rlim_cur = used + extra;
        if (used == 0 || setrlimit(RLIMIT_AS, &rl) != 0) {
            // Exit code 101 reports that the limit could not be set, so body should not return 101
            // itself.
            return 101;
        }
        return body();
    });
}

// Ends the limit of runWithMemoryLimit from within body by raising the soft limit to the hard one,
// which needs no privileges.
inline void liftMemoryLimit() {
    struct rlimit rl;
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_AS, &rl);
}

// Values for fill to write into the dialog. While triangles is false, fill leaves out negate,
// scale and keepInRender, so those have no effect.
struct SparksDialog {
    int start = 1;
    int frames = 30;
    int particleStep = 1;
    int alpha = 0;
    bool writeWhileComputing = true;
    int substeps = 1;
    int iterations = 5;
    float collisionValue = 0.0f;
    float emissionPercent = 100.0f;
    bool triangles = false;
    bool negate = false;
    float scale = 1.0f;
    bool keepInRender = false;
};

// applySparks gives the context of a particle system, addType and addSource store their records
// and announce them through its mailbox, and readFrame takes the written frames back from folder.
// A context of 0 makes addType and addSource send no message.
class SparksSessionTest : public ::testing::Test {
protected:
    zrhost::Session session;
    // Initialised from session, which must therefore stay declared above it.
    SAA_Scene scene = session.scene();
    std::string folder;  // output folder of this test, with a trailing separator

    void SetUp() override {
        session.loadLibrary("ZR_Sparks", ZR_SPARKS_LIBRARY);
        session.loadDefinitions(ZR_SPARKS_DEFINITIONS);
        session.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        session.loadDefinitions(ZR_SPARKS_MEMBER_DEFINITIONS);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(ZR_SPARKS_TMP) + "/" + info->test_suite_name() + "_" + info->name();
        // Files left by an earlier run would satisfy frameExists and readFrame, so the folder
        // starts empty.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        folder += "/";
        ::setenv("ZR_PARTICLE_PATH", folder.c_str(), 1);
        session.setFrameRate(30.0f);
        session.setFrame(1);
    }
    // The variable belongs to the whole process and would otherwise point later tests at this
    // test's folder.
    void TearDown() override { ::unsetenv("ZR_PARTICLE_PATH"); }

    // Has to run before session.ok confirms the dialog. std::to_string writes a float with six
    // decimals: a scale of 0.5 becomes 0.500000, and digits beyond the sixth are lost.
    void fill(int ctx, const SparksDialog& d) {
        session.set(ctx, 14, std::to_string(d.start));
        session.set(ctx, 15, std::to_string(d.frames));
        session.set(ctx, 17, std::to_string(d.particleStep));
        session.set(ctx, 19, std::to_string(d.alpha));
        session.set(ctx, 22, d.writeWhileComputing ? "1" : "0");
        session.set(ctx, 25, std::to_string(d.substeps));
        session.set(ctx, 26, std::to_string(d.iterations));
        session.set(ctx, 29, std::to_string(d.collisionValue));
        session.set(ctx, 33, std::to_string(d.emissionPercent));
        // The triangle options are enabled only while the triangle display is on.
        session.set(ctx, 35, d.triangles ? "1" : "0");
        if (d.triangles) {
            session.set(ctx, 36, d.negate ? "1" : "0");
            session.set(ctx, 39, std::to_string(d.scale));
            session.set(ctx, 40, d.keepInRender ? "1" : "0");
        }
    }

    // Applies the particle system and confirms its dialog; its context.
    int applySparks(const SparksDialog& d = SparksDialog()) {
        const int ctx = session.apply("ZR_Sparks");
        fill(ctx, d);
        session.ok(ctx);
        return ctx;
    }
    SAA_Elem element(int ctx) const { return session.icon(ctx); }

    void post(int sparks, int code, int a = 0, int b = 0) {
        MailboxMessage m;
        m.code = code;
        m.arg1 = a;
        m.arg2 = b;
        ASSERT_TRUE(postZrMessage(scene, element(sparks), m));
    }
    void send(int sparks, int code, int a = 0, int b = 0) {
        post(sparks, code, a, b);
        session.eval(sparks);
    }

    // A particle type with its record (all values at the current frame, no variation).
    int addType(int sparks, std::vector<StoredEmissionLink> links = {}) {
        const int ctx = session.apply("ZR_SparksParticle");
        SparkParticleRecord rec;
        for (uint8_t& b : rec.timeBases) {
            b = 2;
        }
        rec.links = std::move(links);
        // The record is stored before the message goes out, so that it is in place when send
        // evaluates the particle system.
        session.setUserData(element(ctx), ZR_KS_PARTICLE_DATA,
                            encodeSparkParticleRecord(rec, kZRNativeOrder));
        if (sparks) {
            send(sparks, MSG_TYPE_ADDED);
        }
        return ctx;
    }
    // A point source at its icon emitting the type of that id.
    int addSource(int sparks, int typeId, float rate = 300.0f, float speed = 2.0f) {
        // The rate is per second: the default of 300 at the session's 30 frames per second comes
        // to 10 particles per frame.
        const int ctx = session.apply("ZR_SparksSource");
        const SAA_Elem icon = element(ctx);
        SparkSourceRecord rec;
        rec.emitter = icon;
        rec.shape = SHAPE_POINT;
        session.setUserData(icon, ZR_KS_SOURCE_DATA, encodeSparkSourceRecord(rec, kZRNativeOrder));
        // typeId is the id of the type within the particle system, not the context that addType
        // returns.
        session.setUserData(icon, ZR_KS_SOURCE_EMIT, intBytes(typeId));
        zrhost::setOperatorKey(session, ctx, "RATE", 1, rate);
        zrhost::setOperatorKey(session, ctx, "SPEED", 1, speed);
        zrhost::setOperatorKey(session, ctx, "SPREAD", 1, 0.0f);
        if (sparks) {
            send(sparks, MSG_SOURCE_ADDED, -1, typeId);
        }
        return ctx;
    }

    static std::vector<uint8_t> intBytes(int32_t v) {
        std::vector<uint8_t> b(4);
        zrPutI32(b.data(), v, kZRNativeOrder);
        return b;
    }
    int32_t intData(const SAA_Elem& e, const char* key, int32_t dflt = -99) {
        return getIntUserData(scene, e, key, dflt);
    }

    std::string framePath(int frame) const {
        return folder + "Sparks." + std::to_string(frame) + ".zrp";
    }
    bool frameExists(int frame) const { return std::filesystem::exists(framePath(frame)); }
    std::vector<uint8_t> frameBytes(int frame) const {
        // A file that cannot be opened gives an empty vector, as an empty file does; frameExists
        // tells the two apart.
        std::ifstream in(framePath(frame), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The frame's objects: id -> records.
    std::map<int, std::vector<ZRPRecord2>> readFrame(int frame) const {
        std::map<int, std::vector<ZRPRecord2>> out;
        ZRPFrame f{};
        const std::string base = folder + "Sparks";
        EXPECT_TRUE(zrpFrameRead(&f, base.c_str(), frame)) << framePath(frame);
        for (ZRPObject* o = f.firstObject; o; o = o->next) {
            EXPECT_STREQ(o->name, "Pro");
            // The entry is created even for an object with a count of 0, so a key in the map means
            // that the object is in the file, not that it has records. Objects sharing an id are
            // joined in one list.
            std::vector<ZRPRecord2>& recs = out[o->id];
            for (int i = 0; i < o->count; ++i) {
                recs.push_back(o->records2[i]);
            }
        }
        zrpFrameFree(&f);
        return out;
    }
    int countAll(int frame) const {
        int n = 0;
        for (const auto& [id, recs] : readFrame(frame)) {
            n += static_cast<int>(recs.size());
        }
        return n;
    }
};

}  // namespace sparktest
