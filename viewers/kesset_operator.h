// The frame saver operator: shows a stored frame sequence, lets the artist move and collect
// displayed particles, and writes a frame range of what is displayed into a second sequence;
// or, attached to the scene's particle system, asks it to write its own frames again.
#pragma once

#include <climits>
#include <cstdint>

#include "framework/zr_context.h"
#include "framework/zr_user_data.h"
#include "framework/zr_viewer.h"
#include "saa.h"
#include "viewers/kesset_data.h"

// Dialog items.
enum KessetItem : int {
    kKessetOkItem = 1,
    kKessetAttachItem = 11,
    kKessetPageFirstItem = 12,
    kKessetPathItem = 13,
    kKessetStartItem = 15,
    kKessetEndItem = 17,
    kKessetStepItem = 19,
    kKessetCacheItem = 22,
    kKessetAlphaItem = 24,
    kKessetTrianglesItem = 25,
    kKessetSizeItem = 26,
    kKessetOutputItem = 29,
    kKessetColoursItem = 30,
    kKessetSizesItem = 31,
    kKessetFlipItem = 32,
    kKessetOffsetItem = 34,
    kKessetRenderVisibleItem = 35,
    kKessetSaveItem = 39,
    kKessetCollectItem = 40,
    kKessetCollectedItem = 42,
    kKessetClearItem = 43
};
// The page-visibility loop runs over every number from kKessetPageFirstItem up to this bound
// and passes over those that name no item.
constexpr int kKessetPageItemBound = 47;

// lastShownFrame when nothing was shown since the last configuration.
constexpr int32_t kKessetNoFrame = INT32_MIN;

class CKessetOperator : public CZRContext {
public:
    CKessetOperator();
    ~CKessetOperator() override = default;
    CKessetOperator(const CKessetOperator&) = delete;
    CKessetOperator& operator=(const CKessetOperator&) = delete;

    // Stores the settings as KessetData on the icon; false when memory is short or the host
    // refuses the record.
    bool writeKessetData();
    // Takes the settings from the icon's KessetData; false when it is missing, empty or not a
    // whole record.
    bool readKessetData();
    void saveKessetSnapshot() { snapshot = settings; }
    bool kessetDisplayOptionsChanged() const;
    bool kessetSequenceChanged() const;
    int kessetFlags() const;
    // Shows the frame unless attached; false when the viewer cannot show it.
    bool showKessetFrame(int frame);
    // Looks the particle system up again; false when there is none.
    bool findSparks();
    // Posts the message to the particle system and has the host evaluate it; false without a
    // particle system or when the post fails.
    bool sendToSparks(int code);
    bool attachKesset();
    bool detachKesset() { return sendToSparks(MSG_KESSET_DETACHED); }
    bool requestRerunFrames() { return sendToSparks(MSG_RERUN_FRAMES); }

    uint8_t busy = 0;
    SAA_Elem sparksElement;
    KessetSettings settings;
    // The settings as last applied.
    KessetSettings snapshot;
    int32_t lastShownFrame = kKessetNoFrame;
    CZRPViewer viewer;
};

void updateKessetDialogState(SAA_Dialog dialog, CKessetOperator& op);
