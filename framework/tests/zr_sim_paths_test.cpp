/*
 * Checks how an output path is cut into folder and name, how the default output folder is chosen
 * from the environment, and how a path with a missing folder is moved there. The functions edit
 * fixed buffers of kZRMaxPath characters in place, so the tests copy their texts into such buffers
 * first. Later steps build on earlier ones: the default folder feeds the normalised path, and the
 * notes tell the user where the frames went and why. Both kinds of slash count as separators
 * throughout.
 */
#include "framework/zr_sim_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/zr_path.h"

namespace fs = std::filesystem;

namespace {

const std::string kSep(1, kZRPathSeparator);

// Runs the in-place trim on a writable copy; the text must fit into kZRMaxPath with its
// terminator.
std::string trimmed(const char* path, ZRTrimForm form) {
    char buf[kZRMaxPath];
    std::strcpy(buf, path);
    trimToDirectory(buf, form);
    return buf;
}

TEST(SimPathsTest, TrimToDirectoryInBothForms) {
    struct Case {
        const char* path;
        const char* keepRoot;
        const char* lastSeparator;
    };
    // The two forms differ where the cut reaches the root or the current folder: "C:\run" becomes
    // "C:\" when the root is kept but "C:" when cut at the last separator, and "/run" becomes "/"
    // or nothing. A path without a separator has no folder and becomes empty in both.
    const std::vector<Case> cases = {
        {"C:\\data\\run", "C:\\data", "C:\\data"},
        {"C:\\run", "C:\\", "C:"},
        {"./Sparks", "./", "."},
        {"/run", "/", ""},
        {"run", "", ""},
        {"data/", "data", "data"},
        {"a/b\\c/", "a/b\\c", "a/b\\c"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed(c.path, ZRTrimForm::KeepRoot), c.keepRoot) << c.path;
        EXPECT_EQ(trimmed(c.path, ZRTrimForm::LastSeparator), c.lastSeparator) << c.path;
    }
}

TEST(SimPathsTest, StripDirectoryKeepsTheLastComponent) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"C:\\data\\run", "run"}, {"/out/fire", "fire"}, {"fire", "fire"}, {"out/", ""}};
    for (const auto& [path, expected] : cases) {
        char buf[kZRMaxPath];
        std::strcpy(buf, path);
        stripDirectory(buf);
        EXPECT_STREQ(buf, expected) << path;
    }
}

// Takes the four variables out of the environment for the length of a test and puts them back
// afterwards, so the user's own settings neither steer the results nor get lost.
class OutputFolderTest : public ::testing::Test {
protected:
    const char* vars[4] = {"ZR_PARTICLE_PATH", "TEMP", "TMP", "HOME"};
    // Holds just the variables that were set, with copies of their values; the rest stay unset
    // after the test.
    std::vector<std::pair<std::string, std::string>> saved;
    fs::path root;

    void SetUp() override {
        for (const char* v : vars) {
            if (const char* value = std::getenv(v))
                saved.push_back({v, value});
            // The value is copied before this call, since the pointer from getenv need not outlive
            // it.
            unsetenv(v);
        }
        // temp_directory_path may itself consult TMP and TEMP, so the root is chosen after they
        // are cleared.
        root = fs::temp_directory_path() / ("zr_paths_" + std::to_string(getpid()));
        fs::create_directories(root / "exists");
    }
    void TearDown() override {
        // Clears first, so that a variable that was unset before the test does not keep the test's
        // value.
        for (const char* v : vars)
            unsetenv(v);
        for (const auto& [k, v] : saved)
            setenv(k.c_str(), v.c_str(), 1);
        fs::remove_all(root);
    }
    static std::string folder() {
        char out[kZRMaxPath];
        defaultOutputDirectory(out);
        return out;
    }
};

TEST_F(OutputFolderTest, TheFirstUsableVariableWinsInOrder) {
    // With none of the variables set the current folder is used. The variables are then set from
    // the weakest to the strongest, so each new one must override those before it: HOME, TMP,
    // TEMP, ZR_PARTICLE_PATH. A separator is added when the value does not already end in one of
    // either kind.
    EXPECT_EQ(folder(), "." + kSep);
    setenv("HOME", "/home/artist", 1);
    EXPECT_EQ(folder(), "/home/artist" + kSep);
    setenv("TMP", "/tmp/b/", 1);
    EXPECT_EQ(folder(), "/tmp/b/");
    setenv("TEMP", "C:\\temp\\", 1);
    EXPECT_EQ(folder(), "C:\\temp\\");
    setenv("ZR_PARTICLE_PATH", "C:\\sim", 1);
    EXPECT_EQ(folder(), "C:\\sim" + kSep);
    setenv("ZR_PARTICLE_PATH", "C:/sim/", 1);
    EXPECT_EQ(folder(), "C:/sim/");
    // Set but empty, or too long to hold with its separator: the next source is used.
    setenv("ZR_PARTICLE_PATH", "", 1);
    EXPECT_EQ(folder(), "C:\\temp\\");
    // kZRMaxPath - 1 characters would fit with the terminator, but not with the separator that
    // must be added.
    setenv("TEMP", std::string(kZRMaxPath - 1, 'x').c_str(), 1);
    EXPECT_EQ(folder(), "/tmp/b/");
    // This value has the same length but brings its own separator, so it fills the buffer exactly
    // and is accepted.
    setenv("TMP", (std::string(kZRMaxPath - 2, 'y') + "/").c_str(), 1);
    EXPECT_EQ(folder(), std::string(kZRMaxPath - 2, 'y') + "/");
}

// The result has three values: 0 when no folder is named, -1 when the folder exists, 1 when it
// does not.
TEST_F(OutputFolderTest, CheckDirectory) {
    EXPECT_EQ(checkDirectory(nullptr), 0);
    EXPECT_EQ(checkDirectory(""), 0);
    EXPECT_EQ(checkDirectory((root / "exists").c_str()), -1);
    EXPECT_EQ(checkDirectory((root / "missing").c_str()), 1);
    std::FILE* f = std::fopen((root / "file").c_str(), "w");
    std::fclose(f);
    // A plain file of that name is no folder and counts as missing.
    EXPECT_EQ(checkDirectory((root / "file").c_str()), 1);
}

TEST_F(OutputFolderTest, NormaliseMovesPathsOfMissingFoldersIntoTheDefaultFolder) {
    setenv("ZR_PARTICLE_PATH", (root / "sim").c_str(), 1);
    const std::string sim = (root / "sim").string() + kSep;
    struct Case {
        std::string path;
        bool clear;
        bool changed;
        std::string result;
    };
    const std::string existing = (root / "exists" / "fire").string();
    // An existing folder leaves the path alone. From a missing one the name "fire" is carried into
    // the default folder; with no name after the separator the default name "Sparks" steps in. The
    // clear flag drops even a usable path and its name.
    const std::vector<Case> cases = {
        {existing, false, false, existing},
        {(root / "missing" / "fire").string(), false, true, sim + "fire"},
        {(root / "missing").string() + "/", false, true, sim + "Sparks"},
        {existing, true, true, sim + "Sparks"},
    };
    for (const Case& c : cases) {
        char buf[kZRMaxPath];
        std::strcpy(buf, c.path.c_str());
        EXPECT_EQ(normaliseOutputPath(buf, c.clear, "Sparks", ZRTrimForm::KeepRoot), c.changed)
            << c.path;
        EXPECT_EQ(buf, c.result) << c.path;
    }
    // A name that would not fit behind the default folder gives way to the default name.
    setenv("ZR_PARTICLE_PATH", ("/" + std::string(200, 'd')).c_str(), 1);
    char buf[kZRMaxPath];
    std::strcpy(buf, ("/missing/" + std::string(100, 'n')).c_str());
    // Folder, separator and the 100-character name would make 302 characters; with "Liquara" it is
    // 209.
    EXPECT_TRUE(normaliseOutputPath(buf, false, "Liquara", ZRTrimForm::LastSeparator));
    EXPECT_EQ(std::string(buf), "/" + std::string(200, 'd') + kSep + "Liquara");
}

TEST_F(OutputFolderTest, NoteSaysWhereFramesGoUnlessTypedOrNamed) {
    struct Case {
        const char* particlePath;  // null: unset
        const char* home;
        const char* typed;  // null: a new operator's path
        const char* path;
        std::string note;
    } cases[] = {
        {nullptr, nullptr, nullptr, "./Sparks",
         "ZR_PARTICLE_PATH is not set: the frames go to ." + kSep +
             " (the folder the host runs in)"},
        {"", "/home/artist", nullptr, "/home/artist/Sparks",
         "ZR_PARTICLE_PATH is not set: the frames go to /home/artist" + kSep + " (HOME)"},
        {"/sim", "/home/artist", nullptr, "/sim/Sparks", ""},
        {nullptr, "/home/artist", "Mine", "/home/artist/Mine",
         "Mine names no folder: the frames go to /home/artist/Mine"},
        {"/sim", nullptr, "/gone/run/Mine", "/sim/Mine",
         "The folder /gone/run does not exist: the frames go to /sim/Mine"},
    };
    for (const Case& c : cases) {
        // A null field means unset, so the values of the case before must go first.
        unsetenv("ZR_PARTICLE_PATH");
        unsetenv("HOME");
        if (c.particlePath)
            setenv("ZR_PARTICLE_PATH", c.particlePath, 1);
        if (c.home)
            setenv("HOME", c.home, 1);
        EXPECT_EQ(outputFolderNote(c.typed, c.path), c.note) << c.path;
    }
    setenv("ZR_PARTICLE_PATH", std::string(kZRMaxPath, 'p').c_str(), 1);
    setenv("HOME", "/home/artist/", 1);
    // HOME already ends in a separator, so the note shows it without a second one.
    EXPECT_EQ(outputFolderNote(nullptr, "/home/artist/Sparks"),
              "ZR_PARTICLE_PATH is too long for a path: the frames go to /home/artist/ (HOME)");
    // A moved path longer than the simulations' own path field (the explosion's are longer).
    const std::string deep = "/" + std::string(2 * kZRMaxPath, 'd');
    EXPECT_EQ(movedPathNote((deep + "/Mine").c_str(), "/sim/Mine"),
              "The folder " + deep + " does not exist: the frames go to /sim/Mine");
    // Once per run and library.
    resetOutputFolderNotes();
    EXPECT_TRUE(firstOutputFolderNote("a"));
    // The key is remembered until resetOutputFolderNotes, so a second operator of the same library
    // stays silent.
    EXPECT_FALSE(firstOutputFolderNote("a"));
    EXPECT_TRUE(firstOutputFolderNote("b"));
    resetOutputFolderNotes();
    EXPECT_TRUE(firstOutputFolderNote("a"));
}

}  // namespace
