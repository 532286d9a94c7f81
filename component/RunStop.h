#pragma once
// The stop of one run: a flag that the transfer engine reads, and a hook that ends what the run
// waits for (the transfer in progress, the pause before a retry). A worker makes one for every
// run, so a stop meant for one run never reaches the next.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class RunStop {
public:
    RunStop() = default;
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // From any thread, any number of times: sets the flag and calls the hook once.
    void request();
    bool requested() const { return flag_->load(); }
    // The flag itself, for a transfer engine to test.
    const std::shared_ptr<std::atomic<bool>>& flag() const { return flag_; }

    // Sets the hook for the life of the scope; it is called, under the hook's lock, by request().
    class Hook {
    public:
        Hook(RunStop& stop, std::function<void()> hook);
        ~Hook();
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;

    private:
        RunStop& stop_;
    };

private:
    const std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex hookLock_;
    std::function<void()> hook_;
};
