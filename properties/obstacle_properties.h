// The obstacle-properties editor: works on the obstacles found from the host selection,
// shows one at a time in its dialog and writes ZR_OBSTACLE_DATA onto the shown one.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/zr_context.h"
#include "framework/zr_dialog_item.h"
#include "saa.h"

// Items of the editor's dialog.
enum ObstacleDialogItem {
    kObstacleOkItem = SAA_ITEM_OK,
    kObstacleDeformableItem = 12,
    kObstacleFrictionItem = 13,
    kObstacleBounceItem = 15,
    kObstacleTypeItem = 17,
    kObstaclePreviousItem = 20,
    kObstacleNextItem = 21,
    kObstacleNameItem = 22,
    kObstacleApplyItem = 23,
    kObstacleListItem = 24,
};

// Relation from an obstacle model to the simulation element that collides with it.
constexpr int kObstacleRelation = SAA_REL_OBSTACLE;

class CObstaclePropertiesOperator : public CZRContext {
public:
    CObstaclePropertiesOperator();

    // The host selection at setup, triangle-mesh models only; put back at cleanup.
    CZRElementList selection;
    // The obstacles being edited, in list order.
    std::vector<SAA_Elem> obstacleElements;
    // Record of the shown obstacle: its layout version and fields.
    uint8_t recordVersion;
    float friction;
    float bounce;
    uint8_t obstacleType;
    uint8_t deformable;
    // The version-2 fields, written back unchanged with a version-2 record.
    float reserved;
    uint8_t oneSided;
    int32_t currentIndex;
    CTextListItem obstacleNames;
    // Whether the dialog holds the shown obstacle's record; only then may an apply write it,
    // so that a read or a display the host refused never replaces a record with other values.
    bool recordShown = false;
    // The shown obstacle had no record, or the host would not give its size: an apply looks
    // again before it writes.
    bool recordAbsent = false;
};

bool bindObstacleProperties(SAA_CustomContext ctx, CObstaclePropertiesOperator& op);
// Shows the obstacle's name, selects it and puts its record into the dialog; true when the
// dialog holds the record. What the host refuses is said on the status bar.
bool showObstacle(SAA_Dialog dialog, CObstaclePropertiesOperator& op, const SAA_Elem& element);
// The obstacle's record into the operator, the defaults first; false when the host refuses
// the record it has (a missing record is no failure).
bool readEditedObstacleData(CObstaclePropertiesOperator& op, const SAA_Elem& element);
bool writeObstacleData(CObstaclePropertiesOperator& op, const SAA_Elem& element);
