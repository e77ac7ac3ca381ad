// Merging particle sources frame by frame: BPF files and frame-file sequences go side by
// side into one BPF frame or one frame file, with particle ids renumbered so that every
// (source, group, particle) keeps one new id for the whole conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "framework/zr_bpf.h"
#include "framework/zr_bpf_writer.h"
#include "framework/zr_frame_file.h"
#include "framework/zr_path.h"

// One entry of the dialog's source list.
struct SourceFileEntry {
    char path[kZRMaxPath] = {};  // as typed: a BPF file, or a sequence by base or file name
    uint8_t kind = 0;            // 1 BPF file, 0 frame-file sequence
};
constexpr uint8_t kSourceBpf = 1;
constexpr uint8_t kSourceSequence = 0;

// The counter value that leaves particle ids as they are.
constexpr int32_t kKeepParticleIds = -1;

// Particle id to new id. Ids of a group are mostly small and dense, so those live in a
// table indexed by id; the table never grows far beyond the number of ids held.
class CIdMap {
public:
    // The stored new id, or -1.
    int32_t find(int32_t id) const {
        if (id >= 0 && static_cast<size_t>(id) < dense_.size()) {
            return dense_[static_cast<size_t>(id)];
        }
        auto it = sparse_.find(id);
        return it == sparse_.end() ? -1 : it->second;
    }
    void insert(int32_t id, int32_t newId);
    size_t size() const { return count_; }

private:
    std::vector<int32_t> dense_;  // -1 where none is stored
    std::unordered_map<int32_t, int32_t> sparse_;
    size_t count_ = 0;
};

class CMergeSource {
public:
    explicit CMergeSource(const char* name);
    virtual ~CMergeSource() = default;
    CMergeSource(const CMergeSource&) = delete;
    CMergeSource& operator=(const CMergeSource&) = delete;

    bool hasGroup(int32_t groupId) const { return groupIndex.count(groupId) != 0; }
    // The group gets the next index and an empty id map; a group held already is kept.
    void addGroup(int32_t groupId);
    // The new id of a particle of a held group: the one it got first, or the counter's
    // value, which then advances.
    int32_t remapParticleId(int32_t particleId, int32_t groupId, int32_t& counter) {
        // Records of one group mostly come together, so the last group's map is kept at hand.
        if (lastMap_ != kNoGroup && groupId == lastGroup_) {
            const int32_t known = idMaps[lastMap_].find(particleId);
            if (known >= 0) {
                return known;
            }
        }
        return remapSlow(particleId, groupId, counter);
    }

    std::unordered_map<int32_t, size_t> groupIndex;
    std::vector<CIdMap> idMaps;
    char name[kZRMaxPath];

private:
    int32_t remapSlow(int32_t particleId, int32_t groupId, int32_t& counter);

    static constexpr size_t kNoGroup = static_cast<size_t>(-1);
    int32_t lastGroup_ = 0;
    size_t lastMap_ = kNoGroup;
};

class CBpfMergeSource : public CMergeSource {
public:
    explicit CBpfMergeSource(const char* name) : CMergeSource(name) {}
    BPFFile file;  // its loaded frame is the source's current frame
};

class CZrpMergeSource : public CMergeSource {
public:
    explicit CZrpMergeSource(const char* name);
    ~CZrpMergeSource() override { zrpFrameFree(&frame); }
    ZRPFrame frame;  // the current frame; adds nothing unless its records are of type 2
};

using BpfSources = std::vector<std::unique_ptr<CBpfMergeSource>>;
using ZrpSources = std::vector<std::unique_ptr<CZrpMergeSource>>;

// The particles a frame-file object contributes: only type-2 records count.
int32_t zrpContribution(const ZRPFrame& frame, const ZRPObject& object);

// Adds the groups of every source's current frame: BPF group ids in ascending order, then
// frame-file object ids in object order.
void addFrameGroups(BpfSources& bpf, ZrpSources& zrp);

// The merged frame: every BPF source's records (images or records) in list order, then
// every frame-file source's; written to the output as frameNumber. False when the frame
// would hold more particles than a frame can, or the output refused it.
bool mergeFrameToBpf(BpfSources& bpf, ZrpSources& zrp, BPFFile& output, int frameNumber,
                     int32_t& counter);
// One object "Pro" per group id in ascending order, written as "<base>.<frameNumber>.zrp".
bool mergeFrameByGroupId(BpfSources& bpf, ZrpSources& zrp, const char* basePath, int frameNumber,
                         int32_t& counter);
// One object "Pro" per group of each source, numbered from 0 in source order; ids kept.
bool mergeFrameBySource(BpfSources& bpf, ZrpSources& zrp, const char* basePath, int frameNumber);

// An output object of a frame-file frame being filled.
struct ZrpTarget {
    ZRPObject* object = nullptr;
    int32_t filled = 0;
};
// Output objects by group id.
using ZrpTargets = std::unordered_map<int32_t, ZrpTarget>;

// Record copiers. The BPF ones append to a frame block being written (a BPF source's frame
// as images when it was loaded so, else as records; frame-file trails through trail, a
// reused array); the frame-file ones append to the target of each record's group. Ids are
// remapped unless counter is kKeepParticleIds.
bool copyBpfSourceToBpf(CBpfMergeSource& source, CBpfFrameWriter& frame, int32_t& counter);
bool copyZrpSourceToBpf(CZrpMergeSource& source, CBpfFrameWriter& frame,
                        std::vector<BPFTrailPoint>& trail, int32_t& counter);
bool copyBpfSourceToZrp(CBpfMergeSource& source, ZrpTargets& targets, int32_t& counter);
bool copyZrpGroupToZrp(CZrpMergeSource& source, ZrpTargets& targets, int32_t& counter);
