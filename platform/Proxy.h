#pragma once
// A caller's handle on an object that lives in an apartment, usable from any thread.
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/CallQueue.h"
#include "platform/Result.h"

namespace platform {

// Carries each call to the object's home thread and waits until it has run there; on the home
// thread itself the call is a direct one. The proxy holds no reference of its own: the object's
// owner decides its lifetime, and a call to an object already released fails.
template <class T>
class Proxy {
public:
    Proxy() = default;
    // target watches the lifetime of object, which lives in the apartment of home.
    Proxy(std::weak_ptr<void> target, T* object, std::shared_ptr<CallQueue> home)
        : target_(std::move(target)), object_(object), home_(std::move(home)) {}

    explicit operator bool() const { return home_ != nullptr; }

    // Whether calls made on this thread run directly.
    bool isHomeThread() const { return home_ != nullptr && home_->isCurrentThread(); }

    // Runs fn(T&) on the home thread. Answers fn's own result when fn returns HRESULT, S_OK when
    // it returns nothing, or the failure that kept fn from running: E_POINTER for an empty proxy,
    // RPC_E_DISCONNECTED when the home apartment has shut down, CO_E_OBJNOTCONNECTED when the
    // object has been released.
    template <class F>
    HRESULT invoke(F&& fn) const {
        using Result = std::invoke_result_t<F&, T&>;
        static_assert(std::is_void_v<Result> || std::is_same_v<Result, HRESULT>,
                      "fn must return HRESULT or nothing");
        if (home_ == nullptr) {
            return E_POINTER;
        }
        HRESULT result = CO_E_OBJNOTCONNECTED;
        const HRESULT delivered = home_->call([&] {
            // The only strong reference taken here, so that a last release happens at home.
            const std::shared_ptr<void> alive = target_.lock();
            if (alive == nullptr) {
                return;
            }
            if constexpr (std::is_void_v<Result>) {
                fn(*object_);
                result = S_OK;
            } else {
                result = fn(*object_);
            }
        });
        return FAILED(delivered) ? delivered : result;
    }

    // Queues fn(T&) to run on the home thread and returns at once; on the home thread itself fn
    // runs before post returns, as invoke's would. Calls posted from one thread run in the order
    // posted, and a later invoke from that thread runs after them all. E_POINTER for an empty
    // proxy, RPC_E_DISCONNECTED when the home apartment has shut down; an object released by
    // the time fn's turn comes is skipped.
    template <class F>
    HRESULT post(F fn) const {
        if (home_ == nullptr) {
            return E_POINTER;
        }
        if (home_->isCurrentThread()) {
            return invoke(fn);
        }
        return home_->post([target = target_, object = object_, fn = std::move(fn)]() mutable {
            if (const std::shared_ptr<void> alive = target.lock()) {
                fn(*object);
            }
        });
    }

    void reset() {
        target_.reset();
        object_ = nullptr;
        home_.reset();
    }

private:
    std::weak_ptr<void> target_;
    T* object_ = nullptr;
    std::shared_ptr<CallQueue> home_;
};

}  // namespace platform
