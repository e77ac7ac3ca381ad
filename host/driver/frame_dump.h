// "dump frame <file>": what a frame file or a BPF file holds, for people reading a run.
#pragma once

#include <ostream>
#include <string>

namespace zrhost {

// A frame file "<base>.<frame>.zrp": its record type and objects (name, id, count); a BPF
// file (".bpf"): its frame range and record size, and its last frame's groups. Then the
// bounding box and speed range of the particles shown, and a closing "particles <n>" line.
// Throws std::runtime_error when the file cannot be read.
void dumpParticleFile(const std::string& path, std::ostream& out);

}  // namespace zrhost
