/*
 * Turns the operator into a versioned binary block and back through one walk over the fields,
 * which a writer, a reader or a byte counter drives. Saving encodes the newest version and stores
 * it on the carrier. Loading compares the block with the size counted for its version, fills the
 * fields, derives the values that depend on them and only then repairs the paths. The order of the
 * visits is the storage format itself, so moving a field or its version condition makes stored
 * blocks unreadable.
 */
#include "explosion/zr_explosion_settings.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "explosion/zr_explosion_paths.h"
#include "explosion/zr_explosion_shading.h"
#include "framework/zr_path.h"
#include "framework/zr_sim_paths.h"
#include "framework/zr_user_data.h"

namespace {

constexpr const char* kReadFailure = "Can't allocate memory and read user data";

// Field visitors: one walk over the layout serves writing, reading and measuring, so that
// the three can never disagree on the order of the fields.

class BlockWriter {
public:
    static constexpr bool kReading = false;
    explicit BlockWriter(std::vector<uint8_t>& out) : w_(out, kZRNativeOrder) {}
    void f32(float& v) { w_.f32(v); }
    void i32(int32_t& v) { w_.i32(v); }
    void i16(int16_t& v) { w_.i16(v); }
    void text(char* s) {
        // The limit of one below the field size leaves room for at least one zero, so even a full
        // path is stored with its terminator.
        const size_t n = strnlen(s, kExplosionPathSize - 1);
        w_.bytes(s, n);
        w_.zeros(kExplosionPathSize - n);
    }

private:
    CByteWriter w_;
};

class BlockReader {
public:
    static constexpr bool kReading = true;
    BlockReader(const uint8_t* data, size_t size, bool foreign)
        : r_(data, size, zrBlockOrder(foreign)), foreign_(foreign) {}
    void f32(float& v) { readBlobBytes(r_, &v, 4, foreign_); }
    void i32(int32_t& v) { readBlobBytes(r_, &v, 4, foreign_); }
    void i16(int16_t& v) { readBlobBytes(r_, &v, 2, foreign_); }
    void text(char* s) {
        if (r_.bytes(s, kExplosionPathSize)) {
            // A stored field without a terminator would run on into the next member; the last byte
            // is given up to end it.
            s[kExplosionPathSize - 1] = '\0';
        }
    }
    bool ok() const { return r_.ok(); }

private:
    CByteReader r_;
    bool foreign_;
};

class BlockMeasure {
public:
    // False, so that the walk sets no defaults and leaves the scratch operator as it is.
    static constexpr bool kReading = false;
    void f32(float&) { n += 4; }
    void i32(int32_t&) { n += 4; }
    void i16(int16_t&) { n += 2; }
    void text(char*) { n += kExplosionPathSize; }
    size_t n = 0;
};

// A field a version may lack: visited when present, else given its default on reading.
template <class IO, typename T>
void optional(IO& io, bool present, T& field, T absent) {
    // T is deduced from the field and from the default together, so a default has to be written in
    // the field's exact type, as in int16_t{1}. A plain 1 for an int16_t field would not compile.
    if (present) {
        if constexpr (std::is_same_v<T, float>) {
            io.f32(field);
        } else if constexpr (std::is_same_v<T, int32_t>) {
            io.i32(field);
        } else {
            // The walk passes float, int32_t and int16_t only, so what is left here is 16 bits
            // wide. A new field type needs its own branch.
            io.i16(field);
        }
    } else if (IO::kReading) {
        field = absent;
    }
}

template <class IO>
void walkKindGroup(IO& io, ExplosionKindParameters& p, int16_t& active, int32_t v) {
    // A test for one version, not a lower bound: versions up to 5 hold the noise fields as well. A
    // kind group therefore shrinks from 186 bytes in version 5 to 174 in version 6, although
    // version 6 adds CTRL_BUOYANCY.
    const bool noise = v != 6;
    const bool v9 = v > 8;
    const bool v8 = v > 7;
    io.f32(p.CONO_STR);
    io.f32(p.ELICO_STR);
    io.f32(p.OMEGA_STR_INI);
    io.f32(p.OMEGA_STR_END);
    io.f32(p.CR_PAR_R);
    io.f32(p.CR_PAR_N);
    io.f32(p.CR_PAR_B);
    io.f32(p.DIFF_PAR);
    io.f32(p.OMEGA_PAR_INI);
    io.f32(p.OMEGA_PAR_END);
    io.f32(p.RAGG_PAR_INI);
    io.f32(p.RAGG_PAR_END);
    io.f32(p.RAGG_PAR_J_INI);
    io.f32(p.RAGG_PAR_J_END);
    io.f32(p.CE_PAR);
    io.f32(p.SMOOTH);
    io.f32(p.STR_GENERATION_ANGLE);
    io.f32(p.GRAVITY_COEFF);
    io.f32(p.WIND_COEFF);
    io.f32(p.SCIA_COEFF);
    // Version 6 lacks the noise fields; the kind defaults (noise amount 0) keep its look.
    optional(io, noise, p.NOISE3D_POWER, 1.0f);
    optional(io, noise, p.NOISE3D_SCALE, 3.0f);
    io.f32(p.ASI_FRAME);
    io.f32(p.VORT);
    optional(io, noise, p.LMIN, 0.0f);
    io.f32(p.OMEGA_PAR_INI_J);
    io.f32(p.OMEGA_PAR_END_J);
    io.f32(p.CONO_STR_J);
    io.f32(p.ELICO_STR_J);
    io.f32(p.OMEGA_STR_INI_J);
    io.f32(p.OMEGA_STR_END_J);
    io.f32(p.OMEGA_STR_RIGID_J);
    io.f32(p.SPEED_J);
    io.f32(p.S_LIFE_J);
    io.f32(p.P_LIFE_J);
    optional(io, v9, p.S_RATE_J, 0.0f);
    optional(io, v9, p.P_RATE_J, 0.0f);
    optional(io, v9, p.RADIUS_J, 0.0f);
    optional(io, v9, p.BUOYANCY_J, 0.0f);

    optional(io, noise, p.NOISE3D_ITER, int32_t{3});
    io.i32(p.BUOYANCY_FLAG);
    io.i32(p.LOCAL_PART_ORIG);
    io.i32(p.TERNA_PART_TYPE);
    io.i32(p.TERNA_STR_TYPE);
    io.i32(p.EMISS_TYPE);
    io.i32(p.CTRL_PAR_RATE);
    io.i32(p.CTRL_STR_LIFE);
    io.i32(p.CTRL_PAR_LIFE);
    io.i32(p.CTRL_RGBA);
    // The default is the CTRL_RGBA read just above, so a block before version 8 uses one setting
    // for both. Visited any earlier, it would copy whatever the operator held before the load.
    optional(io, v8, p.CTRL_ALPHA, p.CTRL_RGBA);
    optional(io, v8, p.FADING_PAR_AGE, int32_t{95});
    optional(io, v8, p.FADING_STR_AGE, int32_t{95});
    io.i32(p.CTRL_SPEED);
    optional(io, v > 5, p.CTRL_BUOYANCY, int32_t{0});
    optional(io, v9, p.CTRL_RADIUS, int32_t{0});
    // The switch lives in the operator's PHASE_ACTIVE array but is stored at the end of its kind's
    // group, which is why it comes in as a separate argument.
    io.i16(active);
}

template <class IO>
void walkBlock(IO& io, CExplosionOperator& op, int32_t v) {
    const bool old = v <= 4;
    const bool v8 = v > 7;
    int32_t dropped = 0;
    for (int k = 0; k < kExplosionKinds; ++k) {
        walkKindGroup(io, op.kind[k], op.PHASE_ACTIVE[k], v);
    }
    io.i32(op.ICON_TYPE);
    io.i32(op.startFrame);
    // Versions up to 4 hold three more values, this one and the two scales further down, 12 bytes
    // in all. They have no default: reading a newer block leaves them as they were in the
    // operator.
    if (old) {
        io.i32(op.OLDSTARTFRAME);
    }
    io.i32(op.endFrame);
    // Up to version 7 a value stood here that nothing reads; those blocks had no display size.
    optional(io, !v8, dropped, 0);
    // From version 8 on the display size stands behind the floats further down, so only older
    // blocks take this default.
    if (IO::kReading && !v8) {
        op.displaySize = 0.05f;
    }
    io.i32(op.BOMBSTEPPART);
    optional(io, v > 6, op.particleStep, int32_t{1});
    io.i32(op.instanceNumber);
    io.i32(op.SEED);
    optional(io, v8, op.simulationSwitch, int32_t{0});
    optional(io, v8, op.restartLimit, int32_t{0});
    optional(io, v8, op.substepCount, int32_t{1});
    optional(io, v8, op.shaderLink, int32_t{SHADER_LINK_OWN});
    optional(io, v8, op.FREEZE_ZRP, int32_t{0});
    io.f32(op.alphaThreshold);
    io.f32(op.TSCALE);
    io.f32(op.LSCALE);
    if (old) {
        io.f32(op.OLDTSCALE);
        io.f32(op.OLDLSCALE);
    }
    optional(io, v > 3, op.LIGHT_EMISSION, 0.0f);
    optional(io, v8, op.LIGHT_EMISSION_MIN, 0.0f);
    optional(io, v8, op.LIGHT_EMISSION_MAX, 1000.0f);
    optional(io, v8, op.COLLISION_ANTICIPY, 0.1f);
    if (v8) {
        io.f32(op.displaySize);
    }
    io.i16(op.showFrames);
    io.i16(op.shadedDisplay);
    io.i16(op.GRAV_ACTIV);
    io.i16(op.WIND_ACTIV);
    io.i16(op.streamCollisions);
    io.i16(op.particleCollisions);
    optional(io, v8, op.LIGHT_CONSTRAIN, int16_t{1});
    optional(io, v8, op.FAN_ACTIV, int16_t{0});
    optional(io, v > 8, op.displayFlag8, int16_t{0});
    optional(io, v > 9, op.keepDisplayWhileRendering, int16_t{0});
    io.text(op.frameBase);
    io.text(op.shaderLibraryFolder);
    if (v >= 2) {
        io.text(op.parameterFileName);
    } else if (IO::kReading) {
        op.parameterFileName[0] = '\0';
    }
    // A block before version 8 names no shader and gets the default one. A version 1 block ends
    // even earlier, after the shader library folder.
    if (v8) {
        io.text(op.shaderFileName);
    } else if (IO::kReading) {
        zrFormatPath(op.shaderFileName, sizeof op.shaderFileName, "%s", kExplosionDefaultShader);
    }
}

int32_t layoutVersion(int32_t v) {
    // A block from a later version is read as version 10 and its remaining bytes are ignored,
    // which works only as long as later versions add their fields at the end. Zero and negative
    // versions pass through unchanged; the comparisons in the walk treat them like version 1.
    return v > kExplosionSettingsVersion ? kExplosionSettingsVersion : v;
}

}  // namespace

size_t explosionSettingsSize(int32_t version) {
    // Versions 1 and below share one layout; the sizes are measured once by the same walk.
    static const std::array<size_t, kExplosionSettingsVersion + 1> sizes = [] {
        std::array<size_t, kExplosionSettingsVersion + 1> out{};
        CExplosionOperator scratch;  // only measured, never read or written
        for (int32_t v = 1; v <= kExplosionSettingsVersion; ++v) {
            BlockMeasure m;
            walkBlock(m, scratch, v);
            // The 4 bytes are the version number, which is stored ahead of the fields and is not
            // part of the walk.
            out[v] = 4 + m.n;
        }
        out[0] = out[1];
        return out;
    }();
    const int32_t v = layoutVersion(version);
    // Entry 0 stands for every version below 1, so a negative number read from a block can't index
    // outside the table.
    return sizes[v < 1 ? 0 : v];
}

std::vector<uint8_t> encodeExplosionSettings(const CExplosionOperator& op) {
    std::vector<uint8_t> out;
    // Exact for version 10: 4 bytes of version, 3 kind groups of 222, 100 bytes of shared values
    // and 4 paths of 1024 make 4866.
    out.reserve(kExplosionSettingsSize);
    BlockWriter w(out);
    int32_t version = kExplosionSettingsVersion;
    w.i32(version);
    // The writer only reads the fields; the walk is shared with the reader.
    walkBlock(w, const_cast<CExplosionOperator&>(op), kExplosionSettingsVersion);
    return out;
}

bool decodeExplosionSettings(const uint8_t* data, size_t size, bool foreign, CExplosionOperator& op,
                             int32_t* version) {
    // The first 4 bytes hold the version, without which no layout can be chosen.
    if (data == nullptr || size < 4) {
        return false;
    }
    BlockReader r(data, size, foreign);
    int32_t v = 0;
    r.i32(v);
    if (version) {
        *version = v;
    }
    const int32_t layout = layoutVersion(v);
    // Refused before any field is taken, so that a short block leaves the operator as it was.
    if (size < explosionSettingsSize(layout)) {
        return false;
    }
    walkBlock(r, op, layout);
    if (!r.ok()) {
        return false;
    }
    // Up to version 2 the coefficient was stored the other way round: 0.25 in such a block becomes
    // 0.75 here.
    if (v <= 2) {
        for (ExplosionKindParameters& p : op.kind) {
            p.SCIA_COEFF = 1.0f - p.SCIA_COEFF;
        }
    }
    // Taken in 64 bits, since two valid 32-bit frames can lie further apart than 32 bits hold:
    // from -1 to 2147483647 is 2147483648, which is then held at INT32_MAX.
    const int64_t duration = static_cast<int64_t>(op.endFrame) - op.startFrame;
    op.duration = duration > INT32_MAX   ? INT32_MAX
                  : duration < INT32_MIN ? INT32_MIN
                                         : static_cast<int32_t>(duration);
    op.dialogKindActive = op.PHASE_ACTIVE;
    op.shaderRefresh = v > 8 ? 1 : 0;
    return true;
}

void rebuildExplosionPaths(CExplosionOperator& op) {
    char stored[kExplosionPathSize];
    std::memcpy(stored, op.frameBase, sizeof stored);
    // Keeps the full old path for the note at the end, because stored is cut down to the bare file
    // name on the way.
    const std::string typed = stored;
    char folder[kExplosionPathSize];
    std::memcpy(folder, stored, sizeof folder);
    trimToDirectory(folder, ZRTrimForm::KeepRoot);
    // The answer -1 means that the folder is there, so this branch runs for a folder that is gone.
    if (checkDirectory(folder) != -1) {
        stripDirectory(stored);
        char output[kExplosionPathSize];
        explosionOutputFolder(output);
        // Instance 3 gives Erupta_3.zrp, used when the old path leaves no file name or one that
        // does not fit.
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "Erupta_%d.zrp", op.instanceNumber);
        // A name too long for the new folder is replaced, never cut.
        if (stored[0] == '\0' ||
            !explosionJoinPath(op.frameBase, sizeof op.frameBase, output, stored)) {
            // If even the short name does not fit behind the output folder, the frames go to the
            // current directory.
            if (!explosionJoinPath(op.frameBase, sizeof op.frameBase, output, fallback)) {
                explosionJoinPath(op.frameBase, sizeof op.frameBase, ".", fallback);
            }
        }
        sayExplosionFolderNote(movedPathNote(typed.c_str(), op.frameBase));
    }
    if (checkDirectory(op.shaderLibraryFolder) != -1) {
        findExplosionShaderFolder(op);
    }
}

int saveExplosionSettings(CExplosionOperator& op) {
    std::vector<uint8_t> block;
    // Building the block is the step that allocates here, so a shortage of memory ends in a
    // message and a 1 instead of an exception for the caller.
    try {
        block = encodeExplosionSettings(op);
    } catch (const std::bad_alloc&) {
        explosionStatus(kZRAllocationMessage, SAA_STATUS_INFO, op.verbose);
        return 1;
    }
    // A refused store loses the settings; the save must not report success then.
    return storeUserData(op.scene, op.userDataCarrier, kExplosionSettingsKey, block) == SAA_SUCCESS
               ? 0
               : 1;
}

int loadExplosionSettings(CExplosionOperator& op) {
    bool foreign = false;
    std::vector<uint8_t> block;
    // The order of the tests matters: the block is looked at only after it was fetched, and
    // foreign, set by the fetch, tells the decoder whether to swap bytes.
    if (!getUserDataBlob(op.scene, op.userDataCarrier, foreign, block, kExplosionSettingsKey) ||
        block.empty() || !decodeExplosionSettings(block.data(), block.size(), foreign, op)) {
        explosionStatus(kReadFailure, SAA_STATUS_ERROR, op.verbose);
        return 1;
    }
    // Runs only after a successful decode, since it checks and rewrites the paths that the block
    // has just brought in.
    rebuildExplosionPaths(op);
    return 0;
}
