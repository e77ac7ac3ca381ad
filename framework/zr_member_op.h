// The operators that join a simulation as its members, written once for the fluid and the
// particle system: the source operator (an emitter and the particle type it emits) and the
// particle-type operator. Their entry points, dialog callbacks, announcements and failure
// rules live here; each library's operator gives its record, its shapes, its dialog items and
// its texts through the hooks and traits below.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_simulation.h"
#include "framework/zr_user_data.h"
#include "saa.h"

// What one library names its member operator by and finds its simulation with.
struct MemberOperatorTraits {
    const char* name;
    const char* version;
    // The simulation's element into out (none when there is none); the lookup's status.
    int (*findMain)(const SAA_Scene& scene, SAA_Elem& out);
    // Level 3, when the host will not add a dialog callback.
    const char* noCallbacksMessage;
    // When the dialog's list of particle types is not whole, at noListLevel (null for a dialog
    // without one).
    const char* noListMessage;
    int noListLevel;
};

// ---- Sources ------------------------------------------------------------------------------

struct SourceDialogItems {
    int ok;
    int types;
    int shape;
    int mode;
    int deforming;
};

struct SourceOperatorTraits {
    MemberOperatorTraits member;
    SourceDialogItems items;
    int shapeCount;
    // Level 2, when the simulation cannot take an emitted-type change now.
    const char* notEvaluatedMessage;
};

// Level 2, when a new shape's emitter cannot be made or shown as the result.
constexpr const char* kNoEmitterMessage =
    "Cannot make the source's new emitter: it keeps its shape";
// Level 2, when a loaded record cannot be read: it stays stored as it is.
constexpr const char* kUnreadSourceMessage =
    "Cannot read the source's settings: they stay stored as they are";

class CSourceOperator : public CSourceOperatorBase {
public:
    CSourceOperator(const SimLibraryConfig& config, const SourceOperatorTraits& traits)
        : CSourceOperatorBase(config), traits(traits) {}
    ~CSourceOperator() override = default;

    // The emitter of the shape made into emitterElement (or the parent taken); the host's
    // status of the first failing call.
    virtual SAA_Status createEmitter(uint8_t forShape) = 0;
    // Whether the shape's emitter is geometry this operator makes (and so may destroy), and
    // whether the parent model emits; a shape of neither keeps the emitter it has.
    virtual bool shapeMakesEmitter(uint8_t forShape) const = 0;
    virtual bool shapeUsesParent(uint8_t forShape) const = 0;
    // The host's status of the store; 1 when memory is short.
    virtual int writeRecord() = 0;
    // 0, or 1 when the element holds no readable record (fields unchanged).
    virtual int readRecord() = 0;
    // Mode and the library's other pulldowns, read after the shape.
    virtual void readModeItems(CDialogReader& in) = 0;
    // The dialog follows the shape; shapeChosen when the artist just picked a shape that was
    // read. Refusals go into the layout.
    virtual void followShape(CDialogLayout& layout, bool shapeChosen) = 0;
    // The shape's rules on the values read at the OK, whatever the dialog was left showing.
    virtual void applyShapeRules() = 0;
    virtual void readVariations(CDialogReader& in) = 0;
    // Shape, mode and the rest back to the snapshot, and shown so.
    virtual void restoreShapeSnapshot(CDialogLayout& layout) = 0;
    // Items the library sets up once its dialog is filled.
    virtual void prepareDialog(SAA_Dialog) {}
    virtual void takeSnapshot() = 0;
    virtual bool settingsChanged() const = 0;

    const SourceOperatorTraits& traits;
    int emittedAtDialogStart = -1;
    uint8_t shape = 0;
    uint8_t mode = 0;
    uint8_t shapeSnapshot = 0;
    uint8_t modeSnapshot = 0;
    uint8_t deforming = 0;
    uint8_t deformingSnapshot = 0;
    // The context the host last called the operator through; dialog callbacks replace its
    // result.
    SAA_CustomContext context = 0;
    // Whether the emitter is geometry this operator made (and so may destroy).
    bool ownsEmitter = false;
};

// The emitter models a source can make for its shapes.
enum class EmitterModel { Null, Square, Circle, Cube, Sphere };

// Makes the model into the operator's emitterElement: a null, a spline square of size 2 or
// circle of radius 1 (both turned to lie in their model's local x-z plane), a cube of size 2
// or a patch sphere of radius 1. The host's status of the first failing call; emitterElement
// names the model once it is made.
SAA_Status zrMakeEmitterModel(CSourceOperator& op, EmitterModel model);

// Stores the record encode() gives under key on the operator's element: the host's status,
// or 1 when memory is short, said at shortLevel.
template <typename Encode>
int zrStoreRecord(CMemberOperator& op, const char* key, int shortLevel, Encode encode) {
    std::vector<uint8_t> block;
    try {
        block = encode();
    } catch (const std::bad_alloc&) {
        op.showStatus(kZRAllocationMessage, shortLevel);
        return 1;
    }
    return storeUserData(op.scene, op.icon, key, block);
}

// The record stored under key on the operator's element into block; false when there is
// none, it is empty or the host refuses it.
bool zrFetchRecord(CMemberOperator& op, const char* key, bool& foreign,
                   std::vector<uint8_t>& block);

// A pulldown's selection within [0, count); a refused read (noted by the reader) or a stray
// entry keeps the old.
uint8_t zrPulldownChoice(CDialogReader& in, int item, int count, uint8_t previous);

// The entry points of a source operator, none letting an exception out; bind gives a new
// operator (whose traits are these) bound to the context, or null with none bound.
using SourceBinder = CSourceOperator* (*)(SAA_CustomContext);
SAA_Status setupSourceOperator(SAA_CustomContext ctx, const SourceOperatorTraits& traits,
                               SourceBinder bind);
SAA_Status initSourceOperator(SAA_CustomContext ctx, const SourceOperatorTraits& traits,
                              SourceBinder bind);
SAA_Status updateSourceOperator(SAA_CustomContext ctx);
SAA_Status renderSourceOperator(SAA_CustomContext ctx);
SAA_Status editSourceOperator(SAA_CustomContext ctx);
SAA_Status cleanupSourceOperator(SAA_CustomContext ctx);

// ---- Particle types -----------------------------------------------------------------------

struct TypeOperatorTraits {
    MemberOperatorTraits member;
    int okItem;
    int idItem;
    // The particle system waits for its dialog to close and answers an update with the
    // host's state read; the fluid's type answers every update at once.
    bool updateWaitsForDialog;
};

class CTypeOperator : public CMemberOperator {
public:
    CTypeOperator(const SimLibraryConfig& config, const TypeOperatorTraits& traits)
        : CMemberOperator(config), traits(traits) {}
    ~CTypeOperator() override = default;

    // The host's status of the store; 1 when memory is short.
    virtual int writeRecord() = 0;
    // 0, or 1 when the element holds no readable record (fields unchanged).
    virtual int readRecord() = 0;
    // The dialog's settings at the OK; a refused read keeps the value and is noted.
    virtual void readDialog(CDialogReader& in) = 0;
    // Callbacks beyond the OK's: the first refusal.
    virtual SAA_Status addCallbacks(SAA_Dialog) { return SAA_SUCCESS; }
    // The lists the dialog shows once it is set up: failure when one is not whole.
    virtual SAA_Status showLists(SAA_Dialog) { return SAA_SUCCESS; }
    virtual void takeSnapshot() = 0;
    virtual bool settingsChanged() const = 0;

    const TypeOperatorTraits& traits;
};

// The time bases of a particle type's pulldowns items[0, count) into bases: birth frame,
// age + 1 or current frame; a refused read (noted) or a stray entry keeps the base.
void zrReadTimeBases(CDialogReader& in, const int* items, int count, uint8_t* bases);

// The entry points of a particle-type operator, as the source's.
using TypeBinder = CTypeOperator* (*)(SAA_CustomContext);
SAA_Status setupTypeOperator(SAA_CustomContext ctx, const TypeOperatorTraits& traits,
                             TypeBinder bind);
SAA_Status initTypeOperator(SAA_CustomContext ctx, const TypeOperatorTraits& traits,
                            TypeBinder bind);
SAA_Status updateTypeOperator(SAA_CustomContext ctx);
SAA_Status editTypeOperator(SAA_CustomContext ctx);
SAA_Status cleanupTypeOperator(SAA_CustomContext ctx);

// ---- Exports ------------------------------------------------------------------------------

// A new Operator bound to the context, for the entry points above.
template <class Operator, class Base>
Base* zrBindMember(SAA_CustomContext ctx) {
    return zrBindNewInstance<Operator>(ctx, true);
}

// The exported entry points of a library's source operator Operator with its traits:
// setup<Name>, init<Name>, update<Name>, render<Name>, edit<Name> and cleanup<Name>.
#define ZR_SOURCE_OPERATOR_EXPORTS(Name, Operator, traits)                                \
    ZR_EXPORT SAA_Status setup##Name(SAA_CustomContext ctx) {                             \
        return setupSourceOperator(ctx, traits, zrBindMember<Operator, CSourceOperator>); \
    }                                                                                     \
    ZR_EXPORT SAA_Status init##Name(SAA_CustomContext ctx) {                              \
        return initSourceOperator(ctx, traits, zrBindMember<Operator, CSourceOperator>);  \
    }                                                                                     \
    ZR_EXPORT SAA_Status update##Name(SAA_CustomContext ctx) {                            \
        return updateSourceOperator(ctx);                                                 \
    }                                                                                     \
    ZR_EXPORT SAA_Status render##Name(SAA_CustomContext ctx) {                            \
        return renderSourceOperator(ctx);                                                 \
    }                                                                                     \
    ZR_EXPORT SAA_Status edit##Name(SAA_CustomContext ctx) {                              \
        return editSourceOperator(ctx);                                                   \
    }                                                                                     \
    ZR_EXPORT SAA_Status cleanup##Name(SAA_CustomContext ctx) {                           \
        return cleanupSourceOperator(ctx);                                                \
    }

// The exported entry points of a library's particle-type operator: setup<Name>, init<Name>,
// update<Name>, edit<Name> and cleanup<Name> (no render).
#define ZR_TYPE_OPERATOR_EXPORTS(Name, Operator, traits)                              \
    ZR_EXPORT SAA_Status setup##Name(SAA_CustomContext ctx) {                         \
        return setupTypeOperator(ctx, traits, zrBindMember<Operator, CTypeOperator>); \
    }                                                                                 \
    ZR_EXPORT SAA_Status init##Name(SAA_CustomContext ctx) {                          \
        return initTypeOperator(ctx, traits, zrBindMember<Operator, CTypeOperator>);  \
    }                                                                                 \
    ZR_EXPORT SAA_Status update##Name(SAA_CustomContext ctx) {                        \
        return updateTypeOperator(ctx);                                               \
    }                                                                                 \
    ZR_EXPORT SAA_Status edit##Name(SAA_CustomContext ctx) {                          \
        return editTypeOperator(ctx);                                                 \
    }                                                                                 \
    ZR_EXPORT SAA_Status cleanup##Name(SAA_CustomContext ctx) {                       \
        return cleanupTypeOperator(ctx);                                              \
    }
