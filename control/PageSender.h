#pragma once
// The road of an outgoing message from any thread to the page's callback on the page's thread.
#include <json/value.h>

#include <atomic>
#include <memory>

#include "platform/InterfaceTable.h"

// Shared by a control and the task manager's outlet. It reaches the control only through the
// control's registration in the interface table, never through a reference of its own: once the
// registration is gone, messages are lost with a diagnostic, and no worker can be the one that
// releases the control.
class PageSender {
public:
    // The control's registration; 0 (the start) reaches nothing.
    void setRegistration(platform::InterfaceTable::Cookie cookie) { cookie_.store(cookie); }
    platform::InterfaceTable::Cookie registration() const { return cookie_.load(); }

    // Writes `message` as the page's text and has the control's FireRecvMessage run with it on
    // the page's thread; a worker returns once the callback has run. Workers do not take turns
    // here: the page's thread runs their calls one after another in the order they came, and
    // several that wait together cost it a single wake.
    void send(const Json::Value& message);

    // The same without waiting for the callback: a worker goes on while the page's thread
    // delivers, in the order each thread handed its messages over. It waits only while more than
    // kMostQueued messages are still on their way, so a page that reads slowly slows the workers
    // down instead of letting the queue grow. On the page's thread the message is delivered at
    // once, as by send.
    void queue(const Json::Value& message);

    // Returns once every message that this thread queued before has reached the page's callback
    // (or been lost, when the page's apartment is gone).
    void settle();

    static constexpr int kMostQueued = 1024;

private:
    std::atomic<platform::InterfaceTable::Cookie> cookie_{0};
    // Messages queued whose delivery has not run yet; shared with the deliveries themselves,
    // which may run after this object is gone.
    std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
};
