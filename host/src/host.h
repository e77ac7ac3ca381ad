// Internal state of the host stand-in: the in-memory scene, its elements and the
// process-wide host object behind the SAA_ functions and the session API.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/src/curves.h"
#include "host/src/op_instance.h"
#include "saa.h"
#include "zrhost/session.h"

namespace zrhost {

// A named user-data block; foreign marks bytes written in the other byte order.
struct Blob {
    std::vector<uint8_t> bytes;
    bool foreign = false;
};

// A keyed shape of a model's vertices; evaluation blends the two around the time.
struct ModelShape {
    double time = 0.0;  // seconds
    std::vector<SAA_DVector> vertices;
};

// Channel order of a model's curves: translation, rotation, scaling; x, y, z each.
constexpr int kModelChannels = 9;

struct Model {
    int type = SAA_MODEL_NULL;
    int parent = SAA_ELEM_NONE_ID;
    std::vector<int> children;  // in the order they were parented
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};  // degrees
    float scaling[3] = {1.0f, 1.0f, 1.0f};
    std::vector<SAA_DVector> vertices;  // local coordinates
    std::vector<int> polygonSizes;
    std::vector<int> polygonIndices;       // concatenated corners of all polygons
    std::vector<SAA_Boolean> tags;         // one per vertex, or empty (all untagged)
    std::vector<SAA_Color> cornerColours;  // one per polygon corner, or empty
    bool nodeVisible = true;
    // Curve element per channel, SAA_ELEM_NONE_ID where the channel is not animated.
    int channelCurves[kModelChannels] = {SAA_ELEM_NONE_ID, SAA_ELEM_NONE_ID, SAA_ELEM_NONE_ID,
                                         SAA_ELEM_NONE_ID, SAA_ELEM_NONE_ID, SAA_ELEM_NONE_ID,
                                         SAA_ELEM_NONE_ID, SAA_ELEM_NONE_ID, SAA_ELEM_NONE_ID};
    std::vector<ModelShape> shapes;  // sorted by time
};

// A light: its type (SAA_LIGHT_POINT, ...) and colour.
struct Light {
    int type = SAA_LIGHT_POINT;
    float colour[3] = {1.0f, 1.0f, 1.0f};
};

struct Shading;  // materials and shaders, host/src/shading.h
struct ShadingDeleter {
    void operator()(Shading* s) const;
};

struct Element {
    int id = SAA_ELEM_NONE_ID;
    int chapter = SAA_CHAPTER_MODEL;
    int subKind = 0;
    int owner = SAA_ELEM_NONE_ID;
    std::string name;
    std::string prefix;
    int revision = 0;
    int wireColour = 0;
    int wireType = 0;
    std::map<std::string, Blob> userData;
    std::unique_ptr<Model> model;                      // set for chapter SAA_CHAPTER_MODEL
    std::unique_ptr<Shading, ShadingDeleter> shading;  // set for materials and shaders
    std::unique_ptr<Curve> curve;                      // set for chapter SAA_CHAPTER_CURVE
    std::unique_ptr<Light> light;                      // set for lights the host made

    SAA_Elem record() const;
};

// A relation record; see saa.h for how directions read it.
struct Relation {
    int first;
    int second;
    int kind;
};

struct PlayControl {
    int current = 1;
    float fps = 30.0f;
    int start = 1;
    int end = 100;
};

class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    int serial = 1;
    int nextId = 1;  // ids are never reused, and the next one is saved with the scene
    std::map<int, std::unique_ptr<Element>> elements;  // by id, hence creation order
    std::vector<Relation> relations;                   // creation order
    std::vector<int> selection;                        // selection order
    PlayControl play;
    bool autoUpdate = true;
    int copyFlags = 0;
    // Operator instances in creation order; they refer to elements by id like everything
    // else, so destruction and persistence stay uniform. Context handles are never reused.
    std::vector<std::unique_ptr<OperatorInstance>> instances;
    int nextContext = 1;

    Element* find(int id) const;
    Element* findByName(const std::string& name) const;  // first in creation order
    Model* model(int id) const;
    Element& create(int chapter);
    Element& createModel(int type);

    // Destroys one element; a model's children move to its parent (or top level).
    void destroy(int id);
    // Destroys a model and all its descendants.
    void destroyBranch(int id);
    // Fails (false) when the parenting would make a cycle.
    bool setParent(int child, int parent);
    void cutParent(int child);

    // Relation queries and edits; see saa.h for directions and SAA_REL_ANY.
    std::vector<int> related(int id, int kind, int direction) const;
    bool relate(int first, int second, int kind);  // false for kind SAA_REL_ANY or a self relation

    void localMatrix(int id, float m[4][4]) const;
    void globalMatrix(int id, float m[4][4]) const;
};

struct StatusEntry {
    int sequence;
    std::string text;
    int level;
    int frame;
};

// Host calls of one (function, entry point or callback) pair: how many, and the serial
// numbers of the first and the last.
struct CallTally {
    long count = 0;
    long first = 0;
    long last = 0;
};

struct FaultRule {
    long nth = 0;  // fail only the nth call counted from arming; 0 with every set
    bool every = false;
    long calls = 0;
};

// The process-wide host. The SAA_ functions and the session API share it; there is one
// scene at a time, as in the real host.
class Host {
public:
    static Host& instance();

    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Scene& scene() { return *scene_; }
    // Replaces the scene wholesale (close, successful load).
    void replaceScene(std::unique_ptr<Scene> scene);
    void resetScene();

    void status(const std::string& text, int level);
    void log(const std::string& text) { status(text, SAA_STATUS_INFO); }
    const std::vector<StatusEntry>& statusLog() const { return statusLog_; }
    void clearStatusLog() { statusLog_.clear(); }

    // True when the named SAA_ function is due to fail on this call.
    bool injectFault(const char* function);
    void failCall(const std::string& function, long nth);
    void failEveryCall(const std::string& function);
    // The named faults; a call armed by failNthCall stays armed (the sweep arms it for the
    // whole run, and a script's own nofail must not disarm it).
    void clearFaults() { faults_.clear(); }
    // Sweeps of failing host calls. Every SAA_ call gets a serial number from 1 after
    // resetCalls; failNthCall fails the call nth from now whatever its name.
    void resetCalls();
    void failNthCall(long nth) { failSerial_ = callSerial_ + nth; }
    // Every call of the function fails from now, whatever name faults a script clears; the
    // first one is the failed call.
    void failFunction(const std::string& function) { failFunction_ = function; }
    long callSerial() const { return callSerial_; }
    // The entry point or callback the calls come from ("session" outside them).
    void pushOrigin(const std::string& origin) { origins_.push_back(origin); }
    void popOrigin() { origins_.pop_back(); }
    const std::string& origin() const;
    bool callCounting = false;
    std::map<std::pair<std::string, std::string>, CallTally> callCounts;
    // The call failNthCall failed: serial 0 while none did.
    long failedSerial = 0;
    std::string failedFunction, failedOrigin;
    // Entry points that returned another status than 0, "<entry> <status>" in order.
    std::vector<std::string> refusedEntries;
    // Every status line shown while counting, also those a script cleared from the log.
    std::vector<StatusEntry> shownStatus;

    // The operator registry (definitions, loaded plug-in libraries and their entry points)
    // and the life cycle live in Operators (operators.h), beside the host; the instances
    // with their contexts and open dialogs belong to the scene, name their icons by element
    // id, and their persistent part is saved through a SceneFileSection (op_scene_file.cpp).

    // Shows status lines and progress as they happen (the driver's console); may be null.
    Console* console = nullptr;
    void progressOpened(int ctx) {
        if (console)
            console->progressOpened(ctx);
    }
    void progress(int ctx, const std::string& title, float percent) {
        if (console)
            console->progress(ctx, title, percent);
    }
    void progressClosed(int ctx) {
        if (console)
            console->progressClosed(ctx);
    }

    std::vector<int> errorFilters;  // every value set, in order
    int refreshCount = 0;
    int initCount = 0;
    std::string initVersion;
    bool callLogEnabled = false;
    std::vector<std::string> callLog;  // "name status"

private:
    std::unique_ptr<Scene> scene_;
    std::vector<StatusEntry> statusLog_;
    int statusSequence_ = 0;
    int nextSerial_ = 1;
    std::map<std::string, FaultRule> faults_;
    long callSerial_ = 0;
    long failSerial_ = 0;
    std::string failFunction_;
    std::vector<std::string> origins_;
};

// The entry point or callback the host calls run from, for as long as the scope lasts.
class OriginScope {
public:
    explicit OriginScope(const std::string& origin) { Host::instance().pushOrigin(origin); }
    ~OriginScope() { Host::instance().popOrigin(); }
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;
};

// Gives a model the host's cube: edge size centred on the origin, 8 vertices, 6 quads.
void makeCube(Model& m, float size);

// Record helpers.
SAA_Elem noneRecord();
bool sceneRecordOk(const SAA_Scene* scene);

}  // namespace zrhost
