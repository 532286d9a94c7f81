#pragma once
// Wakes a pumping page's thread once a time has passed, so that a pump waiting for a condition
// tests it again; expired() holds from then on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/CallQueue.h"

class WakeTimer {
public:
    WakeTimer(std::shared_ptr<platform::CallQueue> page, std::chrono::milliseconds after);
    // Cancels a wake-up still to come and waits for the timer's thread.
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    bool expired() const { return expired_.load(); }

private:
    std::atomic<bool> expired_{false};
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool cancel_ = false;
    std::thread thread_;
};
