// BPF particle files: the header with every record kind (detected, 52-byte, 60-byte), frames
// read as records and as images, in order, going back, and skipped. The first byte of the
// input picks the kind, the trails and the order of the reads; the rest is the file.
#include <algorithm>
#include <cstdint>

#include "framework/zr_bpf.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string name = zrfuzz::file("Particles.bpf");
    const uint8_t pick = data[0];
    zrfuzz::writeFile(name, data + 1, size - 1);
    BPFFile f;
    const int keepTrails = pick & 1;
    bpfInit(&f, keepTrails);
    if (bpfOpen(&f, name.c_str(), keepTrails, (pick >> 1) % 3)) {
        // The header's numbers are any int: the frames asked for are computed without
        // overflow and kept in range.
        const int64_t first = f.firstFrame;
        const int64_t step = f.frameStep > 0 ? f.frameStep : 1;
        auto frame = [](int64_t v) {
            return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        // Forward, back to the start, one skipped, one as images; then before the start.
        const int frames[] = {frame(first), frame(first + step), frame(first),
                              frame(first + 2 * step), frame(first - step)};
        for (int i = 0; i < 5; ++i) {
            if ((pick >> 3) & (1 << (i % 4)))
                bpfReadFrameImages(&f, frames[i]);
            else
                bpfReadFrame(&f, frames[i]);
            if (i == 2)
                bpfSkipFrame(&f);
            bpfFreeFrame(&f);
        }
        bpfSeekFrame(&f, f.lastFrame);
        bpfReadFrame(&f, f.lastFrame);
    }
    bpfClose(&f);
    return 0;
}
