/*
 * prepareProcess blocks SIGINT and SIGTERM so that no thread is interrupted by them. The
 * constructor opens a nonblocking signalfd on the same set, where the signals wait to be read.
 */
#include "hosts/common/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void StopSignals::prepareProcess() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

StopSignals::StopSignals() {
    const sigset_t set = stopSet();
    fd_.reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

int StopSignals::take() {
    signalfd_siginfo info{};
    const ssize_t got = ::read(fd_.get(), &info, sizeof info);
    // Any read other than one whole record yields 0, including EAGAIN when nothing is pending.
    return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}
