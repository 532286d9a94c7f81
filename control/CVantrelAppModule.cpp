/*
 * Keeps the process-wide module object that decides whether the library may be unloaded and that
 * writes or removes its registry registration. Server locks and tracked objects both go into
 * lockCount, which canUnloadNow turns into S_OK or S_FALSE. getClassObject hands out the one
 * DownloaderPartition factory and holds one lock per reference it gives. Registration runs the
 * scripts through eachScript inside one Registry::update, with %MODULE% and %APPID% filled in.
 * install sets the per-user scope only while registrationLock_ is held, and clears it before
 * returning.
 */
#include "control/CVantrelAppModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "control/DownloaderPartitionFactory.h"
#include "control/ModuleIdentifiers.h"
#include "control/RegistryScripts.h"
#include "platform/ClassFactory.h"
#include "src/Biz/Log.h"

using platform::HRESULT;
using platform::RegistryHive;
using platform::RegistryScript;

namespace {

// Its address tells which loaded file holds this code.
const char kAnchor = 0;

// Built anew on each call; eachScript walks them in this order: application identifier, control
// class, then type library.
std::vector<RegistryScript> scripts(const RegistryScript::Replacements& replacements) {
    return {RegistryScript(RegistryScripts::applicationId(), replacements),
            RegistryScript(RegistryScripts::controlClass(), replacements),
            RegistryScript(RegistryScripts::typeLibrary(), replacements)};
}

// Applies `step` to every script in order; the first failure ends it.
HRESULT eachScript(const RegistryScript::Replacements& replacements,
                   const std::function<HRESULT(const RegistryScript&)>& step) {
    for (const RegistryScript& script : scripts(replacements)) {
        if (const HRESULT result = step(script); platform::FAILED(result)) {
            return result;
        }
    }
    return platform::S_OK;
}

// Folds only the ASCII capitals of `a`, so `b` must already be lower case: u'U' against 'u' is
// true, but a capital `b` never matches.
bool sameLetters(char16_t a, char b) {
    const char16_t lower = a >= u'A' && a <= u'Z' ? static_cast<char16_t>(a - u'A' + u'a') : a;
    return lower == static_cast<char16_t>(b);
}

}  // namespace

CVantrelAppModule& CVantrelAppModule::instance() {
    static CVantrelAppModule module;
    return module;
}

long CVantrelAppModule::lock() {
    return ++locks_;
}

long CVantrelAppModule::unlock() {
    return --locks_;
}

void CVantrelAppModule::trackObject(std::weak_ptr<void> object) {
    std::lock_guard guard(objectsLock_);
    objects_.push_back(std::move(object));
}

// Expired objects are dropped first, so a destroyed control stops counting: with one server lock
// and two tracked objects, one of them dead, the answer is 2.
long CVantrelAppModule::lockCount() {
    std::lock_guard guard(objectsLock_);
    std::erase_if(objects_, [](const std::weak_ptr<void>& object) { return object.expired(); });
    return locks_.load() + static_cast<long>(objects_.size());
}

HRESULT CVantrelAppModule::canUnloadNow() {
    return lockCount() == 0 ? platform::S_OK : platform::S_FALSE;
}

std::string CVantrelAppModule::modulePath() {
    Dl_info info{};
    std::string path;
    if (::dladdr(&kAnchor, &info) != 0 && info.dli_fname != nullptr) {
        path = info.dli_fname;
    }
    // The main program may be reported by its bare name or not at all.
    if (path.find('/') == std::string::npos) {
        path = "/proc/self/exe";
    }
    std::error_code error;
    // weakly_canonical resolves the /proc/self/exe link and any relative parts; when it fails, the
    // path as found is returned unchanged.
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

RegistryScript::Replacements CVantrelAppModule::replacements() const {
    return {{"MODULE", modulePath()}, {"APPID", APPID_VantrelApp.toString()}};
}

HRESULT CVantrelAppModule::getClassObject(const platform::Guid& clsid, const platform::Guid& iid,
                                          std::shared_ptr<void>& object) {
    object.reset();
    if (clsid != CLSID_DownloaderPartition) {
        return platform::CLASS_E_CLASSNOTAVAILABLE;
    }
    if (iid != platform::IID_IClassFactory && iid != platform::IID_IUnknown) {
        return platform::E_NOINTERFACE;
    }
    static const auto factory = std::make_shared<DownloaderPartitionFactory>();
    // The lock is taken before the handle exists and released by its deleter, so each handed-out
    // reference holds one lock until its last shared_ptr copy goes; the captured `keep` holds the
    // static factory alongside it.
    lock();
    object = std::shared_ptr<platform::IClassFactory>(
        factory.get(), [keep = factory](platform::IClassFactory*) { instance().unlock(); });
    return platform::S_OK;
}

platform::RegistryScope CVantrelAppModule::registrationScope() const {
    return perUser_.load() ? platform::RegistryScope::User : platform::RegistryScope::Machine;
}

HRESULT CVantrelAppModule::registerServer() {
    std::lock_guard guard(registrationLock_);
    return writeRegistration(true);
}

HRESULT CVantrelAppModule::unregisterServer() {
    std::lock_guard guard(registrationLock_);
    return writeRegistration(false);
}

HRESULT CVantrelAppModule::install(bool install, const char16_t* commandLine) {
    std::lock_guard guard(registrationLock_);
    perUser_.store(isUserSwitch(commandLine));
    HRESULT result = writeRegistration(install);
    if (install && platform::FAILED(result)) {
        // Undoes whatever part was written; the caller gets the registration's failure, not this
        // undo's result.
        writeRegistration(false);
    }
    // The switch holds for this call only, not for later registrations in the process.
    perUser_.store(false);
    return result;
}

HRESULT CVantrelAppModule::writeRegistration(bool registering) {
    // Computed once, so every script in this call sees the same %MODULE% and %APPID%; the scope
    // comes from perUser_, which only install changes.
    const auto replaced = replacements();
    const HRESULT result = platform::Registry::update(registrationScope(), [&](RegistryHive& hive) {
        return eachScript(replaced, [&](const RegistryScript& script) {
            return registering ? script.registerKeys(hive) : script.unregisterKeys(hive);
        });
    });
    VLOG_DEBUG((registering ? "注册模块" : "注销模块")
               << (perUser_.load() ? "(当前用户)" : "(本机)") << ",hr:" << result);
    return result;
}

bool CVantrelAppModule::isUserSwitch(const char16_t* commandLine) {
    static constexpr char kWord[] = "user";
    if (commandLine == nullptr) {
        return false;
    }
    std::size_t i = 0;
    // Stops at the first mismatch, so a shorter text ends at its terminator before anything past
    // it is read, and the last check rejects a longer text: "USER" is true, "use" and "users" are
    // false.
    for (; kWord[i] != '\0'; ++i) {
        if (!sameLetters(commandLine[i], kWord[i])) {
            return false;
        }
    }
    return commandLine[i] == u'\0';
}
