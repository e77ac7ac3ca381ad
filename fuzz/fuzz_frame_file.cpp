// Frame files (.zrp) as the viewers, the frame saver, the converter and the fluid's restart
// read them: read, loaded as type 2, NaN patterns cleared, records counted and extracted, and
// a fluid of three particle types restarted from the file.
#include <cstring>
#include <memory>

#include "fluid/fluid_frame_file.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_type.h"
#include "fluid/liquara_operator.h"
#include "framework/zr_frame_file.h"
#include "fuzz/fuzz_util.h"

namespace {

// The restart takes every object's id apart into a type index: the ids come from the file.
void restartFluid(const std::string& file) {
    resetFluidSolverState();
    CLiquaraOperator op;
    for (int j = 0; j < 3; ++j) {
        auto type = std::make_unique<CFluidParticleType>();
        type->rows.assign(1, FluidTypeFrameRow());
        op.particleTypes.push_back(std::move(type));
    }
    restartFromFile(op, file.c_str());
    op.pilots.reset(0);
    op.slaves.reset(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = zrfuzz::file("Frames");
    zrfuzz::writeFile(base + ".1.zrp", data, size);
    for (int load = 0; load < 2; ++load) {
        ZRPFrame f;
        std::memset(&f, 0, sizeof f);
        const bool ok =
            load ? zrpFrameLoad(&f, base.c_str(), 1) : zrpFrameRead(&f, base.c_str(), 1);
        if (ok) {
            zrpClearNaN(&f);
            for (ZRPObject* o = f.firstObject; o; o = o->next) {
                zrpCountVisible(&f, o, 1, 0);
                zrpCountVisible(&f, o, 3, 128);
            }
        }
        zrpFrameFree(&f);
    }
    restartFluid(base + ".1.zrp");
    return 0;
}
