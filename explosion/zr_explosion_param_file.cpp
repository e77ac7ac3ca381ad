/*
 * Reads and writes an explosion operator as a text file of keyword rows, and copies row values
 * from one operator to another. The row table gives each row its keyword, number type and count;
 * the index in it is the row number that bindRow turns into pointers into the operator, so writer,
 * reader and copier share one mapping. Reading takes two passes: the first counts the VERTICES
 * lines, the second stores values. NB_VERTICES must come before the shape lines, because that row
 * allocates their storage. The reader's report can then go to incompleteParameterFile, which is
 * stricter than the reader itself.
 */
#include "explosion/zr_explosion_param_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "explosion/zr_explosion_paths.h"
#include "framework/zr_file_io.h"

namespace {

using K = ExplosionKindParameters;

// Short names for the row table below. PARAM_INT makes the reader parse whole numbers and the
// other types parse reals; the special rows carry a count of 0 and have their own branches in
// reader and writer.
constexpr ExplosionParameterType I = PARAM_INT;
constexpr ExplosionParameterType F = PARAM_FLOAT;
constexpr ExplosionParameterType S = PARAM_SPECIAL;

// The value slots a row stands for: up to three of one width.
struct Slots {
    // For a given k at most one of f[k], i[k] and s[k] is set, and that tells storeSlot, the
    // writer and the copier which width to use.
    float* f[3] = {nullptr, nullptr, nullptr};
    int32_t* i[3] = {nullptr, nullptr, nullptr};
    int16_t* s[3] = {nullptr, nullptr, nullptr};
    // How many numbers the row has in the file. It can be smaller than the number of bound
    // pointers: PHASE_LINK_INI binds three kinds but has n = 1.
    int n = 0;
};

// Maps a row number to the float member it stands for in each kind, or null when the row is not a
// per-kind float. The numbers are positions in kExplosionParameterRow, so both have to change
// together. The row must not be negative, since it indexes the first array directly.
float K::*kindFloat(int row) {
    static float K::*const first[] = {&K::CONO_STR,
                                      &K::ELICO_STR,
                                      &K::OMEGA_STR_INI,
                                      &K::OMEGA_STR_END,
                                      &K::CR_PAR_N,
                                      &K::CR_PAR_R,
                                      &K::CR_PAR_B,
                                      &K::DIFF_PAR,
                                      &K::OMEGA_PAR_INI,
                                      &K::OMEGA_PAR_END,
                                      &K::RAGG_PAR_INI,
                                      &K::RAGG_PAR_END,
                                      &K::RAGG_PAR_J_INI,
                                      &K::RAGG_PAR_J_END,
                                      &K::CE_PAR,
                                      &K::SMOOTH,
                                      &K::STR_GENERATION_ANGLE};
    // Rows 36 to 45 in table order; row 43, SPEED_J, gives jit[7]. Swapping two entries would
    // silently store one row's numbers in another's member.
    static float K::*const jit[] = {&K::OMEGA_PAR_INI_J,   &K::OMEGA_PAR_END_J, &K::CONO_STR_J,
                                    &K::ELICO_STR_J,       &K::OMEGA_STR_INI_J, &K::OMEGA_STR_END_J,
                                    &K::OMEGA_STR_RIGID_J, &K::SPEED_J,         &K::S_LIFE_J,
                                    &K::P_LIFE_J};
    if (row <= 16)
        return first[row];
    switch (row) {
        case 20:
            return &K::GRAVITY_COEFF;
        case 21:
            return &K::WIND_COEFF;
        case 22:
            return &K::SCIA_COEFF;
        case 27:
            return &K::ASI_FRAME;
        case 28:
            return &K::VORT;
        case 75:
            return &K::S_RATE_J;
        case 76:
            return &K::P_RATE_J;
        case 77:
            return &K::RADIUS_J;
        case 78:
            return &K::BUOYANCY_J;
        case 127:
            return &K::NOISE3D_POWER;
        case 128:
            return &K::NOISE3D_SCALE;
        case 129:
            return &K::LMIN;
        default:
            break;
    }
    if (row >= 36 && row <= 45)
        return jit[row - 36];
    return nullptr;
}

// The int32 counterpart of kindFloat, with the same tie to the table positions. bindRow asks
// kindFloat first, so a row belongs in one of the two, not both.
int32_t K::*kindInt(int row) {
    switch (row) {
        case 17:
            return &K::LOCAL_PART_ORIG;
        case 18:
            return &K::TERNA_PART_TYPE;
        case 19:
            return &K::TERNA_STR_TYPE;
        case 23:
            return &K::BUOYANCY_FLAG;
        case 46:
            return &K::CTRL_PAR_RATE;
        case 47:
            return &K::CTRL_STR_LIFE;
        case 48:
            return &K::CTRL_PAR_LIFE;
        case 49:
            return &K::CTRL_RGBA;
        case 50:
            return &K::CTRL_SPEED;
        case 61:
            return &K::EMISS_TYPE;
        case 66:
            return &K::CTRL_BUOYANCY;
        case 67:
            return &K::CTRL_ALPHA;
        case 68:
            return &K::FADING_PAR_AGE;
        case 69:
            return &K::FADING_STR_AGE;
        case 79:
            return &K::CTRL_RADIUS;
        case 126:
            return &K::NOISE3D_ITER;
        default:
            return nullptr;
    }
}

// Index of a jitter member in the file image's jitter order, -1 for other members.
int jitterIndex(float K::*m) {
    // Compares member pointers rather than row numbers, so the order of the image's jitters is
    // free to differ from the order of the rows. The other jitter members give -1 and are written
    // from the live operator.
    for (int j = 0; j < 7; ++j) {
        if (kExplosionJitters[j] == m)
            return j;
    }
    return -1;
}

// The slots of a row. For the writer (image true) the main dialog's values come from the
// file image; the reader stores into the live operator.
Slots bindRow(CExplosionOperator& op, int row, bool image) {
    // Tries the per-kind floats, then the per-kind ints, then the shader and control ranges, and
    // last the single cases. The pointers lead into op, so they hold only as long as op stays in
    // place.
    Slots s;
    const ExplosionParameterRow& r = kExplosionParameterRow[row];
    s.n = r.count;
    if (float K::*m = kindFloat(row)) {
        const int j = jitterIndex(m);
        for (int k = 0; k < kExplosionKinds; ++k) {
            // The choice is made per row: with image set, a jitter the image knows is taken from
            // jitter[k][j], while any other float still comes from the live kind.
            s.f[k] = image && j >= 0 ? &op.fileImage.jitter[k][j] : &(op.kind[k].*m);
        }
        return s;
    }
    if (int32_t K::*m = kindInt(row)) {
        for (int k = 0; k < kExplosionKinds; ++k)
            s.i[k] = &(op.kind[k].*m);
        return s;
    }
    ExplosionFileImage& fi = op.fileImage;
    // Binds the three elements of an array member and picks the pointer set from the element type
    // at compile time, so one call serves float, int16 and int32 arrays. An element type that fits
    // none of the three pointers does not compile.
    auto three = [&s](auto& a) {
        for (int k = 0; k < kExplosionKinds; ++k) {
            if constexpr (std::is_same<std::decay_t<decltype(a[0])>, float>::value) {
                s.f[k] = &a[k];
            } else if constexpr (std::is_same<std::decay_t<decltype(a[0])>, int16_t>::value) {
                s.s[k] = &a[k];
            } else {
                s.i[k] = &a[k];
            }
        }
    };
    // The three ranges sit back to back in the table, and the offset from the start of a range is
    // the array index: the second float shader row lands in shaderValue[1]. These rows hold one
    // number, so just slot 0 is bound.
    if (row >= kParameterRowFirstShader && row < kParameterRowFirstShaderInt) {
        s.f[0] = &op.shaderValue[row - kParameterRowFirstShader];
        return s;
    }
    if (row >= kParameterRowFirstShaderInt && row < kParameterRowFirstControl) {
        s.i[0] = &op.shaderInt[row - kParameterRowFirstShaderInt];
        return s;
    }
    if (row >= kParameterRowFirstControl && row < kParameterRowFirstControl + 8) {
        s.f[0] = &op.controlValue[row - kParameterRowFirstControl];
        return s;
    }
    switch (row) {
        // Single values held per kind: the file carries the first kind's, a read sets all.
        case 24:
            // All three kinds are bound although n is 1, which lets the reader spread one number
            // over the kinds while the writer prints slot 0.
            for (int k = 0; k < kExplosionKinds; ++k)
                s.i[k] = &op.kind[k].PHASE_LINK_INI;
            s.n = 1;
            break;
        case 25:
            for (int k = 0; k < kExplosionKinds; ++k)
                s.i[k] = &op.kind[k].PHASE_LINK_END;
            s.n = 1;
            break;
        case 26:
            for (int k = 0; k < kExplosionKinds; ++k)
                s.f[k] = &op.kind[k].LIFE_TRANSITION_START;
            s.n = 1;
            break;
        case 29:
            // Rows with a copy in the file image choose by the image flag. Rows such as NB_SHAPE
            // or ENDFRAME have a single home and ignore it.
            s.i[0] = image ? &fi.ICON_TYPE : &op.ICON_TYPE;
            break;
        case 30:
            s.i[0] = &op.NB_SHAPE;
            break;
        case 31:
            s.i[0] = &op.NB_VERTICES;
            break;
        case 33:
            three(op.CENTER);
            break;
        case 34:
            three(op.ROTATION);
            break;
        case 35:
            if (image) {
                three(fi.PHASE_ACTIVE);
            } else {
                three(op.PHASE_ACTIVE);
            }
            break;
        case 51:
            s.i[0] = image ? &fi.startFrame : &op.startFrame;
            break;
        case 52:
            s.i[0] = &op.endFrame;
            break;
        case 53:
            s.i[0] = image ? &fi.BOMBSTEPPART : &op.BOMBSTEPPART;
            break;
        case 54:
            s.i[0] = image ? &fi.SEED : &op.SEED;
            break;
        case 55:
            s.f[0] = image ? &fi.TSCALE : &op.TSCALE;
            break;
        case 56:
            s.f[0] = image ? &fi.LSCALE : &op.LSCALE;
            break;
        case 57:
            s.f[0] = &op.OLDTSCALE;
            break;
        case 58:
            s.f[0] = &op.OLDLSCALE;
            break;
        case 59:
            // The table calls this row an integer, but the member is 16 bits wide, so it goes
            // through s and storeSlot clamps what it stores.
            s.s[0] = image ? &fi.GRAV_ACTIV : &op.GRAV_ACTIV;
            break;
        case 60:
            s.s[0] = image ? &fi.WIND_ACTIV : &op.WIND_ACTIV;
            break;
        case 62:
            s.i[0] = &op.OLDSTARTFRAME;
            break;
        case 63:
            s.i[0] = image ? &fi.duration : &op.duration;
            break;
        case 64:
            three(op.SCALING);
            break;
        case 70:
            s.s[0] = &op.LIGHT_CONSTRAIN;
            break;
        case 71:
            s.s[0] = image ? &fi.FAN_ACTIV : &op.FAN_ACTIV;
            break;
        case 72:
            s.f[0] = &op.LIGHT_EMISSION;
            break;
        case 73:
            s.f[0] = &op.LIGHT_EMISSION_MIN;
            break;
        case 74:
            s.f[0] = &op.LIGHT_EMISSION_MAX;
            break;
        case 130:
            three(op.SHADER_EMITRGB);
            break;
        case 131:
            three(op.SHADER_EMITALPH);
            break;
        case 132:
            s.s[0] = &op.COORD_SYSTEM;
            break;
        case 133:
            three(op.SHADER_PHASES_ID);
            break;
        case 134:
            s.i[0] = &op.FREEZE_ZRP;
            break;
        case 135:
            s.f[0] = &op.COLLISION_ANTICIPY;
            break;
        case 136:
        case 137:
        case 138:
            // Row 136 maps to element 0, 137 to 1 and 138 to 2.
            s.f[0] = &op.radiusFromFile[row - 136];
            break;
        default:
            // VERTICES and SHAPE_FRAME end here too, since their data is a list rather than fixed
            // slots. With n at 0 the loops of writer and copier do nothing.
            s.n = 0;
            break;
    }
    return s;
}

// Appends one formatted number. snprintf returns the length the full text would have had, so the
// count is cut to the 63 characters the buffer can hold before it is used.
void appendf(std::string& out, const char* fmt, double v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, fmt, v);
    if (n > 0)
        out.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}
void appendd(std::string& out, const char* fmt, long v) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, fmt, v);
    if (n > 0)
        out.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// The keyword, its space, and spaces up to the 22nd character.
void appendKeyword(std::string& out, const char* keyword) {
    // Width is measured from where this keyword starts, not from the start of the whole text.
    // LIFE_TRANSITION_START has 21 characters and fills the column exactly with its space; a
    // longer keyword would still get that one space, which splitToken needs to end the token.
    const size_t start = out.size();
    out += keyword;
    out += ' ';
    while (out.size() - start < 22)
        out += ' ';
}

// Decides whether a row appears in the file. Shader rows are written just when the operator owns
// its shader values, and float shader rows and control rows are dropped when their curve flag is
// set. The integer shader rows have no curve test.
bool writesRow(const CExplosionOperator& op, int row) {
    if (row >= kParameterRowFirstShader && row < kParameterRowFirstControl) {
        if (op.shaderLink != SHADER_LINK_OWN)
            return false;
        if (row < kParameterRowFirstShaderInt &&
            op.shaderCurveFlag[row - kParameterRowFirstShader] != 0) {
            return false;
        }
    }
    if (row >= kParameterRowFirstControl && row < kParameterRowFirstControl + 8) {
        return op.controlCurveFlag[row - kParameterRowFirstControl] == 0;
    }
    return true;
}

// Up to max numbers from text; the count converted. Integers out of range are held at the
// ends of the range.
int parseNumbers(const char* text, double* out, int max, bool integers) {
    // Conversion stops at the first text that is not a number, and the caller learns of it through
    // the count. Read as integers, "1.5 2 3" gives just 1, because the next conversion starts at
    // ".5".
    int n = 0;
    const char* p = text;
    while (n < max) {
        char* end = nullptr;
        errno = 0;
        if (integers) {
            const long v = std::strtol(p, &end, 10);
            if (end == p)
                break;
            // The clamp is done on the long, before the value becomes a double, so 3000000000
            // turns into 2147483647 where long has 64 bits. A double holds each int32 exactly, so
            // storeSlot gets the same number back.
            out[n++] = static_cast<double>(v < INT32_MIN   ? INT32_MIN
                                           : v > INT32_MAX ? INT32_MAX
                                                           : v);
        } else {
            const double v = std::strtod(p, &end);
            if (end == p)
                break;
            out[n++] = v;
        }
        // Continues right behind the number just read; both conversions skip leading white space
        // themselves.
        p = end;
    }
    return n;
}

// Writes v through whichever pointer is bound for slot k and does nothing if none is. Int slots
// rely on parseNumbers having clamped v already, while 16-bit slots are clamped here: 40000 is
// stored as 32767.
void storeSlot(Slots& s, int k, double v) {
    if (s.f[k])
        *s.f[k] = static_cast<float>(v);
    if (s.i[k])
        *s.i[k] = static_cast<int32_t>(v);
    if (s.s[k]) {
        *s.s[k] = static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
    }
}

// The lines a reader looks at: not too long, not empty, not a comment. Calls f(line) for each.
template <typename Fn>
void forEachParameterLine(const std::string& text, Fn f) {
    size_t pos = 0;
    std::string line;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline still counts and ends at the end of the text.
        if (nl == std::string::npos)
            nl = text.size();
        const size_t len = nl - pos;
        // The length is measured with a possible carriage return included. A line over the limit
        // is skipped whole, never cut. Only a # in the first column marks a comment; an indented
        // one reaches f, where it names no row.
        if (len > 0 && len <= kParameterLineMax && text[pos] != '#') {
            line.assign(text, pos, len);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A false result from f ends the walk, which is how the reader stops at the first
            // corrupt line.
            if (!f(line))
                return;
        }
        pos = nl + 1;
    }
}

// The first whitespace-separated token and the rest of the line after it; false when the
// token is empty or too long to name a row.
bool splitToken(const std::string& line, std::string& token, const char*& rest) {
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // bytes above 127 give where char is signed.
    size_t a = 0;
    while (a < line.size() && std::isspace(static_cast<unsigned char>(line[a])))
        ++a;
    size_t b = a;
    while (b < line.size() && !std::isspace(static_cast<unsigned char>(line[b])))
        ++b;
    if (b == a || b - a > kParameterTokenMax)
        return false;
    token.assign(line, a, b - a);
    // Points into line's own buffer, so rest is valid only until line is changed or destroyed.
    rest = line.c_str() + b;
    return true;
}

}  // namespace

// The position of an entry is its row number, used by kindFloat, kindInt, bindRow and the named
// row constants, and it is also the order of lines in a written file. Inserting or moving an entry
// shifts the meaning of those numbers. NB_SHAPE and NB_VERTICES have to stay ahead of VERTICES and
// SHAPE_FRAME, or the reader would refuse files the writer made. The count is how many numbers the
// reader needs before it calls a row short.
const ExplosionParameterRow kExplosionParameterRow[kExplosionParameterRows] = {
    {"CONO_STR", F, 3},
    {"ELICO_STR", F, 3},
    {"OMEGA_STR_INI", F, 3},
    {"OMEGA_STR_END", F, 3},
    {"CR_PAR_N", F, 3},
    {"CR_PAR_R", F, 3},
    {"CR_PAR_B", F, 3},
    {"DIFF_PAR", F, 3},
    {"OMEGA_PAR_INI", F, 3},
    {"OMEGA_PAR_END", F, 3},
    {"RAGG_PAR_INI", F, 3},
    {"RAGG_PAR_END", F, 3},
    {"RAGG_PAR_J_INI", F, 3},
    {"RAGG_PAR_J_END", F, 3},
    {"CE_PAR", F, 3},
    {"SMOOTH", F, 3},
    {"STR_GENERATION_ANGLE", F, 3},
    {"LOCAL_PART_ORIG", I, 3},
    {"TERNA_PART_TYPE", I, 3},
    {"TERNA_STR_TYPE", I, 3},
    {"GRAVITY_COEFF", F, 3},
    {"WIND_COEFF", F, 3},
    {"SCIA_COEFF", F, 3},
    {"BUOYANCY_FLAG", I, 3},
    {"PHASE_LINK_INI", I, 1},
    {"PHASE_LINK_END", I, 1},
    {"LIFE_TRANSITION_START", F, 1},
    {"ASI_FRAME", F, 3},
    {"VORT", F, 3},
    {"ICON_TYPE", I, 1},
    {"NB_SHAPE", I, 1},
    {"NB_VERTICES", I, 1},
    {"VERTICES", S, 0},
    {"CENTER", F, 3},
    {"ROTATION", F, 3},
    {"PHASE_ACTIVE", I, 3},
    {"OMEGA_PAR_INI_J", F, 3},
    {"OMEGA_PAR_END_J", F, 3},
    {"CONO_STR_J", F, 3},
    {"ELICO_STR_J", F, 3},
    {"OMEGA_STR_INI_J", F, 3},
    {"OMEGA_STR_END_J", F, 3},
    {"OMEGA_STR_RIGID_J", F, 3},
    {"SPEED_J", F, 3},
    {"S_LIFE_J", F, 3},
    {"P_LIFE_J", F, 3},
    {"CTRL_PAR_RATE", I, 3},
    {"CTRL_STR_LIFE", I, 3},
    {"CTRL_PAR_LIFE", I, 3},
    {"CTRL_RGBA", I, 3},
    {"CTRL_SPEED", I, 3},
    {"STARTFRAME", I, 1},
    {"ENDFRAME", I, 1},
    {"BOMBSTEPPART", I, 1},
    {"SEED", I, 1},
    {"TSCALE", F, 1},
    {"LSCALE", F, 1},
    {"OLDTSCALE", F, 1},
    {"OLDLSCALE", F, 1},
    {"GRAV_ACTIV", I, 1},
    {"WIND_ACTIV", I, 1},
    {"EMISS_TYPE", I, 3},
    {"OLDSTARTFRAME", I, 1},
    {"DURATION", I, 1},
    {"SCALING", F, 3},
    {"SHAPE_FRAME", S, 0},
    {"CTRL_BUOYANCY", I, 3},
    {"CTRL_ALPHA", I, 3},
    {"FADING_PAR_AGE", I, 3},
    {"FADING_STR_AGE", I, 3},
    {"LIGHT_CONSTRAIN", I, 1},
    {"FAN_ACTIV", I, 1},
    {"LIGHT_EMISSION", F, 1},
    {"LIGHT_EMISSION_MIN", F, 1},
    {"LIGHT_EMISSION_MAX", F, 1},
    {"S_RATE_J", F, 3},
    {"P_RATE_J", F, 3},
    {"RADIUS_J", F, 3},
    {"BUOYANCY_J", F, 3},
    {"CTRL_RADIUS", I, 3},
    {"sparks_emitcol.r", F, 1},
    {"sparks_emitcol.g", F, 1},
    {"sparks_emitcol.b", F, 1},
    {"sparks_emitcol.a", F, 1},
    {"sparks_diffusion", F, 1},
    {"sparks_emission", F, 1},
    {"smoke_emitcol.r", F, 1},
    {"smoke_emitcol.g", F, 1},
    {"smoke_emitcol.b", F, 1},
    {"smoke_emitcol.a", F, 1},
    {"smoke_diffusion", F, 1},
    {"smoke_density", F, 1},
    {"smoke_emission", F, 1},
    {"flame_emitcol.r", F, 1},
    {"flame_emitcol.g", F, 1},
    {"flame_emitcol.b", F, 1},
    {"flame_emitcol.a", F, 1},
    {"flame_diffusion", F, 1},
    {"flame_density", F, 1},
    {"flame_emission", F, 1},
    {"turb_scale", F, 1},
    {"turb_power", F, 1},
    {"timeshift", F, 1},
    {"sparks_ambient", F, 1},
    {"sparks_emitturb", F, 1},
    {"smoke_ambient", F, 1},
    {"smoke_emitturb", F, 1},
    {"flame_ambient", F, 1},
    {"flame_emitturb", F, 1},
    {"sparks_diffturb", F, 1},
    {"smoke_diffturb", F, 1},
    {"flame_diffturb", F, 1},
    {"sparks_radjit", F, 1},
    {"smoke_radjit", F, 1},
    {"flame_radjit", F, 1},
    {"ray_steps", I, 1},
    {"3D_samples", I, 1},
    {"turb_iteration", I, 1},
    {"Wind_ScaleY", F, 1},
    {"Wind_RotX", F, 1},
    {"Wind_RotY", F, 1},
    {"Wind_RotZ", F, 1},
    {"Gravity_ScaleY", F, 1},
    {"Gravity_RotX", F, 1},
    {"Gravity_RotY", F, 1},
    {"Gravity_RotZ", F, 1},
    {"NOISE3D_ITER", I, 3},
    {"NOISE3D_POWER", F, 3},
    {"NOISE3D_SCALE", F, 3},
    {"LMIN", F, 3},
    {"SHADER_EMITRGB", I, 3},
    {"SHADER_EMITALPH", I, 3},
    {"COORD_SYSTEM", I, 1},
    {"SHADER_PHASES_ID", I, 3},
    {"FREEZE_ZRP", I, 1},
    {"COLLISION_ANTICIPY", F, 1},
    {"sparks_radius", F, 1},
    {"smoke_radius", F, 1},
    {"flame_radius", F, 1},
};

// An exact, case-sensitive search: "seed" does not find SEED. An unknown keyword gives -1, and the
// reader passes over such lines.
int findParameterRow(const char* keyword) {
    for (int r = 0; r < kExplosionParameterRows; ++r) {
        if (std::strcmp(kExplosionParameterRow[r].keyword, keyword) == 0)
            return r;
    }
    return -1;
}

std::string formatParameterFile(const CExplosionOperator& cop, const std::vector<int16_t>& tags,
                                const std::tm& when) {
    // The bindings only read here.
    CExplosionOperator& op = const_cast<CExplosionOperator&>(cop);
    std::string out;
    char head[160];
    std::snprintf(head, sizeof head, "#Generated by %s %s - %02d/%02d/%02d, %02d:%02d:%02d\n",
                  kExplosionOperatorName, kExplosionVersion, when.tm_year, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    out += head;
    // Both heading lines begin with #, so the reader skips them; probeParameterVersion finds the 1
    // in this one.
    out += "#VERSION: 1 - Order is SPARKS SMOKE FLAME\n\n";
    // Shapes are counted from the data held, not from NB_SHAPE, and the NB_SHAPE row prints this
    // same count. Shape and vertex lines therefore agree with it when the file is read back.
    const int shapes = static_cast<int>(op.shapeVertices.size());
    const int vertices = op.NB_VERTICES > 0 ? op.NB_VERTICES : 0;
    for (int row = 0; row < kExplosionParameterRowsWritten; ++row) {
        if (!writesRow(op, row))
            continue;
        const ExplosionParameterRow& r = kExplosionParameterRow[row];
        if (row == kParameterRowVertices) {
            for (int s = 0; s < shapes; ++s) {
                for (int v = 0; v < vertices; ++v) {
                    // A shape with fewer points than NB_VERTICES is filled up with zero points.
                    // The reader wants exactly shapes times vertices lines, for example 2 x 56 =
                    // 112, so none may be left out.
                    SAA_DVector p{0, 0, 0, 0};
                    if (static_cast<size_t>(v) < op.shapeVertices[s].size()) {
                        p = op.shapeVertices[s][v];
                    }
                    appendKeyword(out, r.keyword);
                    appendf(out, "%f ", p.x);
                    appendf(out, "%f ", p.y);
                    appendf(out, "%f ", p.z);
                    // Tags belong to the vertex position, so each shape repeats the same ones; the
                    // reader takes them from the first shape. A vertex beyond the tag list gets 0.
                    appendd(out, "%ld", static_cast<size_t>(v) < tags.size() ? tags[v] : 0);
                    out += '\n';
                }
            }
            continue;
        }
        if (row == kParameterRowShapeFrame) {
            for (int s = 0; s < shapes; ++s) {
                appendKeyword(out, r.keyword);
                appendd(out, "%ld",
                        static_cast<size_t>(s) < op.SHAPE_FRAME.size() ? op.SHAPE_FRAME[s] : 0);
                out += '\n';
            }
            continue;
        }
        appendKeyword(out, r.keyword);
        if (row == 30) {
            // The count of the shapes the file carries.
            appendd(out, "%ld ", shapes);
            out += '\n';
            continue;
        }
        Slots s = bindRow(op, row, true);
        // On these two rows the last number is written without the space that follows the numbers
        // elsewhere.
        const bool noTrailing = row == 130 || row == 131;
        for (int k = 0; k < s.n; ++k) {
            if (s.f[k]) {
                appendf(out, "%f ", *s.f[k]);
            } else {
                // Either integer width is widened to long so that one format serves both.
                const long v = s.i[k] ? *s.i[k] : s.s[k] ? *s.s[k] : 0;
                appendd(out, noTrailing && k == s.n - 1 ? "%ld" : "%ld ", v);
            }
        }
        out += '\n';
    }
    return out;
}

// Finds the first "#version:" in any letter case, anywhere in the text, and returns the whole
// number after it. The heading written above gives " 1 - Order is ...", which parses as 1. No tag,
// or a first tag without a number, gives 0; later tags are not tried.
int probeParameterVersion(const std::string& text) {
    static const char kTag[] = "#version:";
    const size_t n = sizeof kTag - 1;
    for (size_t i = 0; i + n <= text.size(); ++i) {
        size_t j = 0;
        while (j < n && std::tolower(static_cast<unsigned char>(text[i + j])) == kTag[j])
            ++j;
        if (j == n) {
            const size_t end = text.find('\n', i);
            // The rest is cut at the line end, so a number on the following line cannot be taken
            // for the version.
            const std::string rest =
                text.substr(i + n, (end == std::string::npos ? text.size() : end) - i - n);
            double v = 0;
            return parseNumbers(rest.c_str(), &v, 1, true) == 1 ? static_cast<int>(v) : 0;
        }
    }
    return 0;
}

// Returns 0 on success and 4 for a corrupt text. Values go straight into op as lines are met, so
// after a 4 op already holds the rows before the bad line and its old shapes and tags are gone.
// Short or missing rows are no failure here; they just show in the report, which may be null.
int readParameterText(CExplosionOperator& op, const std::string& text, std::vector<int16_t>& tags,
                      ParameterFileReport* report) {
    ParameterFileReport ignored;
    ParameterFileReport& found = report ? *report : ignored;
    found = ParameterFileReport();
    // Records that a row was seen and keeps the first short row and the first one with a
    // non-finite value. Integer rows skip the second test, as clamped whole numbers are always
    // finite.
    const auto note = [&found](int row, int needed, int n, const double* v, bool integers) {
        found.seen[static_cast<size_t>(row)] = true;
        if (n < needed && found.shortRow < 0)
            found.shortRow = row;
        for (int k = 0; k < n && !integers; ++k) {
            if (!std::isfinite(v[k]) && found.nonFiniteRow < 0)
                found.nonFiniteRow = row;
        }
    };
    // Counted beforehand so that the NB_VERTICES row can be checked against the lines really
    // present before storage is allocated. Both passes use the same line filter and token split,
    // which keeps the count equal to what the second pass will meet.
    long long vertexLines = 0;
    forEachParameterLine(text, [&vertexLines](const std::string& line) {
        std::string token;
        const char* rest = nullptr;
        if (splitToken(line, token, rest) && token == "VERTICES")
            ++vertexLines;
        return true;
    });
    // A radius stays at -1 when the text has no number for it.
    for (float& r : op.radiusFromFile)
        r = -1.0f;

    op.shapeVertices.clear();
    op.SHAPE_FRAME.clear();
    tags.clear();
    bool allocated = false;
    // Vertex and frame lines carry no index, so these cursors give them their place by order. With
    // two shapes of three vertices, the fourth VERTICES line fills shape 1, vertex 0.
    size_t shape = 0, vertex = 0, frame = 0;
    int status = 0;

    forEachParameterLine(text, [&](const std::string& line) {
        std::string token;
        const char* rest = nullptr;
        if (!splitToken(line, token, rest))
            return true;
        const int row = findParameterRow(token.c_str());
        if (row < 0)
            return true;
        double v[4];
        if (row == kParameterRowVertices) {
            // Shape lines before NB_VERTICES have nowhere to go and make the whole text corrupt.
            if (!allocated) {
                explosionStatus("Sorry, Corrupted File!  \n", 1, op.verbose);
                status = 4;
                return false;
            }
            // x, y, z and the tag.
            const int n = parseNumbers(rest, v, 4, false);
            note(row, 4, n, v, false);
            // A coordinate no number can hold would reach the icon and every table made from it.
            for (int k = 0; k < n && k < 3; ++k) {
                if (!std::isfinite(v[k])) {
                    explosionStatus("Sorry Corrupted File!  \n", 1, op.verbose);
                    status = 4;
                    return false;
                }
            }
            // Numbers missing from a short line leave the zeros set at allocation, and the cursor
            // still moves on by one vertex.
            if (shape < op.shapeVertices.size() && vertex < op.shapeVertices[shape].size()) {
                SAA_DVector& p = op.shapeVertices[shape][vertex];
                if (n > 0)
                    p.x = v[0];
                if (n > 1)
                    p.y = v[1];
                if (n > 2)
                    p.z = v[2];
                // The tag list has one entry per vertex, the same length as each shape, so the
                // vertex cursor is a valid index into it.
                if (shape == 0 && n > 3) {
                    // A value that is not equal to itself is NaN and becomes 0; the rest is held
                    // to the int16 range, as converting an out-of-range double to int16 is
                    // undefined.
                    const double t = !(v[3] == v[3])    ? 0.0
                                     : v[3] < INT16_MIN ? INT16_MIN
                                     : v[3] > INT16_MAX ? INT16_MAX
                                                        : v[3];
                    tags[vertex] = static_cast<int16_t>(t);
                }
                if (++vertex >= op.shapeVertices[shape].size()) {
                    vertex = 0;
                    ++shape;
                }
            }
            return true;
        }
        if (row == kParameterRowShapeFrame) {
            if (!allocated) {
                explosionStatus("Sorry, Corrupted File!  \n", 1, op.verbose);
                status = 4;
                return false;
            }
            const int n = parseNumbers(rest, v, 1, true);
            note(row, 1, n, v, true);
            if (frame < op.SHAPE_FRAME.size() && n == 1) {
                op.SHAPE_FRAME[frame] = static_cast<int32_t>(v[0]);
            }
            // Counts the line even when it holds no number or lies beyond the last shape;
            // incompleteParameterFile compares this count with the number of shapes.
            found.shapeFrameLines = ++frame;
            return true;
        }
        const ExplosionParameterRow& r = kExplosionParameterRow[row];
        Slots s = bindRow(op, row, false);
        // At most three numbers are asked for, so v has room. With fewer on the line, the
        // remaining slots keep what op held before: two numbers for SPEED_J leave the third kind
        // as it was.
        const int n = parseNumbers(rest, v, r.count, r.type == PARAM_INT);
        note(row, r.count, n, v, r.type == PARAM_INT);
        // The rows with one number for the three kinds. Slots 1 and 2 are bound as well, and the
        // general loop below would set just slot 0.
        if (row == 24 || row == 25 || row == 26) {
            if (n == 1) {
                for (int k = 0; k < kExplosionKinds; ++k)
                    storeSlot(s, k, v[0]);
            }
        } else {
            for (int k = 0; k < n; ++k)
                storeSlot(s, k, v[k]);
        }
        if (row == 29 && n == 1) {
            // A nonzero icon type selects iconParts[0], zero selects iconParts[1]. Done as the row
            // is read, so that the part follows the type.
            op.emissionPart = op.iconParts[op.ICON_TYPE != 0 ? 0 : 1];
        }
        // Uses NB_SHAPE as it stands now, so that row has to come earlier in the text. Negative
        // counts are replaced by 1 shape and 56 vertices before the checks.
        if (row == 31) {
            if (op.NB_SHAPE < 0)
                op.NB_SHAPE = 1;
            if (op.NB_VERTICES < 0)
                op.NB_VERTICES = 56;
            // Multiplied in 64 bits, since 100000 x 100000 would overflow an int32 before the
            // limits are tested.
            const long long total = static_cast<long long>(op.NB_SHAPE) * op.NB_VERTICES;
            if (op.NB_SHAPE > kParameterShapeMax || op.NB_VERTICES > kParameterVertexMax ||
                total > kParameterShapeVertexMax || total != vertexLines) {
                explosionStatus("Sorry Corrupted File!  \n", 1, op.verbose);
                status = 4;
                return false;
            }
            // A repeated NB_VERTICES row passes here again: storage is cleared and filling
            // restarts at shape 0. Zero shapes with no VERTICES lines is accepted and leaves the
            // lists empty.
            op.shapeVertices.assign(static_cast<size_t>(op.NB_SHAPE),
                                    std::vector<SAA_DVector>(static_cast<size_t>(op.NB_VERTICES),
                                                             SAA_DVector{0, 0, 0, 0}));
            op.SHAPE_FRAME.assign(static_cast<size_t>(op.NB_SHAPE), 0);
            tags.assign(static_cast<size_t>(op.NB_VERTICES), 0);
            allocated = true;
            shape = vertex = frame = 0;
        }
        return true;
    });
    if (status != 0)
        return status;
    // Fixed values that replace what op held, including a TERNA_STR_TYPE row just read from the
    // text.
    op.weightingExponent = 0.25f;
    for (ExplosionKindParameters& p : op.kind)
        p.TERNA_STR_TYPE = 1;
    // The shape count of the data held, whatever a later line claimed.
    op.NB_SHAPE = static_cast<int32_t>(op.shapeVertices.size());
    return 0;
}

// Says in words the first thing a successfully read text lacks, or returns an empty string when it
// is complete. It looks for missing rows, then short rows, non-finite values and shapes without a
// frame line. It needs the op and the report of the same readParameterText call.
std::string incompleteParameterFile(const CExplosionOperator& op, const ParameterFileReport& r) {
    for (int row = 0; row < kExplosionParameterRowsWritten; ++row) {
        // Shader and control rows are left out by design, icon-shape lines with no shapes.
        const bool optional =
            row == kParameterRowVertices || row == kParameterRowShapeFrame ||
            (row >= kParameterRowFirstShader && row < kParameterRowFirstControl + 8);
        if (!optional && !r.seen[static_cast<size_t>(row)]) {
            return std::string("the row ") + kExplosionParameterRow[row].keyword + " is missing";
        }
    }
    // Being optional excuses a row from being present, not from being short: a shader row with no
    // number after its keyword is still reported here.
    if (r.shortRow >= 0) {
        return std::string("the row ") + kExplosionParameterRow[r.shortRow].keyword +
               " holds fewer numbers than it needs";
    }
    if (r.nonFiniteRow >= 0) {
        return std::string("the row ") + kExplosionParameterRow[r.nonFiniteRow].keyword +
               " holds a value that is not a finite number";
    }
    if (r.shapeFrameLines < op.shapeVertices.size()) {
        return "a shape has no SHAPE_FRAME line";
    }
    return std::string();
}

// Copies live values by binding the same row in both operators, with image false, so neither file
// image is read or changed. The source is not const because bindRow hands out writable pointers.
void copyParameterRows(CExplosionOperator& from, CExplosionOperator& to) {
    for (int row = 0; row < kExplosionParameterRows; ++row) {
        const Slots a = bindRow(from, row, false);
        const Slots b = bindRow(to, row, false);
        for (int k = 0; k < a.n && k < 3; ++k) {
            // Both sides are bound by the same row number, so their widths match.
            if (a.f[k] && b.f[k])
                *b.f[k] = *a.f[k];
            if (a.i[k] && b.i[k])
                *b.i[k] = *a.i[k];
            if (a.s[k] && b.s[k])
                *b.s[k] = *a.s[k];
        }
    }
    // What the reader sets besides the rows.
    for (int k = 0; k < kExplosionKinds; ++k)
        to.kind[k].TERNA_STR_TYPE = from.kind[k].TERNA_STR_TYPE;
    to.weightingExponent = from.weightingExponent;
    to.radiusFromFile = from.radiusFromFile;
    to.ICON_TYPE = from.ICON_TYPE;
    to.emissionPart = from.emissionPart;
    to.NB_SHAPE = from.NB_SHAPE;
    to.NB_VERTICES = from.NB_VERTICES;
    to.shapeVertices = from.shapeVertices;
    to.SHAPE_FRAME = from.SHAPE_FRAME;
}

// Loads the stream into memory and parses it. The file stays open for the caller to close, and the
// result is that of readParameterText, without a report.
int readParameterFile(CExplosionOperator& op, std::FILE* file, std::vector<int16_t>& tags) {
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
        // Tested before appending, so the text never grows past the limit. A larger file gives 4
        // with op untouched.
        if (text.size() + n > kParameterFileMax) {
            explosionStatus("Sorry Corrupted File!  \n", 1, op.verbose);
            return 4;
        }
        text.append(buf, n);
    }
    return readParameterText(op, text, tags);
}

// Returns 0 when the file is in place and 1 when no name could be derived or the write failed.
// Both failures are also shown as a status message.
int writeParameterFile(const CExplosionOperator& op, const std::vector<int16_t>& tags) {
    char path[kExplosionPathSize];
    // Leaves 64 characters beyond a full path for the words around it; snprintf cuts anything
    // longer.
    char msg[kExplosionPathSize + 64];
    if (!deriveExplosionFileName(path, sizeof path, op.parameterFileName, "zrd")) {
        std::snprintf(msg, sizeof msg, "Can't open output file %s\n", op.parameterFileName);
        explosionStatus(msg, 1, op.verbose);
        return 1;
    }
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    // The text is complete in memory before the disk is touched, so formatting and writing do not
    // interleave.
    const std::string text = formatParameterFile(op, tags, when);
    // Written whole under a temporary name: a failure leaves the previous file as it was.
    if (!zrWriteWholeFile(path, text.data(), text.size(), ZRWriteKind::Replace)) {
        std::snprintf(msg, sizeof msg, "Can't open output file %s\n", path);
        explosionStatus(msg, 1, op.verbose);
        explosionFileErrorStatus();
        return 1;
    }
    return 0;
}
