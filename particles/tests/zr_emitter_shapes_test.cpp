/*
 * Checks where each emitter shape bears its particles, which way they leave, and how densely they
 * fall on edges, faces and cells once the emitter is scaled. Most tests go through one helper that
 * sets a shape and mode, emits a single frame at speed 0 and maps the birth positions back into
 * the emitter's space, where each shape spans -1 to 1 whatever its placement. Placement has to be
 * set before that helper runs, since it emits at once. Shares are judged by counting thousands of
 * births against area ratios, so their tolerances have to allow for random spread.
 */
#include "particles/zr_emitter_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "particles/tests/emission_test_util.h"

namespace {

using emittest::birthFraction;
using emittest::EmissionTest;
using emittest::expectNear;
using emittest::kDt;
using emittest::SourceValues;
using emittest::unit;

// Absolute tolerance for coordinates that went out to world space and back. It suits values around
// 1, the size of the local shapes.
constexpr float kTol = 2e-4f;

bool near(float a, float b) {
    return std::fabs(a - b) <= kTol;
}
bool within(float a) {
    return std::fabs(a) <= 1.0f + kTol;
}
// Coordinates of q at +-1.
int onBounds(const CVector3& q) {
    // Tells the parts of a cube apart: 3 at a corner, 2 along an edge, 1 inside a face, 0 within
    // the volume. For example (1, -1, 0.3) gives 2.
    return (near(std::fabs(q.x), 1) ? 1 : 0) + (near(std::fabs(q.y), 1) ? 1 : 0) +
           (near(std::fabs(q.z), 1) ? 1 : 0);
}
bool inCube(const CVector3& q) {
    return within(q.x) && within(q.y) && within(q.z);
}
float radius(const CVector3& q) {
    return q.length();
}

class ShapeTest : public EmissionTest {
protected:
    // A turned, scaled and moved emitter at rest; speed 0 keeps every particle where it is
    // born.
    void placeEmitter() {
        session.setTranslation(emitter, 1, -2, 3);
        session.setRotation(emitter, 20, 70, 10);
        session.setScaling(emitter, 2, 0.5f, 1.5f);
    }
    // Emits frame 1 and returns the births in emitter space. The second source value is the number
    // of particles per frame, the fourth their speed. The mapping back needs an invertible
    // placement, so no scale may be zero here.
    std::vector<CVector3> localBirthPoints(int shape, int mode, int subMode, int count) {
        setSource(emitter, shape, mode, subMode);
        setSourceValues({0.0f, static_cast<float>(count), 0.0f, 0.0f});
        std::vector<CVector3> points;
        for (const CSparkParticle& p : emitFrame(1)) {
            points.push_back(toLocal(emitter, p.position));
        }
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one. After a mismatch the caller still gets the
        // points that were made.
        EXPECT_EQ(points.size(), static_cast<size_t>(count)) << shape << " " << mode;
        return points;
    }
};

TEST_F(ShapeTest, EveryModeBearsItsParticlesOnItsShape) {
    placeEmitter();
    using Predicate = std::function<bool(const CVector3&)>;
    const Predicate flat = [](const CVector3& q) { return near(q.y, 0); };
    // The predicates test membership alone, not coverage. Mode 5 of the cube and mode 4 of the
    // sphere have to meet the same bound as MODE_VOLUME.
    struct Case {
        int shape, mode;
        Predicate on;
    } cases[] = {
        {SHAPE_LINE, MODE_EDGES,
         [](const CVector3& q) { return within(q.x) && near(q.y, 0) && near(q.z, 0); }},
        {SHAPE_SQUARE, MODE_EDGES,
         [&](const CVector3& q) {
             // With y at 0, the bounds can be met by x and z alone, so a count of 1 means a side
             // of the square and 2 a corner.
             return flat(q) && within(q.x) && within(q.z) && onBounds(q) >= 1;
         }},
        {SHAPE_SQUARE, MODE_SURFACE,
         [&](const CVector3& q) { return flat(q) && within(q.x) && within(q.z); }},
        {SHAPE_CIRCLE, MODE_EDGES,
         [&](const CVector3& q) { return flat(q) && near(radius(q), 1); }},
        {SHAPE_CIRCLE, MODE_SURFACE,
         [&](const CVector3& q) { return flat(q) && radius(q) <= 1 + kTol; }},
        {SHAPE_CUBE, MODE_EDGES, [](const CVector3& q) { return inCube(q) && onBounds(q) >= 2; }},
        {SHAPE_CUBE, MODE_SURFACE, [](const CVector3& q) { return inCube(q) && onBounds(q) >= 1; }},
        {SHAPE_CUBE, MODE_VOLUME, inCube},
        {SHAPE_CUBE, 5, inCube},
        {SHAPE_SPHERE, MODE_SURFACE, [](const CVector3& q) { return near(radius(q), 1); }},
        {SHAPE_SPHERE, MODE_VOLUME, [](const CVector3& q) { return radius(q) <= 1 + kTol; }},
        {SHAPE_SPHERE, 4, [](const CVector3& q) { return radius(q) <= 1 + kTol; }},
    };
    for (const Case& c : cases) {
        for (const CVector3& q : localBirthPoints(c.shape, c.mode, DIRECTION_SOURCE_AXIS, 300)) {
            ASSERT_TRUE(c.on(q)) << c.shape << " " << c.mode << ": " << q.x << " " << q.y << " "
                                 << q.z;
        }
    }
}

TEST_F(ShapeTest, FixedPointsOfEveryShapeAreAllUsed) {
    placeEmitter();
    struct Case {
        int shape;
        std::vector<CVector3> points;
    } cases[] = {
        {SHAPE_POINT, {{0, 0, 0}}},
        {SHAPE_LINE, {{-1, 0, 0}, {1, 0, 0}}},
        {SHAPE_SQUARE, {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}},
        {SHAPE_CIRCLE, {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}}},
        {SHAPE_CUBE,
         {{-1, -1, -1},
          {1, -1, -1},
          {1, -1, 1},
          {-1, -1, 1},
          {-1, 1, -1},
          {1, 1, -1},
          {1, 1, 1},
          {-1, 1, 1}}},
        {SHAPE_SPHERE, {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        // Emitting 100 particles per point makes the expected count 100 for each point of every
        // shape, so one pair of limits below serves all cases.
        const int n = static_cast<int>(c.points.size());
        std::vector<int> hits(c.points.size(), 0);
        for (const CVector3& q :
             localBirthPoints(c.shape, MODE_POINTS, DIRECTION_SOURCE_AXIS, 100 * n)) {
            int found = -1;
            for (int i = 0; i < n; ++i) {
                // The limit of 0.002 is far below the smallest distance between two listed points,
                // about 1.41 on the circle, so at most one point can match.
                if ((q - c.points[i]).length() < kTol * 10) {
                    found = i;
                }
            }
            ASSERT_GE(found, 0) << c.shape;
            ++hits[found];
        }
        for (int h : hits) {
            // For eight equally likely points and 800 births the standard deviation is about 9.4,
            // so the margin of 40 lies beyond four deviations, yet a point that is left out or
            // picked twice as often fails.
            EXPECT_GT(h, 60) << c.shape;
            EXPECT_LT(h, 140) << c.shape;
        }
    }
}

TEST_F(ShapeTest, NormalDirectionsTurnWithTheEmitter) {
    session.setTranslation(emitter, 1, -2, 3);
    session.setRotation(emitter, 20, 70, 10);
    // The scale is the same on all axes and so leaves directions unchanged. The rotation matrix
    // alone then turns a local normal into the expected world direction.
    session.setScaling(emitter, 2, 2, 2);
    Matrix4 r;
    ASSERT_EQ(SAA_matrixCreateXYZRotation(20, 70, 10, r), SAA_SUCCESS);
    // The direction of a cube point's corner, edge or face: the coordinates at +-1.
    auto cubeNormal = [](const CVector3& q) {
        // Coordinates off the bounds count as 0, so (1, -1, 0.3) on an edge gives (1, -1, 0) and,
        // at unit length, about (0.707, -0.707, 0).
        auto at = [](float c) { return near(std::fabs(c), 1) ? (c > 0 ? 1.0f : -1.0f) : 0.0f; };
        return unit(CVector3(at(q.x), at(q.y), at(q.z)));
    };
    auto sphereNormal = [](const CVector3& q) { return unit(q); };
    struct Case {
        int shape, mode;
        std::function<CVector3(const CVector3&)> normal;
    } cases[] = {
        {SHAPE_CUBE, MODE_POINTS, cubeNormal},      {SHAPE_CUBE, MODE_EDGES, cubeNormal},
        {SHAPE_CUBE, MODE_SURFACE, cubeNormal},     {SHAPE_SPHERE, MODE_POINTS, sphereNormal},
        {SHAPE_SPHERE, MODE_SURFACE, sphereNormal}, {SHAPE_SPHERE, MODE_VOLUME, sphereNormal}};
    for (const Case& c : cases) {
        setSource(emitter, c.shape, c.mode, DIRECTION_NORMAL);
        setSourceValues({0.0f, 200.0f, 0.0f, 1.0f});
        for (const CSparkParticle& p : emitFrame(1)) {
            // At speed 1 the stored position is no longer the birth point. Adding the velocity
            // over (1 - fraction) of the frame restores it: a fraction of 0.25 adds three quarters
            // of kDt.
            const CVector3 born = p.position + p.velocity * ((1.0f - birthFraction(p)) * kDt);
            const CVector3 q = toLocal(emitter, born);
            expectNear(p.velocity, transformPoint(c.normal(q), r), 2e-3f);
        }
    }
}

TEST_F(ShapeTest, SphereSurfaceIsCoveredEvenlyUpToThePoles) {
    const std::vector<CVector3> points =
        localBirthPoints(SHAPE_SPHERE, MODE_SURFACE, DIRECTION_SOURCE_AXIS, 8000);
    // The two caps beyond |y| = 0.9 hold a tenth of the surface, the band |y| < 0.2 a fifth.
    int caps = 0, band = 0;
    // On a sphere the area between two heights depends on their difference alone, which gives 0.2
    // / 2 for the caps and 0.4 / 2 for the band. Births spread evenly over latitude angles would
    // put about 29% into the caps.
    for (const CVector3& q : points) {
        caps += std::fabs(q.y) > 0.9f ? 1 : 0;
        band += std::fabs(q.y) < 0.2f ? 1 : 0;
    }
    EXPECT_NEAR(caps / 8000.0, 0.1, 0.015);
    EXPECT_NEAR(band / 8000.0, 0.2, 0.02);
    // Scaled, the cells of the equator weigh as the circle's segments do, squared: the radius
    // towards them twice.
    const double circle = circleSegmentWeight(3, 2, 1) / circleSegmentWeight(33, 2, 1);
    EXPECT_NEAR(sphereCellWeight(3, 30, 2, 1, 1) / sphereCellWeight(33, 30, 2, 1, 1),
                circle * circle, 0.01 * circle * circle);
    // Cells shrink towards a pole, so the first one has to weigh under 3% of one at the equator.
    // Equal weights would crowd the poles.
    EXPECT_LT(sphereCellWeight(0, 0, 1, 1, 1), sphereCellWeight(0, 30, 1, 1, 1) * 0.03f);
}

TEST_F(ShapeTest, CubeFacesShareByTheirPlacedAreas) {
    struct Case {
        float sx;
        double xFace, otherFace;
    } cases[] = {{1.0f, 1.0 / 6, 1.0 / 6}, {2.0f, 0.1, 0.2}};
    for (const Case& c : cases) {
        session.setScaling(emitter, c.sx, 1, 1);
        int hits[6] = {0, 0, 0, 0, 0, 0};
        const int n = 6000;
        for (const CVector3& q :
             localBirthPoints(SHAPE_CUBE, MODE_SURFACE, DIRECTION_SOURCE_AXIS, n)) {
            ASSERT_EQ(onBounds(q) >= 1, true);
            // The chain counts each point once, under the first bound it meets, so the six counts
            // add up to n. The last branch may take z = 1 for granted because the assertion above
            // ensures that some coordinate is on a bound.
            if (near(q.x, -1)) {
                ++hits[0];
            } else if (near(q.x, 1)) {
                ++hits[1];
            } else if (near(q.y, -1)) {
                ++hits[2];
            } else if (near(q.y, 1)) {
                ++hits[3];
            } else if (near(q.z, -1)) {
                ++hits[4];
            } else {
                ++hits[5];
            }
        }
        for (int f = 0; f < 6; ++f) {
            EXPECT_NEAR(hits[f] / static_cast<double>(n), f < 2 ? c.xFace : c.otherFace, 0.02)
                << c.sx << " face " << f;
        }
    }
}

TEST_F(ShapeTest, ScaledCircleCrowdsTheEndsOfItsLongAxis) {
    session.setScaling(emitter, 2, 1, 1);
    int xEnds = 0, zEnds = 0;
    // The cosine of 22.5 degrees. In local space the circle keeps radius 1, so both counts cover
    // equally wide arcs around the ends of their axes, and an unweighted pick would make them
    // about equal.
    const float c8 = std::cos(3.14159265f / 8);
    for (const CVector3& q :
         localBirthPoints(SHAPE_CIRCLE, MODE_EDGES, DIRECTION_SOURCE_AXIS, 6000)) {
        xEnds += std::fabs(q.x) > c8 ? 1 : 0;
        zEnds += std::fabs(q.z) > c8 ? 1 : 0;
    }
    // The weights r = 2 / sqrt(4 sin^2 + cos^2) average about 1.86 and 1.03 over the two
    // ranges.
    EXPECT_NEAR(static_cast<double>(xEnds) / zEnds, 1.86 / 1.03, 0.2);
    // The ratio above cannot show a factor common to all weights, so the weight of one unscaled
    // segment is pinned as well.
    EXPECT_FLOAT_EQ(circleSegmentWeight(0, 1, 1), 0.05235988f);
}

TEST_F(ShapeTest, CollapsedEmitterStillEmitsFromItsOrigin) {
    session.setTranslation(emitter, 4, 5, 6);
    // At scale 0 all edges and faces have no length or area, so weights taken from them give
    // nothing to choose by. The full count is still expected. Positions are compared in world
    // space because this placement has no inverse.
    session.setScaling(emitter, 0, 0, 0);
    struct Case {
        int shape, mode;
    } cases[] = {{SHAPE_SQUARE, MODE_EDGES},
                 {SHAPE_CUBE, MODE_EDGES},
                 {SHAPE_CUBE, MODE_SURFACE},
                 {SHAPE_CIRCLE, MODE_EDGES},
                 {SHAPE_SPHERE, MODE_SURFACE}};
    for (const Case& c : cases) {
        setSource(emitter, c.shape, c.mode, DIRECTION_SOURCE_AXIS);
        setSourceValues({0.0f, 50.0f, 0.0f, 0.0f});
        const std::vector<CSparkParticle> made = emitFrame(1);
        ASSERT_EQ(made.size(), 50u) << c.shape;
        for (const CSparkParticle& p : made) {
            expectNear(p.position, CVector3(4, 5, 6), 1e-5f);
        }
    }
}

}  // namespace
