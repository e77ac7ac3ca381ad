// Scene files as a user loads them with every plug-in library present: load, save, load the
// saved file again and play one frame. A file the host refuses is a SessionError.
#include "fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = zrfuzz::file("input.scn");
    static const std::string out = zrfuzz::file("saved.scn");
    zrfuzz::writeFile(in, data, size);
    zrhost::Session session;
    zrfuzz::loadPlugins(session);
    try {
        session.load(in);
        session.save(out);
        session.load(out);
        session.play(session.startFrame());
    } catch (const zrhost::SessionError&) {
    }
    zrfuzz::closeScene(session);
    return 0;
}
