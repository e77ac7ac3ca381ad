/*
 * Acts on messages about changes to the particle system's sources and particle types, and keeps
 * both lists in op in step with the scene. Reading a list drops the old one, builds a member for
 * each operator found and joins sources to types by id. Sources, particles and emission links hold
 * bare pointers to types, so whatever removes a type has to clear or rejoin them. A member that
 * could not be read stays in its list and sets membersPending. Additions restart the run, while
 * removals only take out the member and what hangs on it.
 */
#include "particles/zr_sparks_messages.h"

#include <memory>
#include <new>
#include <vector>

#include "framework/zr_sparks_lookup.h"
#include "particles/zr_sparks_driver.h"

namespace {

// The elements of the scene's operators of that name; false with the host's status or 1.
int memberElements(CSparksOperator& op, const char* name, std::vector<SAA_Elem>& out) {
    return zrListOperatorInstances(op.scene, kSparksKind, name, out);
}

// Links the source at that index as linkSourceToType does: the type of the id, else the
// first type, else none. By index, so that sources without ids each get their own link.
void linkSourceAt(CSparksOperator& op, size_t index, int typeId) {
    const int b = op.findTypeIndex(typeId);
    CNamedElement* type = nullptr;
    if (b != -1) {
        type = op.particleTypes[static_cast<size_t>(b)].get();
    } else if (!op.particleTypes.empty()) {
        type = op.particleTypes.front().get();
    }
    setEmittedType(*op.sources[index], type);
}

// A member whose name or record the host would not give is read again at the next update.
void memberUnread(CSparksOperator& op) {
    op.showStatus(kSparksUnreadMemberMessage, SAA_STATUS_WARNING);
    op.membersPending = 1;
}

}  // namespace

// The links are made against the types op holds at this moment; with an empty type list each
// source starts with none.
int readSources(CSparksOperator& op) {
    deleteSources(op);
    std::vector<SAA_Elem> elements;
    const int st = memberElements(op, kSparksSourceOperatorName, elements);
    if (st != SAA_SUCCESS) {
        return st;
    }
    op.sources.reserve(elements.size());
    for (const SAA_Elem& e : elements) {
        auto source = std::make_unique<CSparkSource>();
        const int id = getIntUserData(op.scene, e, ZR_KS_ID, -1);
        const int emitted = getIntUserData(op.scene, e, ZR_KS_SOURCE_EMIT, -1);
        const bool named = source->initFromElement(&op.scene, e, id);
        // The load stands first in the test so that it runs even when the name could not be read;
        // the member is kept either way.
        if (!source->loadSparkSourceData() || !named) {
            memberUnread(op);
        }
        op.sources.push_back(std::move(source));
        linkSourceAt(op, op.sources.size() - 1, emitted);
    }
    return SAA_SUCCESS;
}

int readParticleTypes(CSparksOperator& op) {
    // Deleting the types sets each source's link to null, so the emitted ids are saved first, in
    // the order of op.sources.
    std::vector<int> emitted;
    for (const auto& s : op.sources) {
        emitted.push_back(emittedTypeId(*s));
    }
    deleteParticleTypes(op);
    std::vector<SAA_Elem> elements;
    const int st = memberElements(op, kSparksParticleOperatorName, elements);
    if (st != SAA_SUCCESS) {
        return st;
    }
    op.particleTypes.reserve(elements.size());
    for (const SAA_Elem& e : elements) {
        auto type = std::make_unique<CSparkParticleType>();
        const int id = getIntUserData(op.scene, e, ZR_KS_ID, -1);
        const bool named = type->initFromElement(&op.scene, e, id);
        type->setStatusContext(&op);
        if (!type->loadSparkTypeData() || !named) {
            memberUnread(op);
        }
        op.particleTypes.push_back(std::move(type));
    }
    // Nothing has added or removed a source since the ids were saved, so index i still fits both
    // vectors. A saved id that no longer exists falls to the first type.
    for (size_t i = 0; i < op.sources.size(); ++i) {
        linkSourceAt(op, i, emitted[i]);
    }
    return SAA_SUCCESS;
}

void deleteSources(CSparksOperator& op) {
    op.sources.clear();
}

void deleteParticleTypes(CSparksOperator& op) {
    for (auto& s : op.sources) {
        setEmittedType(*s, nullptr);
    }
    // Particles point at their types; none may outlive them.
    op.particles.clear();
    op.particleTypes.clear();
}

bool removeSource(CSparksOperator& op, int id) {
    const int index = op.findSourceIndex(id);
    if (index == -1) {
        return false;
    }
    op.sources.erase(op.sources.begin() + index);
    return true;
}

bool removeSparkParticleType(CSparksOperator& op, int id) {
    // The links are cleared while the type still exists, since the test reads its id through the
    // pointer.
    for (auto& s : op.sources) {
        if (s->emittedType != nullptr && s->emittedType->id == id) {
            setEmittedType(*s, nullptr);
        }
    }
    const int index = op.findTypeIndex(id);
    if (index == -1) {
        return false;
    }
    const CSparkParticleType* type = &op.sparkType(static_cast<size_t>(index));
    // Particles are matched by address, so they must go before the erase destroys the type. The
    // other types are held by pointer and keep their addresses when the vector closes the gap.
    op.particles.removeIf([type](const CSparkParticle& p) { return p.type == type; });
    op.particleTypes.erase(op.particleTypes.begin() + index);
    return true;
}

void relinkEmissionLinks(CSparksOperator& op) {
    for (size_t j = 0; j < op.particleTypes.size(); ++j) {
        CSparkParticleType& type = op.sparkType(j);
        // The flag is worked out afresh: cleared here, and set again only if a continuous link
        // survives.
        type.setContinuousLinks(false);
        std::vector<EmissionLink>& links = type.emissionLinks();
        for (auto it = links.begin(); it != links.end();) {
            const int target = it->targetId;
            // An id of -1 would match a type that has no id yet, so it counts as gone without a
            // search.
            const int index = target == -1 ? -1 : op.findTypeIndex(target);
            if (index == -1) {
                it = links.erase(it);
                continue;
            }
            it->target = &op.sparkType(static_cast<size_t>(index));
            if (it->mode == LINK_CONTINUOUS) {
                type.setContinuousLinks(true);
            }
            ++it;
        }
    }
}

bool dispatchSparksMessage(CSparksOperator& op, const MailboxMessage& message) {
    const int first = message.arg1;
    const int second = message.arg2;
    switch (message.code) {
        case MSG_REFRESH:
            resetSparksSimulation(op);
            break;
        case MSG_SOURCE_ADDED:
            readSources(op);
            op.assignMemberIds();
            // Has to follow readSources, which links each source by the id stored in the scene and
            // would undo the pairing the message carries.
            op.linkSourceToType(first, second);
            op.writeMemberLists();
            resetSparksSimulation(op);
            break;
        case MSG_TYPE_ADDED:
            readParticleTypes(op);
            op.assignMemberIds();
            op.writeMemberLists();
            resetSparksSimulation(op);
            break;
        case MSG_SOURCE_EMITS:
            op.linkSourceToType(first, second);
            op.writeMemberLists();
            resetSparksSimulation(op);
            break;
        // A member without id (-1) would name whichever member has none yet: such a
        // removal or change names nothing.
        case MSG_SOURCE_REMOVED:
            if (first != -1) {
                removeSource(op, first);
            }
            op.writeMemberLists();
            break;
        case MSG_TYPE_REMOVED:
            if (first != -1) {
                removeSparkParticleType(op, first);
            }
            op.writeMemberLists();
            // Other types may still emit into the removed one; their links to it are dropped here.
            relinkEmissionLinks(op);
            break;
        case MSG_SOURCE_CHANGED: {
            const int index = first == -1 ? -1 : op.findSourceIndex(first);
            if (index != -1) {
                // Only this source is reloaded and the list stays as it is. A failed read marks
                // the members as pending, yet the restart still follows.
                if (!op.sparkSource(static_cast<size_t>(index)).loadSparkSourceData()) {
                    memberUnread(op);
                }
                resetSparksSimulation(op);
            }
            break;
        }
        case MSG_TYPE_CHANGED: {
            const int index = first == -1 ? -1 : op.findTypeIndex(first);
            if (index != -1) {
                if (!op.sparkType(static_cast<size_t>(index)).loadSparkTypeData()) {
                    memberUnread(op);
                }
                resetSparksSimulation(op);
            }
            break;
        }
        case MSG_KESSET_ATTACHED:
            setIntUserData(op.scene, op.icon, ZR_KS_KESSET_ATTACHED, 1);
            op.kessetAttached = 1;
            break;
        case MSG_KESSET_DETACHED:
            setIntUserData(op.scene, op.icon, ZR_KS_KESSET_ATTACHED, 0);
            op.kessetAttached = 0;
            break;
        case MSG_RERUN_FRAMES:
            if (op.triangleDisplay) {
                op.viewer.setDisplayMode(kViewerPoints);
            }
            // Both ends count: frames 1 to 100 make 100 frames. Points replace triangles only
            // while these are computed.
            runSparksFrames(op, false, op.startFrame, op.endFrame - op.startFrame + 1);
            if (op.triangleDisplay) {
                op.viewer.setDisplayMode(kViewerTriangles);
            }
            break;
        default:
            break;
    }
    return true;
}
