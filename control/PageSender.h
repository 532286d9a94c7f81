#pragma once
// The road of an outgoing message from any thread to the page's callback on the page's thread.
#include <json/value.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/InterfaceTable.h"

class IDownloaderPartition;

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
    // delivers, in the order each thread handed its messages over. Messages that come while the
    // page's thread has not yet begun on the earlier ones join them, so one wake of that thread
    // delivers them all. A worker waits only while more than kMostQueued messages are still on
    // their way, so a page that reads slowly slows the workers down instead of letting the queue
    // grow. On the page's thread the message is delivered at once, after those still waiting.
    void queue(const Json::Value& message);

    // Returns once every message that this thread queued before has reached the page's callback
    // (or been lost, when the page's apartment is gone).
    void settle();

    static constexpr int kMostQueued = 1024;

private:
    // The messages handed over whose delivery has not begun; shared with the deliveries, which
    // may run after this object is gone.
    struct Batch {
        std::mutex lock;
        std::vector<std::u16string> texts;
        bool posted = false;  // a delivery is queued on the page's thread and has not begun
        std::atomic<int> inFlight{0};  // queued and not yet delivered
    };

    // Adds `text` to a delivery already queued; false, leaving `text` alone, when none is.
    bool joinBatch(std::u16string& text);
    // Adds `text` and queues a delivery unless one has been queued meanwhile.
    void startBatch(const platform::Proxy<IDownloaderPartition>& control, std::u16string text);
    // Runs on the page's thread: takes every waiting message and delivers them in their order.
    static void deliverWaiting(Batch& batch, IDownloaderPartition& target);

    std::atomic<platform::InterfaceTable::Cookie> cookie_{0};
    const std::shared_ptr<Batch> batch_ = std::make_shared<Batch>();
    std::mutex postLock_;
};
