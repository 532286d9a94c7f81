/*
 * Builds the control through the factory on the page's apartment and takes its runtime face from
 * the same object. Each text the control gives the page reaches the session's delivery as UTF-8
 * with trailing line ends cut. start comes before send and busy; tearDown undoes it in turn: the
 * callback, the idle hook, the runtime, then the apartment.
 */
#include "hosts/common/HostRuntime.h"

#include <json/writer.h>

#include <cstdio>
#include <memory>

#include "hosts/common/ControlFactory.h"
#include "platform/PageCallback.h"
#include "platform/Utf.h"

HostRuntime::HostRuntime() = default;

HostRuntime::~HostRuntime() {
    tearDown();
}

bool HostRuntime::start(const ControlSetup& setup, Delivery delivery) {
    delivery_ = std::move(delivery);
    control_ = createControl(page_, setup);
    if (control_ == nullptr) {
        return false;
    }
    // A control without IControlRuntime cannot be hosted; control_ stays set after this false, and
    // tearDown releases it.
    runtime_ = std::dynamic_pointer_cast<IControlRuntime>(control_);
    if (runtime_ == nullptr) {
        std::fprintf(stderr, "vantrel-host: the control offers no runtime to host it\n");
        return false;
    }
    runtime_->setInsecureTls(setup.insecureTls);
    // A pump tests busy() after every task, so an empty task is the whole wake-up.
    runtime_->onQueueIdle([page = page_.queue()] { page->post([] {}); });
    // The control keeps the callback until tearDown takes it away, so `this` outlives it.
    control_->recvMessage(platform::makePageCallback([this](const std::u16string& text) {
        deliver(text);
        return platform::S_OK;
    }));
    return true;
}

void HostRuntime::send(const std::string& utf8Message) {
    if (control_ != nullptr) {
        control_->postMessage(platform::fromUtf8(utf8Message));
    }
}

void HostRuntime::send(const Json::Value& message) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    send(Json::writeString(builder, message));
}

bool HostRuntime::busy() const {
    return runtime_ != nullptr && runtime_->queueBusy();
}

void HostRuntime::tearDown() {
    if (control_ != nullptr) {
        // The callback goes first so that no delivery reaches delivery_ while the runtime tears
        // down.
        control_->recvMessage(nullptr);
    }
    if (runtime_ != nullptr) {
        runtime_->onQueueIdle({});
        runtime_->tearDownRuntime();
    }
    runtime_.reset();
    control_.reset();
    page_.shutDown();
}

void HostRuntime::deliver(const std::u16string& text) {
    std::string utf8 = platform::toUtf8(text);
    // Strips every trailing CR and LF, not just one: "ok\r\n" and "ok\n\n" both become "ok".
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) {
        utf8.pop_back();
    }
    if (delivery_) {
        delivery_(utf8);
    }
}
