#include "properties/obstacle_properties.h"

#include <cstring>
#include <new>
#include <string>

#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_user_data.h"
#include "properties/common_plugin.h"
#include "properties/obstacle_record.h"

namespace {

constexpr const char* kOperatorName = "ZR_ObstacleProperties";
constexpr const char* kNotShownWhichMessage = "Cannot show which obstacle is edited";
constexpr const char* kRecordNotShownMessage =
    "Cannot show the obstacle's properties: an apply keeps its record";
constexpr const char* kNotListedMessage = "Cannot list the obstacles";
constexpr const char* kNotSetMessage = "Cannot set obstacle properties!";

// An obstacle index that names an entry of the list, or -1.
int checkedIndex(const CObstaclePropertiesOperator& op, int index) {
    return index >= 0 && static_cast<size_t>(index) < op.obstacleElements.size() ? index : -1;
}

// The elements related to element through the obstacle relation in the given direction.
bool obstacleRelations(const SAA_Scene& scene, const SAA_Elem& element, int direction,
                       std::vector<SAA_Elem>& out) {
    out.clear();
    SAA_RelHandle handle = 0;
    int count = 0;
    if (SAA_relationGetNbElementsExtended(&scene, &element, kObstacleRelation, direction, 0,
                                          &handle, &count) != SAA_SUCCESS) {
        return false;
    }
    if (count < 1) {
        return true;
    }
    out.resize(static_cast<size_t>(count));
    if (SAA_relationGetElementsExtended(&scene, &element, kObstacleRelation, direction, 0, handle,
                                        count, out.data()) != SAA_SUCCESS) {
        out.clear();
        return false;
    }
    return true;
}

// Moves the shown obstacle from old to currentIndex: list entry, host selection, dialog.
SAA_Status moveToCurrent(SAA_Dialog dialog, CObstaclePropertiesOperator& op, int old) {
    if (old == op.currentIndex) {
        return SAA_SUCCESS;
    }
    const int index = op.currentIndex;
    op.obstacleNames.setSelected(1, &index, true);
    SAA_Status status = SAA_SUCCESS;
    if (checkedIndex(op, old) >= 0) {
        status = SAA_selectlistSetElements(&op.scene, SAA_SELECT_REMOVE, 1,
                                           &op.obstacleElements[static_cast<size_t>(old)]);
        if (status != SAA_SUCCESS) {
            op.showStatus(kNotShownWhichMessage, SAA_STATUS_WARNING);
        }
    }
    // Shown in any case: the dialog must not hold the previous obstacle's values for this one.
    showObstacle(dialog, op, op.obstacleElements[static_cast<size_t>(index)]);
    return status;
}

// ---- Dialog callbacks -----------------------------------------------------------------------

int applyObstacleProperties(SAA_Dialog dialog, int, void* data) {
    if (data == nullptr) {
        return SAA_FAILURE;
    }
    try {
        auto& op = *static_cast<CObstaclePropertiesOperator*>(data);
        // A read the host refuses keeps the value as it was, and says so.
        CDialogReader in(dialog);
        op.friction = in.floatValue(kObstacleFrictionItem, op.friction);
        op.bounce = in.floatValue(kObstacleBounceItem, op.bounce);
        op.obstacleType =
            static_cast<uint8_t>(in.pulldownValue(kObstacleTypeItem, op.obstacleType));
        op.deformable = in.flagValue(kObstacleDeformableItem, op.deformable);
        in.report(op);
        const int index = checkedIndex(op, op.currentIndex);
        bool writable = index >= 0 && op.recordShown;
        if (writable && op.recordAbsent) {
            // A record the host would not give when the obstacle was shown is not replaced by
            // the dialog's defaults.
            int size = 0;
            if (SAA_elementGetUserDataSize(&op.scene,
                                           &op.obstacleElements[static_cast<size_t>(index)],
                                           ZR_OBSTACLE_DATA, &size) == SAA_SUCCESS) {
                op.showStatus(kRecordNotShownMessage, SAA_STATUS_WARNING);
                writable = false;
            }
        }
        if (!writable || !writeObstacleData(op, op.obstacleElements[static_cast<size_t>(index)])) {
            op.showStatus(kNotSetMessage, SAA_STATUS_INFO);
            return SAA_REFUSED;
        }
        op.recordAbsent = false;
        return SAA_SUCCESS;
    } catch (...) {
        return SAA_REFUSED;
    }
}

int onObstacleOk(SAA_Dialog dialog, int item, void* data) {
    applyObstacleProperties(dialog, item, data);
    return SAA_SUCCESS;
}

int onObstacleStep(SAA_Dialog dialog, int item, void* data) {
    return zrGuardCallback<CObstaclePropertiesOperator>(
        data, [&](CObstaclePropertiesOperator& op) -> int {
            const int count = static_cast<int>(op.obstacleElements.size());
            if (count < 1) {
                return SAA_SUCCESS;
            }
            const int old = op.currentIndex;
            if (item == kObstacleNextItem) {
                op.currentIndex = old + 1 < count ? old + 1 : 0;
            } else if (item == kObstaclePreviousItem) {
                op.currentIndex = old - 1 >= 0 ? old - 1 : count - 1;
            }
            return moveToCurrent(dialog, op, old);
        });
}

int onObstacleListSelect(SAA_Dialog dialog, int, void* data) {
    return zrGuardCallback<CObstaclePropertiesOperator>(
        data, [&](CObstaclePropertiesOperator& op) -> int {
            const int old = op.currentIndex;
            // A selection the host cannot give keeps the shown obstacle, and says so.
            CDialogReader in(dialog);
            std::vector<int> picked;
            in.listSelection(kObstacleListItem, picked);
            in.report(op);
            // The host's index is used only when it names an obstacle.
            const int index = picked.empty() ? -1 : checkedIndex(op, picked.front());
            if (index >= 0) {
                op.currentIndex = index;
            } else if (checkedIndex(op, op.currentIndex) >= 0) {
                op.obstacleNames.setSelected(1, &op.currentIndex, true);
            }
            return moveToCurrent(dialog, op, old);
        });
}

const ZRCallbackRow kObstacleCallbacks[] = {
    {applyObstacleProperties, {kObstacleApplyItem, 0}},
    {onObstacleOk, {kObstacleOkItem, 0}},
    {onObstacleStep, {kObstaclePreviousItem, kObstacleNextItem, 0}},
    {onObstacleListSelect, {kObstacleListItem, 0}},
};

// ---- Setup ----------------------------------------------------------------------------------

SAA_Status setupEditor(SAA_CustomContext ctx) {
    announceOperator(kOperatorName, "Model", "1.00");
    auto* op = new (std::nothrow) CObstaclePropertiesOperator;
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    if (!bindObstacleProperties(ctx, *op)) {
        delete op;
        SAA_customContextSetInstanceData(ctx, nullptr);
        return SAA_FAILURE;
    }
    // From here the instance is bound: a refusal leaves it to the cleanup the host runs.
    op->dialogMode = 1;

    if (!op->selection.fromSelection(SAA_MODEL_MESH_MASK)) {
        return SAA_FAILURE;
    }
    if (op->selection.empty()) {
        op->showStatus("No valid object selected!", SAA_STATUS_INFO);
        return SAA_REFUSED;
    }

    // A simulation's element lists its obstacles; otherwise the selected obstacles count.
    if (op->selection.size() == 1 &&
        !obstacleRelations(op->scene, op->selection[0], 0, op->obstacleElements)) {
        return SAA_FAILURE;
    }
    if (op->obstacleElements.empty()) {
        std::vector<SAA_Elem> simulations;
        for (const SAA_Elem& e : op->selection.elements()) {
            if (!obstacleRelations(op->scene, e, 1, simulations)) {
                return SAA_FAILURE;
            }
            if (!simulations.empty()) {
                op->obstacleElements.push_back(e);
            }
        }
    }
    if (op->obstacleElements.empty()) {
        op->showStatus("No valid obstacle to display!", SAA_STATUS_INFO);
        return SAA_REFUSED;
    }

    CValueItem(ctx, kObstacleNameItem, -1, -1).setEnabled(false);
    const SAA_Status removed = SAA_selectlistSetElements(&op->scene, SAA_SELECT_REMOVE,
                                                         static_cast<int>(op->selection.size()),
                                                         op->selection.elements().data());
    if (removed != SAA_SUCCESS) {
        return removed;
    }

    op->obstacleNames.clear();
    op->obstacleNames.setSelectionMode(CTextListItem::kSingleSelection);
    for (size_t i = 0; i < op->obstacleElements.size(); ++i) {
        std::string name;
        if (!elementName(op->scene, op->obstacleElements[i], name)) {
            return SAA_FAILURE;
        }
        // A list without one of them would send a later pick to another obstacle.
        if (!op->obstacleNames.addItem(static_cast<int>(i), name.c_str())) {
            op->showStatus(kNotListedMessage, SAA_STATUS_ERROR);
            return SAA_FAILURE;
        }
    }
    op->obstacleNames.setSelected(1, &op->currentIndex, true);
    showObstacle(ctx, *op, op->obstacleElements[static_cast<size_t>(op->currentIndex)]);

    return zrAddCallbacks(ctx, kObstacleCallbacks, op);
}

// Also when the host cannot give the instance back: what setup or init made is freed. The
// host drops the operator whatever cleanup answers, so the instance goes in any case.
SAA_Status cleanupEditor(SAA_CustomContext ctx) {
    return zrCleanupEntry<CObstaclePropertiesOperator>(ctx, [](CObstaclePropertiesOperator& op) {
        SAA_Status status = SAA_SUCCESS;
        if (!op.selection.empty()) {
            status = SAA_selectlistSetElements(&op.scene, SAA_SELECT_ADD,
                                               static_cast<int>(op.selection.size()),
                                               op.selection.elements().data());
        }
        if (status == SAA_SUCCESS) {
            SAA_sceneRefresh(&op.scene);
        }
        return status;
    });
}

}  // namespace

CObstaclePropertiesOperator::CObstaclePropertiesOperator()
    : selection(scene),
      recordVersion(1),
      friction(1.0f),
      bounce(1.0f),
      obstacleType(OBSTACLE_BOX),
      deformable(0),
      reserved(0.0f),
      oneSided(1),
      currentIndex(0) {}

bool bindObstacleProperties(SAA_CustomContext ctx, CObstaclePropertiesOperator& op) {
    if (!op.init(ctx, false)) {
        return false;
    }
    op.selection.setScene(op.scene);
    op.obstacleNames.attach(ctx, kObstacleListItem);
    return true;
}

bool showObstacle(SAA_Dialog dialog, CObstaclePropertiesOperator& op, const SAA_Elem& element) {
    // Which obstacle is shown is display only: its record is shown whatever of that fails.
    std::string name;
    bool named =
        elementName(op.scene, element, name) &&
        SAA_dialogitemSetStringValue(dialog, kObstacleNameItem, 0, name.c_str()) == SAA_SUCCESS;
    if (SAA_selectlistSetElements(&op.scene, SAA_SELECT_ADD, 1, &element) != SAA_SUCCESS) {
        named = false;
    } else {
        SAA_sceneRefresh(&op.scene);
    }
    if (!named) {
        op.showStatus(kNotShownWhichMessage, SAA_STATUS_WARNING);
    }
    // A failed read or display leaves the dialog with values that are not the record's: the
    // dialog then shows the defaults, never the values of the obstacle shown before, and an
    // apply is refused until the obstacle is shown again.
    const bool read = readEditedObstacleData(op, element);
    bool shown = CFloatItem(dialog, kObstacleFrictionItem).setValue(op.friction);
    shown = CFloatItem(dialog, kObstacleBounceItem).setValue(op.bounce) && shown;
    shown = CPulldownItem(dialog, kObstacleTypeItem).select(op.obstacleType) && shown;
    shown = CStateItem(dialog, kObstacleDeformableItem)
                .setValue(op.deformable != 0 ? SAA_TRUE : SAA_FALSE) &&
            shown;
    op.recordShown = read && shown;
    if (!op.recordShown) {
        op.showStatus(kRecordNotShownMessage, SAA_STATUS_WARNING);
    }
    return op.recordShown;
}

bool readEditedObstacleData(CObstaclePropertiesOperator& op, const SAA_Elem& element) {
    ObstacleRecord record;
    auto take = [&op](const ObstacleRecord& r) {
        op.recordVersion = r.version;
        op.friction = r.friction;
        op.bounce = r.bounce;
        op.obstacleType = r.type;
        op.deformable = r.deformable;
        op.reserved = r.reserved;
        op.oneSided = r.oneSided;
    };
    take(record);
    op.recordAbsent = false;
    // The host answers a model without a record as a failed size query: the defaults stand,
    // and an apply asks again.
    int size = 0;
    if (SAA_elementGetUserDataSize(&op.scene, &element, ZR_OBSTACLE_DATA, &size) != SAA_SUCCESS) {
        op.recordAbsent = true;
        return true;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(op.scene, element, foreign, block, ZR_OBSTACLE_DATA)) {
        return false;
    }
    // A record cut short keeps the defaults of the fields it lacks.
    decodeObstacleRecord(block.data(), block.size(), zrBlockOrder(foreign), record);
    take(record);
    return true;
}

bool writeObstacleData(CObstaclePropertiesOperator& op, const SAA_Elem& element) {
    ObstacleRecord record;
    record.version = op.recordVersion;
    record.friction = op.friction;
    record.bounce = op.bounce;
    record.reserved = op.reserved;
    record.oneSided = op.oneSided;
    record.type = op.obstacleType;
    record.deformable = op.deformable;
    std::vector<uint8_t> block;
    try {
        block = encodeObstacleRecord(record, kZRNativeOrder);
    } catch (const std::bad_alloc&) {
        SAA_statusBarSet(kZRAllocationMessage, SAA_STATUS_INFO);
        return false;
    }
    return storeUserData(op.scene, element, ZR_OBSTACLE_DATA, block) == SAA_SUCCESS;
}

ZR_EXPORT SAA_Status setupObstacleProperties(SAA_CustomContext ctx) {
    return zrGuarded<setupEditor>(ctx);
}

ZR_EXPORT SAA_Status cleanupObstacleProperties(SAA_CustomContext ctx) {
    return zrGuarded<cleanupEditor>(ctx);
}
