// The instancing viewer on its own: copies of a template model at the displayed particles,
// hidden surplus copies, a template that goes or changes, and host failures while copying.
#include "viewers/instancing_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/zr_context.h"
#include "viewers/tests/viewer_fixtures.h"
#include "zrhost/session.h"
#include "zrhost/session_geometry.h"

namespace {

using zrhost::Session;

constexpr int kFlags = kViewerResetTransforms | kViewerIds | kViewerColours | kViewerSizes;

class InstancingViewerTest : public ::testing::Test {
protected:
    InstancingViewerTest() {
        EXPECT_TRUE(writeFixtureSequence(dir.file("Sparks"), 1, 3));
        spark = s.createCube("Spark", 0.5f);
    }
    ~InstancingViewerTest() override {
        viewer->deleteChildren(true);
        s.close();
    }

    void open(uint8_t cache = 0, float size = 2.0f) {
        viewer->configure(s.scene(), cache, 1, 0, kViewerPoints, kFlags, size);
        ASSERT_TRUE(viewer->open(dir.file("Sparks").c_str(), kViewerSourceFrameFiles, 1, 3, 1));
    }
    SAA_Elem root() const { return viewer->rootElement(); }
    int calls(const std::string& function) const {
        const std::vector<std::string> log = s.callLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(function + "(", 0) == 0 || l.rfind(function + " ", 0) == 0;
        }));
    }
    // Copies in the order they stand for the display vertices: object by object, the
    // placeholder first.
    void expectCopiesAt(int frame, float size) {
        const std::vector<SAA_Elem>& copies = viewer->copies();
        size_t k = 0;
        for (const FixtureGroup& g : fixtureFrame(frame)) {
            for (int i = 0; i <= static_cast<int>(g.particles.size()); ++i, ++k) {
                ASSERT_LT(k, copies.size());
                const FixtureParticle& p = g.particles[i == 0 ? 0 : i - 1];
                const auto at = s.translation(copies[k], true);
                EXPECT_FLOAT_EQ(at[0], p.x) << k;
                EXPECT_FLOAT_EQ(at[1], p.y) << k;
                EXPECT_FLOAT_EQ(at[2], p.z) << k;
                const float scale = i == 0 ? 0.0f : size * p.size;
                EXPECT_NEAR(s.scaling(copies[k], true)[1], scale, 1e-5) << k;
                EXPECT_TRUE(s.visible(copies[k])) << k;
            }
        }
        for (; k < copies.size(); ++k) {
            EXPECT_FALSE(s.visible(copies[k])) << k;
        }
    }

    Session s;
    TempDir dir;
    SAA_Elem spark;
    std::unique_ptr<CInstancingViewer> viewer{new CInstancingViewer};
};

TEST_F(InstancingViewerTest, WithoutATemplateTheFrameworkMeshesShowTheParticles) {
    open();
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_FALSE(zrNamesElement(viewer->copyNull()));
    EXPECT_TRUE(viewer->copies().empty());
    ASSERT_EQ(viewer->childMeshes().size(), 2u);
    EXPECT_EQ(s.vertexCount(viewer->childMeshes()[1]), 6);
}

TEST_F(InstancingViewerTest, ACopyOfTheTemplateStandsForEveryDisplayVertex) {
    open();
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    EXPECT_EQ(s.vertexCount(viewer->childMeshes()[0]), 5);
    s.setParent(root(), spark);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    ASSERT_TRUE(zrNamesElement(viewer->copyNull()));
    EXPECT_EQ(Session::id(s.parent(viewer->copyNull())), Session::id(root()));
    // 4 and 5 particles, one placeholder each.
    ASSERT_EQ(viewer->copies().size(), 11u);
    for (const SAA_Elem& c : viewer->copies()) {
        EXPECT_EQ(Session::id(s.parent(c)), Session::id(viewer->copyNull()));
        EXPECT_EQ(s.name(c), "Spark");
        EXPECT_EQ(s.vertexCount(c), 8);
        EXPECT_TRUE(s.children(c).empty());
    }
    expectCopiesAt(1, 2.0f);
    // The meshes give the particles up to the copies and are not rebuilt while they show them.
    for (const SAA_Elem& m : viewer->childMeshes()) {
        EXPECT_EQ(s.vertexCount(m), 2);
    }

    // Fewer particles: the copies stay and the surplus is hidden.
    ASSERT_TRUE(viewer->showFrame(3, true, nullptr));
    EXPECT_EQ(viewer->copies().size(), 11u);
    EXPECT_EQ(viewer->shownCopies(), 9);
    expectCopiesAt(3, 2.0f);
}

TEST_F(InstancingViewerTest, ATemplateThatGoesOrChangesTakesItsCopiesWithIt) {
    open();
    s.setParent(root(), spark);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const std::vector<SAA_Elem> old = viewer->copies();
    const SAA_Elem oldNull = viewer->copyNull();

    s.cutParent(root());
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    EXPECT_FALSE(s.exists(oldNull));
    EXPECT_FALSE(s.exists(old[0]));
    EXPECT_TRUE(viewer->copies().empty());
    EXPECT_EQ(s.vertexCount(viewer->childMeshes()[0]), 5);  // the meshes show the frame again

    const SAA_Elem ember = s.createCube("Ember", 1.0f);
    s.setParent(root(), spark);
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    const SAA_Elem sparkNull = viewer->copyNull();
    s.cutParent(root());
    s.setParent(root(), ember);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_FALSE(s.exists(sparkNull));
    ASSERT_EQ(viewer->copies().size(), 11u);
    EXPECT_EQ(s.name(viewer->copies()[0]), "Ember");
    expectCopiesAt(1, 2.0f);
}

TEST_F(InstancingViewerTest, ACachedFramePlacesItsCopiesOnce) {
    open(1);
    s.setParent(root(), spark);
    s.setCallLog(true);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const int placed = calls("SAA_modelSetTranslation");
    EXPECT_EQ(placed, 11);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(calls("SAA_modelSetTranslation"), placed);
    // A template change builds the same frame again, cached or not.
    const SAA_Elem ember = s.createCube("Ember", 1.0f);
    s.cutParent(root());
    s.setParent(root(), ember);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(calls("SAA_modelSetTranslation"), 2 * placed);
    s.setCallLog(false);
}

TEST_F(InstancingViewerTest, CopiesMadeBeforeAHostFailureStayAndAreUsed) {
    open();
    s.setParent(root(), spark);
    const int models = s.modelCount();
    s.failCall("SAA_elementCopy", 4);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    // Three copies exist, all of them under the copy null, and they show the first particles.
    ASSERT_EQ(viewer->copies().size(), 3u);
    EXPECT_EQ(s.children(viewer->copyNull()).size(), 3u);
    EXPECT_EQ(s.modelCount(), models + 2 + 1 + 3);  // meshes, copy null, copies
    EXPECT_EQ(viewer->shownCopies(), 3);

    // A copy the host cannot place under the copy null is not left in the scene.
    s.failCall("SAA_modelSetParent", 1);
    EXPECT_FALSE(viewer->ensureCopies(5));
    EXPECT_EQ(viewer->copies().size(), 3u);
    EXPECT_EQ(s.modelCount(), models + 2 + 1 + 3);  // meshes, copy null, copies
    s.clearFaults();

    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    EXPECT_EQ(viewer->copies().size(), 10u);
    expectCopiesAt(2, 2.0f);
}

TEST_F(InstancingViewerTest, AFailedVisibilityCallEndsTheUpdate) {
    open(1);
    s.setParent(root(), spark);
    s.failCall("SAA_modelSetNodeVisibility", 1);
    EXPECT_FALSE(viewer->showFrame(1, true, nullptr));
    // The cached frame is not taken as shown: the next show places the copies.
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    expectCopiesAt(1, 2.0f);
}

TEST_F(InstancingViewerTest, ResumingKeepsTheSurplusCopiesHidden) {
    open();
    s.setParent(root(), spark);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    ASSERT_TRUE(viewer->showFrame(3, true, nullptr));
    ASSERT_TRUE(viewer->suspend(true));
    EXPECT_FALSE(s.visible(viewer->copies()[0]));
    ASSERT_TRUE(viewer->resumeDisplay());
    expectCopiesAt(3, 2.0f);
}

TEST_F(InstancingViewerTest, AttachingARootDestroysEverythingBelowIt) {
    open();
    s.setParent(root(), spark);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const SAA_Elem r = root();
    const int models = s.modelCount();
    std::unique_ptr<CInstancingViewer> loaded(new CInstancingViewer);
    loaded->configure(s.scene(), 0, 1, 0, kViewerPoints, kFlags, 2.0f);
    ASSERT_TRUE(loaded->attachRoot(r));
    EXPECT_TRUE(s.children(r).empty());
    EXPECT_EQ(s.modelCount(), models - 2 - 1 - 11);
    EXPECT_TRUE(loaded->copies().empty());
    EXPECT_FALSE(zrNamesElement(loaded->copyNull()));
    viewer.reset(new CInstancingViewer);  // the old one's elements are gone
}

}  // namespace
