/*
 * Carries the simulation's state between the host's scene and the operators. The main operator
 * holds sources and particle types, gives them ids, links them and publishes them as user data on
 * its own element; member operators read those records back through mainElement. Ids and links
 * have to be settled before writeMemberLists, which writes them as they stand. The output path is
 * normalised before createShader, which builds the shader's frame file name from it. Messages
 * travel through a mailbox record that is emptied as it is read.
 */
#include "framework/zr_simulation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/zr_dialog_item.h"
#include "framework/zr_member_lists.h"
#include "framework/zr_shader_library.h"

namespace {

constexpr const char* kReadListsMessage = "Can't allocate memory and read user data";

// out needs room for kZRMaxMemberName characters and the terminator, which is written separately
// because the copy takes only the name's own characters.
void cutName(char* out, const std::string& name) {
    const size_t n = std::min(name.size(), kZRMaxMemberName);
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

// A comparison the host fails counts as different, so useParentAsEmitter then takes the parent
// afresh and reports a change.
bool sameElement(const SAA_Scene& scene, const SAA_Elem& a, const SAA_Elem& b) {
    SAA_Boolean equal = SAA_FALSE;
    return SAA_elementIsEqual(&scene, &a, &b, &equal) == SAA_SUCCESS && equal != SAA_FALSE;
}

bool isEmitterType(int type) {
    return type == SAA_MODEL_MESH || type == SAA_MODEL_PATCH || type == SAA_MODEL_NURBS ||
           type == SAA_MODEL_SUBDIVISION;
}

// A level-2 status text with one argument, through the context's quiet switch.
void warn(CZRContext& context, const char* format, const char* argument) {
    // The text is built by replacement, not in a fixed buffer, so a long path is not cut here.
    // Only the first %s is replaced; without one the argument is dropped.
    std::string text(format);
    const size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, argument);
    }
    context.showStatus(text.c_str(), SAA_STATUS_WARNING);
}

}  // namespace

// ---- Named elements ---------------------------------------------------------------------------

void CNamedElement::clearNamedElement() {
    scene = nullptr;
    element = zrNoElement();
    id = -1;
    name[0] = '\0';
}

bool CNamedElement::initFromElement(const SAA_Scene* s, const SAA_Elem& e, int newId) {
    scene = s;
    element = e;
    if (newId != -1) {
        id = newId;
    }
    int length = 0;
    // A failure here leaves the earlier name in place, while a failed name read below empties it.
    // In both cases scene, element and a given id have already been taken over.
    if (SAA_elementGetNameLength(s, &e, &length) != SAA_SUCCESS || length < 0) {
        return false;
    }
    // The host copies at most size - 1 characters, so a long name is cut to 254.
    const int size = length + 1 > 255 ? 255 : length + 1;
    if (SAA_elementGetName(s, &e, size, name) != SAA_SUCCESS) {
        name[0] = '\0';
        return false;
    }
    name[kZRMaxMemberName] = '\0';
    return true;
}

void setEmittedType(CSourceElement& source, CNamedElement* type) {
    source.emittedType = type;
}

// The -1 for "emits none" is also what writeMemberLists stores, so it reaches the source
// operator's emittedId unchanged.
int emittedTypeId(const CSourceElement& source) {
    return source.emittedType ? source.emittedType->id : -1;
}

// ---- Mailbox ----------------------------------------------------------------------------------

bool readMessage(CZRContext& context, MailboxMessage& message) {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(context.scene, context.icon, foreign, block, ZR_MESSAGE) ||
        block.empty()) {
        return false;
    }
    CByteReader r(block.data(), block.size(), zrBlockOrder(foreign));
    // Decoding goes into a local record, so the caller's message is replaced in one step and keeps
    // no argument of an earlier message. The fields are read in order: a block of 4 bytes gives
    // only the code, one of 8 bytes the code and arg1.
    MailboxMessage read;
    if (r.i32(read.code) && read.code != MSG_NONE) {
        int32_t a1 = 0, a2 = 0;
        if (r.i32(a1)) {
            read.arg1 = a1;
        }
        if (r.i32(a2)) {
            read.arg2 = a2;
        }
    } else {
        read.code = MSG_NONE;
    }
    message = read;
    // The mailbox stays present and empty.
    setIntUserData(context.scene, context.icon, ZR_MESSAGE, 0);
    // True means only that a record was there. The zero left behind is itself a record, so the
    // next read also answers true, with no message in it; callers have to test the code.
    return true;
}

// ---- Main operator ----------------------------------------------------------------------------

CSimulationOperator::CSimulationOperator(const SimLibraryConfig& cfg) : config(cfg) {
    // The array has no initialiser of its own, and normaliseOutputPath takes its length, so it has
    // to be a terminated text from the start.
    outputPath[0] = '\0';
}

int CSimulationOperator::findSourceIndex(int memberId) const {
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i] && sources[i]->id == memberId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CSimulationOperator::findTypeIndex(int memberId) const {
    for (size_t i = 0; i < particleTypes.size(); ++i) {
        if (particleTypes[i] && particleTypes[i]->id == memberId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// With types of ids 4 and 7, a wanted id of 9 links the source to type 4, the first entry. The
// source keeps a plain pointer into particleTypes, so it has to be linked again before use once
// that type is destroyed.
bool CSimulationOperator::linkSourceToType(int sourceId, int typeId) {
    const int a = findSourceIndex(sourceId);
    if (a == -1) {
        return false;
    }
    const int b = findTypeIndex(typeId);
    CNamedElement* type = nullptr;
    if (b != -1) {
        type = particleTypes[b].get();
    } else if (!particleTypes.empty()) {
        type = particleTypes.front().get();
    }
    setEmittedType(*sources[a], type);
    return true;
}

bool CSimulationOperator::assignMemberIds() {
    bool stored = true;
    // Runs once for the sources and once for the types, each with its own id list, so a source and
    // a type may carry the same number.
    auto assign = [&](auto& members) {
        std::vector<int32_t> ids;
        for (const auto& m : members) {
            ids.push_back(m ? m->id : -2);  // an empty entry neither has nor needs an id
        }
        // ids runs parallel to members, empty entries included, so index i means the same member
        // in both when the new ids are copied back.
        const int32_t next = zrAssignMemberIds(ids);
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i] && members[i]->id == -1) {
                // No id is left after the largest stored one: the member stays without.
                if (ids[i] == -1) {
                    stored = false;
                    continue;
                }
                // The id is set in memory before it is stored: if the host refuses the store, the
                // member still has its id for this run and the result is false.
                members[i]->id = ids[i];
                if (setIntUserData(scene, members[i]->element, config.idKey, ids[i]) != 0) {
                    stored = false;
                }
            }
        }
        return next;
    };
    const int32_t nextSource = assign(sources);
    const int32_t nextType = assign(particleTypes);
    // The record is written even when a member's id could not be stored, so one refusal does not
    // hold back the rest.
    if (storeUserData(scene, icon, config.nextIdKey, encodeNextIds(nextSource, nextType)) != 0) {
        stored = false;
    }
    return stored;
}

// Empty entries are left out, so a position in the published list can differ from the index in
// sources or particleTypes; readers match by id.
int CSimulationOperator::writeMemberLists() {
    MemberLists lists;
    for (const auto& s : sources) {
        if (s) {
            lists.sources.push_back({s->id, s->name, emittedTypeId(*s)});
        }
    }
    for (const auto& t : particleTypes) {
        if (t) {
            lists.types.push_back({t->id, t->name});
        }
    }
    return storeUserData(scene, icon, config.listKey, encodeMemberLists(lists)) == 0 ? 0 : 1;
}

bool CSimulationOperator::scalingChanged() {
    float x, y, z;
    // When the host cannot give the scaling, the last known one is compared. The first call
    // reports a change even then, as 1, 1, 1 differs from the starting -1, -1, -1.
    if (SAA_modelGetScaling(&scene, &icon, SAA_GLOBAL, &x, &y, &z) == SAA_SUCCESS) {
        currentScaling.set(x, y, z);
    }
    if (currentScaling != storedScaling) {
        storedScaling = currentScaling;
        return true;
    }
    return false;
}

bool CSimulationOperator::normaliseOutputPath(bool clear) {
    char typed[kZRMaxPath];
    // The free function below rewrites outputPath in place, so the typed text is saved first for
    // the note. Both buffers have the same size, so it fits.
    std::memcpy(typed, outputPath, std::strlen(outputPath) + 1);
    if (!::normaliseOutputPath(outputPath, clear, config.defaultBase, config.trimForm)) {
        return false;
    }
    // A folder other than the one typed or named is said, or frames would turn up unseen in a
    // fallback folder (and older ones there pass for this run's).
    const std::string note = outputFolderNote(clear ? nullptr : typed, outputPath);
    // The empty test comes first so that an empty note is never registered as shown. The result is
    // true for a moved path whether or not a note appears.
    if (!note.empty() && firstOutputFolderNote(note)) {
        showStatus(note.c_str(), SAA_STATUS_WARNING);
    }
    return true;
}

constexpr const char* kShaderDisplayMessage = "Cannot make the display of the frame shader";

bool CSimulationOperator::createShader() {
    // A name from the environment that cannot make a file name falls back to the default.
    const char* env = std::getenv(config.shaderEnv);
    const char* shaderName = env && env[0] != '\0' ? env : config.defaultShader;
    char matFile[kZRMaxPath], volFile[kZRMaxPath];
    // Both names have to fit, and both fall back together, so the material and volume files always
    // belong to the same shader name.
    if (!zrFormatPath(matFile, sizeof matFile, "%s.mat", shaderName) ||
        !zrFormatPath(volFile, sizeof volFile, "%s.vol", shaderName)) {
        shaderName = config.defaultShader;
        zrFormatPath(matFile, sizeof matFile, "%s.mat", shaderName);
        zrFormatPath(volFile, sizeof volFile, "%s.vol", shaderName);
    }

    char library[kZRMaxPath];
    // Only the material file is searched for; the volume shader is later taken from the same
    // database.
    if (findShaderLibrary(library, matFile, SAA_SHADER_MATERIAL) != 1) {
        warn(*this, "Cannot find shader: %s", matFile);
        return false;
    }
    SAA_Database db = 0;
    if (SAA_databaseLoad(library, &db) != SAA_SUCCESS) {
        warn(*this, "Cannot load database %s", library);
        return false;
    }

    // The display mesh: a dodecahedron in wire mode carrying the frame shaders.
    // Without it the rendered frames show nothing: a part the host refuses is said, and a
    // mesh made so far is not left outside the operator.
    SAA_Elem mesh = zrNoElement(), material = zrNoElement();
    if (SAA_meshCreateDodecahedron(&scene, 10.0f, &mesh) != SAA_SUCCESS) {
        showStatus(kShaderDisplayMessage, SAA_STATUS_WARNING);
        return false;
    }
    if (SAA_modelSetWireType(&scene, &mesh, 1) != SAA_SUCCESS ||
        SAA_materialCreate(&scene, &material) != SAA_SUCCESS ||
        SAA_modelRelationCreateMat(&scene, &mesh, &material) != SAA_SUCCESS) {
        showStatus(kShaderDisplayMessage, SAA_STATUS_WARNING);
        SAA_elementDestroy(&scene, &mesh);
        return false;
    }
    SAA_Elem matShader, volShader;
    const bool haveMaterialShader =
        SAA_elementMRShaderCreate(&scene, &material, db, SAA_SHADER_MATERIAL, matFile,
                                  &matShader) == SAA_SUCCESS;
    if (!haveMaterialShader) {
        warn(*this, "Can't load %s", matFile);
    }
    // The volume shader is tried even after the material shader failed, so both warnings can
    // appear. Its own failure is only said and does not change the result.
    if (SAA_elementMRShaderCreate(&scene, &material, db, SAA_SHADER_VOLUME, volFile, &volShader) !=
        SAA_SUCCESS) {
        warn(*this, "Can't load %s", volFile);
    }
    // A shader that was not made has no values to ask for.
    if (!haveMaterialShader) {
        return false;
    }

    SAA_CusvalList values = 0;
    // An output path of /run/Sparks gives /run/Sparks.1.zrp, the name of frame 1.
    const std::string frameFile = std::string(outputPath) + ".1.zrp";
    if (SAA_elementGetCustomValueList(&scene, &matShader, &values) != SAA_SUCCESS ||
        SAA_cusvalSetStringValue(&scene, values, "filename", frameFile.c_str()) != SAA_SUCCESS) {
        showStatus("Cannot set filename in shader!", SAA_STATUS_WARNING);
        return false;
    }
    if (SAA_modelSetParent(&scene, &mesh, &icon) != SAA_SUCCESS) {
        showStatus(kShaderDisplayMessage, SAA_STATUS_WARNING);
        return false;
    }
    return true;
}

// ---- Member operators -------------------------------------------------------------------------

CMemberOperator::CMemberOperator(const SimLibraryConfig& cfg)
    : config(cfg), mainElement(zrNoElement()), memberId(-1), announcePending(false) {}

namespace {

// The caller has to check mainElement first. The record lies on the main operator's element, not
// on the member's own, and holds both next ids, of which each caller below keeps one.
bool readNextIds(CMemberOperator& member, int32_t& nextSource, int32_t& nextType) {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(member.scene, member.mainElement, foreign, block,
                         member.config.nextIdKey) ||
        !decodeNextIds(block, foreign, nextSource, nextType)) {
        member.showStatus(kReadListsMessage, SAA_STATUS_ERROR);
        return false;
    }
    return true;
}

}  // namespace

int readNextSourceId(CMemberOperator& member) {
    int32_t s = -1, t = -1;
    if (!zrNamesElement(member.mainElement) || !readNextIds(member, s, t)) {
        return -1;
    }
    return s;
}

int readNextTypeId(CMemberOperator& member) {
    int32_t s = -1, t = -1;
    if (!zrNamesElement(member.mainElement) || !readNextIds(member, s, t)) {
        return -1;
    }
    return t;
}

int readTypeList(CSourceOperatorBase& op) {
    if (!zrNamesElement(op.mainElement)) {
        // Without a main operator the source's own element holds the emitted type; the type
        // entries are left as they are.
        op.emittedId = getIntUserData(op.scene, op.icon, op.config.sourceEmitKey, -1);
        return 0;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    MemberLists lists;
    // Both old values, the emitted id and the type entries, survive a failed read, because nothing
    // is changed before the lists have been decoded.
    if (!getUserDataBlob(op.scene, op.mainElement, foreign, block, op.config.listKey) ||
        block.empty() || !decodeMemberLists(block, foreign, lists)) {
        op.showStatus(kReadListsMessage, SAA_STATUS_ERROR);
        return 1;
    }
    // A source that is not in the lists yet keeps the emittedId it had.
    for (const MemberListSource& s : lists.sources) {
        if (s.id == op.memberId) {
            op.emittedId = s.emittedTypeId;
        }
    }
    clearTypeList(op);
    for (const MemberListType& t : lists.types) {
        // These entries carry only an id and a name; their scene stays null and their element
        // names nothing.
        auto entry = std::make_unique<CNamedElement>();
        entry->id = t.id;
        cutName(entry->name, t.name);
        op.typeEntries.push_back(std::move(entry));
    }
    return 0;
}

void clearTypeList(CMemberOperator& op) {
    op.typeEntries.clear();
}

int findTypeEntry(const CMemberOperator& op, int id) {
    for (size_t i = 0; i < op.typeEntries.size(); ++i) {
        if (op.typeEntries[i] && op.typeEntries[i]->id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool fillTypeList(SAA_Dialog dialog, CSourceOperatorBase& op) {
    CTextListItem list(dialog, op.config.typeListItem);
    bool ok = list.clear() && list.setSelectionMode(CTextListItem::kSingleSelection);
    int selected = -1;
    for (size_t i = 0; i < op.typeEntries.size(); ++i) {
        const CNamedElement* entry = op.typeEntries[i].get();
        // The row number is the index in typeEntries, so an empty entry still gets a blank row to
        // keep the two in step. addItem stands before ok so that rows are still added after one
        // has failed.
        ok = list.addItem(static_cast<int>(i), entry ? entry->name : "") && ok;
        if (entry && entry->id == op.emittedId) {
            selected = static_cast<int>(i);
        }
    }
    // When no entry has the emitted id, for instance -1, no row is selected.
    if (selected >= 0) {
        ok = list.setSelected(1, &selected, true) && ok;
    }
    return ok;
}

bool useParentAsEmitter(CSourceOperatorBase& op) {
    SAA_Elem parent = zrNoElement();
    int type = -1;
    const bool hasParent =
        SAA_modelGetParent(&op.scene, &op.icon, &parent) == SAA_SUCCESS && zrNamesElement(parent);
    if (hasParent && SAA_modelGetType(&op.scene, &parent, &type) == SAA_SUCCESS &&
        isEmitterType(type)) {
        // The same parent again is no change, so repeated calls answer true only when the emitter
        // really moves.
        if (zrNamesElement(op.emitterElement) && sameElement(op.scene, op.emitterElement, parent)) {
            return false;
        }
        op.emitterElement = parent;
        return true;
    }
    // The parent is gone, is no mesh-like model or could not be queried: an emitter set before is
    // dropped, which is reported once, as the next call finds none to drop.
    if (zrNamesElement(op.emitterElement)) {
        op.emitterElement = zrNoElement();
        return true;
    }
    return false;
}
