// The entry points of the shared module Vantrel2x64.so, exported with C linkage; the export map
// beside this file hides every other symbol.
#include "control/CVantrelAppModule.h"
#include "platform/ModuleEntryPoints.h"
#include "src/Biz/Log.h"

using platform::HRESULT;

extern "C" {
platform::DllGetClassObjectFn DllGetClassObject;
platform::DllCanUnloadNowFn DllCanUnloadNow;
platform::DllRegisterServerFn DllRegisterServer;
platform::DllUnregisterServerFn DllUnregisterServer;
platform::DllInstallFn DllInstall;
}

namespace {

void logThrow(const char* entry, const char* what) noexcept {
    try {
        VLOG_DEBUG(entry << "异常:" << what);
    } catch (...) {
        // A failed log line must not escape either.
    }
}

// Nothing may unwind into the caller of an entry point, which knows no C++: a throw becomes a
// failed call, logged.
template <typename Call>
HRESULT guarded(const char* entry, Call call) noexcept {
    try {
        return call();
    } catch (const std::exception& error) {
        logThrow(entry, error.what());
    } catch (...) {
        logThrow(entry, "?");
    }
    return platform::E_FAIL;
}

}  // namespace

HRESULT DllGetClassObject(const platform::Guid* clsid, const platform::Guid* iid,
                          std::shared_ptr<void>* object) {
    if (clsid == nullptr || iid == nullptr || object == nullptr) {
        return platform::E_POINTER;
    }
    return guarded("DllGetClassObject", [&] {
        return CVantrelAppModule::instance().getClassObject(*clsid, *iid, *object);
    });
}

HRESULT DllCanUnloadNow() {
    return guarded("DllCanUnloadNow", [] { return CVantrelAppModule::instance().canUnloadNow(); });
}

HRESULT DllRegisterServer() {
    return guarded("DllRegisterServer",
                   [] { return CVantrelAppModule::instance().registerServer(); });
}

HRESULT DllUnregisterServer() {
    return guarded("DllUnregisterServer",
                   [] { return CVantrelAppModule::instance().unregisterServer(); });
}

HRESULT DllInstall(int install, const char16_t* commandLine) {
    return guarded("DllInstall", [&] {
        return CVantrelAppModule::instance().install(install != 0, commandLine);
    });
}
