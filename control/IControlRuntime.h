#pragma once
// What the host that made a control asks of the runtime behind it. A control made from a module
// runs on that module's own queue, engine and interface table, which the host cannot reach by
// name; it reaches them through the control.
#include <functional>

class IControlRuntime {
public:
    virtual ~IControlRuntime() = default;

    // Whether transfers accept certificates that fail verification; off unless a host opts out.
    virtual void setInsecureTls(bool insecure) = 0;
    // Whether a queue runs or a job's run has not yet sent its last message.
    virtual bool queueBusy() const = 0;
    // `wake` runs on the queue's thread whenever the queue may have become idle; empty removes
    // it.
    virtual void onQueueIdle(std::function<void()> wake) = 0;
    // Drops every registration of the interface table on the calling thread: the host's last
    // step before the page's apartment shuts down.
    virtual void tearDownRuntime() = 0;
};
