// A parameter file (.zrd) from outside loaded through the explosion's "Files" dialog in a host
// session, as an artist does it: the dialog, LOAD, OK, then a few frames played, so that what
// the file gives reaches the icon shapes, the tables and the frame loop.
#include <string>

#include "fuzz/fuzz_session.h"
#include "zrhost/session_curves.h"
#include "zrhost/session_elements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = zrfuzz::file("Loaded");
    zrfuzz::writeFile(base + ".zrd", data, size);
    zrhost::Session session;
    zrfuzz::loadPlugins(session);
    try {
        session.setFrameRate(25.0f);
        session.setFrame(1);
        const SAA_Elem icon = zrhost::createEmissionIcon(session, "burst");
        const int ctx = session.apply("ZR_Erupta", &icon);
        session.queuePopup("Files", {"set 24 1", "set 23 0", "set 13 \"" + base + ".zri\"",
                                     "press 15", "press 1"});
        session.press(ctx, 97);
        // A short run whatever range the file gave; the least stream rate keeps a far icon
        // point to a few streams a frame.
        session.set(ctx, 12, "1");
        session.set(ctx, 13, "2");
        session.ok(ctx);
        for (const char* curve : {"SPARKS_S_RATE", "SMOKE_S_RATE", "FLAME_S_RATE"}) {
            zrhost::setOperatorKey(session, ctx, curve, 1, 0.0001f);
        }
        session.play(3);
    } catch (const zrhost::SessionError&) {
    }
    zrfuzz::closeScene(session);
    return 0;
}
