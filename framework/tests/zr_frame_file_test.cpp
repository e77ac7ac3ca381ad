/*
 * Checks the reading and writing of particle frame files against byte images built by hand. The
 * expected data lives in O and P: image turns it into file bytes, fill puts it into a ZRPFrame,
 * and expectFrame compares a frame with it, so reader and writer can each be held to the layout
 * and not only to each other. Further tests cover damaged input, limits, file names, NaN clearing,
 * selection and byte swapping. A frame has to be initialised before use and freed after it, which
 * the Frame wrapper does for the tests that hold one.
 */
#include "framework/zr_frame_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"

namespace {

// Its members are doubles while the records hold floats, so extracting and storing positions has
// to convert. The extra w is expected back as 0.
struct Vertex {
    double x, y, z, w;
};

// ---- a frame as the test expects it, with its byte image built from the layout ----------

struct P {
    // P is a superset of the fields of the four record types. Type 0 uses just f[0] to f[2] and
    // rgba, id is stored by types 2 and 3, and state, age, lifetime and seed by type 3.
    int32_t id = 0;
    float f[7] = {};  // x, y, z, vx, vy, vz, size (type 1: x, y, z and the four values)
    uint8_t rgba[4] = {};
    uint8_t state[4] = {};
    int16_t age = 0, lifetime = 0;
    int32_t seed = 0;
    // One level deep: image writes a trail entry with trail count 0 and does not look at a trail
    // the entry might have itself.
    std::vector<P> trail;  // type 2
};

// For type 0 the name is not stored and the id takes one byte, so an O meant for it needs an id
// from 0 to 255.
struct O {
    std::string name;
    int32_t id;
    std::vector<P> p;
};

// Gives the fields distinct values, so that a shifted or swapped field shows. For k = 0 the floats
// run from -3.25 to 2.75 in steps of 1. Multiples of 0.25 of this size are exact in a float, so
// the tests can use EXPECT_EQ without a tolerance.
P particle(int k) {
    P p;
    p.id = 100 + k;
    for (int i = 0; i < 7; ++i) {
        p.f[i] = 0.5f * k + i - 3.25f;
    }
    // A float whose bytes hold 0x0A and 0x0D, and the NaN-like bytes of other orders.
    p.f[1] = k == 1 ? 1.3563e-19f : p.f[1];
    for (int i = 0; i < 4; ++i) {
        // The cast wraps for larger k: at k = 26 the first byte is 261 - 256 = 5. This does no
        // harm, as the image and the comparison both take the wrapped value from P.
        p.rgba[i] = static_cast<uint8_t>(10 * k + i + 1);
        p.state[i] = static_cast<uint8_t>(0xA0 + 4 * k + i);
    }
    // The negative age exercises the sign of the 16-bit field, and 300 is 0x012C, two different
    // bytes, so a wrong byte order cannot pass unseen.
    p.age = static_cast<int16_t>(-3 - k);
    p.lifetime = static_cast<int16_t>(300 + k);
    p.seed = 0x01020304 * (k + 1);
    return p;
}

// The object without particles stands in the middle, so a reader must step over an empty record
// block and still find the third object. Its id is 255 for type 0, the largest a byte holds, and
// negative for the others, which store a signed 32-bit id.
std::vector<O> sampleObjects(int type) {
    std::vector<O> objs = {{"Pro", 3, {particle(0), particle(1)}},
                           {"", type == 0 ? 255 : -7, {}},
                           {"Third object", 0, {particle(2)}}};
    if (type == 2) {
        // Three trail entries spread over two objects make the order of the trail section matter:
        // 5 and 6, then 7. particle(1) gets no trail, so one object has a particle with a trail
        // next to one without.
        objs[0].p[0].trail = {particle(5), particle(6)};
        objs[2].p[0].trail = {particle(7)};
        objs[0].p[0].trail[1].trail.clear();
    }
    return objs;
}

// Builds the file from the layout without calling the code under test. The first byte is 1 for
// little-endian and 0 for big-endian, the second is the record type. With a count of one byte for
// type 0 and four otherwise, the header is 3 or 6 bytes. An object header is 1 + 4 = 5 bytes for
// type 0, else 32 + 4 + 4 = 40, and the records of types 0 to 3 take 16, 32, 40 and 48 bytes.
std::vector<uint8_t> image(int type, bool big, const std::vector<O>& objs) {
    TestBytes t(big);
    t.u8(big ? 0 : 1).u8(type);
    if (type == 0) {
        t.u8(static_cast<unsigned>(objs.size()));
    } else {
        t.i32(static_cast<int32_t>(objs.size()));
    }
    // Particles and trail entries share this 40-byte form. The trail count is a parameter because
    // an entry stores 0 whatever its P holds.
    auto rec2 = [&](const P& p, int32_t trailCount) {
        t.i32(p.id).i32(trailCount);
        for (float v : p.f)
            t.f32(v);
        for (uint8_t c : p.rgba)
            t.u8(c);
    };
    for (const O& o : objs) {
        if (type == 0) {
            t.u8(static_cast<unsigned>(o.id));
        } else {
            t.name(o.name, 32).i32(o.id);
        }
        t.i32(static_cast<int32_t>(o.p.size()));
        for (const P& p : o.p) {
            switch (type) {
                case 0:
                    t.f32(p.f[0]).f32(p.f[1]).f32(p.f[2]);
                    for (uint8_t c : p.rgba)
                        t.u8(c);
                    break;
                case 1:
                    for (float v : p.f)
                        t.f32(v);
                    for (uint8_t c : p.rgba)
                        t.u8(c);
                    break;
                case 2:
                    rec2(p, static_cast<int32_t>(p.trail.size()));
                    break;
                // Type 3: the state bytes stand between the id and the floats, and the record ends
                // with two 16-bit fields and the seed, 4 + 4 + 28 + 4 + 2 + 2 + 4 = 48 bytes.
                default:
                    t.i32(p.id);
                    for (uint8_t c : p.state)
                        t.u8(c);
                    for (float v : p.f)
                        t.f32(v);
                    for (uint8_t c : p.rgba)
                        t.u8(c);
                    t.i16(p.age).i16(p.lifetime).i32(p.seed);
                    break;
            }
        }
    }
    // Trail entries follow after the last object, not after their particle, so a reader must keep
    // the trail counts until the records are in. In the type 2 sample the objects end at byte 246,
    // and three entries of 40 bytes make 366.
    if (type == 2) {
        for (const O& o : objs) {
            for (const P& p : o.p) {
                for (const P& e : p.trail)
                    rec2(e, 0);
            }
        }
    }
    return t.b;
}

// Fills a frame from the expectation, as a simulation would before writing.
void fill(ZRPFrame& fr, int type, const std::vector<O>& objs) {
    for (const O& src : objs) {
        ZRPObject* o = zrpFrameAddObject(&fr, src.id, src.name.c_str());
        // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
        ASSERT_NE(o, nullptr);
        int n = static_cast<int>(src.p.size());
        o->count = n;
        if (n == 0)
            continue;
        for (int i = 0; i < n; ++i) {
            const P& p = src.p[i];
            switch (type) {
                case 0: {
                    // Allocated at the first particle, with a slot for each of the n records. The
                    // test code does not free these arrays itself; they stay attached to the frame
                    // that goes to zrpFrameFree.
                    if (!o->records0)
                        o->records0 = (ZRPRecord0*)std::calloc(n, sizeof(ZRPRecord0));
                    ZRPRecord0& r = o->records0[i];
                    r.x = p.f[0], r.y = p.f[1], r.z = p.f[2];
                    r.r = p.rgba[0], r.g = p.rgba[1], r.b = p.rgba[2], r.a = p.rgba[3];
                    break;
                }
                case 1: {
                    if (!o->records1)
                        o->records1 = (ZRPRecord1*)std::calloc(n, sizeof(ZRPRecord1));
                    ZRPRecord1& r = o->records1[i];
                    r.x = p.f[0], r.y = p.f[1], r.z = p.f[2];
                    for (int k = 0; k < 4; ++k)
                        r.values[k] = p.f[3 + k];
                    r.r = p.rgba[0], r.g = p.rgba[1], r.b = p.rgba[2], r.a = p.rgba[3];
                    break;
                }
                case 2: {
                    if (!o->records2)
                        o->records2 = (ZRPRecord2*)std::calloc(n, sizeof(ZRPRecord2));
                    auto set2 = [](ZRPRecord2& r, const P& q, int32_t tc) {
                        r.id = q.id, r.trailCount = tc;
                        r.x = q.f[0], r.y = q.f[1], r.z = q.f[2];
                        r.vx = q.f[3], r.vy = q.f[4], r.vz = q.f[5], r.size = q.f[6];
                        r.r = q.rgba[0], r.g = q.rgba[1], r.b = q.rgba[2], r.a = q.rgba[3];
                    };
                    set2(o->records2[i], p, static_cast<int32_t>(p.trail.size()));
                    if (!p.trail.empty()) {
                        // The table is made only once a particle with a trail turns up. calloc
                        // leaves the rows of the other particles null, which marks them as having
                        // no trail.
                        if (!o->trails)
                            o->trails = (ZRPRecord2**)std::calloc(n, sizeof(ZRPRecord2*));
                        o->trails[i] = (ZRPRecord2*)std::calloc(p.trail.size(), sizeof(ZRPRecord2));
                        for (size_t k = 0; k < p.trail.size(); ++k)
                            set2(o->trails[i][k], p.trail[k], 0);
                    }
                    break;
                }
                default: {
                    if (!o->records3)
                        o->records3 = (ZRPRecord3*)std::calloc(n, sizeof(ZRPRecord3));
                    ZRPRecord3& r = o->records3[i];
                    r.id = p.id;
                    std::memcpy(r.state, p.state, 4);
                    r.x = p.f[0], r.y = p.f[1], r.z = p.f[2];
                    r.vx = p.f[3], r.vy = p.f[4], r.vz = p.f[5], r.size = p.f[6];
                    r.r = p.rgba[0], r.g = p.rgba[1], r.b = p.rgba[2], r.a = p.rgba[3];
                    r.age = p.age, r.lifetime = p.lifetime, r.seed = p.seed;
                    break;
                }
            }
        }
    }
}

void expectRecord2(const ZRPRecord2& r, const P& p, int32_t trailCount) {
    EXPECT_EQ(r.id, p.id);
    EXPECT_EQ(r.trailCount, trailCount);
    // Copied into the order of P::f so that one loop covers them. The comparison is by value, so
    // it would fail for a NaN, which never equals itself; the NaN test compares bits instead.
    const float got[7] = {r.x, r.y, r.z, r.vx, r.vy, r.vz, r.size};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(got[i], p.f[i]) << i;
    EXPECT_EQ(r.r, p.rgba[0]);
    EXPECT_EQ(r.a, p.rgba[3]);
}

// Walks the linked list and the expected vector side by side. The counts are asserted before
// records are indexed, since a shorter array would be read past its end, and the null check after
// the loop catches an object too many in the list.
void expectFrame(const ZRPFrame& fr, int type, const std::vector<O>& objs) {
    ASSERT_EQ(fr.recordType, type);
    ASSERT_EQ(fr.objectCount, static_cast<int>(objs.size()));
    const ZRPObject* o = fr.firstObject;
    for (const O& src : objs) {
        ASSERT_NE(o, nullptr);
        // The samples carry names for type 0 as well, but its file has no room for them, so an
        // empty string must come back.
        EXPECT_STREQ(o->name, type == 0 ? "" : src.name.c_str());
        EXPECT_EQ(o->id, src.id);
        ASSERT_EQ(o->count, static_cast<int>(src.p.size()));
        for (size_t i = 0; i < src.p.size(); ++i) {
            const P& p = src.p[i];
            switch (type) {
                case 0: {
                    const ZRPRecord0& r = o->records0[i];
                    EXPECT_EQ(r.x, p.f[0]);
                    EXPECT_EQ(r.y, p.f[1]);
                    EXPECT_EQ(r.z, p.f[2]);
                    EXPECT_EQ(r.b, p.rgba[2]);
                    EXPECT_EQ(r.a, p.rgba[3]);
                    break;
                }
                case 1: {
                    const ZRPRecord1& r = o->records1[i];
                    EXPECT_EQ(r.y, p.f[1]);
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(r.values[k], p.f[3 + k]);
                    EXPECT_EQ(r.a, p.rgba[3]);
                    break;
                }
                case 2: {
                    expectRecord2(o->records2[i], p, static_cast<int32_t>(p.trail.size()));
                    if (p.trail.empty()) {
                        // Having no trail may show as no table at all, or as a null row when
                        // another particle of the object has one.
                        EXPECT_TRUE(!o->trails || !o->trails[i]);
                    } else {
                        ASSERT_NE(o->trails, nullptr);
                        ASSERT_NE(o->trails[i], nullptr);
                        for (size_t k = 0; k < p.trail.size(); ++k)
                            expectRecord2(o->trails[i][k], p.trail[k], 0);
                    }
                    break;
                }
                default: {
                    const ZRPRecord3& r = o->records3[i];
                    EXPECT_EQ(r.id, p.id);
                    EXPECT_EQ(0, std::memcmp(r.state, p.state, 4));
                    EXPECT_EQ(r.vz, p.f[5]);
                    EXPECT_EQ(r.size, p.f[6]);
                    EXPECT_EQ(r.g, p.rgba[1]);
                    EXPECT_EQ(r.age, p.age);
                    EXPECT_EQ(r.lifetime, p.lifetime);
                    EXPECT_EQ(r.seed, p.seed);
                    break;
                }
            }
        }
        if (type == 2 && o->trails == nullptr) {
            for (const P& p : src.p)
                EXPECT_TRUE(p.trail.empty());
        }
        o = o->next;
    }
    EXPECT_EQ(o, nullptr);
}

// A failed ASSERT leaves a test by returning, so freeing has to sit in a destructor. The init in
// the constructor gives that destructor a valid frame even if the test stops early. Tests that
// call zrpFrameInit on it again do so while it still has no objects.
struct Frame {
    ZRPFrame f;
    Frame() { zrpFrameInit(&f, "", 0, 0); }
    ~Frame() { zrpFrameFree(&f); }
};

class FrameFile : public ::testing::Test {
protected:
    TempDir dir;
    // The frame number and the suffix are added to this, so frame 4 is shot.4.zrp.
    std::string base() const { return dir.file("shot"); }
};

TEST_F(FrameFile, WriterProducesTheLayoutByteForByte) {
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        std::vector<O> objs = sampleObjects(type);
        Frame fr;
        ASSERT_TRUE(zrpFrameInit(&fr.f, base().c_str(), type, 4));
        fill(fr.f, type, objs);
        ASSERT_TRUE(zrpFrameWrite(&fr.f));
        // Comparing whole files also checks the padding after each name and the place of the trail
        // section. The writer is expected to use little-endian order.
        EXPECT_EQ(readFile(dir.file("shot.4.zrp")), image(type, false, objs));
    }
}

TEST_F(FrameFile, ReadsHandBuiltImagesOfEachTypeInBothOrders) {
    for (int type = 0; type < 4; ++type) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " big " << big);
            std::vector<O> objs = sampleObjects(type);
            // A negative frame number goes into the file name with its sign.
            writeFile(dir.file("shot.-2.zrp"), image(type, big, objs));
            Frame fr;
            ASSERT_TRUE(zrpFrameRead(&fr.f, base().c_str(), -2));
            expectFrame(fr.f, type, objs);
        }
    }
}

TEST_F(FrameFile, TruncatedImagesFailAndStayFreeable) {
    for (int type = 0; type < 4; ++type) {
        // Types 1 and 3 are cut in big-endian form and types 0 and 2 in little-endian form. For
        // type 2, lengths 246 to 365 end inside the trail section, where the records are complete
        // but their trails are not.
        std::vector<uint8_t> full = image(type, type % 2 == 1, sampleObjects(type));
        for (size_t len = 0; len < full.size(); ++len) {
            SCOPED_TRACE(testing::Message() << "type " << type << " length " << len);
            writeFile(dir.file("shot.1.zrp"),
                      std::vector<uint8_t>(full.begin(), full.begin() + len));
            Frame fr;
            // Only a file cut right after a zero object count could pass; none is here.
            ASSERT_FALSE(zrpFrameRead(&fr.f, base().c_str(), 1));
            // What was read stays consistent: every claimed trail is present.
            for (ZRPObject* o = fr.f.firstObject; o; o = o->next) {
                // records2 is null for the other types, which ends this loop at once. For type 2,
                // a count left nonzero without its row would lead code that trusts the count to a
                // null pointer.
                for (int i = 0; o->records2 && i < o->count; ++i) {
                    if (o->records2[i].trailCount != 0) {
                        ASSERT_TRUE(o->trails && o->trails[i]);
                    }
                }
            }
        }
    }
}

TEST_F(FrameFile, CountsBeyondTheFileAreRefused) {
    // Counts that the following bytes cannot back. 50000000 records of 40 bytes need 2000000000
    // bytes, and 40 follow. The trail count 0x40000000 times 40 is ten times 2^32, which is 0 in
    // 32 bits, so a size check in that width would let it through. Type 4 must be refused even
    // with an object count of 0.
    const struct {
        const char* what;
        // After each bad trail count come 108 bytes: 32 complete the record and 76 are left over,
        // so the record itself is not cut short and the count has to cause the refusal. A trail
        // count of -1 is an error, unlike negative object and particle counts, which read as
        // empty.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"object count", TestBytes().u8(1).u8(2).i32(0x7FFFFFFF).b},
        {"particle count",
         TestBytes().u8(1).u8(2).i32(1).name("a", 32).i32(0).i32(50000000).zeros(40).b},
        {"trail count", TestBytes()
                            .u8(1)
                            .u8(2)
                            .i32(1)
                            .name("a", 32)
                            .i32(0)
                            .i32(1)
                            .i32(5)
                            .i32(0x40000000)
                            .zeros(28)
                            .zeros(80)
                            .b},
        {"negative trail count", TestBytes()
                                     .u8(1)
                                     .u8(2)
                                     .i32(1)
                                     .name("a", 32)
                                     .i32(0)
                                     .i32(1)
                                     .i32(5)
                                     .i32(-1)
                                     .zeros(28)
                                     .zeros(80)
                                     .b},
        {"record type 4", TestBytes().u8(1).u8(4).i32(0).b},
        {"big-endian count", TestBytes(true).u8(0).u8(1).i32(1 << 24).b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("shot.1.zrp"), c.bytes);
        Frame fr;
        EXPECT_FALSE(zrpFrameRead(&fr.f, base().c_str(), 1));
    }
}

TEST_F(FrameFile, EmptyFramesAndNonPositiveCounts) {
    for (int type = 0; type < 4; ++type) {
        Frame fr;
        ASSERT_TRUE(zrpFrameInit(&fr.f, base().c_str(), type, 1));
        ASSERT_TRUE(zrpFrameWrite(&fr.f));
        // An empty frame is its header alone: order byte, type and count, with the count one byte
        // wide for type 0 and four for the others.
        std::vector<uint8_t> want = type == 0 ? std::vector<uint8_t>{1, 0, 0}
                                              : std::vector<uint8_t>{1, uint8_t(type), 0, 0, 0, 0};
        EXPECT_EQ(readFile(dir.file("shot.1.zrp")), want);
        Frame back;
        ASSERT_TRUE(zrpFrameRead(&back.f, base().c_str(), 1));
        EXPECT_EQ(back.f.recordType, type);
        EXPECT_EQ(back.f.firstObject, nullptr);
    }
    // A negative object count is an empty frame; a negative particle count no records.
    writeFile(dir.file("shot.2.zrp"), TestBytes().u8(1).u8(2).i32(-3).b);
    Frame a;
    EXPECT_TRUE(zrpFrameRead(&a.f, base().c_str(), 2));
    EXPECT_EQ(a.f.objectCount, 0);
    // The object is kept in the list, but its count becomes 0 instead of -5, so a loop over its
    // records does nothing.
    writeFile(dir.file("shot.3.zrp"),
              TestBytes().u8(1).u8(2).i32(1).name("n", 32).i32(4).i32(-5).b);
    Frame b;
    ASSERT_TRUE(zrpFrameRead(&b.f, base().c_str(), 3));
    ASSERT_NE(b.f.firstObject, nullptr);
    EXPECT_EQ(b.f.firstObject->count, 0);
    EXPECT_EQ(b.f.firstObject->records2, nullptr);
}

TEST_F(FrameFile, NameWithoutTerminatorIsCutAt31) {
    // Fills the 32-byte name field to the last byte, leaving no terminating zero in the file.
    std::string name(32, 'N');
    writeFile(dir.file("shot.1.zrp"), TestBytes().u8(1).u8(1).i32(1).text(name).i32(9).i32(0).b);
    Frame fr;
    ASSERT_TRUE(zrpFrameRead(&fr.f, base().c_str(), 1));
    EXPECT_EQ(std::string(fr.f.firstObject->name), std::string(31, 'N'));
    // The adder and the writer cut too.
    Frame w;
    zrpFrameInit(&w.f, base().c_str(), 1, 2);
    zrpFrameAddObject(&w.f, 1, std::string(40, 'x').c_str());
    EXPECT_EQ(std::string(w.f.firstObject->name), std::string(31, 'x'));
    ASSERT_TRUE(zrpFrameWrite(&w.f));
    std::vector<uint8_t> bytes = readFile(dir.file("shot.2.zrp"));
    // 6 bytes of file header and 40 of the one object, which has no records. The name starts at
    // byte 6, so its 31st character is at 36 and the zero at 37.
    ASSERT_EQ(bytes.size(), 6u + 40u);
    EXPECT_EQ(bytes[6 + 30], 'x');
    EXPECT_EQ(bytes[6 + 31], 0);
}

TEST_F(FrameFile, WriterWritesExactlyTheListAndRefusesWhatWouldWrap) {
    // A removed object is gone from the count as well as the list.
    {
        Frame fr;
        zrpFrameInit(&fr.f, base().c_str(), 2, 1);
        zrpFrameAddObject(&fr.f, 1, "a");
        ZRPObject* b = zrpFrameAddObject(&fr.f, 2, "b");
        zrpFrameAddObject(&fr.f, 3, "c");
        // b lies between two others, so its neighbours have to be relinked: after reading back, id
        // 3 must come second. Removing b again finds nothing in the list and returns false.
        ASSERT_TRUE(zrpRemoveObject(&fr.f, b));
        EXPECT_FALSE(zrpRemoveObject(&fr.f, b));
        EXPECT_EQ(fr.f.objectCount, 2);
        fr.f.objectCount = 7;  // a stale count must not reach the file
        ASSERT_TRUE(zrpFrameWrite(&fr.f));
        Frame back;
        ASSERT_TRUE(zrpFrameRead(&back.f, base().c_str(), 1));
        EXPECT_EQ(back.f.objectCount, 2);
        EXPECT_EQ(back.f.firstObject->next->id, 3);
    }
    // Trail count without entries is written as 0.
    {
        Frame fr;
        zrpFrameInit(&fr.f, base().c_str(), 2, 5);
        ZRPObject* o = zrpFrameAddObject(&fr.f, 0, "Pro");
        o->count = 2;
        o->records2 = (ZRPRecord2*)std::calloc(2, sizeof(ZRPRecord2));
        o->records2[0].trailCount = 3;  // no trail table at all
        o->records2[1].trailCount = -2;
        ASSERT_TRUE(zrpFrameWrite(&fr.f));
        std::vector<uint8_t> bytes = readFile(dir.file("shot.5.zrp"));
        ASSERT_EQ(bytes.size(), 6u + 40u + 80u);
        // The records start at 6 + 40 = 46 and 46 + 40 = 86, and the trail count comes 4 bytes in,
        // after the id. Its low byte is stored first, so an unchanged 3 or -2 would appear here as
        // 3 or 0xFE.
        EXPECT_EQ(bytes[46 + 4], 0);
        EXPECT_EQ(bytes[86 + 4], 0);
        Frame back;
        ASSERT_TRUE(zrpFrameRead(&back.f, base().c_str(), 5));
        EXPECT_EQ(back.f.firstObject->records2[0].trailCount, 0);
    }
    // Type 0 holds at most 255 objects with ids 0..255.
    const struct {
        int objects;
        int id;
        bool ok;
    } type0[] = {{255, 255, true}, {256, 0, false}, {1, 256, false}, {1, -1, false}};
    for (const auto& c : type0) {
        SCOPED_TRACE(testing::Message() << c.objects << " objects, id " << c.id);
        // The first case writes this file. Left in place, it would make the refused cases after it
        // look as if they had written a partial one.
        std::remove(dir.file("shot.9.zrp").c_str());
        Frame fr;
        zrpFrameInit(&fr.f, base().c_str(), 0, 9);
        // The first object carries the id under test; the others get 0, which is valid, so each
        // case breaks one limit at most.
        for (int i = 0; i < c.objects; ++i)
            zrpFrameAddObject(&fr.f, i == 0 ? c.id : 0, nullptr);
        EXPECT_EQ(zrpFrameWrite(&fr.f), c.ok);
        EXPECT_EQ(!readFile(dir.file("shot.9.zrp")).empty(), c.ok);  // no partial file
    }
    // Type 4, and records claimed without an array.
    Frame bad;
    zrpFrameInit(&bad.f, base().c_str(), 2, 1);
    // Set directly, because zrpFrameInit does not accept type 4.
    bad.f.recordType = 4;
    EXPECT_FALSE(zrpFrameWrite(&bad.f));
    bad.f.recordType = 2;
    zrpFrameAddObject(&bad.f, 1, "x")->count = 3;
    EXPECT_FALSE(zrpFrameWrite(&bad.f));
}

TEST_F(FrameFile, InitRefusesBadTypesAndLongNames) {
    ZRPFrame fr;
    EXPECT_FALSE(zrpFrameInit(&fr, "a", 4, 1));
    EXPECT_FALSE(zrpFrameInit(&fr, "a", -1, 1));
    // 259 characters and the terminator fill 260 bytes; one character more is refused.
    EXPECT_FALSE(zrpFrameInit(&fr, std::string(260, 'a').c_str(), 2, 1));
    EXPECT_TRUE(zrpFrameInit(&fr, std::string(259, 'a').c_str(), 2, 1));
    // 259 characters fit the frame, but the file name would not.
    EXPECT_FALSE(zrpFrameWrite(&fr));
    // This base is within the limit, but with ".1.zrp" added it comes to 261 characters, so the
    // length of the full file name decides.
    EXPECT_FALSE(zrpFrameRead(&fr, std::string(255, 'a').c_str(), 1));
    EXPECT_FALSE(zrpFrameWrite(nullptr));
    EXPECT_FALSE(zrpFrameFree(nullptr));
    EXPECT_EQ(zrpFrameAddObject(nullptr, 1, "a"), nullptr);
}

TEST(FrameFileNames, SuffixCut) {
    // Dots in directory names do not count, with either kind of slash. a.b.c.d loses its last two
    // parts and no more, while a.b stays whole although shot.zrp and x.y/z.1 each lose their
    // single suffix.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"shot.12.zrp", "shot"},
        {"shot.zrp", "shot"},
        {"a.b.c", "a"},
        {"a.b.c.d", "a.b"},
        {"C:\\out.d\\shot", "C:\\out.d\\shot"},
        {"out.d/shot", "out.d/shot"},
        {"a.b", "a.b"},
        {".abc", ".abc"},
        {"shot", "shot"},
        {"dir/shot.7.zrp", "dir/shot"},
        {"x.y/z.1", "x.y/z"},
    };
    for (const auto& c : cases) {
        char buf[64];
        // The cut is made in place, so each literal is copied to a writable buffer first.
        std::strcpy(buf, c.in);
        zrpStripFrameSuffix(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST_F(FrameFile, BaseGivenAsFrameFileNameNamesTheSameSequence) {
    std::string given = dir.file("shot.7.zrp");
    Frame fr;
    // The 7 in the given name is dropped with the suffix; the frame number passed here decides
    // which file is written.
    ASSERT_TRUE(zrpFrameInit(&fr.f, given.c_str(), 2, 12));
    ASSERT_TRUE(zrpFrameWrite(&fr.f));
    EXPECT_FALSE(readFile(dir.file("shot.12.zrp")).empty());
    Frame back;
    EXPECT_TRUE(zrpFrameRead(&back.f, given.c_str(), 12));
    EXPECT_TRUE(zrpFrameRead(&back.f, base().c_str(), 12));
    // The frame's own name as the argument.
    EXPECT_TRUE(zrpFrameRead(&back.f, back.f.baseName, 12));
    EXPECT_FALSE(zrpFrameRead(&back.f, base().c_str(), 13));
}

TEST_F(FrameFile, DottedBaseIsCutOnceOnly) {
    // A base that keeps a dot after the cut: cutting it again would name another sequence.
    std::string given = dir.file("my.shot.7.zrp");
    Frame fr;
    ASSERT_TRUE(zrpFrameInit(&fr.f, given.c_str(), 2, 12));
    char name[kZRPBaseSize];
    // Asked for before writing, so the name shows the base as zrpFrameInit left it; the write
    // after it must not cut that base further.
    ASSERT_TRUE(zrpFrameFileName(&fr.f, name, sizeof name));
    EXPECT_EQ(std::string(name), dir.file("my.shot.12.zrp"));
    ASSERT_TRUE(zrpFrameWrite(&fr.f));
    EXPECT_STREQ(fr.f.baseName, dir.file("my.shot").c_str());
    EXPECT_FALSE(readFile(dir.file("my.shot.12.zrp")).empty());
    EXPECT_TRUE(readFile(dir.file("my.12.zrp")).empty());
    Frame back;
    EXPECT_TRUE(zrpFrameRead(&back.f, given.c_str(), 12));
    EXPECT_STREQ(back.f.baseName, dir.file("my.shot").c_str());
}

TEST_F(FrameFile, LoadTurnsTypeThreeIntoTypeTwo) {
    std::vector<O> objs = sampleObjects(3);
    writeFile(dir.file("shot.1.zrp"), image(3, true, objs));
    Frame read;
    ASSERT_TRUE(zrpFrameRead(&read.f, base().c_str(), 1));
    // A read keeps the type found in the file; the conversion belongs to zrpFrameLoad.
    EXPECT_EQ(read.f.recordType, 3);
    Frame load;
    ASSERT_TRUE(zrpFrameLoad(&load.f, base().c_str(), 1));
    for (O& o : objs) {
        for (P& p : o.p)
            p.trail.clear();
    }
    // Compared as type 2: id, position, velocity, size and colour carry over, and each trail count
    // must be 0.
    expectFrame(load.f, 2, objs);
    for (ZRPObject* o = load.f.firstObject; o; o = o->next) {
        EXPECT_EQ(o->records3, nullptr);
        EXPECT_EQ(o->trails, nullptr);
    }
}

// The floats of a read record, in the order of P::f.
std::vector<float> recordFloats(const ZRPObject* o, int type, int i) {
    switch (type) {
        // Three floats here and seven for the other types, which is why the NaN test limits its
        // field index by type.
        case 0: {
            const ZRPRecord0& r = o->records0[i];
            return {r.x, r.y, r.z};
        }
        case 1: {
            const ZRPRecord1& r = o->records1[i];
            return {r.x, r.y, r.z, r.values[0], r.values[1], r.values[2], r.values[3]};
        }
        case 2: {
            const ZRPRecord2& r = o->records2[i];
            return {r.x, r.y, r.z, r.vx, r.vy, r.vz, r.size};
        }
        default: {
            const ZRPRecord3& r = o->records3[i];
            return {r.x, r.y, r.z, r.vx, r.vy, r.vz, r.size};
        }
    }
}

TEST_F(FrameFile, NaNPatternZeroesTheRecordFloats) {
    // Both are quiet NaNs that differ in the sign bit alone. A plain NaN test would clear both,
    // but only the first may trigger the clearing.
    const uint32_t pattern = 0xFFC00000u, other = 0x7FC00000u;
    for (int type : {0, 1, 2, 3}) {
        for (bool big : {false, true}) {
            const int floats = type == 0 ? 3 : 7;
            for (int field = 0; field < floats; ++field) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " big " << big << " field " << field);
                std::vector<O> objs = {{"n", 1, {particle(0), particle(1), particle(2)}}};
                // Each field in turn holds the pattern, and one hit must zero all floats of the
                // record. Record 1 gets the other NaN and record 2 a normal set, and both must
                // come through unchanged.
                std::memcpy(&objs[0].p[0].f[field], &pattern, 4);
                std::memcpy(&objs[0].p[1].f[1], &other, 4);
                if (type == 2) {
                    // Trail entries are kept as written.
                    objs[0].p[2].trail = {particle(3)};
                    std::memcpy(&objs[0].p[2].trail[0].f[0], &pattern, 4);
                }
                writeFile(dir.file("shot.1.zrp"), image(type, big, objs));
                Frame fr;
                ASSERT_TRUE(zrpFrameRead(&fr.f, base().c_str(), 1));
                const ZRPObject* o = fr.f.firstObject;
                for (float v : recordFloats(o, type, 0))
                    EXPECT_EQ(v, 0.0f);
                const std::vector<float> second = recordFloats(o, type, 1);
                uint32_t bits;
                // Compared as bits, because a NaN fails EXPECT_EQ even against itself.
                std::memcpy(&bits, &second[1], 4);
                EXPECT_EQ(bits, other) << "other NaN encodings stay";
                EXPECT_EQ(second[0], objs[0].p[1].f[0]);
                const std::vector<float> third = recordFloats(o, type, 2);
                EXPECT_EQ(std::memcmp(third.data(), objs[0].p[2].f, 4 * third.size()), 0);
                if (type == 2) {
                    // The clearing stops at the floats: the id here, and the seed for type 3, keep
                    // their values.
                    EXPECT_EQ(o->records2[0].id, objs[0].p[0].id);
                    ASSERT_NE(o->trails, nullptr);
                    ASSERT_NE(o->trails[2], nullptr);
                    std::memcpy(&bits, &o->trails[2][0].x, 4);
                    EXPECT_EQ(bits, pattern);
                } else if (type == 3) {
                    EXPECT_EQ(o->records3[0].seed, objs[0].p[0].seed);
                }
            }
        }
    }
}

// Objects longer than the reader's chunk of 1 MiB: every record lands in its place and is
// decoded in both orders, and the NaN pattern is cleared on both sides of a chunk's end.
TEST_F(FrameFile, RecordsAcrossChunksAreDecodedAndClearedInPlace) {
    const uint32_t pattern = 0xFFC00000u;
    const size_t sizes[4] = {16, 32, 40, 48};
    for (int type = 0; type < 4; ++type) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " big " << big);
            // 1 MiB holds 65536, 32768, 26214 or 21845 whole records for types 0 to 3. Sizes 40
            // and 48 do not divide it evenly, so 26214 records of 40 bytes end 16 bytes short of
            // the chunk size.
            const int perChunk = static_cast<int>((size_t(1) << 20) / sizes[type]);
            const int n = 2 * perChunk + 5;
            // The second object proves that reading goes on at the right byte after the long one.
            std::vector<O> objs = {{"long", 2, {}}, {"after", 3, {particle(9)}}};
            for (int k = 0; k < n; ++k) {
                objs[0].p.push_back(particle(k % 50));
                // The particles repeat after 50, so a unique id lets types 2 and 3 reveal a record
                // that landed in the wrong place.
                objs[0].p.back().id = k;
            }
            std::vector<O> expected = objs;
            const int floats = type == 0 ? 3 : 7;
            // The last record of the first chunk, the first of the second and third, and the last
            // of all. k % floats varies the field: for type 2, record 26213 has the pattern in
            // f[5] and record 26214 in f[6].
            for (int k : {perChunk - 1, perChunk, 2 * perChunk, n - 1}) {
                std::memcpy(&objs[0].p[k].f[k % floats], &pattern, 4);
                for (int i = 0; i < floats; ++i) {
                    expected[0].p[k].f[i] = 0.0f;
                }
            }
            if (type == 2) {
                // This trail is stored behind both objects, so it is found only if every chunk
                // before it was consumed exactly.
                objs[0].p[n - 1].trail = expected[0].p[n - 1].trail = {particle(3)};
            }
            writeFile(dir.file("shot.1.zrp"), image(type, big, objs));
            Frame fr;
            ASSERT_TRUE(zrpFrameRead(&fr.f, base().c_str(), 1));
            expectFrame(fr.f, type, expected);
        }
    }
}

TEST_F(FrameFile, ClearNaNZeroesRecordsSetInMemory) {
    // What a read does on the way, zrpClearNaN does for a frame built in memory.
    const uint32_t pattern = 0xFFC00000u;
    Frame fr;
    ASSERT_TRUE(zrpFrameInit(&fr.f, base().c_str(), 1, 1));
    ZRPObject* o = zrpFrameAddObject(&fr.f, 0, "a");
    o->count = 2;
    o->records1 = static_cast<ZRPRecord1*>(std::calloc(2, sizeof(ZRPRecord1)));
    // An ordinary value that has to go too: the pattern in values[3] clears the whole record,
    // while the second record keeps its 2.0.
    o->records1[0].x = 1.0f;
    std::memcpy(&o->records1[0].values[3], &pattern, 4);
    o->records1[1].x = 2.0f;
    ASSERT_TRUE(zrpClearNaN(&fr.f));
    EXPECT_EQ(o->records1[0].x, 0.0f);
    EXPECT_EQ(o->records1[0].values[3], 0.0f);
    EXPECT_EQ(o->records1[1].x, 2.0f);
    EXPECT_FALSE(zrpClearNaN(nullptr));
}

TEST(FrameSelection, CountExtractAndStore) {
    ZRPFrame fr;
    zrpFrameInit(&fr, "sel", 2, 1);
    ZRPObject* o = zrpFrameAddObject(&fr, 4, "Pro");
    o->count = 10;
    o->records2 = (ZRPRecord2*)std::calloc(10, sizeof(ZRPRecord2));
    // Even records get alpha 100 and odd ones 200, so a threshold of 128 keeps the odd ones.
    for (int i = 0; i < 10; ++i) {
        o->records2[i].id = 50 + i;
        o->records2[i].x = float(i);
        o->records2[i].size = 0.25f * i;
        o->records2[i].a = static_cast<uint8_t>(i % 2 ? 200 : 100);
    }
    EXPECT_EQ(zrpCountVisible(&fr, o, 3, 0), 4);
    // A step of 0 acts like 1, giving all ten.
    EXPECT_EQ(zrpCountVisible(&fr, o, 0, 0), 10);
    EXPECT_EQ(zrpCountVisible(&fr, o, 1, 128), 5);
    EXPECT_EQ(zrpCountVisible(&fr, o, 3, 128),
              2);  // candidates 0, 3, 6, 9: alphas 100, 200, 100, 200
    EXPECT_EQ(zrpCountVisible(nullptr, o, 1, 0), 0);
    // The threshold-0 shortcut agrees with walking the candidates, steps that divide the
    // count included.
    for (int count : {1, 2, 9, 10}) {
        for (int step : {1, 2, 3, 5, 9, 10, 11}) {
            o->count = count;
            int walked = 0;
            // The count is the quotient rounded up: 10 records with step 3 give 4, with step 5
            // give 2, and with step 11 still give 1, since record 0 is a candidate.
            for (int i = 0; i < count; i += step)
                ++walked;
            EXPECT_EQ(zrpCountVisible(&fr, o, step, 0), walked) << count << " step " << step;
        }
    }
    o->count = 10;

    Vertex v[4];
    float sizes[4];
    int32_t ids[4];
    uint8_t a[4];
    // Records 3 and 9 pass both step and threshold and are packed to the front of the arrays,
    // hence ids 53 and 59. Arrays passed as null are skipped.
    ASSERT_EQ(zrpExtractArrays(&fr, o, 3, 128, 4, v, nullptr, nullptr, nullptr, a, sizes, ids), 2);
    EXPECT_EQ(ids[0], 53);
    EXPECT_EQ(ids[1], 59);
    EXPECT_EQ(v[1].x, 9.0);
    EXPECT_EQ(v[1].w, 0.0);
    EXPECT_EQ(sizes[0], 0.75f);
    EXPECT_EQ(a[0], 200);
    // The capacity bounds the copy.
    EXPECT_EQ(
        zrpExtractArrays(&fr, o, 1, 0, 3, v, nullptr, nullptr, nullptr, nullptr, nullptr, ids), 3);

    // One vertex for each selected record, in selection order: the first goes to record 3, the
    // second to record 9. Record 6 is a candidate but fails the threshold, so it must keep its
    // position.
    Vertex moved[2] = {{-1, -2, -3, 0}, {-4, -5, -6, 0}};
    EXPECT_FALSE(zrpStorePositions(&fr, o, 3, 128, moved, 1));  // too few vertices
    // The refusal must come before the first store, so record 3 is still unmoved.
    EXPECT_EQ(o->records2[3].x, 3.0f);
    ASSERT_TRUE(zrpStorePositions(&fr, o, 3, 128, moved, 2));
    EXPECT_EQ(o->records2[3].x, -1.0f);
    EXPECT_EQ(o->records2[9].z, -6.0f);
    EXPECT_EQ(o->records2[9].id, 59);
    EXPECT_EQ(o->records2[6].x, 6.0f);
    zrpFrameFree(&fr);

    // Types 0 and 1 give size 1 and id 0.
    ZRPFrame f0;
    zrpFrameInit(&f0, "sel", 0, 1);
    ZRPObject* p = zrpFrameAddObject(&f0, 1, nullptr);
    p->count = 1;
    p->records0 = (ZRPRecord0*)std::calloc(1, sizeof(ZRPRecord0));
    // Preset to a nonzero value so that the 0 expected below has to be written by the call.
    ids[0] = 7;
    // With null for the vertices there is nothing to deduce the vertex type from, so it is named
    // here.
    ASSERT_EQ(zrpExtractArrays<Vertex>(&f0, p, 1, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       sizes, ids),
              1);
    EXPECT_EQ(sizes[0], 1.0f);
    EXPECT_EQ(ids[0], 0);
    zrpFrameFree(&f0);
}

TEST(FrameSwap, RecordsReverseTheListedFieldsOnly) {
    ZRPRecord3 r{};
    r.id = 0x01020304;
    r.state[0] = 9;
    r.x = 1.0f;
    r.age = 0x0102;
    r.seed = 0x0A0B0C0D;
    r.a = 7;
    // Fields of two and four bytes are reversed; state and the colour are single bytes and must
    // stay put.
    zrpSwapRecords3(&r, 1);
    EXPECT_EQ(r.id, 0x04030201);
    EXPECT_EQ(r.state[0], 9);
    EXPECT_EQ(r.age, 0x0201);
    EXPECT_EQ(r.seed, 0x0D0C0B0A);
    EXPECT_EQ(r.a, 7);
    // A second swap restores the record, so x can be checked as 1.0f after the round trip.
    zrpSwapRecords3(&r, 1);
    EXPECT_EQ(r.x, 1.0f);
}

}  // namespace
