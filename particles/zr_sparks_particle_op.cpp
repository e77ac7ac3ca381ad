/*
 * Holds the settings of one particle type while its dialog edits them, and moves them to and from
 * the stored record. The dialog shows one emission link at a time, the one at selectedLink, and
 * the callbacks copy its items straight into links, so readDialog reads only the time bases and
 * variations. A row of the target list, a type entry and a link share one index, which is why
 * readTypeNameList has to run before the list is filled. Variations are kept in run-time order,
 * and kStoredVariationIndex translates for both the dialog and the record.
 */
#include "particles/zr_sparks_particle_op.h"

#include <cstring>
#include <memory>

#include "framework/zr_dialog_item.h"
#include "framework/zr_member_lists.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

constexpr char kNoLists[] = "Can't allocate memory and read user data";
constexpr char kThisEntry[] = "THIS";
constexpr char kNoTargetListMessage[] = "Cannot list the particle types";

int findSparks(const SAA_Scene& scene, SAA_Elem& out) {
    return findSparksElement(0, scene, out);
}

const TypeOperatorTraits kKSParticleTraits = {
    {"ZR_SparksParticle", "1.01", findSparks, "Cannot set up the particle type's dialog",
     kNoTargetListMessage, SAA_STATUS_ERROR},
    kParticleItemOk,
    kParticleItemId,
    true};

bool sameLink(const StoredEmissionLink& a, const StoredEmissionLink& b) {
    // A link without children is off, whatever else it holds.
    if (a.count == 0 && b.count == 0) {
        // Changing the speed of a link whose count stays 0 is therefore no change, while a count
        // going from 0 to 3 falls through and differs below.
        return true;
    }
    // The target id takes no part in the comparison, and the floats are compared exactly.
    return a.mode == b.mode && a.speed == b.speed && a.speedPercent == b.speedPercent &&
           a.count == b.count && a.coneAngle == b.coneAngle && a.rotationX == b.rotationX &&
           a.rotationY == b.rotationY;
}

// Serves both the target list and the link's value items. An edited value is copied into the link
// as soon as its item reports it, so choosing another target can overwrite the items without
// losing it.
int onEmissionLinkDialog(SAA_Dialog dialog, int item, void* data) {
    return zrGuard([&]() -> int {
        auto& op = *static_cast<CSparksParticleOperator*>(data);
        if (item == kParticleItemTargets) {
            CTextListItem list(dialog, kParticleItemTargets);
            // A selection the host cannot give keeps the link being edited, and says so.
            CDialogReader in(dialog);
            std::vector<int> selected;
            in.listSelection(kParticleItemTargets, selected);
            in.report(op);
            if (!selected.empty()) {
                // The row number doubles as the index into links.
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
    });
}

}  // namespace

// ---- CSparksParticleOperator ----------------------------------------------------------------

CSparksParticleOperator::CSparksParticleOperator()
    : CTypeOperator(kSparksConfig, kKSParticleTraits) {}

// Without them the dialog's link edits would change nothing.
SAA_Status CSparksParticleOperator::addCallbacks(SAA_Dialog dialog) {
    // Items missing from this table never reach onEmissionLinkDialog; an edit made in them would
    // be lost when another link is shown.
    static const int linkItems[] = {kParticleItemTargets,       kParticleItemLinkMode,
                                    kParticleItemLinkSpeed,     kParticleItemLinkSpeedPercent,
                                    kParticleItemLinkCone,      kParticleItemLinkCount,
                                    kParticleItemLinkRotationX, kParticleItemLinkRotationY};
    for (int item : linkItems) {
        // The operator itself is the callback data, so it must outlive the dialog's callbacks.
        const SAA_Status status =
            SAA_dialogitemAddCallback(dialog, item, onEmissionLinkDialog, this);
        // Stops at the first refusal; the callbacks added before it stay registered.
        if (status != SAA_SUCCESS) {
            return status;
        }
    }
    return SAA_SUCCESS;
}

// A list without one of the types would give a link the artist edits another target.
SAA_Status CSparksParticleOperator::showLists(SAA_Dialog dialog) {
    // Has to come before the fill, which lists typeEntries. When the member lists cannot be read,
    // the entries stay as they were and the fill shows those.
    readTypeNameList();
    if (!fillEmissionTargetList(dialog)) {
        showStatus(kNoTargetListMessage, SAA_STATUS_ERROR);
        return SAA_FAILURE;
    }
    return SAA_SUCCESS;
}

void CSparksParticleOperator::readDialog(CDialogReader& in) {
    zrReadTimeBases(in, kParticleTimeBaseItems, kSparkTimeBaseCount, timeBases);
    for (int p = 0; p < kSparkVariationCount; ++p) {
        // p counts in stored order, as kParticleVariationItems does, so the target slot must be
        // looked up; indexing variations with p would mix up MASS and LIFETIME. The current value
        // is passed along as the fallback.
        float& variation = variations[kStoredVariationIndex[p]];
        variation = in.floatValue(kParticleVariationItems[p], variation);
    }
}

bool CSparksParticleOperator::showEmissionLink(SAA_Dialog dialog) {
    // Covers both the initial -1 and an index past the last link; the sign is tested first because
    // the cast would turn -1 into a huge number.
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
    // All seven items are read whichever one changed. The target id is left alone, so an edit
    // never points the link at another type.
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
        // addItem stands before the && so that the remaining entries are still added after one was
        // refused; this keeps row i on entry i.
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

void CSparksParticleOperator::takeSnapshot() {
    std::memcpy(timeBaseSnapshot, timeBases, sizeof timeBases);
    std::memcpy(variationSnapshot, variations, sizeof variations);
    linkSnapshot = links;
}

bool CSparksParticleOperator::settingsChanged() const {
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
    // A type gained or lost counts as a change by itself, and equal sizes make the shared index of
    // the loop below valid.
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
    // Without an element there is nothing to read: this counts as success and leaves entries and
    // links untouched.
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
    // Cleared only after the lists were decoded, so a failed read keeps the previous entries and
    // links.
    clearTypeList(*this);
    bool holdsThis = false;
    for (const MemberListType& t : lists.types) {
        auto entry = std::make_unique<CNamedElement>();
        entry->id = t.id;
        std::strncpy(entry->name, t.name.c_str(), kZRMaxMemberName);
        // strncpy writes no terminator when the name fills the whole length, so it is set here;
        // longer names are cut.
        entry->name[kZRMaxMemberName] = '\0';
        holdsThis = holdsThis || t.id == memberId;
        typeEntries.push_back(std::move(entry));
    }
    if (!holdsThis) {
        // A type not yet announced can already emit children of its own kind.
        auto entry = std::make_unique<CNamedElement>();
        entry->id = memberId;
        std::strncpy(entry->name, kThisEntry, sizeof entry->name - 1);
        // Placed in front, this type becomes row 0, the one the dialog selects first.
        typeEntries.insert(typeEntries.begin(), std::move(entry));
    }
    // Links follow their target's id, not their position. With entries 4, 7, 9 and old links to 7
    // and 5, the result is a default link to 4, the old link to 7 and a default link to 9; the
    // link to 5 is dropped.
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
    // selectedLink is not adjusted here; fillEmissionTargetList sets it back to 0.
    links.swap(rebuilt);
    return 0;
}

SparkParticleRecord CSparksParticleOperator::particleRecord() const {
    SparkParticleRecord record;
    record.version = kSparkParticleRecordVersion;
    record.timeBaseCount = kSparkTimeBaseCount;
    std::memcpy(record.timeBases, timeBases, sizeof timeBases);
    for (int p = 0; p < kSparkVariationCount; ++p) {
        // The inverse of the loop in readRecord; both must use the same table, or a save and
        // reload would swap values.
        record.variations[p] = variations[kStoredVariationIndex[p]];
    }
    record.links = links;
    return record;
}

int CSparksParticleOperator::readRecord() {
    bool foreign = false;
    std::vector<uint8_t> block;
    SparkParticleRecord record;
    // Decoding goes into a local record, so a missing or unreadable block leaves the operator's
    // settings as they were.
    if (!zrFetchRecord(*this, ZR_KS_PARTICLE_DATA, foreign, block) ||
        !decodeSparkParticleRecord(block.data(), block.size(), zrBlockOrder(foreign), record)) {
        return 1;
    }
    std::memcpy(timeBases, record.timeBases, sizeof timeBases);
    for (int p = 0; p < kSparkVariationCount; ++p) {
        variations[kStoredVariationIndex[p]] = record.variations[p];
    }
    // A record below version 2 leaves the present links in place.
    if (record.version >= 2) {
        links = record.links;
    }
    return 0;
}

int CSparksParticleOperator::writeRecord() {
    // Written in this machine's byte order; readRecord passes the foreign flag on to the decoder
    // to handle a block from the other order.
    return zrStoreRecord(*this, ZR_KS_PARTICLE_DATA, SAA_STATUS_ERROR, [this] {
        return encodeSparkParticleRecord(particleRecord(), kZRNativeOrder);
    });
}

// ---- Exports --------------------------------------------------------------------------------

// The host finds setupKSParticle, initKSParticle, updateKSParticle, editKSParticle and
// cleanupKSParticle by name.
ZR_TYPE_OPERATOR_EXPORTS(KSParticle, CSparksParticleOperator, kKSParticleTraits)
