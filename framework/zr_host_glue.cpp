#include "framework/zr_host_glue.h"

#include <cstdio>

SAA_Status zrAddCallbacks(SAA_Dialog dialog, const ZRCallbackRow* rows, size_t count, void* data) {
    for (size_t r = 0; r < count; ++r) {
        for (int item : rows[r].items) {
            if (item == 0) {
                break;
            }
            const SAA_Status status =
                SAA_dialogitemAddCallback(dialog, item, rows[r].callback, data);
            if (status != SAA_SUCCESS) {
                return status;
            }
        }
    }
    return SAA_SUCCESS;
}

void zrAnnounceOperator(const char* name, const char* module, const char* version) {
    char line[256];
    std::snprintf(line, sizeof line, "Name: %s, Module: %s, Version: %s", name, module, version);
    SAA_statusBarSet(line, SAA_STATUS_INFO);
}

void zrReleaseBound(SAA_CustomContext ctx, CZRContext* op) {
    delete op;
    SAA_customContextSetInstanceData(ctx, nullptr);
}

void zrDropUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key) {
    int size = 0;
    if (SAA_elementGetUserDataSize(&scene, &element, key, &size) == SAA_SUCCESS && size > 0) {
        SAA_elementDestroyUserData(&scene, &element, key);
    }
}
