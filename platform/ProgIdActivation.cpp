/*
 * Resolves a program identifier to an object in four steps, each feeding the next: the classes
 * root maps the identifier to a class identifier, the class's InprocServer32 key gives a module
 * path, the module's DllGetClassObject gives a class factory, and the factory creates the object.
 * Modules are loaded once per path into a process-wide map guarded by a mutex and kept for the
 * life of the process. Each step sets `error` on failure, and the first failure ends the chain.
 */
#include "platform/ProgIdActivation.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/ClassFactory.h"
#include "platform/ClassResult.h"
#include "platform/ModuleEntryPoints.h"
#include "platform/ModuleLibrary.h"
#include "platform/Registry.h"

namespace platform {

namespace {

std::string hex(HRESULT result) {
    char text[11];
    // Eleven bytes hold "0x", eight hex digits and the terminator; the cast prints a negative
    // HRESULT as its unsigned bit pattern.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    // Two names are equal when neither sorts before the other under the registry's case-blind
    // order, so "both" matches "Both".
    return !RegistryHive::NoCaseLess()(a, b) && !RegistryHive::NoCaseLess()(b, a);
}

HRESULT readClassId(const ClassesRoot& classes, const std::string& progId, Guid& clsid,
                    std::string& error) {
    std::string text;
    if (!classes.readValue(progId + "\\CLSID", "", text)) {
        error = "the program identifier \"" + progId + "\" names no class";
        return CO_E_CLASSSTRING;
    }
    const auto parsed = Guid::fromString(text);
    if (!parsed) {
        error = "the program identifier \"" + progId + "\" names \"" + text +
                "\", which is no class identifier";
        return CO_E_CLASSSTRING;
    }
    clsid = *parsed;
    return S_OK;
}

// Modules stay loaded: objects they made may live until the process ends. Never destroyed, so
// that no module is unloaded under objects that outlive the other statics.
class LoadedModules {
public:
    static LoadedModules& instance() {
        static LoadedModules* const modules = new LoadedModules;
        return *modules;
    }

    HRESULT classObjectEntry(const std::string& path, DllGetClassObjectFn*& entry,
                             std::string& error) {
        // One lock covers both lookup and load, so two threads asking for the same path load it
        // once; a failed load is not stored, so a later call tries again.
        std::lock_guard lock(mutex_);
        auto it = modules_.find(path);
        if (it == modules_.end()) {
            ModuleLibrary module;
            const HRESULT loaded = module.load(path, error);
            if (FAILED(loaded)) {
                return loaded;
            }
            it = modules_.emplace(path, std::move(module)).first;
        }
        // The entry is looked up on every call, also for a module loaded earlier.
        entry = it->second.function<DllGetClassObjectFn>(kDllGetClassObject);
        if (entry == nullptr) {
            error = "the module \"" + path + "\" exports no " + kDllGetClassObject;
            return CO_E_ERRORINDLL;
        }
        return S_OK;
    }

private:
    std::mutex mutex_;
    std::map<std::string, ModuleLibrary> modules_;
};

HRESULT classFactoryOf(const Guid& clsid, const std::string& modulePath,
                       std::shared_ptr<IClassFactory>& factory, std::string& error) {
    DllGetClassObjectFn* entry = nullptr;
    HRESULT result = LoadedModules::instance().classObjectEntry(modulePath, entry, error);
    if (FAILED(result)) {
        return result;
    }
    std::shared_ptr<void> object;
    result = entry(&clsid, &IID_IClassFactory, &object);
    // Success that leaves the object empty is still treated as failure and answered E_UNEXPECTED,
    // so the caller never gets a null factory.
    if (FAILED(result) || object == nullptr) {
        error = "the module \"" + modulePath + "\" has no class object for " + clsid.toString() +
                " (" + hex(result) + ")";
        return FAILED(result) ? result : E_UNEXPECTED;
    }
    // The cast relies on the entry having been asked for IID_IClassFactory; no type check is made
    // here.
    factory = std::static_pointer_cast<IClassFactory>(std::move(object));
    return S_OK;
}

}  // namespace

HRESULT classIdFromProgId(const ClassesRoot& classes, const std::string& progId, Guid& clsid,
                          std::string& error) {
    // A '\' in the identifier is refused so that it names one top-level key and cannot reach into
    // another key's subkeys.
    if (progId.find('\\') != std::string::npos || !RegistryHive::isValidKey(progId) ||
        !classes.hasKey(progId)) {
        error = "no program identifier \"" + progId + "\" is registered";
        return CO_E_CLASSSTRING;
    }
    std::string current;
    // A CLSID subkey wins over CurVer, and with neither readClassId reports that no class is
    // named. CurVer is followed one level only: "App.Doc" with CurVer "App.Doc.2" reads
    // "App.Doc.2\CLSID", and a CurVer under that one is ignored.
    if (classes.hasKey(progId + "\\CLSID") ||
        !classes.readValue(progId + "\\CurVer", "", current)) {
        return readClassId(classes, progId, clsid, error);
    }
    if (current.find('\\') != std::string::npos || !RegistryHive::isValidKey(current) ||
        !classes.hasKey(current)) {
        error = "the program identifier \"" + progId + "\" has the current version \"" + current +
                "\", which is not registered";
        return CO_E_CLASSSTRING;
    }
    return readClassId(classes, current, clsid, error);
}

HRESULT inprocServerOf(const ClassesRoot& classes, const Guid& clsid, std::string& modulePath,
                       std::string& error) {
    const std::string classKey = "CLSID\\" + clsid.toString();
    if (!classes.hasKey(classKey)) {
        error = "the class " + clsid.toString() + " is not registered";
        return REGDB_E_CLASSNOTREG;
    }
    const std::string serverKey = classKey + "\\InprocServer32";
    if (!classes.readValue(serverKey, "", modulePath) || modulePath.empty()) {
        error = "the class " + clsid.toString() + " names no in-process module";
        return REGDB_E_CLASSNOTREG;
    }
    std::string model;
    // An absent or empty ThreadingModel passes, as does either accepted name in any letter case.
    if (classes.readValue(serverKey, "ThreadingModel", model) && !model.empty() &&
        !equalsNoCase(model, "Apartment") && !equalsNoCase(model, "Both")) {
        error = "the class " + clsid.toString() + " has the threading model \"" + model +
                "\"; only \"Apartment\" or \"Both\" can live in the page's apartment";
        return REGDB_E_BADTHREADINGMODEL;
    }
    return S_OK;
}

HRESULT createInstanceFromProgId(const std::string& progId, Apartment& home, const Guid& iid,
                                 std::shared_ptr<void>& object, std::string& error) {
    // Outputs are cleared first, so every failure path leaves `object` empty and `error` holding
    // only this call's message.
    object.reset();
    error.clear();
    ClassesRoot classes;
    HRESULT result = classes.load();
    if (FAILED(result)) {
        error = "the class registry cannot be read (" + Registry::filePath(RegistryScope::Machine) +
                ", " + Registry::filePath(RegistryScope::User) + ")";
        return result;
    }
    Guid clsid;
    std::string modulePath;
    std::shared_ptr<IClassFactory> factory;
    result = classIdFromProgId(classes, progId, clsid, error);
    if (SUCCEEDED(result)) {
        result = inprocServerOf(classes, clsid, modulePath, error);
    }
    if (SUCCEEDED(result)) {
        result = classFactoryOf(clsid, modulePath, factory, error);
    }
    if (FAILED(result)) {
        return result;
    }
    // Only this step uses `home`; the registry lookups and module loading above do not depend on
    // the apartment.
    result = factory->CreateInstance(home, iid, object);
    if (FAILED(result) || object == nullptr) {
        object.reset();
        error =
            "the class " + clsid.toString() + " could not create the object (" + hex(result) + ")";
        return FAILED(result) ? result : E_UNEXPECTED;
    }
    return S_OK;
}

}  // namespace platform
