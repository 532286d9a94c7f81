#pragma once
// The callback object that the page hands to the control.
#include <functional>
#include <memory>
#include <string>

#include "platform/Result.h"

namespace platform {

// Reference counted through std::shared_ptr: each holder's copy is one reference, and two
// references name the same callback when their pointers are equal.
class PageCallback {
public:
    virtual ~PageCallback() = default;

    // Calls the page's function with the one delivered text, passed on as it is, not copied.
    // Called only on the page's thread.
    virtual HRESULT InvokeEx(const std::u16string& text) = 0;
};

using PageCallbackPtr = std::shared_ptr<PageCallback>;

// A callback that hands every text to fn and answers what fn answers; for hosts and tests.
PageCallbackPtr makePageCallback(std::function<HRESULT(const std::u16string&)> fn);

}  // namespace platform
