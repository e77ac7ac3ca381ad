/*
 * Runs the explosion's frame loop on small operators and checks the files it leaves on disk
 * against the live stream lists, against repeated runs and through a parser written here. The
 * fixture gives each test an empty temporary folder, makeOp points an operator at a subfolder of
 * it, simulateExplosionFrames writes one file a frame, and readFrameFile or fileBytes brings them
 * back. The streams live in an ExplosionSimulation owned by the test, so a second call with the
 * same object carries the run on. A few tests leave the files aside and call the integrator, the
 * light entry or the stream mover directly. The obstacle substeps and restart limit are globals,
 * so tests that change them reset them at their end.
 */
#include "explosion/zr_explosion_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "explosion/tests/zr_explosion_sim_fixture.h"
#include "explosion/zr_explosion_fans.h"
#include "framework/tests/file_faults.h"
#include "zrhost/session.h"

namespace fs = std::filesystem;

namespace {

// A floor at y = 0 that bounces what would cross it; counts its tests.
class FloorObstacle : public CObstacle {
public:
    // With alwaysHit every test reports a hit and leaves the velocity alone, so a retry loop can
    // only end by its limit.
    explicit FloorObstacle(bool alwaysHit = false)
        : CObstacle(nullptr, nullptr, 1, 1, 0, false, true, 0, 0.04f, false), always(alwaysHit) {}
    int evaluateFrame(float) override { return 0; }
    // Looks one step ahead and reflects the velocity before the point crosses. With p.y = 0.02,
    // v.y = -4 and step = 0.01 the next height would be -0.02, so v.y becomes 4. Only downward
    // motion counts; otherwise a second test of the same substep would turn the bounced point down
    // again.
    bool collide(int, const CVector3& p, CVector3& v, float, float) override {
        ++calls;
        if (always) {
            return true;
        }
        if (v.y < 0 && p.y + v.y * step <= 0) {
            v.y = -v.y;
            return true;
        }
        return false;
    }
    bool detect(int, const CVector3&, const CVector3&, float, int, ObstacleContacts&) override {
        return false;
    }
    bool proximity(float, ObstacleContacts&) override { return false; }
    bool surfaceToWorld(CVector3&, const CVector3&, int, int) override { return false; }
    bool worldToSurface(CVector3&, const CVector3&, int, int) override { return false; }
    int typeId() const override { return 0; }
    const CBoxShape* currentShape() const override { return nullptr; }

    bool always;
    // Has to equal the length of one substep, because collide ignores the times passed to it. A
    // longer value bounces points too early, a shorter one lets them through.
    float step = 0.04f;
    // Counts misses as well as hits.
    int calls = 0;
};

// Reads a frame file by its layout, apart from the framework's reader.
struct FileObject {
    std::string name;
    int32_t id = 0;
    std::vector<ZRPRecord2> records;
};
struct FileFrame {
    int mark = 0, type = 0;
    std::vector<FileObject> objects;
    bool exact = false;  // nothing after the last object
};

// Builds the value from bytes, so the result does not depend on the machine's byte order: 01 02 00
// 00 gives 1 + 512 = 513. The top byte is widened to unsigned first, since a byte of 128 or more
// shifted by 24 does not fit an int.
int32_t le32(const unsigned char* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
// Copies the bits with memcpy; reading the integer through a float pointer would break the
// aliasing rules.
float lef(const unsigned char* p) {
    int32_t i = le32(p);
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

// A file that cannot be opened gives an empty vector, so two missing files compare equal. Callers
// have to establish that one side holds data.
std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Layout: a mark byte, a type byte and a 4-byte object count; then for each object 40 bytes of
// name, id and record count, followed by its records of 40 bytes. Three objects with 1, 0 and 2
// records take 6 + 120 + 120 = 246 bytes. False means the data ended early; surplus bytes only
// leave exact false. Objects are appended, so pass a fresh FileFrame.
bool readFrameFile(const std::string& path, FileFrame& out) {
    const std::vector<unsigned char> b = fileBytes(path);
    if (b.size() < 6) {
        return false;
    }
    out.mark = b[0];
    out.type = b[1];
    const int n = le32(&b[2]);
    size_t at = 6;
    for (int o = 0; o < n; ++o) {
        // Checked before each header and again before each record, so a count larger than the file
        // holds ends in false instead of a read past the buffer.
        if (at + 40 > b.size()) {
            return false;
        }
        FileObject obj;
        // The name field is 32 bytes and a name that fills it has no terminator, hence the bounded
        // length.
        obj.name.assign(reinterpret_cast<const char*>(&b[at]),
                        strnlen(reinterpret_cast<const char*>(&b[at]), 32));
        obj.id = le32(&b[at + 32]);
        const int count = le32(&b[at + 36]);
        at += 40;
        for (int r = 0; r < count; ++r) {
            if (at + 40 > b.size()) {
                return false;
            }
            ZRPRecord2 rec;
            rec.id = le32(&b[at]);
            rec.trailCount = le32(&b[at + 4]);
            rec.x = lef(&b[at + 8]);
            rec.y = lef(&b[at + 12]);
            rec.z = lef(&b[at + 16]);
            rec.vx = lef(&b[at + 20]);
            rec.vy = lef(&b[at + 24]);
            rec.vz = lef(&b[at + 28]);
            rec.size = lef(&b[at + 32]);
            rec.r = b[at + 36];
            rec.g = b[at + 37];
            rec.b = b[at + 38];
            rec.a = b[at + 39];
            obj.records.push_back(rec);
            at += 40;
        }
        out.objects.push_back(obj);
    }
    out.exact = at == b.size();
    return true;
}

class ExplosionFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("zr_erupta_frames_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process may have had the same id and left files behind; a stale frame would
        // satisfy a check that the file exists.
        fs::remove_all(dir);
        fs::create_directories(dir);
        resetExplosionProcessState();
    }
    void TearDown() override { fs::remove_all(dir); }

    // F is the number of frames the operator is set up for. Each sub gets its own folder, so
    // several operators in one test can write the same frame numbers side by side. The operator is
    // a local of the test and goes before the fixture's session does.
    std::unique_ptr<CExplosionOperator> makeOp(const std::string& sub, int F) {
        auto op = makeSimOperator(F);
        // The frame loop asks the host for the obstacles' time: a scene that answers.
        session.setFrameRate(op->frameRate);
        op->scene = session.scene();
        fs::create_directories(dir / sub);
        std::snprintf(op->frameBase, sizeof op->frameBase, "%s", (dir / sub / "Erupta").c_str());
        return op;
    }
    // Must follow the name the frame loop forms from frameBase: frame 4 of "a" is a/Erupta.4.zrp.
    std::string file(const std::string& sub, int frame) {
        return (dir / sub / ("Erupta." + std::to_string(frame) + ".zrp")).string();
    }

    fs::path dir;
    zrhost::Session session;
};

TEST_F(ExplosionFrames, FilesHoldWhatWasSimulated) {
    auto op = makeOp("a", 6);
    op->kind[KIND_FLAME].EMISS_TYPE = EMIT_FLAME;  // streams and their particles, both in FLAME
    // Per-frame inputs hold one entry for each frame, here six, so their length has to go with the
    // frame count given to makeOp.
    op->run.gravity.assign(6, CVector3(0, -10, 0));
    ExplosionSimulation sim;
    ASSERT_EQ(simulateExplosionFrames(*op, sim, 6), EXPLOSION_FRAMES_OK);
    EXPECT_EQ(op->lastComputedFrame, 6);
    std::vector<int32_t> ids;
    for (int f = 1; f <= 6; ++f) {
        FileFrame ff;
        ASSERT_TRUE(readFrameFile(file("a", f), ff)) << f;
        EXPECT_TRUE(ff.exact);
        EXPECT_EQ(ff.mark, 1);
        EXPECT_EQ(ff.type, 2);
        ASSERT_EQ(ff.objects.size(), 3u);
        const char* names[] = {"Sparks", "Smoke", "Flame"};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(ff.objects[k].name, names[k]);
            EXPECT_EQ(ff.objects[k].id, k);
            for (const ZRPRecord2& r : ff.objects[k].records) {
                EXPECT_EQ(r.trailCount, 0);
                EXPECT_FLOAT_EQ(r.size, 0.125f);
                // Ids are gathered from the last frame alone, since a stream that lives on appears
                // in several files under the same id.
                if (f == 6) {
                    ids.push_back(r.id);
                }
            }
        }
        // Sparks: one record per live stream; a stream lives 3 frames, one is thrown a frame.
        EXPECT_EQ(ff.objects[0].records.size(), static_cast<size_t>(std::min(f, 3)));
    }
    // The last file matches the live state: sparks records are the sparks streams in list order.
    FileFrame last;
    ASSERT_TRUE(readFrameFile(file("a", 6), last));
    size_t m = 0;
    // Walks list and records in step. The assertion inside stops before an index past the records,
    // and the count after the loop catches surplus records.
    for (ExplosionStream* s = sim.streams[KIND_SPARKS].head; s; s = s->next, ++m) {
        ASSERT_LT(m, last.objects[0].records.size());
        const ZRPRecord2& r = last.objects[0].records[m];
        EXPECT_EQ(r.id, s->id);
        // Exact comparison is right here: the file stores the float's own bits, so nothing is
        // rounded on the way.
        EXPECT_EQ(r.x, s->position.x);
        EXPECT_EQ(r.y, s->position.y);
        EXPECT_EQ(r.z, s->position.z);
        EXPECT_EQ(r.r, 255);
        EXPECT_EQ(r.g, 127);
    }
    EXPECT_EQ(m, last.objects[0].records.size());
    // Smoke holds particles of the live smoke streams; flame holds streams and particles.
    int smoke = 0, flame = 0;
    for (ExplosionStream* s = sim.streams[KIND_SMOKE].head; s; s = s->next) {
        smoke += s->particleCount;
    }
    for (ExplosionStream* s = sim.streams[KIND_FLAME].head; s; s = s->next) {
        // A flame stream writes a record for itself besides its particles, so one with 5 particles
        // accounts for 6 records; a smoke stream would account for 5.
        flame += 1 + s->particleCount;
    }
    EXPECT_EQ(last.objects[1].records.size(), static_cast<size_t>(smoke));
    EXPECT_EQ(last.objects[2].records.size(), static_cast<size_t>(flame));
    EXPECT_GT(smoke, 0);
    // Ids are unique within a frame.
    std::sort(ids.begin(), ids.end());
    // After sorting, equal ids would be neighbours. The list spans all three objects, so an id
    // shared by a spark and a smoke particle would show too.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

    // Going back or staying computes nothing.
    const int next = op->nextId;
    // The removed file is a probe: had either call computed frame 4 again, it would be back. An
    // unchanged nextId shows that no new ids were handed out either.
    fs::remove(file("a", 4));
    EXPECT_EQ(simulateExplosionFrames(*op, sim, 4), EXPLOSION_FRAMES_OK);
    EXPECT_EQ(simulateExplosionFrames(*op, sim, 6), EXPLOSION_FRAMES_OK);
    EXPECT_EQ(op->nextId, next);
    EXPECT_FALSE(fs::exists(file("a", 4)));
}

TEST_F(ExplosionFrames, RerunWritesTheSameBytes) {
    // Each run has its own simulation because the streams carry over in it; a shared one would
    // start the second run from the first one's end.
    ExplosionSimulation simA, simB, simC;
    auto a = makeOp("a", 8);
    auto b = makeOp("b", 8);
    auto c = makeOp("c", 8);
    for (auto* op : {a.get(), b.get(), c.get()}) {
        op->run.gravity.assign(8, CVector3(0, -10, 0));
        op->kind[KIND_SMOKE].LMIN = 0.5f;  // noise and HLS records too
        op->kind[KIND_SMOKE].NOISE3D_SCALE = 1;
        op->kind[KIND_SMOKE].NOISE3D_ITER = 2;
        op->kind[KIND_SMOKE].NOISE3D_POWER = 0.5f;
        op->kind[KIND_SMOKE].CONO_STR = 0.5f;
        op->kind[KIND_SMOKE].OMEGA_STR_INI = 3;
    }
    c->SEED = 8;
    // The changed SEED is put into the random state here, before the first frame is computed.
    seedExplosionRandom(*c);
    ASSERT_EQ(simulateExplosionFrames(*a, simA, 8), 0);
    // In two steps: the same state carries over.
    ASSERT_EQ(simulateExplosionFrames(*b, simB, 3), 0);
    ASSERT_EQ(simulateExplosionFrames(*b, simB, 8), 0);
    ASSERT_EQ(simulateExplosionFrames(*c, simC, 8), 0);
    bool seedDiffers = false;
    for (int f = 1; f <= 8; ++f) {
        const auto fa = fileBytes(file("a", f));
        // Without this, a run that wrote nothing would pass, as two missing files read as equal.
        ASSERT_FALSE(fa.empty());
        EXPECT_EQ(fa, fileBytes(file("b", f))) << f;
        // One differing frame is enough; single frames of the two seeds may well agree.
        seedDiffers = seedDiffers || fa != fileBytes(file("c", f));
    }
    EXPECT_TRUE(seedDiffers);
}

TEST_F(ExplosionFrames, NothingEndsBelowTheFloor) {
    auto op = makeOp("a", 12);
    // Strong gravity, downward directions and a start only 0.5 above the floor make points reach
    // it within the 12 frames.
    op->run.gravity.assign(12, CVector3(0, -400, 0));
    for (auto& p : op->run.points) {
        p.direction.assign(12, CVector3(0, -1, 0));
    }
    op->run.iconCentre.assign(12, CVector3(0, 0.5f, 0));
    op->streamCollisions = 1;
    op->particleCollisions = 1;
    op->substepCount = 4;
    obstacleSubsteps = 4;
    auto floor = std::make_unique<FloorObstacle>();
    // Four substeps divide the frame's 0.04 into 0.01, and the floor has to look ahead by just
    // that much.
    floor->step = 0.01f;
    op->obstacles.push_back(std::move(floor));
    ExplosionSimulation sim;
    ASSERT_EQ(simulateExplosionFrames(*op, sim, 12), 0);
    // Counted so that empty files cannot pass the height check by having nothing to compare.
    int records = 0;
    for (int f = 1; f <= 12; ++f) {
        FileFrame ff;
        ASSERT_TRUE(readFrameFile(file("a", f), ff));
        for (const FileObject& o : ff.objects) {
            for (const ZRPRecord2& r : o.records) {
                EXPECT_GE(r.y, 0.0f) << "frame " << f << " id " << r.id;
                ++records;
            }
        }
    }
    EXPECT_GT(records, 0);
    // Without the floor the same run goes below it.
    auto free = makeOp("b", 12);
    free->run.gravity = op->run.gravity;
    free->run.points = op->run.points;
    free->run.iconCentre = op->run.iconCentre;
    ExplosionSimulation simFree;
    ASSERT_EQ(simulateExplosionFrames(*free, simFree, 12), 0);
    FileFrame lastFree;
    ASSERT_TRUE(readFrameFile(file("b", 12), lastFree));
    bool below = false;
    for (const FileObject& o : lastFree.objects) {
        for (const ZRPRecord2& r : o.records) {
            below = below || r.y < 0;
        }
    }
    EXPECT_TRUE(below);
    resetObstacleSubsteps();
}

// Two obstacles that always hit keep asking for a restart, so the number of tests shows where the
// loop gives up.
TEST_F(ExplosionFrames, RestartLimitOfTheObstacleTrial) {
    auto op = makeSimOperator(2);
    op->obstacles.push_back(std::make_unique<FloorObstacle>(true));
    op->obstacles.push_back(std::make_unique<FloorObstacle>(true));
    obstacleSubsteps = 3;
    // The expected calls are limit + 1 but at least 2, one for each obstacle. Limit 4 over 3
    // substeps gives 3 * 5 = 15 calls in total.
    struct Case {
        int limit, callsPerSubstep;
    } cases[] = {{0, 2}, {1, 2}, {2, 3}, {4, 5}};
    for (const Case& c : cases) {
        obstacleRestartLimit = c.limit;
        for (auto& o : op->obstacles) {
            // The same obstacles serve all cases, so their counters start again from zero.
            static_cast<FloorObstacle&>(*o).calls = 0;
        }
        CVector3 v(0, 0, 1), p(0, 0, 0);
        integrateWithObstacles(*op, v, p, 0.03f, 1);
        const int calls = static_cast<FloorObstacle&>(*op->obstacles[0]).calls +
                          static_cast<FloorObstacle&>(*op->obstacles[1]).calls;
        EXPECT_EQ(calls, 3 * c.callsPerSubstep) << c.limit;
        // The hits leave the velocity as it was, so giving up must still move the point the full 1
        // * 0.03.
        EXPECT_NEAR(p.z, 0.03f, 1e-6f);
    }
    // Switch off: a plain step.
    CVector3 v(1, 2, 3), p(0, 0, 0);
    // With the last argument 0 the obstacles have no say although they are still in the list: z
    // moves by 3 * 0.5 = 1.5.
    integrateWithObstacles(*op, v, p, 0.5f, 0);
    EXPECT_FLOAT_EQ(p.z, 1.5f);
    resetExplosionProcessState();
    resetObstacleSubsteps();
}

TEST_F(ExplosionFrames, FireLightEntry) {
    auto op = makeSimOperator(1);
    op->LIGHT_EMISSION = 50;
    op->LIGHT_EMISSION_MIN = 0.1f;
    op->LIGHT_EMISSION_MAX = 10;
    std::vector<ZRPRecord2> recs(8);
    // The three low bits of m pick the corner of the cube: m = 5 is binary 101 and gives (1, 0,
    // 1).
    for (int m = 0; m < 8; ++m) {
        recs[m] = ZRPRecord2{
            m,  0, float(m & 1), float((m >> 1) & 1), float((m >> 2) & 1), 0, 0, 0, 1, 255,
            51, 0, 255};
    }
    ZRPObject flame{};
    flame.count = 8;
    flame.records2 = recs.data();
    // A unit cube of 8: e = 64 / 1000, a = e / 10, s = 50 a.
    auto e = explosionFireLightEntry(*op, &flame);
    EXPECT_NEAR(e[3], 0.0064f, 1e-7f);
    // The colour is scaled to 0..1 and multiplied by s = 50 * 0.0064 = 0.32: red 255 / 255 gives
    // 0.32, green 51 / 255 = 0.2 gives 0.064.
    EXPECT_NEAR(e[0], 0.32f, 1e-6f);
    EXPECT_NEAR(e[1], 0.064f, 1e-6f);
    EXPECT_FLOAT_EQ(e[2], 0.0f);
    // Flat in z: e = the maximum (10), a = 1, s = 50 held to 10.
    for (auto& r : recs) {
        // All points in one plane leave a box of no volume, where a density would divide by zero;
        // the entry has to fall back to the maximum.
        r.z = 0;
    }
    e = explosionFireLightEntry(*op, &flame);
    EXPECT_FLOAT_EQ(e[3], 1.0f);
    EXPECT_FLOAT_EQ(e[0], 10.0f);
    // The limit applies to s before the colour does, so green is 0.2 * 10 = 2.
    EXPECT_FLOAT_EQ(e[1], 2.0f);
    // Off, or no flame records: zero.
    op->PHASE_ACTIVE[KIND_FLAME] = 0;
    EXPECT_FLOAT_EQ(explosionFireLightEntry(*op, &flame)[0], 0.0f);
    op->PHASE_ACTIVE[KIND_FLAME] = 1;
    flame.count = 0;
    EXPECT_FLOAT_EQ(explosionFireLightEntry(*op, &flame)[3], 0.0f);
    // The records belong to the vector; the pointer to them is dropped before the object goes out
    // of scope.
    flame.records2 = nullptr;
}

TEST_F(ExplosionFrames, FreezeAndFailedWrites) {
    auto op = makeOp("a", 3);
    ExplosionSimulation sim;
    ASSERT_EQ(simulateExplosionFrames(*op, sim, 3), 0);
    ASSERT_EQ(freezeLastFrame(op->frameBase, 3, 5, *op), 0);
    FileFrame a, b;
    // Parsing both first shows that they exist and are whole, so the byte comparison cannot
    // succeed on two empty reads.
    ASSERT_TRUE(readFrameFile(file("a", 3), a));
    ASSERT_TRUE(readFrameFile(file("a", 5), b));
    EXPECT_EQ(fileBytes(file("a", 3)), fileBytes(file("a", 5)));
    // A missing source frame is reported by 1 and must not leave an empty file under the target
    // number.
    EXPECT_EQ(freezeLastFrame(op->frameBase, 9, 10, *op), 1);  // no such end frame
    EXPECT_FALSE(fs::exists(file("a", 10)));

    // A folder that does not exist: nothing written, each frame said once, and the run goes
    // on (its streams are the run's whatever the disk did) without asking for a recompute.
    auto bad = makeSimOperator(3);
    std::snprintf(bad->frameBase, sizeof bad->frameBase, "%s", (dir / "none" / "E").c_str());
    EXPECT_EQ(simulateExplosionFrames(*bad, sim, 3), EXPLOSION_FRAME_UNSAVED);
    EXPECT_EQ(bad->lastComputedFrame, 3);
    EXPECT_EQ(bad->recomputeRequest, 0);
    EXPECT_EQ(bad->unsavedFrames, (std::set<int32_t>{1, 2, 3}));
}

TEST_F(ExplosionFrames, AFrameCutShortLeavesNoFileOfItsNumber) {
    auto op = makeOp("a", 3);
    {
        ExplosionSimulation sim;
        ASSERT_EQ(simulateExplosionFrames(*op, sim, 3), 0);
    }
    // Its size places the fault below, which works because a rerun writes the same bytes.
    const std::vector<unsigned char> first = fileBytes(file("a", 1));
    ASSERT_TRUE(fs::exists(file("a", 2)));

    // The same run again, with the disk full part-way through frame 2.
    auto again = makeOp("a", 3);
    ExplosionSimulation sim;
    {
        // Lets frame 1 through whole and then 20 bytes of frame 2: the 6-byte header and 14 bytes
        // of the first object's name. The inner scope ends the fault before the files are looked
        // at.
        ShortWriteAfter fault(static_cast<int64_t>(first.size()) + 20);
        EXPECT_EQ(simulateExplosionFrames(*again, sim, 3), EXPLOSION_FRAME_UNSAVED);
    }
    EXPECT_EQ(fileBytes(file("a", 1)), first);
    // Frames 2 and 3 were on disk from the first run. They have to go as well, because an old file
    // under that number would pass for a frame of the new run.
    EXPECT_FALSE(fs::exists(file("a", 2)));
    EXPECT_FALSE(fs::exists(file("a", 3)));
    EXPECT_EQ(again->lastComputedFrame, 3);
    EXPECT_EQ(again->unsavedFrames, (std::set<int32_t>{2, 3}));
    // The line kept is that of the latest failure, frame 3, not the first one.
    EXPECT_EQ(zrFileErrorLine(), "Cannot write " + file("a", 3) + ": No space left on device");
    for (const std::string& name : folderNames((dir / "a").string())) {
        // rfind from position 0 is a prefix test. A partly written file left under some other name
        // would fail here.
        EXPECT_EQ(name.rfind("Erupta.", 0), 0u) << name;
    }
}

TEST_F(ExplosionFrames, HalfAStreamAFrameGivesTwoStreamsOverFourFrames) {
    // The fraction left over from one frame is carried into the next, also across two
    // calls of the frame loop.
    for (int calls : {1, 2}) {
        SCOPED_TRACE(calls);
        const std::string sub = "c" + std::to_string(calls);
        auto op = makeOp(sub, 4);
        for (EmissionPoint& p : op->run.points) {
            p.rate[KIND_SPARKS].assign(4, 0.25f);  // two points: 0.5 a frame
        }
        // Long enough that no stream dies within the four frames, so the number of records equals
        // the number thrown so far.
        op->run.kind[KIND_SPARKS].streamLife.assign(4, 10.0f);
        ExplosionSimulation sim;
        if (calls == 2) {
            // Stops after frame 1, when half a stream is pending; losing it between calls would
            // delay the first stream to frame 3.
            ASSERT_EQ(simulateExplosionFrames(*op, sim, 1), EXPLOSION_FRAMES_OK);
        }
        ASSERT_EQ(simulateExplosionFrames(*op, sim, 4), EXPLOSION_FRAMES_OK);
        // The running sum is 0.5, 1, 1.5, 2, and its whole part is the number of streams thrown.
        const size_t want[] = {0, 1, 1, 2};
        for (int f = 1; f <= 4; ++f) {
            FileFrame ff;
            ASSERT_TRUE(readFrameFile(file(sub, f), ff)) << f;
            EXPECT_EQ(ff.objects[KIND_SPARKS].records.size(), want[f - 1]) << f;
        }
    }
}

TEST_F(ExplosionFrames, FansPushStreams) {
    auto op = makeOp("a", 3);
    ExplosionSimulation sim;
    SAA_Scene scene{};
    auto fan = std::make_unique<ExplosionFan>(&scene, SAA_Elem{});
    const SAA_Matrix m = {{10, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-5, 0, 0, 1}};
    // Length 10, strength 100 and radius 5, starting at x = -5. The push falls off linearly along
    // the length, so at the origin it is 100 * (1 - 5 / 10) = 50.
    fan->setFromMatrix(m, CVector3(10, 100, 5));
    ExplosionStreamList list;
    ASSERT_TRUE(createExplosionStream(*op, list, KIND_SMOKE, 0, CVector3(0, 1, 0)));
    list.head->coneRadius = 0;
    // At 1 the stream takes the fan's push at full weight.
    op->kind[KIND_SMOKE].WIND_COEFF = 1;
    std::vector<std::unique_ptr<ExplosionFan>> fans;
    fans.push_back(std::move(fan));
    // At (0, 0, 0): t = 5 of 10, push 50 along x; half of it in the first frame.
    const CVector3 v = moveExplosionStream(*op, CVector3(0, 0, 0), CVector3(0, 0, 0), KIND_SMOKE, 0,
                                           *list.head, 0.04f, 0, fans);
    EXPECT_FLOAT_EQ(v.x, 25.0f);
}

}  // namespace
