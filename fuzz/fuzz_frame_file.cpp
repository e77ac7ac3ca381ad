// Frame files (.zrp) as the viewers, the frame saver, the converter and the fluid's restart
// read them: read, loaded as type 2, NaN patterns cleared, records counted and extracted.
#include <cstring>

#include "framework/zr_frame_file.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = zrfuzz::file("Frames");
    zrfuzz::writeFile(base + ".1.zrp", data, size);
    for (int load = 0; load < 2; ++load) {
        ZRPFrame f;
        std::memset(&f, 0, sizeof f);
        const bool ok =
            load ? zrpFrameLoad(&f, base.c_str(), 1) : zrpFrameRead(&f, base.c_str(), 1);
        if (ok) {
            zrpClearNaN(&f);
            for (ZRPObject* o = f.firstObject; o; o = o->next) {
                zrpCountVisible(&f, o, 1, 0);
                zrpCountVisible(&f, o, 3, 128);
            }
        }
        zrpFrameFree(&f);
    }
    return 0;
}
