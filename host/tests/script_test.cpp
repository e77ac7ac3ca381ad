#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "host/tests/test_util.h"

namespace {

struct DriverRun {
    int exitStatus;
    std::string output;  // stdout and stderr
};

DriverRun runZrhost(const std::string& script, const std::string& args = "") {
    const std::string command = std::string(ZRHOST_PATH) + " " + args + " " + script + " 2>&1";
    DriverRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;)
        run.output.append(buf, n);
    const int status = pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string script(const std::string& name, const std::string& text) {
    const std::string path = zrtest::tempPath(name);
    zrtest::writeFile(path, text);
    return path;
}

TEST(Scripts, ErrorsStopTheRunWithTheirLine) {
    struct Case {
        const char* name;
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"unknown.zrs", "null a\nfly a\nnull b\n", 2, "unknown command 'fly'"},
        {"number.zrs", "null a\n# comment\n\ntranslate a 1 two 3\n", 4, "bad number 'two'"},
        {"arity.zrs", "fps\n", 1, "'fps' takes 1 arguments"},
        {"missing.zrs", "null a\nload no-such.scene\n", 2, "cannot open scene file"},
        {"element.zrs", "null b\ndestroy a\n", 2, "no element named 'a'"},
        {"expect.zrs", "null a\nnull b\nexpect models 3\n", 3, "expectation failed"},
        {"userdata.zrs", "null a\nuserdata a K int 1\nexpect userdata a K int 2\n", 3,
         "expectation failed: a K is 1"},
        {"variable.zrs", "save ${NOPE}/x.scene\n", 1, "unknown variable 'NOPE'"},
        {"quote.zrs", "name a \"open\n", 1, "unterminated"},
    };
    for (const Case& c : cases) {
        const std::string path = script(c.name, c.text);
        const DriverRun run = runZrhost(path);
        EXPECT_NE(run.exitStatus, 0) << c.name;
        EXPECT_NE(run.output.find(path + ":" + std::to_string(c.line) + ": " + c.message),
                  std::string::npos)
            << c.name << ": " << run.output;
        // The run stops at the first error: nothing after it is reported.
        EXPECT_EQ(run.output.find(path + ":" + std::to_string(c.line + 1)), std::string::npos);
    }
}

TEST(Scripts, VariablesMakeScriptsLocationIndependent) {
    const std::string path = script("vars.zrs",
                                    "null a\n"
                                    "userdata a K hex 0102\n"
                                    "save ${TMP}/vars.scene\n"
                                    "close\n"
                                    "load ${TMP}/vars.scene\n"
                                    "expect userdata a K hex 0102\n"
                                    "print done ${WORD}\n");
    const DriverRun run = runZrhost(path, std::string("-D TMP=") + TEST_TMP_DIR + " -DWORD=here");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, "done here\n");
}

TEST(Scripts, RefusedLoadLeavesTheScene) {
    const std::string bad = zrtest::tempPath("refused.scene");
    zrtest::writeFile(bad, "zrscene 1\nbyteorder little\nnextid 2\nelement 1 8 0 -1\n");
    const std::string path = script("refused.zrs",
                                    "null keep\n"
                                    "expect loadfails " +
                                        bad +
                                        " \"unexpected end of file\"\n"
                                        "expect element keep exists\n"
                                        "load " +
                                        bad + "\n");
    const DriverRun run = runZrhost(path);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.output.find(path + ":4: " + bad + ":5: unexpected end of file"),
              std::string::npos)
        << run.output;
}

TEST(Scripts, HashDigitsNameAnElementAndOtherHashesComment) {
    const std::string path = script("ids.zrs",
                                    "null a  # the first element\n"
                                    "null b\n"
                                    "select #1 #2 # both, by id\n"
                                    "expect selection a b\n");
    const DriverRun run = runZrhost(path);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
}

TEST(Scripts, UsageErrors) {
    EXPECT_EQ(runZrhost("").exitStatus, 2);
    const DriverRun run = runZrhost(zrtest::tempPath("absent.zrs"));
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.output.find("cannot open the script"), std::string::npos);
}

}  // namespace
