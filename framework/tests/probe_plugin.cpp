// A small operator library for the framework tests: binds contexts as the operators do,
// shows a status line per update and keeps quiet while the host renders.
#include <new>

#include "framework/zr_context.h"
#include "framework/zr_export.h"

namespace {

CZRContext* instanceOf(SAA_CustomContext ctx) {
    void* data = nullptr;
    if (SAA_customContextGetInstanceData(ctx, &data) != SAA_SUCCESS) {
        return nullptr;
    }
    return static_cast<CZRContext*>(data);
}

SAA_Status bind(SAA_CustomContext ctx, bool withIcon) {
    CZRContext* c = new (std::nothrow) CZRContext;
    if (c == nullptr) {
        return SAA_FAILURE;
    }
    if (!c->init(ctx, withIcon)) {
        delete c;
        return SAA_FAILURE;
    }
    return SAA_SUCCESS;
}

SAA_Status release(SAA_CustomContext ctx) {
    delete instanceOf(ctx);
    SAA_customContextSetInstanceData(ctx, nullptr);
    return SAA_SUCCESS;
}

}  // namespace

ZR_EXPORT SAA_Status setupProbe(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    const SAA_Status status = bind(ctx, true);
    if (CZRContext* c = status == SAA_SUCCESS ? instanceOf(ctx) : nullptr) {
        c->dialogMode = 1;
    }
    return status;
}

ZR_EXPORT SAA_Status initProbe(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CZRContext* c = instanceOf(ctx);
    if (c == nullptr) {
        // A loaded scene: no setup ran for this instance.
        if (bind(ctx, true) != SAA_SUCCESS) {
            return SAA_FAILURE;
        }
        c = instanceOf(ctx);
    }
    c->dialogMode = 0;
    return SAA_SUCCESS;
}

ZR_EXPORT SAA_Status updateProbe(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CZRContext* c = instanceOf(ctx);
    if (c == nullptr) {
        return SAA_FAILURE;
    }
    c->showStatus("Probe update", SAA_STATUS_INFO);
    return SAA_SUCCESS;
}

ZR_EXPORT SAA_Status renderProbe(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CZRContext* c = instanceOf(ctx);
    int state = 0;
    if (c == nullptr || SAA_customContextGetState(ctx, &state) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    if (state == SAA_STATE_RENDER_BEGIN) {
        c->setQuiet(true);
    } else if (state == SAA_STATE_RENDER_END) {
        c->setQuiet(false);
    }
    return SAA_SUCCESS;
}

ZR_EXPORT SAA_Status cleanupProbe(SAA_CustomContext ctx) {
    return release(ctx);
}

// The bare context of an operator without a use for its element.
ZR_EXPORT SAA_Status initBareProbe(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return bind(ctx, false);
}

ZR_EXPORT SAA_Status cleanupBareProbe(SAA_CustomContext ctx) {
    return release(ctx);
}
