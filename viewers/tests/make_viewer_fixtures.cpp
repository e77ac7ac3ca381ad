// Writes the stored frames the viewer's session scripts show: the frame-file sequence
// <dir>/Sparks.1..3.zrp and the BPF file <dir>/shot.bpf holding frames 2 to 4.
#include <cstdio>
#include <string>

#include "viewers/tests/viewer_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (!writeFixtureSequence(dir + "/Sparks", 1, 3)) {
        std::fprintf(stderr, "cannot write %s/Sparks.*.zrp\n", dir.c_str());
        return 1;
    }
    const std::vector<uint8_t> bpf = fixtureBpf(2, 4, 1);
    std::FILE* f = std::fopen((dir + "/shot.bpf").c_str(), "wb");
    const bool ok = f && std::fwrite(bpf.data(), 1, bpf.size(), f) == bpf.size();
    if (f) {
        std::fclose(f);
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write %s/shot.bpf\n", dir.c_str());
        return 1;
    }
    return 0;
}
