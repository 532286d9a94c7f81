#pragma once
// Terminal resizes (SIGWINCH) as tasks on the page's thread, so that get's live lines are redrawn
// to the new width at once instead of at the next progress message.
#include <functional>
#include <memory>
#include <thread>

#include "platform/CallQueue.h"
#include "platform/Files.h"

class ResizeWatch {
public:
    // Blocks SIGWINCH for the calling thread and every thread started from it later, so that the
    // watch alone receives it. Call it in main, before any thread exists.
    static void prepareProcess();

    // Starts watching; `resized` runs on the page's thread, while it is pumped, after each resize.
    // Watches nothing when the system gives no descriptor for the signal.
    ResizeWatch(std::shared_ptr<platform::CallQueue> page, std::function<void()> resized);
    // Ends the watch and waits for it; a resize not yet handled is dropped with the apartment.
    ~ResizeWatch();
    ResizeWatch(const ResizeWatch&) = delete;
    ResizeWatch& operator=(const ResizeWatch&) = delete;

private:
    void watch();

    std::shared_ptr<platform::CallQueue> page_;
    std::shared_ptr<std::function<void()>> resized_;
    platform::UniqueFd signals_;
    platform::UniqueFd wake_;
    std::thread thread_;
};
