// The host's operator life cycle, seen through the test operator library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "host/tests/test_util.h"
#include "saa.h"
#include "zrhost/session.h"
#include "zrhost/session_curves.h"

namespace {

using zrhost::Session;
using zrhost::SessionError;
using Events = std::vector<std::string>;

class Operators : public ::testing::Test {
protected:
    void SetUp() override {
        s.loadLibrary("ZR_HostTest", TEST_PLUGIN_A);
        s.loadLibrary("ZR_HostTestB", TEST_PLUGIN_B);
        s.loadDefinitions(TEST_DEFINITIONS);
        s.clearEvents();
    }

    int userInt(const SAA_Elem& e, const std::string& key) {
        const std::vector<uint8_t> b = s.userData(e, key);
        int v = 0;
        EXPECT_EQ(b.size(), sizeof v) << key;
        if (b.size() == sizeof v)
            std::memcpy(&v, b.data(), sizeof v);
        return v;
    }

    // A new ZR_TestOp through its dialog's OK.
    int newTestOp() {
        const int ctx = s.apply("ZR_TestOp");
        s.ok(ctx);
        return ctx;
    }

    int count(const std::string& event) {
        const Events e = s.events();
        return static_cast<int>(std::count(e.begin(), e.end(), event));
    }

    Session s;
};

// The fault sweep's two halves: a run tallies its host calls by function and origin, and
// a second run fails one of them by its serial number, whatever the function.
TEST_F(Operators, TheNthHostCallFailsWhateverItsNameAndCallsAreTalliedByOrigin) {
    s.setCallCounting(true);
    const long base = s.callSerial();
    newTestOp();
    const long total = s.callSerial() - base;
    std::map<std::string, zrhost::HostCallCount> byOrigin;
    long tallied = 0;
    for (const zrhost::HostCallCount& c : s.callCounts()) {
        EXPECT_LE(c.first, c.last);
        EXPECT_GE(c.count, 1);
        tallied += c.count;
        if (!byOrigin.count(c.origin) || c.first < byOrigin[c.origin].first)
            byOrigin[c.origin] = c;
    }
    EXPECT_EQ(tallied, total);
    ASSERT_TRUE(byOrigin.count("setupTestOp"));
    ASSERT_TRUE(byOrigin.count("initTestOp"));
    // The first call of init names no function the test arms, only its number.
    const zrhost::HostCallCount target = byOrigin["initTestOp"];
    EXPECT_EQ(target.function, "SAA_errorSetFilter");

    s.close();
    const long again = s.callSerial();
    EXPECT_EQ(s.failedCall().first, 0);
    s.failNthCall(target.first - base);
    newTestOp();
    const zrhost::HostCallCount failed = s.failedCall();
    EXPECT_EQ(failed.first, again + target.first - base);
    EXPECT_EQ(failed.function, target.function);
    EXPECT_EQ(failed.origin, "initTestOp");
    // Once only: the run goes on as before.
    EXPECT_EQ(s.callSerial() - again, total);
}

// The every-call sweep: every call of one function fails for the rest of the run, also after
// a script's nofail, and the failed call names the first of them.
TEST_F(Operators, EveryCallOfAFunctionFailsForTheRestOfTheSession) {
    s.setCallCounting(true);
    const long base = s.callSerial();
    s.failFunction("SAA_errorSetFilter");
    newTestOp();
    const zrhost::HostCallCount failed = s.failedCall();
    EXPECT_GT(failed.first, base);
    EXPECT_EQ(failed.function, "SAA_errorSetFilter");
    EXPECT_EQ(failed.origin, "setupTestOp");
    s.clearFaults();
    EXPECT_NE(SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN), SAA_SUCCESS);
    EXPECT_EQ(s.failedCall().first, failed.first);
}

TEST_F(Operators, EntryPointsRunInTheLifeCycleOrderWithTheirStates) {
    const int a = s.apply("ZR_TestOp");
    EXPECT_TRUE(s.dialogOpen(a));
    // Setup does not count the new instance; init does.
    EXPECT_EQ(s.countStatus("setup state 4 instances 0"), 1);
    s.set(a, 10, "4");
    s.ok(a);
    EXPECT_EQ(s.countStatus("init state 0 instances 1"), 1);
    EXPECT_FALSE(s.dialogOpen(a));
    // Results as the simulations make them: the own element in slot 0, the root in slot 1.
    const std::vector<SAA_Elem> results = s.results(a);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(Session::id(results[0]), Session::id(s.icon(a)));
    EXPECT_EQ(Session::id(results[1]), Session::id(s.find("test root")));
    s.play(1, 2);
    s.edit(a);
    EXPECT_EQ(s.state(a), SAA_STATE_EDIT);
    EXPECT_EQ(s.itemValue(a, 10), "4");
    s.set(a, 10, "9");
    s.cancel(a);
    EXPECT_TRUE(s.instanceExists(a));  // cancelling an edit keeps the operator
    // and throws its edits away: the dialog reopens with the values of the last OK.
    s.edit(a);
    EXPECT_EQ(s.itemValue(a, 10), "4");
    s.cancel(a);
    s.save(zrtest::tempPath("order.scene"));
    s.renderBegin();
    s.renderEnd();
    s.remove(a);
    EXPECT_FALSE(s.instanceExists(a));

    const std::string c = std::to_string(a);
    // Items 1 and 2 carry no callbacks of the test operator: OK and Cancel show none.
    EXPECT_EQ(
        s.events(),
        (Events{"setupTestOp " + c + " 4", "callback " + c + " 10", "initTestOp " + c + " 0",
                "updateTestOp " + c + " 2", "updateTestOp " + c + " 2", "updateTestOp " + c + " 2",
                "updateTestOp " + c + " 2", "editTestOp " + c + " 3", "callback " + c + " 10",
                "editTestOp " + c + " 3", "saveTestOp " + c + " 7", "saveTestOp " + c + " 8",
                "renderTestOp " + c + " 16", "renderTestOp " + c + " 17",
                "cleanupTestOp " + c + " 5"}));
    EXPECT_EQ(s.countStatus("update " + c + " state 2 slot 0 frame 1"), 1);
    EXPECT_EQ(s.countStatus("update " + c + " state 2 slot 1 frame 2"), 1);
    EXPECT_EQ(s.countStatus("save state 7"), 1);
    EXPECT_EQ(s.countStatus("render state 17"), 1);
    // The host-made icon goes with the operator; the plug-in's root stays (its cleanup's job).
    EXPECT_THROW(s.find("ZR_TestOp"), SessionError);
}

TEST_F(Operators, SaveCloseAndLoadKeepIdsUserDataValuesAndDialogs) {
    const int a = s.apply("ZR_TestOp");
    s.set(a, 10, "8");
    s.set(a, 14, "kept text");
    s.set(a, 16, "0.25 0.5 0.75");
    s.ok(a);
    const int b = newTestOp();
    s.play(3);
    const SAA_Elem iconA = s.icon(a), iconB = s.icon(b);
    const std::vector<SAA_Elem> resultsA = s.results(a);
    const std::string path = zrtest::tempPath("instances.scene");
    s.save(path);
    EXPECT_EQ(userInt(iconA, "TEST_SAVED"), SAA_STATE_SAVE_BEFORE);

    s.clearEvents();
    s.close();
    // Cleanup of every instance, the last made first.
    EXPECT_EQ(s.events(), (Events{"cleanupTestOp " + std::to_string(b) + " 5",
                                  "cleanupTestOp " + std::to_string(a) + " 5"}));
    EXPECT_EQ(s.instanceCount("ZR_TestOp"), 0);

    s.clearEvents();
    s.load(path);
    // init in state 1, in scene order; a loading instance counts itself and those before it.
    EXPECT_EQ(s.events(), (Events{"initTestOp " + std::to_string(a) + " 1",
                                  "initTestOp " + std::to_string(b) + " 1"}));
    EXPECT_EQ(s.countStatus("init state 1 instances 1"), 1);
    EXPECT_EQ(s.countStatus("init state 1 instances 2"), 1);
    EXPECT_EQ(s.instances(), (std::vector<int>{a, b}));
    EXPECT_EQ(Session::id(s.icon(a)), Session::id(iconA));
    EXPECT_EQ(Session::id(s.icon(b)), Session::id(iconB));
    const std::vector<SAA_Elem> loaded = s.results(a);
    ASSERT_EQ(loaded.size(), resultsA.size());
    for (size_t k = 0; k < loaded.size(); ++k)
        EXPECT_EQ(0, std::memcmp(loaded[k].w, resultsA[k].w, sizeof loaded[k].w));
    EXPECT_EQ(userInt(iconA, "TEST_FRAME"), 3);
    EXPECT_EQ(userInt(iconA, "TEST_INIT_STATE"), SAA_STATE_INIT_LOAD);
    EXPECT_EQ(s.customValue(a, "COUNT"), "8");
    EXPECT_EQ(s.customValue(a, "TINT"), "0.25 0.5 0.75 1");
    EXPECT_EQ(s.itemValue(a, 14), "kept text");
    // The next context handle is saved too: a new instance gets a fresh one.
    const int c = newTestOp();
    EXPECT_GT(c, b);
    // The edit dialog opens with the values of the last OK.
    s.edit(a);
    EXPECT_EQ(s.itemValue(a, 10), "8");
    s.ok(a);
    s.play(4);
    EXPECT_EQ(userInt(iconA, "TEST_UPDATES"), 1);  // instance data made again at init
}

TEST_F(Operators, RefusedSetupInitAndCancelledNewOperatorsAreCleanedUpAndRemoved) {
    const int r = s.apply("ZR_TestRefuse");
    EXPECT_EQ(s.lastStatus(), SAA_REFUSED);  // the refusal, not the cleanup that follows
    EXPECT_EQ(s.events(), (Events{"setupTestRefuse " + std::to_string(r) + " 4",
                                  "cleanupTestRefuse " + std::to_string(r) + " 5"}));
    EXPECT_FALSE(s.instanceExists(r));
    EXPECT_EQ(s.instanceCount("ZR_TestRefuse"), 0);
    EXPECT_EQ(s.countStatus("refused operator initialised"), 0);
    // The icon the operator was bound to stays in the scene.
    EXPECT_NO_THROW(s.find("ZR_TestRefuse"));

    const int i = s.apply("ZR_TestOp");
    s.set(i, 13, "1");  // the test operator refuses its init when asked
    s.clearEvents();
    s.ok(i);
    EXPECT_EQ(s.lastStatus(), SAA_REFUSED);
    EXPECT_EQ(s.events(), (Events{"initTestOp " + std::to_string(i) + " 0",
                                  "cleanupTestOp " + std::to_string(i) + " 5"}));
    EXPECT_FALSE(s.instanceExists(i));
    EXPECT_EQ(s.countStatus("init state 0 instances 1"), 1);

    const int c = s.apply("ZR_TestOp");
    s.clearEvents();
    s.cancel(c);
    EXPECT_EQ(s.events(), (Events{"cleanupTestOp " + std::to_string(c) + " 5"}));
    EXPECT_FALSE(s.instanceExists(c));
    EXPECT_EQ(s.instanceCount("ZR_TestOp"), 0);
}

TEST_F(Operators, CallbacksFireOnlyForUserActionsAndDieWithTheDialog) {
    const int a = s.apply("ZR_TestOp");
    const std::string c = std::to_string(a);
    // Setup set item 11 itself: no callback.
    EXPECT_EQ(s.itemValue(a, 11), "5");
    EXPECT_EQ(count("callback " + c + " 11"), 0);
    s.set(a, 10, "6");
    EXPECT_EQ(s.countStatus("callback 10 value 6 with data"), 1);
    // The callback's own change of item 11 fires nothing either.
    EXPECT_EQ(s.itemValue(a, 11), "12");
    EXPECT_EQ(count("callback " + c + " 11"), 0);
    s.set(a, 11, "1");  // an item without callbacks
    EXPECT_EQ(count("callback " + c + " 11"), 0);
    // A user cannot reach disabled or hidden items, nor set a button.
    EXPECT_THROW(s.set(a, 18, "1"), SessionError);
    EXPECT_THROW(s.set(a, 19, "1"), SessionError);
    EXPECT_THROW(s.set(a, 20, "1"), SessionError);
    EXPECT_THROW(s.set(a, 99, "1"), SessionError);
    s.ok(a);
    EXPECT_THROW(s.set(a, 10, "7"), SessionError);  // the dialog is closed
    s.clearEvents();
    s.edit(a);
    s.set(a, 10, "2");
    // Registered again by edit, once: the callbacks of setup died with its dialog.
    EXPECT_EQ(count("callback " + c + " 10"), 1);
    s.ok(a);
    EXPECT_EQ(s.customValue(a, "COUNT"), "2");
}

int countCurveCall(SAA_CustomContext, void* data) {
    ++*static_cast<int*>(data);
    return SAA_SUCCESS;
}

TEST_F(Operators, CurveCallbacksFireAfterUserEditsOfTheirCurveOnly) {
    const int a = newTestOp();
    int speedCalls = 0, countCalls = 0;
    ASSERT_EQ(SAA_fcurveAddCallback(a, "SPEED", countCurveCall, &speedCalls), SAA_SUCCESS);
    // COUNT has no curve yet: the watch is on its name.
    ASSERT_EQ(SAA_fcurveAddCallback(a, "COUNT", countCurveCall, &countCalls), SAA_SUCCESS);
    EXPECT_EQ(SAA_fcurveAddCallback(a, "NO_SUCH", countCurveCall, &countCalls), SAA_FAILURE);
    EXPECT_EQ(SAA_fcurveAddCallback(a, "SPEED", nullptr, &countCalls), SAA_FAILURE);

    zrhost::setOperatorKey(s, a, "SPEED", 1, 2.0f);
    EXPECT_EQ(speedCalls, 1);
    EXPECT_EQ(countCalls, 0);
    // The first key of COUNT makes its curve, and that is an edit too.
    SAA_Scene scene = s.scene();
    const SAA_Elem icon = s.icon(a);
    SAA_Elem curve{};
    EXPECT_EQ(SAA_cusOperatorFcurveGet(&scene, &icon, "COUNT", &curve), SAA_FAILURE);
    zrhost::setOperatorKey(s, a, "COUNT", 1, 5.0f);
    EXPECT_EQ(countCalls, 1);
    ASSERT_EQ(SAA_cusOperatorFcurveGet(&scene, &icon, "COUNT", &curve), SAA_SUCCESS);
    EXPECT_EQ(count("curve callback " + std::to_string(a) + " COUNT"), 1);

    // A plug-in's own write of the curve is not a user edit.
    SAA_FcurveKey key{};
    ASSERT_EQ(SAA_fcurveGetKeys(&scene, &curve, 1, &key), SAA_SUCCESS);
    const float v = 7.0f;
    ASSERT_EQ(SAA_fcurveKeysSetValues(&scene, &curve, 1, &key, &v), SAA_SUCCESS);
    ASSERT_EQ(SAA_fcurveCreateKey(&scene, &curve, &key), SAA_SUCCESS);
    EXPECT_EQ(countCalls, 1);

    // The watches go with the instance.
    s.remove(a);
    const int b = newTestOp();
    zrhost::setOperatorKey(s, b, "SPEED", 1, 3.0f);
    EXPECT_EQ(speedCalls, 1);
}

TEST_F(Operators, PopupsRunTheirSetupExportThenTheQueuedActions) {
    const int a = s.apply("ZR_TestOp");
    const std::string c = std::to_string(a);
    s.queuePopup("Files", {"set 21 \"x.out\"", "set 22 9", "press 1"});
    s.clearEvents();
    s.press(a, 20);
    EXPECT_EQ(s.events(), (Events{"callback " + c + " 20", "popup " + c + " \"Files\"",
                                  "FilesSetup " + c, "callback " + c + " 1"}));
    EXPECT_EQ(s.countStatus("files ok 1 length 5"), 1);
    // The bound item reached its custom value at the pop-up's OK, before the popup returned.
    EXPECT_EQ(s.countStatus("files popped 0 outfile x.out"), 1);
    // Nothing queued: the pop-up is confirmed as it is.
    s.press(a, 20);
    EXPECT_EQ(s.countStatus("files popped 0 outfile default.out"), 1);
    // A queued action the user could not do is an error of the session.
    s.queuePopup("Files", {"set 99 1"});
    EXPECT_THROW(s.press(a, 20), SessionError);
    EXPECT_TRUE(s.dialogOpen(a));
    s.press(a, 24);
    EXPECT_EQ(s.countStatus("unknown popup 95"), 1);
    s.ok(a);
}

TEST_F(Operators, ProgressDialogTakesTitleAndPercentageUntilItsCallbackReturns) {
    const int a = s.apply("ZR_TestOp");
    const std::string c = std::to_string(a);
    s.clearEvents();
    s.press(a, 23);
    EXPECT_EQ(s.events(),
              (Events{"callback " + c + " 23", "progress " + c + " open",
                      "progress " + c + " \"Working\"", "progress " + c + " \"Working\" 0",
                      "progress " + c + " \"Working\" 50", "progress " + c + " \"Working\" 100",
                      "progress " + c + " closed"}));
    EXPECT_EQ(s.itemValue(a, 11), "99");
    s.cancel(a);
}

TEST_F(Operators, NestedEvaluationRunsInsideTheCallerAndIsBounded) {
    const int a = newTestOp();
    const int b = s.apply("ZR_TestOp");
    s.set(b, 12, "1");  // b evaluates the other instances from its update
    s.ok(b);
    s.clearEvents();
    s.play(1);
    const std::string ca = std::to_string(a), cb = std::to_string(b);
    EXPECT_EQ(s.events(), (Events{"updateTestOp " + ca + " 2", "updateTestOp " + ca + " 2",
                                  "updateTestOp " + cb + " 2", "updateTestOp " + ca + " 2",
                                  "updateTestOp " + ca + " 2", "updateTestOp " + cb + " 2"}));
    EXPECT_EQ(s.countStatus("nested done " + cb), 1);

    s.remove(b);

    // Moving the play control from an update re-evaluates the scene inside the call.
    const int m = s.apply("ZR_TestOp");
    s.set(m, 12, "2");
    s.ok(m);
    s.play(5);
    EXPECT_EQ(s.frame(), 6);
    EXPECT_EQ(s.countStatus("update " + ca + " state 2 slot 0 frame 6"), 1);
    EXPECT_EQ(s.countStatus("moved " + std::to_string(m)), 1);
    // With the automatic update off, moving the play control evaluates nothing.
    s.setAutoUpdate(false);
    s.play(10);
    EXPECT_EQ(s.frame(), 11);
    EXPECT_EQ(s.countStatus("update " + ca + " state 2 slot 0 frame 11"), 0);
    s.setAutoUpdate(true);
    s.remove(m);

    // Without a busy flag the recursion would not end: the host's guard stops it.
    const int r = s.apply("ZR_TestOp");
    s.set(r, 12, "3");
    s.ok(r);
    s.clearEvents();
    s.play(20);
    EXPECT_GE(s.countStatus("evaluation nested deeper than 16 levels: refused", SAA_STATUS_ERROR),
              1);
    EXPECT_LE(count("updateTestOp " + std::to_string(r) + " 2"), 16 * 2);
}

TEST_F(Operators, DialogLifetimeOperatorsAreCleanedUpWhenTheirDialogCloses) {
    for (bool accept : {true, false}) {
        const int t = s.apply("ZR_TestTool");
        EXPECT_TRUE(s.dialogOpen(t));
        EXPECT_EQ(Session::id(s.icon(t)), SAA_ELEM_NONE_ID);
        s.clearEvents();
        if (accept)
            s.ok(t);
        else
            s.cancel(t);
        EXPECT_EQ(s.events(), (Events{"cleanupTestTool " + std::to_string(t) + " 5"}));
        EXPECT_FALSE(s.instanceExists(t));
    }
}

TEST_F(Operators, AFaultyInstanceRecordRefusesTheWholeFile) {
    const int a = newTestOp();
    const std::string good = zrtest::tempPath("good_instance.scene");
    s.save(good);
    const std::string text = zrtest::readFile(good);
    struct Case {
        std::string from, to, message;
    };
    const Case cases[] = {
        {"operator " + std::to_string(a) + " \"ZR_TestOp\"",
         "operator " + std::to_string(a) + " \"ZR_Unknown\"",
         "operator \"ZR_Unknown\" is not defined"},
        {"  result", "  reslut", "expected result"},
        {"dialog \"\" 15", "dialog \"\" 99999", "count out of range"},
    };
    for (const Case& c : cases) {
        std::string bad = text;
        const size_t at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, c.from.size(), c.to);
        const std::string path = zrtest::tempPath("bad_instance.scene");
        zrtest::writeFile(path, bad);
        s.clearEvents();
        try {
            s.load(path);
            ADD_FAILURE() << "loaded with " << c.to;
        } catch (const SessionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path + ":"), std::string::npos) << e.what();
        }
        // Refused before anything changed: the instance is still there, never cleaned up.
        EXPECT_TRUE(s.events().empty());
        EXPECT_TRUE(s.instanceExists(a));
    }
}

TEST_F(Operators, GhostsStayListedUntilPurged) {
    const int a = newTestOp();
    s.remove(a, true);
    EXPECT_FALSE(s.instanceExists(a));
    EXPECT_EQ(s.instanceCount("ZR_TestOp"), 1);
    EXPECT_NO_THROW(s.find("ZR_TestOp"));
    s.clearEvents();
    s.play(1);
    EXPECT_TRUE(s.events().empty());  // a ghost is never evaluated
    s.purge();
    EXPECT_EQ(s.instanceCount("ZR_TestOp"), 0);
    EXPECT_THROW(s.find("ZR_TestOp"), SessionError);
}

TEST_F(Operators, TwoLibrariesKeepTheirProcessWideValuesApart) {
    const int a1 = s.apply("ZR_TestCounterA");
    const int a2 = s.apply("ZR_TestCounterA");
    const int b1 = s.apply("ZR_TestCounterB");
    const int a3 = s.apply("ZR_TestCounterA");
    const int b2 = s.apply("ZR_TestCounterB");
    const int a = userInt(s.icon(a1), "COUNTER");
    EXPECT_EQ(userInt(s.icon(a2), "COUNTER"), a + 1);
    EXPECT_EQ(userInt(s.icon(a3), "COUNTER"), a + 2);
    // Library B's counter starts from its own value, whatever library A counted.
    const int b = userInt(s.icon(b1), "COUNTER");
    EXPECT_EQ(userInt(s.icon(b2), "COUNTER"), b + 1);
    EXPECT_EQ(b, a);
}

TEST_F(Operators, UserErrorsAreRefused) {
    EXPECT_THROW(s.apply("ZR_NoSuchOperator"), SessionError);
    const SAA_Elem n = s.createNull("n");
    EXPECT_THROW(s.apply("ZR_TestOp", &n), SessionError);  // it makes its own icon
    EXPECT_THROW(s.loadLibrary("ZR_Missing", "/nonexistent/libzr.so"), SessionError);
    EXPECT_THROW(s.edit(12345), SessionError);
    const int a = s.apply("ZR_TestOp");
    EXPECT_THROW(s.edit(a), SessionError);           // still being set up
    EXPECT_THROW(s.pick(a, 15, {0}), SessionError);  // no such entry yet
    s.ok(a);
    EXPECT_THROW(s.ok(a), SessionError);
}

}  // namespace
