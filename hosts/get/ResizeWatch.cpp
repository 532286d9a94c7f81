/*
 * SIGWINCH is blocked in every thread by prepareProcess and read instead through a signalfd on a
 * thread of its own, which posts the resize callback to the page's CallQueue. An eventfd is the
 * only way to stop that thread: the destructor writes to it and joins. Resizes that arrive
 * together are drained in one pass and become one posted call.
 */
#include "hosts/get/ResizeWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

sigset_t resizeSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGWINCH);
    return set;
}

}  // namespace

void ResizeWatch::prepareProcess() {
    const sigset_t set = resizeSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ResizeWatch::ResizeWatch(std::shared_ptr<platform::CallQueue> page, std::function<void()> resized)
    : page_(std::move(page)),
      resized_(std::make_shared<std::function<void()>>(std::move(resized))) {
    const sigset_t set = resizeSet();
    signals_.reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (signals_.valid() && wake_.valid()) {
        thread_ = std::thread([this] { watch(); });
    }
}

ResizeWatch::~ResizeWatch() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
}

void ResizeWatch::watch() {
    for (;;) {
        pollfd watched[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        signalfd_siginfo info{};
        // Several resizes in a row need one redraw: the width is read when it is drawn.
        while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        // The task captures the shared_ptr to the callback, not this, so a task still queued after
        // the watch is destroyed does not reach into the destroyed object.
        page_->post([resized = resized_] { (*resized)(); });
    }
}
