#pragma once
// The process-wide table through which an object living in one apartment is reached from any
// thread.
#include <cstdint>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "platform/Apartment.h"
#include "platform/CallQueue.h"
#include "platform/Proxy.h"
#include "platform/Result.h"

namespace platform {

// A registration holds a strong reference to its object until revoke() or tearDown(), so the
// object outlives every other holder until the runtime is torn down. Lookups hand out a Proxy
// bound to the object's home apartment. All members are safe to call from any thread.
class InterfaceTable {
public:
    using Cookie = std::uint32_t;  // 0 is never issued

    // E_POINTER for a null object, RPC_E_DISCONNECTED when home has shut down; cookie is 0 then.
    template <class T>
    static HRESULT registerInterface(std::shared_ptr<T> object, Apartment& home, Cookie& cookie) {
        return add(std::move(object), typeid(T), home.queue(), cookie);
    }

    // E_INVALIDARG for a cookie not registered (or no longer), E_NOINTERFACE when it was
    // registered as another type, RPC_E_DISCONNECTED when the home apartment has shut down; proxy
    // is empty then.
    template <class T>
    static HRESULT get(Cookie cookie, Proxy<T>& proxy) {
        std::weak_ptr<void> target;
        void* object = nullptr;
        std::shared_ptr<CallQueue> home;
        const HRESULT found = find(cookie, typeid(T), target, object, home);
        proxy = SUCCEEDED(found)
                    ? Proxy<T>(std::move(target), static_cast<T*>(object), std::move(home))
                    : Proxy<T>();
        return found;
    }

    // Drops one registration and its reference, on the calling thread. E_INVALIDARG for a
    // cookie not registered.
    static HRESULT revoke(Cookie cookie);

    // Drops every registration, releasing the references on the calling thread: call it on the
    // thread that should run the objects' destructors, after the work that uses them has ended.
    static void tearDown();

private:
    static HRESULT add(std::shared_ptr<void> object, std::type_index type,
                       std::shared_ptr<CallQueue> home, Cookie& cookie);
    // Hands out no strong reference, so that the caller's thread can never be the one that
    // releases the object last.
    static HRESULT find(Cookie cookie, std::type_index type, std::weak_ptr<void>& target,
                        void*& object, std::shared_ptr<CallQueue>& home);
};

}  // namespace platform
