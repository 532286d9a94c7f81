#pragma once
// A loaded shared module. The object owns a handle on it; the module itself stays mapped until the
// process ends, whatever becomes of its handles.
#include <string>

#include "platform/Result.h"

namespace platform {

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ~ModuleLibrary();
    ModuleLibrary(ModuleLibrary&& other) noexcept;
    ModuleLibrary& operator=(ModuleLibrary&& other) noexcept;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Loads the module at `path` with its symbols kept to itself. CO_E_DLLNOTFOUND when no file
    // is there, CO_E_ERRORINDLL when it cannot be loaded; `error` then says why.
    HRESULT load(const std::string& path, std::string& error);

    bool loaded() const { return handle_ != nullptr; }

    // The exported function `name` of type F, or null when the module does not export it.
    template <class F>
    F* function(const char* name) const {
        return reinterpret_cast<F*>(symbol(name));
    }

private:
    using RawFunction = void (*)();
    RawFunction symbol(const char* name) const;
    void unload();

    void* handle_ = nullptr;
};

}  // namespace platform
