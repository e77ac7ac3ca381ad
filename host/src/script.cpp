/*
 * Runs a text script line by line against one host session, returning 0 when it went through and 1
 * when something failed. runScript fills in ${...} variables, splits the line into tokens and
 * passes them to an Interpreter, which tries its own commands, then the operator commands, and
 * rejects the rest. Commands change the interpreter's Session; expect commands read it back and
 * compare. Failures travel as exceptions to the loop in runScript, which prints the line number
 * and message, then stops or goes on as the options say. An operator instance must be named by
 * apply before later lines can refer to it.
 */
#include "zrhost/script.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "host/src/scene_file.h"
#include "host/src/text.h"
#include "zrhost/path.h"
#include "zrhost/session_curves.h"
#include "zrhost/session_elements.h"
#include "zrhost/session_lights.h"

namespace zrhost {
namespace {

// Thrown for a malformed line and for a failed expectation alike. It is unrelated to SessionError,
// so the places below that catch SessionError to test for a refusal let a ScriptError through, and
// a badly written line still fails.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Args = std::vector<Token>;

// Copies the line and swaps each ${name} for its value in one pass. An inserted value is not
// scanned again, so a value that itself contains ${x} stays as it is. With w set to 12, "frame
// ${w}" becomes "frame 12". The caller runs this before splitting the line, so a value with spaces
// can supply several words.
std::string substitute(const std::string& line, const ScriptVariables& vars) {
    std::string out;
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, 2, "${") == 0) {
            // The search starts after the two opening characters and takes the nearest closing
            // brace, so references do not nest. In "${ab}" at i = 0 the brace is at 4, the name is
            // the 2 characters from 2, and reading resumes at 5.
            const size_t close = line.find('}', i + 2);
            if (close == std::string::npos)
                throw ScriptError("unterminated ${");
            const std::string name = line.substr(i + 2, close - i - 2);
            auto it = vars.find(name);
            // An unset variable is an error instead of an empty text, so a misspelt name cannot
            // quietly drop a word from the command.
            if (it == vars.end())
                throw ScriptError("unknown variable '" + name + "'");
            out += it->second;
            i = close + 1;
        } else {
            // A dollar sign without a brace after it lands here and is copied like other
            // characters.
            out.push_back(line[i++]);
        }
    }
    return out;
}

// Holds the state that lasts from one script line to the next: the session, the operator aliases
// and the sandbox switch. It keeps references to the output stream and the options, so both must
// outlive it; runScript creates it as a local and meets that.
class Interpreter {
public:
    Interpreter(std::string folder, std::ostream& out, const ScriptOptions& options)
        : folder_(std::move(folder)), out_(out), options_(options) {
        session_.setConsole(options.console);
    }

    // Fuzzing runs scripts from outside: no environment changes, no libraries or definitions
    // but those loaded before, files only inside the script's folder, short play ranges.
    void setSandbox(bool on) { sandbox_ = on; }

    // Runs one tokenized line. The list must not be empty, since the command is read from t[0];
    // runScript skips blank lines for that reason. Handlers return by value of a void call, so
    // "return arity(...), call" checks the word count first and touches the session only if that
    // passes.
    void run(const Args& t) {
        const std::string& c = t[0].text;
        if (sandbox_) {
            // The libraries and definitions are loaded before the script runs.
            if (c == "library" || c == "definitions")
                return;
            // This check comes before dispatch, so a refused line has no effect at all. It runs
            // for expect lines too, but their first word is not one it looks for.
            confine(t);
        }
        if (c == "expect")
            return expect(t);
        // Set-up and play control.
        if (c == "fps")
            return arity(t, 2), session_.setFrameRate(number(t[1]));
        if (c == "frame")
            return arity(t, 2), session_.setFrame(integer(t[1]));
        if (c == "range")
            return arity(t, 3), session_.setRange(integer(t[1]), integer(t[2]));
        if (c == "autoupdate")
            return arity(t, 2), session_.setAutoUpdate(onOff(t[1]));
        // The variable is set for the whole process, replacing a present value, and it stays set
        // after the script ends unless unenv removes it. Other code in the process sees the
        // change.
        if (c == "env")
            return arity(t, 3), (void)::setenv(t[1].text.c_str(), t[2].text.c_str(), 1);
        if (c == "unenv")
            return arity(t, 2), (void)::unsetenv(t[1].text.c_str());
        // Scene building.
        if (c == "null")
            return arity(t, 2), (void)session_.createNull(t[1].text);
        if (c == "mesh")
            return mesh(t);
        if (c == "icon") {
            arity(t, 3);
            // There is one accepted icon kind, and it is checked before the session is touched, so
            // a wrong word creates nothing.
            if (t[2].text != "erupta")
                throw ScriptError("icon <name> erupta");
            return (void)createEmissionIcon(session_, t[1].text);
        }
        if (c == "parent")
            return arity(t, 3), session_.setParent(elem(t[1]), elem(t[2]));
        if (c == "unparent")
            return arity(t, 2), session_.cutParent(elem(t[1]));
        // The three commands share their parsing. The element and all three numbers are read
        // before the session is changed, so a bad third number leaves the first two unapplied as
        // well.
        if (c == "translate" || c == "rotate" || c == "scale") {
            arity(t, 5);
            const SAA_Elem m = elem(t[1]);
            const float x = number(t[2]), y = number(t[3]), z = number(t[4]);
            if (c == "translate")
                session_.setTranslation(m, x, y, z);
            if (c == "rotate")
                session_.setRotation(m, x, y, z);
            if (c == "scale")
                session_.setScaling(m, x, y, z);
            return;
        }
        if (c == "name")
            return arity(t, 3), session_.setName(elem(t[1]), t[2].text);
        if (c == "prefix")
            return arity(t, 3), session_.setPrefix(elem(t[1]), t[2].text);
        if (c == "revision")
            return arity(t, 3), session_.setRevision(elem(t[1]), integer(t[2]));
        if (c == "wirecolor")
            return arity(t, 3), session_.setWireColour(elem(t[1]), integer(t[2]));
        if (c == "destroy")
            return arity(t, 2), session_.destroy(elem(t[1]));
        if (c == "destroybranch")
            return arity(t, 2), session_.destroyBranch(elem(t[1]));
        if (c == "relate" || c == "unrelate") {
            arity(t, 4);
            if (c == "relate")
                return session_.relate(elem(t[1]), integer(t[2]), elem(t[3]));
            return session_.unrelate(elem(t[1]), integer(t[2]), elem(t[3]));
        }
        // With no names the list is empty and is passed on as such, so a bare "select" asks for an
        // empty selection. The names are all resolved first; one that fails leaves the old
        // selection in place.
        if (c == "select") {
            std::vector<SAA_Elem> elems;
            for (size_t i = 1; i < t.size(); ++i)
                elems.push_back(elem(t[i]));
            return session_.select(elems);
        }
        // Vertex indices start at the third word. "tag m" passes an empty list and "tag m 0 3"
        // passes 0 and 3. No range check is made here.
        if (c == "tag") {
            atLeast(t, 2);
            std::vector<int> indices;
            for (size_t i = 2; i < t.size(); ++i)
                indices.push_back(integer(t[i]));
            return session_.tagVertices(elem(t[1]), indices);
        }
        if (c == "key")
            return key(t);
        if (c == "matkey")
            return curveKey(t, false);
        // The value name and the key value are separate words here, unlike key and matkey, which
        // join owner and channel with a dot. Interpolation defaults to 1, as in the other key
        // commands.
        if (c == "shaderkey") {
            // shaderkey <shader or model> <value> <frame> <value> [<interpolation>]
            if (t.size() != 5 && t.size() != 6)
                throw ScriptError("shaderkey <shader or model> <value> <frame> <value> [interp]");
            return setShaderValueKey(session_, elem(t[1]), t[2].text, integer(t[3]), number(t[4]),
                                     t.size() == 6 ? integer(t[5]) : 1);
        }
        if (c == "extrapolate") {
            arity(t, 4);
            // The last dot splits the text, so a model name may contain dots itself: "arm.left.x"
            // gives model "arm.left" and channel "x". The model is looked up by name alone; the
            // #<id> and result forms that elem accepts do not work here.
            const size_t dot = t[1].text.rfind('.');
            if (dot == std::string::npos)
                throw ScriptError("extrapolate: expected <model>.<channel>");
            return session_.setExtrapolation(session_.find(t[1].text.substr(0, dot)),
                                             t[1].text.substr(dot + 1), integer(t[2]),
                                             integer(t[3]));
        }
        if (c == "shape")
            return shape(t);
        // One branch serves both words; the comparison with "show" yields true for show and false
        // for hide.
        if (c == "hide" || c == "show")
            return arity(t, 2), session_.setVisible(elem(t[1]), c == "show");
        if (c == "userdata")
            return userdata(t);
        if (c == "nouserdata")
            return arity(t, 3), session_.removeUserData(elem(t[1]), t[2].text);
        // Failure injection.
        if (c == "fail") {
            arity(t, 3);
            // The word "every" is tested before the number is parsed, because integer would reject
            // it.
            if (t[2].text == "every")
                return session_.failEveryCall(t[1].text);
            return session_.failCall(t[1].text, integer(t[2]));
        }
        if (c == "failnth")
            return arity(t, 2), session_.failNthCall(integer(t[1]));
        if (c == "nofail")
            return arity(t, 1), session_.clearFaults();
        // Scene files.
        if (c == "save")
            return arity(t, 2), session_.save(path(t[1]));
        if (c == "load")
            return arity(t, 2), session_.load(path(t[1]));
        if (c == "close")
            return arity(t, 1), session_.close();
        // Output.
        if (c == "print") {
            for (size_t i = 1; i < t.size(); ++i)
                out_ << (i > 1 ? " " : "") << t[i].text;
            out_ << '\n';
            return;
        }
        if (c == "dump")
            return dump(t);
        if (c == "clearstatus")
            return arity(t, 1), session_.clearStatusLog();
        // The operator commands are tried last, so a word handled above can never reach them. They
        // report false for a word they do not know, and only then is the command unknown.
        if (operatorCommand(t))
            return;
        throw ScriptError("unknown command '" + c + "'");
    }

private:
    // ---- Argument helpers --------------------------------------------------------------------

    static void arity(const Args& t, size_t n) {
        if (t.size() != n)
            throw ScriptError("'" + t[0].text + "' takes " + std::to_string(n - 1) +
                              " arguments, " + std::to_string(t.size() - 1) + " given");
    }
    // Sets a lower bound only, for commands with optional or repeated words. Words past the bound
    // need their own check before they are indexed.
    static void atLeast(const Args& t, size_t n) {
        if (t.size() < n)
            throw ScriptError("'" + t[0].text + "' needs at least " + std::to_string(n - 1) +
                              " arguments");
    }
    static int integer(const Token& t) {
        int v;
        if (!parseInt(t.text, v))
            throw ScriptError("bad number '" + t.text + "'");
        return v;
    }
    static float number(const Token& t) {
        float v;
        // The parse is tested first, so v is read only once it has been set. Infinity and NaN are
        // refused even if the text parses, which keeps them out of the scene and out of tolerance
        // comparisons.
        if (!parseFloat(t.text, v) || !std::isfinite(v))
            throw ScriptError("bad number '" + t.text + "'");
        return v;
    }
    static double dnumber(const Token& t) {
        double v;
        if (!parseDouble(t.text, v) || !std::isfinite(v))
            throw ScriptError("bad number '" + t.text + "'");
        return v;
    }
    static bool onOff(const Token& t) {
        if (t.text == "on")
            return true;
        if (t.text == "off")
            return false;
        throw ScriptError("expected on or off, found '" + t.text + "'");
    }
    // An element by name (the first of that name) or by id as #<id>.
    SAA_Elem elem(const Token& t) const {
        // Quoting turns the id form off: #12 means element 12, while the quoted text "#12" is
        // looked up as a name. A lone # is too short to be an id and is treated as a name as well.
        if (!t.quoted && t.text.size() > 1 && t.text[0] == '#') {
            int id;
            if (!parseInt(t.text.substr(1), id))
                throw ScriptError("bad element id '" + t.text + "'");
            return session_.element(id);
        }
        SAA_Elem result;
        // A result reference comes before the name lookup, so if an alias a exists, a.result0
        // means its first result even when a model carries that very name. Quote the text to reach
        // the model.
        if (aliasResult(t, result))
            return result;
        return session_.find(t.text);
    }
    // "<alias>.result<N>": result N of the instance apply named alias; false for other text.
    bool aliasResult(const Token& t, SAA_Elem& out) const {
        const size_t dot = t.text.rfind(".result");
        // An unknown prefix makes this return false instead of failing, since ordinary element
        // names may contain ".result" too. Once the prefix is a known alias the text must be a
        // valid reference, and the errors below are thrown for a bad one.
        if (t.quoted || dot == std::string::npos || !aliases_.count(t.text.substr(0, dot)))
            return false;
        int index;
        // The 7 skips the length of ".result". In "a.result2" the dot is at 1, so the number
        // starts at 8 and the index is 2, the third result.
        if (!parseInt(t.text.substr(dot + 7), index) || index < 0)
            throw ScriptError("bad result index in '" + t.text + "'");
        const std::vector<SAA_Elem> results = session_.results(aliases_.at(t.text.substr(0, dot)));
        if (index >= static_cast<int>(results.size()))
            throw ScriptError("'" + t.text + "' names no result: " + t.text.substr(0, dot) +
                              " has " + std::to_string(results.size()) + " results");
        out = results[static_cast<size_t>(index)];
        // A slot can exist and hold no element. That is refused here so that commands never
        // receive the none element through a result reference; "expect result" reads the slots
        // directly and can test for none.
        if (Session::id(out) == SAA_ELEM_NONE_ID)
            throw ScriptError("'" + t.text + "' names no result: the slot is empty");
        return true;
    }
    // Script paths are relative to the script's folder. In the sandbox an empty path, a leading
    // slash and two dots anywhere are refused; the last test is on plain text, so a harmless name
    // such as "a..b" is refused too.
    std::string path(const Token& t) const {
        if (sandbox_ &&
            (t.text.empty() || t.text[0] == '/' || t.text.find("..") != std::string::npos))
            throw ScriptError("'" + t.text + "' lies outside the script's folder");
        return joinPath(folder_, t.text);
    }

    // Applies the sandbox limits to a line before it is run, and throws if the line breaks one.
    // The list of commands here must be extended by hand when a new command takes frame numbers.
    void confine(const Args& t) const {
        const std::string& c = t[0].text;
        if (c == "env" || c == "unenv")
            throw ScriptError("'" + c + "' is not allowed here");
        if (c == "play" || c == "frame" || c == "eval" || c == "render" || c == "range") {
            for (size_t i = 1; i < t.size(); ++i) {
                char* end = nullptr;
                const long v = std::strtol(t[i].text.c_str(), &end, 10);
                // Only a word that is a decimal number from end to end is limited, so "begin" or
                // an alias such as "a1" passes. 10 is accepted and 11 is not. A number too large
                // for long is clamped by strtol to its largest value and is refused as well.
                if (end != t[i].text.c_str() && *end == '\0' &&
                    (v < -kSandboxFrames || v > kSandboxFrames))
                    throw ScriptError("frame numbers lie within -" +
                                      std::to_string(kSandboxFrames) + " to " +
                                      std::to_string(kSandboxFrames) + " here");
            }
        }
    }
    // Bounds the start, the end and the step alike. The longest play this leaves runs from -10 to
    // 10 by 1, which is 21 frames.
    static constexpr long kSandboxFrames = 10;
    bool sandbox_ = false;

    // A single "-" stands for no bytes at all, giving a script a visible way to write an empty
    // block.
    static std::vector<uint8_t> hexBytes(const Token& t) {
        std::vector<unsigned char> bytes;
        if (t.text != "-" && !fromHex(t.text, bytes))
            throw ScriptError("bad hex bytes '" + t.text + "'");
        return bytes;
    }
    // Four bytes in this host's order, or reversed for a block from the other byte order.
    static std::vector<uint8_t> fourBytes(uint32_t bits, bool foreign) {
        // The two flags combine so that the order flips exactly when the block is foreign. For the
        // value 1, a little-endian host gives 01 00 00 00, and 00 00 00 01 when foreign; a
        // big-endian host gives the reverse of each.
        const bool little = hostIsLittleEndian() != foreign;
        std::vector<uint8_t> b(4);
        for (int i = 0; i < 4; ++i)
            b[little ? i : 3 - i] = static_cast<uint8_t>(bits >> (8 * i));
        return b;
    }
    // The inverse of fourBytes for the same foreign flag, so a value written and read with one
    // flag comes back unchanged. The vector must hold at least four bytes; expectUserData checks
    // the size before calling.
    static uint32_t fromFourBytes(const std::vector<uint8_t>& b, bool foreign) {
        const bool little = hostIsLittleEndian() != foreign;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{b[little ? i : 3 - i]} << (8 * i);
        return v;
    }

    // ---- Commands ----------------------------------------------------------------------------

    void mesh(const Args& t) {
        atLeast(t, 3);
        const std::string& name = t[1].text;
        const std::string& kind = t[2].text;
        if (kind == "cube") {
            // Three or four words are right here. The arity call is made only for longer lines,
            // where it is certain to throw and supplies the usual message. Without a size the cube
            // gets 2.
            if (t.size() > 4)
                arity(t, 4);
            session_.createCube(name, t.size() == 4 ? number(t[3]) : 2.0f);
        } else if (kind == "plane") {
            arity(t, 5);
            session_.createPlane(name, number(t[3]), number(t[4]));
        } else if (kind == "vertices") {
            // mesh <name> vertices <n> x y z ... polygons <m> <size> <indices> ...
            atLeast(t, 4);
            const int n = integer(t[3]);
            // The minimum is four leading words, three numbers per vertex, then "polygons" and its
            // count. For 3 vertices that is 4 + 9 + 2 = 15 words. It makes the reads of t[i] and
            // t[i + 1] after the vertex loop valid. A negative n is caught first, before the cast
            // could turn it into a huge number.
            if (n < 0 || t.size() < 4 + 3 * static_cast<size_t>(n) + 2)
                throw ScriptError("mesh: too few values for " + std::to_string(n) + " vertices");
            std::vector<SAA_DVector> vertices;
            size_t i = 4;
            for (int k = 0; k < n; ++k, i += 3)
                vertices.push_back({dnumber(t[i]), dnumber(t[i + 1]), dnumber(t[i + 2]), 0.0});
            if (t[i].text != "polygons")
                throw ScriptError("mesh: expected 'polygons'");
            const int m = integer(t[i + 1]);
            // From here i points at the first polygon's size. In "mesh q vertices 3 0 0 0 1 0 0 0
            // 1 0 polygons 1 3 0 1 2" it goes from 13 to 15; the size 3 is read there, the indices
            // take words 16 to 18, and i ends at 19, the word count.
            i += 2;
            std::vector<std::vector<int>> polygons;
            for (int k = 0; k < m; ++k) {
                if (i >= t.size())
                    throw ScriptError("mesh: too few polygon values");
                const int size = integer(t[i++]);
                // The size is tested for being positive before the cast, and the whole polygon
                // must fit in the line, so the index loop needs no check of its own.
                if (size < 1 || i + static_cast<size_t>(size) > t.size())
                    throw ScriptError("mesh: bad polygon size");
                std::vector<int> p;
                for (int c = 0; c < size; ++c)
                    p.push_back(integer(t[i++]));
                polygons.push_back(p);
            }
            // Leftover words mean the counts and the values disagree, so the line fails before a
            // mesh is created from part of it.
            if (i != t.size())
                throw ScriptError("mesh: unexpected '" + t[i].text + "'");
            session_.createMesh(name, vertices, polygons);
        } else {
            throw ScriptError("unknown mesh kind '" + kind + "' (cube, plane or vertices)");
        }
    }

    // key <model>.<channel> <frame> <value> [<interpolation> <slope in> <slope out>]
    void key(const Args& t) {
        // Six words are refused because the two slopes come as a pair. Without them both are 0,
        // and without an interpolation it is 1.
        if (t.size() != 4 && t.size() != 5 && t.size() != 7)
            throw ScriptError("key: expected <model>.<channel> <frame> <value> [interp s1 s2]");
        // The last dot is the separator, so the model name may hold dots but the channel may not.
        // A dot in first place would leave no model name.
        const size_t dot = t[1].text.rfind('.');
        if (dot == std::string::npos || dot == 0)
            throw ScriptError("key: expected <model>.<channel>");
        const SAA_Elem m = session_.find(t[1].text.substr(0, dot));
        if (m.w[SAA_ELEM_ID_WORD] == SAA_ELEM_NONE_ID)
            throw ScriptError("key: no element '" + t[1].text.substr(0, dot) + "'");
        const int interp = t.size() >= 5 ? integer(t[4]) : 1;
        const float s1 = t.size() == 7 ? number(t[5]) : 0.0f;
        const float s2 = t.size() == 7 ? number(t[6]) : 0.0f;
        session_.setKey(m, t[1].text.substr(dot + 1), integer(t[2]), number(t[3]), interp, s1, s2);
    }

    // opkey <alias>.<parameter> <frame> <value> [<interpolation>]
    // matkey <material>.<r|g|b|transparency> <frame> <value> [<interpolation>]
    void curveKey(const Args& t, bool ofOperator) {
        const char* usage = ofOperator
                                ? "opkey: expected <alias>.<parameter> <frame> <value> [interp]"
                                : "matkey: expected <material>.<channel> <frame> <value> [interp]";
        if (t.size() != 4 && t.size() != 5)
            throw ScriptError(usage);
        // The first dot is the separator here, the opposite of key: "a.b.c" gives owner "a" and
        // parameter "b.c". So an alias or material name with a dot in it cannot be used with these
        // commands.
        const size_t dot = t[1].text.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == t[1].text.size())
            throw ScriptError(usage);
        // The owner is made by copying the whole token and shortening its text, which keeps the
        // quoted flag. elem depends on it: #5.r addresses element 5, while the quoted form looks
        // for a material named "#5".
        Token owner = t[1];
        owner.text = t[1].text.substr(0, dot);
        const std::string what = t[1].text.substr(dot + 1);
        const int interp = t.size() == 5 ? integer(t[4]) : 1;
        if (ofOperator)
            setOperatorKey(session_, alias(owner), what, integer(t[2]), number(t[3]), interp);
        else
            setMaterialKey(session_, elem(owner), what, integer(t[2]), number(t[3]), interp);
    }

    // shape <model> <frame> x y z ... (one triple per vertex)
    void shape(const Args& t) {
        atLeast(t, 3);
        // The three leading words are the command, the model and the frame. A line with no triples
        // passes this test and hands over an empty vertex list; whether the count suits the model
        // is left to the session.
        if ((t.size() - 3) % 3 != 0)
            throw ScriptError("shape: vertices come as x y z triples");
        std::vector<SAA_DVector> vertices;
        for (size_t i = 3; i < t.size(); i += 3)
            vertices.push_back({dnumber(t[i]), dnumber(t[i + 1]), dnumber(t[i + 2]), 0.0});
        session_.addShape(elem(t[1]), integer(t[2]), vertices);
    }

    void userdata(const Args& t) {
        // userdata <elem> <key> int <v> | float <v> | hex <bytes> | empty  [foreign]
        atLeast(t, 4);
        const SAA_Elem e = elem(t[1]);
        const std::string& kind = t[3].text;
        // The index of the first word not yet consumed. It is 4 after the kind, grows by one for a
        // value and by one for "foreign", and must equal the word count at the end; otherwise an
        // unexpected word is left over.
        size_t next = 4;
        std::vector<uint8_t> bytes;
        bool foreign = false;
        if (kind == "empty") {
        } else {
            atLeast(t, 5);
            ++next;
            // Looked up ahead of time, because the bytes of an int or float must be laid out in
            // the right order as they are made. The word is consumed further down, where the
            // "empty" kind, which skips this block, can also pick it up.
            foreign = t.size() > next && t[next].text == "foreign";
            if (kind == "int") {
                bytes = fourBytes(static_cast<uint32_t>(integer(t[4])), foreign);
            } else if (kind == "float") {
                const float f = number(t[4]);
                uint32_t bits;
                // Copying the bytes gives the float's bit pattern without reading it through a
                // pointer of another type, which the language does not allow.
                std::memcpy(&bits, &f, 4);
                bytes = fourBytes(bits, foreign);
            } else if (kind == "hex") {
                // Hex bytes are stored in the order written, even with "foreign"; there the word
                // only sets the flag.
                bytes = hexBytes(t[4]);
            } else {
                throw ScriptError("unknown user data kind '" + kind + "' (int, float, hex, empty)");
            }
        }
        if (t.size() > next && t[next].text == "foreign")
            foreign = true, ++next;
        if (t.size() != next)
            throw ScriptError("userdata: unexpected '" + t[next].text + "'");
        session_.setUserData(e, t[2].text, bytes, foreign);
    }

    void dump(const Args& t) {
        // Tested before the word count, since this is the one form with a third word. The reader
        // is a callback supplied by the driver and may be empty, in which case the command is
        // refused instead of calling it.
        if (t.size() == 3 && t[1].text == "frame") {
            if (!options_.dumpFrame)
                throw ScriptError("dump frame: this driver reads no particle files");
            return options_.dumpFrame(path(t[2]), out_);
        }
        arity(t, 2);
        if (t[1].text == "scene") {
            out_ << session_.dump();
        } else if (t[1].text == "status") {
            for (const StatusLine& l : session_.statusLog())
                out_ << "status " << l.level << " frame " << l.frame << ": " << l.text << '\n';
        } else if (t[1].text == "events") {
            for (const std::string& e : session_.events())
                out_ << "event " << e << '\n';
        } else {
            throw ScriptError("dump scene, dump status, dump events or dump frame <file>");
        }
    }

    // Turns a false condition into an exception, so code after a check may rely on it. The message
    // is built by the caller even when the check passes, so it must be valid in both cases.
    void check(bool ok, const std::string& message) const {
        if (!ok)
            throw ScriptError("expectation failed: " + message);
    }

    // Picks the expectation by its second word. The status and user data groups have their own
    // functions, and words not found here go on to expectOperator. A failed expectation throws and
    // reaches runScript like a malformed line.
    void expect(const Args& t) {
        atLeast(t, 2);
        const std::string& what = t[1].text;
        if (what == "status" || what == "nostatus")
            return expectStatus(t);
        if (what == "userdata")
            return expectUserData(t);
        if (what == "children") {
            arity(t, 4);
            const int n = static_cast<int>(session_.children(elem(t[2])).size());
            return check(n == integer(t[3]), t[2].text + " has " + std::to_string(n) + " children");
        }
        if (what == "parent") {
            arity(t, 4);
            const SAA_Elem p = session_.parent(elem(t[2]));
            if (t[3].text == "none")
                return check(Session::id(p) == SAA_ELEM_NONE_ID, t[2].text + " has a parent");
            return check(Session::id(p) == Session::id(elem(t[3])),
                         t[2].text + " is not a child of " + t[3].text);
        }
        if (what == "models") {
            arity(t, 3);
            const int n = session_.modelCount();
            return check(n == integer(t[2]), "the scene has " + std::to_string(n) + " models");
        }
        if (what == "element") {
            arity(t, 4);
            bool found = true;
            // Only the session's own refusal counts as absent. A bad id such as #x or a bad result
            // reference throws ScriptError, passes this handler and fails the line even when
            // "absent" is expected.
            try {
                elem(t[2]);
            } catch (const SessionError&) {
                found = false;
            }
            if (t[3].text != "exists" && t[3].text != "absent")
                throw ScriptError("expect element <name> exists|absent");
            return check(found == (t[3].text == "exists"),
                         t[2].text + (found ? " exists" : " does not exist"));
        }
        if (what == "id") {
            arity(t, 4);
            const int id = Session::id(elem(t[2]));
            return check(id == integer(t[3]), t[2].text + " has id " + std::to_string(id));
        }
        if (what == "nextid") {
            arity(t, 3);
            return check(session_.nextId() == integer(t[2]),
                         "the next id is " + std::to_string(session_.nextId()));
        }
        if (what == "translation" || what == "rotation" || what == "scaling") {
            // Six words carry no tolerance and seven end with one. The arity call accepts seven
            // and throws for other counts.
            if (t.size() != 6)
                arity(t, 7);
            const SAA_Elem m = elem(t[2]);
            const Triple v = what == "translation" ? session_.translation(m, true)
                             : what == "rotation"  ? session_.rotation(m, true)
                                                   : session_.scaling(m, true);
            const float tol = t.size() == 7 ? number(t[6]) : 1e-5f;
            bool ok = true;
            for (int k = 0; k < 3; ++k)
                ok = ok && std::fabs(v[k] - number(t[3 + k])) <= tol;
            return check(ok, t[2].text + " " + what + " is " + formatFloat(v[0]) + " " +
                                 formatFloat(v[1]) + " " + formatFloat(v[2]));
        }
        if (what == "visible") {
            arity(t, 4);
            const bool v = session_.visible(elem(t[2]));
            return check(v == (integer(t[3]) != 0),
                         t[2].text + (v ? " is" : " is not") + " visible");
        }
        if (what == "shadervalue") {
            // expect shadervalue <shader or model> <value> <text...>
            atLeast(t, 5);
            const std::string v = shaderValue(session_, elem(t[2]), t[3].text);
            const std::string want = rest(t, 4);
            float a, b;
            // If both sides parse as numbers they are compared as numbers, so "1" matches "1.0";
            // otherwise the texts must be identical. There is no tolerance. The floats are read
            // only when both parses succeeded.
            const bool numbers = parseFloat(v, a) && parseFloat(want, b);
            return check(numbers ? a == b : v == want,
                         t[3].text + " of the shader is \"" + v + "\"");
        }
        if (what == "light") {
            // expect light <elem> type <n> | colour <r> <g> <b> [tol]
            atLeast(t, 5);
            const SAA_Elem l = elem(t[2]);
            if (t[3].text == "type") {
                arity(t, 5);
                const int type = lightType(session_, l);
                return check(type == integer(t[4]),
                             t[2].text + " is of type " + std::to_string(type));
            }
            if (t[3].text != "colour" || (t.size() != 7 && t.size() != 8))
                throw ScriptError("expect light <elem> type <n> | colour <r> <g> <b> [tol]");
            const Triple c = lightColour(session_, l);
            const float tol = t.size() == 8 ? number(t[7]) : 1e-5f;
            bool ok = true;
            for (int k = 0; k < 3; ++k)
                ok = ok && std::fabs(c[k] - number(t[4 + k])) <= tol;
            return check(ok, t[2].text + " colour is " + formatFloat(c[0]) + " " +
                                 formatFloat(c[1]) + " " + formatFloat(c[2]));
        }
        if (what == "matrix") {
            // The words are expect, matrix, the element and 16 numbers, 19 in all, plus an
            // optional tolerance as the 20th. The first element out of tolerance throws, so later
            // ones are not reported.
            if (t.size() != 19)
                arity(t, 20);
            const Matrix m = session_.matrix(elem(t[2]), true);
            const float tol = t.size() == 20 ? number(t[19]) : 1e-5f;
            for (int k = 0; k < 16; ++k)
                check(std::fabs(m[k] - number(t[3 + k])) <= tol, t[2].text + " matrix element " +
                                                                     std::to_string(k) + " is " +
                                                                     formatFloat(m[k]));
            return;
        }
        if (what == "vertices" || what == "polygons") {
            arity(t, 4);
            const SAA_Elem m = elem(t[2]);
            const int n = what == "vertices" ? session_.vertexCount(m) : session_.polygonCount(m);
            return check(n == integer(t[3]), t[2].text + " has " + std::to_string(n) + " " + what);
        }
        if (what == "related") {
            // expect related <elem> <kind> <direction> <names...>
            atLeast(t, 5);
            // Words from the sixth on are the expected elements in order. With none given, the
            // expectation is that nothing is related.
            const auto got = session_.related(elem(t[2]), integer(t[3]), integer(t[4]));
            std::vector<int> want;
            for (size_t i = 5; i < t.size(); ++i)
                want.push_back(Session::id(elem(t[i])));
            return check(sameIds(got, want), "related elements are " + names(got));
        }
        if (what == "selection") {
            std::vector<int> want;
            for (size_t i = 2; i < t.size(); ++i)
                want.push_back(Session::id(elem(t[i])));
            const auto got = session_.selection();
            return check(sameIds(got, want), "the selection is " + names(got));
        }
        if (what == "file") {
            atLeast(t, 4);
            struct stat st;
            const std::string p = path(t[2]);
            // The fields of st are filled only when stat succeeds, which is why the size and over
            // branches check exists before they read st_size.
            const bool exists = ::stat(p.c_str(), &st) == 0;
            if (t[3].text == "exists")
                return arity(t, 4), check(exists, p + " does not exist");
            if (t[3].text == "absent")
                return arity(t, 4), check(!exists, p + " exists");
            if (t[3].text == "size") {
                arity(t, 5);
                check(exists, p + " does not exist");
                return check(static_cast<long>(st.st_size) == integer(t[4]),
                             p + " has " + std::to_string(st.st_size) + " bytes");
            }
            if (t[3].text == "over") {
                arity(t, 5);
                check(exists, p + " does not exist");
                return check(static_cast<long>(st.st_size) > integer(t[4]),
                             p + " has " + std::to_string(st.st_size) + " bytes");
            }
            throw ScriptError("expect file <path> exists|absent|size <n>|over <n>");
        }
        if (what == "frame") {
            arity(t, 3);
            return check(session_.frame() == integer(t[2]),
                         "the frame is " + std::to_string(session_.frame()));
        }
        if (what == "fps") {
            arity(t, 3);
            // Compared exactly, with no tolerance, so the script should give the rate in the same
            // form as it was set.
            return check(session_.frameRate() == number(t[2]),
                         "the frame rate is " + formatFloat(session_.frameRate()));
        }
        if (what == "range") {
            arity(t, 4);
            return check(
                session_.startFrame() == integer(t[2]) && session_.endFrame() == integer(t[3]),
                "the range is " + std::to_string(session_.startFrame()) + " " +
                    std::to_string(session_.endFrame()));
        }
        if (what == "loadfails") {
            // expect loadfails <file> "<part of the message>": refused, scene unchanged.
            arity(t, 4);
            // The full dump is taken before the attempt and compared afterwards, so a refusal that
            // had already altered something the dump lists is caught. The refusal must also carry
            // the given text somewhere in its message.
            const std::string before = session_.dump();
            try {
                session_.load(path(t[2]));
            } catch (const SessionError& e) {
                check(std::string(e.what()).find(t[3].text) != std::string::npos,
                      "the load failed with: " + std::string(e.what()));
                return check(session_.dump() == before, "a refused load changed the scene");
            }
            // Reached only when the load went through, which is itself the failure. By then the
            // session has carried out the load.
            return check(false, path(t[2]) + " loaded");
        }
        if (expectOperator(t))
            return;
        throw ScriptError("unknown expectation '" + what + "'");
    }

    void expectStatus(const Args& t) {
        atLeast(t, 3);
        const std::string& text = t[2].text;
        if (t[1].text == "nostatus") {
            arity(t, 3);
            const int n = session_.countStatus(text);
            return check(n == 0, "\"" + text + "\" was shown " + std::to_string(n) + " times");
        }
        // A count of -1 means none was asked for, and once or more will do. It differs from "count
        // 0", which demands that the text was not shown. The options are name and value pairs in
        // either order, and a repeated one takes the last value.
        int level = 0, count = -1;
        for (size_t i = 3; i < t.size(); i += 2) {
            if (i + 1 >= t.size())
                throw ScriptError("'" + t[i].text + "' needs a value");
            if (t[i].text == "level")
                level = integer(t[i + 1]);
            else if (t[i].text == "count")
                count = integer(t[i + 1]);
            else
                throw ScriptError("expect status: unknown option '" + t[i].text + "'");
        }
        const int n = session_.countStatus(text, level);
        if (count < 0)
            return check(n > 0, "\"" + text + "\" was not shown" +
                                    (level ? " at level " + std::to_string(level) : ""));
        check(n == count, "\"" + text + "\" was shown " + std::to_string(n) + " times");
    }

    void expectUserData(const Args& t) {
        // expect userdata <elem> <key> int <v> | size <n> | hex <bytes> | absent | foreign | native
        atLeast(t, 5);
        const SAA_Elem e = elem(t[2]);
        const std::string& key = t[3].text;
        const std::string& kind = t[4].text;
        const std::string what = t[2].text + " " + key;
        // Handled before the others, because each of them needs the entry to exist. After the next
        // check the bytes can be fetched without a missing entry to consider.
        if (kind == "absent")
            return arity(t, 5), check(!session_.hasUserData(e, key), what + " exists");
        check(session_.hasUserData(e, key), what + " is absent");
        bool foreign = false;
        const std::vector<uint8_t> bytes = session_.userData(e, key, &foreign);
        if (kind == "foreign" || kind == "native")
            return arity(t, 5), check(foreign == (kind == "foreign"),
                                      what + " is " + (foreign ? "foreign" : "native"));
        arity(t, 6);
        if (kind == "size")
            return check(bytes.size() == static_cast<size_t>(integer(t[5])),
                         what + " has " + std::to_string(bytes.size()) + " bytes");
        if (kind == "hex")
            return check(bytes == hexBytes(t[5]), what + " is " + toHex(bytes));
        if (kind == "int") {
            // The size is checked first because fromFourBytes indexes four bytes without looking.
            // The foreign flag that came with the data undoes the byte order, so the script states
            // the plain number in both cases.
            check(bytes.size() == 4, what + " has " + std::to_string(bytes.size()) + " bytes");
            const int v = static_cast<int>(fromFourBytes(bytes, foreign));
            return check(v == integer(t[5]), what + " is " + std::to_string(v));
        }
        throw ScriptError("expect userdata: unknown check '" + kind + "'");
    }

    // Compares by id and in order: 3 5 does not match 5 3, and a repeated element must be repeated
    // in the expected list.
    static bool sameIds(const std::vector<SAA_Elem>& got, const std::vector<int>& want) {
        if (got.size() != want.size())
            return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (Session::id(got[i]) != want[i])
                return false;
        return true;
    }
    std::string names(const std::vector<SAA_Elem>& elems) const {
        std::string s = elems.empty() ? "(none)" : "";
        for (const SAA_Elem& e : elems)
            s += (s.empty() ? "" : " ") + session_.name(e);
        return s;
    }

    // ---- Operators -----------------------------------------------------------------------------

    int alias(const Token& t) const {
        auto it = aliases_.find(t.text);
        if (it == aliases_.end())
            throw ScriptError("no operator instance called '" + t.text + "' (apply <operator> as " +
                              t.text + " makes one)");
        return it->second;
    }

    // A dialog item by number or by the label its definition gives it.
    int item(int ctx, const Token& t) const {
        int id;
        // A number wins over a label, and quoting makes no difference. An item whose label reads
        // as a number can therefore be reached only by its own number.
        if (parseInt(t.text, id))
            return id;
        return session_.itemId(ctx, t.text);
    }

    // The rest of the line as one value: "set a 16 1 0 0" sets a colour.
    static std::string rest(const Args& t, size_t from) {
        std::string v;
        for (size_t i = from; i < t.size(); ++i)
            v += (i > from ? " " : "") + t[i].text;
        return v;
    }

    // Returns true once it has run a command and false only for a word it does not know, so run
    // can report that. A command that goes wrong throws instead, and the trailing ", true" is
    // reached only on success.
    bool operatorCommand(const Args& t) {
        const std::string& c = t[0].text;
        if (c == "library")
            return arity(t, 3), session_.loadLibrary(t[1].text, path(t[2])), true;
        if (c == "definitions")
            return arity(t, 2), session_.loadDefinitions(path(t[1])), true;
        if (c == "apply") {
            // apply <operator> as <alias> [on <model>]
            if (t.size() != 4 && t.size() != 6)
                throw ScriptError("apply <operator> as <alias> [on <model>]");
            if (t[2].text != "as" || (t.size() == 6 && t[4].text != "on"))
                throw ScriptError("apply <operator> as <alias> [on <model>]");
            // Aliases stay in the table after delete or cancel, so a name serves one instance per
            // script. In return "expect instance a absent" can still find the number behind a
            // after the instance has gone.
            if (aliases_.count(t[3].text))
                throw ScriptError("'" + t[3].text + "' already names an operator instance");
            SAA_Elem on;
            if (t.size() == 6)
                on = elem(t[5]);
            // The model is passed by address only if the line has an "on" part. Without it a null
            // pointer tells the session that no model was given.
            aliases_[t[3].text] = session_.apply(t[1].text, t.size() == 6 ? &on : nullptr);
            return true;
        }
        if (c == "opkey")
            return curveKey(t, true), true;
        if (c == "set") {
            atLeast(t, 4);
            // The alias is resolved first because item needs the instance to look a label up in
            // its dialog. The same order is used by press, pick and "expect item".
            const int ctx = alias(t[1]);
            session_.set(ctx, item(ctx, t[2]), rest(t, 3));
            return true;
        }
        if (c == "press") {
            arity(t, 3);
            const int ctx = alias(t[1]);
            return session_.press(ctx, item(ctx, t[2])), true;
        }
        if (c == "pick") {
            atLeast(t, 3);
            const int ctx = alias(t[1]);
            std::vector<int> indices;
            for (size_t i = 3; i < t.size(); ++i)
                indices.push_back(integer(t[i]));
            session_.pick(ctx, item(ctx, t[2]), indices);
            return true;
        }
        if (c == "ok")
            return arity(t, 2), session_.ok(alias(t[1])), true;
        if (c == "cancel")
            return arity(t, 2), session_.cancel(alias(t[1])), true;
        if (c == "popup")
            return popup(t), true;
        if (c == "edit")
            return arity(t, 2), session_.edit(alias(t[1])), true;
        if (c == "eval") {
            if (t.size() == 3)
                return session_.eval(alias(t[1]), integer(t[2])), true;
            return arity(t, 2), session_.eval(alias(t[1])), true;
        }
        if (c == "delete") {
            // With three words the last must be "keep", and the flag passed to the session is then
            // simply whether a third word is present.
            if (t.size() == 3 && t[2].text != "keep")
                throw ScriptError("delete <alias> [keep]");
            if (t.size() != 3)
                arity(t, 2);
            session_.remove(alias(t[1]), t.size() == 3);
            return true;
        }
        if (c == "purge")
            return arity(t, 1), session_.purge(), true;
        if (c == "play") {
            if (t.size() < 2 || t.size() > 4)
                throw ScriptError("play <from> [<to> [<step>]]");
            const int from = integer(t[1]);
            // "play 5" shows frame 5 alone, since the end falls back to the start and the step to
            // 1.
            const int to = t.size() > 2 ? integer(t[2]) : from;
            const int step = t.size() > 3 ? integer(t[3]) : 1;
            const auto start = std::chrono::steady_clock::now();
            session_.play(from, to, step);
            // Reached only if play did not throw, so a failed play prints no timing line. The
            // clock starts after the words are parsed and covers the session's work only.
            timing("play", framesBetween(from, to, step), start);
            return true;
        }
        if (c == "render") {
            if (t.size() == 2 && t[1].text == "begin")
                return session_.renderBegin(), true;
            if (t.size() == 2 && t[1].text == "end")
                return session_.renderEnd(), true;
            if (t.size() == 3) {
                const int from = integer(t[1]), to = integer(t[2]);
                const auto start = std::chrono::steady_clock::now();
                session_.render(from, to);
                timing("render", framesBetween(from, to, 1), start);
                return true;
            }
            throw ScriptError("render begin | render end | render <from> <to>");
        }
        if (c == "clearevents")
            return arity(t, 1), session_.clearEvents(), true;
        return false;
    }

    // Frames a play from..to by step shows (the session refuses a step below 1).
    static long framesBetween(int from, int to, int step) {
        // From 1 to 10 by 3 shows 1, 4, 7 and 10: (10 - 1) / 3 + 1 = 4. An end before the start
        // gives 0. The step is tested before the division, and the subtraction is done in long to
        // leave room for distant ends where long is wider than int.
        return to < from || step < 1 ? 0 : (static_cast<long>(to) - from) / step + 1;
    }
    // The line that ends a play or render: frames, wall time, frames per second.
    void timing(const char* what, long frames, std::chrono::steady_clock::time_point start) const {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char line[160];
        // A measured time of zero prints 0.0 fps instead of dividing by it. snprintf cuts the line
        // at the buffer's size, so it cannot overrun it.
        std::snprintf(line, sizeof line, "%s: %ld frames in %.3f s, %.1f fps\n", what, frames,
                      seconds, seconds > 0 ? frames / seconds : 0.0);
        out_ << line;
    }

    // popup "<dialog>" { set 21 "a"; press 1 }
    void popup(const Args& t) {
        if (t.size() < 4 || t[2].text != "{" || t.back().text != "}" || t.back().quoted)
            throw ScriptError("popup \"<dialog>\" { <set, press or pick>; ... }");
        std::vector<std::string> actions;
        std::string current;
        // Closes the action being gathered. Empty ones are dropped, so doubled semicolons or one
        // before the closing brace add nothing.
        auto finish = [&] {
            if (!current.empty())
                actions.push_back(current);
            current.clear();
        };
        // Starts after the opening brace and stops before the closing one. A semicolon counts only
        // in unquoted words, either alone or at the end of one: "press 1; press 2" gives the words
        // press, 1;, press, 2 and so two actions.
        for (size_t i = 3; i + 1 < t.size(); ++i) {
            std::string word = t[i].text;
            bool ends = false;
            if (!t[i].quoted && !word.empty() && word.back() == ';') {
                word.pop_back();
                ends = true;
            }
            if (!t[i].quoted && word.empty()) {
                finish();
                continue;
            }
            // The tokenizer has removed the quotes, so they are put back here. Without them a
            // quoted value with spaces would look like several words in the joined text.
            current += (current.empty() ? "" : " ") + (t[i].quoted ? quote(word) : word);
            if (ends)
                finish();
        }
        finish();
        session_.queuePopup(t[1].text, actions);
    }

    // Continues expect for operator instances and the event log. It returns true when it knew the
    // word and the check held, throws when the check failed, and returns false only for an unknown
    // word.
    bool expectOperator(const Args& t) {
        const std::string& what = t[1].text;
        if (what == "last") {
            arity(t, 3);
            return check(session_.lastStatus() == integer(t[2]),
                         "the last entry point returned " + std::to_string(session_.lastStatus())),
                   true;
        }
        if (what == "instances") {
            arity(t, 4);
            const int n = session_.instanceCount(t[2].text);
            return check(n == integer(t[3]),
                         t[2].text + " has " + std::to_string(n) + " instances"),
                   true;
        }
        if (what == "instance") {
            arity(t, 4);
            if (t[3].text != "exists" && t[3].text != "absent")
                throw ScriptError("expect instance <alias> exists|absent");
            // The alias itself must have been made by apply. A name never used is an error here,
            // also when "absent" is expected.
            const bool exists = session_.instanceExists(alias(t[2]));
            return check(exists == (t[3].text == "exists"),
                         t[2].text + (exists ? " exists" : " does not exist")),
                   true;
        }
        if (what == "state") {
            arity(t, 4);
            const int s = session_.state(alias(t[2]));
            return check(s == integer(t[3]), t[2].text + " is in state " + std::to_string(s)), true;
        }
        if (what == "dialog") {
            arity(t, 4);
            if (t[3].text != "open" && t[3].text != "closed")
                throw ScriptError("expect dialog <alias> open|closed");
            const bool open = session_.dialogOpen(alias(t[2]));
            return check(open == (t[3].text == "open"),
                         "the dialog of " + t[2].text + " is " + (open ? "open" : "closed")),
                   true;
        }
        if (what == "item") {
            // expect item <alias> <item> value|enabled|visible <v...>
            atLeast(t, 6);
            const int ctx = alias(t[2]);
            // The local variable hides the method of the same name, so the call needs "this".
            const int item = this->item(ctx, t[3]);
            const std::string& field = t[4].text;
            if (field == "value") {
                const std::string v = session_.itemValue(ctx, item);
                const std::string want = rest(t, 5);
                float a, b;
                const bool numbers = parseFloat(v, a) && parseFloat(want, b);
                return check(numbers ? a == b : v == want,
                             "item " + t[3].text + " of " + t[2].text + " is \"" + v + "\""),
                       true;
            }
            arity(t, 6);
            if (field != "enabled" && field != "visible")
                throw ScriptError("expect item <alias> <item> value|enabled|visible <v>");
            const bool v = field == "enabled" ? session_.itemEnabled(ctx, item)
                                              : session_.itemVisible(ctx, item);
            return check(v == (integer(t[5]) != 0), "item " + t[3].text + " of " + t[2].text +
                                                        (v ? " is " : " is not ") + field),
                   true;
        }
        if (what == "value") {
            // expect value <alias> <custom value> <v...>
            atLeast(t, 5);
            const std::string v = session_.customValue(alias(t[2]), t[3].text);
            const std::string want = rest(t, 4);
            float a, b;
            const bool numbers = parseFloat(v, a) && parseFloat(want, b);
            return check(numbers ? a == b : v == want,
                         t[3].text + " of " + t[2].text + " is \"" + v + "\""),
                   true;
        }
        if (what == "result") {
            // expect result <alias> <index> <elem>|none
            arity(t, 5);
            const auto results = session_.results(alias(t[2]));
            const int index = integer(t[3]);
            // An index outside the list is reported as a failed expectation with the real count,
            // and returns before the list is indexed.
            if (index < 0 || index >= static_cast<int>(results.size()))
                return check(false,
                             t[2].text + " has " + std::to_string(results.size()) + " results"),
                       true;
            const int got = Session::id(results[static_cast<size_t>(index)]);
            // The word "none" stands for an empty slot. It is tested before elem, which would take
            // it for an element's name.
            const int want = t[4].text == "none" ? SAA_ELEM_NONE_ID : Session::id(elem(t[4]));
            return check(got == want, "result " + t[3].text + " of " + t[2].text + " is #" +
                                          std::to_string(got)),
                   true;
        }
        if (what == "results") {
            arity(t, 4);
            const size_t n = session_.results(alias(t[2])).size();
            // A negative number becomes a very large one in the cast and so matches no real count.
            return check(n == static_cast<size_t>(integer(t[3])),
                         t[2].text + " has " + std::to_string(n) + " results"),
                   true;
        }
        if (what == "icon") {
            arity(t, 4);
            return check(Session::id(session_.icon(alias(t[2]))) == Session::id(elem(t[3])),
                         "the icon of " + t[2].text + " is not " + t[3].text),
                   true;
        }
        if (what == "event" || what == "noevent") {
            // expect event "<line>" [count <n>]: lines of the host's event log, exactly
            if (what == "noevent")
                arity(t, 3);
            else if (t.size() != 3 && !(t.size() == 5 && t[3].text == "count"))
                throw ScriptError("expect event \"<line>\" [count <n>]");
            int n = 0;
            // Adds 1 for each log line equal to the text as a whole; a part of a line does not
            // count.
            for (const std::string& e : session_.events())
                n += e == t[2].text;
            if (what == "noevent")
                return check(n == 0, "\"" + t[2].text + "\" happened"), true;
            if (t.size() == 5)
                return check(n == integer(t[4]),
                             "\"" + t[2].text + "\" happened " + std::to_string(n) + " times"),
                       true;
            return check(n > 0, "\"" + t[2].text + "\" did not happen"), true;
        }
        if (what == "events") {
            // expect events "<line>" ...: the log since clearevents is exactly these lines
            std::vector<std::string> want;
            // Order, repeats and number of lines all matter. "expect events" with nothing after it
            // demands an empty log.
            for (size_t i = 2; i < t.size(); ++i)
                want.push_back(t[i].text);
            const auto got = session_.events();
            std::string listing;
            for (const std::string& e : got)
                listing += "\n    " + e;
            return check(got == want, "the events were:" + listing), true;
        }
        return false;
    }

public:
    // Lets runScript set up call counting and faults before the first line, and read unused
    // pop-ups and the report data after the last one.
    Session& session() { return session_; }

private:
    std::string folder_;
    std::ostream& out_;
    // A reference, not a copy. In the short form of runScript it refers to a temporary, which
    // lives until the call it is passed to has returned.
    const ScriptOptions& options_;
    Session session_;
    // Filled by apply and never reduced; the value is the number the session gave the instance.
    std::map<std::string, int> aliases_;  // operator instances by script name
};

// The scene is listed as the script left it; the counts and status lines also cover the
// cleanups that closing the scene runs.
void writeReport(const std::string& path, Session& session,
                 const std::vector<std::string>& errors) {
    // Must be taken before close, which ends the scene it describes. It is written last all the
    // same, because it spans several lines and the records before it take one line each.
    const std::string dump = session.dump();
    try {
        session.close();
    } catch (const std::exception& e) {
        // An error while closing does not cost the report: injected faults are switched off and
        // the rest is written with what the session has recorded.
        session.clearFaults();
    }
    std::ofstream r(path);
    r << "calls " << session.callSerial() << '\n';
    const HostCallCount failed = session.failedCall();
    // A number of zero means that no call failed. Tabs separate the function from its origin, so
    // either may contain spaces.
    if (failed.first)
        r << "failed " << failed.first << ' ' << failed.function << '\t' << failed.origin << '\n';
    else
        r << "failed none\n";
    for (const HostCallCount& c : session.callCounts())
        r << "count " << c.function << '\t' << c.origin << '\t' << c.count << '\t' << c.first
          << '\t' << c.last << '\n';
    for (const StatusLine& l : session.shownStatus()) {
        std::string text = l.text;
        // Line breaks inside a status text become spaces, so that each record stays on one line
        // for whoever reads the report. The texts in errors were treated the same way in
        // runScript.
        std::replace(text.begin(), text.end(), '\n', ' ');
        r << "status " << l.level << ' ' << text << '\n';
    }
    for (const std::string& e : session.refusedEntries())
        r << "refused " << e << '\n';
    for (const std::string& e : errors)
        r << "error " << e << '\n';
    r << "dump\n" << dump;
}

}  // namespace

int runScript(const std::string& path, const ScriptVariables& variables, std::ostream& out,
              std::ostream& err) {
    return runScript(path, variables, out, err, ScriptOptions{});
}

// Returns 0 only if the script opened, no line failed and no queued pop-up actions were left over.
// Relative paths in the script are taken from the folder of the script, not the current directory.
int runScript(const std::string& path, const ScriptVariables& variables, std::ostream& out,
              std::ostream& err, const ScriptOptions& options) {
    std::ifstream file(path);
    if (!file) {
        err << path << ":0: cannot open the script\n";
        return 1;
    }
    int lineNumber = 0;
    int result = 0;
    bool stopped = false;
    std::vector<std::string> errors;
    std::map<std::string, int> popupLines;  // the last line that queued actions for a pop-up
    try {
        Interpreter interpreter(parentPath(path), out, options);
        interpreter.setSandbox(options.sandbox);
        interpreter.session().setCallCounting(options.countCalls);
        // The faults are armed before the first line is read, so they can already hit calls made
        // by the script's opening commands.
        if (options.failCall > 0)
            interpreter.session().failNthCall(options.failCall);
        if (!options.failEvery.empty())
            interpreter.session().failFunction(options.failEvery);
        for (std::string line; std::getline(file, line);) {
            ++lineNumber;
            try {
                std::vector<Token> tokens;
                std::string error;
                // Substitution and tokenizing happen inside the inner try, so a missing variable
                // or an open quote is reported with its line number like a failing command.
                if (!tokenize(substitute(line, variables), tokens, error))
                    throw ScriptError(error);
                if (tokens.empty())
                    continue;
                // Noted before the command runs, and overwritten by a later pop-up of the same
                // name, so a leftover is reported at the line that last queued for it.
                if (tokens[0].text == "popup" && tokens.size() > 1)
                    popupLines[tokens[1].text] = lineNumber;
                interpreter.run(tokens);
            } catch (const std::exception& e) {
                err << path << ":" << lineNumber << ": " << e.what() << '\n';
                result = 1;
                // Without keepGoing the first failing line ends the script. The flag then skips
                // the pop-up check below, since a line that was not run might have opened the
                // dialog.
                if (!options.keepGoing) {
                    stopped = true;
                    break;
                }
                std::string why = e.what();
                std::replace(why.begin(), why.end(), '\n', ' ');
                errors.push_back(std::to_string(lineNumber) + " " + why);
            }
        }
        // A script that ends with actions no pop-up took did not do what it says.
        if (!stopped) {
            for (const std::string& name : interpreter.session().unusedPopups()) {
                // A name with no recorded line falls back to the number of the last line read.
                const int line = popupLines.count(name) ? popupLines[name] : lineNumber;
                const std::string why = "the script ends with the actions queued for pop-up " +
                                        quote(name) + " never used: no pop-up of that name opened";
                err << path << ":" << line << ": " << why << '\n';
                result = 1;
                errors.push_back(std::to_string(line) + " " + why);
            }
        }
        // Written after a stopped script too, as the loop is left with a break and not by an
        // exception. It has to stay inside this block, where the interpreter and its session still
        // exist.
        if (!options.report.empty())
            writeReport(options.report, interpreter.session(), errors);
    } catch (const std::exception& e) {
        // Catches what happens outside the lines themselves, such as a failure while the session
        // is set up, where the line number is still 0, or while the report is written.
        err << path << ":" << lineNumber << ": " << e.what() << '\n';
        return 1;
    }
    return result;
}

}  // namespace zrhost
