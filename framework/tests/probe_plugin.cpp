// A small operator library for the framework tests: binds contexts through the host glue as
// the operators do, shows a status line per update, keeps quiet while the host renders and
// keeps a record only while the scene is saved.
#include <stdexcept>

#include "framework/zr_context.h"
#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_user_data.h"

namespace {

constexpr char kProbeSaveKey[] = "ZR_PROBE_SAVE";

// Says when it is freed, so that a test sees cleanup find the instance.
class CProbeContext : public CZRContext {
public:
    CProbeContext() = default;
    CProbeContext(const CProbeContext&) = delete;
    CProbeContext& operator=(const CProbeContext&) = delete;
    ~CProbeContext() override { SAA_statusBarSet("Probe freed", SAA_STATUS_INFO); }
};

SAA_Status setup(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CZRContext* c = zrBindNewInstance<CProbeContext>(ctx, true);
    if (c == nullptr) {
        return SAA_FAILURE;
    }
    c->dialogMode = 1;
    return SAA_SUCCESS;
}

SAA_Status init(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CZRContext* c = nullptr;
    zrFetchInstance(ctx, c);
    if (c == nullptr) {
        // A loaded scene: no setup ran for this instance.
        c = zrBindNewInstance<CProbeContext>(ctx, true);
        if (c == nullptr) {
            return SAA_FAILURE;
        }
    }
    c->dialogMode = 0;
    return SAA_SUCCESS;
}

SAA_Status update(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    SAA_Status status = SAA_SUCCESS;
    CZRContext* c = zrEntryInstance<CZRContext>(ctx, status);
    if (c == nullptr) {
        return status;
    }
    c->showStatus("Probe update", SAA_STATUS_INFO);
    return SAA_SUCCESS;
}

SAA_Status render(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    CZRContext* c = nullptr;
    zrFetchInstance(ctx, c);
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

SAA_Status save(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrSaveEntry<CZRContext>(ctx, kProbeSaveKey, [](CZRContext& c) {
        return setIntUserData(c.scene, c.icon, kProbeSaveKey, 1) == SAA_SUCCESS;
    });
}

SAA_Status cleanup(SAA_CustomContext ctx) {
    return zrCleanupEntry<CZRContext>(ctx);
}

// The bare context of an operator without a use for its element.
SAA_Status initBare(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrBindNewInstance<CProbeContext>(ctx, false) != nullptr ? SAA_SUCCESS : SAA_FAILURE;
}

// An operator whose update throws after binding: the guard answers the host, and cleanup
// still frees the instance.
SAA_Status updateThrowing(SAA_CustomContext) {
    throw std::runtime_error("probe");
}

SAA_Status cleanupThrowing(SAA_CustomContext ctx) {
    return zrCleanupEntry<CZRContext>(
        ctx, [](CZRContext&) -> SAA_Status { throw std::runtime_error("probe cleanup"); });
}

}  // namespace

ZR_EXPORT SAA_Status setupProbe(SAA_CustomContext ctx) {
    return zrGuarded<setup>(ctx);
}
ZR_EXPORT SAA_Status initProbe(SAA_CustomContext ctx) {
    return zrGuarded<init>(ctx);
}
ZR_EXPORT SAA_Status updateProbe(SAA_CustomContext ctx) {
    return zrGuarded<update>(ctx);
}
ZR_EXPORT SAA_Status renderProbe(SAA_CustomContext ctx) {
    return zrGuarded<render>(ctx);
}
ZR_EXPORT SAA_Status saveProbe(SAA_CustomContext ctx) {
    return zrGuarded<save>(ctx);
}
ZR_EXPORT SAA_Status cleanupProbe(SAA_CustomContext ctx) {
    return zrGuarded<cleanup>(ctx);
}
ZR_EXPORT SAA_Status initBareProbe(SAA_CustomContext ctx) {
    return zrGuarded<initBare>(ctx);
}
ZR_EXPORT SAA_Status cleanupBareProbe(SAA_CustomContext ctx) {
    return zrGuarded<cleanup>(ctx);
}
ZR_EXPORT SAA_Status initThrowingProbe(SAA_CustomContext ctx) {
    return zrGuarded<initBare>(ctx);
}
ZR_EXPORT SAA_Status updateThrowingProbe(SAA_CustomContext ctx) {
    return zrGuarded<updateThrowing>(ctx);
}
ZR_EXPORT SAA_Status cleanupThrowingProbe(SAA_CustomContext ctx) {
    return zrGuarded<cleanupThrowing>(ctx);
}
