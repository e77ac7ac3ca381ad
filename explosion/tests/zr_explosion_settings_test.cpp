/*
 * Checks how the operator's settings become a binary block, come back from it in either byte order
 * and from older versions, and are kept as user data on a scene element. The blocks to read are
 * built by hand and not by the encoder, so a mistake shared by encoder and decoder can't cancel
 * itself out. One builder puts version 10 fields at absolute offsets, the other appends fields
 * under per-version rules, and the version test uses the same rules to work out which defaults to
 * expect. The later tests store such blocks on a carrier element, with environment variables set
 * to steer how stored paths are resolved, and finally swap an old block into a saved scene.
 */
#include "explosion/zr_explosion_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explosion/zr_explosion_params.h"
#include "framework/zr_path.h"
#include "framework/zr_user_data.h"
#include "zrhost/session.h"
#include "zrhost/session_elements.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using P = ExplosionKindParameters;

// Blocks written out by hand, field by field or at the offsets of the layout, in either order.
class Blob {
public:
    // With a size the block starts as zeros and is filled by the poke methods, which write inside
    // it and don't grow it. Without one it starts empty and the append methods extend it.
    explicit Blob(bool big, size_t size = 0) : bytes(size, 0), big_(big) {}
    void u32(uint32_t v) { put(bytes.size(), v, 4, true); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t u;
        // Copying the bytes keeps the exact bit pattern, which put() then orders like an integer.
        std::memcpy(&u, &v, 4);
        u32(u);
    }
    void i16(int16_t v) { put(bytes.size(), static_cast<uint16_t>(v), 2, true); }
    void text(const std::string& s) {
        const size_t at = bytes.size();
        // A path takes its whole fixed field, with zeros after the characters. The text must fit
        // into kExplosionPathSize.
        bytes.resize(at + kExplosionPathSize, 0);
        std::memcpy(bytes.data() + at, s.data(), s.size());
    }
    void pokeI32(size_t at, int32_t v) { put(at, static_cast<uint32_t>(v), 4, false); }
    void pokeF32(size_t at, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        put(at, u, 4, false);
    }
    void pokeI16(size_t at, int16_t v) { put(at, static_cast<uint16_t>(v), 2, false); }
    void pokeText(size_t at, const std::string& s) {
        // Only the characters are written. The terminator is whatever zero already stands behind
        // them, so a field that held a longer text has to be cleared first.
        std::memcpy(bytes.data() + at, s.data(), s.size());
    }

    Bytes bytes;

private:
    // Both kinds of writing end here; appending grows the block by n bytes first, so that position
    // at becomes valid.
    void put(size_t at, uint32_t v, int n, bool append) {
        if (append) {
            bytes.resize(at + n);
        }
        for (int i = 0; i < n; ++i) {
            // Big order puts the highest byte first: for n = 4 the shifts run 24, 16, 8, 0, and 10
            // is stored as 00 00 00 0a. Little order runs 0, 8, 16, 24.
            const int shift = 8 * (big_ ? n - 1 - i : i);
            bytes[at + i] = static_cast<uint8_t>(v >> shift);
        }
    }
    bool big_;
};

// The decoder is told whether to swap and not which order a block has, so tests pass the result of
// comparing the block's order with this.
const bool kNativeBig = kZRNativeOrder == ZRByteOrder::Big;

// ---- Version 10 at the offsets of the layout ----

constexpr size_t kSparks = 4, kSmoke = 226, kFlame = 448;

// A kind takes 222 bytes: 39 floats, 16 integers and a short. Three kinds after the 4-byte version
// end at 4 + 3 * 222 = 670, where the common fields begin. Fields that aren't poked stay 0.
Bytes version10(bool big) {
    Blob b(big, kExplosionSettingsSize);
    b.pokeI32(0, 10);
    b.pokeF32(kSparks + 0, 0.5f);      // CONO_STR
    b.pokeF32(kSparks + 12, 1.25f);    // OMEGA_STR_END
    b.pokeF32(kSparks + 76, 0.25f);    // SCIA_COEFF
    b.pokeF32(kSparks + 88, 30.0f);    // ASI_FRAME
    b.pokeF32(kSparks + 96, 0.75f);    // LMIN
    b.pokeF32(kSparks + 128, 1.5f);    // SPEED_J
    b.pokeF32(kSparks + 152, 0.125f);  // BUOYANCY_J
    b.pokeI32(kSparks + 156, 3);       // NOISE3D_ITER
    b.pokeI32(kSparks + 176, 1);       // EMISS_TYPE
    b.pokeI32(kSparks + 196, 2);       // CTRL_ALPHA
    b.pokeI32(kSparks + 204, 80);      // FADING_STR_AGE
    b.pokeI32(kSparks + 216, 3);       // CTRL_RADIUS
    // The short that closes a kind's record is its active flag; the three kinds get 1, 0, 1.
    b.pokeI16(kSparks + 220, 1);
    b.pokeF32(kSmoke + 44, 3.0f);  // RAGG_PAR_END
    b.pokeI32(kSmoke + 176, 3);
    b.pokeI16(kSmoke + 220, 0);
    b.pokeF32(kFlame + 140, 0.5f);  // S_RATE_J
    b.pokeI32(kFlame + 192, 2);     // CTRL_RGBA
    b.pokeI16(kFlame + 220, 1);
    const int32_t ints[] = {1, 1, 21, 100, 2, 4, 7, 1, 3, 5, 2, 1};
    // Twelve integers fill 670 to 717. Entry 6, the seed, lands at 670 + 24 = 694.
    for (int i = 0; i < 12; ++i) {
        b.pokeI32(670 + 4 * i, ints[i]);
    }
    const float floats[] = {0.5f, 2.0f, 0.5f, 1.0f, 0.25f, 5.0f, 0.1f, 0.125f};
    for (int i = 0; i < 8; ++i) {
        b.pokeF32(718 + 4 * i, floats[i]);
    }
    // The zeros at entries 3 and 6 belong to WIND_ACTIV and LIGHT_CONSTRAIN, so a list read one
    // place off shows up there. Ten shorts from 750 end at 770, where the paths start.
    const int16_t shorts[] = {1, 1, 1, 0, 1, 1, 0, 1, 1, 1};
    for (int i = 0; i < 10; ++i) {
        b.pokeI16(750 + 2 * i, shorts[i]);
    }
    // The four paths stand 1024 bytes apart, so each begins where the previous field ends.
    b.pokeText(770, "/out/Erupta_4");
    b.pokeText(1794, "/lib/MATERIAL_SHADERS");
    b.pokeText(2818, "/p/Default.zri");
    b.pokeText(3842, "x.mat");
    return b.bytes;
}

// Floats are compared exactly, since decoding moves bits and does no arithmetic on these values.
void expectVersion10(const CExplosionOperator& op) {
    const P& s = op.kind[KIND_SPARKS];
    EXPECT_EQ(s.CONO_STR, 0.5f);
    EXPECT_EQ(s.OMEGA_STR_END, 1.25f);
    EXPECT_EQ(s.SCIA_COEFF, 0.25f);
    EXPECT_EQ(s.ASI_FRAME, 30.0f);
    EXPECT_EQ(s.LMIN, 0.75f);
    EXPECT_EQ(s.SPEED_J, 1.5f);
    EXPECT_EQ(s.BUOYANCY_J, 0.125f);
    EXPECT_EQ(s.NOISE3D_ITER, 3);
    EXPECT_EQ(s.EMISS_TYPE, 1);
    EXPECT_EQ(s.CTRL_ALPHA, 2);
    EXPECT_EQ(s.FADING_STR_AGE, 80);
    EXPECT_EQ(s.CTRL_RADIUS, 3);
    // This field was left at 0 and lies next to one holding 0.5, so a read from the wrong offset
    // would show here.
    EXPECT_EQ(s.ELICO_STR, 0.0f);
    EXPECT_EQ(op.kind[KIND_SMOKE].RAGG_PAR_END, 3.0f);
    EXPECT_EQ(op.kind[KIND_SMOKE].EMISS_TYPE, 3);
    EXPECT_EQ(op.kind[KIND_FLAME].S_RATE_J, 0.5f);
    EXPECT_EQ(op.kind[KIND_FLAME].CTRL_RGBA, 2);
    EXPECT_EQ(op.PHASE_ACTIVE, (PerKind<int16_t>{1, 0, 1}));
    EXPECT_EQ(op.dialogKindActive, (PerKind<int16_t>{1, 0, 1}));
    EXPECT_EQ(op.ICON_TYPE, 1);
    EXPECT_EQ(op.startFrame, 1);
    EXPECT_EQ(op.endFrame, 21);
    // The duration has no place in the block; it is worked out as end minus start, 21 - 1 = 20.
    EXPECT_EQ(op.duration, 20);
    EXPECT_EQ(op.BOMBSTEPPART, 100);
    EXPECT_EQ(op.particleStep, 2);
    EXPECT_EQ(op.instanceNumber, 4);
    EXPECT_EQ(op.SEED, 7);
    EXPECT_EQ(op.simulationSwitch, 1);
    EXPECT_EQ(op.restartLimit, 3);
    EXPECT_EQ(op.substepCount, 5);
    EXPECT_EQ(op.shaderLink, 2);
    EXPECT_EQ(op.FREEZE_ZRP, 1);
    EXPECT_EQ(op.alphaThreshold, 0.5f);
    EXPECT_EQ(op.TSCALE, 2.0f);
    EXPECT_EQ(op.LSCALE, 0.5f);
    EXPECT_EQ(op.LIGHT_EMISSION, 1.0f);
    EXPECT_EQ(op.LIGHT_EMISSION_MIN, 0.25f);
    EXPECT_EQ(op.LIGHT_EMISSION_MAX, 5.0f);
    EXPECT_EQ(op.COLLISION_ANTICIPY, 0.1f);
    EXPECT_EQ(op.displaySize, 0.125f);
    EXPECT_EQ(op.showFrames, 1);
    EXPECT_EQ(op.shadedDisplay, 1);
    EXPECT_EQ(op.GRAV_ACTIV, 1);
    EXPECT_EQ(op.WIND_ACTIV, 0);
    EXPECT_EQ(op.streamCollisions, 1);
    EXPECT_EQ(op.particleCollisions, 1);
    EXPECT_EQ(op.LIGHT_CONSTRAIN, 0);
    EXPECT_EQ(op.FAN_ACTIV, 1);
    EXPECT_EQ(op.displayFlag8, 1);
    EXPECT_EQ(op.keepDisplayWhileRendering, 1);
    EXPECT_STREQ(op.frameBase, "/out/Erupta_4");
    EXPECT_STREQ(op.shaderLibraryFolder, "/lib/MATERIAL_SHADERS");
    EXPECT_STREQ(op.parameterFileName, "/p/Default.zri");
    EXPECT_STREQ(op.shaderFileName, "x.mat");
    EXPECT_EQ(op.shaderRefresh, 1);
}

// One pass has the machine's own order and the other needs swapping, whichever machine runs the
// test.
TEST(ExplosionSettings, Version10AtItsOffsetsInBothOrders) {
    for (bool big : {false, true}) {
        auto op = std::make_unique<CExplosionOperator>();
        const Bytes block = version10(big);
        int32_t version = 0;
        ASSERT_TRUE(
            decodeExplosionSettings(block.data(), block.size(), big != kNativeBig, *op, &version));
        EXPECT_EQ(version, 10);
        expectVersion10(*op);
    }
}

TEST(ExplosionSettings, WriterPutsEveryFieldAtItsOffset) {
    auto op = std::make_unique<CExplosionOperator>();
    const Bytes block = version10(kNativeBig);
    ASSERT_TRUE(decodeExplosionSettings(block.data(), block.size(), false, *op));
    // Stale text behind a shorter path must not reach the scene.
    std::memset(op->frameBase, 'x', sizeof op->frameBase - 1);
    // The terminator lands after the short path, and the x characters behind it stay in the
    // buffer. The encoder must write zeros there for the comparison below to hold.
    std::strcpy(op->frameBase, "/out/Erupta_4");
    std::memset(op->shaderFileName, 'y', sizeof op->shaderFileName);  // no terminator at all
    std::strcpy(op->shaderFileName, "x.mat");
    const Bytes written = encodeExplosionSettings(*op);
    ASSERT_EQ(written.size(), kExplosionSettingsSize);
    // Comparing whole blocks checks the offsets, the version number and the zeros behind each path
    // at once.
    EXPECT_EQ(written, block);

    // A path without a terminator is written with one in its last byte.
    std::memset(op->parameterFileName, 'p', sizeof op->parameterFileName);
    const Bytes unterminated = encodeExplosionSettings(*op);
    // The field keeps 1023 characters, and the last one gives way to the terminator.
    EXPECT_EQ(unterminated[2818 + 1022], 'p');
    EXPECT_EQ(unterminated[2818 + 1023], 0);
}

TEST(ExplosionSettings, EveryFieldRoundTrips) {
    auto a = std::make_unique<CExplosionOperator>();
    initExplosionDefaults(*a);
    setExplosionKindDefaults(*a);
    // The value grows by 0.25 for each field and isn't reset between kinds, from 0.75 up to 29.75.
    // No two floats are equal, and quarters are exact in binary, so swapped fields can't go
    // unnoticed.
    float f = 0.5f;
    for (P& p : a->kind) {
        for (float P::*field : {&P::CONO_STR,
                                &P::ELICO_STR,
                                &P::OMEGA_STR_INI,
                                &P::OMEGA_STR_END,
                                &P::CR_PAR_R,
                                &P::CR_PAR_N,
                                &P::CR_PAR_B,
                                &P::DIFF_PAR,
                                &P::OMEGA_PAR_INI,
                                &P::OMEGA_PAR_END,
                                &P::RAGG_PAR_INI,
                                &P::RAGG_PAR_END,
                                &P::RAGG_PAR_J_INI,
                                &P::RAGG_PAR_J_END,
                                &P::CE_PAR,
                                &P::SMOOTH,
                                &P::STR_GENERATION_ANGLE,
                                &P::GRAVITY_COEFF,
                                &P::WIND_COEFF,
                                &P::SCIA_COEFF,
                                &P::NOISE3D_POWER,
                                &P::NOISE3D_SCALE,
                                &P::ASI_FRAME,
                                &P::VORT,
                                &P::LMIN,
                                &P::OMEGA_PAR_INI_J,
                                &P::OMEGA_PAR_END_J,
                                &P::CONO_STR_J,
                                &P::ELICO_STR_J,
                                &P::OMEGA_STR_INI_J,
                                &P::OMEGA_STR_END_J,
                                &P::OMEGA_STR_RIGID_J,
                                &P::SPEED_J,
                                &P::S_LIFE_J,
                                &P::P_LIFE_J,
                                &P::S_RATE_J,
                                &P::P_RATE_J,
                                &P::RADIUS_J,
                                &P::BUOYANCY_J}) {
            p.*field = (f += 0.25f);
        }
        // Restarts for each kind but is shifted by the float reached so far: the first kind gets
        // 20 to 35, the second 30 to 45. Values are distinct within a kind, though not between
        // kinds.
        int32_t i = 10;
        for (int32_t P::*field :
             {&P::NOISE3D_ITER, &P::BUOYANCY_FLAG, &P::LOCAL_PART_ORIG, &P::TERNA_PART_TYPE,
              &P::TERNA_STR_TYPE, &P::EMISS_TYPE, &P::CTRL_PAR_RATE, &P::CTRL_STR_LIFE,
              &P::CTRL_PAR_LIFE, &P::CTRL_RGBA, &P::CTRL_ALPHA, &P::FADING_PAR_AGE,
              &P::FADING_STR_AGE, &P::CTRL_SPEED, &P::CTRL_BUOYANCY, &P::CTRL_RADIUS}) {
            p.*field = i++ + static_cast<int32_t>(f);
        }
    }
    a->PHASE_ACTIVE = {0, 1, 0};
    a->startFrame = -4;
    a->endFrame = 40;
    a->SEED = 123456;
    a->LIGHT_EMISSION_MAX = 42.0f;
    a->keepDisplayWhileRendering = 1;
    std::strcpy(a->frameBase, "/a/b");
    std::strcpy(a->parameterFileName, "/a/p.zri");

    const Bytes block = encodeExplosionSettings(*a);
    auto b = std::make_unique<CExplosionOperator>();
    initExplosionDefaults(*b);
    ASSERT_TRUE(decodeExplosionSettings(block.data(), block.size(), false, *b));
    for (int k = 0; k < kExplosionKinds; ++k) {
        // The links between kinds are not in the block: a loaded scene keeps its defaults.
        EXPECT_EQ(b->kind[k].PHASE_LINK_END, -1);
        // The two link fields are copied over by hand so that the comparison of the whole
        // structures below tests just what the block carries.
        b->kind[k].PHASE_LINK_END = a->kind[k].PHASE_LINK_END;
        b->kind[k].LIFE_TRANSITION_START = a->kind[k].LIFE_TRANSITION_START;
        EXPECT_EQ(b->kind[k], a->kind[k]) << k;
    }
    EXPECT_EQ(b->PHASE_ACTIVE, a->PHASE_ACTIVE);
    // A negative start counts as well: 40 - (-4) = 44.
    EXPECT_EQ(b->duration, 44);
    EXPECT_EQ(b->SEED, 123456);
    EXPECT_EQ(b->LIGHT_EMISSION_MAX, 42.0f);
    EXPECT_EQ(b->keepDisplayWhileRendering, 1);
    EXPECT_STREQ(b->frameBase, "/a/b");
    EXPECT_STREQ(b->parameterFileName, "/a/p.zri");
    EXPECT_EQ(encodeExplosionSettings(*b), block);
}

// ---- Older versions, written field by field as their layout lists them ----

struct KindFloat {
    // A member pointer lets one loop visit the fields in layout order for whichever kind it is
    // applied to.
    float P::*field;
    int minVersionOrSix;  // 0 every version, 6 "not version 6", 9 "above 8"
};

// The order is that of the stored record and has to stay so. Other code counts on positions as
// well: index 19 is SCIA_COEFF, which has a value and a version rule of its own.
const KindFloat kKindFloats[] = {
    {&P::CONO_STR, 0},
    {&P::ELICO_STR, 0},
    {&P::OMEGA_STR_INI, 0},
    {&P::OMEGA_STR_END, 0},
    {&P::CR_PAR_R, 0},
    {&P::CR_PAR_N, 0},
    {&P::CR_PAR_B, 0},
    {&P::DIFF_PAR, 0},
    {&P::OMEGA_PAR_INI, 0},
    {&P::OMEGA_PAR_END, 0},
    {&P::RAGG_PAR_INI, 0},
    {&P::RAGG_PAR_END, 0},
    {&P::RAGG_PAR_J_INI, 0},
    {&P::RAGG_PAR_J_END, 0},
    {&P::CE_PAR, 0},
    {&P::SMOOTH, 0},
    {&P::STR_GENERATION_ANGLE, 0},
    {&P::GRAVITY_COEFF, 0},
    {&P::WIND_COEFF, 0},
    {&P::SCIA_COEFF, 0},
    {&P::NOISE3D_POWER, 6},
    {&P::NOISE3D_SCALE, 6},
    {&P::ASI_FRAME, 0},
    {&P::VORT, 0},
    {&P::LMIN, 6},
    {&P::OMEGA_PAR_INI_J, 0},
    {&P::OMEGA_PAR_END_J, 0},
    {&P::CONO_STR_J, 0},
    {&P::ELICO_STR_J, 0},
    {&P::OMEGA_STR_INI_J, 0},
    {&P::OMEGA_STR_END_J, 0},
    {&P::OMEGA_STR_RIGID_J, 0},
    {&P::SPEED_J, 0},
    {&P::S_LIFE_J, 0},
    {&P::P_LIFE_J, 0},
    {&P::S_RATE_J, 9},
    {&P::P_RATE_J, 9},
    {&P::RADIUS_J, 9},
    {&P::BUOYANCY_J, 9},
};
struct KindInt {
    int32_t P::*field;
    // Rule 5 and rule 6 are different in kind: 5 is a threshold, while 6 leaves out one single
    // version.
    int rule;  // 0 always, 6 not version 6, 8 above 7, 9 above 8, 5 above 5
};
// Stored after all floats of the kind, in this order. Index 9 is CTRL_RGBA, whose value the
// version test expects in CTRL_ALPHA where a block has none.
const KindInt kKindInts[] = {
    {&P::NOISE3D_ITER, 6},    {&P::BUOYANCY_FLAG, 0},  {&P::LOCAL_PART_ORIG, 0},
    {&P::TERNA_PART_TYPE, 0}, {&P::TERNA_STR_TYPE, 0}, {&P::EMISS_TYPE, 0},
    {&P::CTRL_PAR_RATE, 0},   {&P::CTRL_STR_LIFE, 0},  {&P::CTRL_PAR_LIFE, 0},
    {&P::CTRL_RGBA, 0},       {&P::CTRL_ALPHA, 8},     {&P::FADING_PAR_AGE, 8},
    {&P::FADING_STR_AGE, 8},  {&P::CTRL_SPEED, 0},     {&P::CTRL_BUOYANCY, 5},
    {&P::CTRL_RADIUS, 9},
};

// Tells whether version v stores a field. Rule 6 isn't a threshold: version 5 has the field,
// version 6 lacks it and version 7 has it again.
bool present(int rule, int v) {
    switch (rule) {
        case 6:
            return v != 6;
        case 8:
            return v > 7;
        case 9:
            return v > 8;
        case 5:
            return v > 5;
        default:
            return true;
    }
}
float floatValue(int k, int i) {
    // SCIA_COEFF gets a value whose old meaning is easy to see.
    return i == 19 ? 0.25f : static_cast<float>(100 * k + i) + 0.5f;
}
int32_t intValue(int k, int i) {
    // For kind 2 and field 9 this gives 1209, so a wrong value in a failure message names the kind
    // and field it came from.
    return 1000 + 100 * k + i;
}

// Appends in the order the decoder reads, so a field that a version lacks moves everything behind
// it. A kind's record is 174 bytes in version 6 and 222 from version 9 on.
Bytes olderBlock(int v, bool big) {
    Blob b(big);
    b.i32(v);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 39; ++i) {
            if (present(kKindFloats[i].minVersionOrSix, v)) {
                b.f32(floatValue(k, i));
            }
        }
        for (int i = 0; i < 16; ++i) {
            if (present(kKindInts[i].rule, v)) {
                b.i32(intValue(k, i));
            }
        }
        // Gives 1, 0, 1 for the three kinds.
        b.i16(static_cast<int16_t>(k != 1));
    }
    b.i32(1);  // ICON_TYPE
    b.i32(3);  // start
    // Up to version 4 the former start frame stands between start and end. A reader that missed it
    // would take 2 for the end frame.
    if (v <= 4) {
        b.i32(2);  // old start frame
    }
    b.i32(23);  // end
    // The decoder has to step over this integer. If it didn't, BOMBSTEPPART would come out as
    // 12345 and the later fields would be shifted by four bytes.
    if (v <= 7) {
        b.i32(12345);  // the dropped value
    }
    b.i32(90);  // BOMBSTEPPART
    if (v > 6) {
        b.i32(2);  // particle step
    }
    b.i32(6);  // instance
    b.i32(9);  // SEED
    if (v > 7) {
        // In order: the simulation switch, the restart limit, the substep count, the shader link
        // and FREEZE_ZRP. Each differs from the default expected for blocks without them.
        for (int32_t x : {1, 4, 6, 2, 1}) {
            b.i32(x);
        }
    }
    b.f32(0.5f);
    b.f32(2.0f);
    b.f32(0.5f);
    // The former time and length scales. Version 4 is the one version that has both these and the
    // light emission after them.
    if (v <= 4) {
        b.f32(1.5f);
        b.f32(0.75f);
    }
    if (v > 3) {
        b.f32(1.25f);
    }
    if (v > 7) {
        for (float x : {0.25f, 7.0f, 0.2f, 0.125f}) {
            b.f32(x);
        }
    }
    for (int16_t x : {1, 1, 1, 0, 1, 1}) {
        b.i16(x);
    }
    if (v > 7) {
        // Light constraint and fans, with 0 and 1 the reverse of their defaults, so a value that
        // was read can be told from one that was filled in.
        b.i16(0);
        b.i16(1);
    }
    if (v > 8) {
        b.i16(1);
    }
    if (v > 9) {
        b.i16(1);
    }
    b.text("/out/Erupta_6");
    b.text("/lib/MATERIAL_SHADERS");
    // Version 1 ends with two paths, versions 2 to 7 have three, and later ones four.
    if (v >= 2) {
        b.text("/p/old.zri");
    }
    if (v > 7) {
        b.text("old.mat");
    }
    return b.bytes;
}

TEST(ExplosionSettings, EveryVersionWithItsDefaults) {
    // Version 11 is above the one the encoder writes. It is laid out and read like version 10.
    for (int v = 1; v <= 11; ++v) {
        for (bool big : {false, true}) {
            SCOPED_TRACE("version " + std::to_string(v) + (big ? " big" : " little"));
            const Bytes block = olderBlock(v, big);
            // Ties the size function to the hand-written layout; a field missing from either side
            // breaks this before any value is compared.
            EXPECT_EQ(block.size(), explosionSettingsSize(v));
            auto op = std::make_unique<CExplosionOperator>();
            // Runs before decoding because some fields aren't in any block and must keep these
            // values, such as PHASE_LINK_END at -1.
            initExplosionDefaults(*op);
            ASSERT_TRUE(
                decodeExplosionSettings(block.data(), block.size(), big != kNativeBig, *op));
            for (int k = 0; k < 3; ++k) {
                const P& p = op->kind[k];
                for (int i = 0; i < 39; ++i) {
                    float expected = floatValue(k, i);
                    if (!present(kKindFloats[i].minVersionOrSix, v)) {
                        // Noise of version 6 as for a new kind; the later jitters 0.
                        expected = kKindFloats[i].field == &P::NOISE3D_POWER   ? 1.0f
                                   : kKindFloats[i].field == &P::NOISE3D_SCALE ? 3.0f
                                                                               : 0.0f;
                    } else if (i == 19 && v <= 2) {
                        // Versions 1 and 2 hold the complement of the value, so the stored 0.25 is
                        // read as 1 - 0.25 = 0.75.
                        expected = 0.75f;  // stored as 1 - value
                    }
                    EXPECT_EQ(p.*kKindFloats[i].field, expected) << k << " float " << i;
                }
                for (int i = 0; i < 16; ++i) {
                    int32_t expected = intValue(k, i);
                    if (!present(kKindInts[i].rule, v)) {
                        const int32_t P::*f = kKindInts[i].field;
                        // Before version 8 there was no separate control for alpha, so it takes
                        // the one for colour: kind 1 gets 1109. The two fading ages fall back to
                        // 95.
                        expected = f == &P::NOISE3D_ITER ? 3
                                   : f == &P::CTRL_ALPHA ? intValue(k, 9)
                                   : f == &P::FADING_PAR_AGE || f == &P::FADING_STR_AGE ? 95
                                                                                        : 0;
                    }
                    EXPECT_EQ(p.*kKindInts[i].field, expected) << k << " int " << i;
                }
                // Not in the block: the scene-load defaults stay.
                EXPECT_EQ(p.PHASE_LINK_END, -1);
            }
            const bool v8 = v > 7;
            EXPECT_EQ(op->PHASE_ACTIVE, (PerKind<int16_t>{1, 0, 1}));
            EXPECT_EQ(op->ICON_TYPE, 1);
            EXPECT_EQ(op->startFrame, 3);
            EXPECT_EQ(op->endFrame, 23);
            EXPECT_EQ(op->duration, 20);
            // The three former values are checked only for versions whose blocks carry them.
            if (v <= 4) {
                EXPECT_EQ(op->OLDSTARTFRAME, 2);
                EXPECT_EQ(op->OLDTSCALE, 1.5f);
                EXPECT_EQ(op->OLDLSCALE, 0.75f);
            }
            EXPECT_EQ(op->BOMBSTEPPART, 90);
            EXPECT_EQ(op->particleStep, v > 6 ? 2 : 1);
            EXPECT_EQ(op->instanceNumber, 6);
            EXPECT_EQ(op->SEED, 9);
            EXPECT_EQ(op->simulationSwitch, v8 ? 1 : 0);
            EXPECT_EQ(op->restartLimit, v8 ? 4 : 0);
            EXPECT_EQ(op->substepCount, v8 ? 6 : 1);
            EXPECT_EQ(op->shaderLink, v8 ? 2 : 1);
            EXPECT_EQ(op->FREEZE_ZRP, v8 ? 1 : 0);
            EXPECT_EQ(op->alphaThreshold, 0.5f);
            EXPECT_EQ(op->TSCALE, 2.0f);
            EXPECT_EQ(op->LSCALE, 0.5f);
            EXPECT_EQ(op->LIGHT_EMISSION, v > 3 ? 1.25f : 0.0f);
            EXPECT_EQ(op->LIGHT_EMISSION_MIN, v8 ? 0.25f : 0.0f);
            EXPECT_EQ(op->LIGHT_EMISSION_MAX, v8 ? 7.0f : 1000.0f);
            EXPECT_EQ(op->COLLISION_ANTICIPY, v8 ? 0.2f : 0.1f);
            EXPECT_EQ(op->displaySize, v8 ? 0.125f : 0.05f);
            EXPECT_EQ(op->showFrames, 1);
            EXPECT_EQ(op->WIND_ACTIV, 0);
            EXPECT_EQ(op->particleCollisions, 1);
            EXPECT_EQ(op->LIGHT_CONSTRAIN, v8 ? 0 : 1);
            EXPECT_EQ(op->FAN_ACTIV, v8 ? 1 : 0);
            EXPECT_EQ(op->displayFlag8, v > 8 ? 1 : 0);
            EXPECT_EQ(op->keepDisplayWhileRendering, v > 9 ? 1 : 0);
            EXPECT_STREQ(op->frameBase, "/out/Erupta_6");
            EXPECT_STREQ(op->shaderLibraryFolder, "/lib/MATERIAL_SHADERS");
            EXPECT_STREQ(op->parameterFileName, v >= 2 ? "/p/old.zri" : "");
            EXPECT_STREQ(op->shaderFileName, v8 ? "old.mat" : "ZR_Erupta_shd.mat");
            // Stays 0 for blocks before version 9; the last test in these sources shows what
            // follows from that when a scene is loaded.
            EXPECT_EQ(op->shaderRefresh, v > 8 ? 1 : 0);
        }
    }
    EXPECT_EQ(explosionSettingsSize(10), kExplosionSettingsSize);
    EXPECT_EQ(explosionSettingsSize(11), kExplosionSettingsSize);
}

TEST(ExplosionSettings, ShortBlocksAreRefusedUntouched) {
    for (int v : {1, 2, 4, 6, 7, 9, 10, 12}) {
        const Bytes block = olderBlock(v, kNativeBig);
        // The sizes stand for no data, a cut version number, a version number alone, a cut inside
        // the body, and a block lacking just its last byte.
        for (size_t size : {size_t{0}, size_t{3}, size_t{4}, size_t{670}, block.size() - 1}) {
            auto op = std::make_unique<CExplosionOperator>();
            // Values that the block doesn't contain, so that even a partial decode would be seen.
            // The encoded seed is 9.
            op->SEED = -77;
            std::strcpy(op->frameBase, "untouched");
            EXPECT_FALSE(decodeExplosionSettings(block.data(), size, false, *op))
                << v << " " << size;
            EXPECT_EQ(op->SEED, -77);
            EXPECT_STREQ(op->frameBase, "untouched");
            // The first field after the version would be 0.5 if decoding had started before the
            // size was checked.
            EXPECT_EQ(op->kind[0].CONO_STR, 0.0f);
        }
        // The same bytes at full length are accepted, version 12 included, so the refusals above
        // come from the size and not from the version.
        auto op = std::make_unique<CExplosionOperator>();
        EXPECT_TRUE(decodeExplosionSettings(block.data(), block.size(), false, *op)) << v;
    }
}

TEST(ExplosionSettings, PathsWithoutTerminatorAreCut) {
    Bytes block = version10(kNativeBig);
    // Fills the whole field, leaving no zero in it. A reader looking for the end of the text would
    // run on into the library path, which is why that is checked too.
    std::memset(block.data() + 770, 'b', kExplosionPathSize);
    auto op = std::make_unique<CExplosionOperator>();
    ASSERT_TRUE(decodeExplosionSettings(block.data(), block.size(), false, *op));
    EXPECT_EQ(std::strlen(op->frameBase), kExplosionPathSize - 1);
    EXPECT_STREQ(op->shaderLibraryFolder, "/lib/MATERIAL_SHADERS");
}

// ---- On the user-data carrier ----

class SettingsStoreTest : public ::testing::Test {
protected:
    zrhost::Session session;
    std::unique_ptr<CExplosionOperator> op = std::make_unique<CExplosionOperator>();
    SAA_Elem carrier;
    fs::path root;
    std::string saved[2];
    // Tells a variable that wasn't set from one set to an empty text, so that TearDown can remove
    // the one and restore the other.
    bool had[2] = {};
    const char* vars[2] = {"ZR_PARTICLE_PATH", "SI_LOCATION"};

    void SetUp() override {
        // The values are saved before the setenv calls below, as the environment belongs to the
        // process and outlasts the test.
        for (int i = 0; i < 2; ++i) {
            const char* v = std::getenv(vars[i]);
            had[i] = v != nullptr;
            saved[i] = v ? v : "";
        }
        // The process number and the test name keep runs at the same time from deleting each
        // other's folders.
        root = fs::temp_directory_path() /
               ("zr_erupta_settings_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "out");
        fs::create_directories(root / "exists");
        // The trailing slash matters for the expectations, which join this folder and a file name
        // directly.
        setenv("ZR_PARTICLE_PATH", (root / "out").string().append("/").c_str(), 1);
        setenv("SI_LOCATION", ZR_FAKE_SI_LOCATION, 1);
        carrier = session.createNull("EmissionCylinnder");
        op->scene = session.scene();
        op->userDataCarrier = carrier;
        initExplosionDefaults(*op);
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            if (had[i]) {
                setenv(vars[i], saved[i].c_str(), 1);
            } else {
                unsetenv(vars[i]);
            }
        }
        fs::remove_all(root);
    }
    // A version 10 block with the given paths stored on the carrier.
    void store(const std::string& base, const std::string& library, bool foreign = false) {
        // The order of the bytes and the flag given to the host have to agree: the flag is what
        // tells the loader that the block needs swapping.
        const bool big = foreign ? !kNativeBig : kNativeBig;
        Blob b(big);
        b.bytes = version10(big);
        // Clears the first two path fields, 2048 bytes from 770 on. A shorter new path would
        // otherwise keep the tail of the old one, since pokeText adds no terminator.
        std::memset(b.bytes.data() + 770, 0, 2 * kExplosionPathSize);
        b.pokeText(770, base);
        b.pokeText(1794, library);
        session.setUserData(carrier, kExplosionSettingsKey, b.bytes, foreign);
    }
};

TEST_F(SettingsStoreTest, SaveStoresTheBlock) {
    // A record of another size is there already, so the save has to replace it and not add to it.
    session.setUserData(carrier, kExplosionSettingsKey, Bytes(10, 7));
    setExplosionKindDefaults(*op);
    op->SEED = 7;
    op->startFrame = 1;
    op->endFrame = 21;
    std::strcpy(op->frameBase, "/out/Erupta_1");
    EXPECT_EQ(saveExplosionSettings(*op), 0);
    // Starts as true so that the false checked below must have been set by the lookup.
    bool foreign = true;
    const Bytes stored = session.userData(carrier, kExplosionSettingsKey, &foreign);
    EXPECT_FALSE(foreign);
    ASSERT_EQ(stored.size(), kExplosionSettingsSize);
    EXPECT_EQ(stored, encodeExplosionSettings(*op));
    CByteReader r(stored.data(), stored.size(), kZRNativeOrder);
    int32_t version = 0;
    r.i32(version);
    EXPECT_EQ(version, 10);
    // Read at absolute offsets, apart from the decoder: the seed is integer 6 of the list at 670,
    // so 670 + 24 = 694, and the end frame is integer 2, at 678.
    EXPECT_EQ(zrGetI32(stored.data() + 694, kZRNativeOrder), 7);
    EXPECT_EQ(zrGetI32(stored.data() + 678, kZRNativeOrder), 21);
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data() + 770), "/out/Erupta_1");

    // A store the host refuses is no success.
    session.failCall("SAA_elementSetUserData", 1);
    EXPECT_EQ(saveExplosionSettings(*op), 1);
}

TEST_F(SettingsStoreTest, LoadInTheOtherByteOrder) {
    const std::string base = (root / "exists" / "shot").string();
    store(base, root.string(), true);
    ASSERT_EQ(loadExplosionSettings(*op), 0);
    // Without the swap the four bytes of 7 would be read as 117440512.
    EXPECT_EQ(op->SEED, 7);
    EXPECT_EQ(op->kind[KIND_SPARKS].SPEED_J, 1.5f);
    EXPECT_EQ(op->duration, 20);
    // The stored folders exist: both paths stay as stored.
    EXPECT_EQ(op->frameBase, base);
    EXPECT_EQ(op->shaderLibraryFolder, root.string());
    EXPECT_STREQ(op->shaderFileName, "x.mat");
}

TEST_F(SettingsStoreTest, MissingEmptyOrShortRecords) {
    // Three cases that must all fail: no record, a record of no bytes, and one a single byte
    // short. Each reports the same error once, which the count of 3 confirms.
    EXPECT_EQ(loadExplosionSettings(*op), 1);
    session.setUserData(carrier, kExplosionSettingsKey, Bytes());
    EXPECT_EQ(loadExplosionSettings(*op), 1);
    Bytes shortBlock = version10(kNativeBig);
    shortBlock.resize(kExplosionSettingsSize - 1);
    session.setUserData(carrier, kExplosionSettingsKey, shortBlock);
    EXPECT_EQ(loadExplosionSettings(*op), 1);
    EXPECT_EQ(session.countStatus("Can't allocate memory and read user data", SAA_STATUS_ERROR), 3);
    // A failed load leaves the seed at its default; the short block held 7.
    EXPECT_EQ(op->SEED, 0);
}

TEST_F(SettingsStoreTest, PathsOfAnotherMachine) {
    const std::string out = (root / "out").string() + "/";
    struct Case {
        std::string stored;
        std::string expected;
    };
    const std::string gone = (root / "gone").string();
    // A path whose folder exists is kept. If the folder is gone, the file name moves to the output
    // folder, and a backslash path is split the same way. With no file name left, the name is made
    // from the instance number, 4 in this block.
    const Case cases[] = {
        {(root / "exists" / "shot").string(), (root / "exists" / "shot").string()},
        {gone + "/Erupta_3", out + "Erupta_3"},
        {"C:\\render\\shot", out + "shot"},
        {"", out + "Erupta_4.zrp"},
        {gone + "/", out + "Erupta_4.zrp"},
        {"Erupta_9", out + "Erupta_9"},
    };
    for (const Case& c : cases) {
        // This library folder doesn't exist, so each case makes the loader look for one again,
        // whatever the frame path does.
        store(c.stored, "/no/such/library/MATERIAL_SHADERS");
        ASSERT_EQ(loadExplosionSettings(*op), 0);
        EXPECT_EQ(op->frameBase, c.expected) << c.stored;
        // The library is searched for again; the shader name stays as stored.
        EXPECT_EQ(op->shaderLibraryFolder,
                  std::string(ZR_FAKE_SHADER_LIBRARY) + kZRPathSeparator + "MATERIAL_SHADERS");
        EXPECT_STREQ(op->shaderFileName, "x.mat");
    }
    // A name that cannot join the output folder gives way to the instance's name.
    store(gone + "/" + std::string(kExplosionPathSize - 50, 'n'), root.string());
    // The folder has 986 characters and the stored name 974, far more than the 1024 of a path
    // together. The instance name has 12, and 986 + 12 = 998 still fits.
    const std::string longOut = "/" + std::string(kExplosionPathSize - 40, 'o') + "/";
    setenv("ZR_PARTICLE_PATH", longOut.c_str(), 1);
    ASSERT_EQ(loadExplosionSettings(*op), 0);
    EXPECT_EQ(op->frameBase, longOut + "Erupta_4.zrp");
}

// A scene whose block is older than version 9 gets its material shader made anew when the
// loaded operator starts; a current block keeps the shader it has.
TEST(ExplosionOperatorLoad, ABlockBeforeVersion9RebuildsTheShader) {
    // Per process: the release and sanitizer builds may run this test at the same time.
    const std::string folder =
        fs::temp_directory_path() / ("erupta_old_block_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder + "/out");
    setenv("ZR_PARTICLE_PATH", (folder + "/out/").c_str(), 1);
    setenv("SI_LOCATION", ZR_FAKE_SI_LOCATION, 1);
    // Version 8 is the last that asks for a new shader, and 10 is the one written now.
    for (int version : {8, 10}) {
        SCOPED_TRACE("version " + std::to_string(version));
        zrhost::Session s;
        s.loadLibrary("ZR_Erupta_v2", ERUPTA_LIBRARY);
        s.loadDefinitions(ERUPTA_DEFINITIONS);
        SAA_Elem icon = zrhost::createEmissionIcon(s, "burst");
        const int ctx = s.apply("ZR_Erupta", &icon);
        s.ok(ctx);
        // The id is kept from before the save, because a rebuilt shader could have the same name
        // but not be the same element.
        const int shader = zrhost::Session::id(s.find("ZR_Erupta_shd.mat"));
        const std::string scene = folder + "/v" + std::to_string(version) + ".scn";
        s.save(scene);
        if (version < 9) {
            // The saved block replaced by one of the old layout.
            const Bytes now = s.userData(s.find("EmissionCylinnder"), kExplosionSettingsKey);
            std::ifstream in(scene, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            // The search relies on the scene file holding user data as a byte count, a space and
            // lower-case hex digits, high half first: a byte of 10 is 0a.
            auto hex = [](const Bytes& b) {
                std::string out;
                for (uint8_t v : b) {
                    out += "0123456789abcdef"[v >> 4];
                    out += "0123456789abcdef"[v & 15];
                }
                return out;
            };
            const Bytes old = olderBlock(version, kNativeBig);
            // The count belongs to the searched text because the old block has another length, and
            // the file must state the new one.
            const std::string before = std::to_string(now.size()) + " " + hex(now);
            const size_t at = text.find(before);
            // Stops here if the block isn't found; replace() would throw on that position.
            ASSERT_NE(at, std::string::npos);
            text.replace(at, before.size(), std::to_string(old.size()) + " " + hex(old));
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before it is loaded.
            std::ofstream(scene, std::ios::binary) << text;
        }
        s.close();
        s.load(scene);
        ASSERT_EQ(s.instanceCount("ZR_Erupta"), 1);
        SAA_Elem kept{};
        bool found = true;
        // A missing shader is one of the two expected outcomes, and find() reports it by throwing,
        // so the exception is turned into a flag.
        try {
            kept = s.find("ZR_Erupta_shd.mat");
        } catch (const zrhost::SessionError&) {
            found = false;
        }
        // The old block names the shader file "old.mat", which the library does not hold:
        // the old shader goes and no other takes its place.
        EXPECT_EQ(found && zrhost::Session::id(kept) == shader, version >= 9);
    }
    unsetenv("ZR_PARTICLE_PATH");
    fs::remove_all(folder);
}

}  // namespace
