#include "properties/common_plugin.h"

#include <cstdio>
#include <vector>

void announceOperator(const char* name, const char* module, const char* version) {
    char line[256];
    std::snprintf(line, sizeof line, "Name: %s, Module: %s, Version: %s", name, module, version);
    SAA_statusBarSet(line, SAA_STATUS_INFO);
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
}

SAA_Status fetchInstance(SAA_CustomContext ctx, CZRContext*& instance) {
    instance = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    if (status != SAA_SUCCESS) {
        return status;
    }
    instance = static_cast<CZRContext*>(data);
    return SAA_SUCCESS;
}

SAA_Status releaseInstance(SAA_CustomContext ctx) {
    // Also when the host cannot give the instance back: what init made is freed.
    CZRContext* instance = zrCleanupInstance<CZRContext>(ctx);
    if (instance == nullptr) {
        return SAA_SUCCESS;
    }
    delete instance;
    SAA_customContextSetInstanceData(ctx, nullptr);
    return SAA_SUCCESS;
}

bool elementName(const SAA_Scene& scene, const SAA_Elem& element, std::string& name) {
    name.clear();
    int length = 0;
    if (SAA_elementGetNameLength(&scene, &element, &length) != SAA_SUCCESS || length < 0) {
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (SAA_elementGetName(&scene, &element, static_cast<int>(buffer.size()), buffer.data()) !=
        SAA_SUCCESS) {
        return false;
    }
    buffer.back() = '\0';
    name = buffer.data();
    return true;
}

SAA_Status addDialogCallbacks(SAA_Dialog dialog, const DialogCallbackRow* rows, int rowCount,
                              void* data) {
    for (int r = 0; r < rowCount; ++r) {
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
