/*
 * Runs the host binary on a pseudo-terminal and collects everything it writes. The constructor
 * forks with forkpty and starts a reader thread. That thread appends the master side's output to
 * text_ under mutex_ and notifies changed_, and await and screen read text_ under the same lock.
 * When reading ends, the thread sets ended_, which lets await and finish stop waiting. finish
 * waits for that end and then reaps the child, and the destructor kills and reaps a child that
 * finish has not reaped.
 */
#include "tests/e2e/PtyHost.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "tests/e2e/ExecVector.h"

namespace vantrel::test {

PtyHost::PtyHost(const std::vector<std::string>& args, unsigned short columns,
                 unsigned short rows) {
    ExecVector argv(commandLine(VANTREL_HOST_PATH, args));
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    // forkpty returns 0 in the child, the child's pid in the parent and -1 on failure; on failure
    // no reader starts and started() stays false.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::execv(argv.data()[0], argv.data());
        ::_exit(127);
    }
    if (pid_ > 0) {
        reader_ = std::thread([this] { read(); });
    }
}

PtyHost::~PtyHost() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

void PtyHost::resize(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ::ioctl(master_, TIOCSWINSZ, &size);
}

std::size_t PtyHost::await(const std::string& part, std::size_t from) {
    std::unique_lock lock(mutex_);
    std::size_t at = std::string::npos;
    changed_.wait_for(lock, kPatience, [&] {
        // A `from` at or past the current end finds nothing yet and keeps waiting.
        at = text_.size() > from ? text_.find(part, from) : std::string::npos;
        return at != std::string::npos || ended_;
    });
    return at;
}

int PtyHost::finish() {
    if (pid_ <= 0) {
        return -1;
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [this] { return ended_; });
    }
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PtyHost::screen() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void PtyHost::read() {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // The terminal reads EIO once the host and its children have closed it.
        if (count <= 0) {
            break;
        }
        std::lock_guard lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(count));
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

}  // namespace vantrel::test
