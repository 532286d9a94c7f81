/*
 * Adapts a std::function to the PageCallback interface, answering E_POINTER when the function is
 * empty.
 */
#include "platform/PageCallback.h"

#include <utility>

namespace platform {

namespace {

class FunctionPageCallback final : public PageCallback {
public:
    explicit FunctionPageCallback(std::function<HRESULT(const std::u16string&)> fn)
        : fn_(std::move(fn)) {}

    // The empty function is checked on each call, so makePageCallback itself never fails.
    HRESULT InvokeEx(const std::u16string& text) override { return fn_ ? fn_(text) : E_POINTER; }

private:
    std::function<HRESULT(const std::u16string&)> fn_;
};

}  // namespace

PageCallbackPtr makePageCallback(std::function<HRESULT(const std::u16string&)> fn) {
    return std::make_shared<FunctionPageCallback>(std::move(fn));
}

}  // namespace platform
