// The explosion's dialogs driven through the host: what a change in a kind sub-dialog or the
// scene asks to recompute, the units the dialogs show, and what "Files" saves and loads.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "explosion/zr_explosion_operator.h"
#include "explosion/zr_explosion_settings.h"
#include "saa.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"
#include "zrhost/session_elements.h"
#include "zrhost/session_geometry.h"

namespace {

using Bytes = std::vector<uint8_t>;

class EruptaDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = std::string(ERUPTA_TEST_TMP) + "/" + name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/out");
        setenv("ZR_PARTICLE_PATH", (folder + "/out/").c_str(), 1);
        setenv("SI_LOCATION", ZR_FAKE_SI_LOCATION, 1);
        s.loadLibrary("ZR_Erupta_v2", ERUPTA_LIBRARY);
        s.loadDefinitions(ERUPTA_DEFINITIONS);
        s.setFrameRate(25.0f);
        s.setFrame(1);
    }

    // A new explosion of 20 frames after the start frame 1.
    int newExplosion() {
        icon = zrhost::createEmissionIcon(s, "burst");
        const int ctx = s.apply("ZR_Erupta", &icon);
        s.set(ctx, 25, "1");
        s.set(ctx, 13, "20");
        s.set(ctx, 14, "7");
        s.ok(ctx);
        return ctx;
    }

    std::string base() { return zrhost::shaderValue(s, s.find("Shading Sphere"), "filename"); }
    std::string framePath(int f) { return base() + "." + std::to_string(f) + ".zrp"; }

    // The settings block on the cylinder part, decoded (the scene is saved first, since the
    // operator writes its block at a save).
    void stored(CExplosionOperator& op) {
        s.save(folder + "/stored.scn");
        const Bytes block = s.userData(s.find("EmissionCylinnder"), kExplosionSettingsKey);
        ASSERT_TRUE(decodeExplosionSettings(block.data(), block.size(), false, op));
    }

    // Whether the next update computed the run again: an earlier frame's file, removed
    // first, is written again only by a run from the start frame.
    bool nextUpdateRecomputes(int ctx) {
        std::filesystem::remove(framePath(2));
        s.eval(ctx);
        return std::filesystem::exists(framePath(2));
    }

    zrhost::Session s;
    std::string folder;
    SAA_Elem icon{};
};

TEST_F(EruptaDialogs, AChangeInAKindSubDialogAloneRecomputesAfterTheMainOk) {
    struct Case {
        const char* dialog;
        int button;
    };
    for (const Case c : {Case{"Flame Parameters", 68}, Case{"Smoke Parameters", 69},
                         Case{"Sparks Parameters", 70}}) {
        SCOPED_TRACE(c.dialog);
        s.close();
        const int ctx = newExplosion();
        s.play(1, 5);
        ASSERT_TRUE(std::filesystem::exists(framePath(5)));
        EXPECT_FALSE(nextUpdateRecomputes(ctx));

        // Opened and confirmed unchanged: nothing to compute.
        s.queuePopup(c.dialog, {"press 1"});
        s.edit(ctx);
        s.press(ctx, c.button);
        s.ok(ctx);
        EXPECT_FALSE(nextUpdateRecomputes(ctx));

        // One value changed in the sub-dialog, none in the main dialog.
        s.queuePopup(c.dialog, {"set 38 0.25", "press 1"});
        s.edit(ctx);
        s.press(ctx, c.button);
        s.ok(ctx);
        EXPECT_TRUE(nextUpdateRecomputes(ctx));
    }
}

TEST_F(EruptaDialogs, AChangedSceneFrameRateRecomputesAtTheNextEditsOk) {
    const int ctx = newExplosion();
    s.play(1, 5);
    s.edit(ctx);
    s.ok(ctx);
    EXPECT_FALSE(nextUpdateRecomputes(ctx));
    s.setFrameRate(30.0f);
    s.edit(ctx);
    s.ok(ctx);
    EXPECT_TRUE(nextUpdateRecomputes(ctx));
}

// The life jitters are typed in seconds and the rate jitters per second, and kept in frames
// and per frame, for the particles as for the streams.
TEST_F(EruptaDialogs, ParticleLifeAndRateJittersAreShownInSecondsAndKeptInFrames) {
    struct Case {
        const char* kind;
        int index, lifeItem, rateItem;
        const char* subDialog;
        int button;
    };
    const Case cases[] = {
        {"flame", KIND_FLAME, 103, 140, "Flame Parameters", 68},
        {"smoke", KIND_SMOKE, 106, 149, "Smoke Parameters", 69},
        {"sparks", KIND_SPARKS, 109, 151, "Sparks Parameters", 70},
    };
    const int ctx = newExplosion();
    s.edit(ctx);
    for (const Case& c : cases) {
        // Particles of their own kind, so that the particle items are open.
        s.queuePopup(c.subDialog, {"set 69 0", "press 1"});
        s.press(ctx, c.button);
        s.set(ctx, c.lifeItem, "0.4");
        s.set(ctx, c.rateItem, "50");
    }
    s.ok(ctx);
    CExplosionOperator op;
    stored(op);
    for (const Case& c : cases) {
        EXPECT_NEAR(op.kind[c.index].P_LIFE_J, 10.0f, 1e-5f) << c.kind;
        EXPECT_NEAR(op.kind[c.index].P_RATE_J, 2.0f, 1e-6f) << c.kind;
    }
    // The next edit shows them as typed, and an unchanged OK keeps them.
    s.edit(ctx);
    for (const Case& c : cases) {
        EXPECT_NEAR(std::stof(s.itemValue(ctx, c.lifeItem)), 0.4f, 1e-6f) << c.kind;
        EXPECT_NEAR(std::stof(s.itemValue(ctx, c.rateItem)), 50.0f, 1e-4f) << c.kind;
    }
    s.ok(ctx);
    CExplosionOperator again;
    stored(again);
    for (const Case& c : cases) {
        EXPECT_NEAR(again.kind[c.index].P_LIFE_J, 10.0f, 1e-5f) << c.kind;
        EXPECT_NEAR(again.kind[c.index].P_RATE_J, 2.0f, 1e-6f) << c.kind;
    }
}

// SAVE in "Files" waits until the scene's curves are brought to a typed time scale, length
// scale or start frame: that takes the main dialog's OK and an update.
TEST_F(EruptaDialogs, FilesSaveIsOffUntilTypedScalesAndStartReachTheCurves) {
    struct Case {
        const char* what;
        int item;
        const char* value;
    };
    for (const Case c : {Case{"time scale", 27, "2"}, Case{"length scale", 28, "2"},
                         Case{"start frame", 12, "3"}}) {
        SCOPED_TRACE(c.what);
        s.close();
        const int ctx = newExplosion();
        s.play(2);
        const std::string file = folder + "/out/" + std::to_string(c.item) + ".zri";
        const std::vector<std::string> save = {"set 24 1", "set 23 1", "set 13 \"" + file + "\"",
                                               "press 16", "press 1"};
        s.edit(ctx);
        s.set(ctx, c.item, c.value);
        s.queuePopup("Files", save);
        try {
            s.press(ctx, 97);
            ADD_FAILURE() << "SAVE was pressed";
        } catch (const zrhost::SessionError& e) {
            EXPECT_NE(std::string(e.what()).find("is disabled"), std::string::npos) << e.what();
        }
        s.ok(ctx);
        EXPECT_FALSE(std::filesystem::exists(folder + "/out/" + std::to_string(c.item) + ".zrd"));
        s.eval(ctx);
        s.edit(ctx);
        s.queuePopup("Files", save);
        s.press(ctx, 97);
        s.ok(ctx);
        EXPECT_TRUE(std::filesystem::exists(folder + "/out/" + std::to_string(c.item) + ".zrd"));
    }
}

TEST_F(EruptaDialogs, FilesSaveOfTheCurvesAloneWritesTheCurvesAndThePicture) {
    const int ctx = newExplosion();
    s.play(2);
    const std::string out = folder + "/out/";
    s.edit(ctx);
    s.queuePopup("Files", {"set 24 0", "set 23 1", "set 13 \"" + out + "curves.zri\"", "press 16",
                           "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    EXPECT_TRUE(std::filesystem::exists(out + "curves.zrb"));
    EXPECT_TRUE(std::filesystem::exists(out + "curves.zri"));
    EXPECT_FALSE(std::filesystem::exists(out + "curves.zrd"));
}

// The emitting part's vertex count must be the file's: a part with more vertices than the
// file's icon is refused as one with fewer is, and keeps its own.
TEST_F(EruptaDialogs, FilesLoadRefusesAnIconOfAnotherVertexCountEitherWay) {
    const int ctx = newExplosion();
    s.play(2);
    const std::string file = folder + "/out/icon.zri";
    s.edit(ctx);
    s.queuePopup("Files",
                 {"set 24 1", "set 23 0", "set 13 \"" + file + "\"", "press 16", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    ASSERT_TRUE(std::filesystem::exists(folder + "/out/icon.zrd"));
    const SAA_Elem part = s.find("EmissionSphere");
    const int n = s.vertexCount(part);
    for (const int count : {3, n + 5}) {
        SCOPED_TRACE(count);
        std::vector<SAA_DVector> v;
        for (int i = 0; i < count; ++i) {
            v.push_back({double(i % 7), double(i / 7), 0.5 * i, 0});
        }
        zrhost::editMesh(s, part, v, {{0, 1, 2}});
        const int refused = s.countStatus("Sorry Corrupted File!  \n");
        s.edit(ctx);
        s.queuePopup("Files",
                     {"set 24 1", "set 23 0", "set 13 \"" + file + "\"", "press 15", "press 1"});
        s.press(ctx, 97);
        s.ok(ctx);
        EXPECT_EQ(s.countStatus("Sorry Corrupted File!  \n"), refused + 1);
        EXPECT_EQ(s.vertexCount(part), count);
    }
}

// The frames of the keys of a model's shape curve.
std::vector<int> shapeKeyFrames(zrhost::Session& s, const SAA_Elem& model) {
    SAA_Scene scene = s.scene();
    SAA_Elem curve{};
    int keys = 0;
    if (SAA_modelGetShapeFcurve(&scene, &model, &curve) != SAA_SUCCESS ||
        SAA_fcurveGetNbKeys(&scene, &curve, &keys) != SAA_SUCCESS || keys <= 0) {
        return {};
    }
    std::vector<SAA_FcurveKey> k(static_cast<size_t>(keys));
    std::vector<SAA_Time> times(static_cast<size_t>(keys), 0);
    SAA_fcurveGetKeys(&scene, &curve, keys, k.data());
    SAA_fcurveKeysGetTimes(&scene, &curve, keys, k.data(), times.data());
    std::vector<int> frames;
    for (SAA_Time t : times) {
        int f = 0;
        SAA_seconds2Frame(&scene, t, &f);
        frames.push_back(f);
    }
    return frames;
}

TEST_F(EruptaDialogs, AShapeAnimatedIconSavesItsShapesAtTheirKeyFrames) {
    const int ctx = newExplosion();
    const SAA_Elem part = s.find("EmissionSphere");
    SAA_Scene scene = s.scene();
    const int n = s.vertexCount(part);
    std::vector<SAA_DVector> v(static_cast<size_t>(n));
    SAA_modelGetVertices(&scene, &part, SAA_VERTEX_LOCAL, 0, n, v.data());
    std::vector<SAA_DVector> wide = v;
    for (SAA_DVector& p : wide) {
        p.x *= 2;
    }
    s.addShape(part, 5, v);
    s.addShape(part, 20, wide);
    ASSERT_EQ(shapeKeyFrames(s, part), (std::vector<int>{5, 20}));
    s.play(2);
    const std::string file = folder + "/out/shapes.zri";
    s.edit(ctx);
    s.queuePopup("Files",
                 {"set 24 1", "set 23 0", "set 13 \"" + file + "\"", "press 16", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    s.edit(ctx);
    s.queuePopup("Files",
                 {"set 24 1", "set 23 0", "set 13 \"" + file + "\"", "press 15", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    EXPECT_EQ(s.countStatus("Zerith Tools parameters file successfully read\n"), 1);
    EXPECT_EQ(shapeKeyFrames(s, part), (std::vector<int>{5, 20}));
    // The wide shape comes back at its own key.
    s.evaluateModel(part, 20.0f / 25.0f);
    std::vector<SAA_DVector> at20(static_cast<size_t>(n));
    SAA_modelGetVertices(&scene, &part, SAA_VERTEX_LOCAL, 0, n, at20.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(at20[static_cast<size_t>(i)].x, wide[static_cast<size_t>(i)].x, 1e-4) << i;
    }
}

// Every angle row of a kind sub-dialog is typed in degrees and kept in radians; an unchanged
// OK keeps the radians to the bit.
TEST_F(EruptaDialogs, EveryAngleRowOfTheKindSubDialogsIsShownInDegrees) {
    struct Row {
        int item;
        float ExplosionKindParameters::*field;
    };
    const Row rows[] = {
        {35, &ExplosionKindParameters::OMEGA_STR_INI},
        {36, &ExplosionKindParameters::OMEGA_STR_END},
        {27, &ExplosionKindParameters::OMEGA_PAR_INI},
        {28, &ExplosionKindParameters::OMEGA_PAR_END},
        {37, &ExplosionKindParameters::STR_GENERATION_ANGLE},
        {57, &ExplosionKindParameters::OMEGA_PAR_INI_J},
        {58, &ExplosionKindParameters::OMEGA_PAR_END_J},
        {61, &ExplosionKindParameters::OMEGA_STR_INI_J},
        {77, &ExplosionKindParameters::OMEGA_STR_END_J},
    };
    struct Kind {
        int index;
        const char* dialog;
        int button;
    };
    const Kind kinds[] = {{KIND_FLAME, "Flame Parameters", 68},
                          {KIND_SMOKE, "Smoke Parameters", 69},
                          {KIND_SPARKS, "Sparks Parameters", 70}};
    const int ctx = newExplosion();
    s.edit(ctx);
    for (const Kind& k : kinds) {
        std::vector<std::string> actions = {"set 69 0"};
        int degrees = 10;
        for (const Row& r : rows) {
            actions.push_back("set " + std::to_string(r.item) + " " + std::to_string(degrees));
            degrees += 10;
        }
        actions.push_back("press 1");
        s.queuePopup(k.dialog, actions);
        s.press(ctx, k.button);
    }
    s.ok(ctx);
    CExplosionOperator op;
    stored(op);
    for (const Kind& k : kinds) {
        int degrees = 10;
        for (const Row& r : rows) {
            EXPECT_NEAR(op.kind[k.index].*r.field, degrees * 0.017453292f, 1e-6f)
                << k.dialog << " item " << r.item;
            degrees += 10;
        }
    }
    s.edit(ctx);
    for (const Kind& k : kinds) {
        s.queuePopup(k.dialog, {"press 1"});
        s.press(ctx, k.button);
    }
    s.ok(ctx);
    CExplosionOperator again;
    stored(again);
    for (const Kind& k : kinds) {
        for (const Row& r : rows) {
            EXPECT_EQ(again.kind[k.index].*r.field, op.kind[k.index].*r.field)
                << k.dialog << " item " << r.item;
        }
    }
}

// In "Flame Parameters" the flame cannot send its particles to its own group, nor to the
// smoke's while smoke is off.
TEST_F(EruptaDialogs, FlameParametersRefuseTheFlamesOwnGroupAndAnInactiveSmokes) {
    struct Case {
        bool smokeOn;
        int entry;
        bool accepted;
    };
    const Case cases[] = {{true, 2, false},  {true, 3, true},   {true, 4, true},
                          {false, 2, false}, {false, 3, false}, {false, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.smokeOn ? "smoke on" : "smoke off") + ", entry " +
                     std::to_string(c.entry));
        s.close();
        const int ctx = newExplosion();
        s.edit(ctx);
        if (!c.smokeOn) {
            s.set(ctx, 45, "0");  // a click on the check box
        }
        s.queuePopup("Flame Parameters", {"set 69 " + std::to_string(c.entry), "press 1"});
        bool refused = false;
        try {
            s.press(ctx, 68);
        } catch (const zrhost::SessionError& e) {
            refused =
                std::string(e.what()).find("entry " + std::to_string(c.entry) +
                                           " of pulldown 69 is disabled") != std::string::npos;
            EXPECT_TRUE(refused) << e.what();
        }
        EXPECT_EQ(refused, !c.accepted);
        s.cancel(ctx);
    }
}

// Settings at the top of their limits compute: 100 collision sub-steps, 100 restarts, and a
// run of exactly 100,000 frames (of which the first few are computed here).
TEST_F(EruptaDialogs, SettingsAtTheTopOfTheirLimitsCompute) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> items;
        int64_t frames;
    };
    const Case cases[] = {
        {"100 sub-steps", {{116, "1"}, {117, "100"}}, 21},
        {"100 restarts", {{116, "1"}, {119, "100"}}, 21},
        {"100,000 frames", {{13, "99999"}}, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.close();
        std::filesystem::remove_all(folder + "/out");
        std::filesystem::create_directories(folder + "/out");
        const int ctx = newExplosion();
        s.edit(ctx);
        for (const auto& item : c.items) {
            s.set(ctx, item.first, item.second);
        }
        s.ok(ctx);
        CExplosionOperator op;
        stored(op);
        EXPECT_EQ(int64_t(op.endFrame) - op.startFrame + 1, c.frames);
        s.clearStatusLog();
        s.play(1, 3);
        EXPECT_EQ(s.countStatus("is outside"), 0);
        EXPECT_TRUE(std::filesystem::exists(framePath(3)));
    }
}

}  // namespace
