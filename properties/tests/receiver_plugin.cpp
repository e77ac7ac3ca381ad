// A stand-in simulation for the refresh tests: its element carries a mailbox, and each
// update takes the pending message out of it as the simulations do, counting what it got.
#include <new>
#include <vector>

#include "framework/zr_context.h"
#include "framework/zr_export.h"
#include "framework/zr_user_data.h"

namespace {

// Null covers two cases: the call failed, or it succeeded with no instance stored.
CZRContext* instanceOf(SAA_CustomContext ctx) {
    void* data = nullptr;
    return SAA_customContextGetInstanceData(ctx, &data) == SAA_SUCCESS
               ? static_cast<CZRContext*>(data)
               : nullptr;
}

}  // namespace

ZR_EXPORT SAA_Status initReceiver(SAA_CustomContext ctx) {
    auto* c = new (std::nothrow) CZRContext;
    if (c == nullptr || !c->init(ctx, true)) {
        delete c;
        return SAA_FAILURE;
    }
    // The mailbox has to exist before the first update, which fails if it cannot read the block.
    return setIntUserData(c->scene, c->icon, ZR_MESSAGE, 0) == SAA_SUCCESS ? SAA_SUCCESS
                                                                           : SAA_FAILURE;
}

ZR_EXPORT SAA_Status updateReceiver(SAA_CustomContext ctx) {
    CZRContext* c = instanceOf(ctx);
    if (c == nullptr) {
        return SAA_FAILURE;
    }
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(c->scene, c->icon, foreign, block, ZR_MESSAGE)) {
        return SAA_FAILURE;
    }
    // The reader takes its byte order from the foreign flag the blob read filled in.
    CByteReader in(block.data(), block.size(), zrBlockOrder(foreign));
    int32_t code = MSG_NONE;
    // A block too short for an int counts as no message, and the update still succeeds.
    if (in.i32(code) && code != MSG_NONE) {
        setIntUserData(c->scene, c->icon, "RECEIVED", code);
        const int32_t count = getIntUserData(c->scene, c->icon, "RECEIVED_COUNT", 0);
        setIntUserData(c->scene, c->icon, "RECEIVED_COUNT", count + 1);
        // Emptying the mailbox makes each message count once: after one message, two updates leave
        // RECEIVED_COUNT at 1, not 2.
        setIntUserData(c->scene, c->icon, ZR_MESSAGE, 0);
    }
    return SAA_SUCCESS;
}

ZR_EXPORT SAA_Status cleanupReceiver(SAA_CustomContext ctx) {
    delete zrCleanupInstance<CZRContext>(ctx);
    // With the pointer cleared, a later update finds null and fails instead of using the deleted
    // instance.
    SAA_customContextSetInstanceData(ctx, nullptr);
    return SAA_SUCCESS;
}
