/*
 * Tests a particle type: how it picks rows of its frame table by time base, how it takes over a
 * stored record, and how its links make dying or living parents emit children. Emission runs in a
 * strict order: parents are noted, countChildParticles adds the wanted children to the target
 * type's frame count, that many blank particles go to the front of the shared list, and
 * emitChildParticles fills them. A parent type draws from its own random stream, and the tests
 * replay that stream with ran0 to predict each child.
 */
#include "particles/zr_spark_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/zr_random.h"
#include "particles/tests/spark_test_util.h"
#include "zrhost/session.h"

namespace {

using sparktest::Bytes;
using sparktest::SparkStateTest;

// A row whose every field tells the frame it belongs to.
SparkTypeFrameRow frameMarked(int f) {
    // The extra 0.25 and 0.5 tell the three colour channels apart, which share one selector; the
    // other fields hold the bare frame number.
    SparkTypeFrameRow r;
    const float v = static_cast<float>(f);
    r.r = v;
    r.g = v + 0.25f;
    r.b = v + 0.5f;
    r.alpha = v;
    r.airFriction = v;
    r.collisionFriction = v;
    r.elasticity = v;
    r.electric = v;
    r.magnetic = v;
    r.mass = v;
    r.lifetime = v;
    r.size = v;
    r.speedMin = v;
    r.speedMax = v;
    return r;
}

std::vector<SparkTypeFrameRow> markedTable(int start, int end) {
    std::vector<SparkTypeFrameRow> rows;
    for (int f = start; f <= end; ++f) {
        rows.push_back(frameMarked(f));
    }
    return rows;
}

// The random stream begins at 1, not 0, and the type has no links, no named element and zero
// variations until a record or operator supplies them.
TEST(SparkType, ConstructedEmptyWithItsStream) {
    CSparkParticleType t;
    EXPECT_EQ(t.childState(), 1);
    EXPECT_FALSE(t.hasContinuousLinks());
    EXPECT_EQ(t.startFrame(), 1);
    EXPECT_EQ(t.groupIndex(), 0);
    EXPECT_EQ(t.namedElementId(), -1);
    for (int i = 0; i < kSparkVariationCount; ++i) {
        EXPECT_EQ(t.variation(i), 0.0f);
    }
    EXPECT_EQ(t.timeBases()[10], 0);
}

// Eleven selectors serve the fourteen fields of a row: r, g and b share the first, and LIFETIME
// has none. Selector 0 reads the birth frame, 1 the age plus one, 2 the current frame. Because the
// row value equals its frame, a field shows directly which row it came from.
TEST(SparkType, EachSelectorReadsItsOwnFrame) {
    CSparkParticleType t;
    t.setFrameTable(1, markedTable(1, 100));
    // Colour from the birth frame, alpha at age + 1, the rest a mix; LIFETIME always at birth.
    const uint8_t bases[11] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2};
    for (int i = 0; i < 11; ++i) {
        t.timeBases()[i] = bases[i];
    }
    // The arguments are the current frame and the particle's age, so birth is 50 - 10 = 40.
    t.evaluateTypeValues(50, 10);  // birth 40, age + 1 = 11, current 50
    const SparkTypeFrameRow& c = t.currentValues();
    EXPECT_EQ(c.r, 40.0f);
    EXPECT_EQ(c.g, 40.25f);
    EXPECT_EQ(c.b, 40.5f);
    EXPECT_EQ(c.alpha, 11.0f);
    EXPECT_EQ(c.airFriction, 50.0f);
    EXPECT_EQ(c.collisionFriction, 40.0f);
    EXPECT_EQ(c.elasticity, 11.0f);
    EXPECT_EQ(c.electric, 50.0f);
    EXPECT_EQ(c.magnetic, 40.0f);
    EXPECT_EQ(c.mass, 11.0f);
    EXPECT_EQ(c.size, 50.0f);
    EXPECT_EQ(c.speedMin, 40.0f);
    EXPECT_EQ(c.speedMax, 50.0f);
    EXPECT_EQ(c.lifetime, 40.0f);
}

TEST(SparkType, RowsOutsideTheTableAreTakenAtItsNearestEnd) {
    CSparkParticleType t;
    // The table starts at frame 10, so a frame number and a row index differ here and cannot be
    // confused.
    t.setFrameTable(10, markedTable(10, 20));
    for (int i = 0; i < 11; ++i) {
        t.timeBases()[i] = SPARK_TIME_BASE_AGE;
    }
    t.evaluateTypeValues(15, 2);  // age + 1 = 3 lies before the start frame
    EXPECT_EQ(t.currentValues().mass, 10.0f);
    t.evaluateTypeValues(20, 40);  // beyond the end
    EXPECT_EQ(t.currentValues().mass, 20.0f);
    EXPECT_EQ(t.currentValues().lifetime, 10.0f);  // birth frame -20, clamped
    // At the largest int, age plus one no longer fits the type; the result must still be the last
    // row.
    t.evaluateTypeValues(20, 2147483647);
    EXPECT_EQ(t.currentValues().mass, 20.0f);
    // frameRow takes a row index, and it too is clamped: -5 gives the first row, 99 the last.
    EXPECT_EQ(t.frameRow(-5).mass, 10.0f);
    EXPECT_EQ(t.frameRow(99).mass, 20.0f);
    // With an empty table there is no end to clamp to, and the values come out as 0.
    CSparkParticleType empty;
    empty.evaluateTypeValues(5, 1);
    EXPECT_EQ(empty.currentValues().mass, 0.0f);
}

TEST(SparkType, RecordMapsLifetimeAndMassAndTurnsConesIntoRadians) {
    SparkParticleRecord rec;
    for (int i = 0; i < 12; ++i) {
        // Each variation holds its own stored position, so the checks below show which slot each
        // one was read from. The record stores LIFETIME at 9 and MASS at 10, the reverse of what
        // their neighbours in a row would suggest.
        rec.variations[i] = static_cast<float>(i);
    }
    rec.timeBases[3] = 2;
    rec.links.push_back({1, 4, 2.0f, 50.0f, 3, 90.0f, 10.0f, 20.0f});
    CSparkParticleType t;
    t.applyParticleRecord(rec);
    EXPECT_EQ(t.variation(VAR_MAGNETIC), 8.0f);
    EXPECT_EQ(t.variation(VAR_MASS), 10.0f);     // stored after LIFETIME
    EXPECT_EQ(t.variation(VAR_LIFETIME), 9.0f);  // stored before MASS
    EXPECT_EQ(t.variation(VAR_SIZE), 11.0f);
    EXPECT_EQ(t.timeBases()[3], 2);
    ASSERT_EQ(t.emissionLinks().size(), 1u);
    const EmissionLink& l = t.emissionLinks()[0];
    EXPECT_FLOAT_EQ(l.coneAngle, 1.5707963f);
    EXPECT_EQ(l.rotationX, 10.0f);  // stays in the stored unit
    EXPECT_EQ(l.mode, LINK_CONTINUOUS);
    EXPECT_EQ(l.targetId, 4);
    // The record carries only the target's id. The pointer stays null until it is resolved
    // elsewhere, and a link without a target emits nothing.
    EXPECT_EQ(l.target, nullptr);
}

TEST(SparkType, RecordOnTheElementInEitherByteOrder) {
    zrhost::Session session;
    const SAA_Scene scene = session.scene();
    const SAA_Elem e = session.createNull("type");
    CSparkParticleType t;
    ASSERT_TRUE(t.initFromElement(&scene, e, 3));
    // Absent: false, settings unchanged, links emptied.
    t.variations()[VAR_SIZE] = 7.0f;
    // Two leftover links show that loading empties the list even when the element has no record,
    // although the variations are kept.
    t.emissionLinks().resize(2);
    EXPECT_FALSE(t.loadSparkTypeData());
    EXPECT_EQ(t.variation(VAR_SIZE), 7.0f);
    EXPECT_TRUE(t.emissionLinks().empty());
    for (bool big : {false, true}) {
        Bytes b(big);
        b.u8(2);
        b.u8(11);
        for (int i = 0; i < 11; ++i) {
            b.u8(i == 8 ? 2 : 0);
        }
        for (int i = 0; i < 12; ++i) {
            b.f32(i == 10 ? 0.5f : 0.0f);  // stored MASS
        }
        b.i32(1);
        b.i32(0);
        b.i32(9);
        b.f32(1.0f);
        b.f32(25.0f);
        b.i32(3);
        b.f32(180.0f);
        b.f32(0.0f);
        b.f32(0.0f);
        session.setUserData(e, ZR_KS_PARTICLE_DATA, b.data, big);  // written on a big-endian host
        // Set again in each round: the stored value is 0, so finding 0 afterwards proves that the
        // record was really read.
        t.variations()[VAR_SIZE] = 7.0f;
        ASSERT_TRUE(t.loadSparkTypeData()) << big;
        EXPECT_EQ(t.variation(VAR_MASS), 0.5f);
        EXPECT_EQ(t.variation(VAR_SIZE), 0.0f);
        EXPECT_EQ(t.timeBases()[8], 2);
        ASSERT_EQ(t.emissionLinks().size(), 1u);
        EXPECT_EQ(t.emissionLinks()[0].targetId, 9);
        EXPECT_EQ(t.emissionLinks()[0].count, 3);
        EXPECT_FLOAT_EQ(t.emissionLinks()[0].coneAngle, 3.1415926f);
    }
    // Too short for its variations: refused like an absent record.
    session.setUserData(e, ZR_KS_PARTICLE_DATA, std::vector<uint8_t>(40, 0));
    t.variations()[VAR_MASS] = 3.0f;
    EXPECT_FALSE(t.loadSparkTypeData());
    EXPECT_EQ(t.variation(VAR_MASS), 3.0f);
}

// ---- Child emission ----

class ChildEmissionTest : public SparkStateTest {
protected:
    CSparkParticleType parent;
    CSparkParticleType child;
    SparkParticleList particles;

    void SetUp() override {
        SparkStateTest::SetUp();
        // Enters the birth offset of each child, which is its velocity times this step times a
        // random share.
        sparkTimeStep = 0.04f;
        std::vector<SparkTypeFrameRow> rows(10);
        for (int i = 0; i < 10; ++i) {
            // Row i belongs to frame i + 1, so a child born in frame 3 gets row 2 and a lifetime
            // of 4.
            rows[static_cast<size_t>(i)].lifetime = 2.0f + i;
        }
        child.setFrameTable(1, rows);
        // The default link emits three children at the parent's death, each at half the parent's
        // speed plus 1.
        EmissionLink l;
        l.mode = LINK_AT_DEATH;
        l.count = 3;
        l.speed = 1.0f;
        l.speedPercent = 50.0f;
        l.target = &child;
        parent.emissionLinks().push_back(l);
    }
    // The colour and size are unusual values, so a child that inherits them can be told from a
    // blank.
    CSparkParticle parentAt(CVector3 pos, CVector3 vel, int id) {
        CSparkParticle p;
        p.position = pos;
        p.velocity = vel;
        p.setId(id);
        p.type = &parent;
        p.colour = ColorRGBA{10, 20, 30, 40};
        p.size = 0.75f;
        return p;
    }
    // The frame driver's part: the counted blanks at the front of the list; how many.
    size_t insertBlanks() {
        // Must run after countChildParticles, which sets the count read here. The new block starts
        // at position 0, and the type is told so because emission fills from there.
        const size_t n = static_cast<size_t>(child.frameCount());
        particles.insertBlanks(n);
        child.setFirstNewParticle(0);
        return n;
    }
};

// Two dead parents at three children each give six blanks in front of the older particle. Ids
// start at 100, and the call returns the next free one, 106. Afterwards both parent lists are
// empty and the child type has no blanks left to fill.
TEST_F(ChildEmissionTest, DeathLinkOfCountThreeFillsSixChildrenFromTwoParents) {
    CSparkParticle old;
    old.setId(99);
    particles.push_back(old);  // an older particle behind the new block
    parent.addDeadParent(parentAt({1, 2, 3}, {0, 4, 0}, 5));
    parent.addDeadParent(parentAt({-1, 0, 0}, {3, 0, 0}, 6));
    parent.addLivingParent(0);  // mode 0 emits nothing from living parents
    EXPECT_EQ(parent.countChildParticles(), 6);
    EXPECT_EQ(child.frameCount(), 6);
    const size_t inserted = insertBlanks();
    EXPECT_EQ(parent.emitChildParticles(particles, inserted, 100, 3), 106);
    EXPECT_TRUE(parent.deadParents().empty());
    EXPECT_TRUE(parent.livingParents().empty());
    EXPECT_EQ(child.newParticlesLeft(), 0);
    ASSERT_EQ(particles.size(), 7u);
    int32_t state = 1;
    int id = 100;
    auto it = particles.begin();
    const CVector3 dirs[2] = {{0, 1, 0}, {1, 0, 0}};
    const CVector3 starts[2] = {{1, 2, 3}, {-1, 0, 0}};
    // The parents move at 4 and 3, so with 50 percent plus 1 the children leave at 3 and 2.5.
    const float speeds[2] = {4.0f * 0.5f + 1.0f, 3.0f * 0.5f + 1.0f};
    for (int k = 0; k < 2; ++k) {
        for (int c = 0; c < 3; ++c, ++it) {
            const CSparkParticle& p = *it;
            // The first draw serves twice, for the child's seed and for the moment within the
            // frame at which it is born. The draws must be repeated in exactly this order, or
            // every later child would be predicted wrongly.
            const float u = ran0(state);
            const float w = ran0(state);
            (void)w;      // the lifetime variation is 0
            ran0(state);  // the cone's perpendicular takes three draws
            ran0(state);
            ran0(state);
            ran0(state);  // and its angle one
            EXPECT_EQ(p.particleId, id++);
            EXPECT_EQ(p.type, &child);
            EXPECT_EQ(p.seed, static_cast<int32_t>(u * 1e9f));
            EXPECT_EQ(p.lifetime, 4.0f);  // the child's LIFETIME row of frame 3
            EXPECT_EQ(p.age, 0.0f);
            // Cone 0, no rotation: along the parent's direction at the link's speed.
            EXPECT_NEAR(p.velocity.x, dirs[k].x * speeds[k], 1e-5f);
            EXPECT_NEAR(p.velocity.y, dirs[k].y * speeds[k], 1e-5f);
            EXPECT_NEAR(p.velocity.z, dirs[k].z * speeds[k], 1e-5f);
            // Moved back to where it was born within the frame.
            const CVector3 born = p.position + p.velocity * 0.04f * (1.0f - u);
            EXPECT_NEAR(born.x, starts[k].x, 1e-5f);
            EXPECT_NEAR(born.y, starts[k].y, 1e-5f);
            EXPECT_NEAR(born.z, starts[k].z, 1e-5f);
            EXPECT_EQ(p.colour.b, 30);
            EXPECT_EQ(p.size, 0.75f);
        }
    }
    // Six children at six draws make 36 steps; an equal state proves that no draw was added or
    // left out.
    EXPECT_EQ(parent.childState(), state);  // six draws per child
    EXPECT_EQ(it->particleId, 99);
}

// A velocity of zero has no direction, so the children take the y axis. The speed is 0 * 0.5 + 1 =
// 1.
TEST_F(ChildEmissionTest, ParentAtRestSendsItsChildrenUpAtTheLinkSpeed) {
    parent.emissionLinks()[0].count = 1;
    parent.addDeadParent(parentAt({0, 0, 0}, {0, 0, 0}, 1));
    parent.countChildParticles();
    parent.emitChildParticles(particles, insertBlanks(), 0, 1);
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_NEAR(particles.front().velocity.y, 1.0f, 1e-6f);
    EXPECT_NEAR(particles.front().velocity.length(), 1.0f, 1e-6f);
}

TEST_F(ChildEmissionTest, RotationTurnsTheChildrenOffTheParentsDirection) {
    EmissionLink& l = parent.emissionLinks()[0];
    l.count = 1;
    l.rotationX = 90.0f;
    parent.addDeadParent(parentAt({0, 0, 0}, {0, 2, 0}, 1));
    parent.countChildParticles();
    parent.emitChildParticles(particles, insertBlanks(), 0, 1);
    const CVector3 v = particles.front().velocity;
    // A quarter turn about x takes the y direction fully into z. Only the size is checked, 2 * 0.5
    // + 1 = 2, so the test does not fix which way the turn goes.
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(v.z), 2.0f, 1e-5f);
}

TEST_F(ChildEmissionTest, ContinuousLinkEmitsFromLivingParentsRelativeToTheirMotion) {
    EmissionLink& l = parent.emissionLinks()[0];
    // With mode continuous only the living parent counts: two children from it, none from the dead
    // one.
    l.mode = LINK_CONTINUOUS;
    l.count = 2;
    l.speedPercent = 100.0f;
    l.speed = 0.0f;
    parent.setContinuousLinks(true);
    // The living parent in the list, at position 1 once the ageing pass is done; another
    // particle in front of it, which must not be taken for it.
    particles.push_back(parentAt({0, 0, 0}, {0, 9, 0}, 3));
    particles.push_back(parentAt({0, 0, 0}, {0, 0, 5}, 1));
    // Living parents are noted by list position, not by pointer. The two blanks put in front later
    // move this one from 1 to 3, and emission has to allow for that through the number inserted.
    // Ignoring it would read a blank, and counting wrongly by one would pick the neighbour moving
    // along y.
    parent.addLivingParent(1);
    parent.addDeadParent(parentAt({0, 0, 0}, {0, 0, 5}, 2));  // mode 1 ignores the dead
    EXPECT_EQ(parent.countChildParticles(), 2);
    const size_t inserted = insertBlanks();
    EXPECT_EQ(parent.emitChildParticles(particles, inserted, 7, 1), 9);
    ASSERT_EQ(particles.size(), 4u);
    EXPECT_EQ(particles[3].particleId, 1);
    for (size_t i = 0; i < 2; ++i) {
        const CSparkParticle& p = particles[i];
        EXPECT_EQ(p.particleId, 7 + static_cast<int>(i));
        // 5 * 100 percent + 0: the child moves exactly as the parent does.
        EXPECT_NEAR(p.velocity.z, 5.0f, 1e-5f);
        // Same velocity as the parent: born where the parent is now.
        EXPECT_NEAR(p.position.z, 0.0f, 1e-6f);
    }
}

TEST_F(ChildEmissionTest, ChildrenNeverPassTheCountedBlock) {
    CSparkParticle old;
    old.setId(99);
    particles.push_back(old);
    parent.addDeadParent(parentAt({0, 0, 0}, {1, 0, 0}, 1));
    parent.countChildParticles();
    // The link asks for three, but only two blanks will be inserted. Emission must stop at the end
    // of the block, otherwise the third child would overwrite the older particle behind it.
    child.frameCount() = 2;  // fewer blanks than the link asks for
    EXPECT_EQ(parent.emitChildParticles(particles, insertBlanks(), 0, 1), 2);
    EXPECT_EQ(particles.back().particleId, 99);
    EXPECT_EQ(particles.back().type, nullptr);
}

// Three ways for a link to be void: no target, a count of 0, and a mode that is neither at death
// nor continuous. The child's frame count stays 0, and the next id comes back unchanged as 4.
TEST_F(ChildEmissionTest, LinksWithoutTargetOrChildrenCountNothing) {
    EmissionLink none = parent.emissionLinks()[0];
    none.target = nullptr;
    EmissionLink zero = parent.emissionLinks()[0];
    zero.count = 0;
    EmissionLink odd = parent.emissionLinks()[0];
    odd.mode = 7;
    parent.emissionLinks() = {none, zero, odd};
    parent.addDeadParent(parentAt({0, 0, 0}, {1, 0, 0}, 1));
    EXPECT_EQ(parent.countChildParticles(), 0);
    EXPECT_EQ(child.frameCount(), 0);
    EXPECT_EQ(parent.emitChildParticles(particles, 0, 4, 1), 4);
}

TEST_F(ChildEmissionTest, SameParentsFromTheSameStreamGiveTheSameChildren) {
    // Puts back what a run changes: the particle list, the child's frame state and the parent's
    // stream. The parent lists need no reset, because emission empties them. A cone and a rotation
    // are set so that the random draws really affect the directions.
    auto run = [&]() {
        particles.clear();
        child.clearFrameState();
        parent.childState() = 1;
        parent.emissionLinks()[0].coneAngle = 0.7f;
        parent.emissionLinks()[0].rotationY = 30.0f;
        parent.addDeadParent(parentAt({1, 1, 1}, {0.3f, 2, -1}, 1));
        parent.countChildParticles();
        parent.emitChildParticles(particles, insertBlanks(), 0, 2);
        std::vector<float> out;
        for (const CSparkParticle& p : particles) {
            out.insert(out.end(), {p.position.x, p.position.y, p.position.z, p.velocity.x,
                                   p.velocity.y, p.velocity.z, p.lifetime});
            out.push_back(static_cast<float>(p.seed));
        }
        return out;
    };
    const std::vector<float> first = run();
    // Three children at eight numbers each: position, velocity, lifetime and seed.
    EXPECT_EQ(first.size(), 24u);
    EXPECT_EQ(run(), first);
}

}  // namespace
