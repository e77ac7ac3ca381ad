// Sources for the converter tests, written with the framework's writers, and readers that
// turn outputs back into plain values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "converter/tolmix_convert.h"
#include "framework/tests/test_bytes.h"
#include "framework/zr_bpf_writer.h"

// One object of a sequence frame as plain values, taken by writeSeqFrame and returned by
// readSeqFrame. For writing, trails may be shorter than records; after reading it has one entry
// per record, empty where the record has no trail.
struct SeqObject {
    int32_t id = 0;
    std::string name = "Pro";
    std::vector<ZRPRecord2> records;
    std::vector<std::vector<ZRPRecord2>> trails;  // one per record, may be empty
};

// The trail argument sets trailCount but makes no points. The caller puts a list of that length
// into SeqObject::trails, because readSeqFrame copies trailCount points per trail. Most values
// follow from x: x = 1 gives y = 2, z = -1 and vy = 1.25.
inline ZRPRecord2 zrpRecord(int32_t id, float x, int trail = 0) {
    ZRPRecord2 r{};
    r.id = id;
    r.trailCount = trail;
    r.x = x;
    r.y = 2 * x;
    r.z = -x;
    r.vx = 0.5f;
    r.vy = 0.25f + x;
    r.vz = -1.0f;
    r.size = 0.1f * (id + 1);
    r.r = static_cast<uint8_t>(id);
    r.g = 0x0A;
    r.b = 0x0D;
    r.a = 255;
    return r;
}

// Ids and x both run from 0 to 9, so x still tells which record a result came from after a merge
// has renumbered the ids.
inline SeqObject tenParticles(int32_t id) {
    SeqObject o;
    o.id = id;
    for (int i = 0; i < 10; ++i)
        o.records.push_back(zrpRecord(i, float(i)));
    return o;
}

inline BPFParticleRecord bpfRecord(int32_t group, int32_t pid, float x, int trail = 0) {
    BPFParticleRecord r;
    r.groupId = group;
    r.particleId = pid;
    r.bytes8[0] = 0xAA;
    r.bytes8[1] = 0xBB;
    r.bytes8[2] = 0xCC;
    r.bytes8[3] = 0xDD;
    r.word12 = 0x01020304;
    r.word20 = -99;
    r.size = 0.5f;
    r.x = x;
    r.y = x + 1;
    r.z = x + 2;
    r.vx = 1;
    r.vy = 2;
    r.vz = 3;
    r.r = 10;
    r.g = 20;
    r.b = 30;
    r.a = 40;
    // Points differ by k: with x = 1, point 1 begins 2, 0, 0.5 and ends with 1. trailCount is set
    // from the same number below, so it matches the list.
    for (int k = 0; k < trail; ++k) {
        r.trail.push_back(
            {x + k, x - k, 0.5f * k, 7.0f, 8.0f, 9.0f, 0.25f, 1, 2, 3, static_cast<uint8_t>(k)});
    }
    r.trailCount = trail;
    return r;
}

// The callback runs once per written frame: 1 to 6 with step 2 gives frames 1, 3 and 5. The step
// must be positive for the loop to end. A failed ASSERT returns from this helper only, and the
// calling test goes on.
inline void writeBpfSource(const std::string& name, int first, int last, int step,
                           const std::function<std::vector<BPFParticleRecord>(int)>& frame) {
    BPFFile w;
    ASSERT_TRUE(openBpfForWrite(&w, name.c_str(), kBPFWriteLong, first, last, step));
    for (int f = first; f <= last; f += step) {
        w.records = frame(f);
        w.particleCount = static_cast<int32_t>(w.records.size());
        ASSERT_TRUE(writeBpfFrame(&w, f));
    }
    ASSERT_TRUE(bpfClose(&w));
}

inline void writeSeqFrame(const std::string& base, int f, const std::vector<SeqObject>& objs,
                          int type = 2) {
    ZRPFrame fr;
    std::memset(&fr, 0, sizeof fr);
    ASSERT_TRUE(zrpFrameInit(&fr, base.c_str(), type, f));
    for (const SeqObject& s : objs) {
        ZRPObject* o = zrpFrameAddObject(&fr, s.id, s.name.c_str());
        ASSERT_NE(o, nullptr);
        const size_t n = s.records.size();
        o->count = static_cast<int32_t>(n);
        if (n == 0) {
            continue;
        }
        // Type 1 objects get zeroed records of the right count; the record values and trails in
        // objs are not used.
        if (type == 1) {
            o->records1 = static_cast<ZRPRecord1*>(std::calloc(n, sizeof(ZRPRecord1)));
            continue;
        }
        o->records2 = static_cast<ZRPRecord2*>(std::malloc(n * sizeof(ZRPRecord2)));
        std::memcpy(o->records2, s.records.data(), n * sizeof(ZRPRecord2));
        if (!s.trails.empty()) {
            // calloc leaves null for records whose trail is empty or missing, so a buffer is
            // allocated just for those that have points.
            o->trails = static_cast<ZRPRecord2**>(std::calloc(n, sizeof(ZRPRecord2*)));
            for (size_t i = 0; i < n && i < s.trails.size(); ++i) {
                if (s.trails[i].empty())
                    continue;
                o->trails[i] =
                    static_cast<ZRPRecord2*>(std::malloc(s.trails[i].size() * sizeof(ZRPRecord2)));
                std::memcpy(o->trails[i], s.trails[i].data(),
                            s.trails[i].size() * sizeof(ZRPRecord2));
            }
        }
    }
    ASSERT_TRUE(zrpFrameWrite(&fr));
    zrpFrameFree(&fr);
}

// Every frame of a BPF file, by frame number, with trails.
inline std::map<int, std::vector<BPFParticleRecord>> readBpfFrames(const std::string& name,
                                                                   BPFFile* header = nullptr) {
    std::map<int, std::vector<BPFParticleRecord>> out;
    BPFFile r;
    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
    // open, the isOpen test in the loop stops any reading and the map comes back empty.
    EXPECT_TRUE(bpfOpen(&r, name.c_str(), 1, kBPFOpenLong)) << name;
    for (int f = r.firstFrame; r.reader.isOpen() && f <= r.lastFrame; f += r.frameStep) {
        EXPECT_TRUE(bpfReadFrame(&r, f)) << f;
        out[f] = r.records;
    }
    if (header) {
        header->firstFrame = r.firstFrame;
        header->lastFrame = r.lastFrame;
        header->frameStep = r.frameStep;
    }
    return out;
}

// Expects type 2 frames, since it reads records2 for every counted record. A failed load gives an
// empty list, just like a frame without objects; pass ok to tell the two apart. The values are
// copied out before zrpFrameFree, so the result outlives the frame.
inline std::vector<SeqObject> readSeqFrame(const std::string& base, int f, bool* ok = nullptr) {
    std::vector<SeqObject> out;
    ZRPFrame fr;
    std::memset(&fr, 0, sizeof fr);
    bool loaded = zrpFrameLoad(&fr, base.c_str(), f);
    if (ok) {
        *ok = loaded;
    }
    for (const ZRPObject* o = fr.firstObject; loaded && o; o = o->next) {
        SeqObject s;
        s.id = o->id;
        s.name = o->name;
        for (int32_t i = 0; i < o->count; ++i) {
            s.records.push_back(o->records2[i]);
            std::vector<ZRPRecord2> t;
            if (o->trails && o->trails[i]) {
                t.assign(o->trails[i], o->trails[i] + o->records2[i].trailCount);
            }
            s.trails.push_back(t);
        }
        out.push_back(s);
    }
    zrpFrameFree(&fr);
    return out;
}

inline SourceFileEntry entry(const std::string& path, uint8_t kind) {
    SourceFileEntry e;
    std::strncpy(e.path, path.c_str(), sizeof e.path - 1);
    e.kind = kind;
    return e;
}

// Messages and progress as the dialog would show them.
class CRecordingReport : public CTolmixReport {
public:
    struct Status {
        std::string text;
        int level;
    };
    // Each list keeps the order of its own calls, but the order between messages, titles and
    // percents is not recorded.
    std::vector<Status> statuses;
    std::vector<std::string> titles;
    std::vector<float> percents;
    int opened = 0;

    void status(const char* m, int level) override { statuses.push_back({m, level}); }
    void progressOpen() override { ++opened; }
    void progressTitle(const char* t) override { titles.push_back(t); }
    void progressPercent(float p) override { percents.push_back(p); }

    // The whole text and the level must both match; where the message came in the run does not
    // matter.
    bool said(const std::string& text, int level) const {
        for (const Status& s : statuses)
            if (s.text == text && s.level == level)
                return true;
        return false;
    }
    bool saidDone() const { return said(kMsgDone, 1); }
};
