/*
 * Saves a scene as lines of text and rebuilds it from them, throwing SessionError on a fault.
 * Saving builds the whole text in memory, writes it to a temporary file and renames that over the
 * target. Loading reads all lines first, then SceneReader hands them out as tokens: three header
 * records in fixed order, then the others in any order up to endscene. References between records
 * are checked only after the last line, since a record may name an element that comes later.
 * Registered sections take part in writing, reading and checking, so they must be registered
 * before a file that uses them is loaded.
 */
#include "host/src/scene_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "zrhost/session.h"

namespace zrhost {
namespace {

// The reader accepts this exact number only, so raising it makes files already saved unreadable
// unless readSceneFile learns to take the older number as well.
constexpr int kFormatVersion = 1;
// Bounds on what a file may ask for, so that a corrupt count fails instead of exhausting memory.
constexpr long kMaxBlobSize = 1L << 30;
// This allows 1048576 corners in a single polygon.
constexpr int kMaxPolygonSize = 1 << 20;

// Where each record was read, so that a reference checked later names its own line.
struct RecordLines {
    std::map<int, int> element;  // by element id
    // Grows in step with the scene's relations, so entry i is the line of relation i.
    std::vector<int> relation;   // by relation index
    // Stays 0 until a selection record is read; until then the selection is empty and this line is
    // not used.
    int selection = 0;
};

// The list is created on first use, so a section may be registered during static initialisation of
// another source file, whatever order those files start in. It owns the sections until the program
// ends.
std::vector<std::unique_ptr<SceneFileSection>>& sections() {
    static std::vector<std::unique_ptr<SceneFileSection>> all;
    return all;
}

// readElement takes the records between the head line and end in any order, but the lines of the
// model block must keep the order used here, because readModelBody expects them one after another.
void writeElement(const Element& e, std::ostream& out) {
    out << "element " << e.id << ' ' << e.chapter << ' ' << e.subKind << ' ' << e.owner << '\n';
    // Quoting keeps a name with spaces as one token, which the reader's fixed token count depends
    // on.
    out << "  name " << quote(e.name) << '\n';
    out << "  prefix " << quote(e.prefix) << '\n';
    out << "  revision " << e.revision << '\n';
    out << "  wire " << e.wireColour << ' ' << e.wireType << '\n';
    if (const Model* m = e.model.get()) {
        out << "  model " << m->type << ' ' << m->parent << ' ' << (m->nodeVisible ? 1 : 0) << '\n';
        out << "  transform";
        // Nine numbers in the order translation, rotation, scaling; readModelBody picks them out
        // by position.
        for (const float* v : {m->translation, m->rotation, m->scaling})
            for (int k = 0; k < 3; ++k)
                out << ' ' << formatFloat(v[k]);
        out << '\n';
        out << "  children " << m->children.size();
        for (int c : m->children)
            out << ' ' << c;
        out << '\n';
        out << "  vertices " << m->vertices.size() << '\n';
        for (const SAA_DVector& v : m->vertices)
            out << "  v " << formatDouble(v.x) << ' ' << formatDouble(v.y) << ' '
                << formatDouble(v.z) << ' ' << formatDouble(v.w) << '\n';
        out << "  polygons " << m->polygonSizes.size() << '\n';
        // polygonIndices is one flat list for all polygons, and pos runs on from one polygon to
        // the next. Sizes 3 and 4 take entries 0 to 2, then 3 to 6. The sizes must therefore add
        // up to no more than the length of the list.
        size_t pos = 0;
        for (int size : m->polygonSizes) {
            out << "  p " << size;
            for (int k = 0; k < size; ++k)
                out << ' ' << m->polygonIndices[pos++];
            out << '\n';
        }
        out << "  tags " << m->tags.size();
        for (SAA_Boolean t : m->tags)
            out << ' ' << t;
        out << '\n';
        out << "  colours " << m->cornerColours.size() << '\n';
        for (const SAA_Color& c : m->cornerColours)
            out << "  c " << formatFloat(c.r) << ' ' << formatFloat(c.g) << ' ' << formatFloat(c.b)
                << ' ' << formatFloat(c.a) << '\n';
    }
    // The size counts bytes, not hex digits. An empty block is written as "-" so that the line
    // still has its five tokens.
    for (const auto& [key, blob] : e.userData)
        out << "  userdata " << quote(key) << ' ' << (blob.foreign ? 1 : 0) << ' '
            << blob.bytes.size() << ' ' << (blob.bytes.empty() ? "-" : toHex(blob.bytes)) << '\n';
    out << "end\n";
}

// Takes the tokens of the model line, then reads the lines after it up to the last colour. The
// model is built apart and given to the element only at the end, so a fault on the way leaves the
// element without one.
void readModelBody(const std::vector<Token>& first, SceneReader& r, Element& e) {
    r.arity(first, 4);
    auto m = std::make_unique<Model>();
    m->type = r.intAt(first, 1);
    m->parent = r.intAt(first, 2);
    m->nodeVisible = r.intAt(first, 3) != 0;
    std::vector<Token> t;

    r.expectNext(t);
    if (t[0].text != "transform")
        r.fail("expected transform");
    r.arity(t, 10);
    // Token 0 is the keyword, so translation is at 1 to 3, rotation at 4 to 6 and scaling at 7 to
    // 9, ten tokens in all.
    for (int k = 0; k < 3; ++k) {
        m->translation[k] = r.floatAt(t, 1 + k);
        m->rotation[k] = r.floatAt(t, 4 + k);
        m->scaling[k] = r.floatAt(t, 7 + k);
    }

    r.expectNext(t);
    if (t[0].text != "children" || t.size() < 2)
        r.fail("expected children");
    const int nChildren = r.intAt(t, 1);
    // Must come before the cast below, where a count of -1 would wrap round and ask for a total of
    // 1 token.
    if (nChildren < 0)
        r.fail("bad child count");
    // The keyword and the count are tokens too: "children 2 7 9" has 2 + 2 = 4.
    r.arity(t, 2 + static_cast<size_t>(nChildren));
    for (int k = 0; k < nChildren; ++k)
        m->children.push_back(r.intAt(t, 2 + k));

    r.expectNext(t);
    if (t[0].text != "vertices")
        r.fail("expected vertices");
    r.arity(t, 2);
    const int nVertices = r.intAt(t, 1);
    if (nVertices < 0)
        r.fail("bad vertex count");
    // No space is reserved from the count. A count larger than the file can back runs into a line
    // that is not a vertex, or the end of the file, and fails there.
    for (int k = 0; k < nVertices; ++k) {
        r.expectNext(t);
        if (t[0].text != "v")
            r.fail("expected a vertex");
        r.arity(t, 5);
        m->vertices.push_back(
            {r.doubleAt(t, 1), r.doubleAt(t, 2), r.doubleAt(t, 3), r.doubleAt(t, 4)});
    }

    r.expectNext(t);
    if (t[0].text != "polygons")
        r.fail("expected polygons");
    r.arity(t, 2);
    const int nPolygons = r.intAt(t, 1);
    if (nPolygons < 0)
        r.fail("bad polygon count");
    for (int k = 0; k < nPolygons; ++k) {
        r.expectNext(t);
        if (t[0].text != "p" || t.size() < 2)
            r.fail("expected a polygon");
        const int size = r.intAt(t, 1);
        if (size < 1 || size > kMaxPolygonSize)
            r.fail("bad polygon size");
        r.arity(t, 2 + static_cast<size_t>(size));
        m->polygonSizes.push_back(size);
        for (int c = 0; c < size; ++c) {
            const int index = r.intAt(t, 2 + c);
            // Possible here because the vertices were read first. With 8 vertices, 0 to 7 are
            // accepted.
            if (index < 0 || index >= nVertices)
                r.fail("vertex index out of range");
            m->polygonIndices.push_back(index);
        }
    }

    r.expectNext(t);
    if (t[0].text != "tags" || t.size() < 2)
        r.fail("expected tags");
    const int nTags = r.intAt(t, 1);
    // Either no tags or one for each vertex, so a tag list that is not empty can be indexed by
    // vertex.
    if (nTags != 0 && nTags != nVertices)
        r.fail("tag count differs from the vertex count");
    r.arity(t, 2 + static_cast<size_t>(nTags));
    for (int k = 0; k < nTags; ++k)
        m->tags.push_back(r.intAt(t, 2 + k) ? SAA_TRUE : SAA_FALSE);

    r.expectNext(t);
    if (t[0].text != "colours")
        r.fail("expected colours");
    r.arity(t, 2);
    const long nColours = r.intAt(t, 1);
    // Colours belong to polygon corners, not vertices. Two triangles and a quad have 3 + 3 + 4 =
    // 10 corners, so the count must be 0 or 10.
    if (nColours != 0 && nColours != static_cast<long>(m->polygonIndices.size()))
        r.fail("colour count differs from the corner count");
    for (long k = 0; k < nColours; ++k) {
        r.expectNext(t);
        if (t[0].text != "c")
            r.fail("expected a colour");
        r.arity(t, 5);
        m->cornerColours.push_back(
            {r.floatAt(t, 1), r.floatAt(t, 2), r.floatAt(t, 3), r.floatAt(t, 4)});
    }
    e.model = std::move(m);
}

// Starts from the head line already read and goes on to end. Records left out keep the element's
// defaults. The element joins the scene only once it is complete.
void readElement(const std::vector<Token>& head, SceneReader& r, Scene& s, RecordLines& at) {
    r.arity(head, 5);
    auto e = std::make_unique<Element>();
    e->id = r.intAt(head, 1);
    e->chapter = r.intAt(head, 2);
    e->subKind = r.intAt(head, 3);
    e->owner = r.intAt(head, 4);
    // Relies on nextid having been read from the header. With nextid 5, ids 1 to 4 are accepted.
    if (e->id <= 0 || e->id >= s.nextId)
        r.fail("element id out of range");
    if (s.elements.count(e->id))
        r.fail("element id used twice");
    // Noted now, because reading the body moves the reader's line on.
    at.element[e->id] = r.line();
    std::vector<Token> t;
    for (;;) {
        r.expectNext(t);
        // Refers into t, so it holds only until the next line is read.
        const std::string& k = t[0].text;
        if (k == "end") {
            r.arity(t, 1);
            break;
        } else if (k == "name" || k == "prefix") {
            r.arity(t, 2);
            (k == "name" ? e->name : e->prefix) = t[1].text;
        } else if (k == "revision") {
            r.arity(t, 2);
            e->revision = r.intAt(t, 1);
        } else if (k == "wire") {
            r.arity(t, 3);
            e->wireColour = r.intAt(t, 1);
            e->wireType = r.intAt(t, 2);
        } else if (k == "model") {
            if (e->model)
                r.fail("second model record");
            readModelBody(t, r, *e);
        } else if (k == "userdata") {
            r.arity(t, 5);
            // The stated size is compared with the number of bytes decoded, so a block that was
            // cut short is caught.
            int size = r.intAt(t, 3);
            if (size < 0 || size > kMaxBlobSize)
                r.fail("bad user data size");
            Blob blob;
            blob.foreign = r.intAt(t, 2) != 0;
            if (size == 0) {
                if (t[4].text != "-")
                    r.fail("empty user data must be written as -");
            } else if (!fromHex(t[4].text, blob.bytes) ||
                       blob.bytes.size() != static_cast<size_t>(size)) {
                r.fail("user data bytes do not match their size");
            }
            if (e->userData.count(t[1].text))
                r.fail("user data key used twice");
            e->userData.emplace(t[1].text, std::move(blob));
        } else {
            r.fail("unknown element record '" + k + "'");
        }
    }
    // The reader stands at the end line by now, so the error names the element's head line
    // instead. After this test, the chapter and the presence of a model agree.
    if ((e->chapter == SAA_CHAPTER_MODEL) != static_cast<bool>(e->model))
        r.failAt(at.element[e->id], "model chapter without model record, or the reverse");
    s.elements.emplace(e->id, std::move(e));
}

// Each parent link is stored twice, in the child's parent and in the parent's children, and both
// sides must agree. Errors use the saved line numbers, since the reader is already past the last
// record.
void validate(const Scene& s, const SceneReader& r, const RecordLines& at) {
    for (const auto& [id, e] : s.elements) {
        const Model* m = e->model.get();
        if (!m)
            continue;
        const int line = at.element.at(id);
        if (m->parent != SAA_ELEM_NONE_ID) {
            const Model* p = s.model(m->parent);
            if (!p)
                r.failAt(line, "parent is not a model");
            // If model 7 names 3 as its parent, the children of 3 must list 7 exactly once.
            if (std::count(p->children.begin(), p->children.end(), id) != 1)
                r.failAt(line, "missing from its parent's children");
        }
        std::set<int> seen;
        // The same link seen from the parent: each child must be a model that names this one as
        // its parent, and insert reports false for an id listed twice.
        for (int c : m->children) {
            const Model* cm = s.model(c);
            if (!cm || cm->parent != id || !seen.insert(c).second)
                r.failAt(line, "bad child " + std::to_string(c));
        }
        // Parent chains must end: a cycle would make matrices recurse for ever.
        int steps = 0;
        // A chain without a cycle can't have more ancestors than the scene has elements. A model
        // that is its own parent and its own child passes both tests above and is stopped here.
        for (const Model* a = s.model(m->parent); a; a = s.model(a->parent))
            if (++steps > static_cast<int>(s.elements.size()))
                r.failAt(line, "parent cycle");
    }
    for (size_t i = 0; i < s.relations.size(); ++i)
        if (!s.find(s.relations[i].first) || !s.find(s.relations[i].second))
            r.failAt(at.relation[i], "relation names a missing element");
    for (int id : s.selection)
        if (!s.find(id))
            r.failAt(at.selection, "selection names a missing element");
    // Sections come last, so their checks can rely on the hierarchy, relations and selection
    // having passed.
    for (const auto& section : sections())
        section->validate(s, r);
}

}  // namespace

// Looks at the first byte in memory of a 16-bit 1: the bytes are 01 00 on a little-endian machine
// and 00 01 on a big-endian one.
bool hostIsLittleEndian() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// ---- SceneReader -----------------------------------------------------------------------------

SceneReader::SceneReader(std::string path, std::vector<std::string> lines)
    : path_(std::move(path)), lines_(std::move(lines)) {}

bool SceneReader::next(std::vector<Token>& tokens) {
    while (index_ < lines_.size()) {
        // index_ counts the lines used so far, which is also the 1-based number of the current
        // line. It is set before tokenizing, so that a token error names this line.
        line_ = static_cast<int>(++index_);
        std::string error;
        if (!tokenize(lines_[index_ - 1], tokens, error))
            fail(error);
        if (!tokens.empty())
            return true;
    }
    line_ = static_cast<int>(lines_.size()) + 1;
    return false;
}

void SceneReader::expectNext(std::vector<Token>& tokens) {
    if (!next(tokens))
        fail("unexpected end of file");
}

// Blames the line read last. Once a record has read further lines, failAt with a saved number is
// needed to name its start.
void SceneReader::fail(const std::string& message) const {
    failAt(line_, message);
}

void SceneReader::failAt(int line, const std::string& message) const {
    throw SessionError(path_ + ":" + std::to_string(line) + ": " + message);
}

// n includes the keyword, but the message counts values only: arity(t, 5) on 4 tokens reports 4
// needed and 3 found. The token list must not be empty, which next ensures when it returns true.
void SceneReader::arity(const std::vector<Token>& t, size_t n) const {
    if (t.size() != n)
        fail("'" + t[0].text + "' needs " + std::to_string(n - 1) + " values, found " +
             std::to_string(t.size() - 1));
}

int SceneReader::intAt(const std::vector<Token>& t, size_t i) const {
    int v;
    // An index past the end is reported as an empty value. fail throws, so v is not returned
    // unless it was parsed.
    if (i >= t.size() || !parseInt(t[i].text, v))
        fail("bad integer '" + (i < t.size() ? t[i].text : std::string()) + "'");
    return v;
}

float SceneReader::floatAt(const std::vector<Token>& t, size_t i) const {
    float v;
    if (i >= t.size() || !parseFloat(t[i].text, v))
        fail("bad number '" + (i < t.size() ? t[i].text : std::string()) + "'");
    return v;
}

double SceneReader::doubleAt(const std::vector<Token>& t, size_t i) const {
    double v;
    if (i >= t.size() || !parseDouble(t[i].text, v))
        fail("bad number '" + (i < t.size() ? t[i].text : std::string()) + "'");
    return v;
}

// Takes ownership. The order of registration is also the order in which sections are written and
// validated.
void registerSceneFileSection(std::unique_ptr<SceneFileSection> section) {
    sections().push_back(std::move(section));
}

// ---- Writing ---------------------------------------------------------------------------------

void writeSceneFile(const Scene& s, const std::string& path) {
    // The whole text is built in memory, so a section that throws while writing leaves the disk
    // untouched.
    std::ostringstream out;
    // These three lines are the header, and the reader insists on this order.
    out << "zrscene " << kFormatVersion << '\n';
    out << "byteorder " << (hostIsLittleEndian() ? "little" : "big") << '\n';
    out << "nextid " << s.nextId << '\n';
    out << "play " << s.play.current << ' ' << formatFloat(s.play.fps) << ' ' << s.play.start << ' '
        << s.play.end << '\n';
    out << "autoupdate " << (s.autoUpdate ? 1 : 0) << '\n';
    out << "copyflags " << s.copyFlags << '\n';
    for (const auto& entry : s.elements)
        writeElement(*entry.second, out);
    for (const Relation& r : s.relations)
        out << "relation " << r.first << ' ' << r.second << ' ' << r.kind << '\n';
    out << "selection " << s.selection.size();
    for (int id : s.selection)
        out << ' ' << id;
    out << '\n';
    for (const auto& section : sections())
        section->write(s, out);
    // Marks the text as complete; a file cut short lacks this line and is refused on loading.
    out << "endscene\n";

    // Written beside the target and renamed, so a failed save leaves the old file whole.
    const std::string temp = path + ".partial";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file)
            throw SessionError("cannot write scene file " + path);
        const std::string text = out.str();
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before the test because buffered data may reach the disk only now, and a full
        // disk might show up no earlier.
        file.close();
        if (!file) {
            std::remove(temp.c_str());
            throw SessionError("cannot write scene file " + path);
        }
    }
    // The temporary name is the target's with a suffix, so both lie in one directory and the
    // rename need not copy data. On POSIX systems it replaces an existing target in one step.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw SessionError("cannot write scene file " + path);
    }
}

// ---- Reading ---------------------------------------------------------------------------------

std::unique_ptr<Scene> readSceneFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SessionError("cannot open scene file " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    // Reaching the end also sets the stream's fail flag, so only bad tells a real read error from
    // a normal finish.
    if (file.bad())
        throw SessionError("cannot read scene file " + path);

    SceneReader r(path, std::move(lines));
    auto s = std::make_unique<Scene>();
    RecordLines at;
    std::vector<Token> t;

    // Uses next, not expectNext, so that an empty file is reported as not being a scene file.
    if (!r.next(t) || t[0].text != "zrscene")
        r.fail("not a scene file");
    r.arity(t, 2);
    if (r.intAt(t, 1) != kFormatVersion)
        r.fail("unknown scene format version");
    r.expectNext(t);
    if (t[0].text != "byteorder" || t.size() != 2 || (t[1].text != "little" && t[1].text != "big"))
        r.fail("expected byteorder little or big");
    // Blocks from a machine of the other byte order read as foreign here.
    const bool otherOrder = (t[1].text == "little") != hostIsLittleEndian();
    r.expectNext(t);
    if (t[0].text != "nextid")
        r.fail("expected nextid");
    r.arity(t, 2);
    s->nextId = r.intAt(t, 1);
    // Read before any element, because readElement checks ids against it.
    if (s->nextId < 1)
        r.fail("bad next id");

    bool ended = false;
    while (r.next(t)) {
        const std::string& k = t[0].text;
        if (k == "endscene") {
            r.arity(t, 1);
            ended = true;
            break;
        } else if (k == "play") {
            r.arity(t, 5);
            s->play.current = r.intAt(t, 1);
            s->play.fps = r.floatAt(t, 2);
            s->play.start = r.intAt(t, 3);
            s->play.end = r.intAt(t, 4);
            // Also refuses NaN, and keeps a rate of zero out of later divisions by it.
            if (!(s->play.fps > 0.0f))
                r.fail("frame rate must be positive");
        } else if (k == "autoupdate") {
            r.arity(t, 2);
            s->autoUpdate = r.intAt(t, 1) != 0;
        } else if (k == "copyflags") {
            r.arity(t, 2);
            s->copyFlags = r.intAt(t, 1);
        } else if (k == "element") {
            readElement(t, r, *s, at);
        } else if (k == "relation") {
            r.arity(t, 4);
            // Added together with the relation below, to keep the two lists in step.
            at.relation.push_back(r.line());
            s->relations.push_back({r.intAt(t, 1), r.intAt(t, 2), r.intAt(t, 3)});
        } else if (k == "selection") {
            if (t.size() < 2)
                r.fail("expected the selection count");
            at.selection = r.line();
            const int n = r.intAt(t, 1);
            if (n < 0)
                r.fail("bad selection count");
            r.arity(t, 2 + static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                s->selection.push_back(r.intAt(t, 2 + i));
        } else {
            // Only keywords not matched above get here, so a section can't take over a built-in
            // one. If two sections share a keyword, the one registered later reads the record.
            const SceneFileSection* handler = nullptr;
            for (const auto& section : sections())
                if (k == section->keyword())
                    handler = section.get();
            if (!handler)
                r.fail("unknown record '" + k + "'");
            handler->read(t, r, *s);
        }
    }
    if (!ended)
        r.fail("unexpected end of file (no endscene)");
    // Blank lines after endscene are skipped by next; anything else there is an error.
    if (r.next(t))
        r.fail("text after endscene");
    validate(*s, r, at);
    // The foreign flag was written relative to the saving machine. With two byte orders, a block
    // native there is foreign here and the reverse, so flipping each flag is enough.
    if (otherOrder)
        for (auto& entry : s->elements)
            for (auto& blob : entry.second->userData)
                blob.second.foreign = !blob.second.foreign;
    return s;
}

}  // namespace zrhost
