// The host's shader-library resource files (DatabaseSys.rsrc and the like) as the plug-ins
// scan them for the library that holds their display shader. The first byte picks the kind.
#include "framework/zr_path.h"
#include "framework/zr_shader_library.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string path = zrfuzz::file("DatabaseSys.rsrc");
    zrfuzz::writeFile(path, data + 1, size - 1);
    char out[kZRMaxPath];
    scanShaderDatabase(path.c_str(), out, "DatabaseSys.rsrc", "ZR_Liquara_shd.mat", data[0] % 32);
    return 0;
}
