#include "platform/ModuleLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

#include "platform/ClassResult.h"

namespace platform {

ModuleLibrary::~ModuleLibrary() {
    unload();
}

ModuleLibrary::ModuleLibrary(ModuleLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

ModuleLibrary& ModuleLibrary::operator=(ModuleLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

HRESULT ModuleLibrary::load(const std::string& path, std::string& error) {
    unload();
    error.clear();
    // dlopen would search the library path for a bare name; a module is named by its path.
    if (path.empty() || ::access(path.c_str(), F_OK) != 0) {
        error = "no module file at \"" + path + "\"";
        return CO_E_DLLNOTFOUND;
    }
    const std::string named = path.find('/') == std::string::npos ? "./" + path : path;
    // Never unmapped: a module keeps statics that are never destroyed (its log) and may run
    // detached workers, which must stay valid however its handles come and go.
    handle_ = ::dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "the module cannot be loaded";
        return CO_E_ERRORINDLL;
    }
    return S_OK;
}

ModuleLibrary::RawFunction ModuleLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    // POSIX guarantees that a function's address survives the trip through void*.
    return reinterpret_cast<RawFunction>(::dlsym(handle_, name));
}

void ModuleLibrary::unload() {
    if (handle_ != nullptr) {
        ::dlclose(std::exchange(handle_, nullptr));
    }
}

}  // namespace platform
