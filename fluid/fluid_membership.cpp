/*
 * Keeps the fluid operator's lists of sources and particle types in step with the scene. A read
 * queries the host for member elements, and a rebuild replaces the list with new objects, taking
 * ids from the elements' user data and fallback names from the stored lists. Sources point at
 * types that the operator's type list owns, so replacing or removing types has to relink or unlink
 * them. The message dispatcher drives these steps; after an addition it assigns ids, writes the
 * lists and resets the simulation, in that order.
 */
#include "fluid/fluid_membership.h"

#include <cstdio>
#include <new>
#include <string>

#include "fluid/fluid_type.h"
#include "framework/zr_member_lists.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

// The instances of a member operator; the host's status of a failing query.
int listInstances(const SAA_Scene& scene, const char* name, std::vector<SAA_Elem>& out) {
    return zrListOperatorInstances(scene, kLiquaraOperatorKind, name, out);
}

void resetSimulation(CLiquaraOperator& op, const FluidMemberActions& actions) {
    if (actions.resetSimulation) {
        actions.resetSimulation(op);
    }
}

// The play control back to the start and the view redrawn, before a reset.
void restartView(CLiquaraOperator& op) {
    SAA_sceneSetPlayCtrlCurrentFrame(&op.scene, op.startFrame);
    SAA_sceneRefresh(&op.scene);
}

// The source emits the type of that id, else the first type, else none. Linked by object,
// because members without an id yet share the id -1.
void linkSource(CLiquaraOperator& op, CSourceElement& source, int typeId) {
    const int index = op.findTypeIndex(typeId);
    CNamedElement* type = nullptr;
    if (index >= 0) {
        // The source gets a bare pointer to an object the list owns, so the link has to be made
        // again or cleared whenever that type is destroyed.
        type = op.particleTypes[static_cast<size_t>(index)].get();
    } else if (!op.particleTypes.empty()) {
        type = op.particleTypes.front().get();
    }
    setEmittedType(source, type);
}

// The names the fluid's stored lists give its members, read before they are rebuilt.
MemberLists storedLists(const CLiquaraOperator& op) {
    MemberLists lists;
    bool foreign = false;
    std::vector<uint8_t> block;
    // The foreign flag filled by the read tells the decoder the block's byte order, so the calls
    // have to stay in this order. A decode that fails part way may have filled some entries, and
    // the reset below drops them.
    if (!getUserDataBlob(op.scene, op.icon, foreign, block, op.config.listKey) || block.empty() ||
        !decodeMemberLists(block, foreign, lists)) {
        lists = MemberLists();
    }
    return lists;
}

// Reads the member's element and name. A name the host refuses would go into the fluid's
// lists empty: the name the lists stored for its id is kept, and the artist is told.
template <class Entry>
void initMember(CLiquaraOperator& op, CNamedElement& member, const SAA_Elem& e, int id,
                const std::vector<Entry>& stored) {
    if (member.initFromElement(&op.scene, e, id)) {
        return;
    }
    const char* kept = nullptr;
    // The loop runs on after a match, so the last entry with the id wins. Members with no id yet
    // share -1, and matching on it could give one member another's name.
    for (const Entry& entry : stored) {
        if (id != -1 && entry.id == id) {
            kept = entry.name.c_str();
        }
    }
    if (kept != nullptr) {
        // A stored name longer than the member's buffer is cut to fit and still terminated.
        std::snprintf(member.name, sizeof member.name, "%s", kept);
        op.showStatus("Cannot read a member's name: the fluid's lists keep the one stored",
                      SAA_STATUS_WARNING);
    } else {
        member.name[0] = '\0';
        op.showStatus("Cannot read a member's name: the fluid lists it unnamed",
                      SAA_STATUS_WARNING);
    }
}

}  // namespace

// Looks at the first instance alone: when that one is marked as cleaned the result is no element,
// even if others follow, and the status is still success. A caller has to test the element as well
// as the status.
int findLiquaraElement(const SAA_Scene& scene, SAA_Elem& element) {
    // Cleared before the query, so that a failing one does not leave the caller's old element in
    // place.
    element = zrNoElement();
    std::vector<SAA_Elem> found;
    const int status = listInstances(scene, kLiquaraOperatorName, found);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (!found.empty()) {
        element = found.front();
        if (getIntUserData(scene, element, ZR_LQ_CLEANED, 0) != 0) {
            element = zrNoElement();
        }
    }
    return SAA_SUCCESS;
}

// Sources are linked to the types op holds at this moment, so the type list has to be current
// beforehand; with an empty one each source ends up linked to none.
void rebuildSources(CLiquaraOperator& op, const std::vector<SAA_Elem>& elements,
                    const FluidMemberActions& actions) {
    const MemberLists stored = storedLists(op);
    deleteSources(op);
    for (const SAA_Elem& e : elements) {
        std::unique_ptr<CSourceElement> source =
            actions.newSource ? actions.newSource() : std::make_unique<CSourceElement>();
        // Elements without stored data give -1 for both values: an id still to be assigned, and no
        // recorded choice of type.
        const int id = getIntUserData(op.scene, e, ZR_LQ_ID, -1);
        const int emitted = getIntUserData(op.scene, e, ZR_LQ_SOURCE_EMIT, -1);
        initMember(op, *source, e, id, stored.sources);
        // Loading comes before linking, so whatever the hook does to the source, the final link
        // follows the emitted id stored on the element.
        if (actions.loadSource) {
            actions.loadSource(op, *source);
        }
        linkSource(op, *source, emitted);
        op.sources.push_back(std::move(source));
    }
}

// Replaces the types while the sources stay. The type id of each source is noted first, since the
// delete destroys the types they point at, and afterwards the id finds the new object. A source
// that emitted type 7 gets the new type 7, or the first type if 7 is gone.
void rebuildParticleTypes(CLiquaraOperator& op, const std::vector<SAA_Elem>& elements) {
    std::vector<int> links;
    for (const auto& s : op.sources) {
        // A null source still adds an entry, which keeps links[i] beside sources[i] in the loop
        // below.
        links.push_back(s ? emittedTypeId(*s) : -1);
    }
    const MemberLists stored = storedLists(op);
    deleteParticleTypes(op);
    for (const SAA_Elem& e : elements) {
        auto type = std::make_unique<CFluidParticleType>();
        initMember(op, *type, e, getIntUserData(op.scene, e, ZR_LQ_ID, -1), stored.types);
        type->loadFluidTypeData();
        op.particleTypes.push_back(std::move(type));
    }
    for (size_t i = 0; i < op.sources.size(); ++i) {
        if (op.sources[i]) {
            linkSource(op, *op.sources[i], links[i]);
        }
    }
}

int readSources(CLiquaraOperator& op, const FluidMemberActions& actions) {
    std::vector<SAA_Elem> elements;
    const int status = listInstances(op.scene, kLiquaraSourceName, elements);
    if (status != SAA_SUCCESS) {
        deleteSources(op);
        return status;
    }
    rebuildSources(op, elements, actions);
    return SAA_SUCCESS;
}

int readParticleTypes(CLiquaraOperator& op) {
    std::vector<SAA_Elem> elements;
    const int status = listInstances(op.scene, kLiquaraParticleName, elements);
    if (status != SAA_SUCCESS) {
        // The sources must not keep pointing at the types that go.
        for (auto& s : op.sources) {
            if (s) {
                setEmittedType(*s, nullptr);
            }
        }
        deleteParticleTypes(op);
        return status;
    }
    rebuildParticleTypes(op, elements);
    return SAA_SUCCESS;
}

void deleteSources(CLiquaraOperator& op) {
    op.sources.clear();
}

void deleteParticleTypes(CLiquaraOperator& op) {
    op.particleTypes.clear();
}

bool removeSource(CLiquaraOperator& op, int id) {
    const int index = op.findSourceIndex(id);
    if (index < 0) {
        return false;
    }
    op.sources.erase(op.sources.begin() + index);
    return true;
}

// Sources are unlinked before the lookup, so they lose a link to this id even when the result is
// false. The particles leave both sets before the erase destroys their type.
bool removeFluidParticleType(CLiquaraOperator& op, int id) {
    for (auto& s : op.sources) {
        if (s && emittedTypeId(*s) == id) {
            setEmittedType(*s, nullptr);
        }
    }
    const int index = op.findTypeIndex(id);
    if (index < 0) {
        return false;
    }
    op.pilots.removeByTypeId(id);
    op.slaves.removeByTypeId(id);
    op.particleTypes.erase(op.particleTypes.begin() + index);
    return true;
}

// The result is true for known and unknown codes alike, so it does not tell whether anything was
// done.
bool dispatchLiquaraMessage(CLiquaraOperator& op, const MailboxMessage& message,
                            const FluidMemberActions& actions) {
    switch (message.code) {
        case MSG_REFRESH:
            resetSimulation(op, actions);
            break;
        case MSG_SOURCE_ADDED:
            // Elements without a stored id are read as -1, so ids are assigned before the link is
            // made and the lists are written. The reset comes last, when the lists are complete.
            readSources(op, actions);
            op.assignMemberIds();
            op.linkSourceToType(message.arg1, message.arg2);
            op.writeMemberLists();
            resetSimulation(op, actions);
            break;
        case MSG_TYPE_ADDED:
            // The read relinks the existing sources itself, so this case makes no link of its own.
            readParticleTypes(op);
            op.assignMemberIds();
            op.writeMemberLists();
            resetSimulation(op, actions);
            break;
        case MSG_SOURCE_EMITS:
            op.linkSourceToType(message.arg1, message.arg2);
            op.writeMemberLists();
            resetSimulation(op, actions);
            break;
        case MSG_SOURCE_REMOVED:
            // A removal rewrites the stored lists but, unlike an addition, does not reset the
            // simulation.
            removeSource(op, message.arg1);
            op.writeMemberLists();
            break;
        case MSG_TYPE_REMOVED:
            removeFluidParticleType(op, message.arg1);
            op.writeMemberLists();
            break;
        // A change reloads the existing object in place, so no list is rebuilt or written. The new
        // values are loaded before the restart, so that the run begins again with them. An id
        // without a member does nothing, not even the reset.
        case MSG_SOURCE_CHANGED: {
            const int index = op.findSourceIndex(message.arg1);
            if (index >= 0 && op.sources[static_cast<size_t>(index)]) {
                if (actions.loadSource) {
                    actions.loadSource(op, *op.sources[static_cast<size_t>(index)]);
                }
                restartView(op);
                resetSimulation(op, actions);
            }
            break;
        }
        case MSG_TYPE_CHANGED: {
            const int index = op.findTypeIndex(message.arg1);
            if (index >= 0 && op.particleTypes[static_cast<size_t>(index)]) {
                op.fluidType(static_cast<size_t>(index))->loadFluidTypeData();
                restartView(op);
                resetSimulation(op, actions);
            }
            break;
        }
        default:
            break;
    }
    return true;
}
