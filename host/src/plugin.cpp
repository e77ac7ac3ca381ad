/*
 * Loads a plug-in library and resolves an operator's entry points in it by symbol name; the
 * pointers handed out stay usable only while the PluginLibrary that owns the handle lives.
 */
#include "host/src/plugin.h"

#include <dlfcn.h>

namespace zrhost {

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
    // Clears any earlier error, so the text read after a failed dlopen belongs to this call.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + path);
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, path));
}

PluginLibrary::~PluginLibrary() {
    if (handle_)
        dlclose(handle_);
}

EntryPoint PluginLibrary::find(const std::string& symbol) const {
    auto it = cache_.find(symbol);
    if (it != cache_.end())
        return it->second;
    dlerror();
    void* address = dlsym(handle_, symbol.c_str());
    // Object-to-function pointer conversion is how dlsym is meant to be used.
    EntryPoint fn = reinterpret_cast<EntryPoint>(address);
    // A null result is cached too, so a missing export is looked up only once.
    cache_.emplace(symbol, fn);
    return fn;
}

EntryPoints bindEntryPoints(const PluginLibrary& lib, const OperatorDef& def) {
    EntryPoints e;
    e.setup = lib.find("setup" + def.suffix);
    e.init = lib.find("init" + def.suffix);
    e.update = lib.find("update" + def.suffix);
    e.render = lib.find("render" + def.suffix);
    e.edit = lib.find("edit" + def.suffix);
    e.save = lib.find("save" + def.suffix);
    e.cleanup = lib.find("cleanup" + def.suffix);
    // Pop-ups without a setup export get no map entry; a named but missing export gets a null one.
    for (const auto& [name, d] : def.popups)
        if (!d.setupExport.empty())
            e.popupSetups[name] = lib.find(d.setupExport);
    return e;
}

}  // namespace zrhost
