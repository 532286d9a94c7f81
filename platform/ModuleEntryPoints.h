#pragma once
// The entry points that an in-process server module exports with C linkage, and their names.
#include <memory>

#include "platform/Guid.h"
#include "platform/Result.h"

namespace platform {

// The class object of `clsid` as its interface `iid` (usually IID_IClassFactory).
// CLASS_E_CLASSNOTAVAILABLE for a class the module does not serve.
using DllGetClassObjectFn = HRESULT(const Guid* clsid, const Guid* iid,
                                    std::shared_ptr<void>* object);
// S_OK when the module may be unloaded, S_FALSE while anything of it is in use.
using DllCanUnloadNowFn = HRESULT();
using DllRegisterServerFn = HRESULT();
using DllUnregisterServerFn = HRESULT();
// Installs (install != 0) or uninstalls; `commandLine` is NUL-terminated UTF-16, may be null.
using DllInstallFn = HRESULT(int install, const char16_t* commandLine);

inline constexpr char kDllGetClassObject[] = "DllGetClassObject";
inline constexpr char kDllCanUnloadNow[] = "DllCanUnloadNow";
inline constexpr char kDllRegisterServer[] = "DllRegisterServer";
inline constexpr char kDllUnregisterServer[] = "DllUnregisterServer";
inline constexpr char kDllInstall[] = "DllInstall";

}  // namespace platform
