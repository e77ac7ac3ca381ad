/*
 * Checks a single spark particle: values derived from its seed, colour conversion, ageing and
 * movement against obstacles. Per-particle values are not stored but drawn again from the seed
 * plus a fixed offset, so the tests rebuild each expected value from an independent replay of the
 * stream. Ageing and movement also read the globals sparkTimeStep, sparkSubstepDuration and
 * sparkCollisionIterations, which the tests set before calling. Collisions are tried first on a
 * scripted obstacle that counts its calls, then on a real plane in a session, with gravity added
 * once a frame and movement done per sub-step.
 */
#include "particles/zr_spark_particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/zr_random.h"
#include "obstacles/zr_obstacle.h"
#include "particles/tests/spark_test_util.h"
#include "particles/zr_spark_type.h"
#include "zrhost/session.h"

namespace {

using sparktest::SparkStateTest;

// The r of the n-th draw (1-based) of a stream started at seed + offset, with the
// offset's wrap-around done by hand in 64 bits.
float drawAt(int32_t seed, long long offset, int n) {
    // Signed 32-bit overflow is undefined in C++, so the sum is made in 64 bits, cut to 32 and
    // mapped back to the signed range. Seed 999999999 with offset 1310262616 gives 2310262615,
    // which is above 2147483647 and becomes -1984704681.
    long long sum = (static_cast<long long>(seed) + offset) & 0xffffffffLL;
    int32_t state = static_cast<int32_t>(sum >= 0x80000000LL ? sum - 0x100000000LL : sum);
    float r = 0.0f;
    for (int i = 0; i < n; ++i) {
        r = ran0(state);
    }
    return r;
}

class SparkParticleTest : public SparkStateTest {
protected:
    CSparkParticleType type;
    CSparkParticle p;

    void SetUp() override {
        SparkStateTest::SetUp();
        // The particle reads its values through this pointer, so what a test changes in type shows
        // at the next call without touching p.
        p.type = &type;
        p.seed = 123456789;
    }
};

// ---- Per-particle values ----

TEST_F(SparkParticleTest, PropertiesDrawFromTheSeedPlusTheirOwnOffset) {
    // The base values of mass, magnetic and elasticity exceed their variations by far more than
    // 1e-8, so the floor on these three does not disturb the comparison below.
    SparkTypeFrameRow& v = type.currentValues();
    v.mass = 2.0f;
    v.airFriction = -0.5f;
    v.electric = 3.0f;
    v.magnetic = 4.0f;
    v.collisionFriction = 0.25f;
    v.elasticity = 0.75f;
    float* var = type.variations();
    var[VAR_MASS] = 0.5f;
    var[VAR_AIR_FRICTION] = 0.125f;
    var[VAR_ELECTRIC] = 1.0f;
    var[VAR_MAGNETIC] = 2.0f;
    var[VAR_COLLISION_FRICTION] = 0.0625f;
    var[VAR_ELASTICITY] = 0.25f;
    struct Row {
        const char* name;
        float (*fn)(const CSparkParticle&);
        float value;
        float variation;
        long long offset;
    } rows[] = {
        {"mass", sparkMass, 2.0f, 0.5f, 982696962},
        {"air friction", sparkAirFriction, -0.5f, 0.125f, 163782827},
        {"electric", sparkElectric, 3.0f, 1.0f, 655131308},
        {"magnetic", sparkMagnetic, 4.0f, 2.0f, 818914135},
        {"collision friction", sparkCollisionFriction, 0.25f, 0.0625f, 327565654},
        {"elasticity", sparkElasticity, 0.75f, 0.25f, 491348481},
    };
    // The last seed wraps past the int32 range with every offset.
    for (int32_t seed : {0, 123456789, 1000000000, -5}) {
        p.seed = seed;
        for (const Row& r : rows) {
            // A draw u becomes a factor 2u - 1 on the variation. For mass, u = 0.75 gives 2 + 0.5
            // x 0.5 = 2.25.
            const float want = r.value + (2.0f * drawAt(seed, r.offset, 1) - 1.0f) * r.variation;
            EXPECT_EQ(r.fn(p), want) << r.name << " seed " << seed;
            // Reading a value must not advance the seed, or a particle's mass would change from
            // one call to the next.
            EXPECT_EQ(r.fn(p), r.fn(p)) << r.name;
        }
    }
}

TEST_F(SparkParticleTest, FlooredPropertiesNeverGoBelowTheFloorAndZeroVariationIsExact) {
    SparkTypeFrameRow& v = type.currentValues();
    v.mass = -1.0f;
    v.magnetic = 0.0f;
    // Positive, yet below 1e-8: the floor is a minimum, not merely a guard against negative
    // values.
    v.elasticity = 1e-9f;
    v.electric = -7.0f;
    v.airFriction = -3.0f;
    v.collisionFriction = -2.0f;
    EXPECT_EQ(sparkMass(p), 1e-8f);
    EXPECT_EQ(sparkMagnetic(p), 1e-8f);
    EXPECT_EQ(sparkElasticity(p), 1e-8f);
    // These three have no floor, so negative values pass through unchanged.
    EXPECT_EQ(sparkElectric(p), -7.0f);
    EXPECT_EQ(sparkAirFriction(p), -3.0f);
    EXPECT_EQ(sparkCollisionFriction(p), -2.0f);
    v.speedMin = 2.0f;
    v.speedMax = 5.0f;
    type.variations()[VAR_MASS] = 10.0f;  // no variation index reaches the speed limits
    EXPECT_EQ(sparkSpeedMin(p), 2.0f);
    EXPECT_EQ(sparkSpeedMax(p), 5.0f);
}

// ---- Colour ----

TEST(SparkColour, HlsOfKnownColoursAndBack) {
    // Hue is a fraction of a full turn. For (0.25, 0.5, 0.75) the extremes 0.75 and 0.25 give
    // lightness 0.5 and saturation 0.5, and blue as the largest gives hue (4 + (0.25 - 0.5) / 0.5)
    // / 6 = 7/12. In the last row the hue comes out at -1/12 and wraps to 11/12. Greys have no hue
    // and are expected to report 0.
    struct Row {
        float r, g, b, h, l, s;
    } rows[] = {
        {1, 0, 0, 0, 0.5f, 1},
        {0, 1, 0, 1.0f / 3, 0.5f, 1},
        {0, 0, 1, 2.0f / 3, 0.5f, 1},
        {1, 0.5f, 0, 1.0f / 12, 0.5f, 1},
        {0.5f, 0.5f, 0.5f, 0, 0.5f, 0},
        {1, 1, 1, 0, 1, 0},
        {0.25f, 0.5f, 0.75f, 7.0f / 12, 0.5f, 0.5f},
        {0.8f, 0.6f, 0.7f, 11.0f / 12, 0.7f, 1.0f / 3},
    };
    for (const Row& c : rows) {
        float h, l, s, r, g, b;
        sparkRgbToHls(c.r, c.g, c.b, h, l, s);
        EXPECT_NEAR(h, c.h, 1e-6f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(l, c.l, 1e-6f);
        EXPECT_NEAR(s, c.s, 1e-6f);
        sparkHlsToRgb(h, l, s, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-6f);
        EXPECT_NEAR(g, c.g, 1e-6f);
        EXPECT_NEAR(b, c.b, 1e-6f);
    }
}

TEST(SparkColour, ChannelBytesTruncateAndClamp) {
    EXPECT_EQ(sparkColourByte(1.0f), 255);
    EXPECT_EQ(sparkColourByte(1.5f), 255);
    // 0.5 x 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(sparkColourByte(0.5f), 127);
    EXPECT_EQ(sparkColourByte(0.0f), 0);
    EXPECT_EQ(sparkColourByte(-0.1f), 0);
    // Converting NaN to an integer is undefined in C++, so it needs a defined result of its own.
    EXPECT_EQ(sparkColourByte(std::nanf("")), 0);
    // Hue channel wraps once and follows the four pieces.
    EXPECT_FLOAT_EQ(sparkHueChannel(0.0f, 1.0f, 390.0f), 0.5f);
    // Hue is in degrees here: 390 and -330 both wrap to 30, halfway up the rise over 0 to 60. 120
    // lies on the plateau, 210 is halfway down the fall from 180 to 240, and 300 is on the low
    // piece, which returns the first argument.
    EXPECT_FLOAT_EQ(sparkHueChannel(0.0f, 1.0f, -330.0f), 0.5f);
    EXPECT_FLOAT_EQ(sparkHueChannel(0.0f, 1.0f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ(sparkHueChannel(0.0f, 1.0f, 210.0f), 0.5f);
    EXPECT_FLOAT_EQ(sparkHueChannel(0.25f, 1.0f, 300.0f), 0.25f);
}

TEST_F(SparkParticleTest, ColourAndSizeWithoutVariationAreTheTypesValues) {
    SparkTypeFrameRow& v = type.currentValues();
    v.r = 1.0f;
    v.g = 0.5f;
    v.b = 0.0f;
    v.alpha = 1.0f;
    v.size = 0.1f;
    // Bytes truncate, so even a tiny loss on a channel of 1.0 would show as 254 instead of 255.
    updateParticleColourAndSize(p);
    EXPECT_EQ(p.colour.r, 255);
    EXPECT_EQ(p.colour.g, 127);
    EXPECT_EQ(p.colour.b, 0);
    EXPECT_EQ(p.colour.a, 255);
    EXPECT_EQ(p.size, 0.1f);
}

TEST_F(SparkParticleTest, ColourAndSizeJitterTakeFiveDrawsInOrder) {
    SparkTypeFrameRow& v = type.currentValues();
    v.r = 1.0f;
    v.g = 0.5f;
    v.b = 0.0f;  // hue 1/12, lightness 0.5, saturation 1
    v.alpha = 0.5f;
    v.size = 0.1f;
    float* var = type.variations();
    var[VAR_HUE] = 0.25f;
    var[VAR_LIGHTNESS] = 0.125f;
    var[VAR_SATURATION] = 0.5f;
    var[VAR_ALPHA] = 0.5f;
    var[VAR_SIZE] = 1.0f;
    for (int32_t seed : {1, 555555555, 999999999}) {
        p.seed = seed;
        updateParticleColourAndSize(p);
        float d[5];
        for (int i = 0; i < 5; ++i) {
            // drawAt starts afresh on each call, so asking for draw i + 1 walks through one
            // stream: hue, lightness, saturation, alpha, size.
            d[i] = 2.0f * drawAt(seed, 1310262616, i + 1) - 1.0f;
        }
        float r, g, b;
        sparkHlsToRgb(1.0f / 12 + d[0] * 0.25f, 0.5f + d[1] * 0.125f, 1.0f + d[2] * 0.5f, r, g, b);
        // One step of tolerance, because truncation can turn a tiny rounding difference in the
        // colour conversion into a neighbouring byte. Alpha skips that conversion and is compared
        // exactly.
        EXPECT_NEAR(p.colour.r, sparkColourByte(r), 1) << seed;
        EXPECT_NEAR(p.colour.g, sparkColourByte(g), 1) << seed;
        EXPECT_NEAR(p.colour.b, sparkColourByte(b), 1) << seed;
        EXPECT_EQ(p.colour.a, sparkColourByte(0.5f + d[3] * 0.5f)) << seed;
        // The variation is ten times the base size, so the sum can be negative: a factor of -0.5
        // gives -0.4, which must end as 0.
        const float size = 0.1f + d[4] * 1.0f;
        EXPECT_EQ(p.size, size < 0.0f ? 0.0f : size) << seed;
        EXPECT_GE(p.size, 0.0f);
    }
}

// ---- Age ----

TEST_F(SparkParticleTest, AgeingKeepsAParticleAtItsLifetimeAndRecordsParents) {
    sparkTimeStep = 0.25f;
    p.lifetime = 0.5f;
    p.age = 0.25f;
    // The age goes from 0.25 to 0.5, exactly the lifetime, and the particle survives; it dies once
    // the age exceeds the lifetime. Quarters are exact in binary, so the equality is reliable.
    EXPECT_TRUE(ageParticle(p, 0));
    EXPECT_EQ(p.age, 0.5f);
    EXPECT_EQ(ageInFrames(p), 2);
    EXPECT_TRUE(type.livingParents().empty());  // no continuous links
    type.setContinuousLinks(true);
    p.lifetime = 1.0f;
    EXPECT_TRUE(ageParticle(p, 4));
    ASSERT_EQ(type.livingParents().size(), 1u);
    EXPECT_EQ(type.livingParents()[0], 4u);
    p.lifetime = 0.7f;
    p.setId(17);
    // The age reaches 1.0, past 0.7. A living parent is recorded as its list index, whereas a dead
    // one is recorded with its own id and age, the age being the one after this step.
    EXPECT_FALSE(ageParticle(p, 5));
    ASSERT_EQ(type.deadParents().size(), 1u);
    EXPECT_EQ(type.deadParents()[0].particleId, 17);
    EXPECT_EQ(type.deadParents()[0].age, 1.0f);
    EXPECT_EQ(type.livingParents().size(), 1u);
    p.age = 0.74f;
    // 0.74 / 0.25 is 2.96, and the fraction is dropped.
    EXPECT_EQ(ageInFrames(p), 2);
    sparkTimeStep = 0.0f;
    // A zero time step must yield 0 frames instead of a division by zero.
    EXPECT_EQ(ageInFrames(p), 0);
}

TEST(SparkParticle, BlankParticleIsDefinedAndCopiesEveryField) {
    CSparkParticle blank;
    EXPECT_EQ(blank.age, 0.0f);
    EXPECT_EQ(blank.type, nullptr);
    EXPECT_EQ(blank.seed, 0);
    EXPECT_EQ(blank.moveVelocity.x, 0.0f);
    // A blank without type moves, ages and colours without touching any type.
    updateParticleColourAndSize(blank);
    // Without a type the mass falls back to the floor value.
    EXPECT_EQ(sparkMass(blank), 1e-8f);
    EXPECT_FALSE(ageParticle(blank, 0));  // lifetime 0
    CSparkParticle q;
    q.seed = 5;
    q.age = 1.5f;
    q.lifetime = 3.0f;
    q.moveVelocity.set(1, 2, 3);
    q.size = 0.5f;
    q.setId(9);
    // Each field checked below differs from its blank value, so one left out of the copy would
    // show.
    const CSparkParticle c(q);
    EXPECT_EQ(c.seed, 5);
    EXPECT_EQ(c.age, 1.5f);
    EXPECT_EQ(c.lifetime, 3.0f);
    EXPECT_EQ(c.moveVelocity.z, 3.0f);
    EXPECT_EQ(c.size, 0.5f);
    EXPECT_EQ(c.particleId, 9);
}

// ---- Collision sub-step ----

// An obstacle that answers detect from a script: a floor y = 0 crossed from above, or a
// contact every time.
class FakeObstacle : public CObstacle {
public:
    enum class Mode { Floor, Always, Never };
    FakeObstacle(Mode m, float fr, float bo)
        : CObstacle(nullptr, nullptr, fr, bo, 0.0f, false, false, 0.0f, 1.0f / 30, false),
          mode(m) {}

    int evaluateFrame(float) override { return 0; }
    bool collide(int, const CVector3&, CVector3&, float, float) override { return false; }
    bool detect(int flags, const CVector3& position, const CVector3& second, float radius,
                int sample, ObstacleContacts& contacts) override {
        ++calls;
        lastFlags = flags;
        lastRadius = radius;
        lastSample = sample;
        lastSecond = second;
        contacts.clear();
        ObstacleContact c;
        // The second vector serves as a velocity here. From y = 0.1 at -2 over 0.1 s the end is
        // -0.1, a crossing. Once the velocity has been turned upwards the same test fails, which
        // lets a repeated scan pass the floor.
        const float endY = position.y + second.y * sampleDuration;
        const bool hit =
            mode == Mode::Always || (mode == Mode::Floor && position.y >= 0.0f && endY < 0.0f);
        if (hit) {
            c.facingNormal.set(0.0f, 1.0f, 0.0f);
            c.normal = c.facingNormal;
            c.friction = friction;
            c.bounce = bounce;
            c.kind = CONTACT_CROSSING;
            c.moving = surfaceVelocity.y != 0.0f ? 1 : 0;
            c.surfaceVelocity = surfaceVelocity;
        }
        // A contact is pushed even on a miss, with its default contents, so the caller has to go
        // by the return value and not by the size of the list.
        contacts.push_back(c);
        return hit;
    }
    bool proximity(float, ObstacleContacts&) override { return false; }
    bool surfaceToWorld(CVector3&, const CVector3&, int, int) override { return false; }
    bool worldToSurface(CVector3&, const CVector3&, int, int) override { return false; }
    int typeId() const override { return 0; }
    const CBoxShape* currentShape() const override { return nullptr; }

    Mode mode;
    int calls = 0;
    // The recorded arguments start at -1, a value no test expects, so a detect that was not called
    // cannot pass for a correct one.
    int lastFlags = -1;
    float lastRadius = -1.0f;
    int lastSample = -1;
    CVector3 lastSecond{0, 0, 0};
};

class SparkCollisionTest : public SparkParticleTest {
protected:
    std::vector<std::unique_ptr<CObstacle>> obstacles;
    // The vector owns the obstacle; the returned pointer is for reading counters and dangles once
    // obstacles is cleared.
    FakeObstacle* add(FakeObstacle::Mode m, float friction, float bounce) {
        auto o = std::make_unique<FakeObstacle>(m, friction, bounce);
        // Matches sparkSubstepDuration in SetUp, so the obstacle predicts the same end point the
        // particle will move to.
        o->sampleDuration = 0.1f;
        FakeObstacle* raw = o.get();
        obstacles.push_back(std::move(o));
        return raw;
    }
    void SetUp() override {
        SparkParticleTest::SetUp();
        sparkSubstepDuration = 0.1f;
        type.currentValues().collisionFriction = 1.0f;
        type.currentValues().elasticity = 1.0f;
        // A non-zero age is needed, since a particle of age 0 skips the obstacles.
        p.age = 0.5f;
        p.position.set(0.0f, 0.1f, 0.0f);
        // Movement uses moveVelocity, while velocity is overwritten on a contact. The sevens
        // therefore reveal whether a response took place.
        p.velocity.set(7.0f, 7.0f, 7.0f);
        p.moveVelocity.set(1.0f, -2.0f, 0.0f);
    }
};

TEST_F(SparkCollisionTest, ParticleOfItsEmissionFrameIsNotTested) {
    FakeObstacle* floor = add(FakeObstacle::Mode::Floor, 0.5f, 0.5f);
    p.age = 0.0f;
    p.moveWithCollisions(obstacles);
    EXPECT_EQ(floor->calls, 0);
    // The particle passes straight through the floor, ending at y = -0.1.
    EXPECT_FLOAT_EQ(p.position.y, 0.1f - 0.2f);
    EXPECT_FLOAT_EQ(p.position.x, 0.1f);
    EXPECT_EQ(p.velocity.y, 7.0f);
}

TEST_F(SparkCollisionTest, ResponseSplitsAlongTheFacingNormal) {
    struct Row {
        const char* name;
        float friction, bounce, typeFriction, typeElasticity, surfaceY;
        CVector3 want;
    } rows[] = {
        // vt (1, 0, 0) x (1 - cf x f), vn (0, -2, 0) x -(e x b)
        {"half friction, half bounce", 0.5f, 0.5f, 1.0f, 1.0f, 0.0f, {0.5f, 1.0f, 0.0f}},
        {"mirror", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {1.0f, 2.0f, 0.0f}},
        {"type scales both", 1.0f, 1.0f, 0.25f, 0.5f, 0.0f, {0.75f, 1.0f, 0.0f}},
        {"full stop", 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, {0.0f, 0.0f, 0.0f}},
        // relative (1, -3, 0): vt 0.5, vn 1.5, plus the surface's (0, 1, 0)
        {"rising floor", 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, {0.5f, 2.5f, 0.0f}},
    };
    for (const Row& r : rows) {
        obstacles.clear();
        FakeObstacle* floor = add(FakeObstacle::Mode::Floor, r.friction, r.bounce);
        floor->surfaceVelocity.set(0.0f, r.surfaceY, 0.0f);
        // The type's factors multiply those of the obstacle. In the third row friction 0.25 x 1
        // leaves 0.75 of the tangential speed, and bounce 0.5 x 1 turns -2 into 1.
        type.currentValues().collisionFriction = r.typeFriction;
        type.currentValues().elasticity = r.typeElasticity;
        p.position.set(0.0f, 0.1f, 0.0f);
        p.moveVelocity.set(1.0f, -2.0f, 0.0f);
        p.velocity.set(7.0f, 7.0f, 7.0f);
        p.moveWithCollisions(obstacles);
        EXPECT_FLOAT_EQ(p.moveVelocity.x, r.want.x) << r.name;
        EXPECT_FLOAT_EQ(p.moveVelocity.y, r.want.y) << r.name;
        EXPECT_FLOAT_EQ(p.velocity.x, r.want.x) << r.name;
        EXPECT_FLOAT_EQ(p.velocity.y, r.want.y) << r.name;
        // The whole sub-step is moved with the answered velocity from the old position, not from
        // the point of contact: the first row ends at 0.1 + 1 x 0.1 = 0.2.
        EXPECT_FLOAT_EQ(p.position.y, 0.1f + r.want.y * 0.1f) << r.name;
        EXPECT_EQ(floor->lastFlags, 0x0F);
        EXPECT_EQ(floor->lastRadius, 0.0f);
        EXPECT_EQ(floor->lastSample, 0);
    }
}

TEST_F(SparkCollisionTest, WithoutContactTheVelocityIsKept) {
    add(FakeObstacle::Mode::Never, 0.5f, 0.5f);
    p.moveWithCollisions(obstacles);
    EXPECT_EQ(p.velocity.x, 7.0f);
    EXPECT_FLOAT_EQ(p.position.y, 0.1f - 0.2f);
    EXPECT_FLOAT_EQ(p.position.x, 0.1f);
}

TEST_F(SparkCollisionTest, ScanRestartsUntilTheIterationCountThenGoesOn) {
    // An answered contact restarts the scan at the first obstacle until the count is used up;
    // after that the scan moves on without restarting. With 3, the first obstacle answers three
    // times and the second once. A count of 0 still tests each obstacle once.
    struct Row {
        int iterations;
        int firstCalls, secondCalls;
    } rows[] = {{5, 5, 1}, {3, 3, 1}, {1, 1, 1}, {0, 1, 1}};
    for (const Row& r : rows) {
        obstacles.clear();
        sparkCollisionIterations = r.iterations;
        FakeObstacle* a = add(FakeObstacle::Mode::Always, 0.0f, 1.0f);
        FakeObstacle* b = add(FakeObstacle::Mode::Always, 0.0f, 1.0f);
        p.moveVelocity.set(1.0f, -2.0f, 0.0f);
        p.moveWithCollisions(obstacles);
        EXPECT_EQ(a->calls, r.firstCalls) << r.iterations;
        EXPECT_EQ(b->calls, r.secondCalls) << r.iterations;
        // Every answer mirrors the normal part once more.
        const int answers = r.firstCalls + r.secondCalls;
        EXPECT_FLOAT_EQ(p.moveVelocity.y, answers % 2 ? 2.0f : -2.0f) << r.iterations;
    }
    // A floor answered once is tested again from the start and passes.
    obstacles.clear();
    sparkCollisionIterations = 5;
    FakeObstacle* floor = add(FakeObstacle::Mode::Floor, 0.0f, 1.0f);
    FakeObstacle* never = add(FakeObstacle::Mode::Never, 0.0f, 1.0f);
    p.position.set(0.0f, 0.1f, 0.0f);
    p.moveVelocity.set(1.0f, -2.0f, 0.0f);
    p.moveWithCollisions(obstacles);
    // The first test sees 0.1 - 0.2 < 0 and mirrors the velocity to +2. The second sees 0.1 + 0.2
    // and passes, so the other obstacle is reached once.
    EXPECT_EQ(floor->calls, 2);
    EXPECT_EQ(never->calls, 1);
}

}  // namespace

namespace {

// A plane obstacle of the scene: the particle falls on it frame after frame, sub-step by
// sub-step as the frame driver moves it, and never ends up below it.
TEST(SparkCollisionScene, FallingParticleBouncesOffAPlaneAndStaysAbove) {
    for (int substeps : {1, 4}) {
        zrhost::Session session;
        const SAA_Scene scene = session.scene();
        session.setFrameRate(30.0f);
        resetSparkState();
        // Set after the reset, so that the reset cannot undo these values.
        sparkTimeStep = 1.0f / 30.0f;
        sparkSubstepDuration = sparkTimeStep / static_cast<float>(substeps);
        const SAA_Elem floor = session.createPlane("floor", 40.0f, 40.0f);
        sparktest::Bytes rec(false);  // ZR_OBSTACLE_DATA version 1: a plane, bounce 0.5
        rec.u8(1);
        rec.f32(0.0f);
        rec.f32(0.5f);
        rec.u8(0);
        rec.u8(0);
        session.setUserData(floor, "ZR_OBSTACLE_DATA", rec.data);
        std::vector<std::unique_ptr<CObstacle>> obstacles;
        obstacles.push_back(
            makeObstacle(&scene, &floor, OneSidedRule::FromRecord, 0.0f, sparkSubstepDuration));
        ASSERT_TRUE(obstacles[0]);
        obstacles[0]->prepare(1);

        CSparkParticleType type;
        type.currentValues().collisionFriction = 1.0f;
        type.currentValues().elasticity = 1.0f;
        CSparkParticle p;
        p.type = &type;
        // Any non-zero age will do; at 0 the plane would not be tested.
        p.age = 1.0f;
        p.position.set(0.5f, 1.0f, 0.0f);
        p.velocity.set(0.0f, 0.0f, 0.0f);
        float lowest = 1e9f;
        float before = 0.0f, after = 0.0f;
        for (int frame = 2; frame < 60; ++frame) {
            p.velocity.y += -9.81f * sparkTimeStep;
            // Gravity acts on velocity once a frame, and the sub-steps move with this copy. A
            // bounce writes both, so the next frame continues from the bounced velocity.
            p.moveVelocity = p.velocity;
            float t = static_cast<float>(frame - 1) * sparkTimeStep;
            for (int k = 0; k < substeps; ++k) {
                const float vy = p.moveVelocity.y;
                // The plane is evaluated for the time at which the sub-step starts, before the
                // particle is tested against it.
                obstacles[0]->evaluateFrame(t);
                p.moveWithCollisions(obstacles);
                // Records the first bounce alone, since before is no longer 0 afterwards. A fall
                // from height 1 takes about 0.45 s, well within the 58 frames of 1/30 s.
                if (before == 0.0f && vy < 0.0f && p.moveVelocity.y > 0.0f) {
                    before = vy;
                    after = p.moveVelocity.y;
                }
                lowest = std::fmin(lowest, p.position.y);
                t += sparkSubstepDuration;
            }
        }
        EXPECT_GE(lowest, -1e-4f) << substeps;
        // Guards the next check, which would also hold with both values still 0 if no bounce had
        // occurred.
        ASSERT_LT(before, 0.0f) << substeps;
        // The plane's bounce 0.5 times the type's elasticity 1 leaves half the impact speed, for
        // one sub-step as well as for four.
        EXPECT_NEAR(after, -0.5f * before, 1e-4f) << substeps;
        EXPECT_EQ(p.velocity.x, 0.0f);
    }
    // The step settings are globals and would otherwise carry over into tests that run later.
    resetSparkState();
}

}  // namespace
