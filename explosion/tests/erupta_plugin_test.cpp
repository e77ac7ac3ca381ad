// The ZR_Erupta operator loaded into the host: what the run writes, what survives a save and
// load, and the fire light.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "explosion/zr_explosion_limits.h"
#include "explosion/zr_explosion_operator.h"
#include "explosion/zr_explosion_params.h"
#include "explosion/zr_explosion_settings.h"
#include "framework/zr_frame_file.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"
#include "zrhost/session_elements.h"
#include "zrhost/session_geometry.h"
#include "zrhost/session_lights.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EruptaPlugin : public ::testing::Test {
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

    // A new explosion of 20 frames after the start frame 1, with a stream-life jitter of
    // 0.4 s (10 frames) and a stream-rate jitter of 50 per second (2 per frame).
    int newExplosion() {
        icon = zrhost::createEmissionIcon(s, "burst");
        const int ctx = s.apply("ZR_Erupta", &icon);
        s.set(ctx, 25, "1");
        s.set(ctx, 13, "20");
        s.set(ctx, 14, "7");
        s.set(ctx, 108, "0.4");
        s.set(ctx, 150, "50");
        s.ok(ctx);
        return ctx;
    }

    std::string base() { return zrhost::shaderValue(s, s.find("Shading Sphere"), "filename"); }
    std::vector<Bytes> frames(int first, int last) {
        std::vector<Bytes> out;
        for (int f = first; f <= last; ++f) {
            out.push_back(readBytes(base() + "." + std::to_string(f) + ".zrp"));
        }
        return out;
    }

    // The settings block on the cylinder part, decoded.
    void decodeBlock(CExplosionOperator& op) {
        const Bytes block = s.userData(s.find("EmissionCylinnder"), kExplosionSettingsKey);
        ASSERT_TRUE(decodeExplosionSettings(block.data(), block.size(), false, op));
    }

    int elementsNamed(const std::string& name) {
        int n = 0;
        for (int id = 1; id < s.nextId(); ++id) {
            try {
                n += s.name(s.element(id)) == name ? 1 : 0;
            } catch (const zrhost::SessionError&) {
            }
        }
        return n;
    }

    int lightsNamed(const std::string& name) {
        int n = 0;
        for (int id = 1; id < s.nextId(); ++id) {
            try {
                const SAA_Elem e = s.element(id);
                n += e.w[0] == SAA_CHAPTER_LIGHT && s.name(e) == name ? 1 : 0;
            } catch (const zrhost::SessionError&) {
            }
        }
        return n;
    }

    static std::string hex(const Bytes& b) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (uint8_t v : b) {
            out += digits[v >> 4];
            out += digits[v & 15];
        }
        return out;
    }

    // Saves the scene with the operator's settings block replaced by one built by hand (the
    // operator writes its own block at every save, so the file is edited afterwards), and
    // loads it.
    void loadWithBlock(const std::string& scene, const CExplosionOperator& op) {
        const Bytes old = s.userData(s.find("EmissionCylinnder"), kExplosionSettingsKey);
        s.save(scene);
        std::ifstream in(scene, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find(hex(old));
        ASSERT_NE(at, std::string::npos);
        text.replace(at, hex(old).size(), hex(encodeExplosionSettings(op)));
        std::ofstream(scene, std::ios::binary) << text;
        s.close();
        s.load(scene);
    }

    zrhost::Session s;
    std::string folder;
    SAA_Elem icon{};
};

TEST_F(EruptaPlugin, RecomputesAndReloadsWriteByteIdenticalFrames) {
    const int ctx = newExplosion();
    s.play(10);
    const std::vector<Bytes> first = frames(1, 10);
    for (const Bytes& b : first) {
        ASSERT_GT(b.size(), 100u);
    }
    // Each frame holds the three kinds as objects 0, 1, 2.
    ZRPFrame frame{};
    ASSERT_TRUE(zrpFrameLoad(&frame, base().c_str(), 10));
    std::vector<std::string> names;
    for (const ZRPObject* o = frame.firstObject; o; o = o->next) {
        names.push_back(std::string(o->name) + " " + std::to_string(o->id));
    }
    EXPECT_EQ(frame.recordType, 2);
    zrpFrameFree(&frame);
    EXPECT_EQ(names, (std::vector<std::string>{"Sparks 0", "Smoke 1", "Flame 2"}));
    // A refresh through the mailbox recomputes from the start frame.
    Bytes refresh(12, 0);
    refresh[0] = 1;  // MSG_REFRESH in this machine's order
    s.setUserData(s.find("ZR_Erupta"), "ZR_MESSAGE", refresh);
    std::filesystem::remove(base() + ".5.zrp");
    s.eval(ctx);
    EXPECT_EQ(frames(1, 10), first);

    // Edits and a Cancel between them leave the jitters in frame units.
    s.edit(ctx);
    s.cancel(ctx);
    s.edit(ctx);
    s.ok(ctx);
    const std::string scene = folder + "/burst.scn";
    s.save(scene);
    CExplosionOperator saved;
    decodeBlock(saved);
    EXPECT_NEAR(saved.kind[KIND_SPARKS].S_LIFE_J, 10.0f, 1e-5f);
    EXPECT_NEAR(saved.kind[KIND_SPARKS].S_RATE_J, 2.0f, 1e-6f);
    EXPECT_EQ(saved.duration, 20);

    // The reloaded operator recomputes from the block at its first update.
    s.close();
    for (int f = 1; f <= 10; ++f) {
        std::filesystem::remove(saved.frameBase + ("." + std::to_string(f) + ".zrp"));
    }
    s.load(scene);
    ASSERT_EQ(s.instanceCount("ZR_Erupta"), 1);
    s.play(10);
    EXPECT_EQ(frames(1, 10), first);
}

TEST_F(EruptaPlugin, LoadedLightEmissionMakesAFireLightThatFollowsTheFlame) {
    newExplosion();
    s.save(folder + "/lit.scn");
    // A block as another session wrote it: the flame lights the scene, frames past the end
    // are frozen copies.
    CExplosionOperator op;
    decodeBlock(op);
    op.LIGHT_EMISSION = 1.0f;
    op.LIGHT_EMISSION_MAX = 10000.0f;
    op.FREEZE_ZRP = 1;
    loadWithBlock(folder + "/lit.scn", op);

    s.play(5);
    ASSERT_EQ(lightsNamed(kExplosionFireLightName), 1);
    const SAA_Elem light = s.find(kExplosionFireLightName);
    // Related by 2111 to the emitting part (the sphere for a new operator).
    const std::vector<SAA_Elem> constrained = s.related(s.find("EmissionSphere"), 2111, 1);
    ASSERT_EQ(constrained.size(), 1u);
    EXPECT_EQ(zrhost::Session::id(constrained[0]), zrhost::Session::id(light));
    const zrhost::Triple at5 = zrhost::lightColour(s, light);
    s.play(21);
    const zrhost::Triple atEnd = zrhost::lightColour(s, light);
    EXPECT_NE(at5, atEnd);
    EXPECT_GT(atEnd[0] + atEnd[1] + atEnd[2], 0.0f);
    // Past the end the frozen frames keep the end frame's colour.
    s.play(25);
    EXPECT_EQ(zrhost::lightColour(s, light), atEnd);
    EXPECT_EQ(lightsNamed(kExplosionFireLightName), 1);
}

TEST_F(EruptaPlugin, AnUnconstrainedFireLightIsReplacedNotAddedAndGoesAtCleanup) {
    newExplosion();
    s.save(folder + "/free.scn");
    CExplosionOperator op;
    decodeBlock(op);
    op.LIGHT_EMISSION = 1.0f;
    op.LIGHT_CONSTRAIN = 0;
    loadWithBlock(folder + "/free.scn", op);
    const int loaded = s.instances().front();
    s.play(3);
    // Each recompute makes the light anew; the one made before goes.
    zrhost::setOperatorKey(s, loaded, "SPARKS_SPEED", 1, 2.0f);
    s.play(4);
    zrhost::setOperatorKey(s, loaded, "SPARKS_SPEED", 1, 3.0f);
    s.play(5);
    EXPECT_EQ(lightsNamed(kExplosionFireLightName), 1);
    EXPECT_TRUE(s.related(s.find("EmissionSphere"), 2111, 1).empty());
    s.remove(loaded);
    EXPECT_EQ(lightsNamed(kExplosionFireLightName), 0);
}

TEST_F(EruptaPlugin, AFrameBaseTooLongForAFileNameIsReportedOnce) {
    newExplosion();
    s.save(folder + "/long.scn");
    CExplosionOperator op;
    decodeBlock(op);
    const std::string longBase = folder + "/out/" + std::string(300, 'x');
    std::snprintf(op.frameBase, sizeof op.frameBase, "%s", longBase.c_str());
    loadWithBlock(folder + "/long.scn", op);
    s.play(3);
    s.play(5);
    s.play(8);
    EXPECT_EQ(s.countStatus("Cannot save zrp file"), 1);
}

// A stored block whose frame range or collision counts lie outside the library's limits
// would size tables of gigabytes or loop for days: it computes nothing, says so once, keeps
// the block for the next save, and the dialog mends it.
TEST_F(EruptaPlugin, AStoredBlockOutsideTheLimitsComputesNothingUntilTheDialogMendsIt) {
    struct Case {
        const char* what;
        void (*edit)(CExplosionOperator&);
        const char* line;
    };
    const Case cases[] = {
        {"end frame", [](CExplosionOperator& o) { o.endFrame = INT32_MAX; },
         "ZR_Erupta: end frame 2147483647 is outside -1000000 to 1000000"},
        {"start frame", [](CExplosionOperator& o) { o.startFrame = INT32_MIN; },
         "ZR_Erupta: start frame -2147483648 is outside -1000000 to 1000000"},
        {"frame count", [](CExplosionOperator& o) { o.endFrame = o.startFrame + 200000; },
         "ZR_Erupta: frame count 200001 is outside 1 to 100000"},
        {"sub-steps", [](CExplosionOperator& o) { o.substepCount = 1 << 30; },
         "ZR_Erupta: collision sub-steps 1073741824 is outside 1 to 100"},
        {"restarts", [](CExplosionOperator& o) { o.restartLimit = -5; },
         "ZR_Erupta: collision restarts -5 is outside 0 to 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.close();
        std::filesystem::remove_all(folder + "/out");
        std::filesystem::create_directories(folder + "/out");
        newExplosion();
        s.save(folder + "/bounded.scn");
        CExplosionOperator op;
        decodeBlock(op);
        c.edit(op);
        // Without the refusal the run would try the setting: stop here rather than compute.
        ASSERT_NE(explosionLimitBreach(op), "");
        const Bytes crafted = encodeExplosionSettings(op);
        loadWithBlock(folder + "/bounded.scn", op);
        s.clearStatusLog();
        s.play(1, 4);
        EXPECT_EQ(s.countStatus(c.line, SAA_STATUS_ERROR), 1);
        EXPECT_FALSE(std::filesystem::exists(base() + ".2.zrp"));
        // The artist's settings are kept as they were stored.
        s.save(folder + "/again.scn");
        EXPECT_EQ(s.userData(s.find("EmissionCylinnder"), kExplosionSettingsKey), crafted);
        // Values from the dialog bring the run back.
        const int ctx = s.instances().front();
        s.edit(ctx);
        s.set(ctx, 25, "1");
        s.set(ctx, 13, "20");
        s.ok(ctx);
        s.play(1, 4);
        EXPECT_TRUE(std::filesystem::exists(base() + ".4.zrp"));
    }
}

TEST_F(EruptaPlugin, KindSubDialogsShowDegreesAndSecondsAndKeepValuesThroughAnUnchangedOk) {
    const int ctx = newExplosion();
    s.save(folder + "/a.scn");
    CExplosionOperator before;
    decodeBlock(before);

    // Opened and confirmed without a change: every value keeps its bits.
    for (const char* dialog : {"Flame Parameters", "Smoke Parameters", "Sparks Parameters"}) {
        s.queuePopup(dialog, {"press 1"});
    }
    s.edit(ctx);
    s.press(ctx, 68);
    s.press(ctx, 69);
    s.press(ctx, 70);
    s.ok(ctx);
    s.save(folder + "/b.scn");
    CExplosionOperator unchanged;
    decodeBlock(unchanged);
    for (int k = 0; k < kExplosionKinds; ++k) {
        EXPECT_TRUE(unchanged.kind[k] == before.kind[k]) << k;
    }

    // Degrees and seconds typed into the flame's dialog come back in radians and frames; the
    // fire light's values are the flame's.
    s.queuePopup("Flame Parameters",
                 {"set 35 90", "set 45 2", "set 74 1.0", "set 116 5", "set 54 2", "press 1"});
    s.edit(ctx);
    s.press(ctx, 68);
    s.ok(ctx);
    s.save(folder + "/c.scn");
    CExplosionOperator flame;
    decodeBlock(flame);
    EXPECT_NEAR(flame.kind[KIND_FLAME].OMEGA_STR_INI, 1.5707963f, 1e-6f);
    EXPECT_FLOAT_EQ(flame.kind[KIND_FLAME].ASI_FRAME, 50.0f);
    EXPECT_EQ(flame.LIGHT_EMISSION, 1.0f);
    EXPECT_EQ(flame.LIGHT_EMISSION_MAX, 5.0f);
    EXPECT_EQ(flame.kind[KIND_FLAME].CTRL_RGBA, 1);  // over the particle's life becomes 1
    EXPECT_TRUE(flame.kind[KIND_SMOKE] == before.kind[KIND_SMOKE]);

    // The main dialog's sparks particle items stay off until the sparks emit particles.
    s.edit(ctx);
    EXPECT_FALSE(s.itemEnabled(ctx, 109));
    s.queuePopup("Sparks Parameters", {"press 1"});
    s.press(ctx, 70);
    EXPECT_FALSE(s.itemEnabled(ctx, 109));
    s.queuePopup("Sparks Parameters", {"set 69 0", "press 1"});
    s.press(ctx, 70);
    EXPECT_TRUE(s.itemEnabled(ctx, 109));
    s.ok(ctx);
    s.save(folder + "/d.scn");
    CExplosionOperator sparks;
    decodeBlock(sparks);
    EXPECT_EQ(sparks.kind[KIND_SPARKS].EMISS_TYPE, EMIT_OWN_GROUP);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(EruptaPlugin, FilesSaveAndLoadParametersCurvesAndPicture) {
    const int ctx = newExplosion();
    s.play(2);  // the curves are the scene's from the first update on
    const std::string out = folder + "/out/";
    s.edit(ctx);
    s.set(ctx, 14, "8");
    s.queuePopup("Files",
                 {"set 24 1", "set 23 1", "set 13 \"" + out + "test.zri\"", "press 16", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    ASSERT_TRUE(std::filesystem::exists(out + "test.zrd"));
    ASSERT_TRUE(std::filesystem::exists(out + "test.zrb"));
    ASSERT_TRUE(std::filesystem::exists(out + "test.zri"));
    EXPECT_EQ(s.countStatus("Zerith Tools parameters file successfully written\n"), 1);
    EXPECT_EQ(std::filesystem::file_size(out + "test.zri"), 21222u);
    const auto pictureTime = std::filesystem::last_write_time(out + "test.zri");

    // A second SAVE to a bare name lands beside the stored parameter file; the picture that
    // is there already stays.
    s.edit(ctx);
    s.queuePopup("Files", {"set 24 1", "set 13 test.zri", "press 16", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    EXPECT_EQ(std::filesystem::last_write_time(out + "test.zri"), pictureTime);
    EXPECT_EQ(s.countStatus("Zerith Tools parameters file successfully written\n"), 2);

    // LOAD brings the file's values back into the operator and the main dialog.
    s.edit(ctx);
    s.set(ctx, 14, "9");
    s.queuePopup("Files", {"set 24 1", "set 23 1", "set 13 test.zri", "press 15", "press 1"});
    s.press(ctx, 97);
    EXPECT_EQ(s.itemValue(ctx, 14), "8");
    s.ok(ctx);
    EXPECT_EQ(s.countStatus("Zerith Tools parameters file successfully read\n"), 1);
    EXPECT_EQ(s.countStatus("Zerith Tools fcurves file successfully read\n"), 1);
    s.save(folder + "/a.scn");
    CExplosionOperator loaded;
    decodeBlock(loaded);
    EXPECT_EQ(loaded.SEED, 8);

    // A corrupt file changes nothing.
    // A new seed, then a vertex count at the end that the vertex lines do not match.
    std::string text = readText(out + "test.zrd");
    ASSERT_NE(text.find("SEED"), std::string::npos);
    text.replace(text.find("SEED"), 4, "SEED                  3\nXSEED");
    text += "NB_VERTICES           99\n";
    std::ofstream(out + "bad.zrd", std::ios::binary) << text;
    std::string version = readText(out + "test.zrd");
    version.erase(version.find("#VERSION"), 1);
    std::ofstream(out + "nover.zrd", std::ios::binary) << version;
    for (const char* name : {"bad.zri", "nover.zri"}) {
        s.edit(ctx);
        s.queuePopup("Files", {"set 24 1", std::string("set 13 ") + name, "press 15", "press 1"});
        s.press(ctx, 97);
        s.ok(ctx);
    }
    EXPECT_EQ(s.countStatus("Can't read parameters file \n"), 2);
    s.save(folder + "/b.scn");
    CExplosionOperator after;
    decodeBlock(after);
    EXPECT_EQ(after.SEED, 8);
    for (int k = 0; k < kExplosionKinds; ++k) {
        EXPECT_TRUE(after.kind[k] == loaded.kind[k]) << k;
    }

    // A file whose icon has another vertex count than the emitting part is refused.
    const int corrupt = s.countStatus("Sorry Corrupted File!  \n");
    zrhost::editMesh(s, s.find("EmissionSphere"), {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
                     {{0, 1, 2}});
    s.edit(ctx);
    s.queuePopup("Files", {"set 24 1", "set 13 test.zri", "press 15", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    EXPECT_EQ(s.countStatus("Sorry Corrupted File!  \n"), corrupt + 1);
    EXPECT_EQ(s.vertexCount(s.find("EmissionSphere")), 3);
}

// The key of a model channel's curve, as (time, value).
std::pair<float, float> channelKey(zrhost::Session& s, const SAA_Elem& model, int axis) {
    SAA_Scene scene = s.scene();
    SAA_Elem curves[3];
    EXPECT_EQ(SAA_modelGetScalingFcurves(&scene, &model, curves), SAA_SUCCESS);
    SAA_FcurveKey key{};
    SAA_Time t = 0;
    float v = 0;
    EXPECT_EQ(SAA_fcurveGetKeys(&scene, &curves[axis], 1, &key), SAA_SUCCESS);
    SAA_fcurveKeysGetTimes(&scene, &curves[axis], 1, &key, &t);
    SAA_fcurveKeysGetValues(&scene, &curves[axis], 1, &key, &v);
    return {t, v};
}

TEST_F(EruptaPlugin, ATimeScaleMovesTheOperatorsAndTheFansKeys) {
    icon = zrhost::createEmissionIcon(s, "burst");
    const int ctx = s.apply("ZR_Erupta", &icon);
    s.set(ctx, 12, "10");
    s.set(ctx, 115, "1");
    s.ok(ctx);
    const SAA_Elem fan = s.createNull("fan");
    s.relate(fan, 805, s.find("ZR_Erupta"));
    s.setKey(fan, "sy", 25, 4.0f);  // 1.0 s
    s.setKey(fan, "sx", 25, 3.0f);
    zrhost::setOperatorKey(s, ctx, "SPARKS_SPEED", 25, 4.0f);
    s.play(12);

    s.edit(ctx);
    s.set(ctx, 27, "2");
    s.ok(ctx);
    s.play(12);
    // About the start (0.4 s) the times double; a speed halves, a length stays.
    const auto strength = channelKey(s, fan, 1);
    EXPECT_FLOAT_EQ(strength.first, 1.6f);
    EXPECT_FLOAT_EQ(strength.second, 2.0f);
    const auto length = channelKey(s, fan, 0);
    EXPECT_FLOAT_EQ(length.first, 1.6f);
    EXPECT_FLOAT_EQ(length.second, 3.0f);
    SAA_Scene scene = s.scene();
    SAA_Elem speed{};
    ASSERT_EQ(SAA_cusOperatorFcurveGet(&scene, &icon, "SPARKS_SPEED", &speed), SAA_SUCCESS);
    SAA_FcurveKey key{};
    SAA_Time t = 0;
    ASSERT_EQ(SAA_fcurveGetKeys(&scene, &speed, 1, &key), SAA_SUCCESS);
    SAA_fcurveKeysGetTimes(&scene, &speed, 1, &key, &t);
    EXPECT_FLOAT_EQ(t, 1.6f);

    // A later start moves the fan's keys with the others.
    s.edit(ctx);
    s.set(ctx, 12, "20");
    s.ok(ctx);
    s.play(22);
    EXPECT_FLOAT_EQ(channelKey(s, fan, 1).first, 2.0f);
}

TEST_F(EruptaPlugin, AnOldSceneWithOneResultLosesTheFourthChildAndMakesANewDisplay) {
    newExplosion();
    // Scenes of old versions kept a fourth child under the icon and one result.
    const SAA_Elem old = s.createNull("old");
    s.setParent(s.createNull("oldkid"), old);
    s.setParent(old, s.find("ZR_Erupta"));
    const std::string scene = folder + "/old.scn";
    s.save(scene);
    std::string text = readText(scene);
    const size_t at = text.find("\"ZR_Erupta\"", text.find("\noperator "));
    ASSERT_NE(at, std::string::npos);
    const size_t lineStart = text.rfind('\n', at) + 1;
    const size_t lineEnd = text.find('\n', at);
    std::vector<std::string> words;
    {
        std::istringstream line(text.substr(lineStart, lineEnd - lineStart));
        for (std::string w; line >> w;) {
            words.push_back(w);
        }
    }
    ASSERT_EQ(words.size(), 8u);
    ASSERT_EQ(words[5], "2");
    words[5] = "1";
    std::string edited;
    for (const std::string& w : words) {
        edited += (edited.empty() ? "" : " ") + w;
    }
    // The first result line (the empty slot 0) goes.
    const size_t firstResult = lineEnd + 1;
    const size_t firstResultEnd = text.find('\n', firstResult);
    ASSERT_EQ(text.compare(firstResult, 8, "  result"), 0);
    text = text.substr(0, lineStart) + edited + "\n" + text.substr(firstResultEnd + 1);
    std::ofstream(scene, std::ios::binary) << text;
    s.close();
    s.load(scene);
    ASSERT_EQ(s.instanceCount("ZR_Erupta"), 1);
    EXPECT_EQ(s.countStatus("WARNING!!!"), 1);
    EXPECT_EQ(s.countStatus("Edit the custom dialog before saving the scene."), 1);
    EXPECT_THROW(s.find("old"), zrhost::SessionError);
    EXPECT_THROW(s.find("oldkid"), zrhost::SessionError);
    s.play(3);
    EXPECT_TRUE(std::filesystem::exists(base() + ".3.zrp"));
}

TEST_F(EruptaPlugin, FilesLoadRestoresCurvesShaderAndControlValues) {
    const int ctx = newExplosion();
    s.play(2);
    SAA_Scene scene = s.scene();
    // Three keys with slopes and a cubic key on SPARKS_SPEED, and a shader value.
    SAA_Elem speed{};
    ASSERT_EQ(SAA_cusOperatorFcurveGet(&scene, &icon, "SPARKS_SPEED", &speed), SAA_SUCCESS);
    zrhost::setOperatorKey(s, ctx, "SPARKS_SPEED", 1, 1.0f, 2);
    zrhost::setOperatorKey(s, ctx, "SPARKS_SPEED", 10, 3.0f, 1);
    zrhost::setOperatorKey(s, ctx, "SPARKS_SPEED", 20, 2.0f, 0);
    ASSERT_EQ(SAA_fcurveSetExtrapolation(&scene, &speed, 1, 2), SAA_SUCCESS);
    auto keysOf = [&](const SAA_Elem& c) {
        int n = 0;
        SAA_fcurveGetNbKeys(&scene, &c, &n);
        std::vector<SAA_FcurveKey> k(static_cast<size_t>(n));
        std::vector<SAA_Time> t(static_cast<size_t>(n));
        std::vector<float> v(static_cast<size_t>(n));
        std::vector<int> interp(static_cast<size_t>(n));
        if (n > 0) {
            SAA_fcurveGetKeys(&scene, &c, n, k.data());
            SAA_fcurveKeysGetTimes(&scene, &c, n, k.data(), t.data());
            SAA_fcurveKeysGetValues(&scene, &c, n, k.data(), v.data());
            SAA_fcurveKeysGetInterpolations(&scene, &c, n, k.data(), interp.data());
        }
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "%.6f %.6f %d", t[i], v[i], interp[i]);
            out.push_back(line);
        }
        int pre = -1, post = -1;
        SAA_fcurveGetExtrapolation(&scene, &c, &pre, &post);
        out.push_back("extrapolation " + std::to_string(pre) + " " + std::to_string(post));
        return out;
    };
    const std::vector<std::string> saved = keysOf(speed);
    ASSERT_EQ(saved.size(), 4u);
    const SAA_Elem shading = s.find("Shading Sphere");
    const SAA_Elem wind = s.find("ZR_Wind");
    s.setScaling(wind, 1, 4, 1);

    const std::string out = folder + "/out/";
    s.edit(ctx);
    s.queuePopup("Files",
                 {"set 24 1", "set 23 1", "set 13 \"" + out + "keep.zri\"", "press 16", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    ASSERT_EQ(s.countStatus("Zerith Tools fcurve file successfully written\n"), 1);

    // Wipe the keys, change the wind, then LOAD.
    SAA_FcurveKey k[3];
    ASSERT_EQ(SAA_fcurveGetKeys(&scene, &speed, 3, k), SAA_SUCCESS);
    for (const SAA_FcurveKey& key : k) {
        SAA_fcurveDestroyKey(&scene, &speed, &key);
    }
    SAA_fcurveSetExtrapolation(&scene, &speed, 0, 0);
    s.setScaling(wind, 1, 9, 1);
    s.edit(ctx);
    s.queuePopup("Files", {"set 24 1", "set 23 1", "set 13 keep.zri", "press 15", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    EXPECT_EQ(keysOf(speed), saved);
    EXPECT_FLOAT_EQ(s.scaling(wind, false)[1], 4.0f);
    EXPECT_EQ(zrhost::shaderValue(s, shading, "filename"), base());
}

TEST_F(EruptaPlugin, FilesDialogTakesAnotherShaderAndFrameBase) {
    const int ctx = newExplosion();
    s.play(2);
    const std::string newBase = folder + "/out/Other";
    s.edit(ctx);
    s.queuePopup("Files", {"set 18 ZR_Liquara_shd.mat", "set 21 \"" + newBase + "\"", "press 1"});
    s.press(ctx, 97);
    s.ok(ctx);
    // The new shader is on the shading sphere's material and reads the new frame base.
    EXPECT_EQ(s.name(s.find("ZR_Liquara_shd.mat")), "ZR_Liquara_shd.mat");
    EXPECT_THROW(s.find("ZR_Erupta_shd.mat"), zrhost::SessionError);
    EXPECT_EQ(zrhost::shaderValue(s, s.find("Shading Sphere"), "filename"), newBase);
    s.play(3);
    EXPECT_TRUE(std::filesystem::exists(newBase + ".3.zrp"));
}

// ---- A host that fails one call ----

// A setup the host cannot serve is refused with a line that says which step failed, and
// leaves no control behind: an unnamed or unrelated control would give every later run no
// gravity or wind. The next operator is set up whole.
TEST_F(EruptaPlugin, ASetupTheHostCannotServeIsRefusedWithItsReasonAndLeavesNoControl) {
    struct Case {
        const char* function;
        long nth;
        const char* line;
    };
    const Case cases[] = {
        {"SAA_sceneInitInternal", 1, "Can't start ZR_Erupta: the host refused the scene interface"},
        {"SAA_sceneSetAutoUpdate", 1,
         "Can't start ZR_Erupta: the host refused the scene interface"},
        {"SAA_customContextSetInstanceData", 1,
         "Can't start ZR_Erupta: the host refused its instance data"},
        {"SAA_sceneGetPlayCtrlFrameRate", 1, "Can't start ZR_Erupta: the host gave no frame rate"},
        {"SAA_dynamicControlCreate", 1, "Can't create the control ZR_Gravity"},
        {"SAA_dynamicControlCreate", 2, "Can't create the control ZR_Wind"},
        {"SAA_elementSetName", 1, "Can't create the control ZR_Gravity"},
        {"SAA_relationCreate", 2, "Can't create the control ZR_Wind"},
        // Without its shader the explosion renders nothing, and its stored shader values are
        // no shader's.
        {"SAA_databaseLoad", 1, "Can't start ZR_Erupta: the host refused the explosion's shader"},
        {"SAA_relationGetNbElementsExtended", 1,
         "Can't start ZR_Erupta: the host refused the explosion's shader"},
        {"SAA_elementMRShaderCreate", 1,
         "Can't start ZR_Erupta: the host refused the explosion's shader"},
        {"SAA_elementMRShaderCreate", 2,
         "Can't start ZR_Erupta: the host refused the explosion's shader"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.nth));
        const SAA_Elem burst = zrhost::createEmissionIcon(s, "burst" + std::to_string(++n));
        s.clearStatusLog();
        s.failCall(c.function, c.nth);
        s.apply("ZR_Erupta", &burst);
        s.clearFaults();
        EXPECT_NE(s.lastStatus(), SAA_SUCCESS);
        EXPECT_EQ(s.countStatus(c.line, SAA_STATUS_ERROR), 1);
        EXPECT_EQ(s.instanceCount("ZR_Erupta"), 0);
        EXPECT_EQ(elementsNamed("ZR_Gravity") + elementsNamed("ZR_Wind"), 0);
        EXPECT_EQ(elementsNamed(""), 0);
    }
    const int ctx = newExplosion();
    s.play(3);
    EXPECT_EQ(elementsNamed("ZR_Gravity"), 1);
    EXPECT_TRUE(std::filesystem::exists(base() + ".3.zrp"));
    s.remove(ctx);
}

// The dialog's callbacks: a check box the host cannot read is no unticked box (the items that
// follow it stay as they are, the shaded display stays ticked), an item the host cannot
// enable is said, and a value the OK cannot read keeps the previous one and is said.
TEST_F(EruptaPlugin, ADialogReadOrEnableTheHostRefusesIsSaidAndChangesNoSetting) {
    struct Case {
        const char* what;
        const char* function;
        long nth;
        void (*act)(zrhost::Session&, int);
        const char* line;
    };
    const Case cases[] = {
        {"show frames unread", "SAA_dialogitemGetStateValue", 1,
         [](zrhost::Session& s, int ctx) { s.set(ctx, 25, "1"); },
         "Can't read dialog item 25: the items it enables are left as they are"},
        {"shaded unread", "SAA_dialogitemGetStateValue", 2,
         [](zrhost::Session& s, int ctx) { s.set(ctx, 22, "1"); },
         "Can't read dialog item 22: the items it enables are left as they are"},
        {"stream collisions unread", "SAA_dialogitemGetStateValue", 1,
         [](zrhost::Session& s, int ctx) { s.set(ctx, 116, "1"); },
         "Can't read dialog item 116: the items it enables are left as they are"},
        {"sparks unread", "SAA_dialogitemGetStateValue", 1,
         [](zrhost::Session& s, int ctx) { s.set(ctx, 47, "1"); },
         "Can't read dialog item 47: the items it enables are left as they are"},
        {"alpha not enabled", "SAA_dialogitemSetEnabledState", 1,
         [](zrhost::Session& s, int ctx) { s.set(ctx, 25, "1"); }, "Can't enable dialog item 24"},
        {"display size not enabled", "SAA_dialogitemSetEnabledState", 1,
         [](zrhost::Session& s, int ctx) { s.set(ctx, 22, "1"); }, "Can't enable dialog item 26"},
        {"duration unread at OK", "SAA_dialogitemGetIntValue", 2,
         [](zrhost::Session& s, int ctx) {
             s.set(ctx, 13, "30");
             s.ok(ctx);
         },
         "Can't read dialog item 13: its previous value is kept"},
        {"emitted kind unread", "SAA_pulldownGetSelected", 1,
         [](zrhost::Session& s, int ctx) {
             s.queuePopup("Sparks Parameters", {"set 69 0", "press 1"});
             s.press(ctx, 70);
         },
         "Can't read dialog item 69: the items it enables are left as they are"},
        // The seventh state read: the parameter-file image reads six before the pop-up.
        {"load box unread", "SAA_dialogitemGetStateValue", 7,
         [](zrhost::Session& s, int ctx) {
             s.queuePopup("Files", {"set 24 1", "press 15", "press 2"});
             s.press(ctx, 97);
         },
         "Can't read dialog item 24: its file is neither saved nor loaded"},
        {"duration unread for the parameter file", "SAA_dialogitemGetIntValue", 2,
         [](zrhost::Session& s, int ctx) {
             s.queuePopup("Files", {"press 2"});
             s.press(ctx, 97);
         },
         "Can't read dialog item 13: its previous value is kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.close();
        const SAA_Elem burst = zrhost::createEmissionIcon(s, "burst");
        const int ctx = s.apply("ZR_Erupta", &burst);
        s.set(ctx, 25, "1");
        s.set(ctx, 22, "1");
        s.set(ctx, 116, "1");
        s.clearStatusLog();
        s.failCall(c.function, c.nth);
        c.act(s, ctx);
        s.clearFaults();
        EXPECT_EQ(s.countStatus(c.line, SAA_STATUS_WARNING), 1);
        if (s.dialogOpen(ctx)) {
            EXPECT_EQ(s.itemValue(ctx, 22), "1");
            EXPECT_TRUE(s.itemEnabled(ctx, 26));
            EXPECT_TRUE(s.itemEnabled(ctx, 117));
            EXPECT_TRUE(s.itemEnabled(ctx, 107));
            s.ok(ctx);
        }
        // The stored block keeps the previous duration where the read failed.
        s.save(folder + "/dialog.scn");
        CExplosionOperator op;
        decodeBlock(op);
        EXPECT_NE(op.duration, 30);
        EXPECT_EQ(op.shadedDisplay, 1);
    }
}

// A query the host refuses while the run is prepared or a frame computed: nothing made from
// it is written, a line says so, and the next update computes the run again, to the bytes
// of a recompute the host serves whole.
TEST_F(EruptaPlugin, AQueryTheHostRefusesDuringARunWritesNoWrongFrameAndTheNextUpdateMendsIt) {
    struct Case {
        const char* function;
        const char* line;
    };
    const char* controls =
        "The host refused the list of the explosion's controls: the run is computed at the next "
        "update";
    const char* tables =
        "The host refused a query while the run was prepared: it is prepared again at the next "
        "update";
    const Case cases[] = {
        {"SAA_relationGetElementsExtended", controls},
        {"SAA_relationGetNbElementsExtended", controls},
        {"SAA_elementGetName", controls},
        // Curves refused, or refused a judgement of their validity, are no unanimated ones.
        {"SAA_cusOperatorFcurveGet", tables},
        {"SAA_elementIsValid", tables},
        {"SAA_sceneGetPlayCtrlCurrentFrame",
         "The host refused the current frame: the explosion's frames are computed at the next "
         "update"},
        {"SAA_modelGetScaling", tables},
        {"SAA_modelGetMatrix", tables},
        // The icon read without its vertices: no emission point, no table indexed past its end.
        {"SAA_modelGetNbVertices", tables},
        {"SAA_fcurveEval", tables},
        {"SAA_matrixCreateAxisRotation", "The host refused a query while frame "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        s.close();
        std::filesystem::remove_all(folder + "/out");
        std::filesystem::create_directories(folder + "/out");
        s.setFrame(1);
        const int ctx = newExplosion();
        s.clearStatusLog();
        s.failCall(c.function, 1);
        s.play(6);
        s.clearFaults();
        EXPECT_EQ(s.countStatus(c.line, SAA_STATUS_WARNING), 1);
        const std::vector<Bytes> partial = frames(1, 6);
        EXPECT_TRUE(partial.back().empty());
        s.eval(ctx);
        const std::vector<Bytes> mended = frames(1, 6);
        for (size_t f = 0; f < partial.size(); ++f) {
            EXPECT_FALSE(mended[f].empty()) << "frame " << f + 1;
            EXPECT_TRUE(partial[f].empty() || partial[f] == mended[f]) << "frame " << f + 1;
        }
        // A refresh recomputes from the start frame with every query answered.
        Bytes refresh(12, 0);
        refresh[0] = 1;  // MSG_REFRESH in this machine's order
        s.setUserData(s.find("ZR_Erupta"), "ZR_MESSAGE", refresh);
        s.eval(ctx);
        EXPECT_EQ(frames(1, 6), mended);
    }
}

// A mailbox the host will not read keeps its message for the next update.
TEST_F(EruptaPlugin, AMailboxTheHostWillNotReadIsSaidAndItsRefreshWaitsForTheNextUpdate) {
    const int ctx = newExplosion();
    s.play(3);
    Bytes refresh(12, 0);
    refresh[0] = 1;  // MSG_REFRESH in this machine's order
    s.setUserData(s.find("ZR_Erupta"), "ZR_MESSAGE", refresh);
    s.clearStatusLog();
    s.failCall("SAA_elementGetUserData", 1);
    s.eval(ctx);
    s.clearFaults();
    EXPECT_EQ(s.countStatus("Cannot read the user data ZR_MESSAGE", SAA_STATUS_WARNING), 1);
    EXPECT_EQ(s.userData(s.find("ZR_Erupta"), "ZR_MESSAGE"), refresh);
    EXPECT_EQ(s.countStatus("Evaluating fcurves"), 0);
    s.eval(ctx);
    EXPECT_EQ(s.countStatus("Evaluating fcurves"), 1);
    EXPECT_EQ(s.userData(s.find("ZR_Erupta"), "ZR_MESSAGE"), Bytes(4, 0));
}

uint64_t fnv1a(const Bytes& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// The frames of both emitting parts, the cylinder's with stream collisions against a box (and
// at the frame rate of a new scene, 30, where the sphere's keep the fixture's 25), against the
// hashes of the frame files this library wrote when they were pinned. A rerun
// from the start frame, a recompute asked by a new seed and back, and a reload of the saved
// scene write the same bytes. Work on how a run computes must leave every byte as it was; a
// change that means to change results pins new hashes.
TEST_F(EruptaPlugin, FrameFilesKeepTheirPinnedBytes) {
    struct Case {
        const char* name;
        bool cylinder;
        std::vector<uint64_t> pinned;  // FNV-1a of frames 1 to 21
    };
    const Case cases[] = {
        {"sphere", false, {0x3ecf5353e08f3d36ull, 0x94a9f7bbdda12127ull, 0x8d4ca7735de8495dull,
                           0xb4b0aaba0d5fb54eull, 0x82171b1011356f98ull, 0xc14893cca8a826b3ull,
                           0x39f6d9357a65ba0bull, 0xe88e25f44c0cb1ull,   0x2c2391e70a55f15aull,
                           0x938f2cb1704948f2ull, 0x9c9f0e7c65ec28c3ull, 0x8049db1f0d0d14efull,
                           0x68620c0e5627133dull, 0x7cb6437e9192aba9ull, 0x8631c0e40b3a8aaaull,
                           0x29a5e814a862a7e4ull, 0xc51c7b0634e90e3ull,  0xb3a4e8f25b57b217ull,
                           0xe476f84638280029ull, 0x6a32bfbe1676a993ull, 0x1e9bfb4e0f3f366dull}},
        {"cylinder", true, {0xedd37aac97e30b1aull, 0xe1c493ad6628359dull, 0x4ff2974a0f767d83ull,
                            0xbd40b48890338c48ull, 0x5f6b6f629d0a5a2full, 0xa560059a7ccc084bull,
                            0xdac85fb5cc6cbb95ull, 0xed50505ce8cfa429ull, 0x548f7ada5a822f1bull,
                            0xb55fea06e64ac389ull, 0x17d3a7131596c082ull, 0x20075a8d11f53863ull,
                            0x22b7f27d6de3c359ull, 0x6a4a4a96567b0296ull, 0x4ece7bc3c8e7add5ull,
                            0x96cb69ca0fa547a1ull, 0x341f01e383ffab12ull, 0x2ff35b28ae0ecec1ull,
                            0x75a7f152891717faull, 0xa826fa5a6c1a4e4aull, 0x75ab0e64ec4ad4adull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.close();
        std::filesystem::remove_all(folder + "/out");
        std::filesystem::create_directories(folder + "/out");
        s.setFrame(1);
        const int ctx = newExplosion();
        if (c.cylinder) {
            const SAA_Elem box = s.createCube("box", 1.0f);
            s.setTranslation(box, 0.0f, 3.0f, 0.0f);
            s.relate(box, 807, s.find("ZR_Erupta"));
            s.edit(ctx);
            s.set(ctx, 111, "1");
            s.set(ctx, 116, "1");
            s.set(ctx, 117, "3");
            s.set(ctx, 119, "2");
            s.ok(ctx);
        }
        testing::internal::CaptureStderr();
        s.play(21);
        const auto hashes = [&] {
            std::vector<uint64_t> out;
            for (const Bytes& b : frames(1, 21)) {
                EXPECT_GT(b.size(), 100u);
                out.push_back(fnv1a(b));
            }
            return out;
        };
        const std::vector<uint64_t> first = hashes();
        std::ostringstream listed;
        for (uint64_t h : first) {
            listed << "0x" << std::hex << h << "ull, ";
        }
        EXPECT_EQ(first, c.pinned) << "frame hashes now: " << listed.str();

        // A rerun from the start frame.
        Bytes refresh(12, 0);
        refresh[0] = 1;  // MSG_REFRESH in this machine's order
        s.setUserData(s.find("ZR_Erupta"), "ZR_MESSAGE", refresh);
        s.eval(ctx);
        EXPECT_EQ(hashes(), first);
        // Another seed computes other frames; the seed back gives the pinned ones.
        s.edit(ctx);
        s.set(ctx, 14, "8");
        s.ok(ctx);
        s.eval(ctx);
        EXPECT_NE(hashes(), first);
        s.edit(ctx);
        s.set(ctx, 14, "7");
        s.ok(ctx);
        s.eval(ctx);
        EXPECT_EQ(hashes(), first);
        // The saved scene reloaded.
        const std::string scene = folder + "/" + c.name + ".scn";
        s.save(scene);
        s.close();
        std::filesystem::remove_all(folder + "/out");
        std::filesystem::create_directories(folder + "/out");
        s.load(scene);
        s.play(21);
        EXPECT_EQ(hashes(), first);
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace

namespace {

// A parameter file (and its curve file) saved by an explosion of start 1, 20 frames, seed 7
// and the jitters of newExplosion, after its seed was made 11; the frames that explosion
// wrote.
class EruptaFiles : public EruptaPlugin {
protected:
    std::vector<uint64_t> hashes(const std::vector<Bytes>& frames) {
        std::vector<uint64_t> out;
        for (const Bytes& b : frames) {
            out.push_back(b.empty() ? 0 : fnv1a(b));
        }
        return out;
    }
    std::vector<Bytes> saveSource(const std::string& name) {
        const int ctx = newExplosion();
        s.edit(ctx);
        s.set(ctx, 14, "11");
        s.ok(ctx);
        s.play(2);
        s.edit(ctx);
        s.queuePopup("Files", {"set 24 1", "set 23 1", "set 13 \"" + out() + name + ".zri\"",
                               "press 16", "press 1"});
        s.press(ctx, 97);
        s.ok(ctx);
        EXPECT_EQ(s.countStatus("Zerith Tools parameters file successfully written\n"), 1);
        s.play(21);
        std::vector<Bytes> written = frames(1, 21);
        s.close();
        // The saved files stay; the frames go, so that only the next run's are found.
        for (const auto& e : std::filesystem::directory_iterator(out())) {
            if (e.path().extension() == ".zrp") {
                std::filesystem::remove(e.path());
            }
        }
        s.setFrameRate(25.0f);
        s.setFrame(1);
        return written;
    }
    std::string out() const { return folder + "/out/"; }
    // A new explosion whose dialog holds start 1, 30 frames, seed 42 when Files opens.
    int typedExplosion() {
        icon = zrhost::createEmissionIcon(s, "burst");
        const int ctx = s.apply("ZR_Erupta", &icon);
        s.set(ctx, 25, "1");
        s.set(ctx, 12, "1");
        s.set(ctx, 13, "30");
        s.set(ctx, 14, "42");
        return ctx;
    }
    void load(int ctx, const std::string& name, bool curves = false) {
        s.queuePopup("Files", {"set 24 1", std::string("set 23 ") + (curves ? "1" : "0"),
                               "set 13 \"" + out() + name + ".zri\"", "press 15", "press 1"});
        s.press(ctx, 97);
    }
};

// A LOAD that changes the values asks for a recompute: playing after it writes the frames of
// a run made from the loaded values directly (a new explosion whose first values are the
// file's), not those of the values before.
TEST_F(EruptaFiles, PlayAfterLoadWritesTheFramesOfTheLoadedValues) {
    saveSource("src");
    int ctx = typedExplosion();
    load(ctx, "src");
    s.ok(ctx);
    s.play(21);
    const std::vector<uint64_t> direct = hashes(frames(1, 21));
    ASSERT_NE(direct.back(), 0u);
    s.close();
    s.setFrameRate(25.0f);
    s.setFrame(1);
    // Another explosion computed with its own values, then the file loaded into it.
    ctx = typedExplosion();
    s.set(ctx, 13, "20");
    s.ok(ctx);
    s.play(21);
    ASSERT_NE(hashes(frames(1, 21)), direct);
    s.edit(ctx);
    load(ctx, "src");
    EXPECT_EQ(s.itemValue(ctx, 14), "11");
    s.ok(ctx);
    EXPECT_EQ(s.countStatus("Zerith Tools parameters file successfully read\n"), 2);
    s.play(21);
    EXPECT_EQ(hashes(frames(1, 21)), direct);
}

// A file that is not whole is refused whole: the dialog keeps what was typed, the operator
// what it held, and the reason follows at level 3.
TEST_F(EruptaFiles, AnIncompleteOrGarbageParameterFileChangesNothing) {
    saveSource("src");
    const std::string good = readText(out() + "src.zrd");
    std::vector<std::string> lines;
    for (size_t at = 0; at < good.size();) {
        const size_t nl = good.find('\n', at);
        lines.push_back(good.substr(at, nl - at + 1));
        at = nl + 1;
    }
    const auto without = [&](const std::string& keyword) {
        std::string t;
        for (const std::string& l : lines) {
            t += l.rfind(keyword + " ", 0) == 0 ? std::string() : l;
        }
        return t;
    };
    const auto replaced = [&](const std::string& keyword, const std::string& values) {
        std::string t;
        bool done = false;
        for (const std::string& l : lines) {
            if (!done && l.rfind(keyword + " ", 0) == 0) {
                t += keyword + " " + values + "\n";
                done = true;
            } else {
                t += l;
            }
        }
        return t;
    };
    std::string first7;
    for (size_t i = 0; i < 7; ++i) {
        first7 += lines[i];
    }
    std::string noVersion = good;
    noVersion.erase(noVersion.find("#VERSION"), 1);
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"first seven lines", first7, "is missing"},
        {"cut in a line", good.substr(0, good.find("SEED") + 6), "is missing"},
        {"a row missing", without("DURATION"), "the row DURATION is missing"},
        {"a value missing", replaced("CONO_STR", "0.5 0.5"),
         "the row CONO_STR holds fewer numbers than it needs"},
        {"a value that is no number", replaced("SEED", "x42"),
         "the row SEED holds fewer numbers than it needs"},
        {"a value no number holds", replaced("TSCALE", "nan"),
         "the row TSCALE holds a value that is not a finite number"},
        {"a coordinate no number holds", replaced("VERTICES", "inf 0 0 0"),
         "its icon shapes do not match their counts or hold no coordinates"},
        {"no version line", noVersion, "no \"#VERSION: 1\" line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.close();
        s.setFrameRate(25.0f);
        s.clearStatusLog();
        std::ofstream(out() + "bad.zrd", std::ios::binary) << c.text;
        const int ctx = typedExplosion();
        load(ctx, "bad");
        EXPECT_EQ(s.countStatus("Can't read parameters file \n", SAA_STATUS_INFO), 1);
        // The reader's corrupt-file text, but for a file of another version.
        EXPECT_EQ(s.countStatus("Sorry Corrupted File!  \n", SAA_STATUS_INFO),
                  std::string(c.name) == "no version line" ? 0 : 1);
        EXPECT_EQ(s.countStatus("Cannot read " + out() + "bad.zrd: ", SAA_STATUS_ERROR), 1);
        EXPECT_EQ(s.countStatus(c.reason, SAA_STATUS_ERROR), 1);
        EXPECT_EQ(s.countStatus("successfully read"), 0);
        EXPECT_EQ(s.itemValue(ctx, 12), "1");
        EXPECT_EQ(s.itemValue(ctx, 13), "30");
        EXPECT_EQ(s.itemValue(ctx, 14), "42");
        s.ok(ctx);
        s.play(31);
        EXPECT_FALSE(frames(31, 31).front().empty());
        s.save(folder + "/bad.scn");
        CExplosionOperator loaded;
        decodeBlock(loaded);
        CExplosionOperator typed;
        initExplosionDefaults(typed);
        setExplosionKindDefaults(typed);
        EXPECT_EQ(loaded.SEED, 42);
        EXPECT_EQ(loaded.endFrame, 31);
        for (int k = 0; k < kExplosionKinds; ++k) {
            EXPECT_EQ(loaded.kind[k].CONO_STR, typed.kind[k].CONO_STR) << k;
            EXPECT_EQ(loaded.kind[k].OMEGA_STR_END, typed.kind[k].OMEGA_STR_END) << k;
        }
        EXPECT_EQ(loaded.TSCALE, 1.0f);
    }
}

// An icon vertex far out (here from a parameter file, as the fuzz target found it): the
// weights are quantised without overflow, and the frames hold streams at finite places.
TEST_F(EruptaFiles, AFarIconVertexGivesFiniteFrames) {
    const std::string reproducer =
        std::string(ZR_FUZZ_REPRODUCERS) + "/explosion_load/far_icon_vertex.zrd";
    std::filesystem::copy_file(reproducer, out() + "far.zrd");
    const int ctx = typedExplosion();
    load(ctx, "far");
    ASSERT_EQ(s.countStatus("Zerith Tools parameters file successfully read\n"), 1);
    s.set(ctx, 13, "5");
    s.ok(ctx);
    // Rates grow with the icon's size: the least stream rate keeps the far point's streams
    // to a few a frame.
    for (const char* curve : {"SPARKS_S_RATE", "SMOKE_S_RATE", "FLAME_S_RATE"}) {
        zrhost::setOperatorKey(s, ctx, curve, 1, 0.0001f);
    }
    s.play(6);
    size_t records = 0;
    float farthest = 0;
    for (int f = 1; f <= 6; ++f) {
        ZRPFrame frame{};
        ASSERT_TRUE(zrpFrameLoad(&frame, base().c_str(), f)) << f;
        for (const ZRPObject* o = frame.firstObject; o; o = o->next) {
            for (int i = 0; i < o->count; ++i) {
                const ZRPRecord2& r = o->records2[i];
                EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z)) << f;
                EXPECT_TRUE(std::isfinite(r.vx) && std::isfinite(r.size)) << f;
                farthest = std::max(farthest, r.x);
            }
            records += static_cast<size_t>(o->count);
        }
        zrpFrameFree(&frame);
    }
    EXPECT_GT(records, 10u);
    // Nearly all the weight is the far vertex's: its streams fly out along it.
    EXPECT_GT(farthest, 1000.0f);
}

// A curve file read while the operator is new that fails leaves the run uncomputed and is
// read again at the next update.
TEST_F(EruptaFiles, ACurveFileThatFailsAtTheFirstUpdateIsReadAgainAtTheNext) {
    saveSource("src");
    const std::string curves = readText(out() + "src.zrb");
    std::ofstream(out() + "src.zrb", std::ios::binary) << "NB_OF_FCURVE x\n";
    const int ctx = typedExplosion();
    load(ctx, "src", true);
    s.ok(ctx);
    s.play(3);
    s.eval(ctx);
    s.eval(ctx);
    EXPECT_EQ(s.countStatus("Can't read fcurves file \n"), 3);
    EXPECT_EQ(s.countStatus("Error in line format", SAA_STATUS_ERROR), 3);
    EXPECT_TRUE(frames(1, 1).front().empty());
    std::ofstream(out() + "src.zrb", std::ios::binary) << curves;
    s.play(21);
    EXPECT_EQ(s.countStatus("Zerith Tools fcurves file successfully read\n"), 1);
    EXPECT_NE(hashes(frames(1, 21)).back(), 0u);
}

// Frames that cannot be written are said once each, at level 3, and the run goes on: no
// frame is tried again at every later update.
TEST_F(EruptaPlugin, EachUnwritableFrameIsSaidOnceAtLevelThree) {
    const int ctx = newExplosion();
    std::filesystem::remove_all(folder + "/out");
    s.play(5);
    s.play(8);
    s.play(3);
    EXPECT_EQ(s.countStatus("Cannot save zrp file\n", SAA_STATUS_INFO), 8);
    EXPECT_EQ(s.countStatus("Cannot write ", SAA_STATUS_ERROR), 8);
    for (int f = 1; f <= 8; ++f) {
        EXPECT_EQ(s.countStatus(base() + "." + std::to_string(f) + ".zrp: ", SAA_STATUS_ERROR), 1)
            << f;
    }
    // Frozen frames past the end whose end frame was never written: said once for the run.
    s.edit(ctx);
    s.set(ctx, 128, "1");
    s.ok(ctx);
    s.clearStatusLog();
    for (int f : {23, 24, 25}) {
        s.play(f);
    }
    EXPECT_EQ(s.countStatus("Cannot read last zrp file\n", SAA_STATUS_INFO), 1);
    EXPECT_EQ(s.countStatus("Cannot read " + base() + ".21.zrp: ", SAA_STATUS_ERROR), 1);
    // The folder back: a recompute writes the run.
    std::filesystem::create_directories(folder + "/out");
    Bytes refresh(12, 0);
    refresh[0] = 1;  // MSG_REFRESH in this machine's order
    s.setUserData(s.find("ZR_Erupta"), "ZR_MESSAGE", refresh);
    s.play(8);
    for (const Bytes& b : frames(1, 8)) {
        EXPECT_GT(b.size(), 100u);
    }
}

}  // namespace

namespace {

// The render shader's frame file name the host refuses at init is said and set at the next
// update; a cleanup the host will not list the controls for still removes the operator's own.
TEST_F(EruptaPlugin, ARefusedShaderNameOrControlListIsSaidAndMended) {
    struct Case {
        const char* function;
        long nth;
    };
    const Case cases[] = {{"SAA_elementGetCustomValueList", 1}, {"SAA_cusvalSetStringValue", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        s.close();
        s.setFrameRate(25.0f);
        s.clearStatusLog();
        icon = zrhost::createEmissionIcon(s, "burst");
        const int ctx = s.apply("ZR_Erupta", &icon);
        s.failCall(c.function, c.nth);
        s.ok(ctx);
        s.clearFaults();
        EXPECT_EQ(s.countStatus("The host refused the render shader's frame file name: it is set "
                                "again at the next update",
                                SAA_STATUS_WARNING),
                  1);
        EXPECT_EQ(zrhost::shaderValue(s, s.find("Shading Sphere"), "filename"), "");
        s.play(3);
        EXPECT_NE(base(), "");
        EXPECT_TRUE(std::filesystem::exists(base() + ".3.zrp"));
    }
    // A new frame base from the Files dialog likewise.
    {
        s.close();
        s.clearStatusLog();
        const int ctx = newExplosion();
        s.play(2);
        const std::string newBase = folder + "/out/Other";
        s.edit(ctx);
        s.queuePopup("Files", {"set 21 \"" + newBase + "\"", "press 1"});
        s.failCall("SAA_cusvalSetStringValue", 1);
        s.press(ctx, 97);
        s.clearFaults();
        s.ok(ctx);
        EXPECT_EQ(s.countStatus("The host refused the render shader's frame file name: it is set "
                                "again at the next update",
                                SAA_STATUS_WARNING),
                  1);
        EXPECT_NE(base(), newBase);
        s.play(3);
        EXPECT_EQ(base(), newBase);
    }
    for (const char* function :
         {"SAA_relationGetNbElementsExtended", "SAA_relationGetElementsExtended"}) {
        SCOPED_TRACE(function);
        s.close();
        s.clearStatusLog();
        const int ctx = newExplosion();
        s.play(2);
        s.failCall(function, 1);
        s.remove(ctx);
        s.clearFaults();
        EXPECT_EQ(s.countStatus("The host refused the elements related to the explosion: "
                                "ZR_Gravity may stay in the scene",
                                SAA_STATUS_ERROR),
                  1);
        EXPECT_EQ(elementsNamed("ZR_Gravity") + elementsNamed("ZR_Wind"), 0);
    }
}

}  // namespace

namespace {

// A length scale given to a cylinder icon whose scaling curves the host will not judge: the
// icon is left as it is (no static scaling taken for a curve), the line says so, and the next
// update scales it once.
TEST_F(EruptaPlugin, AnIconScalingTheHostWillNotJudgeIsScaledOnceAtTheNextUpdate) {
    const int ctx = newExplosion();
    s.edit(ctx);
    s.set(ctx, 111, "1");
    s.ok(ctx);
    s.play(2);
    const SAA_Elem cylinder = s.find("EmissionCylinnder");
    const zrhost::Triple before = s.scaling(cylinder, false);
    s.edit(ctx);
    s.set(ctx, 28, "2");
    s.ok(ctx);
    s.clearStatusLog();
    s.failCall("SAA_elementIsValid", 1);
    s.eval(ctx);
    s.clearFaults();
    EXPECT_EQ(
        s.countStatus("The host refused a query while the run was prepared", SAA_STATUS_WARNING),
        1);
    EXPECT_EQ(s.scaling(cylinder, false), before);
    s.eval(ctx);
    const zrhost::Triple after = s.scaling(cylinder, false);
    EXPECT_FLOAT_EQ(after[0], 2 * before[0]);
    EXPECT_FLOAT_EQ(after[1], before[1]);
    EXPECT_FLOAT_EQ(after[2], 2 * before[2]);
}

// A pop-up's setup status is shown by no host: a pop-up that cannot find the operator's
// instance says so instead of opening empty, and its values do not reach the operator.
TEST_F(EruptaPlugin, APopUpWithoutItsInstanceSaysItCannotOpen) {
    const int ctx = newExplosion();
    const struct {
        int button;
        const char* line;
    } cases[] = {
        {97, "Can't open \"Files\": the host refused its instance data"},
        {68, "Can't open \"Flame Parameters\": the host refused its instance data"},
        {69, "Can't open \"Smoke Parameters\": the host refused its instance data"},
        {70, "Can't open \"Sparks Parameters\": the host refused its instance data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        s.edit(ctx);
        s.clearStatusLog();
        s.failCall("SAA_customContextGetInstanceData", 1);
        s.press(ctx, c.button);
        s.clearFaults();
        EXPECT_EQ(s.countStatus(c.line, SAA_STATUS_ERROR), 1);
        s.ok(ctx);
    }
}

}  // namespace
