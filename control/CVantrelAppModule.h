#pragma once
// The module object: its lock count, its replacement values and its registration for the
// machine or for the user.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/RegistryScript.h"
#include "platform/Result.h"

class CVantrelAppModule {
public:
    static CVantrelAppModule& instance();

    // Server locks; each lock is undone by one unlock. Answer the lock count afterwards.
    long lock();
    long unlock();
    // Counts `object` as a lock for as long as it lives.
    void trackObject(std::weak_ptr<void> object);
    // Server locks plus live objects.
    long lockCount();
    // S_FALSE while anything holds the module, S_OK otherwise.
    platform::HRESULT canUnloadNow();

    // The full path of the file this module was loaded from.
    static std::string modulePath();
    // %MODULE% and %APPID%.
    platform::RegistryScript::Replacements replacements() const;

    // The class object of DownloaderPartition: CLASS_E_CLASSNOTAVAILABLE for another class,
    // E_NOINTERFACE for an interface other than the class factory's. The module stays locked
    // while a reference handed out lives.
    platform::HRESULT getClassObject(const platform::Guid& clsid, const platform::Guid& iid,
                                     std::shared_ptr<void>& object);

    // The scope that registration writes: the machine's, or the user's during a per-user
    // install.
    platform::RegistryScope registrationScope() const;
    // Writes the application identifier, the class and the type library in one atomic step.
    platform::HRESULT registerServer();
    // Removes them again, keeping the keys the scripts keep.
    platform::HRESULT unregisterServer();
    // Registers (install) or unregisters, per user when `commandLine` is the word "user" in any
    // letter case. A failed registration is undone and its failure returned.
    platform::HRESULT install(bool install, const char16_t* commandLine);

    // Whether a command line of DllInstall asks for the user's scope.
    static bool isUserSwitch(const char16_t* commandLine);

    CVantrelAppModule(const CVantrelAppModule&) = delete;
    CVantrelAppModule& operator=(const CVantrelAppModule&) = delete;

private:
    CVantrelAppModule() = default;

    // Registers or unregisters in the current scope; the caller holds registrationLock_.
    platform::HRESULT writeRegistration(bool registering);

    std::atomic<long> locks_{0};
    std::mutex objectsLock_;
    std::vector<std::weak_ptr<void>> objects_;
    std::atomic<bool> perUser_{false};
    // One registration at a time, so that a per-user install never leaks its scope to another.
    std::mutex registrationLock_;
};
