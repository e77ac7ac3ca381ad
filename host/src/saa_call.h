// How every SAA_ function runs: fault injection first, no exception escapes, the
// call log when switched on; and the lookups that turn records into scene objects.
#pragma once

#include <string>

#include "host/src/host.h"

namespace zrhost {

template <class Body>
SAA_Status guardedCall(const char* name, Body&& body) {
    Host& host = Host::instance();
    SAA_Status status = SAA_FAILURE;
    if (!host.injectFault(name)) {
        try {
            status = body(host);
        } catch (...) {
            status = SAA_FAILURE;
        }
    }
    if (host.callLogEnabled)
        host.callLog.push_back(std::string(name) + " " + std::to_string(status));
    return status;
}

// The element a record names in the current scene, or null (bad scene record, bad check word,
// no element, destroyed element).
Element* resolve(Host& host, const SAA_Scene* scene, const SAA_Elem* elem);
Model* resolveModel(Host& host, const SAA_Scene* scene, const SAA_Elem* elem);

// Copies text into buf of bufSize bytes, at most bufSize - 1 characters, terminated.
bool copyText(const std::string& text, int bufSize, char* buf);

}  // namespace zrhost
