/*
 * Keeps the in-memory scene consistent while elements are made, parented, related and destroyed,
 * and decides which host calls fail. Elements are owned by one map and refer to each other by id,
 * so destroying one also means repairing child lists, parent ids, relations and the selection.
 * Global matrices are found by following parent ids upwards. The single Host owns the current
 * scene, gives each replacement a new serial, and numbers calls in injectFault, where the armed
 * faults are checked.
 */
#include "host/src/host.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/src/matrix.h"
#include "zrhost/session.h"

namespace zrhost {

SAA_Elem Element::record() const {
    SAA_Elem e;
    e.w[0] = chapter;
    e.w[1] = subKind;
    e.w[2] = id;
    e.w[3] = owner;
    e.w[4] = SAA_ELEM_CHECK;
    return e;
}

SAA_Elem noneRecord() {
    SAA_Elem e;
    e.w[0] = 0;
    e.w[1] = 0;
    e.w[2] = SAA_ELEM_NONE_ID;
    e.w[3] = SAA_ELEM_NONE_ID;
    e.w[4] = SAA_ELEM_CHECK;
    return e;
}

bool sceneRecordOk(const SAA_Scene* scene) {
    return scene != nullptr && scene->w[0] == SAA_SCENE_MAGIC;
}

// ---- Scene -----------------------------------------------------------------------------------

Element* Scene::find(int id) const {
    // Callers pass ids unchecked, among them the parent id of a top-level model, and take null to
    // mean that there is no such element.
    auto it = elements.find(id);
    return it == elements.end() ? nullptr : it->second.get();
}

Element* Scene::findByName(const std::string& name) const {
    // Ids rise with creation, so among elements of the same name the oldest is found.
    for (const auto& [id, e] : elements)
        if (e->name == name)
            return e.get();
    return nullptr;
}

Model* Scene::model(int id) const {
    Element* e = find(id);
    return e ? e->model.get() : nullptr;
}

Element& Scene::create(int chapter) {
    // The last id would leave nextId past the largest int, and a saved scene's ids must stay
    // below it: creation fails before anything is made.
    if (nextId >= std::numeric_limits<int>::max())
        throw SessionError("the scene has given every element id: no element can be made");
    auto e = std::make_unique<Element>();
    e->id = nextId++;
    e->chapter = chapter;
    // Taken before the move empties e. The element itself stays at its heap address, so the
    // reference remains valid as the map grows.
    Element& ref = *e;
    elements.emplace(ref.id, std::move(e));
    return ref;
}

Element& Scene::createModel(int type) {
    Element& e = create(SAA_CHAPTER_MODEL);
    e.model = std::make_unique<Model>();
    e.model->type = type;
    return e;
}

// The element is erased last, since e and its model are read until then. An unknown id is ignored.
void Scene::destroy(int id) {
    Element* e = find(id);
    if (!e)
        return;
    // Sub-elements (a material's shaders) go with their owner.
    std::vector<int> owned;
    // Ids are collected first because destroying an element inside this loop would erase from the
    // map being walked.
    for (const auto& [other, element] : elements)
        if (element->owner == id)
            owned.push_back(other);
    for (int other : owned)
        destroy(other);
    if (Model* m = e->model.get()) {
        const int parent = m->parent;
        if (Model* p = model(parent)) {
            // With siblings {4, 5, 6}, destroying 5 whose children are {8, 9} leaves {4, 8, 9, 6}.
            auto& siblings = p->children;
            auto it = std::find(siblings.begin(), siblings.end(), id);
            // The children take the destroyed model's place among its siblings.
            it = siblings.erase(it);
            siblings.insert(it, m->children.begin(), m->children.end());
        }
        // Only the parent id changes. The children keep their local transforms, so they lose the
        // destroyed model's share of their global matrix.
        for (int child : m->children)
            if (Model* c = model(child))
                c->parent = parent;
    }
    relations.erase(
        std::remove_if(relations.begin(), relations.end(),
                       [id](const Relation& r) { return r.first == id || r.second == id; }),
        relations.end());
    selection.erase(std::remove(selection.begin(), selection.end(), id), selection.end());
    elements.erase(id);
}

void Scene::destroyBranch(int id) {
    Model* m = model(id);
    if (!m) {
        destroy(id);
        return;
    }
    // A copy, because destroying a child removes it from m->children during the loop.
    const std::vector<int> children = m->children;
    for (int child : children)
        destroyBranch(child);
    destroy(id);
}

bool Scene::setParent(int child, int parent) {
    Model* c = model(child);
    Model* p = model(parent);
    if (!c || !p)
        return false;
    // The walk starts at the new parent itself, so parenting a model to itself is refused too.
    // With 1 above 2 above 3, setParent(1, 3) visits 3, 2, 1 and fails.
    for (int a = parent; a != SAA_ELEM_NONE_ID;) {
        if (a == child)
            return false;
        Model* am = model(a);
        a = am ? am->parent : SAA_ELEM_NONE_ID;
    }
    // Returning here keeps the child's place among its siblings; going on would move it to the
    // end.
    if (c->parent == parent)
        return true;
    cutParent(child);
    c->parent = parent;
    p->children.push_back(child);
    return true;
}

void Scene::cutParent(int child) {
    Model* c = model(child);
    if (!c)
        return;
    if (Model* p = model(c->parent)) {
        auto& siblings = p->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    c->parent = SAA_ELEM_NONE_ID;
}

// For a relation (3, 7), direction 0 asked of 7 gives 3, and direction 1 asked of 3 gives 7. Under
// SAA_REL_ANY, a pair related in two kinds is listed twice.
std::vector<int> Scene::related(int id, int kind, int direction) const {
    std::vector<int> out;
    for (const Relation& r : relations) {
        if (kind != SAA_REL_ANY && r.kind != kind)
            continue;
        if (direction == 0 && r.second == id)
            out.push_back(r.first);
        if (direction == 1 && r.first == id)
            out.push_back(r.second);
    }
    return out;
}

bool Scene::relate(int first, int second, int kind) {
    if (first == second || kind == SAA_REL_ANY || !find(first) || !find(second))
        return false;
    // Repeating a relation succeeds without adding a record; the same pair in reverse order counts
    // as another relation.
    for (const Relation& r : relations)
        if (r.first == first && r.second == second && r.kind == kind)
            return true;
    relations.push_back({first, second, kind});
    return true;
}

void makeCube(Model& m, float size) {
    const double h = size / 2.0;
    m.vertices.clear();
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z: with size 2, vertex 5 is (1, -1,
    // 1). The corner list below depends on this numbering.
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h, 0.0});
    m.polygonSizes.assign(6, 4);
    // Corners counter-clockwise seen from outside.
    m.polygonIndices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    // Tags go by vertex and colours by corner, so those of the former shape would not fit the
    // cube.
    m.tags.clear();
    m.cornerColours.clear();
}

void Scene::localMatrix(int id, float m[4][4]) const {
    const Model* mo = model(id);
    if (!mo) {
        identity(m);
        return;
    }
    composeTransform(mo->scaling, mo->rotation, mo->translation, m);
}

void Scene::globalMatrix(int id, float m[4][4]) const {
    localMatrix(id, m);
    const Model* mo = model(id);
    // A top-level model's global matrix is its local one untouched, so that a model at rest
    // answers bit-identical matrices.
    if (mo && model(mo->parent)) {
        float parent[4][4];
        // The recursion ends because setParent refuses cycles.
        globalMatrix(mo->parent, parent);
        multiply(m, parent, m);
    }
}

// ---- Host ------------------------------------------------------------------------------------

Host& Host::instance() {
    static Host host;
    return host;
}

Host::Host() {
    resetScene();
}

void Host::replaceScene(std::unique_ptr<Scene> scene) {
    // Settings kept outside the scene, such as the triangle capture's, are filed under this
    // serial, so it must differ for each scene.
    scene->serial = nextSerial_++;
    scene_ = std::move(scene);
}

void Host::resetScene() {
    replaceScene(std::make_unique<Scene>());
}

void Host::status(const std::string& text, int level) {
    // The sequence number runs on when the log is cleared. The frame is 0 while there is no scene.
    statusLog_.push_back({++statusSequence_, text, level, scene_ ? scene_->play.current : 0});
    if (console) {
        const StatusEntry& e = statusLog_.back();
        console->status({e.sequence, e.text, e.level, e.frame});
    }
    if (callCounting)
        shownStatus.push_back(statusLog_.back());
}

// Named faults and the status log stay. Counting is switched off, so a caller who wants tallies
// must set callCounting after this call.
void Host::resetCalls() {
    callSerial_ = 0;
    failSerial_ = 0;
    failFunction_.clear();
    callCounts.clear();
    callCounting = false;
    failedSerial = 0;
    failedFunction.clear();
    failedOrigin.clear();
    refusedEntries.clear();
    shownStatus.clear();
}

const std::string& Host::origin() const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string kSession = "session";
    return origins_.empty() ? kSession : origins_.back();
}

bool Host::injectFault(const char* function) {
    // Counted before any fault is checked, so failing calls use up a serial number too.
    const long serial = ++callSerial_;
    if (callCounting) {
        CallTally& t = callCounts[{function, origin()}];
        if (t.count++ == 0)
            t.first = serial;
        t.last = serial;
    }
    // Serials start at 1, so a failSerial_ of 0 matches no call. After 5 calls, failNthCall(3)
    // arms serial 8. A call failed here does not advance the count of a named rule.
    if (serial == failSerial_ || (!failFunction_.empty() && failFunction_ == function)) {
        // failFunction can fail many calls; only the first is recorded.
        if (failedSerial == 0) {
            failedSerial = serial;
            failedFunction = function;
            failedOrigin = origin();
        }
        return true;
    }
    if (faults_.empty())
        return false;
    auto it = faults_.find(function);
    if (it == faults_.end())
        return false;
    FaultRule& rule = it->second;
    ++rule.calls;
    // With nth = 2, the first call passes, the second fails and the third passes again.
    return rule.every || rule.calls == rule.nth;
}

// Arming a function again replaces its rule and restarts its count.
void Host::failCall(const std::string& function, long nth) {
    faults_[function] = FaultRule{nth, false, 0};
}

void Host::failEveryCall(const std::string& function) {
    faults_[function] = FaultRule{0, true, 0};
}

}  // namespace zrhost
