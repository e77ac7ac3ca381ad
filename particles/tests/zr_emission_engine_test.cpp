/*
 * Drives the emission engine through the fixture's frame step and checks the particles it makes.
 * Tests that replay the random draws keep a second generator, started at 1, in step with the
 * source's and compare both states after each frame, so an added or missing draw shows as a
 * mismatch. Other tests read the birth fraction back from a particle's seed and derive the
 * expected position or velocity from it, or check counts, ids and host calls. Point emission and
 * sampled emission are covered side by side because they draw and limit speeds in different
 * orders.
 */
#include "particles/zr_emission_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/zr_random.h"
#include "particles/tests/emission_test_util.h"
#include "particles/zr_spark_emission.h"

namespace {

using emittest::birthFraction;
using emittest::EmissionTest;
using emittest::expectNear;
using emittest::kDt;
using emittest::SourceValues;
using emittest::TypeValues;
using emittest::unit;

// The table holds running sums, with part i between entries i and i + 1, so 5 entries make 4
// parts. A value on a boundary belongs to the part that ends there, and an empty part is passed
// over: 1.0 gives part 0, 1.0001 skips part 1 and gives 2. A value past the total, such as 7,
// gives the last part.
TEST(CumulativeIndex, BracketsSkipEmptyPartsAndStayInRange) {
    // Weights 1, 0, 2, 3.
    const float c[5] = {0, 1, 1, 3, 6};
    struct Case {
        float x;
        int part;
    } cases[] = {{0.5f, 0}, {1.0f, 0}, {1.0001f, 2}, {3.0f, 2}, {3.5f, 3}, {6.0f, 3}, {7.0f, 3}};
    for (const Case& k : cases) {
        EXPECT_EQ(findCumulativeIndex(k.x, c, 5), k.part) << k.x;
    }
    // Inputs no emitter passes still end inside the table: at or below the first entry, not a
    // number, two entries, one entry.
    for (float x : {0.0f, -1.0f, std::nanf("")}) {
        const int part = findCumulativeIndex(x, c, 5);
        EXPECT_GE(part, 0);
        EXPECT_LE(part, 3);
    }
    const float two[2] = {0, 5};
    EXPECT_EQ(findCumulativeIndex(2.0f, two, 2), 0);
    EXPECT_EQ(findCumulativeIndex(0.0f, two, 2), 0);
    EXPECT_EQ(findCumulativeIndex(9.0f, two, 2), 0);
    const float zeros[3] = {0, 0, 0};
    EXPECT_EQ(findCumulativeIndex(0.0f, zeros, 1), 0);
    EXPECT_LE(findCumulativeIndex(0.0f, zeros, 3), 1);
}

TEST_F(EmissionTest, PointSourceFollowsTheDrawsOfTheFixedPointFamily) {
    session.setTranslation(emitter, 1, 2, 3);
    // Spread 0.3 rad varied by 10 degrees, speed 2 varied by 1.
    setSource(emitter, SHAPE_POINT, MODE_POINTS, DIRECTION_NORMAL, false, 10.0f, 0.0f, 0.0f, 1.0f);
    setSourceValues({0.3f, 1.0f, 0.0f, 2.0f});
    setTypeValues(TypeValues{0.0f, 1000.0f, 2.0f}, 0.5f);
    int32_t s = 1;
    for (int frame = 1; frame <= 3; ++frame) {
        const std::vector<CSparkParticle> made = emitFrame(frame);
        ASSERT_EQ(made.size(), 1u);
        const CSparkParticle& p = made[0];
        ran0(s);  // the count
        const float f = ran0(s);
        ran0(s);  // the point
        // The record gives the variation in degrees, the frame row the spread in radians. A draw u
        // shifts the spread by (1 - 2u) times its variation, while the lifetime below uses (2u -
        // 1): u = 0.75 takes 5 degrees off the spread but adds 0.25 to the lifetime.
        const float spread = 0.3f + (1.0f - 2.0f * ran0(s)) * (10.0f * 0.017453292f);
        ran0(s);  // inherit, drawn without the flag too
        const float speed = 2.0f + (1.0f - 2.0f * ran0(s)) * 1.0f;
        const CVector3 v = sparkConeDirection(CVector3(0, 1, 0), spread, s) * speed;
        const float lifetime = 2.0f + (2.0f * ran0(s) - 1.0f) * 0.5f;
        EXPECT_EQ(p.particleId, 99 + frame);
        EXPECT_EQ(p.type, &type);
        // The birth fraction is stored in billionths, truncated: 0.25 becomes 250000000, which
        // birthFraction turns back.
        EXPECT_EQ(p.seed, static_cast<int32_t>(static_cast<double>(f) * 1.0e9));
        EXPECT_FLOAT_EQ(p.lifetime, lifetime);
        expectNear(p.velocity, v, 1e-6f);
        // The particle is set back along its velocity by the part (1 - f) of a frame: at speed 2
        // and f = 0.25 that is 2 x 0.75 / 30 = 0.05 units.
        expectNear(p.position, CVector3(1, 2, 3) - v * ((1.0f - f) * kDt), 1e-5f);
        EXPECT_EQ(s, source.generatorState());
    }
    EXPECT_EQ(nextId, 103);
}

TEST_F(EmissionTest, SampledModesDrawInTheirOwnOrder) {
    // A line samples its point after the cone, the cube's edges pick their edge before it. At
    // rest and unscaled every cube edge is 2 long: 24 in all.
    const int kCubeEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    const CVector3 corners[8] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                 {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
    for (int shape : {SHAPE_LINE, SHAPE_CUBE}) {
        setSource(emitter, shape, MODE_EDGES, DIRECTION_NORMAL);
        setSourceValues({0.2f, 1.0f, 0.0f, 3.0f});
        // Puts the source back to its starting state, so that s = 1 matches its generator for the
        // second shape as well.
        prepare();
        int32_t s = 1;
        for (int frame = 1; frame <= 3; ++frame) {
            const std::vector<CSparkParticle> made = emitFrame(frame);
            ASSERT_EQ(made.size(), 1u);
            ran0(s);  // the count
            const float f = ran0(s);
            // Spread and speed have no variation here, yet each still takes its draw; no inherit
            // draw stands between them, unlike in the point test above.
            ran0(s);  // spread
            ran0(s);  // speed
            CVector3 q, v;
            if (shape == SHAPE_LINE) {
                v = sparkConeDirection(CVector3(0, 1, 0), 0.2f, s) * 3.0f;
                q = CVector3(1.0f - 2.0f * ran0(s), 0, 0);
            } else {
                // One draw picks both the edge and the place on it. With 0.3, x is 7.2, edge is 3
                // and h is 0.6, which puts q at (-1, -1, -0.2). The min keeps a draw that reaches
                // 24 on the last edge.
                const float x = ran0(s) * 24.0f;
                const int edge = std::min(11, static_cast<int>(x / 2.0f));
                const float h = (x - 2.0f * static_cast<float>(edge)) / 2.0f;
                const CVector3& a = corners[kCubeEdges[edge][0]];
                const CVector3& b = corners[kCubeEdges[edge][1]];
                q = a + (b - a) * h;
                // In the normal direction: the edge's diagonal, (0, -k, -k) for the first.
                const CVector3 n = (a + b) * (static_cast<float>(std::sqrt(2.0)) / 2.0f / 2.0f);
                v = sparkConeDirection(unit(f * n + (1.0f - f) * n), 0.2f, s) * 3.0f;
            }
            ran0(s);  // lifetime
            expectNear(made[0].velocity, v, 1e-6f);
            expectNear(made[0].position, q - v * ((1.0f - f) * kDt), 1e-5f);
            EXPECT_EQ(s, source.generatorState());
        }
    }
}

TEST_F(EmissionTest, MovingEmitterInheritsItsVelocityPerFamily) {
    // The emitter runs 3 units along x in frame 1: 90 units per second. A line squeezed to
    // 0.002 along x stands for a point of the sampled family.
    session.setKey(emitter, "tx", 0, 0.0f);
    session.setKey(emitter, "tx", 1, 3.0f);
    session.setKey(emitter, "sx", 0, 0.001f);
    struct Case {
        int shape, mode;
        float speedMin;
        float velocityY;  // the sampled family raises the speed before the inheritance
        // The step back along the inherited velocity takes off 90 x inherit x (1 - f) / 30, the
        // inherit term of the formula. With f = 0.5 and inherit = 0.2, x is 2.7 for the point and
        // 1.2 for the line.
        float back;       // position = 3 (1 - f) (back - inherit)
    } cases[] = {{SHAPE_POINT, MODE_POINTS, 0.0f, 0.0f, 2.0f},
                 {SHAPE_LINE, MODE_EDGES, 0.0f, 0.0f, 1.0f},
                 {SHAPE_POINT, MODE_POINTS, 2.0f, 0.0f, 2.0f},
                 {SHAPE_LINE, MODE_EDGES, 2.0f, 2.0f, 1.0f}};
    for (const Case& c : cases) {
        // Inherit 0 at the row with a variation of 0.5: drawn values from 0 to 0.5, half of
        // them 0, and the inherit flag set.
        setSource(emitter, c.shape, c.mode, DIRECTION_NORMAL, false, 0, 0, 0.5f, 0);
        setSourceValues({0.0f, 50.0f, 0.0f, 0.0f});
        setTypeValues(TypeValues{c.speedMin, 1000.0f, 2.0f});
        prepare();
        particles.clear();
        const std::vector<CSparkParticle> made = emitFrame(1);
        ASSERT_EQ(made.size(), 50u);
        int zeroInherit = 0;
        for (const CSparkParticle& p : made) {
            const float f = birthFraction(p);
            const float inherit = p.velocity.x / 90.0f;
            EXPECT_GE(inherit, -1e-5f);
            EXPECT_LE(inherit, 0.5f + 1e-4f);
            // Negative drawn fractions are cut to exactly 0, so a plain comparison finds them;
            // about 25 of the 50 are expected and more than 10 demanded.
            zeroInherit += inherit == 0.0f ? 1 : 0;
            if (c.speedMin == 0.0f) {
                EXPECT_NEAR(p.position.x, 3.0f * (1.0f - f) * (c.back - inherit), 2e-3f);
            }
            // Above 0.05 the inherited speed is over 4.5, past the minimum of 2, so the point
            // family, which applies its limits after the inheritance, adds nothing along y.
            if (inherit > 0.05f) {
                EXPECT_NEAR(p.velocity.y, c.velocityY, 1e-3f) << c.shape;
            }
        }
        EXPECT_GT(zeroInherit, 10);
    }
}

TEST_F(EmissionTest, WithoutSpreadParticlesLeaveAlongTheBlendOfTheSourceAxes) {
    // The source's own element turns from +Y to +Z over frame 1.
    session.setKey(own, "rx", 0, 0.0f);
    session.setKey(own, "rx", 1, 90.0f);
    setSource(emitter, SHAPE_POINT, MODE_POINTS, DIRECTION_SOURCE_AXIS);
    setSourceValues({0.0f, 40.0f, 0.0f, 1.0f});
    Matrix4 r;
    ASSERT_EQ(SAA_matrixCreateXYZRotation(90, 0, 0, r), SAA_SUCCESS);
    const CVector3 a0(0, 1, 0), a1 = transformPoint(a0, r);
    const std::vector<CSparkParticle> made = emitFrame(1);
    ASSERT_EQ(made.size(), 40u);
    for (const CSparkParticle& p : made) {
        const float f = birthFraction(p);
        // f weighs the axis at the start of the frame: f = 1 gives +Y, f = 0 gives +Z and f = 0.5
        // gives (0, 0.707, 0.707). In between the plain sum is shorter than 1, and as the speed is
        // 1 it has to be made unit length again.
        expectNear(p.velocity, unit(f * a0 + (1.0f - f) * a1), 1e-4f);
    }
}

// The limits act on the size of the speed and keep its sign: -0.5 against a minimum of 2 becomes
// -2, and a speed of 0 is raised to +2. Without spread the normal is +Y, so the limited speed is
// read straight from y.
TEST_F(EmissionTest, SpeedClampsOfBothFamilies) {
    // Speed 0.5 against a minimum of 2 and speed 5 against a maximum of 3, no inheritance.
    struct Case {
        int shape, mode;
        float speed, speedMin, speedMax;
        float expected;
    } cases[] = {{SHAPE_POINT, MODE_POINTS, 0.5f, 2.0f, 10.0f, 2.0f},
                 {SHAPE_LINE, MODE_EDGES, 0.5f, 2.0f, 10.0f, 2.0f},
                 {SHAPE_POINT, MODE_POINTS, -0.5f, 2.0f, 10.0f, -2.0f},
                 {SHAPE_LINE, MODE_EDGES, -0.5f, 2.0f, 10.0f, -2.0f},
                 {SHAPE_POINT, MODE_POINTS, 0.0f, 2.0f, 10.0f, 2.0f},
                 {SHAPE_LINE, MODE_EDGES, 5.0f, 0.0f, 3.0f, 3.0f},
                 {SHAPE_POINT, MODE_POINTS, 5.0f, 0.0f, 3.0f, 3.0f}};
    for (const Case& c : cases) {
        setSource(emitter, c.shape, c.mode, DIRECTION_NORMAL);
        setSourceValues({0.0f, 3.0f, 0.0f, c.speed});
        setTypeValues(TypeValues{c.speedMin, c.speedMax, 2.0f});
        const std::vector<CSparkParticle> made = emitFrame(1);
        ASSERT_EQ(made.size(), 3u);
        for (const CSparkParticle& p : made) {
            expectNear(p.velocity, CVector3(0, c.expected, 0), 1e-5f);
        }
    }
}

TEST_F(EmissionTest, NothingHappensWithoutTypeOrEmitter) {
    setSource(emitter, SHAPE_POINT, MODE_POINTS, DIRECTION_NORMAL);
    setSourceValues({0.0f, 1.0f, 0.0f, 1.0f});
    emitFrame(1);
    const int32_t state = source.generatorState();
    session.setCallLog(true);
    setEmittedType(source, nullptr);
    // Called directly rather than through emitFrame, since computing the count takes a draw of its
    // own and would change the state compared at the end.
    emitFromSource(source, particles, nextId, 2, false);
    setEmittedType(source, &type);
    setSource(zrNoElement(), SHAPE_POINT, MODE_POINTS, DIRECTION_NORMAL);
    emitFromSource(source, particles, nextId, 2, false);
    EXPECT_TRUE(session.callLog().empty());
    EXPECT_EQ(source.generatorState(), state);
    EXPECT_EQ(nextId, 101);
}

TEST_F(EmissionTest, ModesAShapeLacksLeaveTheBlanks) {
    struct Case {
        int shape, mode;
    } cases[] = {{SHAPE_POINT, MODE_EDGES},
                 {SHAPE_POINT, MODE_VOLUME},
                 {SHAPE_LINE, MODE_SURFACE},
                 {SHAPE_SQUARE, MODE_VOLUME},
                 {SHAPE_CIRCLE, 7},
                 {SHAPE_SPHERE, MODE_EDGES},
                 {9, MODE_POINTS}};
    for (const Case& c : cases) {
        setSource(emitter, c.shape, c.mode, DIRECTION_NORMAL);
        setSourceValues({0.0f, 4.0f, 0.0f, 1.0f});
        // Four blanks are inserted for each case; an empty result means that none was filled and
        // the frame step erased them all again.
        EXPECT_TRUE(emitFrame(1).empty()) << c.shape << " " << c.mode;
        EXPECT_TRUE(particles.empty());
    }
    EXPECT_EQ(nextId, 100);
}

TEST_F(EmissionTest, QuietEmissionShowsAHiddenEmitterOnlyWhileItSamples) {
    session.setVisible(emitter, false);
    setSource(emitter, SHAPE_POINT, MODE_POINTS, DIRECTION_NORMAL);
    setSourceValues({0.0f, 1.0f, 0.0f, 1.0f});
    auto visibilityCalls = [this] {
        int n = 0;
        for (const std::string& line : session.callLog()) {
            n += line.find("SAA_modelSetNodeVisibility") != std::string::npos ? 1 : 0;
        }
        return n;
    };
    session.setCallLog(true);
    EXPECT_EQ(emitFrame(1, true).size(), 1u);
    EXPECT_EQ(visibilityCalls(), 2);
    EXPECT_FALSE(session.visible(emitter));
    // Neither of the next frames adds to the two calls that showed and hid the emitter: frame 2 is
    // quiet but has showEmitter set, and frame 3 is not quiet. The log is not cleared, so the
    // count is cumulative.
    source.showEmitter = true;
    EXPECT_EQ(emitFrame(2, true).size(), 1u);
    emitFrame(3, false);
    EXPECT_EQ(visibilityCalls(), 2);
}

// Every per-particle value of a run, as bytes.
std::vector<uint8_t> runBytes(const std::vector<CSparkParticle>& made) {
    std::vector<uint8_t> bytes;
    for (const CSparkParticle& p : made) {
        // Fields are picked one by one, 7 floats and 2 ints or 36 bytes a particle, so padding and
        // the type pointer stay out of the comparison.
        const float values[7] = {p.position.x, p.position.y, p.position.z, p.velocity.x,
                                 p.velocity.y, p.velocity.z, p.lifetime};
        const int32_t ids[2] = {p.particleId, p.seed};
        const size_t at = bytes.size();
        bytes.resize(at + sizeof values + sizeof ids);
        std::memcpy(bytes.data() + at, values, sizeof values);
        std::memcpy(bytes.data() + at + sizeof values, ids, sizeof ids);
    }
    return bytes;
}

TEST_F(EmissionTest, RunFromTheSameResetRepeatsExactly) {
    session.setKey(emitter, "tx", 0, 0.0f);
    session.setKey(emitter, "tx", 10, 5.0f);
    session.setKey(emitter, "ry", 0, 0.0f);
    session.setKey(emitter, "ry", 10, 180.0f);
    session.setScaling(emitter, 2.0f, 1.0f, 0.5f);
    struct Case {
        int shape, mode, subMode;
    } cases[] = {{SHAPE_SPHERE, MODE_SURFACE, DIRECTION_NORMAL},
                 {SHAPE_CUBE, MODE_SURFACE, DIRECTION_NORMAL},
                 {SHAPE_CIRCLE, MODE_EDGES, DIRECTION_SOURCE_AXIS},
                 {SHAPE_CUBE, MODE_POINTS, DIRECTION_NORMAL}};
    for (const Case& c : cases) {
        setSource(emitter, c.shape, c.mode, c.subMode, false, 30.0f, 20.0f, 0.3f, 1.5f);
        setSourceValues({0.5f, 25.0f, 0.2f, 4.0f});
        setTypeValues(TypeValues{1.0f, 6.0f, 2.0f}, 0.7f);
        std::vector<uint8_t> runs[2];
        for (std::vector<uint8_t>& run : runs) {
            // The generator, the ids and the particle list each go back to their start; ids are
            // part of the compared bytes, so a nextId carried over would make the second run
            // differ.
            prepare();
            nextId = 1;
            particles.clear();
            for (int frame = 1; frame <= 6; ++frame) {
                const std::vector<uint8_t> bytes = runBytes(emitFrame(frame));
                run.insert(run.end(), bytes.begin(), bytes.end());
            }
        }
        // Two runs without particles would compare equal, so the first must have made some.
        EXPECT_GT(runs[0].size(), 0u);
        EXPECT_EQ(runs[0], runs[1]) << c.shape << " " << c.mode;
    }
}

}  // namespace
