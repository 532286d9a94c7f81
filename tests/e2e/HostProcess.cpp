/*
 * Runs a host program as a child process with its standard input, output and error on pipes, and
 * lets a test write to it and wait on what it prints. The constructor opens three pipes, spawns
 * the child with its ends copied onto descriptors 0 to 2, closes those ends here and starts two
 * reader threads. The readers append output lines (or frames) and error bytes under mutex_ and
 * notify changed_. awaitLine, awaitError and finish wait on that condition, each bounded by
 * kPatience. holdOutput pauses the output reader before its next read, and the destructor resumes
 * it so that thread can be joined.
 */
#include "tests/e2e/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <string>

#include "hosts/common/LineSplitter.h"
#include "tests/e2e/ExecVector.h"
#include "tests/e2e/NmFrames.h"

namespace vantrel::test {

namespace {

// Keeps only each message's text, in the order the splitter returned them.
std::vector<std::string> texts(const std::vector<InputMessage>& lines) {
    std::vector<std::string> read;
    read.reserve(lines.size());
    for (const InputMessage& line : lines) {
        read.push_back(line.text);
    }
    return read;
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        std::array<int, 2> fds{};
        // Close-on-exec keeps every pipe end out of any spawned child except the copies made onto
        // descriptors 0 to 2, which do not carry the flag; a stray write end would keep a pipe
        // from ever reaching end of file.
        if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
            return false;
        }
        read = fds[0];
        write = fds[1];
        return true;
    }
};

// The host starts with default stop signals, whatever the test program blocks.
pid_t spawnHost(const HostLaunch& launch, Pipe& in, Pipe& out, Pipe& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    if (!launch.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.workingFolder.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The mask set above is applied only when this flag is set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    ExecVector argv(commandLine(launch.program, launch.args));
    ExecVector environment(environmentWith(launch.environment));
    pid_t pid = -1;
    // A nonzero result means no child was started; pid -1 then makes started() false.
    if (posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(),
                    environment.data()) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

HostLaunch hostWith(const std::vector<std::string>& args, const std::string& workingFolder) {
    HostLaunch launch(VANTREL_HOST_PATH);
    launch.args = args;
    launch.workingFolder = workingFolder;
    return launch;
}

}  // namespace

HostProcess::HostProcess(const std::vector<std::string>& args, const std::string& workingFolder)
    : HostProcess(hostWith(args, workingFolder)) {}

HostProcess::HostProcess(const HostLaunch& launch) {
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) {
        return;
    }
    // Closing the child's ends here lets the readers see end of file once the child exits, and
    // lets the child see end of input once input_ closes; after a failed spawn, the readers end at
    // once.
    pid_ = spawnHost(launch, in, out, err);
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    input_ = in.write;
    outputReader_ =
        std::thread([this, fd = out.read, framed = launch.framed] { readOutput(fd, framed); });
    errorReader_ = std::thread([this, fd = err.read] { readErrors(fd); });
}

HostProcess::~HostProcess() {
    // The kill comes first so the pipes close and both readers reach end of file; resumeOutput
    // then frees a reader paused by holdOutput, or the join would wait forever.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeInput();
    resumeOutput();
    if (outputReader_.joinable()) {
        outputReader_.join();
    }
    if (errorReader_.joinable()) {
        errorReader_.join();
    }
}

bool HostProcess::send(const std::string& line) {
    return sendBytes(line + "\n");
}

bool HostProcess::sendBytes(std::string_view bytes) {
    // Loops over partial writes and retries writes interrupted by a signal.
    while (input_ >= 0 && !bytes.empty()) {
        const ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // True only when every byte was written and the input is still open.
    return input_ >= 0;
}

void HostProcess::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

void HostProcess::signal(int number) {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

std::string HostProcess::awaitLine(const std::string& part) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, kPatience, [&] {
        // awaited_ advances past every line examined, matched or not; with lines "a", "b x", "c",
        // awaitLine("x") returns "b x" and leaves awaited_ at 2, so the next call starts at "c".
        for (; awaited_ < lines_.size(); ++awaited_) {
            if (lines_[awaited_].find(part) != std::string::npos) {
                found = lines_[awaited_++];
                return true;
            }
        }
        return outputEnded_;
    });
    return found;
}

bool HostProcess::awaitError(const std::string& part) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
        return errors_.find(part) != std::string::npos || errorsEnded_;
    }) && errors_.find(part) != std::string::npos;
}

int HostProcess::finish() {
    closeInput();
    {
        std::unique_lock lock(mutex_);
        // On timeout this returns -1 with the child still running and the readers unjoined; the
        // destructor then kills it and joins them.
        if (!changed_.wait_for(lock, kPatience, [this] { return outputEnded_; })) {
            return -1;
        }
    }
    outputReader_.join();
    errorReader_.join();
    return reap();
}

void HostProcess::holdOutput() {
    std::lock_guard lock(mutex_);
    outputHeld_ = true;
}

void HostProcess::resumeOutput() {
    std::lock_guard lock(mutex_);
    outputHeld_ = false;
    changed_.notify_all();
}

bool HostProcess::blockedWritingOutput() const {
    // The system call a blocked thread waits in: its number, then its arguments.
    std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
    std::string number;
    std::string descriptor;
    call >> number >> descriptor;
    // The file gives the system call number and then its first argument in hex, so "0x1" is
    // descriptor 1; a thread outside a system call reads "running" there and fails the comparison.
    return number == std::to_string(SYS_write) && descriptor == "0x1";
}

int HostProcess::awaitExit() {
    // A pidfd turns readable once the process ends, so the end can be awaited with a time bound
    // before waitpid reaps it.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (process < 0) {
        return -1;
    }
    pollfd ended{process, POLLIN, 0};
    // kPatience of 60 s becomes a poll timeout of 60000 ms.
    const int patience = static_cast<int>(std::chrono::milliseconds(kPatience).count());
    const bool done = ::poll(&ended, 1, patience) == 1;
    ::close(process);
    return done ? reap() : -1;
}

int HostProcess::reap() {
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    // Cleared so the destructor neither kills nor waits on the pid again; a child ended by a
    // signal yields -1, not a status.
    pid_ = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> HostProcess::output() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string HostProcess::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

void HostProcess::readOutput(int fd, bool framed) {
    // Far above the host's own input limit: a folder's "init_end" can exceed that.
    LineSplitter lines(std::size_t{256} << 20);
    NmFrameSplitter frames;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The hold is checked only between reads; a read already under way still completes.
            changed_.wait(lock, [this] { return !outputHeld_; });
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file or an error gives an empty view; in line mode, finish then returns a last
        // line that had no newline.
        const std::string_view bytes(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        std::vector<std::string> read =
            framed ? frames.feed(bytes) : texts(got > 0 ? lines.feed(bytes) : lines.finish());
        std::lock_guard lock(mutex_);
        lines_.insert(lines_.end(), read.begin(), read.end());
        // Any read error other than EINTR ends the output the same way end of file does.
        outputEnded_ = got <= 0;
        changed_.notify_all();
        if (outputEnded_) {
            break;
        }
    }
    ::close(fd);
}

void HostProcess::readErrors(int fd) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        std::lock_guard lock(mutex_);
        if (got <= 0) {
            errorsEnded_ = true;
            changed_.notify_all();
            break;
        }
        errors_.append(buffer.data(), static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    ::close(fd);
}

}  // namespace vantrel::test
