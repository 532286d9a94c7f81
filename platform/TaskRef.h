#pragma once
// A non-owning reference to a callable that takes no arguments and returns nothing.
#include <memory>
#include <type_traits>

namespace platform {

// The referenced callable must outlive every use of the reference. A synchronous call keeps its
// callable on the caller's stack this way, so the hot path allocates nothing.
class TaskRef {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TaskRef> &&
             std::is_object_v<std::remove_reference_t<F>> && std::is_invocable_v<F&>)
        TaskRef(F&& fn)
    noexcept  // implicit, so that a lambda can be passed where a TaskRef is taken
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(fn)))),
          invoke_([](void* object) { (*static_cast<std::remove_reference_t<F>*>(object))(); }) {}

    void operator()() const { invoke_(object_); }

private:
    void* object_;
    void (*invoke_)(void*);
};

}  // namespace platform
