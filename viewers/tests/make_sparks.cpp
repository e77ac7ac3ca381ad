// Writes a small stored particle animation to show with the viewer: two groups of sparks
// thrown up from the origin and falling back, one frame file "<base>.<frame>.zrp" per frame.
//
//   zr_make_sparks <base> <first frame> <last frame>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/zr_frame_file.h"

namespace {

constexpr int kSparksPerGroup = 24;
constexpr float kFrameTime = 1.0f / 24.0f;
constexpr float kGravity = -9.8f;

// Spark k of group g, t seconds after it was thrown: every spark has its own direction.
ZRPRecord2 spark(int g, int k, float t) {
    const float angle = 6.2831853f * float(k) / float(kSparksPerGroup) + 0.5f * float(g);
    const float speed = 2.0f + 0.5f * float(g);
    const float vx = speed * std::cos(angle), vz = speed * std::sin(angle), vy = 6.0f;
    ZRPRecord2 r;
    std::memset(&r, 0, sizeof r);
    r.id = k;
    r.x = vx * t;
    r.y = vy * t + 0.5f * kGravity * t * t;
    r.z = vz * t;
    r.vx = vx;
    r.vy = vy + kGravity * t;
    r.vz = vz;
    r.size = 0.05f + 0.01f * float(k % 4);
    r.r = 255;
    r.g = static_cast<uint8_t>(g == 0 ? 200 : 120);
    r.b = 40;
    // Sparks fade as they fall.
    const float fade = std::fmax(0.0f, 1.0f - t / 1.2f);
    r.a = static_cast<uint8_t>(255.0f * fade);
    return r;
}

bool writeFrame(const char* base, int frame, int first) {
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    if (!zrpFrameInit(&f, base, 2, frame)) {
        return false;
    }
    const float t = float(frame - first) * kFrameTime;
    bool ok = true;
    for (int g = 0; g < 2 && ok; ++g) {
        ZRPObject* o = zrpFrameAddObject(&f, g, "Pro");
        ok = o != nullptr;
        if (!ok) {
            break;
        }
        // The second group starts a little later, with half of its sparks.
        const int n = g == 0 ? kSparksPerGroup : (frame - first >= 3 ? kSparksPerGroup / 2 : 0);
        o->count = n;
        if (n > 0) {
            o->records2 = static_cast<ZRPRecord2*>(std::calloc(size_t(n), sizeof(ZRPRecord2)));
            ok = o->records2 != nullptr;
            for (int k = 0; ok && k < n; ++k) {
                o->records2[k] = spark(g, 2 * k + g, g == 0 ? t : t - 3.0f * kFrameTime);
            }
        }
    }
    ok = ok && zrpFrameWrite(&f);
    zrpFrameFree(&f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <base> <first frame> <last frame>\n", argv[0]);
        return 2;
    }
    const int first = std::atoi(argv[2]);
    const int last = std::atoi(argv[3]);
    for (int frame = first; frame <= last; ++frame) {
        if (!writeFrame(argv[1], frame, first)) {
            std::fprintf(stderr, "cannot write frame %d of %s\n", frame, argv[1]);
            return 1;
        }
    }
    return 0;
}
