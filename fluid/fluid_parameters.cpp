/*
 * Moves the fluid operator's settings between the operator, a versioned byte block stored with its
 * icon, and the dialog. Encoding and decoding go through the same field sequence, so one cannot
 * change without the other. Applying the dialog reads its items into the operator, corrects or
 * refuses some values, and compares the result with the snapshot of the previous apply to decide
 * whether the display is reopened and the simulation reset. The snapshot is renewed after those
 * comparisons. Callbacks shared by the whole file carry out the reset and the shader update.
 */
#include "fluid/fluid_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "fluid/fluid_limits.h"
#include "fluid/fluid_solver_state.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_user_data.h"

namespace {

// Items of the fluid operator's dialog.
enum LiquaraItem : int {
    ITEM_CACHE = 11,
    ITEM_START = 13,
    ITEM_FRAME_COUNT = 14,
    ITEM_DISPLAY_STEP = 16,
    ITEM_ALPHA = 18,
    ITEM_OUTPUT_PATH = 21,
    ITEM_COLLISION_SUBSTEPS = 22,
    ITEM_COLLISION_ITERATIONS = 23,
    ITEM_OBSTACLE_MARGIN = 26,
    ITEM_RESERVED_RATIO = 28,
    ITEM_TRIANGLES = 30,
    ITEM_FLIP_SIZE = 31,
    ITEM_DISPLAY_SIZE = 34,
    ITEM_RENDER_VISIBLE = 35,
    ITEM_SLAVE_RATIO = 40,
    ITEM_SPACING = 42,
    ITEM_INVERSE_COURANT = 43,
    ITEM_RESTART = 50,
    ITEM_FREE_SURFACE = 52,
    ITEM_SPEED_THRESHOLD = 54,
};

// The pressure solve's iteration limit and tolerance.
constexpr int kPressureIterations = 1000;
constexpr double kPressureTolerance = 1e-6;

// Viewer flags: colours, sizes and reset of the child transforms, plus the flipped size.
constexpr int kDisplayFlags = 0x07;
constexpr int kDisplayFlipFlag = 0x08;

// One set of callbacks for the whole process, not one per operator. Each is tested before it is
// called, so an entry may be null.
LiquaraDialogActions gActions;

}  // namespace

// The order and widths of the fields are the stored format. A new field belongs at the end with a
// higher version, since the decoder recognises older blocks by their version and the fields they
// lack there.
std::vector<uint8_t> encodeLiquaraData(const CLiquaraOperator& op, ZRByteOrder order) {
    // Counts the terminator. The cap keeps the length within kZRMaxPath, the most the decoder
    // accepts, even if the buffer holds no terminator.
    const size_t pathLength = strnlen(op.outputPath, kZRMaxPath - 1) + 1;
    std::vector<uint8_t> out;
    // 58 is the size of the fixed fields: version and path length take 5 bytes, the fields from
    // startFrame to renderVisible 36, and the later ones 17. The path "abc" has length 4 and gives
    // a block of 62 bytes.
    out.reserve(pathLength + 58);
    CByteWriter w(out, order);
    w.u8(kLiquaraDataVersion);
    w.i32(static_cast<int32_t>(pathLength));
    w.bytes(op.outputPath, pathLength - 1);
    w.u8(0);
    w.i32(op.startFrame);
    w.i32(op.endFrame);
    w.i32(op.collisionSubsteps);
    w.i32(op.collisionIterations);
    w.f32(op.obstacleMargin);
    w.f32(op.reservedRatio);
    w.i32(op.displayStep);
    w.u8(op.alphaThreshold);
    w.u8(op.displayTriangles);
    w.u8(op.displayFlipSize);
    w.f32(op.displaySize);
    w.u8(op.renderVisible);
    w.f32(op.particleSpacing);
    w.f32(op.slaveRatio);
    w.f32(op.courantNumber);
    w.i32(op.wallBoxMode);
    w.u8(op.displayCache);
    return out;
}

// Either takes over the block or leaves op as it was: values go into locals first, and op is
// written after the last check that can fail.
bool decodeLiquaraData(const std::vector<uint8_t>& block, bool foreign, CLiquaraOperator& op) {
    CByteReader r(block.data(), block.size(), zrBlockOrder(foreign));
    uint8_t version = 0;
    int32_t pathLength = 0;
    // The test for less than 1 comes before the casts, since a negative length would turn into a
    // huge size_t. The two upper bounds keep the copy within the local buffer and within the
    // block.
    if (!r.u8(version) || !r.i32(pathLength) || pathLength < 1 ||
        static_cast<size_t>(pathLength) > kZRMaxPath ||
        static_cast<size_t>(pathLength) > r.remaining()) {
        return false;
    }
    char path[kZRMaxPath];
    r.bytes(path, static_cast<size_t>(pathLength));
    // The last byte has to be the terminator, or the path would run on past its end when used as a
    // string.
    if (path[pathLength - 1] != '\0') {
        return false;
    }

    // The first version's fields are read whole before anything is taken over.
    int32_t start = 0, end = 0, substeps = 0, iterations = 0, step = 0;
    float margin = 0, reserved = 0, size = 0;
    uint8_t alpha = 0, triangles = 0, flip = 0, visible = 0;
    if (!(r.i32(start) && r.i32(end) && r.i32(substeps) && r.i32(iterations) && r.f32(margin) &&
          r.f32(reserved) && r.i32(step) && r.u8(alpha) && r.u8(triangles) && r.u8(flip) &&
          r.f32(size) && r.u8(visible))) {
        return false;
    }

    // Later fields: what an older version or a shorter block lacks keeps its default.
    float spacing = kDefaultSpacing, slaveRatio = kDefaultSlaveRatio, courant = kDefaultCourant;
    int32_t wallBoxMode = kDefaultWallBoxMode;
    uint8_t cache = kDefaultDisplayCache;
    // There is no upper check on the version, so a block with a higher one is read up to the
    // fields known here and its tail is ignored. The three floats count as a group: a block ending
    // after two of them keeps all three defaults.
    if (version >= 2) {
        float a, b, c;
        if (r.f32(a) && r.f32(b) && r.f32(c)) {
            spacing = a;
            slaveRatio = b;
            courant = c;
        }
    }
    if (version >= 3) {
        int32_t m;
        if (r.i32(m)) {
            wallBoxMode = m;
        }
    }
    if (version >= 4) {
        uint8_t c;
        if (r.u8(c)) {
            cache = c;
        }
    }

    // Copies just the stored length, and later bytes of the buffer keep what they held. Paths
    // therefore have to be compared as strings, as outputPathChanged does, not as whole buffers.
    std::memcpy(op.outputPath, path, static_cast<size_t>(pathLength));
    op.startFrame = start;
    op.endFrame = end;
    op.collisionSubsteps = substeps;
    op.collisionIterations = iterations;
    op.obstacleMargin = margin;
    op.reservedRatio = reserved;
    op.displayStep = step;
    op.alphaThreshold = alpha;
    op.displayTriangles = triangles;
    op.displayFlipSize = flip;
    op.displaySize = size;
    op.renderVisible = visible;
    op.particleSpacing = spacing;
    op.slaveRatio = slaveRatio;
    op.courantNumber = courant;
    op.wallBoxMode = wallBoxMode;
    op.displayCache = cache;
    return true;
}

bool writeLiquaraData(CLiquaraOperator& op) {
    std::vector<uint8_t> block;
    try {
        // The block is written in this machine's byte order; readLiquaraData passes on the foreign
        // flag, from which the decoder picks the order to read with.
        block = encodeLiquaraData(op, kZRNativeOrder);
    } catch (const std::bad_alloc&) {
        op.showStatus("Allocation Problem in User Data", 1);
        return false;
    }
    // A refused store loses the settings, so the save must not report success.
    return storeUserData(op.scene, op.icon, ZR_LQ_DATA, block) == SAA_SUCCESS;
}

// A missing, empty or malformed block ends in the same message and false, and op keeps the
// settings it had.
bool readLiquaraData(CLiquaraOperator& op) {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(op.scene, op.icon, foreign, block, ZR_LQ_DATA) || block.empty() ||
        !decodeLiquaraData(block, foreign, op)) {
        op.showStatus("Can't allocate memory and read user data", 3);
        return false;
    }
    return true;
}

// The end frame is inclusive: start 10 with 5 frames ends at 14, and a count of 0 or less gives
// start + 1, here 11. The sum is made in 64 bits and never falls below start, so it needs a cap at
// the top alone.
int32_t endFrameFromCount(int32_t start, int32_t count) {
    const int64_t end = count > 0 ? int64_t(start) + count - 1 : int64_t(start) + 1;
    return static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
}

int32_t atLeastOne(int32_t value) {
    return std::max<int32_t>(value, 1);
}

uint8_t alphaFromItem(int32_t value) {
    return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255));
}

// A percentage becomes a fraction from 0.01 to 1: 25 gives 0.25 and 0 gives 0.01. NaN is tested
// apart because std::clamp would let it through.
float reservedRatioFromItem(float percent) {
    const float v = percent / 100.0f;
    return std::isnan(v) ? 1.0f : std::clamp(v, 0.01f, 1.0f);
}

// Unlike the reserved ratio this one may be 0, which is also the result for NaN.
float freeSurfaceRatioFromItem(float percent) {
    const float v = percent / 100.0f;
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// The dialog holds the inverse: 4 gives 0.25, while 1 or less, or NaN, gives 1, so the result does
// not exceed 1.
float courantFromInverse(float inverse) {
    // An infinite inverse would stop the time step at 0.
    return std::isfinite(inverse) && inverse > 1.0f ? 1.0f / inverse : 1.0f;
}

bool acceptableSpacing(float spacing) {
    return std::isfinite(spacing) && spacing > 0.0f;
}

// Copies the settings that the change tests below compare. One added to those tests has to be
// added here too, or it would go on counting as changed after each apply.
void takeSettingsSnapshot(CLiquaraOperator& op) {
    LiquaraSettingsSnapshot& s = op.snapshot;
    s.startFrame = op.startFrame;
    s.endFrame = op.endFrame;
    std::memcpy(s.outputPath, op.outputPath, kZRMaxPath);
    s.alphaThreshold = op.alphaThreshold;
    s.displayStep = op.displayStep;
    s.displayTriangles = op.displayTriangles;
    s.displayFlipSize = op.displayFlipSize;
    s.displayCache = op.displayCache;
    s.displaySize = op.displaySize;
    s.collisionSubsteps = op.collisionSubsteps;
    s.collisionIterations = op.collisionIterations;
    s.obstacleMargin = op.obstacleMargin;
    s.reservedRatio = op.reservedRatio;
    s.courantNumber = op.courantNumber;
    s.slaveRatio = op.slaveRatio;
    s.particleSpacing = op.particleSpacing;
    s.wallBoxMode = op.wallBoxMode;
    s.freeSurfaceRatio = op.freeSurfaceRatio;
    s.speedThreshold = op.speedThreshold;
}

bool outputPathChanged(const CLiquaraOperator& op) {
    return std::strncmp(op.outputPath, op.snapshot.outputPath, kZRMaxPath) != 0;
}

// Tells two degrees of change apart. The alpha threshold and the step set full, and applyDialog
// then rebuilds whatever the display's configure answers; for the other settings full stays false
// and that answer counts.
bool displaySettingsChanged(const CLiquaraOperator& op, bool& full) {
    const LiquaraSettingsSnapshot& s = op.snapshot;
    full = false;
    if (op.alphaThreshold != s.alphaThreshold || op.displayStep != s.displayStep) {
        full = true;
        return true;
    }
    return op.displayTriangles != s.displayTriangles || op.displayFlipSize != s.displayFlipSize ||
           op.displaySize != s.displaySize || op.displayCache != s.displayCache;
}

bool simulationSettingsChanged(const CLiquaraOperator& op) {
    const LiquaraSettingsSnapshot& s = op.snapshot;
    return op.startFrame != s.startFrame || op.endFrame != s.endFrame || outputPathChanged(op) ||
           op.collisionSubsteps != s.collisionSubsteps ||
           op.collisionIterations != s.collisionIterations ||
           op.obstacleMargin != s.obstacleMargin || op.reservedRatio != s.reservedRatio ||
           op.courantNumber != s.courantNumber || op.slaveRatio != s.slaveRatio ||
           op.particleSpacing != s.particleSpacing || op.wallBoxMode != s.wallBoxMode ||
           op.freeSurfaceRatio != s.freeSurfaceRatio || op.speedThreshold != s.speedThreshold;
}

// Follows the flag in op, not the dialog item, so op has to be updated first, as onDisplayModeItem
// does.
void enableDisplayItems(SAA_Dialog dialog, const CLiquaraOperator& op) {
    const bool on = op.displayTriangles != 0;
    CStateItem(dialog, ITEM_FLIP_SIZE, ITEM_DISPLAY_SIZE, ITEM_RENDER_VISIBLE)
        .setEnabledAll(on, on, on);
}

void setLiquaraDialogActions(const LiquaraDialogActions& actions) {
    gActions = actions;
}

namespace {

// Item 21 into outputPath; a path that does not fit keeps the previous one.
int readOutputPathItem(SAA_Dialog dialog, CLiquaraOperator& op) {
    int length = 0;
    SAA_Status status = SAA_dialogitemGetStringLength(dialog, ITEM_OUTPUT_PATH, &length);
    if (status != SAA_SUCCESS) {
        return status;
    }
    // A length equal to kZRMaxPath is already too long, as the terminator needs a byte. It is
    // reported but returns success, so that applyDialog goes on with the other settings; a refusal
    // by the host ends the apply.
    if (length < 0 || static_cast<size_t>(length) >= kZRMaxPath) {
        op.showStatus(kPathTooLongMessage, 2);
        return SAA_SUCCESS;
    }
    // Read into a local buffer, so that a failing read leaves the previous path whole.
    char path[kZRMaxPath] = {};
    status = SAA_dialogitemGetStringValue(dialog, ITEM_OUTPUT_PATH, length + 1, path);
    if (status != SAA_SUCCESS) {
        return status;
    }
    path[kZRMaxPath - 1] = '\0';
    std::memcpy(op.outputPath, path, kZRMaxPath);
    return SAA_SUCCESS;
}

int applyDialog(SAA_Dialog dialog, CLiquaraOperator& op) {
    // A read the host refuses keeps the setting as it was, and says so.
    CDialogReader in(dialog);
    // Taken before startFrame is overwritten, so that a refused count keeps the length of the run:
    // frames 1 to 100 with a new start of 11 end at 110. Two 32-bit frames can lie further apart
    // than 32 bits hold, hence the wide type and the clamp.
    const int64_t oldCount = int64_t(op.endFrame) - op.startFrame + 1;
    op.startFrame = in.intValue(ITEM_START, op.startFrame);
    op.endFrame = endFrameFromCount(
        op.startFrame, in.intValue(ITEM_FRAME_COUNT, static_cast<int32_t>(std::clamp<int64_t>(
                                                         oldCount, INT32_MIN, INT32_MAX))));
    // The pulldown of item 47 is not consulted: the dialog always chooses collision tests.
    op.wallBoxMode = WALL_BOX_COLLISIONS;
    op.collisionSubsteps = atLeastOne(in.intValue(ITEM_COLLISION_SUBSTEPS, op.collisionSubsteps));
    op.collisionIterations = in.intValue(ITEM_COLLISION_ITERATIONS, op.collisionIterations);
    op.obstacleMargin = in.floatValue(ITEM_OBSTACLE_MARGIN, op.obstacleMargin);
    // The fallback is the stored fraction turned back into a percentage, because the converter
    // divides what it gets by 100.
    op.reservedRatio =
        reservedRatioFromItem(in.floatValue(ITEM_RESERVED_RATIO, op.reservedRatio * 100.0f));
    op.displaySize = in.floatValue(ITEM_DISPLAY_SIZE, op.displaySize);
    op.slaveRatio = in.floatValue(ITEM_SLAVE_RATIO, op.slaveRatio);
    // A spacing of 0 or less gives a kernel of radius 0 and infinite emitter counts.
    const float spacing = in.floatValue(ITEM_SPACING, op.particleSpacing);
    if (acceptableSpacing(spacing)) {
        op.particleSpacing = spacing;
    } else {
        op.showStatus(kBadSpacingMessage, 2);
    }
    op.courantNumber =
        courantFromInverse(in.floatValue(ITEM_INVERSE_COURANT, 1.0f / op.courantNumber));
    op.freeSurfaceRatio =
        freeSurfaceRatioFromItem(in.floatValue(ITEM_FREE_SURFACE, op.freeSurfaceRatio * 100.0f));
    op.speedThreshold = in.floatValue(ITEM_SPEED_THRESHOLD, op.speedThreshold);
    op.displayTriangles = in.flagValue(ITEM_TRIANGLES, op.displayTriangles);
    op.displayFlipSize = in.flagValue(ITEM_FLIP_SIZE, op.displayFlipSize);
    op.displayCache = in.flagValue(ITEM_CACHE, op.displayCache);
    op.renderVisible = in.flagValue(ITEM_RENDER_VISIBLE, op.renderVisible);
    CStateItem restart(dialog, ITEM_RESTART);
    // The item is cleared in the dialog as soon as it is read, so that the next apply does not
    // restart again.
    if (in.flagValue(ITEM_RESTART, 0) != 0) {
        op.restartRequested = 1;
        restart.setValue(0);
    }

    // On failure the settings read so far stay in op but not in the snapshot, so the next apply
    // still compares them with the older values.
    const int status = readOutputPathItem(dialog, op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (outputPathChanged(op)) {
        if (op.normaliseOutputPath(false)) {
            SAA_dialogitemSetStringValue(dialog, ITEM_OUTPUT_PATH, 0, op.outputPath);
        }
        // The render shader reads the files of the new path at once.
        if (gActions.updateShaderFilename) {
            gActions.updateShaderFilename(op);
        }
    }

    op.displayStep = atLeastOne(in.intValue(ITEM_DISPLAY_STEP, op.displayStep));
    op.alphaThreshold = alphaFromItem(in.intValue(ITEM_ALPHA, op.alphaThreshold));
    // Comes after the last item is read, so that it covers the reads above.
    in.report(op);

    bool full = false, simulationChanged = false, displayChanged = false;
    // A restart hands the constants to the solver and skips the comparisons, so both change flags
    // are still false after this branch.
    if (op.restartRequested) {
        op.restartRequested = 0;
        setSimulationConstants(op.particleSpacing, kPressureIterations, kPressureTolerance,
                               op.courantNumber, op.slaveRatio, op.freeSurfaceRatio,
                               op.speedThreshold);
    } else {
        simulationChanged = simulationSettingsChanged(op);
        displayChanged = displaySettingsChanged(op, full);
    }
    // Asked before checkLiquaraLimits, so that a return inside the limits can be told from having
    // been inside already. The check stands first in the condition below and so runs on each apply
    // that gets here.
    const bool withinBefore = op.withinLimits();
    // Settings brought back inside the limits start the run again.
    if (checkLiquaraLimits(op) && !withinBefore) {
        simulationChanged = true;
    }

    // Mode 1 has the display configured and opened even with nothing changed, but holds back the
    // reset below. It is set to 0 at the end, so the next apply goes by the changes alone.
    const bool fresh = op.dialogMode == 1;
    if (displayChanged || simulationChanged || fresh) {
        op.lastShownFrame = kNoFrame;
        // The result is 7, or 15 with the flipped size.
        const int flags = kDisplayFlags | (op.displayFlipSize ? kDisplayFlipFlag : 0);
        // The configure call stands first because || stops at the first true operand: behind full
        // or fresh it would be skipped, and the new display settings would not be passed on.
        const bool rebuild =
            op.display.configure(op.scene, op.displayCache, op.displayStep, op.alphaThreshold,
                                 op.displayTriangles, flags, op.displaySize) ||
            full || fresh;
        if (rebuild || simulationChanged) {
            op.display.open(op.outputPath, 1, op.startFrame, op.endFrame, 1);
        }
    }
    if (simulationChanged && !fresh && gActions.resetSimulation) {
        gActions.resetSimulation(op);
    }

    takeSettingsSnapshot(op);
    op.dialogMode = 0;
    op.setBusy(false);
    return SAA_SUCCESS;
}

}  // namespace

int applyLiquaraDialog(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<CLiquaraOperator>(
        data, [dialog](CLiquaraOperator& op) -> int { return applyDialog(dialog, op); });
}

// Restores nothing: the dialog's values reach op when it is applied, apart from displayTriangles,
// which onDisplayModeItem takes at once.
int cancelLiquaraDialog(SAA_Dialog /*dialog*/, int /*item*/, void* data) {
    if (auto* op = static_cast<CLiquaraOperator*>(data)) {
        op->setBusy(false);
    }
    return SAA_SUCCESS;
}

// Takes the triangles flag without waiting for the apply, so that the dependent items can follow
// it. The snapshot is not touched, so a later apply still finds the change.
int onDisplayModeItem(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuard([&]() -> int {
        if (auto* op = static_cast<CLiquaraOperator*>(data)) {
            CDialogReader in(dialog);
            op->displayTriangles = in.flagValue(ITEM_TRIANGLES, op->displayTriangles);
            in.report(*op);
            enableDisplayItems(dialog, *op);
        }
        return SAA_SUCCESS;
    });
}
