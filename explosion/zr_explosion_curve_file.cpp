/*
 * Saves the explosion's animation curves to a text file named after the parameter file, and
 * restores them from it. Writing snapshots the operator, shader and control curves into one string
 * and puts that out in a single write. Reading parses the entire file into snapshots first, then
 * matches each name to a target curve and replaces its keys. The printer and the body parser must
 * agree on the order of fields in a line. Both directions depend on the operator's curve flags and
 * control elements being up to date.
 */
#include "explosion/zr_explosion_curve_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "explosion/zr_explosion_paths.h"
#include "framework/zr_context.h"
#include "framework/zr_file_io.h"

// The index is also the slot in controlCurveFlag: index / 4 picks wind or gravity, index % 4 picks
// Y scaling or a rotation axis. Reordering the names would send curves to the wrong channel.
const char* const kCurveFileControlName[kExplosionControlChannels] = {
    "Wind_Scaly",    "Wind_Rotx",    "Wind_Roty",    "Wind_Rotz",
    "Gravity_Scaly", "Gravity_Rotx", "Gravity_Roty", "Gravity_Rotz"};
// Curves with these names are parsed like the others, so that their lines are consumed, and are
// then dropped without an error.
const char* const kCurveFileIgnoredName[12] = {
    "sparks_diffcol.r", "sparks_diffcol.g", "sparks_diffcol.b", "sparks_diffcol.a",
    "smoke_diffcol.r",  "smoke_diffcol.g",  "smoke_diffcol.b",  "smoke_diffcol.a",
    "flame_diffcol.r",  "flame_diffcol.g",  "flame_diffcol.b",  "flame_diffcol.a"};
// Indexed by kind. A curve with one of these names is redirected to the SIZE curve of that kind.
const char* const kCurveFileRadiusName[kExplosionKinds] = {"sparks_radius", "smoke_radius",
                                                           "flame_radius"};

namespace {

constexpr const char* kErrorReading = "Error reading file";
constexpr const char* kErrorFormat = "Error in line format";
// The shortest key line: seven one-character numbers and their separators.
constexpr int64_t kShortestKeyLine = 14;

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, not what it stored. A result of
    // 200 therefore appends only the 127 characters that are in the buffer.
    if (n > 0)
        out.append(buf,
                   static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// An exact, case-sensitive match; -1 when the name is not in the table.
int indexIn(const char* const* table, int n, const std::string& name) {
    for (int i = 0; i < n; ++i) {
        if (name == table[i])
            return i;
    }
    return -1;
}

// ---- Reading ----

enum class LineResult { Ok, End, TooLong };

// The significant lines of the file: blank lines, comments and lines starting with a carriage
// return are passed over.
class CurveFileLines {
public:
    // Only a reference is kept, so the reader must outlive this object.
    explicit CurveFileLines(CFileReader& r) : r_(r) {}

    LineResult next(std::string& line) {
        for (;;) {
            // Peeking first tells the end of the file from an empty line. A last line without a
            // newline is still returned as a line.
            if (r_.peek() < 0)
                return LineResult::End;
            line.clear();
            bool tooLong = false;
            // An overlong line is read through to its newline, though only the first
            // kCurveFileLineMax characters are kept. The length is judged before the comment test,
            // so an overlong comment is an error as well.
            for (int c = r_.get(); c >= 0 && c != '\n'; c = r_.get()) {
                if (line.size() < kCurveFileLineMax)
                    line.push_back(static_cast<char>(c));
                else
                    tooLong = true;
            }
            if (tooLong)
                return LineResult::TooLong;
            size_t i = line.find_first_not_of(" \t");
            if (i == std::string::npos || line[i] == '#' || line[i] == '\r')
                continue;
            return LineResult::Ok;
        }
    }
    int64_t remaining() const { return r_.remaining(); }

private:
    CFileReader& r_;
};

// Carriage return counts as a separator, so a line ending in CR LF gives the same tokens as one
// ending in LF. "NB_OF_KEY \t3   0" gives three tokens.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while ((i = line.find_first_not_of(" \t\r", i)) != std::string::npos) {
        const size_t e = line.find_first_of(" \t\r", i);
        out.push_back(line.substr(i, e == std::string::npos ? std::string::npos : e - i));
        i = e;
    }
    return out;
}

// The whole token has to be a number: "3x" and "2.5" are refused. errno catches what does not fit
// a long, and the range test catches what fits a long but not an int. v is unchanged on failure.
bool toInt(const std::string& s, int& v) {
    errno = 0;
    char* end = nullptr;
    const long x = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end || errno || x < INT32_MIN || x > INT32_MAX)
        return false;
    v = static_cast<int>(x);
    return true;
}

// The finite test refuses "nan" and "inf", and also "1e40", which overflows to infinity. Underflow
// is accepted.
bool toFloat(const std::string& s, float& v) {
    char* end = nullptr;
    const float x = std::strtof(s.c_str(), &end);
    if (end == s.c_str() || *end || !std::isfinite(x))
        return false;
    v = x;
    return true;
}

// The file's status for a bad or missing line, shown whether or not the operator is verbose.
int formatError(LineResult r) {
    // Callers pass Ok when the line was read but its contents were wrong, which gives the format
    // message, as does a line that is too long.
    explosionStatus(r == LineResult::End ? kErrorReading : kErrorFormat, 3, 1);
    return SAA_FAILURE;
}

// Reads one body (header and keys, then the activation body) into s. declared is the key
// count of the NB_OF_KEY line, or -1 for an activation body, which has none.
int readCurveBody(CExplosionOperator& op, CurveFileLines& in, CurveSnapshot& s, int declared,
                  int depth) {
    std::string line;
    LineResult lr = in.next(line);
    if (lr != LineResult::Ok)
        return formatError(lr);
    std::vector<std::string> t = tokens(line);
    // Header order: reserved, interpolation, extrapolation before and after, key count, active,
    // and whether an activation body follows. printCurveSnapshot writes the same order.
    int h[7];
    for (int i = 0; i < 7; ++i) {
        if (static_cast<size_t>(i) >= t.size() || !toInt(t[static_cast<size_t>(i)], h[i]))
            return formatError(LineResult::Ok);
    }
    s.reserved = h[0];
    s.interpolation = h[1];
    s.preExtrapolation = h[2];
    s.postExtrapolation = h[3];
    s.active = static_cast<int16_t>(h[5]);
    int count = h[4];
    // The NB_OF_KEY line wins over the header: with 3 declared and 5 in the header, three key
    // lines are read. An activation body passes -1 and so uses its own header's count.
    if (declared >= 0 && count != declared) {
        explosionStatus("NB_OF_KEY does not match the number declared in the curve attributes", 2,
                        op.verbose);
        count = declared;
    }
    // Every key takes a line, so the rest of the file bounds the count.
    if (count < 0 || count > kCurveFileKeyMax || count > in.remaining() / kShortestKeyLine + 1)
        return formatError(LineResult::Ok);
    // With 140 bytes left, the bound above admits at most 140 / 14 + 1 = 11 keys. The extra one
    // covers a final key line that has no newline. Only after this test is the count used to
    // allocate.
    try {
        s.resize(count);
    } catch (const std::bad_alloc&) {
        explosionStatus("Cannot alloc memory", 1, op.verbose);
        return SAA_FAILURE;
    }
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        lr = in.next(line);
        if (lr != LineResult::Ok)
            return formatError(lr);
        t = tokens(line);
        // Tokens beyond the seventh are ignored. A failure here leaves s partly filled, so the
        // caller has to discard it.
        if (t.size() < 7 || !toFloat(t[0], s.times[k]) || !toFloat(t[1], s.values[k]) ||
            !toInt(t[2], s.keyInterpolation[k]) || !toFloat(t[3], s.firstSlope[k]) ||
            !toFloat(t[4], s.secondSlope[k]) || !toInt(t[5], s.slopeType[k]) ||
            !toInt(t[6], s.keyType[k]))
            return formatError(LineResult::Ok);
    }
    if (h[6] != 0) {
        // The activation body must be consumed, or its lines would be taken for curves.
        if (depth + 1 >= kCurveActivationDepth)
            return formatError(LineResult::Ok);
        try {
            s.activation = std::make_unique<CurveSnapshot>();
        } catch (const std::bad_alloc&) {
            return SAA_FAILURE;
        }
        return readCurveBody(op, in, *s.activation, -1, depth + 1);
    }
    return 0;
}

// The control's curve of a channel, its curves made when the channel had none.
bool controlCurve(CExplosionOperator& op, int channel, SAA_Elem& curve) {
    const SAA_Scene* sc = &op.scene;
    const SAA_Elem& model = channel < 4 ? op.windControl : op.gravityControl;
    // Channel 6, for example, is gravity with c = 2: a rotation curve at place 1, the Y axis.
    // Scaling uses only its Y curve, which is also place 1.
    const int c = channel % 4;
    SAA_Elem three[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
    const int st = c == 0 ? SAA_modelGetScalingFcurves(sc, &model, three)
                          : SAA_modelGetRotationFcurves(sc, &model, three);
    if (st != SAA_SUCCESS)
        return false;
    const int place = c == 0 ? 1 : c - 1;
    // The host makes the three curves of a group in one call and returns them in the same array,
    // so the wanted one is picked out only afterwards.
    if (!op.controlCurveFlag[static_cast<size_t>(channel)] || !curveIsValid(sc, three[place])) {
        const int made = c == 0 ? SAA_modelCreateScalingFcurves(sc, &model, three)
                                : SAA_modelCreateRotationFcurves(sc, &model, three);
        if (made != SAA_SUCCESS)
            return false;
    }
    curve = three[place];
    return true;
}

// Applies one curve read from the file to its target.
int applyCurve(CExplosionOperator& op, std::string name, CurveSnapshot& s,
               PerKind<uint8_t>& radiusPending) {
    const SAA_Scene* sc = &op.scene;
    // The radius test comes first because it rewrites the name; the lookups below then see the
    // SIZE name and treat it as an operator curve.
    const int radius = indexIn(kCurveFileRadiusName, kExplosionKinds, name);
    if (radius >= 0) {
        name = std::string(kExplosionKindPrefix[radius]) + "SIZE";
        // SIZE is twice the radius: a key of 1.5 becomes 3.
        for (float& v : s.values)
            v *= 2.0f;
        // Tells readCurves that this kind's size came from a curve, so the single radius of the
        // parameter file must not overwrite it.
        radiusPending[static_cast<size_t>(radius)] = 0;
    }
    if (indexIn(kCurveFileIgnoredName, 12, name) >= 0)
        return 0;
    SAA_Elem target = zrNoElement();
    // Shader and control names are looked up in fixed tables; a name in neither is taken as a
    // curve of the operator, and the host decides whether it exists.
    const int shader = indexIn(kExplosionShaderFloatName, kExplosionShaderFloats, name);
    const int control = indexIn(kCurveFileControlName, kExplosionControlChannels, name);
    if (shader >= 0) {
        SAA_CusvalList list = 0;
        if (SAA_elementGetCustomValueList(sc, &op.materialShader, &list) == SAA_SUCCESS &&
            SAA_cusvalFcurveGet(sc, list, name.c_str(), &target) == SAA_SUCCESS &&
            !op.shaderCurveFlag[static_cast<size_t>(shader)]) {
            // A newly made shader curve receives the file's first key, or a key at 0 with value 0
            // when there is none. That key is only a start: the old keys are removed and the full
            // set written further down.
            if (SAA_cusvalFcurveCreate(sc, list, name.c_str(), &target) == SAA_SUCCESS) {
                CurveSnapshot one;
                one.curve = target;
                if (appendCurveKey(sc, one, s.keyCount ? s.times[0] : 0.0f,
                                   s.keyCount ? s.values[0] : 0.0f) != 0)
                    explosionStatus("You have a problem with the Function Curve !!", 2, op.verbose);
            }
        }
    } else if (control >= 0) {
        if (controlCurve(op, control, target)) {
            CurveSnapshot one;
            one.curve = target;
            if (!op.controlCurveFlag[static_cast<size_t>(control)])
                appendCurveKey(sc, one, s.keyCount ? s.times[0] : 0.0f,
                               s.keyCount ? s.values[0] : 0.0f);
        }
    } else {
        const int st = SAA_cusOperatorFcurveGet(sc, &op.iconElement, name.c_str(), &target);
        // An operator curve the host cannot find ends the restore: readCurves passes this status
        // on and applies no further curves.
        if (st != SAA_SUCCESS)
            return st;
    }
    // Both calls below reach the host's curve through this member. The old keys go first, so that
    // they do not mix with those from the file.
    s.curve = target;
    // The activation body of the file is not applied: its snapshot names no curve.
    int st = destroyCurveKeys(sc, s);
    if (st == 0)
        st = writeCurveSnapshot(sc, s);
    return st;
}

int readCurves(CExplosionOperator& op, CurveFileLines& in) {
    std::string line;
    LineResult lr = in.next(line);
    if (lr != LineResult::Ok)
        return formatError(lr);
    // Only the second token matters; the label before it is not compared.
    std::vector<std::string> t = tokens(line);
    int count = 0;
    if (t.size() < 2 || !toInt(t[1], count) || count < 0)
        return formatError(LineResult::Ok);
    if (count == 0)
        return 0;
    // The whole file is read before any curve changes: a bad line leaves every curve as it
    // was, not a mixture of two explosions.
    std::vector<std::pair<std::string, CurveSnapshot>> read;
    // Each entry is a name line, a key count line and, when there are keys, a body. A wrong number
    // of lines in one entry would shift the reading of all that follow.
    for (int i = 0; i < count; ++i) {
        lr = in.next(line);
        if (lr != LineResult::Ok)
            return formatError(lr);
        t = tokens(line);
        if (t.empty() || t[0].size() > kCurveFileNameMax)
            return formatError(LineResult::Ok);
        const std::string name = t[0];
        lr = in.next(line);
        if (lr != LineResult::Ok)
            return formatError(lr);
        t = tokens(line);
        // The activation count has to be a number but is not used further; the body's own header
        // says whether an activation follows.
        int keys = 0, activationKeys = 0;
        if (t.size() < 3 || !toInt(t[1], keys) || !toInt(t[2], activationKeys) || keys < 0)
            return formatError(LineResult::Ok);
        // The writer gives an empty curve no body, so the next line is already another name. The
        // curve in the scene keeps its keys.
        if (keys == 0)
            continue;
        CurveSnapshot s;
        const int st = readCurveBody(op, in, s, keys, 0);
        if (st != 0)
            return st;
        // Moved because the snapshot is sole owner of its activation body.
        read.emplace_back(name, std::move(s));
    }
    PerKind<uint8_t> radiusPending{1, 1, 1};
    // Parsing is all or nothing, but this loop is not: when the host refuses a curve, those
    // applied before it stay changed.
    for (auto& [name, s] : read) {
        const int st = applyCurve(op, name, s, radiusPending);
        if (st != 0)
            return st;
    }
    int st = 0;
    for (int k = 0; k < kExplosionKinds; ++k) {
        // A kind qualifies if no radius curve was read for it and its stored radius is not clearly
        // negative. Zero passes, as does rounding noise such as -0.00001, while -1 is skipped. The
        // negated comparison also skips a NaN.
        if (!radiusPending[static_cast<size_t>(k)] ||
            !(op.radiusFromFile[static_cast<size_t>(k)] > -0.0001f))
            continue;
        CurveSnapshot s;
        const std::string name = std::string(kExplosionKindPrefix[k]) + "SIZE";
        st = SAA_cusOperatorFcurveGet(&op.scene, &op.iconElement, name.c_str(), &s.curve);
        if (st != SAA_SUCCESS)
            continue;
        destroyCurveKeys(&op.scene, s);
        // Key times are in seconds: start frame 50 at 25 frames per second gives 2.0. A frame rate
        // of zero or less puts the key at time 0 instead of dividing by it.
        const float t0 = op.frameRate > 0 ? static_cast<float>(op.startFrame) / op.frameRate : 0;
        // The fixed size becomes a curve with one key, doubled just as the radius curves are.
        appendCurveKey(&op.scene, s, t0, 2.0f * op.radiusFromFile[static_cast<size_t>(k)]);
    }
    return st;
}

// ---- Writing ----

void appendCurve(std::string& out, const char* name, const CurveSnapshot& s) {
    out += name;
    out += '\n';
    // The reader takes the first number as the declared key count. An empty curve ends after this
    // line, which is why the reader skips the body at zero keys.
    appendf(out, "NB_OF_KEY \t%d   %d\n", s.keyCount, s.activation ? s.activation->keyCount : 0);
    if (s.keyCount > 0)
        printCurveSnapshot(out, s);
}

// Snapshots one host curve and appends it; false when the host refused.
bool snapshotInto(std::string& out, CExplosionOperator& op, const char* name,
                  const SAA_Elem& curve) {
    CurveSnapshot s;
    s.curve = curve;
    // The snapshot is complete before anything is appended, so a refusal leaves no partial entry
    // in the text.
    if (readCurveSnapshot(&op.scene, s) != 0)
        return false;
    appendCurve(out, name, s);
    return true;
}

}  // namespace

void printCurveSnapshot(std::string& out, const CurveSnapshot& s) {
    // The fifth number is the key count and the seventh is 1 when an activation body follows.
    // readCurveBody depends on both to know how many lines to take.
    for (const int v :
         {static_cast<int>(s.reserved), s.interpolation, s.preExtrapolation, s.postExtrapolation,
          s.keyCount, static_cast<int>(s.active), s.activation ? 1 : 0})
        appendf(out, "%d   ", v);
    out += '\n';
    for (size_t k = 0; k < static_cast<size_t>(s.keyCount); ++k) {
        // Ten fixed decimals: 0.04f is written as 0.0399999991, and a magnitude below
        // 0.00000000005 comes out as zero.
        appendf(out, "%.10f   %.10f   %d   %.10f   %.10f   %d   %d   \n",
                static_cast<double>(s.times[k]), static_cast<double>(s.values[k]),
                s.keyInterpolation[k], static_cast<double>(s.firstSlope[k]),
                static_cast<double>(s.secondSlope[k]), s.slopeType[k], s.keyType[k]);
    }
    // The activation body follows its curve directly, without a name or NB_OF_KEY line of its own.
    if (s.activation)
        printCurveSnapshot(out, *s.activation);
}

int writeCurveFile(CExplosionOperator& op) {
    char path[kExplosionPathSize];
    CFileWriter w;
    if (!deriveExplosionFileName(path, sizeof path, op.parameterFileName, "zrb")) {
        char msg[kExplosionPathSize + 32];
        std::snprintf(msg, sizeof msg, "Can't open output file %s\n", op.parameterFileName);
        explosionStatus(msg, 1, op.verbose);
        return SAA_FAILURE;
    }
    if (!w.create(path, ZRWriteKind::Replace)) {
        char msg[kExplosionPathSize + 32];
        std::snprintf(msg, sizeof msg, "Can't open output file %s\n", path);
        explosionStatus(msg, 1, op.verbose);
        explosionFileErrorStatus();
        return SAA_FAILURE;
    }
    const SAA_Scene* sc = &op.scene;
    // Operator curves, by the host's names.
    std::vector<std::string> names;
    int n = 0;
    // The upper limit keeps an absurd count from sizing the arrays. When a query fails or the
    // count is out of range, the list of names stays empty and the other curves are still written.
    if (SAA_cusOperatorGetNbFcurves(sc, &op.iconElement, &n) == SAA_SUCCESS && n > 0 && n <= 4096) {
        std::vector<int> lengths(static_cast<size_t>(n), 0);
        if (SAA_cusOperatorGetFcurveNameLengths(sc, &op.iconElement, n, lengths.data()) ==
            SAA_SUCCESS) {
            std::vector<std::vector<char>> buffers;
            std::vector<char*> ptrs;
            bool sane = true;
            for (int len : lengths) {
                // Once one length is out of range, sane stays false and the buffers that follow
                // are a single byte. The names are then not requested, so the host never writes
                // into those short buffers.
                sane = sane && len >= 0 && static_cast<size_t>(len) <= kCurveFileNameMax;
                buffers.emplace_back(sane ? static_cast<size_t>(len) + 1 : 1, '\0');
                // The pointer stays valid as the outer vector grows, because moving an inner
                // vector keeps its storage.
                ptrs.push_back(buffers.back().data());
            }
            if (sane &&
                SAA_cusOperatorGetFcurveNames(sc, &op.iconElement, n, ptrs.data()) == SAA_SUCCESS) {
                for (size_t i = 0; i < buffers.size(); ++i)
                    names.emplace_back(buffers[i].data(), static_cast<size_t>(lengths[i]));
            }
        }
    }
    // The same link test guards the loop that writes shader curves, so the announced total and the
    // entries follow one rule.
    const int shaderCount = op.shaderLink == SHADER_LINK_OWN ? op.shaderCurveCount : 0;
    std::string out;
    // The reader expects this many entries: five operator, two shader and three control curves
    // give 10.
    appendf(out, "NB_OF_FCURVE \t%d\n",
            static_cast<int>(names.size()) + shaderCount + op.controlCurveCount);
    for (const std::string& name : names) {
        SAA_Elem c = zrNoElement();
        if (SAA_cusOperatorFcurveGet(sc, &op.iconElement, name.c_str(), &c) != SAA_SUCCESS ||
            !snapshotInto(out, op, name.c_str(), c))
            break;
    }
    if (op.shaderLink == SHADER_LINK_OWN) {
        for (int i = 0; i < kExplosionShaderFloats; ++i) {
            SAA_Elem c;
            if (!op.shaderCurveFlag[static_cast<size_t>(i)])
                continue;
            if (!shaderValueCurve(op, kExplosionShaderFloatName[i], c) ||
                !snapshotInto(out, op, kExplosionShaderFloatName[i], c))
                break;
        }
    }
    const SAA_Elem* controls[2] = {&op.windControl, &op.gravityControl};
    for (int ctl = 0; ctl < 2; ++ctl) {
        SAA_Elem scaling[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_Elem rotation[3] = {zrNoElement(), zrNoElement(), zrNoElement()};
        SAA_modelGetScalingFcurves(sc, controls[ctl], scaling);
        SAA_modelGetRotationFcurves(sc, controls[ctl], rotation);
        const SAA_Elem* channel[4] = {&scaling[1], &rotation[0], &rotation[1], &rotation[2]};
        for (int c = 0; c < 4; ++c) {
            // Matches the order of the name table: gravity is ctl 1, so its rotation X is 1 * 4 +
            // 1 = 5.
            const int ch = ctl * 4 + c;
            if (op.controlCurveFlag[static_cast<size_t>(ch)])
                snapshotInto(out, op, kCurveFileControlName[ch], *channel[c]);
        }
    }
    // The file is renamed over the previous one only when every byte reached it.
    if (!w.write(out.data(), out.size()) || !w.close()) {
        w.discard();
        char msg[kExplosionPathSize + 32];
        std::snprintf(msg, sizeof msg, "Can't open output file %s\n", path);
        explosionStatus(msg, 1, op.verbose);
        explosionFileErrorStatus();
        return SAA_FAILURE;
    }
    return 0;
}

int readCurveFile(CExplosionOperator& op) {
    char path[kExplosionPathSize];
    CFileReader r;
    if (!deriveExplosionFileName(path, sizeof path, op.parameterFileName, "zrb")) {
        char msg[kExplosionPathSize + 32];
        std::snprintf(msg, sizeof msg, "Can't open input file %s\n", op.parameterFileName);
        explosionStatus(msg, 1, op.verbose);
        // A file name that cannot be derived, or a file that cannot be opened, is reported but
        // counts as success, and the scene's curves stay as they are. Only a file that was opened
        // can make the read fail.
        return 0;
    }
    if (!r.open(path)) {
        char msg[kExplosionPathSize + 32];
        std::snprintf(msg, sizeof msg, "Can't open input file %s\n", path);
        explosionStatus(msg, 1, op.verbose);
        explosionFileErrorStatus();
        return 0;
    }
    CurveFileLines in(r);
    // Covers the strings, tokens and list of snapshots, which allocate outside the guarded spots
    // in readCurveBody.
    try {
        return readCurves(op, in);
    } catch (const std::bad_alloc&) {
        return SAA_FAILURE;
    }
}
