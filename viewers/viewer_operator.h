// The stored-frame viewer operator: plays back a frame-file sequence or a BPF file in the
// scene, one stored frame per scene frame, through an instancing frame viewer.
#pragma once

#include <climits>
#include <cstdint>

#include "framework/zr_context.h"
#include "saa.h"
#include "viewers/instancing_viewer.h"
#include "viewers/viewer_data.h"

// Dialog items.
enum ViewerItem : int {
    kViewerOkItem = 1,
    kViewerPathLabelItem = 12,
    kViewerPathItem = 13,
    kViewerStartItem = 15,
    kViewerEndItem = 17,
    kViewerStepItem = 19,
    kViewerDisplayStepItem = 21,
    kViewerCacheItem = 22,
    kViewerAlphaItem = 24,
    kViewerTrianglesItem = 25,
    kViewerSizeItem = 26,
    kViewerBpfLabelItem = 28,
    kViewerBpfPathItem = 29,
    kViewerColoursItem = 30,
    kViewerSizesItem = 31,
    kViewerBpfItem = 32,
    kViewerFlipItem = 33,
    kViewerOffsetItem = 35,
    kViewerRangeFromFileItem = 36,
    kViewerRenderVisibleItem = 39
};

// lastShownFrame when nothing was shown since the last configuration.
constexpr int32_t kViewerNoFrame = INT32_MIN;

class CViewerOperator : public CZRContext {
public:
    // Default settings, nothing shown, no display yet.
    CViewerOperator() = default;
    ~CViewerOperator() override = default;
    CViewerOperator(const CViewerOperator&) = delete;
    CViewerOperator& operator=(const CViewerOperator&) = delete;

    // Stores the settings as ViewerData on the icon; false when memory is short or the host
    // refuses the record.
    bool writeViewerData();
    // Takes the settings from the icon's ViewerData; false when it is missing, empty or not
    // a whole record.
    bool readViewerData();
    void saveViewerSnapshot() { snapshot = settings; }
    // Settings that change only how the stored frames are shown.
    bool viewerDisplayOptionsChanged() const;
    // Settings that change what is read: the sequence must be opened again.
    bool viewerSequenceChanged() const;
    // The flags the frame viewer is configured with.
    int viewerFlags() const;
    // Configures the viewer and opens the sequence again when the viewer asks for it or
    // forceOpen is set; nothing is shown until the next show.
    void reconfigure(bool forceOpen);

    ViewerSettings settings;
    // The settings as last applied.
    ViewerSettings snapshot;
    int32_t lastShownFrame = kViewerNoFrame;
    CInstancingViewer viewer;
};

// Sets the items that follow the settings: checks, enabled items and the visible path pair; a
// change the host refuses is said.
void updateViewerDialogState(SAA_Dialog dialog, CViewerOperator& op);
