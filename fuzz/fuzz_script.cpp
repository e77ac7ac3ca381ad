// Session scripts from outside, in a scratch folder of their own: no environment changes, no
// libraries but the project's (loaded before), files only inside the folder, short play
// ranges.
#include <sstream>

#include "fuzz/fuzz_session.h"
#include "zrhost/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = zrfuzz::file("input.zrs");
    zrfuzz::writeFile(path, data, size);
    {
        zrhost::Session session;
        zrfuzz::loadPlugins(session);
    }
    zrhost::ScriptOptions options;
    options.sandbox = true;
    options.keepGoing = true;
    std::ostringstream out, err;
    zrhost::ScriptVariables variables{
        {"BUILD", ZR_FUZZ_BUILD}, {"SRC", zrfuzz::scratch()}, {"TMP", zrfuzz::scratch()}};
    zrhost::runScript(path, variables, out, err, options);
    zrhost::Session after;
    zrfuzz::closeScene(after);
    return 0;
}
