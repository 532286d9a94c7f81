#pragma once
// The page's side of the process: the page's apartment on the thread that builds the runtime, the
// control made through the factory with the page's callback, and their teardown in order.
#include <json/value.h>

#include <functional>
#include <memory>
#include <string>

#include "control/IControlRuntime.h"
#include "control/IDownloaderPartition.h"
#include "hosts/common/ControlSetup.h"
#include "platform/Apartment.h"

class HostRuntime {
public:
    // One delivered text as UTF-8, without its final line feed.
    using Delivery = std::function<void(const std::string& text)>;

    // The calling thread becomes the page's thread; build the runtime on the thread that pumps.
    HostRuntime();
    // Tears down as tearDown() does.
    ~HostRuntime();
    HostRuntime(const HostRuntime&) = delete;
    HostRuntime& operator=(const HostRuntime&) = delete;

    // Creates the control as `setup` says, applies it to the runtime behind it and registers
    // `delivery` as the page's callback. False when no usable control could be made.
    bool start(const ControlSetup& setup, Delivery delivery);

    // Hands one message to the control's postMessage; on the page's thread only.
    void send(const std::string& utf8Message);
    void send(const Json::Value& message);

    platform::Apartment& page() { return page_; }
    // Whether a queue runs or a job's run has not yet sent its last message.
    bool busy() const;
    // Pumps the page's thread until pred holds; see Apartment::runUntil.
    void pumpUntil(const std::function<bool()>& pred, const std::function<void()>& beforeSleep) {
        page_.runUntil(pred, beforeSleep);
    }

    // Removes the page's callback, releases the control through the interface table on this
    // thread and shuts the page's apartment down, so that deliveries still on their way fail at
    // once instead of waiting. Safe to call twice.
    void tearDown();

private:
    void deliver(const std::u16string& text);

    platform::Apartment page_;
    std::shared_ptr<IDownloaderPartition> control_;
    std::shared_ptr<IControlRuntime> runtime_;  // the same object as control_
    Delivery delivery_;
};
