/*
 * Checks how frame suffixes are stripped, how file names are derived and joined, and how the
 * output folder is chosen from the environment. Both '/' and '\' count as separators in a given
 * path, while a separator that has to be added is the platform's own, hence kSep in the expected
 * strings. The functions write into buffers of fixed size, so several cases sit exactly at the
 * limit. The folder tests change real environment variables and rely on their fixture to put them
 * back.
 */
#include "explosion/zr_explosion_paths.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "explosion/zr_explosion_operator.h"
#include "framework/zr_path.h"
#include "framework/zr_sim_paths.h"

namespace {

const std::string kSep(1, kZRPathSeparator);

// The suffix is cut in place, so the literal is copied to a writable buffer first. The input must
// be shorter than kExplosionPathSize, as strcpy does not check.
std::string stripped(const char* path) {
    char buffer[kExplosionPathSize];
    std::strcpy(buffer, path);
    stripFrameSuffix(buffer);
    return buffer;
}

TEST(ExplosionPaths, StripFrameSuffix) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A frame number in front of the extension goes as well: "base.5.zrp" loses both ".zrp" and
    // ".5".
    const Case cases[] = {
        {"abc", "abc"},
        {"a.b", "a.b"},  // three characters are left alone
        {"a.b.c.zrp", "a.b"},
        {"Erupta_1.zrp", "Erupta_1"},
        {"base.5.zrp", "base"},
        {"/out/Erupta_1.zrp", "/out/Erupta_1"},
        {"x\\Erupta_1.zrp", "x\\Erupta_1"},
        {"C:\\out.d\\shot", "C:\\out.d\\shot"},  // a dot behind a separator is not looked at
        {"/o.d/shot.zrp", "/o.d/shot"},
        {".zrp", ".zrp"},  // the first character is never examined
        {"x.zrp", "x"},
        {"shot", "shot"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stripped(c.in), c.out) << c.in;
    }
}

TEST(ExplosionPaths, DerivedFileNames) {
    struct Case {
        const char* name;
        const char* ext;
        std::string out;
    };
    // Only the last extension is replaced, so "x.y.zri" keeps its ".y". A trailing dot counts as
    // an empty extension, which is why "/p/x." does not become "/p/x..zrd".
    const Case cases[] = {
        {"test.zri", "zrd", "test.zrd"},
        {"/p/test.zri", "zrb", "/p/test.zrb"},
        {"/p/test", "zrd", "/p/test.zrd"},
        {"a.b/c", "zrd", "a.b/c.zrd"},  // a dot in a folder is no extension
        {"a.b\\c", "zri", "a.b\\c.zri"},
        {"/p/x.y.zri", "zrd", "/p/x.y.zrd"},
        {"/p/x.", "zrd", "/p/x.zrd"},
        {"", "zrd", ".zrd"},
    };
    for (const Case& c : cases) {
        char out[kExplosionPathSize];
        ASSERT_TRUE(deriveExplosionFileName(out, sizeof out, c.name, c.ext)) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    // A name that leaves no room for its new extension is refused, not cut.
    std::string longName(kExplosionPathSize - 3, 'n');
    char out[kExplosionPathSize];
    EXPECT_FALSE(deriveExplosionFileName(out, sizeof out, longName.c_str(), "zrd"));
    EXPECT_STREQ(out, "");
    std::string fits(kExplosionPathSize - 5, 'n');
    EXPECT_TRUE(deriveExplosionFileName(out, sizeof out, fits.c_str(), "zrd"));
}

TEST(ExplosionPaths, Join) {
    char out[64];
    ASSERT_TRUE(explosionJoinPath(out, sizeof out, "/tmp", "a.zrp"));
    EXPECT_EQ(std::string(out), "/tmp" + kSep + "a.zrp");
    ASSERT_TRUE(explosionJoinPath(out, sizeof out, "/tmp/", "a.zrp"));
    EXPECT_STREQ(out, "/tmp/a.zrp");
    ASSERT_TRUE(explosionJoinPath(out, sizeof out, "C:\\o\\", "a"));
    EXPECT_STREQ(out, "C:\\o\\a");
    // No separator is added to an empty folder, since "/a" would point at the root.
    ASSERT_TRUE(explosionJoinPath(out, sizeof out, "", "a"));
    EXPECT_STREQ(out, "a");
    // "/tmp", a separator and "a" make six characters, so the terminating zero no longer fits. A
    // refused join leaves an empty string, not part of a path.
    char tiny[6];
    EXPECT_FALSE(explosionJoinPath(tiny, sizeof tiny, "/tmp", "a"));
    EXPECT_STREQ(tiny, "");
}

// Clears the five variables before each test, so that the machine's own settings cannot decide the
// result, and restores them afterwards. The had flags are needed because saved holds "" both for
// an unset variable and for one set to nothing.
class OutputFolderTest : public ::testing::Test {
protected:
    const char* names[5] = {"ZR_PARTICLE_PATH", "ERUPTA_PARTICLES", "TEMP", "TMP", "HOME"};
    std::string saved[5];
    bool had[5] = {};
    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            const char* v = std::getenv(names[i]);
            had[i] = v != nullptr;
            saved[i] = v ? v : "";
            unsetenv(names[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 5; ++i) {
            if (had[i]) {
                setenv(names[i], saved[i].c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
    }
    static std::string folder() {
        char out[kExplosionPathSize];
        explosionOutputFolder(out);
        return out;
    }
};

TEST_F(OutputFolderTest, FirstUsableVariableWins) {
    EXPECT_EQ(folder(), "." + kSep);
    // The variables are set from the lowest rank to the highest without unsetting any, so each new
    // one must win over all those before it.
    setenv("HOME", "/home/artist", 1);
    EXPECT_EQ(folder(), "/home/artist" + kSep);
    setenv("TMP", "/tmp", 1);
    EXPECT_EQ(folder(), "/tmp" + kSep);
    setenv("TEMP", "C:\\temp\\", 1);
    EXPECT_EQ(folder(), "C:\\temp\\");
    setenv("ERUPTA_PARTICLES", "/erupta/", 1);
    EXPECT_EQ(folder(), "/erupta/");
    setenv("ZR_PARTICLE_PATH", "/zr/out/", 1);
    EXPECT_EQ(folder(), "/zr/out/");
    // Set but empty would name the root: passed over.
    setenv("ZR_PARTICLE_PATH", "", 1);
    EXPECT_EQ(folder(), "/erupta/");
    // Too long for the path field, separator included: passed over, never cut.
    setenv("ERUPTA_PARTICLES", std::string(kExplosionPathSize - 1, 'd').c_str(), 1);
    EXPECT_EQ(folder(), "C:\\temp\\");
    const std::string fits = "/" + std::string(kExplosionPathSize - 3, 'd');
    setenv("ERUPTA_PARTICLES", fits.c_str(), 1);
    EXPECT_EQ(folder(), fits + kSep);
}

// The note of a new operator's folder: silent only when one of the explosion's own variables
// named it.
TEST_F(OutputFolderTest, NoteUnlessEitherVariableNamesTheFolder) {
    struct Case {
        const char* variable;
        const char* value;
        std::string note;
    } cases[] = {
        {nullptr, nullptr,
         "ZR_PARTICLE_PATH is not set and ERUPTA_PARTICLES is not set: the frames go to ." + kSep +
             " (the folder the host runs in)"},
        {"HOME", "/home/artist/",
         "ZR_PARTICLE_PATH is not set and ERUPTA_PARTICLES is not set: the frames go to "
         "/home/artist/ (HOME)"},
        {"ERUPTA_PARTICLES", "/erupta/", ""},
        {"ZR_PARTICLE_PATH", "/zr/", ""},
    };
    // Variables stay set from one row to the next, so the rows must go up in rank; HOME placed
    // after ERUPTA_PARTICLES would never be taken.
    for (const Case& c : cases) {
        if (c.variable) {
            setenv(c.variable, c.value, 1);
        }
        char out[kExplosionPathSize];
        const char* taken = explosionOutputFolder(out);
        // The name comes back null when no variable was used, and a std::string must not be built
        // from null.
        EXPECT_EQ(taken ? std::string(taken) : "", c.variable ? c.variable : "");
        EXPECT_EQ(defaultFolderNote({"ZR_PARTICLE_PATH", "ERUPTA_PARTICLES"}, taken, out), c.note);
    }
    // HOME is still set from the loop, so it supplies the folder once the other two drop out. The
    // note has to tell a variable that is too long from one that is not set.
    setenv("ZR_PARTICLE_PATH", std::string(kExplosionPathSize, 'p').c_str(), 1);
    unsetenv("ERUPTA_PARTICLES");
    char out[kExplosionPathSize];
    const char* taken = explosionOutputFolder(out);
    EXPECT_EQ(defaultFolderNote({"ZR_PARTICLE_PATH", "ERUPTA_PARTICLES"}, taken, out),
              "ZR_PARTICLE_PATH is too long for a path and ERUPTA_PARTICLES is not set: the frames "
              "go to /home/artist/ (HOME)");
}

}  // namespace
