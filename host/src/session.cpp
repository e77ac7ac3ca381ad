/*
 * Drives the one process-wide host: it builds and edits the scene, arranges for chosen host calls
 * to fail, and reads back what was logged and counted. The methods here keep their data in the
 * host singleton and its current scene, so two sessions alive together would work on the same
 * state. Callers hold element records, which carry an id rather than a pointer; get() and
 * getModel() turn a record into the live element, and a stale one becomes a SessionError.
 * Constructing a session resets the host, load() swaps in a whole new scene, and close() or the
 * destructor ends with an empty one.
 */
#include "zrhost/session.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/src/host.h"
#include "host/src/matrix.h"
#include "host/src/operators.h"
#include "host/src/scene_file.h"
#include "host/src/text.h"

namespace zrhost {
namespace {

Host& host() {
    return Host::instance();
}
// Asks the host anew on each use, because load() and close() replace or reset the scene. A
// reference kept across either of them could point at a scene that is gone.
Scene& scn() {
    return host().scene();
}

// The check word is compared before the id is looked up, so a zeroed or foreign record is not
// matched by a chance id. A wrong check word and an unknown id end in the same error.
Element& get(const SAA_Elem& elem) {
    Element* e = elem.w[4] == SAA_ELEM_CHECK ? scn().find(elem.w[SAA_ELEM_ID_WORD]) : nullptr;
    if (!e)
        throw SessionError("no element with id " + std::to_string(elem.w[SAA_ELEM_ID_WORD]));
    return *e;
}

// Adds the requirement that the element has model data; callers dereference e.model without
// testing it again.
Element& getModel(const SAA_Elem& elem) {
    Element& e = get(elem);
    if (!e.model)
        throw SessionError("element '" + e.name + "' is not a model");
    return e;
}

// Picks one transform of a model: which is 0 for translation, 1 for rotation and 2 for scaling.
Triple channel(const SAA_Elem& model, bool global, int which) {
    Element& e = getModel(model);
    const Model& m = *e.model;
    const float* v = which == 0 ? m.translation : which == 1 ? m.rotation : m.scaling;
    // A model whose parent is not a model in the scene has global values equal to its local ones,
    // so the stored numbers are returned as they are, without a trip through a matrix.
    if (global && scn().model(m.parent)) {
        float g[4][4], parts[3][3];
        scn().globalMatrix(e.id, g);
        // The rows are passed in reverse so that parts has the same indexing as which: row 0
        // receives the translation, row 1 the rotation and row 2 the scaling.
        decompose(g, parts[2], parts[1], parts[0]);
        return {parts[which][0], parts[which][1], parts[which][2]};
    }
    return {v[0], v[1], v[2]};
}

}  // namespace

// The host outlives any session, so the scene, log, faults, filters and call records left by an
// earlier one are cleared here.
Session::Session() {
    host().resetScene();
    host().clearStatusLog();
    host().clearFaults();
    host().errorFilters.clear();
    host().callLog.clear();
    host().callLogEnabled = false;
    host().resetCalls();
}

// close() throws when queued pop-up actions were never used, and an exception leaving a destructor
// would end the program, so it is swallowed. A caller who wants to see that error must call
// close() first.
Session::~Session() {
    try {
        close();
        host().clearFaults();
    } catch (...) {
    }
    // Stands outside the try block so that the host drops its pointer to the console even when
    // close() throws.
    host().console = nullptr;
}

// The words not set below stay zero. The serial ties the record to the scene current at the time
// of the call.
SAA_Scene Session::scene() const {
    SAA_Scene s;
    std::memset(&s, 0, sizeof(s));
    s.w[0] = SAA_SCENE_MAGIC;
    s.w[1] = SAA_SCENE_VERSION;
    s.w[2] = scn().serial;
    return s;
}

void Session::setFrameRate(float fps) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(fps > 0.0f))
        throw SessionError("the frame rate must be positive");
    scn().play.fps = fps;
}
float Session::frameRate() const {
    return scn().play.fps;
}
void Session::setFrame(int frame) {
    scn().play.current = frame;
}
int Session::frame() const {
    return scn().play.current;
}
void Session::setRange(int start, int end) {
    // Equal ends are accepted and give a range of one frame. The current frame is not moved into
    // the new range.
    if (end < start)
        throw SessionError("the end frame is before the start frame");
    scn().play.start = start;
    scn().play.end = end;
}
int Session::startFrame() const {
    return scn().play.start;
}
int Session::endFrame() const {
    return scn().play.end;
}
void Session::setAutoUpdate(bool on) {
    scn().autoUpdate = on;
}
bool Session::autoUpdate() const {
    return scn().autoUpdate;
}

SAA_Elem Session::find(const std::string& name) const {
    Element* e = scn().findByName(name);
    if (!e)
        throw SessionError("no element named '" + name + "'");
    return e->record();
}

SAA_Elem Session::element(int id) const {
    Element* e = scn().find(id);
    if (!e)
        throw SessionError("no element with id " + std::to_string(id));
    return e->record();
}

// Makes the same two tests as get() but answers false instead of throwing.
bool Session::exists(const SAA_Elem& elem) const {
    return elem.w[4] == SAA_ELEM_CHECK && scn().find(elem.w[SAA_ELEM_ID_WORD]) != nullptr;
}

int Session::nextId() const {
    return scn().nextId;
}

int Session::modelCount() const {
    int n = 0;
    for (const auto& entry : scn().elements)
        if (entry.second->model)
            ++n;
    return n;
}

SAA_Elem Session::createNull(const std::string& name) {
    Element& e = scn().createModel(SAA_MODEL_NULL);
    e.name = name;
    return e.record();
}

// All indices are checked before the element is created, so a refused mesh leaves nothing behind
// in the scene.
SAA_Elem Session::createMesh(const std::string& name, const std::vector<SAA_DVector>& vertices,
                             const std::vector<std::vector<int>>& polygons) {
    for (const auto& p : polygons) {
        if (p.empty())
            throw SessionError("a polygon needs at least one corner");
        // The sign is tested first, since a negative index cast to size_t would turn into a huge
        // number.
        for (int i : p)
            if (i < 0 || static_cast<size_t>(i) >= vertices.size())
                throw SessionError("vertex index " + std::to_string(i) + " out of range");
    }
    Element& e = scn().createModel(SAA_MODEL_MESH);
    e.name = name;
    e.model->vertices = vertices;
    // Polygons are stored flat: {0,1,2,3} and {0,3,4} give sizes 4, 3 and indices 0,1,2,3,0,3,4. A
    // polygon's first index is found by adding up the sizes before it.
    for (const auto& p : polygons) {
        e.model->polygonSizes.push_back(static_cast<int>(p.size()));
        e.model->polygonIndices.insert(e.model->polygonIndices.end(), p.begin(), p.end());
    }
    return e.record();
}

SAA_Elem Session::createCube(const std::string& name, float size) {
    if (!(size > 0.0f))
        throw SessionError("the cube size must be positive");
    Element& e = scn().createModel(SAA_MODEL_MESH);
    makeCube(*e.model, size);  // the same cube a plug-in gets from the host
    e.name = name;
    SAA_Elem out = e.record();
    return out;
}

// Makes one four-cornered polygon at y = 0, centred on the origin. Width 4 and depth 2 give x of
// -2 and 2 and z of -1 and 1. The corners run counter-clockwise seen from +y, so by the right-hand
// rule the face points up; reordering them would turn it over.
SAA_Elem Session::createPlane(const std::string& name, float width, float depth) {
    if (!(width > 0.0f) || !(depth > 0.0f))
        throw SessionError("the plane size must be positive");
    const double x = width / 2.0, z = depth / 2.0;
    return createMesh(name, {{-x, 0, -z, 0}, {-x, 0, z, 0}, {x, 0, z, 0}, {x, 0, -z, 0}},
                      {{0, 1, 2, 3}});
}

void Session::setName(const SAA_Elem& elem, const std::string& name) {
    get(elem).name = name;
}
std::string Session::name(const SAA_Elem& elem) const {
    return get(elem).name;
}
void Session::setPrefix(const SAA_Elem& elem, const std::string& prefix) {
    get(elem).prefix = prefix;
}
void Session::setRevision(const SAA_Elem& elem, int revision) {
    get(elem).revision = revision;
}
void Session::setWireColour(const SAA_Elem& elem, int colour) {
    get(elem).wireColour = colour;
}
void Session::destroy(const SAA_Elem& elem) {
    scn().destroy(get(elem).id);
}
void Session::destroyBranch(const SAA_Elem& elem) {
    scn().destroyBranch(get(elem).id);
}

// The scene decides whether the link is allowed, and its refusal is turned into an exception here.
void Session::setParent(const SAA_Elem& child, const SAA_Elem& parent) {
    Element& c = getModel(child);
    Element& p = getModel(parent);
    if (!scn().setParent(c.id, p.id))
        throw SessionError("'" + c.name + "' cannot become a child of '" + p.name + "'");
}

void Session::cutParent(const SAA_Elem& child) {
    scn().cutParent(getModel(child).id);
}

// A model without a parent is no error: the result is then the none record, which callers have to
// test for.
SAA_Elem Session::parent(const SAA_Elem& elem) const {
    Element* p = scn().find(getModel(elem).model->parent);
    return p ? p->record() : noneRecord();
}

// Relies on the scene keeping child lists free of destroyed ids, as the lookup result is used
// directly.
std::vector<SAA_Elem> Session::children(const SAA_Elem& elem) const {
    std::vector<SAA_Elem> out;
    for (int c : getModel(elem).model->children)
        out.push_back(scn().find(c)->record());
    return out;
}

// Sets the local value, relative to the parent; the getters return the same numbers when global is
// false.
void Session::setTranslation(const SAA_Elem& model, float x, float y, float z) {
    float* v = getModel(model).model->translation;
    v[0] = x, v[1] = y, v[2] = z;
}
void Session::setRotation(const SAA_Elem& model, float x, float y, float z) {
    float* v = getModel(model).model->rotation;
    v[0] = x, v[1] = y, v[2] = z;
}
void Session::setScaling(const SAA_Elem& model, float x, float y, float z) {
    float* v = getModel(model).model->scaling;
    v[0] = x, v[1] = y, v[2] = z;
}
Triple Session::translation(const SAA_Elem& model, bool global) const {
    return channel(model, global, 0);
}
Triple Session::rotation(const SAA_Elem& model, bool global) const {
    return channel(model, global, 1);
}
Triple Session::scaling(const SAA_Elem& model, bool global) const {
    return channel(model, global, 2);
}

Matrix Session::matrix(const SAA_Elem& model, bool global) const {
    Element& e = getModel(model);
    float m[4][4];
    if (global)
        scn().globalMatrix(e.id, m);
    else
        scn().localMatrix(e.id, m);
    Matrix out;
    // Copies the sixteen floats in one block, so Matrix must keep them contiguous and in the same
    // row order as m.
    std::memcpy(out.data(), m, sizeof(m));
    return out;
}

void Session::setVisible(const SAA_Elem& model, bool visible) {
    getModel(model).model->nodeVisible = visible;
}
bool Session::visible(const SAA_Elem& model) const {
    return getModel(model).model->nodeVisible;
}

// Replaces the whole set of tags rather than adding to it. With four vertices, {1, 3} gives false,
// true, false, true, and an empty list untags them all. The indices are checked first, so a bad
// one leaves the old tags as they were.
void Session::tagVertices(const SAA_Elem& model, const std::vector<int>& indices) {
    Model& m = *getModel(model).model;
    for (int i : indices)
        if (i < 0 || static_cast<size_t>(i) >= m.vertices.size())
            throw SessionError("vertex index " + std::to_string(i) + " out of range");
    m.tags.assign(m.vertices.size(), SAA_FALSE);
    for (int i : indices)
        m.tags[i] = SAA_TRUE;
}

int Session::vertexCount(const SAA_Elem& model) const {
    return static_cast<int>(getModel(model).model->vertices.size());
}
int Session::polygonCount(const SAA_Elem& model) const {
    return static_cast<int>(getModel(model).model->polygonSizes.size());
}

// Bytes already stored under the key are replaced, together with their foreign flag.
void Session::setUserData(const SAA_Elem& elem, const std::string& key,
                          const std::vector<uint8_t>& bytes, bool foreign) {
    get(elem).userData[key] = Blob{bytes, foreign};
}

void Session::removeUserData(const SAA_Elem& elem, const std::string& key) {
    // erase() returns how many entries it removed, so zero means the key was not there.
    if (!get(elem).userData.erase(key))
        throw SessionError("no user data '" + key + "'");
}

bool Session::hasUserData(const SAA_Elem& elem, const std::string& key) const {
    return get(elem).userData.count(key) != 0;
}

// The foreign pointer may be null, and it is written only when the key is found.
std::vector<uint8_t> Session::userData(const SAA_Elem& elem, const std::string& key,
                                       bool* foreign) const {
    Element& e = get(elem);
    auto it = e.userData.find(key);
    if (it == e.userData.end())
        throw SessionError("element '" + e.name + "' has no user data '" + key + "'");
    if (foreign)
        *foreign = it->second.foreign;
    return it->second.bytes;
}

void Session::relate(const SAA_Elem& first, int kind, const SAA_Elem& second) {
    if (!scn().relate(get(first).id, get(second).id, kind))
        throw SessionError("cannot relate these elements with kind " + std::to_string(kind));
}

// Matches in one direction only: a relation from second to first is left alone. SAA_REL_ANY
// removes the relations of all kinds between the pair.
void Session::unrelate(const SAA_Elem& first, int kind, const SAA_Elem& second) {
    const int a = get(first).id, b = get(second).id;
    auto& rel = scn().relations;
    const size_t before = rel.size();
    rel.erase(std::remove_if(rel.begin(), rel.end(),
                             [&](const Relation& r) {
                                 return r.first == a && r.second == b &&
                                        (kind == SAA_REL_ANY || r.kind == kind);
                             }),
              rel.end());
    // An unchanged length is the sign that nothing matched.
    if (rel.size() == before)
        throw SessionError("no such relation");
}

std::vector<SAA_Elem> Session::related(const SAA_Elem& elem, int kind, int direction) const {
    if (direction != 0 && direction != 1)
        throw SessionError("the direction is 0 or 1");
    std::vector<SAA_Elem> out;
    for (int id : scn().related(get(elem).id, kind, direction))
        out.push_back(scn().find(id)->record());
    return out;
}

// The ids are gathered in a local list first, so a stale record throws before the old selection is
// touched. Repeats are dropped and the first position kept: 5, 3, 5 selects 5, 3. An empty list
// clears the selection.
void Session::select(const std::vector<SAA_Elem>& elems) {
    std::vector<int> ids;
    for (const SAA_Elem& e : elems) {
        const int id = get(e).id;
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    scn().selection = ids;
}

std::vector<SAA_Elem> Session::selection() const {
    std::vector<SAA_Elem> out;
    for (int id : scn().selection)
        out.push_back(scn().find(id)->record());
    return out;
}

std::vector<StatusLine> Session::statusLog() const {
    std::vector<StatusLine> out;
    for (const StatusEntry& e : host().statusLog())
        out.push_back({e.sequence, e.text, e.level, e.frame});
    return out;
}

void Session::clearStatusLog() {
    host().clearStatusLog();
}

// Counts the lines that contain text anywhere within them; level 0 accepts lines of any level.
int Session::countStatus(const std::string& text, int level) const {
    int n = 0;
    for (const StatusEntry& e : host().statusLog())
        if ((level == 0 || e.level == level) && e.text.find(text) != std::string::npos)
            ++n;
    return n;
}

// The host keeps the bare pointer and does not own it here, so the console must stay alive until
// it is replaced or the session is destroyed.
void Session::setConsole(Console* console) {
    host().console = console;
}

std::vector<int> Session::errorFilters() const {
    return host().errorFilters;
}

void Session::failCall(const std::string& function, long nth) {
    if (nth < 1)
        throw SessionError("the failing call is counted from 1");
    host().failCall(function, nth);
}
void Session::failEveryCall(const std::string& function) {
    host().failEveryCall(function);
}
void Session::clearFaults() {
    host().clearFaults();
}
void Session::failNthCall(long nth) {
    if (nth < 1)
        throw SessionError("the failing call is counted from 1");
    host().failNthCall(nth);
}
void Session::failFunction(const std::string& function) {
    host().failFunction(function);
}
long Session::callSerial() const {
    return host().callSerial();
}
// Describes at most one failure. A serial of zero means no call has failed and gives count 0; a
// serial of 12 gives count 1 with first and last both 12.
HostCallCount Session::failedCall() const {
    const Host& h = host();
    HostCallCount c;
    c.function = h.failedFunction;
    c.origin = h.failedOrigin;
    c.count = h.failedSerial ? 1 : 0;
    c.first = c.last = h.failedSerial;
    return c;
}
void Session::setCallCounting(bool on) {
    host().callCounting = on;
}
std::vector<HostCallCount> Session::callCounts() const {
    std::vector<HostCallCount> out;
    for (const auto& [key, t] : host().callCounts)
        out.push_back({key.first, key.second, t.count, t.first, t.last});
    return out;
}
std::vector<std::string> Session::refusedEntries() const {
    return host().refusedEntries;
}
std::vector<StatusLine> Session::shownStatus() const {
    std::vector<StatusLine> out;
    for (const StatusEntry& e : host().shownStatus)
        out.push_back({e.sequence, e.text, e.level, e.frame});
    return out;
}
void Session::setCallLog(bool on) {
    host().callLogEnabled = on;
}
std::vector<std::string> Session::callLog() const {
    return host().callLog;
}

// The first notification goes out before the scene is written, so changes operators make to the
// scene in answer to it reach the file.
void Session::save(const std::string& path) {
    Operators::instance().saveNotify(SAA_STATE_SAVE_BEFORE);
    writeSceneFile(scn(), path);
    Operators::instance().saveNotify(SAA_STATE_SAVE_AFTER);
}

namespace {

std::string unusedPopupError(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : ", ") + quote(names[i]);
    return "the actions queued for pop-up " + list +
           " were never used: no pop-up of that name opened";
}

}  // namespace

// A file that cannot be read throws here, while the current scene is still open and untouched.
void Session::load(const std::string& path) {
    // Parsed into a scene of its own and swapped in only when complete.
    std::unique_ptr<Scene> loaded = readSceneFile(path);
    const std::vector<std::string> unused = unusedPopups();
    // Operators close while their scene still exists, and initLoaded() runs only after the swap,
    // so that it meets the new scene.
    Operators::instance().closeScene();
    host().resetScene();
    host().replaceScene(std::move(loaded));
    Operators::instance().initLoaded();
    // Thrown last, so the new scene is already in place and initialised when the caller catches
    // this error. It concerns pop-ups queued before the load, not the file.
    if (!unused.empty())
        throw SessionError(unusedPopupError(unused));
}

// The names are collected before closing and reported after the reset, so the scene is emptied
// even when this throws.
void Session::close() {
    const std::vector<std::string> unused = unusedPopups();
    Operators::instance().closeScene();
    host().resetScene();
    if (!unused.empty())
        throw SessionError(unusedPopupError(unused));
}

std::vector<std::string> Session::unusedPopups() const {
    return Operators::instance().unusedPopupQueues();
}

// Gives the scene as text, for comparing two states. Transforms are the local values, and elements
// without a model leave out the type, counts and transforms.
std::string Session::dump() const {
    std::ostringstream out;
    const Scene& s = scn();
    out << "frame " << s.play.current << " fps " << formatFloat(s.play.fps) << " range "
        << s.play.start << ' ' << s.play.end << " next id " << s.nextId << '\n';
    for (const auto& [id, e] : s.elements) {
        out << '#' << id << ' ' << quote(e->name) << " chapter " << e->chapter;
        if (const Model* m = e->model.get()) {
            out << " type " << m->type << " parent " << m->parent << " vertices "
                << m->vertices.size() << " polygons " << m->polygonSizes.size() << " t";
            for (float v : m->translation)
                out << ' ' << formatFloat(v);
            out << " r";
            for (float v : m->rotation)
                out << ' ' << formatFloat(v);
            out << " s";
            for (float v : m->scaling)
                out << ' ' << formatFloat(v);
        }
        out << '\n';
        // User data follows its element on indented lines, one per key, with the length, the
        // foreign mark if set and the bytes in hex.
        for (const auto& [key, blob] : e->userData)
            out << "    " << quote(key) << ' ' << blob.bytes.size() << " bytes"
                << (blob.foreign ? " foreign" : "") << ' ' << toHex(blob.bytes) << '\n';
    }
    // A relation of kind 2 from element 3 to element 7 reads "relation #3 2 #7".
    for (const Relation& r : s.relations)
        out << "relation #" << r.first << ' ' << r.kind << " #" << r.second << '\n';
    // This line is written even when nothing is selected.
    out << "selection";
    for (int id : s.selection)
        out << " #" << id;
    out << '\n';
    return out.str();
}

}  // namespace zrhost
