// CSparksParticleOperator: the operator ZR_SparksParticle, one particle type of the particle
// system. Its dialog sets the time bases and random variations of the type's animated
// properties and the child-emission links towards every type of the particle system; it
// keeps them as ZR_KS_PARTICLE_DATA on its own element and tells the particle system of its
// creation, changes and removal through the mailbox.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zr_member_op.h"
#include "particles/zr_spark_records.h"
#include "saa.h"

// Dialog items of the particle-type operator.
enum SparksParticleItem : int {
    kParticleItemOk = 1,
    kParticleItemId = 70,
    kParticleItemTargets = 73,
    kParticleItemLinkMode = 87,
    kParticleItemLinkCount = 78,
    kParticleItemLinkSpeed = 75,
    kParticleItemLinkSpeedPercent = 76,
    kParticleItemLinkCone = 77,
    kParticleItemLinkRotationX = 79,
    kParticleItemLinkRotationY = 80,
};
// The pulldowns of time bases 0 to 10.
constexpr int kParticleTimeBaseItems[kSparkTimeBaseCount] = {40, 41, 33, 44, 47, 34,
                                                             35, 36, 37, 38, 39};
// The float items of the variations in stored order (LIFETIME before MASS).
constexpr int kParticleVariationItems[kSparkVariationCount] = {56, 57, 58, 59, 48, 54,
                                                               55, 49, 50, 52, 51, 53};

class CSparksParticleOperator : public CTypeOperator {
public:
    CSparksParticleOperator();
    // The type entries go with the member base.
    ~CSparksParticleOperator() override = default;

    // The selected link into the dialog; false when no link is selected.
    bool showEmissionLink(SAA_Dialog dialog);
    // The dialog into the selected link; false when no link is selected.
    bool readEmissionLink(SAA_Dialog dialog);
    // One list entry per type entry; the first is selected and shown.
    // False when the host refused an entry of the list.
    bool fillEmissionTargetList(SAA_Dialog dialog);
    // The link callbacks of the dialog.
    SAA_Status addCallbacks(SAA_Dialog dialog) override;
    // The type entries and the emission targets: failure when the host refused an entry.
    SAA_Status showLists(SAA_Dialog dialog) override;
    void readDialog(CDialogReader& in) override;
    void takeSnapshot() override;
    bool settingsChanged() const override;
    int findParticleTypeEntry(int id) const;
    // The type entries from the member lists, this type first when they do not hold it yet,
    // one link per entry keeping the old link of the same target: 0, or 1 when the lists are
    // missing or refused.
    int readTypeNameList();
    // 0, or 1 when the element holds no readable record.
    int readRecord() override;
    // The host's status of the store; 1 when memory is short.
    int writeRecord() override;
    SparkParticleRecord particleRecord() const;

    // Selectors and variations in run-time order: MASS at 9, LIFETIME at 10.
    uint8_t timeBases[kSparkTimeBaseCount] = {};
    uint8_t timeBaseSnapshot[kSparkTimeBaseCount] = {};
    float variations[kSparkVariationCount] = {};
    float variationSnapshot[kSparkVariationCount] = {};
    // One per type entry, same order, except after a record was read and before the lists
    // were read again.
    std::vector<StoredEmissionLink> links;
    std::vector<StoredEmissionLink> linkSnapshot;
    int selectedLink = -1;
};
