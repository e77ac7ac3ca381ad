/*
 * Announces operators on the status bar and fetches element names, asking the host for the length
 * before the text.
 */
#include "properties/common_plugin.h"

#include <vector>

#include "framework/zr_host_glue.h"

void announceOperator(const char* name, const char* module, const char* version) {
    zrAnnounceOperator(name, module, version);
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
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
    // The buffer is one longer than the reported length, so this terminator costs no character and
    // bounds the string copy below.
    buffer.back() = '\0';
    name = buffer.data();
    return true;
}
