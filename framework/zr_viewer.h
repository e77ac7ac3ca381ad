// CZRPViewer: stored particle frames shown in the host scene as a root null "ZRPViewerMain"
// with one child mesh "ZRPViewerModel" per object (particle group), as loose points or as one
// small triangle per particle, from a frame-file sequence, a BPF file or a source that a
// derived viewer supplies.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/zr_bpf.h"
#include "framework/zr_frame_file.h"
#include "saa.h"

// Source modes of CZRPViewer::open.
enum ViewerSourceMode : int {
    kViewerSourceCustom = 0,
    kViewerSourceFrameFiles = 1,
    kViewerSourceBpf = 2
};
// Display modes.
enum ViewerDisplayMode : int { kViewerPoints = 0, kViewerTriangles = 1 };

// Display flags.
constexpr int kViewerColours = 0x01;  // R, G, B, A per particle; triangles get vertex colours
constexpr int kViewerSizes = 0x02;    // size per particle scales its triangle; keeps the ids
constexpr int kViewerResetTransforms = 0x04;  // child transforms reset before every update
constexpr int kViewerFlipSize = 0x08;         // x and z corner offsets use the negated size
constexpr int kViewerIds = 0x10;  // particle ids for selection; colours and sizes in points
constexpr int kViewerIdFlags = kViewerSizes | kViewerIds;

constexpr int kViewerIdTableSize = 1000;  // group ids 0..999 can be shown from a BPF file
constexpr int kViewerPaletteSize = 11;
constexpr int32_t kViewerNoIndex = INT32_MIN;  // shown index: nothing shown
constexpr uint8_t kViewerCycleColour = 0xFF;   // createChildMesh: the next colour of the cycle
constexpr int kViewerMaxNameLength = kZRPBaseSize - 1;

// The display data of one object at one frame. Entry 0 of every array is a placeholder
// (vertex 0 repeats vertex 1, or lies at the origin); the particles follow in load order.
struct ViewerFrameData {
    int32_t count = -1;  // entries of the arrays; -1 while not loaded
    std::vector<SAA_DVector> vertexArray;
    std::vector<uint8_t> r, g, b, a;  // with kViewerColours
    std::vector<float> sizes;         // with kViewerSizes
    std::vector<int32_t> ids;         // with kViewerIdFlags

    bool isLoaded() const { return count != -1; }
    SAA_DVector* vertices() { return vertexArray.data(); }
    const SAA_DVector* vertices() const { return vertexArray.data(); }
    // Sets the count and sizes the vertices and each array asked for to it (new entries
    // zero); arrays not asked for are emptied, so none is ever shorter than the count says.
    void resize(int newCount, bool colours, bool withSizes, bool withIds);
    void dropColours();
    void dropSizes() { std::vector<float>().swap(sizes); }
    void dropIds() { std::vector<int32_t>().swap(ids); }
};

// The display data of one object: one ViewerFrameData per data index, made on first use,
// so that a frame range of any length costs only the frames actually shown.
class ViewerObject {
public:
    ViewerObject() = default;
    explicit ViewerObject(int id) : id_(id) {}

    void setId(int id) { id_ = id; }
    int id() const { return id_; }
    // The data at an index, made empty (not loaded) when it does not exist yet.
    ViewerFrameData& data(int index) { return frames_[index]; }
    // The data at an index, or null when it was never made.
    const ViewerFrameData* find(int index) const;
    ViewerFrameData* find(int index);
    bool isLoaded(int index) const;
    bool hasData() const { return !frames_.empty(); }
    void erase(int index) { frames_.erase(index); }
    std::map<int, ViewerFrameData>& frames() { return frames_; }
    const std::map<int, ViewerFrameData>& frames() const { return frames_; }

private:
    std::map<int, ViewerFrameData> frames_;
    int32_t id_ = -1;
};

// One id-table entry: the particles of a group counted (then the next entry to fill), and
// the object showing the group.
struct ViewerIdEntry {
    int32_t count = 0;
    int32_t objectIndex = -1;
};

class CZRPViewer {
public:
    // No root, nothing shown, points, size 0.1, palette 1..11, colour cycle at 1; no host call.
    CZRPViewer();
    // Closes a BPF file and frees the display data. Makes no host call: the root null and the
    // child meshes stay in the scene, and every owner removes them itself when it must.
    virtual ~CZRPViewer();
    CZRPViewer(const CZRPViewer&) = delete;
    CZRPViewer& operator=(const CZRPViewer&) = delete;

    // Resets, creates the root null when there is none and takes the source and frame range
    // (step below 1: 1; last below first: first). Mode 2 opens the BPF file, with the range
    // from the file when step is exactly 0. False when the root cannot be made, the name has
    // 260 or more characters or the BPF file cannot be opened, and when the old child meshes
    // could not be removed (the rest is done: the meshes left are used again).
    bool open(const char* name, int mode, int first, int last, int step);
    // Opens the source name as a BPF file (60-byte records, trails skipped).
    bool openBpf(bool takeRange);
    void closeBpf();
    // Forgets the shown frame, the objects and the id table, closes the BPF file when asked,
    // resumes, and destroys the child meshes (deleteChildren(false)); false when the host
    // refused to list or destroy them.
    bool reset(bool closeBpfFile);
    // Stores the settings; true when the display must be rebuilt (callers then reopen).
    bool configure(const SAA_Scene& scene, uint8_t cacheFrames, int particleStep,
                   uint8_t alphaThreshold, int displayMode, int flags, float size);
    void setDisplayMode(int mode);
    void setFrameOffset(int offset) { frameOffset_ = offset; }
    void setPalette(const uint8_t palette[kViewerPaletteSize]);
    int paletteSize() const { return kViewerPaletteSize; }
    // Loads the stored frame of scene frame + offset from the source and, with push, builds
    // the meshes from it. False when the source cannot deliver the frame; the display then
    // keeps what it showed.
    bool showFrame(int frame, bool push, void* argument);
    // Hides the root's branch; mesh updates do nothing while suspended.
    bool suspend(bool flag);
    bool resume();
    const SAA_Elem& rootElement() const { return root_; }
    // The next show reloads: nothing shown, no objects, the id table emptied.
    void invalidate();
    // A placeholder mesh (2 vertices at the origin, one polygon of both) parented to the root,
    // with wire colour palette[index] (kViewerCycleColour: the cycle's next colour).
    bool createChildMesh(uint8_t paletteIndex);
    // Every child shows nothing; false at the first host failure.
    bool clearChildMeshes();
    // Every child back to no translation, no rotation, unit scaling; failures ignored.
    void resetChildTransforms();
    void resetIdCounts();
    // The first object with that id, -1 when none.
    int findObjectIndex(int id) const;

    // Adds the ids of the particles whose displayed vertices are tagged in the host to the
    // selection sets, one per shown object. False without ids kept or on a host failure.
    bool collectSelection();
    int selectedTotal() const;
    void clearSelection();
    // Writes the positions that the child meshes show now into the frame file of base and
    // frame number: mode 1 loads the viewer's own stored frame (a given frame is refused),
    // mode 0 works on the given frame, mode 2 refuses. The file is replaced whole or not at
    // all, as kind says.
    bool saveEditedFrame(const char* outputBase, int frameNumber, ZRPFrame* frame,
                         ZRWriteKind kind = ZRWriteKind::Replace);

    // ---- Operations a derived viewer may replace ----
    // Destroys every child model of the root, and the root too when asked.
    virtual bool deleteChildren(bool destroyRoot);
    // Takes an existing root null (a loaded scene) and its children as the child meshes.
    virtual bool attachRoot(const SAA_Elem& root);
    virtual int loadBpfFrame(int frame);
    virtual int loadFrameFile(int frame);
    // The source of a derived viewer; the base has none (-1).
    virtual int loadCustomFrame(int frame, void* argument);
    virtual bool updateMeshes(int index);
    // Puts the edited vertices (placeholder excluded) back into the object's records; the
    // base takes the particles its display selects from the records themselves.
    virtual bool storeEditedPositions(ZRPFrame* frame, ZRPObject* object,
                                      const SAA_DVector* vertices, int vertexCount);

    // ---- State, read by owners and tests ----
    const std::vector<SAA_Elem>& childMeshes() const { return children_; }
    const std::vector<ViewerObject>& objects() const { return objects_; }
    // The selected particle ids per object id.
    const std::map<int32_t, std::set<int32_t>>& selection() const { return selection_; }
    const ViewerIdEntry& idEntry(int id) const { return idTable_[id]; }
    int shownIndex() const { return shownIndex_; }
    int sourceMode() const { return sourceMode_; }
    int displayMode() const { return displayMode_; }
    int flags() const { return flags_; }
    float size() const { return size_; }
    bool cacheFrames() const { return cacheFrames_ != 0; }
    int particleStep() const { return particleStep_; }
    uint8_t alphaThreshold() const { return alphaThreshold_; }
    int firstFrame() const { return firstFrame_; }
    int lastFrame() const { return lastFrame_; }
    int frameStep() const { return frameStep_; }
    int frameCount() const { return frameCount_; }
    int frameOffset() const { return frameOffset_; }
    bool isSuspended() const { return suspended_ != 0; }
    uint8_t colourCycleIndex() const { return colourIndex_; }
    uint8_t paletteEntry(int index) const { return palette_[index]; }
    const BPFFile* bpfFile() const { return bpf_.get(); }

protected:
    // The data index of a source frame (clamped into the range); *cached is set when frames
    // are cached and the first object already holds that index.
    int dataIndex(int frame, int* clampedFrame, bool* cached) const;
    // Appends an object for a new group and makes its child mesh when one is missing; on
    // failure the object is taken back. The new object's index, or -1.
    int addObject(int id, uint8_t paletteIndex);
    bool emptyMesh(const SAA_Elem& child);
    bool pointMesh(const SAA_Elem& child, const ViewerFrameData& data);
    bool triangleMesh(const SAA_Elem& child, const ViewerFrameData& data);
    bool colourTriangles(const SAA_Elem& child, const ViewerFrameData& data, int triangles);
    void destroyOwnMaterials(const SAA_Elem& child);
    // Keeps only the records of a type-2 object whose id is in the set, in order.
    static void keepSelected(ZRPObject* object, const std::set<int32_t>& ids);
    // The selection set of an object id, or null when none was collected for it.
    const std::set<int32_t>* selectionFor(int id) const;
    void resetIdTable();
    // After a load that failed half-way: no object holds that index, so that the cache never
    // takes a partly loaded frame for a whole one.
    void forgetIndex(int index);
    void computeFrameCount();

    SAA_Scene scene_;
    SAA_Elem root_;
    std::vector<SAA_Elem> children_;
    uint8_t colourIndex_ = 1;
    std::vector<ViewerObject> objects_;
    uint8_t cacheFrames_ = 1;
    std::string sourceName_;
    int32_t firstFrame_ = 1, lastFrame_ = 1, frameStep_ = 1, frameOffset_ = 0, frameCount_ = 1;
    int32_t particleStep_ = 1;
    uint8_t alphaThreshold_ = 0;
    uint8_t sourceMode_ = kViewerSourceCustom;
    int32_t shownIndex_ = kViewerNoIndex;
    std::unique_ptr<BPFFile> bpf_;
    std::array<ViewerIdEntry, kViewerIdTableSize> idTable_;
    int32_t displayMode_ = kViewerPoints;
    int32_t flags_ = 0;
    float size_ = 0.1f;
    std::array<uint8_t, kViewerPaletteSize> palette_;
    uint8_t suspended_ = 0;
    // Keyed by the id of the object whose child the ids were collected from, so that a frame
    // whose objects come in another order, or after the objects were rebuilt, still filters
    // each object by its own set.
    std::map<int32_t, std::set<int32_t>> selection_;
};
