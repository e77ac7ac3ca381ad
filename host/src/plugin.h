// Plug-in libraries as the host loads them: dlopen with local binding, entry points found
// by name. A missing export means the operator has no such entry point.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/src/op_definition.h"
#include "saa.h"

namespace zrhost {

using EntryPoint = SAA_Status (*)(SAA_CustomContext ctx);

class PluginLibrary {
public:
    // Opens the library (RTLD_NOW | RTLD_LOCAL); null with error set when it cannot be loaded.
    static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    // The exported function of that name, or null.
    EntryPoint find(const std::string& symbol) const;

private:
    PluginLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
    mutable std::map<std::string, EntryPoint> cache_;
};

// The entry points of one operator, resolved as "setup" + suffix and so on.
struct EntryPoints {
    EntryPoint setup = nullptr;
    EntryPoint init = nullptr;
    EntryPoint update = nullptr;
    EntryPoint render = nullptr;
    EntryPoint edit = nullptr;
    EntryPoint save = nullptr;
    EntryPoint cleanup = nullptr;
    std::map<std::string, EntryPoint> popupSetups;  // by pop-up dialog name
};

EntryPoints bindEntryPoints(const PluginLibrary& lib, const OperatorDef& def);

}  // namespace zrhost
