/*
 * Merges the frames currently loaded in the sources into one output frame. Each merge first adds
 * up, in 64 bits, how many particles the sources will give, because both the BPF frame writer and
 * the frame-file objects are sized before the first record is copied. The copiers then walk the
 * same records, passing ids through the source's per-group maps. Those maps live in the sources
 * and the counter belongs to the caller, so new ids stay stable from one frame to the next. A
 * failed step stops further copying, and the merge returns false.
 */
#include "converter/tolmix_merge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "framework/zr_bpf_writer.h"

namespace {

constexpr char kOutputObjectName[] = "Pro";

// The ids a counter can still hand out; it stops at the largest id rather than wrapping.
int32_t takeId(int32_t& counter) {
    int32_t id = counter;
    // With the counter at 2147483646 the call returns that and leaves 2147483647, which every
    // later call returns without moving on. Incrementing past it would be signed overflow.
    if (counter < INT32_MAX) {
        ++counter;
    }
    return id;
}

// The marker kKeepParticleIds is -1, which a real counter never reaches: it starts at 0 and only
// rises. The test can therefore be repeated for each record without mistaking a running counter
// for the marker.
int32_t remap(CMergeSource& s, int32_t particleId, int32_t groupId, int32_t& counter) {
    return counter == kKeepParticleIds ? particleId
                                       : s.remapParticleId(particleId, groupId, counter);
}

// Distinct group ids of a BPF source's loaded frame, ascending, with their record counts.
std::map<int32_t, int64_t> bpfGroupCounts(const CBpfMergeSource& s) {
    // Records of one group mostly come in runs: count runs, not records, into the map.
    std::map<int32_t, int64_t> counts;
    const auto& recs = s.file.records;
    for (size_t i = 0; i < recs.size();) {
        // The run is records i to j - 1. Group ids 5, 5, 5, 2, 5 make runs of 3, 1 and 1, so the
        // map is touched three times and ends as 2 -> 1, 5 -> 4; a group that comes back later
        // adds to its earlier count.
        size_t j = i + 1;
        while (j < recs.size() && recs[j].groupId == recs[i].groupId) {
            ++j;
        }
        counts[recs[i].groupId] += static_cast<int64_t>(j - i);
        i = j;
    }
    return counts;
}

// Object ids of a frame-file source, ascending, with their type-2 particle counts.
std::map<int32_t, int64_t> zrpGroupCounts(const CZrpMergeSource& s) {
    std::map<int32_t, int64_t> counts;
    for (const ZRPObject* o = s.frame.firstObject; o; o = o->next) {
        if (s.frame.recordType == 2) {
            // Objects sharing an id are added together. An object that contributes nothing still
            // gets an entry with count 0, so its id appears in the output as an object without
            // records.
            counts[o->id] += zrpContribution(s.frame, *o);
        }
    }
    return counts;
}

// A new output object with room for count records; null when memory runs out.
ZRPObject* addOutputObject(ZRPFrame& frame, int32_t id, int64_t count) {
    ZRPObject* o = zrpFrameAddObject(&frame, id, kOutputObjectName);
    // A count of 0 is no failure: the object is returned without a record array, and nextSlot is
    // not asked for a slot in it because no record was counted for it.
    if (!o || count <= 0) {
        return o;
    }
    // The array is left uninitialised, so a copier has to fill each slot completely. The count is
    // set only once the array exists, and its narrowing is sound because callers pass the total
    // through fitsFrame first.
    o->records2 = static_cast<ZRPRecord2*>(std::malloc(sizeof(ZRPRecord2) * size_t(count)));
    if (!o->records2) {
        return nullptr;
    }
    o->count = static_cast<int32_t>(count);
    return o;
}

// The slot of the next record of a group's target, or null when the target is full.
ZRPRecord2* nextSlot(ZrpTargets& targets, int32_t groupId, ZrpTarget*& target) {
    // The slot is only looked up here, not claimed: the caller advances filled after the record
    // and its trail are complete. Null also covers a group that has no target, and target is then
    // left untouched.
    auto it = targets.find(groupId);
    if (it == targets.end() || !it->second.object ||
        it->second.filled >= it->second.object->count) {
        return nullptr;
    }
    target = &it->second;
    return &target->object->records2[target->filled];
}

// Gives the record at slot index its own trail entries (n of them); false when memory runs
// out, and the record then claims none.
ZRPRecord2* newTrail(ZRPObject* o, int32_t index, int32_t n) {
    // The pointer table is made on the first record that has a trail, with one entry for each
    // record of the object. Zeroed entries mark the records without a trail, and an object where
    // no record has one keeps no table.
    if (!o->trails) {
        o->trails = static_cast<ZRPRecord2**>(std::calloc(size_t(o->count), sizeof(ZRPRecord2*)));
        if (!o->trails) {
            return nullptr;
        }
    }
    ZRPRecord2* t = static_cast<ZRPRecord2*>(std::malloc(sizeof(ZRPRecord2) * size_t(n)));
    o->trails[index] = t;
    return t;
}

// Totals are summed in 64 bits and checked here before they become a 32-bit count: two sources of
// 1.5 billion particles give 3 billion, which is refused instead of wrapping to a negative number.
bool fitsFrame(int64_t total) {
    return total >= 0 && total <= INT32_MAX;
}

// Writes the frame and frees it whatever the result.
bool writeAndFree(ZRPFrame& frame) {
    bool ok = zrpFrameWrite(&frame);
    zrpFrameFree(&frame);
    return ok;
}

}  // namespace

// ---- id maps and sources -----------------------------------------------------------------

void CIdMap::insert(int32_t id, int32_t newId) {
    // Negative ids cannot index the table and go to the hash. For other ids the table is
    // authoritative as far as it reaches, because find() does not look in the hash for an id below
    // the table's size.
    if (id >= 0) {
        const size_t want = static_cast<size_t>(id) + 1;
        if (want <= dense_.size()) {
            if (dense_[id] < 0) {
                ++count_;
            }
            dense_[id] = newId;
            return;
        }
        // Grow the table while it stays within a small multiple of what it holds.
        const size_t bound = 4 * (count_ + 1) + 65536;
        // With nothing held the bound is 4 * 1 + 65536 = 65540. Id 10 then makes a table of 11
        // entries, and id 11 doubles that to 22; id 100000 needs 100001 entries and goes to the
        // hash. The bound rises with the number of ids held, so a later insert may extend the
        // table over ids already hashed.
        if (want <= bound) {
            dense_.resize(std::min(bound, std::max(want, 2 * dense_.size())), -1);
            // Ids held in the hash that the table now covers move into it, so that each id
            // is found in one place only.
            for (auto it = sparse_.begin(); it != sparse_.end();) {
                if (it->first >= 0 && static_cast<size_t>(it->first) < dense_.size()) {
                    dense_[static_cast<size_t>(it->first)] = it->second;
                    it = sparse_.erase(it);
                } else {
                    ++it;
                }
            }
            // Moving ids out of the hash leaves count_ alone, since they were counted when first
            // stored. If this very id was among those moved, its entry is no longer -1 and it is
            // not counted twice.
            if (dense_[id] < 0) {
                ++count_;
            }
            dense_[id] = newId;
            return;
        }
    }
    if (sparse_.insert_or_assign(id, newId).second) {
        ++count_;
    }
}

CMergeSource::CMergeSource(const char* n) {
    // The zero fill together with the copy limit of one less than the array keeps the name
    // terminated; a longer name is cut, and a null one becomes the empty string.
    std::memset(name, 0, sizeof name);
    if (n) {
        std::strncpy(name, n, sizeof name - 1);
    }
}

void CMergeSource::addGroup(int32_t groupId) {
    if (groupIndex.find(groupId) == groupIndex.end()) {
        // The index has to be taken before the map is appended, so that it names the new last
        // element. Groups are referred to by index and not by pointer because growing idMaps may
        // move the maps already in it.
        groupIndex.emplace(groupId, idMaps.size());
        idMaps.emplace_back();
    }
}

int32_t CMergeSource::remapSlow(int32_t particleId, int32_t groupId, int32_t& counter) {
    // The inline path lands here for the first record of all, for a change of group, or for a
    // particle not yet known in the current group. Only the first two need the cached group
    // replaced.
    if (lastMap_ == kNoGroup || groupId != lastGroup_) {
        addGroup(groupId);  // a no-op for the groups the merge added before copying
        lastGroup_ = groupId;
        lastMap_ = groupIndex.find(groupId)->second;
    }
    CIdMap& map = idMaps[lastMap_];
    int32_t known = map.find(particleId);
    if (known >= 0) {
        return known;
    }
    // With the counter at 7, an unseen particle gets 7 and the counter becomes 8. The same
    // particle of the same group in a later frame finds 7 in the map and leaves the counter alone.
    int32_t id = takeId(counter);
    map.insert(particleId, id);
    return id;
}

CZrpMergeSource::CZrpMergeSource(const char* n) : CMergeSource(n) {
    // A source whose frame was never loaded must still be walkable and destructible: zeroed, it
    // has no first object, so loops over it end at once and it contributes no particles.
    std::memset(&frame, 0, sizeof frame);
    frame.recordType = 2;
}

// Counting and copying both go through this one rule, which keeps array sizes and copied records
// in step. An object that states a count but has no record array gives 0.
int32_t zrpContribution(const ZRPFrame& frame, const ZRPObject& o) {
    return frame.recordType == 2 && o.records2 && o.count > 0 ? o.count : 0;
}

void addFrameGroups(BpfSources& bpf, ZrpSources& zrp) {
    for (auto& s : bpf) {
        for (const auto& g : bpfGroupCounts(*s)) {
            s->addGroup(g.first);
        }
    }
    for (auto& s : zrp) {
        if (s->frame.recordType != 2) {
            continue;
        }
        for (const ZRPObject* o = s->frame.firstObject; o; o = o->next) {
            s->addGroup(o->id);
        }
    }
}

// ---- into a BPF frame --------------------------------------------------------------------

int32_t loadedRecords(const CBpfMergeSource& s) {
    // Images take precedence when there are any, the same choice copyBpfSourceToBpf makes. The two
    // must agree, since this number goes into the total given to the writer before the records
    // follow.
    return s.file.images.count > 0 ? s.file.images.count
                                   : static_cast<int32_t>(s.file.records.size());
}

bool copyBpfSourceToBpf(CBpfMergeSource& s, CBpfFrameWriter& frame, int32_t& counter) {
    // The source frame is dropped after the merge, so its records are written as they are,
    // each given its new id as it goes out, rather than copied first.
    struct Remap {
        CBpfMergeSource* source;
        int32_t* counter;
    } ctx{&s, &counter};
    const bool keep = counter == kKeepParticleIds;
    if (s.file.images.count > 0) {
        if (keep) {
            return frame.append(s.file.images);
        }
        // The writer hands over the group id first, while remapParticleId takes the particle id
        // first. Both are int32_t, so the compiler would not notice a mix-up.
        return frame.appendImages(s.file.images, [&s, &counter](int32_t groupId, int32_t id) {
            return s.remapParticleId(id, groupId, counter);
        });
    }
    auto hook = [](BPFParticleRecord& r, void* c) {
        Remap& m = *static_cast<Remap*>(c);
        r.particleId = m.source->remapParticleId(r.particleId, r.groupId, *m.counter);
    };
    // The hook is a plain function pointer, which is why the lambda captures nothing and reaches
    // the source and counter through ctx. The unary plus turns it into that pointer so that it can
    // share a conditional with nullptr.
    return frame.append(s.file.records, s.file.records.size(), keep ? nullptr : +hook, &ctx);
}

bool copyZrpSourceToBpf(CZrpMergeSource& s, CBpfFrameWriter& frame,
                        std::vector<BPFTrailPoint>& trail, int32_t& counter) {
    BPFParticleFields d;  // every record with a trail goes out through this one
    for (const ZRPObject* o = s.frame.firstObject; o; o = o->next) {
        const int32_t n = zrpContribution(s.frame, *o);
        if (!o->trails) {
            // No record of the object has points: all go out in runs.
            const ZRPRecord2* records = o->records2;
            const int32_t group = o->id;
            if (n > 0 &&
                !frame.appendEach(static_cast<size_t>(n), [&](size_t i, BPFParticleFields& f) {
                    const ZRPRecord2& r = records[i];
                    f.groupId = group;
                    f.particleId = remap(s, r.id, group, counter);
                    f.size = r.size;
                    f.x = r.x;
                    f.y = r.y;
                    f.z = r.z;
                    f.vx = r.vx;
                    f.vy = r.vy;
                    f.vz = r.vz;
                    f.r = r.r;
                    f.g = r.g;
                    f.b = r.b;
                    f.a = r.a;
                })) {
                return false;
            }
            continue;
        }
        d.groupId = o->id;
        for (int32_t i = 0; i < n; ++i) {
            const ZRPRecord2& r = o->records2[i];
            d.particleId = remap(s, r.id, o->id, counter);
            d.size = r.size;
            d.x = r.x;
            d.y = r.y;
            d.z = r.z;
            d.vx = r.vx;
            d.vy = r.vy;
            d.vz = r.vz;
            d.r = r.r;
            d.g = r.g;
            d.b = r.b;
            d.a = r.a;
            const ZRPRecord2* points = o->trails ? o->trails[i] : nullptr;
            // A record that states a trail length but has no points goes out with length 0, so the
            // stated length always matches the number of points passed along.
            const int32_t count = points && r.trailCount > 0 ? r.trailCount : 0;
            d.trailCount = count;
            // The caller's array is resized for each record; shrinking a vector keeps its storage,
            // so memory is allocated only when a trail is longer than those before it.
            trail.resize(static_cast<size_t>(count));
            for (int32_t k = 0; k < count; ++k) {
                const ZRPRecord2& e = points[k];
                trail[k] = {e.x, e.y, e.z, e.vx, e.vy, e.vz, e.size, e.r, e.g, e.b, e.a};
            }
            if (!frame.append(d, trail.data(), trail.size())) {
                return false;
            }
        }
    }
    return true;
}

bool mergeFrameToBpf(BpfSources& bpf, ZrpSources& zrp, BPFFile& output, int frameNumber,
                     int32_t& counter) {
    // Groups are added as the ids are remapped; the order of their indices shows nowhere.
    int64_t total = 0;
    for (auto& s : bpf) {
        total += loadedRecords(*s);
    }
    for (auto& s : zrp) {
        for (const ZRPObject* o = s->frame.firstObject; o; o = o->next) {
            total += zrpContribution(s->frame, *o);
        }
    }
    if (!fitsFrame(total)) {
        return false;
    }
    // The records go out source by source, straight into the output's buffer.
    CBpfFrameWriter frame(output, frameNumber, static_cast<int32_t>(total));
    std::vector<BPFTrailPoint> trail;
    bool ok = true;
    for (auto& s : bpf) {
        // Once a copy fails, the short circuit skips the remaining sources, here and in the loop
        // below.
        ok = ok && copyBpfSourceToBpf(*s, frame, counter);
    }
    for (auto& s : zrp) {
        ok = ok && copyZrpSourceToBpf(*s, frame, trail, counter);
    }
    output.particleCount = 0;
    // finish() stands first so that it runs even after a failed copy; with the operands swapped, a
    // failure would leave the frame block unfinished.
    return frame.finish() && ok;
}

// ---- into a frame file -------------------------------------------------------------------

bool copyBpfSourceToZrp(CBpfMergeSource& s, ZrpTargets& targets, int32_t& counter) {
    for (const BPFParticleRecord& r : s.file.records) {
        ZrpTarget* t = nullptr;
        ZRPRecord2* d = nextSlot(targets, r.groupId, t);
        if (!d) {
            return false;
        }
        // The length is limited to the points actually present: a stated length of 5 with 3 points
        // gives 3, and a negative one gives 0. The loop below therefore never reads past the
        // source trail.
        const int32_t points =
            r.trailCount > 0 ? std::min<int32_t>(r.trailCount, int32_t(r.trail.size())) : 0;
        d->id = remap(s, r.particleId, r.groupId, counter);
        d->trailCount = points;
        d->x = r.x;
        d->y = r.y;
        d->z = r.z;
        d->vx = r.vx;
        d->vy = r.vy;
        d->vz = r.vz;
        d->size = r.size;
        d->r = r.r;
        d->g = r.g;
        d->b = r.b;
        d->a = r.a;
        if (points > 0) {
            ZRPRecord2* e = newTrail(t->object, t->filled, points);
            if (!e) {
                d->trailCount = 0;
                return false;
            }
            for (int32_t k = 0; k < points; ++k) {
                const BPFTrailPoint& p = r.trail[k];
                // Position, size and colour carry over from the BPF trail point; the remaining
                // fields of the record are set to zero.
                e[k] = {0, 0, p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, p.size, p.r, p.g, p.b, p.a};
            }
        }
        ++t->filled;
    }
    return true;
}

bool copyZrpGroupToZrp(CZrpMergeSource& s, ZrpTargets& targets, int32_t& counter) {
    for (const ZRPObject* o = s.frame.firstObject; o; o = o->next) {
        const int32_t n = zrpContribution(s.frame, *o);
        for (int32_t i = 0; i < n; ++i) {
            ZrpTarget* t = nullptr;
            ZRPRecord2* d = nextSlot(targets, o->id, t);
            if (!d) {
                return false;
            }
            *d = o->records2[i];
            // The whole record was copied first, so d->id still holds the source id when it is
            // passed to remap, and only then is it replaced. The trail length is corrected in the
            // same way below.
            d->id = remap(s, d->id, o->id, counter);
            const ZRPRecord2* trail = o->trails ? o->trails[i] : nullptr;
            const int32_t points = trail && d->trailCount > 0 ? d->trailCount : 0;
            d->trailCount = points;
            if (points > 0) {
                ZRPRecord2* e = newTrail(t->object, t->filled, points);
                if (!e) {
                    d->trailCount = 0;
                    return false;
                }
                // The points are duplicated rather than shared, so the output frame and the source
                // frame can each be freed on their own. Ids inside the trail points stay as they
                // were.
                std::memcpy(e, trail, sizeof(ZRPRecord2) * size_t(points));
            }
            ++t->filled;
        }
    }
    return true;
}

bool mergeFrameByGroupId(BpfSources& bpf, ZrpSources& zrp, const char* basePath, int frameNumber,
                         int32_t& counter) {
    // Groups with the same id are pooled across all sources: 10 BPF records of group 3 and an
    // object 3 with 5 particles make one object of 15. Being ordered, the map also sets the
    // ascending order in which the objects are created.
    std::map<int32_t, int64_t> counts;
    for (auto& s : bpf) {
        for (const auto& g : bpfGroupCounts(*s)) {
            counts[g.first] += g.second;
        }
    }
    for (auto& s : zrp) {
        for (const auto& g : zrpGroupCounts(*s)) {
            counts[g.first] += g.second;
        }
    }
    addFrameGroups(bpf, zrp);

    ZRPFrame out;
    std::memset(&out, 0, sizeof out);
    if (!zrpFrameInit(&out, basePath, 2, frameNumber)) {
        return false;
    }
    ZrpTargets targets;
    bool ok = true;
    // All objects get their full size before any copying, because several sources may fill the
    // same one in turn, each continuing at the filled count the previous one left.
    for (const auto& g : counts) {
        ZRPObject* o = fitsFrame(g.second) ? addOutputObject(out, g.first, g.second) : nullptr;
        if (!o) {
            ok = false;
            break;
        }
        targets[g.first] = {o, 0};
    }
    for (auto& s : bpf) {
        ok = ok && copyBpfSourceToZrp(*s, targets, counter);
    }
    for (auto& s : zrp) {
        ok = ok && copyZrpGroupToZrp(*s, targets, counter);
    }
    if (!ok) {
        zrpFrameFree(&out);
        return false;
    }
    return writeAndFree(out);
}

bool mergeFrameBySource(BpfSources& bpf, ZrpSources& zrp, const char* basePath, int frameNumber) {
    ZRPFrame out;
    std::memset(&out, 0, sizeof out);
    if (!zrpFrameInit(&out, basePath, 2, frameNumber)) {
        return false;
    }
    // The copiers take the counter by reference, so the marker needs a variable of its own. It is
    // never advanced, as remap returns the old id before touching a map.
    int32_t keep = kKeepParticleIds;
    int32_t k = 0;
    bool ok = true;
    auto makeTargets = [&](const std::map<int32_t, int64_t>& counts, ZrpTargets& targets) {
        for (const auto& g : counts) {
            // The numbering runs on across sources: groups 2 and 9 of the first source become
            // objects 0 and 1, and group 2 of the next one becomes object 2. The source's own
            // group id survives only as the key in targets.
            ZRPObject* o = fitsFrame(g.second) ? addOutputObject(out, k++, g.second) : nullptr;
            if (!o) {
                return false;
            }
            targets[g.first] = {o, 0};
        }
        return true;
    };
    for (auto& s : bpf) {
        // A fresh table for each source keeps equal group ids of different sources in separate
        // objects. The targets must be made before the copy, which the order of the && operands
        // ensures.
        ZrpTargets targets;
        ok =
            ok && makeTargets(bpfGroupCounts(*s), targets) && copyBpfSourceToZrp(*s, targets, keep);
    }
    for (auto& s : zrp) {
        ZrpTargets targets;
        ok = ok && makeTargets(zrpGroupCounts(*s), targets) && copyZrpGroupToZrp(*s, targets, keep);
    }
    if (!ok) {
        zrpFrameFree(&out);
        return false;
    }
    return writeAndFree(out);
}
