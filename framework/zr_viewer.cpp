/*
 * Shows particle frames in the host as child meshes under one root, and can write positions edited
 * there back to a frame file. After open and configure, showFrame turns a frame number into a
 * storage index, loads the particles into objects_ unless they are cached, and lets updateMeshes
 * rewrite the children. objects_[k] is drawn by children_[k], so the order of both lists must
 * agree. Slot 0 of a frame's arrays is a placeholder and particles start at slot 1, on which
 * loading, drawing, selecting and saving all rely.
 */
#include "framework/zr_viewer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kRootName = "ZRPViewerMain";
constexpr const char* kChildName = "ZRPViewerModel";
// The display shows the frame without the object whose model the host would not make or place
// under the root; the next frame tries again.
constexpr const char* kNoDisplayModelMessage =
    "Cannot make a display model: the frame is shown without its particles of one object";

bool ok(SAA_Status s) {
    return s == SAA_SUCCESS;
}

SAA_Elem noElement() {
    SAA_Elem e;
    std::memset(&e, 0, sizeof e);
    e.w[SAA_ELEM_ID_WORD] = SAA_ELEM_NONE_ID;
    return e;
}

bool hasElement(const SAA_Elem& e) {
    return e.w[SAA_ELEM_ID_WORD] != SAA_ELEM_NONE_ID;
}

// Palette index of an object id; negative ids wrap into the palette as well.
uint8_t paletteIndexOf(int id) {
    // The C++ remainder keeps the sign of id, hence the added 11: id -1 gives -1, then 10, and id
    // 25 gives 3.
    return static_cast<uint8_t>(((id % 11) + 11) % 11);
}

// The frame-file reader's frame, freed whatever way the caller leaves.
struct OwnedFrame {
    ZRPFrame frame;
    // Cleared at once, so that the destructor also works on a frame that was never loaded, as when
    // saveEditedFrame uses the caller's frame instead.
    OwnedFrame() { std::memset(&frame, 0, sizeof frame); }
    ~OwnedFrame() { zrpFrameFree(&frame); }
    OwnedFrame(const OwnedFrame&) = delete;
    OwnedFrame& operator=(const OwnedFrame&) = delete;
};

// Frees the loaded BPF frame on every path out of the loader.
struct LoadedBpfFrame {
    // Borrowed from the viewer's bpf_: only the frame data is freed here, and the file stays open
    // for the next read.
    BPFFile* file;
    ~LoadedBpfFrame() { bpfFreeFrame(file); }
};

}  // namespace

// ---- ViewerFrameData, ViewerObject ----

void ViewerFrameData::resize(int newCount, bool colours, bool withSizes, bool withIds) {
    const size_t n = newCount > 0 ? static_cast<size_t>(newCount) : 0;
    count = newCount;
    // resize fills only the slots it adds. Slots already there keep their former values, so a
    // loader must write each one it counts.
    vertexArray.resize(n, SAA_DVector{0.0, 0.0, 0.0, 0.0});
    if (colours) {
        r.resize(n, 0);
        g.resize(n, 0);
        b.resize(n, 0);
        a.resize(n, 0);
    } else {
        dropColours();
    }
    if (withSizes) {
        sizes.resize(n, 0.0f);
    } else {
        dropSizes();
    }
    if (withIds) {
        ids.resize(n, 0);
    } else {
        dropIds();
    }
}

void ViewerFrameData::dropColours() {
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(r);
    std::vector<uint8_t>().swap(g);
    std::vector<uint8_t>().swap(b);
    std::vector<uint8_t>().swap(a);
}

const ViewerFrameData* ViewerObject::find(int index) const {
    // Searches without inserting, so asking about a frame that was not loaded leaves no empty
    // entry behind.
    auto it = frames_.find(index);
    return it == frames_.end() ? nullptr : &it->second;
}

ViewerFrameData* ViewerObject::find(int index) {
    auto it = frames_.find(index);
    return it == frames_.end() ? nullptr : &it->second;
}

bool ViewerObject::isLoaded(int index) const {
    const ViewerFrameData* d = find(index);
    return d && d->isLoaded();
}

// ---- Life cycle ----

CZRPViewer::CZRPViewer() : root_(noElement()) {
    std::memset(&scene_, 0, sizeof scene_);
    for (int i = 0; i < kViewerPaletteSize; ++i) {
        // Entry 0 starts as 1, entry 1 as 2 and so on, until setPalette replaces them.
        palette_[i] = static_cast<uint8_t>(i + 1);
    }
}

CZRPViewer::~CZRPViewer() {
    // The scene belongs to the host: owners destroy the display geometry themselves, under
    // their own conditions, before they delete the viewer.
    if (bpf_) {
        bpfClose(bpf_.get());
    }
}

void CZRPViewer::resetIdTable() {
    idTable_.fill(ViewerIdEntry{});
}

void CZRPViewer::computeFrameCount() {
    // Both corrections come before the division: a step below 1 becomes 1 and a reversed range
    // shrinks to its first frame, so the count is at least 1.
    if (frameStep_ < 1) {
        frameStep_ = 1;
    }
    if (lastFrame_ < firstFrame_) {
        lastFrame_ = firstFrame_;
    }
    // A range from a file header may span the whole int range; the count is bounded so that
    // every index still fits, and no storage is made per frame up front.
    const int64_t n = (int64_t(lastFrame_) - int64_t(firstFrame_)) / frameStep_ + 1;
    // Frames 1 to 10 in steps of 3 give 9 / 3 + 1 = 4; ending at 9 gives 8 / 3 + 1 = 3.
    frameCount_ = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// Empties the stored state but keeps the root, which open uses again. The result speaks only for
// the deletion in the host; the memory side is cleared in either case.
bool CZRPViewer::reset(bool closeBpfFile) {
    shownIndex_ = kViewerNoIndex;
    objects_.clear();
    resetIdTable();
    if (closeBpfFile) {
        closeBpf();
    }
    suspended_ = 0;
    return deleteChildren(false);
}

bool CZRPViewer::open(const char* name, int mode, int first, int last, int step) {
    // A failed clean-up does not stop the opening. It is remembered and makes the final result
    // false, although the new source is set up.
    const bool cleared = reset(true);
    if (!hasElement(root_)) {
        SAA_Elem root;
        if (!ok(SAA_nullCreate(&scene_, &root))) {
            return false;
        }
        root_ = root;
        SAA_elementSetName(&scene_, &root_, kRootName);
    }
    firstFrame_ = first;
    lastFrame_ = last;
    frameStep_ = step;
    computeFrameCount();

    sourceMode_ = static_cast<uint8_t>(mode);
    // A custom source needs no name, so it leaves before the name is checked.
    if (mode != kViewerSourceFrameFiles && mode != kViewerSourceBpf) {
        return cleared;
    }
    if (!name || std::strlen(name) > static_cast<size_t>(kViewerMaxNameLength)) {
        return false;
    }
    sourceName_ = name;
    if (mode == kViewerSourceBpf) {
        // computeFrameCount has already raised frameStep_ to at least 1, so the wish for the
        // file's own range is read from the argument: step 0 means take it from the header.
        return openBpf(step == 0) && cleared;
    }
    return cleared;
}

bool CZRPViewer::openBpf(bool takeRange) {
    shownIndex_ = kViewerNoIndex;
    objects_.clear();
    resetIdTable();
    closeBpf();
    // The file stays in a local pointer until it is open, so bpf_ holds either nothing or a file
    // that opened successfully.
    std::unique_ptr<BPFFile> file(new BPFFile);
    bpfInit(file.get(), 0);
    // The display needs positions only: trail points are skipped on reading.
    if (!bpfOpen(file.get(), sourceName_.c_str(), 0, kBPFOpenLong)) {
        bpfClose(file.get());
        return false;
    }
    bpf_ = std::move(file);
    if (takeRange) {
        firstFrame_ = bpf_->firstFrame;
        lastFrame_ = bpf_->lastFrame;
        frameStep_ = bpf_->frameStep;
        // The header's values get the same corrections as a caller's range, since dataIndex
        // depends on them.
        computeFrameCount();
    }
    return true;
}

void CZRPViewer::closeBpf() {
    // The test makes repeated calls harmless: when open leads to openBpf, reset has already closed
    // the old file.
    if (bpf_) {
        bpfClose(bpf_.get());
        bpf_.reset();
    }
}

// Takes over the display settings and returns true when stored frames no longer fit them. It does
// not discard those frames itself, so the caller has to act on the result. A data group switched
// off only frees its arrays; one switched on needs a new load, because its values were not kept.
bool CZRPViewer::configure(const SAA_Scene& scene, uint8_t cacheFrames, int particleStep,
                           uint8_t alphaThreshold, int displayMode, int flags, float size) {
    // Forces the next updateMeshes to redraw, even for the index already on display.
    shownIndex_ = kViewerNoIndex;
    scene_ = scene;
    const int step = particleStep < 1 ? 1 : particleStep;
    bool rebuild = cacheFrames != cacheFrames_ || step != particleStep_ ||
                   alphaThreshold != alphaThreshold_ || objects_.empty();
    cacheFrames_ = cacheFrames;
    particleStep_ = step;
    alphaThreshold_ = alphaThreshold;
    displayMode_ = displayMode;
    // pointMesh sends positions alone, so colours and sizes are not kept for it unless kViewerIds
    // is set. The flags are trimmed before the comparison below, so leaving point mode with
    // colours wanted counts as switching them on.
    if (displayMode == kViewerPoints && !(flags & kViewerIds)) {
        flags &= ~(kViewerColours | kViewerSizes);
    }
    const int groups[3] = {kViewerColours, kViewerSizes, kViewerIdFlags};
    for (int group : groups) {
        // A group counts as on as soon as one of its bits is set.
        const bool was = (flags_ & group) != 0;
        const bool now = (flags & group) != 0;
        if (now && !was) {
            rebuild = true;
        } else if (was && !now) {
            for (ViewerObject& o : objects_) {
                for (auto& entry : o.frames()) {
                    if (group == kViewerColours) {
                        entry.second.dropColours();
                    } else if (group == kViewerSizes) {
                        entry.second.dropSizes();
                    } else {
                        entry.second.dropIds();
                    }
                }
            }
        }
    }
    flags_ = flags;
    size_ = size;
    return rebuild;
}

void CZRPViewer::setDisplayMode(int mode) {
    if (mode != displayMode_) {
        displayMode_ = mode;
        // The stored frames remain; forgetting the shown index is enough to have the meshes
        // rebuilt in the new form.
        shownIndex_ = kViewerNoIndex;
    }
}

void CZRPViewer::setPalette(const uint8_t palette[kViewerPaletteSize]) {
    // Children take their wire colour when they are created, so a new palette affects only those
    // made later.
    std::copy(palette, palette + kViewerPaletteSize, palette_.begin());
}

bool CZRPViewer::showFrame(int frame, bool push, void* argument) {
    // The sum is formed in 64 bits and then clamped: frame INT_MAX with an offset of 1 stays at
    // INT_MAX instead of overflowing.
    const int64_t source = int64_t(frame) + frameOffset_;
    const int f = static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, source)));
    int index = -1;
    switch (sourceMode_) {
        case kViewerSourceCustom:
            index = loadCustomFrame(f, argument);
            break;
        case kViewerSourceFrameFiles:
            index = loadFrameFile(f);
            break;
        case kViewerSourceBpf:
            index = loadBpfFrame(f);
            break;
        default:
            return false;
    }
    if (index < 0) {
        return false;
    }
    // Without push the frame is only loaded, which fills the cache and leaves the meshes as they
    // are.
    return push ? updateMeshes(index) : true;
}

bool CZRPViewer::suspend(bool flag) {
    // The branch is hidden for either value; the flag decides only whether updateMeshes pauses as
    // well.
    suspended_ = flag ? 1 : 0;
    return ok(SAA_modelSetBranchVisibility(&scene_, &root_, SAA_FALSE));
}

bool CZRPViewer::resume() {
    suspended_ = 0;
    return ok(SAA_modelSetBranchVisibility(&scene_, &root_, SAA_TRUE));
}

void CZRPViewer::invalidate() {
    // The child meshes stay in the scene. Objects loaded afterwards take them up again by
    // position, through addObject.
    shownIndex_ = kViewerNoIndex;
    objects_.clear();
    // The id table names objects by index: it goes with them.
    resetIdTable();
}

// ---- Child meshes ----

bool CZRPViewer::createChildMesh(uint8_t paletteIndex) {
    // As many vertices as the polygon names; the first mesh update replaces them.
    const SAA_DVector v[2] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    const int sizes[1] = {2};
    const int indices[2] = {0, 1};
    SAA_Elem child;
    if (!ok(SAA_meshCreate(&scene_, 2, v, 1, sizes, indices, &child))) {
        SAA_statusBarSet(kNoDisplayModelMessage, SAA_STATUS_WARNING);
        return false;
    }
    // kViewerCycleColour keeps the running colour, so groups from a BPF file get successive ones.
    // Another value sets the colour and also the point from which cycling goes on.
    if (paletteIndex != kViewerCycleColour) {
        colourIndex_ = static_cast<uint8_t>(paletteIndex % kViewerPaletteSize);
    }
    SAA_elementSetWireColor(&scene_, &child, palette_[colourIndex_ % kViewerPaletteSize]);
    // The sequence runs 9, 10, 1, 2: wrapping around skips entry 0.
    colourIndex_ = colourIndex_ < 10 ? static_cast<uint8_t>(colourIndex_ + 1) : 1;
    SAA_elementSetName(&scene_, &child, kChildName);
    if (!ok(SAA_modelSetParent(&scene_, &child, &root_))) {
        // Outside the root nothing would ever remove it.
        SAA_elementDestroy(&scene_, &child);
        SAA_statusBarSet(kNoDisplayModelMessage, SAA_STATUS_WARNING);
        return false;
    }
    children_.push_back(child);
    return true;
}

// Adopts a root that already exists in the scene. Its children are taken in the host's order and
// serve the objects loaded later by position.
bool CZRPViewer::attachRoot(const SAA_Elem& root) {
    root_ = root;
    int n = 0;
    if (!ok(SAA_modelGetNbChildren(&scene_, &root_, &n))) {
        return false;
    }
    if (n <= 0) {
        return true;
    }
    // Moves the running colour past the adopted children: index 1 with three children gives 4,
    // then 5, while a sum of 12 starts over at 1.
    colourIndex_ = static_cast<uint8_t>((colourIndex_ + n) % 256);
    colourIndex_ = colourIndex_ < 10 ? static_cast<uint8_t>(colourIndex_ + 1) : 1;
    std::vector<SAA_Elem> kids(static_cast<size_t>(n));
    if (!ok(SAA_modelGetChildren(&scene_, &root_, n, kids.data()))) {
        return false;
    }
    children_ = kids;
    return true;
}

// The colour material of a child mesh is made for it alone; left behind, every reopen
// would add another to the scene. A material some other model also uses stays.
void CZRPViewer::destroyOwnMaterials(const SAA_Elem& child) {
    // The counting call also delivers the handle that the fetch needs, so the two belong together.
    // A host failure just leaves the materials where they are, and the caller goes on to destroy
    // the mesh.
    SAA_RelHandle handle = 0;
    int n = 0;
    if (!ok(SAA_relationGetNbElementsExtended(&scene_, &child, SAA_REL_MATERIAL, 0, 0, &handle,
                                              &n)) ||
        n <= 0) {
        return;
    }
    std::vector<SAA_Elem> mats(static_cast<size_t>(n));
    if (!ok(SAA_relationGetElementsExtended(&scene_, &child, SAA_REL_MATERIAL, 0, 0, handle, n,
                                            mats.data()))) {
        return;
    }
    for (const SAA_Elem& m : mats) {
        SAA_RelHandle users = 0;
        int u = 0;
        // Passing 1 instead of 0 follows the relation from the material to its users. The child
        // still exists at this point and is one of them, so a count of 1 means that nothing else
        // uses the material.
        if (ok(SAA_relationGetNbElementsExtended(&scene_, &m, SAA_REL_MATERIAL, 1, 0, &users,
                                                 &u)) &&
            u <= 1) {
            SAA_elementDestroy(&scene_, &m);
        }
    }
}

bool CZRPViewer::deleteChildren(bool destroyRoot) {
    if (!hasElement(root_)) {
        return true;
    }
    // The host's own list is used rather than children_, so whatever hangs under the root is
    // removed, even if this viewer did not create it.
    int n = 0;
    if (!ok(SAA_modelGetNbChildren(&scene_, &root_, &n))) {
        return false;
    }
    if (n > 0) {
        std::vector<SAA_Elem> kids(static_cast<size_t>(n));
        if (!ok(SAA_modelGetChildren(&scene_, &root_, n, kids.data()))) {
            return false;
        }
        for (const SAA_Elem& k : kids) {
            // The materials are reached through the child, so they have to go before the mesh
            // does.
            destroyOwnMaterials(k);
            if (!ok(SAA_elementDestroy(&scene_, &k))) {
                return false;
            }
        }
    }
    children_.clear();
    if (destroyRoot) {
        if (!ok(SAA_elementDestroy(&scene_, &root_))) {
            return false;
        }
        // Marks the root as gone, so that the next open creates a new one.
        root_ = noElement();
    }
    return true;
}

// Reduces the mesh to two coincident vertices instead of destroying it, because removing a child
// would shift the positions that tie children_ to objects_.
bool CZRPViewer::emptyMesh(const SAA_Elem& child) {
    const SAA_DVector v[2] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    const int sizes[1] = {2};
    const int indices[2] = {0, 1};
    return ok(SAA_meshEdit(&scene_, &child, 2, v, 1, sizes, indices));
}

bool CZRPViewer::clearChildMeshes() {
    for (const SAA_Elem& child : children_) {
        if (!emptyMesh(child)) {
            return false;
        }
    }
    return true;
}

void CZRPViewer::resetChildTransforms() {
    for (const SAA_Elem& child : children_) {
        SAA_modelSetTranslation(&scene_, &child, SAA_LOCAL, 0, 0, 0.0f, 0.0f, 0.0f);
        SAA_modelSetRotation(&scene_, &child, SAA_LOCAL, 0, 0, 0.0f, 0.0f, 0.0f);
        SAA_modelSetScaling(&scene_, &child, SAA_LOCAL, 0, 0, 1.0f, 1.0f, 1.0f);
    }
}

void CZRPViewer::resetIdCounts() {
    for (ViewerIdEntry& e : idTable_) {
        // objectIndex is left alone: it stays useful from frame to frame and saves loadBpfFrame a
        // search.
        e.count = 0;
    }
}

int CZRPViewer::findObjectIndex(int id) const {
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i].id() == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- Loading ----

int CZRPViewer::dataIndex(int frame, int* clampedFrame, bool* cached) const {
    // A frame outside the range is replaced by the nearest end of it.
    const int f = std::max(firstFrame_, std::min(lastFrame_, frame));
    *clampedFrame = f;
    *cached = false;
    // Without caching all frames share slot 0, and the cached flag stays false so that each
    // request loads again.
    if (!cacheFrames_) {
        return 0;
    }
    // Frames between two steps share a slot: with first frame 10 and step 5, frames 15 to 19 all
    // give index 1.
    int64_t index = (int64_t(f) - int64_t(firstFrame_)) / (frameStep_ < 1 ? 1 : frameStep_);
    index = std::max<int64_t>(0, std::min<int64_t>(index, int64_t(frameCount_) - 1));
    const int i = static_cast<int>(index);
    *cached = !objects_.empty() && objects_[0].isLoaded(i);
    return i;
}

void CZRPViewer::forgetIndex(int index) {
    // Undoes a partly loaded frame. dataIndex asks only the first object whether an index is
    // loaded, so data left there would pass for a complete frame.
    for (ViewerObject& o : objects_) {
        o.erase(index);
    }
}

int CZRPViewer::addObject(int id, uint8_t paletteIndex) {
    objects_.emplace_back(id);
    // After invalidate or attachRoot there can be more children than objects. The new object then
    // takes the existing child at its position, and paletteIndex has no effect.
    if (children_.size() < objects_.size() && !createChildMesh(paletteIndex)) {
        // An object without its mesh would shift every later object onto the wrong child.
        objects_.pop_back();
        return -1;
    }
    return static_cast<int>(objects_.size()) - 1;
}

// Null means that no choice was made for this object and it stays whole. An empty set is
// different: while the filter is active, it removes all particles of the object.
const std::set<int32_t>* CZRPViewer::selectionFor(int id) const {
    auto it = selection_.find(id);
    return it == selection_.end() ? nullptr : &it->second;
}

// Compacts the records in place and keeps their order. With ids 4, 7, 9 and the set {7, 9}, record
// 1 moves to slot 0, record 2 to slot 1, and count becomes 2. kept never runs ahead of i, so no
// record is overwritten before it has been looked at.
void CZRPViewer::keepSelected(ZRPObject* o, const std::set<int32_t>& ids) {
    if (!o->records2 || o->count < 1) {
        return;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < o->count; ++i) {
        if (ids.count(o->records2[i].id)) {
            o->records2[kept] = o->records2[i];
            if (o->trails) {
                o->trails[kept] = o->trails[i];
            }
            ++kept;
        } else if (o->trails) {
            // The slot of a rejected record is about to be reused or cleared, so its trail has to
            // be freed now.
            std::free(o->trails[i]);
            o->trails[i] = nullptr;
        }
    }
    // Trail slots past the new count are no longer owned by any record.
    if (o->trails) {
        // In the example above, slot 2 still repeats the pointer moved to slot 1; without this,
        // one trail would have two owners.
        for (int32_t i = kept; i < o->count; ++i) {
            o->trails[i] = nullptr;
        }
    }
    o->count = kept;
}

int CZRPViewer::loadFrameFile(int frame) {
    int f = 0;
    bool cached = false;
    const int index = dataIndex(frame, &f, &cached);
    if (cached) {
        return index;
    }
    OwnedFrame loaded;
    if (!zrpFrameLoad(&loaded.frame, sourceName_.c_str(), f)) {
        return -1;
    }
    ZRPFrame& fr = loaded.frame;
    // The filter runs before counting, so particleStep_ then thins out the selected particles
    // rather than the full set.
    if (selectedTotal() > 0 && fr.recordType == 2) {
        // Types 0 and 1 carry no particle ids and are shown unfiltered.
        for (ZRPObject* o = fr.firstObject; o; o = o->next) {
            if (const std::set<int32_t>* set = selectionFor(o->id)) {
                keepSelected(o, *set);
            }
        }
    }
    const bool colours = flags_ & kViewerColours;
    const bool sizes = flags_ & kViewerSizes;
    const bool ids = flags_ & kViewerIdFlags;
    for (ZRPObject* o = fr.firstObject; o; o = o->next) {
        int k = findObjectIndex(o->id);
        if (k < 0) {
            k = addObject(o->id, paletteIndexOf(o->id));
            if (k < 0) {
                forgetIndex(index);
                return -1;
            }
        }
        // Counting and extracting must get the same step and threshold, since the arrays are sized
        // by the first call and filled by the second.
        const int n = zrpCountVisible(&fr, o, particleStep_, alphaThreshold_);
        ViewerFrameData& d = objects_[k].data(index);
        // One slot more than particles: n = 3 gives four slots, with the particles in 1 to 3. This
        // is why the pointers passed below are moved on by one.
        d.resize(n + 1, colours, sizes, ids);
        if (n > 0) {
            const int copied = zrpExtractArrays(
                &fr, o, particleStep_, alphaThreshold_, n, d.vertices() + 1,
                colours ? d.r.data() + 1 : nullptr, colours ? d.g.data() + 1 : nullptr,
                colours ? d.b.data() + 1 : nullptr, colours ? d.a.data() + 1 : nullptr,
                sizes ? d.sizes.data() + 1 : nullptr, ids ? d.ids.data() + 1 : nullptr);
            // A mismatch empties this one object for the frame and lets the others load.
            if (copied != n) {
                d.resize(1, colours, sizes, ids);
                d.vertexArray[0] = SAA_DVector{0.0, 0.0, 0.0, 0.0};
                continue;
            }
            // The placeholder sits on the first particle, so it adds no stray point at the origin.
            d.vertexArray[0] = d.vertexArray[1];
        } else {
            d.vertexArray[0].x = d.vertexArray[0].y = d.vertexArray[0].z = 0.0;
        }
    }
    return index;
}

int CZRPViewer::loadBpfFrame(int frame) {
    int f = 0;
    bool cached = false;
    // The work is done in two passes over the records: the first counts particles for each group
    // so that the arrays can be sized, the second fills them.
    const int index = dataIndex(frame, &f, &cached);
    if (cached) {
        return index;
    }
    if (!bpf_ || bpf_->descriptor < 0 || !bpfReadFrame(bpf_.get(), f)) {
        return -1;
    }
    LoadedBpfFrame loaded{bpf_.get()};
    const std::vector<BPFParticleRecord>& recs = bpf_->records;
    // Takes the smaller of the announced count and the records really held, so the loops stay
    // inside the vector.
    const int64_t total = std::min<int64_t>(bpf_->particleCount, int64_t(recs.size()));
    if (bpf_->particleCount > 0 && recs.empty()) {
        return -1;
    }
    const int64_t step = particleStep_ < 1 ? 1 : particleStep_;
    // Groups outside the id table cannot be shown; both passes skip them alike.
    auto inTable = [](int32_t g) { return g >= 0 && g < kViewerIdTableSize; };

    resetIdCounts();
    // With 8 records and step 3 the records 0, 3 and 6 are taken. The second pass has to visit
    // exactly the same ones, or it would write past the sized arrays.
    for (int64_t i = 0; i < total; i += step) {
        if (inTable(recs[i].groupId)) {
            ++idTable_[recs[i].groupId].count;
        }
    }
    const bool colours = flags_ & kViewerColours;
    const bool sizes = flags_ & kViewerSizes;
    const bool ids = flags_ & kViewerIdFlags;
    for (int g = 0; g < kViewerIdTableSize; ++g) {
        ViewerIdEntry& e = idTable_[g];
        // An index beyond the current object list is stale and is looked up again below.
        if (e.objectIndex >= static_cast<int>(objects_.size())) {
            e.objectIndex = -1;
        }
        if (e.count == 0) {
            if (e.objectIndex >= 0) {
                // A known group without particles in this frame keeps only the placeholder, so
                // that earlier particles at this index do not linger and updateMeshes empties the
                // mesh.
                objects_[e.objectIndex].data(index).resize(1, colours, sizes, ids);
            }
            continue;
        }
        if (e.objectIndex < 0) {
            const int k = findObjectIndex(g);
            // The object may already exist although the table does not know it, so it is searched
            // for before a new one is made.
            e.objectIndex = k >= 0 ? k : addObject(g, kViewerCycleColour);
            if (e.objectIndex < 0) {
                forgetIndex(index);
                return -1;
            }
        }
        objects_[e.objectIndex].data(index).resize(e.count + 1, colours, sizes, ids);
        // From here on count is the next slot to write, starting behind the placeholder. A group
        // of three fills slots 1, 2 and 3 and ends at 4.
        e.count = 1;
    }
    for (int64_t i = 0; i < total; i += step) {
        const BPFParticleRecord& p = recs[i];
        if (!inTable(p.groupId)) {
            continue;
        }
        ViewerIdEntry& e = idTable_[p.groupId];
        ViewerFrameData& d = objects_[e.objectIndex].data(index);
        const int n = e.count;
        d.vertexArray[n] = SAA_DVector{p.x, p.y, p.z, 0.0};
        if (colours) {
            d.r[n] = p.r;
            d.g[n] = p.g;
            d.b[n] = p.b;
            d.a[n] = p.a;
        }
        if (sizes) {
            d.sizes[n] = p.size;
        }
        if (ids) {
            d.ids[n] = p.particleId;
        }
        ++e.count;
    }
    // Slot 1 is filled only by the second pass, so the placeholder can be put on it only now.
    for (ViewerObject& o : objects_) {
        ViewerFrameData* d = o.find(index);
        if (d && d->count > 1) {
            d->vertexArray[0] = d->vertexArray[1];
        }
    }
    return index;
}

int CZRPViewer::loadCustomFrame(int, void*) {
    // A negative index makes showFrame return false without touching the meshes.
    return -1;
}

// ---- Meshes ----

bool CZRPViewer::updateMeshes(int index) {
    // Counts as success and leaves shownIndex_ unchanged, so that after resume it still names what
    // the meshes really hold.
    if (suspended_) {
        return true;
    }
    // Done before the test for an unchanged index, so children moved in the host go back even when
    // their mesh needs no edit.
    if (flags_ & kViewerResetTransforms) {
        resetChildTransforms();
    }
    // Without caching the index is 0 for all frames, so equality would prove nothing and the
    // meshes are rewritten.
    if (cacheFrames_ && index == shownIndex_) {
        return true;
    }
    shownIndex_ = index;
    for (size_t k = 0; k < children_.size(); ++k) {
        // Children beyond the object list have no data and are emptied below.
        const ViewerFrameData* d = k < objects_.size() ? objects_[k].find(index) : nullptr;
        bool done = true;
        // A count of 1 is the placeholder alone and is drawn as an empty mesh.
        if (d && d->count > 1) {
            if (displayMode_ == kViewerPoints) {
                done = pointMesh(children_[k], *d);
            } else if (displayMode_ == kViewerTriangles) {
                done = triangleMesh(children_[k], *d);
            }
        } else {
            done = emptyMesh(children_[k]);
        }
        if (!done) {
            return false;
        }
    }
    return true;
}

bool CZRPViewer::pointMesh(const SAA_Elem& child, const ViewerFrameData& d) {
    // The single polygon joins the placeholder to the first particle. Both lie at the same place
    // after loading, so it has no length, and the particles appear as the vertices of the mesh.
    const int sizes[1] = {2};
    const int indices[2] = {0, 1};
    return ok(SAA_meshEdit(&scene_, &child, d.count, d.vertices(), 1, sizes, indices));
}

bool CZRPViewer::triangleMesh(const SAA_Elem& child, const ViewerFrameData& d) {
    const int64_t b64 = int64_t(d.count) - 1;
    // Three vertices for each particle must still fit an int: 715827882 particles are the most,
    // giving 2147483646.
    if (b64 * 3 > INT32_MAX) {
        return false;
    }
    const int B = static_cast<int>(b64);
    const bool perParticle = (flags_ & kViewerSizes) && d.sizes.size() >= size_t(d.count);
    // The vertices are grouped by corner: all first corners, then all second, then all third. With
    // B = 2, particle 0 owns vertices 0, 2, 4 and particle 1 owns 1, 3, 5. collectSelection
    // depends on this layout.
    std::vector<SAA_DVector> v(size_t(3) * B);
    std::vector<int> polySizes(size_t(B), 3);
    std::vector<int> indices(size_t(3) * B);
    for (int p = 0; p < B; ++p) {
        // sx scales the offsets in x and z, so a negative value mirrors the triangle in those two
        // directions and leaves y alone.
        float sx = (flags_ & kViewerFlipSize) ? -size_ : size_;
        float sy = size_;
        if (perParticle) {
            sx *= d.sizes[p + 1];
            sy *= d.sizes[p + 1];
        }
        const SAA_DVector& P = d.vertexArray[p + 1];
        // The corners lie about one size away from the particle, which is close to their centre:
        // for the third, 0.25 + 0.5 + 0.25 gives a squared length of 1.
        v[p] = {P.x + 0.3535 * sx, P.y - 0.3535 * sy, P.z - 0.8624 * sx, 0.0};
        v[B + p] = {P.x - 0.86237 * sx, P.y - 0.3535 * sy, P.z + 0.3535 * sx, 0.0};
        v[2 * B + p] = {P.x + 0.5 * sx, P.y + 0.7071 * sy, P.z + 0.5 * sx, 0.0};
        indices[3 * p] = p;
        indices[3 * p + 1] = B + p;
        indices[3 * p + 2] = 2 * B + p;
    }
    if (!ok(SAA_meshEdit(&scene_, &child, 3 * B, v.data(), B, polySizes.data(), indices.data()))) {
        return false;
    }
    // Colours can be set only after the edit, because they are attached to the polygons it
    // creates. Testing a is enough, as resize treats the four channels alike.
    if ((flags_ & kViewerColours) && d.a.size() >= size_t(d.count)) {
        return colourTriangles(child, d, B);
    }
    return true;
}

bool CZRPViewer::colourTriangles(const SAA_Elem& child, const ViewerFrameData& d, int B) {
    SAA_RelHandle handle = 0;
    int n = 0;
    if (!ok(SAA_relationGetNbElementsExtended(&scene_, &child, SAA_REL_MATERIAL, 0, 0, &handle,
                                              &n))) {
        return false;
    }
    // A material already on the child is used again, so redrawing does not add another to the
    // scene each time.
    SAA_Elem material;
    if (n > 0) {
        std::vector<SAA_Elem> mats(static_cast<size_t>(n));
        if (!ok(SAA_relationGetElementsExtended(&scene_, &child, SAA_REL_MATERIAL, 0, 0, handle, n,
                                                mats.data()))) {
            return false;
        }
        material = mats[0];
    } else {
        if (!ok(SAA_materialCreate(&scene_, &material)) ||
            !ok(SAA_modelRelationCreateMat(&scene_, &child, &material))) {
            return false;
        }
    }
    if (!ok(SAA_materialSetShadingModel(&scene_, &material, SAA_SHADING_VERTEX_COLOURS))) {
        return false;
    }
    std::vector<SAA_Polygon> polys(static_cast<size_t>(B));
    // Three control vertices belong to each triangle and are taken in polygon order, so particle p
    // owns entries 3p to 3p + 2. This differs from the vertex layout in triangleMesh, where the
    // corners of a particle lie B apart.
    std::vector<SAA_CtrlVertex> cvs(size_t(3) * B);
    if (!ok(SAA_meshGetPolygons(&scene_, &child, 2, 0, B, polys.data())) ||
        !ok(SAA_polygonGetCtrlVertices(&scene_, &child, B, polys.data(), cvs.data()))) {
        return false;
    }
    std::vector<SAA_Color> colours(size_t(3) * B);
    for (int p = 0; p < B; ++p) {
        // Bytes become fractions of 1: 255 gives 1.0 and 51 gives 0.2. Particle p is found in slot
        // p + 1, behind the placeholder.
        const SAA_Color c{d.r[p + 1] / 255.0f, d.g[p + 1] / 255.0f, d.b[p + 1] / 255.0f,
                          d.a[p + 1] / 255.0f};
        colours[3 * p] = colours[3 * p + 1] = colours[3 * p + 2] = c;
    }
    return ok(SAA_ctrlVertexSetColors(&scene_, &child, 3 * B, cvs.data(), colours.data()));
}

// ---- Selection ----

int CZRPViewer::selectedTotal() const {
    // Empty sets add nothing. If all sets are empty the total is 0, which switches the filter off
    // for loading and saving.
    size_t total = 0;
    for (const auto& s : selection_) {
        total += s.second.size();
    }
    return static_cast<int>(std::min<size_t>(total, INT_MAX));
}

void CZRPViewer::clearSelection() {
    // Tested before the sets are cleared: only a selection that filtered something makes the
    // stored frames wrong.
    if (selectedTotal() > 0) {
        invalidate();
    }
    selection_.clear();
}

bool CZRPViewer::collectSelection() {
    // Without loaded ids a tagged vertex could not be traced to its particle.
    if (!(flags_ & kViewerIdFlags)) {
        return false;
    }
    // Ids are only added below, so comparing the totals is enough to notice a change; tagging a
    // selected particle again alters nothing.
    const int before = selectedTotal();
    for (size_t k = 0; k < children_.size() && k < objects_.size(); ++k) {
        // Every shown object gets its set, empty when nothing of it is tagged.
        std::set<int32_t>& set = selection_[objects_[k].id()];
        if (shownIndex_ == kViewerNoIndex) {
            continue;
        }
        const ViewerFrameData* d = objects_[k].find(shownIndex_);
        if (!d || !d->isLoaded()) {
            continue;
        }
        int count = 0;
        if (!ok(SAA_modelGetNbVertices(&scene_, &children_[k], &count))) {
            return false;
        }
        if (count <= 0) {
            continue;
        }
        std::vector<SAA_Boolean> tags(static_cast<size_t>(count));
        if (!ok(SAA_modelGetVerticesTagged(&scene_, &children_[k], count, tags.data()))) {
            return false;
        }
        // The user may have changed the mesh in the host: only vertices that still stand for
        // a displayed particle count.
        const int shown = static_cast<int>(std::min<size_t>(size_t(d->count), d->ids.size()));
        if (displayMode_ == kViewerTriangles) {
            const int m = count / 3;
            for (int j = 0; j < m && j + 1 < shown; ++j) {
                // One tagged corner selects the whole particle. With 6 vertices m is 2, and
                // corners 0, 2 and 4 lead to ids[1], behind the placeholder.
                if (tags[j] || tags[m + j] || tags[2 * m + j]) {
                    set.insert(d->ids[j + 1]);
                }
            }
        } else {
            // Point meshes carry the placeholder as vertex 0, so a tag on it is ignored.
            for (int j = 1; j < count && j < shown; ++j) {
                if (tags[j]) {
                    set.insert(d->ids[j]);
                }
            }
        }
    }
    if (selectedTotal() != before) {
        // The stored frames were filtered by the old selection and have to be loaded again.
        invalidate();
    }
    return true;
}

// ---- Saving an edited frame ----

bool CZRPViewer::storeEditedPositions(ZRPFrame* frame, ZRPObject* object,
                                      const SAA_DVector* vertices, int vertexCount) {
    // Step and threshold must be those used for loading, or vertices would be paired with
    // particles that were not shown.
    return zrpStorePositions(frame, object, particleStep_, alphaThreshold_, vertices, vertexCount);
}

bool CZRPViewer::saveEditedFrame(const char* outputBase, int frameNumber, ZRPFrame* given,
                                 ZRWriteKind kind) {
    // Frees the frame loaded here on each way out. A frame given by the caller is not placed in
    // it.
    OwnedFrame own;
    ZRPFrame* frame = nullptr;
    if (sourceMode_ == kViewerSourceFrameFiles) {
        // The frame is read from disk again because the stored arrays hold only what is displayed.
        // The meshes must be showing this same frame, as their vertices supply the new positions.
        if (given || !zrpFrameLoad(&own.frame, sourceName_.c_str(), frameNumber)) {
            return false;
        }
        frame = &own.frame;
    } else if (sourceMode_ == kViewerSourceCustom) {
        if (!given) {
            return false;
        }
        frame = given;
    } else {
        return false;
    }
    // The name has to be strictly shorter than the field, which leaves room for the terminating
    // zero.
    if (!outputBase || std::strlen(outputBase) >= static_cast<size_t>(kZRPBaseSize)) {
        return false;
    }
    // Clearing first removes the tail of a longer old name and provides the terminator that memcpy
    // does not copy.
    std::memset(frame->baseName, 0, sizeof frame->baseName);
    std::memcpy(frame->baseName, outputBase, std::strlen(outputBase));

    const bool filter = selectedTotal() > 0 && frame->recordType == 2;
    for (ZRPObject* o = frame->firstObject; o; o = o->next) {
        const int k = findObjectIndex(o->id);
        // An object without a mesh has no edited positions, so nothing is written at all rather
        // than a file with mixed old and new ones.
        if (k < 0 || static_cast<size_t>(k) >= children_.size()) {
            return false;
        }
        const SAA_Elem& child = children_[k];
        SAA_Matrix m;
        int count = 0;
        if (!ok(SAA_modelGetMatrix(&scene_, &child, SAA_GLOBAL, m)) ||
            !ok(SAA_modelGetNbVertices(&scene_, &child, &count)) || count < 0) {
            return false;
        }
        std::vector<SAA_DVector> v(static_cast<size_t>(count));
        if (count > 0 &&
            !ok(SAA_modelGetVertices(&scene_, &child, SAA_VERTEX_LOCAL, 0, count, v.data()))) {
            return false;
        }
        for (SAA_DVector& p : v) {
            // The coordinates are copied first because p is overwritten while all three are still
            // needed. Points are multiplied as row vectors with the translation in row 3: without
            // rotation or scaling, x = 2 and m[3][0] = 5 give 7.
            const float x = static_cast<float>(p.x), y = static_cast<float>(p.y),
                        z = static_cast<float>(p.z);
            p.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
            p.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
            p.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
        }
        // Repeats the filter of loadFrameFile, so that the records left match the vertices one to
        // one.
        if (filter) {
            if (const std::set<int32_t>* set = selectionFor(o->id)) {
                keepSelected(o, *set);
            }
        }
        // Vertex 0 is the placeholder; the store refuses a mesh with fewer vertices than
        // particles to place.
        const int placed = count > 0 ? count - 1 : 0;
        if (!storeEditedPositions(frame, o, placed > 0 ? v.data() + 1 : v.data(), placed)) {
            return false;
        }
    }
    if (!zrpFrameWrite(frame, kind)) {
        // A failed write also releases the contents of a frame given by the caller, who must not
        // use its objects afterwards. The earlier failures leave such a frame allocated.
        zrpFrameFree(frame);
        return false;
    }
    return true;
}
