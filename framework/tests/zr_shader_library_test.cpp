/*
 * Builds small shader libraries and database lists in a temporary folder and checks which library
 * the search picks. The search reads the system list named through SI_LOCATION, then the directory
 * list named through SI_DBDIR, and looks in the listed libraries for the shader file in the folder
 * of its kind. It returns 1 with the library's path, or 0 with a fallback or an empty path.
 * Messages are counted in the fake host session, so the tests also see whether a list was tried at
 * all.
 */
#include "framework/zr_shader_library.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/zr_path.h"
#include "zrhost/session.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder and an environment without the two variables. The helpers write a
// list and set its variable in one step, so a test that calls neither helper starts with no lists.
class ShaderLibraryTest : public ::testing::Test {
protected:
    zrhost::Session session;
    fs::path root;

    void SetUp() override {
        // Process id and test name keep parallel runs and neighbouring tests out of each other's
        // folders.
        root = fs::temp_directory_path() /
               ("zr_shaderlib_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        unsetenv("SI_LOCATION");
        unsetenv("SI_DBDIR");
    }
    void TearDown() override {
        unsetenv("SI_LOCATION");
        unsetenv("SI_DBDIR");
        fs::remove_all(root);
    }

    // Makes a library folder and returns its path. With an empty file name the library exists but
    // holds no shader, which is how the tests make a candidate that must be passed over.
    std::string library(const std::string& name, const std::string& file = "",
                        const std::string& kindFolder = "MATERIAL_SHADERS") {
        fs::path lib = root / name;
        fs::create_directories(lib / kindFolder);
        if (!file.empty())
            std::ofstream(lib / kindFolder / file) << "string filename\n";
        return lib.string();
    }
    static std::string entry(const std::string& path, bool shaderLib = true) {
        return std::string("DATABASE \"") + (shaderLib ? "Shader_Lib" : "Models") + "\"\n" +
               "PATH " + path + "\n" + "TYPE SHADERLIB\n";
    }
    void systemFile(const std::string& text) {
        fs::create_directories(root / "si" / "3D" / "rsrc");
        // The stream is a temporary, so the text is flushed and closed at the end of this
        // statement, before a search can open the file.
        std::ofstream(root / "si" / "3D" / "rsrc" / "DatabaseSys.rsrc") << text;
        setenv("SI_LOCATION", (root / "si").c_str(), 1);
    }
    void directoryFile(const std::string& text) {
        fs::create_directories(root / "db");
        std::ofstream(root / "db" / "DatabaseDir.rsrc") << text;
        setenv("SI_DBDIR", (root / "db").c_str(), 1);
    }
};

TEST_F(ShaderLibraryTest, WithoutSiLocationTheDirectoryListIsNotRead) {
    setenv("SI_DBDIR", (root / "nowhere").c_str(), 1);
    char out[kZRMaxPath] = "junk";
    EXPECT_EQ(findShaderLibrary(out, "x.mat", SAA_SHADER_MATERIAL), 0);
    EXPECT_STREQ(out, "");
    // SI_DBDIR names a folder that does not exist, so an attempt to read its list would have left
    // this message.
    EXPECT_EQ(session.countStatus("Cannot open"), 0);
}

TEST_F(ShaderLibraryTest, TheFirstLibraryHoldingTheShaderWins) {
    const std::string a = library("a");
    const std::string b = library("b", "x.mat");
    systemFile("# system databases\n" + entry(a));
    directoryFile(entry(b));
    char out[kZRMaxPath];
    // Library a comes first but has no x.mat, so the search goes on into the directory list and
    // finds it in b.
    EXPECT_EQ(findShaderLibrary(out, "x.mat", SAA_SHADER_MATERIAL), 1);
    EXPECT_EQ(out, b);
    EXPECT_EQ(session.countStatus("Cannot open"), 0);
}

TEST_F(ShaderLibraryTest, NotFoundLeavesTheFirstShaderLibraryAsFallback) {
    const std::string models = library("models", "x.mat");
    const std::string a = library("a");
    const std::string b = library("b");
    // A database that is not a shader library is neither fallback nor, without its own
    // TYPE line, a candidate; its folder would hold the file.
    systemFile("DATABASE \"Models\"\nPATH " + models + "\n" + entry(a) + entry(b));
    directoryFile(entry(root.string() + "/c"));
    char out[kZRMaxPath];
    // Neither a, b nor the folder c, which was not created, holds the file: the result is 0, yet
    // out names a.
    EXPECT_EQ(findShaderLibrary(out, "x.mat", SAA_SHADER_MATERIAL), 0);
    EXPECT_EQ(out, a);
}

TEST_F(ShaderLibraryTest, KindsWithoutFolderLookInTheLibraryItself) {
    const std::string lib = library("lib", "x.mat");
    std::ofstream(fs::path(lib) / "plain.shd") << "\n";
    EXPECT_TRUE(shaderExists(lib.c_str(), "x.mat", SAA_SHADER_MATERIAL));
    // The file lies in MATERIAL_SHADERS, so asking for another kind looks in VOLUME_SHADERS and
    // misses it.
    EXPECT_FALSE(shaderExists(lib.c_str(), "x.mat", SAA_SHADER_VOLUME));
    EXPECT_FALSE(shaderExists(lib.c_str(), "x.mat", 20));
    EXPECT_TRUE(shaderExists(lib.c_str(), "plain.shd", 20));
    EXPECT_FALSE(shaderExists("", "plain.shd", 20));
    EXPECT_EQ(shaderKindFolder(SAA_SHADER_VOLUME),
              std::string(1, kZRPathSeparator) + "VOLUME_SHADERS");
    // Kind 20 has no folder; the bare separator makes the file be sought directly in the library.
    EXPECT_EQ(shaderKindFolder(20), std::string(1, kZRPathSeparator));
}

TEST_F(ShaderLibraryTest, AMissingResourceFileIsReportedByItsName) {
    // The folder si was not made, so the system list cannot be opened. That costs a warning, and
    // the search still goes on to the directory list.
    setenv("SI_LOCATION", (root / "si").c_str(), 1);
    directoryFile(entry(library("b", "x.mat")));
    char out[kZRMaxPath];
    EXPECT_EQ(findShaderLibrary(out, "x.mat", SAA_SHADER_MATERIAL), 1);
    EXPECT_EQ(session.countStatus("Cannot open DatabaseSys.rsrc", SAA_STATUS_WARNING), 1);

    unsetenv("SI_DBDIR");
    char dir[kZRMaxPath];
    // The message uses the short name given as third argument, not the full path that was tried.
    EXPECT_EQ(scanShaderDatabase((root / "none.rsrc").c_str(), dir, "none.rsrc", "x.mat", 21), 0);
    EXPECT_EQ(session.countStatus("Cannot open none.rsrc", SAA_STATUS_WARNING), 1);
}

TEST_F(ShaderLibraryTest, TextsTooLongForAPathAreNotCut) {
    const std::string b = library("b", "x.mat");
    directoryFile(entry(b));
    // Longer than a path buffer: the system list cannot be named, the directory list still can.
    setenv("SI_LOCATION", std::string(300, 'x').c_str(), 1);
    char out[kZRMaxPath];
    EXPECT_EQ(findShaderLibrary(out, "x.mat", SAA_SHADER_MATERIAL), 1);
    EXPECT_EQ(out, b);

    char path[kZRMaxPath] = "junk";
    // A path that cannot be built empties the buffer, so the old text cannot be taken for a
    // result. An unset variable is refused in the same way below.
    EXPECT_FALSE(envFilePath(path, "SI_LOCATION", "/", "f"));
    EXPECT_STREQ(path, "");
    unsetenv("SI_LOCATION");
    EXPECT_FALSE(envFilePath(path, "SI_LOCATION", "/", "f"));

    // A PATH word that does not fit is dropped, not shortened into another folder.
    systemFile(entry(b + "/" + std::string(300, 'y')) + entry(b));
    EXPECT_EQ(findShaderLibrary(out, "x.mat", SAA_SHADER_MATERIAL), 1);
    EXPECT_EQ(out, b);
}

}  // namespace
