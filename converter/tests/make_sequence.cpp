// Writes a small frame-file sequence for the example sessions: frames first..last of one
// object of record type 2 whose particles drift along x, so that a merge of two of them can
// be checked by eye as well as by size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/zr_frame_file.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <base> <first> <last> <object id> <particles>\n", argv[0]);
        return 2;
    }
    const char* base = argv[1];
    const int first = std::atoi(argv[2]);
    const int last = std::atoi(argv[3]);
    const int id = std::atoi(argv[4]);
    const int n = std::atoi(argv[5]);
    if (n < 0 || n > 1000000 || last < first) {
        std::fprintf(stderr, "%s: bad frame range or particle count\n", argv[0]);
        return 2;
    }
    for (int f = first; f <= last; ++f) {
        ZRPFrame frame;
        std::memset(&frame, 0, sizeof frame);
        if (!zrpFrameInit(&frame, base, 2, f)) {
            std::fprintf(stderr, "%s: base name too long\n", argv[0]);
            return 1;
        }
        ZRPObject* o = zrpFrameAddObject(&frame, id, "Pro");
        if (!o) {
            return 1;
        }
        if (n > 0) {
            o->records2 = static_cast<ZRPRecord2*>(std::calloc(size_t(n), sizeof(ZRPRecord2)));
            if (!o->records2) {
                zrpFrameFree(&frame);
                return 1;
            }
            o->count = n;
        }
        for (int i = 0; i < n; ++i) {
            ZRPRecord2& r = o->records2[i];
            r.id = i;
            r.x = 0.1f * f + i;
            r.y = static_cast<float>(id);
            r.vx = 0.1f;
            r.size = 0.2f;
            r.r = static_cast<unsigned char>(40 * id);
            r.g = 200;
            r.b = static_cast<unsigned char>(10 * i);
            r.a = 255;
        }
        const bool ok = zrpFrameWrite(&frame);
        zrpFrameFree(&frame);
        if (!ok) {
            std::fprintf(stderr, "%s: cannot write frame %d\n", argv[0], f);
            return 1;
        }
    }
    return 0;
}
