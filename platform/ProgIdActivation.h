#pragma once
// Creation of an object by its program identifier, through the class registry: the identifier
// names the class, the class names its module, the module's class object makes the object.
#include <memory>
#include <string>

#include "platform/Apartment.h"
#include "platform/ClassesRoot.h"
#include "platform/Guid.h"
#include "platform/Result.h"

namespace platform {

// Every function answers a failure with `error` saying, for a person, what is wrong.

// The class of `progId`: its CLSID subkey, or for a version-independent identifier the CLSID of
// the identifier its CurVer names. CO_E_CLASSSTRING when none is registered or the registered
// text is no class identifier.
HRESULT classIdFromProgId(const ClassesRoot& classes, const std::string& progId, Guid& clsid,
                          std::string& error);

// The module path of the class's InprocServer32 key. REGDB_E_CLASSNOTREG when the class or its
// module is not registered; REGDB_E_BADTHREADINGMODEL when its ThreadingModel is neither
// "Apartment" nor "Both" nor absent, since the object must live in the caller's apartment.
HRESULT inprocServerOf(const ClassesRoot& classes, const Guid& clsid, std::string& modulePath,
                       std::string& error);

// Reads the registry, loads the class's module (it stays loaded for the life of the process),
// asks its DllGetClassObject for the class object and has it create an object in `home` with
// the interface `iid`. Call it on home's thread. Answers the registry's, the loader's, the
// module's or the class object's failure; `object` is empty then.
HRESULT createInstanceFromProgId(const std::string& progId, Apartment& home, const Guid& iid,
                                 std::shared_ptr<void>& object, std::string& error);

}  // namespace platform
