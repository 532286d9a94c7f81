#pragma once
// The host's one watcher thread: it reads the page's messages from an input descriptor and
// notices stop signals, and hands each event to the page's apartment, where the handlers run.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "hosts/common/InputSplitter.h"
#include "hosts/common/StopSignals.h"
#include "platform/CallQueue.h"
#include "platform/Files.h"

class HostEvents {
public:
    struct Handlers {
        std::function<void(const InputMessage& message)> message;  // one message of the input
        std::function<void()> inputEnded;                          // after the last message
        std::function<void(int signal)> stop;                      // the first SIGINT or SIGTERM
    };

    // Starts watching; `input` is read when it is not -1 (and is not closed here), cut into
    // messages by `splitter`. The handlers run on the page's thread, in the order of the events,
    // while the page is pumped.
    HostEvents(std::shared_ptr<platform::CallQueue> page, int input, Handlers handlers,
               std::unique_ptr<InputSplitter> splitter);
    // Ends the watcher and waits for it; events not yet handled are dropped with the apartment.
    ~HostEvents();

    // False when the system gave no means to watch (told on standard error); no event comes then.
    bool started() const { return thread_.joinable(); }
    // The first stop signal that came, 0 while none has; read from any thread, also before the
    // page's thread has run the stop, which it may not do while it waits.
    int firstSignal() const { return firstSignal_.load(); }
    HostEvents(const HostEvents&) = delete;
    HostEvents& operator=(const HostEvents&) = delete;

private:
    void watch(int input);
    bool readInput(int input);
    void readSignals();
    void post(std::function<void(Handlers&)> event);

    std::shared_ptr<platform::CallQueue> page_;
    std::shared_ptr<Handlers> handlers_;
    StopSignals signals_;
    std::unique_ptr<InputSplitter> splitter_;  // the watcher's own
    platform::UniqueFd wake_;
    int signalsTaken_ = 0;  // the watcher's own
    std::atomic<int> firstSignal_{0};
    std::thread thread_;
};
