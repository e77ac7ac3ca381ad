/*
 * Checks the id map, the renumbering of particles and the merging of one frame from several
 * sources into a sequence frame or a BPF file. The merge tests write small sources into a
 * temporary directory, load them into the fixture's two source lists, run a merge and read its
 * output back as plain values. Sources must have their frame loaded before the merge call, which
 * the fixture helpers do. Where particles are renumbered, one counter passed by reference runs
 * through all sources, so their order in the lists decides the new ids.
 */
#include "converter/tolmix_merge.h"

#include <gtest/gtest.h>

#include <set>

#include "converter/tests/tolmix_fixtures.h"

namespace {

TEST(IdMap, FindsEveryIdOnceWhereverItIsHeld) {
    CIdMap m;
    // Large and negative ids go to the hash; a later growth of the table takes over the
    // ones it covers, which must still be found exactly once.
    m.insert(200000, 1);
    m.insert(-5, 2);
    for (int32_t id = 0; id < 70000; ++id) {
        m.insert(id, 10 + id);
    }
    m.insert(150000, 3);
    for (int32_t id = 70000; id < 160000; ++id) {
        // 150000 is already held with value 3, so the check skips it and the expectation below can
        // show that the first value survived the growth.
        if (m.find(id) < 0)
            m.insert(id, 100000 + id);
    }
    EXPECT_EQ(m.find(200000), 1);
    EXPECT_EQ(m.find(-5), 2);
    EXPECT_EQ(m.find(150000), 3);
    EXPECT_EQ(m.find(69999), 10 + 69999);
    EXPECT_EQ(m.find(159999), 100000 + 159999);
    // The loops stop at 159999, so 160000 is the first id above them that was not inserted, and
    // find answers -1.
    EXPECT_EQ(m.find(160000), -1);
    // 160000 ids from 0 to 159999, plus 200000 and -5. An id left in both the table and the hash
    // could push the count higher.
    EXPECT_EQ(m.size(), 160002u);
}

// A new id belongs to the combination of source, group and old id. A combination seen before gets
// its earlier number back and leaves the counter alone, so six calls with four different
// combinations end at 4.
TEST(MergeSource, NewIdsCountInOrderOfFirstSightAndStay) {
    CMergeSource a("a"), b("b");
    int32_t counter = 0;
    a.addGroup(7);
    EXPECT_TRUE(a.hasGroup(7));
    EXPECT_FALSE(a.hasGroup(8));
    EXPECT_EQ(a.remapParticleId(50, 7, counter), 0);
    EXPECT_EQ(b.remapParticleId(50, 7, counter), 1);  // another source, another particle
    EXPECT_EQ(a.remapParticleId(50, 8, counter), 2);  // another group too
    EXPECT_EQ(a.remapParticleId(51, 7, counter), 3);
    EXPECT_EQ(a.remapParticleId(50, 7, counter), 0);
    EXPECT_EQ(b.remapParticleId(50, 7, counter), 1);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(a.groupIndex.at(7), 0u);
    // Group 8 was not passed to addGroup; remapping a particle of it gave it the next index after
    // group 7.
    EXPECT_EQ(a.groupIndex.at(8), 1u);
}

class Merge : public ::testing::Test {
protected:
    TempDir dir;
    ZrpSources zrp;
    BpfSources bpf;

    // Writes the frame, then loads it into a new source at the end of the list, so call order is
    // source order. Give each source its own base name, as the file is written under it.
    CZrpMergeSource& seq(const std::string& base, int f, const std::vector<SeqObject>& objs,
                         int type = 2) {
        writeSeqFrame(dir.file(base), f, objs, type);
        zrp.push_back(std::make_unique<CZrpMergeSource>(dir.file(base).c_str()));
        EXPECT_TRUE(zrpFrameLoad(&zrp.back()->frame, zrp.back()->name, f));
        return *zrp.back();
    }
    // The file holds the single frame 1, which is read here so that the source is ready for a
    // merge of frame 1.
    CBpfMergeSource& bpfSource(const std::string& name, const std::vector<BPFParticleRecord>& r) {
        writeBpfSource(dir.file(name), 1, 1, 1, [&](int) { return r; });
        bpf.push_back(std::make_unique<CBpfMergeSource>(dir.file(name).c_str()));
        EXPECT_TRUE(bpfOpen(&bpf.back()->file, bpf.back()->name, 1, kBPFOpenLong));
        EXPECT_TRUE(bpfReadFrame(&bpf.back()->file, 1));
        return *bpf.back();
    }
};

TEST_F(Merge, TwoSequencesOfOneGroupShareOneObjectWithUniqueIds) {
    seq("s1", 1, {tenParticles(0)});
    seq("s2", 1, {tenParticles(0)});
    int32_t counter = 0;
    const std::string out = dir.file("out");
    ASSERT_TRUE(mergeFrameByGroupId(bpf, zrp, out.c_str(), 1, counter));
    auto objs = readSeqFrame(out, 1);
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0].id, 0);
    EXPECT_EQ(objs[0].name, "Pro");
    ASSERT_EQ(objs[0].records.size(), 20u);
    // The second source continues the numbering: its particle 0 becomes 10 but keeps x = 0, hence
    // i % 10.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(objs[0].records[i].id, i);
        EXPECT_EQ(objs[0].records[i].x, float(i % 10));  // the first source first
    }
}

// Three pairs of source and group give objects 0, 1 and 2. Group 0 occurs in both sources and is
// not joined, and without renumbering the last particle of each object still has id 9.
TEST_F(Merge, BySourceNumbersObjectsPerSourceGroupAndKeepsIds) {
    seq("s1", 1, {tenParticles(3), tenParticles(0)});
    seq("s2", 1, {tenParticles(0)});
    const std::string out = dir.file("out");
    ASSERT_TRUE(mergeFrameBySource(bpf, zrp, out.c_str(), 1));
    auto objs = readSeqFrame(out, 1);
    ASSERT_EQ(objs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(objs[k].id, k);
        ASSERT_EQ(objs[k].records.size(), 10u);
        EXPECT_EQ(objs[k].records[9].id, 9);
    }
}

TEST_F(Merge, FrameRecordsBecomeBpfRecordsWithTheirTrails) {
    SeqObject o;
    o.id = 4;
    // The first record announces two trail points and the second none, matching the list sizes in
    // o.trails.
    o.records = {zrpRecord(8, 1.0f, 2), zrpRecord(9, 2.0f)};
    o.trails = {{zrpRecord(0, 5.0f), zrpRecord(0, 6.0f)}, {}};
    seq("s", 1, {o});
    BPFFile out;
    const std::string name = dir.file("o");
    ASSERT_TRUE(openBpfForWrite(&out, name.c_str(), kBPFWriteLong, 1, 1, 1));
    int32_t counter = 0;
    ASSERT_TRUE(mergeFrameToBpf(bpf, zrp, out, 1, counter));
    ASSERT_TRUE(bpfClose(&out));
    auto frames = readBpfFrames(name);
    ASSERT_EQ(frames[1].size(), 2u);
    const BPFParticleRecord& r = frames[1][0];
    const ZRPRecord2 want = o.records[0];
    EXPECT_EQ(r.groupId, 4);
    EXPECT_EQ(r.particleId, 0);
    EXPECT_EQ(frames[1][1].particleId, 1);
    // A frame record has no counterpart for these fields, so they are expected as zero.
    EXPECT_EQ(0, std::memcmp(r.bytes8, "\0\0\0\0", 4));
    EXPECT_EQ(r.word12, 0);
    EXPECT_EQ(r.word20, 0);
    EXPECT_EQ(r.size, want.size);
    EXPECT_EQ(r.y, want.y);
    EXPECT_EQ(r.vy, want.vy);
    // Compares r, g, b and a in one go, which relies on the four bytes lying next to each other in
    // both structs.
    EXPECT_EQ(0, std::memcmp(&r.r, &want.r, 4));
    ASSERT_EQ(r.trail.size(), 2u);
    EXPECT_EQ(r.trail[1].x, 6.0f);
    EXPECT_EQ(r.trail[1].vy, o.trails[0][1].vy);  // velocities carried over this way
    EXPECT_EQ(r.trail[1].size, o.trails[0][1].size);
    EXPECT_EQ(frames[1][1].trailCount, 0);
}

TEST_F(Merge, RecordsWithoutTrailsKeepEveryField) {
    SeqObject o;
    o.id = 3;
    for (int i = 0; i < 3; ++i) {
        ZRPRecord2 r = zrpRecord(20 + i, 1.5f + i);
        r.vx = -2.0f - i;  // every field its own value
        r.b = static_cast<uint8_t>(40 + i);
        r.a = static_cast<uint8_t>(100 + i);
        o.records.push_back(r);
    }
    seq("s", 1, {o});
    // Leaves out the id, because the merge by group renumbers 20, 21 and 22 while the merge by
    // source keeps them.
    auto same = [](const ZRPRecord2& got, const ZRPRecord2& want) {
        return got.x == want.x && got.y == want.y && got.z == want.z && got.vx == want.vx &&
               got.vy == want.vy && got.vz == want.vz && got.size == want.size && got.r == want.r &&
               got.g == want.g && got.b == want.b && got.a == want.a && got.trailCount == 0;
    };
    // Both merges run on the same loaded source, so the first must leave its records intact for
    // the second.
    for (bool bySource : {false, true}) {
        int32_t counter = 0;
        const std::string base = dir.file(bySource ? "bySource" : "byGroup");
        ASSERT_TRUE(bySource ? mergeFrameBySource(bpf, zrp, base.c_str(), 1)
                             : mergeFrameByGroupId(bpf, zrp, base.c_str(), 1, counter));
        auto objs = readSeqFrame(base, 1);
        ASSERT_EQ(objs.size(), 1u);
        ASSERT_EQ(objs[0].records.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(same(objs[0].records[i], o.records[i])) << bySource << " " << i;
        }
    }
}

TEST_F(Merge, BpfRecordsBecomeFrameRecordsWithStillTrails) {
    bpfSource("a", {bpfRecord(2, 100, 1.0f, 2), bpfRecord(0, 101, 2.0f)});
    const std::string out = dir.file("out");
    int32_t counter = 0;
    ASSERT_TRUE(mergeFrameByGroupId(bpf, zrp, out.c_str(), 1, counter));
    auto objs = readSeqFrame(out, 1);
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0].id, 0);  // ascending group ids
    EXPECT_EQ(objs[1].id, 2);
    const ZRPRecord2& r = objs[1].records[0];
    BPFParticleRecord want = bpfRecord(2, 100, 1.0f, 2);
    // Ids are given in the order the records are read, not the order of the output objects: the
    // group 2 record comes first in the source and gets 0, though its object is written second.
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(objs[0].records[0].id, 1);
    EXPECT_EQ(r.x, want.x);
    EXPECT_EQ(r.vz, want.vz);
    EXPECT_EQ(r.size, want.size);
    EXPECT_EQ(r.trailCount, 2);
    ASSERT_EQ(objs[1].trails[0].size(), 2u);
    const ZRPRecord2& t = objs[1].trails[0][1];
    EXPECT_EQ(t.x, want.trail[1].x);
    EXPECT_EQ(t.size, want.trail[1].size);
    EXPECT_EQ(t.a, want.trail[1].a);
    // The source point has nonzero values here, but the frame's trail points are expected to stand
    // still, with zero velocity and id 0.
    EXPECT_EQ(t.vx, 0.0f);
    EXPECT_EQ(t.vy, 0.0f);
    EXPECT_EQ(t.vz, 0.0f);
    EXPECT_EQ(t.id, 0);
}

// The first source counts ten records but holds them as type 1. Both merges must still succeed,
// with just the ten particles of group 5 in the output.
TEST_F(Merge, FramesWithoutType2RecordsAddNothing) {
    seq("s1", 1, {tenParticles(0)}, 1);
    seq("s2", 1, {tenParticles(5)});
    BPFFile out;
    const std::string name = dir.file("o");
    ASSERT_TRUE(openBpfForWrite(&out, name.c_str(), kBPFWriteLong, 1, 1, 1));
    int32_t counter = 0;
    ASSERT_TRUE(mergeFrameToBpf(bpf, zrp, out, 1, counter));
    ASSERT_TRUE(bpfClose(&out));
    auto frames = readBpfFrames(name);
    ASSERT_EQ(frames[1].size(), 10u);
    EXPECT_EQ(frames[1][0].groupId, 5);

    const std::string base = dir.file("z");
    ASSERT_TRUE(mergeFrameByGroupId(bpf, zrp, base.c_str(), 1, counter));
    auto objs = readSeqFrame(base, 1);
    // Group 0 must not even appear as an empty object.
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0].id, 5);
}

}  // namespace
