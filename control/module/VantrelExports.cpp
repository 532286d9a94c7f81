// The entry points of the shared module Vantrel2x64.so, exported with C linkage; the export map
// beside this file hides every other symbol.
#include "control/CVantrelAppModule.h"
#include "platform/ModuleEntryPoints.h"

using platform::HRESULT;

extern "C" {
platform::DllGetClassObjectFn DllGetClassObject;
platform::DllCanUnloadNowFn DllCanUnloadNow;
platform::DllRegisterServerFn DllRegisterServer;
platform::DllUnregisterServerFn DllUnregisterServer;
platform::DllInstallFn DllInstall;
}

HRESULT DllGetClassObject(const platform::Guid* clsid, const platform::Guid* iid,
                          std::shared_ptr<void>* object) {
    if (clsid == nullptr || iid == nullptr || object == nullptr) {
        return platform::E_POINTER;
    }
    return CVantrelAppModule::instance().getClassObject(*clsid, *iid, *object);
}

HRESULT DllCanUnloadNow() {
    return CVantrelAppModule::instance().canUnloadNow();
}

HRESULT DllRegisterServer() {
    return CVantrelAppModule::instance().registerServer();
}

HRESULT DllUnregisterServer() {
    return CVantrelAppModule::instance().unregisterServer();
}

HRESULT DllInstall(int install, const char16_t* commandLine) {
    return CVantrelAppModule::instance().install(install != 0, commandLine);
}
