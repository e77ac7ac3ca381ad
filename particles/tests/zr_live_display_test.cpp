// The live display: the particle list shown as one child mesh per particle type, thinned by
// the particle step and the alpha threshold, and served from the frame cache once built.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "particles/zr_live_display.h"
#include "particles/zr_spark_type.h"
#include "zrhost/session.h"
#include "zrhost/session_geometry.h"

namespace {

class LiveDisplayTest : public ::testing::Test {
protected:
    zrhost::Session s;
    CLiveParticleViewer viewer;
    SparkParticleList particles;
    std::vector<std::unique_ptr<CNamedElement>> types;
    LiveParticleSource source{&particles, &types};

    // The session is closed before the members are destroyed, the viewer among them.
    ~LiveDisplayTest() override { s.close(); }

    // The list owns the type. The returned pointer, which particles also hold, is valid until the
    // list is cleared.
    CSparkParticleType* addType(int id) {
        auto type = std::make_unique<CSparkParticleType>();
        type->setNamedElementId(id);
        CSparkParticleType* raw = type.get();
        types.push_back(std::move(type));
        return raw;
    }
    // Position and size all derive from x, so one number identifies a particle in a mesh: x = 4
    // lies at (4, 8, -4) with size 0.4.
    void add(CSparkParticleType* type, float x, uint8_t alpha) {
        CSparkParticle p;
        p.setType(type);
        p.position = CVector3(x, 2.0f * x, -x);
        p.colour = ColorRGBA{10, 20, 30, alpha};
        p.size = x / 10.0f;
        particles.push_back(p);
    }
    // Opens the frame range 1 to 40. A fatal failure in here leaves this helper but does not stop
    // the calling test.
    void open(int step, uint8_t alpha, int mode = kViewerPoints, int flags = 0) {
        viewer.configure(s.scene(), 1, step, alpha, mode, flags, 0.1f);
        ASSERT_TRUE(viewer.open("", kViewerSourceCustom, 1, 40, 1));
    }
    // The x of the vertices a child mesh shows, placeholder first.
    std::vector<double> shownX(size_t child) const {
        std::vector<double> xs;
        for (const SAA_DVector& v : zrhost::meshVertices(s, viewer.childMeshes().at(child))) {
            xs.push_back(v.x);
        }
        return xs;
    }
    // The index counts from the start of the range, so frame 1 is index 0. The result is
    // dereferenced unchecked, so the frame must have been shown before.
    const ViewerFrameData& data(size_t object, int index) const {
        return *viewer.objects().at(object).find(index);
    }
};

TEST_F(LiveDisplayTest, TheStepTakesEveryNthParticleAndTheThresholdDropsTheFaint) {
    // The step counts particles in the list before the threshold is applied: step 3 takes A and D.
    // In the last case A is then dropped for its alpha of 0, and the placeholder moves to D, the
    // first particle left. An alpha equal to the threshold is kept, as the third case shows with
    // B.
    struct Case {
        int step;
        uint8_t threshold;
        uint8_t alphaOfFirst;
        std::vector<double> shown;  // placeholder first
    };
    // A, B (alpha 0), C, D: the step skips B and C whatever they hold.
    const Case cases[] = {{3, 0, 255, {1, 1, 4}},
                          {1, 1, 255, {1, 1, 3, 4}},
                          {1, 0, 255, {1, 1, 2, 3, 4}},
                          {3, 1, 0, {4, 4}}};
    for (const Case& c : cases) {
        // Particles go before the types they point to. Each case shows frame 5 again, so the
        // viewer is reset as well, lest a frame built for an earlier case be served.
        particles.clear();
        types.clear();
        viewer.reset(false);
        CSparkParticleType* type = addType(3);
        add(type, 1.0f, c.alphaOfFirst);
        add(type, 2.0f, 0);
        add(type, 3.0f, 255);
        add(type, 4.0f, 255);
        open(c.step, c.threshold);
        ASSERT_TRUE(viewer.showFrame(5, true, &source));
        ASSERT_EQ(viewer.childMeshes().size(), 1u);
        EXPECT_EQ(shownX(0), c.shown) << "step " << c.step << " threshold " << int(c.threshold);
    }
    const std::vector<SAA_DVector> v = zrhost::meshVertices(s, viewer.childMeshes()[0]);
    // These are the meshes of the last case, where vertex 1 is D at (4, 8, -4).
    EXPECT_EQ(v[1].y, 8.0);
    EXPECT_EQ(v[1].z, -4.0);
}

TEST_F(LiveDisplayTest, EveryTypeHasItsMeshAndItsPaletteColour) {
    CSparkParticleType* fire = addType(3);
    addType(14);
    CSparkParticleType* smoke = addType(4);
    add(fire, 1.0f, 255);
    add(smoke, 2.0f, 255);
    add(fire, 3.0f, 255);
    open(1, 0);
    ASSERT_TRUE(viewer.showFrame(1, true, &source));
    ASSERT_EQ(viewer.childMeshes().size(), 3u);
    EXPECT_EQ(shownX(0), (std::vector<double>{1, 1, 3}));
    EXPECT_EQ(shownX(2), (std::vector<double>{2, 2}));
    // A type without particles keeps its object with the placeholder only.
    EXPECT_EQ(data(1, 0).count, 1);
    EXPECT_EQ(viewer.objects()[1].id(), 14);
    const auto colour = [&](size_t k) { return zrhost::wireColour(s, viewer.childMeshes()[k]); };
    // Ids 3 and 14 share a palette colour while 3 and 4 differ, so the colour follows the id and
    // not the position of the mesh.
    EXPECT_EQ(colour(0), colour(1));
    EXPECT_NE(colour(0), colour(2));
    EXPECT_EQ(colour(0), viewer.paletteEntry(3));
}

TEST_F(LiveDisplayTest, ColoursAndSizesAreFilledOnlyWhenTheDisplayUsesThem) {
    CSparkParticleType* type = addType(0);
    add(type, 5.0f, 200);
    add(type, 7.0f, 100);
    open(1, 0, kViewerTriangles, kViewerColours | kViewerSizes);
    ASSERT_TRUE(viewer.showFrame(1, true, &source));
    const ViewerFrameData& d = data(0, 0);
    // Two particles and the placeholder. Particle k therefore sits at index k + 1 of the arrays.
    ASSERT_EQ(d.count, 3);
    EXPECT_EQ(d.a[1], 200);
    EXPECT_EQ(d.a[2], 100);
    EXPECT_EQ(d.r[2], 10);
    EXPECT_EQ(d.b[1], 30);
    // An exact comparison works because 7.0f / 10.0f rounds to the same float as 0.7f.
    EXPECT_EQ(d.sizes[2], 0.7f);
    EXPECT_TRUE(d.ids.empty());

    // Points drop both arrays.
    open(1, 0, kViewerPoints, kViewerColours | kViewerSizes);
    ASSERT_TRUE(viewer.showFrame(2, true, &source));
    EXPECT_TRUE(data(0, 1).r.empty());
    EXPECT_TRUE(data(0, 1).sizes.empty());
}

TEST_F(LiveDisplayTest, ACachedFrameShowsWhatItShowedWhenItWasComputed) {
    CSparkParticleType* type = addType(2);
    add(type, 1.0f, 255);
    open(1, 0);
    ASSERT_TRUE(viewer.showFrame(20, true, &source));
    // Changing the list after frame 20 was built must affect frame 40 but not frame 20, which is
    // shown once more below.
    particles.front().position.x = 9.0f;
    add(type, 8.0f, 255);
    ASSERT_TRUE(viewer.showFrame(40, true, &source));
    EXPECT_EQ(shownX(0), (std::vector<double>{9, 9, 8}));
    ASSERT_TRUE(viewer.showFrame(20, true, &source));
    EXPECT_EQ(shownX(0), (std::vector<double>{1, 1}));
    // Frames beyond the range clamp onto its last one.
    ASSERT_TRUE(viewer.showFrame(90, true, &source));
    EXPECT_EQ(shownX(0), (std::vector<double>{9, 9, 8}));
}

TEST_F(LiveDisplayTest, TypesOutsideTheIdTableAndParticlesWithoutTypeAreNotShown) {
    CSparkParticleType* unnamed = addType(-1);
    CSparkParticleType* far = addType(kViewerIdTableSize);
    // The highest id that still fits. Its mesh is the single child, so the types left out take up
    // no slot, and their particles do not slip into another mesh.
    CSparkParticleType* shown = addType(kViewerIdTableSize - 1);
    add(unnamed, 1.0f, 255);
    add(far, 2.0f, 255);
    add(nullptr, 3.0f, 255);
    add(shown, 4.0f, 255);
    open(1, 0);
    ASSERT_TRUE(viewer.showFrame(1, true, &source));
    ASSERT_EQ(viewer.childMeshes().size(), 1u);
    EXPECT_EQ(shownX(0), (std::vector<double>{4, 4}));
}

TEST_F(LiveDisplayTest, NothingIsShownWithoutSourceOrWhenAMeshCannotBeMade) {
    CSparkParticleType* type = addType(1);
    add(type, 1.0f, 255);
    open(1, 0);
    EXPECT_FALSE(viewer.showFrame(1, true, nullptr));
    s.failCall("SAA_meshCreate", 1);
    EXPECT_FALSE(viewer.showFrame(1, true, &source));
    s.clearFaults();
    // A failed build leaves no objects behind, and frame 1 is not remembered as done: the same
    // call succeeds once the fault is cleared.
    EXPECT_TRUE(viewer.objects().empty());
    ASSERT_TRUE(viewer.showFrame(1, true, &source));
    EXPECT_EQ(shownX(0), (std::vector<double>{1, 1}));
}

}  // namespace
