// ZR_SparksRefresh: a one-shot operator that makes the particle system start its simulation
// anew. All its work happens when it is initialised; afterwards it only waits for deletion.
#include "framework/zr_context.h"
#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"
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
    auto* op = zrBindNewInstance<CSparksRefreshOperator>(ctx, false);
    if (op == nullptr) {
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

}  // namespace

ZR_EXPORT SAA_Status initSparksRefresh(SAA_CustomContext ctx) {
    return zrGuarded<initRefresh>(ctx);
}

// Also when the host cannot give the instance back: what init made is freed.
ZR_EXPORT SAA_Status cleanupSparksRefresh(SAA_CustomContext ctx) {
    return zrGuarded<zrCleanupEntry<CSparksRefreshOperator>>(ctx);
}
