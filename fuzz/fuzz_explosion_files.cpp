// The explosion's files: the parameter file (.zrd) read into an operator, and the curve file
// (.zrb) read into the curves of an operator in a host session. The first byte picks the file.
#include <cstdio>
#include <string>
#include <vector>

#include "explosion/zr_explosion_curve_file.h"
#include "explosion/zr_explosion_param_file.h"
#include "framework/zr_context.h"
#include "fuzz/fuzz_util.h"
#include "zrhost/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string base = zrfuzz::file("Explosion");
    CExplosionOperator op;
    std::snprintf(op.parameterFileName, sizeof op.parameterFileName, "%s.zrd", base.c_str());
    if (data[0] & 1) {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        std::vector<int16_t> tags;
        readParameterText(op, text, tags);
        return 0;
    }
    zrfuzz::writeFile(base + ".zrb", data + 1, size - 1);
    zrhost::Session session;
    session.loadLibrary("ZR_Probe", ZR_FUZZ_PROBE);
    session.loadDefinitions(ZR_FUZZ_EXPLOSION_CURVES);
    session.setFrameRate(25.0f);
    const int ctx = session.apply("EruptaCurves");
    op.scene = session.scene();
    op.iconElement = session.icon(ctx);
    op.frameRate = 25.0f;
    op.startFrame = 10;
    op.OLDSTARTFRAME = 10;
    op.gravityControl = zrNoElement();
    op.windControl = zrNoElement();
    op.materialShader = zrNoElement();
    readCurveFile(op);
    session.close();
    return 0;
}
