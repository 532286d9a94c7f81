/*
 * Keeps one process-wide map from cookies to registered objects, each stored with its type and
 * home queue. add stores a strong reference under the next counter value; find copies out a weak
 * reference, a raw pointer and the home queue while holding the mutex. revoke and tearDown remove
 * entries and release their objects only once the mutex is free.
 */
#include "platform/InterfaceTable.h"

#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

struct Registration {
    std::shared_ptr<void> object;
    std::type_index type;
    std::shared_ptr<CallQueue> home;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<InterfaceTable::Cookie, Registration> registrations;
    InterfaceTable::Cookie lastCookie = 0;
};

// Never destroyed: objects still registered at exit must not be released into a process whose
// other statics are already gone, nor call revoke() on a destroyed table.
Table& table() {
    static Table* const instance = new Table;
    return *instance;
}

}  // namespace

HRESULT InterfaceTable::add(std::shared_ptr<void> object, std::type_index type,
                            std::shared_ptr<CallQueue> home, Cookie& cookie) {
    cookie = 0;
    if (object == nullptr) {
        return E_POINTER;
    }
    if (home->isShutDown()) {
        return RPC_E_DISCONNECTED;
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Pre-increment makes the first cookie 1, keeping 0 as the value left on failure.
    cookie = ++t.lastCookie;
    t.registrations.emplace(cookie, Registration{std::move(object), type, std::move(home)});
    return S_OK;
}

HRESULT InterfaceTable::find(Cookie cookie, std::type_index type, std::weak_ptr<void>& target,
                             void*& object, std::shared_ptr<CallQueue>& home) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.registrations.find(cookie);
    if (it == t.registrations.end()) {
        return E_INVALIDARG;
    }
    // type_index matches the registered type exactly; asking for a base class of it does not
    // match.
    if (it->second.type != type) {
        return E_NOINTERFACE;
    }
    if (it->second.home->isShutDown()) {
        return RPC_E_DISCONNECTED;
    }
    target = it->second.object;
    object = it->second.object.get();
    home = it->second.home;
    return S_OK;
}

HRESULT InterfaceTable::revoke(Cookie cookie) {
    std::shared_ptr<void> released;  // let go after the lock, its destructor may use the table
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.registrations.find(cookie);
    if (it == t.registrations.end()) {
        return E_INVALIDARG;
    }
    released = std::move(it->second.object);
    t.registrations.erase(it);
    return S_OK;
}

void InterfaceTable::tearDown() {
    std::unordered_map<Cookie, Registration> released;
    Table& t = table();
    {
        std::lock_guard lock(t.mutex);
        // The swap empties the table under the lock; the objects are released when `released`
        // leaves scope with the mutex free, so their destructors may call revoke.
        released.swap(t.registrations);
    }
}

}  // namespace platform
