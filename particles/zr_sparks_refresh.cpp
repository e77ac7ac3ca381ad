// ZR_SparksRefresh: a one-shot operator that makes the particle system start its simulation
// anew. All its work happens when it is initialised; afterwards it only waits for deletion.
#include <new>

#include "framework/zr_context.h"
#include "framework/zr_export.h"
#include "framework/zr_sparks_lookup.h"
#include "framework/zr_user_data.h"

namespace {

constexpr char kRefreshName[] = "ZR_SparksRefresh";
constexpr char kRefreshVersion[] = "1.00";

// Nothing of its own: the context carries the scene and the quiet switch.
class CSparksRefreshOperator : public CZRContext {};

SAA_Status initRefresh(SAA_CustomContext ctx) {
    announceSparksOperator(kRefreshName, kRefreshVersion);
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    auto* op = new (std::nothrow) CSparksRefreshOperator;
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    if (!op->init(ctx, false)) {
        delete op;
        SAA_customContextSetInstanceData(ctx, nullptr);
        return SAA_FAILURE;
    }
    SAA_Elem sparks = zrNoElement();
    if (findSparksElement(ctx, op->scene, sparks) != 0) {
        op->showStatus("Error finding ZR_Sparks in scene!!!\n", SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    if (!zrNamesElement(sparks)) {
        op->showStatus("No ZR_Sparks found in scene!!!\n", SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    MailboxMessage message;
    message.code = MSG_REFRESH;
    postZrMessage(op->scene, sparks, message);
    if (evaluateAtCurrentFrame(op->scene, sparks) != SAA_SUCCESS) {
        op->showStatus("Cannot refresh ZR_Sparks!!!\n", SAA_STATUS_ERROR);
        return SAA_REFUSED;
    }
    return SAA_SUCCESS;
}

SAA_Status cleanupRefresh(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what init made is freed.
    delete zrCleanupInstance<CSparksRefreshOperator>(ctx);
    SAA_customContextSetInstanceData(ctx, nullptr);
    return SAA_SUCCESS;
}

}  // namespace

ZR_EXPORT SAA_Status initSparksRefresh(SAA_CustomContext ctx) {
    try {
        return initRefresh(ctx);
    } catch (...) {
        return SAA_FAILURE;
    }
}

ZR_EXPORT SAA_Status cleanupSparksRefresh(SAA_CustomContext ctx) {
    try {
        return cleanupRefresh(ctx);
    } catch (...) {
        return SAA_FAILURE;
    }
}
