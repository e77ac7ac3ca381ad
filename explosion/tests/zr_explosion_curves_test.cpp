// Curve snapshots through the host, the curve file written and read back, refused corrupt
// files, and the rescaling and shifting of the curves when the scales or the start move.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "explosion/zr_explosion_curve_file.h"
#include "explosion/zr_explosion_curves.h"
#include "framework/tests/file_faults.h"
#include "framework/zr_context.h"
#include "zrhost/session.h"

namespace {

// The fields stand in the same order as on a key line of the curve file, so {0.5f, 2.0f, 1, 0.25f,
// 0.5f, 1, 0} is written as 0.5, 2.0, 1, 0.25, 0.5, 1, 0. Times are in seconds, not frames.
struct Key {
    float time, value;
    int interpolation;
    float first, second;
    int slopeType, keyType;
};

// Each test gets a fresh session and operator. Keys go in through setKeys, the function under test
// runs on op, and snap reads the host's curves back, so the checks see what the host holds rather
// than what the test wrote.
class ExplosionCurveTest : public ::testing::Test {
protected:
    zrhost::Session session;
    CExplosionOperator op;
    std::string dir;

    void SetUp() override {
        session.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        session.loadDefinitions(ZR_ERUPTA_CURVE_DEFINITIONS);
        // The session and op.frameRate must agree, because frames are turned into seconds with
        // this rate: start frame 10 at 25 frames per second is the 0.4 s that the expected times
        // below are built on.
        session.setFrameRate(25.0f);
        const int ctx = session.apply("EruptaCurves");
        op.scene = session.scene();
        op.iconElement = session.icon(ctx);
        op.frameRate = 25.0f;
        op.startFrame = 10;
        // Equal to startFrame, so nothing shifts until a test moves one of the two.
        op.OLDSTARTFRAME = 10;
        op.gravityControl = zrNoElement();
        op.windControl = zrNoElement();
        op.materialShader = zrNoElement();
        // A path prefix, not a folder: the extensions are appended to it. The test name in it
        // keeps tests from reading each other's files.
        dir = ::testing::TempDir() + "erupta_curves_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::snprintf(op.parameterFileName, sizeof op.parameterFileName, "%s.zrd", dir.c_str());
    }
    // The operator is only given the .zrd name; the curve functions work on the file with the same
    // stem and the extension .zrb, which is why the tests read and write this path.
    std::string zrb() const { return dir + ".zrb"; }

    SAA_Elem curve(const char* name) {
        SAA_Elem c = zrNoElement();
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
        // returns a value. After a failure the caller still gets an element, the one from
        // zrNoElement if the call left it alone.
        EXPECT_EQ(SAA_cusOperatorFcurveGet(&op.scene, &op.iconElement, name, &c), SAA_SUCCESS);
        return c;
    }
    // Replaces the whole content of a curve, settings included. The ASSERTs leave only this
    // helper, so after a failure the calling test is marked as failed but runs on.
    void setKeys(const char* name, const std::vector<Key>& keys, int interp = 1, int pre = 0,
                 int post = 1, int16_t active = 1) {
        CurveSnapshot s;
        s.curve = curve(name);
        // Needed because writeCurveSnapshot merges its keys into those already on the curve;
        // without this, keys from an earlier setKeys at other times would survive.
        ASSERT_EQ(destroyCurveKeys(&op.scene, s), 0);
        // The arrays must have their size before the loop indexes into them.
        s.resize(static_cast<int>(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) {
            s.times[i] = keys[i].time;
            s.values[i] = keys[i].value;
            s.keyInterpolation[i] = keys[i].interpolation;
            s.firstSlope[i] = keys[i].first;
            s.secondSlope[i] = keys[i].second;
            s.slopeType[i] = keys[i].slopeType;
            s.keyType[i] = keys[i].keyType;
        }
        s.interpolation = interp;
        s.preExtrapolation = pre;
        s.postExtrapolation = post;
        s.active = active;
        ASSERT_EQ(writeCurveSnapshot(&op.scene, s), 0);
    }
    CurveSnapshot snap(const char* name) {
        CurveSnapshot s;
        s.curve = curve(name);
        EXPECT_EQ(readCurveSnapshot(&op.scene, s), 0);
        return s;
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // reader opens the file. Binary mode keeps line ends such as \r\n as given.
    void writeFile(const std::string& text) { std::ofstream(zrb(), std::ios::binary) << text; }
    std::string readFile() {
        std::ifstream in(zrb(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// A curve without keys is stored as this one line after its name, with no settings line and no key
// lines.
const char* const kEmpty = "NB_OF_KEY \t0   0\n";

TEST_F(ExplosionCurveTest, FileMatchesTheHandBuiltTextAndReadsBack) {
    setKeys("SPARKS_SPEED",
            {{0.5f, 2.0f, 1, 0.25f, 0.5f, 1, 0}, {1.0f, 4.0f, 2, -1.5f, 3.0f, 2, 1}}, 2, 1, 2, 0);
    ASSERT_EQ(writeCurveFile(op), 0);
    // The settings line "-1 2 1 2 2 0 0" holds, from its second field on, interpolation 2,
    // pre-extrapolation 1, post-extrapolation 2, key count 2 and active 0. All seven curves appear
    // in a fixed order, even those without keys, and floats carry ten decimals.
    const std::string expected =
        std::string(
            "NB_OF_FCURVE \t7\n"
            "SPARKS_SPEED\nNB_OF_KEY \t2   0\n"
            "-1   2   1   2   2   0   0   \n"
            "0.5000000000   2.0000000000   1   0.2500000000   0.5000000000   1   0   \n"
            "1.0000000000   4.0000000000   2   -1.5000000000   3.0000000000   2   1   \n"
            "SPARKS_S_RATE\n") +
        kEmpty + "SPARKS_S_LIFE\n" + kEmpty + "SPARKS_SIZE\n" + kEmpty + "SPARKS_RED\n" + kEmpty +
        "SMOKE_SIZE\n" + kEmpty + "FLAME_SIZE\n" + kEmpty;
    EXPECT_EQ(readFile(), expected);

    // Back into a cleared curve: every key field and the curve's settings return.
    setKeys("SPARKS_SPEED", {{3.0f, 9.0f, 0, 0, 0, 0, 0}}, 0, 0, 0, 1);
    ASSERT_EQ(readCurveFile(op), 0);
    const CurveSnapshot s = snap("SPARKS_SPEED");
    // Two keys, not three: the key at 3.0 set just before is gone, so reading a curve replaces its
    // keys instead of merging into them.
    ASSERT_EQ(s.keyCount, 2);
    EXPECT_EQ(s.interpolation, 2);
    EXPECT_EQ(s.preExtrapolation, 1);
    EXPECT_EQ(s.postExtrapolation, 2);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.times, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(s.values, (std::vector<float>{2.0f, 4.0f}));
    EXPECT_EQ(s.keyInterpolation, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.firstSlope, (std::vector<float>{0.25f, -1.5f}));
    EXPECT_EQ(s.secondSlope, (std::vector<float>{0.5f, 3.0f}));
    EXPECT_EQ(s.slopeType, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.keyType, (std::vector<int>{0, 1}));
}

TEST_F(ExplosionCurveTest, KeyWithinToleranceReplacesTheOldOne) {
    setKeys("SPARKS_SIZE", {{1.0f, 5.0f, 1, 0, 0, 0, 0}, {2.0f, 6.0f, 1, 0, 0, 0, 0}});
    CurveSnapshot s = snap("SPARKS_SIZE");
    // Only one key is written back. The key at 1.0 is not in the snapshot and must stay, while the
    // one at 2.0 takes the new value: 5, 6 becomes 5, 7.
    s.resize(1);
    s.times[0] = 2.0f;
    s.values[0] = 7.0f;
    ASSERT_EQ(writeCurveSnapshot(&op.scene, s), 0);
    const CurveSnapshot after = snap("SPARKS_SIZE");
    EXPECT_EQ(after.times, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(after.values, (std::vector<float>{5.0f, 7.0f}));
}

// Builds one SPARKS_SPEED entry whose three counts can disagree: declared goes on the NB_OF_KEY
// line, header into the fifth field of the settings line, and lines is the number of key lines
// really present. Key i has time i + 1 and value 10 * (i + 1), so two lines give the values 10 and
// 20.
std::string speedBody(int declared, int header, int lines) {
    std::string s = "SPARKS_SPEED\nNB_OF_KEY \t" + std::to_string(declared) + "   0\n";
    s += "-1   1   0   0   " + std::to_string(header) + "   1   0   \n";
    for (int i = 0; i < lines; ++i)
        s += std::to_string(i + 1) + ".0   " + std::to_string(10 * (i + 1)) +
             ".0   1   0.0   0.0   0   0\n";
    return s;
}

struct FileCase {
    const char* what;
    std::string text;
    int status;
    std::vector<float> speedValues;  // SPARKS_SPEED after the read (before: {99})
    // Expected exactly once in the status log; nullptr means the log is not checked.
    const char* message;
};

TEST_F(ExplosionCurveTest, ReaderFixtures) {
    // Placed after a speed entry, so a reader that consumes too many or too few lines there meets
    // the wrong text where the next curve name should be.
    const std::string sizeTwo =
        "SPARKS_SIZE\nNB_OF_KEY \t1   0\n-1   1   0   0   1   1   0\n"
        "0.0 5.0 1 0 0 0 0\n";
    std::string deep = "SPARKS_SPEED\nNB_OF_KEY \t1   1\n";
    // Every body ends its settings line with 1, which announces another body, the sixth included.
    // Plain end of file would report "Error reading file", so the "Error in line format" expected
    // for this case shows that the depth itself is refused.
    for (int i = 0; i < 6; ++i)
        deep += "-1   1   0   0   1   1   1\n0.0 1.0 1 0 0 0 0\n";
    // Status 0 goes with a changed or deliberately untouched curve, 95 with a refused file that
    // leaves the value 99 in place. When the two key counts disagree, NB_OF_KEY wins: with 2
    // declared and 3 in the settings line, two keys are read and a message is logged. A count of
    // 2000000000 is refused as a format error, while one missing line out of two is a read error.
    const std::vector<FileCase> cases = {
        {"no curves", "NB_OF_FCURVE \t0\n", 0, {99}, nullptr},
        {"comments and blank lines",
         "# made by hand\n\n  \t\nNB_OF_FCURVE 1\n\r\n" + speedBody(1, 1, 1),
         0,
         {10},
         nullptr},
        {"keyless curve then the next",
         "NB_OF_FCURVE 2\nSPARKS_S_RATE\nNB_OF_KEY 0 0\n" + speedBody(1, 1, 1),
         0,
         {10},
         nullptr},
        {"header announces more keys than NB_OF_KEY",
         "NB_OF_FCURVE 2\n" + speedBody(2, 3, 2) + sizeTwo,
         0,
         {10, 20},
         "NB_OF_KEY does not match the number declared in the curve attributes"},
        {"activation body passed over",
         "NB_OF_FCURVE 2\nSPARKS_SPEED\nNB_OF_KEY 1 1\n-1 1 0 0 1 1 1\n1.0 10.0 1 0 0 0 0\n"
         "-1 1 0 0 1 1 0\n0.0 1.0 1 0 0 0 0\n" +
             sizeTwo,
         0,
         {10},
         nullptr},
        {"ignored earlier shader curve",
         "NB_OF_FCURVE 1\nflame_diffcol.g\nNB_OF_KEY 1 0\n-1 1 0 0 1 1 0\n0 1 1 0 0 0 0\n",
         0,
         {99},
         nullptr},
        {"missing count line", "# nothing\n", 95, {99}, "Error reading file"},
        {"count not a number", "NB_OF_FCURVE many\n", 95, {99}, "Error in line format"},
        {"key lines missing",
         "NB_OF_FCURVE 1\n" + speedBody(2, 2, 1),
         95,
         {99},
         "Error reading file"},
        {"header short",
         "NB_OF_FCURVE 1\nSPARKS_SPEED\nNB_OF_KEY 1 0\n-1 1 0 0 1\n",
         95,
         {99},
         "Error in line format"},
        {"bad key line",
         "NB_OF_FCURVE 1\nSPARKS_SPEED\nNB_OF_KEY 1 0\n-1 1 0 0 1 1 0\n1.0 x\n",
         95,
         {99},
         "Error in line format"},
        {"key count beyond the file",
         "NB_OF_FCURVE 1\n" + speedBody(2000000000, 2000000000, 1),
         95,
         {99},
         "Error in line format"},
        {"negative key count",
         "NB_OF_FCURVE 1\n" + speedBody(-3, -3, 1),
         95,
         {99},
         "Error in line format"},
        {"over-long line",
         "NB_OF_FCURVE 1\n" + std::string(3000, 'A') + "\nNB_OF_KEY 0 0\n",
         95,
         {99},
         "Error in line format"},
        {"activation chain too deep", "NB_OF_FCURVE 1\n" + deep, 95, {99}, "Error in line format"},
        // The whole file is read before any curve changes.
        {"a good first curve is not applied when a later one is cut short",
         "NB_OF_FCURVE 2\n" + speedBody(1, 1, 1) + "SPARKS_SIZE\nNB_OF_KEY 1 0\n",
         95,
         {99},
         "Error reading file"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back for each case, since an earlier case may have replaced the keys. The value 99
        // occurs in no fixture, so finding it afterwards means the file did not touch the curve.
        setKeys("SPARKS_SPEED", {{0.0f, 99.0f, 1, 0, 0, 0, 0}});
        session.clearStatusLog();
        writeFile(c.text);
        EXPECT_EQ(readCurveFile(op), c.status);
        EXPECT_EQ(snap("SPARKS_SPEED").values, c.speedValues);
        if (c.message) {
            EXPECT_EQ(session.countStatus(c.message), 1);
        }
    }
}

TEST_F(ExplosionCurveTest, AShortWriteKeepsThePreviousFileAndSaysWhy) {
    setKeys("SPARKS_SPEED", {{0.5f, 2.0f, 1, 0.25f, 0.5f, 1, 0}});
    ASSERT_EQ(writeCurveFile(op), 0);
    const std::string before = readFile();
    // The curve must differ from what the first file holds; otherwise a write that wrongly
    // succeeded would leave identical text and go unnoticed.
    setKeys("SPARKS_SPEED", {{1.5f, 7.0f, 1, 0, 0, 0, 0}, {2.0f, 8.0f, 1, 0, 0, 0, 0}});
    for (int64_t after : {0, 40}) {
        session.clearStatusLog();
        {
            // The inner block confines the fault to the one write, so the file is read back after
            // the object is gone.
            ShortWriteAfter fault(after);
            EXPECT_EQ(writeCurveFile(op), SAA_FAILURE) << after;
        }
        EXPECT_EQ(readFile(), before) << after;
        EXPECT_EQ(session.countStatus("Can't open output file " + zrb()), 1);
        EXPECT_EQ(session.countStatus("Cannot write " + zrb() + ": No space left on device"), 1);
    }
    const std::string folder = dir.substr(0, dir.find_last_of('/'));
    const std::string leaf = dir.substr(dir.find_last_of('/') + 1);
    for (const std::string& name : folderNames(folder)) {
        // The leaf has no extension and the search puts a dot in front of it, so the real .zrb
        // file does not match, but a dot-prefixed temporary name would.
        EXPECT_EQ(name.find("." + leaf), std::string::npos) << name;  // no temporary left
    }
}

TEST_F(ExplosionCurveTest, EveryTruncationIsReadOrRefusedWithinTheFile) {
    setKeys("SPARKS_SPEED", {{0.5f, 2.0f, 1, 0.25f, 0.5f, 1, 0}, {1.0f, 4.0f, 1, 0, 0, 0, 0}});
    ASSERT_EQ(writeCurveFile(op), 0);
    const std::string full = readFile();
    // Cuts at every length from the empty file to one byte short of the full text. Both statuses
    // are accepted because some cuts, such as losing just the final newline, can still leave all
    // the values in place.
    for (size_t n = 0; n < full.size(); ++n) {
        writeFile(full.substr(0, n));
        const int st = readCurveFile(op);
        EXPECT_TRUE(st == 0 || st == 95) << n;
    }
}

TEST_F(ExplosionCurveTest, EarlierRadiusCurvesAndFileRadiiBecomeSizeCurves) {
    setKeys("SMOKE_SIZE", {{0.0f, 1.0f, 1, 0, 0, 0, 0}, {2.0f, 1.0f, 1, 0, 0, 0, 0}});
    op.radiusFromFile = {5.0f, 3.0f, -1.0f};
    writeFile(
        "NB_OF_FCURVE 1\nsparks_radius\nNB_OF_KEY 2 0\n-1 1 0 0 2 1 0\n"
        "0.0 1.0 1 0 0 0 0\n1.0 2.0 1 0 0 0 0\n");
    ASSERT_EQ(readCurveFile(op), 0);
    // Radii become sizes by doubling: 1 and 2 turn into 2 and 4. The curve in the file takes
    // precedence over the file radius 5, which would have given 10.
    EXPECT_EQ(snap("SPARKS_SIZE").values, (std::vector<float>{2.0f, 4.0f}));
    const CurveSnapshot smoke = snap("SMOKE_SIZE");
    // Radius 3 replaces both old keys with a single one of size 6 at the start time, 10 / 25 = 0.4
    // s. The negative radius leaves FLAME_SIZE without keys.
    EXPECT_EQ(smoke.times, (std::vector<float>{0.4f}));
    EXPECT_EQ(smoke.values, (std::vector<float>{6.0f}));
    EXPECT_EQ(snap("FLAME_SIZE").keyCount, 0);

    // No curves at all: the file's radii are not applied either.
    writeFile("NB_OF_FCURVE \t0\n");
    setKeys("SMOKE_SIZE", {{1.0f, 1.0f, 1, 0, 0, 0, 0}});
    ASSERT_EQ(readCurveFile(op), 0);
    EXPECT_EQ(snap("SMOKE_SIZE").values, (std::vector<float>{1.0f}));
}

// ---- Rescaling and shifting ----

TEST_F(ExplosionCurveTest, DoublingTheTimeScaleRetimesAboutTheStart) {
    setKeys("SPARKS_SPEED", {{1.0f, 4.0f, 1, 1.0f, 2.0f, 0, 0}});
    setKeys("SPARKS_S_LIFE", {{1.0f, 1.0f, 1, 0, 0, 0, 0}});
    op.TSCALE = 2;
    ASSERT_EQ(scaleExplosionCurves(op), 0);
    const CurveSnapshot s = snap("SPARKS_SPEED");
    // The distance from the start is stretched: 0.4 + (1.0 - 0.4) x 2 = 1.6. Speed is length over
    // time, so 4 becomes 2.
    EXPECT_FLOAT_EQ(s.times[0], 1.6f);
    EXPECT_FLOAT_EQ(s.values[0], 2.0f);
    EXPECT_FLOAT_EQ(s.firstSlope[0], 0.25f);  // L / T^2
    EXPECT_FLOAT_EQ(s.secondSlope[0], 0.5f);
    // Absolute life values move about the start time (CTRL_STR_LIFE 0).
    EXPECT_FLOAT_EQ(snap("SPARKS_S_LIFE").values[0], 1.6f);

    // And back: the keys return to their times and values.
    op.OLDTSCALE = 2;
    // What counts is the ratio of new to old scale, here 1 / 2: 0.4 + (1.6 - 0.4) / 2 = 1.0.
    op.TSCALE = 1;
    ASSERT_EQ(scaleExplosionCurves(op), 0);
    EXPECT_FLOAT_EQ(snap("SPARKS_SPEED").times[0], 1.0f);
    EXPECT_FLOAT_EQ(snap("SPARKS_SPEED").values[0], 4.0f);
}

TEST_F(ExplosionCurveTest, DoublingTheLengthScaleScalesSizeValuesOnly) {
    setKeys("SPARKS_SIZE", {{1.0f, 3.0f, 1, 1.0f, 1.0f, 0, 0}});
    op.LSCALE = 2;
    ASSERT_EQ(scaleExplosionCurves(op), 0);
    const CurveSnapshot s = snap("SPARKS_SIZE");
    EXPECT_FLOAT_EQ(s.times[0], 1.0f);
    EXPECT_FLOAT_EQ(s.values[0], 6.0f);
    // The slope is value over time, so with the times unchanged it doubles along with the value.
    EXPECT_FLOAT_EQ(s.firstSlope[0], 2.0f);
}

TEST_F(ExplosionCurveTest, ColourDrivenOverLifeKeepsItsKeys) {
    setKeys("SPARKS_RED", {{1.0f, 0.5f, 1, 0, 0, 0, 0}});
    op.kind[KIND_SPARKS].CTRL_RGBA = 1;
    op.TSCALE = 2;
    scaleExplosionCurves(op);
    op.startFrame = 20;
    shiftExplosionCurves(op);
    EXPECT_FLOAT_EQ(snap("SPARKS_RED").times[0], 1.0f);

    op.kind[KIND_SPARKS].CTRL_RGBA = 0;
    shiftExplosionCurves(op);
    // The start moved from frame 10 to 20, which is 0.4 s. The shift appears only now because the
    // earlier call skipped the curve while CTRL_RGBA was 1.
    EXPECT_FLOAT_EQ(snap("SPARKS_RED").times[0], 1.4f);
}

TEST_F(ExplosionCurveTest, MovingTheStartShiftsRatesAndLifeValues) {
    op.startFrame = 11;
    op.OLDSTARTFRAME = 1;
    setKeys("SPARKS_S_RATE", {{1.0f, 5.0f, 1, 0, 0, 0, 0}});
    setKeys("SPARKS_S_LIFE", {{1.0f, 2.0f, 1, 0, 0, 0, 0}});
    ASSERT_EQ(shiftExplosionCurves(op), 0);
    // (11 - 1) / 25 = 0.4 s is added to the key time. The rate itself stays 5, but a life value is
    // a time and moves too, from 2.0 to 2.4.
    EXPECT_FLOAT_EQ(snap("SPARKS_S_RATE").times[0], 1.4f);
    EXPECT_FLOAT_EQ(snap("SPARKS_S_RATE").values[0], 5.0f);
    EXPECT_FLOAT_EQ(snap("SPARKS_S_LIFE").times[0], 1.4f);
    EXPECT_FLOAT_EQ(snap("SPARKS_S_LIFE").values[0], 2.4f);

    // Life given relative to the particle (CTRL_STR_LIFE 1): only the times move.
    op.kind[KIND_SPARKS].CTRL_STR_LIFE = 1;
    // The call does not bring OLDSTARTFRAME up to date, so a second call applies the same 0.4 s
    // again and the time goes from 1.4 to 1.8.
    ASSERT_EQ(shiftExplosionCurves(op), 0);
    EXPECT_FLOAT_EQ(snap("SPARKS_S_LIFE").values[0], 2.4f);
    EXPECT_FLOAT_EQ(snap("SPARKS_S_LIFE").times[0], 1.8f);
}

TEST_F(ExplosionCurveTest, ControlsWithoutCurvesScaleTheirStaticStrength) {
    const SAA_Elem wind = session.createNull("ZR_Wind");
    const SAA_Elem gravity = session.createNull("ZR_Gravity");
    op.windControl = wind;
    op.gravityControl = gravity;
    op.windFound = op.gravityFound = 1;
    op.LSCALE = 2;
    op.TSCALE = 4;
    ASSERT_EQ(rescaleControlCurves(op), 0);
    // The strength sits in the Y scaling: wind becomes 2 / 4 and gravity 2 / 16, while X keeps its
    // 1.
    EXPECT_FLOAT_EQ(session.scaling(wind, false)[1], 0.5f);       // L / T
    EXPECT_FLOAT_EQ(session.scaling(gravity, false)[1], 0.125f);  // L / T^2
    EXPECT_FLOAT_EQ(session.scaling(wind, false)[0], 1.0f);
}

TEST_F(ExplosionCurveTest, EmissionPartScalingFollowsLengthTimeAndStart) {
    const SAA_Elem part = session.createNull("EmissionCylinder");
    session.setKey(part, "sx", 35, 3.0f);  // 1.4 s
    op.emissionPart = part;
    op.LSCALE = 2;
    op.TSCALE = 2;
    op.startFrame = 15;  // t0 0.6 s, moved 0.2 s
    ASSERT_EQ(rescaleIconScalingCurves(op), 0);
    SAA_Elem scaling[3];
    ASSERT_EQ(SAA_modelGetScalingFcurves(&op.scene, &part, scaling), SAA_SUCCESS);
    CurveSnapshot x;
    x.curve = scaling[0];
    ASSERT_EQ(readCurveSnapshot(&op.scene, x), 0);
    ASSERT_EQ(x.keyCount, 1);
    EXPECT_FLOAT_EQ(x.values[0], 6.0f);
    EXPECT_FLOAT_EQ(x.times[0], 2.4f);  // 0.6 + (1.4 - 0.6) x 2, then + 0.2
    // Z has no keys, so its static value takes the length factor directly; Y is left alone.
    EXPECT_FLOAT_EQ(session.scaling(part, false)[2], 2.0f);
    EXPECT_FLOAT_EQ(session.scaling(part, false)[1], 1.0f);
}

}  // namespace
