// Custom operators as the host drives them: the process-wide registry of libraries and
// definitions, and the life cycle of the instances of the current scene (apply, dialog
// OK and Cancel, update, nested evaluation, edit, save, render, delete, close, load).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/src/host.h"
#include "host/src/op_instance.h"
#include "host/src/plugin.h"

namespace zrhost {

// One user action queued for the next pop-up of a dialog name.
struct DialogAction {
    enum class Kind { Set, Press, Pick };
    Kind kind = Kind::Press;
    int item = 0;
    std::string value;         // Set
    std::vector<int> indices;  // Pick
    std::string label;         // names the item instead of its number; found when it pops
};

// Nested evaluations deeper than this are refused and logged.
constexpr int kMaxEvaluationDepth = 16;
// evalInstance at the play control's frame.
constexpr int kCurrentFrame = -2147483647 - 1;

class Operators {
public:
    static Operators& instance();
    Operators() = default;
    Operators(const Operators&) = delete;
    Operators& operator=(const Operators&) = delete;

    // ---- Registry (process-wide; stays across close and load) ----
    // Both throw SessionError.
    void loadLibrary(const std::string& name, const std::string& path);
    void loadDefinitions(const std::string& path);
    void define(const OperatorDef& def);
    // Throws SessionError while the scene holds an instance.
    void unloadLibraries();
    std::shared_ptr<const OperatorDef> definition(const std::string& name) const;
    // The operator's entry points, or null when its library is not loaded.
    const EntryPoints* entries(const OperatorDef& def);

    // ---- Instances of the current scene ----
    OperatorInstance* find(int ctx);
    OperatorInstance& get(int ctx);  // throws SessionError
    // The live (non-ghost) instance whose icon is that element, or null.
    OperatorInstance* byIcon(int elementId);

    // ---- User actions (throw SessionError for what a user could not do) ----
    int apply(const std::string& op, int onModel);
    void userSet(int ctx, int item, const std::string& value);
    void userPress(int ctx, int item);
    void userPick(int ctx, int item, const std::vector<int>& indices);
    void ok(int ctx);
    void cancel(int ctx);
    void queuePopup(const std::string& dialogName, std::vector<DialogAction> actions);
    // Dialog names whose queued actions no pop-up has taken yet.
    std::vector<std::string> unusedPopupQueues() const;
    void edit(int ctx);
    void remove(int ctx, bool keepGhost);
    void purge();
    // Evaluates the scene at a frame, as moving the play control does.
    void play(int frame);
    void evalInstance(int ctx, int frame);
    void renderPass(int state);
    // Save: state 7 before writing, 8 after.
    void saveNotify(int state);
    // Cleanup of every live instance in reverse creation order.
    void closeScene();
    // init in state 1 of every instance of a scene just loaded, in scene order.
    void initLoaded();

    // ---- Host side of the SAA_ functions ----
    // Runs the update of one instance at time t (nested when called from a plug-in).
    SAA_Status evaluateInstance(OperatorInstance& inst, SAA_Time t);
    // Re-evaluates every operator after a plug-in moved the play control.
    SAA_Status evaluateScene();
    SAA_Status popup(int ctx, const std::string& name);
    // Calls the instance's change callbacks of that curve, after a user edited it.
    void curveEdited(int ctx, const std::string& name);

    // ---- Inspection ----
    int lastStatus() const { return lastStatus_; }
    // Entry points called, callbacks fired and progress updates, one line each:
    // "<entry> <ctx> <state>", "callback <ctx> <item>", "progress <ctx> <title> <percent>".
    const std::vector<std::string>& events() const { return events_; }
    void clearEvents() { events_.clear(); }
    void event(const std::string& line) { events_.push_back(line); }
    int evaluationDepth() const { return evalDepth_; }

private:
    // Calls an entry point with the context in the given state; absent entry points answer 0.
    SAA_Status call(OperatorInstance& inst, EntryPoint fn, const char* entry, int state);
    // Fires the item's callbacks of the instance's top dialog, as a user action.
    void fireCallbacks(OperatorInstance& inst, int item);
    void runPopupActions(OperatorInstance& inst, const std::string& name);
    void closeDialogAndFinish(OperatorInstance& inst, bool accepted);
    void refuse(OperatorInstance& inst);
    void erase(int ctx, bool destroyHostIcon);
    void throwPending();
    // Why apply cannot find that operator, naming the operators that are defined.
    std::string undefinedOperator(const std::string& op) const;
    // Every action (entry point or callback) is a frame; progress overlays opened in a frame
    // close when it returns.
    void enterAction() { ++actionDepth_; }
    void leaveAction();

    std::map<std::string, std::unique_ptr<PluginLibrary>> libraries_;
    std::map<std::string, std::shared_ptr<const OperatorDef>> definitions_;
    std::map<std::string, EntryPoints> bound_;  // by operator name
    std::map<std::string, std::deque<std::vector<DialogAction>>> popupQueue_;
    std::vector<std::string> events_;
    std::string pendingError_;  // a queued pop-up action that failed inside a plug-in call
    int lastStatus_ = 0;
    int evalDepth_ = 0;
    int actionDepth_ = 0;
};

}  // namespace zrhost
