// Stored frames the viewer tests show: frame-file sequences written through the framework's
// writer, BPF files laid out byte by byte, and the positions both should show.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"
#include "framework/zr_bpf.h"
#include "framework/zr_frame_file.h"

struct FixtureParticle {
    int id;
    float x, y, z;
    uint8_t r, g, b, a;
    float size;
};
struct FixtureGroup {
    int id;
    std::vector<FixtureParticle> particles;
};

// Particle k of group g at frame f: every frame, group and particle has its own place.
inline FixtureParticle fixtureParticle(int f, int g, int k) {
    return FixtureParticle{100 * g + k,      float(f) + 0.25f * float(k),
                           float(g) + 0.5f,  -float(k),
                           uint8_t(10 * f),  uint8_t(g),
                           uint8_t(200 - k), uint8_t(k % 2 ? 100 : 250),
                           1.0f + float(k)};
}

// Group 0 holds 4 particles at every frame, group 1 holds 6 - f (5 at frame 1, 3 at frame 3).
inline std::vector<FixtureGroup> fixtureFrame(int f) {
    std::vector<FixtureGroup> out;
    for (int g = 0; g < 2; ++g) {
        FixtureGroup gr{g, {}};
        const int n = g == 0 ? 4 : 6 - f;
        for (int k = 0; k < n; ++k) {
            gr.particles.push_back(fixtureParticle(f, g, k));
        }
        out.push_back(gr);
    }
    return out;
}

// A type-2 frame file "<base>.<frame>.zrp"; false when it cannot be written.
inline bool writeFixtureFrame(const std::string& base, int frame,
                              const std::vector<FixtureGroup>& groups) {
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    if (!zrpFrameInit(&f, base.c_str(), 2, frame)) {
        return false;
    }
    for (const FixtureGroup& g : groups) {
        ZRPObject* o = zrpFrameAddObject(&f, g.id, "Pro");
        if (o == nullptr) {
            zrpFrameFree(&f);
            return false;
        }
        o->count = static_cast<int32_t>(g.particles.size());
        if (o->count > 0) {
            o->records2 = static_cast<ZRPRecord2*>(std::calloc(o->count, sizeof(ZRPRecord2)));
        }
        for (size_t i = 0; i < g.particles.size(); ++i) {
            const FixtureParticle& p = g.particles[i];
            o->records2[i] =
                ZRPRecord2{p.id, 0, p.x, p.y, p.z, 0, 0, 0, p.size, p.r, p.g, p.b, p.a};
        }
    }
    const bool written = zrpFrameWrite(&f);
    zrpFrameFree(&f);
    return written;
}

inline bool writeFixtureSequence(const std::string& base, int first, int last) {
    for (int f = first; f <= last; ++f) {
        if (!writeFixtureFrame(base, f, fixtureFrame(f))) {
            return false;
        }
    }
    return true;
}

// A big-endian BPF file: header with one group record, then per frame its tag, count and
// 60-byte records (no trail points), then the trailer.
inline std::vector<uint8_t> fixtureBpf(int first, int last, int step) {
    TestBytes t(true);
    t.text("BPFB").i32(4).text("anim").i32(1).zeros(kBPFGroupRecordSize);
    t.i32(first).i32(last).i32(step);
    for (int f = first; f <= last; f += step) {
        std::vector<FixtureGroup> groups = fixtureFrame(f);
        int32_t count = 0;
        for (const FixtureGroup& g : groups) {
            count += static_cast<int32_t>(g.particles.size());
        }
        t.i32(f).i32(count);
        for (const FixtureGroup& g : groups) {
            for (const FixtureParticle& p : g.particles) {
                t.i32(g.id).i32(p.id).zeros(4).i32(0).f32(p.size).i32(0);
                t.f32(p.x).f32(p.y).f32(p.z).f32(0).f32(0).f32(0);
                t.u8(p.r).u8(p.g).u8(p.b).u8(p.a).i32(0).zeros(4);
            }
        }
        t.zeros(kBPFTrailerSize);
    }
    return t.b;
}
