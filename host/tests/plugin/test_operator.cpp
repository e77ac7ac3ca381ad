// A small operator library the host's tests load like any plug-in. It shows what the host
// does through the status bar and user data on its icon, so that tests see the host from
// the plug-in's side: states, results, instance queries, dialog callbacks, pop-ups, the
// progress dialog and nested evaluation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "framework/zr_export.h"
#include "saa.h"

namespace {

// Process-wide, as the real libraries' gates and counters are: one per loaded library.
int g_inits = 0;

// Made by initTestOp, held in the context's instance data and deleted by cleanupTestOp. It is not
// saved with the scene: after a load updates counts from 0 again and root is fetched from result
// slot 1.
struct Instance {
    int ctx = 0;
    int updates = 0;
    bool busy = false;
    SAA_Elem root{};
};

// The tests count these status lines by their text, so a change of wording in a caller must be
// made in the tests too.
void say(const std::string& text) {
    SAA_statusBarSet(text.c_str(), SAA_STATUS_INFO);
}

int stateOf(SAA_CustomContext ctx) {
    int state = -1;
    SAA_customContextGetState(ctx, &state);
    return state;
}

// Null means there is no instance data to use: updateTestOp then fails, and cleanupTestOp deletes
// a null pointer, which does nothing.
Instance* instanceOf(SAA_CustomContext ctx) {
    void* data = nullptr;
    if (SAA_customContextGetInstanceData(ctx, &data) != SAA_SUCCESS)
        return nullptr;
    return static_cast<Instance*>(data);
}

SAA_Scene currentScene() {
    SAA_Scene scene;
    std::memset(&scene, 0, sizeof scene);
    SAA_sceneGetCurrent(&scene);
    return scene;
}

// Stores the int as its raw bytes, which the tests copy back into an int of the same size. Without
// an icon or memory nothing is stored and the caller is not told.
void storeInt(SAA_CustomContext ctx, const char* key, int value) {
    SAA_Elem icon;
    if (SAA_customContextGetIcon(ctx, &icon) != SAA_SUCCESS)
        return;
    const SAA_Scene scene = currentScene();
    void* block = std::malloc(sizeof value);
    if (!block)
        return;
    std::memcpy(block, &value, sizeof value);
    // The host takes the block.
    SAA_elementSetUserData(&scene, &icon, key, sizeof value, 0, block);
}

// Without a value list the answer is 0, which leaves the options REFUSE_INIT and NESTED off.
int customInt(SAA_CustomContext ctx, const char* name) {
    SAA_CusvalList list = 0;
    int v = 0;
    if (SAA_customContextGetCustomValueList(ctx, &list) != SAA_SUCCESS)
        return 0;
    const SAA_Scene scene = currentScene();
    SAA_cusvalGetIntValue(&scene, list, name, &v);
    return v;
}

int instancesOf(const char* name) {
    const SAA_Scene scene = currentScene();
    // Starting at -1 keeps an unanswered query apart from a true count of 0.
    int n = -1;
    SAA_cusOperatorGetNbInstances(&scene, "Actor", name, &n);
    return n;
}

// ---- Dialog callbacks ------------------------------------------------------------------------

int onCount(SAA_Dialog dlg, int item, void* data) {
    int v = 0;
    // With 6 typed into item 10, item 11 becomes 12.
    SAA_dialogitemGetIntValue(dlg, item, &v);
    // A value the plug-in sets itself fires no callback.
    SAA_dialogitemSetIntValue(dlg, 11, v * 2);
    say("callback " + std::to_string(item) + " value " + std::to_string(v) +
        (data ? " with data" : ""));
    return SAA_SUCCESS;
}

int onFiles(SAA_Dialog dlg, int, void*) {
    // The call returns after the pop-up has closed, with its setup, the user's actions and its OK
    // all run inside it. OUTFILE must therefore be read afterwards, when the bound item has
    // reached it.
    const SAA_Status popped = SAA_dialogPopup(dlg, "Files");
    SAA_CusvalList list = 0;
    SAA_customContextGetCustomValueList(dlg, &list);
    const SAA_Scene scene = currentScene();
    char buf[64] = "";
    SAA_cusvalGetStringValue(&scene, list, "OUTFILE", sizeof buf, buf);
    say("files popped " + std::to_string(popped) + " outfile " + buf);
    return SAA_SUCCESS;
}

// Shows 0, 50 and 100 percent. There is no closing call, as the host closes the progress dialog
// when this callback returns.
int onProgress(SAA_Dialog dlg, int, void*) {
    if (SAA_dialogPopup(dlg, SAA_DIALOG_IN_PROGRESS) != SAA_SUCCESS)
        return SAA_FAILURE;
    SAA_dialogitemSetStringValue(dlg, SAA_PROGRESS_TITLE_ITEM, 0, "Working");
    for (int p = 0; p <= 100; p += 50)
        SAA_dialogitemSetFloatValue(dlg, SAA_PROGRESS_PERCENT_ITEM, static_cast<float>(p));
    // Items of the operator's own dialog still answer under the overlay.
    SAA_dialogitemSetIntValue(dlg, 11, 99);
    return SAA_SUCCESS;
}

// Runs inside the SAA_dialogPopup call of onFiles, while item 21 can still be read: "x.out"
// reports length 5.
int onFilesOk(SAA_Dialog dlg, int item, void*) {
    int length = -1;
    SAA_dialogitemGetStringLength(dlg, 21, &length);
    say("files ok " + std::to_string(item) + " length " + std::to_string(length));
    return SAA_SUCCESS;
}

// The pop-up's error code goes into the status line and the callback itself succeeds, so the test
// can check the code.
int onUnknownPopup(SAA_Dialog dlg, int, void*) {
    say("unknown popup " + std::to_string(SAA_dialogPopup(dlg, "No Such Dialog")));
    return SAA_SUCCESS;
}

// Callbacks end with their dialog, so setup and edit both call this. The first failure stops it
// and becomes the result of the entry point.
SAA_Status registerCallbacks(SAA_CustomContext ctx) {
    // Static, because the host keeps its address after this function returns. Its value is never
    // read; onCount just reports that the pointer is not null.
    static int marker = 0;
    if (SAA_dialogitemAddCallback(ctx, 10, onCount, &marker) != SAA_SUCCESS)
        return SAA_FAILURE;
    if (SAA_dialogitemAddCallback(ctx, 20, onFiles, nullptr) != SAA_SUCCESS)
        return SAA_FAILURE;
    if (SAA_dialogitemAddCallback(ctx, 23, onProgress, nullptr) != SAA_SUCCESS)
        return SAA_FAILURE;
    if (SAA_dialogitemAddCallback(ctx, 24, onUnknownPopup, nullptr) != SAA_SUCCESS)
        return SAA_FAILURE;
    return SAA_SUCCESS;
}

}  // namespace

// ---- ZR_TestOp: every entry point ---------------------------------------------------------------

ZR_EXPORT int setupTestOp(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    say("setup state " + std::to_string(stateOf(ctx)) + " instances " +
        std::to_string(instancesOf("ZR_TestOp")));
    // Item 11 has no callback, and a value set by the plug-in would fire none.
    SAA_dialogitemSetIntValue(ctx, 11, 5);
    return registerCallbacks(ctx);
}

ZR_EXPORT int initTestOp(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    const int state = stateOf(ctx);
    say("init state " + std::to_string(state) + " instances " +
        std::to_string(instancesOf("ZR_TestOp")));
    // Refusing before the allocation leaves nothing to undo: the cleanup that follows finds no
    // instance data.
    if (customInt(ctx, "REFUSE_INIT"))
        return SAA_REFUSED;
    Instance* inst = new (std::nothrow) Instance;
    if (!inst)
        return SAA_FAILURE;
    inst->ctx = ctx;
    // From here on cleanupTestOp is what frees the object.
    SAA_customContextSetInstanceData(ctx, inst);
    const SAA_Scene scene = currentScene();
    // Only a new operator makes a root and adds results. A loaded one already has both from the
    // scene, and making them again would add a second root.
    if (state == SAA_STATE_INIT_NEW) {
        // As the simulations do: the display root as result 1, then the own element as 0.
        SAA_Elem icon;
        SAA_customContextGetIcon(ctx, &icon);
        SAA_nullCreate(&scene, &inst->root);
        SAA_elementSetName(&scene, &inst->root, "test root");
        SAA_customContextAddResult(ctx, 1, &inst->root);
        SAA_customContextAddResult(ctx, 0, &icon);
    } else {
        SAA_Elem results[2];
        // Both slots must exist; otherwise root stays zeroed.
        if (SAA_customContextGetResults(ctx, 2, results) == SAA_SUCCESS)
            inst->root = results[1];
    }
    storeInt(ctx, "TEST_INIT_STATE", state);
    return SAA_SUCCESS;
}

// Called once for each result slot, so an instance with two results gets two calls per evaluation.
ZR_EXPORT int updateTestOp(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    Instance* inst = instanceOf(ctx);
    if (!inst)
        return SAA_FAILURE;
    int slot = -1, frame = -1;
    SAA_customContextGetCurrentResult(ctx, &slot);
    const SAA_Scene scene = currentScene();
    SAA_sceneGetPlayCtrlCurrentFrame(&scene, &frame);
    say("update " + std::to_string(ctx) + " state " + std::to_string(stateOf(ctx)) + " slot " +
        std::to_string(slot) + " frame " + std::to_string(frame));
    // Counting, storing and nesting belong to slot 0 alone. Without this test TEST_UPDATES would
    // rise by two per evaluation.
    if (slot != 0)
        return SAA_SUCCESS;
    ++inst->updates;
    storeInt(ctx, "TEST_FRAME", frame);
    storeInt(ctx, "TEST_UPDATES", inst->updates);
    // 1 evaluates the other instances, 2 moves the play control behind a busy flag, 3 sets it
    // without one, and other values do nothing more.
    const int mode = customInt(ctx, "NESTED");
    if (mode == 1) {
        // Evaluate every other instance now, as a member reads a posted message.
        int n = instancesOf("ZR_TestOp");
        // The array bounds the query, so n is cut to 16 first; a failed count of -1 skips the
        // block.
        SAA_Elem others[16];
        if (n > 16)
            n = 16;
        if (n > 0 && SAA_cusOperatorGetInstances(&scene, "Actor", "ZR_TestOp", n, others) == 0) {
            SAA_Elem icon;
            SAA_customContextGetIcon(ctx, &icon);
            for (int k = 0; k < n; ++k) {
                SAA_Boolean same = 0;
                SAA_elementIsEqual(&scene, &icon, &others[k], &same);
                // Evaluating the own icon would enter this branch again, as mode 1 has no busy
                // flag.
                if (!same)
                    SAA_updatelistEvalElement(&scene, &others[k], 0.0f);
            }
        }
        say("nested done " + std::to_string(ctx));
    } else if (mode == 2 && !inst->busy) {
        // Moving the play control re-evaluates the scene inside the call; the busy flag makes
        // the nested update of this instance return at once.
        inst->busy = true;
        SAA_sceneSetPlayCtrlCurrentFrame(&scene, frame + 1);
        inst->busy = false;
        say("moved " + std::to_string(ctx));
    } else if (mode == 3) {
        // No busy flag: the host's depth guard ends the recursion.
        SAA_sceneSetPlayCtrlCurrentFrame(&scene, frame);
    }
    return SAA_SUCCESS;
}

ZR_EXPORT int editTestOp(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    say("edit state " + std::to_string(stateOf(ctx)));
    // The callbacks registered by setup went with its dialog.
    return registerCallbacks(ctx);
}

ZR_EXPORT int saveTestOp(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    const int state = stateOf(ctx);
    say("save state " + std::to_string(state));
    // A save calls this twice, with states 7 and 8; only the first call stores its state.
    if (state == SAA_STATE_SAVE_BEFORE)
        storeInt(ctx, "TEST_SAVED", state);
    return SAA_SUCCESS;
}

ZR_EXPORT int renderTestOp(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    say("render state " + std::to_string(stateOf(ctx)));
    return SAA_SUCCESS;
}

// Also runs after a refused init and after a cancelled new dialog, when no Instance was made.
ZR_EXPORT int cleanupTestOp(SAA_CustomContext ctx) {
    say("cleanup state " + std::to_string(stateOf(ctx)));
    delete instanceOf(ctx);
    // Clears the pointer so that the context does not keep the address of the deleted object.
    SAA_customContextSetInstanceData(ctx, nullptr);
    return SAA_SUCCESS;
}

// Runs at each opening of the pop-up, so item 21 starts from "default.out" again whatever was
// typed the last time.
ZR_EXPORT int FilesSetup(SAA_CustomContext ctx) {
    say("files setup");
    SAA_dialogitemSetStringValue(ctx, 21, 0, "default.out");
    return SAA_dialogitemAddCallback(ctx, 1, onFilesOk, nullptr);
}

// ---- ZR_TestRefuse: a setup that refuses --------------------------------------------------------

ZR_EXPORT int setupTestRefuse(SAA_CustomContext ctx) {
    // The host goes from this refusal straight to cleanupTestRefuse, without init.
    say("refusing setup " + std::to_string(stateOf(ctx)));
    return SAA_REFUSED;
}

ZR_EXPORT int initTestRefuse(SAA_CustomContext) {
    // The test expects this line to appear zero times.
    say("refused operator initialised");
    return SAA_SUCCESS;
}

ZR_EXPORT int cleanupTestRefuse(SAA_CustomContext ctx) {
    say("refused cleanup " + std::to_string(stateOf(ctx)));
    return SAA_SUCCESS;
}

// ---- Counter: one process-wide value per library ------------------------------------------------

ZR_EXPORT int initCounter(SAA_CustomContext ctx) {
    // Counts up and is never reset, so the first number depends on earlier inits in the process.
    // Tests compare differences: three instances of one library give a, a + 1 and a + 2.
    ++g_inits;
    storeInt(ctx, "COUNTER", g_inits);
    return SAA_SUCCESS;
}

// Leaves g_inits alone, so a removed instance's number is not given out again.
ZR_EXPORT int cleanupCounter(SAA_CustomContext) {
    return SAA_SUCCESS;
}

// ---- ZR_TestTool: lives as long as its dialog -----------------------------------------------

ZR_EXPORT int setupTestTool(SAA_CustomContext ctx) {
    // The operator's work would sit in its dialog: it has no init here, and OK leads to cleanup
    // just as Cancel does.
    say("tool setup " + std::to_string(stateOf(ctx)));
    return SAA_SUCCESS;
}

ZR_EXPORT int cleanupTestTool(SAA_CustomContext ctx) {
    say("tool cleanup " + std::to_string(stateOf(ctx)));
    return SAA_SUCCESS;
}
