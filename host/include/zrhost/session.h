// The session API: what a user does to the host stand-in (build a scene, store user data,
// save, load, inspect), callable from C++ tests and used by the zrhost driver.
// There is one host per process, so one Session at a time.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "saa.h"

#define ZRHOST_API __attribute__((visibility("default")))

namespace zrhost {

// A user action the host cannot carry out (unknown element, bad argument, unreadable file).
class ZRHOST_API SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StatusLine {
    int sequence;
    std::string text;
    int level;  // 1 information, 2 warning, 3 error
    int frame;  // current frame when it was shown
};

// Host calls of one SAA_ function from one entry point or callback ("<entry><suffix>",
// "<operator> callback <item>", or "session" outside both): how many, and the serial numbers
// of the first and the last.
struct HostCallCount {
    std::string function;
    std::string origin;
    long count = 0;
    long first = 0;
    long last = 0;
};

// What a host shows while plug-ins run: the status bar and the progress dialog. The session
// calls it as the lines are set; the status log keeps them all the same.
class ZRHOST_API Console {
public:
    virtual ~Console() = default;
    virtual void status(const StatusLine& line) = 0;
    // The progress dialog of an operator: opened, its title or percentage set, closed.
    virtual void progressOpened(int ctx) = 0;
    virtual void progress(int ctx, const std::string& title, float percent) = 0;
    virtual void progressClosed(int ctx) = 0;
};

using Matrix = std::array<float, 16>;  // row-major, row vectors
using Triple = std::array<float, 3>;

class ZRHOST_API Session {
public:
    // Starts from an empty scene, with an empty status log and no fault injection.
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The current scene record, as SAA_sceneGetCurrent gives it.
    SAA_Scene scene() const;

    // Play control (no evaluation).
    void setFrameRate(float fps);
    float frameRate() const;
    void setFrame(int frame);
    int frame() const;
    void setRange(int start, int end);
    int startFrame() const;
    int endFrame() const;
    void setAutoUpdate(bool on);
    bool autoUpdate() const;

    // Elements. find answers the first element of that name in creation order.
    SAA_Elem find(const std::string& name) const;
    SAA_Elem element(int id) const;
    bool exists(const SAA_Elem& elem) const;
    static int id(const SAA_Elem& elem) { return elem.w[SAA_ELEM_ID_WORD]; }
    int nextId() const;
    int modelCount() const;
    SAA_Elem createNull(const std::string& name);
    // Polygons as lists of vertex indices.
    SAA_Elem createMesh(const std::string& name, const std::vector<SAA_DVector>& vertices,
                        const std::vector<std::vector<int>>& polygons);
    SAA_Elem createCube(const std::string& name, float size);
    // A width x depth quad in the local x-z plane, centred on the origin, normal +Y.
    SAA_Elem createPlane(const std::string& name, float width, float depth);
    void setName(const SAA_Elem& elem, const std::string& name);
    std::string name(const SAA_Elem& elem) const;
    void setPrefix(const SAA_Elem& elem, const std::string& prefix);
    void setRevision(const SAA_Elem& elem, int revision);
    void setWireColour(const SAA_Elem& elem, int colour);
    void destroy(const SAA_Elem& elem);
    void destroyBranch(const SAA_Elem& elem);

    // Hierarchy and transforms (local channels; rotation in degrees).
    void setParent(const SAA_Elem& child, const SAA_Elem& parent);
    void cutParent(const SAA_Elem& child);
    SAA_Elem parent(const SAA_Elem& elem) const;  // none record (id -1) at top level
    std::vector<SAA_Elem> children(const SAA_Elem& elem) const;
    void setTranslation(const SAA_Elem& model, float x, float y, float z);
    void setRotation(const SAA_Elem& model, float x, float y, float z);
    void setScaling(const SAA_Elem& model, float x, float y, float z);
    Triple translation(const SAA_Elem& model, bool global) const;
    Triple rotation(const SAA_Elem& model, bool global) const;
    Triple scaling(const SAA_Elem& model, bool global) const;
    Matrix matrix(const SAA_Elem& model, bool global) const;
    // Animation: a key of a channel ("tx" .. "sz") at a frame (interpolation 0 constant,
    // 1 linear, 2 cubic with slopes per second), the channel's extrapolation (0 constant,
    // 1 linear, 2 cycle), a keyed shape of all vertices at a frame, and the evaluation of a
    // model at a time as SAA_updatelistEvalElement does it.
    void setKey(const SAA_Elem& model, const std::string& channel, int frame, float value,
                int interpolation = 1, float slopeIn = 0.0f, float slopeOut = 0.0f);
    void setExtrapolation(const SAA_Elem& model, const std::string& channel, int pre, int post);
    void addShape(const SAA_Elem& model, int frame, const std::vector<SAA_DVector>& vertices);
    void evaluateModel(const SAA_Elem& model, float seconds);
    static int channelIndex(const std::string& channel);
    void setVisible(const SAA_Elem& model, bool visible);
    bool visible(const SAA_Elem& model) const;
    void tagVertices(const SAA_Elem& model, const std::vector<int>& indices);
    int vertexCount(const SAA_Elem& model) const;
    int polygonCount(const SAA_Elem& model) const;

    // User data. A foreign block counts as written in the other byte order.
    void setUserData(const SAA_Elem& elem, const std::string& key,
                     const std::vector<uint8_t>& bytes, bool foreign = false);
    void removeUserData(const SAA_Elem& elem, const std::string& key);
    bool hasUserData(const SAA_Elem& elem, const std::string& key) const;
    std::vector<uint8_t> userData(const SAA_Elem& elem, const std::string& key,
                                  bool* foreign = nullptr) const;

    // Relations (first, kind, second) and the selection.
    void relate(const SAA_Elem& first, int kind, const SAA_Elem& second);
    void unrelate(const SAA_Elem& first, int kind, const SAA_Elem& second);
    std::vector<SAA_Elem> related(const SAA_Elem& elem, int kind, int direction) const;
    void select(const std::vector<SAA_Elem>& elems);  // replaces the selection
    std::vector<SAA_Elem> selection() const;

    // Status log and error filter.
    std::vector<StatusLine> statusLog() const;
    void clearStatusLog();
    // Lines containing text; level 0 matches every level.
    int countStatus(const std::string& text, int level = 0) const;
    std::vector<int> errorFilters() const;
    // Where status lines and progress show as they happen; null (the default) shows nothing.
    // The console must outlive the session or be replaced before it goes.
    void setConsole(Console* console);

    // Failure injection on SAA_ functions by name, counted from now.
    void failCall(const std::string& function, long nth);
    void failEveryCall(const std::string& function);
    void clearFaults();
    // Sweeps of failing host calls. Every SAA_ call of the session has a serial number from
    // 1; failNthCall fails the call nth from now whatever its name, and failedCall gives it
    // once it happened (serial 0 before). Counting tallies the calls per function and origin.
    void failNthCall(long nth);
    // Every call of the function fails from now on, whatever name faults are cleared since;
    // failedCall gives the first of them.
    void failFunction(const std::string& function);
    long callSerial() const;
    HostCallCount failedCall() const;
    void setCallCounting(bool on);
    std::vector<HostCallCount> callCounts() const;
    // Entry points that returned another status than 0: "<entry><suffix> <status>", in order.
    std::vector<std::string> refusedEntries() const;
    // Every status line shown while counting, also those cleared from the log since.
    std::vector<StatusLine> shownStatus() const;
    // Every SAA_ call with its status, while switched on.
    void setCallLog(bool on);
    std::vector<std::string> callLog() const;

    // Persistence. A file that cannot be read whole is refused with "<file>:<line>: <why>"
    // and the current scene stays as it was.
    void save(const std::string& path);
    void load(const std::string& path);
    // Drops the scene; a new empty one takes its place. Actions queued for a pop-up that
    // never opened are dropped with it, and then throw SessionError naming the pop-up (as does
    // load).
    void close();
    // A readable listing of the scene.
    std::string dump() const;

    // ---- Custom operators ----
    // Libraries and definitions are the host's, not the scene's: they stay across close and
    // load. Every operator action takes the context handle apply gave.
    void loadLibrary(const std::string& name, const std::string& path);
    void loadDefinitions(const std::string& path);
    // Drops every library and definition; refused while the scene holds an operator. The
    // next load starts each plug-in afresh, with its process-wide values as at first load.
    void unloadLibraries();
    // Applies an operator (on a model for those applied to one); its dialog opens and setup
    // runs. The handle stays valid until the instance is removed.
    int apply(const std::string& op, const SAA_Elem* on = nullptr);
    // User actions on the top dialog; each fires the item's callbacks.
    void set(int ctx, int item, const std::string& value);
    void press(int ctx, int item);
    void pick(int ctx, int item, const std::vector<int>& indices);
    // Item 1 or 2 pressed, then the dialog closes (a new operator is then initialised or
    // removed).
    void ok(int ctx);
    void cancel(int ctx);
    // Actions for the next pop-up of that name: lines "set <item> <value>", "press <item>",
    // "pick <item> <indices...>". Without any, a pop-up gets "press 1".
    void queuePopup(const std::string& dialog, const std::vector<std::string>& actions);
    // The dialog names of queued actions no pop-up has taken yet.
    std::vector<std::string> unusedPopups() const;
    void edit(int ctx);
    // Cleanup, then removal; keep leaves a ghost still listed until purge.
    void remove(int ctx, bool keep = false);
    void purge();
    // Moves the play control and evaluates every operator, frame by frame.
    void play(int frame);
    void play(int from, int to, int step = 1);
    void eval(int ctx);
    void eval(int ctx, int frame);
    void renderBegin();
    void renderEnd();
    void render(int from, int to);

    bool instanceExists(int ctx) const;
    // Instances the host lists for the operator (ghosts included), as plug-ins see them.
    int instanceCount(const std::string& op) const;
    std::vector<int> instances() const;  // live ones, creation order
    SAA_Elem icon(int ctx) const;
    std::vector<SAA_Elem> results(int ctx) const;
    int state(int ctx) const;
    bool dialogOpen(int ctx) const;
    // An item of the open dialog, or else the values the host remembers for the main dialog:
    // value as text (ints, floats, 0/1, text, pulldown entry, "r g b a", text-list entries
    // "a|b" with the selection "[1 3]").
    std::string itemValue(int ctx, int item) const;
    bool itemEnabled(int ctx, int item) const;
    // The item a label names in the open dialog, else in the main dialog's definition.
    int itemId(int ctx, const std::string& label) const;
    bool itemVisible(int ctx, int item) const;
    // A custom value as text.
    std::string customValue(int ctx, const std::string& name) const;
    // Status of the last entry point the host called.
    int lastStatus() const;
    // Entry points, callbacks, pop-ups and progress updates in the order they happened.
    std::vector<std::string> events() const;
    void clearEvents();
};

}  // namespace zrhost
