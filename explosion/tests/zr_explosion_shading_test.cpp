/*
 * Checks how the shader library's folder is found and how shader names and database folders are
 * derived from it. The parser tests write resource text to a temporary directory and compare the
 * folder that parseShaderLibraryResource extracts. The operator search reaches such a resource
 * through the SI_LOCATION environment variable, which belongs to the whole process, so the fixture
 * clears it before a test and restores it afterwards. The last test needs no fixture, as its
 * functions work on strings alone.
 */
#include "explosion/zr_explosion_shading.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/zr_path.h"
#include "zrhost/session.h"

namespace fs = std::filesystem;

namespace {

// The parser appends this suffix to the path it reads, so expected folders are the entry's path
// plus this.
const std::string kMaterial = std::string(1, kZRPathSeparator) + "MATERIAL_SHADERS";

class ShaderLibraryTest : public ::testing::Test {
protected:
    zrhost::Session session;
    fs::path root;
    std::string savedSi;
    bool hadSi = false;

    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's directory.
        root = fs::temp_directory_path() /
               ("zr_erupta_shading_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        const char* si = std::getenv("SI_LOCATION");
        // Remembers unset apart from set but empty, which savedSi alone could not tell; a
        // std::string also must not be built from a null pointer.
        hadSi = si != nullptr;
        savedSi = si ? si : "";
        unsetenv("SI_LOCATION");
    }
    void TearDown() override {
        if (hadSi) {
            setenv("SI_LOCATION", savedSi.c_str(), 1);
        } else {
            unsetenv("SI_LOCATION");
        }
        fs::remove_all(root);
    }
    std::string resource(const std::string& text) {
        const fs::path p = root / "DatabaseSys.rsrc";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the parser opens the file.
        std::ofstream(p) << text;
        return p.string();
    }
    std::string parse(const std::string& text, bool* opened = nullptr) {
        // Starting from junk shows that the parser clears the folder even when it finds no entry.
        char folder[kExplosionPathSize] = "junk";
        const bool ok = parseShaderLibraryResource(resource(text).c_str(), folder);
        if (opened) {
            *opened = ok;
        }
        return folder;
    }
};

TEST_F(ShaderLibraryTest, TheLastEntryWins) {
    // The token after Shader_Lib is skipped and the next one is the folder: PATH, then /lib/one.
    // The quoted entry later replaces it with /lib/two, and the Models entry has no effect.
    EXPECT_EQ(parse("DATABASE Shader_Lib\nPATH /lib/one\nTYPE SHADERLIB\n"
                    "DATABASE \"Models\"\nPATH /models\n"
                    "DATABASE \"Shader_Lib\"\nPATH /lib/two\nTYPE SHADERLIB\n"),
              "/lib/two" + kMaterial);
    // The token counts wherever it stands; the second token after it is taken.
    EXPECT_EQ(parse("x Shader_Lib a   C:\\lib\\three\t\n"), "C:\\lib\\three" + kMaterial);
}

TEST_F(ShaderLibraryTest, EntriesThatNameNothing) {
    bool opened = false;
    EXPECT_EQ(parse("DATABASE \"Models\"\nPATH /models\n", &opened), "");
    // The result tells whether the file could be opened, not whether it named a library.
    EXPECT_TRUE(opened);
    EXPECT_EQ(parse(""), "");
    // Cut short by the end of the file.
    EXPECT_EQ(parse("DATABASE Shader_Lib PATH"), "");
    // An entry cut short leaves the folder of the earlier one in place.
    EXPECT_EQ(parse("Shader_Lib PATH /lib/one\nShader_Lib PATH"), "/lib/one" + kMaterial);
    // Only the exact name, bare or quoted.
    EXPECT_EQ(parse("Shader_Library PATH /lib/x\nshader_lib PATH /lib/y\n"), "");
    // A folder too long for the field, with its suffix, is passed over, not cut.
    const std::string longFolder = "/" + std::string(kExplosionPathSize - 10, 'f');
    // The path takes kExplosionPathSize - 9 characters and would fit alone, but the 17 of the
    // suffix push it past the field.
    EXPECT_EQ(parse("Shader_Lib PATH /lib/one\nShader_Lib PATH " + longFolder + "\n"),
              "/lib/one" + kMaterial);
    // Here the path by itself is about three times the size of the field, and with no earlier
    // entry the folder stays empty.
    const std::string huge = "/" + std::string(3 * kExplosionPathSize, 'f');
    EXPECT_EQ(parse("Shader_Lib PATH " + huge + "\n"), "");

    char folder[kExplosionPathSize] = "junk";
    EXPECT_FALSE(parseShaderLibraryResource((root / "missing.rsrc").c_str(), folder));
    EXPECT_STREQ(folder, "");
}

TEST_F(ShaderLibraryTest, OperatorSearchThroughSiLocation) {
    auto op = std::make_unique<CExplosionOperator>();
    std::strcpy(op->shaderFileName, "mine.mat");
    std::strcpy(op->shaderLibraryFolder, "/old");
    explosionShaderLibrary(*op);
    // A failed search wipes the old folder and puts its message in the name field.
    EXPECT_STREQ(op->shaderLibraryFolder, "");
    EXPECT_STREQ(op->shaderFileName, "Shader library not found");
    EXPECT_EQ(session.countStatus("Can't open DatabaseSys.rsrc", SAA_STATUS_WARNING), 1);

    // Silent while not verbose.
    op->verbose = 0;
    explosionShaderLibrary(*op);
    // Still the one message from the first call, since the session keeps counting across calls.
    EXPECT_EQ(session.countStatus("Can't open DatabaseSys.rsrc"), 1);
    op->verbose = 1;

    setenv("SI_LOCATION", ZR_FAKE_SI_LOCATION, 1);
    // The failed searches overwrote the name, so it is set again to show that a successful one
    // leaves it alone.
    std::strcpy(op->shaderFileName, "mine.mat");
    findExplosionShaderFolder(*op);
    EXPECT_EQ(op->shaderLibraryFolder, std::string(ZR_FAKE_SHADER_LIBRARY) + kMaterial);
    EXPECT_STREQ(op->shaderFileName, "mine.mat");
    EXPECT_TRUE(fs::exists(fs::path(op->shaderLibraryFolder) / "ZR_Erupta_shd.mat"));
    EXPECT_EQ(session.countStatus("Can't open DatabaseSys.rsrc"), 1);
}

TEST(ExplosionShaderNames, LinkVolumeAndDatabase) {
    EXPECT_EQ(explosionShaderLinkFor("ZR_Erupta_shd.mat"), SHADER_LINK_OWN);
    // The comparison is exact, so one trailing space makes it another shader.
    EXPECT_EQ(explosionShaderLinkFor("ZR_Erupta_shd.mat "), SHADER_LINK_OTHER);
    EXPECT_EQ(explosionShaderLinkFor("other.mat"), SHADER_LINK_OTHER);
    EXPECT_EQ(explosionShaderLinkFor(""), SHADER_LINK_OTHER);

    struct Case {
        const char* in;
        const char* out;
    };
    // The name is cut at the first ".mat" and ".vol" is added, so a.mat.b.mat gives a.vol and the
    // rest of smoke.mathx is lost. A name without ".mat" is kept as it is.
    for (const Case& c :
         {Case{"ZR_Erupta_shd.mat", "ZR_Erupta_shd.vol"}, Case{"a.mat.b.mat", "a.vol"},
          Case{"smoke.mathx", "smoke.vol"}, Case{"plain", "plain"}}) {
        char out[kExplosionPathSize];
        ASSERT_TRUE(explosionVolumeShaderName(out, sizeof out, c.in));
        EXPECT_STREQ(out, c.out) << c.in;
    }

    char out[kExplosionPathSize];
    ASSERT_TRUE(explosionDatabaseFolder(out, sizeof out, "/lib/one/MATERIAL_SHADERS"));
    EXPECT_STREQ(out, "/lib/one");
    // Both kinds of slash are accepted, whatever the platform's own separator is.
    ASSERT_TRUE(explosionDatabaseFolder(out, sizeof out, "C:\\lib\\MATERIAL_SHADERS"));
    EXPECT_STREQ(out, "C:\\lib");
    ASSERT_TRUE(explosionDatabaseFolder(out, sizeof out, "MATERIAL_SHADERS"));
    EXPECT_STREQ(out, "");
    // An empty folder comes out here as well as in the case before, so only the return value tells
    // a missing MATERIAL_SHADERS from one with no parent.
    EXPECT_FALSE(explosionDatabaseFolder(out, sizeof out, "/lib/one"));
    EXPECT_STREQ(out, "");
}

}  // namespace
