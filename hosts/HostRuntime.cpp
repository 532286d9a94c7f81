/*
 * Connects the page's apartment to a download control and carries messages both ways. start() sets
 * the TLS default, watches the download queue and creates the control, then hands the control a
 * callback that strips trailing line ends and passes each message, as UTF-8, to the delivery
 * function. send() converts outgoing text to UTF-16 for the control, and writes a JSON value as
 * one unindented line. tearDown(), which the destructor also runs, removes the callback before
 * releasing the control and shutting the page down.
 */
#include "hosts/HostRuntime.h"

#include <json/writer.h>

#include <memory>

#include "hosts/ControlFactory.h"
#include "platform/InterfaceTable.h"
#include "platform/PageCallback.h"
#include "platform/Utf.h"
#include "src/Network/down/HttpDowner.h"

HostRuntime::HostRuntime() = default;

HostRuntime::~HostRuntime() {
    tearDown();
}

bool HostRuntime::start(const HostOptions& options, Delivery delivery) {
    // Set before the control exists, so any downloader the control makes picks up this TLS
    // setting.
    HttpDowner::setDefaultInsecureTls(options.insecureTls);
    delivery_ = std::move(delivery);
    queueWatch_.emplace(page_.queue());
    // On failure the queue watch and delivery stay set; busy() still reports the queue through
    // them.
    control_ = createControl(page_, options);
    if (control_ == nullptr) {
        return false;
    }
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

// No indentation keeps the whole message on one line.
void HostRuntime::send(const Json::Value& message) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    send(Json::writeString(builder, message));
}

bool HostRuntime::busy() const {
    return queueWatch_.has_value() && queueWatch_->busy();
}

void HostRuntime::tearDown() {
    // The callback is withdrawn before the control is released, so a late message cannot reach a
    // runtime that is being destroyed.
    if (control_ != nullptr) {
        control_->recvMessage(nullptr);
        control_.reset();
    }
    queueWatch_.reset();
    platform::InterfaceTable::tearDown();
    page_.shutDown();
}

void HostRuntime::deliver(const std::u16string& text) {
    std::string utf8 = platform::toUtf8(text);
    // A message "done\r\n" is delivered as "done".
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) {
        utf8.pop_back();
    }
    if (delivery_) {
        delivery_(utf8);
    }
}
