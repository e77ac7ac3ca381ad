/*
 * Tests the writing of a fluid operator's particles to numbered frame files and the restart that
 * loads such a file back. Most tests put particles with chosen densities into the operator's pilot
 * and slave sets, write a frame and then inspect it as raw bytes, through the frame reader or by
 * restarting from it. The reference density and the particle id counter live in a solver state
 * shared by the whole process, so the fixture sets it up before each test and resets it
 * afterwards. The last test checks how a new frame count carries through to the tables built per
 * frame.
 */
#include "fluid/fluid_frame_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fluid/tests/fluid_scene_fixture.h"
#include "fluid/tests/fluid_test_support.h"
#include "framework/tests/file_faults.h"
#include "framework/zr_frame_file.h"
#include "zrhost/session.h"

namespace {

// The name is cut in place. The last suffix goes first, then the one before it is read as the
// frame number: "/tmp/base.25.zrp" loses "zrp", then "25" gives 25. A suffix with no leading
// digits gives 0, "7x" gives 7, and a number too large for an int stops at 2147483647.
TEST(SplitFrameNumber, CutsTheLastComponentsSuffixes) {
    struct Case {
        const char* in;
        const char* out;
        int number;
    };
    const Case cases[] = {
        {"/tmp/base.25.zrp", "/tmp/base", 25},
        {"/tmp/base.zrp", "/tmp/base", 0},
        {"base.7x.zrp", "base", 7},
        {"/tmp/dir.v2/base", "/tmp/dir.v2/base", -5},  // no dot in the last component
        {"a.b", "a.b", -5},                            // shorter than 4 characters
        {"shot.a.b.c", "shot.a", 0},                   // at most two suffixes
        {"x.99999999999.zrp", "x", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char name[64];
        std::strcpy(name, c.in);
        // A start value that no parse here yields: finding -5 afterwards proves that the number is
        // left untouched when nothing is cut, whereas a name with a single suffix sets it to 0.
        int n = -5;
        splitFrameNumber(name, n);
        EXPECT_STREQ(name, c.out);
        EXPECT_EQ(n, c.number);
    }
}

// The first argument is the start frame and the second the count, so the end is start + count - 1:
// 5 with a count of 1 ends at 5. A count of zero or less gives the frame after the start, 6 for a
// start of 5.
TEST(RestartEndFrame, FollowsTheFrameCount) {
    EXPECT_EQ(restartEndFrame(1, 100), 100);
    EXPECT_EQ(restartEndFrame(5, 1), 5);
    EXPECT_EQ(restartEndFrame(5, 0), 6);
    EXPECT_EQ(restartEndFrame(5, -3), 6);
}

// Frames of an operator whose types have their tables filled directly.
class FluidFrameFileTest : public testing::Test {
protected:
    fluidtest::ScratchDir dir;
    CLiquaraOperator op;

    void SetUp() override {
        fluidtest::setUpSolver(0.1f, 0.01f);
        // The base name carries no frame number; the writer appends it with the extension, which
        // file() below rebuilds for the checks.
        std::strcpy(op.outputPath, dir.file("Liquara").c_str());
    }
    void TearDown() override {
        op.pilots.reset(0);
        op.slaves.reset(0);
        resetFluidSolverState();
    }
    // The operator keeps the type. The pointer returned is for use in particles and checks while
    // the type stays in particleTypes.
    CFluidParticleType* addType(const FluidTypeFrameRow& row) {
        op.particleTypes.push_back(fluidtest::makeType(row, 1, 100));
        return op.fluidType(op.particleTypes.size() - 1);
    }
    // Appends a particle and sets its density by hand, since no solver step runs here to compute
    // one. The density matters because the writer sorts particles into its objects by it. The new
    // particle is found in the last slot.
    CFluidParticle* add(CFluidParticleSet& set, CFluidParticleType* t, float density,
                        const CVector3& p, const CVector3& v = CVector3(0, 0, 0)) {
        fluidtest::addFluid(set, t, p, v);
        CFluidParticle* q = set.at(set.slotCount() - 1);
        q->density = density;
        return q;
    }
    // Densities are given relative to this value, so that 2 x n0 counts as standard whatever
    // spacing SetUp chose.
    float n0() const { return fluidSolverState().referenceNumberDensity; }
    std::string file(int frame) const {
        return dir.file("Liquara." + std::to_string(frame) + ".zrp");
    }
};

// The 48 bytes of one record, laid out by hand: the file must hold exactly these.
TEST_F(FluidFrameFileTest, RecordsHoldTheParticlesFields) {
    FluidTypeFrameRow row = fluidtest::waterRow();
    row[COL_RED] = 1.0f;
    row[COL_GREEN] = 0.5f;
    row[COL_BLUE] = 0.0f;
    row[COL_OPACITY] = 1.0f;
    row[COL_SIZE] = 0.25f;
    CFluidParticleType* t = addType(row);
    // A wall particle in the pilots' first slot, counted by wallCount, gives the writer something
    // it has to skip.
    op.pilots.addWallParticle(5, CVector3(9, 9, 9), FLUID_STATE_WALL);
    op.pilots.wallCount = 1;
    CFluidParticle* slave =
        add(op.slaves, t, 2.0f * n0(), CVector3(1.5f, -2.0f, 0.25f), CVector3(0.5f, 0.0f, -1.0f));
    slave->age = 3;
    slave->lifetime = 65535;  // the largest lifetime wraps to -1 in the signed field
    slave->seed = 123456789;
    ASSERT_TRUE(writeFluidFrameFile(op, 12));

    // Offsets: id at 0, four state bytes at 4, seven floats from 8 to 35 (position, velocity,
    // size), four colour bytes at 36, age at 40, lifetime at 42 and seed at 44.
    std::vector<uint8_t> rec(48, 0);
    const ZRByteOrder le = ZRByteOrder::Little;
    zrPutI32(&rec[0], slave->particleId, le);
    rec[7] = 1;  // a slave
    const float fields[7] = {1.5f, -2.0f, 0.25f, 0.5f, 0.0f, -1.0f, 0.25f};
    for (int i = 0; i < 7; ++i) {
        zrPutF32(&rec[8 + 4 * i], fields[i], le);
    }
    rec[36] = 255;
    // 0.5 x 255 is 127.5, and the fraction is dropped rather than rounded up.
    rec[37] = 127;
    rec[38] = 0;
    rec[39] = 255;
    zrPutI16(&rec[40], 3, le);
    zrPutI16(&rec[42], -1, le);
    zrPutI32(&rec[44], 123456789, le);
    const std::vector<uint8_t> bytes = fluidtest::readBytes(file(12));
    ASSERT_GE(bytes.size(), rec.size());
    // The record is searched for anywhere in the file, so the test does not depend on the size of
    // the headers before it.
    EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), rec.begin(), rec.end()) != bytes.end());
    // The wall particle is not written.
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    ASSERT_TRUE(zrpFrameRead(&f, op.outputPath, 12));
    int records = 0;
    for (const ZRPObject* o = f.firstObject; o; o = o->next) {
        records += o->count;
    }
    EXPECT_EQ(records, 1);
    zrpFrameFree(&f);
}

// Three objects per type in type order, empty ones included; pilots before slaves.
TEST_F(FluidFrameFileTest, ObjectsGroupTheParticlesByTypeAndState) {
    // Two types with equal rows, so only the type a particle points to can tell their objects
    // apart.
    CFluidParticleType* a = addType(fluidtest::waterRow());
    CFluidParticleType* b = addType(fluidtest::waterRow());
    add(op.pilots, a, 2.0f * n0(), CVector3(0, 0, 0));              // standard
    add(op.pilots, b, 1.0f, CVector3(1, 0, 0), CVector3(3, 0, 0));  // free surface
    add(op.pilots, b, 0.0f, CVector3(2, 0, 0));                     // alone
    add(op.slaves, b, 2.0f * n0(), CVector3(3, 0, 0));              // standard
    add(op.pilots, b, 2.0f * n0(), CVector3(4, 0, 0));              // standard
    ASSERT_TRUE(writeFluidFrameFile(op, 3));
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    ASSERT_TRUE(zrpFrameRead(&f, op.outputPath, 3));
    EXPECT_EQ(f.recordType, 3);
    const char* names[3] = {"Standard", "Free Surface", "Alone"};
    // Indexed by 3 x type + state. The first type has one standard particle; the second has two
    // standard (a pilot and a slave), one free surface and one alone.
    const int counts[6] = {1, 0, 0, 2, 1, 1};
    int k = 0;
    for (const ZRPObject* o = f.firstObject; o; o = o->next, ++k) {
        // Stops the test before a seventh object could index past the six counts; the check after
        // the loop catches too few.
        ASSERT_LT(k, 6);
        EXPECT_EQ(o->id, k + 1);
        EXPECT_STREQ(o->name, names[k % 3]);
        EXPECT_EQ(o->count, counts[k]);
    }
    EXPECT_EQ(k, 6);
    // The second type's standard object: the pilot at x 4, then the slave at x 3.
    const ZRPObject* std2 = f.firstObject->next->next->next;
    // The slave was added before this pilot, so the order here comes from the writer, not from the
    // order of adding. Byte 3 of the state tells them apart: 0 for a pilot, 1 for a slave.
    EXPECT_EQ(std2->records3[0].x, 4.0f);
    EXPECT_EQ(std2->records3[0].state[3], 0);
    EXPECT_EQ(std2->records3[1].x, 3.0f);
    EXPECT_EQ(std2->records3[1].state[3], 1);
    zrpFrameFree(&f);
    EXPECT_EQ(a->outputGroup(), 0);
    EXPECT_EQ(b->outputGroup(), 1);

    // Without types the file holds no objects.
    op.particleTypes.clear();
    // The particles still refer to the types just cleared, so both sets are emptied before the
    // next write.
    op.pilots.reset(0);
    op.slaves.reset(0);
    ASSERT_TRUE(writeFluidFrameFile(op, 4));
    std::memset(&f, 0, sizeof f);
    ASSERT_TRUE(zrpFrameRead(&f, op.outputPath, 4));
    EXPECT_EQ(f.firstObject, nullptr);
    zrpFrameFree(&f);
}

// The folder "missing" does not exist, so the file cannot be opened. The failure is reported
// twice: a fixed line on stderr and a status line with the full file name and the system's reason.
TEST_F(FluidFrameFileTest, UnwritableFileIsReported) {
    zrhost::Session session;
    addType(fluidtest::waterRow());
    std::strcpy(op.outputPath, dir.file("missing/Liquara").c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeFluidFrameFile(op, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Errore in scrittura zrp\n");
    ASSERT_EQ(session.statusLog().size(), 1u);
    EXPECT_EQ(session.statusLog()[0].text,
              "Cannot write " + dir.file("missing/Liquara.1.zrp") + ": No such file or directory");
}

// A write that fails midway must remove the older file of the same number too, or that file would
// pass for this run's frame.
TEST_F(FluidFrameFileTest, AFrameCutShortLeavesNoFileOfItsNumber) {
    zrhost::Session session;
    CFluidParticleType* t = addType(fluidtest::waterRow());
    // 200 records of 48 bytes make 9600 bytes, well beyond the 1000 after which the fault strikes,
    // so the write fails partway through the particles.
    for (int i = 0; i < 200; ++i) {
        add(op.pilots, t, n0(), CVector3(0.01f * i, 0, 0));
    }
    ASSERT_TRUE(writeFluidFrameFile(op, 3));  // an earlier run's frame 3
    testing::internal::CaptureStderr();
    {
        // The fault lasts only for this block, so the checks after it run with normal file
        // writing.
        ShortWriteAfter fault(1000);
        EXPECT_FALSE(writeFluidFrameFile(op, 3));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Errore in scrittura zrp\n");
    // An empty folder rules out a partial file and a leftover temporary as well as the old frame.
    EXPECT_TRUE(folderNames(dir.path()).empty());
    EXPECT_EQ(session.countStatus(
                  "Cannot write " + dir.file("Liquara.3.zrp") + ": No space left on device",
                  SAA_STATUS_ERROR),
              1);
}

// The restart fills the sets from the file exactly as written and continues after its frame
// under the name typed for it.
TEST_F(FluidFrameFileTest, RestartRefillsTheSetsFromTheFile) {
    CFluidParticleType* a = addType(fluidtest::waterRow());
    CFluidParticleType* b = addType(fluidtest::waterRow());
    // Even particles are pilots and odd ones slaves, the first two of type a and the last two of
    // type b. Particle 3 has density 0, so it is filed under another object than the rest.
    for (int i = 0; i < 4; ++i) {
        CFluidParticle* p =
            add(i % 2 ? op.slaves : op.pilots, i < 2 ? a : b, i == 3 ? 0.0f : 2.0f * n0(),
                CVector3(0.1f * i, 1, 2), CVector3(i, -i, 0.5f));
        p->age = static_cast<uint16_t>(10 + i);
        // Lifetimes above 32767 are negative in the file's signed field: 40000 is stored as -25536
        // and has to come back as 40000.
        p->lifetime = static_cast<uint16_t>(40000 + i);
        p->seed = 1000 + i;
    }
    ASSERT_TRUE(writeFluidFrameFile(op, 25));
    const std::string typed = file(25);
    op.pilots.reset(0);
    op.slaves.reset(0);
    // The largest id in the file is 3, so a counter left at 3 would give that id again; the
    // restart has to raise it.
    fluidSolverState().particleIdCounter = 3;
    ASSERT_TRUE(restartFromFile(op, typed.c_str()));
    EXPECT_EQ(op.lastComputedFrame, 25);
    // The path keeps the typed name, number and extension included. The later write of frame 26
    // shows that the suffixes are cut when a file name is formed.
    EXPECT_STREQ(op.outputPath, typed.c_str());
    EXPECT_STREQ(op.snapshot.outputPath, typed.c_str());
    ASSERT_EQ(op.pilots.slotCount(), 2);
    ASSERT_EQ(op.slaves.slotCount(), 2);
    int largestId = 0;
    for (int i = 0; i < 4; ++i) {
        const CFluidParticle& p = *(i % 2 ? op.slaves : op.pilots).at(i / 2);
        SCOPED_TRACE(i);
        EXPECT_EQ(p.type, i < 2 ? a : b);
        EXPECT_EQ(p.position.x, 0.1f * i);
        EXPECT_EQ(p.velocity.y, static_cast<float>(-i));
        EXPECT_EQ(p.age, 10 + i);
        EXPECT_EQ(p.lifetime, 40000 + i);
        EXPECT_EQ(p.seed, 1000 + i);
        // Holds for particle 3 as well: the state is not restored from the object it was filed
        // under.
        EXPECT_EQ(p.state, FLUID_STATE_FLUID);
        EXPECT_EQ(p.particleId, i);
        largestId = std::max(largestId, p.particleId);
    }
    EXPECT_GT(fluidSolverState().particleIdCounter, largestId);
    // The following frames go under the same base.
    ASSERT_TRUE(writeFluidFrameFile(op, 26));
    EXPECT_FALSE(fluidtest::readBytes(file(26)).empty());
}

// Object ids come from the file: one of INT_MIN has no type and must be passed over before
// any arithmetic on it (the sanitizer build catches the overflow).
TEST_F(FluidFrameFileTest, RestartPassesOverObjectsWithoutAType) {
    CFluidParticleType* a = addType(fluidtest::waterRow());
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    const std::string base = dir.file("Odd");
    ASSERT_TRUE(zrpFrameInit(&f, base.c_str(), 3, 7));
    // INT_MIN is spelled as a subtraction because 2147483648 does not fit an int. Only id 1
    // belongs to a type, the first one's standard object.
    for (int id : {-2147483647 - 1, -1, 1}) {
        ZRPObject* o = zrpFrameAddObject(&f, id, "Standard");
        ASSERT_NE(o, nullptr);
        // Zeroed memory leaves state byte 3 at 0, which makes each record a pilot.
        o->records3 = static_cast<ZRPRecord3*>(std::calloc(1, sizeof(ZRPRecord3)));
        o->count = 1;
        // The x value marks the origin: 5 for the object with a type, 9 for those to be passed
        // over.
        o->records3[0].x = static_cast<float>(id == 1 ? 5 : 9);
        o->records3[0].lifetime = 100;
    }
    ASSERT_TRUE(zrpFrameWrite(&f));
    zrpFrameFree(&f);
    ASSERT_TRUE(restartFromFile(op, (base + ".7.zrp").c_str()));
    ASSERT_EQ(op.pilots.slotCount(), 1);
    EXPECT_EQ(op.pilots.at(0)->type, a);
    EXPECT_EQ(op.pilots.at(0)->position.x, 5.0f);
}

// A refused restart must return before it touches the operator. The one pilot and the frame number
// 9 set here are what each case checks for afterwards.
TEST_F(FluidFrameFileTest, RestartFromAnUnfitFileChangesNothing) {
    zrhost::Session session;
    CFluidParticleType* a = addType(fluidtest::waterRow());
    add(op.pilots, a, 2.0f * n0(), CVector3(0, 0, 0));
    op.lastComputedFrame = 9;
    // Another record type.
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    const std::string other = dir.file("Other");
    ASSERT_TRUE(zrpFrameInit(&f, other.c_str(), 2, 4));
    ASSERT_NE(zrpFrameAddObject(&f, 1, "Standard"), nullptr);
    ASSERT_TRUE(zrpFrameWrite(&f));
    zrpFrameFree(&f);
    struct Case {
        std::string path;
        const char* message;
        std::string status;  // the status line naming the file and the reason, if any
    };
    // The first file reads well but has record type 2 instead of 3, so no read error is logged.
    // The second does not exist. The third has a name of over 300 characters, refused with the
    // read message but no status line.
    const Case cases[] = {
        {other + ".4.zrp", "Wrong release in zrp file for a right Liquara restart \n", ""},
        {dir.file("Nothing.3.zrp"), "Error reading zrp file during the Liquara restart \n",
         "Cannot read " + dir.file("Nothing.3.zrp") + ": No such file or directory"},
        {std::string(300, 'x') + ".3.zrp", "Error reading zrp file during the Liquara restart \n",
         ""},
    };
    for (const Case& c : cases) {
        session.clearStatusLog();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(restartFromFile(op, c.path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(op.pilots.slotCount(), 1);
        EXPECT_EQ(op.lastComputedFrame, 9);
        if (c.status.empty()) {
            EXPECT_TRUE(session.statusLog().empty()) << c.path;
        } else {
            ASSERT_EQ(session.statusLog().size(), 1u);
            EXPECT_EQ(session.statusLog()[0].text, c.status);
        }
    }
}

}  // namespace

namespace {

// Uses the full scene fixture because the tables have to be rebuilt from the operator's curves,
// which tables filled by hand would not exercise.
class RestartRangeTest : public fluidtest::FluidSceneTest {};

// A new frame count before a restart moves the end frame: the display range, the tables of
// types and sources and the largest mass follow it.
TEST_F(RestartRangeTest, EndFrameMovesTheTables) {
    int typeCtx = 0;
    CFluidParticleType* t = addType(&typeCtx);
    zrhost::setOperatorKey(session, typeCtx, "MASS", 1, 1.0f);
    // This key lies beyond the old end of 20, so the largest mass can reach 3 only if the table is
    // really extended to frame 50.
    zrhost::setOperatorKey(session, typeCtx, "MASS", 40, 3.0f);
    fluidtest::SourceRecord rec;
    rec.emitter = session.createNull("Emitter");
    CFluidSource* s = addSource(rec, t);
    // Rebuilding the source's table sets the seed back to 1, so a changed seed shows whether a
    // rebuild took place.
    s->seed = 77;
    op.startFrame = 1;
    op.endFrame = 20;
    ASSERT_TRUE(t->buildFluidTypeTable(1, 20));
    // A start of 1 and a count of 50 give 1 + 50 - 1 = 50, hence 50 rows in each table.
    applyRestartEndFrame(op, restartEndFrame(op.startFrame, 50));
    EXPECT_EQ(op.endFrame, 50);
    EXPECT_EQ(op.snapshot.endFrame, 50);
    EXPECT_EQ(t->rows.size(), 50u);
    EXPECT_EQ(s->rows.size(), 50u);
    EXPECT_EQ(s->seed, 1);
    EXPECT_FLOAT_EQ(fluidSolverState().largestMass, 3.0f);
    // The same end again changes nothing.
    s->seed = 5;
    applyRestartEndFrame(op, 50);
    EXPECT_EQ(s->seed, 5);
}

}  // namespace
