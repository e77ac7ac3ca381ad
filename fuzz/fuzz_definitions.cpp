// Operator definition files as the host reads them when a library is installed. No library
// is loaded here, so each input starts from no definitions at all.
#include "fuzz/fuzz_util.h"
#include "zrhost/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = zrfuzz::file("input.def");
    zrfuzz::writeFile(path, data, size);
    zrhost::Session session;
    try {
        session.loadDefinitions(path);
    } catch (const zrhost::SessionError&) {
    }
    session.unloadLibraries();
    return 0;
}
