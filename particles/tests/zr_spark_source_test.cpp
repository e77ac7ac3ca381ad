/*
 * Tests how a particle source turns its per-frame rate into whole particle counts, and how it
 * reads its record from a scene element. The fixture gives a source an emitter, an emitted type
 * and a hand-made frame table, then asks for the count of one frame after another. Each call uses
 * up one random draw and leaves a fractional carry for the next, so the order of the calls matters
 * and prepareSourceRun has to come between runs that should start alike. The global sparkTimeStep
 * scales every rate to a count per frame.
 */
#include "particles/zr_spark_source.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "framework/zr_random.h"
#include "particles/tests/spark_test_util.h"
#include "particles/zr_spark_type.h"
#include "particles/zr_sparks_limits.h"
#include "zrhost/session.h"

namespace {

using sparktest::Bytes;

// The type is declared before the source that is given its address, so it is destroyed after the
// source.
class SparkSourceTest : public sparktest::SparkStateTest {
protected:
    CSparkParticleType type;
    CSparkSource source;

    void SetUp() override {
        SparkStateTest::SetUp();
        // Set after the base SetUp so that this value is the one the tests see. At 1/30 second a
        // rate of 30 means one particle per frame.
        sparkTimeStep = 1.0f / 30.0f;
        SparkSourceRecord rec;
        rec.emitter.w[SAA_ELEM_ID_WORD] = 12;  // any element: the count needs one
        source.applySourceRecord(rec);
        setEmittedType(source, &type);
    }
    // Replaces the table with one row per rate, the first belonging to frame 1. The source's carry
    // and random stream are not reset here.
    void rates(std::vector<float> perFrame) {
        std::vector<SparkSourceFrameRow> rows;
        for (float r : perFrame) {
            SparkSourceFrameRow row;
            row.rate = r;
            rows.push_back(row);
        }
        source.setFrameTable(1, rows);
    }
    // Asks in rising frame order from 1, because each count depends on the carry left by the one
    // before.
    std::vector<int> counts(int frames, float percentage) {
        std::vector<int> out;
        for (int f = 1; f <= frames; ++f) {
            out.push_back(source.computeEmissionCount(f, percentage));
        }
        return out;
    }
};

// The count is the sum of rate and carry rounded to the nearest whole number, and the difference
// is carried on. At 10 per second: 0.333 gives 0, 0.667 gives 1 and leaves -0.333, then 0 gives 0,
// hence the pattern 0, 1, 0. At 15 the first 0.5 rounds up to 1, so the pattern starts with 1.
TEST_F(SparkSourceTest, CountsCarryTheFractionToTheNextFrame) {
    struct Row {
        const char* name;
        float rate;
        float percentage;
        std::vector<int> want;
    } rows[] = {
        {"one per frame", 30.0f, 1.0f, {1, 1, 1, 1, 1, 1}},
        {"every other frame", 15.0f, 1.0f, {1, 0, 1, 0, 1, 0}},
        {"every third frame", 10.0f, 1.0f, {0, 1, 0, 0, 1, 0}},
        {"half of one per frame", 30.0f, 0.5f, {1, 0, 1, 0, 1, 0}},
        {"ten per frame", 300.0f, 1.0f, {10, 10, 10, 10, 10, 10}},
        {"negative rate", -30.0f, 1.0f, {0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        // A fresh type per row, so its frame count belongs to this row alone.
        CSparkParticleType t;
        setEmittedType(source, &t);
        rates(std::vector<float>(6, r.rate));
        source.prepareSourceRun(1, 6);  // no host curves: the stream and carry restart anyway
        // computeEmissionCount also adds its result to the emitted type's frame count, which the
        // last expectation compares with the sum of the row.
        t.frameCount() = 0;
        EXPECT_EQ(counts(6, r.percentage), r.want) << r.name;
        EXPECT_EQ(t.frameCount(), std::accumulate(r.want.begin(), r.want.end(), 0)) << r.name;
    }
}

TEST_F(SparkSourceTest, NegativeRatesKeepTheirCarryAndLaterRatesMakeItUp) {
    rates({-30.0f, -30.0f, -30.0f, 30.0f, 30.0f, 30.0f});
    const std::vector<int> c = counts(6, 1.0f);
    // -1 per frame rounds to 0, then -1 (clamped to 0) with the carry held at -1; the first
    // positive frame only makes up that carry.
    EXPECT_EQ(c, (std::vector<int>{0, 0, 0, 0, 1, 1}));
    rates({-20.0f, -20.0f, -20.0f, -20.0f, 45.0f, 45.0f, 45.0f});
    source.prepareSourceRun(1, 7);
    // Rounding cuts toward zero after adding 0.5, so the carry stays between -1.5 and 0.5 however
    // long the rate is negative. At -0.667 per frame it runs -0.667, -1.333, -1, -0.667.
    for (int f = 1; f <= 4; ++f) {
        EXPECT_EQ(source.computeEmissionCount(f, 1.0f), 0);
        EXPECT_GT(source.emissionCarry(), -1.5f);
        EXPECT_LE(source.emissionCarry(), 0.5f);
    }
    // Carry -0.667, then 1.5 per frame: 0.833 -> 1, 1.333 -> 1, 1.833 -> 2.
    EXPECT_EQ(source.computeEmissionCount(5, 1.0f), 1);
    EXPECT_EQ(source.computeEmissionCount(6, 1.0f), 1);
    EXPECT_EQ(source.computeEmissionCount(7, 1.0f), 2);
}

TEST_F(SparkSourceTest, TheCountDrawsOncePerFrameAndTheVariationShiftsTheRate) {
    rates({30.0f, 30.0f, 30.0f});
    // With a variation of 60 around 30 the drawn rate lies between -30 and 90.
    source.variations()[SVAR_RATE] = 60.0f;
    int32_t state = 1;
    float carry = 0.0f;
    for (int f = 1; f <= 3; ++f) {
        // Follows the source's arithmetic step by step in single precision, because the carry is
        // compared exactly. The stream starts at 1, and the carry is taken from the unclamped
        // count.
        const float r = ran0(state);
        const float n = sparkTimeStep * ((1.0f - 2.0f * r) * 60.0f + 30.0f) * 1.0f + carry;
        const int want = static_cast<int>(n + 0.5f);
        carry = n - static_cast<float>(want);
        EXPECT_EQ(source.computeEmissionCount(f, 1.0f), want < 0 ? 0 : want) << f;
        EXPECT_EQ(source.generatorState(), state);
        EXPECT_EQ(source.emissionCarry(), carry);
    }
}

TEST_F(SparkSourceTest, RunsFromTheSameResetRepeatAndNothingIsEmittedWithoutTypeOrEmitter) {
    rates({17.0f, 41.0f, 3.0f, 29.0f, 90.0f, 0.5f});
    source.variations()[SVAR_RATE] = 25.0f;
    source.prepareSourceRun(1, 6);
    const std::vector<int> first = counts(6, 0.8f);
    // Preparing again puts the stream and the carry back to their start; without it the second
    // series would go on from the sixth frame.
    source.prepareSourceRun(1, 6);
    EXPECT_EQ(counts(6, 0.8f), first);

    setEmittedType(source, nullptr);
    // Without a type, as without an emitter below, the call returns before drawing, so the stream
    // does not move.
    const int32_t before = source.generatorState();
    EXPECT_EQ(source.computeEmissionCount(1, 1.0f), 0);
    EXPECT_EQ(source.generatorState(), before);
    CSparkSource bare;
    setEmittedType(bare, &type);
    bare.setFrameTable(1, std::vector<SparkSourceFrameRow>(3));
    EXPECT_EQ(bare.computeEmissionCount(1, 1.0f), 0);
    EXPECT_EQ(bare.generatorState(), 1);
}

TEST_F(SparkSourceTest, RatesThatAreNotNumbersEmitNothing) {
    // Not-a-number counts as nothing to emit and raises no refusal, while 1e30 is a number too
    // large to serve and does raise it.
    rates({std::nanf(""), 1e30f, 30.0f});
    EXPECT_EQ(source.computeEmissionCount(1, 1.0f), 0);
    EXPECT_EQ(source.emissionCarry(), 0.0f);
    EXPECT_FALSE(source.emissionRefused());
    // An absurd rate emits nothing that frame and carries nothing into the next.
    EXPECT_EQ(source.computeEmissionCount(2, 1.0f), 0);
    EXPECT_TRUE(source.emissionRefused());
    EXPECT_EQ(source.emissionCarry(), 0.0f);
    source.prepareSourceRun(1, 3);
    EXPECT_EQ(source.computeEmissionCount(3, 1.0f), 1);
    EXPECT_FALSE(source.emissionRefused());
}

TEST_F(SparkSourceTest, NewParticlesPerFrameAreBoundedAtTheLimit) {
    // Around 2^24 whole counts are even in single precision: the limit itself, then the
    // next count that can be asked for.
    sparkTimeStep = 1.0f;
    // With a time step of 1 the rate is the count itself. The limit is still accepted; the step
    // above it gives no particles at all instead of being cut down to the limit.
    const float limit = static_cast<float>(kSparksMaxNewParticles);
    rates({limit, limit + 2.0f});
    EXPECT_EQ(source.computeEmissionCount(1, 1.0f), kSparksMaxNewParticles);
    EXPECT_FALSE(source.emissionRefused());
    EXPECT_EQ(source.computeEmissionCount(2, 1.0f), 0);
    EXPECT_TRUE(source.emissionRefused());
}

TEST_F(SparkSourceTest, FramesOutsideTheTableUseItsEnds) {
    rates({1.0f, 2.0f, 3.0f});
    // The argument is a frame number, not a row index: frame 0 falls back to the first row and
    // frame 9 to the last. An empty table yields a row with rate 0.
    EXPECT_EQ(source.sourceFrameRow(0).rate, 1.0f);
    EXPECT_EQ(source.sourceFrameRow(2).rate, 2.0f);
    EXPECT_EQ(source.sourceFrameRow(9).rate, 3.0f);
    CSparkSource empty;
    EXPECT_EQ(empty.sourceFrameRow(1).rate, 0.0f);
}

TEST(SparkSourceRecord, ReadFromTheElementInEitherOrderWithSpreadInRadians) {
    zrhost::Session session;
    const SAA_Scene scene = session.scene();
    const SAA_Elem e = session.createNull("source");
    const SAA_Elem emitter = session.createCube("emitter", 2.0f);
    CSparkSource s;
    ASSERT_TRUE(s.initFromElement(&scene, e, 1));
    // Before any record is stored on the element, loading reports failure and the source stays
    // without an emitter.
    EXPECT_FALSE(s.loadSparkSourceData());
    EXPECT_FALSE(s.hasEmitter());
    EXPECT_EQ(s.generatorState(), 1);
    for (bool big : {false, true}) {
        Bytes b(big);
        b.u8(1);
        for (int32_t w : emitter.w) {
            b.i32(w);
        }
        b.u8(SHAPE_SPHERE);
        b.u8(MODE_SURFACE);
        b.u8(DIRECTION_NORMAL);
        b.u8(0);
        b.f32(10.0f);  // INHERIT_VELOCITY
        b.f32(5.0f);   // RATE
        b.f32(2.0f);   // SPEED
        b.f32(90.0f);  // spread, degrees
        // The flag tells the host which byte order the stored bytes are in, so the same record is
        // read once in each order.
        session.setUserData(e, ZR_KS_SOURCE_DATA, b.data, big);
        ASSERT_TRUE(s.loadSparkSourceData()) << big;
        EXPECT_TRUE(s.hasEmitter());
        EXPECT_EQ(s.emitterElement().w[SAA_ELEM_ID_WORD], emitter.w[SAA_ELEM_ID_WORD]);
        EXPECT_EQ(s.shape(), SHAPE_SPHERE);
        EXPECT_EQ(s.mode(), MODE_SURFACE);
        EXPECT_EQ(s.subMode(), DIRECTION_NORMAL);
        EXPECT_FALSE(s.deforming());
        EXPECT_EQ(s.variations()[SVAR_INHERIT_VELOCITY], 10.0f);
        EXPECT_EQ(s.variations()[SVAR_RATE], 5.0f);
        EXPECT_EQ(s.variations()[SVAR_SPEED], 2.0f);
        // The spread is the one value of the four that is converted: 90 degrees become pi / 2,
        // while the others arrive as stored.
        EXPECT_FLOAT_EQ(s.variations()[SVAR_SPREAD], 1.5707963f);
    }
    // 40 bytes are one short of the record; the load fails and the shape from the last good one
    // stays.
    session.setUserData(e, ZR_KS_SOURCE_DATA, std::vector<uint8_t>(40, 0));
    EXPECT_FALSE(s.loadSparkSourceData());
    EXPECT_EQ(s.shape(), SHAPE_SPHERE);
    s.clearSourceVariations();
    EXPECT_EQ(s.variations()[SVAR_RATE], 0.0f);
}

}  // namespace
