/*
 * Runs a program as a child process with its standard input, output and error on three pipes,
 * writes the given input, and then reads both outputs until both reach end of file or a deadline
 * passes. Pipe owns a pair of close-on-exec descriptors and closes whichever ends remain open when
 * it is destroyed, so every return path releases them. runChild must close the child's ends in the
 * parent before gathering; otherwise the parent's own write end keeps each output open and end of
 * file never arrives.
 */
#include "tests/control/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

extern char** environ;

namespace vantrel::test {

namespace {

// The deadline covers the whole of gather, counted from its start, and not each read separately.
constexpr auto kPatience = std::chrono::seconds(60);

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // If pipe2 fails, both ends stay -1. The copies that dup2 makes in the child do not carry
        // close-on-exec.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void closeWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

pid_t spawn(const std::string& path, const std::vector<std::string>& args, Pipe& in, Pipe& out,
            Pipe& err) {
    // argv[0] is the path itself. The pointers stay valid as long as path and args do, which
    // covers the posix_spawn call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads both outputs to their ends; false when the patience ran out first.
bool gather(Pipe& out, Pipe& err, ChildOutcome& outcome) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // A stream is finished once its read end is closed, which happens on end of file or on a read
    // error.
    while (out.read >= 0 || err.read >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // poll ignores a closed stream's -1 descriptor.
        std::array<pollfd, 2> fds = {{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
        // A failed poll, such as one interrupted by a signal, is simply retried, and the deadline
        // still bounds the loop.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
            continue;
        }
        std::array<std::pair<Pipe*, std::string*>, 2> streams = {
            {{&out, &outcome.out}, {&err, &outcome.err}}};
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                streams[i].second->append(buffer, static_cast<std::size_t>(got));
            } else {
                // A return of 0 (end of file) or of -1 ends that stream.
                streams[i].first->closeRead();
            }
        }
    }
    return true;
}

}  // namespace

ChildOutcome runChild(const std::string& path, const std::vector<std::string>& args,
                      const std::string& input) {
    ChildOutcome outcome;
    Pipe in;
    Pipe out;
    Pipe err;
    const pid_t pid = spawn(path, args, in, out, err);
    if (pid < 0) {
        outcome.err = "cannot start " + path;
        return outcome;
    }
    // The parent closes its copies of the child's ends so that the outputs see end of file once
    // the child exits.
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    // The inputs of these tests are far below a pipe's capacity.
    if (!input.empty() && ::write(in.write, input.data(), input.size()) < 0) {
        outcome.err = "cannot write the input";
    }
    // Closing the write end gives the child end of file on its input.
    in.closeWrite();
    const bool ended = gather(out, err, outcome);
    if (!ended) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // waitpid is retried whenever a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code is -1 for a timeout or a death by signal. For example, a child calling exit(3)
    // gives 3.
    outcome.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace vantrel::test
