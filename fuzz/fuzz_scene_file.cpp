// Scene files as a user loads them with every plug-in library present: load, make what takes
// the scene's next numbers (a model, a key, an operator), save, load the saved file again and
// play one frame. A file the host refuses, or a number it has run out of, is a SessionError.
#include "fuzz/fuzz_session.h"

namespace {

// Each step alone, so that one refusal leaves the others to run.
template <class Step>
void attempt(Step step) {
    try {
        step();
    } catch (const zrhost::SessionError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = zrfuzz::file("input.scn");
    static const std::string out = zrfuzz::file("saved.scn");
    zrfuzz::writeFile(in, data, size);
    zrhost::Session session;
    zrfuzz::loadPlugins(session);
    try {
        session.load(in);
        // A new element id; a key on the first model called "made" (the file's own, when it
        // has one, with its stored key serial); an operator context.
        attempt([&] { session.createNull("made"); });
        attempt([&] { session.setKey(session.find("made"), "tx", session.startFrame(), 1.0f); });
        attempt([&] { session.cancel(session.apply("ZR_Tolmix")); });
        session.save(out);
        session.load(out);
        session.play(session.startFrame());
    } catch (const zrhost::SessionError&) {
    }
    zrfuzz::closeScene(session);
    return 0;
}
