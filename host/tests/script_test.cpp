#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "host/tests/test_util.h"

namespace {

struct DriverRun {
    // The program's own exit code, or -1 if it could not be started or did not exit normally, for
    // example when a signal ended it.
    int exitStatus;
    std::string output;  // stdout and stderr
};

// The command goes through a shell without quoting, so args can hold several options, and script
// can be an option such as --help or be empty. For the same reason paths must not contain spaces.
// Error output is merged into the pipe, since popen reads standard output only.
DriverRun runZrhost(const std::string& script, const std::string& args = "") {
    const std::string command = std::string(ZRHOST_PATH) + " " + args + " " + script + " 2>&1";
    DriverRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buf[512];
    // Reads to the end before pclose, so the program can write all it has. The buffer has no
    // terminating null, hence the append with a length.
    for (size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;)
        run.output.append(buf, n);
    const int status = pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Returns the same path that the driver later prints in front of its errors, so callers can build
// the expected message from it.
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

// Covers both spellings of the option, -D with a space and without. The scene is closed before the
// load, so the user data that is checked can only come from the file.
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
    // An exact match: the commands that succeed print nothing, and the print line is the whole
    // output.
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

// A hash directly followed by a digit is an element id, and one followed by a space starts a
// comment. The two nulls get ids 1 and 2, so #1 #2 selects a and b.
TEST(Scripts, HashDigitsNameAnElementAndOtherHashesComment) {
    const std::string path = script("ids.zrs",
                                    "null a  # the first element\n"
                                    "null b\n"
                                    "select #1 #2 # both, by id\n"
                                    "expect selection a b\n");
    const DriverRun run = runZrhost(path);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
}

// The console shows every status-bar line with its level as the plug-in sets it, and the
// progress dialog as plain lines when the error stream is not a terminal; -q keeps errors only.
TEST(Scripts, ConsoleShowsStatusLinesAndProgress) {
    const std::string path =
        script("console.zrs", std::string("library ZR_HostTest ") + TEST_PLUGIN_A +
                                  "\ndefinitions " + TEST_DEFINITIONS +
                                  "\n"
                                  "apply ZR_TestOp as a\n"
                                  "press a 23\n"
                                  "set a 12 3\n"
                                  "ok a\n"
                                  "play 1 3\n");
    const DriverRun loud = runZrhost(path);
    // The plug-in's error status line does not fail the run: the exit status stays 0 although a
    // level 3 message is printed.
    EXPECT_EQ(loud.exitStatus, 0) << loud.output;
    // These are searched as parts of the output because the play line ends with a measured time.
    // Their order is not checked.
    for (const char* line : {"status 1 info: setup state 4 instances 0\n", "progress: Working 0%\n",
                             "progress: Working 50%\n", "progress: Working 100%\n",
                             "status 3 error: evaluation nested deeper than 16 levels: refused\n",
                             "play: 3 frames in "})
        EXPECT_NE(loud.output.find(line), std::string::npos) << line << " in\n" << loud.output;

    const DriverRun quiet = runZrhost(path, "-q");
    EXPECT_EQ(quiet.exitStatus, 0) << quiet.output;
    EXPECT_NE(quiet.output.find("status 3 error: evaluation nested deeper"), std::string::npos);
    for (const char* line : {"status 1", "progress:"})
        EXPECT_EQ(quiet.output.find(line), std::string::npos) << line << " in\n" << quiet.output;
}

// Items are named by their definition's label as well as by number, and so are they in errors;
// an instance's results are named <alias>.result<N>.
TEST(Scripts, LabelsAndResultNames) {
    const std::string head = std::string("library ZR_HostTest ") + TEST_PLUGIN_A +
                             "\ndefinitions " + TEST_DEFINITIONS + "\napply ZR_TestOp as a\n";
    // "count" and 10 are the same item, so a value set by label must be readable by number.
    // Results are numbered from 0: with two of them, a.result1 is the last one.
    const DriverRun good = runZrhost(script("labels.zrs", head + "set a count 7\n"
                                                                 "expect item a 10 value 7\n"
                                                                 "expect item a count value 7\n"
                                                                 "ok a\n"
                                                                 "name a.result1 Root\n"
                                                                 "expect result a 1 Root\n"
                                                                 "expect value a COUNT 7\n"));
    EXPECT_EQ(good.exitStatus, 0) << good.output;

    // All of these must fail, and the message has to name what the script wrote along with what
    // was found, such as both the number and the label of an item.
    struct Case {
        const char* name;
        const char* lines;
        const char* message;
    } cases[] = {
        {"label_unknown.zrs", "set a speedy 1\n", "has no item labelled \"speedy\""},
        {"label_disabled.zrs", "set a locked 1\n",
         "item 18 (locked) of dialog \"ZR_TestOp\" is disabled"},
        {"label_kind.zrs", "set a count fast\n", "bad value \"fast\" for int item 10 (count)"},
        {"list_empty.zrs", "pick a entries 0\n",
         "item 15 (entries) is an empty text list: there is nothing to pick yet"},
        {"popup_label.zrs", "popup \"Files\" { set nosuch 1 }\npress a 20\n",
         "pop-up \"Files\": dialog \"Files\" has no item labelled \"nosuch\""},
        {"alias_missing.zrs", "set b count 1\n",
         "no operator instance called 'b' (apply <operator> as b makes one)"},
        // With definitions read, the message names what they define.
        {"operator_missing.zrs", "apply ZR_Nope as n\n",
         "no operator \"ZR_Nope\" is defined; the definitions read define ZR_TestCounterA, "
         "ZR_TestCounterB"},
        {"operator_library.zrs", "apply ZR_HostTest as n\n",
         "no operator \"ZR_HostTest\" is defined; ZR_HostTest is a library, its definitions "
         "define ZR_TestCounterA, ZR_TestOp, ZR_TestRefuse, ZR_TestTool\n"},
        {"result_missing.zrs", "ok a\nname a.result2 X\n", "'a.result2' names no result: a has 2"},
    };
    for (const Case& c : cases) {
        // The messages are matched as parts of the output. A case that ends with a newline also
        // fixes the end of the message, so its list of operators must be complete.
        const DriverRun run = runZrhost(script(c.name, head + c.lines));
        EXPECT_NE(run.exitStatus, 0) << c.name;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
    }
    // Run without the head, so no definitions have been read and the message tells how to read
    // them instead of listing names.
    const DriverRun none = runZrhost(script("operator_nodefs.zrs", "apply ZR_TestOp as n\n"));
    EXPECT_NE(none.output.find("no operator \"ZR_TestOp\" is defined (read its library's "
                               "definitions first: definitions <library>.def)"),
              std::string::npos)
        << none.output;
}

// A host leaves a pop-up open until OK or Cancel, and actions for a pop-up that never opens
// did nothing: both stop the run at the line that caused them.
TEST(Scripts, PopupActionsAreNeverDroppedSilently) {
    const std::string head = std::string("library ZR_HostTest ") + TEST_PLUGIN_A +
                             "\ndefinitions " + TEST_DEFINITIONS + "\napply ZR_TestOp as a\n";
    const std::string open =
        "pop-up \"Files\" stays open: its queued actions press neither OK (press 1) nor "
        "Cancel (press 2)";
    struct Case {
        const char* name;
        const char* lines;
        int line;
        std::string message;
    } cases[] = {
        {"popup_no_ok.zrs",
         "popup \"Files\" { set 22 9; set outfile x }\npress a 20\nprint after\n", 5, open},
        {"popup_empty.zrs", "popup \"Files\" { }\npress a 20\nprint after\n", 5, open},
        {"popup_unused_end.zrs", "popup \"files\" { set 22 9; press 1 }\npress a 20\nok a\n", 4,
         "the script ends with the actions queued for pop-up \"files\" never used: no pop-up of "
         "that name opened"},
        {"popup_unused_close.zrs",
         "popup \"Files\" { press 1 }\npopup \"Filez\" { press 1 }\npress a 20\nclose\n"
         "print after\n",
         7,
         "the actions queued for pop-up \"Filez\" were never used: no pop-up of that name opened"},
    };
    for (const Case& c : cases) {
        const std::string path = script(c.name, head + c.lines);
        const DriverRun run = runZrhost(path);
        EXPECT_EQ(run.exitStatus, 1) << c.name;
        EXPECT_NE(run.output.find(path + ":" + std::to_string(c.line) + ": " + c.message + "\n"),
                  std::string::npos)
            << c.name << ": " << run.output;
        // "after" is the text of the print command that follows the failing line, so finding it
        // would mean that the run went on. It must not occur in a script name or message.
        EXPECT_EQ(run.output.find("after"), std::string::npos) << c.name << ": " << run.output;
    }
    // OK or Cancel closes it; a queue taken by its pop-up leaves nothing behind.
    const DriverRun good = runZrhost(
        script("popup_good.zrs", head + "popup \"Files\" { set 22 9; press 2 }\npress a 20\n"
                                        "popup \"Files\" { press 1 }\npress a 20\nok a\nclose\n"));
    EXPECT_EQ(good.exitStatus, 0) << good.output;
}

TEST(Scripts, UsageErrors) {
    // No script at all is a usage error with status 2, apart from the 1 that a failing script
    // gives.
    EXPECT_EQ(runZrhost("").exitStatus, 2);
    const DriverRun help = runZrhost("--help");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("README.md"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("dump scene|status|events|frame <file>"), std::string::npos);
    const DriverRun run = runZrhost(zrtest::tempPath("absent.zrs"));
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.output.find("cannot open the script"), std::string::npos);
}

}  // namespace
