#pragma once
// The class object through which a module creates instances of one of its classes.
#include <memory>

#include "platform/Apartment.h"
#include "platform/Guid.h"
#include "platform/Result.h"

namespace platform {

// {00000000-0000-0000-C000-000000000046}: any interface of an object, as its creator chose.
inline constexpr Guid IID_IUnknown = makeGuid("{00000000-0000-0000-C000-000000000046}");
// {00000001-0000-0000-C000-000000000046}
inline constexpr Guid IID_IClassFactory = makeGuid("{00000001-0000-0000-C000-000000000046}");

// References are counted through std::shared_ptr. An interface travels as shared_ptr<void>
// holding a pointer to exactly the interface named by its identifier, so the receiver recovers
// it with std::static_pointer_cast.
class IClassFactory {
public:
    virtual ~IClassFactory() = default;

    // Creates one object that lives in `home`, on home's thread, and answers its interface
    // `iid` in `object` (empty on failure). E_NOINTERFACE for an interface the class lacks.
    virtual HRESULT CreateInstance(Apartment& home, const Guid& iid,
                                   std::shared_ptr<void>& object) = 0;
    // Keeps the module loaded while locked; every lock is undone by one unlock.
    virtual HRESULT LockServer(bool lock) = 0;
};

}  // namespace platform
