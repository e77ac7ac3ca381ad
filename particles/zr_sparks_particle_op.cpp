#include "particles/zr_sparks_particle_op.h"

#include <cstring>
#include <memory>
#include <new>

#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_member_lists.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

constexpr char kParticleName[] = "ZR_SparksParticle";
constexpr char kParticleVersion[] = "1.01";
constexpr char kNoLists[] = "Can't allocate memory and read user data";
constexpr char kThisEntry[] = "THIS";
constexpr int kTimeBaseChoices = 3;  // birth frame, age + 1, current frame
constexpr char kNoCallbacksMessage[] = "Cannot set up the particle type's dialog";
constexpr char kNoTargetListMessage[] = "Cannot list the particle types";

bool sameLink(const StoredEmissionLink& a, const StoredEmissionLink& b) {
    // A link without children is off, whatever else it holds.
    if (a.count == 0 && b.count == 0) {
        return true;
    }
    return a.mode == b.mode && a.speed == b.speed && a.speedPercent == b.speedPercent &&
           a.count == b.count && a.coneAngle == b.coneAngle && a.rotationX == b.rotationX &&
           a.rotationY == b.rotationY;
}

int wireColour(int memberId) {
    return memberId % 11 + 1;
}

SAA_Status fetchOperator(SAA_CustomContext ctx, CSparksParticleOperator*& op) {
    op = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    op = static_cast<CSparksParticleOperator*>(data);
    return status;
}

CSparksParticleOperator* bindNewOperator(SAA_CustomContext ctx) {
    auto* op = new (std::nothrow) CSparksParticleOperator;
    if (op == nullptr) {
        return nullptr;
    }
    if (!op->init(ctx, true)) {
        delete op;
        SAA_customContextSetInstanceData(ctx, nullptr);
        return nullptr;
    }
    return op;
}

// A type set up before the particle system existed learns its id only when the particle
// system stores it on the element; messages about it must carry that id.
void refreshMemberId(CSparksParticleOperator& op) {
    if (op.memberId < 0) {
        op.memberId = getIntUserData(op.scene, op.icon, ZR_KS_ID, -1);
    }
}

int onEmissionLinkDialog(SAA_Dialog dialog, int item, void* data);
int applyKSParticleDialog(SAA_Dialog dialog, int item, void* data);

// Without its callbacks the dialog's OK or link edits would change nothing: a refusal is
// said and ends the setup or edit.
SAA_Status registerCallbacks(SAA_Dialog dialog, CSparksParticleOperator& op) {
    static const int linkItems[] = {kParticleItemTargets,       kParticleItemLinkMode,
                                    kParticleItemLinkSpeed,     kParticleItemLinkSpeedPercent,
                                    kParticleItemLinkCone,      kParticleItemLinkCount,
                                    kParticleItemLinkRotationX, kParticleItemLinkRotationY};
    SAA_Status status = SAA_SUCCESS;
    for (int item : linkItems) {
        if (status == SAA_SUCCESS) {
            status = SAA_dialogitemAddCallback(dialog, item, onEmissionLinkDialog, &op);
        }
    }
    if (status == SAA_SUCCESS) {
        status = SAA_dialogitemAddCallback(dialog, kParticleItemOk, applyKSParticleDialog, &op);
    }
    if (status != SAA_SUCCESS) {
        op.showStatus(kNoCallbacksMessage, SAA_STATUS_ERROR);
    }
    return status;
}

// A list without one of the types would give a link the artist edits another target.
SAA_Status showTargetList(SAA_Dialog dialog, CSparksParticleOperator& op) {
    if (!op.fillEmissionTargetList(dialog)) {
        op.showStatus(kNoTargetListMessage, SAA_STATUS_ERROR);
        return SAA_FAILURE;
    }
    return SAA_SUCCESS;
}

void showMemberId(SAA_Dialog dialog, const CSparksParticleOperator& op) {
    CIntItem id(dialog, kParticleItemId);
    id.setValue(op.memberId);
    id.setEnabled(false);
}

int onEmissionLinkDialog(SAA_Dialog dialog, int item, void* data) {
    try {
        auto& op = *static_cast<CSparksParticleOperator*>(data);
        if (item == kParticleItemTargets) {
            CTextListItem list(dialog, kParticleItemTargets);
            // A selection the host cannot give keeps the link being edited, and says so.
            CDialogReader in(dialog);
            std::vector<int> selected;
            in.listSelection(kParticleItemTargets, selected);
            in.report(op);
            if (!selected.empty()) {
                op.selectedLink = selected.front();
            } else if (op.selectedLink >= 0) {
                // The list always shows the link being edited.
                list.setSelected(1, &op.selectedLink, true);
            }
            op.showEmissionLink(dialog);
        } else {
            op.readEmissionLink(dialog);
        }
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

int applyKSParticleDialog(SAA_Dialog dialog, int, void* data) {
    try {
        auto& op = *static_cast<CSparksParticleOperator*>(data);
        // A read the host refuses keeps the setting the type had, and says so.
        CDialogReader in(dialog);
        for (int i = 0; i < kSparkTimeBaseCount; ++i) {
            const int choice = in.pulldownValue(kParticleTimeBaseItems[i], op.timeBases[i]);
            if (choice >= 0 && choice < kTimeBaseChoices) {
                op.timeBases[i] = static_cast<uint8_t>(choice);
            }
        }
        for (int p = 0; p < kSparkVariationCount; ++p) {
            float& variation = op.variations[kStoredVariationIndex[p]];
            variation = in.floatValue(kParticleVariationItems[p], variation);
        }
        in.report(op);
        if (!op.announcePending && op.particleOperatorChanged()) {
            op.writeKSParticleData();
            refreshMemberId(op);
            SAA_Elem sparks = zrNoElement();
            findSparksElement(0, op.scene, sparks);
            if (zrNamesElement(sparks)) {
                op.mainElement = sparks;
                // The particle system picks the change up at its next evaluation.
                postZrMessage(op.scene, sparks, {MSG_TYPE_CHANGED, op.memberId, 0});
            }
        }
        op.snapshotParticleOperator();
        op.dialogMode = 0;
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_FAILURE;
    }
}

SAA_Status setupParticle(SAA_CustomContext ctx) {
    announceSparksOperator(kParticleName, kParticleVersion);
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksParticleOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 1;
    op->announcePending = true;
    const SAA_Status status = registerCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    findSparksElement(ctx, op->scene, op->mainElement);
    op->memberId = readNextTypeId(*op);
    showMemberId(dialog, *op);
    op->readTypeNameList();
    const SAA_Status listed = showTargetList(dialog, *op);
    op->snapshotParticleOperator();
    op->dialogMode = 0;
    return listed;
}

SAA_Status initParticle(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    int state = -1;
    {
        // A state the host cannot give is no state: guessing one would bind a second instance.
        const SAA_Status read = SAA_customContextGetState(ctx, &state);
        if (read != SAA_SUCCESS) {
            return read;
        }
    }
    if (state == SAA_STATE_INIT_NEW) {
        CSparksParticleOperator* op = nullptr;
        fetchOperator(ctx, op);
        if (op == nullptr) {
            return SAA_FAILURE;
        }
        setIntUserData(op->scene, op->icon, ZR_KS_ID, op->memberId);
        SAA_elementSetWireColor(&op->scene, &op->icon, wireColour(op->memberId));
        // The type's colour is the diffuse colour of its own material.
        SAA_Elem material = zrNoElement();
        if (SAA_materialCreate(&op->scene, &material) != SAA_SUCCESS ||
            SAA_modelRelationCreateMat(&op->scene, &op->icon, &material) != SAA_SUCCESS) {
            op->showStatus(kNoMaterialMessage, SAA_STATUS_WARNING);
        }
        const int stored = op->writeKSParticleData();
        op->dialogMode = 0;
        return stored == SAA_SUCCESS ? SAA_SUCCESS : SAA_FAILURE;
    }
    announceSparksOperator(kParticleName, kParticleVersion);
    CSparksParticleOperator* op = bindNewOperator(ctx);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    op->announcePending = false;
    op->memberId = getIntUserData(op->scene, op->icon, ZR_KS_ID, -1);
    op->readKSParticleData();
    op->snapshotParticleOperator();
    op->dialogMode = 0;
    return SAA_SUCCESS;
}

SAA_Status updateParticle(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksParticleOperator* op = nullptr;
    fetchOperator(ctx, op);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    if (op->dialogMode != 0) {
        return SAA_SUCCESS;
    }
    if (op->announcePending) {
        op->announcePending = false;
        SAA_Elem sparks = zrNoElement();
        findSparksElement(ctx, op->scene, sparks);
        if (zrNamesElement(sparks)) {
            op->mainElement = sparks;
            postZrMessage(op->scene, sparks, {MSG_TYPE_ADDED, op->memberId, 0});
            const SAA_Status status = evaluateAtCurrentFrame(op->scene, sparks);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
    }
    int state = 0;
    return SAA_customContextGetState(ctx, &state);
}

SAA_Status editParticle(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CSparksParticleOperator* op = nullptr;
    fetchOperator(ctx, op);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    const SAA_Dialog dialog = ctx;
    op->dialogMode = 2;
    const SAA_Status status = registerCallbacks(dialog, *op);
    if (status != SAA_SUCCESS) {
        return status;
    }
    findSparksElement(ctx, op->scene, op->mainElement);
    const int previousId = op->memberId;
    op->memberId = getIntUserData(op->scene, op->icon, ZR_KS_ID, -1);
    if (op->memberId != previousId) {
        SAA_elementSetWireColor(&op->scene, &op->icon, wireColour(op->memberId));
    }
    showMemberId(dialog, *op);
    op->readTypeNameList();
    const SAA_Status listed = showTargetList(dialog, *op);
    op->snapshotParticleOperator();
    return listed;
}

SAA_Status cleanupParticle(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what setup or init made is freed.
    CSparksParticleOperator* op = zrCleanupInstance<CSparksParticleOperator>(ctx);
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    std::unique_ptr<CSparksParticleOperator> owned(op);
    SAA_customContextSetInstanceData(ctx, nullptr);
    SAA_Elem sparks = zrNoElement();
    findSparksElement(ctx, op->scene, sparks);
    if (op->announcePending || !zrNamesElement(sparks)) {
        return SAA_SUCCESS;
    }
    refreshMemberId(*op);
    postZrMessage(op->scene, sparks, {MSG_TYPE_REMOVED, op->memberId, 0});
    return evaluateAtCurrentFrame(op->scene, sparks);
}

template <SAA_Status (*Entry)(SAA_CustomContext)>
SAA_Status guarded(SAA_CustomContext ctx) {
    try {
        return Entry(ctx);
    } catch (...) {
        return SAA_FAILURE;
    }
}

}  // namespace

// ---- CSparksParticleOperator ----------------------------------------------------------------

CSparksParticleOperator::CSparksParticleOperator() : CMemberOperator(kSparksConfig) {}

bool CSparksParticleOperator::showEmissionLink(SAA_Dialog dialog) {
    if (selectedLink < 0 || static_cast<size_t>(selectedLink) >= links.size()) {
        return false;
    }
    const StoredEmissionLink& link = links[static_cast<size_t>(selectedLink)];
    CPulldownItem(dialog, kParticleItemLinkMode).select(link.mode);
    CIntItem(dialog, kParticleItemLinkCount).setValue(link.count);
    CFloatItem(dialog, kParticleItemLinkSpeed).setValue(link.speed);
    CFloatItem(dialog, kParticleItemLinkSpeedPercent).setValue(link.speedPercent);
    CFloatItem(dialog, kParticleItemLinkCone).setValue(link.coneAngle);
    CFloatItem(dialog, kParticleItemLinkRotationX).setValue(link.rotationX);
    CFloatItem(dialog, kParticleItemLinkRotationY).setValue(link.rotationY);
    return true;
}

bool CSparksParticleOperator::readEmissionLink(SAA_Dialog dialog) {
    // The selection comes from the host's list: it may name no link at all.
    if (selectedLink < 0 || static_cast<size_t>(selectedLink) >= links.size()) {
        return false;
    }
    StoredEmissionLink& link = links[static_cast<size_t>(selectedLink)];
    // A read the host refuses keeps the link's value, and says so.
    CDialogReader in(dialog);
    link.mode = in.pulldownValue(kParticleItemLinkMode, link.mode);
    link.count = in.intValue(kParticleItemLinkCount, link.count);
    link.speed = in.floatValue(kParticleItemLinkSpeed, link.speed);
    link.speedPercent = in.floatValue(kParticleItemLinkSpeedPercent, link.speedPercent);
    link.coneAngle = in.floatValue(kParticleItemLinkCone, link.coneAngle);
    link.rotationX = in.floatValue(kParticleItemLinkRotationX, link.rotationX);
    link.rotationY = in.floatValue(kParticleItemLinkRotationY, link.rotationY);
    in.report(*this);
    return true;
}

bool CSparksParticleOperator::fillEmissionTargetList(SAA_Dialog dialog) {
    CTextListItem list(dialog, kParticleItemTargets);
    list.clear();
    list.setSelectionMode(CTextListItem::kSingleSelection);
    bool listed = true;
    for (size_t i = 0; i < typeEntries.size(); ++i) {
        listed =
            list.addItem(static_cast<int>(i), typeEntries[i] ? typeEntries[i]->name : "") && listed;
    }
    selectedLink = 0;
    // A first entry the list does not show as selected would have the artist edit a link
    // the dialog does not show.
    if (!typeEntries.empty()) {
        listed = list.setSelected(1, &selectedLink, true) && listed;
    }
    showEmissionLink(dialog);
    return listed;
}

void CSparksParticleOperator::snapshotParticleOperator() {
    std::memcpy(timeBaseSnapshot, timeBases, sizeof timeBases);
    std::memcpy(variationSnapshot, variations, sizeof variations);
    linkSnapshot = links;
}

bool CSparksParticleOperator::particleOperatorChanged() const {
    for (int i = 0; i < kSparkTimeBaseCount; ++i) {
        if (timeBases[i] != timeBaseSnapshot[i]) {
            return true;
        }
    }
    for (int i = 0; i < kSparkVariationCount; ++i) {
        if (variations[i] != variationSnapshot[i]) {
            return true;
        }
    }
    if (links.size() != linkSnapshot.size()) {
        return true;
    }
    for (size_t i = 0; i < links.size(); ++i) {
        if (!sameLink(links[i], linkSnapshot[i])) {
            return true;
        }
    }
    return false;
}

int CSparksParticleOperator::findParticleTypeEntry(int id) const {
    return findTypeEntry(*this, id);
}

int CSparksParticleOperator::readTypeNameList() {
    if (!zrNamesElement(mainElement)) {
        return 0;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    MemberLists lists;
    if (!getUserDataBlob(scene, mainElement, foreign, block, config.listKey) || block.empty() ||
        !decodeMemberLists(block, foreign, lists)) {
        showStatus(kNoLists, SAA_STATUS_ERROR);
        return 1;
    }
    clearTypeList(*this);
    bool holdsThis = false;
    for (const MemberListType& t : lists.types) {
        auto entry = std::make_unique<CNamedElement>();
        entry->id = t.id;
        std::strncpy(entry->name, t.name.c_str(), kZRMaxMemberName);
        entry->name[kZRMaxMemberName] = '\0';
        holdsThis = holdsThis || t.id == memberId;
        typeEntries.push_back(std::move(entry));
    }
    if (!holdsThis) {
        // A type not yet announced can already emit children of its own kind.
        auto entry = std::make_unique<CNamedElement>();
        entry->id = memberId;
        std::strncpy(entry->name, kThisEntry, sizeof entry->name - 1);
        typeEntries.insert(typeEntries.begin(), std::move(entry));
    }
    std::vector<StoredEmissionLink> rebuilt;
    rebuilt.reserve(typeEntries.size());
    for (const auto& entry : typeEntries) {
        StoredEmissionLink link;
        link.targetId = entry->id;
        for (const StoredEmissionLink& old : links) {
            if (old.targetId == entry->id) {
                link = old;
                break;
            }
        }
        rebuilt.push_back(link);
    }
    links.swap(rebuilt);
    return 0;
}

SparkParticleRecord CSparksParticleOperator::particleRecord() const {
    SparkParticleRecord record;
    record.version = kSparkParticleRecordVersion;
    record.timeBaseCount = kSparkTimeBaseCount;
    std::memcpy(record.timeBases, timeBases, sizeof timeBases);
    for (int p = 0; p < kSparkVariationCount; ++p) {
        record.variations[p] = variations[kStoredVariationIndex[p]];
    }
    record.links = links;
    return record;
}

int CSparksParticleOperator::readKSParticleData() {
    bool foreign = false;
    std::vector<uint8_t> block;
    SparkParticleRecord record;
    if (!getUserDataBlob(scene, icon, foreign, block, ZR_KS_PARTICLE_DATA) || block.empty() ||
        !decodeSparkParticleRecord(block.data(), block.size(), zrBlockOrder(foreign), record)) {
        return 1;
    }
    std::memcpy(timeBases, record.timeBases, sizeof timeBases);
    for (int p = 0; p < kSparkVariationCount; ++p) {
        variations[kStoredVariationIndex[p]] = record.variations[p];
    }
    if (record.version >= 2) {
        links = record.links;
    }
    return 0;
}

int CSparksParticleOperator::writeKSParticleData() {
    std::vector<uint8_t> block;
    try {
        block = encodeSparkParticleRecord(particleRecord(), kZRNativeOrder);
    } catch (const std::bad_alloc&) {
        showStatus(kZRAllocationMessage, SAA_STATUS_ERROR);
        return 1;
    }
    return storeUserData(scene, icon, ZR_KS_PARTICLE_DATA, block);
}

// ---- Exports --------------------------------------------------------------------------------

ZR_EXPORT SAA_Status setupKSParticle(SAA_CustomContext ctx) {
    return guarded<setupParticle>(ctx);
}
ZR_EXPORT SAA_Status initKSParticle(SAA_CustomContext ctx) {
    return guarded<initParticle>(ctx);
}
ZR_EXPORT SAA_Status updateKSParticle(SAA_CustomContext ctx) {
    return guarded<updateParticle>(ctx);
}
ZR_EXPORT SAA_Status editKSParticle(SAA_CustomContext ctx) {
    return guarded<editParticle>(ctx);
}
ZR_EXPORT SAA_Status cleanupKSParticle(SAA_CustomContext ctx) {
    return guarded<cleanupParticle>(ctx);
}
