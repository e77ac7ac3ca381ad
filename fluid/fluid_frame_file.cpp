/*
 * Saves the fluid's particles as one numbered frame file and rebuilds the simulation from such a
 * file. Writing sorts the particles of both sets into three objects per particle type and tags
 * each record with its set. Reading reverses that mapping, so the object numbering and the set tag
 * have to stay the same in both directions. A restart from the dialog first settles the end frame,
 * then splits the typed path into a base name and a frame number, reads the file, and refills the
 * pilots and slaves. Failures go to stderr, and most of them to the operator's status line too.
 */
#include "fluid/fluid_frame_file.h"

#include "fluid/fluid_limits.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fluid/fluid_frame_step.h"
#include "fluid/fluid_limits.h"
#include "fluid/fluid_properties.h"
#include "fluid/fluid_slot_order.h"
#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_source.h"
#include "fluid/liquara_operator.h"
#include "fluid/wall_boxes.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_frame_file.h"
#include "framework/zr_host_glue.h"

namespace {

// The order has to match the group numbers groupOfState returns, since a group's position here
// fixes the object its particles go to.
constexpr const char* kGroupNames[3] = {"Standard", "Free Surface", "Alone"};

// The group of an output state within its type's three objects; -1 for states not written.
int groupOfState(int8_t state) {
    switch (state) {
        case FLUID_STATE_FLUID:
            return 0;
        case FLUID_STATE_SURFACE:
            return 1;
        case FLUID_STATE_ISOLATED:
            return 2;
        default:
            return -1;
    }
}

// The object index a particle goes to, or -1.
int objectIndexOf(const CFluidParticle& p, int typeCount) {
    if (p.type == nullptr) {
        return -1;
    }
    const int group = groupOfState(outputState(p));
    const int j = p.type->outputGroup();
    if (group < 0 || j < 0 || j >= typeCount) {
        return -1;
    }
    // Type 2 at the free surface gives 3 * 2 + 1 = 7, which is the object with id 8 because ids
    // start at 1. The restart gets the type back as (8 - 1) / 3 = 2.
    return 3 * j + group;
}

// The set index goes into state[3], which is what restartFromFile uses to choose between pilots
// and slaves. Age and lifetime are narrowed to 16 signed bits and read back as unsigned, so 40000
// is stored as -25536 and comes back as 40000.
void fillRecord(CFluidParticle& p, uint8_t set, ZRPRecord3& r) {
    outputColour(p);
    r.id = p.particleId;
    r.state[0] = r.state[1] = r.state[2] = 0;
    r.state[3] = set;
    r.x = p.position.x;
    r.y = p.position.y;
    r.z = p.position.z;
    r.vx = p.velocity.x;
    r.vy = p.velocity.y;
    r.vz = p.velocity.z;
    r.size = p.particleSize();
    r.r = p.colour.r;
    r.g = p.colour.g;
    r.b = p.colour.b;
    r.a = p.colour.a;
    r.age = static_cast<int16_t>(p.age);
    r.lifetime = static_cast<int16_t>(p.lifetime);
    r.seed = p.seed;
}

}  // namespace

// Works in two passes over the same join order: the first counts the records of each object, the
// second fills arrays of exactly that size. The flag ok carries a failure past the later stages to
// the common cleanup at the end.
bool writeFluidFrameFile(CLiquaraOperator& op, int frame) {
    FluidPhaseTimer timer(PHASE_WRITE);
    const int types = static_cast<int>(op.particleTypes.size());
    ZRPFrame zf;
    std::memset(&zf, 0, sizeof zf);
    bool ok = zrpFrameInit(&zf, op.outputPath, 3, frame);
    std::vector<ZRPObject*> objects;
    std::vector<int> counts(static_cast<size_t>(3 * types), 0);
    for (int j = 0; ok && j < types; ++j) {
        // The output group has to be set before objectIndexOf runs, as it reads it back. An entry
        // that is no fluid type still gets its three objects, which keeps the numbering of the
        // types after it.
        if (CFluidParticleType* t = op.fluidType(static_cast<size_t>(j))) {
            t->setOutputGroup(j);
        }
        for (const char* name : kGroupNames) {
            ZRPObject* o = zrpFrameAddObject(&zf, static_cast<int>(objects.size()) + 1, name);
            ok = o != nullptr;
            objects.push_back(o);
        }
    }
    fluidSolverState().currentFrame = frame;
    CFluidParticleSet* sets[2] = {&op.pilots, &op.slaves};
    // The particles in the order they joined their set, whatever slots the reordering by
    // cell gave them: a viewer's instance k shows the same particle from frame to frame.
    std::vector<int32_t> order[2];
    for (int s = 0; s < 2; ++s) {
        joinOrder(*sets[s], order[s]);
        for (int32_t slot : order[s]) {
            const int k = objectIndexOf(*sets[s]->at(slot), types);
            if (k >= 0) {
                ++counts[static_cast<size_t>(k)];
            }
        }
    }
    for (size_t k = 0; ok && k < objects.size(); ++k) {
        // An object without particles keeps a null array and a count of 0, which the restart
        // skips. If an allocation fails the count is 0 as well, so no object claims records it
        // lacks.
        if (counts[k] > 0) {
            objects[k]->records3 = static_cast<ZRPRecord3*>(
                std::calloc(static_cast<size_t>(counts[k]), sizeof(ZRPRecord3)));
            ok = objects[k]->records3 != nullptr;
            objects[k]->count = ok ? counts[k] : 0;
        }
    }
    // One write position per object. Pilots are filled in first, so within an object their records
    // precede those of the slaves.
    std::vector<int> next(objects.size(), 0);
    for (int s = 0; ok && s < 2; ++s) {
        for (int32_t slot : order[s]) {
            CFluidParticle& p = *sets[s]->at(slot);
            const int k = objectIndexOf(p, types);
            if (k >= 0) {
                fillRecord(p, static_cast<uint8_t>(s), objects[k]->records3[next[k]++]);
            }
        }
    }
    // Clears any earlier error, so that what the failure branch finds belongs to this write.
    zrClearFileError();
    ok = ok && zrpFrameWrite(&zf, ZRWriteKind::SequenceFrame);
    if (!ok) {
        // A frame of this run that was not written leaves no file of its number, so going
        // back or a restart cannot take an older run's frame for it.
        ZRPFrame named;
        std::memset(&named, 0, sizeof named);
        char name[kZRPBaseSize];
        if (zrpFrameInit(&named, op.outputPath, 3, frame) &&
            zrpFrameFileName(&named, name, sizeof name)) {
            std::remove(name);
            // A reason recorded by the write itself is kept; the general one is set only when
            // there is none, as when the write was skipped because building had failed.
            if (!zrHasFileError()) {
                zrSetFileErrorReason(false, name, "the frame could not be built");
            }
        }
        std::fputs("Errore in scrittura zrp\n", stderr);
        op.showStatus(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
    }
    zrpFrameFree(&zf);
    return ok;
}

// Cuts the name at its second dot from the end, or at its only dot, and reads the digits after the
// cut: "run/water.0012.zrp" becomes "run/water" with number 12, and "water.zrp" becomes "water"
// with number 0. Dots in directory names don't count. A name under four characters or without a
// usable dot leaves both arguments as they were.
void splitFrameNumber(char* name, int& number) {
    if (name == nullptr) {
        return;
    }
    const size_t len = std::strlen(name);
    if (len < 4) {
        return;
    }
    size_t cut = 0;
    int dots = 0;
    for (size_t i = len - 1; i >= 1; --i) {
        const char c = name[i];
        if (c == '/' || c == '\\') {
            break;
        }
        if (c == '.') {
            cut = i;
            if (++dots == 2) {
                break;
            }
        }
    }
    if (dots == 0) {
        return;
    }
    long long n = 0;
    for (const char* d = name + cut + 1; *d >= '0' && *d <= '9'; ++d) {
        n = n * 10 + (*d - '0');
        // Clamping after each digit keeps the next multiplication by ten within long long, however
        // many digits follow.
        if (n > INT_MAX) {
            n = INT_MAX;
        }
    }
    number = static_cast<int>(n);
    name[cut] = '\0';
}

// The count includes the start frame: start 10 with 5 frames ends at 14. A count of 0 or less
// gives the frame after the start, here 11. The sum is taken in 64 bits and capped at INT_MAX.
int restartEndFrame(int startFrame, int frameCount) {
    const long long end = frameCount > 0 ? static_cast<long long>(startFrame) + frameCount - 1
                                         : static_cast<long long>(startFrame) + 1;
    return end > INT_MAX ? INT_MAX : static_cast<int>(end);
}

// Everything that depends on the run's length is renewed here: the snapshot, the display, the run
// tables and the largest mass. The tables are rebuilt only after the limits check has accepted the
// new range.
void applyRestartEndFrame(CLiquaraOperator& op, int endFrame) {
    if (endFrame == op.endFrame) {
        return;
    }
    op.snapshot.endFrame = endFrame;
    op.endFrame = endFrame;
    op.display.open(op.outputPath, 1, op.startFrame, op.endFrame, 1);
    if (!checkLiquaraLimits(op)) {
        return;
    }
    buildRunTables(op);
    // The maximum covers all fluid types over the whole new range, because a type's mass can
    // differ from frame to frame.
    float largest = 0.0f;
    for (size_t j = 0; j < op.particleTypes.size(); ++j) {
        const CFluidParticleType* t = op.fluidType(j);
        for (int f = op.startFrame; t != nullptr && f <= op.endFrame; ++f) {
            const float m = t->typeMassAt(f);
            if (m > largest) {
                largest = m;
            }
        }
    }
    fluidSolverState().largestMass = largest;
}

bool restartFromFile(CLiquaraOperator& op, const char* path) {
    if (path == nullptr || std::strlen(path) >= sizeof op.restartPath) {
        std::fputs("Error reading zrp file during the Liquara restart \n", stderr);
        return false;
    }
    // The dialog passes op.restartPath itself, and strcpy on overlapping buffers is undefined.
    if (path != op.restartPath) {
        std::strcpy(op.restartPath, path);
    }
    // The full path is copied before splitFrameNumber shortens restartPath in place, so outputPath
    // keeps the number and extension.
    std::strcpy(op.snapshot.outputPath, op.restartPath);
    std::strcpy(op.outputPath, op.restartPath);
    int n = 0;
    splitFrameNumber(op.restartPath, n);

    ZRPFrame zf;
    std::memset(&zf, 0, sizeof zf);
    zrClearFileError();
    if (!zrpFrameRead(&zf, op.outputPath, n)) {
        std::fputs("Error reading zrp file during the Liquara restart \n", stderr);
        // The status line says which file and why, as for the fluid's writes.
        if (zrHasFileError()) {
            op.showStatus(zrFileErrorLine().c_str(), SAA_STATUS_ERROR);
        }
        zrpFrameFree(&zf);
        return false;
    }
    // Only the records3 layout, which the writer requests with the same 3, can be read below.
    if (zf.recordType != 3) {
        std::fputs("Wrong release in zrp file for a right Liquara restart \n", stderr);
        zrpFrameFree(&zf);
        return false;
    }
    // The sets are emptied only once the file has been read and its record type accepted, so a
    // failed restart keeps the current particles.
    op.pilots.reset(0);
    op.slaves.reset(0);
    if (op.wallBoxMode != WALL_BOX_COLLISIONS) {
        // Wall particles go in before the restored ones, since the explicit step treats pilot
        // slots from wallCount upward as fluid.
        addWallBoxParticles(op.pilots);
        resolveWallBoxOverlaps(op.pilots);
    }
    bool any = false;
    for (const ZRPObject* o = zf.firstObject; o != nullptr; o = o->next) {
        any = any || (o->count > 0 && o->records3 != nullptr);
    }
    if (any) {
        resetParticleIdCounter();
        const int types = static_cast<int>(op.particleTypes.size());
        for (const ZRPObject* o = zf.firstObject; o != nullptr; o = o->next) {
            // The id is checked before it is used: a stored id of INT_MIN has no id - 1.
            if (o->id < 1 || o->records3 == nullptr) {
                continue;
            }
            // Ids 4, 5 and 6 all give type 1: the three groups of a type merge again.
            const int j = (o->id - 1) / 3;
            if (j >= types || op.fluidType(static_cast<size_t>(j)) == nullptr) {
                continue;
            }
            CFluidParticleType* type = op.fluidType(static_cast<size_t>(j));
            for (int i = 0; i < o->count; ++i) {
                const ZRPRecord3& r = o->records3[i];
                CFluidParticleSet* set = r.state[3] == 0   ? &op.pilots
                                         : r.state[3] == 1 ? &op.slaves
                                                           : nullptr;
                if (set == nullptr) {
                    continue;
                }
                // Every particle returns as plain fluid, whichever group it was saved in; the
                // explicit step marks free-surface and isolated pilots afresh.
                set->addRestoredParticle(type, r.seed, static_cast<uint16_t>(r.lifetime),
                                         static_cast<uint16_t>(r.age), CVector3(r.x, r.y, r.z),
                                         CVector3(r.vx, r.vy, r.vz), FLUID_STATE_FLUID, r.id);
            }
        }
    }
    zrpFrameFree(&zf);
    // The number comes from the file name, and is 0 when the name has none.
    op.lastComputedFrame = n;
    return true;
}

namespace {

int restartFromFrameFileUnguarded(SAA_Dialog dialog, void* data) {
    auto* op = static_cast<CLiquaraOperator*>(data);
    if (op == nullptr) {
        return 95;
    }
    if (op->dialogMode == 1) {
        return 0;
    }
    // A frame count or file name the host will not give is no 0 or empty name: the range is
    // kept, no restart is made, and the status bar says which item.
    CDialogReader in(dialog);
    // The current range expressed as a count, used as the default: frames 10 to 14 give 5, which
    // restartEndFrame turns back into 14, so an unchanged count leaves the run as it is.
    const int count = static_cast<int>(
        std::min<long long>(INT_MAX, static_cast<long long>(op->endFrame) - op->startFrame + 1));
    // Applied before the file name is read, so a new frame count holds even when no restart
    // follows.
    applyRestartEndFrame(*op, restartEndFrame(op->startFrame, in.intValue(14, count)));
    std::string typed = op->restartPath;
    const CDialogReader::TextRead read = in.textValue(21, typed, sizeof op->restartPath);
    in.report(*op);
    if (read == CDialogReader::TextRead::Refused) {
        return 0;
    }
    // A typed name the path fields cannot hold names no frame file this fluid can read.
    if (read == CDialogReader::TextRead::TooLong) {
        std::fputs("Error reading zrp file during the Liquara restart \n", stderr);
        return 0;
    }
    std::snprintf(op->restartPath, sizeof op->restartPath, "%s", typed.c_str());
    // The result is not passed on: the callback returns 0 either way, and restartFromFile reports
    // its own failures.
    restartFromFile(*op, op->restartPath);
    return 0;
}

}  // namespace

int restartFromFrameFile(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuard([&] { return restartFromFrameFileUnguarded(dialog, data); });
}
