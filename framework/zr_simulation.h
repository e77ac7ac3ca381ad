// The shared code of the simulations' operators: the main operator with its member lists,
// mailbox, scaling test, output path and display shader, and the member operators (sources
// and particle types) that join it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/zr_context.h"
#include "framework/zr_force_field.h"
#include "framework/zr_path.h"
#include "framework/zr_sim_paths.h"
#include "framework/zr_user_data.h"
#include "framework/zr_vector.h"
#include "obstacles/zr_obstacle.h"
#include "saa.h"

// Keys, names and dialog values that differ between the fluid and the particle system.
struct SimLibraryConfig {
    const char* listKey;        // member lists, on the main element
    const char* idKey;          // member id, on each member's element
    const char* nextIdKey;      // next-id record, on the main element
    const char* sourceEmitKey;  // emitted type of a source without main operator
    const char* shaderEnv;      // environment variable naming the display shader
    const char* defaultShader;
    const char* defaultBase;  // output base name
    int typeListItem;         // the source dialog's particle-type list
    ZRTrimForm trimForm;
};

constexpr SimLibraryConfig kFluidConfig = {"ZR_LQ",
                                           ZR_LQ_ID,
                                           "ZR_LQ_NEXT_ID",
                                           ZR_LQ_SOURCE_EMIT,
                                           "ZR_LIQUARA_SHADER_NAME",
                                           "ZR_Liquara_shd",
                                           "Liquara",
                                           13,
                                           ZRTrimForm::LastSeparator};
constexpr SimLibraryConfig kSparksConfig = {"ZR_KS",
                                            ZR_KS_ID,
                                            "ZR_KS_NEXT_ID",
                                            ZR_KS_SOURCE_EMIT,
                                            "ZR_SPARKS_SHADER_NAME",
                                            "ZR_Sparks_shd",
                                            "Sparks",
                                            15,
                                            ZRTrimForm::KeepRoot};

// A named scene element: run-time sources and particle types, and the type entries of the
// source operators.
class CNamedElement {
public:
    CNamedElement() { clearNamedElement(); }
    CNamedElement(const CNamedElement&) = default;
    CNamedElement& operator=(const CNamedElement&) = default;
    // The libraries keep their derived objects in lists of this base.
    virtual ~CNamedElement() = default;

    // No scene, no element, id -1, empty name.
    void clearNamedElement();
    // Copies scene and element, takes the id unless it is -1, and reads the element's name,
    // cut to 254 characters. False when a host name call fails (scene and element are copied
    // even then).
    bool initFromElement(const SAA_Scene* s, const SAA_Elem& e, int newId);

    int& namedElementId() { return id; }
    int namedElementId() const { return id; }
    void setNamedElementId(int newId) { id = newId; }
    const char* namedElementName() const { return name; }
    const SAA_Elem& namedElementElement() const { return element; }

    const SAA_Scene* scene;
    SAA_Elem element;
    int id;
    char name[256];
};

// A run-time source: a named element with the particle type it emits (an entry of the main
// operator's particle types, not owned; null for none).
class CSourceElement : public CNamedElement {
public:
    CNamedElement* emittedType = nullptr;
};

void setEmittedType(CSourceElement& source, CNamedElement* type);
// The emitted type's id, -1 when the source emits none.
int emittedTypeId(const CSourceElement& source);

// Reads and empties the mailbox of the context's element: true when a record was present
// (it is then replaced by a 4-byte zero), false, message untouched, when there was none.
// A record too short for its fields yields code 0 or arguments 0.
bool readMessage(CZRContext& context, MailboxMessage& message);

class CSimulationOperator : public CZRContext {
public:
    explicit CSimulationOperator(const SimLibraryConfig& config);
    CSimulationOperator(const CSimulationOperator&) = delete;
    CSimulationOperator& operator=(const CSimulationOperator&) = delete;
    ~CSimulationOperator() override = default;

    // Index of the first entry with that id (-1 finds the first member without one); -1
    // when none.
    int findSourceIndex(int memberId) const;
    int findTypeIndex(int memberId) const;
    // The source emits the type of that id, else the first type, else none; false when no
    // source has the source id.
    bool linkSourceToType(int sourceId, int typeId);
    // Gives ids to the members that have none and rewrites the next-id record; false when
    // the host refuses a store (a member id or the record) or no id is left to give.
    bool assignMemberIds();
    // Publishes the member lists: 0, or 1 when the host refuses the store.
    int writeMemberLists();
    bool readMessage(MailboxMessage& message) { return ::readMessage(*this, message); }
    // Reads the element's scaling; true (and stored) when it differs from the stored one.
    bool scalingChanged();
    // ::normaliseOutputPath of the output path; a move to a folder other than the one typed
    // or ZR_PARTICLE_PATH named is said at level 2, once per run.
    bool normaliseOutputPath(bool clear);
    // Creates the display mesh with the frame shaders under the operator's element.
    bool createShader();
    void deleteForces() { forces.clear(); }
    // Every obstacle goes through its own destructor.
    void deleteObstacles() { obstacles.clear(); }

    const SimLibraryConfig& config;
    std::vector<std::unique_ptr<CSourceElement>> sources;
    std::vector<std::unique_ptr<CNamedElement>> particleTypes;
    std::vector<std::unique_ptr<CForceField>> forces;
    // The models related as obstacles, made anew at every reset (collectObstacles).
    std::vector<std::unique_ptr<CObstacle>> obstacles;
    CVector3 currentScaling{1.0f, 1.0f, 1.0f};
    // Starts impossible, so that the first test reports a change.
    CVector3 storedScaling{-1.0f, -1.0f, -1.0f};
    // The output base path of the frame files.
    char outputPath[kZRMaxPath];
};

// Base of the particle-type and source operators: the main operator's element, the
// member's own id and whether it has still to announce itself.
// Level 2, when a new particle type's material cannot be made: the frame files would carry
// another colour than the artist's without it.
constexpr const char* kNoMaterialMessage =
    "Cannot make the particle type's material: its particles take the default colour";

class CMemberOperator : public CZRContext {
public:
    explicit CMemberOperator(const SimLibraryConfig& config);
    CMemberOperator(const CMemberOperator&) = delete;
    CMemberOperator& operator=(const CMemberOperator&) = delete;
    ~CMemberOperator() override = default;

    const SimLibraryConfig& config;
    SAA_Elem mainElement;
    int memberId;
    bool announcePending;
    // The simulation's particle types as the member lists give them.
    std::vector<std::unique_ptr<CNamedElement>> typeEntries;
};

// Base of the source operators: the type emitted and the emitter model.
class CSourceOperatorBase : public CMemberOperator {
public:
    explicit CSourceOperatorBase(const SimLibraryConfig& config) : CMemberOperator(config) {}

    int emittedId = -1;
    SAA_Elem emitterElement = zrNoElement();
};

// The next-id record's words on the main element; -1 without main element, -1 with "Can't
// allocate memory and read user data" when the record is absent or short.
int readNextSourceId(CMemberOperator& member);
int readNextTypeId(CMemberOperator& member);
// Reads the source's emitted type and the type entries from the member lists: 0, or 1 with
// the message when the lists are absent or refused as corrupt.
int readTypeList(CSourceOperatorBase& op);
void clearTypeList(CMemberOperator& op);
int findTypeEntry(const CMemberOperator& op, int id);
// Fills the dialog's particle-type list with the entries, selecting the emitted one.
bool fillTypeList(SAA_Dialog dialog, CSourceOperatorBase& op);
// The parent model becomes the emitter when it is a mesh-like model, else none; true when
// the emitter changed.
bool useParentAsEmitter(CSourceOperatorBase& op);
